#pragma once
// Errors of the table engine: failures surface as exceptions or false
// results; callers turn them into their own Korean messages. The engine never
// shows anything.
//
// Every operation of engine::Table that can fail and does not return bool
// throws engine::Error. what() is a short English sentence naming the file
// and the cause (for logs and tests); code() tells callers what happened.

#include <stdexcept>
#include <string>

namespace engine {

enum class ErrorCode {
    Io,           // a read, write, fsync, rename or create failed (errno in the message)
    NotFound,     // the table file does not exist
    BadFormat,    // the file is not a table we can read: truncated header, wrong lengths,
                  // unknown field type, bad memo pointer, memo file damaged, ...; also a
                  // file-switch marker (<NAME>.DBF.~commit) beside the table that names
                  // files other than the table's own (nothing is renamed)
    Locked,       // an exclusive open (or an operation needing one) was refused:
                  // another handle or another process has the file open
    Busy,         // a writable open, or creating a table over this one, was refused:
                  // another program has the table open for writing (one writer at a time)
    ReadOnly,     // a writable open was refused: the table, its memo file or index, or
                  // its folder cannot be written (permissions, read-only file system)
    NotOpen,      // the operation needs an open table
    NoField,      // no field of that name or number
    BadArgument,  // a value or parameter out of range (width, expression, key, ...)
    TooLarge,     // record length above 65,535 bytes, too many fields, file too large
    State,        // not allowed in the current state (e.g. Post without Edit/Append,
                  // read-only table; a read-only open of a table whose pack or encryption
                  // was interrupted, in a folder that cannot be written to complete it)
    Password,     // encrypted table: no password given, or the password was refused
    Crypto,       // a record or memo of an encrypted table fails authentication
    Index,        // an index file cannot be built, opened or used
    Damaged,      // the table holds fewer records than its header declares (a cut
                  // file, a damaged header): thrown as DamagedTable
};

class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const std::string &message, int sysError = 0)
        : std::runtime_error(message), code_(code), sysError_(sysError) {}
    ErrorCode code() const noexcept { return code_; }
    // The system's errno behind an Io failure (ENOSPC for a full disk), 0
    // when there is none.
    int sysError() const noexcept { return sysError_; }

private:
    ErrorCode code_;
    int sysError_;
};

// A writable open of a damaged table: nothing was written to it. declared()
// is the record count of the header, readable() how many whole records the
// file holds. A read-only open shows the readable ones; Table::RepairDamaged
// makes the table whole again.
class DamagedTable : public Error {
public:
    DamagedTable(const std::string &path, uint32_t declared, uint32_t readable)
        : Error(ErrorCode::Damaged, "damaged table '" + path + "': the header declares " +
                                        std::to_string(declared) + " records, the file holds " +
                                        std::to_string(readable)),
          declared_(declared), readable_(readable) {}
    uint32_t declared() const noexcept { return declared_; }
    uint32_t readable() const noexcept { return readable_; }

private:
    uint32_t declared_;
    uint32_t readable_;
};

} // namespace engine
