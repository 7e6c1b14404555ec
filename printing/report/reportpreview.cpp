/*
 * Shows a band report in a dialog, one page at a time, and prints it. The page buttons all go
 * through showPage, which limits the page number, paints that page into a fresh image and sets the
 * label and buttons to match. Printing does not reuse those images: printClick paints the chosen
 * pages again at the resolution of a printer it creates itself. The report is held by reference
 * and must outlive the dialog.
 */
#include "printing/report/reportpreview.h"

#include "printing/report/bandreport.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace report {

ReportPreview::ReportPreview(const BandReport &report, QWidget *parent) : QDialog(parent), m_report(report)
{
    setWindowTitle(QStringLiteral("인쇄 미리보기"));
    setObjectName(QStringLiteral("reportPreview"));
    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    FirstBtn = new QPushButton(QStringLiteral("처음"), this);
    PriorBtn = new QPushButton(QStringLiteral("이전"), this);
    NextBtn = new QPushButton(QStringLiteral("다음"), this);
    LastBtn = new QPushButton(QStringLiteral("끝"), this);
    PageLabel = new QLabel(this);
    PrintBtn = new QPushButton(QStringLiteral("인쇄"), this);
    CloseBtn = new QPushButton(QStringLiteral("닫기"), this);
    for (QWidget *w : std::initializer_list<QWidget *>{FirstBtn, PriorBtn, NextBtn, LastBtn, PageLabel})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(PrintBtn);
    bar->addWidget(CloseBtn);
    top->addLayout(bar);
    // Made without a parent because the scroll area takes ownership in setWidget.
    PageView = new QLabel;
    PageView->setAlignment(Qt::AlignCenter);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(PageView);
    m_scroll->setWidgetResizable(true);
    m_scroll->setBackgroundRole(QPalette::Dark);
    top->addWidget(m_scroll, 1);

    connect(FirstBtn, &QPushButton::clicked, this, [this] { showPage(0); });
    connect(PriorBtn, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(NextBtn, &QPushButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(LastBtn, &QPushButton::clicked, this, [this] { showPage(m_report.pageCount() - 1); });
    connect(PrintBtn, &QPushButton::clicked, this, &ReportPreview::printClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    resize(900, 860);
    showPage(0);
}

void ReportPreview::showPage(int page)
{
    const int count = m_report.pageCount();
    // The buttons may ask for a page outside the report: of 5 pages, -1 becomes 0 and 5 becomes 4.
    // The inner max keeps the upper bound from falling below 0 when there are no pages.
    m_page = std::clamp(page, 0, std::max(0, count - 1));
    // A page at screen size: 96 dots per inch.
    const QSizeF mm = m_report.setup().pageMm();
    // About 3779.5 dots per metre, so a 210 x 297 mm page becomes an image of 793 x 1122 pixels.
    const double dpm = 96 / 0.0254;
    QImage img(QSize(int(mm.width() / 1000 * dpm), int(mm.height() / 1000 * dpm)), QImage::Format_RGB32);
    // paintPage scales by the resolution of the device it is given, so the image must carry the
    // one its size was computed from.
    img.setDotsPerMeterX(int(dpm));
    img.setDotsPerMeterY(int(dpm));
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    m_report.paintPage(p, img, m_page);
    p.end();
    PageView->setPixmap(QPixmap::fromImage(img));
    PageLabel->setText(QStringLiteral("%1 / %2 쪽").arg(m_page + 1).arg(count));
    FirstBtn->setEnabled(m_page > 0);
    PriorBtn->setEnabled(m_page > 0);
    NextBtn->setEnabled(m_page + 1 < count);
    LastBtn->setEnabled(m_page + 1 < count);
}

void ReportPreview::printClick()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_report.setup().pageLayout());
    // Puts the painter's origin at the corner of the paper instead of the printable area, which is
    // where paintPage expects it; the report adds its own margins.
    printer.setFullPage(true);
    printer.setPaperSource(m_report.setup().paperSource == 1 ? QPrinter::Tractor : QPrinter::Upper);
    printer.setDocName(m_report.setup().titleText);
    printer.setFromTo(1, m_report.pageCount());
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, m_report.pageCount());
    if (dialog.exec() != QDialog::Accepted)
        return;
    int from = printer.fromPage(), to = printer.toPage();
    // Both are 0 when the dialog set no page range, which means the whole report.
    if (from == 0 && to == 0) {
        from = 1;
        to = m_report.pageCount();
    }
    QPainter p;
    if (!p.begin(&printer))
        return;
    for (int i = from; i <= to; ++i) {
        // begin() has already opened the first sheet, so a new one is needed only between pages.
        if (i > from)
            printer.newPage();
        // The printer counts pages from 1 and the report from 0: a range of 2 to 4 paints 1, 2 and
        // 3.
        m_report.paintPage(p, printer, i - 1);
    }
    p.end();
}

} // namespace report
