// The metafile checker of mf2png: what it keeps, what it leaves out, where
// it ends a file cut short, and the metafile it hands on (a header that
// tells the truth, an end record, records that all lie inside it).

#include "tools/mf2png/mfcheck.h"

#include "../metafile_writer.h"

#include <gtest/gtest.h>

namespace {

mf::Checked check(const QByteArray &b, size_t maxRecords = mf::kMaxRecords)
{
    return mf::check(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size()), maxRecords);
}

quint32 le32(const std::string &b, size_t at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16
           | quint32(uchar(b[at + 3])) << 24;
}

quint16 le16(const std::string &b, size_t at)
{
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

// The types of an EMF's records, in order, after checking the metafile
// handed on: each record inside it, sizes adding up to the header's.
QList<quint32> emfTypes(const std::string &emf)
{
    QList<quint32> types;
    size_t at = 0;
    while (at + 8 <= emf.size()) {
        const quint32 size = le32(emf, at + 4);
        EXPECT_GE(size, 8u);
        EXPECT_LE(at + size, emf.size());
        types << le32(emf, at);
        at += size;
    }
    EXPECT_EQ(at, emf.size());
    EXPECT_EQ(le32(emf, 48), emf.size());
    EXPECT_EQ(le32(emf, 52), quint32(types.size()));
    return types;
}

// The functions of a WMF's records after its header, likewise, and that the
// header tells its size and its largest record.
QList<quint16> wmfFunctions(const std::string &wmf)
{
    const size_t base = le32(wmf, 0) == 0x9AC6CDD7u ? 22 : 0;
    QList<quint16> functions;
    quint32 largest = 0;
    size_t at = base + 18;
    while (at + 6 <= wmf.size()) {
        const quint32 words = le32(wmf, at);
        EXPECT_GE(words, 3u);
        largest = std::max(largest, words);
        functions << le16(wmf, at + 4);
        at += words * 2;
    }
    EXPECT_EQ(at, wmf.size());
    EXPECT_EQ(le32(wmf, base + 6) * 2, wmf.size() - base);
    EXPECT_EQ(le32(wmf, base + 12), largest);
    return functions;
}

const QByteArray kLines = mfw::emfOfLines(QSize(200, 100), {QLine(10, 10, 190, 90)}, 0xFF);

} // namespace

TEST(MfCheck, AWholeMetafileIsHandedOnAsItIs)
{
    const mf::Checked emf = check(kLines);
    ASSERT_EQ(emf.status, mf::Status::Ok);
    EXPECT_EQ(emf.kind, mf::Kind::Emf);
    EXPECT_EQ(QByteArray::fromStdString(emf.bytes), kLines);
    EXPECT_EQ(emf.dropped, 0u);
    EXPECT_FALSE(emf.cut);
    EXPECT_EQ(emfTypes(emf.bytes), (QList<quint32>{1, 38, 37, 27, 54, 14}));

    const QByteArray wmfIn = mfw::wmfOfLines(QRect(0, 0, 3000, 1500), 1440, {QLine(0, 0, 100, 100)}, 0xFF);
    const mf::Checked wmf = check(wmfIn);
    ASSERT_EQ(wmf.status, mf::Status::Ok);
    EXPECT_EQ(wmf.kind, mf::Kind::Wmf);
    EXPECT_EQ(QByteArray::fromStdString(wmf.bytes), wmfIn);
    EXPECT_EQ(wmfFunctions(wmf.bytes), (QList<quint16>{0x020B, 0x020C, 0x02FA, 0x012D, 0x0214, 0x0213, 0}));
}

// A record that says more than it holds is left out; the rest is kept.
TEST(MfCheck, RecordsThatSayMoreThanTheyHoldAreLeftOut)
{
    auto emfWith = [](const QByteArray &record) {
        QByteArray e = kLines;
        e.insert(88 + 40, record); // after the pen is made and chosen
        return e;
    };
    QByteArray text;
    text.append(QByteArray(10, 'a'));
    const struct {
        const char *name;
        QByteArray bytes;
    } emfCases[] = {
        {"polyline of a million points", emfWith(mfw::emfRecord(4, {0, 0, 9, 9, 1000000, 1, 1}))},
        {"poly-polyline whose counts do not add up",
         emfWith(mfw::emfRecord(7, {0, 0, 9, 9, 2, 2, 5, 5, 1, 1, 2, 2}))},
        {"text whose characters lie past the record",
         emfWith(mfw::emfRecord(84, {0, 0, 9, 9, 1, 0, 0, 5, 5, 400, 76, 0, 0, 0, 9, 9, 0}, text))},
        {"text whose spacings lie past the record",
         emfWith(mfw::emfRecord(84, {0, 0, 9, 9, 1, 0, 0, 5, 5, 5, 76, 0, 0, 0, 9, 9, 86}, text))},
        {"bitmap whose header is 4 bytes",
         emfWith(mfw::emfRecord(81, {0, 0, 9, 9, 0, 0, 0, 0, 16, 8, 80, 40, 120, 384, 0, 0xCC0020, 16, 8},
                                mfw::dib(16, 8, 0xFF, 4)))},
        {"bitmap whose pixels are cut",
         emfWith(mfw::emfRecord(81, {0, 0, 9, 9, 0, 0, 0, 0, 16, 8, 80, 40, 120, 100, 0, 0xCC0020, 16, 8},
                                mfw::dib(16, 8, 0xFF).left(140)))},
        {"object chosen past the handle table", emfWith(mfw::emfRecord(37, {70}))},
        {"region of more rectangles than it holds", emfWith(mfw::emfRecord(75, {48, 5, 32, 1, 50, 0, 0, 0, 9, 9}))},
        {"gradient naming a vertex it has not", emfWith(mfw::emfRecord(118, {0, 0, 9, 9, 1, 1, 0, 0, 0, 0, 0, 0, 7}))},
        {"EMF+ record running past its comment",
         emfWith(mfw::emfRecord(70, {16, 0x2B464D45, 0x4001, 400, 0}))},
        {"record of an unknown kind", emfWith(mfw::emfRecord(200, {1, 2, 3}))},
    };
    for (const auto &c : emfCases) {
        SCOPED_TRACE(c.name);
        const mf::Checked r = check(c.bytes);
        ASSERT_EQ(r.status, mf::Status::Ok);
        EXPECT_EQ(r.dropped, 1u);
        EXPECT_EQ(emfTypes(r.bytes), (QList<quint32>{1, 38, 37, 27, 54, 14}));
    }
    // A whole bitmap, text and region are kept.
    const mf::Checked whole = check(emfWith(mfw::emfRecord(81, {0, 0, 9, 9, 0, 0, 0, 0, 16, 8, 80, 40, 120, 384, 0,
                                                                0xCC0020, 16, 8},
                                                           mfw::dib(16, 8, 0xFF))));
    EXPECT_EQ(whole.dropped, 0u);

    // WMF: the bitmap whose 1-to-9-byte header hung libwmf, polygons and
    // texts past their record, an object past the table.
    const QByteArray bitmap = mfw::dib(16, 8, 0xFF);
    const struct {
        const char *name;
        QByteArray bytes;
        QList<quint16> kept;
    } wmfCases[] = {
        {"DIBBitBlt of a 4-byte bitmap header", mfw::wmfHangingBitmap(4), {0x020B, 0x020C, 0x02FA, 0x012D, 0}},
        {"DIBBitBlt of a 9-byte bitmap header", mfw::wmfHangingBitmap(9), {0x020B, 0x020C, 0x02FA, 0x012D, 0}},
        {"StretchDIB of a whole bitmap", mfw::wmfWithBitmap(0x0F43, bitmap),
         {0x020B, 0x020C, 0x02FA, 0x012D, 0x0F43, 0}},
        {"StretchDIB of a cut bitmap", mfw::wmfWithBitmap(0x0F43, bitmap.left(100)),
         {0x020B, 0x020C, 0x02FA, 0x012D, 0}},
        {"polygon of 30000 points in 8 words",
         mfw::wmfOf(QRect(0, 0, 1440, 1440), 1440, mfw::wmfRecord(0x0324, {30000, 1, 1, 2, 2})),
         {0x020B, 0x020C, 0x02FA, 0x012D, 0}},
        {"text longer than its record",
         mfw::wmfOf(QRect(0, 0, 1440, 1440), 1440, mfw::wmfRecord(0x0A32, {10, 10, 500, 0}, "abc")),
         {0x020B, 0x020C, 0x02FA, 0x012D, 0}},
        {"object chosen past the table",
         mfw::wmfOf(QRect(0, 0, 1440, 1440), 1440, mfw::wmfRecord(0x012D, {9})), {0x020B, 0x020C, 0x02FA, 0x012D, 0}},
    };
    for (const auto &c : wmfCases) {
        SCOPED_TRACE(c.name);
        const mf::Checked r = check(c.bytes);
        ASSERT_EQ(r.status, mf::Status::Ok);
        EXPECT_EQ(wmfFunctions(r.bytes), c.kept);
    }
}

// An object a dropped record would have made is stood in for by an empty
// brush, so that the objects after it keep their places.
TEST(MfCheck, ADroppedObjectKeepsItsPlace)
{
    QByteArray records;
    records += mfw::wmfRecord(0x0142, {0, 0}, mfw::dib(16, 8, 0xFF, 5)); // a pattern brush of a broken bitmap
    records += mfw::wmfRecord(0x02FC, {0, 0xFF, 0, 0});                  // a solid brush: place 1
    records += mfw::wmfRecord(0x012D, {1});
    const mf::Checked r = check(mfw::wmfOf(QRect(0, 0, 1440, 1440), 1440, records, 2));
    ASSERT_EQ(r.status, mf::Status::Ok);
    EXPECT_EQ(wmfFunctions(r.bytes), (QList<quint16>{0x020B, 0x020C, 0x02FA, 0x012D, 0x02FC, 0x02FC, 0x012D, 0}));
}

TEST(MfCheck, CutAndOverlongFilesEndAtTheirLastWholeRecord)
{
    // Cut inside the line-to: the move-to before it stays.
    const mf::Checked cut = check(kLines.left(kLines.size() - 30));
    ASSERT_EQ(cut.status, mf::Status::Ok);
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(emfTypes(cut.bytes), (QList<quint32>{1, 38, 37, 27, 14}));
    // A record that runs past the end ends the file there.
    QByteArray overlong = kLines;
    overlong[88 + 28 + 4] = char(0x80); // the select record says 128 bytes
    const mf::Checked over = check(overlong);
    ASSERT_EQ(over.status, mf::Status::Ok);
    EXPECT_EQ(emfTypes(over.bytes), (QList<quint32>{1, 38, 14}));
    // A record size that is not whole (not a multiple of 4) likewise.
    QByteArray odd = kLines;
    odd[88 + 28 + 4] = char(13);
    EXPECT_EQ(emfTypes(check(odd).bytes), (QList<quint32>{1, 38, 14}));

    const QByteArray wmf = mfw::wmfOfLines(QRect(0, 0, 3000, 1500), 1440, {QLine(0, 0, 100, 100)}, 0xFF);
    const mf::Checked wcut = check(wmf.left(wmf.size() - 8));
    ASSERT_EQ(wcut.status, mf::Status::Ok);
    EXPECT_EQ(wmfFunctions(wcut.bytes), (QList<quint16>{0x020B, 0x020C, 0x02FA, 0x012D, 0x0214, 0}));
}

TEST(MfCheck, HeadersAndLimits)
{
    EXPECT_EQ(check(QByteArray("not a metafile")).status, mf::Status::NotMetafile);
    EXPECT_EQ(check(QByteArray()).status, mf::Status::NotMetafile);
    QByteArray shortHeader = kLines;
    shortHeader[4] = 84; // a header smaller than any
    EXPECT_EQ(check(shortHeader).status, mf::Status::Damaged);
    QByteArray longHeader = kLines;
    longHeader[5] = char(0x10); // a header past the end
    EXPECT_EQ(check(longHeader).status, mf::Status::Damaged);
    EXPECT_EQ(check(mfw::emfOfManyLines(1000), 999).status, mf::Status::TooManyRecords);
    EXPECT_EQ(check(mfw::emfOfManyLines(1000), 2000).status, mf::Status::Ok);
}
