#pragma once
// Rebuilding a card file's table with a new structure.
//
// The new table is built beside the old one as __rtemp.DBF/__rtemp.SMT (and
// its descriptor as __rtemp.ODL), then put in place by renames:
//   1. the old table and memo file are linked as <NAME>.BBF/<NAME>.BMT
//      (the backup pair of an earlier restructure is replaced, or first kept
//      as <NAME>~<n>.BBF/.BMT, as the caller chose);
//   2. a marker <NAME>.RSW is written;
//   3. __rtemp.DBF -> <NAME>.DBF, __rtemp.SMT -> <NAME>.SMT, __rtemp.ODL -> <NAME>.ODL;
//   4. the marker and the old index are removed.
// A crash in step 3 is finished by finishRestructure() when the card file is
// opened next by a program that becomes its writer: while __rtemp.DBF still
// exists nothing was replaced and the new files are dropped; once it is gone
// the remaining renames are done. So the new table is never paired with the
// old memo file. The restructuring program keeps the writer's role of the
// old and the new table through the steps, so another program's open meets
// the marker as work in progress and leaves it alone.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace engine { class Table; }

namespace cardfile {

class CardFile;

struct RestructureField {
    QByteArray oldName;  // engine name in the old table; empty for a new field
    QByteArray name;     // engine name in the new table
    QByteArray korname;  // Korean name for the descriptor
    char type = 'C';     // 'C' or 'M'
    int width = 0;       // C: 1..254; M: 10
    bool multiLine = false;
};

enum class RestructureError {
    None,
    CreatePrepare, // "새로운 파일 생성 준비 실패" (detail: why the card file may not be written)
    Create,        // "새로운 파일 생성 실패" (detail: what happened, in a message's words)
    OpenNew,       // "새로 작성한 파일에 이상이 있습니다." (detail as for Create)
    Copy,          // reading the old records or writing the new ones failed (detail as for Create)
    Swap,          // the new files could not be put in place; the old pair stays
    OtherPending,  // another card file of the folder has an unfinished restructure (detail: its memo file)
};

struct RestructureResult {
    RestructureError error = RestructureError::None;
    QString detail; // a file's name, or what happened, said as failureText says it
    QString pointerFileFailed; // set when the card file was restructured but
                               // this pointer file could not be written
    bool ok() const { return error == RestructureError::None; }
};

// The stages a whole restructure tells its window (the dialog's check marks).
enum class RestructureStage { Copying, Copied, Swapped };

// What becomes of the backup pair an earlier restructure left.
enum class EarlierBackup { Replace, KeepNumbered };

// The backup pair <NAME>.BBF/<NAME>.BMT of an earlier restructure.
struct BackupPair {
    bool exists = false;
    QDateTime written;    // when the older of the two was last written
    QString keptTable;    // the numbered names it would be kept under
    QString keptMemo;
};
BackupPair earlierBackup(const QString &memoPath);

// Every copy of the table and memo file that restructures left beside the
// card file of memoPath, by its real name: <NAME>.BBF/.BMT and the numbered
// <NAME>~<n>.BBF/.BMT. They hold the records as they were, in the clear even
// once the card file is encrypted. Only regular files are listed.
QStringList restructureCopies(const QString &memoPath);
// Removes the given files and makes the removal durable (each folder synced).
// Returns those that could not be removed.
QStringList removeFilesDurably(const QStringList &files);

// A text field whose new width is smaller than the longest value it holds.
struct ShortenedField {
    QByteArray name;     // engine name in the new table
    QByteArray korname;  // its Korean name
    int oldWidth = 0;
    int newWidth = 0;
    quint64 records = 0; // records whose value (trailing blanks off) is longer than newWidth
};

// Scans the open table of session for the values that the fields would cut
// (text fields copied from an old text field into a narrower one), in the
// records a restructure copies. The cursor is put back where it was.
QList<ShortenedField> countShortenedValues(CardFile &session, const QList<RestructureField> &fields);

// The whole restructure of the open card file of session: finishes pending
// restructures of other card files of the folder, builds the new table
// (step one), closes the card file quietly, puts the new files in place
// (step two), writes the pointer file under description (removing the one of
// oldDescription when it named this card file) and opens the card file again.
// On any failure the old card file is open again, whole.
RestructureResult restructureCardFile(CardFile &session, const QList<RestructureField> &fields,
                                      const QByteArray &description, const QByteArray &oldDescription,
                                      EarlierBackup earlier = EarlierBackup::Replace,
                                      const std::function<void(quint64, quint64)> &progress = {},
                                      const std::function<void(RestructureStage)> &stage = {});

// Step one: creates __rtemp.DBF in folder with the fields and copies every
// visible record of source, in its current order, field by field by old
// name. Memos are copied byte for byte and end with one 0 byte (added only
// when the memo does not already end with one). Also writes __rtemp.ODL
// (the description and every field's Korean name and multi-line mark).
// progress(done, total) is called now and then. source's cursor moves; its
// controls are disabled meanwhile. Nothing of the card file is changed.
RestructureResult buildRestructured(engine::Table &source, const QString &folder,
                                    const QList<RestructureField> &fields, const QByteArray &description,
                                    const std::function<void(quint64, quint64)> &progress = {});

// Step two, with the card file closed: puts the new files in place (see
// above). On failure the old table, memo file and descriptor stay.
RestructureResult swapRestructured(const QString &memoPath, EarlierBackup earlier = EarlierBackup::Replace);

// Finishes or undoes a restructure that was interrupted while its files were
// being put in place. Call before opening a card file, and only as the card
// file's writer (holding its writer's role): while another program writes
// the card file, its marker is that program's restructure in progress.
// False when a rename that would finish it fails (the card file is then
// left as it was found).
bool finishRestructure(const QString &memoPath);
// Whether the card file's files are being put in place by a restructure
// (its marker <NAME>.RSW is there), or one was interrupted doing so.
bool restructurePending(const QString &memoPath);

// Memo bytes as a copy stores them: with one 0 byte at the end, an empty
// memo staying empty.
std::string terminatedMemo(std::string memo);

} // namespace cardfile
