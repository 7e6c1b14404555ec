/*
 * Fills a card file of 1000 records with Korean text, binary memos and empty memos, restructures
 * it in a temporary folder and checks what comes out. The work goes in two steps:
 * buildRestructured writes the new set as __RTEMP files beside the old ones, then swapRestructured
 * puts them in place and leaves the old table and memo file as ADDR.BBF and ADDR.BMT. The marker
 * ADDR.RSW stands for a swap under way, and finishRestructure completes or drops such a swap on
 * the evidence of the files it finds. Tests of an interrupted swap therefore set up that state by
 * hand after the build.
 */
#include "cardfile/model/cardfile.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/engineerror.h"
#include "cardfile/model/restructure.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "../../full_disk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cardfile;

namespace {

// The literals are UTF-8 but the tables hold CP949, where a Hangul syllable takes two bytes. Field
// widths count those bytes: "홍길동" fills 6 of them.
std::string cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)).toStdString(); }
std::string enc(const QString &path) { return QFile::encodeName(path).toStdString(); }

// A file that cannot be opened gives an empty array, which differs from the 32-byte digest that
// even an empty file has.
QByteArray hashOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The checks compute each record's memo again from its number, so the value must depend on i
// alone.
std::string memoOf(int i)
{
    std::string m = cp("메모 ") + std::to_string(i);
    // The length 3 is needed because the literal would otherwise end at its first zero byte.
    if (i % 7 == 0)
        m += std::string("\0\x01\x02", 3); // any bytes, zeros included
    // Comes last so that it wins where both rules apply: record 77 is a multiple of 7 and of 11
    // and ends up empty.
    if (i % 11 == 0)
        m.clear();
    return m;
}

class Restructure : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString memoPath;
    // The count also sets the longest name: "홍길동1000" takes 6 + 4 = 10 bytes, which the test of
    // narrowed fields relies on.
    static constexpr int kRecords = 1000;

    void SetUp() override
    {
        memoPath = dir.filePath("ADDR.SMT");
        engine::Table::Create(enc(dir.filePath("ADDR.DBF")),
                              {{"NAME", 'C', 20, 0}, {"CITY", 'C', 40, 0}, {"OLDF", 'C', 5, 0}, {"MEMO", 'M', 10, 0}});
        engine::Table t;
        t.Open(enc(dir.filePath("ADDR.DBF")));
        for (int i = 1; i <= kRecords; ++i) {
            t.Append();
            t.SetString("NAME", cp("홍길동") + std::to_string(i));
            // The text takes 27 bytes before the number, so values are 28 to 31 bytes long: they
            // fit the old width of 40 and all exceed the new width of 10.
            t.SetString("CITY", cp("서울특별시 종로구 세종대로 ") + std::to_string(i));
            t.SetString("OLDF", "x" + std::to_string(i % 10));
            t.SetBlob("MEMO", memoOf(i));
            t.Post();
        }
        t.Commit();
        t.Close();
        // CITY is marked multi-line here and again in the new structure; the first test looks for
        // that mark in the rewritten descriptor.
        QList<StructureField> f = {{"NAME", "name", false}, {"CITY", "city", true}};
        ASSERT_TRUE(Descriptor::writeNew(dir.filePath("ADDR.ODL"), "old", f));
    }

    // Each entry gives the old name first and the new name second. An empty old name adds a field,
    // an old field that no entry names is dropped, and the order of the list becomes the field
    // order of the new table.
    QList<RestructureField> newStructure() const
    {
        return {
            {"CITY", "CITY", codec::toCp949(QStringLiteral("도시")), 'C', 10, true},  // narrowed, moved first
            {"NAME", "NAME", codec::toCp949(QStringLiteral("이름")), 'C', 30, false}, // widened
            {"", "TEL", codec::toCp949(QStringLiteral("전화")), 'C', 15, false},       // added
            {"MEMO", "MEMO", codec::toCp949(QStringLiteral("메모")), 'M', 10, false},
            // OLDF removed
        };
    }

    // Only builds the new files; a test that wants them in place calls swapRestructured next, when
    // the source table is closed again. The result is returned unchecked because the full disk
    // test expects an error.
    RestructureResult run()
    {
        engine::Table source;
        source.Open(enc(dir.filePath("ADDR.DBF")));
        RestructureResult r = buildRestructured(source, dir.path(), newStructure(),
                                                codec::toCp949(QStringLiteral("주소록")));
        source.Close();
        return r;
    }
};

TEST_F(Restructure, EveryRecordAndMemoSurvivesAndBackupsEqualTheOldFiles)
{
    // Both hashes must be taken before the swap, since afterwards these names belong to the new
    // files.
    const QByteArray oldTable = hashOf(dir.filePath("ADDR.DBF"));
    const QByteArray oldMemo = hashOf(memoPath);
    ASSERT_TRUE(run().ok());
    ASSERT_TRUE(swapRestructured(memoPath).ok());

    EXPECT_EQ(hashOf(dir.filePath("ADDR.BBF")), oldTable);
    EXPECT_EQ(hashOf(dir.filePath("ADDR.BMT")), oldMemo);
    // Neither the working descriptor nor the marker may outlast a finished swap; a marker left
    // behind would make the card file look interrupted.
    EXPECT_FALSE(QFile::exists(dir.filePath("__rtemp.ODL")));
    EXPECT_FALSE(QFile::exists(dir.filePath("ADDR.RSW")));

    engine::Table t;
    t.Open(enc(dir.filePath("ADDR.DBF")));
    ASSERT_EQ(t.FieldCount(), 4);
    EXPECT_EQ(t.FieldName(1), "CITY");
    EXPECT_EQ(t.FieldWidth("CITY"), 10);
    EXPECT_EQ(t.FieldWidth("NAME"), 30);
    // Field numbers start at 1, and 0 says that the table has no such field.
    EXPECT_EQ(t.FieldIndex("OLDF"), 0);
    ASSERT_EQ(t.RecCount(), uint32_t(kRecords));
    for (int i = 1; i <= kRecords; ++i) {
        ASSERT_TRUE(t.Go(i));
        EXPECT_EQ(t.GetTrimString("NAME"), cp("홍길동") + std::to_string(i));
        // 40 bytes cut to 10 at a character boundary: "서울특별시" is exactly 10 bytes.
        EXPECT_EQ(t.GetTrimString("CITY"), cp("서울특별시"));
        EXPECT_EQ(t.GetTrimString("TEL"), "");
        // Compares every byte, so zeros inside a memo must survive too. Record 7 has 6 bytes of
        // text, then 0, 1, 2, then the added terminator: 10 bytes.
        EXPECT_EQ(t.GetBlob("MEMO"), terminatedMemo(memoOf(i))) << i;
        if (memoOf(i).empty())
            EXPECT_EQ(t.GetBlob("MEMO"), "") << "an empty memo stays empty, record " << i;
    }
    t.Close();

    Descriptor d(dir.filePath("ADDR.ODL"));
    EXPECT_EQ(d.comment(), codec::toCp949(QStringLiteral("주소록")));
    EXPECT_EQ(d.korname("TEL"), codec::toCp949(QStringLiteral("전화")));
    EXPECT_TRUE(d.isMultiLine("CITY"));
}

TEST_F(Restructure, RestructuringTwiceDoesNotGrowMemos)
{
    ASSERT_TRUE(run().ok());
    ASSERT_TRUE(swapRestructured(memoPath).ok());
    const QByteArray afterFirst = hashOf(memoPath);
    // This run reads memos that already end in a 0 byte. Adding another without looking would
    // lengthen every filled memo at each restructure.
    ASSERT_TRUE(run().ok());
    ASSERT_TRUE(swapRestructured(memoPath).ok());
    engine::Table t;
    t.Open(enc(dir.filePath("ADDR.DBF")));
    t.Go(1);
    EXPECT_EQ(t.GetBlob("MEMO"), memoOf(1) + std::string(1, '\0'));
    t.Go(11); // was empty, and stays so
    EXPECT_EQ(t.GetBlob("MEMO"), "");
    // The second backup holds the result of the first restructure.
    EXPECT_EQ(hashOf(dir.filePath("ADDR.BMT")), afterFirst);
}

// A restructure stopped by a full disk says so, the engine's words in
// brackets, and the old card file stays as it was.
TEST_F(Restructure, AFullDiskIsToldAsOne)
{
    const QByteArray oldTable = hashOf(dir.filePath("ADDR.DBF"));
    RestructureResult r;
    {
        // The new records hold 65 bytes of field data each, so 1000 of them go far beyond 4096
        // bytes and the build fails partway. The limit covers the build alone.
        FileSizeLimit full(4096);
        r = run();
    }
    EXPECT_EQ(r.error, RestructureError::Copy);
    EXPECT_TRUE(r.detail.startsWith(failureSentence(Failure::DiskFull) + QStringLiteral("\r("))) << r.detail.toStdString();
    EXPECT_EQ(hashOf(dir.filePath("ADDR.DBF")), oldTable);
}

TEST_F(Restructure, InterruptedBeforeReplacingKeepsTheOldCardFile)
{
    const QByteArray oldTable = hashOf(dir.filePath("ADDR.DBF"));
    ASSERT_TRUE(run().ok());
    // As if killed right after the marker was written.
    QFile marker(dir.filePath("ADDR.RSW"));
    // An empty marker is enough. Since both old files and all the built ones are still there,
    // nothing has been replaced yet and the restructure is dropped.
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    ASSERT_TRUE(finishRestructure(memoPath));
    EXPECT_EQ(hashOf(dir.filePath("ADDR.DBF")), oldTable);
    EXPECT_FALSE(QFile::exists(dir.filePath("ADDR.RSW")));
    engine::Table t;
    EXPECT_NO_THROW(t.Open(enc(dir.filePath("ADDR.DBF"))));
    EXPECT_EQ(t.FieldIndex("OLDF"), 3);
}

TEST_F(Restructure, InterruptedBetweenRenamesIsFinishedOnNextOpen)
{
    ASSERT_TRUE(run().ok());
    // Taken now because finishing moves this file to the name ADDR.SMT.
    const QByteArray newMemo = hashOf(dir.filePath("__RTEMP.SMT"));
    // As if killed after the table was renamed and before the memo file was.
    QFile marker(dir.filePath("ADDR.RSW"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // QFile::rename does not overwrite an existing file, so the old table has to go first. The new
    // table now stands beside the old memo file, a mix that can only be resolved forwards.
    ASSERT_TRUE(QFile::remove(dir.filePath("ADDR.DBF")));
    ASSERT_TRUE(QFile::rename(dir.filePath("__RTEMP.DBF"), dir.filePath("ADDR.DBF")));
    ASSERT_TRUE(finishRestructure(memoPath));
    EXPECT_EQ(hashOf(memoPath), newMemo);
    engine::Table t;
    t.Open(enc(dir.filePath("ADDR.DBF")));
    // Record 5 is a multiple of neither 7 nor 11, so its memo is plain text and must have gained
    // the terminator.
    t.Go(5);
    EXPECT_EQ(t.GetBlob("MEMO"), memoOf(5) + std::string(1, '\0'));
}

// The records whose text a narrower field would cut are counted before
// anything starts: values that fit exactly (trailing blanks aside) are not,
// fields that keep or gain width are not named, and the cursor stays put.
TEST_F(Restructure, CountsTheRecordsANarrowerFieldWouldCut)
{
    {
        engine::Table t;
        t.Open(enc(dir.filePath("ADDR.DBF")));
        // Records 5 and 6 get cities of 10 and 3 bytes, which the new width holds. That leaves
        // 1000 - 2 = 998 records to be counted for CITY.
        t.Go(5);
        t.Edit();
        t.SetString("CITY", cp("서울특별시")); // exactly 10 bytes
        t.Post();
        t.Go(6);
        t.Edit();
        t.SetString("CITY", "abc");
        t.Post();
        t.Close();
    }
    QTemporaryDir home;
    paths::setProgramDir(home.path());
    CardFile s;
    ASSERT_EQ(s.open(memoPath), CardFile::OpenResult::Opened);
    // The count has to read the whole table through this same session, so a position in the middle
    // shows whether the cursor is put back.
    ASSERT_TRUE(s.table().Go(500));
    QList<RestructureField> fields = newStructure();
    fields.append({"OLDF", "OLDF", "old", 'C', 1, false}); // "x0".."x9": all 1000 cut
    fields[1].width = 10; // NAME narrowed, but "홍길동1000" still fits
    const QList<ShortenedField> cut = countShortenedValues(s, fields);
    // The results follow the order of the field list. NAME is narrower than before, 10 instead of
    // 20, but no value is cut, so it has no entry.
    ASSERT_EQ(cut.size(), 2);
    EXPECT_EQ(cut[0].name, QByteArray("CITY"));
    EXPECT_EQ(cut[0].oldWidth, 40);
    EXPECT_EQ(cut[0].newWidth, 10);
    EXPECT_EQ(cut[0].records, quint64(kRecords - 2));
    EXPECT_EQ(cut[1].name, QByteArray("OLDF"));
    EXPECT_EQ(cut[1].records, quint64(kRecords));
    EXPECT_EQ(s.table().RecNo(), 500u);
    s.closeQuietly();
}

// An earlier backup pair is either replaced or kept under the first free
// numbered name, never lost without the caller choosing so.
TEST_F(Restructure, AnEarlierBackupPairIsKeptUnderANumberedName)
{
    EXPECT_FALSE(earlierBackup(memoPath).exists);
    const QByteArray original = hashOf(dir.filePath("ADDR.DBF"));
    ASSERT_TRUE(run().ok());
    ASSERT_TRUE(swapRestructured(memoPath).ok());
    // The result of the first restructure is what the second one must leave as its backup.
    const QByteArray first = hashOf(dir.filePath("ADDR.DBF"));

    const BackupPair b = earlierBackup(memoPath);
    ASSERT_TRUE(b.exists);
    EXPECT_TRUE(b.written.isValid());
    // These are names proposed for keeping the pair; nothing is renamed until a swap is called
    // with KeepNumbered.
    EXPECT_EQ(b.keptTable, dir.filePath("ADDR~1.BBF"));
    EXPECT_EQ(b.keptMemo, dir.filePath("ADDR~1.BMT"));

    ASSERT_TRUE(run().ok());
    // The earlier pair moves to ADDR~1 before the new backup takes the plain name. The original
    // table is thus found under ~1 and the first result under ADDR.BBF.
    ASSERT_TRUE(swapRestructured(memoPath, EarlierBackup::KeepNumbered).ok());
    EXPECT_EQ(hashOf(dir.filePath("ADDR~1.BBF")), original);
    EXPECT_TRUE(QFile::exists(dir.filePath("ADDR~1.BMT")));
    EXPECT_EQ(hashOf(dir.filePath("ADDR.BBF")), first);
    // With ~1 now taken, the next free number is 2.
    EXPECT_EQ(earlierBackup(memoPath).keptTable, dir.filePath("ADDR~2.BBF"));
}

// Covers the three cases: an empty memo gains nothing, "ab" grows from 2 to 3 bytes, and a memo
// already ending in 0 is returned unchanged. Explicit lengths keep the final zero in the expected
// strings.
TEST(RestructureMemo, TerminatorAddedOnce)
{
    EXPECT_EQ(terminatedMemo(""), std::string());
    EXPECT_EQ(terminatedMemo("ab"), std::string("ab\0", 3));
    EXPECT_EQ(terminatedMemo(std::string("ab\0", 3)), std::string("ab\0", 3));
}

} // namespace
