#pragma once
// CardFile: the session of the open card file, the one model under every
// window. It owns the engine table, the descriptor, the field lists with
// their kinds and Korean names, the memo fields, the password, the
// description and the record count. Windows read and write records only
// through it and never call the engine; it never shows anything (Qt Core,
// no widgets): what must be asked of the user is asked through the hooks the
// main window installs, and failures come back as false results with a
// Korean message in lastError().
//
// States and the calls that move between them (EditMode):
//
//   Created --open()--> Opening --(the window shows a record: Moving)--> Browsing
//   Browsing --beginAdd()--> Adding --save() ok / cancel()--> Browsing
//   Browsing --beginEdit()--> Editing --save() ok / cancel()--> Browsing
//                                       (only on a current record)
//   any --close()--> Created            (the window's record display sets
//                                         Moving while it fills its controls)
//
// Promises:
// 1. An edit in progress exists only in the caller's values: beginAdd() and
//    beginEdit() touch no file. save() writes the text fields and (only when
//    the caller hands one) the memo and commits them as one step: on success
//    the record is durable; on failure nothing of it is in the files, the
//    edit stays pending in its own mode (Adding stays Adding, Editing keeps
//    its record number) and the next save() tries the same thing again.
// 2. Opening reads the new card file on a table of its own first: a file
//    that cannot be opened (not a card file, damaged, password prompt
//    cancelled) leaves the card file that was open as it was, and nothing
//    open (mode Created) when none was. Only a good new card file closes
//    the open one (its closing hook runs then) and takes its place.
// 3. close() asks the beforeClose hook (description prompt) first, then
//    records the record count (and a missing screen size) in the descriptor.
//    The count is the table's: the descriptor's is trusted only until the
//    records are counted (the record list, recount(), or close() itself).
// 4. A card file that another program has open for writing, or whose files
//    or folder cannot be written, opens read-only (isReadOnly()): every call
//    that would write refuses with a Korean message (checkWritable()), and
//    close() writes nothing (no descriptor, no pointer file, no prompt).
//    It follows what the writing program saves: each move, and refresh(),
//    first takes the table's records and memos again from the files.
// 5. A whole-file command (pack, encryption, clear, restructure, restore)
//    that closes the card file and opens it again keeps the writer's role
//    in between (keepWriterRole()): no other program becomes the writer in
//    that gap. The next open gives the kept role up, whatever its result.
// 6. Records are named by their numbers (the search windows' lists keep
//    them), and a number changes meaning only where the card file closes:
//    every command that renumbers or replaces the records (pack, clear,
//    restructure, restore, another card file) closes it, and each close
//    tells once (recordsRenumbered) how the numbers before it stand to those
//    after it. The command says it beforehand (renumberOnClose); a close it
//    did not describe counts as one that replaced every record, so that a
//    list is emptied rather than left naming other records.

#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace engine { class Table; class WriterRole; class MemoAhead; }
namespace dataset { class RecordListModel; }

namespace cardfile {

enum class EditMode {
    Created,  // no card file opened yet
    Opening,  // a card file is being opened
    Moving,   // the record display is filling the input controls
    Browsing, // browsing; typing in a field starts editing
    Adding,   // a new record is being entered
    Editing,  // the current record is being edited
    Packing,  // the card file is being packed
    Clearing, // the card file is being cleared
};
// The Korean word a window shows for the mode ("생성", "열기", "이동", "보기",
// "추가", "수정", "팩킹", "초기").
QString editModeName(EditMode mode);
// What is wrong with a damaged table: the records its header declares and
// those the file holds, and the header length as stored beside the one its
// field list takes (they differ only when that length is damaged).
struct TableDamage {
    quint32 declared = 0;
    quint32 readable = 0;
    quint16 storedHeaderLength = 0;
    quint16 headerLength = 0;
};
// The damage named in Korean, line by line, without a question.
QString tableDamageText(const QString &tableName, const TableDamage &damage);
// The question shown when a card file's table is damaged: the damage, and
// what 예 and 아니오 do.
QString damagedTableText(const QString &tableName, const TableDamage &damage);
inline bool isEditPending(EditMode mode) { return mode == EditMode::Adding || mode == EditMode::Editing; }

// How the numbers of the records before a close stand to those after it
// (promise 6).
class Renumbering
{
public:
    enum class Kind {
        Unchanged, // every record keeps its number (decryption, a failed pack)
        ClosedUp,  // some records are gone, the others close up in their order (a pack)
        Replaced,  // the records are not the ones numbered before (clear, restructure, restore)
    };
    static Renumbering unchanged();
    // removed: the numbers of the records gone for good, ascending.
    static Renumbering closingUp(QList<quint32> removed);
    // note: what happened, in Korean, for the windows whose lists empty.
    static Renumbering replaced(const QString &note);

    Kind kind() const { return m_kind; }
    // The number record old has now; 0 when it is gone (or replaced).
    quint32 numberOf(quint32 old) const;
    QString note() const { return m_note; }

private:
    Kind m_kind = Kind::Replaced;
    QList<quint32> m_removed;
    QString m_note;
};

// A text field of the input screen, in table order.
struct TextField {
    QByteArray name;   // engine name
    QByteArray label;  // Korean name (CP949), as shown
    bool multiLine = false;
    int width = 0;     // 0: no limit (the fixed legacy layout)
};

// A memo field (one memo tab).
struct MemoField {
    QByteArray name;
    QByteArray label;
};

// A field of a table as the structure dialogs see it.
struct TableField {
    QByteArray name;
    char type = 'C';   // engine type letter, upper case
    int width = 0;
};

class CardFile : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxFields = kMaxTextFields;
    static constexpr int MaxMemos = kMaxMemoFields;

    explicit CardFile(QObject *parent = nullptr);
    ~CardFile() override;

    // ---- Hooks of the window that shows the card file --------------------
    // Asks for the password of an encrypted card file: tryPassword checks a
    // typed password (true = accepted). Returns false when the user gave up.
    using PasswordPrompt = std::function<bool(const std::function<bool(const QByteArray &)> &tryPassword)>;
    PasswordPrompt passwordPrompt;
    // Asked when the table of the card file being opened for writing is
    // damaged (it holds fewer records than its header declares, or its
    // header length does not fit its fields): gets the Korean message
    // naming the damage, and answers. Nothing is written before the answer.
    // Repair keeps a copy of the damaged files and then fixes the table;
    // ReadOnly opens the readable records without writing anything;
    // Cancel (and no prompt at all) opens nothing.
    enum class DamagedAnswer { Repair, ReadOnly, Cancel };
    std::function<DamagedAnswer(const QString &message)> damagedPrompt;
    // Runs before the card file closes (unless closed quietly): the
    // description prompt. It may call setDescription() and setScreenSize().
    std::function<void()> beforeClose;

    // ---- Opening and closing ---------------------------------------------
    enum class OpenResult { Opened, Missing, Cancelled, Failed };
    // Opens the card file whose memo file is memoPath; the one that is open
    // closes once the new one has been read (promise 2). Failed and Cancelled
    // keep the open card file; lastError() tells why (Failed), in Korean.
    OpenResult open(const QString &memoPath);
    // Opens the same card file again (after a whole-file operation), with
    // the password it was opened with.
    OpenResult reopen(const QString &memoPath);
    // Closes the card file: beforeClose, then the descriptor's record count.
    void close();
    // Closes without the hook and without writing the descriptor (a
    // restructure puts new files in place).
    void closeQuietly();
    // How the next close leaves the records numbered (promise 6); a close
    // that was not told counts as one that replaced them.
    void renumberOnClose(const Renumbering &how) { m_renumbering = how; }

    bool isOpen() const;
    // The memo file's path (the file the user opened), empty when closed.
    QString path() const { return m_path; }
    CardFileSet files() const { return CardFileSet(m_path); }
    // True when folder/base names the open card file.
    bool isCardFile(const QString &folder, const QString &base) const;

    // True when the card file is open read-only (its folder cannot be
    // written, or another program has it open for writing): browsing,
    // searching, printing and copying out work, nothing writes to it.
    bool isReadOnly() const { return m_readOnly; }
    // Why the card file is open read-only, in Korean, to tell the user once
    // it opened (with the damage of a damaged table, which cannot be
    // repaired then); empty when it is writable or the user chose read-only
    // for a damaged table.
    QString readOnlyNotice() const { return m_readOnlyNotice; }
    // True when the card file may be changed; false with lastError() telling
    // that it is open read-only. Every call that writes the card file (here
    // and in the whole-file operations beside the session) asks it first.
    bool checkWritable();
    // Keeps the writer's role of the open card file's table (and of
    // newTable, a table about to be put in its place, when given) until the
    // next open ends, so that a close and open again never lets another
    // program become the writer. False (lastError) when it cannot be kept.
    bool keepWriterRole(const QString &newTable = QString());

    EditMode mode() const { return m_mode; }
    void setMode(EditMode mode);
    bool editPending() const { return isEditPending(m_mode); }

    // ---- What opening read -------------------------------------------------
    bool isLegacyLayout() const { return m_legacy; }
    const QList<TextField> &textFields() const { return m_text; }
    const QList<MemoField> &memoFields() const { return m_memos; }
    // Gives text field index (0-based) a new Korean name: the field list and
    // the record list's heading follow (the descriptor is the caller's).
    void setTextFieldLabel(int index, const QByteArray &label);
    // Every field of the table (the structure dialogs).
    QList<TableField> tableFields() const;
    Descriptor &descriptor() { return m_desc; }
    int defLeft() const { return m_defLeft; }
    // The description (CP949) and whether the card file has none to show.
    QByteArray description() const { return m_description; }
    bool noComment() const { return m_noComment; }
    // Stores a new description: the descriptor's Comment and the pointer
    // file. False (lastError) when a file cannot be written.
    bool setDescription(const QByteArray &description);
    // The input screen's size, kept in the descriptor when it has none.
    void setScreenSize(int height, int width);
    bool isEncrypted() const { return m_encrypted; }
    QByteArray password() const { return m_password; }

    // ---- Record count ------------------------------------------------------
    int recordCount() const { return m_recordCount; }
    // Counts the visible records again; false (lastError) on failure.
    bool recount();
    // Whether a post or cancel happened since open (the close-time backup).
    bool changed() const { return m_changed; }

    // ---- The current record ------------------------------------------------
    // True when the table stands on a record that is there (a valid record
    // number of a visible record): the record shown, the one an edit changes
    // and a delete removes. The engine's Eof alone does not say it: Last()
    // and a Next() on the last record set Eof and stay on that record.
    // False in an empty card file and past the end of the table.
    bool hasRecord() const;
    // True when the card file holds no visible record (typing there starts
    // a new one).
    bool isEmpty() const;
    // True when recno is a visible record of the table.
    bool isRecordThere(quint32 recno) const;
    quint32 recNo() const;
    // Field texts of the current record (trailing blanks off), in the order
    // of textFields(); lines of multi-line fields separated by "\n".
    QStringList texts() const;
    // The memo of memo field index (0-based): its bytes as stored (RTF or
    // plain CP949 text).
    QByteArray memo(int index) const;
    // Reading can fail (a damaged record): the values above are then empty
    // and lastError() tells; readFailed() says whether the last read failed.
    bool readFailed() const { return m_readFailed; }

    // ---- Moving ------------------------------------------------------------
    // Each runs the moved() signal (through the table's scroll event); false
    // (lastError) when the engine failed.
    bool first();
    bool last();
    bool next();
    bool prior();
    // To record recno. A record that is not there (deleted since it was
    // listed, or out of range) is refused: false (lastError says so in
    // Korean), and the table stays on the record it stood on.
    bool go(quint32 recno);
    bool refresh();

    // ---- Entry -------------------------------------------------------------
    // Start a new record / an edit of the current one (no file is touched).
    // Without a current record (an empty card file, the table at its end)
    // beginEdit() does nothing: an edit never becomes a new record.
    void beginAdd();
    void beginEdit();
    // The record being edited (Editing), 0 otherwise.
    quint32 savedRecNo() const { return m_savedRecNo; }
    // Writes texts (one per text field, "\n" between lines) and, when memo
    // holds a value, memo field memoIndex's bytes, and commits. See promise 1.
    bool save(const QStringList &texts, const std::optional<QByteArray> &memo, int memoIndex);
    // The same with the memo given as the work that makes its bytes (it
    // must need nothing of this thread's objects) and their length. A long
    // memo is made and written to the memo file on another thread while
    // this thread goes on drawing its windows and handling what is posted
    // to it; the user's keys and clicks and the timers wait until it is
    // done. *made is set to the bytes made.
    using MemoMaker = std::function<QByteArray()>;
    bool save(const QStringList &texts, const MemoMaker &makeMemo, qsizetype memoSize, int memoIndex,
              QByteArray *made);
    // Memos at least this long are written away from the calling thread.
    static constexpr qsizetype MemoAheadBytes = 1 << 20;
    // Drops the pending edit.
    void cancel();
    // Deletes the current record for good (committed). False (lastError) on failure.
    bool deleteCurrent();

    // ---- Record list and long operations -----------------------------------
    // The rows of the record list: one per visible record, the memo fields
    // hidden. Attached to the table by attachRecordList(), which the window
    // calls once the first record is on screen so that opening never waits
    // for the count.
    dataset::RecordListModel *recordList() const { return m_list.get(); }
    void attachRecordList();
    bool recordListAttached() const;
    // Width in characters a record-list column needs (its field or its label).
    int listColumnWidth(int column) const;
    // Row of the current record in the record list, -1 when none.
    int currentListRow() const;
    quint32 recNoAtListRow(int row) const;
    // While a long operation moves the table, the record display and the
    // record list stay still (nests).
    void suspendDisplay();
    void resumeDisplay();

    // The open table, for whole-file operations of this model layer
    // (restructure, copies). Windows never use it. Every open puts a table
    // of its own in place: a reference does not outlive the next open.
    engine::Table &table() { return *m_table; }

    // The Korean message of the last failure (the engine's words follow in
    // brackets).
    QString lastError() const { return m_error; }

signals:
    void opened();
    // The card file closes (just before closed()): how the numbers of its
    // records stand to those of the next open (promise 6).
    void recordsRenumbered(const cardfile::Renumbering &how);
    void closed();
    // The table moved to another record (the record display follows).
    void moved();
    void modeChanged(cardfile::EditMode mode);
    void recordCountChanged(int count);
    // An edit of record recno was saved (its fields or its memo changed).
    void recordEdited(quint32 recno);
    // Record recno was deleted.
    void recordDeleted(quint32 recno);
    void descriptionChanged();
    // A failure while closing that no caller can report.
    void warning(const QString &message);

private:
    OpenResult openTable(const QString &memoPath, const QByteArray *knownPassword);
    void attachEvents();
    void detachEvents();
    void resetState();
    void checkState() const;  // asserts the diagram's states (builds with assertions)
    bool fail(const QString &message);
    // The edit may be saved now (false, with lastError when it says why).
    bool canSave();
    // save(), with the memo's bytes (null: none) and, when they were
    // written ahead, where.
    bool saveRecord(const QStringList &texts, const QByteArray *memo, int memoIndex, const engine::MemoAhead *ahead);
    // Counts the records when the descriptor's count was not checked yet,
    // and shows and keeps the table's count when they disagree.
    void checkRecordCount();
    // Runs a move of the table; false (lastError) when the engine failed.
    bool move(void (engine::Table::*step)());
    // Read-only: takes what the writing program saved since (records,
    // memos, the record count) before the table moves.
    void followWriter();

    std::unique_ptr<engine::Table> m_table;
    std::unique_ptr<engine::WriterRole> m_role;
    std::unique_ptr<dataset::RecordListModel> m_list;
    Descriptor m_desc;
    QString m_path;
    EditMode m_mode = EditMode::Created;
    bool m_legacy = false;
    QList<TextField> m_text;
    QList<MemoField> m_memos;
    QByteArray m_description;
    bool m_noComment = false;
    int m_defLeft = 0;
    bool m_encrypted = false;
    bool m_readOnly = false;
    QString m_readOnlyNotice;
    // The record count was taken from the table in this session (not only
    // read from the descriptor, which a stopped run may have left stale).
    bool m_countChecked = false;
    QByteArray m_password;
    int m_recordCount = 0;
    bool m_changed = false;
    quint32 m_savedRecNo = 0;
    int m_screenHeight = -1;
    int m_screenWidth = -1;
    int m_suspended = 0;
    int m_quietMoves = 0;
    // A long memo is being written ahead of its record (see save()).
    bool m_writingAhead = false;
    std::optional<QByteArray> m_reopenPassword;
    std::optional<Renumbering> m_renumbering;
    mutable bool m_readFailed = false;
    mutable QString m_error;
};

} // namespace cardfile
