#include "platform/metafile/metafile.h"

#include <QMutex>
#include <QMutexLocker>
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

namespace metafile {
namespace {

// Neither library says it may run on two threads at once; the pictures of
// one memo are drawn one at a time.
QMutex libraries;

quint32 u32(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 4 > b.size())
        return 0;
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16
           | quint32(uchar(b[at + 3])) << 24;
}

qint32 s32(const QByteArray &b, qsizetype at)
{
    return qint32(u32(b, at));
}

quint16 u16(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

constexpr quint32 PlaceableKey = 0x9AC6CDD7u;
constexpr double HundredthsOfMmPerInch = 2540.0;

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

// An EMF header's rectangles: the bounds of what it draws in the pixels of
// the device it was made on, its frame in hundredths of a millimetre, and
// that device's size in pixels and in millimetres.
struct EmfHeader {
    qint64 bounds[4] = {};
    qint64 frame[4] = {};
    qint64 devicePixels[2] = {};
    qint64 deviceMm[2] = {};
};

EmfHeader emfHeader(const QByteArray &b)
{
    EmfHeader h;
    for (int i = 0; i < 4; ++i) {
        h.bounds[i] = s32(b, 8 + 4 * i);
        h.frame[i] = s32(b, 24 + 4 * i);
    }
    for (int i = 0; i < 2; ++i) {
        h.devicePixels[i] = s32(b, 72 + 4 * i);
        h.deviceMm[i] = s32(b, 80 + 4 * i);
    }
    return h;
}

// The picture of an EMF and where in it goes what libemf2svg draws (the
// area of the header's bounds).
bool emfLayout(const QByteArray &bytes, QSize *size, QRectF *drawn)
{
    const EmfHeader h = emfHeader(bytes);
    const double bw = double(h.bounds[2] - h.bounds[0]), bh = double(h.bounds[3] - h.bounds[1]);
    const double fw = double(h.frame[2] - h.frame[0]), fh = double(h.frame[3] - h.frame[1]);
    if (fw > 0 && fh > 0) {
        constexpr double px = 96.0 / HundredthsOfMmPerInch;
        *size = pixels(fw * px, fh * px);
        if (!size->isValid())
            return false;
        *drawn = QRectF(QPointF(0, 0), QSizeF(*size));
        // The bounds are pixels of the device the metafile was made on: its
        // size in pixels and millimetres places them in the frame.
        if (bw > 0 && bh > 0 && h.devicePixels[0] > 0 && h.devicePixels[1] > 0 && h.deviceMm[0] > 0
            && h.deviceMm[1] > 0) {
            const double sx = h.deviceMm[0] * 100.0 / h.devicePixels[0];
            const double sy = h.deviceMm[1] * 100.0 / h.devicePixels[1];
            *drawn = QRectF((h.bounds[0] * sx - h.frame[0]) * px, (h.bounds[1] * sy - h.frame[1]) * px, bw * sx * px,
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

QByteArray emfSvg(const QByteArray &bytes)
{
    QByteArray data = bytes; // the library takes a pointer it may write through
    generatorOptions options{};
    options.nameSpace = const_cast<char *>("");
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    char *out = nullptr;
    size_t length = 0;
    const int ok = emf2svg(data.data(), size_t(data.size()), &out, &length, &options);
    QByteArray svg;
    if (ok && out)
        svg = QByteArray(out, qsizetype(length));
    std::free(out);
    return svg;
}

// A placeable WMF's box in pixels.
QSize placeableSize(const QByteArray &bytes)
{
    const qint16 left = qint16(u16(bytes, 6)), top = qint16(u16(bytes, 8));
    const qint16 right = qint16(u16(bytes, 10)), bottom = qint16(u16(bytes, 12));
    const int inch = u16(bytes, 14);
    if (inch <= 0)
        return {};
    return pixels((int(right) - left) * 96.0 / inch, (int(bottom) - top) * 96.0 / inch);
}

// The SVG of a WMF, and the picture's size.
QByteArray wmfSvg(const QByteArray &bytes, QSize *size)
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
    QByteArray data = bytes; // the library takes a pointer it may write through
    wmfD_Rect bbox;
    if (wmf_mem_open(api, reinterpret_cast<unsigned char *>(data.data()), long(data.size())) == wmf_E_None
        && wmf_scan(api, 0, &bbox) == wmf_E_None) {
        const bool placeable = u32(bytes, 0) == PlaceableKey;
        if (placeable) {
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

Kind kindOf(const QByteArray &bytes)
{
    if (u32(bytes, 0) == 1 && bytes.size() >= 88 && bytes.mid(40, 4) == " EMF")
        return Kind::Emf;
    const qsizetype at = u32(bytes, 0) == PlaceableKey ? 22 : 0;
    // The WMF header: type 1 (in memory) or 2 (on disk), nine words long.
    if (bytes.size() >= at + 18 && (u16(bytes, at) == 1 || u16(bytes, at) == 2) && u16(bytes, at + 2) == 9)
        return Kind::Wmf;
    return Kind::None;
}

QSize givenSize(const QByteArray &bytes)
{
    switch (kindOf(bytes)) {
    case Kind::Emf: {
        QSize size;
        QRectF drawn;
        return emfLayout(bytes, &size, &drawn) ? size : QSize();
    }
    case Kind::Wmf:
        return u32(bytes, 0) == PlaceableKey ? placeableSize(bytes) : QSize();
    default:
        return {};
    }
}

QImage draw(const QByteArray &bytes)
{
    QSize size;
    QRectF drawn;
    QByteArray svg;
    {
        const QMutexLocker lock(&libraries);
        switch (kindOf(bytes)) {
        case Kind::Emf:
            if (emfLayout(bytes, &size, &drawn))
                svg = emfSvg(bytes);
            break;
        case Kind::Wmf:
            svg = wmfSvg(bytes, &size);
            drawn = QRectF(QPointF(0, 0), QSizeF(size));
            break;
        default:
            break;
        }
    }
    if (svg.isEmpty() || !size.isValid())
        return {};
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return {};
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
    if (!drawsSomething(img))
        return {};
    return img;
}

} // namespace metafile
