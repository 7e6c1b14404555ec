#pragma once
// The page list of a printed document, shared by the text print engine, the
// preview window and the band report of print layouts.
//
// A page is a drawing list in page pixels: the pixels of the reference
// device the document was laid out against (PageMetrics: resolution and
// paper size), with the origin at the top-left corner of the paper, not of
// its printable area. A page holds
//   - a recorded picture (TPrintPage::picture(), a QPicture whose painter
//     resolves fonts at the reference resolution, so that a font of n points
//     is n/72 inch high on paper whatever the device that replays it), and
//   - slices of laid-out rich text (addText): a band of a QTextDocument laid
//     out at the reference resolution, drawn by its own layout when the page
//     is painted, so that long documents are never copied into pictures.
// TPrintPage::paint() replays both onto any painter whose coordinates are
// page pixels: the printer (scaled by its resolution over the reference
// one) and the preview (scaled to its paint box). Painting draws only what
// meets the exposed rectangle.
//
// To draw a page of your own (a band report): take the engine's
// TPreviewPrinter, BeginDoc(), draw on Canvas() in page pixels (metrics()
// gives resolution and paper size; UnitsToPixelsX/Y convert inches), call
// NewPage() between pages and EndDoc() at the end; then Preview() (from
// printing/preview/prevform.h) or PrintWithDialog(). A page never drawn on is
// dropped by EndDoc.

#include <QPicture>
#include <QPoint>
#include <QRectF>
#include <QSize>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QTextDocument;

// Metrics of the reference device a document is laid out against.
struct PageMetrics {
    int dpiX = 96;           // pixels per inch
    int dpiY = 96;
    QSize paper{816, 1056};  // physical page in pixels (8.5 x 11 inch at 96 dpi)
    QPoint offset;           // top-left of the printable area, in pixels
    bool operator==(const PageMetrics &o) const = default;
};

// A QPicture that reports the reference device's metrics, so that fonts
// drawn into it are measured at that resolution.
class PagePicture : public QPicture
{
public:
    explicit PagePicture(const PageMetrics &m) : m_metrics(m) {}
    const PageMetrics &metrics() const { return m_metrics; }

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    PageMetrics m_metrics;
};

class TPrintPage
{
public:
    explicit TPrintPage(const PageMetrics &m) : m_picture(m) {}

    const PageMetrics &metrics() const { return m_picture.metrics(); }
    // The recorded drawing of the page; paint on it with a QPainter while
    // the document is built.
    PagePicture &picture() { return m_picture; }
    const PagePicture &picture() const { return m_picture; }

    // Adds a slice of a document laid out against the page's metrics: the
    // band source (document coordinates) drawn with its top-left at target
    // (page pixels). The page shares the document.
    void addText(std::shared_ptr<const QTextDocument> doc, const QRectF &source, const QPointF &target);
    bool hasText() const { return !m_slices.empty(); }
    // Drawing made each time the page is painted, after the picture and the
    // text (pages of a report that are never recorded): called with a
    // painter whose coordinates are page pixels.
    void setPainter(std::function<void(QPainter &)> paint) { m_painter = std::move(paint); }

    // Draws the page onto a painter whose coordinates are page pixels;
    // exposed (page pixels) limits what is drawn, an empty one means all.
    void paint(QPainter &painter, const QRectF &exposed = QRectF()) const;

private:
    struct Slice {
        std::shared_ptr<const QTextDocument> doc;
        QRectF source;
        QPointF target;
    };
    PagePicture m_picture;
    std::vector<Slice> m_slices;
    std::function<void(QPainter &)> m_painter;
};

// A paint device without a surface that only reports metrics: documents are
// laid out against it when the reference is not a printer.
class MetricsDevice : public QPaintDevice
{
public:
    explicit MetricsDevice(const PageMetrics &m) : m_metrics(m) {}
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    PageMetrics m_metrics;
};
