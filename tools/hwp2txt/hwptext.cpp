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
    // a bomb stops at the limit and not at the end of memory. The room is
    // zeroed as it is made, so a small stream gets a small room: most
    // documents of a batch are a few pages.
    size_t room = std::min(limit, std::max<size_t>(size * 4, 4096));
    out->resize(start + room);
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = uInt(size);
    bool ok = false;
    for (;;) {
        const size_t produced = size_t(z.total_out);
        if (produced == room) {
            if (produced >= limit)
                break; // would pass the limit
            room = std::min(limit, produced + produced / 2 + 4096);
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

// The CP949 bytes of each UTF-16 unit, kept once it is first met: from
// 0x80 they are looked up in iconv, and a character CP949 cannot hold has
// kReplacement. Documents use a few thousand different characters at most,
// and a whole table up front would cost every small document more than its
// conversion. An entry holds the bytes as they are written (two, the second
// unused by a one-byte code) and their count above them; 0 is "not met
// yet", and stays so for the controls below 32 and the surrogate halves,
// which never enter the table. Readers of any thread take an entry without
// the lock; one that looks a character up stores its entry, and every
// thread would store the same value.
std::atomic<uint32_t> g_cp949[0x10000];

uint32_t entry(const char *bytes, uint32_t count)
{
    uint16_t written;
    std::memcpy(&written, bytes, 2);
    return written | count << 16;
}

uint32_t lookUpCp949(char16_t ch)
{
    char res[8] = {};
    size_t length = 0;
    if (ch < 0x80) {
        res[0] = char(ch); // ASCII is itself
        length = 1;
    } else {
        Converters &c = converters();
        std::lock_guard<std::mutex> guard(c.lock);
        char in[2] = {char(ch & 0xFF), char(ch >> 8)};
        char *ip = in, *op = res;
        size_t il = 2, ol = sizeof res;
        if (c.toCp949 != iconv_t(-1)) {
            iconv(c.toCp949, nullptr, nullptr, nullptr, nullptr);
            if (iconv(c.toCp949, &ip, &il, &op, &ol) != size_t(-1) && il == 0 && op - res <= 2 && res[0] != 0)
                length = size_t(op - res);
        }
        if (length == 0) {
            std::memcpy(res, kReplacement.data(), 2);
            length = 2;
        }
    }
    const uint32_t e = entry(res, uint32_t(length));
    g_cp949[ch].store(e, std::memory_order_relaxed);
    return e;
}

// Writes an entry's bytes at p, which has room for two, and returns the
// end: one store and no branch on the length, the one that text mixing
// Hangul and ASCII words would mispredict at every word.
inline char *writeEntry(uint32_t e, char *p)
{
    const uint16_t bytes = uint16_t(e);
    std::memcpy(p, &bytes, 2);
    return p + (e >> 16);
}

// A character that has no entry, written at p (room for two bytes); returns
// the end. *highEnd is where the text ended after the mark of a high
// surrogate: a low one while the text still ends there completes the pair,
// whose mark is written. (Every other character writes something, so the
// two are then next to each other, or apart only by controls that show
// nothing.)
[[gnu::noinline]] char *encodeRare(char16_t ch, char *p, const char **highEnd)
{
    if (ch < 32) {
        *p = char(ch); // a control that shows as itself (a tab)
        return p + 1;
    }
    if (ch < 0xD800 || ch >= 0xE000)
        return writeEntry(lookUpCp949(ch), p);
    // CP949 holds nothing outside the basic plane: a pair (or a broken
    // half) is one missing character.
    if (ch >= 0xDC00 && p == *highEnd) {
        *highEnd = nullptr;
        return p;
    }
    std::memcpy(p, kReplacement.data(), 2);
    p += 2;
    *highEnd = ch < 0xDC00 ? p : nullptr;
    return p;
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
    const uint32_t e = g_cp949[c].load(std::memory_order_relaxed);
    if (e) {
        p = writeEntry(e, p);
    } else {
        const char *highEnd = m_highEnd == kNoHigh ? nullptr : m_out->data() + m_highEnd;
        p = encodeRare(c, p, &highEnd);
        m_highEnd = highEnd ? size_t(highEnd - m_out->data()) : kNoHigh;
    }
    m_used = size_t(p - m_out->data());
}

size_t TextSink::putText(const uint8_t *units, size_t count)
{
    // Two bytes at most for each unit; a long record is taken in runs, so
    // that its room is never asked for all at once.
    count = std::min(count, size_t(32 * 1024));
    char *p = room(2 * count);
    char *const base = m_out->data();
    const char *highEnd = m_highEnd == kNoHigh ? nullptr : base + m_highEnd;
    size_t i = 0;
    for (; i < count; ++i) {
        const char16_t c = le16(units + 2 * i);
        const uint32_t e = g_cp949[c].load(std::memory_order_relaxed);
        if (e == 0) [[unlikely]] {
            if (c < 32)
                break;
            p = encodeRare(c, p, &highEnd);
            continue;
        }
        p = writeEntry(e, p);
    }
    m_highEnd = highEnd ? size_t(highEnd - base) : kNoHigh;
    m_used = size_t(p - base);
    return i;
}

} // namespace detail
} // namespace hwp
