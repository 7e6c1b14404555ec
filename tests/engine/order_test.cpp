// Index orders through the table: IndexTag, Index, Seek, SetOrder, maintenance.
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;
using namespace enginetest;

namespace {

// Six records cover the order cases: the name alpha occurs twice, in records 2 and 5 with cities z
// and a, and city y also occurs twice, so both ties and compound keys show in the expected lists.
class OrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setting belongs to no Table object, so it is reset before and after each test;
        // otherwise a test that ended with deleted records hidden would change the next one.
        SetShowDeleted(true);
        createCardTable(dir / "O.DBF");
        Table t;
        t.Open(dir / "O.DBF");
        const char *names[] = {"delta", "alpha", "charlie", "bravo", "alpha", "echo"};
        const char *cities[] = {"x", "z", "y", "y", "a", "b"};
        for (int i = 0; i < 6; ++i)
            appendCard(t, i + 1, names[i], cities[i], "");
        t.Commit();
    }
    void TearDown() override { SetShowDeleted(true); }
    // Moves the table's cursor, leaving it at Eof after a full walk. The cap stops after 101
    // records, so an order that never reaches Eof fails the comparison instead of hanging.
    std::vector<uint32_t> walk(Table &t)
    {
        std::vector<uint32_t> v;
        for (t.First(); !t.Eof(); t.Next()) {
            v.push_back(t.RecNo());
            if (v.size() > 100)
                break;
        }
        return v;
    }
    TempDir dir;
};

TEST_F(OrderTest, IndexTagOrdersAndSeeks)
{
    Table t;
    t.Open(dir / "O.DBF");
    EXPECT_EQ(t.TagArea("name"), 0);
    int o = t.IndexTag("", "name", "NAME");
    ASSERT_GT(o, 0) << t.LastError();
    EXPECT_TRUE(std::filesystem::exists(dir / "O.NSX"));
    EXPECT_EQ(t.IndexOrd(), 0);  // not made current
    // The tag was created as "name"; lookup ignores case.
    EXPECT_EQ(t.TagArea("NAME"), o);
    EXPECT_EQ(t.SetOrder(t.TagArea("name")), 0);
    EXPECT_EQ(t.IndexOrd(), o);
    EXPECT_EQ(t.IndexKey(), "NAME");
    // Equal keys come in record order: alpha 2 before alpha 5, then bravo 4, charlie 3, delta 1,
    // echo 6.
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 5, 4, 3, 1, 6}));
    // Prefix seek lands on the first match.
    EXPECT_TRUE(t.Seek("al"));
    EXPECT_EQ(t.RecNo(), 2u);
    t.Next();
    EXPECT_EQ(t.RecNo(), 5u);
    EXPECT_TRUE(t.Seek("charlie"));
    EXPECT_EQ(t.RecNo(), 3u);
    // 7 letters and 13 spaces make 20 characters, the padded width of NAME in the key.
    EXPECT_TRUE(t.Seek("charlie" + std::string(13, ' ')));
    // A failed Seek does not stop at the next higher key (delta); it goes to Eof, where RecNo is
    // one past the six records.
    EXPECT_FALSE(t.Seek("charliex"));
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.RecNo(), 7u);
    EXPECT_FALSE(t.Seek("zulu"));
    EXPECT_TRUE(t.Eof());
    EXPECT_FALSE(t.Seek("b" + std::string(40, 'x')));
    t.SetOrder(0);
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    // Seek needs a current order; in physical order it throws.
    EXPECT_THROW(t.Seek("a"), Error);
}

TEST_F(OrderTest, CompoundExpressionAndPersistence)
{
    {
        // The inner scope destroys this table before the second Open, so the two orders found
        // there must come from disk.
        Table t;
        t.Open(dir / "O.DBF");
        ASSERT_GT(t.IndexTag("", "title", "NAME"), 0);
        ASSERT_GT(t.IndexTag("", "hisfile", "name+city"), 0) << t.LastError();
        EXPECT_EQ(t.OrderCount(), 2);
    }
    Table t;
    t.Open(dir / "O.DBF");  // the production index opens with the table
    ASSERT_EQ(t.OrderCount(), 2);
    t.SetOrder(t.TagArea("hisfile"));
    EXPECT_EQ(t.TagName(), "hisfile");
    // City breaks the alpha tie: record 5 (a) now precedes record 2 (z).
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{5, 2, 4, 3, 1, 6}));
    // City starts after the padded name, so the key needs the 15 spaces following the 5 letters of
    // alpha.
    EXPECT_TRUE(t.Seek("alpha" + std::string(15, ' ') + "z"));
    EXPECT_EQ(t.RecNo(), 2u);
}

TEST_F(OrderTest, IndexFollowsAppendsEditsDeletesThroughOtherHandles)
{
    Table a, b;
    a.Open(dir / "O.DBF");
    ASSERT_GT(a.IndexTag("", "name", "NAME"), 0);
    b.Open(dir / "O.DBF");
    b.SetOrder(b.TagArea("name"));
    a.Go(6);
    a.Edit();
    a.SetString("NAME", "aardvark");
    a.Post();
    appendCard(a, 7, "bz", "", "");
    // The other handle sees both changes without reopening: record 6 moved from last to first as
    // aardvark, and bz falls between bravo and charlie.
    EXPECT_EQ(walk(b), (std::vector<uint32_t>{6, 2, 5, 4, 7, 3, 1}));
    EXPECT_TRUE(b.Seek("bz"));
    EXPECT_EQ(b.RecNo(), 7u);
    a.Go(2);
    a.Delete();
    SetShowDeleted(false);
    EXPECT_EQ(walk(b), (std::vector<uint32_t>{6, 5, 4, 7, 3, 1}));
    EXPECT_TRUE(b.Seek("alpha"));
    EXPECT_EQ(b.RecNo(), 5u);  // the deleted alpha (2) is skipped
    EXPECT_EQ(b.Count(), 6u);
    EXPECT_EQ(b.RecNoAt(0), 6u);
    EXPECT_EQ(b.RecNoAt(1), 5u);
    // Rows count from zero over visible records only: 6, 5, 4, 7 puts record 7 at row 3. With
    // deleted records shown, record 2 returns at row 1 and pushes it to 4.
    EXPECT_EQ(b.RowOf(7), 3);
    EXPECT_EQ(b.RowOf(2), -1);
    SetShowDeleted(true);
    EXPECT_EQ(b.RecNoAt(1), 2u);
    EXPECT_EQ(b.RowOf(7), 4);
}

TEST_F(OrderTest, StandaloneIndexAndCloseIndexes)
{
    Table t;
    t.Open(dir / "O.DBF");
    std::string ntx = dir / "__ndx.ntx";
    int o = t.Index(ntx, "CITY+NAME");
    ASSERT_GT(o, 0) << t.LastError();
    // Unlike IndexTag, Index makes the new order current.
    EXPECT_EQ(t.IndexOrd(), o);
    EXPECT_EQ(t.IndexName(), ntx);
    EXPECT_EQ(t.IndexKey(), "CITY+NAME");
    // Cities run a, b, x, y, y, z; the two y records are ordered by name, bravo 4 before charlie
    // 3.
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{5, 6, 1, 4, 3, 2}));
    appendCard(t, 7, "a", "a", "");
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{7, 5, 6, 1, 4, 3, 2}));
    t.CloseIndexes();
    EXPECT_EQ(t.IndexOrd(), 0);
    EXPECT_EQ(t.OrderCount(), 0);
    std::filesystem::remove(ntx);
    // Built again on another key.
    ASSERT_GT(t.Index(ntx, "NAME"), 0);
    EXPECT_EQ(walk(t).front(), 7u);
    t.Go(3);
    EXPECT_EQ(t.RecNo(), 3u);
    t.Next();
    EXPECT_EQ(t.RecNo(), 1u);  // charlie -> delta
}

TEST_F(OrderTest, BadExpressionsFail)
{
    Table t;
    t.Open(dir / "O.DBF");
    EXPECT_EQ(t.IndexTag("", "x", "NOFIELD"), 0);
    EXPECT_FALSE(t.LastError().empty());
    EXPECT_EQ(t.IndexTag("", "x", "MEMO"), 0);
    EXPECT_EQ(t.IndexTag("", "x", "NAME+"), 0);
    EXPECT_EQ(t.Index(dir / "x.ntx", ""), 0);
    // The key itself is valid, as other tests show; the extra arguments get it refused.
    EXPECT_EQ(t.IndexTag("", "x", "NAME", 0, true), 0);
}

TEST_F(OrderTest, ForeignIndexFileIsIgnoredAndRemoved)
{
    // Not an index at all: Open must still succeed, drop the file and leave the name free for a
    // new index.
    writeFile(dir / "O.NSX", std::string(4096, 'F'));
    Table t;
    t.Open(dir / "O.DBF");
    EXPECT_EQ(t.OrderCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "O.NSX"));
    ASSERT_GT(t.IndexTag("", "name", "NAME"), 0);
    t.Close();
    t.Open(dir / "O.DBF");
    EXPECT_EQ(t.TagArea("name"), 1);
}

TEST_F(OrderTest, RowMappingInIndexOrder)
{
    Table t;
    t.Open(dir / "O.DBF");
    t.SetOrder(t.IndexTag("", "name", "NAME"));
    std::vector<uint32_t> rows;
    for (uint64_t i = 0; i < t.Count(); ++i)
        rows.push_back(t.RecNoAt(i));
    EXPECT_EQ(rows, (std::vector<uint32_t>{2, 5, 4, 3, 1, 6}));
    for (uint64_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(t.RowOf(rows[i]), int64_t(i));
    // Row 6 is one past the last; 0 can stand for "no record" because record numbers start at 1.
    EXPECT_EQ(t.RecNoAt(6), 0u);
}

TEST_F(OrderTest, PackRebuildsIndexes)
{
    Table t;
    t.Open(dir / "O.DBF", DriverNsx, true);
    t.SetOrder(t.IndexTag("", "name", "NAME"));
    t.Go(2);
    t.Delete();
    t.Go(4);
    t.Delete();
    // Pack renumbers the survivors, so index entries holding the old record numbers would point at
    // the wrong records.
    t.Pack();
    EXPECT_EQ(t.RecCount(), 4u);
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{3, 2, 1, 4}));  // alpha(5->3), charlie(3->2), delta(1), echo(6->4)
    EXPECT_TRUE(t.Seek("echo"));
    EXPECT_EQ(t.RecNo(), 4u);
}

}  // namespace
