#pragma once
// TPreviewPrinter: the text print engine. It lays text out on pages held in
// memory (the page list of pages.h), each page laid out against the
// reference metrics of the program's printer, so that what the preview shows
// is what the printer receives; draws a header line, a footer line and a
// page number on every page; lays rich text out page by page inside the
// margins; and prints a range of pages as one print job.
//
// It never shows a window of its own except the system print dialog
// (PrintWithDialog); the preview and the page setup dialog are
// printing/preview. It owns its pages and the documents they show; it
// borrows the program's QPrinter.
//
// States: closed (no document open; the page list holds the last document)
// and open (BeginDoc .. EndDoc: pages are added and drawn). A rich text laid
// out with PrintRichEdit(doc, true) goes on adding pages after the call
// returns, from the event loop, while layoutPending(); pageAdded() tells each
// new page and layoutFinished() the end, so that a preview can show the
// first page at once. Printing finishes the layout first.
//
// Faults it guards against: content taller or wider than the text area
// (pictures) is scaled down to fit, never cut off; no page holds only a header
// and a footer (pages without text are not made, except the one page of an
// empty document); copies are made once each (by the print system when it
// can, else by the engine, never by both).

#include "printing/text/pages.h"
#include "printing/text/textoptions.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QColor;
class QPainter;
class QPrinter;
class QTextDocument;
class QWidget;

// Kinds of progress reports (OnStatus).
enum TStatusType { stPageBuilt = 0, stPagePrinted = 1, stDocDone = 2, stPrintDone = 3 };

class TPreviewPrinter : public QObject
{
    Q_OBJECT
public:
    // printer: the program's printer, borrowed; none makes one of its own.
    explicit TPreviewPrinter(QPrinter *printer = nullptr, QObject *parent = nullptr);
    ~TPreviewPrinter() override;

    QPrinter *printer() const { return m_printer; }

    // ---- Options -----------------------------------------------------------
    TOrientation Orientation = poPortrait;
    QString Title;                  // document name of the print job
    TTextOptions TextOptions;
    bool ShowGrid = false;          // the preview opens with its margin lines
    TZoomOption ZoomOption = zoFitToPage;
    int ZoomVal = 100;
    // Progress: message, page number (-1 when none), kind.
    std::function<void(const QString &, int, TStatusType)> OnStatus;

    // Whether a printer is installed on the system. Without one the pages are
    // laid out at 96 dpi on the printer's paper, the system's (systempaper.h)
    // unless another was chosen (or at the printer's own resolution once it
    // writes a PDF file), and printing offers the PDF file.
    static bool printerInstalled();
    // True the first time it is asked in a run: the notice that no printer
    // is installed is given once, whichever print comes first.
    static bool noPrinterNoticeDue();

    // ---- Document building ---------------------------------------------------
    void BeginDoc();
    void NewPage();
    // The painter of the current page (page pixels); marks the page used.
    // Throws std::logic_error outside an open document.
    QPainter *Canvas();
    void EndDoc();
    // A document of count pages painted on demand: page i is drawn by
    // paint(painter in page pixels, i) each time it is shown or printed,
    // so the first is there at once however many there are (a band report).
    void AddPaintedPages(int count, const std::function<void(QPainter &, int)> &paint);
    bool documentOpen() const { return m_open; }

    int PageCount() const { return int(m_pages.size()); }
    const TPrintPage *GetPage(int index) const;
    // Metrics of the reference device of the current (or last) document.
    const PageMetrics &metrics() const { return m_metrics; }
    // Reads them again from the printer (its paper or orientation may have
    // changed); not while a document is open.
    void refreshMetrics()
    {
        if (!m_open)
            readMetrics();
    }

    int UnitsToPixelsX(double inches) const;
    int UnitsToPixelsY(double inches) const;
    double PixelsToUnits(int pixelsX) const;

    // ---- Drawing ----------------------------------------------------------
    // One line whose top is at page pixel row y; font null keeps the canvas
    // font, colour null the canvas pen.
    void DrawAlignedText(int y, TAlignment align, const QFont *font, const QString &text,
                         const QColor *colour = nullptr);
    // Header, footer and page number of page pageNo (counted from 1).
    void DrawHeaderFooter(int pageNo);
    // Lays doc out on pages (the pages keep a copy; doc is not changed). With
    // progressive the first page is made before it returns and the others
    // from the event loop.
    void PrintRichEdit(const QTextDocument *doc, bool progressive = false);
    bool layoutPending() const { return m_layout != nullptr; }
    // Lays out what is left of a progressive layout now.
    void finishLayout();
    // The text area of the current metrics, in page pixels.
    QRect textArea() const;

    // ---- Output ------------------------------------------------------------
    // The system print dialog; prints the chosen range. False when the user
    // cancelled or the job could not be started. Without an installed
    // printer it says so and offers a PDF file.
    bool PrintWithDialog(QWidget *parent);
    // Prints pages from..to (counted from 0) in one job, copies times over
    // (one job: the copies follow each other in it), on the paper and in the
    // orientation they were laid out on. False when the printer could not
    // start the job.
    bool PrintPages(int fromIndex, int toIndex, int copies = 1);

signals:
    void pageAdded(int pageCount);
    void layoutFinished();

private:
    struct RichLayout;
    void readMetrics();
    void printOnLaidOutPaper(const PageMetrics &m);
    void status(const QString &msg, int page, TStatusType type);
    void layoutStep(int pages);
    void addTextPage(int band);
    void endLayout();

    QPrinter *m_printer = nullptr;
    std::unique_ptr<QPrinter> m_ownPrinter;
    std::vector<std::unique_ptr<TPrintPage>> m_pages;
    std::unique_ptr<QPainter> m_canvas;
    PageMetrics m_metrics;
    bool m_open = false;
    bool m_used = false;
    bool m_metricsFromPrinter = false; // m_metrics are the printer's own
    std::unique_ptr<RichLayout> m_layout;
};
