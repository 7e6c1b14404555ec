// One writer per table across processes, and read-only opens of tables that
// cannot be written. Other programs are child processes (fork) that open the
// table through the engine as a second start of the program would.
#include "engine_test_util.h"

#include "engine/fileswitch.h"
#include "engine/table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace enginetest;
using engine::ErrorCode;
using engine::Table;

namespace {

std::string nameOf(int writer, int i)
{
    return "W" + std::to_string(writer) + "-" + std::to_string(i);
}

std::string memoOf(int writer, int i)
{
    return std::string(size_t(100 + i % 300), char('a' + writer)) + nameOf(writer, i);
}

ErrorCode openError(const std::string &path, bool readOnly = false)
{
    Table t;
    try {
        t.Open(path, engine::DriverNsx, false, readOnly);
    } catch (const engine::Error &e) {
        return e.code();
    }
    return ErrorCode::NotOpen;  // opened: no error
}

// A child process that opens path for writing, writes one byte to `ready`
// and waits to be killed.
pid_t holdOpenForWriting(const std::string &path)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Table t;
        try {
            t.Open(path);
        } catch (...) {
            ::_exit(3);
        }
        char c = 1;
        if (::write(fds[1], &c, 1) != 1)
            ::_exit(4);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    char c = 0;
    const bool ready = ::read(fds[0], &c, 1) == 1;
    ::close(fds[0]);
    if (!ready) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return pid;
}

void killChild(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

std::set<std::string> folderNames(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST(WriterLock, SecondProgramIsRefusedWritingButMayRead)
{
    TempDir dir;
    const std::string path = dir / "CARD.DBF";
    createCardTable(path);
    {
        Table t;
        t.Open(path);
        appendCard(t, 1, kHong, kGanada, "memo one");
        t.Commit();
    }
    const pid_t holder = holdOpenForWriting(path);
    ASSERT_GT(holder, 0);

    EXPECT_EQ(openError(path), ErrorCode::Busy);
    try {
        Table::Create(path, {{"NAME", 'C', 10, 0}});
        ADD_FAILURE() << "a table another program writes was made anew";
    } catch (const engine::Error &e) {
        EXPECT_EQ(e.code(), ErrorCode::Busy);
    }
    // Nor is the card file's set switched under it (a restore): nothing
    // is renamed, and the prepared file stays in its work folder.
    {
        engine::SwitchFolder work(dir.path());
        const std::string prepared = work.path() + "/new-0";
        std::filesystem::copy_file(path, prepared);
        try {
            engine::SwitchFileSet(path, {{prepared, path}}, {});
            ADD_FAILURE() << "a table another program writes was switched";
        } catch (const engine::Error &e) {
            EXPECT_EQ(e.code(), ErrorCode::Busy);
        }
        EXPECT_TRUE(std::filesystem::exists(prepared));
        EXPECT_FALSE(std::filesystem::exists(path + ".~commit"));
    }
    {
        Table r;
        r.Open(path, engine::DriverNsx, false, true);
        EXPECT_TRUE(r.IsReadOnly());
        ASSERT_EQ(r.RecCount(), 1u);
        EXPECT_EQ(r.GetTrimString("NAME"), kHong);
        EXPECT_EQ(r.GetBlob("MEMO"), "memo one");
    }

    // The lock goes with the process that held it.
    killChild(holder);
    Table t;
    t.Open(path);
    EXPECT_FALSE(t.IsReadOnly());
    EXPECT_EQ(t.RecCount(), 1u);
}

TEST(WriterLock, PackedTableStaysLockedForItsWriter)
{
    TempDir dir;
    const std::string path = dir / "CARD.DBF";
    createCardTable(path);
    // The other program starts before this one opens the table, so that it
    // shares nothing of this process's open tables.
    int ask[2];
    ASSERT_EQ(::pipe(ask), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        ::close(ask[1]);
        char go = 0;
        if (::read(ask[0], &go, 1) != 1)
            ::_exit(2);
        ::_exit(openError(path) == ErrorCode::Busy ? 0 : 1);
    }
    ::close(ask[0]);

    Table t;
    t.Open(path);
    for (int i = 0; i < 20; ++i)
        appendCard(t, i, nameOf(0, i), kGanada, memoOf(0, i));
    t.Commit();
    t.Go(3);
    t.Delete();
    t.Commit();
    t.Pack();
    ASSERT_EQ(t.RecCount(), 19u);

    // Pack put new files in the old ones' place: they are still this
    // handle's to write, for other programs as well.
    const char go = 1;
    ASSERT_EQ(::write(ask[1], &go, 1), 1);
    ::close(ask[1]);
    int status = -1;
    ::waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another program could write the packed table";
}

// Two programs add records to one table at the same time, each holding the
// table only while it writes (waiting when the other holds it). Every record
// either reported committed is in the table once, whole, and in the index.
TEST(WriterLock, TwoProgramsAddingSideBySideLoseNothing)
{
    TempDir dir;
    const std::string path = dir / "CARD.DBF";
    createCardTable(path);
    {
        Table t;
        t.Open(path);
        ASSERT_GT(t.IndexTag("", "NAME", "NAME"), 0);
        for (int i = 0; i < 200; ++i)
            appendCard(t, i, nameOf(0, i), kGanada, memoOf(0, i));
        t.Commit();
    }
    constexpr int kEach = 150;
    constexpr int kBatch = 25;
    std::vector<pid_t> children;
    for (int writer = 1; writer <= 2; ++writer) {
        pid_t pid = ::fork();
        if (pid == 0) {
            int done = 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (done < kEach && std::chrono::steady_clock::now() < until) {
                Table t;
                try {
                    t.Open(path);
                } catch (const engine::Error &e) {
                    if (e.code() != ErrorCode::Busy)
                        ::_exit(2);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                try {
                    for (int k = 0; k < kBatch && done < kEach; ++k, ++done) {
                        appendCard(t, done, nameOf(writer, done), kHong, memoOf(writer, done));
                        t.Commit();
                    }
                    t.Close();
                } catch (...) {
                    ::_exit(3);
                }
            }
            ::_exit(done == kEach ? 0 : 4);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = -1;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "writer died";
        ASSERT_EQ(WEXITSTATUS(status), 0) << "writer failed";
    }

    Table t;
    t.Open(path, engine::DriverNsx, false, true);
    ASSERT_EQ(t.RecCount(), uint32_t(200 + 2 * kEach));
    std::set<std::string> seen;
    for (uint32_t r = 1; r <= t.RecCount(); ++r) {
        ASSERT_TRUE(t.Go(r));
        const std::string name = t.GetTrimString("NAME");
        const int writer = name[1] - '0';
        const int i = std::stoi(name.substr(3));
        EXPECT_EQ(t.GetBlob("MEMO"), memoOf(writer, i)) << name;
        EXPECT_TRUE(seen.insert(name).second) << name << " stored twice";
    }
    t.SetOrder(t.TagArea("NAME"));
    for (int writer = 0; writer <= 2; ++writer)
        for (int i = 0; i < (writer == 0 ? 200 : kEach); ++i) {
            const std::string name = nameOf(writer, i);
            ASSERT_TRUE(t.Seek(name)) << name << " missing from the index";
            EXPECT_EQ(t.GetTrimString("NAME"), name);
        }
}

// A table that cannot be written opens read-only only, and that open writes
// nothing beside it (no journal, no index rebuilt in its folder).
TEST(ReadOnlyFiles, WritableOpenRefusedReadOnlyOpenWritesNothing)
{
    struct Case {
        const char *what;
        bool folder;      // else the table file itself
    };
    for (const Case c : {Case{"read-only folder", true}, Case{"read-only table file", false}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string sub = dir / "cards";
        std::filesystem::create_directory(sub);
        const std::string path = sub + "/CARD.DBF";
        createCardTable(path);
        {
            Table t;
            t.Open(path);
            ASSERT_GT(t.IndexTag("", "NAME", "NAME"), 0);
            appendCard(t, 1, kHong, kGanada, "memo");
            t.Commit();
        }
        ::chmod((c.folder ? sub : path).c_str(), c.folder ? 0555 : 0444);
        const std::set<std::string> before = folderNames(sub);

        EXPECT_EQ(openError(path), ErrorCode::ReadOnly);
        {
            Table t;
            t.Open(path, engine::DriverNsx, false, true);
            t.SetOrder(t.TagArea("NAME"));
            EXPECT_TRUE(t.Seek(kHong));
            EXPECT_EQ(t.GetBlob("MEMO"), "memo");
            EXPECT_THROW(t.Append(), engine::Error);
        }
        EXPECT_EQ(folderNames(sub), before);
        ::chmod(sub.c_str(), 0755);
        ::chmod(path.c_str(), 0644);
    }
}
