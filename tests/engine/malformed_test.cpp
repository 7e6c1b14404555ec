// Damaged tables and memo files give clear errors, never crashes or hangs.
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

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

TEST_F(MalformedTest, RecordCountLargerThanFileIsClamped)
{
    std::string b = good;
    b[4] = 100;  // claims 100 records, holds 3 (a crash before the header was fixed)
    writeFile(dir / "BAD.DBF", b);
    writeFile(dir / "BAD.SMT", goodMemo);
    Table t;
    t.Open(dir / "BAD.DBF");
    EXPECT_EQ(t.RecCount(), 3u);
    t.Last();
    EXPECT_EQ(t.GetBlob("MEMO"), "memo text 3");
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

TEST_F(MalformedTest, TruncatedRecordsAreDropped)
{
    int hl = uint8_t(good[8]) | uint8_t(good[9]) << 8;
    int rl = uint8_t(good[10]) | uint8_t(good[11]) << 8;
    writeFile(dir / "BAD.DBF", good.substr(0, size_t(hl + rl * 2 + rl / 2)));
    writeFile(dir / "BAD.SMT", goodMemo);
    Table t;
    t.Open(dir / "BAD.DBF");
    EXPECT_EQ(t.RecCount(), 2u);
    // The table is usable: appending repairs it.
    appendCard(t, 9, "new", "", "m");
    t.Commit();
    t.Close();
    t.Open(dir / "BAD.DBF");
    EXPECT_EQ(t.RecCount(), 3u);
    t.Last();
    EXPECT_EQ(t.GetTrimString("NAME"), "new");
}

}  // namespace
