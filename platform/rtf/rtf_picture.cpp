/*
 * Takes a parsed picture to the bytes it is kept as, to its natural size and to the size it is
 * shown at, and turns bytes into hexadecimal stream text. fileBytes comes first: naturalSize works
 * on the bytes it returned, and shownSize falls back on that natural size when the stream gives
 * none. Empty bytes or an invalid size mean the picture cannot be shown. Apart from a constant
 * digit table, nothing is kept between calls.
 */
#include "platform/rtf/rtf_picture.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace rtf::picture {

QByteArray hexText(const QByteArray &data)
{
    // The two digits of byte b stand side by side at 2 * b, so 0xa3 (163) is copied from places
    // 326 and 327.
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
    // Reserves one line end more than may be needed: 64 bytes reserve 132 characters and fill 130.
    // The unused tail is uninitialized, so truncate() must cut it; empty input gives an empty
    // result.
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
        return metafile::bmpFromDib(pic.data);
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
        // 2540 units are one inch and give 96 pixels. Tiny values are raised to 1, so that no side
        // is empty.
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
        // tw is in twips, 15 to a pixel. A goal of 1440 at scale 50 becomes 720 twips, or 48
        // pixels; a scale of zero or less changes nothing.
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
