// Metafiles drawn as pictures by the helper program mf2png: the size each
// kind gives, the lines where the records put them in their colour and
// width, nothing drawn elsewhere; the metafiles that give no picture; and
// the hostile ones that hung, exhausted or aborted the program when the
// libraries ran inside it, each refused in bounded time with why, the
// helper gone afterwards.

#include "platform/metafile/metafile.h"

#include "../../metafile_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

namespace {

constexpr quint32 Red = 0x0000FF; // Windows colour value 0x00BBGGRR
const QString kHelper = QStringLiteral(ORDALIN_BINARY_DIR "/app/mf2png");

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

QImage drawn(const QByteArray &bytes)
{
    return metafile::draw(bytes).image.convertToFormat(QImage::Format_ARGB32);
}

struct Drawn {
    const char *name;
    QByteArray bytes;
    QSize given; // invalid: the metafile gives none
    QSize size;  // of the picture drawn, give or take `slack` pixels
    int slack;
    QList<QPoint> onLines;
    QList<QPoint> blank;
    bool exact = false; // onLines red at the very pixel, not only near it
};

class Metafile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        metafile::setHelperPath(kHelper);
        metafile::setLimits(metafile::Limits());
    }
    void TearDown() override
    {
        metafile::setHelperPath(kHelper);
        metafile::setLimits(metafile::Limits());
    }
};

// A helper standing in for mf2png: a shell script that writes its process
// id to pidFile, then does `body`.
QString fakeHelper(const QTemporaryDir &dir, const QString &pidFile, const QByteArray &body)
{
    const QString path = dir.filePath("fake-mf2png");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\n" + body + "\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

bool gone(const QString &pidFile)
{
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const pid_t pid = pid_t(f.readAll().trimmed().toInt());
    errno = 0;
    return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH;
}

} // namespace

TEST_F(Metafile, LinesAreDrawnWhereTheRecordsPutThemAtTheSizeTheMetafileGives)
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
        // A pen 6 units wide is 6 pixels wide, in an EMF as in a WMF.
        {"EMF, pen 6 wide", mfw::emfOfLines(QSize(200, 100), {QLine(10, 50, 190, 50)}, Red, 6), QSize(200, 100),
         QSize(200, 100), 0, {{100, 48}, {100, 50}, {100, 52}, {15, 48}}, {{100, 44}, {100, 56}}, true},
        {"WMF, pen 6 wide", mfw::wmfOfLines(QRect(0, 0, 3000, 1500), 1440, {QLine(150, 750, 2850, 750)}, Red, 90),
         QSize(200, 100), QSize(200, 100), 0, {{100, 48}, {100, 50}, {100, 52}}, {{100, 44}, {100, 56}}, true},
    };
    for (const Drawn &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(metafile::givenSize(c.bytes), c.given);
        const QImage img = drawn(c.bytes);
        ASSERT_FALSE(img.isNull()) << metafile::draw(c.bytes).reason.toStdString();
        EXPECT_LE(std::abs(img.width() - c.size.width()), c.slack) << img.width();
        EXPECT_LE(std::abs(img.height() - c.size.height()), c.slack) << img.height();
        for (const QPoint &p : c.onLines)
            EXPECT_TRUE(c.exact ? isRed(img.pixel(p)) : redNear(img, p)) << p.x() << "," << p.y();
        for (const QPoint &p : c.blank)
            EXPECT_EQ(qAlpha(img.pixel(p)), 0) << p.x() << "," << p.y();
    }
}

// Text that Windows writes by glyph index: libemf2svg looks its font up
// and shuts fontconfig down after; every drawing still draws it.
TEST_F(Metafile, TextByGlyphIndexIsDrawnEveryTime)
{
    const QByteArray emf = mfw::emfOfGlyphText();
    for (int i = 0; i < 3; ++i) {
        const QImage img = drawn(emf);
        ASSERT_FALSE(img.isNull());
        int red = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                red += isRed(img.pixel(x, y));
        EXPECT_GT(red, 50) << "drawing " << i;
    }
}

TEST_F(Metafile, WhatGivesNoPictureIsRefusedWithWhy)
{
    QByteArray headerOnly = mfw::emfOfLines(QSize(200, 100), {}, Red);
    QByteArray tooLarge = mfw::emfOfLines(QSize(200, 100), {QLine(0, 0, 100, 100)}, Red);
    tooLarge.replace(32, 4, QByteArray("\x00\x00\x00\x7f", 4)); // a frame 20 km wide
    const struct {
        const char *name;
        QByteArray bytes;
        metafile::Refusal refusal;
    } cases[] = {
        {"nothing", QByteArray(), metafile::Refusal::NotMetafile},
        {"text", QByteArray("not a metafile at all, only some text"), metafile::Refusal::NotMetafile},
        {"EMF that draws nothing", headerOnly, metafile::Refusal::NothingDrawn},
        {"EMF larger than a picture", tooLarge, metafile::Refusal::TooLarge},
        {"WMF that draws nothing", mfw::wmfOfLines(QRect(0, 0, 1440, 1440), 1440, {}, Red),
         metafile::Refusal::NothingDrawn},
        {"WMF cut short", mfw::wmfOfLines(QRect(0, 0, 1440, 1440), 1440, {QLine(0, 0, 1000, 1000)}, Red).left(30),
         metafile::Refusal::NotMetafile},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const metafile::Result r = metafile::draw(c.bytes);
        EXPECT_TRUE(r.image.isNull());
        EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_FALSE(r.reason.isEmpty());
    }
    EXPECT_FALSE(metafile::givenSize(tooLarge).isValid());
    EXPECT_EQ(metafile::kindOf(headerOnly), metafile::Kind::Emf);
    EXPECT_EQ(metafile::kindOf(QByteArray("text")), metafile::Kind::None);
}

// The files that hung the program for good (libwmf looping on a bitmap
// whose header says it is 1 to 9 bytes), ran it out of memory (a million
// lines) or read past its buffer: each ends in bounded time, drawn as far
// as it safely can be or refused.
TEST_F(Metafile, HostileMetafilesEndInBoundedTime)
{
    const QByteArray lines = mfw::emfOfLines(QSize(200, 100), {QLine(10, 20, 190, 20), QLine(10, 80, 190, 80)}, Red);
    QByteArray overlong = lines;
    overlong[88 + 4] = char(0xF0); // the first record says it runs past the end
    QByteArray pointsPastRecord = mfw::emfOfLines(QSize(200, 100), {}, Red);
    pointsPastRecord.insert(88 + 2 * 20, mfw::emfRecord(4, {0, 0, 199, 99, 1000000, 10, 10}));
    const struct {
        const char *name;
        QByteArray bytes;
        bool drawn;
        metafile::Refusal refusal;
    } cases[] = {
        {"WMF bitmap header of 1 byte", mfw::wmfHangingBitmap(1), false, metafile::Refusal::Damaged},
        {"WMF bitmap header of 4 bytes", mfw::wmfHangingBitmap(4), false, metafile::Refusal::Damaged},
        {"WMF bitmap header of 9 bytes", mfw::wmfHangingBitmap(9), false, metafile::Refusal::Damaged},
        {"EMF of a million lines", mfw::emfOfManyLines(1000000), false, metafile::Refusal::TooManyRecords},
        {"EMF cut inside its last line", lines.left(lines.size() - 30), true, metafile::Refusal::None},
        {"EMF whose record runs past the end", overlong, false, metafile::Refusal::Damaged},
        {"EMF polyline of a million points in 28 bytes", pointsPastRecord, false, metafile::Refusal::Damaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer t;
        t.start();
        const metafile::Result r = metafile::draw(c.bytes);
        EXPECT_LT(t.elapsed(), metafile::limits().timeoutMs);
        EXPECT_EQ(!r.image.isNull(), c.drawn);
        EXPECT_EQ(r.refusal, c.refusal) << r.reason.toStdString();
    }
    // Drawn as far as it goes: the line before the cut is there.
    const QImage cut = drawn(lines.left(lines.size() - 30));
    EXPECT_TRUE(redNear(cut, QPoint(100, 20)));
}

// What the libraries might still do: loop, crash, abort, run through their
// memory. The helper is killed at its time limit, its crash is a refusal,
// a stop ends it at once; it is gone before draw() returns.
TEST_F(Metafile, AHelperThatHangsOrCrashesIsARefusalAndLeavesNothingRunning)
{
    QTemporaryDir dir;
    const QString pid = dir.filePath("pid");
    const QByteArray emf = mfw::emfOfLines(QSize(20, 10), {QLine(0, 0, 10, 10)}, Red);
    metafile::Limits quick;
    quick.timeoutMs = 1000;
    metafile::setLimits(quick);

    metafile::setHelperPath(fakeHelper(dir, pid, "cat > /dev/null; while :; do :; done"));
    QElapsedTimer t;
    t.start();
    metafile::Result r = metafile::draw(emf);
    EXPECT_EQ(r.refusal, metafile::Refusal::TimedOut);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(r.reason.contains(QStringLiteral("1초")));
    EXPECT_TRUE(gone(pid));

    for (const char *how : {"kill -SEGV $$", "kill -ABRT $$"}) {
        metafile::setHelperPath(fakeHelper(dir, pid, QByteArray("cat > /dev/null; ") + how));
        r = metafile::draw(emf);
        EXPECT_EQ(r.refusal, metafile::Refusal::Crashed) << how;
        EXPECT_TRUE(r.image.isNull());
    }

    // A stop set from elsewhere (a dialog closed) ends it long before its limit.
    metafile::setLimits(metafile::Limits());
    metafile::setHelperPath(fakeHelper(dir, pid, "sleep 60"));
    std::atomic<bool> stop{false};
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    t.restart();
    r = metafile::draw(emf, &stop);
    closer.join();
    EXPECT_EQ(r.refusal, metafile::Refusal::Stopped);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(gone(pid));

    // A helper that is not there.
    metafile::setHelperPath(QStringLiteral("/nonexistent/mf2png"));
    EXPECT_EQ(metafile::draw(emf).refusal, metafile::Refusal::NotStarted);
}

// The memory limit holds inside the helper: a drawing that needs more than
// it is allowed is refused, and the same drawing with room is drawn.
TEST_F(Metafile, AHelperPastItsMemoryIsRefused)
{
    const QByteArray many = mfw::emfOfManyLines(60000);
    metafile::Limits tight;
    tight.memoryMb = 200;
    metafile::setLimits(tight);
    const metafile::Result r = metafile::draw(many);
    EXPECT_TRUE(r.image.isNull());
    EXPECT_TRUE(r.refusal == metafile::Refusal::OutOfMemory || r.refusal == metafile::Refusal::Crashed)
        << r.reason.toStdString();
    metafile::setLimits(metafile::Limits());
    EXPECT_FALSE(metafile::draw(many).image.isNull());
}

// The bitmap a metafile holds, read by our own code for a metafile the
// helper finds nothing in: every record kind that carries one.
TEST_F(Metafile, TheBitmapAMetafileHoldsIsFoundInEveryBitmapRecord)
{
    const QByteArray bitmap = mfw::dib(16, 8, Red);
    for (const quint16 function : {0x0F43, 0x0B41, 0x0940, 0x0D33}) {
        SCOPED_TRACE(function);
        const QImage img = QImage::fromData(metafile::heldBitmap(mfw::wmfWithBitmap(function, bitmap)), "BMP");
        ASSERT_EQ(img.size(), QSize(16, 8));
        EXPECT_TRUE(isRed(img.pixel(8, 4)));
    }
    // A bitmap whose header is shorter than any header is no bitmap.
    EXPECT_TRUE(metafile::heldBitmap(mfw::wmfHangingBitmap(4)).isEmpty());
}
