#pragma once
// Whole-file maintenance of the open card file: pack, clear, encrypt,
// decrypt, and the temporary sort orders (one field, up to five fields,
// input order). Each is an operation of the session; the windows ask the
// questions and show the messages. Nothing here shows anything.
//
// What each promises on failure:
// - pack, encrypt, decrypt: the engine writes the new files beside the old
//   ones and switches them in one step (a crash leaves the old set or the
//   new one). A failure leaves the old files; the card file is open again
//   afterwards whenever it can be opened (reopenFailed tells when not).
// - clear: the records go first, then the record count of the descriptor;
//   then the card file is opened again and its records counted anew (after
//   a failure too), so the window shows what the files hold.
// - each of them tells, as the card file closes, how the records' numbers
//   stand afterwards (CardFile::renumberOnClose): a pack closes them up, a
//   decryption keeps them, a clear replaces them (and an encryption, which
//   leaves the card file closed, says nothing: lists of it are emptied).
// - sorts never change the table: the order is a standalone index in the
//   program's private temporary folder (never shared with another program
//   or another run), sealed with the table's key when the table is
//   encrypted, and dropped when the card file is opened again.

#include "cardfile/model/engineerror.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace cardfile {

class CardFile;

struct MaintenanceResult {
    bool ok = false;
    bool reopenFailed = false; // the card file could not be opened again afterwards
    QString detail;            // the engine's words (Korean cause + detail), empty on success
    // What stopped it; only a file held elsewhere (InUse, Busy) points the
    // user at another user of the file.
    Failure failure = Failure::ReadWrite;
};

// Removes deleted records for good; keeps the order and memos of the
// others. The card file is opened again and stands on the record that was
// current (or the nearest one after it when that one is gone).
MaintenanceResult packCardFile(CardFile &session);

// Removes every record. On success the session is open on the empty card
// file with a record count of 0.
MaintenanceResult clearCardFile(CardFile &session);

// Encrypts the open (plain) card file under password and closes it; the
// caller opens it again (which asks for the password). The bytes of the
// password are wiped here once the engine has derived its key.
MaintenanceResult encryptCardFile(CardFile &session, QByteArray &password);

// Every copy of the card file of memoPath that keeps its records in the
// clear beside it, by its real name: what restructures left (.BBF/.BMT and
// the numbered ones, restructureCopies) and the copies a repair of a
// damaged table kept (<NAME>.DBF.damaged, .damaged2, ... and those of the
// memo file). An encryption leaves them as they are; the window offers to
// remove them. Only regular files are listed.
QStringList plainCopies(const QString &memoPath);

// Whether typed is the password of the open encrypted card file, checked by
// the engine's verifier on a handle of its own (the session's key stays).
bool checkPassword(CardFile &session, const QByteArray &typed);

// Decrypts the open encrypted card file (the session's handle holds the
// key) and opens it again.
MaintenanceResult decryptCardFile(CardFile &session);

// The temporary sort index: its path, and whether the table's current
// order is that index.
QString sortIndexPath();
bool sortedByTemporaryIndex(const CardFile &session);
// The engine names of the current order's key, in priority (empty when
// not sorted by the temporary index).
QList<QByteArray> currentSortFields(const CardFile &session);

// Sorts by the given engine field names (1 to 5, in priority); the current
// record stays current. An empty list returns to input order without
// removing the index file.
MaintenanceResult sortCardFile(CardFile &session, const QList<QByteArray> &fields);
// Input order: closes the sort and deletes the index file.
MaintenanceResult inputOrder(CardFile &session);

} // namespace cardfile
