/*
 * Checks the sparse containers behind the grid, from the bare pointer array through the pointer
 * list to the string list. All three treat a missing index as an empty value, and their size
 * follows the highest occupied index rather than the number of items. The array tests cover lookup
 * and ordered traversal, the list tests how entries shift, and the string tests when an entry
 * comes into being or vanishes.
 */
#include "components/grid/cellstore.h"

#include <gtest/gtest.h>

TEST(SparsePointerArray, SectionsAndHighBound)
{
    // Both quanta must give the same results, so callers cannot tell them apart except by cost.
    for (TSPAQuantum q : {TSPAQuantum::SPASmall, TSPAQuantum::SPALarge}) {
        TSparsePointerArray a(q);
        int x = 1, y = 2;
        EXPECT_EQ(a.HighBound(), -1);
        EXPECT_EQ(a.GetAt(5000), nullptr);
        a.PutAt(3, &x);
        a.PutAt(4000, &y);
        EXPECT_EQ(a.GetAt(3), &x);
        EXPECT_EQ(a.GetAt(4000), &y);
        EXPECT_EQ(a.GetAt(4001), nullptr);
        EXPECT_EQ(a.HighBound(), 4000);
        // Clearing the highest item walks back to the one before it.
        a.PutAt(4000, nullptr);
        // The bound drops straight to 3, the last index still holding a pointer, and not to 3999.
        EXPECT_EQ(a.HighBound(), 3);
        EXPECT_EQ(a.GetAt(4000), nullptr); // not served stale from the cache
        a.PutAt(3, nullptr);
        EXPECT_EQ(a.HighBound(), -1);
    }
}

TEST(SparsePointerArray, ForAllInIndexOrderStopsAtFirstResult)
{
    TSparsePointerArray a(TSPAQuantum::SPASmall);
    // Only the addresses matter; the values are never set or read.
    int v[3];
    // The items go in as 40, 0, 17, so the visiting order cannot come from the order of insertion.
    a.PutAt(40, &v[2]);
    a.PutAt(0, &v[0]);
    a.PutAt(17, &v[1]);
    std::vector<int32_t> seen;
    a.ForAll([&](int32_t i, void *) {
        seen.push_back(i);
        return 0;
    });
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 17, 40}));
    // The callback gives 0 for item 40, so getting 7 shows that the result for 17 was not
    // overwritten by a later call.
    EXPECT_EQ(a.ForAll([](int32_t i, void *) { return i == 17 ? 7 : 0; }), 7);
}

TEST(SparseList, CountInsertDeleteMove)
{
    TSparseList l(TSPAQuantum::SPASmall);
    int a = 1, b = 2, c = 3;
    l.Insert(10, &a);
    // The count is the highest used index plus one, although only one item is stored.
    EXPECT_EQ(l.Count(), 11);
    EXPECT_EQ(l.Get(10), &a);

    l.Clear();
    l.Put(0, &a);
    l.Put(1, &b);
    l.Put(2, &c);
    l.Delete(0);
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.Get(0), &b);
    EXPECT_EQ(l.Get(1), &c);
    EXPECT_EQ(l.Get(2), nullptr);
    l.Delete(7); // past the end: nothing
    EXPECT_EQ(l.Count(), 2);

    l.Insert(0, &a); // a b c
    // The item is taken out first and then put in at index 2 of the shortened list, so b and c
    // each move down by one.
    l.Move(0, 2);    // b c a
    EXPECT_EQ(l.Get(0), &b);
    EXPECT_EQ(l.Get(1), &c);
    EXPECT_EQ(l.Get(2), &a);
    l.Exchange(0, 2); // a c b
    EXPECT_EQ(l.Get(0), &a);
    EXPECT_EQ(l.Get(2), &b);
}

TEST(SparseList, NegativeIndexIsAListError)
{
    TSparseList l(TSPAQuantum::SPASmall);
    EXPECT_THROW(l.Get(-1), EListError);
    EXPECT_THROW(l.Put(-1, nullptr), EListError);
    try {
        l.Get(-3);
    } catch (const EListError &e) {
        // The message keeps its %d as it stands; the index -3 is not filled in.
        EXPECT_STREQ(e.what(), "List index out of bounds (%d)");
    }
}

TEST(StringSparseList, EntriesExistOnlyWithText)
{
    TStringSparseList l(TSPAQuantum::SPASmall);
    int changes = 0;
    l.OnChange = [&] { ++changes; };
    l.Put(2, "ab");
    const int before = l.GetCount();
    EXPECT_EQ(before, 3);
    l.Put(700, "x");
    EXPECT_EQ(l.GetCount(), 701);
    l.Put(700, "");
    // Emptying 700 removes that entry, and the count falls back to 3, the index after the entry at
    // 2.
    EXPECT_EQ(l.GetCount(), before);
    EXPECT_FALSE(l.HasEntry(700));
    EXPECT_EQ(l.Get(700), "");
    // Three calls to Put have changed something so far: setting 2, setting 700 and clearing 700.
    EXPECT_EQ(changes, 3);

    // Writing '' where nothing stood creates nothing.
    l.Put(50, "");
    EXPECT_EQ(l.GetCount(), before);
}

TEST(StringSparseList, ObjectsFollowTheirText)
{
    TStringSparseList l(TSPAQuantum::SPASmall);
    int obj = 0;
    l.Put(1, "a");
    l.PutObject(1, &obj);
    l.Put(1, "changed");
    EXPECT_EQ(l.GetObject(1), &obj);
    l.Put(1, "");
    // Clearing the text drops the entry together with its object.
    EXPECT_EQ(l.GetObject(1), nullptr);

    // An object needs an existing entry, and the failed call must not create one. Passing null to
    // an absent entry is allowed.
    EXPECT_THROW(l.PutObject(1, &obj), EStringSparseListError);
    EXPECT_FALSE(l.HasEntry(1));
    EXPECT_NO_THROW(l.PutObject(1, nullptr));
    try {
        l.PutObject(4, &obj);
    } catch (const EStringSparseListError &e) {
        EXPECT_STREQ(e.what(), "PutObject to undefined item");
    }
}

TEST(StringSparseList, InsertDeleteAndMoveKeepTexts)
{
    TStringSparseList l(TSPAQuantum::SPALarge);
    l.Put(0, "a");
    l.Put(1, "b");
    l.Put(2, "c");
    l.Insert(1, "");
    EXPECT_EQ(l.Get(2), "b");
    // Insert creates an entry even for an empty text, whereas Put with an empty text does not.
    EXPECT_TRUE(l.HasEntry(1));
    l.Delete(1);
    EXPECT_EQ(l.Get(1), "b");
    l.Move(2, 0);
    EXPECT_EQ(l.Get(0), "c");
    EXPECT_EQ(l.Get(1), "a");
    EXPECT_EQ(l.Get(2), "b");
    // Moving an empty place into the row shifts the entries between.
    l.Move(9, 0);
    EXPECT_EQ(l.Get(0), "");
    EXPECT_EQ(l.Get(1), "c");
    l.Clear();
    EXPECT_EQ(l.GetCount(), 0);
}
