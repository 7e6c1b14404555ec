#pragma once
// The memo search: finds a word in one memo field of every record of the
// open card file (or of the records an earlier search found) and keeps what
// it found in two result tables in the private temporary folder:
//   _tempm.dbf   one row per record with an occurrence: fno (its record
//                number) and the text fields of the card file;
//   _tempmc.dbf  one row per occurrence: fno, col, row, chars (the byte
//                offset in the memo's text) and cont (its line, 100 bytes).
// Memo text is the RTF layer's plain text (CP949, CR LF between lines), the
// same bytes the memo editor's position map counts, so a hit's offset selects
// the word in the editor. The word matches ASCII letters without regard to
// case and only at character starts: a Korean character never matches by one
// of its bytes. Lines are the memo's paragraphs as the window's line breaker
// wraps them (the memo's lines as a viewer of the list's width shows them),
// and never longer than the listed 100 bytes, so that the line listed for a
// hit shows the hit.
//
// The result tables hold the card file's text in the clear (an encrypted card
// file's too): they are removed when this object goes (the window closes)
// and never written anywhere but TempDir.
//
// It reads the session's table with the record display suspended and puts
// the cursor back where it was; it never shows anything.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace engine { class Table; }
namespace dataset { class RecordListModel; }

namespace cardfile {

class CardFile;
class Renumbering;

// One occurrence: record number, byte offset in the memo text, line and
// column (bytes) of the wrapped text, and the line itself (at most 100 bytes).
struct MemoHit {
    quint32 recno = 0;
    qint64 chars = 0;
    int row = 0;
    int col = 0;
    QByteArray line;
};

// The text a memo search reads: the plain text of an RTF memo, a plain memo
// up to its first 0 byte; line ends made CR LF.
QByteArray memoSearchText(const QByteArray &memo);

// False only when the text of the RTF stream rtf cannot hold word: a quick
// look at the stream for the word's first Hangul syllable, so that most
// memos of a search need no text made. True for words without one.
bool rtfMayHold(const QByteArray &rtf, const QByteArray &word);

// Where a paragraph of memo text (without its line end) is wrapped: the
// positions (UTF-16 indexes, ascending) at which its second and later lines
// begin. The window lays text out in its list's font and width.
using MemoLineBreaker = std::function<QList<int>(const QString &paragraph)>;

// Every occurrence of word in text (see above), in text order, its line
// wrapped by breaker (each paragraph one line without one). Empty word:
// none.
QList<MemoHit> findInMemoText(const QByteArray &text, const QByteArray &word,
                              const MemoLineBreaker &breaker = MemoLineBreaker());

class MemoSearch
{
public:
    static constexpr int kContBytes = 100;

    // Result tables in folder (TempDir by default).
    explicit MemoSearch(const QString &folder = QString());
    ~MemoSearch(); // closes and deletes both result tables

    QString recordTablePath() const;
    QString hitTablePath() const;

    // Deletes and creates both tables for the fields of session's card
    // file. False with lastError() set to "검색결과파일M 준비 실패" or one of
    // the others when the engine cannot create or open one.
    bool prepare(CardFile &session);

    // progress(done, total) is called every few dozen milliseconds;
    // returning false stops the search (what was found so far stays).
    using Progress = std::function<bool(quint64 done, quint64 total)>;
    struct Outcome {
        bool ok = true;       // false: lastError()
        bool stopped = false; // progress asked to stop
        int found = 0;        // record rows
        int hits = 0;         // occurrence rows
    };
    // Empties both tables (prepare) and searches memo field memoIndex
    // (0-based) of every visible record of session in its current order, or
    // of the records of within in that order when within is given.
    Outcome run(CardFile &session, int memoIndex, const QByteArray &word, const QList<quint32> *within = nullptr,
                const Progress &progress = {});

    // The lists of the window (null before prepare()).
    dataset::RecordListModel *recordList() const { return m_recordList.get(); }
    dataset::RecordListModel *hitList() const { return m_hitList.get(); }
    // Rows of the lists (records deleted since the search are not listed).
    int recordCount() const;
    int hitCount() const;
    // Record number of a row of the record table (0 when out of range).
    quint32 recordAt(int row) const;
    // The record table's record numbers in row order.
    QList<quint32> recordNumbers() const;
    // A row of the hit table (recno 0 when out of range).
    MemoHit hitAt(int row) const;
    // The first hit row of record recno, -1 when none.
    int firstHitRow(quint32 recno) const;
    // Byte length of the word of the last search.
    int wordLength() const { return m_wordLength; }

    // How the lines listed for hits are wrapped (see MemoLineBreaker).
    void setLineBreaker(const MemoLineBreaker &breaker) { m_lineBreaker = breaker; }

    // The lists follow the card file between searches. A saved edit of
    // record recno gives its row the record's new field texts and its
    // occurrences of the last word in its memo as it is now (none, when the
    // word was taken out). A deleted record leaves both lists.
    void recordEdited(CardFile &session, quint32 recno);
    void recordDeleted(quint32 recno);
    // The card file closed (CardFile::recordsRenumbered): the rows take
    // their records' new numbers, and those of records gone leave both
    // lists; records replaced empty them (the tables are removed).
    void renumber(const Renumbering &how);

    // Closes and deletes both tables.
    void remove();

    QString lastError() const { return m_error; }

private:
    bool createTable(engine::Table &table, const QString &path, bool hits, CardFile &session);
    // Writes the hit table anew: the hits of every record row in row order,
    // those of record recno replaced by fresh (none when recno is dropped).
    void rewriteHits(quint32 recno, const QList<MemoHit> &fresh);
    void appendHit(const MemoHit &h);
    // Stands the record table on each of its rows that lists record recno
    // (deleted rows only where deleted records are shown) and calls onRow.
    void forEachRowOf(quint32 recno, const std::function<void()> &onRow);

    QString m_folder;
    std::unique_ptr<engine::Table> m_records;
    std::unique_ptr<engine::Table> m_hits;
    std::unique_ptr<dataset::RecordListModel> m_recordList;
    std::unique_ptr<dataset::RecordListModel> m_hitList;
    int m_wordLength = 0;
    QByteArray m_word;     // the word of the last search
    int m_memoIndex = -1;  // the memo field it searched
    MemoLineBreaker m_lineBreaker;
    QString m_error;
};

} // namespace cardfile
