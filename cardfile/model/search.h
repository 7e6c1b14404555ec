#pragma once
// Searches of the open card file: record locate over the session (the data
// set the locate component works on) and the field search with its result
// table "_temp.dbf" in the private temporary folder. Qt Core, no widgets:
// the search windows ask and show, these functions read the card file and
// write the result table. Nothing here moves the session's record while a
// field search runs (records are read in place), so the main window's record
// display never sees a half-finished search.
//
// A result table of an encrypted card file holds its texts in the clear: it
// is deleted when its owner (the search window) is freed, and the temporary
// folder itself goes away at exit.

#include "components/locate/locatedata.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>

namespace engine { class Table; }
namespace dataset { class RecordListModel; }

namespace cardfile {

class CardFile;
class Renumbering;

// ---- Record locate over the session ---------------------------------------

// The open card file as the locate component sees it: its visible fields
// under their Korean names. Moves made during a scan stay off the screen;
// the record found (or the one the scan started from) is shown once at the end.
class SessionLocate : public LocateDataSet
{
public:
    explicit SessionLocate(CardFile &session) : m_session(session) {}

    bool isOpen() const override;
    QStringList visibleLabels() const override;
    int fieldByLabel(const QString &label) const override;
    bool isMemo(int field) const override;
    QByteArray text(int field) const override;
    void first() override;
    void last() override;
    void next() override;
    bool eof() const override;
    quint64 bookmark() const override;
    void gotoBookmark(quint64 mark) override;
    void disableControls() override;
    void enableControls() override;
    bool hasIndexOn(int field) const override;
    bool indexSeek(int field, const QByteArray &key, bool findNext) override;

private:
    CardFile &m_session;
    bool m_stuck = false;
};

// ---- Field search -----------------------------------------------------------

enum class SearchOp {
    Contains,    // "$": the padded value contains the word
    Equal,       // "=": the trimmed value equals the word (ASCII case ignored)
    NotEqual,    // "#": the trimmed value differs from the word (ASCII case ignored)
    NotContains, // "~": the padded value does not contain the word
    After,       // ">": the trimmed value sorts after the word (collation order, as sorts)
    Before,      // "<": the trimmed value sorts before the word
};
char searchOpChar(SearchOp op);

struct SearchCondition {
    QByteArray field;  // engine name of the card file's field
    SearchOp op = SearchOp::Contains;
    QByteArray word;   // CP949, at most kMaxWord bytes
};

constexpr int kMaxConditions = 20;
constexpr int kMaxWord = 40;

// The condition a typed cell makes: a leading "=", "#", "~", ">" or "<" is
// the operator and the rest the word; any other text is a "$" word whole.
// The word is cut at kMaxWord bytes, never inside a character.
SearchCondition parseCondition(const QByteArray &field, const QByteArray &typed);

// Whether a field value meets the condition; padded is the value as stored
// (blank padded to the field width).
bool meetsCondition(const SearchCondition &c, std::string_view padded);

// The result table: fno (the card file's record number) and one text field
// per text field of the card file, under the card file's Korean names.
class SearchResultTable
{
public:
    explicit SearchResultTable(CardFile &session);
    ~SearchResultTable();

    // TempDir/_temp.dbf.
    static QString filePath();
    // Deletes the old file, creates it anew for the open card file and opens
    // it. False (lastError: "검색결과파일 준비 실패" / "검색결과파일 생성 실패") on failure.
    bool create();
    // Closes the table; remove deletes its files.
    void close(bool remove);
    // Closes the table once its card file has closed: the rows of an
    // encrypted card file go with it.
    void release() { close(m_encrypted); }
    bool isOpen() const;

    // The list of the rows (fno hidden), in the order they were found.
    dataset::RecordListModel *list() const { return m_list.get(); }
    // Rows of the list (records deleted since the search are not listed).
    int rowCount() const;
    // The card file's record number of result row row (0-based), 0 when none.
    quint32 recNoAtRow(int row) const;
    // Every row's record number, in row order.
    QList<quint32> recordNumbers() const;

    // The list follows the card file between searches: the rows of record
    // recno take its texts as saved, or leave the list when it was deleted.
    void recordEdited(quint32 recno);
    void recordDeleted(quint32 recno);
    // The card file closed (CardFile::recordsRenumbered): each row takes
    // its record's new number and leaves the list when its record is gone;
    // records replaced empty the list (and go with an encrypted card file).
    void renumber(const Renumbering &how);

    // Appends the card file's record held in raw (its bytes as read).
    void append(quint32 recno, std::string_view raw, const engine::Table &source);
    // Makes the appended rows visible to the list.
    void finish();

    QString lastError() const { return m_error; }

private:
    CardFile &m_session;
    std::unique_ptr<engine::Table> m_table;
    std::unique_ptr<dataset::RecordListModel> m_list;
    QList<int> m_sourceFields; // card-file field numbers, in result-field order
    bool m_encrypted = false;
    QString m_error;
};

struct FieldSearchOutcome {
    int found = 0;
    bool stopped = false;   // the progress callback asked to stop
    bool failed = false;
    QString error;          // Korean message when failed
};

// Visits the card file's records (in its current order, or only the record
// numbers of within, in that order, when within is given), tests the
// conditions (any: Or, else And) and appends every record that meets them to
// results. progress(done, total) is called every few thousand records
// outside any engine call, so the caller may let events run; returning false
// stops the search (the rows found so far stay).
FieldSearchOutcome runFieldSearch(CardFile &session, const QList<SearchCondition> &conditions, bool any,
                                  const QList<quint32> *within, SearchResultTable &results,
                                  const std::function<bool(qint64 done, qint64 total)> &progress = {});

} // namespace cardfile
