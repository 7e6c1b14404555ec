// One writer per table across processes, and read-only opens of tables that
// cannot be written. Other programs are child processes (fork) that open the
// table through the engine as a second start of the program would.
#include "engine_test_util.h"
#include "../other_program.h"

#include "engine/fileio.h"
#include "engine/fileswitch.h"
#include "engine/table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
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

// Another program on the table (see other_program.h): it tries to open the
// table (for writing or read-only) and answers with the result, or runs its
// piece of work.
class OtherProgram {
public:
    explicit OtherProgram(std::string path, std::function<void()> work = {})
        : child_([path, work](char c) -> char {
              if (c != 'x')
                  return char(openError(path, c == 'r'));
              try {
                  work();
                  return 0;
              } catch (...) {
                  return 1;
              }
          })
    {
    }
    ErrorCode openForWriting() { return ErrorCode(child_.ask('w', 127)); }
    ErrorCode openReadOnly() { return ErrorCode(child_.ask('r', 127)); }
    bool work() { return child_.ask('x', 127) == 0; }

private:
    ForkedProgram child_;
};

std::set<std::string> folderNames(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// The card table at path with n records (names and memos of program 0)
// and its NAME index.
void createIndexedCards(const std::string &path, int n)
{
    createCardTable(path);
    Table t;
    t.Open(path);
    ASSERT_GT(t.IndexTag("", "NAME", "NAME"), 0);
    for (int i = 0; i < n; ++i)
        appendCard(t, i, nameOf(0, i), kGanada, memoOf(0, i));
    t.Commit();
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
    createIndexedCards(path, 200);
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

// A program that only reads, left open beside one that writes: it reads
// what the writer saved after it opened (memos saved since included, with
// no call of its own), and follows the record count, edits and deletions
// once asked, never taking a sound file for a damaged one.
TEST(ReaderBesideWriter, ReadsWhatTheWriterSavedAfterItOpened)
{
    TempDir dir;
    const std::string path = dir / "CARD.DBF";
    createIndexedCards(path, 5);
    // The writer edits records 1 to 4 (new, longer memos: new blocks past
    // the memo file's end as the reader saw it), deletes record 5, appends
    // two records and commits each change, as the card-file program does.
    OtherProgram writer(path, [&path] {
        Table t;
        t.Open(path);
        for (uint32_t r = 1; r <= 4; ++r) {
            t.Go(r);
            t.Edit();
            t.SetString("NAME", nameOf(1, int(r)));
            t.SetBlob("MEMO", memoOf(1, int(r)) + std::string(500, 'x'));
            t.Commit();
        }
        t.Go(5);
        t.Delete();
        t.Commit();
        static int round = 0;
        const int base = 5 * round++;
        for (int i = 6 + base; i <= 7 + base; ++i) {
            appendCard(t, i, nameOf(1, i), kHong, memoOf(1, i));
            t.Commit();
        }
    });

    engine::SetShowDeleted(false);
    Table r;
    r.Open(path, engine::DriverNsx, false, true);
    r.SetOrder(r.TagArea("NAME"));
    ASSERT_EQ(r.Count(), 5u);
    ASSERT_TRUE(writer.work());

    // Every record the writer edited reads with its new memo at once.
    for (uint32_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(r.Go(n));
        EXPECT_EQ(r.GetTrimString("NAME"), nameOf(1, int(n)));
        EXPECT_NO_THROW(EXPECT_EQ(r.GetBlob("MEMO"), memoOf(1, int(n)) + std::string(500, 'x')));
    }
    // The appended records and the deletion once it follows the writer.
    EXPECT_TRUE(r.FollowWriter());
    EXPECT_FALSE(r.FollowWriter()) << "nothing changed since";
    EXPECT_EQ(r.RecCount(), 7u);
    EXPECT_EQ(r.Count(), 6u);
    EXPECT_FALSE(r.Go(5)) << "the record the writer deleted is still shown";
    // The order in use holds the new names and the records they name: the
    // writer's own index, and a sort this program built for itself.
    ASSERT_TRUE(r.Seek(nameOf(1, 7)));
    EXPECT_EQ(r.RecNo(), 7u);
    EXPECT_EQ(r.GetBlob("MEMO"), memoOf(1, 7));
    EXPECT_FALSE(r.Seek(nameOf(0, 1))) << "the order still holds a name the writer replaced";
    ASSERT_GT(r.Index(dir / "SORT.NTX", "NAME"), 0);
    ASSERT_TRUE(writer.work());  // edits records 1 to 4 again, appends two more
    EXPECT_TRUE(r.FollowWriter());
    ASSERT_TRUE(r.Seek(nameOf(1, 12)));
    EXPECT_EQ(r.RecNo(), 9u);
    r.SetOrder(0);
    r.Last();
    EXPECT_EQ(r.RecNo(), 9u);
    engine::SetShowDeleted(true);
}

// A program keeps the writer's role of its table between a close and the
// next open (a whole-file command in between), through a file switch that
// puts a new table in the old one's place, and gives it up at Release.
TEST(WriterRoleKept, NoOtherProgramBecomesTheWriterInTheGap)
{
    TempDir dir;
    const std::string path = dir / "CARD.DBF";
    createCardTable(path);
    OtherProgram other(path);

    engine::WriterRole role;
    {
        Table t;
        t.Open(path);
        appendCard(t, 1, kHong, kGanada, "memo one");
        t.Commit();
        ASSERT_TRUE(role.Keep(path)) << role.LastError();
    }
    EXPECT_EQ(other.openForWriting(), ErrorCode::Busy) << "another program became the writer after the close";
    EXPECT_EQ(other.openReadOnly(), ErrorCode::NotOpen) << "reading was refused";

    // A restore puts another table in place while the card file is closed.
    {
        engine::SwitchFolder work(dir.path());
        const std::string prepared = work.file("new-0");
        std::filesystem::copy_file(path, prepared);
        ASSERT_NO_THROW(engine::SwitchFileSet(path, {{prepared, path}}, {}));
    }
    EXPECT_EQ(other.openForWriting(), ErrorCode::Busy) << "the new table was left to another program";

    {
        Table t;
        ASSERT_NO_THROW(t.Open(path)) << "this program could not open its own table again";
        EXPECT_FALSE(t.IsReadOnly());
        EXPECT_EQ(t.RecCount(), 1u);
        role.Release();
        EXPECT_EQ(other.openForWriting(), ErrorCode::Busy) << "the open table lost its lock with the role";
        appendCard(t, 2, kHong, kGanada, "memo two");
        t.Commit();
    }
    EXPECT_EQ(other.openForWriting(), ErrorCode::NotOpen) << "the role outlived its release";
    EXPECT_FALSE(role.Held());
}

namespace {

std::string g_refusedFolder;
void refuseRenamesOutOf(engine::io::Step step, const std::string &path, uint64_t, uint64_t)
{
    if (step == engine::io::Step::Rename && path.compare(0, g_refusedFolder.size(), g_refusedFolder) == 0)
        throw engine::Error(ErrorCode::Io, "rename refused");
}

}  // namespace

// A program keeps the writer's role while its switch of the table's files
// waits to be finished (it stopped after its marker; the program's own next
// open finishes it): another program's open meets the switch as work in
// progress and leaves it alone, and the writer's open is never refused for
// what the other program did.
TEST(WriterRoleKept, AnotherProgramLeavesTheWritersSwitchAlone)
{
    TempDir dir;
    const std::string path = dir / "CARD.DBF", memo = dir / "CARD.SMT";
    createCardTable(path);
    OtherProgram other(path);

    engine::WriterRole role;
    {
        Table t;
        t.Open(path);
        appendCard(t, 1, kHong, kGanada, "memo one");
        t.Commit();
        ASSERT_TRUE(role.Keep(path)) << role.LastError();
    }
    {
        engine::SwitchFolder work(dir.path());
        const std::string newTable = work.file("NEW.DBF"), newMemo = work.file("NEW.SMT");
        std::filesystem::copy_file(path, newTable);
        std::filesystem::copy_file(memo, newMemo);
        {
            Table t;
            t.Open(newTable);
            appendCard(t, 2, kHong, kGanada, "memo two");
            t.Commit();
        }
        g_refusedFolder = work.path();
        engine::io::traceHook = refuseRenamesOutOf;
        EXPECT_THROW(engine::SwitchFileSet(path, {{newMemo, memo}, {newTable, path}}, {}), engine::Error);
        engine::io::traceHook = nullptr;
    }
    ASSERT_TRUE(std::filesystem::exists(path + ".~commit"));
    const std::set<std::string> before = folderNames(dir.path());

    EXPECT_EQ(other.openReadOnly(), ErrorCode::Locked) << "another program read the files in the middle of the switch";
    EXPECT_EQ(other.openForWriting(), ErrorCode::Busy);
    EXPECT_EQ(folderNames(dir.path()), before) << "another program touched the writer's switch";

    Table t;
    ASSERT_NO_THROW(t.Open(path)) << "the writer could not open its table again";
    EXPECT_FALSE(t.IsReadOnly());
    EXPECT_FALSE(std::filesystem::exists(path + ".~commit"));
    ASSERT_EQ(t.RecCount(), 2u) << "the switch was not finished";
    t.Go(2);
    EXPECT_EQ(t.GetBlob("MEMO"), "memo two");
    role.Release();
    EXPECT_EQ(other.openForWriting(), ErrorCode::Busy) << "the open table lost its lock with the role";
}

// Beside a writer at work on its files, another program is told that the
// table is being written, whatever it finds of the files meanwhile (here an
// index it could not write): the writer's lock is asked first.
TEST(WriterLock, ProgramBesideTheWriterIsToldBusyWhateverItFinds)
{
    TempDir dir;
    const std::string path = dir / "CARD.DBF";
    createIndexedCards(path, 3);
    const pid_t holder = holdOpenForWriting(path);
    ASSERT_GT(holder, 0);
    ::chmod((dir / "CARD.NSX").c_str(), 0444);
    EXPECT_EQ(openError(path), ErrorCode::Busy);
    killChild(holder);
    EXPECT_EQ(openError(path), ErrorCode::ReadOnly) << "with no writer, the index that cannot be written tells";
    ::chmod((dir / "CARD.NSX").c_str(), 0644);
}

namespace {

OtherProgram *g_appender = nullptr;
void appendOnceOpened(const std::string &path)
{
    if (g_appender && path.size() >= 8 && path.compare(path.size() - 8, 8, "CARD.DBF") == 0) {
        EXPECT_TRUE(std::exchange(g_appender, nullptr)->work());
    }
}

}  // namespace

// A reader that took the table's size just before the writer appended a
// record and raised the count reads the header that counts it: it looks
// again, and never takes the sound table for one cut short.
TEST(ReaderBesideWriter, ReaderThatCatchesAnAppendLooksAgain)
{
    TempDir dir;
    const std::string path = dir / "CARD.DBF";
    createIndexedCards(path, 5);
    OtherProgram writer(path, [&path] {
        Table t;
        t.Open(path);
        appendCard(t, 6, nameOf(1, 6), kHong, memoOf(1, 6));
        t.Commit();
    });
    g_appender = &writer;
    engine::io::openedHook = appendOnceOpened;
    Table r;
    r.Open(path, engine::DriverNsx, false, true);
    engine::io::openedHook = nullptr;
    EXPECT_EQ(g_appender, nullptr) << "the writer did not append";
    EXPECT_EQ(r.DamagedDeclaredCount(), 0u) << "a sound table was shown as cut short";
    ASSERT_EQ(r.RecCount(), 6u);
    r.Go(6);
    EXPECT_EQ(r.GetBlob("MEMO"), memoOf(1, 6));
}
