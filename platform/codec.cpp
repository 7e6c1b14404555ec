#include "platform/codec.h"

#include <iconv.h>

#include <array>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace codec {
namespace {

struct Iconv {
    iconv_t cd;
    Iconv(const char *to, const char *from) : cd(iconv_open(to, from)) {}
    ~Iconv() { if (cd != iconv_t(-1)) iconv_close(cd); }
    void reset() { iconv(cd, nullptr, nullptr, nullptr, nullptr); }
};

Iconv &decoder()
{
    thread_local Iconv d("UTF-16LE", "CP949");
    return d;
}

Iconv &encoder()
{
    thread_local Iconv e("CP949", "UTF-16LE");
    return e;
}

// One bit per BMP character: can CP949 hold it? Built once on first use.
const std::bitset<65536> &encodableTable()
{
    static std::bitset<65536> table;
    static std::once_flag once;
    std::call_once(once, [] {
        Iconv e("CP949", "UTF-16LE");
        for (unsigned c = 0; c < 0x80; ++c)
            table.set(c);
        for (unsigned c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            e.reset();
            char16_t in = char16_t(c);
            char out[8];
            char *ip = reinterpret_cast<char *>(&in);
            size_t il = 2, ol = sizeof out;
            char *op = out;
            if (iconv(e.cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0)
                table.set(c);
        }
    });
    return table;
}

} // namespace

QString fromCp949(const char *data, qsizetype size)
{
    QString out;
    if (size <= 0)
        return out;
    // Fast path for plain ASCII.
    qsizetype i = 0;
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80)
        ++i;
    if (i == size)
        return QString::fromLatin1(data, size);

    Iconv &d = decoder();
    d.reset();
    out.resize(size); // never more UTF-16 units than bytes
    char *ip = const_cast<char *>(data);
    size_t il = size_t(size);
    char *op = reinterpret_cast<char *>(out.data());
    size_t ol = size_t(size) * 2;
    while (il > 0) {
        if (iconv(d.cd, &ip, &il, &op, &ol) == size_t(-1)) {
            if (errno == E2BIG)
                break; // cannot happen: output is large enough
            // Invalid or truncated sequence: one replacement, skip one byte.
            d.reset();
            if (ol < 2)
                break;
            char16_t rep = 0xFFFD;
            std::memcpy(op, &rep, 2);
            op += 2;
            ol -= 2;
            ++ip;
            --il;
        }
    }
    out.resize((op - reinterpret_cast<char *>(out.data())) / 2);
    return out;
}

QString fromCp949(const QByteArray &bytes)
{
    return fromCp949(bytes.constData(), bytes.size());
}

QByteArray toCp949(const QString &text, bool *ok)
{
    if (ok)
        *ok = true;
    QByteArray out;
    const qsizetype n = text.size();
    out.reserve(n * 2);
    const auto &table = encodableTable();
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    Iconv &e = encoder();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = s[i];
        if (c < 0x80) {
            out.append(char(c));
            continue;
        }
        if (!table.test(c)) {
            if (ok)
                *ok = false;
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
                ++i;
            continue;
        }
        e.reset();
        char buf[8];
        char *ip = reinterpret_cast<char *>(const_cast<char16_t *>(s + i));
        size_t il = 2, ol = sizeof buf;
        char *op = buf;
        iconv(e.cd, &ip, &il, &op, &ol);
        out.append(buf, op - buf);
    }
    return out;
}

bool canEncode(QChar c)
{
    return encodableTable().test(c.unicode());
}

bool canEncode(const QString &text)
{
    const auto &table = encodableTable();
    for (QChar c : text)
        if (!table.test(c.unicode()))
            return false;
    return true;
}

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

QByteArray upperCase(const QByteArray &bytes)
{
    QByteArray out(bytes);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

QByteArray lowerCase(const QByteArray &bytes)
{
    QByteArray out(bytes);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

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
    return compareBytes(upperCase(a), upperCase(b));
}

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
