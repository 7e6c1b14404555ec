/*
 * Copies a regular file through a temporary output that replaces the target on commit. Execute
 * does the checks first: the source must be a regular file, must not be the target itself, and an
 * existing target may need consent. It then lets copy move the data in fixed-size blocks and
 * stores the returned code as the result. System calls report through errno, which becomes that
 * code.
 */
#include "components/files/copyfile.h"

#include "platform/durablefile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor on every way out.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads exactly size bytes unless the file ends first; returns the count or -1.
qint64 readFull(int fd, char *data, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size_t(size - got));
        if (n < 0) {
            // A signal arrived before any data was read; nothing is lost, so the read is tried
            // again.
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

} // namespace

bool TcopyFile::Execute()
{
    const QByteArray from = QFile::encodeName(Forigin);
    const QByteArray to = QFile::encodeName(Fdestination);
    struct stat src {}, dst {};
    if (Forigin.isEmpty() || ::stat(from.constData(), &src) != 0 || !S_ISREG(src.st_mode)) {
        m_result = NoSource;
        return false;
    }
    const bool targetExists = ::stat(to.constData(), &dst) == 0;
    // Comparing device and inode also catches links and different spellings of one path, which a
    // comparison of names would miss.
    if (targetExists && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
        m_result = SameFile;
        return false;
    }
    if (targetExists && Warning) {
        if (!askOverwrite || !askOverwrite(Fdestination + QStringLiteral("파일을 덮어쓸까요 ?")))
            return false;
    }
    m_result = copy();
    return m_result == Done;
}

int TcopyFile::copy()
{
    m_writes = 0;
    const QByteArray from = QFile::encodeName(Forigin);
    const QByteArray to = QFile::encodeName(Fdestination);

    Fd in;
    in.fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0)
        return errno == ENOENT ? int(NoSource) : errno;
    // The size and mode come from the opened descriptor, so they belong to the file being read
    // even if the path was changed after the check in Execute.
    struct stat st {};
    if (::fstat(in.fd, &st) != 0)
        return errno;

    // Written beside the target and put in its place only once whole.
    durable::FileWriter out;
    if (!out.open(to.toStdString(), Sync))
        return out.error();
    out.setPermissions(st.st_mode);

    const auto buffer = std::make_unique<char[]>(size_t(BlockSize));
    const qint64 size = st.st_size;
    const qint64 blocks = size / BlockSize;
    const qint64 rest = size % BlockSize;
    // The extra last round handles the remainder. 150000 bytes give two full blocks and one of
    // 22000, so three writes; 128000 bytes leave a remainder of 0 and stop after two. An empty
    // source writes nothing and still commits an empty target.
    for (qint64 i = 0; i <= blocks; ++i) {
        const qint64 want = i < blocks ? BlockSize : rest;
        if (want == 0)
            break;
        const qint64 got = readFull(in.fd, buffer.get(), want);
        if (got != want)
            return got < 0 ? errno : EIO; // read error, or the source shrank
        if (!out.write(buffer.get(), size_t(want)))
            return out.error();
        ++m_writes;
    }
    if (!out.commit())
        return out.error();
    return Done;
}
