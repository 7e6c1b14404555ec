#pragma once
// Internal: files of the engine (POSIX). Not part of the public interface.

#include "engine/errors.h"

#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace engine::io {

[[noreturn]] void throwErrno(const std::string &what, const std::string &path);

// A file's identity (device, inode): every name of one file has the same.
using FileId = std::pair<dev_t, ino_t>;

// For tests only (crash and ordering tests): when set, called just before the
// engine hands bytes of a file to the kernel (Write: offset and length), asks
// for them to be made durable (Sync), renames a file (Rename: the source),
// cuts a file (Truncate: the new size as offset) or syncs a folder (SyncDir:
// the path whose folder is synced).
enum class Step { Write, Sync, Rename, Truncate, SyncDir };
using TraceHook = void (*)(Step step, const std::string &path, uint64_t offset, uint64_t length);
extern TraceHook traceHook;
// For tests only: when set, answers dirWritable() (root may write anywhere).
using DirWritableHook = bool (*)(const std::string &dir);
extern DirWritableHook dirWritableHook;
// For tests only: when set, called once a file opened read-only has its
// size taken (another program may change the file from here on).
using OpenedHook = void (*)(const std::string &path);
extern OpenedHook openedHook;

// A file opened for reading (and writing), with a write-back buffer for the
// bytes at its end, so that appends cost no system call each. Reads see the
// buffered bytes. flush() writes them; sync() flushes and fdatasyncs.
class DataFile {
public:
    DataFile() = default;
    ~DataFile();
    DataFile(const DataFile &) = delete;
    DataFile &operator=(const DataFile &) = delete;

    // Throws Error(NotFound / Io).
    void open(const std::string &path, bool writable);
    // Creates (truncating) a file for writing.
    void create(const std::string &path);
    void close() noexcept;       // flushes, errors ignored
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string &path() const { return path_; }
    bool writable() const { return writable_; }

    uint64_t size() const { return size_; }
    // A file opened read-only that another program writes: takes its size
    // (it grows as that program appends) and its time of last change again
    // from the system. True when either changed since the open or the last
    // call. Does nothing on a writable file, whose size is its own.
    bool refreshSize();
    // Reads up to len bytes at off; returns the number read (short at the end).
    size_t read(uint64_t off, void *buf, size_t len) const;
    // Reads exactly len bytes or throws Error(BadFormat, what).
    void readExact(uint64_t off, void *buf, size_t len, const char *what) const;
    void write(uint64_t off, const void *buf, size_t len);
    void write(uint64_t off, std::string_view s) { write(off, s.data(), s.size()); }
    // Cuts the file to size; buffered bytes beyond it are dropped unwritten
    // (so that undoing an append never needs room on the disk).
    void truncate(uint64_t size);
    void flush();
    void sync();                 // flush + fdatasync
    // The file was written up to end through another descriptor of it (a
    // memo written ahead on another thread), past all written through this
    // object, and made durable: it counts as this object's own.
    void tookWrite(uint64_t end);

    // Held writes. Writes that fall inside [from, to) are kept in memory
    // instead of being handed to the kernel (reads see them) until the next
    // flush() or sync(), which first calls the release hook with them (so
    // that what they overwrite can be saved elsewhere and made durable
    // first) and then writes them. from >= to: nothing is held from now on.
    using Held = std::map<uint64_t, std::string>;
    void setHold(uint64_t from, uint64_t to);
    void setReleaseHook(std::function<void(const Held &)> hook) { releaseHook_ = std::move(hook); }
    const Held &held() const { return held_; }
    void dropHeld() { held_.clear(); }   // forgets the held writes (the disk keeps its bytes)
    // Bytes that reads see in place of the file's own, never written (a
    // read-only file's view of old contents being restored).
    void overlay(uint64_t off, std::string_view bytes) { mergeHeld(off, bytes); }
    // flush + fdatasync of what was written, leaving held writes held.
    void syncWritten();

    // Bulk writing of a new file: each flushed piece of the buffer is handed to
    // the kernel's writeback at once, so that the final sync() waits less.
    void setStreaming(bool on) { streaming_ = on; }

    // Advisory locks on the whole file (flock): true when taken.
    bool lockShared();
    bool lockExclusive();
    void unlock();
    // The writer's lock (one writer per table across processes): an
    // open-file-description lock on one byte far past any table's end, so it
    // is independent of the flock above, held by this open file and dropped
    // when it closes or the process dies. Needs a writable file. False when
    // another open file holds it; throws Error(Io) when locks do not work.
    bool lockWriter();
    // Uses another open file description of the same file from now on (a
    // duplicate of fd), so that the locks that description holds are this
    // file's too. The file must be open, with nothing buffered.
    void shareDescription(int fd);
    // The identity of the open file; none when the system cannot tell it.
    std::optional<FileId> id() const;

private:
    void flushBuffer();
    void writeOut(uint64_t off, const char *p, size_t n);  // pwrite, all of it
    void releaseHeld();
    void mergeHeld(uint64_t off, std::string_view bytes);
    void applyHeld(uint64_t off, char *out, size_t len) const;
    void fdatasyncNow();
    int fd_ = -1;
    std::string path_;
    bool writable_ = false;
    uint64_t size_ = 0;          // logical size (disk + buffer)
    int64_t changedSec_ = 0, changedNsec_ = 0;  // mtime at open or refreshSize
    uint64_t bufStart_ = 0;      // the buffer holds bytes [bufStart_, bufStart_ + buf_.size())
    std::string buf_;
    bool dirty_ = false;         // written since the last sync
    bool streaming_ = false;
    uint64_t holdFrom_ = 0, holdTo_ = 0;
    Held held_;
    std::function<void(const Held &)> releaseHook_;
};

// A file read and written at given offsets, with no buffer of its own (the
// index keeps its own cache of pages). What can fail answers false (or -1)
// with errno set, so that the caller reports it in its own terms. Its
// steps are not passed to traceHook.
class RawFile {
public:
    RawFile() = default;
    ~RawFile() { close(); }
    RawFile(const RawFile &) = delete;
    RawFile &operator=(const RawFile &) = delete;

    bool open(const std::string &path, bool writable);
    bool create(const std::string &path);  // truncating; mode 0644 before the umask
    // A file without a name in folder, gone when it is closed.
    bool createUnnamed(const std::string &folder);
    void close() noexcept;
    bool isOpen() const { return fd_ >= 0; }
    void swap(RawFile &other) noexcept { std::swap(fd_, other.fd_); }

    // Reads n bytes at off, fewer only at the end of the file: the number
    // read, -1 on an error.
    ssize_t readAt(void *buf, size_t n, uint64_t off) const;
    bool writeAt(const void *buf, size_t n, uint64_t off);
    bool syncData();  // fdatasync
    bool truncate(uint64_t size);
    // The size of the file when it is a regular file.
    std::optional<uint64_t> regularSize() const;

private:
    int fd_ = -1;
};

// An exclusive advisory lock (flock) on a file or a folder, taken without
// waiting and held until release() or the object goes.
class ExclusiveLock {
public:
    // HeldElsewhere: another open file holds it; CannotLock: it opened but
    // the lock failed for another reason.
    enum class Result { Taken, HeldElsewhere, CannotOpen, CannotLock };
    ExclusiveLock() = default;
    ~ExclusiveLock() { release(); }
    ExclusiveLock(ExclusiveLock &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    ExclusiveLock &operator=(ExclusiveLock &&o) noexcept;
    // A folder is opened as a folder, never through a symbolic link.
    Result take(const std::string &path, bool folder);
    // The same on a file, waiting up to `ms` milliseconds while another
    // open file holds it (for locks held only for the few steps of a
    // recovery).
    Result wait(const std::string &path, int ms);
    // Whether the locked file is still the one at path (not removed or
    // replaced while this one waited).
    bool holds(const std::string &path) const;
    void release() noexcept;

private:
    int fd_ = -1;
};

// The writer's lock of a table held against writers by a program that
// does not write the table: a read lock on the writer's byte (see
// DataFile::lockWriter), so that no program can take the writer's lock
// while it is held, taken without waiting and held until release() or the
// object goes. Several programs may hold it at once.
class WriterLockHold {
public:
    // HeldElsewhere: a writer holds the lock; CannotOpen: path cannot be
    // opened for reading.
    enum class Result { Taken, HeldElsewhere, CannotOpen };
    WriterLockHold() = default;
    ~WriterLockHold() { release(); }
    WriterLockHold(const WriterLockHold &) = delete;
    WriterLockHold &operator=(const WriterLockHold &) = delete;
    // Throws Error(Io) when locks do not work.
    Result take(const std::string &path);
    void release() noexcept;

private:
    int fd_ = -1;
};

// Up to limit bytes from the start of the file at path; none when it cannot
// be opened.
std::optional<std::string> readFileBytes(const std::string &path, size_t limit = SIZE_MAX);
// The real path of the folder holding path (links resolved); "" when it
// cannot be told.
std::string realFolderOf(const std::string &path);
// The names in folder dir, without "." and ".."; none when it cannot be read.
std::optional<std::vector<std::string>> folderNames(const std::string &dir);
// What is at path itself (a link is not followed).
enum class PathKind { Missing, PlainFile, Folder, Other };
PathKind pathKind(const std::string &path);
// A fresh folder named after tmpl, whose last six characters are XXXXXX;
// throws Error(Io).
std::string makeUniqueFolder(const std::string &tmpl);
void removeEmptyFolder(const std::string &path) noexcept;

// Whether an open file (of any process) holds the writer's lock of the
// file at path; false when path cannot be opened.
bool writerLockHeld(const std::string &path);
// A descriptor of its own (close-on-exec) for the open file description of
// fd, which keeps that description's locks after fd is closed; throws
// Error(Io) naming path. closeDescription gives such a descriptor back.
int duplicateDescription(int fd, const std::string &path);
void closeDescription(int fd) noexcept;
// Whether path may be written by this process. Write permission bits are
// honoured even where the process could override them (root): a file or
// folder its owner made read-only is treated as read-only.
bool fileWritable(const std::string &path);

bool exists(const std::string &path);
// The identity of the file at path; none when it cannot be looked up.
std::optional<FileId> idOf(const std::string &path);
// The real name of path, looked up ignoring case of the file name when the
// exact name does not exist; "" when there is none.
std::string findFileNoCase(const std::string &path);
// path with its extension replaced by ext (".SMT").
std::string changeExt(const std::string &path, const std::string &ext);
// The existing sibling with extension ext ignoring case, or "" when none.
std::string findSibling(const std::string &path, const std::string &ext);
std::string dirOf(const std::string &path);
std::string baseName(const std::string &path);   // file name without folder and extension
// fsync of the folder holding path (after a rename).
void syncDir(const std::string &path);
// rename with error.
void renameFile(const std::string &from, const std::string &to);
// Whether this process may create and rename files in the folder dir.
bool dirWritable(const std::string &dir);
void removeFile(const std::string &path) noexcept;
// A fresh name beside path for a temporary file.
std::string tempNameBeside(const std::string &path);

// The files a rewrite replaces are given back to the file system when their
// last descriptor closes: their cached pages are dropped and their blocks
// freed, which for files of a hundred megabytes takes longer than the
// switch itself. A descriptor of each is kept across the switch and closed
// on a thread of its own once the new files are in place, so the caller
// does not wait for it; nothing is read or written through them. Left
// unreleased (the switch failed), or without a thread, they close at once.
class ReplacedFiles {
public:
    ReplacedFiles() = default;
    ReplacedFiles(const ReplacedFiles &) = delete;
    ReplacedFiles &operator=(const ReplacedFiles &) = delete;
    ~ReplacedFiles() { closeNow(); }
    // Keeps a descriptor of the file open on fd (ignored when fd < 0).
    void keep(int fd);
    // The new files are in place: the kept descriptors close in the background.
    void release();

private:
    void closeNow();
    std::vector<int> fds_;
};

}  // namespace engine::io
