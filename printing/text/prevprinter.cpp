#include "printing/text/prevprinter.h"

#include "platform/rtf/rtf.h"
#include "platform/ui.h"
#include "printing/text/pdftext.h"
#include "printing/text/systempaper.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTimer>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

// Shows the busy cursor for the life of the object, also when a failure
// ends the work early.
struct BusyCursor {
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

bool visibleContent(const QTextBlock &block)
{
    if (block.textList())
        return true;
    const QString text = block.text();
    for (QChar c : text)
        if (!c.isSpace() || c == QChar::ObjectReplacementCharacter)
            return true;
    return false;
}

// Prepares the engine's copy of a document for the page: pixel-sized fonts
// become point sizes (a pixel of the screen is not a pixel of the printer),
// and pictures and objects larger than the text area are scaled down to fit
// it, so that nothing is cut off at a page's edge. maxSize is in the
// document's image units (pixels at 96 dpi). Tells whether the document
// holds any picture or object.
bool fitDocument(QTextDocument *doc, const QTextDocument *source, const QSizeF &maxSize)
{
    QFont def = doc->defaultFont();
    if (def.pixelSize() > 0) {
        def.setPointSizeF(def.pixelSize() * 72.0 / 96.0);
        doc->setDefaultFont(def);
    }
    struct Change {
        int pos, len;
        QTextCharFormat format;
    };
    std::vector<Change> changes;
    bool objects = false;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            QTextCharFormat cf = f.charFormat();
            bool changed = false;
            if (cf.hasProperty(QTextFormat::FontPixelSize)) {
                const int px = cf.intProperty(QTextFormat::FontPixelSize);
                cf.clearProperty(QTextFormat::FontPixelSize);
                if (px > 0)
                    cf.setFontPointSize(px * 72.0 / 96.0);
                changed = true;
            }
            if (cf.isImageFormat()) {
                objects = true;
                QTextImageFormat img = cf.toImageFormat();
                QSizeF s(img.width(), img.height());
                if (s.width() <= 0 || s.height() <= 0) {
                    QVariant r = doc->resource(QTextDocument::ImageResource, QUrl(img.name()));
                    if (!r.isValid())
                        r = source->resource(QTextDocument::ImageResource, QUrl(img.name()));
                    QSizeF natural;
                    if (r.canConvert<QImage>())
                        natural = r.value<QImage>().size();
                    if (natural.isEmpty() && r.canConvert<QPixmap>())
                        natural = r.value<QPixmap>().size();
                    if (natural.isEmpty())
                        natural = QImage::fromData(r.toByteArray()).size();
                    if (s.width() <= 0 && s.height() > 0 && natural.height() > 0)
                        s = QSizeF(natural.width() * s.height() / natural.height(), s.height());
                    else if (s.height() <= 0 && s.width() > 0 && natural.width() > 0)
                        s = QSizeF(s.width(), natural.height() * s.width() / natural.width());
                    else
                        s = natural;
                }
                if (s.width() > maxSize.width() || s.height() > maxSize.height()) {
                    const double k = std::min(maxSize.width() / s.width(), maxSize.height() / s.height());
                    img.setWidth(s.width() * k);
                    img.setHeight(s.height() * k);
                    cf = img;
                    changed = true;
                }
            } else if (cf.objectType() == rtf::ObjectTextFormat) {
                objects = true;
                const QSizeF s(cf.doubleProperty(rtf::ObjectWidth), cf.doubleProperty(rtf::ObjectHeight));
                if (s.width() > maxSize.width() || s.height() > maxSize.height()) {
                    const double k = std::min(maxSize.width() / s.width(), maxSize.height() / s.height());
                    cf.setProperty(rtf::ObjectWidth, s.width() * k);
                    cf.setProperty(rtf::ObjectHeight, s.height() * k);
                    changed = true;
                }
            }
            if (changed)
                changes.push_back({f.position(), f.length(), cf});
        }
    }
    QTextCursor cur(doc);
    for (const Change &c : changes) {
        cur.setPosition(c.pos);
        cur.setPosition(c.pos + c.len, QTextCursor::KeepAnchor);
        cur.setCharFormat(c.format);
    }
    return objects;
}

bool isObject(const QTextCharFormat &f)
{
    return f.isImageFormat() || f.objectType() == rtf::ObjectTextFormat;
}

// A picture or object that does not fit beside the text before it goes to
// the next line, but the line it left keeps the object's height: the text
// would stand at the foot of an empty page-high line. A line break put
// before such an object in the engine's copy leaves each line its own
// height. Only lines the layout already broke before an object change.
void breakBeforeWrappedObjects(QTextDocument *doc)
{
    QAbstractTextDocumentLayout *dl = doc->documentLayout();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        bool hasObject = false;
        for (auto it = b.begin(); !it.atEnd() && !hasObject; ++it)
            hasObject = isObject(it.fragment().charFormat());
        if (!hasObject)
            continue;
        // Each break lays the block out again; a block breaks at most once
        // per line it has.
        for (int guard = 0; guard < 10000; ++guard) {
            dl->blockBoundingRect(b);
            const QTextLayout *tl = b.layout();
            const QString text = b.text();
            int at = -1;
            for (int i = 1; i < tl->lineCount() && at < 0; ++i) {
                const int start = tl->lineAt(i).textStart();
                if (start <= 0 || start >= text.size() || text.at(start - 1) == QChar::LineSeparator)
                    continue;
                QTextCursor c(doc);
                c.setPosition(b.position() + start + 1);
                if (isObject(c.charFormat()))
                    at = b.position() + start;
            }
            if (at < 0)
                break;
            QTextCursor c(doc);
            c.setPosition(at);
            c.insertText(QString(QChar::LineSeparator));
        }
    }
}

// The longest text (in characters) whose shaped lines are kept with its pages.
constexpr int kShapedTextLimit = 1'000'000;

// The engine's copy of a document and the device it is laid out against.
struct LaidOutText {
    LaidOutText(const PageMetrics &m, QTextDocument *d) : device(m), doc(d) {}
    MetricsDevice device;
    std::unique_ptr<QTextDocument> doc;
};

} // namespace

// A rich text being laid out: the engine's copy of the document, the device
// it is laid out against, and how far the pages have been made.
struct TPreviewPrinter::RichLayout {
    std::shared_ptr<QTextDocument> doc; // shares the life of its device (LaidOutText)
    QRect area;        // text area, page pixels
    QTextBlock next;   // first block not yet placed on a page
    int lastBand = -1; // last band (page-high strip of the document) that got a page
    bool progressive = false;
};

TPreviewPrinter::TPreviewPrinter(QPrinter *printer, QObject *parent) : QObject(parent), m_printer(printer)
{
    if (!m_printer) {
        m_ownPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer = m_ownPrinter.get();
    }
    // A printer of its own starts on the system's paper when no printer
    // names one (an installed printer's own paper is QPrinter's start); a
    // borrowed printer keeps the paper its owner gave it.
    if (m_ownPrinter && !printerInstalled())
        m_ownPrinter->setPageSize(systemPaper());
}

TPreviewPrinter::~TPreviewPrinter()
{
    // The canvas paints on a page: it ends before the pages go.
    m_canvas.reset();
}

bool TPreviewPrinter::printerInstalled()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

bool TPreviewPrinter::noPrinterNoticeDue()
{
    static bool told = false;
    return !std::exchange(told, true);
}

void TPreviewPrinter::readMetrics()
{
    m_printer->setPageOrientation(Orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    const bool toPdf = m_printer->outputFormat() == QPrinter::PdfFormat && !m_printer->outputFileName().isEmpty();
    PageMetrics m;
    m_metricsFromPrinter = false;
    if ((printerInstalled() || toPdf) && m_printer->isValid()) {
        m_printer->setFullPage(true);
        const int res = m_printer->resolution();
        m.dpiX = m.dpiY = res;
        m.paper = m_printer->pageLayout().fullRectPixels(res).size();
        m.offset = m_printer->pageLayout().paintRectPixels(res).topLeft();
        m_metricsFromPrinter = !m.paper.isEmpty() && res > 0;
    }
    if (!m_metricsFromPrinter) {
        // No printer: the screen's 96 dpi on the printer's paper (the
        // system's unless another was chosen in the printer setup).
        m = PageMetrics();
        const QSize paper = m_printer->pageLayout().fullRectPixels(m.dpiX).size();
        if (!paper.isEmpty())
            m.paper = paper;
    }
    if (Orientation == poLandscape && m.paper.width() < m.paper.height())
        m.paper.transpose();
    if (Orientation == poPortrait && m.paper.width() > m.paper.height())
        m.paper.transpose();
    m_metrics = m;
}

void TPreviewPrinter::status(const QString &msg, int page, TStatusType type)
{
    if (OnStatus)
        OnStatus(msg, page, type);
}

void TPreviewPrinter::BeginDoc()
{
    m_layout.reset();
    m_canvas.reset();
    m_pages.clear();
    m_open = true;
    // The pages of one document share the paper read here: a page of its
    // own size could not be printed in the one job anyway.
    readMetrics();
    NewPage();
}

void TPreviewPrinter::NewPage()
{
    if (!m_open)
        throw std::logic_error("NewPage outside an open document");
    QFont font = printFont(QStringLiteral("굴림체"), 9);
    QPen pen;
    QBrush brush(Qt::NoBrush);
    if (m_canvas) {
        font = m_canvas->font();
        pen = m_canvas->pen();
        brush = m_canvas->brush();
    }
    m_canvas.reset();
    m_pages.push_back(std::make_unique<TPrintPage>(m_metrics));
    m_canvas = std::make_unique<QPainter>(&m_pages.back()->picture());
    m_canvas->setFont(font);
    m_canvas->setPen(pen);
    m_canvas->setBrush(brush);
    m_used = false;
    status(QStringLiteral("%1 페이지를 작성중...").arg(PageCount()), PageCount(), stPageBuilt);
}

QPainter *TPreviewPrinter::Canvas()
{
    if (!m_open || !m_canvas)
        throw std::logic_error("BeginDoc 하기 전에 Canvas 는 없슴 ");
    m_used = true;
    return m_canvas.get();
}

void TPreviewPrinter::EndDoc()
{
    m_open = false;
    m_canvas.reset();
    if (!m_used && !m_pages.empty())
        m_pages.pop_back();
    status(QStringLiteral("페이지 작성 완료"), -1, stDocDone);
}

void TPreviewPrinter::AddPaintedPages(int count, const std::function<void(QPainter &, int)> &paint)
{
    m_layout.reset();
    m_canvas.reset();
    m_pages.clear();
    m_open = false;
    readMetrics();
    m_pages.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        m_pages.push_back(std::make_unique<TPrintPage>(m_metrics));
        m_pages.back()->setPainter([paint, i](QPainter &p) { paint(p, i); });
    }
    m_used = true;
    status(QStringLiteral("페이지 작성 완료"), -1, stDocDone);
    emit pageAdded(PageCount());
    emit layoutFinished();
}

const TPrintPage *TPreviewPrinter::GetPage(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[size_t(index)].get() : nullptr;
}

int TPreviewPrinter::UnitsToPixelsX(double inches) const
{
    return int(std::lround(m_metrics.dpiX * inches));
}

int TPreviewPrinter::UnitsToPixelsY(double inches) const
{
    return int(std::lround(m_metrics.dpiY * inches));
}

double TPreviewPrinter::PixelsToUnits(int pixelsX) const
{
    return double(pixelsX) / m_metrics.dpiX;
}

QRect TPreviewPrinter::textArea() const
{
    const int left = UnitsToPixelsX(TextOptions.MarginLeft);
    const int top = UnitsToPixelsY(TextOptions.MarginTop);
    const int right = m_metrics.paper.width() - UnitsToPixelsX(TextOptions.MarginRight);
    const int bottom = m_metrics.paper.height() - UnitsToPixelsY(TextOptions.MarginBottom);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TPreviewPrinter::DrawAlignedText(int y, TAlignment align, const QFont *font, const QString &text,
                                      const QColor *colour)
{
    QPainter *c = Canvas();
    const QFont kept = c->font();
    const QPen keptPen = c->pen();
    if (font)
        c->setFont(*font);
    if (colour)
        c->setPen(*colour);
    if (!text.isEmpty()) {
        const QFontMetrics fm = c->fontMetrics();
        const int w = fm.horizontalAdvance(text);
        int x = UnitsToPixelsX(TextOptions.MarginLeft);
        if (align == taRightJustify)
            x = m_metrics.paper.width() - UnitsToPixelsX(TextOptions.MarginRight) - w;
        else if (align == taCenter)
            x = m_metrics.paper.width() / 2 - w / 2;
        c->drawText(QRect(x, y, w, fm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine,
                    text);
    }
    c->setFont(kept);
    c->setPen(keptPen);
}

void TPreviewPrinter::DrawHeaderFooter(int pageNo)
{
    const TTextOptions &o = TextOptions;
    const int headerY = UnitsToPixelsY(o.HeaderMargin);
    const int footerY = m_metrics.paper.height() - UnitsToPixelsY(o.FooterMargin);
    DrawAlignedText(headerY, o.HeaderAlign, &o.HeaderFont, o.Header, &o.HeaderFontColor);
    DrawAlignedText(footerY, o.FooterAlign, &o.FooterFont, o.Footer, &o.FooterFontColor);
    if (o.PrintPageNumber == pnNone)
        return;
    DrawAlignedText(o.PrintPageNumber == pnTop ? headerY : footerY, o.PageNumAlign, &o.PageNumFont,
                    o.pageNumberText(pageNo), &o.PageNumFontColor);
}

void TPreviewPrinter::PrintRichEdit(const QTextDocument *source, bool progressive)
{
    BusyCursor busy;
    BeginDoc();
    auto layout = std::make_unique<RichLayout>();
    layout->progressive = progressive;
    layout->area = textArea();
    if (!source || layout->area.width() < 1 || layout->area.height() < 1) {
        // Nothing to lay out, or margins that leave no room for a line: one
        // page with its header and footer, never pages without end.
        DrawHeaderFooter(1);
        EndDoc();
        emit pageAdded(PageCount());
        emit layoutFinished();
        return;
    }
    // Laid out against the reference metrics, the printer's or the
    // screen's 96 dpi on the printer's paper; printing scales them. The pages
    // keep the copy, and the copy keeps its device.
    auto text = std::make_shared<LaidOutText>(m_metrics, source->clone());
    layout->doc = std::shared_ptr<QTextDocument>(text, text->doc.get());
    QTextDocument *doc = layout->doc.get();
    QPaintDevice *device = &text->device;
    // The printer itself when it gave the metrics: its fonts are measured
    // for paper, as Qt's own document printing measures them.
    if (m_metricsFromPrinter)
        device = m_printer;
    // Each change to the copy once it has its layout goes over the whole
    // document again, and with a page size starts laying it out again: the
    // copy is made ready first, gets its layout without a page size, and is
    // laid out once, when it gets the text area's size.
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    doc->setPageSize(QSizeF());
    // Largest picture that fits: the text area in the document's picture
    // units, with room for the line it stands on.
    const bool objects = fitDocument(
        doc, source, QSizeF(layout->area.width() * 96.0 / m_metrics.dpiX, layout->area.height() * 96.0 / m_metrics.dpiY * 0.95));
    doc->documentLayout()->setPaintDevice(device);
    if (objects)
        rtf::registerObjectHandler(doc);
    // Each line is shaped once: a block's layout keeps its glyphs for the
    // pages that draw it, where by default it drops them after the layout
    // and shapes the text again at every drawing of the page. They take
    // about 40 bytes a character, so a text of a few hundred pages keeps
    // them and a longer one is shaped again as it is drawn.
    if (doc->characterCount() <= kShapedTextLimit)
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            b.layout()->setCacheEnabled(true);
    doc->setPageSize(layout->area.size());
    if (objects)
        breakBeforeWrappedObjects(doc);
    // All pages at once: the whole document laid out in one pass costs less
    // than the layout made block by block as the pages ask for it.
    if (!progressive)
        doc->documentLayout()->documentSize();
    layout->next = doc->begin();
    // The page BeginDoc started waits for the first band with text.
    m_canvas.reset();
    m_open = false;
    m_layout = std::move(layout);
    if (progressive) {
        // The first page now; the step goes on from the event loop.
        layoutStep(1);
    } else {
        finishLayout();
    }
}

void TPreviewPrinter::finishLayout()
{
    if (m_layout)
        m_layout->doc->documentLayout()->documentSize();
    while (m_layout)
        layoutStep(1 << 30);
}

void TPreviewPrinter::addTextPage(int band)
{
    RichLayout &l = *m_layout;
    const int h = l.area.height();
    m_open = true;
    if (l.lastBand < 0)
        m_pages.clear(); // the page BeginDoc started: each page is recorded once, from its start
    NewPage();
    DrawHeaderFooter(PageCount());
    m_pages.back()->addText(l.doc, QRectF(0, double(band) * h, l.area.width(), h), l.area.topLeft());
    // The page is closed at once: the preview may show it while the next
    // ones are made.
    m_canvas.reset();
    m_open = false;
    m_used = true;
    l.lastBand = band;
    emit pageAdded(PageCount());
}

void TPreviewPrinter::layoutStep(int pages)
{
    RichLayout &l = *m_layout;
    QAbstractTextDocumentLayout *dl = l.doc->documentLayout();
    const double h = l.area.height();
    int made = 0;
    while (l.next.isValid() && made < pages) {
        const QTextBlock block = l.next;
        l.next = block.next();
        if (!visibleContent(block))
            continue;
        const QRectF r = dl->blockBoundingRect(block);
        const int first = std::max(int(std::floor(r.top() / h)), l.lastBand + 1);
        const int last = std::max(int(std::floor((r.bottom() - 0.5) / h)), int(std::floor(r.top() / h)));
        for (int band = first; band <= last; ++band) {
            addTextPage(band);
            ++made;
        }
    }
    if (!l.next.isValid()) {
        endLayout();
        return;
    }
    if (l.progressive)
        QTimer::singleShot(0, this, [this] {
            if (m_layout)
                layoutStep(4);
        });
}

void TPreviewPrinter::endLayout()
{
    const bool none = m_layout->lastBand < 0;
    if (none) {
        // An empty document: one page with header, footer and number.
        m_open = true;
        m_pages.clear();
        NewPage();
        DrawHeaderFooter(1);
        m_used = true;
    }
    m_open = true;
    m_used = true;
    EndDoc();
    // The document lives on in the pages; the layout is done.
    m_layout.reset();
    if (none)
        emit pageAdded(PageCount());
    emit layoutFinished();
}

void TPreviewPrinter::printOnLaidOutPaper(const PageMetrics &m)
{
    // The paper and orientation the pages were laid out on, whatever has
    // been set on the printer or in the options since (a print dialog's
    // properties, the page setup): what the preview showed is what prints,
    // a landscape page on a landscape page of a PDF file, never cut down to
    // a portrait one.
    QPrinter &p = *m_printer;
    const QSizeF laidOut(m.paper.width() * 72.0 / m.dpiX, m.paper.height() * 72.0 / m.dpiY);
    const bool landscape = laidOut.width() > laidOut.height();
    const QSizeF portrait = landscape ? laidOut.transposed() : laidOut;
    const QSizeF current = p.pageLayout().pageSize().size(QPageSize::Point);
    // A paper within a point of it is the same paper under its own name
    // (the one a printer knows it by).
    if (std::abs(current.width() - portrait.width()) > 1 || std::abs(current.height() - portrait.height()) > 1)
        p.setPageSize(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::FuzzyMatch));
    p.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool TPreviewPrinter::PrintPages(int fromIndex, int toIndex, int copies)
{
    finishLayout();
    fromIndex = std::max(fromIndex, 0);
    toIndex = std::min(toIndex, PageCount() - 1);
    if (fromIndex > toIndex || m_open)
        return false;
    BusyCursor busy;
    QPrinter &p = *m_printer;
    printOnLaidOutPaper(m_pages[size_t(fromIndex)]->metrics());
    p.setFullPage(true);
    p.setDocName(Title);
    QPainter painter;
    if (!painter.begin(&p))
        return false;
    bool first = true;
    for (int copy = 0; copy < std::max(copies, 1); ++copy) {
        for (int i = fromIndex; i <= toIndex; ++i) {
            if (!first && !p.newPage()) {
                painter.end();
                return false;
            }
            first = false;
            status(QStringLiteral("%1 페이지 인쇄중..").arg(i + 1), i + 1, stPagePrinted);
            const TPrintPage *page = m_pages[size_t(i)].get();
            painter.save();
            painter.scale(double(p.logicalDpiX()) / page->metrics().dpiX, double(p.logicalDpiY()) / page->metrics().dpiY);
            page->paint(painter);
            painter.restore();
        }
    }
    bool ok = painter.end();
    // A PDF file keeps the blanks of its text for copying and searching.
    if (ok && p.outputFormat() == QPrinter::PdfFormat && !p.outputFileName().isEmpty())
        ok = pdftext::nameBlanksInFile(p.outputFileName());
    status(QStringLiteral("인쇄 완료"), -1, stPrintDone);
    return ok;
}

bool TPreviewPrinter::PrintWithDialog(QWidget *parent)
{
    finishLayout();
    const int count = PageCount();
    if (count == 0 || m_open)
        return false;
    if (!printerInstalled() &&
        (m_printer->outputFormat() != QPrinter::PdfFormat || m_printer->outputFileName().isEmpty())) {
        // Said once a run: afterwards the printer stays set to the PDF file.
        if (noPrinterNoticeDue())
            ui::information(parent, QStringLiteral("설치된 프린터가 없습니다.\r"
                                                   "PDF 파일로 인쇄할 수 있습니다: 인쇄 창에서 저장할 파일 이름을 정하십시오."));
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        const QString name = Title.isEmpty() ? QStringLiteral("인쇄") : Title;
        m_printer->setOutputFileName(QDir::home().filePath(name + QStringLiteral(".pdf")));
    }
    // The pages were laid out on the printer's paper (chosen in the printer
    // setup, or a layout's). The print dialog puts another in its place:
    // Letter for a size of the user's own (an envelope as its label gives
    // it, a paper typed in mm), and a printer's default paper for a named
    // one; the pages are printed on the paper they were laid out on.
    const QPageLayout laidOut = m_printer->pageLayout();
    QPrintDialog dlg(m_printer, parent);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dlg.setMinMax(1, count);
    dlg.setFromTo(1, count);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    if (!m_printer->pageLayout().pageSize().isEquivalentTo(laidOut.pageSize()))
        m_printer->setPageLayout(laidOut);
    int from = 0;
    int to = count - 1;
    if (dlg.printRange() == QAbstractPrintDialog::PageRange && dlg.fromPage() > 0) {
        from = dlg.fromPage() - 1;
        to = std::max(dlg.toPage(), dlg.fromPage()) - 1;
    }
    // Copies are made once: by the print system when it can make them, else
    // here, all in the one job (a PDF file would otherwise be written over).
    const int copies = std::max(m_printer->copyCount(), 1);
    bool ok;
    if (m_printer->outputFormat() == QPrinter::NativeFormat && m_printer->supportsMultipleCopies()) {
        ok = PrintPages(from, to, 1);
    } else {
        m_printer->setCopyCount(1);
        ok = PrintPages(from, to, copies);
        m_printer->setCopyCount(copies);
    }
    if (!ok)
        ui::warning(parent, QStringLiteral("인쇄를 시작할 수 없습니다.\r프린터나 출력 파일을 확인하십시오."));
    return ok;
}
