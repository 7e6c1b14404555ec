/*
 * Exercises the commands that work on a whole card file (pack, clear, encrypt, decrypt, sort,
 * restructure and merge) against real files in temporary folders. makeCardFile writes the table,
 * memos and descriptor directly through the engine; the fixture then opens the result as a
 * CardFile session, a test runs a command on that session, and the checks look at the session's
 * state as well as the files, read as raw bytes or through a second engine handle. Records are
 * numbered from 1 in the order they were appended, so the expected numbers follow from the
 * position in kPeople and from which records were deleted. The merge tests add a second card file
 * in its own folder as the source.
 */
#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/maintenance.h"
#include "cardfile/model/memosearch.h"
#include "cardfile/model/merge.h"
#include "cardfile/model/restructure.h"
#include "cardfile/model/search.h"
#include "components/dataset/recordlistmodel.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "../../full_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sodium.h>

#include <gtest/gtest.h>

using namespace cardfile;

namespace {

// The tables hold CP949 bytes while the literals here are UTF-8, so text has to pass through this
// before it is stored, or compared with raw field or file contents.
std::string cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)).toStdString(); }
std::string enc(const QString &path) { return QFile::encodeName(path).toStdString(); }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a check that some text is absent proves
    // something only if the content is known to be there.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Rec {
    const char *name;
    const char *city;
    const char *memo;
};

// A card file ADDR (NAME, CITY, MEMO) with the given records.
void makeCardFile(const QString &folder, const QString &base, const QList<Rec> &recs,
                  const QList<int> &deleted = {})
{
    // The base name ties the parts together: ADDR gives ADDR.DBF for the table and ADDR.ODL for
    // the descriptor, and the tests open the set through ADDR.SMT.
    const QString dbf = QDir(folder).filePath(base + ".DBF");
    engine::Table::Create(enc(dbf), {{"NAME", 'C', 20, 0}, {"CITY", 'C', 20, 0}, {"MEMO", 'M', 10, 0}});
    engine::Table t;
    t.Open(enc(dbf));
    for (const Rec &r : recs) {
        t.Append();
        t.SetString("NAME", cp(r.name));
        t.SetString("CITY", cp(r.city));
        t.SetBlob("MEMO", cp(r.memo));
        t.Post();
    }
    // Deleting comes after the last append, so the numbers in the list are final positions in
    // recs, counted from 1. A deleted record keeps its number until a pack: with {2, 4, 5}
    // deleted, the sixth person is still record 6.
    for (int d : deleted) {
        t.Go(d);
        t.Delete();
    }
    t.Commit();
    // The table is closed before the descriptor is written and before a session opens the files,
    // so no second handle is left to get in the way of commands such as clearing.
    t.Close();
    QList<StructureField> f = {{"NAME", codec::toCp949(QStringLiteral("이름")), false},
                               {"CITY", codec::toCp949(QStringLiteral("도시")), false},
                               {"MEMO", codec::toCp949(QStringLiteral("메모")), false}};
    Descriptor::writeNew(QDir(folder).filePath(base + ".ODL"), "test", f);
}

// Order matters here: the expected numbers in the tests are positions in this list, 1 to 8. The
// memo texts all differ, which lets a test notice a memo that ended up with the wrong record, and
// the cities repeat so that sorting by two fields has ties to break.
const QList<Rec> kPeople = {
    {"홍길동", "서울", "첫째 메모"}, {"김철수", "부산", "둘째 메모"}, {"이영희", "서울", "셋째 메모"},
    {"박민수", "대구", "넷째 메모"}, {"최지우", "부산", "다섯째 메모"}, {"강감찬", "서울", "여섯째 메모"},
    {"Adams", "대구", "일곱째 메모"}, {"김민지", "부산", "여덟째 메모"},
};

class Maintenance : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    CardFile session;
    QString memoPath;

    static void SetUpTestSuite()
    {
        // Deriving a key is slow by design; the minimum libsodium limits keep the tests that
        // encrypt quick. Being static it runs once before the first test of a suite, and the merge
        // fixture inherits it for its encrypted source.
        engine::SetKdfLimits(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
    }

    // Returns nothing because the ASSERT macros can be used only in a void function. The mode is
    // set to Browsing explicitly so that the tests start from a known state.
    void open(const QList<int> &deleted = {})
    {
        memoPath = dir.filePath("ADDR.SMT");
        makeCardFile(dir.path(), "ADDR", kPeople, deleted);
        ASSERT_EQ(session.open(memoPath), CardFile::OpenResult::Opened);
        session.setMode(EditMode::Browsing);
    }

    QString name() const { return session.texts().value(0); }

    // Names in the table's current order.
    QStringList namesInOrder()
    {
        QStringList out;
        // This walks the session's own table, so the cursor is left at the end. Check the current
        // record number before calling it, as the pack and sort tests do. Deleted records do not
        // appear in the result.
        engine::Table &t = session.table();
        for (t.First(); !t.Eof(); t.Next())
            out << codec::fromCp949(QByteArray::fromStdString(t.GetTrimString("NAME")));
        return out;
    }
};

TEST_F(Maintenance, PackKeepsOrderMemosAndStandsOnTheRecordThatWasShown)
{
    open({2, 4, 5});
    ASSERT_TRUE(session.go(6));
    ASSERT_EQ(name(), QStringLiteral("강감찬"));
    const MaintenanceResult r = packCardFile(session);
    ASSERT_TRUE(r.ok) << r.detail.toStdString();
    ASSERT_TRUE(session.isOpen());
    // Record 6 has the three deleted records 2, 4 and 5 before it, so it becomes 6 - 3 = 3.
    EXPECT_EQ(session.recNo(), 3u);
    EXPECT_EQ(name(), QStringLiteral("강감찬"));
    EXPECT_EQ(session.recordCount(), 5);
    EXPECT_EQ(session.table().RecCount(), 5u);
    EXPECT_EQ(namesInOrder(), (QStringList{"홍길동", "이영희", "강감찬", "Adams", "김민지"}));
    // Old record 8 is now record 5; its memo must have moved along with it.
    session.go(5);
    EXPECT_EQ(session.memo(0), codec::toCp949(QStringLiteral("여덟째 메모")));
}

TEST(Renumbering, APackClosesTheNumbersUp)
{
    const Renumbering pack = Renumbering::closingUp({2, 4, 5});
    // Indexed by old number minus one. A surviving record loses one for each deleted number below
    // it, so 3 becomes 2 and 8 becomes 5, while a deleted record maps to 0, which is no record
    // number.
    const QList<quint32> now{1, 0, 2, 0, 0, 3, 4, 5};
    for (quint32 old = 1; old <= 8; ++old)
        EXPECT_EQ(pack.numberOf(old), now[old - 1]) << old;
    EXPECT_EQ(Renumbering::unchanged().numberOf(7), 7u);
    EXPECT_EQ(Renumbering::replaced(QStringLiteral("x")).numberOf(1), 0u);
}

// Lists of records (the search windows' result tables) name records by their
// numbers. Each command that renumbers or replaces them tells it once, as the
// card file closes: after a pack the rows name the very records they named
// before, under their new numbers; an encryption keeps the numbers; a clear,
// a restructure and a close nobody described empty the lists with a reason.
TEST_F(Maintenance, ListsOfRecordsFollowEveryCommandThatRenumbersThem)
{
    open();
    // Needed for the reopening after the encryption below, which uses the same password.
    session.passwordPrompt = [](const std::function<bool(const QByteArray &)> &tryPassword) { return tryPassword("pw"); };
    QTemporaryDir temp;
    MemoSearch memos(temp.path());
    SearchResultTable found(session);
    ASSERT_TRUE(found.create());
    // A condition that every name here meets, so the result table lists all the records and each
    // one can be followed through the renumbering.
    ASSERT_FALSE(runFieldSearch(session, {parseCondition("NAME", cp("~없는말").c_str())}, true, nullptr, found).failed);
    found.finish();
    // The word occurs once in each memo, so the number of hits equals the number of records.
    ASSERT_EQ(memos.run(session, 0, cp("메모").c_str()).found, kPeople.size());
    // 김철수 (2) and 최지우 (5) are deleted; the lists follow.
    for (const quint32 gone : {2u, 5u}) {
        ASSERT_TRUE(session.go(gone));
        ASSERT_TRUE(session.deleteCurrent());
        // A single deletion renumbers nothing, so the lists are told of it directly. Afterwards
        // their rows name records 1, 3, 4, 6, 7 and 8.
        found.recordDeleted(gone);
        memos.recordDeleted(gone);
    }
    QList<Renumbering> told;
    // Connected after the deletions, so that told counts just the signals of the commands that
    // follow. The lists are updated inside the handler, as a window holding them would do.
    QObject::connect(&session, &CardFile::recordsRenumbered, [&](const Renumbering &how) {
        told << how;
        found.renumber(how);
        memos.renumber(how);
    });
    auto listed = [&](int row) {
        return found.list()->index(row, 0).data().toString();
    };
    // Each row names the record now under its number, and the occurrence
    // listed for it is in that record's memo.
    auto rowsNameTheirRecords = [&] {
        // Fits only a file of six records without gaps, with both lists filled, which holds after
        // the pack and again after the decryption.
        const QList<quint32> all{1, 2, 3, 4, 5, 6};
        EXPECT_EQ(found.recordNumbers(), all);
        EXPECT_EQ(memos.recordNumbers(), all);
        for (int row = 0; row < all.size(); ++row) {
            ASSERT_TRUE(session.go(all[row]));
            EXPECT_EQ(listed(row), name()) << row;
            const MemoHit hit = memos.hitAt(memos.firstHitRow(all[row]));
            // The memos are single lines, so the line of the hit is the whole memo and can be
            // compared directly.
            EXPECT_EQ(hit.line, session.memo(0)) << row;
        }
    };

    ASSERT_TRUE(packCardFile(session).ok);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.last().kind(), Renumbering::Kind::ClosedUp);
    // Row 2 named old record 4 before the pack, and 4 is now 3 because only record 2 was deleted
    // below it. The row stays where it was and still shows the same person.
    EXPECT_EQ(listed(2), QStringLiteral("박민수"));
    rowsNameTheirRecords();

    // A decryption keeps the numbers. (An encryption leaves the card file
    // closed, for the window to open with the password: lists of it empty.)
    QByteArray pw("pw");
    ASSERT_TRUE(encryptCardFile(session, pw).ok);
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told.last().kind(), Renumbering::Kind::Replaced);
    EXPECT_EQ(found.rowCount(), 0);
    // The lists were emptied when the encryption closed the file, so they are filled again here to
    // give the decryption something to keep.
    ASSERT_EQ(session.open(memoPath), CardFile::OpenResult::Opened);
    ASSERT_TRUE(found.create());
    ASSERT_FALSE(runFieldSearch(session, {parseCondition("NAME", cp("~없는말").c_str())}, true, nullptr, found).failed);
    found.finish();
    ASSERT_EQ(memos.run(session, 0, cp("메모").c_str()).found, 6);
    // Neither opening the file nor searching it may announce a renumbering.
    ASSERT_EQ(told.size(), 2);
    ASSERT_TRUE(decryptCardFile(session).ok);
    ASSERT_EQ(told.size(), 3);
    EXPECT_EQ(told.last().kind(), Renumbering::Kind::Unchanged);
    rowsNameTheirRecords();

    // CITY is left out and NAME grows from 20 to 30, so the table is really rebuilt with another
    // structure.
    const QList<RestructureField> fields = {{"NAME", "NAME", cp("이름").c_str(), 'C', 30, false},
                                            {"MEMO", "MEMO", cp("메모").c_str(), 'M', 10, false}};
    ASSERT_TRUE(restructureCardFile(session, fields, "test", "test").ok());
    ASSERT_EQ(told.size(), 4);
    EXPECT_EQ(told.last().kind(), Renumbering::Kind::Replaced);
    EXPECT_FALSE(told.last().note().isEmpty());
    EXPECT_EQ(found.rowCount(), 0);
    EXPECT_EQ(memos.recordCount(), 0);
    EXPECT_EQ(memos.hitCount(), 0);

    // The plain close has to come first: it leaves the six records in place for the second search,
    // whereas a clear would leave nothing to find.
    for (const bool clear : {false, true}) {
        ASSERT_TRUE(found.create());
        ASSERT_FALSE(runFieldSearch(session, {parseCondition("NAME", cp("~없는말").c_str())}, true, nullptr, found).failed);
        found.finish();
        ASSERT_EQ(memos.run(session, 0, cp("메모").c_str()).found, 6);
        const qsizetype before = told.size();
        if (clear)
            ASSERT_TRUE(clearCardFile(session).ok);
        else
            session.close();
        // Exactly one signal for each command; a clear that also announced its own closing of the
        // file would make it two.
        ASSERT_EQ(told.size(), before + 1);
        EXPECT_EQ(told.last().kind(), Renumbering::Kind::Replaced);
        EXPECT_FALSE(told.last().note().isEmpty());
        EXPECT_EQ(found.rowCount(), 0);
        EXPECT_EQ(memos.recordCount(), 0);
        if (!clear)
            ASSERT_EQ(session.open(memoPath), CardFile::OpenResult::Opened);
    }
}

TEST_F(Maintenance, WholeFileCommandsRefuseWhileAnEditIsPending)
{
    // A deleted record is present so that a pack would have something to remove and would alter
    // the bytes compared at the end.
    open({2});
    const QByteArray before = readAll(dir.filePath("ADDR.DBF"));
    session.beginEdit();
    QByteArray pw("secret");
    EXPECT_FALSE(packCardFile(session).ok);
    EXPECT_FALSE(clearCardFile(session).ok);
    EXPECT_FALSE(encryptCardFile(session, pw).ok);
    EXPECT_FALSE(sortCardFile(session, {"NAME"}).ok);
    EXPECT_FALSE(mergeCardFile(session, memoPath, {{"NAME", "NAME"}}).ok);
    EXPECT_TRUE(pw.isEmpty()); // the password is not kept even when refused
    EXPECT_EQ(session.mode(), EditMode::Editing);
    EXPECT_EQ(readAll(dir.filePath("ADDR.DBF")), before);
}

TEST_F(Maintenance, ClearEmptiesTheFileAndItsCount)
{
    open();
    const MaintenanceResult r = clearCardFile(session);
    ASSERT_TRUE(r.ok) << r.detail.toStdString();
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(session.recordCount(), 0);
    EXPECT_FALSE(session.hasRecord());
    // The descriptor keeps a record count of its own, which has to drop to 0 along with the table.
    EXPECT_EQ(Descriptor(dir.filePath("ADDR.ODL")).dataEA(), 0);
}

TEST_F(Maintenance, ClearThatFailsLeavesTheCardFileOpenWithItsRecords)
{
    open();
    engine::Table other; // another handle keeps the engine from zapping
    other.Open(enc(dir.filePath("ADDR.DBF")));
    const MaintenanceResult r = clearCardFile(session);
    other.Close();
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.detail.isEmpty());
    ASSERT_TRUE(session.isOpen());
    EXPECT_EQ(session.recordCount(), kPeople.size());
    EXPECT_EQ(session.table().RecCount(), uint32_t(kPeople.size()));
    // The count in the descriptor must not be reset when the table could not be emptied, or the
    // two would disagree.
    EXPECT_NE(Descriptor(dir.filePath("ADDR.ODL")).dataEA(), 0);
}

TEST_F(Maintenance, EncryptedFilesHoldNoPlainTextAndOpenOnlyWithTheirPassword)
{
    open();
    QByteArray pw = codec::toCp949(QStringLiteral("암호Ab"));
    // Encrypting empties the caller's password, so a copy is kept for opening the file again.
    const QByteArray right = pw;
    const MaintenanceResult r = encryptCardFile(session, pw);
    ASSERT_TRUE(r.ok) << r.detail.toStdString();
    EXPECT_TRUE(pw.isEmpty());
    EXPECT_FALSE(session.isOpen());
    for (const char *file : {"ADDR.DBF", "ADDR.SMT"}) {
        const QByteArray bytes = readAll(dir.filePath(file));
        for (const Rec &rec : kPeople) {
            EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(cp(rec.name)))) << file << rec.name;
            EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(cp(rec.memo)))) << file << rec.memo;
        }
    }

    // Opening asks; the wrong password is refused.
    QList<QByteArray> offered;
    session.passwordPrompt = [&](const std::function<bool(const QByteArray &)> &tryPassword) {
        // The first password differs from the right one only in the case of one letter. Refusing
        // it makes the loop go on to the second, hence two offers in total.
        for (const QByteArray &p : {codec::toCp949(QStringLiteral("암호ab")), right}) {
            offered << p;
            if (tryPassword(p))
                return true;
        }
        return false;
    };
    ASSERT_EQ(session.open(memoPath), CardFile::OpenResult::Opened);
    EXPECT_EQ(offered.size(), 2);
    session.setMode(EditMode::Browsing);
    EXPECT_TRUE(session.isEncrypted());
    session.go(3);
    EXPECT_EQ(name(), QStringLiteral("이영희"));

    // A sort of the encrypted file is sealed too.
    ASSERT_TRUE(sortCardFile(session, {"NAME"}).ok);
    // A missing index would read as empty and trivially contain no name, so it is first checked to
    // have content.
    const QByteArray index = readAll(sortIndexPath());
    ASSERT_FALSE(index.isEmpty());
    EXPECT_FALSE(index.contains(QByteArray::fromStdString(cp("홍길동"))));
    ASSERT_TRUE(inputOrder(session).ok);

    // Decrypting checks the typed password with the engine, letter case included.
    EXPECT_FALSE(checkPassword(session, codec::toCp949(QStringLiteral("암호ab"))));
    EXPECT_TRUE(checkPassword(session, right));
    const MaintenanceResult d = decryptCardFile(session);
    ASSERT_TRUE(d.ok) << d.detail.toStdString();
    ASSERT_TRUE(session.isOpen());
    EXPECT_FALSE(session.isEncrypted());
    // The memo is readable in the raw file again, the reverse of the check made after encrypting.
    EXPECT_TRUE(readAll(dir.filePath("ADDR.SMT")).contains(QByteArray::fromStdString(cp("여섯째 메모"))));
}

TEST_F(Maintenance, SortsByOneAndSeveralFieldsAndReturnsToInputOrder)
{
    // Record 7, Adams, is the deleted one, so the expected lists hold seven names.
    open({7});
    session.go(3);
    ASSERT_TRUE(sortCardFile(session, {"NAME"}).ok);
    EXPECT_EQ(session.recNo(), 3u); // the record shown stays
    // Latin letters first, then Hangul in dictionary order.
    EXPECT_EQ(namesInOrder(), (QStringList{"강감찬", "김민지", "김철수", "박민수", "이영희", "최지우", "홍길동"}));
    EXPECT_TRUE(sortedByTemporaryIndex(session));
    EXPECT_EQ(currentSortFields(session), (QList<QByteArray>{"NAME"}));
    // The index is temporary and must not be placed in the user's card file folder.
    EXPECT_TRUE(QFileInfo(sortIndexPath()).absolutePath() != dir.path());

    ASSERT_TRUE(sortCardFile(session, {"CITY", "NAME"}).ok);
    // The city decides first and the name breaks ties: 대구 has 박민수, 부산 has 김민지, 김철수 and 최지우, and 서울
    // has the remaining three.
    EXPECT_EQ(namesInOrder(), (QStringList{"박민수", "김민지", "김철수", "최지우", "강감찬", "이영희", "홍길동"}));
    EXPECT_EQ(currentSortFields(session), (QList<QByteArray>{"CITY", "NAME"}));
    // The record list follows the order.
    session.attachRecordList();
    // 박민수 comes first by city and is record 4: list rows follow the sort, while record numbers
    // stay as they are.
    EXPECT_EQ(session.recNoAtListRow(0), 4u);

    // No field chosen: input order, the index file stays.
    ASSERT_TRUE(sortCardFile(session, {}).ok);
    EXPECT_FALSE(sortedByTemporaryIndex(session));
    EXPECT_TRUE(QFile::exists(sortIndexPath()));
    ASSERT_TRUE(sortCardFile(session, {"CITY"}).ok);
    // Unlike sorting by no field, this also removes the index file.
    ASSERT_TRUE(inputOrder(session).ok);
    EXPECT_FALSE(QFile::exists(sortIndexPath()));
    EXPECT_EQ(namesInOrder(), (QStringList{"홍길동", "김철수", "이영희", "박민수", "최지우", "강감찬", "김민지"}));
}

// Syllables outside the common set (똠, 뷁, 똡) sort among the others, not
// before 가; by one field and by two.
TEST_F(Maintenance, SortsPutEverySyllableInItsPlace)
{
    // Set up by hand because open() would write the usual eight people.
    memoPath = dir.filePath("ADDR.SMT");
    makeCardFile(dir.path(), "ADDR",
                 {{"뷁", "서울", ""}, {"똠방", "부산", ""}, {"가", "서울", ""}, {"힣", "부산", ""},
                  {"또", "서울", ""}, {"Zoe", "부산", ""}, {"똥", "서울", ""}, {"똡", "부산", ""}});
    ASSERT_EQ(session.open(memoPath), CardFile::OpenResult::Opened);
    ASSERT_TRUE(sortCardFile(session, {"NAME"}).ok);
    // CP949 encodes the less common syllables apart from the rest, 똠 as 8C63 but 가 as B0A1, so
    // comparing plain bytes would put 똠 first. Dictionary order needs more than the byte values.
    EXPECT_EQ(namesInOrder(), (QStringList{"Zoe", "가", "또", "똠방", "똡", "똥", "뷁", "힣"}));
    ASSERT_TRUE(sortCardFile(session, {"CITY", "NAME"}).ok);
    // The four of 부산 come before the four of 서울, so 힣 precedes 가 here although it is last by name
    // alone.
    EXPECT_EQ(namesInOrder(), (QStringList{"Zoe", "똠방", "똡", "힣", "가", "또", "똥", "뷁"}));
}

TEST_F(Maintenance, OpeningAnotherCardFileDropsTheSort)
{
    open();
    ASSERT_TRUE(sortCardFile(session, {"NAME"}).ok);
    QTemporaryDir other;
    // The same base name in another folder, so a sort remembered by file name alone would wrongly
    // carry over.
    makeCardFile(other.path(), "ADDR", {{"갑", "을", "병"}});
    ASSERT_EQ(session.open(other.filePath("ADDR.SMT")), CardFile::OpenResult::Opened);
    EXPECT_FALSE(sortedByTemporaryIndex(session));
    EXPECT_FALSE(QFile::exists(sortIndexPath()));
}

// ---- Merge ---------------------------------------------------------------------

class Merge : public Maintenance
{
protected:
    QTemporaryDir srcDir;
    QString srcMemo;

    void SetUp() override
    {
        // SetUp opens the target with all eight people, so merge tests need not call open()
        // themselves, and appended records start at number 9.
        open();
        srcMemo = srcDir.filePath("SRC.SMT");
        const QString dbf = srcDir.filePath("SRC.DBF");
        engine::Table::Create(enc(dbf), {{"WHO", 'C', 30, 0}, {"TEL", 'C', 15, 0}, {"NOTE", 'M', 10, 0}});
        engine::Table t;
        t.Open(enc(dbf));
        for (int i = 1; i <= 5; ++i) {
            t.Append();
            t.SetString("WHO", cp("손님") + std::to_string(i));
            t.SetString("TEL", "010-" + std::to_string(i));
            // The explicit length keeps the zero byte inside the text; without it the string would
            // end after the a. The merge has to carry such a memo over whole.
            t.SetBlob("NOTE", i == 2 ? std::string("a\0b", 3) : cp("메모") + std::to_string(i));
            t.Post();
        }
        // Leaves records 1, 2, 3 and 5 visible, so a full merge appends four.
        t.Go(4);
        t.Delete();
        t.Commit();
        t.Close();
        // Only WHO gets a label, so the tests can also see how fields without one are reported.
        Descriptor::writeNew(srcDir.filePath("SRC.ODL"), "src",
                             {{"WHO", codec::toCp949(QStringLiteral("누구")), false}});
        writePointerFile(srcDir.path(), codec::toCp949(QStringLiteral("손님들")), "SRC.SMT");
    }
};

TEST_F(Merge, SourceIsReadWithLabelsAndSamplesThroughItsPointerFile)
{
    const MergeSource s = readMergeSource(session, srcDir.filePath(QStringLiteral("손님들.QLV")));
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(sameFile(s.memoPath, srcMemo));
    ASSERT_EQ(s.fields.size(), 3);
    EXPECT_EQ(s.fields[0].label, codec::toCp949(QStringLiteral("누구")));
    EXPECT_TRUE(s.fields[1].label.isEmpty());
    EXPECT_TRUE(s.fields[2].memo);
    // Samples stop at three although four records are visible, and they carry just the plain
    // fields, without the memo.
    ASSERT_EQ(s.samples.size(), 3);
    EXPECT_EQ(s.samples[2], (QStringList{"손님3", "010-3"}));
}

TEST_F(Merge, RefusesTheOpenFileHoweverSpelledAndUnusableFiles)
{
    // A link in another folder: comparing path text or folders would not reveal that it leads to
    // the open file.
    QFile::link(memoPath, srcDir.filePath("LINK.SMT"));
    struct Case {
        QString chosen;
        MergeSourceError error;
    } cases[] = {
        {memoPath, MergeSourceError::SameFile},
        {dir.path() + "/./sub/../ADDR.SMT", MergeSourceError::SameFile},
        {srcDir.filePath("LINK.SMT"), MergeSourceError::SameFile},
        {dir.filePath("ADDR.DBF"), MergeSourceError::Unusable},
        {dir.filePath("NONE.SMT"), MergeSourceError::Unusable},
    };
    // The folder must exist for the path with sub/.. to resolve to the open file.
    QDir(dir.path()).mkdir("sub");
    for (const Case &c : cases)
        EXPECT_EQ(readMergeSource(session, c.chosen).error, c.error) << c.chosen.toStdString();
    // The merge itself refuses the open file too; it does not rely on the caller having read the
    // source first.
    EXPECT_FALSE(mergeCardFile(session, srcDir.filePath("LINK.SMT"), {{"NAME", "NAME"}}).ok);
    EXPECT_EQ(session.table().RecCount(), uint32_t(kPeople.size()));
}

TEST_F(Merge, EncryptedSourceIsRefused)
{
    {
        // The inner block ends the engine's use of the source before the session tries to read it.
        engine::Table t;
        t.Open(enc(srcDir.filePath("SRC.DBF")));
        t.SetPassword("pw");
        ASSERT_TRUE(t.DbfEncrypt());
        t.Close();
    }
    EXPECT_EQ(readMergeSource(session, srcMemo).error, MergeSourceError::Encrypted);
    const MergeResult r = mergeCardFile(session, srcMemo, {{"WHO", "NAME"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.appended, 0u);
    EXPECT_EQ(session.table().RecCount(), uint32_t(kPeople.size()));
}

TEST_F(Merge, AppendsEveryVisibleRecordUnderTheMapping)
{
    quint64 lastDone = 0;
    // Pairs run from source field to target field and need not follow the order of either table.
    // The callback's first argument counts the records done, ending at 4 here.
    const MergeResult r = mergeCardFile(session, srcMemo, {{"TEL", "CITY"}, {"WHO", "NAME"}, {"NOTE", "MEMO"}},
                                        [&](quint64 done, quint64) { lastDone = done; });
    ASSERT_TRUE(r.ok) << r.detail.toStdString();
    EXPECT_EQ(r.appended, 4u);
    EXPECT_EQ(lastDone, 4u);
    EXPECT_EQ(session.recordCount(), kPeople.size() + 4);
    engine::Table t;
    t.Open(enc(dir.filePath("ADDR.DBF")), engine::DriverNsx, false, true);
    ASSERT_EQ(t.RecCount(), uint32_t(kPeople.size() + 4));
    const int base = int(kPeople.size());
    t.Go(base + 1);
    EXPECT_EQ(t.GetTrimString("NAME"), cp("손님1"));
    EXPECT_EQ(t.GetTrimString("CITY"), "010-1");
    // The stored memo ends with one zero byte added to the source text.
    EXPECT_EQ(t.GetBlob("MEMO"), cp("메모1") + std::string(1, '\0'));
    t.Go(base + 2);
    // The zero byte within the text survives and the closing one is added: 3 bytes become 4.
    EXPECT_EQ(t.GetBlob("MEMO"), std::string("a\0b\0", 4));
    t.Go(base + 4);
    EXPECT_EQ(t.GetTrimString("NAME"), cp("손님5")); // the deleted record 4 is left out
}

TEST_F(Merge, AMergeStoppedByAFullDiskTellsWhatIsDurableAndLeavesTheFileUsable)
{
    // A source whose memos outgrow what the disk takes, merged in batches of 10.
    const QString dbf = srcDir.filePath("BIG.DBF");
    engine::Table::Create(enc(dbf), {{"WHO", 'C', 30, 0}, {"NOTE", 'M', 10, 0}});
    {
        engine::Table t;
        t.Open(enc(dbf));
        for (int i = 1; i <= 40; ++i) {
            t.Append();
            t.SetString("WHO", "big" + std::to_string(i));
            t.SetBlob("NOTE", std::string(4000, char('a' + i % 26)));
            t.Post();
        }
        t.Commit();
    }
    // Measured before the merge, because the limit is set as the present size plus the room
    // allowed.
    const qint64 memoSize = QFileInfo(memoPath).size();
    ASSERT_TRUE(session.go(3));
    MergeResult r;
    {
        FileSizeLimit full(memoSize + 25 * 4096); // room for about 25 of the 40 memos
        // The last argument is the batch size. The limit lasts only as long as the enclosing
        // block, so the later save has room again.
        r = mergeCardFile(session, srcDir.filePath("BIG.SMT"), {{"WHO", "NAME"}, {"NOTE", "MEMO"}}, {}, 10);
    }
    EXPECT_FALSE(r.ok);
    // What happened in Korean, the engine's words only in brackets.
    EXPECT_TRUE(r.detail.startsWith(QStringLiteral("디스크에 남은 공간이 없어 파일에 쓸 수 없습니다.\r("))) << r.detail.toStdString();
    // Records 1 to 10 and 11 to 20 fit and are committed; the space runs out within the third
    // batch, and none of that batch counts. Reporting 25 would claim records that are not in the
    // file.
    EXPECT_EQ(r.appended, 20u);
    ASSERT_TRUE(session.isOpen());
    // The card file stands on the record that was current: an edit edits it
    // and never becomes a new record.
    EXPECT_TRUE(session.hasRecord());
    EXPECT_EQ(session.recNo(), 3u);
    session.beginEdit();
    EXPECT_EQ(session.mode(), EditMode::Editing);
    EXPECT_EQ(session.savedRecNo(), 3u);
    session.cancel();
    EXPECT_EQ(session.recordCount(), kPeople.size() + 20);
    {
        engine::Table t;
        t.Open(enc(dir.filePath("ADDR.DBF")), engine::DriverNsx, false, true);
        EXPECT_EQ(t.RecCount(), uint32_t(kPeople.size() + 20));
        // Record 8 + 20 = 28 is the last one kept, and its memo of 4000 bytes has the added zero
        // byte, making 4001.
        t.Go(kPeople.size() + 20);
        EXPECT_EQ(t.GetTrimString("NAME"), "big20");
        EXPECT_EQ(t.GetBlob("MEMO").size(), 4001u);
    }
    // The card file takes new records again once there is room.
    session.beginAdd();
    EXPECT_TRUE(session.save({QStringLiteral("새 이름"), QStringLiteral("도시")}, QByteArray("m"), 0))
        << session.lastError().toStdString();
}

TEST_F(Merge, MemoOntoPlainFieldIsRefusedBeforeAnythingIsWritten)
{
    // NOTE is a memo and NAME a plain character field. The mapping is checked first, so the record
    // count stays at eight.
    const MergeResult r = mergeCardFile(session, srcMemo, {{"NOTE", "NAME"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.appended, 0u);
    EXPECT_EQ(session.table().RecCount(), uint32_t(kPeople.size()));
}

TEST_F(Merge, LegacySourceOffersItsTitleFieldsAndMemo)
{
    // No descriptor is written for this table, so the reader has to recognise it by its field
    // names and supply the labels itself.
    const QString dbf = srcDir.filePath("OLD.DBF");
    engine::Table::Create(enc(dbf), {{"MMM", 'M', 10, 0}, {"KNO", 'C', 5, 0}, {"CHK", 'C', 1, 0},
                                     {"LOCK", 'C', 1, 0}, {"DAT", 'C', 8, 0}, {"X", 'C', 1, 0},
                                     {"TIT1", 'C', 40, 0}, {"TIT2", 'C', 20, 0}, {"TIT3", 'C', 20, 0},
                                     {"TIT4", 'C', 20, 0}});
    const MergeSource s = readMergeSource(session, srcDir.filePath("OLD.SMT"));
    ASSERT_TRUE(s.ok()) << s.detail.toStdString();
    // The four title fields come first and the memo last, although MMM is the first field of the
    // table; KNO, CHK, LOCK, DAT and X are not offered.
    ASSERT_EQ(s.fields.size(), 5);
    EXPECT_EQ(s.fields[0].name, "TIT1");
    EXPECT_EQ(s.fields[3].label, codec::toCp949(QStringLiteral("검 색 어")));
    EXPECT_EQ(s.fields[4].name, "MMM");
    EXPECT_TRUE(s.fields[4].memo);
}

} // namespace
