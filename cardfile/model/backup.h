#pragma once
// Backup and restore of card files: zip archives <base>-NN.ZIP that hold the
// table, the memo file, the descriptor, the pick lists and the pointer file
// of one card file under their bare file names. The windows ask the
// questions and show progress; everything that touches an archive or the
// card file's folder is here. Qt Core only, nothing is shown.
//
// Promises:
// 1. A backup is written by libzip to a temporary file beside the archive
//    and renamed into place, then synced with its folder before success is
//    reported: a failure leaves no archive (and an archive of the same name
//    that was there stays as it was); a success is complete on disk.
// 2. Names are written as UTF-8 with the UTF-8 flag of the entry set; names
//    of entries without the flag are read as CP949 (or as UTF-8 when they
//    are valid UTF-8, as Linux zip tools leave them).
// 3. An entry is restored under its bare file name only: folders, "..",
//    absolute paths, links and directory entries never reach the target
//    folder. Names are compared with the folder's files ignoring case, so a
//    restored file replaces its sibling of another case instead of standing
//    beside it.
// 4. Restoring extracts every entry into a locked work folder beside the
//    target first (each file checked against its CRC and its stated size,
//    and synced); a table that replaces the card file's is then opened
//    there with its memo file as the engine will open them in the target
//    folder, and every record and every memo a record points at is read
//    (an encrypted one with the password the restore is given); only when
//    all of them are whole and the set reads whole is the whole set switched
//    in one crash-safe step by the engine (engine/fileswitch.h): a killed or
//    powered-off restore leaves the whole old set or, at the next open, the
//    whole new set, and no work folder once a writable open has run. A
//    damaged archive, a wrong checksum, a full disk or a set that cannot
//    be read whole (memos the records point at that are not in the memo
//    file or read back wrong, an encrypted table whose password is not
//    given) changes nothing, and the refusal names what is wrong.
// 5. A table that is replaced loses its old index and its journal in the
//    same switch, so that nothing of the old files is applied to the new one
//    (the index is rebuilt when the card file opens); a descriptor that did
//    not come with the table has its record count cleared in the switch.
// 6. Only what can be a card file's backup is restored: one table (.DBF)
//    and beside it only files of its set (memo file, index, descriptor and
//    pick lists of the same name, pointer files); a table with memo fields
//    only together with its memo file (a refused or missing memo file
//    refuses the whole archive); a table and a memo file that the engine
//    would open, judged from their headers read out of the archive; no two
//    entries that would land on the same file name (from any folder, in
//    any case: the archive is refused naming both); at most a handful of
//    entries, none beyond the size the formats allow or packed like a run
//    of one byte; and nothing is written unless the files fit in the free
//    space of the target's file system. Other entries are listed as
//    refused; the rest is refused with a Korean reason naming the sizes.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace cardfile {

class CardFile;
class CardFileSet;

// ---- Backup -----------------------------------------------------------------

// The characters a backup base name may not hold: " * . / : ; < > ? \ |
bool isValidBackupBaseName(const QString &base);
// The base name offered: "<description>-<date>", or "<memo file name without
// .SMT>-<date>" when the description is empty; the date as yyyy-MM-dd. The
// characters a base name may not hold are left out.
QString defaultBackupBaseName(const QString &description, const QString &memoPath, const QDate &date);
// ProgramDir/backup.
QString defaultBackupFolder();
// The archive for base in folder: the first of <base>-01.ZIP .. <base>-99.ZIP
// that does not exist, or <base>-99.ZIP when all do (it is replaced).
QString nextArchivePath(const QString &folder, const QString &base);

// The files of a card file that a backup holds, in their order: table, memo
// file (when the table has one), descriptor (when there is one), pick lists
// (when there are some),
// pointer file (when the card file has a description and its pointer file
// exists).
QStringList backupMembers(const CardFileSet &set, const QByteArray &description);

// Progress of a long operation: done out of total bytes. Called often; the
// window lets its events run there.
using ZipProgress = std::function<void(qint64 done, qint64 total)>;

struct BackupResult {
    bool ok = false;
    QString archive;  // the archive written
    QString error;    // Korean message when !ok
};

// Writes files (full paths; stored under their file names) into archive at
// the highest deflate level (promise 1).
BackupResult writeBackup(const QString &archive, const QStringList &files, const ZipProgress &progress = {});

// Backs up the open card file into archive: refused while an edit is
// pending; the table is flushed first so that the files on disk hold every
// committed record.
BackupResult backupCardFile(CardFile &session, const QString &archive, const ZipProgress &progress = {});

// ---- Restore ----------------------------------------------------------------

struct ArchiveEntry {
    int index = -1;        // entry number in the archive
    QString storedName;    // the name as stored, decoded
    QString fileName;      // the bare file name it is restored as; empty when refused
    qint64 size = 0;       // uncompressed size
    qint64 mtime = -1;     // modification time (seconds since the epoch), -1 when unknown
};

struct ArchiveListing {
    bool ok = false;
    QString error;                // Korean message when !ok
    QList<ArchiveEntry> entries;  // files to restore (refused entries left out)
    QStringList refused;          // stored names of entries that are never restored
};

// Reads an archive's list of entries (promise 3 decides each file name,
// promise 6 what is refused) and the headers of its table and memo file.
ArchiveListing listArchive(const QString &archive);
// The bare file name an entry's stored name is restored as, empty when the
// entry is refused (a directory, "." or "..", nothing left after the folders).
QString entryFileName(const QString &storedName);
// A stored name as a message shows it: control characters written out as
// \n, \r, \t or \xHH, so that a name cannot break the lines of the
// message or hide in them.
QString printableEntryName(const QString &storedName);
// Stored names as a message lists them: printable, one to a line.
QString printableEntryNames(const QStringList &storedNames);
// Decodes a stored name: UTF-8 when flagged; without the flag CP949, unless
// the bytes are valid UTF-8 (as Linux zip tools write names).
QString decodeEntryName(const QByteArray &raw, bool utf8Flag);

struct RestoreTarget {
    ArchiveEntry entry;
    QString path;     // where it goes (an existing file of the same name ignoring case keeps its name)
    bool exists = false;
};

struct RestorePlan {
    QString folder;
    QList<RestoreTarget> targets;
    bool anyExists = false;
    bool touchesOpenCardFile = false; // a target is a file of the open card file
};

// Where every entry goes in folder; openMemoPath is the open card file's
// memo file (empty when none is open).
RestorePlan planRestore(const ArchiveListing &listing, const QString &folder, const QString &openMemoPath);

struct RestoreResult {
    bool ok = false;
    QString error;           // Korean message when !ok
    QStringList written;     // target paths replaced or created
    QStringList kept;        // targets left alone (overwrite off: the existing ones, and the
                             // table, memo file and index all together when one of them exists)
    bool replacedOpen = false; // a file of the open card file was replaced
};

// How a restored table that is encrypted is read before it replaces
// anything: with the password the program knows (the open card file's),
// else with one the user gives: prompt gets tryPassword, which checks a
// password (true = the table's), and returns false when the user gave up.
// Without the right password the restore is refused.
struct RestorePasswords {
    QByteArray known;  // empty: none
    std::function<bool(const std::function<bool(const QByteArray &)> &tryPassword)> prompt;
};

// Restores the archive by plan (promises 4 to 6). overwrite says whether existing
// targets are replaced; beforeReplace runs once every file is extracted
// whole and the set read whole, just before the first rename, when a file
// of the open card file is replaced (the caller closes it there). The
// progress covers the extraction and the reading.
RestoreResult restoreArchive(const QString &archive, const RestorePlan &plan, bool overwrite,
                             const ZipProgress &progress = {}, const std::function<void()> &beforeReplace = {},
                             const RestorePasswords &passwords = {});

// Removes the work folders of restores into folder that were killed before
// their switch (none that a running restore holds or an unfinished switch
// needs). For the start-up.
void removeStaleRestoreFolders(const QString &folder);

} // namespace cardfile
