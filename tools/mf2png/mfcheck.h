#pragma once
// The record structure of a Windows metafile (EMF or WMF), checked before
// the bytes go to a library that reads them as they say, not as they are.
//
// Every record is walked: its size must be whole, inside the file and at
// least what its kind needs; the counts and offsets it gives (points of a
// line, characters of a text, the header, colours and bits of a bitmap,
// the rectangles of a region) must lie inside the record; the object
// handles it names must lie inside the header's table. A record that fails
// is left out; a file cut short ends at its last whole record; a record of
// a kind not known here is left out. What is handed on is a new metafile
// made of the records kept, with a header that tells its true size and
// largest record, ended by an end-of-file record. Nothing here trusts a
// size before it is checked; no Qt, so that it can be fuzzed alone.

#include <cstddef>
#include <cstdint>
#include <string>

namespace mf {

enum class Kind { None, Emf, Wmf };

// Results, also the exit codes of mf2png (the program reads them as they
// are: keep the numbers).
enum class Status {
    Ok = 0,
    Usage = 1,          // wrong command line
    NotMetafile = 2,    // neither an EMF nor a WMF header
    Damaged = 3,        // the header or the records cannot be read
    TooManyRecords = 4, // more records than a picture is drawn from
    TooLarge = 5,       // the picture would be larger than one is drawn
    NothingDrawn = 6,   // read, but nothing to see
    TooComplex = 7,     // the drawing it makes is larger than is drawn
    OutOfMemory = 8,    // the memory allowed ran out
    WriteFailed = 9,    // the picture cannot be written out
    TooLong = 10,       // the file is larger than a picture is read from
};

// What a status means, in English words, for the helper's standard error.
const char *statusText(Status status);

// Largest records one metafile may hold, and largest file read.
constexpr size_t kMaxRecords = 200000;
constexpr size_t kMaxBytes = size_t(64) << 20;
// Largest bitmap inside a metafile, in pixels.
constexpr uint64_t kMaxBitmapPixels = uint64_t(64) << 20;

// What the bytes are, from their header alone.
Kind kindOf(const uint8_t *data, size_t size);

struct Checked {
    Status status = Status::Ok;
    Kind kind = Kind::None;
    std::string bytes;    // the metafile to hand on (Ok only)
    size_t records = 0;   // records kept, end of file included
    size_t dropped = 0;   // records left out
    bool cut = false;     // the file ended inside a record, or before its end record
};

// Checks and rebuilds a metafile; maxRecords bounds the records read.
Checked check(const uint8_t *data, size_t size, size_t maxRecords = kMaxRecords);

// The header sizes of a device-independent bitmap at dib (avail bytes
// there): true when its header, colour table and (when bits is given, the
// number of bytes of pixels that follow or are pointed at) its pixels are
// whole and of a kind a library can read.
bool dibIsWhole(const uint8_t *dib, size_t avail, const size_t *bits);

} // namespace mf
