// Copying files in blocks and turning JPEG pictures into bitmaps: what lands
// on disk, and what is left behind when something fails.

#include "components/files/copyfile.h"
#include "components/files/jpegtobmp.h"
#include "../../full_disk.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>

namespace {

// The byte at i is i * 131 + i / 7 modulo 256. The i / 7 term stretches the period from 256 to 896
// bytes: byte 0 is 0, while byte 256 is 36. Blocks that were swapped or written twice therefore
// compare unequal unless the block size is a multiple of 896.
QByteArray pattern(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 7) & 0xFF);
    return data;
}

// The ASSERT macros need a void function, and a failure returns from this helper only, so the
// calling test carries on. The file is flushed and closed when f goes out of scope, before the
// caller reads it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

// An unreadable file and an empty one both give an empty array, so tests that need a file to be
// absent ask QFile::exists or list the directory.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TcopyFile copier(const QString &from, const QString &to)
{
    TcopyFile c;
    c.Forigin = from;
    c.Fdestination = to;
    c.Warning = false;
    return c;
}

} // namespace

TEST(CopyFile, CopiesEveryByteInBlocksAndARemainder)
{
    // The expected writes are the size divided by BlockSize, rounded up: five blocks and 17 bytes
    // take six. An empty source takes none, yet the old target must still end up empty.
    const struct { qint64 size; int writes; } cases[] = {
        {0, 0},
        {1, 1},
        {TcopyFile::BlockSize, 1},
        {2 * TcopyFile::BlockSize, 2},
        {TcopyFile::BlockSize + 1, 2},
        {5 * TcopyFile::BlockSize + 17, 6},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray data = pattern(c.size);
        writeFile(dir.filePath("src"), data);
        // The target starts with 19 bytes, more than the 0 and 1 byte sources, so a copy that
        // overwrote without truncating would leave a tail behind.
        writeFile(dir.filePath("dst"), "older and different");
        TcopyFile copy = copier(dir.filePath("src"), dir.filePath("dst"));
        EXPECT_TRUE(copy.Execute());
        EXPECT_EQ(copy.result(), TcopyFile::Done);
        EXPECT_EQ(copy.writes(), c.writes);
        EXPECT_EQ(readFile(dir.filePath("dst")), data);
    }
    // No third name may remain, such as a temporary file used during the copy.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"dst", "src"}));
}

TEST(CopyFile, RefusesAMissingSourceAndTheSameFileUnderAnotherName)
{
    QTemporaryDir dir;
    TcopyFile missing = copier(dir.filePath("none"), dir.filePath("dst"));
    EXPECT_FALSE(missing.Execute());
    EXPECT_EQ(missing.result(), TcopyFile::NoSource);
    // A refused copy must not create the target either.
    EXPECT_FALSE(QFile::exists(dir.filePath("dst")));

    writeFile(dir.filePath("A.SMT"), "memo bytes");
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    // sub has to exist before this, both to hold the link and to let sub/../A.SMT resolve.
    ASSERT_TRUE(QFile::link(dir.filePath("A.SMT"), dir.filePath("sub/link.smt")));
    // The same file is named by its own path, by a detour through a subdirectory and by a link, so
    // comparing the path strings would catch only the first.
    for (const QString &target : {dir.filePath("A.SMT"), dir.filePath("sub/../A.SMT"), dir.filePath("sub/link.smt")}) {
        SCOPED_TRACE(target.toStdString());
        TcopyFile self = copier(dir.filePath("A.SMT"), target);
        EXPECT_FALSE(self.Execute());
        EXPECT_EQ(self.result(), TcopyFile::SameFile);
        // Opening the target for writing before noticing that it is the source would have emptied
        // the file.
        EXPECT_EQ(readFile(dir.filePath("A.SMT")), "memo bytes");
    }
}

TEST(CopyFile, AFailedWriteIsReportedAndLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("src"), pattern(3 * TcopyFile::BlockSize));
    writeFile(dir.filePath("dst"), "keep me");
    TcopyFile copy = copier(dir.filePath("src"), dir.filePath("dst"));
    {
        // The limit lies 10 bytes into the second of three blocks, so the copy fails after data
        // has already been written. The inner scope lifts the limit before the checks.
        FileSizeLimit full(TcopyFile::BlockSize + 10);
        EXPECT_FALSE(copy.Execute());
    }
    // The exact failure code is left open; it must only differ from success and from a missing
    // source.
    EXPECT_NE(copy.result(), TcopyFile::Done);
    EXPECT_NE(copy.result(), TcopyFile::NoSource);
    EXPECT_EQ(readFile(dir.filePath("dst")), "keep me");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"dst", "src"}));
}

namespace {

// A width x height JPEG of four coloured quarters, written by libjpeg.
QByteArray makeJpeg(int width, int height, bool gray = false)
{
    // With a null buffer and size 0, jpeg_mem_dest allocates and grows the memory itself, and the
    // caller has to free it.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, which already reports its
    // own failures through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so they come after it, and the quality comes after
    // them because the defaults would reset it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(width) * size_t(info.input_components));
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            // Odd sizes round down: at width 33 the right half starts at column 16.
            const bool right = x >= width / 2, low = y >= height / 2;
            if (gray) {
                row[size_t(x)] = right ? 200 : 40;
            } else {
                unsigned char *p = row.data() + size_t(x) * 3;
                p[0] = right ? 230 : 20;
                p[1] = low ? 210 : 30;
                p[2] = (right != low) ? 220 : 10;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress. QByteArray copies the bytes, so
    // the buffer can be freed next.
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// JPEG is lossy, so each channel may be off by up to 11.
bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 12 && qAbs(qGreen(a) - qGreen(b)) < 12 && qAbs(qBlue(a) - qBlue(b)) < 12;
}

} // namespace

TEST(JpegToBmp, WritesA24BitBitmapOfThePicture)
{
    QTemporaryDir dir;
    // An odd width makes every bitmap row carry padding.
    writeFile(dir.filePath("a.jpg"), makeJpeg(33, 20));
    TJpegToBmp conv;
    conv.JpegFile = dir.filePath("a.jpg");
    conv.BmpFile = dir.filePath("__bmp.bmp");
    conv.Execute();
    const QByteArray bmp = readFile(conv.BmpFile);
    // Guards the header read at offset 28 below.
    ASSERT_GE(bmp.size(), 54);
    EXPECT_EQ(bmp.left(2), "BM");
    EXPECT_EQ(quint8(bmp[28]), 24); // bits per pixel
    // A row of 33 pixels is 99 bytes, padded to 100, so 20 rows and the 54 header bytes make 2054.
    EXPECT_EQ(bmp.size(), 54 + 20 * ((33 * 3 + 3) & ~3));
    const QImage img(conv.BmpFile, "BMP");
    ASSERT_EQ(img.size(), QSize(33, 20));
    // Upside-down rows would show in green, 30 above and 210 below. Swapped red and blue show only
    // in the two lower samples, since the upper colours differ by just 10 between those channels.
    EXPECT_TRUE(near(img.pixel(2, 2), qRgb(20, 30, 10)));
    EXPECT_TRUE(near(img.pixel(30, 2), qRgb(230, 30, 220)));
    EXPECT_TRUE(near(img.pixel(2, 18), qRgb(20, 210, 220)));
    EXPECT_TRUE(near(img.pixel(30, 18), qRgb(230, 210, 10)));

    // A second picture into the same bitmap replaces the first; a grey
    // picture comes out grey in colour.
    writeFile(dir.filePath("b.jpg"), makeJpeg(8, 8, true));
    conv.JpegFile = dir.filePath("b.jpg");
    conv.Execute();
    const QImage grey(conv.BmpFile, "BMP");
    ASSERT_EQ(grey.size(), QSize(8, 8));
    EXPECT_TRUE(near(grey.pixel(1, 1), qRgb(40, 40, 40)));
}

TEST(JpegToBmp, AFullDiskIsReportedAndLeavesNoPartBehind)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.jpg"), makeJpeg(64, 64));
    TJpegToBmp conv;
    conv.JpegFile = dir.filePath("a.jpg");
    conv.BmpFile = dir.filePath("__bmp.bmp");
    {
        // The bitmap needs 54 + 64 * 192 = 12342 bytes, so the limit strikes partway through.
        FileSizeLimit full(1000);
        EXPECT_THROW(conv.Execute(), TJpegToBmp::Error);
    }
    // Hidden files are listed too, so a leftover with a dot name would also fail the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.jpg"});
}

TEST(JpegToBmp, ABadPictureLeavesNoBitmapBehind)
{
    QTemporaryDir dir;
    const QByteArray good = makeJpeg(64, 64);
    const struct { const char *name; QByteArray bytes; } cases[] = {
        {"cut", good.left(good.size() / 3)},
        {"not a jpeg", QByteArray("BM this is no picture at all", 28)},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.filePath("bad.jpg"), c.bytes);
        // Unlike a failed copy, which keeps its old target, a failed conversion must also remove
        // the bitmap that was there before.
        writeFile(dir.filePath("old.bmp"), "an older bitmap");
        TJpegToBmp conv;
        conv.JpegFile = dir.filePath("bad.jpg");
        conv.BmpFile = dir.filePath("old.bmp");
        EXPECT_THROW(conv.Execute(), TJpegToBmp::Error);
        EXPECT_FALSE(QFile::exists(conv.BmpFile));
    }
    TJpegToBmp missing;
    missing.JpegFile = dir.filePath("none.jpg");
    missing.BmpFile = dir.filePath("x.bmp");
    EXPECT_THROW(missing.Execute(), TJpegToBmp::Error);
    EXPECT_FALSE(QFile::exists(missing.BmpFile));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"bad.jpg"});
}
