#pragma once
// Internal: memo files. Not part of the public interface.
//
// FoxPro (.SMT, .FPT; ours): a 512-byte header: next free block (big-endian
// uint32 at 0), block size (big-endian uint16 at 6). Blocks are numbered from
// the start of the file; a memo starts at a block with its type (big-endian
// uint32, 1 = text) and length (big-endian uint32), then the bytes, any
// values. Block 0 means "no memo".
// dBASE memo files (.DBT) of foreign tables are read and written too:
//   Dbt3 (dBASE III): next free block little-endian at 0, blocks of 512
//        bytes, a memo is its bytes ended by 1Ah 1Ah (so it cannot hold 1Ah);
//   Dbt4 (dBASE IV): next free block little-endian at 0, block size
//        little-endian uint16 at 20; a memo starts with FF FF 08 00 (read:
//        FF FF and any two bytes) and its length little-endian (the 8 bytes
//        of this prefix included).

#include "engine/fileio.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace engine::memo {

constexpr uint32_t kHeaderBytes = 512;
constexpr uint16_t kDefaultBlockSize = 64;

enum class Kind { Fox, Dbt3, Dbt4 };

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
    // The block a new memo would get (for sealing with the block number).
    uint32_t blockFor(uint32_t oldBlock, size_t length) const;
    // Writes data at exactly block (got from blockFor).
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
    struct Mark {
        uint64_t size = 0;
        uint32_t nextFree = 0;
    };
    Mark mark() const { return {f_.size(), nextFree_}; }
    void rollback(const Mark &m);

    // Memos written ahead of the edit that points at them, by another
    // thread (Table::WriteAhead): where such a memo goes now, the file at
    // its end being as it is, and taking one written there as written.
    struct Ahead {
        uint64_t file = 0;     // this open file, told apart from any other
        uint64_t writes = 0;   // how many writes the file had taken
        uint64_t size = 0;
        uint32_t block = 0;
    };
    Ahead ahead() const { return {id_, writes_, f_.size(), nextFree_}; }
    // Takes length bytes of memo (the stored bytes, sealed or not) written
    // at a.block by writeAhead: true when nothing was written to the file
    // since a was taken, so that they stand as they were written.
    bool adopt(const Ahead &a, uint64_t length);
    // Writes data as a memo at block of a file of this kind, straight to fd,
    // and makes it durable, so that the commit that points at it has little
    // left to sync; touches nothing of any MemoFile object, so it may run
    // on any thread. Throws Error(TooLarge / Io).
    static void writeAhead(int fd, const std::string &path, uint16_t blockSize, uint32_t block, std::string_view data);

    void reset();                // empties the file (zap)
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
    uint32_t blocksFor(uint64_t bytes) const
    {
        uint64_t overhead = kind_ == Kind::Dbt3 ? 2 : 8;
        return uint32_t((bytes + overhead + blockSize_ - 1) / blockSize_);
    }
    uint64_t dataOffset(uint32_t block) const { return uint64_t(block) * blockSize_ + (kind_ == Kind::Dbt3 ? 0 : 8); }
    void writeHeader();
    io::DataFile f_;
    uint64_t id_ = 0;
    uint64_t writes_ = 0;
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
