/*
 * Gives the table engine its access to files: buffered table files, plain descriptors, advisory
 * locks and helpers for paths and folders. A DataFile presents one view made of three layers:
 * bytes below bufStart_ on disk, appended bytes in buf_ from bufStart_ on, and held_ laid over
 * both. write() sorts bytes into these layers, read() puts them together again, and flush() or
 * sync() empties the held bytes and then the buffer into the file. RawFile does without layers and
 * reports failure by its results, where DataFile mostly throws. The locks last as long as the
 * descriptors that carry them.
 */
#include "engine/fileio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace engine::io {

// Called just before DataFile writes, truncates or syncs and before renameFile() and syncDir()
// act, so a hook that throws stops the step from happening.
TraceHook traceHook = nullptr;
// When set, its answer replaces the real permission check in dirWritable().
DirWritableHook dirWritableHook = nullptr;
// Told of a DataFile opened read-only, once the object is fully set up.
OpenedHook openedHook = nullptr;

namespace {
// Also the size from which a single piece bypasses the buffer in write().
constexpr size_t kBufferLimit = 4u << 20;  // flush the append buffer beyond this
}

void throwErrno(const std::string &what, const std::string &path)
{
    // Taken first, because building the message may itself change errno.
    int e = errno;
    throw Error(e == ENOENT ? ErrorCode::NotFound : ErrorCode::Io,
                what + " '" + path + "': " + std::strerror(e), e);
}

DataFile::~DataFile() { close(); }

// Drops whatever file was open before. The members change only after the new file has proved to be
// a regular one, so a failed open leaves the object closed.
void DataFile::open(const std::string &path, bool writable)
{
    close();
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        throwErrno("cannot open", path);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        throwErrno("cannot stat", path);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error(ErrorCode::BadFormat, "not a regular file '" + path + "'");
    }
    fd_ = fd;
    path_ = path;
    writable_ = writable;
    held_.clear();
    // An empty range at 0 holds nothing: no offset is below 0, so the overlap test in write()
    // fails.
    holdFrom_ = holdTo_ = 0;
    size_ = uint64_t(st.st_size);
    // Remembered for refreshSize(), which compares later times with these.
    changedSec_ = int64_t(st.st_mtim.tv_sec);
    changedNsec_ = int64_t(st.st_mtim.tv_nsec);
    // The whole existing file counts as being on disk, and the buffer begins empty at its end.
    bufStart_ = size_;
    buf_.clear();
    dirty_ = false;
    if (openedHook && !writable)
        openedHook(path);
}

void DataFile::create(const std::string &path)
{
    close();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throwErrno("cannot create", path);
    fd_ = fd;
    path_ = path;
    writable_ = true;
    held_.clear();
    holdFrom_ = holdTo_ = 0;
    size_ = 0;
    bufStart_ = 0;
    buf_.clear();
    // A new file counts as changed even while empty, so the next sync() does reach the disk.
    dirty_ = true;
}

// May be called on a closed file. A failed flush is swallowed here, as the destructor must not
// throw; a caller who has to know whether the bytes arrived calls flush() or sync() first.
void DataFile::close() noexcept
{
    if (fd_ < 0)
        return;
    try {
        flush();
    } catch (...) {
    }
    ::close(fd_);
    fd_ = -1;
    buf_.clear();
    buf_.shrink_to_fit();
    held_.clear();
}

// Returns fewer bytes than asked for when the range passes size_, and 0 when it starts there. With
// bufStart_ at 1000 and 200 bytes buffered, 250 bytes from 900 come as 100 from disk and 150 from
// the buffer. Held bytes are laid on last, since they are newer than what lies beneath them.
size_t DataFile::read(uint64_t off, void *out, size_t len) const
{
    if (off >= size_)
        return 0;
    len = size_t(std::min<uint64_t>(len, size_ - off));
    char *p = static_cast<char *>(out);
    size_t done = 0;
    // Part on disk.
    if (off < bufStart_) {
        size_t n = size_t(std::min<uint64_t>(len, bufStart_ - off));
        while (done < n) {
            ssize_t r = ::pread(fd_, p + done, n - done, off_t(off + done));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno("cannot read", path_);
            }
            if (r == 0)
                break;  // file shrank under us
            done += size_t(r);
        }
        if (done < n) {
            // Treat as zeros: the file was truncated by someone else.
            std::memset(p + done, 0, n - done);
            done = n;
        }
    }
    // Part in the buffer.
    if (done < len) {
        uint64_t pos = off + done;
        size_t inBuf = size_t(pos - bufStart_);
        size_t n = len - done;
        std::memcpy(p + done, buf_.data() + inBuf, n);
        done += n;
    }
    if (!held_.empty())
        applyHeld(off, p, done);
    return done;
}

// Copies the held bytes that fall into [off, off + len) over out. The search steps back one entry,
// because the one starting at or before off may reach into the range: for an entry at 100 of 50
// bytes and a read of 10 from 120, the copy starts at its byte 20.
void DataFile::applyHeld(uint64_t off, char *out, size_t len) const
{
    const uint64_t end = off + len;
    auto it = held_.upper_bound(off);
    if (it != held_.begin())
        --it;
    for (; it != held_.end() && it->first < end; ++it) {
        const uint64_t a = std::max(off, it->first), b = std::min(end, it->first + it->second.size());
        if (a < b)
            std::memcpy(out + (a - off), it->second.data() + (a - it->first), size_t(b - a));
    }
}

// Keeps the entries of held_ free of overlap, which applyHeld() relies on. An entry covering
// 100..149 and 20 new bytes at 140 become one entry covering 100..159. Entries that merely touch
// stay separate.
void DataFile::mergeHeld(uint64_t off, std::string_view bytes)
{
    uint64_t start = off, end = off + bytes.size();
    // Entries overlapping [off, end) are merged with it into one.
    auto it = held_.upper_bound(off);
    if (it != held_.begin()) {
        auto prev = std::prev(it);
        if (prev->first + prev->second.size() > off)
            it = prev;
    }
    auto first = it;
    while (it != held_.end() && it->first < end) {
        start = std::min(start, it->first);
        end = std::max(end, it->first + it->second.size());
        ++it;
    }
    std::string merged(size_t(end - start), '\0');
    for (auto j = first; j != it; ++j)
        std::memcpy(merged.data() + (j->first - start), j->second.data(), j->second.size());
    // Copied after the old entries, so the newest bytes win where they overlap.
    std::memcpy(merged.data() + (off - start), bytes.data(), bytes.size());
    // The old entries must go before the new one comes in, because emplace does nothing when the
    // key start is still present.
    held_.erase(first, it);
    held_.emplace(start, std::move(merged));
}

// From now on writes into [from, to) stay in memory. Bytes held already are not touched; they
// leave through releaseHeld().
void DataFile::setHold(uint64_t from, uint64_t to)
{
    holdFrom_ = from;
    holdTo_ = to;
}

// Writes the held bytes to their places. For a read-only file it does nothing, so bytes overlaid
// there stay in view.
void DataFile::releaseHeld()
{
    if (held_.empty() || !writable_)
        return;
    // Runs before any held byte reaches the file. If it throws, held_ is still complete.
    if (releaseHook_)
        releaseHook_(held_);
    Held h;
    h.swap(held_);
    for (auto &[off, bytes] : h) {
        if (traceHook)
            traceHook(Step::Write, path_, off, bytes.size());
        size_t done = 0;
        while (done < bytes.size()) {
            // Goes straight to the descriptor; write() would see the held range and put the bytes
            // back into memory.
            ssize_t r = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(off + done));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                // Not written: kept, so that the table's view stays whole.
                for (auto &[o, b] : h)
                    held_.emplace(o, std::move(b));
                throwErrno("cannot write", path_);
            }
            done += size_t(r);
        }
        dirty_ = true;
    }
}

void DataFile::readExact(uint64_t off, void *buf, size_t len, const char *what) const
{
    // Comparing len with size_ - off avoids the overflow that off + len could run into with a
    // damaged offset or length.
    if (off > size_ || len > size_ - off || read(off, buf, len) != len)
        throw Error(ErrorCode::BadFormat, std::string(what) + " in '" + path_ + "' (file too short)");
}

// Splits the data by where it belongs: the held range, the part of the file on disk, or the append
// buffer. size_ grows at once, before anything buffered is on disk.
void DataFile::write(uint64_t off, const void *data, size_t len)
{
    if (!writable_)
        throw Error(ErrorCode::State, "file opened read-only '" + path_ + "'");
    if (len == 0)
        return;
    // With a hold on 32..63, a write covering 20..79 is cut into 20..31, 32..63 and 64..79. The
    // outer pieces go through write() again and no longer meet the range, so the recursion ends
    // there.
    if (off < holdTo_ && off + len > holdFrom_) {
        // The part inside the held range stays in memory; the rest is written.
        const uint64_t a = std::max(off, holdFrom_), b = std::min(off + len, holdTo_);
        const char *c = static_cast<const char *>(data);
        if (off < a)
            write(off, c, size_t(a - off));
        mergeHeld(a, std::string_view(c + (a - off), size_t(b - a)));
        size_ = std::max(size_, b);
        if (b < off + len)
            write(b, c + (b - off), size_t(off + len - b));
        return;
    }
    dirty_ = true;
    const char *p = static_cast<const char *>(data);
    uint64_t end = off + len;
    uint64_t bufEnd = bufStart_ + buf_.size();
    // Part before the buffer goes to disk at once.
    if (off < bufStart_) {
        size_t n = size_t(std::min<uint64_t>(len, bufStart_ - off));
        writeOut(off, p, n);
        p += n;
        off += n;
        len -= n;
        if (len == 0) {
            size_ = std::max(size_, end);
            return;
        }
    }
    if (len >= kBufferLimit) {
        // A large piece (a memo's picture) is handed to the kernel from where
        // it lies rather than copied into the buffer first; the buffered
        // bytes go before it.
        flushBuffer();
        // Must come after the flush, since the piece may overlap bytes that were still buffered
        // and would otherwise be overwritten by them.
        writeOut(off, p, len);
        // Merely starts the writing back so that less is left for a later sync. It does not make
        // the bytes durable, and its result is ignored for that reason.
        if (streaming_)
            ::sync_file_range(fd_, off_t(off), off_t(len), SYNC_FILE_RANGE_WRITE);
        bufStart_ = std::max(bufStart_, end);
        size_ = std::max(size_, end);
        return;
    }
    if (off > bufEnd) {
        // A gap after the buffered bytes: write everything out, then buffer afresh.
        flushBuffer();
        // The file on disk ends at bufStart_; a gap stays a hole.
        bufStart_ = off;
        bufEnd = off;
    }
    size_t at = size_t(off - bufStart_);
    if (at == buf_.size()) {
        buf_.append(p, len);  // the usual append: no zero-filling first
    } else {
        // An overwrite that begins inside the buffer may run past its end, and the buffer grows
        // just enough to take it.
        if (at + len > buf_.size())
            buf_.resize(at + len);
        std::memcpy(buf_.data() + at, p, len);
    }
    size_ = std::max(size_, end);
    if (buf_.size() >= kBufferLimit)
        flushBuffer();
}

// Leaves bufStart_ and size_ alone; the caller adjusts them. The loop is needed because pwrite may
// take fewer bytes than offered.
void DataFile::writeOut(uint64_t off, const char *p, size_t n)
{
    if (traceHook)
        traceHook(Step::Write, path_, off, n);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd_, p + done, n - done, off_t(off + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot write", path_);
        }
        done += size_t(r);
    }
}

void DataFile::flushBuffer()
{
    if (buf_.empty()) {
        return;
    }
    if (traceHook)
        traceHook(Step::Write, path_, bufStart_, buf_.size());
    size_t done = 0;
    while (done < buf_.size()) {
        ssize_t r = ::pwrite(fd_, buf_.data() + done, buf_.size() - done, off_t(bufStart_ + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot write", path_);
        }
        done += size_t(r);
    }
    if (streaming_)
        ::sync_file_range(fd_, off_t(bufStart_), off_t(buf_.size()), SYNC_FILE_RANGE_WRITE);
    // Moved only when all bytes are written. After a failure the buffer stays whole, and the next
    // flush writes the same bytes to the same offsets again.
    bufStart_ += buf_.size();
    buf_.clear();
}

// Cuts all three layers to the new size, or lengthens the file with zeros when size lies beyond
// the end. With bufStart_ at 1000 and 200 bytes buffered, a cut to 1100 keeps and writes the first
// 100 of them.
void DataFile::truncate(uint64_t size)
{
    if (!writable_)
        throw Error(ErrorCode::State, "file opened read-only '" + path_ + "'");
    if (size <= bufStart_)
        buf_.clear();
    else if (size < bufStart_ + buf_.size())
        buf_.resize(size_t(size - bufStart_));
    flushBuffer();
    // Held bytes past the new end are dropped, otherwise a later releaseHeld() would make the file
    // grow again.
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->first >= size) {
            it = held_.erase(it);
        } else {
            if (it->first + it->second.size() > size)
                it->second.resize(size_t(size - it->first));
            ++it;
        }
    }
    if (traceHook)
        traceHook(Step::Truncate, path_, size, 0);
    if (::ftruncate(fd_, off_t(size)) != 0)
        throwErrno("cannot truncate", path_);
    size_ = size;
    bufStart_ = size;
    dirty_ = true;
}

// Takes bytes up to end as already being on disk without having passed through write(). The buffer
// is written out first, since its start moves. dirty_ stays as it was.
void DataFile::tookWrite(uint64_t end)
{
    flushBuffer();
    size_ = std::max(size_, end);
    bufStart_ = std::max(bufStart_, end);
}

// Hands everything to the kernel, which lets other processes see it but does not make it last
// through a power failure; sync() does that.
void DataFile::flush()
{
    if (fd_ < 0)
        return;
    releaseHeld();
    flushBuffer();
}

void DataFile::sync()
{
    if (fd_ < 0 || !writable_)
        return;
    releaseHeld();
    syncWritten();
}

// Unlike sync(), leaves held bytes in memory, so everything else can be made durable before they
// go to the file.
void DataFile::syncWritten()
{
    if (fd_ < 0 || !writable_)
        return;
    flushBuffer();
    if (!dirty_)
        return;
    fdatasyncNow();
}

// Does not empty the buffer itself, so callers flush first. dirty_ is cleared only on success, and
// after a failure the next call tries again.
void DataFile::fdatasyncNow()
{
    if (traceHook)
        traceHook(Step::Sync, path_, 0, size_);
    if (::fdatasync(fd_) != 0)
        throwErrno("cannot sync", path_);
    dirty_ = false;
}

// These locks never wait. False covers a lock held elsewhere as well as any other failure.
bool DataFile::lockShared() { return ::flock(fd_, LOCK_SH | LOCK_NB) == 0; }
bool DataFile::lockExclusive() { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
void DataFile::unlock() { ::flock(fd_, LOCK_UN); }

namespace {

// The writer's lock byte: far past the end of any table, and clear of the
// record-lock offsets dBASE tools use near 2^31 and 2^32.
constexpr off_t kWriterLockOffset = off_t(0x7FFFFFFFFFFFFF00LL);

// The structure is zeroed first, because the kernel demands l_pid 0 for locks that belong to an
// open file description.
struct flock writerLockRange(short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kWriterLockOffset;
    fl.l_len = 1;
    return fl;
}

}  // namespace

// Uses a lock of the open file description, not of the process: two handles within one process
// exclude each other, and closing an unrelated descriptor of the same file does not drop it. The
// file must be open for writing.
bool DataFile::lockWriter()
{
    struct flock fl = writerLockRange(F_WRLCK);
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0)
        return true;
    if (errno == EAGAIN || errno == EACCES)
        return false;
    throwErrno("cannot lock", path_);
}

// Moves this object onto the open file description behind fd, sharing the locks it carries.
// Pending bytes are flushed through the old descriptor first. The copy is made before the old one
// is closed, so a failure leaves the object usable. Size and buffer start are kept, so fd must
// refer to the same file.
void DataFile::shareDescription(int fd)
{
    flush();
    const int copy = duplicateDescription(fd, path_);
    ::close(fd_);
    fd_ = copy;
}

int duplicateDescription(int fd, const std::string &path)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        throwErrno("cannot keep the open file", path);
    return copy;
}

void closeDescription(int fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
}

// Tells a read-only handle whether the file changed since the last look. The modification time
// catches changes that leave the size alone, and it is stored anew so that a change is reported
// once.
bool DataFile::refreshSize()
{
    if (writable_ || fd_ < 0)
        return false;
    struct stat st;
    if (fstat(fd_, &st) != 0)
        throwErrno("cannot stat", path_);
    const uint64_t now = uint64_t(st.st_size);
    const bool touched = int64_t(st.st_mtim.tv_sec) != changedSec_ || int64_t(st.st_mtim.tv_nsec) != changedNsec_;
    changedSec_ = int64_t(st.st_mtim.tv_sec);
    changedNsec_ = int64_t(st.st_mtim.tv_nsec);
    if (now == size_)
        return touched;
    // Nothing is buffered or held for a read-only file but what overlays
    // the table's own bytes (a journal's images), which stay.
    size_ = now;
    bufStart_ = now;
    buf_.clear();
    return true;
}

bool writerLockHeld(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Asks whether a write lock could be placed, without placing it. The kernel sets the type to
    // F_UNLCK if so; a read lock taken by WriterLockHold therefore counts as held too.
    struct flock fl = writerLockRange(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

bool fileWritable(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // access() alone is not enough, because it grants root a file whose write bits are all off.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}

// Device and inode together identify a file whatever name it was opened by.
std::optional<FileId> DataFile::id() const
{
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> idOf(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// Follows symbolic links, so a link to nothing counts as absent, while a folder counts as present.
bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// "a/T.DBF" gives "a", "/T.DBF" gives "/" and a bare "T.DBF" gives ".", so the result can always
// be opened as a folder name.
std::string dirOf(const std::string &path)
{
    size_t s = path.rfind('/');
    if (s == std::string::npos)
        return ".";
    if (s == 0)
        return "/";
    return path.substr(0, s);
}

static std::string fileNameOf(const std::string &path)
{
    size_t s = path.rfind('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

// Cuts the last extension only: "x/a.b.c" gives "a.b". A name whose only dot leads it, such as
// ".T", is kept whole.
std::string baseName(const std::string &path)
{
    std::string f = fileNameOf(path);
    size_t dot = f.rfind('.');
    return dot == std::string::npos || dot == 0 ? f : f.substr(0, dot);
}

// An exact match wins. Otherwise the folder is searched and the first name equal but for case is
// taken, in whatever order the system lists them. The folder part itself must be spelled exactly.
// Empty means nothing was found.
std::string findFileNoCase(const std::string &path)
{
    if (exists(path))
        return path;
    std::string dir = dirOf(path);
    std::string name = fileNameOf(path);
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return {};
    std::string found;
    while (dirent *e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    if (found.empty())
        return {};
    size_t s = path.rfind('/');
    return s == std::string::npos ? found : path.substr(0, s + 1) + found;
}

// ext brings its own dot: "x/T.DBF" with ".FPT" gives "x/T.FPT". The extension is appended when
// there is none to replace, as in "a.b/T", where the dot belongs to the folder, or "x/.T", where
// it begins the name.
std::string changeExt(const std::string &path, const std::string &ext)
{
    size_t s = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (s != std::string::npos && dot < s) || dot == (s == std::string::npos ? 0 : s + 1))
        return path + ext;
    return path.substr(0, dot) + ext;
}

std::string findSibling(const std::string &path, const std::string &ext)
{
    return findFileNoCase(changeExt(path, ext));
}

// Takes the path of a file and syncs the folder holding it, without which a new or renamed entry
// may be lost in a crash. This is done as far as possible: failures are not reported.
void syncDir(const std::string &path)
{
    if (traceHook)
        traceHook(Step::SyncDir, path, 0, 0);
    int fd = ::open(dirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Replaces an existing target in one step. The change is durable only after syncDir(), which the
// caller has to call.
void renameFile(const std::string &from, const std::string &to)
{
    if (traceHook)
        traceHook(Step::Rename, from, 0, 0);
    if (::rename(from.c_str(), to.c_str()) != 0)
        throwErrno("cannot rename '" + from + "' to", to);
}

bool dirWritable(const std::string &dir)
{
    if (dirWritableHook)
        return dirWritableHook(dir);
    // Making or renaming entries needs search permission on the folder besides write permission.
    return fileWritable(dir) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

void removeFile(const std::string &path) noexcept
{
    if (!path.empty())
        ::unlink(path.c_str());
}

// Stays in the same folder, so a later rename does not cross file systems. The process number and
// the counter keep running processes and threads apart. The file is not created here.
std::string tempNameBeside(const std::string &path)
{
    static std::atomic<unsigned> counter{0};
    return path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// ---- RawFile -----------------------------------------------------------

bool RawFile::open(const std::string &path, bool writable)
{
    close();
    fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    return fd_ >= 0;
}

bool RawFile::create(const std::string &path)
{
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

bool RawFile::createUnnamed(const std::string &folder)
{
    close();
    // A file made this way has no name and vanishes when its last descriptor is closed. The
    // fallback below reaches the same state by unlinking.
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0)
        return true;
    // File systems without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/ordalin_index_XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        return false;
    ::unlink(name.c_str());
    return true;
}

void RawFile::close() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Returns the bytes read, fewer than n only at the end of the file, or -1 with errno set.
ssize_t RawFile::readAt(void *buf, size_t n, uint64_t off) const
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd_, static_cast<char *>(buf) + done, n - done, off_t(off + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += size_t(r);
    }
    return ssize_t(done);
}

bool RawFile::writeAt(const void *buf, size_t n, uint64_t off)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd_, static_cast<const char *>(buf) + done, n - done, off_t(off + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        done += size_t(r);
    }
    return true;
}

bool RawFile::syncData() { return ::fdatasync(fd_) == 0; }

bool RawFile::truncate(uint64_t size) { return ::ftruncate(fd_, off_t(size)) == 0; }

std::optional<uint64_t> RawFile::regularSize() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return uint64_t(st.st_size);
}

// ---- ExclusiveLock --------------------------------------------------------

ExclusiveLock &ExclusiveLock::operator=(ExclusiveLock &&o) noexcept
{
    // Without this test, assigning a lock to itself would close the very descriptor it should
    // keep.
    if (this != &o) {
        release();
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

ExclusiveLock::Result ExclusiveLock::take(const std::string &path, bool folder)
{
    release();
    // For a folder, a symbolic link in the last place is refused, so the lock falls on the folder
    // named and not on one it points to.
    const int fd = ::open(path.c_str(), folder ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Result::CannotOpen;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        // close() may change errno, which the caller can still read after CannotOpen or
        // CannotLock.
        errno = e;
        return e == EWOULDBLOCK ? Result::HeldElsewhere : Result::CannotLock;
    }
    fd_ = fd;
    return Result::Taken;
}

// Polls every 5 milliseconds, since flock has no time limit of its own. At least one attempt is
// made even when ms is 0. Errors other than a held lock or an interruption end the wait at once.
ExclusiveLock::Result ExclusiveLock::wait(const std::string &path, int ms)
{
    release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Result::CannotOpen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if ((e != EWOULDBLOCK && e != EINTR) || std::chrono::steady_clock::now() >= until) {
            ::close(fd);
            errno = e;
            return e == EWOULDBLOCK ? Result::HeldElsewhere : Result::CannotLock;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fd_ = fd;
    return Result::Taken;
}

// A lock belongs to the file and not to its name. If the path was renamed over since the lock was
// taken, the inodes differ and the answer is false.
bool ExclusiveLock::holds(const std::string &path) const
{
    struct stat mine, there;
    return fd_ >= 0 && ::fstat(fd_, &mine) == 0 && ::stat(path.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
           mine.st_ino == there.st_ino;
}

WriterLockHold::Result WriterLockHold::take(const std::string &path)
{
    release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Result::CannotOpen;
    // A read lock on the writer's byte keeps lockWriter() from succeeding, yet several holders can
    // have it together, and a descriptor open for reading is enough.
    struct flock fl = writerLockRange(F_RDLCK);
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EAGAIN || e == EACCES)
            return Result::HeldElsewhere;
        errno = e;
        throwErrno("cannot lock", path);
    }
    fd_ = fd;
    return Result::Taken;
}

void WriterLockHold::release() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void ExclusiveLock::release() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// ---- Folders and small reads ------------------------------------------------

std::optional<std::string> readFileBytes(const std::string &path, size_t limit)
{
    // Returns at most limit bytes from the start. No value means that the file could not be
    // opened; an empty string is a result of its own.
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buf[65536];
    while (out.size() < limit) {
        const ssize_t r = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        out.append(buf, size_t(r));
    }
    ::close(fd);
    return out;
}

std::optional<std::vector<std::string>> folderNames(const std::string &dir)
{
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return std::nullopt;
    // The names come in the order the system lists them, unsorted.
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(d);
    return names;
}

PathKind pathKind(const std::string &path)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link is Other even when it points to a plain
    // file.
    if (::lstat(path.c_str(), &st) != 0)
        return PathKind::Missing;
    return S_ISREG(st.st_mode) ? PathKind::PlainFile : S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

std::string makeUniqueFolder(const std::string &tmpl)
{
    // mkdtemp writes the chosen name into its argument, hence the copy. tmpl must end in XXXXXX.
    std::string path = tmpl;
    if (!::mkdtemp(path.data()))
        throwErrno("cannot make a work folder in", dirOf(tmpl));
    return path;
}

// rmdir refuses a folder that still has entries, so nothing inside can be lost.
void removeEmptyFolder(const std::string &path) noexcept { ::rmdir(path.c_str()); }

std::string realFolderOf(const std::string &path)
{
    char buf[PATH_MAX];
    return ::realpath(dirOf(path).c_str(), buf) ? std::string(buf) : std::string();
}

// Keeps a descriptor of its own, so the caller may close fd. A negative fd or a failed copy is
// passed over.
void ReplacedFiles::keep(int fd)
{
    const int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy >= 0)
        fds_.push_back(copy);
}

void ReplacedFiles::release()
{
    if (fds_.empty())
        return;
    try {
        // Closing the last descriptor of a file that has no name left frees its blocks, which can
        // take long for a large one, so a separate thread does it. The thread gets a copy of the
        // list and may outlive this object.
        std::thread([fds = fds_] {
            for (int fd : fds)
                ::close(fd);
        }).detach();
        fds_.clear();
    } catch (const std::system_error &) {
        // No thread could be started, so the caller's own thread does the closing.
        closeNow();
    }
}

void ReplacedFiles::closeNow()
{
    for (int fd : fds_)
        ::close(fd);
    fds_.clear();
}

}  // namespace engine::io
