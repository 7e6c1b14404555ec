/*
 * Turns bytes of an RTF stream into UTF-16 and document text back into CP949. decode() picks one
 * of four paths by code page: the codec's pair table for 949, bytes unchanged for symbol fonts, a
 * cached 256-entry table for single-byte pages, and a fresh iconv run for the remaining
 * double-byte pages. Tables are built on first use and kept for the life of the process.
 * codePageOfCharset() supplies the numbers decode() takes, except 0, which the caller must first
 * replace with the document's code page.
 */
#include "platform/rtf/rtf_codepage.h"

#include "platform/codec.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace rtf::cp {
namespace {

// Owns one conversion descriptor. Opening may fail, so test cd against iconv_t(-1) before use.
// UTF-16LE output carries no byte order mark and is read directly as char16_t, which assumes a
// little-endian machine.
struct Iconv {
    iconv_t cd;
    explicit Iconv(const char *from) : cd(iconv_open("UTF-16LE", from)) {}
    ~Iconv() { if (cd != iconv_t(-1)) iconv_close(cd); }
};

const char *iconvName(int cp)
{
    switch (cp) {
    case 437: return "CP437";
    case 850: return "CP850";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 1361: return "JOHAB";
    case 10000: return "MACINTOSH";
    default: return nullptr;
    }
}

// Names only the double-byte pages, so unknown numbers count as single-byte and end up with the
// latin-1 table. A double-byte page added to iconvName() must be added here too.
bool singleByte(int cp)
{
    return cp != 932 && cp != 936 && cp != 950 && cp != 1361;
}

// Guards the table cache and the iconv runs in decode(). It is not recursive: singleTable() must
// not be called while it is held.
std::mutex convMutex;

// 256 entries for a single-byte code page; latin-1 for unknown ones.
const std::array<char16_t, 256> &singleTable(int cp)
{
    static std::map<int, std::unique_ptr<std::array<char16_t, 256>>> cache;
    std::lock_guard<std::mutex> lock(convMutex);
    // Entries are never erased or changed once filled, so the returned reference stays valid after
    // the lock is released.
    auto &slot = cache[cp];
    if (!slot) {
        slot = std::make_unique<std::array<char16_t, 256>>();
        auto &tab = *slot;
        // Start from latin-1: ASCII is never converted, and a page without a name or converter
        // keeps this table.
        for (unsigned b = 0; b < 256; ++b)
            tab[b] = char16_t(b);
        if (const char *name = iconvName(cp)) {
            Iconv cv(name);
            if (cv.cd != iconv_t(-1)) {
                for (unsigned b = 0x80; b < 256; ++b) {
                    // Clears any shift state, so each byte is converted on its own.
                    iconv(cv.cd, nullptr, nullptr, nullptr, nullptr);
                    char in = char(b);
                    char16_t o[4];
                    char *ip = &in, *op = reinterpret_cast<char *>(o);
                    size_t il = 1, ol = sizeof o;
                    // Only a result of exactly one UTF-16 unit (two bytes) fits a table slot.
                    if (iconv(cv.cd, &ip, &il, &op, &ol) != size_t(-1) && op == reinterpret_cast<char *>(o) + 2)
                        tab[b] = o[0];
                    else
                        tab[b] = 0xFFFD;
                }
            }
        }
    }
    return *slot;
}

// The codec's pairs as one table the inner loops index directly (lead
// 0x80..0xFF by trail; 0 where there is no character), so that decoding a
// run of text asks the codec nothing per character.
const char16_t *pairTable949()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(128 * 256, 0);
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
            for (unsigned trail = 0; trail < 256; ++trail)
                t[(lead - 0x80) * 256 + trail] = codec::decodePair(lead, trail);
        return t;
    }();
    return table.data();
}

} // namespace

char16_t decode949(unsigned lead, unsigned trail)
{
    // Keeps the index inside the table: B0 A1 reads entry 0x30 * 256 + 0xA1 = 12449 of 32768.
    if (lead < 0x81 || lead > 0xFE || trail > 0xFF)
        return 0;
    return pairTable949()[(lead - 0x80) * 256 + trail];
}

uint16_t encode949(char16_t c)
{
    return codec::encodeTable()[c];
}

const uint16_t *encodeTable949()
{
    return codec::encodeTable();
}

// plainBytes() in the header counts these same cases; a change to one must be made in both, or
// byte offsets drift from the text.
void appendPlain(std::string &out, const char16_t *s, size_t n)
{
    const uint16_t *enc = codec::encodeTable();
    // No unit gives more than two bytes: room for all of them first, the
    // rest cut off at the end.
    const size_t start = out.size();
    out.resize(start + 2 * n);
    // Taken after the resize, which may move the buffer.
    char *const base = out.data();
    char *o = base + start;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            if (c >= 0x20 || c == '\t')
                *o++ = char(c);
        } else if (c == 0x2028) {
            *o++ = '\r';
            *o++ = '\n';
        } else if (c == 0xFFFC || (c >= 0xDC00 && c <= 0xDFFF)) {
            // nothing
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            *o++ = '?';
        } else if (const uint16_t e = enc[c]) {
            *o++ = char(e >> 8);
            *o++ = char(e & 0xFF);
        } else {
            *o++ = '?';
        }
    }
    out.resize(size_t(o - base));
}

// A font without a charset arrives as -1 and gets 0 like any unknown number.
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 0: return 1252; // ANSI: Western, whatever the document's code page
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    case 2: return 1; // symbol: bytes as they are
    default: return 0;
    }
}

// Pass a whole run: a pair split between two calls gives U+FFFD for its lead byte, and its trail
// is then read as a character of its own.
void decode(int cp, const unsigned char *data, size_t size, std::u16string &out)
{
    if (cp == 949) {
        // Never more units than bytes: written in place, cut at the end.
        const char16_t *pairs = pairTable949();
        const size_t start = out.size();
        out.resize(start + size);
        char16_t *const base = out.data();
        char16_t *o = base + start;
        size_t i = 0;
        while (i < size) {
            const unsigned char b = data[i];
            if (b < 0x80) {
                *o++ = b;
                ++i;
            } else if (char16_t c = i + 1 < size ? pairs[(b - 0x80) * 256 + data[i + 1]] : 0) {
                *o++ = c;
                i += 2;
            } else {
                *o++ = 0xFFFD;
                // Only the lead is dropped, so the byte after it is read again and an ASCII
                // character there survives.
                ++i;
            }
        }
        out.resize(size_t(o - base));
        return;
    }
    if (cp == 1) { // symbol font
        for (size_t i = 0; i < size; ++i)
            out.push_back(data[i]);
        return;
    }
    if (singleByte(cp)) {
        const auto &tab = singleTable(cp);
        for (size_t i = 0; i < size; ++i)
            out.push_back(tab[data[i]]);
        return;
    }
    // Double-byte code pages other than 949: iconv over the whole run.
    std::lock_guard<std::mutex> lock(convMutex);
    // Only 932, 936, 950 and 1361 get this far, and each has a name.
    Iconv cv(iconvName(cp));
    if (cv.cd == iconv_t(-1)) {
        for (size_t i = 0; i < size; ++i)
            out.push_back(data[i] < 0x80 ? data[i] : 0xFFFD);
        return;
    }
    std::vector<char16_t> buf(size + 4);
    char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(data));
    size_t il = size;
    while (il > 0) {
        char *op = reinterpret_cast<char *>(buf.data());
        size_t ol = buf.size() * 2;
        const size_t r = iconv(cv.cd, &ip, &il, &op, &ol);
        // Keeps what was converted before a stop, ahead of any U+FFFD for the bad byte.
        out.append(buf.data(), (op - reinterpret_cast<char *>(buf.data())) / 2);
        // A full buffer just goes round again; a bad or cut-off sequence costs one byte and gives
        // one U+FFFD, so the loop always moves on.
        if (r == size_t(-1) && errno != E2BIG) {
            iconv(cv.cd, nullptr, nullptr, nullptr, nullptr);
            out.push_back(0xFFFD);
            ++ip;
            --il;
        }
    }
}

} // namespace rtf::cp
