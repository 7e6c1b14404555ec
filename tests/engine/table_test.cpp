// Tables through the public header: create, values, Korean text, cursor.
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace engine;
using namespace enginetest;

namespace {

// Creates small tables in a temporary folder and checks them from two sides: through the cursor
// and value calls, and byte by byte in the files written. The usual path is create, open, append,
// then Post or Commit, and often a close and reopen so that values come from disk. Whether deleted
// records are shown is a global setting that several tests switch, so the fixture sets it back on
// both sides of each test. Field numbers and record numbers start at 1, display rows at 0.
class TableTest : public ::testing::Test {
protected:
    void SetUp() override { SetShowDeleted(true); }
    // Runs even when a failed ASSERT has ended the test early, so a test that hid deleted records
    // cannot affect the next one.
    void TearDown() override { SetShowDeleted(true); }
    TempDir dir;
};

TEST_F(TableTest, CreateWritesDbaseHeaderAndMemoFile)
{
    Table t;
    ASSERT_TRUE(t.CreateNew(dir / "CARD.DBF", DriverNsx, 3));
    ASSERT_TRUE(t.CreateField("fno", "N", 10, 0));
    ASSERT_TRUE(t.CreateField("NAME", "C", 30, 0));
    ASSERT_TRUE(t.CreateField("MEMO", "M", 10, 0));
    // The calls above only collect definitions; CreateExec is the one that checks them and writes
    // the files.
    ASSERT_TRUE(t.CreateExec()) << t.LastError();
    std::string raw = readFile(dir / "CARD.DBF");
    // Fatal on purpose: the fixed offsets read below must lie inside the string.
    ASSERT_GE(raw.size(), 32u + 3 * 32 + 1);
    EXPECT_EQ(uint8_t(raw[0]), 0xF5);  // FoxPro 2 with memo
    EXPECT_EQ(uint8_t(raw[29]), 0x79); // Korean code page
    // 32 + 96 + 1 = 129 bytes: the fixed part, three descriptors and the end byte, which is
    // therefore at offset 128.
    EXPECT_EQ(uint8_t(raw[8]) | (uint8_t(raw[9]) << 8), 32 + 3 * 32 + 1);
    // One byte for the deletion flag plus the field widths gives 51.
    EXPECT_EQ(uint8_t(raw[10]) | (uint8_t(raw[11]) << 8), 1 + 10 + 30 + 10);
    // A descriptor is 32 bytes with its type letter at offset 11, so field n has it at 32 * n +
    // 11.
    EXPECT_EQ(raw[32 + 11], 'N');
    EXPECT_EQ(raw[64 + 11], 'C');
    EXPECT_EQ(raw[96 + 11], 'M');
    EXPECT_EQ(raw[128], '\x0D');
    std::string memo = readFile(dir / "CARD.SMT");
    ASSERT_EQ(memo.size(), 512u);
    // The memo file stores its block size big-endian, unlike the numbers in the table header.
    EXPECT_EQ(uint8_t(memo[6]) << 8 | uint8_t(memo[7]), 64);

    t.Open(dir / "card.dbf");  // case ignored
    EXPECT_EQ(t.FieldCount(), 3);
    EXPECT_EQ(t.FieldName(1), "fno");
    EXPECT_EQ(t.FieldType("name"), "C");
    EXPECT_EQ(t.FieldWidth("Name"), 30);
    EXPECT_EQ(t.FieldType("MEMO"), "M");
    EXPECT_EQ(t.FieldIndex("memo"), 3);
    // A missing name gives 0 from FieldIndex but an exception from FieldType, so FieldIndex is the
    // call for asking whether a field exists.
    EXPECT_EQ(t.FieldIndex("nothing"), 0);
    EXPECT_THROW(t.FieldType("nothing"), Error);
    EXPECT_EQ(t.RecCount(), 0u);
    // An empty table is at both ends at once, so loops on either flag do not start.
    EXPECT_TRUE(t.Bof());
    EXPECT_TRUE(t.Eof());
}

TEST_F(TableTest, TableWithoutMemoHasNoMemoFile)
{
    Table t;
    ASSERT_TRUE(t.CreateNew(dir / "_temp.dbf", DriverFox, 2));
    ASSERT_TRUE(t.CreateField("fno", "N", 10, 0));
    ASSERT_TRUE(t.CreateField("A", "C", 10, 0));
    ASSERT_TRUE(t.CreateExec());
    EXPECT_EQ(uint8_t(readFile(dir / "_temp.dbf")[0]), 0x03);
    // Both memo extensions are checked, as the driver decides which one a memo file would get.
    EXPECT_FALSE(std::filesystem::exists(dir / "_temp.FPT"));
    EXPECT_FALSE(std::filesystem::exists(dir / "_temp.SMT"));
}

TEST_F(TableTest, CreateExecRefusesBadDefinitions)
{
    // Each entry breaks one rule: unknown type, width 0, width above 254, memo width other than
    // 10, decimals on text, an 11-letter name, an empty name, a blank in the name, a date field,
    // and a number wider than 20.
    struct Case {
        const char *name, *type;
        int width, dec;
    } cases[] = {{"A", "X", 10, 0}, {"A", "C", 0, 0},  {"A", "C", 255, 0}, {"A", "M", 4, 0},
                 {"A", "C", 10, 2}, {"TOOLONGNAME", "C", 5, 0}, {"", "C", 5, 0}, {"A B", "C", 5, 0},
                 {"A", "D", 8, 0},  {"A", "N", 21, 0}};
    for (const Case &c : cases) {
        Table t;
        ASSERT_TRUE(t.CreateNew(dir / "BAD.DBF"));
        t.CreateField("OK", "C", 5, 0);
        // The result is not looked at, because the refusal that counts is the one from CreateExec.
        t.CreateField(c.name, c.type, c.width, c.dec);
        EXPECT_FALSE(t.CreateExec()) << c.name << " " << c.type << " " << c.width;
        EXPECT_FALSE(t.LastError().empty());
    }
    Table t;
    ASSERT_TRUE(t.CreateNew(dir / "DUP.DBF"));
    t.CreateField("A", "C", 5, 0);
    // Names are compared without regard to case, so "a" repeats "A". The refusal must also leave
    // no file behind.
    t.CreateField("a", "C", 5, 0);
    EXPECT_FALSE(t.CreateExec());
    EXPECT_FALSE(std::filesystem::exists(dir / "DUP.DBF"));
}

TEST_F(TableTest, RecordLengthAbove65535IsRefused)
{
    std::vector<FieldDef> defs;
    // 259 * 254 + 1 = 65,787 bytes, above what the 16-bit record length can hold; 258 such fields
    // would give 65,533 and still fit.
    for (int i = 0; i < 259; ++i)
        defs.push_back({"F" + std::to_string(i), 'C', 254, 0});
    try {
        Table::Create(dir / "BIG.DBF", defs);
        FAIL() << "created a record of " << 259 * 254 + 1 << " bytes";
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), ErrorCode::TooLarge);
        EXPECT_TRUE(contains(e.what(), "65,535")) << e.what();
    }
    // The size is refused before a file is left on disk.
    EXPECT_FALSE(std::filesystem::exists(dir / "BIG.DBF"));
}

TEST_F(TableTest, TwoHundredSeventyFields)
{
    Table t;
    // 260 text and 12 memo fields give a record of 1 + 26,000 + 120 = 26,121 bytes and a header of
    // 32 + 272 * 32 + 1 = 8,737.
    ASSERT_TRUE(t.CreateNew(dir / "WIDE.DBF", DriverNsx, 272));
    for (int i = 1; i <= 260; ++i)
        ASSERT_TRUE(t.CreateField("C" + std::to_string(i), "C", 100, 0));
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(t.CreateField("M" + std::to_string(i), "M", 10, 0));
    ASSERT_TRUE(t.CreateExec()) << t.LastError();
    t.Open(dir / "WIDE.DBF");
    ASSERT_EQ(t.FieldCount(), 272);
    t.Append();
    for (int i = 1; i <= 260; ++i)
        t.SetString(i, "v" + std::to_string(i));
    for (int i = 1; i <= 12; ++i)
        t.SetBlob(260 + i, "memo " + std::to_string(i));
    t.Commit();
    t.Close();
    t.Open(dir / "WIDE.DBF");
    EXPECT_EQ(t.GetTrimString("C260"), "v260");
    EXPECT_EQ(t.GetBlob("M12"), "memo 12");
}

TEST_F(TableTest, ValuesRoundTripWithKoreanText)
{
    createCardTable(dir / "K.DBF");
    {
        Table t;
        t.Open(dir / "K.DBF");
        appendCard(t, 1, kHong, kHangul, "memo " + kGanada);
        appendCard(t, 22, "plain", "", "");
        t.Commit();
    }
    Table t;
    t.Open(dir / "K.DBF");
    ASSERT_EQ(t.RecCount(), 2u);
    EXPECT_EQ(t.RecNo(), 1u);
    // GetString keeps the padding: the name takes 6 bytes of a 20-byte field, which leaves 14
    // blanks. Width is counted in bytes, not characters.
    EXPECT_EQ(t.GetString("NAME"), kHong + std::string(14, ' '));
    EXPECT_EQ(t.GetTrimString("NAME"), kHong);
    EXPECT_EQ(t.GetTrimString("city"), kHangul);
    // Numbers are stored right-aligned, here nine blanks and one digit.
    EXPECT_EQ(t.GetString("fno"), "         1");
    EXPECT_EQ(t.GetTrimString("fno"), "1");
    EXPECT_DOUBLE_EQ(t.GetDouble("fno"), 1.0);
    EXPECT_EQ(t.GetBlob("MEMO"), "memo " + kGanada);
    // For a memo field GetString returns the memo's text, not the block reference stored in the
    // record.
    EXPECT_EQ(t.GetString("MEMO"), "memo " + kGanada);
    t.Next();
    EXPECT_EQ(t.RecNo(), 2u);
    EXPECT_DOUBLE_EQ(t.GetDouble("FNO"), 22.0);
    EXPECT_EQ(t.GetTrimString("CITY"), "");
    // A memo set to empty text reads back as empty with size 0 and raises no error.
    EXPECT_EQ(t.GetBlob("MEMO"), "");
    EXPECT_EQ(t.BlobSize("MEMO"), 0u);
}

TEST_F(TableTest, AssignmentCutsAtCharacterBoundaryAndPads)
{
    Table::Create(dir / "CUT.DBF", {{"A", 'C', 5, 0}, {"B", 'C', 4, 0}});
    Table t;
    t.Open(dir / "CUT.DBF");
    t.Append();
    t.SetString("A", kHangul + kHangul);  // 8 bytes into 5: cut after 4 (never half a character)
    t.SetString("B", "abcdefgh");
    t.Post();
    // The cut leaves 4 bytes, so the fifth is filled with a blank.
    EXPECT_EQ(t.GetString("A"), kHangul + " ");
    EXPECT_EQ(t.GetString("B"), "abcd");
    t.Edit();
    t.SetString("A", "a" + kHangul + kHangul);  // 'a' + 2 chars: 5 bytes fit exactly "a한글" = 5
    t.Post();
    EXPECT_EQ(t.GetString("A"), "a" + kHangul);
}

TEST_F(TableTest, NumbersWithDecimalsAndOverflow)
{
    Table::Create(dir / "N.DBF", {{"col", 'N', 5, 0}, {"AMT", 'N', 8, 2}});
    Table t;
    t.Open(dir / "N.DBF");
    t.Append();
    t.SetDouble("col", 12345);
    t.SetDouble("AMT", -3.14159);
    t.Post();
    EXPECT_EQ(t.GetString("col"), "12345");
    // Rounded to two decimals and right-aligned in 8. The stored text is the value from then on,
    // so GetDouble gives -3.14 and not the number assigned.
    EXPECT_EQ(t.GetString("AMT"), "   -3.14");
    EXPECT_DOUBLE_EQ(t.GetDouble("AMT"), -3.14);
    t.Edit();
    // Six digits do not fit a width of 5. The call throws instead of cutting digits, and the
    // record stays in edit state.
    EXPECT_THROW(t.SetDouble("col", 123456), Error);
    t.SetString("col", " 42 ");
    // The refused text leaves the earlier assignment alone, so Post still writes 42.
    EXPECT_THROW(t.SetString("col", "abc"), Error);
    t.Post();
    EXPECT_EQ(t.GetTrimString("col"), "42");
}

TEST_F(TableTest, SetWithoutEditIsAnError)
{
    createCardTable(dir / "S.DBF");
    Table t;
    t.Open(dir / "S.DBF");
    EXPECT_THROW(t.SetString("NAME", "x"), Error);
    // The table is open but has no records, so there is nothing to edit.
    EXPECT_THROW(t.Edit(), Error);  // no record
    // A handle that was never opened throws too.
    EXPECT_THROW(Table().First(), Error);
}

TEST_F(TableTest, GoEdgeCases)
{
    createCardTable(dir / "G.DBF");
    Table t;
    t.Open(dir / "G.DBF");
    for (int i = 1; i <= 5; ++i)
        appendCard(t, i, "n" + std::to_string(i), "", "");
    EXPECT_TRUE(t.Go(3));
    EXPECT_EQ(t.RecNo(), 3u);
    EXPECT_FALSE(t.Eof());
    EXPECT_EQ(t.GetTrimString("NAME"), "n3");
    // With five records, 0, 6 and -1 lie just outside the range. The low 32 bits of 1 << 40 are
    // all zero, so that one tests a number too large for a record number.
    for (int64_t bad : {int64_t(0), int64_t(6), int64_t(-1), int64_t(1) << 40}) {
        EXPECT_FALSE(t.Go(bad));
        EXPECT_TRUE(t.Eof());
        // A failed Go does not stay where it was: the cursor goes to the place after the last
        // record, where fields read as blanks and memos as empty.
        EXPECT_EQ(t.RecNo(), 6u);
        EXPECT_EQ(t.GetString("NAME"), std::string(20, ' '));
        EXPECT_EQ(t.GetBlob("MEMO"), "");
    }
    // From past the end, Prior goes to the last record.
    t.Prior();
    EXPECT_EQ(t.RecNo(), 5u);
    EXPECT_FALSE(t.Eof());
    EXPECT_TRUE(t.Go(5));
    EXPECT_TRUE(t.Go(1));
}

TEST_F(TableTest, NavigationFlagsAsDataSet)
{
    createCardTable(dir / "NAV.DBF");
    Table t;
    t.Open(dir / "NAV.DBF");
    for (int i = 1; i <= 4; ++i)
        appendCard(t, i, "n" + std::to_string(i), "", "");
    t.First();
    EXPECT_TRUE(t.Bof());
    EXPECT_FALSE(t.Eof());
    int seen = 0;
    // Eof is not set on arriving at record 4 but by the Next that finds nothing after it, so the
    // loop body runs once for each of the four records.
    while (!t.Eof()) {
        ++seen;
        t.Next();
    }
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(t.RecNo(), 4u);  // stays on the last record
    t.Prior();
    // Next had kept the cursor on record 4, so Prior moves to 3. After a failed Go the cursor is
    // past the end, and there Prior gives the last record.
    EXPECT_EQ(t.RecNo(), 3u);
    EXPECT_FALSE(t.Eof());
    // Skip returns the signed number of records really moved: from 3 back to 1 is -2, although 10
    // were asked for.
    EXPECT_EQ(t.Skip(-10), -2);
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecNo(), 1u);
    EXPECT_EQ(t.Skip(2), 2);
    EXPECT_EQ(t.RecNo(), 3u);
    // Only record 4 is left ahead, so the result is 1 and the end is flagged in the same call.
    EXPECT_EQ(t.Skip(5), 1);
    EXPECT_TRUE(t.Eof());
    t.Last();
    EXPECT_EQ(t.RecNo(), 4u);
    int back = 0;
    // Bof works like Eof going forward: three Prior calls reach record 1 and the fourth sets the
    // flag.
    while (!t.Bof()) {
        ++back;
        t.Prior();
    }
    EXPECT_EQ(back, 4);
}

TEST_F(TableTest, DeletedRecordVisibility)
{
    createCardTable(dir / "D.DBF");
    Table t;
    t.Open(dir / "D.DBF");
    for (int i = 1; i <= 6; ++i)
        appendCard(t, i, "n" + std::to_string(i), "", "");
    t.Go(2);
    t.Delete();
    EXPECT_TRUE(t.Deleted());
    EXPECT_EQ(t.RecNo(), 2u);  // deleted records shown: stays
    t.Go(6);
    t.Delete();
    t.Commit();
    EXPECT_EQ(t.Count(), 6u);
    EXPECT_EQ(t.RecCount(), 6u);

    SetShowDeleted(false);
    // The switch acts on a table already open. Count follows what is visible, 6 - 2 = 4, while
    // RecCount stays at the physical number.
    EXPECT_EQ(t.Count(), 4u);
    EXPECT_EQ(t.RecCount(), 6u);
    // A hidden record cannot be reached by its number; it is treated like one out of range.
    EXPECT_FALSE(t.Go(2));
    EXPECT_TRUE(t.Eof());
    std::vector<uint32_t> seen;
    for (t.First(); !t.Eof(); t.Next())
        seen.push_back(t.RecNo());
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 3, 4, 5}));
    t.Last();
    EXPECT_EQ(t.RecNo(), 5u);
    // Deleting when hidden moves on to the next visible record.
    t.Go(3);
    t.Delete();
    EXPECT_EQ(t.RecNo(), 4u);
    // Visible are now 1, 4 and 5. Last goes to 5, and deleting that leaves 1 and 4.
    EXPECT_EQ(t.Count(), 3u);
    t.Last();
    t.Delete();  // the last visible one: goes back
    EXPECT_EQ(t.RecNo(), 4u);
    EXPECT_EQ(t.Count(), 2u);

    SetShowDeleted(true);
    EXPECT_EQ(t.Count(), 6u);
    // Record 2 has to be shown again before it can be reached and recalled; visible are then 1, 2
    // and 4.
    EXPECT_TRUE(t.Go(2));
    t.Recall();
    EXPECT_FALSE(t.Deleted());
    SetShowDeleted(false);
    EXPECT_EQ(t.Count(), 3u);

    // Deleted flags persist.
    t.Commit();
    t.Close();
    t.Open(dir / "D.DBF");
    EXPECT_EQ(t.Count(), 3u);
    SetShowDeleted(true);
    EXPECT_EQ(t.Count(), 6u);
}

TEST_F(TableTest, AllDeletedHiddenIsEmpty)
{
    createCardTable(dir / "E.DBF");
    Table t;
    t.Open(dir / "E.DBF");
    appendCard(t, 1, "a", "", "");
    // The cursor is still on the record just appended, so this deletes the only one.
    t.Delete();
    SetShowDeleted(false);
    t.First();
    EXPECT_TRUE(t.Bof());
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.Count(), 0u);
    // Record number 0 means there is no such row.
    EXPECT_EQ(t.RecNoAt(0), 0u);
}

TEST_F(TableTest, EditCancelAndImplicitPost)
{
    createCardTable(dir / "EC.DBF");
    Table t;
    t.Open(dir / "EC.DBF");
    appendCard(t, 1, "one", "", "");
    appendCard(t, 2, "two", "", "");
    t.First();
    t.Edit();
    t.SetString("NAME", "changed");
    EXPECT_EQ(t.GetTrimString("NAME"), "changed");
    t.Cancel();
    EXPECT_EQ(t.GetTrimString("NAME"), "one");
    // A move posts the pending edit.
    t.Edit();
    t.SetString("NAME", "kept");
    // No Post is called: leaving the record saves the edit, so only Cancel discards it.
    t.Next();
    EXPECT_EQ(t.State(), EditState::Browse);
    t.First();
    EXPECT_EQ(t.GetTrimString("NAME"), "kept");
    // Append then cancel returns to where we were.
    t.Go(2);
    t.Append();
    EXPECT_EQ(t.State(), EditState::Insert);
    // An appended record has the next number, 3, before it is posted. Cancel gives the number up
    // and returns to record 2, not to the last or first record.
    EXPECT_EQ(t.RecNo(), 3u);
    t.Cancel();
    EXPECT_EQ(t.RecNo(), 2u);
    EXPECT_EQ(t.RecCount(), 2u);
}

TEST_F(TableTest, SeveralHandlesSeeEachOther)
{
    createCardTable(dir / "H.DBF");
    Table a, b;
    a.Open(dir / "H.DBF");
    b.Open(dir / "H.DBF");
    appendCard(a, 1, "from a", "", "memo a");
    // The second handle was opened before the append and nothing was committed, yet it sees the
    // record, so the handles share more than the file on disk.
    EXPECT_EQ(b.RecCount(), 1u);
    b.Go(1);
    EXPECT_EQ(b.GetTrimString("NAME"), "from a");
    EXPECT_EQ(b.GetBlob("MEMO"), "memo a");
    b.Edit();
    b.SetString("NAME", "from b");
    b.Post();
    // The first handle is still on the same record and reads it anew here.
    a.Refresh();
    EXPECT_EQ(a.GetTrimString("NAME"), "from b");
    a.Close();
    // Closing one handle must not take the shared table away from the other.
    EXPECT_EQ(b.GetTrimString("NAME"), "from b");
}

TEST_F(TableTest, CommitWritesHeaderCountToDisk)
{
    createCardTable(dir / "C.DBF");
    Table t;
    t.Open(dir / "C.DBF");
    for (int i = 0; i < 3; ++i)
        appendCard(t, i, "x", "", "memo");
    t.Commit();
    std::string raw = readFile(dir / "C.DBF");
    // The record count is a little-endian 32-bit number at bytes 4 to 7.
    uint32_t count = uint8_t(raw[4]) | uint8_t(raw[5]) << 8 | uint8_t(raw[6]) << 16 | uint32_t(uint8_t(raw[7])) << 24;
    EXPECT_EQ(count, 3u);
    int hl = uint8_t(raw[8]) | uint8_t(raw[9]) << 8;
    int rl = uint8_t(raw[10]) | uint8_t(raw[11]) << 8;
    // Header, three records and one byte for the end mark, with nothing after it.
    EXPECT_EQ(raw.size(), size_t(hl + 3 * rl + 1));
    EXPECT_EQ(raw.back(), '\x1A');
}

// A run stopped while appending leaves bytes of uncommitted records where
// the end mark was: the next writable open cuts them off and writes the mark
// again; a read-only open and a mark already in place change nothing.
TEST_F(TableTest, AnUncommittedTailIsCutAtTheNextWritableOpen)
{
    createCardTable(dir / "C.DBF");
    {
        Table t;
        t.Open(dir / "C.DBF");
        for (int i = 0; i < 3; ++i)
            appendCard(t, i, "x", "", "memo");
        t.Commit();
    }
    const std::string clean = readFile(dir / "C.DBF");
    const int rl = uint8_t(clean[10]) | uint8_t(clean[11]) << 8;
    // The committed file without its last byte, the end mark; each case puts its own tail after
    // it.
    const std::string body = clean.substr(0, clean.size() - 1);
    const std::string record = clean.substr(clean.size() - 1 - size_t(rl), size_t(rl));
    const struct {
        const char *what;
        std::string file;
        bool cut;
    } cases[] = {
        {"the first byte of a record over the mark", body + " ", true},
        {"a record and a half past the count", body + record + record.substr(0, size_t(rl) / 2), true},
        {"bytes after a mark in place", clean + "tail", false},
    };
    for (const auto &c : cases) {
        // Each case writes the whole file anew, as the writable open of the case before may have
        // cut it.
        writeFile(dir / "C.DBF", c.file);
        {
            Table t;
            // The open that must not write. The count comes from the header, so the extra bytes
            // are not taken for records.
            t.Open(dir / "C.DBF", DriverNsx, false, true);
            EXPECT_EQ(t.RecCount(), 3u) << c.what;
        }
        EXPECT_EQ(readFile(dir / "C.DBF"), c.file) << c.what;
        {
            Table t;
            t.Open(dir / "C.DBF");
            EXPECT_EQ(t.RecCount(), 3u) << c.what;
        }
        // After a cut the file equals the committed one byte for byte. What decides is the byte
        // right after the third record: if the mark is there, the bytes behind it stay.
        EXPECT_EQ(readFile(dir / "C.DBF"), c.cut ? clean : c.file) << c.what;
    }
}

// A table without a state stamp (another program's, or one of an older
// version) is browsed without a byte of it or its memo file changing, and
// nothing is left beside it; its first change draws the stamp.
TEST_F(TableTest, OpeningWithoutAChangeWritesNothing)
{
    createCardTable(dir / "C.DBF");
    {
        Table t;
        t.Open(dir / "C.DBF");
        for (int i = 1; i <= 3; ++i)
            appendCard(t, i, "x", "", "memo " + std::to_string(i));
        t.Commit();
    }
    std::string unstamped = readFile(dir / "C.DBF");
    // Clears the 12 bytes of the stamp at offsets 16 to 27; the rest of the header stays valid.
    std::fill(unstamped.begin() + 16, unstamped.begin() + 28, '\0');
    writeFile(dir / "C.DBF", unstamped);
    const std::string memo = readFile(dir / "C.SMT");
    auto names = [this] {
        std::vector<std::string> v;
        for (const auto &e : std::filesystem::directory_iterator(dir.path()))
            v.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(v.begin(), v.end());
        return v;
    };
    const std::vector<std::string> before = names();
    // The second round would show anything the first open and close had left behind.
    for (int round = 0; round < 2; ++round) {
        Table t;
        t.Open(dir / "C.DBF");
        // Reads every memo as well, so the memo file is really used and not merely opened.
        for (t.First(); !t.Eof(); t.Next())
            EXPECT_EQ(t.GetBlob("MEMO"), "memo " + std::to_string(t.RecNo()));
        t.Close();
        EXPECT_EQ(readFile(dir / "C.DBF"), unstamped);
        EXPECT_EQ(readFile(dir / "C.SMT"), memo);
        EXPECT_EQ(names(), before);
    }
    Table t;
    t.Open(dir / "C.DBF");
    t.Go(2);
    t.Edit();
    t.SetString("NAME", "changed");
    t.Post();
    t.Commit();
    const std::string changed = readFile(dir / "C.DBF");
    // The comparison is only against zeros, as the test does not depend on the stamp's content.
    EXPECT_NE(changed.substr(16, 12), std::string(12, '\0'));
}

TEST_F(TableTest, ReadRecordAndFastScan)
{
    createCardTable(dir / "SC.DBF");
    Table t;
    t.Open(dir / "SC.DBF");
    for (int i = 1; i <= 1000; ++i)
        appendCard(t, i, i % 7 == 0 ? "needle" + kHangul : "hay", "", "");
    uint32_t hits = 0;
    // The vector starts at 0, so [1] is field 2, NAME; FieldText below takes the field number 2
    // for the same field.
    const FieldInfo &f = t.Fields()[1];
    uint64_t visited = t.ScanRecords([&](uint32_t r, std::string_view raw) {
        // The callback gets the raw record, and the field's offset counts from its start. The
        // search text joins plain and Korean letters, so it matches on bytes.
        if (raw.substr(size_t(f.offset), size_t(f.width)).find("dle" + kHangul) != std::string_view::npos)
            ++hits;
        return true;
    });
    EXPECT_EQ(visited, 1000u);
    // Every seventh record matches: 1000 / 7 = 142 whole times.
    EXPECT_EQ(hits, 142u);
    std::string raw;
    ASSERT_TRUE(t.ReadRecord(7, raw));
    EXPECT_EQ(t.FieldText(2, raw), "needle" + kHangul + std::string(10, ' '));
    EXPECT_FALSE(t.ReadRecord(1001, raw));
    // The scan starts at record 5, and returning false stops it. The record that stops it is
    // counted too, so 5 to 10 makes 6.
    uint64_t few = t.ScanRecords([&](uint32_t r, std::string_view) { return r < 10; }, 5);
    EXPECT_EQ(few, 6u);
}

TEST_F(TableTest, RowMappingPhysicalOrder)
{
    createCardTable(dir / "RM.DBF");
    Table t;
    t.Open(dir / "RM.DBF");
    for (int i = 1; i <= 10; ++i)
        appendCard(t, i, "r", "", "");
    EXPECT_EQ(t.RecNoAt(0), 1u);
    EXPECT_EQ(t.RecNoAt(9), 10u);
    EXPECT_EQ(t.RecNoAt(10), 0u);
    t.Go(3);
    t.Delete();
    SetShowDeleted(false);
    // With record 3 hidden, rows 0, 1 and 2 are records 1, 2 and 4. RecNoAt and RowOf are inverse
    // to each other, except that a hidden record gives row -1 and a row past the end gives record
    // 0.
    EXPECT_EQ(t.RecNoAt(2), 4u);
    EXPECT_EQ(t.RowOf(4), 2);
    EXPECT_EQ(t.RowOf(3), -1);
    EXPECT_EQ(t.RecNoAt(8), 10u);
    EXPECT_EQ(t.RecNoAt(9), 0u);
}

// A table of more than 64 MB has its deletion flags read in slices at once:
// deleted records at the first and last records and on each side of every
// place a slice may end (two, three or four slices) are all found.
TEST_F(TableTest, DeletedRecordsOfALargeTableAreAllCounted)
{
    std::vector<FieldDef> fields;
    for (int i = 1; i <= 10; ++i)
        fields.push_back({"W" + std::to_string(i), 'C', 254, 0});
    Table::Create(dir / "BIG.DBF", fields);
    // 27,000 * 2,541 = 68,607,000 bytes, just above 64 MB, which is 67,108,864.
    const uint32_t n = 27000; // 27,000 records of 2,541 bytes
    // A half ends at 13500, thirds at 9000 and 18000, quarters at 6750, 13500 and 20250. Each of
    // these is listed with the record after it, so a slice that is one record short or long
    // changes the count.
    const std::vector<uint32_t> deleted = {1, 2, 6750, 6751, 9000, 9001, 13500, 13501, 18000, 18001, 20250, 20251, n};
    {
        Table t;
        t.Open(dir / "BIG.DBF");
        for (uint32_t r = 1; r <= n; ++r) {
            t.Append();
            t.SetString(1, std::to_string(r));
            t.Post();
        }
        for (uint32_t r : deleted) {
            t.Go(r);
            t.Delete();
        }
        // Closing forces the flags to be read from the file by the next open, instead of being
        // known from the deletions made here.
        t.Close();
    }
    Table t;
    t.Open(dir / "BIG.DBF");
    SetShowDeleted(false);
    EXPECT_EQ(t.Count(), n - deleted.size());
    EXPECT_EQ(t.RecNoAt(0), 3u);
    // Four deleted records come before 6752, namely 1, 2, 6750 and 6751, and rows start at 0: 6752
    // - 1 - 4 = 6747.
    EXPECT_EQ(t.RowOf(6752), int64_t(6752 - 5));
    EXPECT_EQ(t.RowOf(13500), -1);
    // The last visible row is 26,986. Record 27,000 is deleted, so the row belongs to 26,999.
    EXPECT_EQ(t.RecNoAt(n - deleted.size() - 1), n - 1);
}

TEST_F(TableTest, EventsAndControls)
{
    createCardTable(dir / "EV.DBF");
    Table t;
    int posts = 0, cancels = 0, scrolls = 0, closes = 0, notes = 0;
    t.AfterPost = [&](Table &) { ++posts; };
    t.AfterCancel = [&](Table &) { ++cancels; };
    t.AfterScroll = [&](Table &) { ++scrolls; };
    t.BeforeClose = [&](Table &tt) {
        ++closes;
        // The handler runs while the table can still be used.
        EXPECT_TRUE(tt.IsOpen());
    };
    t.Open(dir / "EV.DBF");
    int id = t.AddObserver([&](DataEvent, uint32_t) { ++notes; });
    appendCard(t, 1, "a", "", "");
    EXPECT_EQ(posts, 1);
    t.Edit();
    t.Cancel();
    EXPECT_EQ(cancels, 1);
    // Set back to 0 because the append and the cancel may have scrolled as well.
    scrolls = 0;
    t.First();
    t.Next();
    t.Go(1);
    // Each call fires once, even Next, which has no second record to move to and only reaches the
    // end.
    EXPECT_EQ(scrolls, 3);
    notes = 0;
    t.DisableControls();
    // Disabling nests: two calls need two EnableControls, and the first of those must neither
    // notify nor turn the controls on.
    t.DisableControls();
    EXPECT_TRUE(t.ControlsDisabled());
    t.First();
    appendCard(t, 2, "b", "", "");
    t.EnableControls();
    EXPECT_EQ(notes, 0);
    t.EnableControls();
    EXPECT_FALSE(t.ControlsDisabled());
    EXPECT_EQ(notes, 1);  // one DataSetChanged at the end
    // The count stood at 3, and the First made while disabled adds at least one. Only observers
    // are held back, not the event handlers.
    EXPECT_GE(scrolls, 4);  // events still fire while controls are disabled
    t.RemoveObserver(id);
    t.First();
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(t.DisplayLabel("NAME"), "NAME");
    // Without a label the field name serves as one; names are matched here without regard to case.
    t.SetDisplayLabel("name", kHangul);
    EXPECT_EQ(t.DisplayLabel("NAME"), kHangul);
    EXPECT_TRUE(t.FieldVisible("MEMO"));
    t.SetFieldVisible("MEMO", false);
    EXPECT_FALSE(t.FieldVisible("memo"));
    t.Close();
    EXPECT_EQ(closes, 1);
}

TEST_F(TableTest, ForeignFieldTypesReadAsText)
{
    // A dBASE III table with D, L, F and N fields written by hand.
    std::string h(32, '\0');
    h[0] = 0x03;
    // A descriptor is 32 zero bytes with the name at 0, the type at 11, the width at 16 and the
    // decimals at 17; the zeros also end the name.
    auto field = [](const char *name, char type, int width, int dec) {
        std::string d(32, '\0');
        std::memcpy(d.data(), name, std::strlen(name));
        d[11] = type;
        d[16] = char(width);
        d[17] = char(dec);
        return d;
    };
    std::string body = field("BORN", 'D', 8, 0) + field("OK", 'L', 1, 0) + field("RATE", 'F', 8, 3) +
                       field("QTY", 'N', 4, 0);
    // The header is 32 + 128 + 1 = 161 bytes, and a record is 22: the flag and widths 8, 1, 8 and
    // 4.
    int hl = 32 + int(body.size()) + 1, rl = 1 + 8 + 1 + 8 + 4;
    h[4] = 2;
    h[8] = char(hl & 0xFF);
    h[9] = char(hl >> 8);
    h[10] = char(rl);
    // The first record in pieces: a blank flag, 19991231, T, 1.500 in eight places and 12 in four,
    // which makes 22 bytes.
    std::string file = h + body + "\x0D" + " 19991231T   1.500  12" + "         ?           " + "\x1A";
    writeFile(dir / "FOREIGN.DBF", file);
    Table t;
    t.Open(dir / "FOREIGN.DBF");
    EXPECT_EQ(t.FieldType("BORN"), "D");
    // A date is shown with dots between its parts, unlike the eight digits stored.
    EXPECT_EQ(t.GetString("BORN"), "1999.12.31");
    EXPECT_EQ(t.GetString("OK"), "T");
    EXPECT_EQ(t.GetTrimString("RATE"), "1.500");
    EXPECT_DOUBLE_EQ(t.GetDouble("RATE"), 1.5);
    EXPECT_EQ(t.GetTrimString("QTY"), "12");
    t.Next();
    // A blank date trims to nothing; no dots are put between empty parts.
    EXPECT_EQ(t.GetTrimString("BORN"), "");
    EXPECT_EQ(t.GetString("OK"), "?");
    // CopyStructure copies the foreign types unchanged.
    ASSERT_TRUE(t.CopyStructure(dir / "COPY.DBF")) << t.LastError();
    Table c;
    c.Open(dir / "COPY.DBF");
    ASSERT_EQ(c.FieldCount(), 4);
    EXPECT_EQ(c.FieldType("BORN"), "D");
    EXPECT_EQ(c.FieldType("OK"), "L");
    EXPECT_EQ(c.FieldType("RATE"), "F");
    EXPECT_EQ(c.FieldDecimals("RATE"), 3);
    EXPECT_EQ(c.RecCount(), 0u);
}

}  // namespace
