// Which version a document is, and reading a document from a file.
#include "tools/hwp2txt/hwpreader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hwp {

Result convertHwp5(const uint8_t *data, size_t size);

namespace {
const uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
}

Result convert(const uint8_t *data, size_t size)
{
    if (size >= 8 && std::memcmp(data, kCompoundSignature, 8) == 0)
        return convertHwp5(data, size);
    return convertHwp3(data, size);
}

Result convertFile(const std::string &path)
{
    Result r;
    // Only a regular file: a named pipe or a device would keep the reader
    // waiting, or reading, forever. Opened without waiting for a writer,
    // then checked on the open file itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.status = Status::Unreadable;
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        r.status = Status::Unreadable;
        r.detail = "not a regular file";
        return r;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::unique_ptr<FILE, int (*)(FILE *)> f(::fdopen(fd, "rb"), &std::fclose);
    if (!f) {
        ::close(fd);
        r.status = Status::Unreadable;
        return r;
    }
    std::string bytes;
    if (st.st_size > off_t(kMaxInflated)) {
        r.status = Status::Damaged;
        r.detail = "file too large";
        return r;
    }
    // Read straight into a buffer of the file's size, a little more so that
    // the read that finds the end has room; a file that grows meanwhile is
    // read on until the limit all the same.
    bytes.resize(size_t(st.st_size) + 1);
    size_t have = 0, n;
    while ((n = std::fread(bytes.data() + have, 1, bytes.size() - have, f.get())) > 0) {
        have += n;
        if (have > kMaxInflated) {
            r.status = Status::Damaged;
            r.detail = "file too large";
            return r;
        }
        if (have == bytes.size())
            bytes.resize(std::min(kMaxInflated + 1, have + have / 2 + (1 << 16)));
    }
    bytes.resize(have);
    if (std::ferror(f.get())) {
        r.status = Status::Unreadable;
        return r;
    }
    return convert(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

} // namespace hwp
