#pragma once
// Internal: memo files. Not part of the public interface.
//
// FoxPro (.SMT, .FPT; ours): a 512-byte header: next free block (big-endian
// uint32 at 0), block size (big-endian uint16 at 6). Blocks are numbered from
// the start of the file; a memo starts at a block with its type (big-endian
// uint32, 1 = text) and length (big-endian uint32), then the bytes, any
// values. Block 0 means "no memo".
// A next free block past the file's end is damage (the file holds nothing
// there): the file is taken to end where it ends, and new memos are written
// there, never at the place the header names (which could lie hundreds of
// gigabytes on). Nothing at or past the last block number (2^32 - 1) is
// ever written: a memo that would reach it is refused before its first byte.
// dBASE memo files (.DBT) of foreign tables are read and written too:
//   Dbt3 (dBASE III): next free block little-endian at 0, blocks of 512
//        bytes, a memo is its bytes ended by 1Ah 1Ah (so it cannot hold 1Ah);
//   Dbt4 (dBASE IV): next free block little-endian at 0, block size
//        little-endian uint16 at 20; a memo starts with FF FF 08 00 (read:
//        FF FF and any two bytes) and its length little-endian (the 8 bytes
//        of this prefix included).

#include "engine/fileio.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine::memo {

constexpr uint32_t kHeaderBytes = 512;
constexpr uint16_t kDefaultBlockSize = 64;

enum class Kind { Fox, Dbt3, Dbt4 };

// The places at a memo file's end, shared by the file (on the table's
// thread) and the memos written ahead of the edits that will point at them
// (Table::WriteAhead, written on any thread). Every new place, the file's
// own or one taken ahead, is taken here past all places taken before, so
// that a place is its taker's alone: one taken ahead until a commit takes
// it (MemoFile::adopt) or it is given back (its writer goes, or the file
// is closed, emptied, or cut back past it by a failed commit).
class Places {
public:
    struct Place {
        uint64_t id = 0;     // 0: none
        uint32_t block = 0;
    };
    // Any thread: takes a place for a memo of length stored bytes, marked
    // as being written. None (id 0) once the file was closed. Throws
    // Error(TooLarge) when it would end past the last block number.
    Place take(uint64_t length, uint16_t blockSize, uint8_t overhead, const std::string &path);
    // The place's memo was written whole and made durable (ok), or its
    // writing failed (the place is given back).
    void written(uint64_t id, bool ok);
    // The writer gives its place back (nothing when a commit took it).
    void giveBack(uint64_t id);

private:
    friend class MemoFile;
    struct Taken {
        uint64_t id;
        uint64_t block, blocks;
        bool writing;
    };
    uint64_t endLocked() const;
    // Until no place is being written (lock held on m_).
    void waitIdle(std::unique_lock<std::mutex> &lock);
    // The file's side, on the table's thread.
    uint64_t reserve(uint64_t from, uint64_t blocks, const std::string &path);  // a new place of the file's own
    // A commit takes place id, written whole at block up to end: false when
    // it is not that place (given back, cut back, another file's).
    bool commit(uint64_t id, uint64_t block, uint64_t end);
    void fileEnds(uint64_t end);                       // the file's own memos end there
    void cutBack(uint64_t fileEnd, uint64_t keepBytes, uint16_t blockSize);  // see MemoFile::rollback
    void close();
    std::mutex m_;
    std::condition_variable idle_;
    uint64_t fileEnd_ = 0;       // blocks: past the file's own memos (and the place it is filling)
    std::vector<Taken> taken_;   // places taken ahead, neither committed nor given back
    uint64_t lastId_ = 0;
    bool closed_ = false;
};

class MemoFile {
public:
    // Throws Error(BadFormat) when the header is damaged.
    void open(const std::string &path, bool writable, Kind kind = Kind::Fox);
    // Creates an empty memo file (header only), replacing any file; the object
    // stays open on it for writing.
    void create(const std::string &path, uint16_t blockSize = kDefaultBlockSize, Kind kind = Kind::Fox);
    Kind kind() const { return kind_; }
    void close() noexcept;
    bool isOpen() const { return f_.isOpen(); }
    int fd() const { return f_.fd(); }
    const std::string &path() const { return f_.path(); }
    uint16_t blockSize() const { return blockSize_; }
    uint64_t size() const { return f_.size(); }

    // The memo at block; throws Error(BadFormat) on a bad pointer or length.
    std::string read(uint32_t block) const;
    // The same bytes without a copy where the read-ahead window holds them
    // whole, otherwise read into scratch. Valid until the next read.
    std::string_view view(uint32_t block, std::string &scratch) const;
    // The same bytes read straight into the buffer that `into` gives for
    // their length (not called for an empty memo).
    void readInto(uint32_t block, const std::function<char *(size_t)> &into) const;
    // Its length in bytes without reading it.
    uint64_t length(uint32_t block) const;
    // Writes data as a memo; reuses oldBlock when data fits in its blocks.
    // Returns the block number (0 when data is empty).
    uint32_t write(uint32_t oldBlock, std::string_view data);
    // Writes data at a new block (for packing).
    uint32_t append(std::string_view data);
    // The block for a memo of length bytes (to seal it with its place):
    // oldBlock when it fits there, else a new place at the end, taken
    // past every place taken ahead. Throws Error(TooLarge), before
    // anything is written, when the memo would end past the last block
    // number the file can name.
    uint32_t place(uint32_t oldBlock, size_t length);
    // Writes data at exactly block (got from place); Error(TooLarge) as
    // above, nothing written.
    void writeAt(uint32_t block, std::string_view data);

    // Opened read-only while another program writes the file: takes the
    // file's size again (memos it saved since lie past the size taken at
    // open). True when it grew or shrank. Reads do it themselves before a
    // pointer past the known end counts as bad.
    bool followWriter() const;

    // Sequential bulk reading (pack, encryption): reads go through a window of
    // this many bytes read at once (0: off, the default).
    void setReadAhead(size_t bytes);
    // See io::DataFile::setStreaming.
    void setStreaming(bool on) { f_.setStreaming(on); }

    // What the file holds at a commit point, and going back to it: the file
    // is cut to its size then (blocks written since are dropped unwritten
    // where still buffered) and the header names its next free block again.
    // Places taken ahead that the cut reaches are given back (a writing
    // one is waited for first); those below it stay their writers'.
    struct Mark {
        uint64_t size = 0;
        uint32_t nextFree = 0;
    };
    Mark mark() const { return {f_.size(), nextFree_}; }
    void rollback(const Mark &m);

    // Memos written ahead of the edit that points at them, by another
    // thread (Table::WriteAhead): they take their places from places().
    // Null for dBASE memo files, which take none.
    const std::shared_ptr<Places> &places() const { return places_; }
    // Takes length bytes of memo (the stored bytes, sealed or not) written
    // whole at the place id of block by writeAhead as this file's own:
    // true when that place is still its writer's (taken from this very
    // open of the file, neither committed nor given back since).
    bool adopt(const Places *from, uint64_t id, uint32_t block, uint64_t length);
    // Writes data as a memo at block of a file of this kind, straight to fd,
    // and makes it durable, so that the commit that points at it has little
    // left to sync; touches nothing of any MemoFile object, so it may run
    // on any thread. Throws Error(TooLarge / Io).
    static void writeAhead(int fd, const std::string &path, uint16_t blockSize, uint32_t block, std::string_view data);

    void reset();                // empties the file (zap); every place taken ahead is given back
    void flush();                // buffered bytes and the header
    void sync();                 // flush + fdatasync

private:
    bool validBlock(uint32_t block, uint32_t *len) const;
    // The length of the memo at block (not 0); throws Error(BadFormat) on a bad pointer.
    uint32_t checkedLength(uint32_t block) const;
    size_t readRange(uint64_t off, void *buf, size_t len) const;
    // Bytes [off, off + len) inside the read-ahead window (read in when they
    // are not), or nullptr when there is no window or they cannot lie in it.
    const char *windowAt(uint64_t off, size_t len) const;
    uint64_t blocksFor(uint64_t bytes) const { return (bytes + overhead() + blockSize_ - 1) / blockSize_; }
    uint64_t dataOffset(uint32_t block) const { return uint64_t(block) * blockSize_ + (kind_ == Kind::Dbt3 ? 0 : 8); }
    void writeHeader();
    uint8_t overhead() const { return kind_ == Kind::Dbt3 ? 2 : 8; }
    io::DataFile f_;
    std::shared_ptr<Places> places_;
    Kind kind_ = Kind::Fox;
    uint16_t blockSize_ = kDefaultBlockSize;
    uint32_t nextFree_ = 0;
    bool headerDirty_ = false;
    // The read-ahead window: bytes [winStart_, winStart_ + winLen_) of the
    // file in a buffer of ahead_ bytes (allocated once, never zero-filled).
    void dropWindow() const { winLen_ = 0; winStart_ = 0; }
    size_t ahead_ = 0;
    std::unique_ptr<char[]> win_;
    mutable size_t winLen_ = 0;
    mutable uint64_t winStart_ = 0;
};

}  // namespace engine::memo
