// The text print engine: its page list, header, footer and page numbers,
// rich text split into pages, printing to PDF and read back.

#include "../cardfile/windows/modal.h"
#include "pdf_fixture.h"
#include "printing/text/pdftext.h"
#include "printing/text/prevprinter.h"
#include "printing/text/systempaper.h"
#include "platform/inputmode.h"
#include "platform/ui.h"

#include <QApplication>
#include <QLineEdit>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include <functional>
#include <stdexcept>

class PrintEngineTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
public:
    PrintEngineTest() { m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("KEEP_PDF")); }
private:

    // A printer writing a Letter PDF at 300 dpi, margins of the options.
    std::unique_ptr<QPrinter> pdfPrinter(const QString &name)
    {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(m_dir.filePath(name));
        p->setPageSize(QPageSize(QPageSize::Letter));
        p->setResolution(300);
        return p;
    }

    static QTextDocument *lines(int count, const QString &word = QStringLiteral("줄"))
    {
        auto *doc = new QTextDocument;
        QString text;
        for (int i = 1; i <= count; ++i)
            text += QStringLiteral("%1%2 가나다 text\n").arg(word).arg(i);
        doc->setPlainText(text);
        QFont f(QStringLiteral("NanumGothic"));
        f.setPointSize(12);
        doc->setDefaultFont(f);
        return doc;
    }

private slots:
    // The Korean font names of headers and footers are drawn with the fonts
    // the program maps them to at start-up, whatever else the machine has.
    void initTestCase() { ui::installFontSubstitutions(); }

    void documentLifecycle()
    {
        TPreviewPrinter pp;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, pp.Canvas());
        try {
            pp.Canvas();
        } catch (const std::logic_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("BeginDoc 하기 전에 Canvas 는 없슴 "));
        }
        // A page started and never drawn on is dropped; so is a lone one.
        pp.BeginDoc();
        pp.Canvas()->drawLine(0, 0, 10, 10);
        pp.NewPage();
        pp.EndDoc();
        QCOMPARE(pp.PageCount(), 1);
        pp.BeginDoc();
        pp.EndDoc();
        QCOMPARE(pp.PageCount(), 0);
        // The pages of one document share the paper it began with: they are
        // printed in one job.
        pp.BeginDoc();
        pp.Canvas();
        pp.Orientation = poLandscape;
        pp.NewPage();
        pp.Canvas();
        pp.EndDoc();
        pp.Orientation = poPortrait;
        QCOMPARE(pp.PageCount(), 2);
        QCOMPARE(pp.GetPage(1)->metrics().paper, pp.GetPage(0)->metrics().paper);
        // No printer installed and none set to a file: 96 dpi on the
        // system's paper.
        if (!TPreviewPrinter::printerInstalled()) {
            const QSize system = systemPaper().sizePixels(96);
            QCOMPARE(pp.metrics().paper, system);
            pp.Orientation = poLandscape;
            pp.BeginDoc();
            QCOMPARE(pp.metrics().paper, system.transposed());
            pp.EndDoc();
            // A paper chosen in the printer setup is the one laid out on.
            pp.Orientation = poPortrait;
            pp.printer()->setPageSize(QPageSize(QPageSize::A4));
            pp.BeginDoc();
            QCOMPARE(pp.metrics().paper, QPageSize(QPageSize::A4).sizePixels(96));
            pp.EndDoc();
        }
    }

    void pageNumberText_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default") << "- ## -" << "- 12 -";
        QTest::newRow("twice") << "##쪽/##" << "12쪽/12";
        QTest::newRow("none") << "쪽" << "쪽";
        QTest::newRow("empty") << "" << "";
    }
    void pageNumberText()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        TTextOptions o;
        o.PageNumText = pattern;
        QCOMPARE(o.pageNumberText(12), expected);
    }

    // Pages of a long text: each has its header, footer and number at the
    // places the options give, the text starts at the margins, Korean text
    // is embedded in a Korean font.
    void richTextPagesToPdf()
    {
        auto printer = pdfPrinter(QStringLiteral("pages.pdf"));
        TPreviewPrinter pp(printer.get());
        pp.TextOptions.Header = QStringLiteral("머리말HEAD");
        pp.TextOptions.Footer = QStringLiteral("꼬리말");
        pp.TextOptions.HeaderAlign = taLeftJustify;
        pp.TextOptions.FooterAlign = taCenter;
        pp.TextOptions.PageNumAlign = taRightJustify;
        pp.TextOptions.PageNumText = QStringLiteral("P##");
        pp.TextOptions.MarginLeft = 1.5;
        pp.TextOptions.MarginTop = 2.0;
        pp.TextOptions.MarginRight = 1.25;
        std::unique_ptr<QTextDocument> doc(lines(120));
        pp.PrintRichEdit(doc.get());
        QVERIFY(pp.PageCount() >= 3);
        QCOMPARE(pp.metrics().dpiX, 300);
        QVERIFY(pp.PrintPages(0, pp.PageCount() - 1));
        const QString file = printer->outputFileName();
        QCOMPARE(pdf::pageCount(file), pp.PageCount());

        for (int page = 1; page <= pp.PageCount(); ++page) {
            const auto ws = pdf::words(file, page);
            const pdf::Word *head = pdf::find(ws, QStringLiteral("머리말HEAD"));
            const pdf::Word *foot = pdf::find(ws, QStringLiteral("꼬리말"));
            const pdf::Word *num = pdf::find(ws, QStringLiteral("P%1").arg(page));
            QVERIFY2(head && foot && num, qPrintable(QStringLiteral("page %1").arg(page)));
            // Header: left margin, its top half an inch down (72 pt per inch).
            QVERIFY(qAbs(head->xMin - 1.5 * 72) < 3);
            QVERIFY(head->yMin > 0.5 * 72 - 2 && head->yMin < 0.5 * 72 + 12);
            // Footer centred on the paper, 0.75 inch above its bottom edge.
            QVERIFY(qAbs((foot->xMin + foot->xMax) / 2 - 8.5 * 72 / 2) < 3);
            QVERIFY(foot->yMin > 11 * 72 - 0.75 * 72 - 2 && foot->yMin < 11 * 72 - 0.75 * 72 + 10);
            // The number on the footer line, ending at the right margin.
            QVERIFY(qAbs(num->xMax - (8.5 - 1.25) * 72) < 3);
            // Body text inside the margins.
            double top = 1e9, bottom = 0, left = 1e9;
            for (const pdf::Word &w : ws)
                if (w.text.startsWith(QStringLiteral("줄"))) {
                    top = qMin(top, w.yMin);
                    bottom = qMax(bottom, w.yMax);
                    left = qMin(left, w.xMin);
                }
            QVERIFY(qAbs(left - 1.5 * 72) < 3);
            QVERIFY(top >= 2.0 * 72 - 1 && top < 2.0 * 72 + 6);
            QVERIFY(bottom <= 10 * 72 + 1);
        }
        // Every line printed once, in order.
        QStringList printed;
        for (int page = 1; page <= pp.PageCount(); ++page)
            for (const pdf::Word &w : pdf::words(file, page))
                if (w.text.startsWith(QStringLiteral("줄")))
                    printed << w.text;
        QCOMPARE(printed.size(), 120);
        for (int i = 1; i <= 120; ++i)
            QCOMPARE(printed[i - 1], QStringLiteral("줄%1").arg(i));
        // The blanks between the words are in the text layer: copying and
        // searching the PDF keep the word breaks the print shows.
        QVERIFY(QRegularExpression(QStringLiteral("줄1 +가나다 +text")).match(pdf::pageText(file, 1)).hasMatch());
        QVERIFY(pdf::fonts(file).contains(QStringLiteral("Nanum")));
    }

    // Qt names a glyph in the ToUnicode map by the lowest code point its
    // font gives it; the Nanum fonts give their blank to the control codes
    // too. Such names become U+0020, in place, nothing else changes.
    void textLayerNamesBlanks()
    {
        const QByteArray cmap = "2 beginbfrange\n<0000> <0000> <0000>\n"
                                "<0001> <0004> [<C11C> <C6B8> <0001> <003A> ]\n"
                                "<0005> <0005> <001F>\n<0006> <0008> <0001>\nendbfrange\n"
                                "1 beginbfchar\n<0009> <0009>\n<000A> <0020>\nendbfchar\n"
                                "<0003> <0001> outside the maps\n";
        const QByteArray named = pdftext::nameBlanks(cmap);
        QCOMPARE(named.size(), cmap.size());
        QCOMPARE(named, QByteArray("2 beginbfrange\n<0000> <0000> <0000>\n"
                                   "<0001> <0004> [<C11C> <C6B8> <0020> <003A> ]\n"
                                   "<0005> <0005> <0020>\n<0006> <0008> <0001>\nendbfrange\n"
                                   "1 beginbfchar\n<0009> <0020>\n<000A> <0020>\nendbfchar\n"
                                   "<0003> <0001> outside the maps\n"));
    }

    // Content that does not fit: a picture taller than the text area is
    // scaled into it, blank lines at the end make no page of their own, and
    // margins leaving no room end the layout.
    void contentThatDoesNotFit()
    {
        auto printer = pdfPrinter(QStringLiteral("tall.pdf"));
        TPreviewPrinter pp(printer.get());
        QTextDocument doc;
        QImage tall(100, 3000, QImage::Format_RGB32);
        tall.fill(Qt::red);
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("tall.png")), tall);
        QTextCursor c(&doc);
        c.insertText(QStringLiteral("위\n"));
        QTextImageFormat img;
        img.setName(QStringLiteral("tall.png"));
        c.insertImage(img);
        c.insertText(QStringLiteral("\n아래"));
        for (int i = 0; i < 150; ++i)
            c.insertText(QStringLiteral("\n"));
        pp.PrintRichEdit(&doc);
        QVERIFY(pp.PrintPages(0, pp.PageCount() - 1));
        const QString file = printer->outputFileName();
        const QList<double> heights = pdf::pictureHeights(file);
        QCOMPARE(heights.size(), 1);
        QVERIFY2(heights[0] <= 11 - 2 + 0.01 && heights[0] > 8, qPrintable(QString::number(heights[0])));
        // The picture and the text around it fill one page; the blank lines
        // after them make no page of their own.
        QCOMPARE(pp.PageCount(), 1);
        QVERIFY(pdf::pageText(file, 1).contains(QStringLiteral("아래")));

        pp.TextOptions.MarginTop = 6;
        pp.TextOptions.MarginBottom = 6;
        std::unique_ptr<QTextDocument> many(lines(50));
        pp.PrintRichEdit(many.get());
        QCOMPARE(pp.PageCount(), 1);
    }

    // Text and a picture larger than the page on one line: the line starts
    // at the top margin, the picture scaled onto the same page below or
    // beside the text.
    void textBeforeALargePictureOnOneLine()
    {
        auto printer = pdfPrinter(QStringLiteral("line.pdf"));
        TPreviewPrinter pp(printer.get());
        QTextDocument doc;
        QImage big(3000, 3000, QImage::Format_RGB32);
        big.fill(Qt::blue);
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("big.png")), big);
        QTextCursor c(&doc);
        c.insertText(QStringLiteral("짧은 메모"));
        QTextImageFormat img;
        img.setName(QStringLiteral("big.png"));
        c.insertImage(img);
        pp.PrintRichEdit(&doc);
        QVERIFY(pp.PrintPages(0, pp.PageCount() - 1));
        const QString file = printer->outputFileName();
        QCOMPARE(pp.PageCount(), 1);
        QCOMPARE(pdf::pictureHeights(file).size(), 1);
        double y = -1;
        for (const pdf::Word &w : pdf::words(file, 1))
            if (w.text.startsWith(QStringLiteral("짧은")))
                y = w.yMin;
        QVERIFY2(y >= 0 && y < pp.TextOptions.MarginTop * 72 + 12, qPrintable(QString::number(y)));
    }

    void emptyDocumentIsOnePage()
    {
        TPreviewPrinter pp;
        QTextDocument doc;
        pp.PrintRichEdit(&doc);
        QCOMPARE(pp.PageCount(), 1);
    }

    // Pages 2 to 3 of 5, three copies: six pages in the one file, in order.
    void copiesArePrintedOnce()
    {
        auto printer = pdfPrinter(QStringLiteral("copies.pdf"));
        TPreviewPrinter pp(printer.get());
        pp.BeginDoc();
        for (int i = 1; i <= 5; ++i) {
            if (i > 1)
                pp.NewPage();
            pp.Canvas()->setFont(QFont(QStringLiteral("NanumGothic"), 20));
            pp.Canvas()->drawText(300, 300, QStringLiteral("PAGE%1").arg(i));
        }
        pp.EndDoc();
        QVERIFY(pp.PrintPages(1, 2, 3));
        const QString file = printer->outputFileName();
        QCOMPARE(pdf::pageCount(file), 6);
        for (int n = 1; n <= 6; ++n)
            QVERIFY(pdf::pageText(file, n).contains(QStringLiteral("PAGE%1").arg(n % 2 ? 2 : 3)));
    }

    // No printer installed: the print command says so, the print dialog
    // offers the PDF file, and two copies chosen there give each page twice.
    void noPrinterPrintsToPdf()
    {
        if (TPreviewPrinter::printerInstalled())
            QSKIP("a printer is installed");
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        TPreviewPrinter pp;
        pp.Title = QStringLiteral("주소록");
        pp.BeginDoc();
        pp.Canvas()->drawText(100, 100, QStringLiteral("ONE"));
        pp.NewPage();
        pp.Canvas()->drawText(100, 100, QStringLiteral("TWO"));
        pp.EndDoc();
        pp.printer()->setCopyCount(2);
        QString told;
        onNextModal([&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w))
                told = box->text();
            w->close();
            onNextModal([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->accept(); });
        });
        QVERIFY(pp.PrintWithDialog(nullptr));
        QVERIFY(told.contains(QStringLiteral("설치된 프린터가 없습니다")));
        const QString file = QDir(m_dir.path()).filePath(QStringLiteral("주소록.pdf"));
        QCOMPARE(pdf::pageCount(file), 4);
        QVERIFY(pdf::pageText(file, 3).contains(QStringLiteral("ONE")));
        QCOMPARE(pp.printer()->copyCount(), 2);

        // The notice is given once a run: the next print, from another
        // preview, goes straight to the print dialog.
        TPreviewPrinter again;
        again.Title = QStringLiteral("둘째");
        again.BeginDoc();
        again.Canvas()->drawText(100, 100, QStringLiteral("THREE"));
        again.EndDoc();
        bool toldAgain = false;
        onNextModal([&](QWidget *w) {
            if (qobject_cast<QMessageBox *>(w)) {
                toldAgain = true;
                w->close();
                onNextModal([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->accept(); });
                return;
            }
            qobject_cast<QDialog *>(w)->accept();
        });
        QVERIFY(again.PrintWithDialog(nullptr));
        QVERIFY(!toldAgain);
        QCOMPARE(pdf::pageCount(QDir(m_dir.path()).filePath(QStringLiteral("둘째.pdf"))), 1);
    }

    // The print dialog's output file box takes a file name: it asks for the
    // Latin mode as it takes the focus, after a box that asked for Korean.
    void printDialogFileBoxAsksForLatin()
    {
        QList<ui::InputMode> asked;
        ui::setInputModeRequest([&asked](ui::InputMode m) { asked.append(m); });
        ui::installQtDialogBoxesLatin(*QCoreApplication::instance());
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        TPreviewPrinter pp;
        pp.Title = QStringLiteral("입력모드");
        pp.BeginDoc();
        pp.Canvas()->drawText(100, 100, QStringLiteral("ONE"));
        pp.EndDoc();
        ui::InputMode mode = ui::InputMode::None;
        QList<ui::InputMode> onFocus;
        std::function<void(QWidget *)> act = [&](QWidget *w) {
            if (qobject_cast<QMessageBox *>(w)) { // no printer: said once a run
                w->close();
                onNextModal(act);
                return;
            }
            if (auto *box = w->findChild<QLineEdit *>(QStringLiteral("filename"))) {
                mode = ui::inputModeOf(box);
                QApplication::setActiveWindow(w);
                box->clearFocus();
                asked = {ui::InputMode::Korean};
                box->setEnabled(true); // as it is for a PDF file
                box->setFocus(Qt::TabFocusReason);
                onFocus = asked;
            }
            qobject_cast<QDialog *>(w)->reject();
        };
        onNextModal(act);
        QVERIFY(!pp.PrintWithDialog(nullptr));
        ui::setInputModeRequest({});
        QCOMPARE(mode, ui::InputMode::Latin);
        QVERIFY(onFocus.size() > 1 && onFocus.last() == ui::InputMode::Latin);
    }

    // The print dialog puts its own paper in place of the printer's (Letter
    // for the user's size, a printer's default for a named one): the pages
    // still print on the paper they were laid out on.
    void pagesPrintOnThePaperTheyWereLaidOutOn_data()
    {
        QTest::addColumn<QPageSize>("paper");
        QTest::addColumn<QString>("pdfSize");
        QTest::newRow("user's size") << QPageSize(QSizeF(100, 150), QPageSize::Millimeter) << "283 x 425 pts";
        QTest::newRow("envelope") << QPageSize(QPageSize::Envelope9) << "279 x 639 pts";
        QTest::newRow("named paper") << QPageSize(QPageSize::A5) << "420 x 595 pts";
    }
    void pagesPrintOnThePaperTheyWereLaidOutOn()
    {
        QFETCH(QPageSize, paper);
        QFETCH(QString, pdfSize);
        auto printer = pdfPrinter(QStringLiteral("paper.pdf"));
        TPreviewPrinter pp(printer.get());
        printer->setPageSize(paper);
        pp.BeginDoc();
        pp.Canvas()->drawText(100, 100, QStringLiteral("ONE"));
        pp.EndDoc();
        onNextModal([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->accept(); });
        QVERIFY(pp.PrintWithDialog(nullptr));
        const QString info = pdf::run(QStringLiteral("pdfinfo"), {printer->outputFileName()});
        QVERIFY2(info.contains(pdfSize), qPrintable(info));
    }

    // Pages print on the paper and in the orientation they were laid out
    // on, though the options or the printer changed since: a landscape page
    // is a landscape page of the PDF file.
    void pagesKeepTheirOrientation()
    {
        auto printer = pdfPrinter(QStringLiteral("across.pdf"));
        printer->setPageSize(QPageSize(QPageSize::A5));
        TPreviewPrinter pp(printer.get());
        pp.Orientation = poLandscape;
        pp.BeginDoc();
        pp.Canvas()->drawText(100, 100, QStringLiteral("ACROSS"));
        pp.EndDoc();
        pp.Orientation = poPortrait;
        printer->setPageSize(QPageSize(QPageSize::Letter));
        printer->setPageOrientation(QPageLayout::Portrait);
        QVERIFY(pp.PrintPages(0, 0));
        const QString info = pdf::run(QStringLiteral("pdfinfo"), {printer->outputFileName()});
        QVERIFY2(info.contains(QStringLiteral("595 x 420 pts")), qPrintable(info));
        QVERIFY(pdf::pageText(printer->outputFileName(), 1).contains(QStringLiteral("ACROSS")));
    }

    // A progressive layout gives the first page before the last is made.
    void progressiveLayout()
    {
        TPreviewPrinter pp;
        std::unique_ptr<QTextDocument> doc(lines(2000));
        QSignalSpy done(&pp, &TPreviewPrinter::layoutFinished);
        pp.PrintRichEdit(doc.get(), true);
        QVERIFY(pp.PageCount() >= 1);
        QVERIFY(pp.layoutPending());
        QVERIFY(done.wait(20000));
        QVERIFY(!pp.layoutPending());
        const int pages = pp.PageCount();
        pp.PrintRichEdit(doc.get(), false);
        QCOMPARE(pp.PageCount(), pages);
    }
};

QTEST_MAIN(PrintEngineTest)
#include "print_engine_qtest.moc"
