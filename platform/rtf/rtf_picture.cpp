#include "platform/rtf/rtf_picture.h"

#include "platform/metafile/metafile.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace rtf::picture {
namespace {

quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

quint16 le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | u[1] << 8);
}

void put32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray bmpFromDib(const char *dib, qsizetype size)
{
    if (size < 12)
        return {};
    const quint32 hdr = le32(dib);
    if (hdr < 12 || hdr > quint32(size))
        return {};
    qint64 palette = 0;
    if (hdr == 12) {
        const int bpp = le16(dib + 10);
        palette = bpp <= 8 ? qint64(3) << bpp : 0;
    } else {
        if (hdr < 36)
            return {};
        const int bpp = le16(dib + 14);
        const quint32 compression = le32(dib + 16);
        const quint32 used = le32(dib + 32);
        const qint64 colors = used ? qint64(used) : (bpp <= 8 ? qint64(1) << bpp : 0);
        palette = colors * 4;
        if (hdr == 40 && compression == 3)
            palette += 12;
        else if (hdr == 40 && compression == 6)
            palette += 16;
    }
    const qint64 offset = 14 + qint64(hdr) + palette;
    if (offset - 14 > size)
        return {};
    QByteArray out;
    out.reserve(14 + size);
    out.append("BM", 2);
    put32(out, quint32(14 + size));
    put32(out, 0);
    put32(out, quint32(offset));
    out.append(dib, size);
    return out;
}

QByteArray hexText(const QByteArray &data)
{
    static const auto pairs = [] {
        std::array<char, 512> t{};
        const char hex[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            t[2 * b] = hex[b >> 4];
            t[2 * b + 1] = hex[b & 15];
        }
        return t;
    }();
    const auto *d = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype n = data.size();
    QByteArray out(n * 2 + (n / 64 + 1) * 2, Qt::Uninitialized);
    char *q = out.data();
    for (qsizetype i = 0; i < n; i += 64) {
        const qsizetype end = std::min<qsizetype>(n, i + 64);
        for (qsizetype j = i; j < end; ++j, q += 2)
            std::memcpy(q, &pairs[2 * d[j]], 2);
        *q++ = '\r';
        *q++ = '\n';
    }
    out.truncate(q - out.constData());
    return out;
}

QByteArray fileBytes(const detail::Picture &pic)
{
    if (pic.tooBig || pic.data.isEmpty())
        return {};
    switch (pic.blip) {
    case detail::Blip::Png:
    case detail::Blip::Jpeg:
        return pic.data;
    case detail::Blip::Dib:
        return bmpFromDib(pic.data.constData(), pic.data.size());
    case detail::Blip::Wmf:
    case detail::Blip::Emf:
        // Kept as they came: drawn when shown, written back unchanged.
        return pic.data;
    default:
        return {};
    }
}

QSize imageSize(const QByteArray &file)
{
    QByteArray copy = file; // shared, not copied
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf);
    const QSize s = r.size();
    if (!s.isValid() || s.isEmpty())
        return {};
    if (s.width() > kMaxSide || s.height() > kMaxSide || qint64(s.width()) * s.height() > kMaxPixels)
        return {};
    return s;
}

QSize naturalSize(const detail::Picture &pic, const QByteArray &bytes)
{
    if (pic.blip != detail::Blip::Wmf && pic.blip != detail::Blip::Emf)
        return imageSize(bytes);
    const QSize given = metafile::givenSize(bytes);
    if (given.isValid())
        return given;
    // \picw and \pich of a metafile are hundredths of a millimetre.
    if (pic.picw > 0 && pic.pich > 0) {
        const QSize s(std::clamp(int(std::lround(pic.picw * 96.0 / 2540.0)), 1, kMaxSide),
                      std::clamp(int(std::lround(pic.pich * 96.0 / 2540.0)), 1, kMaxSide));
        if (qint64(s.width()) * s.height() <= kMaxPixels)
            return s;
    }
    const QSize held = imageSize(metafile::heldBitmap(bytes));
    return held.isValid() ? held : QSize(96, 96);
}

QSizeF shownSize(const detail::Picture &pic, QSize natural)
{
    auto side = [&](int goal, int picSize, int pixels, int scale) {
        double tw;
        if (goal > 0)
            tw = goal;
        else if ((pic.blip == detail::Blip::Wmf || pic.blip == detail::Blip::Emf) && picSize > 0)
            tw = picSize * 1440.0 / 2540.0; // hundredths of a millimetre
        else
            tw = pixels * 15.0;
        if (scale > 0)
            tw = tw * scale / 100.0;
        return std::clamp(tw / 15.0, 1.0, double(kMaxSide));
    };
    return QSizeF(side(pic.goalw, pic.picw, natural.width(), pic.scalex),
                  side(pic.goalh, pic.pich, natural.height(), pic.scaley));
}

} // namespace rtf::picture
