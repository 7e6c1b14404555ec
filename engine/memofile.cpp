/*
 * Reads and writes memo files in three on-disk layouts, where a record points to its memo by block
 * number and block 0 means no memo. Readers check a pointer with validBlock() before they use the
 * length found there, and go through an optional read-ahead window that each write drops. Writers
 * ask place() for a block, fill it with writeAt(), and leave the header to be brought up to date
 * by flush() or sync(). For the Fox kind a mutex-guarded Places object shares out the space past
 * the file's end, so memos can be written ahead with writeAhead() and joined to the file later by
 * adopt().
 */
#include "engine/memofile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace engine::memo {

namespace {
// The bytes are widened before shifting: a plain unsigned char promotes to int, and a first byte
// of 80h or more shifted by 24 would not fit there.
uint32_t be32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void putBe32(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void putLe32(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
// The only block size of the Dbt3 kind, and the fallback for a Dbt4 header that holds 0.
constexpr uint16_t kDbtBlockSize = 512;
// Bounds the block after a memo, not just its first one, because that number must still fit the
// 32-bit nextFree_ and its header field.
constexpr uint64_t kLastBlock = 0xFFFFFFFFull;

[[noreturn]] void tooLarge(const std::string &path)
{
    throw Error(ErrorCode::TooLarge, "memo file full '" + path + "' (no block number past 4,294,967,295)");
}
}  // namespace

// ---------------------------------------------------------------- places --

uint64_t Places::endLocked() const
{
    // The caller holds m_. Places not yet committed count too, so nobody is handed blocks that
    // another writer was given. A place given back in the middle leaves a gap; one given back at
    // the end is handed out again.
    uint64_t end = fileEnd_;
    for (const Taken &t : taken_)
        end = std::max(end, t.block + t.blocks);
    return end;
}

// Takes blocks at the end for a memo that is written ahead; the place starts out as being written,
// and written() must follow or waitIdle() never returns. After close() the result is an empty
// place.
Places::Place Places::take(uint64_t length, uint16_t blockSize, uint8_t overhead, const std::string &path)
{
    // Rounds up to whole blocks: 120 bytes with 8 of overhead fill two 64-byte blocks exactly (191
    // / 64 = 2), while 121 bytes need three (192 / 64 = 3).
    const uint64_t blocks = (length + overhead + blockSize - 1) / blockSize;
    std::lock_guard<std::mutex> lock(m_);
    if (closed_)
        return {};
    const uint64_t block = endLocked();
    if (length > 0xFFFFFFF0u || block + blocks > kLastBlock)
        tooLarge(path);
    taken_.push_back({++lastId_, block, blocks, true});
    return {lastId_, uint32_t(block)};
}

// A place written well stays taken until commit() or giveBack(); a failed one is dropped at once
// and its blocks can be handed out again.
void Places::written(uint64_t id, bool ok)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        for (auto it = taken_.begin(); it != taken_.end(); ++it)
            if (it->id == id) {
                if (ok)
                    it->writing = false;
                else
                    taken_.erase(it);
                break;
            }
    }
    // Notifies after failures too, since waitIdle() waits for the writing to end, not for its
    // success.
    idle_.notify_all();
}

// A place still being written is left alone, because its bytes may yet land in those blocks.
void Places::giveBack(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_);
    std::erase_if(taken_, [id](const Taken &t) { return t.id == id && !t.writing; });
}

// Takes blocks for a memo the file writes itself. They are added to fileEnd_ at once, with no
// entry to commit. With the file's end at 10 and a place taken at 10 for 3 blocks, the result is
// 13.
uint64_t Places::reserve(uint64_t from, uint64_t blocks, const std::string &path)
{
    std::lock_guard<std::mutex> lock(m_);
    const uint64_t block = std::max(from, endLocked());
    if (block + blocks > kLastBlock)
        tooLarge(path);
    fileEnd_ = block + blocks;
    return block;
}

bool Places::commit(uint64_t id, uint64_t block, uint64_t end)
{
    std::lock_guard<std::mutex> lock(m_);
    const auto it = std::find_if(taken_.begin(), taken_.end(), [id](const Taken &t) { return t.id == id; });
    // Block and end must both match what was taken, so a wrong length or block number cannot claim
    // the place. On false the place stays as it was.
    if (it == taken_.end() || it->writing || it->block != block || it->block + it->blocks != end)
        return false;
    taken_.erase(it);
    // Commits may come in another order than the places were taken, so an earlier place must not
    // pull the end back.
    fileEnd_ = std::max(fileEnd_, end);
    return true;
}

// The lock is released while waiting and held again on return, so the caller can change the places
// before another one is taken.
void Places::waitIdle(std::unique_lock<std::mutex> &lock)
{
    idle_.wait(lock, [this] { return std::none_of(taken_.begin(), taken_.end(), [](const Taken &t) { return t.writing; }); });
}

void Places::fileEnds(uint64_t end)
{
    std::lock_guard<std::mutex> lock(m_);
    fileEnd_ = std::max(fileEnd_, end);
}

void Places::cutBack(uint64_t fileEnd, uint64_t keepBytes, uint16_t blockSize)
{
    std::unique_lock<std::mutex> lock(m_);
    // A place still being written is waited for: the cut must not meet
    // its bytes on their way.
    waitIdle(lock);
    // Only places that end within the kept bytes survive. With 64-byte blocks and 640 bytes kept,
    // a place at 8 of 2 blocks stays (640) and one at 9 goes (704).
    std::erase_if(taken_, [&](const Taken &t) { return (t.block + t.blocks) * blockSize > keepBytes; });
    // Set outright, not as a maximum: this is the one way the end moves down.
    fileEnd_ = fileEnd;
}

void Places::close()
{
    std::unique_lock<std::mutex> lock(m_);
    waitIdle(lock);
    taken_.clear();
    // Set under the same lock that saw the last writer finish, so no take() slips in between.
    closed_ = true;
}

// ------------------------------------------------------------- the file --

void MemoFile::open(const std::string &path, bool writable, Kind kind)
{
    f_.open(path, writable);
    kind_ = kind;
    // Long enough to reach the Dbt4 block size in bytes 20 and 21.
    unsigned char h[24];
    if (f_.size() < kHeaderBytes || f_.read(0, h, sizeof h) != sizeof h)
        throw Error(ErrorCode::BadFormat, "damaged memo file '" + path + "': truncated header");
    if (kind_ == Kind::Fox) {
        nextFree_ = be32(h);
        blockSize_ = uint16_t((h[6] << 8) | h[7]);
    } else {
        nextFree_ = le32(h);
        blockSize_ = kind_ == Kind::Dbt4 ? uint16_t(h[20] | (h[21] << 8)) : kDbtBlockSize;
        if (blockSize_ == 0)
            blockSize_ = kDbtBlockSize;
    }
    // Only the Fox kind can get here with 0, as the others fell back above. The size is a divisor
    // from here on.
    if (blockSize_ == 0)
        throw Error(ErrorCode::BadFormat, "damaged memo file '" + path + "': block size 0");
    // Never hand out blocks that lie in the header or under existing data,
    // nor past the file's end: a next free block there is damage, and new
    // memos go where the file ends.
    const uint64_t headerBlocks = (kHeaderBytes + blockSize_ - 1) / blockSize_;
    // Rounds a partly filled last block up: 1000 bytes in 64-byte blocks count as 16, so the next
    // memo starts at 1024.
    const uint64_t sizeBlocks = (f_.size() + blockSize_ - 1) / blockSize_;
    const uint64_t next = std::max(headerBlocks, sizeBlocks);
    if (next > kLastBlock)
        throw Error(ErrorCode::BadFormat, "damaged memo file '" + path + "': too large");
    // A number past the end is lowered in memory and reaches the disk with the next header write.
    // One that is too low marks the header dirty, so that flush() writes it even if no memo is
    // added.
    if (next < nextFree_) {
        nextFree_ = uint32_t(next);
    } else if (next != nextFree_) {
        nextFree_ = uint32_t(next);
        headerDirty_ = writable;
    }
    // Only Fox memos can be written ahead. Without a Places object place() hands out nextFree_
    // itself.
    places_ = kind_ == Kind::Fox ? std::make_shared<Places>() : nullptr;
    if (places_)
        places_->fileEnds(nextFree_);
}

void MemoFile::create(const std::string &path, uint16_t blockSize, Kind kind)
{
    f_.create(path);
    kind_ = kind;
    // The Dbt3 kind ignores the size asked for; for the others it must not be 0, as the next line
    // divides by it.
    blockSize_ = kind == Kind::Dbt3 ? kDbtBlockSize : blockSize;
    nextFree_ = uint32_t((kHeaderBytes + blockSize_ - 1) / blockSize_);
    // The whole header is laid down as zeros first, because writeHeader() fills in only its own
    // few fields.
    std::string h(kHeaderBytes, '\0');
    f_.write(0, h);
    writeHeader();
    places_ = kind_ == Kind::Fox ? std::make_shared<Places>() : nullptr;
    if (places_)
        places_->fileEnds(nextFree_);
}

void MemoFile::close() noexcept
{
    if (!f_.isOpen())
        return;
    // Nothing more is written ahead into the file once it is closed (a
    // memo being written is waited for): another program may write it next.
    if (places_)
        places_->close();
    // Errors end here because close() must not throw; a caller that needs to know of them calls
    // flush() or sync() before.
    try {
        flush();
    } catch (...) {
    }
    f_.close();
}

void MemoFile::writeHeader()
{
    // Only the next free block, and for Dbt4 the block size, are rewritten; other header bytes
    // keep their values.
    if (kind_ != Kind::Fox) {
        unsigned char h[4];
        putLe32(h, nextFree_);
        f_.write(0, h, 4);
        if (kind_ == Kind::Dbt4) {
            unsigned char b[2] = {uint8_t(blockSize_ & 0xFF), uint8_t(blockSize_ >> 8)};
            f_.write(20, b, 2);
        }
        headerDirty_ = false;
        return;
    }
    unsigned char h[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    putBe32(h, nextFree_);
    h[6] = uint8_t(blockSize_ >> 8);
    h[7] = uint8_t(blockSize_ & 0xFF);
    f_.write(0, h, 8);
    // Cleared after the write, so a write that throws leaves the header due for another try.
    headerDirty_ = false;
}

void MemoFile::setReadAhead(size_t bytes)
{
    ahead_ = bytes;
    win_.reset(bytes ? new char[bytes] : nullptr);
    // The old bytes went with the old buffer, so the window must be emptied before anything looks
    // into it. A size of 0 turns reading ahead off.
    dropWindow();
}

// Returns a pointer to len bytes at off, or nullptr when the caller must read the file itself. The
// pointer holds only until the window is refilled or dropped.
const char *MemoFile::windowAt(uint64_t off, size_t len) const
{
    // A read longer than half the window bypasses it and leaves its content in place.
    if (ahead_ == 0 || len > ahead_ / 2)
        return nullptr;
    if (off < winStart_ || off + len > winStart_ + winLen_) {
        if (off >= f_.size())
            return nullptr;
        // The window starts at the wanted byte, so reads that move forward through the file find
        // their bytes already there.
        winStart_ = off;
        winLen_ = f_.read(off, win_.get(), size_t(std::min<uint64_t>(ahead_, f_.size() - off)));
        if (off + len > winStart_ + winLen_)
            return nullptr;
    }
    return win_.get() + (off - winStart_);
}

size_t MemoFile::readRange(uint64_t off, void *buf, size_t len) const
{
    if (const char *w = windowAt(off, len)) {
        std::memcpy(buf, w, len);
        return len;
    }
    return f_.read(off, buf, len); // also what runs past the end of the file
}

// Sets *len only when it returns true. The length is checked against the file's size, so callers
// can allocate by it.
bool MemoFile::validBlock(uint32_t block, uint32_t *len) const
{
    uint64_t off = uint64_t(block) * blockSize_;
    if (block == 0 || off < kHeaderBytes || off >= f_.size())
        return false;
    if (kind_ == Kind::Dbt3) {
        // The memo runs to its end mark (or to the end of the file).
        uint64_t at = off;
        char buf[4096];
        // Searches in pieces: with the mark 5000 bytes in, the first 4096 bytes hold none, the
        // second piece has it at 904, and the length is 4096 + 904.
        while (at < f_.size()) {
            size_t got = readRange(at, buf, sizeof buf);
            if (got == 0)
                return false;
            if (const void *m = std::memchr(buf, 0x1A, got)) {
                at += uint64_t(static_cast<const char *>(m) - buf);
                break;
            }
            at += got;
        }
        at = std::min<uint64_t>(at, f_.size());
        if (at - off > 0xFFFFFFFFull)
            return false;
        *len = uint32_t(at - off);
        return true;
    }
    if (off + 8 > f_.size())
        return false;
    unsigned char h[8];
    if (readRange(off, h, 8) != 8)
        return false;
    uint32_t n;
    if (kind_ == Kind::Dbt4) {
        // FF FF then (usually) 08 00; the length counts these 8 bytes.
        if (h[0] != 0xFF || h[1] != 0xFF || le32(h + 4) < 8)
            return false;
        // The test above keeps this from wrapping below zero; a stored 108 is a memo of 100 bytes.
        n = le32(h + 4) - 8;
    } else {
        // Types 0 (picture), 1 (text) and 2 (object); any other value is a
        // damaged block whose length cannot be trusted either.
        if (be32(h) > 2)
            return false;
        n = be32(h + 4);
    }
    // Added in 64 bits, since a damaged length near 4 GB would wrap in 32 and pass.
    if (off + 8 + uint64_t(n) > f_.size())
        return false;
    *len = n;
    return true;
}

bool MemoFile::followWriter() const
{
    if (f_.writable() || !f_.isOpen())
        return false;
    if (!const_cast<io::DataFile &>(f_).refreshSize())
        return false;
    // The window may hold bytes read before the writer changed them.
    dropWindow();
    return true;
}

uint32_t MemoFile::checkedLength(uint32_t block) const
{
    uint32_t n = 0;
    // Opened read-only beside a writer: a memo it saved since lies past the
    // size taken at open. The size is taken again before a pointer counts
    // as bad.
    if (!validBlock(block, &n) && !(followWriter() && validBlock(block, &n)))
        throw Error(ErrorCode::BadFormat, "bad memo pointer " + std::to_string(block) + " in '" + f_.path() +
                                              "' (no memo block of a known type there)");
    return n;
}

uint64_t MemoFile::length(uint32_t block) const
{
    return block == 0 ? 0 : checkedLength(block);
}

std::string MemoFile::read(uint32_t block) const
{
    if (block == 0)
        return {};
    const uint32_t n = checkedLength(block);
    std::string s(n, '\0');
    if (readRange(dataOffset(block), s.data(), n) != n)
        throw Error(ErrorCode::BadFormat, "memo data in '" + f_.path() + "' (file too short)");
    return s;
}

// Calls into once with the exact length, after the pointer has been checked, and reads straight
// into the room it returns. For block 0 it is not called at all.
void MemoFile::readInto(uint32_t block, const std::function<char *(size_t)> &into) const
{
    if (block == 0)
        return;
    const uint32_t n = checkedLength(block);
    if (readRange(dataOffset(block), into(n), n) != n)
        throw Error(ErrorCode::BadFormat, "memo data in '" + f_.path() + "' (file too short)");
}

// The result points into the window or into scratch, so it is good only until the next read or
// write on this file or a change to scratch.
std::string_view MemoFile::view(uint32_t block, std::string &scratch) const
{
    if (block == 0)
        return {};
    const uint32_t n = checkedLength(block);
    if (const char *w = windowAt(dataOffset(block), n))
        return {w, n};
    scratch.resize(n);
    if (readRange(dataOffset(block), scratch.data(), n) != n)
        throw Error(ErrorCode::BadFormat, "memo data in '" + f_.path() + "' (file too short)");
    return scratch;
}

// Chooses the block but writes nothing. An old memo of two blocks is reused for one of up to two;
// a longer one goes to the end and the old blocks stay unused.
uint32_t MemoFile::place(uint32_t oldBlock, size_t length)
{
    if (length == 0)
        return 0;
    uint32_t oldLen = 0;
    if (oldBlock != 0 && validBlock(oldBlock, &oldLen) && blocksFor(length) <= blocksFor(oldLen)) {
        // The old memo must not reach into the free area (a damaged pointer).
        if (uint64_t(oldBlock) + blocksFor(oldLen) <= nextFree_)
            return oldBlock;
    }
    if (length > 0xFFFFFFF0u)
        throw Error(ErrorCode::TooLarge, "memo too large for '" + f_.path() + "'");
    if (!places_) {
        if (uint64_t(nextFree_) + blocksFor(length) > kLastBlock)
            tooLarge(f_.path());
        // nextFree_ moves only in writeAt(), so without Places a second place() before that would
        // return the same block.
        return nextFree_;
    }
    return uint32_t(places_->reserve(nextFree_, blocksFor(length), f_.path()));
}

void MemoFile::writeAt(uint32_t block, std::string_view data)
{
    if (data.size() > 0xFFFFFFF0u)
        throw Error(ErrorCode::TooLarge, "memo too large for '" + f_.path() + "'");
    // validBlock() ends such a memo at the first 1Ah, so the text after it would be lost on
    // reading.
    if (kind_ == Kind::Dbt3 && data.find('\x1A') != std::string_view::npos)
        throw Error(ErrorCode::BadArgument,
                    "a dBASE III memo cannot hold the byte 1Ah ('" + f_.path() + "')");
    // Refused before a byte is written: bytes past the last block number
    // would make every later open refuse the file.
    const uint64_t next = uint64_t(block) + blocksFor(data.size());
    if (next > kLastBlock)
        tooLarge(f_.path());
    uint64_t off = uint64_t(block) * blockSize_;
    dropWindow();
    uint64_t dataEnd;
    if (kind_ == Kind::Dbt3) {
        f_.write(off, data.data(), data.size());
        f_.write(off + data.size(), "\x1A\x1A", 2);
        dataEnd = off + data.size() + 2;
    } else {
        unsigned char h[8];
        if (kind_ == Kind::Dbt4) {
            h[0] = 0xFF, h[1] = 0xFF, h[2] = 0x08, h[3] = 0x00;
            // This length counts the 8 header bytes; the Fox length below does not.
            putLe32(h + 4, uint32_t(data.size() + 8));
        } else {
            putBe32(h, 1);
            putBe32(h + 4, uint32_t(data.size()));
        }
        f_.write(off, h, 8);
        f_.write(off + 8, data.data(), data.size());
        dataEnd = off + 8 + data.size();
    }
    if (next > nextFree_) {
        // Pad the last block so the file ends on a block boundary.
        uint64_t end = next * blockSize_;
        // For example, 100 bytes at block 10 of 64-byte blocks end at 640 + 8 + 100 = 748; with
        // next at 12 the file must reach 768, so 20 zeros follow.
        if (end > dataEnd) {
            static const char zeros[512] = {};
            uint64_t pad = end - dataEnd;
            while (pad > 0) {
                size_t n = size_t(std::min<uint64_t>(pad, sizeof zeros));
                f_.write(end - pad, zeros, n);
                pad -= n;
            }
        }
        // Moved only after the bytes are written. It may jump over places still being written
        // ahead, which adopt() then joins without moving it again.
        nextFree_ = uint32_t(next);
        headerDirty_ = true;
        if (places_)
            places_->fileEnds(next);
    }
}

// The caller must store the returned block, which differs from oldBlock when the memo moved and is
// 0 when data is empty.
uint32_t MemoFile::write(uint32_t oldBlock, std::string_view data)
{
    uint32_t b = place(oldBlock, data.size());
    if (b != 0)
        writeAt(b, data);
    return b;
}

uint32_t MemoFile::append(std::string_view data)
{
    if (data.empty())
        return 0;
    uint32_t b = place(0, data.size());
    writeAt(b, data);
    return b;
}

// Joins a memo written by writeAhead() to this file. On false nothing has changed here, and the
// caller still has to write the memo itself.
bool MemoFile::adopt(const Places *from, uint64_t id, uint32_t block, uint64_t length)
{
    // from is only compared, never followed: a place counts only if it came from the Places this
    // file holds now, not from before it was reopened.
    if (!places_ || from != places_.get() || id == 0 || !f_.writable() || length == 0 || length > 0xFFFFFFF0u)
        return false;
    const uint64_t next = uint64_t(block) + blocksFor(length);
    if (!places_->commit(id, block, next))
        return false;
    dropWindow();
    // The bytes went in through writeAhead()'s descriptor, not through f_, so f_ is told how far
    // they reach.
    f_.tookWrite(next * blockSize_);
    if (next > nextFree_) {
        nextFree_ = uint32_t(next);
        headerDirty_ = true;
    }
    return true;
}

// Uses nothing but its arguments, so it needs no MemoFile. It writes the Fox layout only, at a
// block obtained from Places::take() with an overhead of 8; any other overhead could make adopt()
// compute a different end.
void MemoFile::writeAhead(int fd, const std::string &path, uint16_t blockSize, uint32_t block, std::string_view data)
{
    if (data.empty() || blockSize == 0)
        return;
    const uint64_t blocks = (data.size() + 8 + blockSize - 1) / blockSize;
    if (data.size() > 0xFFFFFFF0u || uint64_t(block) + blocks > 0xFFFFFFFFull)
        throw Error(ErrorCode::TooLarge, "memo too large for '" + path + "'");
    const uint64_t off = uint64_t(block) * blockSize;
    unsigned char h[8];
    putBe32(h, 1);
    putBe32(h + 4, uint32_t(data.size()));
    // The last block is padded, so that the file ends on a block boundary.
    const std::string pad(size_t(blocks * blockSize - 8 - data.size()), '\0');
    const auto put = [&](uint64_t at, const char *p, size_t n) {
        if (io::traceHook)
            io::traceHook(io::Step::Write, path, at, n);
        size_t done = 0;
        // pwrite() may write less than asked or be interrupted by a signal, so it goes on from the
        // last byte written.
        while (done < n) {
            const ssize_t r = ::pwrite(fd, p + done, n - done, off_t(at + done));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                io::throwErrno("cannot write", path);
            }
            done += size_t(r);
        }
    };
    put(off, reinterpret_cast<const char *>(h), sizeof h);
    put(off + 8, data.data(), data.size());
    put(off + 8 + data.size(), pad.data(), pad.size());
    if (io::traceHook)
        io::traceHook(io::Step::Sync, path, 0, off + blocks * blockSize);
    if (::fdatasync(fd) != 0)
        io::throwErrno("cannot sync", path);
}

void MemoFile::rollback(const Mark &m)
{
    dropWindow();
    // Places come first: cutBack() waits for writers, and one still running after the truncation
    // would make the file grow again.
    if (places_)
        places_->cutBack(m.nextFree, m.size, blockSize_);
    f_.truncate(m.size);
    nextFree_ = m.nextFree;
    writeHeader();
}

void MemoFile::reset()
{
    dropWindow();
    nextFree_ = uint32_t((kHeaderBytes + blockSize_ - 1) / blockSize_);
    if (places_)
        places_->cutBack(nextFree_, kHeaderBytes, blockSize_);
    // The block size is kept, and writeHeader() puts back the header with the first block after it
    // as the next free one.
    f_.truncate(kHeaderBytes);
    writeHeader();
}

void MemoFile::flush()
{
    if (!f_.isOpen())
        return;
    // The header goes before f_.flush(), so that it is part of what is flushed.
    if (headerDirty_ && f_.writable())
        writeHeader();
    f_.flush();
}

// Like flush(), but it ends in f_.sync() and does nothing on a read-only file.
void MemoFile::sync()
{
    if (!f_.isOpen() || !f_.writable())
        return;
    if (headerDirty_)
        writeHeader();
    f_.sync();
}

}  // namespace engine::memo
