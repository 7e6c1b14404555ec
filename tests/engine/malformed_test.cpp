// Damaged tables and memo files give clear errors, never crashes or hangs.
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace engine;
using namespace enginetest;

namespace {

class MalformedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetShowDeleted(true);
        createCardTable(dir / "GOOD.DBF");
        Table t;
        t.Open(dir / "GOOD.DBF");
        for (int i = 1; i <= 3; ++i)
            appendCard(t, i, "name", "", "memo text " + std::to_string(i));
        t.Commit();
        t.Close();
        good = readFile(dir / "GOOD.DBF");
        goodMemo = readFile(dir / "GOOD.SMT");
    }
    ErrorCode openError(const std::string &bytes, std::string *message = nullptr)
    {
        writeFile(dir / "BAD.DBF", bytes);
        writeFile(dir / "BAD.SMT", goodMemo);
        try {
            Table t;
            t.Open(dir / "BAD.DBF");
            for (t.First(); !t.Eof(); t.Next()) {
                for (int i = 1; i <= t.FieldCount(); ++i)
                    t.GetString(i);
                if (t.RecNo() == t.RecCount())
                    break;
            }
        } catch (const Error &e) {
            if (message)
                *message = e.what();
            return e.code();
        }
        return ErrorCode::Io;  // "no error" marker for the tests below
    }
    TempDir dir;
    std::string good, goodMemo;
};

TEST_F(MalformedTest, TruncatedHeader)
{
    std::string msg;
    EXPECT_EQ(openError(good.substr(0, 10), &msg), ErrorCode::BadFormat);
    EXPECT_TRUE(contains(msg, "truncated header")) << msg;
    EXPECT_EQ(openError(good.substr(0, 70), &msg), ErrorCode::BadFormat);
    EXPECT_TRUE(contains(msg, "BAD.DBF")) << msg;
    EXPECT_EQ(openError(std::string(), &msg), ErrorCode::BadFormat);
}

TEST_F(MalformedTest, WrongLengths)
{
    std::string b = good;
    b[10] = 5;  // record length smaller than the fields
    b[11] = 0;
    std::string msg;
    EXPECT_EQ(openError(b, &msg), ErrorCode::BadFormat);
    EXPECT_TRUE(contains(msg, "record length")) << msg;
    b = good;
    b[8] = char(0xFF);  // header length past the end
    b[9] = char(0x7F);
    EXPECT_EQ(openError(b), ErrorCode::BadFormat);
    b = good;
    b[8] = 40;  // header length inside the first descriptor
    b[9] = 0;
    EXPECT_EQ(openError(b), ErrorCode::BadFormat);
    b = good;
    b[32 + 16] = 0;  // width 0
    EXPECT_EQ(openError(b), ErrorCode::BadFormat);
    b = good;
    b[32 + 11] = 'X';  // unknown type
    EXPECT_EQ(openError(b), ErrorCode::BadFormat);
    b = good;
    b[0] = 0x42;  // unknown version
    EXPECT_EQ(openError(b), ErrorCode::BadFormat);
}

// A header that declares more records than the file holds. Each case: the
// bytes of the table (from the three good records) and how many whole
// records it holds.
struct Damage {
    const char *name;
    std::function<std::string(const std::string &good, size_t hl, size_t rl)> make;
    uint32_t declared;
    uint32_t readable;
};

std::string withCount(std::string b, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        b[size_t(4 + i)] = char((n >> (8 * i)) & 0xFF);
    return b;
}

const Damage kDamages[] = {
    {"million", [](const std::string &g, size_t, size_t) { return withCount(g, 1000000); }, 1000000, 3},
    {"allOnes", [](const std::string &g, size_t, size_t) { return withCount(g, 0xFFFFFFFF); }, 0xFFFFFFFF, 3},
    {"halfLastRecord", [](const std::string &g, size_t hl, size_t rl) { return g.substr(0, hl + 2 * rl + rl / 2); }, 3, 2},
    {"descriptorsOnly", [](const std::string &g, size_t hl, size_t) { return g.substr(0, hl); }, 3, 0},
};

TEST_F(MalformedTest, ADamagedTableIsReportedAndNothingIsWritten)
{
    const size_t hl = uint8_t(good[8]) | uint8_t(good[9]) << 8;
    const size_t rl = uint8_t(good[10]) | uint8_t(good[11]) << 8;
    for (const Damage &c : kDamages) {
        SCOPED_TRACE(c.name);
        const std::string bad = c.make(good, hl, rl);
        writeFile(dir / "BAD.DBF", bad);
        writeFile(dir / "BAD.SMT", goodMemo);
        try {
            Table t;
            t.Open(dir / "BAD.DBF");
            ADD_FAILURE() << "opened for writing";
        } catch (const DamagedTable &e) {
            EXPECT_EQ(e.code(), ErrorCode::Damaged);
            EXPECT_EQ(e.declared(), c.declared);
            EXPECT_EQ(e.readable(), c.readable);
        }
        // Read-only: the whole records, and the file as it was.
        {
            Table t;
            t.Open(dir / "BAD.DBF", DriverNsx, false, true);
            EXPECT_EQ(t.RecCount(), c.readable);
            EXPECT_EQ(t.DamagedDeclaredCount(), c.declared);
            if (c.readable > 0) {
                t.Go(c.readable);
                EXPECT_EQ(t.GetBlob("MEMO"), "memo text " + std::to_string(c.readable));
            }
            t.Close();
        }
        EXPECT_EQ(readFile(dir / "BAD.DBF"), bad);
        EXPECT_EQ(readFile(dir / "BAD.SMT"), goodMemo);
    }
}

TEST_F(MalformedTest, RepairKeepsCopiesAndMakesTheTableWhole)
{
    const size_t hl = uint8_t(good[8]) | uint8_t(good[9]) << 8;
    const size_t rl = uint8_t(good[10]) | uint8_t(good[11]) << 8;
    for (const Damage &c : kDamages) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "BAD.DBF.damaged");
        std::filesystem::remove(dir / "BAD.SMT.damaged");
        const std::string bad = c.make(good, hl, rl);
        writeFile(dir / "BAD.DBF", bad);
        writeFile(dir / "BAD.SMT", goodMemo);
        const std::vector<std::string> copies = Table::RepairDamaged(dir / "BAD.DBF");
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(readFile(copies[0]), bad);
        EXPECT_EQ(readFile(copies[1]), goodMemo);

        Table t;
        t.Open(dir / "BAD.DBF");
        EXPECT_EQ(t.RecCount(), c.readable);
        EXPECT_EQ(t.DamagedDeclaredCount(), 0u);
        for (uint32_t r = 1; r <= c.readable; ++r) {
            t.Go(r);
            EXPECT_EQ(t.GetBlob("MEMO"), "memo text " + std::to_string(r));
        }
        appendCard(t, 9, "new", "", "m");
        t.Commit();
        t.Close();
        // Whole now: ends with the mark after the last record, and another
        // repair has nothing to do.
        const std::string now = readFile(dir / "BAD.DBF");
        EXPECT_EQ(now.size(), hl + (c.readable + 1) * rl + 1);
        EXPECT_EQ(now.back(), '\x1A');
        EXPECT_TRUE(Table::RepairDamaged(dir / "BAD.DBF").empty());
    }
    // A second damage keeps the first copy and numbers the next.
    writeFile(dir / "BAD.DBF", withCount(good, 50));
    const std::vector<std::string> copies = Table::RepairDamaged(dir / "BAD.DBF");
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(copies[0], dir / "BAD.DBF.damaged2");
}

// A header length that does not fit the field list (32 bytes a field, the
// terminator, and for tables of other programs an optional backlink area):
// records read from there would be shifted, and a writable open would write
// its end mark over the last record. Each case: the table as found, the
// stored length and the one the fields take. The fixtures carry no state
// stamp, as tables of other programs do, so that a stamp written too early
// shows as well.
struct LengthDamage {
    const char *name;
    bool backlink;  // a 263-byte area after the terminator
    int delta;      // added to the fitting header length
};

const LengthDamage kLengthDamages[] = {
    {"oneShort", false, -1},
    {"oneLong", false, 1},
    {"recordLong", false, 32},
    {"backlinkOneShort", true, -1},
    {"backlinkRecordLong", true, 32},
};

std::string withHeaderLength(std::string b, size_t hl)
{
    b[8] = char(hl & 0xFF);
    b[9] = char(hl >> 8);
    return b;
}

// good as another program writes it: no stamp, and maybe a backlink area.
std::string foreignTable(const std::string &good, size_t hl, bool backlink)
{
    std::string b = good;
    std::fill(b.begin() + 16, b.begin() + 28, '\0');
    if (backlink) {
        b.insert(hl, std::string(263, '\0'));
        b = withHeaderLength(b, hl + 263);
    }
    return b;
}

TEST_F(MalformedTest, AHeaderLengthThatDoesNotFitTheFieldsIsDamage)
{
    const size_t hl = uint8_t(good[8]) | uint8_t(good[9]) << 8;
    ASSERT_EQ(hl, 32u + 4 * 32 + 1);
    for (const LengthDamage &c : kLengthDamages) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "BAD.DBF.damaged");
        std::filesystem::remove(dir / "BAD.SMT.damaged");
        const std::string whole = foreignTable(good, hl, c.backlink);
        const size_t fitting = c.backlink ? hl + 263 : hl;
        const size_t stored = size_t(int(fitting) + c.delta);
        const std::string bad = withHeaderLength(whole, stored);
        writeFile(dir / "BAD.DBF", bad);
        writeFile(dir / "BAD.SMT", goodMemo);
        try {
            Table t;
            t.Open(dir / "BAD.DBF");
            ADD_FAILURE() << "opened for writing";
        } catch (const DamagedTable &e) {
            EXPECT_TRUE(e.headerLengthDamaged());
            EXPECT_EQ(e.storedHeaderLength(), stored);
            EXPECT_EQ(e.headerLength(), fitting);
            EXPECT_EQ(e.declared(), 3u);
            EXPECT_EQ(e.readable(), 3u);
            EXPECT_TRUE(contains(e.what(), "header length")) << e.what();
        }
        EXPECT_EQ(readFile(dir / "BAD.DBF"), bad);

        // Read-only: every record where the field list puts it.
        {
            Table t;
            t.Open(dir / "BAD.DBF", DriverNsx, false, true);
            EXPECT_EQ(t.DamagedHeaderLength(), stored);
            EXPECT_EQ(t.HeaderLength(), fitting);
            EXPECT_EQ(t.DamagedDeclaredCount(), 0u);
            ASSERT_EQ(t.RecCount(), 3u);
            for (uint32_t r = 1; r <= 3; ++r) {
                t.Go(r);
                EXPECT_EQ(t.GetTrimString("NAME"), "name");
                EXPECT_EQ(t.GetBlob("MEMO"), "memo text " + std::to_string(r));
            }
        }
        EXPECT_EQ(readFile(dir / "BAD.DBF"), bad);
        EXPECT_EQ(readFile(dir / "BAD.SMT"), goodMemo);

        // Repaired: the header length fits again and no record moved (only
        // the stamp is new); the copy is the table as found.
        const std::vector<std::string> copies = Table::RepairDamaged(dir / "BAD.DBF");
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(readFile(copies[0]), bad);
        std::string repaired = readFile(dir / "BAD.DBF");
        EXPECT_NE(repaired.substr(16, 12), std::string(12, '\0'));
        std::fill(repaired.begin() + 16, repaired.begin() + 28, '\0');
        EXPECT_EQ(repaired, whole);
        EXPECT_TRUE(Table::RepairDamaged(dir / "BAD.DBF").empty());
        Table t;
        t.Open(dir / "BAD.DBF");
        t.Go(3);
        EXPECT_EQ(t.GetBlob("MEMO"), "memo text 3");
    }
}

// Lengths other programs write open as they are: the backlink area, one
// 0x00 byte after the terminator, and other padding that the records follow
// to the byte.
TEST_F(MalformedTest, HeaderLengthsOfOtherProgramsFit)
{
    const size_t hl = uint8_t(good[8]) | uint8_t(good[9]) << 8;
    auto padded = [&](size_t bytes) {
        std::string b = good;
        b.insert(hl, bytes, '\0');
        return withHeaderLength(b, hl + bytes);
    };
    for (const std::string &b : {foreignTable(good, hl, true), padded(1), padded(2), padded(50)}) {
        writeFile(dir / "OTHER.DBF", b);
        writeFile(dir / "OTHER.SMT", goodMemo);
        Table t;
        t.Open(dir / "OTHER.DBF");
        EXPECT_EQ(t.DamagedHeaderLength(), 0u);
        ASSERT_EQ(t.RecCount(), 3u);
        t.Go(3);
        EXPECT_EQ(t.GetBlob("MEMO"), "memo text 3");
        appendCard(t, 4, "more", "", "memo text 4");
        t.Commit();
        t.Close();
        // The area after the fields stays, and with it the place of the records.
        const size_t stored = uint8_t(b[8]) | uint8_t(b[9]) << 8;
        const std::string now = readFile(dir / "OTHER.DBF");
        EXPECT_EQ(now.substr(8, 2), b.substr(8, 2));
        EXPECT_EQ(now.substr(32, stored - 32), b.substr(32, stored - 32));
    }
}

TEST_F(MalformedTest, AMemoBlockOfUnknownTypeIsAnError)
{
    std::string m = goodMemo;
    m[8 * 64 + 3] = 7; // record 1's memo block: type 7
    writeFile(dir / "BAD.DBF", good);
    writeFile(dir / "BAD.SMT", m);
    Table t;
    t.Open(dir / "BAD.DBF");
    try {
        t.GetBlob("MEMO");
        ADD_FAILURE() << "read as a memo";
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), ErrorCode::BadFormat);
        EXPECT_TRUE(contains(e.what(), "memo")) << e.what();
    }
    t.Next();
    EXPECT_EQ(t.GetBlob("MEMO"), "memo text 2");
}

TEST_F(MalformedTest, BadMemoPointers)
{
    Table probe;
    probe.Open(dir / "GOOD.DBF");
    const FieldInfo f = probe.Fields()[3];
    probe.Close();
    int hl = uint8_t(good[8]) | uint8_t(good[9]) << 8;
    int rl = uint8_t(good[10]) | uint8_t(good[11]) << 8;
    auto withPointer = [&](const std::string &ptr) {
        std::string b = good;
        std::string p = std::string(size_t(f.width) - ptr.size(), ' ') + ptr;
        b.replace(size_t(hl + f.offset), size_t(f.width), p);
        (void)rl;
        return b;
    };
    std::string msg;
    EXPECT_EQ(openError(withPointer("999999"), &msg), ErrorCode::BadFormat);
    EXPECT_TRUE(contains(msg, "memo")) << msg;
    EXPECT_EQ(openError(withPointer("1"), &msg), ErrorCode::BadFormat);  // inside the memo header
    EXPECT_EQ(openError(withPointer("12x"), &msg), ErrorCode::BadFormat);
    // A memo whose length runs past the end of the memo file.
    std::string m = goodMemo;
    m[8 * 64 + 4] = 0x7F;
    writeFile(dir / "BAD.DBF", good);
    writeFile(dir / "BAD.SMT", m);
    Table t;
    t.Open(dir / "BAD.DBF");
    EXPECT_THROW(t.GetBlob("MEMO"), Error);
    t.Next();
    EXPECT_EQ(t.GetBlob("MEMO"), "memo text 2");
}

TEST_F(MalformedTest, MissingOrDamagedMemoFile)
{
    writeFile(dir / "NOMEMO.DBF", good);
    std::string msg;
    try {
        Table t;
        t.Open(dir / "NOMEMO.DBF");
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), ErrorCode::BadFormat);
        EXPECT_TRUE(contains(e.what(), "memo file missing")) << e.what();
    }
    writeFile(dir / "NOMEMO.SMT", "short");
    EXPECT_THROW(Table().Open(dir / "NOMEMO.DBF"), Error);
}

TEST_F(MalformedTest, NotFound)
{
    try {
        Table t;
        t.Open(dir / "NOPE.DBF");
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), ErrorCode::NotFound);
    }
}


}  // namespace
