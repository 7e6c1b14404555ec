// Search results into a new card file: the records, fields and memos copied,
// the descriptor and pointer file, and the targets that are refused.

#include "cardfile/model/cardfile.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/resultcopy.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../../full_disk.h"

using namespace cardfile;

namespace {

QByteArray cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)); }
std::string enc(const QString &path) { return QFile::encodeName(path).toStdString(); }

QByteArray hashOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Three folders keep the roles apart: home is the program folder, dir holds the source card file
// and out receives the copies, so a listing of out shows just what a copy left there.
class ResultCopyTest : public ::testing::Test
{
protected:
    QTemporaryDir home, dir, out;
    CardFile session;

    // Gives the three cases of the terminator rule: record 2 already ends in a 0 byte (12 letters
    // and the zero, hence 13), record 3 is empty, and the others end in byte 1 with a zero before
    // it, so they still need one.
    static std::string memoOf(int i)
    {
        if (i == 2)
            return std::string("ends in zero\0", 13);
        if (i == 3)
            return std::string();
        return cp("메모 ").toStdString() + std::to_string(i) + std::string("\0\x01", 2);
    }

    // Writes the table and descriptor, closes them, and only then opens the session on them. A
    // test calls this first, as the session is not open before.
    void makeCardFile(bool encrypted = false)
    {
        paths::setProgramDir(home.path());
        engine::SetKdfLimits(1, 8192);
        const QString dbf = dir.filePath("ADDR.DBF");
        engine::Table::Create(enc(dbf), {{"NAME", 'C', 20, 0}, {"NOTE", 'C', 40, 0}, {"MEMO", 'M', 10, 0},
                                         {"MEMO2", 'M', 10, 0}});
        engine::Table t;
        t.Open(enc(dbf), engine::DriverNsx, true);
        for (int i = 1; i <= 6; ++i) {
            t.Append();
            t.SetString("NAME", cp("홍길동").toStdString() + std::to_string(i));
            t.SetString("NOTE", "note " + std::to_string(i));
            t.SetBlob("MEMO", memoOf(i));
            t.SetBlob("MEMO2", "second " + std::to_string(i));
            t.Post();
        }
        t.Commit();
        if (encrypted) {
            // The password must be set before DbfEncrypt, which converts the records already
            // written.
            ASSERT_TRUE(t.SetPassword(cp("열쇠").toStdString()));
            ASSERT_TRUE(t.DbfEncrypt());
        }
        t.Close();
        Descriptor d(dir.filePath("ADDR.ODL"));
        d.setComment(cp("주소록"));
        d.setKorname("NAME", cp("이름"));
        d.setMultiLine("NOTE", true);
        // The second number is the top edge, which the copy's descriptor must still report as 22.
        d.setEditGeometry("NAME", 11, 22, 133, 21);
        ASSERT_TRUE(d.save());
        // The prompt has to be in place before open, which asks for the password of an encrypted
        // table through it.
        if (encrypted)
            session.passwordPrompt = [](const std::function<bool(const QByteArray &)> &tryPassword) {
                return tryPassword(cp("열쇠"));
            };
        ASSERT_EQ(session.open(dir.filePath("ADDR.SMT")), CardFile::OpenResult::Opened);
        // Leaves the cursor on a record that the copying test does not select, so a cursor moved
        // by the copy would show.
        session.go(5);
    }

    struct Copied { std::string name, note, memo, memo2; };
    // Rows come back in the physical order of the copy, so rows[0] is the first record number
    // handed to copySearchResults. An empty password means that none is set.
    std::vector<Copied> readCopy(const QString &dbf, const QByteArray &password = QByteArray())
    {
        std::vector<Copied> rows;
        engine::Table t;
        t.Open(enc(dbf));
        if (!password.isEmpty())
            EXPECT_TRUE(t.SetPassword(password.toStdString()));
        for (t.First(); !t.Eof(); t.Next())
            rows.push_back({t.GetTrimString("NAME"), t.GetTrimString("NOTE"), t.GetBlob("MEMO"), t.GetBlob("MEMO2")});
        return rows;
    }
};

TEST_F(ResultCopyTest, CopiesTheFoundRecordsWithEveryFieldAndMemo)
{
    makeCardFile();
    const QString target = out.filePath("FOUND.SMT");
    // The numbers are out of order on purpose: the copy must follow the list, not the source
    // table. Records 4, 2 and 3 also bring one memo of each kind, and the description holds a
    // slash.
    const ResultCopyResult r = copySearchResults(session, {4, 2, 3}, target, cp("검색/결과"));
    ASSERT_TRUE(r.ok()) << resultCopyMessage(r).toStdString();
    EXPECT_EQ(r.copied, 3);

    const std::vector<Copied> rows = readCopy(out.filePath("FOUND.DBF"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, cp("홍길동4").toStdString());
    EXPECT_EQ(rows[0].note, "note 4");
    // One 0 byte at the end, only where there is none; an empty memo stays
    // empty.
    EXPECT_EQ(rows[0].memo, memoOf(4) + std::string(1, '\0'));
    // This memo came with its own final zero and must not get a second.
    EXPECT_EQ(rows[1].memo, memoOf(2));
    EXPECT_EQ(rows[2].memo, "");
    EXPECT_EQ(rows[2].memo2, std::string("second 3\0", 9));

    // The descriptor keeps names and layout, with the new description; the
    // pointer file is named after it without the removed characters.
    Descriptor d(out.filePath("FOUND.ODL"));
    // The slash cannot stand in a file name, and it is dropped from the stored description as
    // well, so the descriptor and the name of the pointer file agree.
    EXPECT_EQ(d.comment(), cp("검색결과"));
    EXPECT_EQ(d.korname("NAME"), cp("이름"));
    EXPECT_TRUE(d.isMultiLine("NOTE"));
    EXPECT_EQ(d.eTop("NAME", 1), 22);
    const PointerTarget p = readPointerFile(out.filePath(QStringLiteral("검색결과.QLV")));
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(QFileInfo(p.memoPath).fileName(), QStringLiteral("FOUND.SMT"));

    // The open card file stands where it stood.
    EXPECT_EQ(session.recNo(), 5u);
}

TEST_F(ResultCopyTest, RefusesTheOpenCardFileAndBadInput)
{
    makeCardFile();
    const QByteArray tableBefore = hashOf(dir.filePath("ADDR.DBF"));
    const QByteArray memoBefore = hashOf(dir.filePath("ADDR.SMT"));
    // The second case must be refused even where the file system tells upper and lower case apart.
    // A description of blanks counts as none. Korean is refused in the name of the card file,
    // though pointer files bear Korean names.
    const struct {
        const char *name;
        QString target;
        QByteArray description;
        ResultCopyError error;
    } cases[] = {
        {"the open card file", dir.filePath("ADDR.SMT"), "x", ResultCopyError::OpenFile},
        {"the open card file in another case", dir.filePath("addr.smt"), "x", ResultCopyError::OpenFile},
        {"no description", out.filePath("A.SMT"), "  ", ResultCopyError::Missing},
        {"no file name", QString(), "x", ResultCopyError::Missing},
        {"a Korean file name", out.filePath(QStringLiteral("결과.SMT")), "x", ResultCopyError::BadName},
    };
    for (const auto &c : cases) {
        const ResultCopyResult r = copySearchResults(session, {1, 2}, c.target, c.description);
        // A failed expectation does not end the loop, so every case is tried, and the name tells
        // which one failed.
        EXPECT_EQ(int(r.error), int(c.error)) << c.name;
    }
    // Checked after all the cases: a refusal must come before anything of the open card file is
    // replaced.
    EXPECT_EQ(hashOf(dir.filePath("ADDR.DBF")), tableBefore);
    EXPECT_EQ(hashOf(dir.filePath("ADDR.SMT")), memoBefore);
    EXPECT_TRUE(QFile::exists(dir.filePath("ADDR.ODL")));
}

TEST_F(ResultCopyTest, ReplacesWhatWasLeftOfAnEarlierCardFileOfTheName)
{
    makeCardFile();
    // The lower-case names matter on a case-sensitive file system, where found.dbf would otherwise
    // stay beside the new FOUND.DBF.
    for (const char *name : {"FOUND.NSX", "found.pop", "found.dbf", "FOUND.RSW"}) {
        QFile f(out.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("stale");
    }
    Descriptor old(out.filePath("FOUND.ODL"));
    old.setComment(cp("옛것"));
    ASSERT_TRUE(old.save());
    // This file is named after the old description, not after FOUND, so comparing file names with
    // the target would not find it.
    ASSERT_TRUE(writePointerFile(out.path(), cp("옛것"), QStringLiteral("FOUND.SMT")));

    const ResultCopyResult r = copySearchResults(session, {1}, out.filePath("FOUND.SMT"), cp("새것"));
    ASSERT_TRUE(r.ok()) << resultCopyMessage(r).toStdString();
    const QStringList left = QDir(out.path()).entryList(QDir::Files);
    // The exact list also rules out working files left by the copy. QDir sorts by name, which
    // fixes the order expected here.
    EXPECT_EQ(left, (QStringList{QStringLiteral("FOUND.DBF"), QStringLiteral("FOUND.ODL"), QStringLiteral("FOUND.SMT"),
                                 QStringLiteral("새것.QLV")}));
    EXPECT_EQ(readCopy(out.filePath("FOUND.DBF")).size(), 1u);
}

TEST_F(ResultCopyTest, EncryptedResultsStayEncrypted)
{
    makeCardFile(true);
    const ResultCopyResult r = copySearchResults(session, {6}, out.filePath("SAFE.SMT"), cp("암호결과"));
    ASSERT_TRUE(r.ok()) << resultCopyMessage(r).toStdString();
    {
        // Opened without a password, since whether a table is encrypted can be told before one is
        // given.
        engine::Table t;
        t.Open(enc(out.filePath("SAFE.DBF")));
        EXPECT_TRUE(t.IsEncrypted());
    }
    // The copy opens with the password of the source card file; the caller passes no other to
    // copySearchResults.
    const std::vector<Copied> rows = readCopy(out.filePath("SAFE.DBF"), cp("열쇠"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, cp("홍길동6").toStdString());
}

TEST(CopyFile, RefusesItselfAndReportsAFailedWrite)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.bin"), b = dir.filePath("b.bin");
    // Well above the limit of 64000 used below, so the write fails after part of the data has gone
    // out.
    QByteArray data(200000, 'x');
    {
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QString why;
    // Copying a file onto itself must be refused before the target is opened for writing, which
    // would empty the source.
    EXPECT_FALSE(copyFileChecked(a, a, &why));
    EXPECT_FALSE(why.isEmpty());
    {
        // The limit ends with its block, so the later steps, and the full copy at the end, run
        // without it.
        FileSizeLimit full(64000);
        EXPECT_FALSE(copyFileChecked(a, b, &why));
    }
    // A failed copy leaves no partial target that could be taken for a whole one.
    EXPECT_FALSE(QFile::exists(b));
    // An older copy stays whole, and the reason is told.
    {
        QFile f(b);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("older copy");
    }
    // Cleared so that a reason left from an earlier failure cannot satisfy the check below.
    why.clear();
    {
        FileSizeLimit full(64000);
        EXPECT_FALSE(copyFileChecked(a, b, &why));
    }
    EXPECT_EQ(why, QStringLiteral("디스크 공간이 부족합니다."));
    {
        QFile f(b);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("older copy"));
    }
    // Just a.bin and b.bin may remain; hidden files are listed too, so a leftover working file
    // would be counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // With the target gone, the last copy must create it anew, after a missing source has been
    // refused.
    QFile::remove(b);
    EXPECT_FALSE(copyFileChecked(dir.filePath("none"), b, &why));
    ASSERT_TRUE(copyFileChecked(a, b, &why));
    EXPECT_EQ(hashOf(b), hashOf(a));
}

} // namespace
