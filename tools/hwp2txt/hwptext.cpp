// CP949 output and JOHAB input through iconv, and raw inflate through zlib.
#include "tools/hwp2txt/hwpreader.h"
#include "tools/hwp2txt/hwptext.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <vector>

namespace hwp {

const char *statusMessage(Status status)
{
    switch (status) {
    case Status::Ok: return "변환했습니다.";
    case Status::Usage: return "사용법: hwp2txt 입력파일 출력파일 [/ks]";
    case Status::Unreadable: return "파일을 읽을 수 없습니다.";
    case Status::NotHwp: return "아래아 한글 문서가 아닙니다.";
    case Status::Damaged: return "손상된 문서입니다.";
    case Status::Password: return "암호가 걸린 문서입니다.";
    case Status::Distribution: return "배포용(보호된) 문서라 변환할 수 없습니다.";
    case Status::WriteFailed: return "출력 파일을 쓸 수 없습니다.";
    }
    return "";
}

bool inflateRaw(const uint8_t *data, size_t size, std::string *out, size_t limit)
{
    return inflateStream(data, size, out, limit, -15);
}

bool inflateAny(const uint8_t *data, size_t size, std::string *out, size_t limit)
{
    return inflateStream(data, size, out, limit, -15) || inflateStream(data, size, out, limit, 15 + 32);
}

bool inflateStream(const uint8_t *data, size_t size, std::string *out, size_t limit, int windowBits)
{
    if (size > (1u << 31) || limit > (1u << 31))
        return false;
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK)
        return false;
    const size_t start = out->size();
    // Begin near the usual ratio of text records, then grow by halves, so
    // a bomb stops at the limit and not at the end of memory.
    size_t room = std::min(limit, std::max<size_t>(size * 4, 64 * 1024));
    out->resize(start + room);
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = uInt(size);
    bool ok = false;
    for (;;) {
        const size_t produced = size_t(z.total_out);
        if (produced == room) {
            if (produced >= limit)
                break; // would pass the limit
            room = std::min(limit, produced + produced / 2 + 64 * 1024);
            out->resize(start + room);
        }
        z.next_out = reinterpret_cast<Bytef *>(out->data() + start + produced);
        z.avail_out = uInt(room - produced);
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (rc == Z_OK || (rc == Z_BUF_ERROR && z.avail_out == 0))
            continue;
        break; // damaged, or cut (no input left and no end)
    }
    out->resize(ok ? start + size_t(z.total_out) : start);
    inflateEnd(&z);
    return ok;
}

namespace detail {

namespace {

struct Converters {
    iconv_t toCp949 = iconv_t(-1);
    iconv_t fromJohab = iconv_t(-1);
    std::vector<char16_t> johab;  // 0xFFFF: not looked up yet
    std::vector<uint16_t> cp949;  // by UTF-16 unit: 0xFFFF not looked up, 0 none
    std::mutex lock;
};

Converters &converters()
{
    static Converters c;
    static std::once_flag once;
    std::call_once(once, [] {
        c.toCp949 = iconv_open("CP949", "UTF-16LE");
        c.fromJohab = iconv_open("UTF-16LE", "JOHAB");
        c.johab.assign(0x10000, char16_t(0xFFFF));
        c.cp949.assign(0x10000, uint16_t(0xFFFF));
    });
    return c;
}

} // namespace

char16_t johabChar(uint16_t code)
{
    Converters &c = converters();
    std::lock_guard<std::mutex> guard(c.lock);
    char16_t &slot = c.johab[code];
    if (slot != 0xFFFF)
        return slot;
    slot = 0;
    if (c.fromJohab == iconv_t(-1))
        return 0;
    char in[2] = {char(code >> 8), char(code & 0xFF)};
    char outBuf[8];
    char *ip = in, *op = outBuf;
    size_t il = 2, ol = sizeof outBuf;
    iconv(c.fromJohab, nullptr, nullptr, nullptr, nullptr);
    if (iconv(c.fromJohab, &ip, &il, &op, &ol) != size_t(-1) && il == 0 && op - outBuf == 2)
        slot = char16_t(uint8_t(outBuf[0]) | uint8_t(outBuf[1]) << 8);
    return slot;
}

void TextSink::flushTo(std::string *out)
{
    if (m_units.empty())
        return;
    Converters &c = converters();
    std::lock_guard<std::mutex> guard(c.lock);
    // Each character is looked up in iconv once and then kept: documents
    // use a few thousand different characters at most.
    const char16_t *u = m_units.data();
    const size_t n = m_units.size();
    out->reserve(out->size() + n * 2);
    for (size_t i = 0; i < n; ++i) {
        const char16_t ch = u[i];
        if (ch < 0x80) {
            out->push_back(char(ch));
            continue;
        }
        if (ch >= 0xD800 && ch < 0xE000) {
            // CP949 holds nothing outside the basic plane: a pair (or a
            // broken half) is one missing character.
            if (ch < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000)
                ++i;
            out->append(kReplacement);
            continue;
        }
        uint16_t &code = c.cp949[ch];
        if (code == 0xFFFF) {
            code = 0;
            char in[2] = {char(ch & 0xFF), char(ch >> 8)};
            char res[8];
            char *ip = in, *op = res;
            size_t il = 2, ol = sizeof res;
            if (c.toCp949 != iconv_t(-1)) {
                iconv(c.toCp949, nullptr, nullptr, nullptr, nullptr);
                if (iconv(c.toCp949, &ip, &il, &op, &ol) != size_t(-1) && il == 0) {
                    if (op - res == 2)
                        code = uint16_t(uint8_t(res[0]) << 8 | uint8_t(res[1]));
                    else if (op - res == 1)
                        code = uint8_t(res[0]);
                }
            }
        }
        if (code == 0) {
            out->append(kReplacement);
        } else if (code > 0xFF) {
            out->push_back(char(code >> 8));
            out->push_back(char(code & 0xFF));
        } else {
            out->push_back(char(code));
        }
    }
    m_units.clear();
}

} // namespace detail
} // namespace hwp
