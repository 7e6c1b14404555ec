// The program's one printer and the colours of printed text: 프린터 설정
// chooses the printer, paper and orientation (a cancel changes nothing);
// memo, record and layout prints all go to that printer, and a layout's own
// paper is on it for the layout's print only; the header, footer and page
// number print in their colours, and a layout's title in its colour.

#include "../cardfile/windows/modal.h"
#include "pdf_fixture.h"
#include "pen_recorder.h"
#include "report/report_fixture.h"

#include "platform/paths.h"
#include "printing/commands/textprintcommands.h"
#include "printing/layoutui/Uprint.h"
#include "printing/preview/prevform.h"
#include "printing/preview/printersetup.h"
#include "printing/report/layoutprint.h"

#include "ui_TPrinterSetupForm.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTest>
#include <QTextDocument>

namespace {

const char *kLayout = "TB1\r\nTF굴림체;16;clRed;B;\r\nDB0\r\nTC빨간제목\r\nQP0\r\nLM20\r\nRM20\r\nTM20\r\nBM20\r\n"
                      "SD9\r\nHT100\r\nDTNAME;10;20;굴림체;10;clBlack;좌;150;20;투;\r\n";

// Runs act on the next modal window of class T once it is the one up.
template <class T>
void onNextModalOf(std::function<void(T *)> act, int triesLeft = 300)
{
    QTimer::singleShot(10, [act, triesLeft] {
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget())) {
            act(w);
            return;
        }
        if (triesLeft > 0)
            onNextModalOf<T>(act, triesLeft - 1);
    });
}

// The page size of a PDF's first page in millimetres (pdfinfo).
QSizeF pdfPageMm(const QString &file)
{
    const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)"))
                       .match(pdf::run(QStringLiteral("pdfinfo"), {file}));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) * 25.4 / 72 : QSizeF();
}

bool near(const QSizeF &a, const QSizeF &b)
{
    return qAbs(a.width() - b.width()) < 1 && qAbs(a.height() - b.height()) < 1;
}

} // namespace

class PrinterTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    cardfile::CardFile session;

public:
    PrinterTest() { m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("KEEP_PDF")); }

private slots:
    void initTestCase()
    {
        qputenv("ORDALIN_HOME", QFile::encodeName(m_dir.path()));
        paths::setProgramDir(m_dir.path());
        QDir(m_dir.path()).mkpath(QStringLiteral("cards"));
        const QString path = makeCardFile(m_dir.filePath(QStringLiteral("cards")), 3);
        QVERIFY(!path.isEmpty());
        QCOMPARE(session.open(path), cardfile::CardFile::OpenResult::Opened);
    }
    void cleanupTestCase() { session.close(); }

    // The main window's 프린터 설정: every installed printer is offered
    // (with none, the PDF file alone); a cancel changes nothing; on OK the
    // printer takes the paper and orientation, and memo and record prints
    // the orientation.
    void printerSetupChoosesThePrinter()
    {
        TextPrintCommands commands;
        QPrinter &printer = commands.printer();
        const QPageLayout before = printer.pageLayout();
        QStringList offered;
        onNextModalOf<TPrinterSetupForm>([&offered](TPrinterSetupForm *f) {
            for (int i = 0; i < f->ui->PrinterCombo->count(); ++i)
                offered << f->ui->PrinterCombo->itemText(i);
            f->ui->LandBut->setChecked(true);
            f->ui->CancelBut->click();
        });
        commands.printerSetup(nullptr);
        QVERIFY(printer.pageLayout().isEquivalentTo(before));
        QCOMPARE(commands.PreviewPrinter1().Orientation, poPortrait);
        const QStringList installed = QPrinterInfo::availablePrinterNames();
        if (installed.isEmpty())
            QCOMPARE(offered, QStringList{QStringLiteral("PDF 파일")});
        else
            QCOMPARE(offered, installed);

        // Printing to the PDF file (as a print dialog may have set it), it
        // stays chosen; A5 across.
        printer.setOutputFormat(QPrinter::PdfFormat);
        onNextModalOf<TPrinterSetupForm>([](TPrinterSetupForm *f) {
            if (!f->isPdfEntry(f->ui->PrinterCombo->currentIndex()))
                return f->reject();
            for (int i = 0; i < f->papers().size(); ++i)
                if (f->papers()[i].isEquivalentTo(QPageSize(QPageSize::A5)))
                    f->ui->PaperCombo->setCurrentIndex(i);
            f->ui->LandBut->setChecked(true);
            f->ui->OKBut->click();
        });
        commands.printerSetup(nullptr);
        QCOMPARE(printer.outputFormat(), QPrinter::PdfFormat);
        QVERIFY(printer.pageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::A5)));
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
        QCOMPARE(commands.PreviewPrinter1().Orientation, poLandscape);
    }

    // Memo, record and layout prints go to the one printer and its paper;
    // the header, footer and page number come out in their colours, the
    // layout's title in its own, and the layout's paper leaves the printer
    // with the layout's print.
    void everyPrintGoesToTheOnePrinter()
    {
        TextPrintCommands commands;
        commands.showPreview = false;
        QPrinter &printer = commands.printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A5));
        printer.setPageOrientation(QPageLayout::Landscape);
        TPreviewPrinter &pp = commands.PreviewPrinter1();
        pp.Orientation = poLandscape;
        report::LayoutPrint layouts(session, printer);
        QCOMPARE(&layouts.printer(), &printer);
        QCOMPARE(pp.printer(), &printer);
        const QSizeF a5across(210, 148);

        TTextOptions &o = pp.TextOptions;
        o.Header = QStringLiteral("머리말");
        o.Footer = QStringLiteral("꼬리말");
        o.PageNumText = QStringLiteral("##쪽");
        o.PrintPageNumber = pnTop;
        o.PageNumAlign = taRightJustify;
        o.HeaderAlign = taLeftJustify;
        o.HeaderFontColor = QColor(Qt::red);
        o.FooterFontColor = QColor(0, 128, 0);
        o.PageNumFontColor = QColor(Qt::blue);
        QTextDocument memo;
        memo.setPlainText(QStringLiteral("본문"));
        const QString memoPdf = m_dir.filePath(QStringLiteral("memo.pdf"));
        printer.setOutputFileName(memoPdf);
        commands.printMemo(nullptr, memo, QFont());
        QVERIFY(pp.PrintPages(0, 0));
        QVERIFY(near(pdfPageMm(memoPdf), a5across));

        // The pen each line is drawn in, and the page as printed.
        PenRecorder pens;
        {
            QPainter p(&pens);
            pp.GetPage(0)->paint(p);
        }
        QCOMPARE(pens.colourOf(QStringLiteral("머리말")), QColor(Qt::red));
        QCOMPARE(pens.colourOf(QStringLiteral("꼬리말")), QColor(0, 128, 0));
        QCOMPARE(pens.colourOf(QStringLiteral("1쪽")), QColor(Qt::blue));
        if (pdf::canRender()) {
            const QImage page = pdf::render(memoPdf, 1, 150);
            const auto ws = pdf::words(memoPdf, 1);
            for (const auto &[word, colour] : {std::pair{QStringLiteral("머리말"), QColor(Qt::red)},
                                               {QStringLiteral("꼬리말"), QColor(0, 128, 0)},
                                               {QStringLiteral("1쪽"), QColor(Qt::blue)}}) {
                const pdf::Word *w = pdf::find(ws, word);
                QVERIFY2(w && pdf::wordShows(page, 150, *w, colour), qPrintable(word));
            }
            const pdf::Word *body = pdf::find(ws, QStringLiteral("본문"));
            QVERIFY(body && !pdf::wordShows(page, 150, *body, Qt::red));
        }

        const QString recordPdf = m_dir.filePath(QStringLiteral("record.pdf"));
        printer.setOutputFileName(recordPdf);
        commands.printRecord(nullptr, {{QStringLiteral("이름"), QStringLiteral("홍길동")}}, memo);
        QVERIFY(pp.PrintPages(0, 0));
        QVERIFY(pdf::pageText(recordPdf, 1).contains(QStringLiteral("홍길동")));
        QVERIFY(near(pdfPageMm(recordPdf), a5across));

        // The layout print through its command: the chooser, then the
        // preview, from which the pages are printed.
        Tfmprint &chooser = *layouts.chooser();
        const layout::Owner owner = chooser.owner();
        QVERIFY(layouts.store().add({cp("빨간 제목"), owner.key, owner.folder, cp(kLayout)}) != 0);
        const QString layoutPdf = m_dir.filePath(QStringLiteral("layout.pdf"));
        printer.setOutputFileName(layoutPdf);
        const QPrinter *previewed = nullptr;
        bool printed = false;
        onNextModalOf<TPreviewForm>([&previewed, &printed](TPreviewForm *f) {
            previewed = f->OwnerPrinter->printer();
            printed = f->OwnerPrinter->PrintPages(0, f->OwnerPrinter->PageCount() - 1);
            f->close();
        });
        QTimer::singleShot(0, &chooser, [&chooser] { chooser.GridDblClick(); });
        layouts.printThroughLayout(nullptr, false);
        QCOMPARE(previewed, &printer);
        QVERIFY(printed);
        QVERIFY(near(pdfPageMm(layoutPdf), QSizeF(210, 297)));
        if (pdf::canRender()) {
            const auto ws = pdf::words(layoutPdf, 1);
            const pdf::Word *title = pdf::find(ws, QStringLiteral("빨간제목"));
            QVERIFY(title && pdf::wordShows(pdf::render(layoutPdf, 1, 150), 150, *title, Qt::red));
        }
        // The printer's own paper is back for the next memo print.
        QVERIFY(printer.pageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::A5)));
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
        printer.setOutputFileName(memoPdf);
        commands.printMemo(nullptr, memo, QFont());
        QVERIFY(pp.PrintPages(0, 0));
        QVERIFY(near(pdfPageMm(memoPdf), a5across));
    }
};

QTEST_MAIN(PrinterTest)
#include "printer_qtest.moc"
