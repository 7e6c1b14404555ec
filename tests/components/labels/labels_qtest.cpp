// The effect label's values and the copies it paints, and the link label's
// colours and what a click opens (through a recording opener: nothing is
// really opened).

#include "components/labels/prolabel.h"
#include "components/labels/prourl.h"

#include <QImage>
#include <QMouseEvent>
#include <QtTest>

using Copy = TProCustomLabel::TextCopy;
using CopyList = std::vector<Copy>;
// Lets the list of copies travel through a QTest data column, which stores its values as meta
// types.
Q_DECLARE_METATYPE(CopyList)

namespace {

// The event is sent straight to the widget, so a position outside its bounds still arrives, as it
// does while a pressed button holds the mouse grab.
void mouse(QWidget *w, QEvent::Type type, QPoint at)
{
    // Follows Qt's convention: on a release the button is named as the cause but no longer counted
    // as held, and on a move it is held but not the cause.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

// The opener installed once at the start writes into the shared list, and the link tests compare
// that list with what a click should have opened.
class LabelsTest : public QObject
{
    Q_OBJECT
    QStringList opened;

private slots:
    void initTestCase()
    {
        prourl::setOpener([this](const QUrl &url) {
            opened << url.toString();
            return true;
        });
    }

    // QTest calls this before each test function and each data row, so addresses from an earlier
    // row cannot leak into the next comparison.
    void init() { opened.clear(); }

    // The stored angle lies between 0 and 359: -90 + 360 = 270 and 1079 - 2 * 360 = 359. The sign
    // needs care, because the C++ remainder of -90 by 360 is -90. AutoSize goes off only when the
    // stored angle is not 0, so 720 and -360 leave it on.
    void angleIsKeptInOneTurn_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("autoSize");
        QTest::newRow("-90") << -90 << 270 << false;
        QTest::newRow("720") << 720 << 0 << true;
        QTest::newRow("45") << 45 << 45 << false;
        QTest::newRow("-360") << -360 << 0 << true;
        QTest::newRow("1079") << 1079 << 359 << false;
    }

    void angleIsKeptInOneTurn()
    {
        QFETCH(int, written);
        QFETCH(int, stored);
        QFETCH(bool, autoSize);
        TProLabel l;
        l.setAngle(written);
        QCOMPARE(l.Angle(), stored);
        QCOMPARE(l.AutoSize(), autoSize);
        l.setAngle(0); // a straight text does not switch AutoSize on again
        QCOMPARE(l.AutoSize(), autoSize);
    }

    // A style is a preset that writes direction, depth and size together, while a single value
    // changed by hand turns the style into ssCustom.
    void aValueByHandMakesTheStyleCustom()
    {
        TProLabel l;
        l.setShadowStyle(TShadowStyle::ssRaised);
        QCOMPARE(l.HighlightDirection(), TDirection::drUpLeft);
        QCOMPARE(l.HighlightDepth(), 1);
        l.setShadowDepth(3);
        QCOMPARE(l.ShadowStyle(), TShadowStyle::ssCustom);
        // Choosing a preset again overwrites the hand-set depth of 3 with 2 and clears the
        // highlight left by ssRaised. Its own writes must not turn the style back to ssCustom.
        l.setShadowStyle(TShadowStyle::ssShadow);
        QCOMPARE(l.ShadowStyle(), TShadowStyle::ssShadow);
        QCOMPARE(l.ShadowDirection(), TDirection::drDownRight);
        QCOMPARE(l.ShadowDepth(), 2);
        QCOMPARE(l.ShadowSize(), 1);
        QCOMPARE(l.HighlightDirection(), TDirection::drNone);
        QCOMPARE(l.HighlightDepth(), 0);
        // Writing a value it already has changes nothing.
        l.setShadowDepth(2);
        QCOMPARE(l.ShadowStyle(), TShadowStyle::ssShadow);
        // Too large a size is cut to the upper bound instead of being refused.
        l.setShadowSize(5000);
        QCOMPARE(l.ShadowSize(), 1280);
    }

    // Each copy is an offset and a colour, listed in painting order. Later copies cover earlier
    // ones, so the text itself comes last at offset 0, 0.
    void copiesArePaintedInOrder_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<CopyList>("copies");
        const QColor text(0x10, 0x20, 0x30), hi(0xFF, 0xFF, 0xFF), sh(0x80, 0x80, 0x80);
        QTest::newRow("none") << int(TShadowStyle::ssNone) << true << CopyList{{{0, 0}, text}};
        // The shadow is repeated at each step from 1 to 4 pixels, which makes it solid rather than
        // a detached copy. The highlight has no offset, so the text is painted right over it.
        QTest::newRow("thick shadow")
            << int(TShadowStyle::ssThickShadow) << true
            << CopyList{{{1, 1}, sh}, {{2, 2}, sh}, {{3, 3}, sh}, {{4, 4}, sh}, {{0, 0}, hi}, {{0, 0}, text}};
        QTest::newRow("recessed shadow")
            << int(TShadowStyle::ssRecessedShadow) << true
            << CopyList{{{-1, -1}, sh}, {{1, 1}, hi}, {{0, 0}, text}};
        // Disabling overrides the chosen style: a light copy one pixel down and right, then the
        // text in the shadow colour instead of its font colour.
        QTest::newRow("disabled: embossed, no shadow")
            << int(TShadowStyle::ssThickShadow) << false << CopyList{{{1, 1}, hi}, {{0, 0}, sh}};
    }

    void copiesArePaintedInOrder()
    {
        QFETCH(int, style);
        QFETCH(bool, enabled);
        QFETCH(CopyList, copies);
        TProLabel l;
        // Light supplies the highlight and Dark the shadow. Fixing both keeps the expected colours
        // independent of the desktop theme.
        QPalette p = l.palette();
        p.setColor(QPalette::Light, QColor(0xFF, 0xFF, 0xFF));
        p.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
        l.setPalette(p);
        l.setFontColor(QColor(0x10, 0x20, 0x30));
        l.setShadowStyle(TShadowStyle(style));
        l.setEnabled(enabled);
        QCOMPARE(l.textCopies(), copies);
    }

    void thickShadowReachesFourPixelsDownRight()
    {
        // A block glyph drawn at the top-left: the darkest copy (the last
        // shadow) ends four pixels further right than the text does.
        TProLabel l;
        l.setText(QStringLiteral("I"));
        QFont f = l.font();
        f.setPixelSize(30);
        l.setFont(f);
        l.setFontColor(Qt::black);
        l.setColor(Qt::white);
        // Leaves room to the right of the glyph, so the shadow is not clipped at the edge and the
        // distance can be measured.
        l.resize(60, 60);
        // Returns the largest x with a pixel that is not pure white, smoothed edges included, or
        // -1 for a blank image. The label is grabbed anew on every call, so the same lambda
        // measures before and after the style change.
        auto rightmost = [&l] {
            const QImage img = l.grab().toImage();
            int right = -1;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (img.pixelColor(x, y) != QColor(Qt::white))
                        right = std::max(right, x);
            return right;
        };
        const int plain = rightmost();
        // Rules out a blank picture, where -1 would make the later comparison meaningless.
        QVERIFY(plain > 0);
        l.setShadowStyle(TShadowStyle::ssThickShadow);
        QCOMPARE(rightmost(), plain + 4);
    }

    // The URL is preferred and the caption is used only when the URL is empty. The last two rows
    // show that a plain path and a file address are not passed to the opener, while web and mail
    // addresses are.
    void linkOpensOnlyWhenReleasedOnIt_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("dragOff");
        QTest::addColumn<QStringList>("opens");
        QTest::newRow("URL") << "https://example.org/x" << "홈페이지" << false << QStringList{"https://example.org/x"};
        QTest::newRow("caption without URL") << "" << "http://example.org" << false << QStringList{"http://example.org"};
        QTest::newRow("mail") << "mailto:me@example.org" << "메일" << false << QStringList{"mailto:me@example.org"};
        QTest::newRow("dragged off") << "https://example.org" << "x" << true << QStringList{};
        QTest::newRow("a program") << "" << "/usr/bin/xterm" << false << QStringList{};
        QTest::newRow("a local file") << "file:///etc/passwd" << "x" << false << QStringList{};
    }

    void linkOpensOnlyWhenReleasedOnIt()
    {
        QFETCH(QString, url);
        QFETCH(QString, caption);
        QFETCH(bool, dragOff);
        QFETCH(QStringList, opens);
        TProUrlLabel l;
        l.URL = url;
        l.setText(caption);
        // Fixes the area that counts as being on the link: x = 5 and x = 6 lie inside the 120
        // pixels, x = 200 lies outside.
        l.resize(120, 20);
        QVERIFY(l.font().underline());
        QCOMPARE(l.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(l.FontColor(), QColor(0x00, 0x00, 0xFF));

        mouse(&l, QEvent::MouseButtonPress, {5, 5});
        QCOMPARE(l.FontColor(), QColor(0xFF, 0x00, 0x00));
        if (dragOff) {
            mouse(&l, QEvent::MouseMove, {200, 5});
            QCOMPARE(l.FontColor(), QColor(0x00, 0x00, 0xFF));
            mouse(&l, QEvent::MouseMove, {6, 5}); // back on it: pressed again
            QCOMPARE(l.FontColor(), QColor(0xFF, 0x00, 0x00));
            // The release position decides, not the press: the pointer had come back, yet letting
            // go outside neither opens the link nor marks it visited.
            mouse(&l, QEvent::MouseButtonRelease, {200, 5});
            QCOMPARE(l.FontColor(), QColor(0x00, 0x00, 0xFF));
            QVERIFY(!l.visited());
        } else {
            mouse(&l, QEvent::MouseButtonRelease, {5, 5});
            // Visited is set by the completed click, not by a successful opening, so the rows that
            // open nothing also end in the visited colour.
            QVERIFY(l.visited());
            QCOMPARE(l.FontColor(), QColor(0x00, 0x00, 0x80));
        }
        QCOMPARE(opened, opens);
    }

    void coloursFollowTheState()
    {
        TProUrlLabel l;
        l.setText(QStringLiteral("x"));
        l.resize(50, 20);
        l.setVisitedColor(Qt::darkGreen); // not visited yet: only kept
        QCOMPARE(l.FontColor(), QColor(0x00, 0x00, 0xFF));
        // Before the first visit the font colour and the unvisited colour are one setting, so
        // writing the former updates the latter.
        l.setFontColor(Qt::darkCyan); // the resting colour, recorded as unvisited
        QCOMPARE(l.UnvisitedColor(), QColor(Qt::darkCyan));
        // The completed click makes the link visited, and the dark green stored earlier now comes
        // into use.
        mouse(&l, QEvent::MouseButtonPress, {2, 2});
        mouse(&l, QEvent::MouseButtonRelease, {2, 2});
        QCOMPARE(l.FontColor(), QColor(Qt::darkGreen));
        l.setUnvisitedColor(Qt::magenta); // visited now: only kept
        QCOMPARE(l.FontColor(), QColor(Qt::darkGreen));
        QCOMPARE(l.UnvisitedColor(), QColor(Qt::magenta));
    }

    // OnClick and the URL are independent: the callback runs for a click even when there is no
    // address to open.
    void imageOpensItsUrlOnAClick()
    {
        TProUrlImage img;
        img.resize(20, 20);
        int clicks = 0;
        img.OnClick = [&clicks] { ++clicks; };
        QCOMPARE(img.cursor().shape(), Qt::PointingHandCursor);
        mouse(&img, QEvent::MouseButtonPress, {3, 3});
        mouse(&img, QEvent::MouseButtonRelease, {3, 3});
        QCOMPARE(clicks, 1);
        QVERIFY(opened.isEmpty()); // no URL: nothing to open
        // The URL is read at the time of the click, so setting it between two clicks is enough for
        // the second one to open it.
        img.URL = QStringLiteral("https://example.org");
        mouse(&img, QEvent::MouseButtonPress, {3, 3});
        mouse(&img, QEvent::MouseButtonRelease, {3, 3});
        QCOMPARE(opened, QStringList{QStringLiteral("https://example.org")});
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(LabelsTest)
#include "labels_qtest.moc"
