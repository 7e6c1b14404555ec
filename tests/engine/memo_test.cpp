// Memo fields through the public header: any bytes, large memos, block reuse.
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

using namespace engine;
using namespace enginetest;

namespace {

std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = char(rng());
    return s;
}

TEST(MemoTest, BytesWithZerosRoundTrip)
{
    TempDir dir;
    createCardTable(dir / "M.DBF");
    std::string bin = std::string("\0\0\x1A\xFF", 4) + kHangul + std::string(300, '\0') + "end";
    {
        Table t;
        t.Open(dir / "M.DBF");
        appendCard(t, 1, "a", "", bin);
        appendCard(t, 2, "b", "", std::string(1, '\0'));
        t.Commit();
    }
    Table t;
    t.Open(dir / "M.DBF");
    EXPECT_EQ(t.GetBlob("MEMO"), bin);
    EXPECT_EQ(t.BlobSize("MEMO"), bin.size());
    t.Next();
    EXPECT_EQ(t.GetBlob("MEMO"), std::string(1, '\0'));
}

TEST(MemoTest, TensOfMegabytes)
{
    TempDir dir;
    createCardTable(dir / "BIG.DBF");
    std::string big = randomBytes(24u << 20, 7);
    {
        Table t;
        t.Open(dir / "BIG.DBF");
        appendCard(t, 1, "big", "", big);
        appendCard(t, 2, "small", "", "after");
        t.Commit();
    }
    Table t;
    t.Open(dir / "BIG.DBF");
    EXPECT_EQ(t.BlobSize("MEMO"), big.size());
    EXPECT_TRUE(t.GetBlob("MEMO") == big);
    t.Next();
    EXPECT_EQ(t.GetBlob("MEMO"), "after");
}

// ReadBlob hands the same bytes as GetBlob to the caller's own buffer, for
// a stored memo, an empty one (no buffer asked for), a pending edit's memo
// and a sealed memo of an encrypted table.
TEST(MemoTest, ReadBlobGivesTheMemoIntoTheCallersBuffer)
{
    TempDir dir;
    createCardTable(dir / "R.DBF");
    const std::string stored = std::string("\0\x1A", 2) + kHangul + randomBytes(70000, 3);
    Table t;
    t.Open(dir / "R.DBF");
    appendCard(t, 1, "a", "", stored);
    appendCard(t, 2, "b", "", "");
    t.Commit();
    auto read = [&t](int *asked = nullptr) {
        std::string into;
        t.ReadBlob("MEMO", [&](size_t n) {
            if (asked)
                ++*asked;
            into.assign(n, '?');
            return into.data();
        });
        return into;
    };
    t.Go(1);
    EXPECT_TRUE(read() == stored);
    t.Go(2);
    int asked = 0;
    EXPECT_EQ(read(&asked), "");
    EXPECT_EQ(asked, 0);
    t.Go(1);
    t.Edit();
    t.SetBlob("MEMO", "pending");
    EXPECT_EQ(read(), "pending");
    t.Cancel();
    EXPECT_TRUE(read() == stored);
    ASSERT_TRUE(t.SetPassword("pass word"));
    ASSERT_TRUE(t.DbfEncrypt()) << t.LastError();
    t.Go(1);
    EXPECT_TRUE(read() == stored);
}

// A memo handed over with what owns its bytes is stored from those bytes
// (large or small, plain or sealed), reads back as pending while the edit
// lasts, and its owner is let go once the edit is posted or cancelled.
TEST(MemoTest, MemoGivenWithItsOwnerIsStoredAndLetGo)
{
    TempDir dir;
    createCardTable(dir / "K.DBF");
    Table t;
    t.Open(dir / "K.DBF");
    appendCard(t, 1, "a", "", "old");
    t.Commit();
    for (bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        if (sealed) {
            ASSERT_TRUE(t.SetPassword("pass word"));
            ASSERT_TRUE(t.DbfEncrypt()) << t.LastError();
        }
        for (size_t n : {size_t(5), size_t(9u << 20)}) {
            auto owner = std::make_shared<const std::string>(randomBytes(n, unsigned(n)));
            const std::string &bytes = *owner;
            t.Go(1);
            t.Edit();
            t.SetBlob("MEMO", bytes, owner);
            EXPECT_TRUE(t.GetBlob("MEMO") == bytes);
            EXPECT_EQ(t.BlobSize("MEMO"), n);
            t.Cancel();
            EXPECT_EQ(owner.use_count(), 1);
            EXPECT_FALSE(t.GetBlob("MEMO") == bytes);
            t.Edit();
            t.SetBlob("MEMO", bytes, owner);
            t.Post();
            EXPECT_EQ(owner.use_count(), 1);
            t.Commit();
            EXPECT_TRUE(t.GetBlob("MEMO") == bytes);
            Table again;
            again.Open(dir / "K.DBF");
            if (sealed) {
                ASSERT_TRUE(again.SetPassword("pass word"));
            }
            EXPECT_TRUE(again.GetBlob("MEMO") == bytes);
        }
    }
}

// A memo written ahead on another thread is taken as written: the memo
// file holds it once. When anything was written to the memo file between
// (another memo, the file opened anew) the bytes are written at the post
// instead; a memo written ahead and never set leaves the file sound.
TEST(MemoTest, MemoWrittenAheadIsTakenAsWrittenOrWrittenAgain)
{
    enum Between { Nothing, AnotherMemo, Reopened, NeverSet };
    for (bool sealed : {false, true})
        for (Between between : {Nothing, AnotherMemo, Reopened, NeverSet}) {
            SCOPED_TRACE(std::string(sealed ? "sealed " : "plain ") + std::to_string(int(between)));
            TempDir dir;
            createCardTable(dir / "A.DBF");
            auto t = std::make_unique<Table>();
            t->Open(dir / "A.DBF");
            appendCard(*t, 1, "a", "", "one");
            appendCard(*t, 2, "b", "", "two");
            t->Commit();
            if (sealed) {
                ASSERT_TRUE(t->SetPassword("pass word"));
                ASSERT_TRUE(t->DbfEncrypt()) << t->LastError();
            }
            auto owner = std::make_shared<const std::string>(randomBytes(3u << 20, 7));
            const std::string &bytes = *owner;
            const auto before = std::filesystem::file_size(dir / "A.SMT");

            MemoAhead ahead = t->WriteAhead("MEMO");
            std::thread writer([&] { ahead.Write(bytes); });
            writer.join();
            ASSERT_TRUE(ahead.Written());
            if (between == AnotherMemo) {
                t->Go(2);
                t->Edit();
                t->SetBlob("MEMO", "two, longer now");
                t->Commit();
            } else if (between == Reopened) {
                t = std::make_unique<Table>();
                t->Open(dir / "A.DBF");
                if (sealed) {
                    ASSERT_TRUE(t->SetPassword("pass word"));
                }
            }
            if (between != NeverSet) {
                t->Go(1);
                t->Edit();
                t->SetBlob("MEMO", bytes, owner, ahead);
                t->Commit();
                if (between == Nothing)
                    EXPECT_LT(std::filesystem::file_size(dir / "A.SMT") - before, bytes.size() + 1024);
            }
            t->Go(2);
            t->Edit();
            t->SetBlob("MEMO", "two again");
            t->Commit();
            t.reset();

            Table again;
            again.Open(dir / "A.DBF");
            if (sealed) {
                ASSERT_TRUE(again.SetPassword("pass word"));
            }
            again.Go(1);
            EXPECT_TRUE(again.GetBlob("MEMO") == (between == NeverSet ? std::string("one") : bytes));
            again.Go(2);
            EXPECT_EQ(again.GetBlob("MEMO"), "two again");
        }
}

TEST(MemoTest, CommittedMemoIsNeverOverwrittenInPlace)
{
    TempDir dir;
    createCardTable(dir / "R.DBF");
    Table t;
    t.Open(dir / "R.DBF");
    appendCard(t, 1, "a", "", std::string(1000, 'x'));
    appendCard(t, 2, "b", "", "second");
    t.Commit();
    auto size0 = std::filesystem::file_size(dir / "R.SMT");
    std::string before;
    {
        std::ifstream f(dir / "R.SMT", std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(f), {});
    }
    // Rewriting a committed memo that would fit its blocks still goes to
    // new blocks: the committed one stays whole until the record points away.
    t.First();
    t.Edit();
    t.SetBlob("MEMO", std::string(900, 'y'));
    t.Post();
    {
        std::ifstream f(dir / "R.SMT", std::ios::binary);
        std::string now(std::istreambuf_iterator<char>(f), {});
        ASSERT_GE(now.size(), before.size());
        EXPECT_EQ(now.substr(0, size_t(size0)).substr(512), before.substr(512));
    }
    const auto size1 = std::filesystem::file_size(dir / "R.SMT");
    EXPECT_GT(size1, size0);
    // Not yet committed: rewriting it again reuses the blocks just written.
    t.Edit();
    t.SetBlob("MEMO", std::string(800, 'w'));
    t.Commit();
    EXPECT_EQ(std::filesystem::file_size(dir / "R.SMT"), size1);
    EXPECT_EQ(t.GetBlob("MEMO"), std::string(800, 'w'));
    t.Next();
    EXPECT_EQ(t.GetBlob("MEMO"), "second");
    // Pack gives the space back.
    t.Pack();
    EXPECT_LE(std::filesystem::file_size(dir / "R.SMT"), size0);
    t.First();
    EXPECT_EQ(t.GetBlob("MEMO"), std::string(800, 'w'));
    // Emptying a memo clears the pointer.
    t.Edit();
    t.SetBlob("MEMO", "");
    t.Post();
    EXPECT_EQ(t.GetBlob("MEMO"), "");
}

TEST(MemoTest, FoxProLayoutOnDisk)
{
    TempDir dir;
    createCardTable(dir / "L.DBF");
    Table t;
    t.Open(dir / "L.DBF");
    appendCard(t, 1, "a", "", "hello");
    t.Close();
    std::string m = readFile(dir / "L.SMT");
    // next free block (big-endian) after block 8 (512/64) + one block
    EXPECT_EQ(uint8_t(m[3]), 9);
    EXPECT_EQ(m.size(), 9u * 64);
    std::string block = m.substr(8 * 64, 13);
    EXPECT_EQ(block.substr(0, 8), std::string("\0\0\0\x01\0\0\0\x05", 8));
    EXPECT_EQ(block.substr(8), "hello");
    std::string d = readFile(dir / "L.DBF");
    // Pointer stored as right-aligned decimal text.
    EXPECT_TRUE(contains(d, "         8"));
}

}  // namespace
