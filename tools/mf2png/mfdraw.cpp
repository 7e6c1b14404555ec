#include "tools/mf2png/mfdraw.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <emf2svg.h>
}
#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace mf {
namespace {

quint32 u32(const std::string &b, size_t at)
{
    if (at + 4 > b.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(b.data()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

qint32 s32(const std::string &b, size_t at)
{
    return qint32(u32(b, at));
}

quint16 u16(const std::string &b, size_t at)
{
    if (at + 2 > b.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(b.data()) + at;
    return quint16(p[0] | p[1] << 8);
}

constexpr quint32 PlaceableKey = 0x9AC6CDD7u;
constexpr double HundredthsOfMmPerInch = 2540.0;

// The bytes in a buffer of their own with zeros after them; the libraries
// take a pointer they may write through.
QByteArray padded(const std::string &bytes)
{
    QByteArray buffer(qsizetype(bytes.size()) + kPadding, '\0');
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

// A size in pixels, rounded; invalid when empty or larger than a picture is drawn.
QSize pixels(double w, double h)
{
    if (!(w >= 0.5 && h >= 0.5) || w > kMaxSide || h > kMaxSide)
        return {};
    const QSize s(int(std::lround(w)), int(std::lround(h)));
    if (qint64(s.width()) * s.height() > kMaxPixels)
        return {};
    return s;
}

// The picture of an EMF and where in it goes what libemf2svg draws (the
// area of the header's bounds): the bounds are pixels of the device the
// metafile was made on, its frame hundredths of a millimetre.
bool emfLayout(const std::string &b, QSize *size, QRectF *drawn)
{
    const double bounds[4] = {double(s32(b, 8)), double(s32(b, 12)), double(s32(b, 16)), double(s32(b, 20))};
    const double frame[4] = {double(s32(b, 24)), double(s32(b, 28)), double(s32(b, 32)), double(s32(b, 36))};
    const double devicePixels[2] = {double(s32(b, 72)), double(s32(b, 76))};
    const double deviceMm[2] = {double(s32(b, 80)), double(s32(b, 84))};
    const double bw = bounds[2] - bounds[0], bh = bounds[3] - bounds[1];
    const double fw = frame[2] - frame[0], fh = frame[3] - frame[1];
    if (fw > 0 && fh > 0) {
        constexpr double px = 96.0 / HundredthsOfMmPerInch;
        *size = pixels(fw * px, fh * px);
        if (!size->isValid())
            return false;
        *drawn = QRectF(QPointF(0, 0), QSizeF(*size));
        if (bw > 0 && bh > 0 && devicePixels[0] > 0 && devicePixels[1] > 0 && deviceMm[0] > 0 && deviceMm[1] > 0) {
            const double sx = deviceMm[0] * 100.0 / devicePixels[0];
            const double sy = deviceMm[1] * 100.0 / devicePixels[1];
            *drawn = QRectF((bounds[0] * sx - frame[0]) * px, (bounds[1] * sy - frame[1]) * px, bw * sx * px,
                            bh * sy * px);
        }
        return true;
    }
    if (bw > 0 && bh > 0) {
        *size = pixels(bw, bh);
        *drawn = QRectF(QPointF(0, 0), QSizeF(*size));
        return size->isValid();
    }
    return false;
}

// The metafile as libemf2svg should see it. A pen made by CREATEPEN is as
// wide as it says in logical units whenever it is wider than one (Windows
// draws it so); libemf2svg takes a pen without the geometric mark for a
// hairline, and would draw a 6-unit pen one pixel wide.
void markWidePens(QByteArray &emf, qsizetype length)
{
    qsizetype at = qsizetype(quint32(uchar(emf[4])) | quint32(uchar(emf[5])) << 8 | quint32(uchar(emf[6])) << 16
                             | quint32(uchar(emf[7])) << 24);
    auto le32 = [&](qsizetype p) {
        return quint32(uchar(emf[p])) | quint32(uchar(emf[p + 1])) << 8 | quint32(uchar(emf[p + 2])) << 16
               | quint32(uchar(emf[p + 3])) << 24;
    };
    while (at + 8 <= length) {
        const quint32 type = le32(at), size = le32(at + 4);
        if (size < 8)
            break;
        if (type == 38 && size >= 28) { // EMR_CREATEPEN: ih, style, width.x, width.y, colour
            const quint32 style = le32(at + 12);
            const qint32 width = qint32(le32(at + 16));
            if (width > 1 && (style & 0x0F) != 5) // PS_NULL stays
                emf[at + 14] = char(uchar(emf[at + 14]) | 0x01); // PS_GEOMETRIC, 0x00010000
        }
        at += size;
    }
}

QByteArray emfSvg(const std::string &bytes)
{
    QByteArray data = padded(bytes);
    markWidePens(data, qsizetype(bytes.size()));
    generatorOptions options{};
    options.nameSpace = const_cast<char *>("");
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    char *out = nullptr;
    size_t length = 0;
    const int ok = emf2svg(data.data(), bytes.size(), &out, &length, &options);
    QByteArray svg;
    if (ok && out)
        svg = QByteArray(out, qsizetype(length));
    std::free(out);
    return svg;
}

// A placeable WMF's box in pixels.
QSize placeableSize(const std::string &bytes)
{
    const qint16 left = qint16(u16(bytes, 6)), top = qint16(u16(bytes, 8));
    const qint16 right = qint16(u16(bytes, 10)), bottom = qint16(u16(bytes, 12));
    const int inch = u16(bytes, 14);
    if (inch <= 0)
        return {};
    return pixels((int(right) - left) * 96.0 / inch, (int(bottom) - top) * 96.0 / inch);
}

// The SVG of a WMF, and the picture's size.
QByteArray wmfSvg(const std::string &bytes, QSize *size)
{
    wmfAPI *api = nullptr;
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_svg_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        return {};
    }
    QByteArray svg;
    QByteArray data = padded(bytes);
    wmfD_Rect bbox;
    if (wmf_mem_open(api, reinterpret_cast<unsigned char *>(data.data()), long(bytes.size())) == wmf_E_None
        && wmf_scan(api, 0, &bbox) == wmf_E_None) {
        if (u32(bytes, 0) == PlaceableKey) {
            // The whole box, not only what is drawn in it: libwmf counts
            // a placeable metafile in points from the box's corner.
            *size = placeableSize(bytes);
            const int inch = u16(bytes, 14);
            if (size->isValid()) {
                bbox.TL.x = bbox.TL.y = 0;
                bbox.BR.x = float((qint16(u16(bytes, 10)) - qint16(u16(bytes, 6))) * 72.0 / inch);
                bbox.BR.y = float((qint16(u16(bytes, 12)) - qint16(u16(bytes, 8))) * 72.0 / inch);
            }
        } else {
            unsigned int w = 0, h = 0;
            if (wmf_display_size(api, &w, &h, 96, 96) == wmf_E_None)
                *size = pixels(w, h);
        }
        if (size->isValid()) {
            wmf_svg_t *device = WMF_SVG_GetData(api);
            device->out = wmf_stream_create(api, nullptr); // into memory
            device->Description = nullptr;
            device->bbox = bbox;
            device->width = unsigned(size->width());
            device->height = unsigned(size->height());
            // Bitmaps go into the SVG itself, never into files beside it.
            device->flags |= WMF_SVG_INLINE_IMAGES;
            const bool played = wmf_play(api, 0, &bbox) == wmf_E_None;
            char *out = nullptr;
            unsigned long length = 0;
            wmf_stream_destroy(api, device->out, &out, &length);
            // The stream's memory belongs to the library and goes with it.
            if (played && out)
                svg = QByteArray(out, qsizetype(length));
        }
    }
    wmf_api_destroy(api);
    return svg;
}

bool drawsSomething(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(line[x]) != 0)
                return true;
    }
    return false;
}

} // namespace

Drawn draw(const Checked &checked, qsizetype maxSvg)
{
    Drawn d;
    QSize size;
    QRectF drawn;
    QByteArray svg;
    switch (checked.kind) {
    case Kind::Emf:
        if (!emfLayout(checked.bytes, &size, &drawn)) {
            d.status = Status::TooLarge;
            return d;
        }
        svg = emfSvg(checked.bytes);
        break;
    case Kind::Wmf:
        if (u32(checked.bytes, 0) == PlaceableKey && !placeableSize(checked.bytes).isValid()) {
            d.status = Status::TooLarge;
            return d;
        }
        svg = wmfSvg(checked.bytes, &size);
        drawn = QRectF(QPointF(0, 0), QSizeF(size));
        break;
    case Kind::None:
        d.status = Status::NotMetafile;
        return d;
    }
    if (svg.size() > maxSvg) {
        d.status = Status::TooComplex;
        return d;
    }
    if (svg.isEmpty() || !size.isValid()) {
        d.status = size.isValid() || checked.kind == Kind::Emf ? Status::NothingDrawn : Status::TooLarge;
        return d;
    }
    QSvgRenderer renderer(svg);
    svg = QByteArray();
    if (!renderer.isValid()) {
        d.status = Status::NothingDrawn;
        return d;
    }
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) {
        d.status = Status::OutOfMemory;
        return d;
    }
    img.fill(Qt::transparent);
    // A metafile's coordinate names a pixel, whose middle is half a unit
    // further: drawn there, a line one pixel wide stays one pixel of its
    // colour rather than two pale ones.
    const QRectF box = renderer.viewBoxF();
    if (box.width() > 0 && box.height() > 0)
        drawn.translate(drawn.width() / box.width() / 2, drawn.height() / box.height() / 2);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&p, drawn);
    p.end();
    if (!drawsSomething(img)) {
        d.status = Status::NothingDrawn;
        return d;
    }
    d.image = std::move(img);
    return d;
}

} // namespace mf
