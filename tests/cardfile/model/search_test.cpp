// The field search over a card file: the operators on Korean and Latin
// values, And/Or, searching within earlier results, the result table, and
// record locate over the session.

#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/search.h"
#include "components/dataset/recordlistmodel.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "model_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cardfile;
using namespace modeltest;

namespace {

struct OpCase {
    const char *typed;
    const char *value;
    bool met;
};

TEST(SearchConditions, OperatorsOnKoreanAndLatinValues)
{
    const OpCase cases[] = {
        {"=홍길동", "홍길동", true},
        {"=홍길동", "홍길동전", false},
        {"홍길", "홍길동", true},
        {"홍길", "김철수", false},
        {"~홍", "김철수", true},
        {"~홍", "홍길동", false},
        {"=abc", "ABC", true},       // "=" ignores the case of Latin letters
        {"abc", "ABC", false},       // containment does not
        {"#abc", "ABC", false},
        {"#abc", "abd", true},
        {">나", "다람쥐", true},     // 가나다 order
        {">나", "가방", false},
        {"<나", "가방", true},
        {"<b", "a", true},
        {">홍길", "홍길", false},      // equal is neither after nor before
        {">홍길", "홍길동", true},
        {"<홍길동", "홍길", true},     // a shorter beginning sorts first
        {"<홍길", "홍길동", false},
        {"<가", "똠방", false},        // syllables of the extended set in their place
        {">가", "똠방", true},
        {"<똥", "똠방", true},
        {">또", "똠방", true},
        {"<힣", "뷁", true},
        {">Z", "뷁", true},           // Latin before Hangul
        {"<a", "Zebra", true},         // Latin in byte order
        {">", "", false},
        {">", "a", true},
        {"=abcdefghijklmnopqrst", "abcdefghijklmnopqrst", true}, // the value fills the field
        {"=abc", "abcd", false},
        {"=", "", true},             // "=" alone finds the empty values
        {"~", "abc", true},          // an empty word is never contained
        // A word holding bytes below blank (a pasted tab, CR LF) meets the
        // value without its trailing blanks, as every other word does.
        {"<홍길동\t", "홍길동", true},
        {">홍길동\t", "홍길동", false},
        {"<홍길동\r\n", "홍길동", true},
        {">홍길동\r\n", "홍길동", false},
        {">홍길동\t", "홍길동전", true},
        {"<a\tb", "a", true},
        {">a\tb", "a b", true},       // a blank inside the value is no trailing blank
        {">\t", "", false},
        {"<\t", "", true},
        {">\t", "a", true},
        {"<\r\n", "", true},
    };
    for (const OpCase &c : cases) {
        const SearchCondition cond = parseCondition("NAME", cp(c.typed));
        // Values are handed over as stored: blank padded to the width.
        std::string padded = cps(c.value);
        padded.resize(20, ' ');
        EXPECT_EQ(meetsCondition(cond, padded), c.met) << c.typed << " on " << c.value;
    }
}

TEST(SearchConditions, ParsingAndWordLimit)
{
    const std::pair<const char *, char> ops[] = {{"=a", '='}, {"#a", '#'}, {"~a", '~'}, {">a", '>'}, {"<a", '<'}, {"$a", '$'}, {"a", '$'}};
    for (const auto &[typed, op] : ops) {
        const SearchCondition c = parseCondition("F", typed);
        EXPECT_EQ(searchOpChar(c.op), op) << typed;
        EXPECT_EQ(c.word, op == '$' ? QByteArray(typed) : QByteArray("a")) << typed;
    }
    // 41 bytes of words: cut at 40, never inside a Korean character.
    const SearchCondition c = parseCondition("F", "=" + QByteArray("a") + cp("가나다라마바사아자차카타파하가나다라마바"));
    EXPECT_EQ(c.word.size(), 39);
    // Two different Korean characters whose second bytes differ only in case are not equal.
    SearchCondition eq = parseCondition("F", "=" + QByteArray("\x81\x61"));
    EXPECT_FALSE(meetsCondition(eq, "\x81\x41"));
}

class FieldSearch : public CardFileFolder
{
protected:
    QString smt;
    CardFile session;

    void SetUp() override
    {
        CardFileFolder::SetUp();
        engine::Table t;
        t.Open(createTable({{"NAME", 'C', 20, 0}, {"CITY", 'C', 16, 0}, {"MEMO", 'M', 10, 0}}));
        const std::pair<const char *, const char *> rows[] = {
            {"홍길동", "서울"}, {"김철수", "부산"}, {"홍길순", "부산"}, {"Smith", "Seoul"}, {"지운이", "서울"}};
        for (const auto &[name, city] : rows) {
            t.Append();
            t.SetString("NAME", cps(name));
            t.SetString("CITY", cps(city));
            t.Post();
        }
        t.Go(5);
        t.Delete(); // a deleted record is never found
        t.Close();
        Descriptor d = descriptor();
        d.setKorname("NAME", cp("이름"));
        d.setKorname("CITY", cp("도시"));
        ASSERT_TRUE(d.save());
        smt = smtPath();
        ASSERT_EQ(session.open(smt), CardFile::OpenResult::Opened);
    }

    QList<quint32> search(SearchResultTable &results, QList<SearchCondition> conds, bool any,
                          const QList<quint32> *within = nullptr)
    {
        EXPECT_TRUE(results.create()) << results.lastError().toStdString();
        const FieldSearchOutcome out = runFieldSearch(session, conds, any, within, results);
        EXPECT_FALSE(out.failed) << out.error.toStdString();
        EXPECT_EQ(out.found, results.rowCount());
        return results.recordNumbers();
    }
};

TEST_F(FieldSearch, AndOrAndWithinResults)
{
    SearchResultTable results(session);
    const QList<SearchCondition> both = {parseCondition("NAME", cp("홍")), parseCondition("CITY", cp("=부산"))};
    EXPECT_EQ(search(results, both, false), (QList<quint32>{3}));
    EXPECT_EQ(search(results, both, true), (QList<quint32>{1, 2, 3}));
    // Within those three, in their order: only the ones in 서울.
    const QList<quint32> previous = results.recordNumbers();
    EXPECT_EQ(search(results, {parseCondition("CITY", cp("서울"))}, true, &previous), (QList<quint32>{1}));
    // Everything but the deleted record.
    EXPECT_EQ(search(results, {parseCondition("NAME", cp("~없는말"))}, true), (QList<quint32>{1, 2, 3, 4}));
}

TEST_F(FieldSearch, ResultTableHoldsTheFoundRecordsUnderKoreanNames)
{
    SearchResultTable results(session);
    search(results, {parseCondition("CITY", cp("부산"))}, true);
    dataset::RecordListModel *list = results.list();
    ASSERT_EQ(list->rowCount(), 2);
    ASSERT_EQ(list->columnCount(), 2); // fno is hidden
    EXPECT_EQ(list->headerData(0, Qt::Horizontal).toString(), QStringLiteral("이름"));
    EXPECT_EQ(list->headerData(1, Qt::Horizontal).toString(), QStringLiteral("도시"));
    EXPECT_EQ(list->data(list->index(1, 0)).toString(), QStringLiteral("홍길순"));
    EXPECT_EQ(results.recNoAtRow(1), 3u);
    EXPECT_TRUE(QFileInfo(SearchResultTable::filePath()).isFile());
    EXPECT_TRUE(SearchResultTable::filePath().startsWith(paths::tempDir()));
}

TEST_F(FieldSearch, EmptyCardFileFindsNothing)
{
    session.close();
    const QString dbf = dir.filePath("EMPTY.DBF");
    engine::Table::Create(QFile::encodeName(dbf).toStdString(), {{"NAME", 'C', 20, 0}});
    ASSERT_EQ(session.open(dir.filePath("EMPTY.SMT")), CardFile::OpenResult::Opened);
    SearchResultTable results(session);
    for (const char *typed : {"~x", "#x", ">", "<z"})
        EXPECT_TRUE(search(results, {parseCondition("NAME", cp(typed))}, true).isEmpty()) << typed;
}

TEST_F(FieldSearch, StoppingKeepsWhatWasFound)
{
    SearchResultTable results(session);
    ASSERT_TRUE(results.create());
    int calls = 0;
    const FieldSearchOutcome out = runFieldSearch(session, {parseCondition("NAME", "~")}, true, nullptr, results,
                                                  [&](qint64 done, qint64 total) {
                                                      ++calls;
                                                      EXPECT_LE(done, total);
                                                      return false;
                                                  });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out.found, results.rowCount());
}

TEST_F(FieldSearch, EncryptedCardFileLeavesNoResultTable)
{
    engine::SetKdfLimits(1, 8192);
    session.close();
    {
        engine::Table t;
        t.Open(QFile::encodeName(dir.filePath("ADDR.DBF")).toStdString(), engine::DriverNsx, true);
        ASSERT_TRUE(t.SetPassword("secret"));
        ASSERT_TRUE(t.DbfEncrypt());
    }
    session.passwordPrompt = [](const std::function<bool(const QByteArray &)> &tryPassword) { return tryPassword("secret"); };
    ASSERT_EQ(session.open(smt), CardFile::OpenResult::Opened);
    ASSERT_TRUE(session.isEncrypted());
    {
        SearchResultTable results(session);
        EXPECT_EQ(search(results, {parseCondition("NAME", cp("홍"))}, true), (QList<quint32>{1, 3}));
        EXPECT_TRUE(QFileInfo(SearchResultTable::filePath()).isFile());
    }
    EXPECT_FALSE(QFileInfo(SearchResultTable::filePath()).exists());
}

TEST_F(FieldSearch, LocateOverTheSessionUsesKoreanLabelsAndShowsTheHit)
{
    SessionLocate data(session);
    EXPECT_EQ(data.visibleLabels(), (QStringList{QStringLiteral("이름"), QStringLiteral("도시")}));
    const int city = data.fieldByLabel(QStringLiteral("도시"));
    ASSERT_EQ(city, 2);
    int shown = 0;
    QObject::connect(&session, &CardFile::moved, [&] { ++shown; });
    data.disableControls();
    for (data.first(); !data.eof() && data.text(city) != cp("부산"); data.next()) {}
    EXPECT_EQ(shown, 0); // the scan stays off the screen
    data.enableControls();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(session.recNo(), 2u);
}

TEST_F(FieldSearch, LocateThroughAnIndexOnTheField)
{
    ASSERT_GT(session.table().IndexTag("", "name", "NAME"), 0);
    SessionLocate data(session);
    ASSERT_TRUE(data.hasIndexOn(1));
    EXPECT_FALSE(data.hasIndexOn(2));
    session.go(4);
    EXPECT_TRUE(data.indexSeek(1, cp("홍길"), false));
    EXPECT_EQ(session.recNo(), 1u);
    EXPECT_TRUE(data.indexSeek(1, cp("홍길"), true));
    EXPECT_EQ(session.recNo(), 3u);
    // No further key beginning so: the card file stays on its record.
    EXPECT_FALSE(data.indexSeek(1, cp("홍길"), true));
    EXPECT_EQ(session.recNo(), 3u);
    EXPECT_FALSE(data.indexSeek(1, cp("박"), false));
    EXPECT_EQ(session.recNo(), 3u);
    EXPECT_EQ(session.table().IndexOrd(), 0); // the order the card file had
}

} // namespace
