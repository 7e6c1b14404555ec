/*
 * Takes a stored layout from the chooser to a shown report. The chosen layout's text becomes a
 * ReportSetup, the open card file becomes a record source, and both go into a BandReport that is
 * handed to showReport. A step that fails, is cancelled or finds nothing to print ends the run
 * before that. By default showReport lends the printer to a text print engine, fills it with pages
 * painted on demand and opens the preview. Setup, records and report are locals of run(), so a
 * showReport must be done painting when it returns.
 */
#include "printing/report/layoutprint.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/editguard.h"
#include "cardfile/model/engineerror.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "printing/layoutui/Uprint.h"
#include "printing/report/bandreport.h"
#include "printing/report/records.h"
#include "printing/preview/prevform.h"
#include "printing/text/pages.h"
#include "printing/text/prevprinter.h"

namespace report {

namespace {

// What a layout print sets on the program's printer, put back when the
// print is over (also when it ends in a failure): the printer chosen stays,
// its paper, paper source and document name return.
class KeptPrinterSettings
{
public:
    explicit KeptPrinterSettings(QPrinter &printer)
        : m_printer(printer), m_layout(printer.pageLayout()), m_source(printer.paperSource()), m_name(printer.docName())
    {
    }
    ~KeptPrinterSettings()
    {
        m_printer.setPageLayout(m_layout);
        m_printer.setPaperSource(m_source);
        m_printer.setDocName(m_name);
    }
    KeptPrinterSettings(const KeptPrinterSettings &) = delete;
    KeptPrinterSettings &operator=(const KeptPrinterSettings &) = delete;

private:
    QPrinter &m_printer;
    QPageLayout m_layout;
    QPrinter::PaperSource m_source;
    QString m_name;
};

} // namespace

LayoutPrint::LayoutPrint(cardfile::CardFile &session, QPrinter &printer) : m_session(session), m_printer(printer)
{
    showReport = [this](const BandReport &r, QWidget *parent) {
        // Declared before the engine and so destroyed after it: the printer gets its own settings
        // back only once the engine that uses it is gone, also when Preview throws.
        const KeptPrinterSettings kept(m_printer);
        TPreviewPrinter engine(&m_printer);
        toPages(r, engine);
        Preview(engine, parent);
    };
}

LayoutPrint::~LayoutPrint()
{
    delete m_chooser.data();
}

void LayoutPrint::toPages(const BandReport &report, TPreviewPrinter &engine)
{
    const ReportSetup &s = report.setup();
    QPrinter *printer = engine.printer();
    printer->setPageLayout(s.pageLayout());
    printer->setPaperSource(s.paperSource == 1 ? QPrinter::Tractor : QPrinter::Upper);
    printer->setDocName(s.titleText);
    engine.Title = s.titleText;
    const QSizeF page = s.pageMm();
    // Taken from the turned page, not from the landscape flag: a 297 x 210 mm paper with landscape
    // off still counts as landscape, and a square page as portrait.
    engine.Orientation = page.width() > page.height() ? poLandscape : poPortrait;
    // The function keeps references to report and engine, so both must live as long as the pages
    // can be painted. The metrics device gives paintPage the engine's resolution, because the
    // painter's coordinates are page pixels whatever device it draws on.
    engine.AddPaintedPages(report.pageCount(), [&report, &engine](QPainter &p, int index) {
        const MetricsDevice reference(engine.metrics());
        report.paintPage(p, reference, index);
    });
}

Tfmprint *LayoutPrint::chooser(QWidget *parent)
{
    // Noted before the attempt, so a store that failed to open is not tried again; run() then
    // shows its lastError each time the command is used.
    if (!m_storeTried) {
        m_storeTried = true;
        m_store.open(paths::programDir());
    }
    // The pointer empties itself when a parent window deletes the chooser, and the next call makes
    // a new one. An existing chooser keeps its first parent.
    if (!m_chooser)
        m_chooser = new Tfmprint(m_session, m_store, parent);
    return m_chooser;
}

void LayoutPrint::printThroughLayout(QWidget *parent, bool designing)
{
    try {
        run(parent, designing);
    } catch (const std::exception &e) {
        // Nothing may cross the event loop: an unexpected failure is told.
        ui::warning(parent, QStringLiteral("인쇄하지 못했습니다.\n") + exceptionText(e));
    }
}

void LayoutPrint::run(QWidget *parent, bool designing)
{
    if (designing)
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(m_session, &why)) {
        ui::information(parent, why);
        return;
    }
    if (!m_session.isOpen())
        return;
    Tfmprint *c = chooser(parent);
    if (!m_store.isOpen()) {
        ui::warning(parent, m_store.lastError());
        return;
    }
    if (c->exec() != QDialog::Accepted || c->listEmpty())
        return;
    layout::StoredLayout stored;
    if (!m_store.read(c->chosenRecNo(), &stored)) {
        ui::warning(parent, m_store.lastError());
        return;
    }
    ReportSetup setup;
    QString error;
    if (!setupReport(stored.text, paths::programDir(), &setup, &error)) {
        ui::warning(parent, error);
        return;
    }
    const CardFileRecords records(m_session);
    const BandReport report(setup, records);
    if (report.pageCount() == 0) {
        ui::information(parent, QStringLiteral("인쇄할 자료가 없습니다."));
        return;
    }
    showReport(report, parent);
}

} // namespace report
