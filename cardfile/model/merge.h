#pragma once
// Merging another card file (the source) into the open one (the target):
// choosing and reading the source for the mapping dialog, and appending its
// records under a field mapping. The dialog asks and shows; nothing here
// shows anything.
//
// Promises of mergeCardFile:
// - Neither file may be encrypted, and the source is never the open card
//   file itself, however its path is spelled (same device and inode).
// - The appended records are committed in batches; when the merge stops
//   (disk full, a damaged source record) every record counted in
//   MergeResult::appended is durable and the others are not in the files.
//   Success is reported only once the last batch is durable.
// - A merge that stops leaves the open card file on the record that was
//   current before it (on the first record when none was), never past the
//   end of the table.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace cardfile {

class CardFile;

// A field of the source as the mapping dialog shows it.
struct MergeField {
    QByteArray name;  // engine name
    QByteArray label; // Korean name (CP949); empty: shown as the engine name
    bool memo = false;
};

enum class MergeSourceError {
    None,
    Unusable,   // not an existing .SMT or .QLV (or the pointer names nothing)
    SameFile,   // the open card file itself
    Unreadable, // the table cannot be opened
    Encrypted,  // an encrypted source cannot be read without its password
};

struct MergeSource {
    MergeSourceError error = MergeSourceError::None;
    QString memoPath;           // the source's memo file
    QString detail;             // the engine's words when Unreadable
    QList<MergeField> fields;   // plain fields, then memo fields, in table order
    QList<QStringList> samples; // up to three records: one text per plain field
    bool ok() const { return error == MergeSourceError::None; }
};

// Resolves the file the user chose (.SMT, or a .QLV pointer file) and reads
// the source's fields (the legacy fixed layout offers its four title fields
// and its memo) with their Korean names and three sample records.
MergeSource readMergeSource(const CardFile &target, const QString &chosen);

// True when both paths name the same file (device and inode).
bool sameFile(const QString &a, const QString &b);
// Why an encrypted card file takes no merge, and how to merge into it.
QString encryptedTargetRefusal();

// The texts of the open card file's first three records (in its current
// order), one per text field, for the dialog's lower grid. The current
// record stays current and the display does not move.
QList<QStringList> targetSamples(CardFile &session);

struct MergePair {
    QByteArray source; // engine name in the source
    QByteArray target; // engine name in the open card file
};

struct MergeResult {
    bool ok = false;
    quint64 appended = 0; // records durable in the target
    QString detail;       // Korean cause and the engine's words, on failure
};

// Records appended between two commits: a failure loses at most these, and
// the syncs stay few.
constexpr quint64 kMergeBatch = 20000;

// Appends every visible record of the source to the open card file:
// plain to plain fields as text, memo to memo fields byte for byte with one
// 0 byte at the end. progress(done, total) now and then. The session's
// record count follows.
MergeResult mergeCardFile(CardFile &session, const QString &sourceMemoPath, const QList<MergePair> &pairs,
                          const std::function<void(quint64, quint64)> &progress = {},
                          quint64 batch = kMergeBatch);

} // namespace cardfile
