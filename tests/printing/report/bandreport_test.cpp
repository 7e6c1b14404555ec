// Printing records through a layout: how a layout text sets up the report,
// what it refuses, how records fall onto pages (counted without drawing), and
// a card file of 25 records printed to PDF with its title, date, count and
// the positions of its fields; printing never moves the current record.

#include "printing/report/bandreport.h"
#include "printing/report/layoutprint.h"
#include "printing/report/records.h"
#include "printing/text/prevprinter.h"

#include "report_fixture.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace report;

namespace {

// A layout in the designer's form: A4, margins 20, title, date, page
// numbers, count, record area 100 pixels with NAME and TEL.
QByteArray layoutText(const char *extra = "")
{
    return cp("TB1\r\nTF굴림체;16;clBlack;B;\r\nDB1\r\nTC주소록 목록\r\nHB0\r\nSB1\r\nPB1\r\nUB1\r\nUCclAqua\r\n"
              "QP0\r\nTR0\r\nPL210\r\nPP297\r\nLM20\r\nRM20\r\nBM20\r\nTM20\r\nDD1\r\nSD9\r\nDS0\r\nLP세로\r\n"
              "HT100\r\nFH0;0;\r\nFBclWhite;clBlack;0;\r\n"
              "DTNAME;10;20;굴림체;10;clBlack;좌;150;20;투;\r\n"
              "DTTEL;40;200;굴림체;10;clBlack;좌;150;20;투;\r\n"
              "LB번호;10;400;굴림체;10;clBlack;좌;60;20;투;\r\n")
           + cp(extra);
}

// Records held in memory: field i of row r is "r:i".
struct Rows : RecordSource {
    int n;
    QList<QByteArray> fields{"NAME", "TEL"};
    explicit Rows(int n) : n(n) {}
    int count() const override { return n; }
    int fieldIndex(const QByteArray &name) const override { return int(fields.indexOf(name)); }
    QByteArray value(int row, int field) const override { return QByteArray::number(row) + ':' + QByteArray::number(field); }
};

TEST(ReportSetup, ReadsThePageLinesAsPrintingDoes)
{
    struct Case { const char *extra; int titleHeight; bool title, date, headings; int head; QSizeF paper; int source; };
    const Case cases[] = {
        {"", 57, true, true, false, 0, {210, 297}, 0},
        {"TB0\r\nDB1\r\n", 0, false, false, false, 0, {210, 297}, 0},
        {"DB0\r\n", 57, true, false, false, 0, {210, 297}, 0},
        {"HB0\r\nFH40;10;\r\n", 57, true, true, false, 0, {210, 297}, 0},
        {"HB2\r\nFH40;10;\r\n", 57, true, true, true, 40, {210, 297}, 0},
        {"HB1\r\nFHxx;10;\r\n", 57, true, true, true, 20, {210, 297}, 0},
        {"QP4\r\nPL100\r\nPP150\r\nTR1\r\n", 57, true, true, false, 0, {100, 150}, 1},
        {"QP13\r\nPL100\r\nPP150\r\nTR2\r\n", 57, true, true, false, 0, {210, 297}, 0},
        {"QP8\r\n", 57, true, true, false, 0, {225.4, 98.43}, 0},
        {"QP6\r\nSDnonsense\r\n", 57, true, true, false, 0, {335.6, 279.4}, 0},
    };
    for (const Case &c : cases) {
        ReportSetup s;
        QString error;
        QByteArray text = layoutText(c.extra);
        if (QByteArray(c.extra).contains("QP"))   // the later paper lines win
            text.replace("QP0\r\n", "");
        if (QByteArray(c.extra).contains("QP8") || QByteArray(c.extra).contains("QP6"))
            text.replace("PP297\r\n", "PP10\r\n");
        ASSERT_TRUE(setupReport(text, "/prog", &s, &error)) << c.extra << error.toStdString();
        EXPECT_EQ(s.titleHeight, c.titleHeight) << c.extra;
        EXPECT_EQ(s.showTitle, c.title) << c.extra;
        EXPECT_EQ(s.showDate, c.date) << c.extra;
        EXPECT_EQ(s.headings, c.headings) << c.extra;
        EXPECT_EQ(s.headHeight, c.head) << c.extra;
        if (QByteArray(c.extra).contains("QP13"))
            EXPECT_EQ(s.paperIndex, layout::kUserPaper);
        else
            EXPECT_EQ(s.paperMm, c.paper) << c.extra;
        EXPECT_EQ(s.paperSource, c.source) << c.extra;
    }
    ReportSetup s;
    ASSERT_TRUE(setupReport(layoutText("GR1;2;3;4;stt;\\pics\\a.png;\r\nGR1;2;3;4;stf;\\\\srv\\a.png;\r\nLP가로\r\n"),
                            "/prog", &s, nullptr));
    EXPECT_EQ(s.detail[3].path, "/prog/pics/a.png");
    EXPECT_EQ(s.detail[4].path, "\\\\srv\\a.png");
    EXPECT_EQ(s.pageMm(), QSizeF(297, 210));
}

TEST(ReportSetup, RefusesWhatCannotPrint)
{
    const char *bad[] = {"HT0\r\n", "HT-5\r\n", "QPx\r\n", "LM\r\n", "UCnocolour\r\n", "LM200\r\n",
                         "DTNAME;1;x;굴림체;10;clBlack;좌;50;\r\n", "HB1\r\nFBbad;clBlack;1;\r\n"};
    for (const char *extra : bad) {
        ReportSetup s;
        QString error;
        EXPECT_FALSE(setupReport(layoutText(extra), "/prog", &s, &error)) << extra;
        EXPECT_FALSE(error.isEmpty()) << extra;
    }
    ReportSetup s;
    EXPECT_TRUE(setupReport(layoutText("HB0\r\nFBbad;clBlack;1;\r\nUC\r\n"), "/prog", &s, nullptr))
        << "the heading strip's colours count only with headings, an empty UC is skipped";
}

// A refusal names what leaves no room: the paper and its margins, or a
// heading strip higher than what they leave (never the paper for it).
TEST(ReportSetup, ARefusalNamesWhatTakesTheRoom)
{
    const struct { const char *extra; const char *named; const char *notNamed; } cases[] = {
        {"LM200\r\n", "용지 크기와 여백이 맞지 않아", "항목명"},
        {"TM150\r\nBM150\r\n", "용지 크기와 여백이 맞지 않아", "항목명"},
        {"HB1\r\nFH1000;264;\r\n", "항목명 높이(세로 폭 264.5mm)", "용지 크기와 여백이 맞지 않아"},
        {"HB1\r\nFH1000;264;\r\nTB0\r\nPB0\r\n", "여백을 빼고 남는 높이는 257.0mm", "용지 크기와"},
        {"HB1\r\nFH1000;264;\r\n", "여백과 제목, 쪽 번호를 빼고 남는 높이는 236.6mm", "용지 크기와"},
    };
    for (const auto &c : cases) {
        ReportSetup s;
        QString error;
        EXPECT_FALSE(setupReport(layoutText(c.extra), "/p", &s, &error)) << c.extra;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.named))) << c.extra << error.toStdString();
        EXPECT_FALSE(error.contains(QString::fromUtf8(c.notNamed))) << c.extra << error.toStdString();
    }
}

// Page values past the designer's limits are held to them: a hand-made
// column count or paper size neither overflows the pagination nor spreads
// one record over a thousand pages.
TEST(ReportSetup, PageValuesAreHeldToTheDesignersLimits)
{
    struct Case { const char *extra; int columns; QSizeF paper; double left, gap; const char *sameAs; int head = 0; };
    const Case cases[] = {
        // A heading strip of negative height would give the records its
        // room twice over: they would print over the footer and the count.
        {"HB1\r\nFH-2147483648;0;\r\n", 1, {210, 297}, 20, 0, "HB1\r\nFH0;0;\r\n"},
        {"HB1\r\nFH-100000;0;\r\nHT1\r\n", 1, {210, 297}, 20, 0, "HB1\r\nFH0;0;\r\nHT1\r\n"},
        {"HB1\r\nFH-2147483648;0;\r\nHT1\r\n", 1, {210, 297}, 20, 0, "HB1\r\nFH0;0;\r\nHT1\r\n"},
        {"HB1\r\nFH2147483647;0;\r\n", 1, {210, 297}, 20, 0, nullptr},
        {"DD2000000000\r\n", 4, {210, 297}, 20, 0, "DD4\r\n"},
        {"DD-2147483648\r\n", 1, {210, 297}, 20, 0, "DD1\r\n"},
        {"QP4\r\nPL1e300\r\nPP1e300\r\n", 1, {600, 600}, 20, 0, "QP4\r\nPL600\r\nPP600\r\n"},
        {"QP4\r\nPL-1e300\r\nLM-1e300\r\nRM0\r\n", 1, {0, 297}, 0, 0, nullptr},
        {"DD2\r\nDS1e300\r\n", 2, {210, 297}, 20, 80, "DD2\r\nDS80\r\n"},
    };
    for (const Case &c : cases) {
        ReportSetup s;
        QString error;
        const bool ok = setupReport(layoutText(c.extra), "/p", &s, &error);
        EXPECT_EQ(s.columns, c.columns) << c.extra;
        EXPECT_EQ(s.headHeight, c.head) << c.extra;
        if (!c.sameAs) {
            EXPECT_FALSE(ok) << c.extra << " leaves no room to print";
            continue;
        }
        ASSERT_TRUE(ok) << c.extra << error.toStdString();
        EXPECT_EQ(s.paperMm, c.paper) << c.extra;
        EXPECT_EQ(s.leftMm, c.left) << c.extra;
        EXPECT_EQ(s.columnGapMm, c.gap) << c.extra;
        ReportSetup limit;
        ASSERT_TRUE(setupReport(layoutText(c.sameAs), "/p", &limit, nullptr));
        for (int n : {1, 1000, 2000000000}) {
            Rows rows(n);
            BandReport bounded(s, rows), reference(limit, rows);
            EXPECT_EQ(bounded.pageCount(), reference.pageCount()) << c.extra << n;
            EXPECT_GT(bounded.pageCount(), 0) << c.extra << n;
            EXPECT_EQ(bounded.rowsOn(bounded.pageCount() - 1), reference.rowsOn(reference.pageCount() - 1)) << c.extra << n;
        }
        Rows one(1);
        EXPECT_EQ(BandReport(s, one).pageCount(), 1) << c.extra;
    }
}

TEST(BandReport, PagesAreCountedWithoutDrawing)
{
    ReportSetup s;
    ASSERT_TRUE(setupReport(layoutText(), "/p", &s, nullptr));
    // 257 mm = 971.7 px: the first page holds (971.7 - 57 - 20) / 100 = 8
    // records, the others (971.7 - 20) / 100 = 9.
    struct Case { int records; int pages; int lastRows; };
    for (const Case c : {Case{1, 1, 1}, Case{8, 1, 8}, Case{9, 2, 1}, Case{25, 3, 8}, Case{26, 3, 9}, Case{27, 4, 1}, Case{0, 0, 0}}) {
        Rows rows(c.records);
        BandReport r(s, rows);
        EXPECT_EQ(r.pageCount(), c.pages) << c.records;
        if (c.pages > 0) {
            EXPECT_EQ(r.rowsOn(c.pages - 1), c.lastRows) << c.records;
        }
    }
    // Records of 105 pixels fill a later page to 945 of its 951 pixels: the
    // count band goes onto a page of its own.
    ASSERT_TRUE(setupReport(layoutText("HT105\r\n"), "/p", &s, nullptr));
    Rows seventeen(17);
    BandReport full(s, seventeen);
    EXPECT_EQ(full.pageCount(), 3);
    EXPECT_EQ(full.rowsOn(2), 0);
    // Two records across: each page holds twice as many.
    ASSERT_TRUE(setupReport(layoutText("DD2\r\nDS5\r\nSB0\r\n"), "/p", &s, nullptr));
    Rows many(100000);
    BandReport wide(s, many);
    EXPECT_EQ(wide.rowsOn(0), 16);
    EXPECT_EQ(wide.firstRowOf(1), 16);
    EXPECT_EQ(wide.pageCount(), 1 + (100000 - 16 + 17) / 18);
}

TEST(BandReport, DrawsDottedSeparatorOnlyWhenAsked)
{
    for (bool on : {true, false}) {
        ReportSetup s;
        ASSERT_TRUE(setupReport(layoutText(on ? "UCclRed\r\n" : "UB0\r\nUCclRed\r\n"), "/p", &s, nullptr));
        Rows rows(2);
        BandReport r(s, rows);
        QImage img(QSize(794, 1123), QImage::Format_RGB32);   // 96 dpi: 1 design pixel per pixel
        img.setDotsPerMeterX(3780);
        img.setDotsPerMeterY(3780);
        img.fill(Qt::white);
        QPainter p(&img);
        r.paintPage(p, img, 0);
        p.end();
        // The first record's band ends at 20 mm + 57 + 100 pixels.
        const int y = int(20 * layout::kPixelsPerMm) + 57 + 99;
        int red = 0;
        for (int row = y - 1; row <= y + 1; ++row)
            for (int x = 0; x < img.width(); ++x)
                red += img.pixelColor(x, row).red() > 200 && img.pixelColor(x, row).green() < 80;
        EXPECT_EQ(red > 100, on) << red;
    }
}

TEST(BandReport, PicturesBelowTheProgramFolderPrintStretched)
{
    QTemporaryDir prog;
    QDir(prog.path()).mkpath("pics");
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(prog.filePath("pics/red.png")));
    ReportSetup s;
    ASSERT_TRUE(setupReport(layoutText("TB0\r\nGR10;300;40;60;stt;\\pics\\red.png;\r\nGR10;400;40;60;stt;\\pics\\gone.png;\r\n"),
                            prog.path(), &s, nullptr));
    Rows rows(1);
    BandReport r(s, rows);
    QImage page(QSize(794, 1123), QImage::Format_RGB32);
    page.setDotsPerMeterX(3780);
    page.setDotsPerMeterY(3780);
    page.fill(Qt::white);
    QPainter p(&page);
    r.paintPage(p, page, 0);
    p.end();
    const int x0 = int(20 * layout::kPixelsPerMm), y0 = x0;
    EXPECT_EQ(page.pixelColor(x0 + 300 + 55, y0 + 10 + 35), QColor(Qt::red)) << "stretched to 60 x 40";
    EXPECT_EQ(page.pixelColor(x0 + 300 + 2, y0 + 10 + 2), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(x0 + 300 + 65, y0 + 10 + 20), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(x0 + 400 + 20, y0 + 10 + 20), QColor(Qt::white)) << "a missing file prints nothing";
}

TEST(BandReport, PagesGoIntoTheTextEnginesPageListOnTheLayoutsPaper)
{
    ReportSetup s;
    ASSERT_TRUE(setupReport(layoutText("QP8\r\nTM5\r\nBM5\r\nHT60\r\nTB0\r\nUCclRed\r\n"), "/p", &s, nullptr));
    Rows rows(7);
    BandReport r(s, rows);
    QPrinter printer;
    TPreviewPrinter engine(&printer);
    report::LayoutPrint::toPages(r, engine);
    ASSERT_EQ(engine.PageCount(), r.pageCount());
    const PageMetrics m = engine.metrics();
    EXPECT_NEAR(m.paper.width(), 225.4 / 25.4 * m.dpiX, 2) << "an envelope lies as its label says";
    EXPECT_NEAR(m.paper.height(), 98.43 / 25.4 * m.dpiY, 2);
    // The page paints on demand into any device at its own scale: the
    // separator of the first record where the band ends.
    QImage img(m.paper, QImage::Format_RGB32);
    img.setDotsPerMeterX(int(m.dpiX / 0.0254));
    img.setDotsPerMeterY(int(m.dpiY / 0.0254));
    img.fill(Qt::white);
    QPainter p(&img);
    engine.GetPage(0)->paint(p);
    p.end();
    const double px = m.dpiY / 25.4 / layout::kPixelsPerMm;
    const int y = int((5 * layout::kPixelsPerMm + 60) * px);
    int red = 0;
    for (int row = y - 2; row <= y + 1; ++row)
        for (int x = 0; x < img.width(); ++x)
            red += img.pixelColor(x, row).red() > 200 && img.pixelColor(x, row).green() < 80;
    EXPECT_GT(red, 50);

    // Printed, the envelope lies as wide as its label says.
    QTemporaryDir dir;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("envelope.pdf"));
    ASSERT_TRUE(engine.PrintPages(0, 0, 1));
    QProcess info;
    info.start("pdfinfo", {printer.outputFileName()});
    info.waitForFinished(30000);
    EXPECT_TRUE(info.readAllStandardOutput().contains("639 x 279 pts"));
}

// Pages painted on demand keep their text at its size in points wherever
// they go: printed at the printer's resolution (the page pixels scaled up to
// it) and shown in the preview at another zoom.
TEST(BandReport, PagesFromTheEngineKeepTheirTextSize)
{
    ReportSetup s;
    ASSERT_TRUE(setupReport(layoutText(), "/p", &s, nullptr));
    Rows rows(2);
    BandReport r(s, rows);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    TPreviewPrinter engine(&printer);
    report::LayoutPrint::toPages(r, engine);
    // As from the preview: laid out first, then the print dialog's PDF file.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("engine.pdf"));
    ASSERT_TRUE(engine.PrintPages(0, engine.PageCount() - 1, 1));
    const double pt = 72 / 25.4 / layout::kPixelsPerMm;
    const double left = 20 * 72 / 25.4, top = 20 * 72 / 25.4;
    bool found = false;
    for (const PdfWord &w : pdfWords(dir.filePath("engine.pdf"))) {
        if (w.text != QStringLiteral("0:0"))
            continue;
        found = true;
        EXPECT_NEAR(w.x, left + 20 * pt, 1.0);
        EXPECT_NEAR(w.y, top + (57 + 10) * pt, 4.0) << "a 10 point text, not one of the printer's pixels";
    }
    EXPECT_TRUE(found);

    // The first record's name on a screen at full size and at half size,
    // the page's pixels scaled to the screen's as the preview does.
    const PageMetrics m = engine.metrics();
    const auto inkHeight = [&](double zoom) {
        const double px = 96 / 25.4 / layout::kPixelsPerMm * zoom;
        const int x0 = int((20 * layout::kPixelsPerMm + 20) * px), x1 = int((20 * layout::kPixelsPerMm + 170) * px);
        const int y0 = int((20 * layout::kPixelsPerMm + 57 + 5) * px), y1 = int((20 * layout::kPixelsPerMm + 57 + 35) * px);
        QImage img(x1, y1, QImage::Format_RGB32);
        img.setDotsPerMeterX(int(96 / 0.0254));
        img.setDotsPerMeterY(int(96 / 0.0254));
        img.fill(Qt::white);
        QPainter p(&img);
        p.scale(zoom * 96 / m.dpiX, zoom * 96 / m.dpiY);
        engine.GetPage(0)->paint(p);
        p.end();
        int lo = -1, hi = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (img.pixelColor(x, y).lightness() < 128) {
                    if (lo < 0)
                        lo = y;
                    hi = y;
                    break;
                }
        return lo < 0 ? 0 : hi - lo + 1;
    };
    const int full = inkHeight(1.0), half = inkHeight(0.5);
    ASSERT_GT(full, 6);
    EXPECT_NEAR(half, full / 2.0, 2.0) << full;
}

class CardFilePrint : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    cardfile::CardFile session;
    void SetUp() override
    {
        const QString path = makeCardFile(dir.path(), 25);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_EQ(session.open(path), cardfile::CardFile::OpenResult::Opened);
    }
};

TEST_F(CardFilePrint, TwentyFiveRecordsToPdf)
{
    ASSERT_TRUE(session.go(7));
    QSignalSpy moved(&session, &cardfile::CardFile::moved);
    CardFileRecords records(session);
    ReportSetup s;
    ASSERT_TRUE(setupReport(layoutText(), dir.path(), &s, nullptr));
    BandReport r(s, records, QDate(2026, 3, 4));
    const QString pdf = dir.filePath("out.pdf");
    ASSERT_TRUE(r.writePdf(pdf));
    EXPECT_EQ(moved.count(), 0) << "printing does not move the current record";
    EXPECT_EQ(session.recNo(), 7u);

    EXPECT_EQ(pdfPages(pdf), 3);
    const QList<PdfWord> words = pdfWords(pdf);
    QMap<int, int> perPage;
    const double pt = 72 / 25.4 / layout::kPixelsPerMm;   // points per design pixel
    const double left = 20 * 72 / 25.4, top = 20 * 72 / 25.4;
    bool title = false, date = false, count = false;
    for (const PdfWord &w : words) {
        if (w.text.startsWith(QStringLiteral("사람"))) {
            const int n = w.text.mid(2).toInt();
            ++perPage[w.page];
            // Row of the record on its page; the first page starts below the title band.
            const int row = n <= 8 ? n - 1 : (n - 9) % 9;
            const double bandTop = top + ((w.page == 0 ? 57 : 0) + row * 100) * pt;
            EXPECT_NEAR(w.x, left + 20 * pt, 1.0) << w.text.toStdString();
            EXPECT_NEAR(w.y, bandTop + 10 * pt, 4.0) << w.text.toStdString();
            EXPECT_EQ(w.page, n <= 8 ? 0 : n <= 17 ? 1 : 2) << w.text.toStdString();
        }
        if (w.text == QStringLiteral("010-25")) {
            EXPECT_NEAR(w.x, left + 200 * pt, 1.0);
        }
        title |= w.page == 0 && w.text.startsWith(QStringLiteral("주소록"));
        date |= w.page == 0 && w.text == QStringLiteral("2026-03-04");
        count |= w.page == 2 && (w.text == QStringLiteral("25") || w.text == QStringLiteral("25개"));
    }
    EXPECT_EQ(perPage, (QMap<int, int>{{0, 8}, {1, 9}, {2, 8}}));
    EXPECT_TRUE(title);
    EXPECT_TRUE(date);
    EXPECT_TRUE(count);
}

TEST(BandReport, PapersAndAlignmentsPrintAsWritten)
{
    // The paper of the list prints at the size its label names (an envelope
    // lies wider than high), and right and centred labels end or centre on
    // their boxes.
    QTemporaryDir dir;
    struct Case { const char *paper; double w, h; };
    for (const Case c : {Case{"QP6\r\n", 335.6, 279.4}, Case{"QP8\r\nTM5\r\nBM5\r\nHT20\r\nTB0\r\n", 225.4, 98.43},
                         Case{"QP4\r\nPL100\r\nPP150\r\nLM5\r\nRM5\r\nHT40\r\n", 100, 150}}) {
        QByteArray text = layoutText(c.paper);
        text.replace("QP0\r\n", "");
        text += cp("LB오른쪽;1;0;굴림체;10;clBlack;우;150;20;투;\r\nLB가운데;1;0;굴림체;10;clBlack;중;150;20;투;\r\n");
        ReportSetup s;
        QString error;
        ASSERT_TRUE(setupReport(text, dir.path(), &s, &error)) << error.toStdString();
        Rows rows(1);
        BandReport r(s, rows);
        const QString pdf = dir.filePath("paper.pdf");
        ASSERT_TRUE(r.writePdf(pdf));
        QProcess info;
        info.start("pdfinfo", {pdf});
        info.waitForFinished();
        const auto m = QRegularExpression(R"re(Page size:\s+([\d.]+) x ([\d.]+) pts)re").match(QString::fromUtf8(info.readAllStandardOutput()));
        ASSERT_TRUE(m.hasMatch()) << c.paper;
        EXPECT_NEAR(m.captured(1).toDouble(), c.w * 72 / 25.4, 1.0) << c.paper;
        EXPECT_NEAR(m.captured(2).toDouble(), c.h * 72 / 25.4, 1.0) << c.paper;
        QProcess p;
        p.start("pdftotext", {"-bbox", pdf, "-"});
        p.waitForFinished();
        const QString html = QString::fromUtf8(p.readAllStandardOutput());
        const auto word = [&html](const QString &w) {
            const auto mm = QRegularExpression(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">)re" + w + "<").match(html);
            return std::pair(mm.captured(1).toDouble(), mm.captured(2).toDouble());
        };
        const double pt = 72 / 25.4 / layout::kPixelsPerMm;
        const double left = s.leftMm * 72 / 25.4;
        EXPECT_NEAR(word(QStringLiteral("오른쪽")).second, left + 150 * pt, 1.5) << c.paper;
        const auto [cl, cr] = word(QStringLiteral("가운데"));
        EXPECT_NEAR((cl + cr) / 2, left + 75 * pt, 1.5) << c.paper;
    }
}

TEST(BandReport, PrintsWhatTheDesignerShows)
{
    QTemporaryDir dir;
    const double pt = 72 / 25.4 / layout::kPixelsPerMm;
    const double left = 20 * 72 / 25.4;
    const auto print = [&](const char *extra, const RecordSource &rows) {
        ReportSetup s;
        EXPECT_TRUE(setupReport(layoutText(extra), dir.path(), &s, nullptr)) << extra;
        BandReport r(s, rows);
        const QString pdf = dir.filePath("shown.pdf");
        EXPECT_TRUE(r.writePdf(pdf));
        return pdfWords(pdf);
    };

    // Twelve records two across: eight down the first column, four down the
    // second; the count comes once, below the longest column.
    {
        Rows twelve(12);
        double lowest = 0, count = -1;
        for (const PdfWord &w : print("DD2\r\nDS5\r\n", twelve)) {
            if (w.text.contains(QLatin1Char(':')))
                lowest = std::max(lowest, w.y);
            if (w.text == QStringLiteral("12") || w.text == QStringLiteral("12개"))
                count = w.y;
        }
        EXPECT_GT(count, lowest) << "the count stands below every record";
    }

    // A value without blanks wraps between syllables inside its box.
    {
        struct Long : Rows {
            Long() : Rows(1) {}
            QByteArray value(int, int field) const override
            {
                return field == 0 ? cp("가나다라마바사아자차카타파하").repeated(10).left(254) : QByteArray();
            }
        } one;
        QList<PdfWord> lines;
        // A box tall enough for every line: all 127 syllables print, each
        // line within the box's width.
        for (const PdfWord &w : print("DTNAME;10;20;굴림체;10;clBlack;좌;150;400;투;\r\n", one))
            if (QRegularExpression(QStringLiteral("^[가나다라마바사아자차카타파하]+$")).match(w.text).hasMatch())
                lines.append(w);
        int syllables = 0;
        for (const PdfWord &w : lines) {
            syllables += int(w.text.size());
            EXPECT_LE(w.x, left + 20 * pt + 1);
            EXPECT_LE(w.right, left + (20 + 150) * pt + 1) << w.text.toStdString();
        }
        EXPECT_GT(lines.size(), 5) << "one line per box width, not one clipped line";
        EXPECT_EQ(syllables, 127) << "every line of the value prints";
    }

    // Four across, a box lower than the value: only whole lines print, all
    // inside the box, and the last one ends in "…" to show the cut.
    {
        struct Long : Rows {
            Long() : Rows(1) {}
            QByteArray value(int, int field) const override
            {
                return field == 0 ? cp("가나다라마바사아자차카타파하").repeated(10).left(254) : QByteArray();
            }
        } one;
        const int boxHeight = 58;
        QList<PdfWord> lines;
        const QByteArray field = "DD4\r\nDTNAME;10;20;굴림체;10;clBlack;좌;150;" + QByteArray::number(boxHeight) + ";투;\r\n";
        for (const PdfWord &w : print(field.constData(), one))
            if (QRegularExpression(QStringLiteral("^[가나다라마바사아자차카타파하…]+$")).match(w.text).hasMatch())
                lines.append(w);
        ASSERT_GE(lines.size(), 2);
        std::sort(lines.begin(), lines.end(), [](const PdfWord &a, const PdfWord &b) { return a.y < b.y; });
        const double top = lines.first().y, bottom = lines.last().bottom;
        EXPECT_LE(bottom - top, boxHeight * pt + 0.5) << "no line reaches below the box";
        EXPECT_TRUE(lines.last().text.endsWith(QChar(0x2026))) << lines.last().text.toStdString();
        for (const PdfWord &w : lines)
            EXPECT_LE(w.right, left + (20 + 150) * pt + 1) << w.text.toStdString();
    }

    // The heading strip hides what stands outside it: at 0 mm its text does
    // not print over the first record; at 10 mm it prints.
    for (const char *strip : {"FH1;0;\r\n", "FH37;10;\r\n"}) {
        Rows two(2);
        const QByteArray extra = QByteArray("HB1\r\n") + strip + "FC머리글;5;10;굴림체;10;clBlack;100;20;\r\n";
        bool heading = false;
        for (const PdfWord &w : print(extra.constData(), two))
            heading |= w.text == QStringLiteral("머리글");
        EXPECT_EQ(heading, QByteArray(strip) != "FH1;0;\r\n") << strip;
    }
}

// A value's blanks and the gap between a label and its field are in the
// PDF's text layer: copying or searching the PDF keeps the word breaks.
TEST(BandReport, BlanksStayInTheTextLayer)
{
    struct Address : Rows {
        Address() : Rows(1) {}
        QByteArray value(int, int field) const override { return field == 0 ? cp("서울 용산구 한강로") : cp("이순신"); }
    } one;
    ReportSetup s;
    ASSERT_TRUE(setupReport(cp("HT100\r\nLB주소:;10;20;굴림체;10;clBlack;좌;40;20;투;\r\n"
                               "DTNAME;10;65;굴림체;10;clBlack;좌;300;20;투;\r\n"
                               "LB이름:;40;20;굴림체;10;clBlack;좌;40;20;투;\r\n"
                               "DTTEL;40;65;굴림체;10;clBlack;좌;100;20;투;\r\n"),
                            "/p", &s, nullptr));
    BandReport r(s, one);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("blanks.pdf");
    ASSERT_TRUE(r.writePdf(pdf));
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(30000);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("주소: +서울 용산구 한강로")).match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("이름: +이순신")).match(text).hasMatch()) << text.toStdString();
}

// A field as narrow as its two-syllable caption: a longer value keeps the
// whole characters that fit before its "…", whether the box holds a line
// or is lower than one, printed to a PDF file or through the print engine.
TEST(BandReport, ACutValueKeepsTheCharactersThatFit)
{
    struct Name : Rows {
        Name() : Rows(1) {}
        QByteArray value(int, int) const override { return cp("이순신"); }
    } one;
    QImage screen(1, 1, QImage::Format_RGB32);
    screen.setDotsPerMeterX(3780);
    screen.setDotsPerMeterY(3780);
    QFont font(QStringLiteral("굴림체"));
    font.setPointSize(10);
    const int width = int(QFontMetricsF(font, &screen).horizontalAdvance(QStringLiteral("이")) * 1.2);
    QTemporaryDir dir;
    for (int height : {30, 8}) {
        ReportSetup s;
        const QByteArray text = cp("HT100\r\nTB0\r\nDTNAME;10;20;굴림체;10;clBlack;좌;") + QByteArray::number(width) + ';'
                                + QByteArray::number(height) + cp(";불;\r\n");
        ASSERT_TRUE(setupReport(text, "/p", &s, nullptr));
        BandReport r(s, one);
        const QString direct = dir.filePath("direct.pdf"), engined = dir.filePath("engine.pdf");
        ASSERT_TRUE(r.writePdf(direct));
        QPrinter printer(QPrinter::HighResolution);
        TPreviewPrinter engine(&printer);
        report::LayoutPrint::toPages(r, engine);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(engined);
        ASSERT_TRUE(engine.PrintPages(0, 0, 1));
        for (const QString &pdf : {direct, engined}) {
            QStringList words;
            for (const PdfWord &w : pdfWords(pdf))
                words << w.text;
            EXPECT_TRUE(words.contains(QStringLiteral("이…"))) << height << " " << words.join(' ').toStdString();
        }
    }
}

TEST_F(CardFilePrint, FieldsPrintByEngineNameNotByKoreanName)
{
    // NAME and TEL share the Korean name 이름: each label prints its own field,
    // a field the card file lacks and a memo print nothing.
    CardFileRecords records(session);
    EXPECT_GT(records.fieldIndex("TEL"), records.fieldIndex("NAME"));
    EXPECT_EQ(records.fieldIndex("GONE"), -1);
    EXPECT_EQ(records.fieldIndex("NOTE"), -1);
    EXPECT_EQ(records.value(24, records.fieldIndex("TEL")), "010-25");
    EXPECT_EQ(records.value(0, records.fieldIndex("NAME")), cp("사람01"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
