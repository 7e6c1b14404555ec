// CP949 output and JOHAB input through iconv, and raw inflate through zlib.
#include "tools/hwp2txt/hwpreader.h"
#include "tools/hwp2txt/hwptext.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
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
    });
    return c;
}

// The CP949 code of each UTF-16 unit, kept once it is first met: from 0x80
// it is looked up in iconv, a character CP949 cannot hold has kReplacement's
// code. Documents use a few thousand different characters at most, and a
// whole table up front would cost every small document more than its
// conversion. A code above 0xFF is two bytes, lead byte first. 0 is "not
// met yet", and stays so for the controls below 32 and the surrogate halves,
// which never enter the table. Readers of any thread take a code without
// the lock; one that looks a code up stores it, and every thread would
// store the same value.
constexpr uint16_t kReplacementCode = 0xA1EB;
static_assert(kReplacement[0] == char(kReplacementCode >> 8) && kReplacement[1] == char(kReplacementCode & 0xFF));
std::atomic<uint16_t> g_cp949[0x10000];

uint16_t lookUpCp949(char16_t ch)
{
    Converters &c = converters();
    std::lock_guard<std::mutex> guard(c.lock);
    uint16_t code = kReplacementCode;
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
            if (code == 0)
                code = kReplacementCode;
        }
    }
    g_cp949[ch].store(code, std::memory_order_relaxed);
    return code;
}

// Writes a code of the table at p, which has room for two bytes, and
// returns the end. A one-byte code also fills the spare byte after it: no
// branch on the length, the one that text mixing Hangul and ASCII words
// would mispredict at every word.
inline char *writeCode(uint16_t code, char *p)
{
    const bool two = code > 0xFF;
    p[0] = char(two ? code >> 8 : code);
    p[1] = char(code & 0xFF);
    return p + 1 + int(two);
}

// The characters not in the table, written at p (room for two bytes);
// returns the end. afterHigh is whether the character before was a high
// surrogate: a low one after it completes the pair, whose mark is written.
[[gnu::noinline]] char *encodeRare(char16_t ch, char *p, bool *afterHigh)
{
    if (ch >= 0xD800 && ch < 0xE000) {
        // CP949 holds nothing outside the basic plane: a pair (or a broken
        // half) is one missing character.
        const bool low = ch >= 0xDC00;
        if (!(low && *afterHigh)) {
            p[0] = kReplacement[0];
            p[1] = kReplacement[1];
            p += 2;
        }
        *afterHigh = !low;
        return p;
    }
    *afterHigh = false;
    if (ch < 0x80) {
        // ASCII is itself; a control (a tab) is written, never kept.
        if (ch >= 32)
            g_cp949[ch].store(ch, std::memory_order_relaxed);
        *p = char(ch);
        return p + 1;
    }
    return writeCode(lookUpCp949(ch), p);
}

inline char *encode(char16_t ch, char *p, bool *afterHigh)
{
    const uint16_t code = g_cp949[ch].load(std::memory_order_relaxed);
    if (code == 0) [[unlikely]]
        return encodeRare(ch, p, afterHigh);
    *afterHigh = false;
    return writeCode(code, p);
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

void TextSink::grow(size_t n)
{
    // The string's capacity grows by doubling, but only what is about to be
    // written is made part of it (and zeroed), a slice at a time: as large
    // as the text so far, from 256 bytes (a title, a table cell) to 64 KB.
    const size_t slice = std::clamp<size_t>(m_used, 256, 64 * 1024);
    const size_t want = m_used + std::max(n, slice);
    if (want > m_out->capacity())
        m_out->reserve(std::max(want, 2 * m_out->capacity()));
    m_out->resize(want);
}

void TextSink::put(char16_t c)
{
    char *p = room(2);
    m_used = size_t(encode(c, p, &m_afterHigh) - m_out->data());
}

size_t TextSink::putText(const uint8_t *units, size_t count)
{
    // Two bytes at most for each unit; a long record is taken in runs, so
    // that its room is never asked for all at once.
    count = std::min(count, size_t(32 * 1024));
    char *p = room(2 * count);
    bool afterHigh = m_afterHigh;
    size_t i = 0;
    for (; i < count; ++i) {
        const char16_t c = le16(units + 2 * i);
        const uint16_t code = g_cp949[c].load(std::memory_order_relaxed);
        if (code == 0) [[unlikely]] {
            if (c < 32)
                break;
            p = encodeRare(c, p, &afterHigh);
            continue;
        }
        afterHigh = false;
        p = writeCode(code, p);
    }
    m_afterHigh = afterHigh;
    m_used = size_t(p - m_out->data());
    return i;
}

} // namespace detail
} // namespace hwp
