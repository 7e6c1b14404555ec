#include "printing/text/pages.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

namespace {

int pageMetric(const PageMetrics &m, QPaintDevice::PaintDeviceMetric metric)
{
    switch (metric) {
    case QPaintDevice::PdmWidth: return m.paper.width();
    case QPaintDevice::PdmHeight: return m.paper.height();
    case QPaintDevice::PdmWidthMM: return qRound(m.paper.width() * 25.4 / m.dpiX);
    case QPaintDevice::PdmHeightMM: return qRound(m.paper.height() * 25.4 / m.dpiY);
    case QPaintDevice::PdmDpiX:
    case QPaintDevice::PdmPhysicalDpiX: return m.dpiX;
    case QPaintDevice::PdmDpiY:
    case QPaintDevice::PdmPhysicalDpiY: return m.dpiY;
    case QPaintDevice::PdmNumColors: return 1 << 24;
    case QPaintDevice::PdmDepth: return 24;
    case QPaintDevice::PdmDevicePixelRatio: return 1;
    case QPaintDevice::PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    default: break;
    }
    return 0;
}

} // namespace

int PagePicture::metric(PaintDeviceMetric m) const
{
    return pageMetric(m_metrics, m);
}

int MetricsDevice::metric(PaintDeviceMetric m) const
{
    return pageMetric(m_metrics, m);
}

void TPrintPage::addText(std::shared_ptr<const QTextDocument> doc, const QRectF &source, const QPointF &target)
{
    m_slices.push_back({std::move(doc), source, target});
}

void TPrintPage::paint(QPainter &painter, const QRectF &exposed) const
{
    painter.save();
    if (!exposed.isEmpty())
        painter.setClipRect(exposed, Qt::IntersectClip);
    painter.save();
    // A picture replays its coordinates scaled from 96 dpi to the
    // resolution of the painter's device; its own are page pixels already.
    if (const QPaintDevice *d = painter.device())
        painter.scale(96.0 / d->logicalDpiX(), 96.0 / d->logicalDpiY());
    // The picture starts from a painter's defaults, which it does not record.
    painter.setPen(QPen(Qt::black));
    painter.setBrush(Qt::NoBrush);
    painter.setFont(QFont());
    const_cast<PagePicture &>(m_picture).play(&painter);
    painter.restore();
    for (const Slice &s : m_slices) {
        // The band in document coordinates, cut to what is exposed.
        QRectF band = s.source;
        if (!exposed.isEmpty())
            band = band.intersected(exposed.translated(s.source.topLeft() - s.target));
        if (band.isEmpty())
            continue;
        painter.save();
        painter.translate(s.target - s.source.topLeft());
        painter.setClipRect(band, Qt::IntersectClip);
        QAbstractTextDocumentLayout::PaintContext ctx;
        // The layout draws every block that touches the clip, edges
        // included: a line starting exactly at a page's end belongs to the
        // next page only.
        ctx.clip = band.adjusted(0, 0.5, 0, -0.5);
        ctx.palette.setColor(QPalette::Text, Qt::black);
        s.doc->documentLayout()->draw(&painter, ctx);
        painter.restore();
    }
    if (m_painter) {
        painter.save();
        m_painter(painter);
        painter.restore();
    }
    painter.restore();
}
