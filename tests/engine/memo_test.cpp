// Memo fields through the public header: any bytes, large memos, block reuse.
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

            MemoAhead ahead = t->WriteAhead("MEMO", 1);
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

// A memo written ahead keeps the place it took until the commit that takes
// it, in every order the interface allows (a driver of the engine, plain
// and sealed): memos committed through this or another handle before or
// while it is written, two written ahead before either is committed, the
// table closed and written by another handle, the memo set on another
// record. Afterwards every record reads its own memo, and where nothing
// gave its place back the memo written ahead was taken as written (the
// file grew by it once).
TEST(MemoTest, AMemoWrittenAheadKeepsItsPlaceInEveryOrder)
{
    SetKdfLimits(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
    struct Run {
        TempDir dir;
        bool sealed = false;
        std::unique_ptr<Table> t;
        std::shared_ptr<const std::string> a = std::make_shared<const std::string>(randomBytes(300000, 1));
        std::shared_ptr<const std::string> b = std::make_shared<const std::string>(randomBytes(200000, 2));
        std::unique_ptr<Table> open()
        {
            auto u = std::make_unique<Table>();
            u->Open(dir / "A.DBF");
            if (sealed)
                EXPECT_TRUE(u->SetPassword("pass word"));
            return u;
        }
        void commit(Table &u, uint32_t recno, const std::shared_ptr<const std::string> &memo, const MemoAhead &ahead)
        {
            u.Go(recno);
            u.Edit();
            u.SetBlob("MEMO", *memo, memo, ahead);
            u.Commit();
        }
        void commit(Table &u, uint32_t recno, const std::string &memo)
        {
            u.Go(recno);
            u.Edit();
            u.SetBlob("MEMO", memo);
            u.Commit();
        }
    };
    struct Case {
        const char *name;
        std::function<void(Run &)> steps;
        std::vector<std::string> memos;  // what records 1 to 3 read afterwards ("A", "B": the long ones)
        bool takenAsWritten;             // the file grew by the long memos once
    };
    const std::vector<Case> cases{
        {"a memo committed before the write",
         [](Run &r) {
             MemoAhead a = r.t->WriteAhead("MEMO", 1);
             r.commit(*r.t, 3, "three, longer now");
             a.Write(*r.a);
             r.commit(*r.t, 1, r.a, a);
         },
         {"A", "two", "three, longer now"}, true},
        {"a memo committed through another handle before the write",
         [](Run &r) {
             MemoAhead a = r.t->WriteAhead("MEMO", 1);
             auto other = r.open();
             r.commit(*other, 3, "three, longer now");
             a.Write(*r.a);
             r.commit(*r.t, 1, r.a, a);
         },
         {"A", "two", "three, longer now"}, true},
        {"two written ahead before either commit",
         [](Run &r) {
             MemoAhead a = r.t->WriteAhead("MEMO", 1);
             MemoAhead b = r.t->WriteAhead("MEMO", 2);
             a.Write(*r.a);
             b.Write(*r.b);
             r.commit(*r.t, 1, r.a, a);
             r.commit(*r.t, 2, r.b, b);
         },
         {"A", "B", "three"}, true},
        {"two written ahead, written and committed the other way round",
         [](Run &r) {
             MemoAhead a = r.t->WriteAhead("MEMO", 1);
             MemoAhead b = r.t->WriteAhead("MEMO", 2);
             b.Write(*r.b);
             a.Write(*r.a);
             r.commit(*r.t, 2, r.b, b);
             r.commit(*r.t, 1, r.a, a);
         },
         {"A", "B", "three"}, true},
        {"memos committed while it is written",
         [](Run &r) {
             MemoAhead a = r.t->WriteAhead("MEMO", 1);
             std::thread writer([&] { a.Write(*r.a); });
             for (int i = 0; i < 30; ++i)
                 r.commit(*r.t, 3, "three " + std::to_string(i) + std::string(size_t(i) * 100, '.'));
             writer.join();
             r.commit(*r.t, 1, r.a, a);
             r.commit(*r.t, 3, "three, longer now");
         },
         {"A", "two", "three, longer now"}, false},
        {"the table closed, then another handle commits before the write",
         [](Run &r) {
             MemoAhead a = r.t->WriteAhead("MEMO", 1);
             r.t = r.open();  // the old handle closes once the new one is open ...
             r.t.reset();     // ... and the file with it
             r.t = r.open();
             r.commit(*r.t, 3, "three, longer now");
             a.Write(*r.a);
             EXPECT_FALSE(a.Written());
             r.commit(*r.t, 1, r.a, a);
         },
         {"A", "two", "three, longer now"}, false},
        {"written, the table closed, then another handle commits",
         [](Run &r) {
             MemoAhead a = r.t->WriteAhead("MEMO", 1);
             a.Write(*r.a);
             r.t.reset();
             r.t = r.open();
             r.commit(*r.t, 3, "three, longer now");
             r.commit(*r.t, 1, r.a, a);
         },
         {"A", "two", "three, longer now"}, false},
        {"set on another record than it was written for",
         [](Run &r) {
             MemoAhead a = r.t->WriteAhead("MEMO", 1);
             a.Write(*r.a);
             r.commit(*r.t, 2, r.a, a);
         },
         {"one", "A", "three"}, false},
        {"given back unused, its place taken by the next memo",
         [](Run &r) {
             {
                 MemoAhead a = r.t->WriteAhead("MEMO", 1);
                 a.Write(*r.a);
             }
             r.commit(*r.t, 1, r.a, MemoAhead());
         },
         {"A", "two", "three"}, true},
    };
    for (bool sealed : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(sealed ? "sealed: " : "plain: ") + c.name);
            Run r;
            r.sealed = sealed;
            createCardTable(r.dir / "A.DBF");
            {
                Table t;
                t.Open(r.dir / "A.DBF");
                appendCard(t, 1, "a", "", "one");
                appendCard(t, 2, "b", "", "two");
                appendCard(t, 3, "c", "", "three");
                t.Commit();
                if (sealed) {
                    ASSERT_TRUE(t.SetPassword("pass word"));
                    ASSERT_TRUE(t.DbfEncrypt()) << t.LastError();
                }
            }
            r.t = r.open();
            const auto before = std::filesystem::file_size(r.dir / "A.SMT");
            c.steps(r);
            r.t.reset();
            const auto grown = std::filesystem::file_size(r.dir / "A.SMT") - before;
            uint64_t written = 0;
            for (const std::string &m : c.memos)
                written += m == "A" ? r.a->size() : m == "B" ? r.b->size() : 0;
            if (c.takenAsWritten)
                EXPECT_LT(grown, written + 2048);
            auto again = r.open();
            ASSERT_FALSE(again->ReadAll().has_value());
            for (uint32_t rec = 1; rec <= 3; ++rec) {
                again->Go(rec);
                const std::string &want = c.memos[rec - 1];
                const std::string memo = again->GetBlob("MEMO");
                EXPECT_TRUE(memo == (want == "A" ? *r.a : want == "B" ? *r.b : want))
                    << "record " << rec << " reads " << memo.size() << " bytes: " << memo.substr(0, 20);
            }
        }
}

// A memo file whose header names a next free block far past its end (a
// damaged header) takes new memos where the file ends, never gigabytes on.
TEST(MemoTest, ANextFreeBlockPastTheEndIsNotFollowed)
{
    TempDir dir;
    createCardTable(dir / "N.DBF");
    {
        Table t;
        t.Open(dir / "N.DBF");
        appendCard(t, 1, "a", "", "one");
        t.Commit();
    }
    std::string m = readFile(dir / "N.SMT");
    const auto size = m.size();
    m[0] = m[1] = m[2] = char(0xFF);
    m[3] = char(0xF0);
    writeFile(dir / "N.SMT", m);
    {
        Table t;
        t.Open(dir / "N.DBF");
        EXPECT_EQ(t.GetBlob("MEMO"), "one");
        appendCard(t, 2, "b", "", "two");
        t.Commit();
    }
    EXPECT_LE(std::filesystem::file_size(dir / "N.SMT"), size + 128);
    Table t;
    t.Open(dir / "N.DBF", DriverNsx, false, true);
    EXPECT_FALSE(t.ReadAll().has_value());
    t.Go(2);
    EXPECT_EQ(t.GetBlob("MEMO"), "two");
}

// A memo that would end past the last block number the file can name is
// refused before a byte of it is written: the file stays as it was and
// opens again, read-only too, and a memo that fits is still taken.
TEST(MemoTest, AMemoPastTheFilesSizeLimitLeavesNothingBehind)
{
    TempDir dir;
    engine::Table::Create(dir / "L.DBF", {{"NAME", 'C', 10, 0}, {"MEMO", 'M', 10, 0}, {"NOTE", 'M', 10, 0}});
    // Blocks of one byte: the limit is 4 GiB, reached by a sparse file.
    std::string m = readFile(dir / "L.SMT");
    ASSERT_EQ(m.size(), 512u);
    m[6] = 0;
    m[7] = 1;
    writeFile(dir / "L.SMT", m);
    const uint64_t full = 0xFFFFFF00ull;
    std::filesystem::resize_file(dir / "L.SMT", full);
    {
        Table t;
        t.Open(dir / "L.DBF");
        t.Append();
        t.SetString("NAME", "a");
        t.SetBlob("MEMO", std::string(100, 'm'));  // fits: written first
        t.SetBlob("NOTE", std::string(1000, 'n')); // does not
        try {
            t.Post();
            ADD_FAILURE() << "a memo past the limit was taken";
        } catch (const Error &e) {
            EXPECT_EQ(e.code(), ErrorCode::TooLarge) << e.what();
        }
        EXPECT_EQ(t.State(), EditState::Insert);
        EXPECT_EQ(std::filesystem::file_size(dir / "L.SMT"), full);
        t.SetBlob("NOTE", "");
        t.Commit();
        EXPECT_EQ(t.GetBlob("MEMO"), std::string(100, 'm'));
    }
    for (bool readOnly : {true, false}) {
        Table t;
        t.Open(dir / "L.DBF", DriverNsx, false, readOnly);
        t.Go(1);
        EXPECT_EQ(t.GetBlob("MEMO"), std::string(100, 'm'));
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
