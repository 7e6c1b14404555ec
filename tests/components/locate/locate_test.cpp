// Record locate: the wildcard matcher on CP949 bytes and the searches of the
// locate component over a small in-memory data set.

#include "components/locate/dbfind.h"
#include "components/locate/dbslocat.h"
#include "components/locate/sercheng.h"
#include "platform/codec.h"

#include "ui_TDLGLocate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVector>

#include <gtest/gtest.h>

namespace {

QByteArray cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)); }

// Rows of two fields ("이름" text, "메모" memo) with a cursor.
class RowsData : public LocateDataSet
{
public:
    // First is the 이름 value and second the 메모 value, both already in CP949.
    QVector<QPair<QByteArray, QByteArray>> rows;
    // Runs from 0 to rows.size(); the value rows.size() means past the end, and text() must not be
    // called there.
    int pos = 0;
    int indexedField = 0;          // a field with an index (0: none)
    QList<int> seeks;              // fields the index path was asked for

    bool isOpen() const override { return true; }
    QStringList visibleLabels() const override { return {QStringLiteral("이름"), QStringLiteral("메모")}; }
    // Field numbers start at 1. An unknown label gives indexOf -1, hence 0, so 주소 comes out as
    // field 0.
    int fieldByLabel(const QString &label) const override { return int(visibleLabels().indexOf(label)) + 1; }
    bool isMemo(int field) const override { return field == 2; }
    QByteArray text(int field) const override { return field == 1 ? rows[pos].first : rows[pos].second; }
    void first() override { pos = 0; }
    void last() override { pos = int(rows.size()) - 1; }
    // Stops at rows.size() instead of the last row, so that eof() can become true and end a scan.
    void next() override { pos = qMin(pos + 1, int(rows.size())); }
    bool eof() const override { return pos >= rows.size(); }
    // A bookmark is just the row index, so it stays valid only while rows is unchanged.
    quint64 bookmark() const override { return quint64(pos); }
    void gotoBookmark(quint64 mark) override { pos = int(mark); }
    bool hasIndexOn(int field) const override { return field == indexedField; }
    // Only records the field and reports success; the cursor does not move. Tests of the index
    // path must therefore check seeks, not pos.
    bool indexSeek(int field, const QByteArray &, bool) override
    {
        seeks << field;
        return true;
    }
};

class MainWildcards : public ::testing::Test
{
protected:
    // The wildcards are shared by the whole process and another test here replaces them, so they
    // are set again before each test that uses this fixture.
    void SetUp() override
    {
        sercheng::SetMultiCharPattern("*");
        sercheng::SetSingleCharPattern('?');
    }
};

struct MatchCase {
    const char *text;
    const char *pattern;
    bool caseSensitive;
    bool patternMode;
    bool expected;
};

TEST_F(MainWildcards, MatchPatternCases)
{
    // In the "*ab?c" row the first ab is at index 1; ? takes y, and the next byte is a, not c. The
    // later abzc would fit but is not tried, hence false.
    const MatchCase cases[] = {
        {"가나다", "나", true, false, true},      // plain: anywhere in the text
        {"가나다", "나", true, true, false},      // a pattern without wildcards is the whole value
        {"가나다", "*나*", true, true, true},
        {"김철", "김?", true, true, false},       // one ? is one byte, half a Korean character
        {"김철", "김??", true, true, true},
        {"abab", "*b", true, true, true},
        {"xabyabzc", "*ab?c", true, true, false}, // only the first occurrence of ab is tried
        {"abc", "*?c", true, true, false},        // * directly followed by ? never matches
        {"the end\r\n", "*end", true, true, true},// trailing line ends are ignored
        {"", "*", true, true, true},
        {"", "", true, true, true},
        {"a", "", true, true, false},
        {"x", "", true, false, false},            // an empty text to find never occurs
        {"ABC", "abc", false, false, true},
        {"ABC", "abc", true, false, false},
        {"ABC", "a?c", false, true, true},
        // A search text is found only where a character starts: the bytes of
        // 가나 hold those of another character across their boundary.
        {"가나", "\xA1\xB3", true, false, false},
    };
    for (const MatchCase &c : cases) {
        // A string starting with byte A1 is already CP949 and must skip the UTF-8 conversion. 가나
        // is B0 A1 B3 AA, so the raw pattern A1 B3 covers the second half of one character and the
        // first half of the next.
        const QByteArray text = c.text[0] == '\xA1' ? QByteArray(c.text) : cp(c.text);
        const QByteArray pattern = c.pattern[0] == '\xA1' ? QByteArray(c.pattern) : cp(c.pattern);
        // All rows share this line, so the streamed values are what identifies a failing one.
        EXPECT_EQ(sercheng::MatchPattern(text, pattern, c.caseSensitive, c.patternMode), c.expected)
            << c.text << " / " << c.pattern << " case " << c.caseSensitive << " pattern " << c.patternMode;
    }
}

TEST_F(MainWildcards, CaseFoldingNeverJoinsTwoKoreanCharacters)
{
    // 0x81 0x41 and 0x81 0x61 are two different characters whose second
    // bytes are an upper-case and a lower-case letter.
    const QByteArray upper("\x81\x41"), lower("\x81\x61");
    // Makes sure the two byte pairs really decode to different characters; otherwise the
    // mismatches expected below would prove nothing.
    EXPECT_NE(codec::fromCp949(upper), codec::fromCp949(lower));
    EXPECT_FALSE(sercheng::MatchPattern(upper, lower, false, false));
    EXPECT_FALSE(sercheng::MatchPattern(upper, lower, false, true));
    // lower.left(0) is empty, so the pattern is 81 41 61 against the text 81 41 41. Only the last
    // byte, a single-byte letter, may be folded.
    EXPECT_TRUE(sercheng::MatchPattern(upper + "A", lower.left(0) + upper + "a", false, false));
}

TEST(Wildcards, StartUpWildcardsAndHasWildcard)
{
    sercheng::SetMultiCharPattern("..");
    sercheng::SetSingleCharPattern('@');
    EXPECT_TRUE(sercheng::MatchWildcards("abcdef", "..def"));
    EXPECT_TRUE(sercheng::MatchWildcards("ab", "a@"));
    // With ".." and "@" in force, * is an ordinary character, and "abc" does not contain it.
    EXPECT_FALSE(sercheng::MatchWildcards("abc", "*c"));
    EXPECT_TRUE(sercheng::HasWildcard("a..b"));
    EXPECT_TRUE(sercheng::HasWildcard("a@"));
    // A single dot is not the two-dot wildcard, and * and ? have lost their meaning here.
    EXPECT_FALSE(sercheng::HasWildcard("a.b*?"));
    sercheng::SetMultiCharPattern("123456789");
    // Nine characters were set and only the first five are kept.
    EXPECT_EQ(sercheng::GetMultiCharPattern(), QByteArray("12345"));
}

class Locate : public MainWildcards
{
protected:
    // Declared before find, so it is destroyed after it and the pointer given to setDataSource
    // stays valid for the life of find.
    RowsData data;
    TDBfind find;

    void SetUp() override
    {
        MainWildcards::SetUp();
        for (const char *name : {"홍길동", "김철수", "홍길순", "이영희"})
            data.rows.append({cp(name), QByteArray()});
        // The zero byte is appended separately because a C string literal would end at it. The
        // text behind it is there to show that searches do not reach it.
        data.rows[3].second = cp("메모 끝\r\n") + QByteArray(1, '\0') + cp("숨은 글");
        find.setDataSource(&data);
    }

    TLocateInfo search(const char *label, const char *text, bool plain = true)
    {
        TLocateInfo info;
        info.FieldLabel = QString::fromUtf8(label);
        info.SearchText = cp(text);
        info.ExactMatch = plain;
        return info;
    }

    // Runs the search and turns its exception into text; an empty result means that nothing was
    // thrown.
    QString failure(const TLocateInfo &info)
    {
        try {
            find.DoLocate(info);
        } catch (const EDBSearchPatternNotFound &e) {
            return e.message();
        }
        return QString();
    }
};

TEST_F(Locate, ScanFindsFromTheFirstRecordAndFindNextGoesOn)
{
    // Starting on the last row shows that a new search begins at the first record, not at the
    // cursor.
    data.pos = 3;
    find.DoLocate(search("이름", "홍길"));
    EXPECT_EQ(data.pos, 0);
    find.FindNext();
    EXPECT_EQ(data.pos, 2);
    // Nothing after the last hit: back where the find-next started.
    EXPECT_EQ(failure([&] { TLocateInfo i = find.info(); i.FindNext = true; return i; }()),
              QStringLiteral("찾는 문자: '홍길' 더이상 없슴.."));
    EXPECT_EQ(data.pos, 2);
}

TEST_F(Locate, FailuresLeaveTheDataSetWhereItWas)
{
    data.pos = 1;
    EXPECT_EQ(failure(search("이름", "박")), QStringLiteral("찾는 문자: '박' 더이상 없슴.."));
    EXPECT_EQ(data.pos, 1);
    EXPECT_EQ(failure(search("주소", "홍")), QStringLiteral("현재 상태에서 검색할 수 있는 필드가 아닙니다"));
    EXPECT_EQ(data.pos, 1);
    data.pos = 3;
    // The cursor is already on the last row, so no record is left to look at, and the expected
    // message differs from the one for a failed full search.
    TLocateInfo next = search("이름", "홍");
    next.FindNext = true;
    EXPECT_EQ(failure(next), QStringLiteral("찾는 문자(값) '홍' 가 더이상 없습니다"));
    EXPECT_EQ(data.pos, 3);
}

TEST_F(Locate, FirstAndLastNeverFail)
{
    // Neither the unknown label nor the empty text matters when only a jump to an end is asked
    // for.
    TLocateInfo top = search("없는 필드", "");
    top.GoEnd = true;
    EXPECT_TRUE(failure(top).isEmpty());
    EXPECT_EQ(data.pos, 3);
    top.GoEnd = false;
    top.GoTop = true;
    EXPECT_TRUE(failure(top).isEmpty());
    EXPECT_EQ(data.pos, 0);
}

TEST_F(Locate, MemoIsMatchedUpToItsFirstZeroByte)
{
    // This matches because the value is cut at the zero byte and the line end before it is then
    // ignored, leaving 끝 last.
    find.DoLocate(search("메모", "*끝", false));
    EXPECT_EQ(data.pos, 3);
    EXPECT_FALSE(failure(search("메모", "숨은")).isEmpty());
}

TEST_F(Locate, IndexPathOnlyForPlainTextOnAnIndexedField)
{
    data.indexedField = 1;
    find.DoLocate(search("이름", "홍*", false));   // a wildcard pattern scans
    EXPECT_TRUE(data.seeks.isEmpty());
    EXPECT_EQ(data.pos, 0);
    // The same text as before, but now * is a literal character, so the index can be used.
    find.DoLocate(search("이름", "홍*", true));
    EXPECT_EQ(data.seeks, QList<int>{1});
}

TEST_F(Locate, FindNextBeforeAnySearchOpensTheDialogOnTheFirstField)
{
    QStringList offered;
    // Starts as a dash so that the empty value expected later can only have come from the
    // callback.
    QString preselected = QStringLiteral("-");
    find.showDialog = [&](TLocateInfo &info, const QStringList &labels, QWidget *) {
        offered = labels;
        preselected = info.FieldLabel;
        return false;
    };
    find.FindNext();
    EXPECT_EQ(offered, data.visibleLabels());
    EXPECT_TRUE(preselected.isEmpty());
    // The dialog's choice is carried out.
    find.showDialog = [](TLocateInfo &info, const QStringList &, QWidget *) {
        info.FieldLabel = QStringLiteral("이름");
        info.SearchText = cp("이영");
        return true;
    };
    find.Execute(QString());
    EXPECT_EQ(data.pos, 3);
}

TEST_F(MainWildcards, DialogShowsTheLastSearchAndReturnsTheChosenAction)
{
    TDLGLocate dialog;
    // The caption names ? and *, the pair the fixture sets before the dialog is built.
    EXPECT_EQ(dialog.ui->rbPatternMatch->text(), QStringLiteral("와일드카드 사용(? *)"));
    TLocateInfo info;
    info.FieldLabel = QStringLiteral("메모");
    info.ExactMatch = false;
    info.CaseSensitive = true;
    dialog.fill(info, {QStringLiteral("이름"), QStringLiteral("메모")});
    EXPECT_EQ(dialog.ui->cbxFields->currentText(), QStringLiteral("메모"));
    EXPECT_TRUE(dialog.ui->rbPatternMatch->isChecked());
    EXPECT_FALSE(dialog.ui->FindFirstButton->isEnabled());
    EXPECT_FALSE(dialog.ui->FindNextButton->isEnabled());
    // The text must come before the click, since click() does nothing on a disabled button.
    dialog.ui->txtSearchString->setText(QStringLiteral("홍*"));
    EXPECT_TRUE(dialog.ui->FindNextButton->isEnabled());
    dialog.ui->FindNextButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    TLocateInfo back;
    // Reads into a fresh record, so the values checked below come from the dialog and not from
    // info.
    dialog.read(back);
    EXPECT_EQ(back.FieldLabel, QStringLiteral("메모"));
    EXPECT_EQ(back.SearchText, cp("홍*"));
    EXPECT_TRUE(back.FindNext);
    EXPECT_FALSE(back.GoTop || back.GoEnd || back.ExactMatch);
    EXPECT_TRUE(back.CaseSensitive);
    // A label that is not offered selects no entry.
    info.FieldLabel = QStringLiteral("주소");
    dialog.fill(info, {QStringLiteral("이름")});
    EXPECT_EQ(dialog.ui->cbxFields->currentIndex(), -1);
}

} // namespace

int main(int argc, char **argv)
{
    // The dialog test creates widgets, which need a QApplication that exists before them and
    // outlives the test run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
