// A Commit that fails (a file cannot grow: disk full) leaves the table, its
// memo file and its indexes as the last successful Commit left them, and the
// handle goes on working once there is room again. The failure is made real
// with RLIMIT_FSIZE in a forked child (SIGXFSZ ignored, so writes past the
// limit fail with EFBIG); the parent compares the files byte for byte.
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace engine;
using namespace enginetest;
namespace fs = std::filesystem;

namespace {

uint64_t largestFile(const std::string &dir)
{
    uint64_t m = 0;
    for (const auto &e : fs::directory_iterator(dir))
        m = std::max<uint64_t>(m, e.file_size());
    return m;
}

void limitFileSize(uint64_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{};
    getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &rl);
}

void unlimitFileSize()
{
    rlimit rl{};
    getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_FSIZE, &rl);
}

struct Case {
    const char *name;
    bool memo;     // the table has a memo field and an index on NAME
    bool edit;     // edit record 2 (else append one)
    bool retry;    // after the failure: room again, the same handle appends and commits
};

// Runs in the child: exit code 0 when every check held, else the number of
// the first check that failed.
int childRun(const std::string &path, const Case &c)
{
    try {
        Table t;
        t.Open(path);
        const uint32_t before = t.RecCount();
        const std::string bigMemo(200000, 'm');
        // Room for a record or two, never for the big memo (nor, in the plain
        // table, for one more record).
        limitFileSize(largestFile(fs::path(path).parent_path().string()) + (c.memo ? 300 : 0));
        if (c.edit) {
            t.Go(2);
            t.Edit();
            t.SetString("NAME", "CHANGED");
            t.SetBlob("MEMO", bigMemo);
        } else {
            t.Append();
            t.SetDouble("fno", 99);
            t.SetString("NAME", "ADDED");
            if (c.memo)
                t.SetBlob("MEMO", bigMemo);
            else
                t.SetString("CITY", std::string(10, 'c'));
        }
        bool failed = false;
        try {
            t.Commit();
        } catch (const Error &e) {
            failed = e.code() == ErrorCode::Io;
        }
        if (!failed)
            return 1;
        if (t.RecCount() != before || t.Count() != before || t.RecNoAt(before) != 0)
            return 2;
        if (t.State() != EditState::Browse)
            return 3;
        t.Go(2);
        if (t.GetTrimString("NAME") != "NAME2" || (c.memo && t.GetBlob("MEMO") != "memo 2"))
            return 4;
        if (c.memo) {
            t.SetOrder(1);
            if (t.Seek("CHANGED") || t.Seek("ADDED") || !t.Seek("NAME2") || t.RecNo() != 2)
                return 5;
            t.SetOrder(0);
        }
        if (c.retry) {
            unlimitFileSize();
            t.Append();
            t.SetDouble("fno", 7);
            t.SetString("NAME", "RETRIED");
            if (c.memo)
                t.SetBlob("MEMO", "retried memo");
            t.Commit();
            if (t.RecCount() != before + 1)
                return 6;
        }
        t.Close();
    } catch (const std::exception &e) {
        fprintf(stderr, "child: %s\n", e.what());
        return 20;
    }
    return 0;
}

class CommitFailureTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommitFailureTest, FailedCommitLeavesTheLastCommittedState)
{
    const Case &c = GetParam();
    TempDir dir;
    const std::string path = dir / "F.DBF";
    if (c.memo)
        createCardTable(path);
    else
        Table::Create(path, {{"fno", 'N', 10, 0}, {"NAME", 'C', 20, 0}, {"CITY", 'C', 10, 0}});
    {
        Table t;
        t.Open(path);
        for (int i = 1; i <= 40; ++i) {
            t.Append();
            t.SetDouble("fno", i);
            t.SetString("NAME", "NAME" + std::to_string(i));
            if (c.memo)
                t.SetBlob("MEMO", "memo " + std::to_string(i));
            t.Post();
        }
        if (c.memo) {
            ASSERT_GT(t.IndexTag("", "NAME", "NAME"), 0) << t.LastError();
        }
        t.Commit();
    }
    const std::string dbfBefore = readFile(path);
    const std::string memoBefore = c.memo ? readFile(dir / "F.SMT") : std::string();

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(childRun(path, c));
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st)) << "child died with signal " << WTERMSIG(st);
    ASSERT_EQ(WEXITSTATUS(st), 0) << "check " << WEXITSTATUS(st) << " failed in the child";

    Table t;
    t.Open(path);
    if (!c.retry) {
        EXPECT_EQ(readFile(path), dbfBefore);
        if (c.memo) {
            EXPECT_EQ(readFile(dir / "F.SMT"), memoBefore);
        }
        EXPECT_EQ(t.RecCount(), 40u);
    } else {
        ASSERT_EQ(t.RecCount(), 41u);
        t.Go(41);
        EXPECT_EQ(t.GetTrimString("NAME"), "RETRIED");
        if (c.memo) {
            EXPECT_EQ(t.GetBlob("MEMO"), "retried memo");
            // The memo that could not be written left nothing behind.
            EXPECT_LT(fs::file_size(dir / "F.SMT"), memoBefore.size() + 4096);
        }
    }
    t.Go(2);
    EXPECT_EQ(t.GetTrimString("NAME"), "NAME2");
    if (c.memo) {
        EXPECT_EQ(t.GetBlob("MEMO"), "memo 2");
        // The index holds exactly the committed keys.
        t.SetOrder(1);
        EXPECT_FALSE(t.Seek("CHANGED"));
        EXPECT_FALSE(t.Seek("ADDED"));
        EXPECT_TRUE(t.Seek("NAME2"));
        EXPECT_EQ(t.RecNo(), 2u);
        uint32_t seen = 0;
        for (t.First(); !t.Eof(); t.Next())
            ++seen;
        EXPECT_EQ(seen, t.RecCount());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommitFailureTest,
    ::testing::Values(Case{"AppendMemoCannotGrow", true, false, false},
                      Case{"AppendTableCannotGrow", false, false, false},
                      Case{"EditMemoCannotGrow", true, true, false},
                      Case{"AppendThenRetry", true, false, true},
                      Case{"EditThenRetry", true, true, true}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// The journal of a batch of edits cannot be written (it would be the largest
// file of the folder): the commit fails before any record is overwritten,
// and the same handle commits once there is room.
TEST(CommitFailure, JournalCannotBeWritten)
{
    TempDir dir;
    const std::string path = dir / "J.DBF";
    Table::Create(path, {{"fno", 'N', 10, 0}, {"NAME", 'C', 20, 0}});
    {
        Table t;
        t.Open(path);
        for (int i = 1; i <= 40; ++i) {
            t.Append();
            t.SetDouble("fno", i);
            t.SetString("NAME", "NAME" + std::to_string(i));
            t.Post();
        }
        t.Commit();
    }
    const std::string dbfBefore = readFile(path);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int rc = 0;
        try {
            Table t;
            t.Open(path);
            limitFileSize(largestFile(dir.path()));
            for (t.First(); !t.Eof(); t.Next()) {
                t.Edit();
                t.SetString("NAME", "CHANGED");
            }
            bool failed = false;
            try {
                t.Commit();
            } catch (const Error &e) {
                failed = e.code() == ErrorCode::Io;
            }
            t.Go(2);
            if (!failed)
                rc = 1;
            else if (t.GetTrimString("NAME") != "NAME2" || readFile(path) != dbfBefore)
                rc = 2;
            unlimitFileSize();
            t.Edit();
            t.SetString("NAME", "RETRIED");
            t.Commit();
            t.Close();
        } catch (const std::exception &e) {
            fprintf(stderr, "child: %s\n", e.what());
            rc = 20;
        }
        _exit(rc);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0) << "check " << WEXITSTATUS(st) << " failed in the child";
    Table t;
    t.Open(path);
    t.Go(2);
    EXPECT_EQ(t.GetTrimString("NAME"), "RETRIED");
    t.Go(3);
    EXPECT_EQ(t.GetTrimString("NAME"), "NAME3");
}

}  // namespace
