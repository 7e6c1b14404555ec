/*
 * Replaces whole files by filling a temporary file and renaming it over the target. A FileWriter
 * goes through open(), any number of write() calls and commit(); errors on the way lead to fail(),
 * which keeps the first errno and discards the temporary file. writeFile() runs that sequence for
 * one block of data, while replaceFile() only renames and syncs the folder.
 */
#include "platform/durablefile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace durable {

namespace {

// "/a/b.txt" gives "/a", "/b.txt" gives "/", and a bare "b.txt" gives ".".
std::string folderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rename is only durable once the folder that holds the name is synced.
int syncFolder(const std::string &path)
{
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    // errno is saved before close() can overwrite it.
    const int rc = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    // Some file systems cannot sync a folder; the rename itself has happened.
    return rc == EINVAL || rc == EROFS ? 0 : rc;
}

} // namespace

FileWriter::~FileWriter()
{
    discard();
}

// The error comes in by value, so the calls in discard() cannot change it. A 0 is recorded as EIO,
// since 0 means no failure.
bool FileWriter::fail(int error)
{
    if (m_error == 0)
        m_error = error ? error : EIO;
    discard();
    return false;
}

bool FileWriter::open(const std::string &target, bool sync)
{
    discard();
    m_error = 0;
    m_sync = sync;
    // Permissions are reset here, so setPermissions() must be called after open() and before
    // commit().
    m_mode = -1;
    m_target = target;
    // A hidden name beside the target: on the same file system, so the
    // rename is atomic, and out of the way of file lists.
    std::string temp = folderOf(target) + "/." + nameOf(target) + ".XXXXXX";
    // mkostemp() fills in the X's in temp itself; m_temp takes the name only after success, so
    // discard() never unlinks a file that was not created.
    m_fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (m_fd < 0)
        return fail(errno);
    m_temp = temp;
    return true;
}

bool FileWriter::write(const void *data, size_t size)
{
    if (m_fd < 0)
        return fail(m_error ? m_error : EBADF);
    const char *p = static_cast<const char *>(data);
    // write() may take only part: if 4096 of 10000 bytes go out, the next round starts 4096
    // further on with 5904 left.
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            return fail(ENOSPC);
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool FileWriter::commit()
{
    if (m_fd < 0)
        return fail(m_error ? m_error : EBADF);
    // An existing file keeps its permissions; a new one gets the usual ones.
    struct stat st {};
    if (m_mode >= 0) {
        ::fchmod(m_fd, mode_t(m_mode));
    } else if (::stat(m_target.c_str(), &st) == 0) {
        ::fchmod(m_fd, st.st_mode & 07777);
    } else {
        // The mask can only be read by setting it, so it is put back at once; 022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(m_fd, 0666 & ~mask);
    }
    // The contents must be on disk before the rename, or a crash could leave the target's name on
    // incomplete data.
    if (m_sync && ::fsync(m_fd) != 0)
        return fail(errno);
    const int fd = m_fd;
    // Cleared before close(), so that discard() does not close the same descriptor again.
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        return fail(errno);
    // The temporary name is gone after the rename, so there is nothing left for discard() to
    // unlink.
    m_temp.clear();
    if (m_sync) {
        if (const int rc = syncFolder(m_target)) {
            m_error = rc;
            return false;
        }
    }
    return true;
}

void FileWriter::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

bool writeFile(const std::string &target, const void *data, size_t size, int *error)
{
    FileWriter w;
    const bool ok = w.open(target) && w.write(data, size) && w.commit();
    if (error)
        *error = ok ? 0 : w.error();
    return ok;
}

bool replaceFile(const std::string &from, const std::string &to, int *error)
{
    int rc = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (rc == 0)
        rc = syncFolder(to);
    if (error)
        *error = rc;
    return rc == 0;
}

// False when either path cannot be examined, so a file that does not exist yet matches nothing.
bool sameFile(const std::string &a, const std::string &b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

} // namespace durable
