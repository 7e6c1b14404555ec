// The order in which the engine hands bytes to the disk: a pointer never
// becomes durable before what it points at. Watched through the engine's
// test-only trace of writes and syncs:
//  - a record a crash could show is overwritten only after the memo blocks
//    written before it are synced (record -> memo);
//  - the header (its record count) is written only after the records and
//    memos written before it are synced (header count -> records);
//  - a committed record is overwritten only once the journal holding its
//    committed image is synced and named durably in the folder, a live
//    journal is replaced only once the overwrites it covers are synced, and
//    a commit ends the journal only after the records are synced (journal
//    -> old images; records -> journal's end);
//  - a new index file's name is synced into its folder.
#include "engine/fileio.h"
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace engine;
using namespace enginetest;

namespace {

struct Watch {
    std::string dbf, memo, journal;
    uint64_t headerLength = 0, recordLength = 0, shown = 0;  // shown: records a crash could show
    bool memoUnsynced = false, recordsUnsynced = false;
    bool journalUnsynced = false, journalLive = false, journalNamed = false;
    int overwrites = 0;
    std::vector<std::string> problems;
};
Watch *g_watch = nullptr;

void watchStep(io::Step step, const std::string &path, uint64_t off, uint64_t len)
{
    Watch &w = *g_watch;
    if (path == w.memo) {
        if (step == io::Step::Write)
            w.memoUnsynced = true;
        else if (step == io::Step::Sync)
            w.memoUnsynced = false;
        return;
    }
    if (path == w.journal) {
        if (step == io::Step::Write) {
            if (w.journalLive && w.recordsUnsynced)
                w.problems.push_back("live journal replaced or ended before the overwrites it covers are synced");
            w.journalLive = false;
            w.journalUnsynced = true;
        } else if (step == io::Step::Sync && w.journalUnsynced) {
            w.journalUnsynced = false;
            w.journalLive = true;
        } else if (step == io::Step::Truncate && off == 0) {
            if (w.recordsUnsynced)
                w.problems.push_back("journal cut before the records it covers are synced");
            w.journalLive = false;
        } else if (step == io::Step::SyncDir) {
            w.journalNamed = true;
        }
        return;
    }
    if (path != w.dbf)
        return;
    if (step == io::Step::Sync) {
        w.recordsUnsynced = false;
        return;
    }
    if (step != io::Step::Write)
        return;
    if (off >= 16 && off + len <= 28)
        return;  // the state stamp alone: it counts and points at nothing, and goes ahead of the records
    if (off < w.headerLength) {
        if (w.memoUnsynced || w.recordsUnsynced)
            w.problems.push_back("header written before the records and memos it counts are synced");
        return;
    }
    if (off < w.headerLength + w.shown * w.recordLength && w.memoUnsynced)
        w.problems.push_back("record at " + std::to_string(off) + " overwritten before its memo is synced");
    if (off < w.headerLength + w.shown * w.recordLength) {
        ++w.overwrites;
        if (!w.journalLive || !w.journalNamed)
            w.problems.push_back("record at " + std::to_string(off) + " overwritten before its journal is durable");
    }
    w.recordsUnsynced = true;
}

struct Case {
    const char *name;
    std::function<void(Table &)> work;
};

class WriteOrderTest : public ::testing::TestWithParam<Case> {};

TEST_P(WriteOrderTest, PointersReachTheDiskAfterWhatTheyPointAt)
{
    TempDir dir;
    createCardTable(dir / "W.DBF");
    {
        Table t;
        t.Open(dir / "W.DBF");
        for (int i = 1; i <= 10; ++i)
            appendCard(t, i, "name" + std::to_string(i), "", "memo " + std::to_string(i));
        t.Commit();
    }
    const std::string raw = readFile(dir / "W.DBF");
    Watch w;
    w.dbf = dir / "W.DBF";
    w.memo = dir / "W.SMT";
    w.journal = dir / "W.DBF.~jnl";
    w.headerLength = uint8_t(raw[8]) | uint8_t(raw[9]) << 8;
    w.recordLength = uint8_t(raw[10]) | uint8_t(raw[11]) << 8;
    w.shown = 10;
    g_watch = &w;
    {
        Table t;
        t.Open(dir / "W.DBF");
        io::traceHook = watchStep;
        GetParam().work(t);
        t.Close();
        io::traceHook = nullptr;
    }
    g_watch = nullptr;
    for (const std::string &p : w.problems)
        ADD_FAILURE() << p;
    Table t;
    t.Open(dir / "W.DBF");
    t.Go(2);
    EXPECT_FALSE(t.GetBlob("MEMO").empty());
}

const std::string kLong(3000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteOrderTest,
    ::testing::Values(
        Case{"EditMemoThenCommit",
             [](Table &t) {
                 t.Go(2);
                 t.Edit();
                 t.SetBlob("MEMO", kLong);
                 t.Commit();
             }},
        Case{"EditMemosWithoutCommit",
             [](Table &t) {
                 for (uint32_t r : {2u, 5u, 2u}) {
                     t.Go(r);
                     t.Edit();
                     t.SetBlob("MEMO", kLong + std::to_string(r));
                     t.Post();
                 }
             }},
        Case{"AppendThenFlush",
             [](Table &t) {
                 appendCard(t, 11, "new", "", kLong);
                 t.Flush();
             }},
        Case{"AppendThenClose", [](Table &t) { appendCard(t, 11, "new", "", kLong); }},
        Case{"DeleteEditFlushEditThenCommit",
             [](Table &t) {
                 t.Go(2);
                 t.Delete();
                 t.Go(4);
                 t.Edit();
                 t.SetString("NAME", "four");
                 t.Post();
                 t.Flush();
                 t.Go(6);
                 t.Edit();
                 t.SetString("NAME", "six");
                 t.Commit();
                 t.Go(4);
                 t.Edit();
                 t.SetString("NAME", "four again");
                 t.Commit();
             }},
        Case{"MemoWrittenAheadThenCommit",
             [](Table &t) {
                 MemoAhead ahead = t.WriteAhead("MEMO", 2);
                 ahead.Write(kLong);
                 t.Go(2);
                 t.Edit();
                 t.SetBlob("MEMO", kLong, nullptr, ahead);
                 t.Commit();
             }},
        Case{"AppendAndEditThenCommit",
             [](Table &t) {
                 appendCard(t, 11, "new", "", kLong);
                 t.Go(3);
                 t.Edit();
                 t.SetBlob("MEMO", kLong + "3");
                 t.Commit();
             }}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

std::vector<std::string> *g_dirSyncs = nullptr;
void watchDirSync(io::Step step, const std::string &path, uint64_t, uint64_t)
{
    if (step == io::Step::SyncDir)
        g_dirSyncs->push_back(path);
}

// A power cut after IndexTag (or Index) returned must not lose the new file.
TEST(WriteOrder, NewIndexFileIsSyncedIntoItsFolder)
{
    TempDir dir;
    createCardTable(dir / "X.DBF");
    Table t;
    t.Open(dir / "X.DBF");
    appendCard(t, 1, "one", "here", "");
    t.Commit();
    std::vector<std::string> syncs;
    g_dirSyncs = &syncs;
    io::traceHook = watchDirSync;
    const int tag = t.IndexTag("", "NAME", "NAME");
    const std::vector<std::string> afterTag = syncs;
    const int order = t.Index(dir / "CITY.NSX", "CITY");
    io::traceHook = nullptr;
    g_dirSyncs = nullptr;
    ASSERT_GT(tag, 0) << t.LastError();
    ASSERT_GT(order, 0) << t.LastError();
    EXPECT_NE(std::find(afterTag.begin(), afterTag.end(), t.IndexPath()), afterTag.end());
    EXPECT_NE(std::find(syncs.begin(), syncs.end(), dir / "CITY.NSX"), syncs.end());
}

}  // namespace
