// The button pictures are image files in the program's resources: a file
// that is renamed, dropped from the resource list or saved at another size
// shows as an empty or misdrawn button, with no error at run time.

#include "cardfile/mainwindow/glyphs.h"
#include "cardfile/memo/toolbarimages.h"

#include <QImage>
#include <QtTest>

namespace {

// Whether any pixel in the rows [top, bottom) is not fully transparent.
bool paintedRows(const QImage &img, int top, int bottom)
{
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).alpha() != 0)
                return true;
    return false;
}

} // namespace

class IconsTest : public QObject
{
    Q_OBJECT
private slots:
    void mainButtons_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"new", "open", "search", "memosearch", "korname", "rtd", "web"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void mainButtons()
    {
        QFETCH(QString, kind);
        const QIcon icon = buttonGlyph(kind);
        QVERIFY(!icon.isNull());
        const QImage img = icon.pixmap(QSize(20, 20), 1.0).toImage();
        QCOMPARE(img.size(), QSize(20, 20));
        QVERIFY(paintedRows(img, 0, 20));
        // The picture for screens that draw at twice the size.
        const QImage big(QStringLiteral(":/icons/main-%1@2x.png").arg(kind));
        QCOMPARE(big.size(), QSize(40, 40));
    }

    void unknownButtonHasNoPicture() { QVERIFY(buttonGlyph(QStringLiteral("nosuch")).isNull()); }

    void memoToolBar()
    {
        const QList<QPixmap> images = memoToolbarImages();
        QCOMPARE(images.size(), 20);
        for (int i = 0; i < images.size(); ++i) {
            const QImage img = images[i].toImage();
            QVERIFY2(img.size() == QSize(16, 16), qPrintable(QString::number(i)));
            QCOMPARE(images[i].devicePixelRatio(), 1.0);
            // The text colour's bottom four rows are left clear for the colour strip.
            QVERIFY2(paintedRows(img, 0, i == 18 ? 12 : 16), qPrintable(QString::number(i)));
            if (i == 18)
                QVERIFY(!paintedRows(img, 12, 16));
        }
        // Each button has its own picture.
        for (int i = 0; i < images.size(); ++i)
            for (int j = i + 1; j < images.size(); ++j)
                QVERIFY2(images[i].toImage() != images[j].toImage(), qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
    }
};

QTEST_MAIN(IconsTest)
#include "icons_qtest.moc"
