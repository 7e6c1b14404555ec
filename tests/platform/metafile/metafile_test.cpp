// Metafiles of lines drawn as pictures: the size each kind gives, the lines
// where the records put them in their colour, nothing drawn elsewhere, and
// the metafiles that give no picture.

#include "platform/metafile/metafile.h"

#include "../../metafile_writer.h"

#include <gtest/gtest.h>

namespace {

constexpr quint32 Red = 0x0000FF; // Windows colour value 0x00BBGGRR

bool isRed(QRgb p)
{
    return qAlpha(p) >= 100 && qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100;
}

// Red within two pixels of `at`: where a line falls between pixels, as
// libwmf places a WMF without the placeable header, it is drawn half into
// each.
bool redNear(const QImage &img, QPoint at)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (img.rect().contains(p) && isRed(img.pixel(p)))
                return true;
        }
    return false;
}

struct Drawn {
    const char *name;
    QByteArray bytes;
    QSize given; // invalid: the metafile gives none
    QSize size;  // of the picture drawn, give or take `slack` pixels
    int slack;
    QList<QPoint> onLines;
    QList<QPoint> blank;
};

} // namespace

TEST(Metafile, LinesAreDrawnWhereTheRecordsPutThemAtTheSizeTheMetafileGives)
{
    const QList<QLine> box = {QLine(10, 10, 190, 10), QLine(10, 10, 10, 90), QLine(10, 90, 190, 90)};
    // The same box in a WMF of 1440 units to the inch (15 to the pixel).
    QList<QLine> twips;
    for (const QLine &l : box)
        twips << QLine(l.p1() * 15, l.p2() * 15);
    const Drawn cases[] = {
        {"EMF", mfw::emfOfLines(QSize(200, 100), box, Red), QSize(200, 100), QSize(200, 100), 0,
         {{100, 10}, {10, 50}, {100, 90}, {190, 90}}, {{100, 50}, {195, 50}, {100, 97}}},
        {"placeable WMF", mfw::wmfOfLines(QRect(0, 0, 3000, 1500), 1440, twips, Red, 15), QSize(200, 100),
         QSize(200, 100), 0, {{100, 10}, {10, 50}, {100, 90}}, {{100, 50}, {195, 50}, {100, 97}}},
        // Another unit and a box whose corner is not at the origin.
        {"placeable WMF, 1000 to the inch, moved box",
         mfw::wmfOfLines(QRect(500, 200, 2000, 1000), 1000, {QLine(600, 300, 2400, 300), QLine(600, 1100, 2400, 1100)},
                         Red, 10),
         QSize(192, 96), QSize(192, 96), 0, {{96, 10}, {20, 86}, {172, 86}}, {{96, 48}, {3, 10}, {188, 86}}},
        // No placeable header: the extent of the drawing at 1440 to the inch.
        {"WMF without placeable header",
         mfw::wmfOfLines(QRect(0, 0, 3000, 1500), 1440, {QLine(150, 150, 2850, 150), QLine(150, 1350, 2850, 1350)}, Red,
                         15, false),
         QSize(), QSize(181, 81), 3, {{90, 1}, {90, 79}}, {{90, 40}}},
    };
    for (const Drawn &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(metafile::givenSize(c.bytes), c.given);
        const QImage img = metafile::draw(c.bytes).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(img.isNull());
        EXPECT_LE(std::abs(img.width() - c.size.width()), c.slack) << img.width();
        EXPECT_LE(std::abs(img.height() - c.size.height()), c.slack) << img.height();
        for (const QPoint &p : c.onLines)
            EXPECT_TRUE(redNear(img, p)) << p.x() << "," << p.y();
        for (const QPoint &p : c.blank)
            EXPECT_EQ(qAlpha(img.pixel(p)), 0) << p.x() << "," << p.y();
    }
}

TEST(Metafile, WhatGivesNoPictureIsRefused)
{
    QByteArray headerOnly = mfw::emfOfLines(QSize(200, 100), {}, Red);
    QByteArray tooLarge = mfw::emfOfLines(QSize(200, 100), {QLine(0, 0, 100, 100)}, Red);
    tooLarge.replace(32, 4, QByteArray("\x00\x00\x00\x7f", 4)); // a frame 20 km wide
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"nothing", QByteArray()},
        {"text", QByteArray("not a metafile at all, only some text")},
        {"EMF that draws nothing", headerOnly},
        {"EMF larger than a picture", tooLarge},
        {"WMF that draws nothing", mfw::wmfOfLines(QRect(0, 0, 1440, 1440), 1440, {}, Red)},
        {"WMF cut short", mfw::wmfOfLines(QRect(0, 0, 1440, 1440), 1440, {QLine(0, 0, 1000, 1000)}, Red).left(30)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(metafile::draw(c.bytes).isNull());
    }
    EXPECT_FALSE(metafile::givenSize(tooLarge).isValid());
    EXPECT_EQ(metafile::kindOf(headerOnly), metafile::Kind::Emf);
    EXPECT_EQ(metafile::kindOf(QByteArray("text")), metafile::Kind::None);
}
