#pragma once
// The files of one card file and the rules for their names.
//
// A card file is a set of files in one folder, all named <NAME> with their
// own extension, found from the memo file's path (<NAME>.SMT):
//   .DBF table   .SMT memo file   .NSX index   .ODL descriptor
//   .POP pick lists   .BBF/.BMT table and memo file before the last restructure
// plus the pointer file <description>.QLV, whose only line names the .SMT.
// Siblings are looked up ignoring case (files brought from elsewhere may have
// lower-case extensions); new files get the upper-case extensions.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cardfile {

// Field kinds of the structure grids.
enum class FieldKind {
    Single, // "일반형": engine type C, one line
    Multi,  // "일반형M": engine type C, marked "M" in the descriptor's MultiLn
    Memo,   // "메모형": engine type M (a B field is treated the same)
};

QString kindName(FieldKind kind);
// "일반형", "일반형M", "메모형" back to the kind; false for any other text.
bool kindFromName(const QString &name, FieldKind *kind);
// The engine type letter of a kind ("C" or "M").
char engineType(FieldKind kind);
// Width in the table: memo fields are 10 wide, text fields keep theirs.
bool isTextType(char engineType);
bool isMemoType(char engineType);

// At most this many text fields get input controls, and memo fields tabs.
constexpr int kMaxTextFields = 250;
constexpr int kMaxMemoFields = 10;
constexpr int kMinTextWidth = 1;
constexpr int kMaxTextWidth = 254;
constexpr int kMemoWidth = 10;
constexpr int kMaxFieldNameLength = 10;
// Descriptions are at most this many bytes.
constexpr int kMaxDescriptionBytes = 40;
// A record of the table holds at most this many bytes, its deletion flag included.
constexpr int kMaxRecordLength = 65535;

// True when every byte of name is an ASCII letter, digit, blank, "-", "." or
// "_" (and name is not empty).
bool isValidBaseName(const QByteArray &name);
bool isValidBaseName(const QString &name);

// A typed description made fit to store and to name a file: the characters
// " * / : ; < > ? \ | removed, a byte of 0x80 and above kept only as part of
// a whole CP949 character, cut to 40 bytes without splitting a character,
// leading and trailing blanks trimmed.
QByteArray cleanDescription(const QByteArray &description);

class CardFileSet
{
public:
    CardFileSet() = default;
    // From the memo file's path (the file the user opens).
    explicit CardFileSet(const QString &memoPath);

    bool isNull() const { return m_smt.isEmpty(); }
    QString folder() const { return m_folder; }
    // <NAME>: the memo file's name without its extension.
    QString baseName() const { return m_base; }

    // Existing files are returned under their real names; a file that does
    // not exist under the upper-case extension.
    QString memoPath() const { return m_smt; }
    QString tablePath() const;
    QString indexPath() const;
    QString descriptorPath() const;
    QString pickListPath() const;
    QString backupTablePath() const;
    QString backupMemoPath() const;

    // The memo file's name without folder, as a pointer file holds it.
    QString memoFileName() const;

private:
    QString sibling(const char *ext) const;

    QString m_smt;
    QString m_folder;
    QString m_base;
};

// Pointer files ---------------------------------------------------------------

// The pointer file's name is the description decoded, its control
// characters left out (a restore would refuse a name that holds them).
// True when the description can name a pointer file in its folder: that
// name is not empty, not "." or "..", and holds no separator. The
// functions below refuse (empty path, false) any other description.
bool isPointerFileName(const QByteArray &description);
// Path of the pointer file named after a (cleaned) description in folder.
QString pointerFilePath(const QString &folder, const QByteArray &description);
// The existing pointer file of that name in folder, ignoring case; empty
// when there is none.
QString findPointerFile(const QString &folder, const QByteArray &description);

// Writes (creates or overwrites) the pointer file: the memo file name and
// CR LF. False when the description is empty or the file cannot be written.
bool writePointerFile(const QString &folder, const QByteArray &description, const QString &memoFileName);

struct PointerTarget {
    bool ok = false;        // the line is sound and names an existing regular file
    bool lineValid = false; // the line is sound (the file it names may be missing)
    QString memoPath;       // resolved against the pointer file's folder, when lineValid
};
// Reads a pointer file. The line is refused when the file cannot be read, or
// its first line is empty, "." or "..", or holds a byte that may not stand in
// a card-file name; ok also needs it to name an existing regular file in the
// pointer file's folder.
PointerTarget readPointerFile(const QString &pointerPath);

// The old description's pointer file is deleted when the description
// changes, unless it is the file just written.
void removeOldPointerFile(const QString &folder, const QByteArray &oldDescription,
                          const QByteArray &newDescription);

// Removes the pointer file of oldDescription when it names memoFileName (or
// nothing readable) and is not the one of newDescription: a pointer file of
// another card file is never removed.
void removeOwnOldPointerFile(const QString &folder, const QByteArray &oldDescription,
                             const QByteArray &newDescription, const QString &memoFileName);

// The legacy fixed layout ------------------------------------------------------

// Exactly ten fields, the first three named MMM, KNO and CHK.
bool isLegacyLayout(const QStringList &fieldNames);
// Its four text fields: TIT1 .. TIT4.
QStringList legacyTextFields();
// Labels when record 1 is not a header record.
QStringList legacyDefaultLabels();
// The caption of its one memo tab.
QString legacyMemoCaption();

} // namespace cardfile
