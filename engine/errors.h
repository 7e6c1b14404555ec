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
                  // file, a damaged count), or its header length does not fit its
                  // field list: thrown as DamagedTable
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
// file holds (at most declared()). storedHeaderLength() is the header length
// of bytes 8..9 and headerLength() the one the field list takes; they differ
// when the stored one is damaged. A read-only open shows the readable
// records; Table::RepairDamaged makes the table whole again.
class DamagedTable : public Error {
public:
    DamagedTable(const std::string &path, uint32_t declared, uint32_t readable, uint16_t storedHeaderLength = 0,
                 uint16_t headerLength = 0)
        : Error(ErrorCode::Damaged, describe(path, declared, readable, storedHeaderLength, headerLength)),
          declared_(declared), readable_(readable), storedHeaderLength_(storedHeaderLength),
          headerLength_(headerLength) {}
    uint32_t declared() const noexcept { return declared_; }
    uint32_t readable() const noexcept { return readable_; }
    uint16_t storedHeaderLength() const noexcept { return storedHeaderLength_; }
    uint16_t headerLength() const noexcept { return headerLength_; }
    bool headerLengthDamaged() const noexcept { return storedHeaderLength_ != headerLength_; }

private:
    static std::string describe(const std::string &path, uint32_t declared, uint32_t readable, uint16_t stored,
                                uint16_t fitting)
    {
        std::string m = "damaged table '" + path + "':";
        if (stored != fitting)
            m += " the header length is " + std::to_string(stored) + " bytes, the field list takes " +
                 std::to_string(fitting) + ";";
        m += " the header declares " + std::to_string(declared) + " records, the file holds " +
             std::to_string(readable);
        return m;
    }

    uint32_t declared_;
    uint32_t readable_;
    uint16_t storedHeaderLength_;
    uint16_t headerLength_;
};

// A file-switch marker (<NAME>.DBF.~commit) beside the table that cannot be
// read or names files other than the table's own: nothing was renamed, and
// no open of the table (writable or read-only) goes on while it is there.
// marker() is its path; the user may move it away once the files are known
// to be whole.
class BadSwitchMarker : public Error {
public:
    BadSwitchMarker(const std::string &marker, const std::string &message)
        : Error(ErrorCode::BadFormat, message), marker_(marker) {}
    const std::string &marker() const noexcept { return marker_; }

private:
    std::string marker_;
};

} // namespace engine
