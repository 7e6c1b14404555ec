/*
 * Lets the user pick a printer or PDF output, a paper and an orientation, and writes them into a
 * QPrinter owned by the caller. The constructor selects the entries that match the printer's
 * present settings. Every later change of printer goes through PrinterComboChange, which refreshes
 * the details and has fillPapers rebuild the paper list. OKButClick is the one place that writes
 * to the QPrinter, so leaving the dialog any other way keeps it as it was.
 */
#include "printing/preview/printersetup.h"

#include "ui_TPrinterSetupForm.h"

#include "platform/help.h"
#include "printing/text/systempaper.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace {

// The papers offered for the PDF file, or for a printer that names none.
QList<QPageSize> commonPapers()
{
    // The order matters: A4 comes first, so it is what gets selected when neither the wanted paper
    // nor the fallback is in this list.
    QList<QPageSize> out;
    for (QPageSize::PageSizeId id : {QPageSize::A4, QPageSize::A3, QPageSize::A5, QPageSize::JisB4, QPageSize::JisB5,
                                     QPageSize::Letter, QPageSize::Legal})
        out.append(QPageSize(id));
    return out;
}

QString stateText(QPrinter::PrinterState state)
{
    switch (state) {
    case QPrinter::Idle: return QStringLiteral("준비");
    case QPrinter::Active: return QStringLiteral("인쇄 중");
    case QPrinter::Aborted: return QStringLiteral("중지됨");
    case QPrinter::Error: return QStringLiteral("오류");
    }
    return QString();
}

} // namespace

TPrinterSetupForm::TPrinterSetupForm(QPrinter &printer, QWidget *parent)
    : QDialog(parent), ui(new Ui::TPrinterSetupForm), m_printer(printer)
{
    ui->setupUi(this);
    setProperty("HelpContext", 6950);
    installHelpKey(this);
    // Each installed printer by its name, the system's default first chosen
    // unless the program's printer already prints elsewhere. The PDF file
    // is offered when no printer is installed, and shown when it is what
    // the printer writes now (chosen in a print dialog).
    const QStringList names = QPrinterInfo::availablePrinterNames();
    // The name is stored as item data too, because empty data is what marks the PDF entry.
    for (const QString &name : names)
        ui->PrinterCombo->addItem(name, name);
    const bool toPdf = printer.outputFormat() == QPrinter::PdfFormat;
    if (names.isEmpty() || toPdf)
        ui->PrinterCombo->addItem(QStringLiteral("PDF 파일"), QString());
    // The PDF entry is the last one: with two printers it has index 2, which is count 3 minus 1. A
    // printer name not in the list gives -1 and falls through to the default printer, then to
    // entry 0.
    int current = toPdf ? ui->PrinterCombo->count() - 1 : int(names.indexOf(printer.printerName()));
    if (current < 0)
        current = std::max(int(names.indexOf(QPrinterInfo::defaultPrinterName())), 0);
    ui->PrinterCombo->setCurrentIndex(current);
    (printer.pageLayout().orientation() == QPageLayout::Landscape ? ui->LandBut : ui->PortBut)->setChecked(true);
    PrinterComboChange();

    // Connected only after the first fill. Adding the first item already moves the index from -1
    // to 0, and a slot run then would use up the opening pass, which is recognised by m_papers
    // being empty.
    connect(ui->PrinterCombo, &QComboBox::currentIndexChanged, this, &TPrinterSetupForm::PrinterComboChange);
    connect(ui->OKBut, &QPushButton::clicked, this, &TPrinterSetupForm::OKButClick);
}

TPrinterSetupForm::~TPrinterSetupForm()
{
    delete ui;
}

bool TPrinterSetupForm::isPdfEntry(int index) const
{
    return index >= 0 && ui->PrinterCombo->itemData(index).toString().isEmpty();
}

void TPrinterSetupForm::PrinterComboChange()
{
    // fillPapers never leaves m_papers empty, so emptiness marks the first call. On later calls
    // m_papers and the paper box still hold the previous printer's list here, which is how the
    // chosen paper is found.
    const int index = ui->PrinterCombo->currentIndex();
    if (isPdfEntry(index)) {
        ui->StatusText->setText(QStringLiteral("준비"));
        ui->TypeText->setText(QStringLiteral("PDF 파일"));
        ui->WhereText->setText(QStringLiteral("인쇄할 때 저장할 파일 이름을 정합니다."));
        ui->CommentText->setText(QPrinterInfo::availablePrinterNames().isEmpty()
                                     ? QStringLiteral("설치된 프린터가 없어 PDF 파일로 인쇄합니다.")
                                     : QString());
    } else {
        const QPrinterInfo info = QPrinterInfo::printerInfo(ui->PrinterCombo->itemData(index).toString());
        ui->StatusText->setText(stateText(info.state()));
        ui->TypeText->setText(info.makeAndModel());
        ui->WhereText->setText(info.location());
        ui->CommentText->setText(info.description());
    }
    // On opening, the printer's own paper; afterwards the one chosen.
    fillPapers(m_papers.isEmpty() ? m_printer.pageLayout().pageSize() : m_papers.value(ui->PaperCombo->currentIndex()),
               m_papers.isEmpty());
}

void TPrinterSetupForm::fillPapers(const QPageSize &keep, bool keepUnlisted)
{
    const int index = ui->PrinterCombo->currentIndex();
    QList<QPageSize> papers;
    QPageSize fallback = systemPaper();
    if (!isPdfEntry(index)) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(ui->PrinterCombo->itemData(index).toString());
        papers = info.supportedPageSizes();
        if (info.defaultPageSize().isValid())
            fallback = info.defaultPageSize();
    }
    if (papers.isEmpty())
        papers = commonPapers();
    // The paper shown stays when this printer has it. The printer's own
    // paper, when the list does not hold it, is an entry of its own, so that
    // confirming the dialog unchanged never changes the paper.
    int chosen = -1;
    // isEquivalentTo compares sizes, not names, so a paper is found again under another printer's
    // name for it.
    for (int i = 0; i < papers.size() && chosen < 0; ++i)
        if (keep.isValid() && papers[i].isEquivalentTo(keep))
            chosen = i;
    // Skipped after a change of printer: with A3 chosen and a new printer listing only A4 and
    // Letter, A3 is dropped and the fallback decides.
    if (chosen < 0 && keep.isValid() && keepUnlisted) {
        papers.append(keep);
        chosen = int(papers.size()) - 1;
    }
    for (int i = 0; i < papers.size() && chosen < 0; ++i)
        if (papers[i].isEquivalentTo(fallback))
            chosen = i;
    // Stored in the same order as the box is filled, since a box index is used directly as an
    // index into m_papers.
    m_papers = papers;
    const QSignalBlocker block(ui->PaperCombo);
    ui->PaperCombo->clear();
    for (const QPageSize &p : papers)
        ui->PaperCombo->addItem(p.name());
    ui->PaperCombo->setCurrentIndex(std::max(chosen, 0));
}

void TPrinterSetupForm::OKButClick()
{
    const int index = ui->PrinterCombo->currentIndex();
    if (isPdfEntry(index)) {
        m_printer.setOutputFormat(QPrinter::PdfFormat);
    } else {
        const QString name = ui->PrinterCombo->itemData(index).toString();
        // Confirming the same printer calls neither setter. Otherwise the native format is set
        // before the name.
        if (m_printer.outputFormat() != QPrinter::NativeFormat || m_printer.printerName() != name) {
            m_printer.setOutputFormat(QPrinter::NativeFormat);
            m_printer.setPrinterName(name);
        }
    }
    // Paper and orientation follow the choice of printer, so that they have the last word on its
    // page layout.
    if (const int paper = ui->PaperCombo->currentIndex(); paper >= 0 && paper < m_papers.size())
        m_printer.setPageSize(m_papers[paper]);
    m_printer.setPageOrientation(ui->LandBut->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    accept();
}

int PrinterSetup(QPrinter &printer, QWidget *parent)
{
    TPrinterSetupForm form(printer, parent);
    // Blocks until the dialog closes; QDialog::Accepted means the printer now holds the choice.
    return form.exec();
}
