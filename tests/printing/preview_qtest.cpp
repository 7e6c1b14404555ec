// The preview window: zoom modes and steps, one or two pages, navigation
// and the page spin box, margin lines, and pages drawn as printed.

#include "printing/preview/prevform.h"
#include "ui_TPreviewForm.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

namespace {

// Pages with a big mark at a known place: PAGE n in the middle, and the
// footer's page number.
void buildPages(TPreviewPrinter &pp, int count)
{
    pp.BeginDoc();
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            pp.NewPage();
        pp.Canvas()->fillRect(QRect(300, 400, 200, 100), Qt::black);
        pp.DrawHeaderFooter(i);
    }
    pp.EndDoc();
}

// Dark pixels of a widget's picture inside rect.
int darkPixels(QWidget *w, const QRect &rect)
{
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom() && y < img.height(); ++y)
        for (int x = rect.left(); x <= rect.right() && x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                ++n;
    return n;
}

} // namespace

class PreviewTest : public QObject
{
    Q_OBJECT
private slots:
    void drawsPagesAsLaidOut()
    {
        TPreviewPrinter pp;
        // Letter: the page pixels below are those of an 8.5 by 11 inch page.
        pp.printer()->setPageSize(QPageSize(QPageSize::Letter));
        pp.TextOptions.PageNumText = QStringLiteral("##");
        pp.TextOptions.PageNumFont.setPointSize(30);
        buildPages(pp, 2);
        TPreviewForm form(pp);
        form.setupFromPrinter();
        form.resize(800, 900);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.setZoomMode(TPreviewForm::zm100);
        QCOMPARE(form.PagePanel->width(), int(form.screenDpi() * 8.5));
        // The filled box at (300..500, 400..500) page pixels of 96 dpi.
        const double k = form.PB1->width() / 816.0;
        QVERIFY(darkPixels(form.PB1, QRect(QPoint(310, 410) * k, QPoint(490, 490) * k)) > 100);
        // The page number on the footer line at the right margin.
        const int footerY = int((1056 - 72) * k);
        QVERIFY(darkPixels(form.PB1, QRect(int((816 - 96 - 40) * k), footerY, int(40 * k), int(30 * k))) > 10);
    }

    void zoomAndPages()
    {
        TPreviewPrinter pp;
        buildPages(pp, 3);
        pp.ZoomOption = zoTwoPages;
        TPreviewForm form(pp);
        form.setupFromPrinter();
        form.resize(900, 700);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.ui->TwoPageBut->isChecked());
        QVERIFY(form.PagePanel2->isVisible());
        QCOMPARE(form.ZoomMode, int(TPreviewForm::zmWholePage));
        // The whole page fits the height of the view.
        QVERIFY(form.PagePanel->height() <= form.ui->ScrollBox1->viewport()->height());

        // Any zoom returns to one page; steps of 1.2 there and back.
        form.setZoomMode(TPreviewForm::zm100);
        QVERIFY(!form.PagePanel2->isVisible());
        form.ZoomCursorButClick(1);
        form.ZoomCursorButClick(1);
        QCOMPARE(qRound(form.ZoomFactor * 100), 144);
        QCOMPARE(form.ui->ZoomLabel->text(), QStringLiteral("144%"));
        form.ZoomCursorButClick(2);
        form.ZoomCursorButClick(2);
        QCOMPARE(qRound(form.ZoomFactor * 100), 100);
        for (int i = 0; i < 40; ++i)
            form.ZoomCursorButClick(1);
        QCOMPARE(form.ZoomFactor, 20.0);
        for (int i = 0; i < 80; ++i)
            form.ZoomCursorButClick(2);
        QCOMPARE(form.ZoomFactor, 0.1);

        // Dragging the page moves the view with the mouse.
        form.setZoomMode(TPreviewForm::zm400);
        QScrollBar *h = form.ui->ScrollBox1->horizontalScrollBar();
        QScrollBar *v = form.ui->ScrollBox1->verticalScrollBar();
        h->setValue(200);
        v->setValue(200);
        form.PB1MouseDown(QPoint(300, 300));
        form.PB1MouseMove(QPoint(250, 240));
        QCOMPARE(h->value(), 250);
        QCOMPARE(v->value(), 260);
        form.PB1MouseUp();
        form.PB1MouseMove(QPoint(0, 0));
        QCOMPARE(h->value(), 250);

        // Navigation and the counter.
        QCOMPARE(form.ui->CurPageLabel->text(), QStringLiteral("1 / 3"));
        QVERIFY(!form.ui->PrevPageSpeed->isEnabled() && form.ui->NextPageSpeed->isEnabled());
        form.LastPageSpeedClick();
        QCOMPARE(form.PageIndex, 2);
        QCOMPARE(form.ui->pgnumber->value(), 3);
        QVERIFY(!form.ui->NextPageSpeed->isEnabled() && form.ui->FirstPageSpeed->isEnabled());
        form.ui->pgnumber->setValue(2);
        QCOMPARE(form.PageIndex, 1);
        QCOMPARE(form.ui->CurPageLabel->text(), QStringLiteral("2 / 3"));
        // Two pages on the last page: the right panel stays empty.
        form.TwoPageButClick();
        form.LastPageSpeedClick();
        QVERIFY(form.pageOf(0) && !form.pageOf(1));
    }

    void onePageDisablesNavigation()
    {
        TPreviewPrinter pp;
        buildPages(pp, 1);
        TPreviewForm form(pp);
        form.setupFromPrinter();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (QWidget *w : std::initializer_list<QWidget *>{form.ui->FirstPageSpeed, form.ui->PrevPageSpeed, form.ui->NextPageSpeed,
                                                           form.ui->LastPageSpeed, form.ui->pgnumber})
            QVERIFY(!w->isEnabled());
    }

    // The preview opens on the first page while the printer still lays
    // out the others, and follows them.
    void followsAProgressiveLayout()
    {
        TPreviewPrinter pp;
        pp.printer()->setPageSize(QPageSize(QPageSize::Letter));
        QTextDocument doc;
        QString text;
        for (int i = 0; i < 3000; ++i)
            text += QStringLiteral("줄 %1\n").arg(i);
        doc.setPlainText(text);
        pp.PrintRichEdit(&doc, true);
        QVERIFY(pp.layoutPending());
        TPreviewForm form(pp);
        form.setupFromPrinter();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.pageOf(0));
        QTRY_VERIFY_WITH_TIMEOUT(!pp.layoutPending(), 20000);
        QCOMPARE(form.ui->pgnumber->maximum(), pp.PageCount());
        QVERIFY(form.ui->NextPageSpeed->isEnabled());
        QCOMPARE(form.ui->CurPageLabel->text(), QStringLiteral("1 / %1").arg(pp.PageCount()));
        // The text and the page number of the first page are drawn.
        form.setZoomMode(TPreviewForm::zm100);
        const double k = form.PB1->width() / 816.0;
        QVERIFY(darkPixels(form.PB1, QRect(QPoint(96, 96) * k, QPoint(200, 140) * k)) > 10);
        QVERIFY(darkPixels(form.PB1, QRect(QPoint(600, 1056 - 72) * k, QPoint(720, 1056 - 50) * k)) > 10);
    }
};

QTEST_MAIN(PreviewTest)
#include "preview_qtest.moc"
