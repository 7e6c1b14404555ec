/*
 * Converts text between UTF-16 and CP949, and measures and cuts it in CP949 bytes. Two lookup
 * tables are filled through iconv at first use and only read afterwards; decoding, encoding and
 * canEncode rest on them. The length and position functions do not look into the tables but count
 * one byte for ASCII and two for other characters.
 */
#include "platform/codec.h"

#include <QStringDecoder>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace codec {
namespace {

struct Tables {
    // decode: index (lead - 0x80) * 256 + trail
    std::vector<char16_t> dec = std::vector<char16_t>(128 * 256, 0);
    // Indexed by UTF-16 unit, with the lead byte in the high half and the trail byte in the low
    // half. Zero means no CP949 form, except at index 0, so ASCII must be tested first.
    std::vector<uint16_t> enc = std::vector<uint16_t>(65536, 0);
};

const Tables &tables()
{
    static Tables t;
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the tables are complete.
    std::call_once(once, [] {
        for (unsigned c = 0; c < 0x80; ++c)
            t.enc[c] = uint16_t(c);
        // Every pair through iconv once. glibc reports some pairs, such as
        // A2 E8, as invalid after taking both bytes: only a pair that gives
        // exactly one character without error counts.
        iconv_t cd = iconv_open("UTF-16LE", "CP949");
        // Without this converter only ASCII works: other bytes decode to the replacement character
        // and other characters cannot be encoded.
        if (cd == iconv_t(-1))
            return;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
            for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
                // Resets the converter, so that a pair that failed leaves nothing behind for the
                // next.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                char pair[2] = {char(lead), char(trail)};
                char16_t out[4];
                char *ip = pair, *op = reinterpret_cast<char *>(out);
                size_t il = 2, ol = sizeof out;
                if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0
                    || op != reinterpret_cast<char *>(out) + 2)
                    continue;
                const char16_t c = out[0];
                if (c < 0x80 || c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF))
                    continue;
                t.dec[(lead - 0x80) * 256 + trail] = c;
                // If two pairs give the same character, both decode but the first one found is
                // used for encoding.
                if (!t.enc[c])
                    t.enc[c] = uint16_t(lead << 8 | trail);
            }
        iconv_close(cd);
    });
    return t;
}

} // namespace

// Returns 0 for a pair that is no character. The range check keeps the index inside the table: FF
// FF gives 127 * 256 + 255 = 32767, its last entry.
char16_t decodePair(unsigned lead, unsigned trail)
{
    if (lead < 0x80 || lead > 0xFF || trail > 0xFF)
        return 0;
    return tables().dec[(lead - 0x80) * 256 + trail];
}

const uint16_t *encodeTable()
{
    return tables().enc.data();
}

QString fromCp949(const char *data, qsizetype size)
{
    QString out;
    if (size <= 0)
        return out;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const char16_t *dec = tables().dec.data();
    out.resize(size); // never more UTF-16 units than bytes
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    qsizetype n = 0;
    for (qsizetype i = 0; i < size;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            o[n++] = b;
            ++i;
            continue;
        }
        // A lead byte at the very end has no partner and counts as no character, so nothing past
        // the end is read.
        const char16_t c = i + 1 < size ? dec[(b - 0x80) * 256 + p[i + 1]] : 0;
        if (c) {
            o[n++] = c;
            i += 2;
        } else {
            // Not a character: one replacement for the first byte; the next
            // byte is looked at again on its own.
            o[n++] = 0xFFFD;
            ++i;
        }
    }
    out.resize(n);
    return out;
}

QString fromCp949(const QByteArray &bytes)
{
    return fromCp949(bytes.constData(), bytes.size());
}

namespace {

// Text to CP949; a character CP949 cannot hold becomes mark (or nothing
// when mark is empty) and clears *ok.
QByteArray encode(const QString &text, bool *ok, const char *mark)
{
    if (ok)
        *ok = true;
    QByteArray out;
    const qsizetype n = text.size();
    // Two bytes for each UTF-16 unit is the most that can be needed; the rest is cut off at the
    // end.
    out.resize(n * 2);
    char *o = out.data();
    qsizetype len = 0;
    const uint16_t *enc = encodeTable();
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        const uint16_t e = enc[c];
        if (c < 0x80) {
            o[len++] = char(c);
        } else if (e) {
            o[len++] = char(e >> 8);
            o[len++] = char(e & 0xFF);
        } else {
            if (ok)
                *ok = false;
            // A surrogate pair is one character, so its second half is skipped and it leaves one
            // mark, not two.
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
                ++i;
            for (const char *m = mark; *m; ++m)
                o[len++] = *m;   // a two-byte mark fits the room of the character it stands for
        }
    }
    out.resize(len);
    return out;
}

} // namespace

// Characters that CP949 cannot hold are left out of the result; only ok tells the caller that this
// happened.
QByteArray toCp949(const QString &text, bool *ok)
{
    return encode(text, ok, "");
}

namespace {

// The text of bytes when they are valid UTF-8 (a byte-order mark left out).
std::optional<QString> utf8Text(const QByteArray &bytes)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a later
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes.startsWith(bom) ? bytes.mid(bom.size()) : bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

} // namespace

// UTF-8 has to be tried first, because fromCp949 accepts any bytes and would turn UTF-8 text into
// wrong characters.
QString decodeTextFile(const QByteArray &bytes)
{
    if (std::optional<QString> text = utf8Text(bytes))
        return *text;
    return fromCp949(bytes);
}

QByteArray textFileToCp949(const QByteArray &bytes)
{
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    if (ascii)
        return bytes;
    const std::optional<QString> text = utf8Text(bytes);
    return text ? encode(*text, nullptr, kMissingMark) : bytes;   // CP949 as it stands
}

bool canEncode(QChar c)
{
    return c.unicode() < 0x80 || encodeTable()[c.unicode()] != 0;
}

bool canEncode(const QString &text)
{
    for (QChar c : text)
        if (!canEncode(c))
            return false;
    return true;
}

// Counts two bytes for a character outside ASCII even if CP949 cannot hold it, so the sum can
// exceed what toCp949 produces.
static inline qsizetype unitBytes(char16_t c)
{
    if (c < 0x80)
        return 1;
    if (QChar::isLowSurrogate(c))
        return 0; // counted with its high surrogate
    return 2;
}

qsizetype byteLength(const QString &text)
{
    qsizetype n = 0;
    for (QChar c : text)
        n += unitBytes(c.unicode());
    return n;
}

// Finds the last character boundary at or before limit. It walks from the start, since a trail
// byte can have the value of a lead byte: B0 A1 B0 A1 with limit 3 gives 2.
qsizetype cutPosition(const char *data, qsizetype size, qsizetype limit)
{
    if (limit >= size)
        return size;
    if (limit <= 0)
        return 0;
    qsizetype i = 0;
    while (i < limit) {
        if (isLeadByte(static_cast<unsigned char>(data[i]))) {
            if (i + 2 > limit)
                break;
            i += 2;
        } else {
            ++i;
        }
    }
    return i;
}

QByteArray truncateBytes(const QByteArray &bytes, qsizetype limit)
{
    return bytes.left(cutPosition(bytes.constData(), bytes.size(), limit));
}

// Keeps whole characters only, a surrogate pair counting as one of two bytes. With limit 4, one
// letter and two Hangul syllables come to 1, 3 and 5 bytes, so the last syllable is dropped.
QString truncateText(const QString &text, qsizetype limit)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text.at(i).unicode();
        qsizetype b = unitBytes(c);
        if (QChar::isHighSurrogate(c))
            b = 2;
        if (bytes + b > limit)
            return text.left(i);
        bytes += b;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size())
            ++i;
    }
    return text;
}

// Bytes compare as unsigned values, and when one array begins with the other, the shorter comes
// first.
int compareBytes(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    int r = n ? std::memcmp(a.constData(), b.constData(), size_t(n)) : 0;
    if (r != 0)
        return r < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compareBytesIgnoreCase(const QByteArray &a, const QByteArray &b)
{
    return compareBytes(a.toUpper(), b.toUpper());
}

// A position past the end counts as the end. Between the halves of a surrogate pair, the whole two
// bytes are already counted.
qsizetype byteOffsetOf(const QString &text, qsizetype pos)
{
    qsizetype n = 0;
    pos = std::min(pos, text.size());
    for (qsizetype i = 0; i < pos; ++i) {
        char16_t c = text.at(i).unicode();
        n += QChar::isHighSurrogate(c) ? 2 : unitBytes(c);
    }
    return n;
}

// An offset in the middle of a two-byte character gives the position after it: offset 1 in a
// single Hangul syllable gives 1. Offsets past the end give the text's length.
qsizetype charPositionOf(const QString &text, qsizetype byteOffset)
{
    qsizetype n = 0;
    qsizetype i = 0;
    for (; i < text.size() && n < byteOffset; ++i) {
        char16_t c = text.at(i).unicode();
        n += QChar::isHighSurrogate(c) ? 2 : unitBytes(c);
    }
    return i;
}

} // namespace codec
