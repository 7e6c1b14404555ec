// Which version a document is, and reading a document from a file.
#include "tools/hwp2txt/hwpreader.h"

#include <cstdio>
#include <cstring>
#include <memory>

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
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        r.status = Status::Unreadable;
        return r;
    }
    std::string bytes;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        if (bytes.size() + n > kMaxInflated) {
            r.status = Status::Damaged;
            r.detail = "file too large";
            return r;
        }
        bytes.append(buf, n);
    }
    if (std::ferror(f.get())) {
        r.status = Status::Unreadable;
        return r;
    }
    return convert(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

} // namespace hwp
