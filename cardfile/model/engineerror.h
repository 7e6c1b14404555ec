#pragma once
// The words a message box gives for a failure, whichever library reported
// it (the table engine, the zip library, the system): what happened, in
// Korean, then the library's own words in brackets for whoever looks into
// it. Every message that carries a library's failure goes through
// failureText; no window shows a library's text on its own.

#include <QString>

#include <exception>

namespace engine {
class Error;
}

// What went wrong, as the messages tell it.
enum class Failure {
    ReadWrite,      // a read or write failed for another reason
    DiskFull,       // no room left on the disk (or the file may grow no further)
    Denied,         // no permission, or a read-only disk or folder
    Missing,        // the file is not there
    BadFormat,      // not a file of the expected kind
    InUse,          // another program or user holds the file
    Busy,           // another program is changing the card file
    TooLarge,       // a file or value too large
    State,          // not possible now
    Password,       // no password or a wrong one
    Crypto,         // encrypted data that fails its check
    Damaged,        // a table with records missing
    Index,          // an index that cannot be built or read
    Internal,       // a fault of the program's own use of the library
    DamagedArchive, // a backup archive with damaged contents (wrong checksum, broken data)
    NotArchive,     // not a zip archive at all
};

// The Korean sentence of a failure.
QString failureSentence(Failure kind);
// The sentence, then the library's own words in brackets (left out when empty).
QString failureText(Failure kind, const QString &libraryWords);
// The kind of a system error number (errno).
Failure failureOfSystemError(int err);
// A system error number in the words of a message.
QString systemErrorText(int err);

// What a card-file command says when another program has the card file
// open (packing, encrypting or restoring it, or only reading it while this
// program would rewrite it): that, and nothing more.
QString cardFileInUseText();

// The kind of a failure of the table engine, and its words for a message.
Failure failureOf(const engine::Error &e);
QString engineErrorText(const engine::Error &e);
// Any failure caught as an exception, in the words of a message: the engine's
// and the system's by their kind, anything else as the program's own fault,
// each with the library's words in brackets.
QString exceptionText(const std::exception &e);
