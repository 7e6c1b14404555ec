// The layout items: where the line kinds of ThShape fall on the pixel grid,
// which setters repaint, and Thimage's outline and picture placement.

#include "printing/items/Hshape.h"
#include "printing/items/himage.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Paints through the static paintShape straight onto an image, so the line tests can read exact
// pixels without creating a widget.
QImage draw(int w, int h, ThShapeType shape, int penWidth)
{
    QImage img(w, h, QImage::Format_RGB32);
    // A new QImage starts with uninitialised pixels; without this fill blackLines could count
    // leftover memory as ink.
    img.fill(Qt::white);
    QPainter p(&img);
    ThShape::paintShape(p, w, h, shape, QPen(Qt::black, penWidth), QBrush(Qt::white));
    return img;
}

// Rows (or columns) that hold any black pixel.
QList<int> blackLines(const QImage &img, bool rows)
{
    QList<int> out;
    const int n = rows ? img.height() : img.width();
    for (int i = 0; i < n; ++i) {
        bool any = false;
        const int m = rows ? img.width() : img.height();
        // The scan of a row or column stops at its first dark pixel, so each index enters the list
        // at most once and in rising order.
        for (int j = 0; j < m && !any; ++j)
            any = qGray(rows ? img.pixel(j, i) : img.pixel(i, j)) < 128;
        if (any)
            out << i;
    }
    return out;
}

TEST(ThShape, LinesFallWhereTheirPenCentreIs)
{
    // With a height of 9 the centre is row 9 / 2 = 4, and a pen of width 1 inks that row alone.
    const QImage h = draw(200, 9, ThShapeType::stHLine, 1);
    EXPECT_EQ(blackLines(h, true), QList<int>{4});
    EXPECT_EQ(blackLines(h, false).size(), 200) << "the line spans the full width";
    // A pen of width 3 centred on column 4 reaches one column to each side, hence 3 to 5.
    const QImage v = draw(9, 50, ThShapeType::stVLine, 3);
    EXPECT_EQ(blackLines(v, false), (QList<int>{3, 4, 5}));
    // The left and right edges cross all ten rows, so each row counts as inked although the brush
    // is white.
    const QImage box = draw(20, 10, ThShapeType::stRectangle, 1);
    EXPECT_EQ(blackLines(box, true), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(ThShape, RepaintsOnlyOnChange)
{
    ThShape s;
    EXPECT_EQ(s.size(), QSize(65, 65));
    // No repaint is counted here, so a new ThShape must already be a rectangle.
    s.setShape(ThShapeType::stRectangle);
    EXPECT_EQ(s.repaints(), 0);
    s.setShape(ThShapeType::stHLine);
    EXPECT_EQ(s.repaints(), 1);
    s.setPen(QPen(Qt::red, 2));
    EXPECT_EQ(s.Pen().width(), 2);
}

TEST(Thimage, OutlineAndPicturePlacement)
{
    Thimage img;
    EXPECT_EQ(img.size(), QSize(105, 105));
    img.setOutline(true);
    // The count is taken after the first call, so only the repeated call is measured.
    const int after = img.repaints();
    img.setOutline(true);
    EXPECT_EQ(img.repaints(), after) << "setting the same outline again does nothing";

    img.resize(20, 20);
    const QImage shot = img.grab().toImage();
    const QColor magenta(0xFF, 0x00, 0xFF);
    EXPECT_EQ(shot.pixelColor(0, 10), magenta);
    // The frame is three pixels wide: columns 0 to 2 are magenta and column 3 is not.
    EXPECT_EQ(shot.pixelColor(2, 10), magenta);
    EXPECT_NE(shot.pixelColor(3, 10), magenta);
    EXPECT_EQ(shot.pixelColor(19, 19), magenta);
    EXPECT_NE(shot.pixelColor(10, 10), magenta) << "only the frame without a picture";

    QPixmap pic(10, 6);
    pic.fill(Qt::blue);
    img.setPicture(pic);
    img.setCenter(true);
    // Centring halves the spare room: (20 - 10) / 2 = 5 across and (20 - 6) / 2 = 7 down.
    EXPECT_EQ(img.destRect(), QRect(5, 7, 10, 6));
    // Centring is still on, so this also checks that stretching wins over it.
    img.setStretch(true);
    EXPECT_EQ(img.destRect(), QRect(0, 0, 20, 20));
    img.setAutoSize(true);
    EXPECT_EQ(img.size(), QSize(10, 6));
}

} // namespace

int main(int argc, char **argv)
{
    // QPixmap and widgets need a running application object, so it must exist before RUN_ALL_TESTS
    // starts the test bodies.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
