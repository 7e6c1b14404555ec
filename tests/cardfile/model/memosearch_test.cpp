// The memo search: matching in CP949 memo text, the lines listed for hits,
// and the result tables it fills from the open card file.

#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/memosearch.h"
#include "components/dataset/recordlistmodel.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cardfile;

namespace {

QByteArray cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)); }
std::string enc(const QString &path) { return QFile::encodeName(path).toStdString(); }

struct MatchCase {
    const char *name;
    QByteArray text;
    QByteArray word;
    std::vector<qint64> offsets;
};

// "갂" is 0x81 0x41: its second byte is the letter A.
const QByteArray kTrailA("\x81\x41", 2);

TEST(MemoText, OccurrencesAreWholeCharactersAndIgnoreLatinCase)
{
    const MatchCase cases[] = {
        {"three times", "abc abc abc", "abc", {0, 4, 8}},
        {"any case", "ABC Abc aBc", "abc", {0, 4, 8}},
        {"upper word", "abc", "ABC", {0}},
        {"inside a longer word", "xxabcyy", "abc", {2}},
        {"no overlap", "aaaa", "aa", {0, 2}},
        {"korean", cp("메모와 메모장"), cp("메모"), {0, 7}},
        {"a second byte is no letter", kTrailA + "a" + kTrailA, "A", {2}},
        {"a second byte is not folded", kTrailA, QByteArray("\x81\x61", 2), {}},
        {"no match starts inside a character", cp("가나"), QByteArray("\xa1\xb3", 2) /* the middle two bytes */, {}},
        {"empty word", "abc", "", {}},
    };
    for (const MatchCase &c : cases) {
        const QList<MemoHit> hits = findInMemoText(c.text, c.word);
        std::vector<qint64> got;
        for (const MemoHit &h : hits)
            got.push_back(h.chars);
        EXPECT_EQ(got, c.offsets) << c.name;
    }
}

TEST(MemoText, HitsNameTheirLineAndColumn)
{
    // Paragraphs end in CR LF; without a wrap of the window's, a paragraph
    // is one line, broken only where it is longer than a listed line holds,
    // so the line listed always shows the hit.
    QByteArray text = "first line\r\nsecond abc here\r\n";
    QByteArray para;
    for (int i = 0; i < 20; ++i)
        para += "word" + QByteArray::number(i) + ' ';
    para += "needle end";
    text += para;
    const QList<MemoHit> abc = findInMemoText(text, "abc");
    ASSERT_EQ(abc.size(), 1);
    EXPECT_EQ(abc[0].row, 1);
    EXPECT_EQ(abc[0].col, 7);
    EXPECT_EQ(abc[0].line, QByteArray("second abc here"));

    const QList<MemoHit> needle = findInMemoText(text, "needle");
    ASSERT_EQ(needle.size(), 1);
    EXPECT_GT(needle[0].row, 2);
    EXPECT_TRUE(needle[0].line.contains("needle"));
    EXPECT_LE(needle[0].line.size(), MemoSearch::kContBytes);
    EXPECT_EQ(text.mid(needle[0].chars, 6), QByteArray("needle"));

    // Two hits on one line: same line text, other columns.
    const QList<MemoHit> two = findInMemoText("ab ab", "ab");
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].line, two[1].line);
    EXPECT_EQ(two[1].col, 3);
}

TEST(MemoText, LinesAreWrappedAsTheWindowWrapsThem)
{
    // A wrap every four characters: rows and columns count the wrapped
    // lines of every paragraph before the hit, columns in bytes.
    const MemoLineBreaker everyFour = [](const QString &p) {
        QList<int> starts;
        for (int at = 4; at < p.size(); at += 4)
            starts << at;
        return starts;
    };
    const QByteArray text = cp("가나다라마바\r\n\r\n사아자차카타파하 메모 끝");
    const QList<MemoHit> hits = findInMemoText(text, cp("메모"), everyFour);
    ASSERT_EQ(hits.size(), 1);
    // Lines: 가나다라 / 마바 / (empty) / 사아자차 / 카타파하 / " 메모 " / 끝
    EXPECT_EQ(hits[0].row, 5);
    EXPECT_EQ(hits[0].col, 1);
    EXPECT_EQ(hits[0].line, cp(" 메모 "));
    EXPECT_EQ(text.mid(hits[0].chars, 4), cp("메모"));

    // A wrap longer than a listed line is still cut at 100 bytes.
    const QByteArray wide = QByteArray(150, 'x') + "abc";
    const QList<MemoHit> far = findInMemoText(wide, "abc", [](const QString &) { return QList<int>(); });
    ASSERT_EQ(far.size(), 1);
    EXPECT_EQ(far[0].row, 1);
    EXPECT_EQ(far[0].line, QByteArray(50, 'x') + "abc");
}

TEST(MemoText, SearchTextOfStoredMemos)
{
    // A plain memo ends at its 0 byte; bare LF and CR become CR LF (the
    // editor's position map counts CR LF); an RTF memo gives its text.
    EXPECT_EQ(memoSearchText(QByteArray("one\ntwo\0junk abc", 16)), QByteArray("one\r\ntwo"));
    EXPECT_EQ(memoSearchText("a\rb\r\nc"), QByteArray("a\r\nb\r\nc"));
    const QByteArray rtfMemo = "{\\rtf1\\ansi{\\fonttbl{\\f0 Gulim;}}\\f0 hello \\'b8\\'de\\'b8\\'f0\\par second}";
    EXPECT_EQ(memoSearchText(rtfMemo), QByteArray("hello ") + cp("메모") + "\r\nsecond");
}

TEST(MemoText, QuickLookNeverMissesAWordTheTextHolds)
{
    // 회의 is C8 B8 C0 C7 (U+D68C U+C758).
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg949{\\fonttbl{\\f0\\fcharset129 Gulim;}}\\f0 ";
    const struct {
        const char *name;
        QByteArray rtf;
        bool holds;
    } cases[] = {
        {"lower-case escapes", head + "x \\'c8\\'b8\\'c0\\'c7 y}", true},
        {"upper-case escapes", head + "\\'C8\\'B8\\'C0\\'C7}", true},
        {"a line break between the bytes", head + "\\'c8\r\n\\'b8\\'c0\\'c7}", true},
        {"raw bytes", head + cp("회의") + "}", true},
        {"by number", "{\\rtf1\\ansi\\uc1 \\u-10612?\\u51032?}", true},
        {"Johab font", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset130 Batang;}}\\f0 \\'d3\\'a1\\'b4\\'a1}", true},
        {"another syllable of the same first byte", head + "\\'c8\\'a8\\'c0\\'c7}", false},
        {"the second byte alone", head + "\\'b8\\'c0\\'c7}", false},
        {"nothing Korean", head + "card memo}", false},
    };
    const QByteArray word = cp("회의");
    for (const auto &c : cases) {
        EXPECT_EQ(rtfMayHold(c.rtf, word), c.holds) << c.name;
        // Whatever the quick look says, it never says no to a text that holds the word.
        if (!findInMemoText(memoSearchText(c.rtf), word).isEmpty())
            EXPECT_TRUE(rtfMayHold(c.rtf, word)) << c.name;
    }
    // Words without a Hangul syllable are always looked for in the text.
    EXPECT_TRUE(rtfMayHold(head + "}", "abc"));
}

class MemoSearchTest : public ::testing::Test
{
protected:
    QTemporaryDir home, dir, temp;
    CardFile session;
    std::unique_ptr<MemoSearch> search;

    // NAME, MEMO, NOTE2 of each record; record 4 is deleted.
    struct Row { const char *name; const char *memo; const char *memo2; };
    const std::vector<Row> rows = {
        {"홍길동", "abc 하나 ABC", ""},
        {"김철수", "없음", "abc in the second memo"},
        {"이영희", "xAbcx\r\n둘째 줄 abc", "abc"},
        {"삭제됨", "abc", "abc"},
        {"박민수", "", "abc"},
        {"최지우", "ab c", ""},
    };

    void SetUp() override
    {
        paths::setProgramDir(home.path());
        const QString dbf = dir.filePath("ADDR.DBF");
        engine::Table::Create(enc(dbf), {{"NAME", 'C', 20, 0}, {"MEMO", 'M', 10, 0}, {"MEMO2", 'M', 10, 0}});
        engine::Table t;
        t.Open(enc(dbf));
        for (const Row &r : rows) {
            t.Append();
            t.SetString("NAME", cp(r.name).toStdString());
            t.SetBlob("MEMO", cp(r.memo).toStdString());
            t.SetBlob("MEMO2", cp(r.memo2).toStdString());
            t.Post();
        }
        t.Go(4);
        t.Delete();
        t.Commit();
        t.Close();
        Descriptor d(dir.filePath("ADDR.ODL"));
        d.setKorname("NAME", cp("이름"));
        ASSERT_TRUE(d.save());
        engine::SetShowDeleted(false);
        ASSERT_EQ(session.open(dir.filePath("ADDR.SMT")), CardFile::OpenResult::Opened);
        session.go(2);
        search = std::make_unique<MemoSearch>(temp.path());
    }
    void TearDown() override { engine::SetShowDeleted(true); }

    QStringList foundNames()
    {
        QStringList names;
        auto *list = search->recordList();
        for (int r = 0; r < list->rowCount(); ++r)
            names << list->index(r, 0).data().toString();
        return names;
    }
};

TEST_F(MemoSearchTest, ListsEachRecordOnceAndEveryOccurrence)
{
    const MemoSearch::Outcome o = search->run(session, 0, "abc");
    ASSERT_TRUE(o.ok) << search->lastError().toStdString();
    EXPECT_EQ(o.found, 2);
    EXPECT_EQ(o.hits, 4);
    EXPECT_EQ(foundNames(), (QStringList{QStringLiteral("홍길동"), QStringLiteral("이영희")}));
    EXPECT_EQ(search->recordNumbers(), (QList<quint32>{1, 3}));
    EXPECT_EQ(search->recordList()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("이름"));

    // Hits of one record in text order, with their lines.
    const MemoHit first = search->hitAt(0), second = search->hitAt(1);
    EXPECT_EQ(first.recno, 1u);
    EXPECT_EQ(first.chars, 0);
    EXPECT_EQ(second.chars, qint64(cp("abc 하나 ").size()));
    const MemoHit third = search->hitAt(2), fourth = search->hitAt(3);
    EXPECT_EQ(third.recno, 3u);
    EXPECT_EQ(third.chars, 1);
    EXPECT_EQ(fourth.row, 1);
    EXPECT_EQ(fourth.line, cp("둘째 줄 abc"));
    EXPECT_EQ(search->firstHitRow(3), 2);
    EXPECT_EQ(search->firstHitRow(2), -1);
    // The hit list shows the record number and the line, headed in Korean.
    auto *hitList = search->hitList();
    ASSERT_EQ(hitList->columnCount(), 2);
    EXPECT_EQ(hitList->headerData(0, Qt::Horizontal).toString(), QStringLiteral("자료No"));
    EXPECT_EQ(hitList->headerData(1, Qt::Horizontal).toString(), QStringLiteral("검색된 문장"));

    // The card file stands where it stood.
    EXPECT_EQ(session.recNo(), 2u);
}

TEST_F(MemoSearchTest, SearchesTheChosenMemoFieldOnly)
{
    const MemoSearch::Outcome o = search->run(session, 1, "abc");
    ASSERT_TRUE(o.ok);
    // Record 5's first memo is empty but its second holds the word; the
    // deleted record is never visited.
    EXPECT_EQ(search->recordNumbers(), (QList<quint32>{2, 3, 5}));
}

TEST_F(MemoSearchTest, WithinEarlierResultsAndStopping)
{
    search->run(session, 0, "abc");
    const QList<quint32> earlier = search->recordNumbers();
    const MemoSearch::Outcome o = search->run(session, 0, cp("둘째"), &earlier);
    EXPECT_EQ(o.found, 1);
    EXPECT_EQ(o.hits, 1);
    EXPECT_EQ(search->recordNumbers(), QList<quint32>{3});

    // A progress that says stop ends the walk early; what was found stays listed.
    const MemoSearch::Outcome stopped = search->run(session, 1, "abc", nullptr, [](quint64, quint64) { return false; });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_LE(stopped.found, 1);
    EXPECT_EQ(session.recNo(), 2u);
}

TEST_F(MemoSearchTest, ResultTablesLeaveNothingBehind)
{
    search->run(session, 0, "abc");
    EXPECT_TRUE(QFile::exists(search->recordTablePath()));
    EXPECT_TRUE(QFile::exists(search->hitTablePath()));
    search.reset();
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A folder the engine cannot write: the first table's message.
    MemoSearch broken(temp.filePath("missing/folder"));
    EXPECT_FALSE(broken.prepare(session));
    EXPECT_TRUE(broken.lastError().startsWith(QStringLiteral("검색결과파일M ")));
}

TEST(MemoSearchEncrypted, FindsTheWordAndLeavesNoTextBehind)
{
    QTemporaryDir home, dir, temp;
    paths::setProgramDir(home.path());
    engine::SetKdfLimits(1, 8192);
    const QString dbf = dir.filePath("SAFE.DBF");
    engine::Table::Create(enc(dbf), {{"NAME", 'C', 20, 0}, {"MEMO", 'M', 10, 0}});
    {
        engine::Table t;
        t.Open(enc(dbf), engine::DriverNsx, true);
        for (const char *memo : {"비밀 메모", "other"}) {
            t.Append();
            t.SetString("NAME", cp("비밀").toStdString());
            t.SetBlob("MEMO", cp(memo).toStdString());
            t.Post();
        }
        t.Commit();
        ASSERT_TRUE(t.SetPassword("pw"));
        ASSERT_TRUE(t.DbfEncrypt());
    }
    CardFile session;
    session.passwordPrompt = [](const std::function<bool(const QByteArray &)> &tryPassword) { return tryPassword("pw"); };
    ASSERT_EQ(session.open(dir.filePath("SAFE.SMT")), CardFile::OpenResult::Opened);
    {
        MemoSearch search(temp.path());
        const MemoSearch::Outcome o = search.run(session, 0, cp("메모"));
        EXPECT_EQ(o.found, 1);
        EXPECT_EQ(search.hitAt(0).line, cp("비밀 메모"));
    }
    // The result tables held the text in the clear: nothing of them is left.
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
