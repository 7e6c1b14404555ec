// Pack, Zap, CopyStructure and exclusive opens through the public header.
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace engine;
using namespace enginetest;

namespace {

// Each test works in its own temporary folder. SetShowDeleted is called without a table, so the
// setting belongs to no single handle. It is put back to true both before and after each test, so
// that neither an earlier test nor this one passes on a changed value.
class MaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override { SetShowDeleted(true); }
    void TearDown() override { SetShowDeleted(true); }
    TempDir dir;
};

// Half the records are deleted and a third of the memos rewritten, then the survivors are compared
// by number. About 123,000 bytes of memo text are written in all. The 50 odd records that survive
// hold about 52,000 of them: 17 rewritten memos of about 2,000 bytes and 33 first ones of 501 to
// 599. That leaves room for block rounding under the bound of half the old memo file.
TEST_F(MaintenanceTest, PackKeepsOrderAndCompactsMemos)
{
    createCardTable(dir / "P.DBF");
    Table t;
    t.Open(dir / "P.DBF");
    for (int i = 1; i <= 100; ++i)
        appendCard(t, i, "n" + std::to_string(i) + kHangul, "", std::string(size_t(500 + i), char('a' + i % 26)));
    // Rewrite some memos so that dead blocks accumulate.
    for (int i = 1; i <= 100; i += 3) {
        t.Go(i);
        t.Edit();
        t.SetBlob("MEMO", std::string(2000, 'R') + std::to_string(i));
        t.Post();
    }
    // Even records go, whether rewritten or not: record 4 has a new memo and is deleted, record 7
    // has a new memo and stays, record 3 stays with its first memo.
    for (int i = 2; i <= 100; i += 2) {
        t.Go(i);
        t.Delete();
    }
    t.Commit();
    auto memoBefore = std::filesystem::file_size(dir / "P.SMT");
    auto dbfBefore = std::filesystem::file_size(dir / "P.DBF");
    t.Pack();
    EXPECT_EQ(t.RecCount(), 50u);
    EXPECT_EQ(t.Count(), 50u);
    EXPECT_LT(std::filesystem::file_size(dir / "P.SMT"), memoBefore / 2);
    EXPECT_LT(std::filesystem::file_size(dir / "P.DBF"), dbfBefore);
    // Survivors keep their order and memos.
    t.First();
    for (int i = 1; i <= 100; i += 2) {
        ASSERT_FALSE(t.Eof());
        EXPECT_EQ(t.GetTrimString("NAME"), "n" + std::to_string(i) + kHangul);
        // This repeats the choice of the rewrite loop, which visited 1, 4, 7 and so on. Record 7
        // gives 6 % 3 == 0 and expects the 'R' text ending in 7; record 3 gives 2 and expects its
        // first memo, 503 times 'd'.
        std::string expect = (i - 1) % 3 == 0 ? std::string(2000, 'R') + std::to_string(i)
                                              : std::string(size_t(500 + i), char('a' + i % 26));
        EXPECT_EQ(t.GetBlob("MEMO"), expect) << i;
        EXPECT_FALSE(t.Deleted());
        t.Next();
    }
    t.Close();
    // No temporary files left.
    int files = 0;
    // A name with '~' adds 100 instead of 1, so one comparison checks two things. The sum is 2
    // only when exactly two files remain, here the table and its memo file, and neither has a
    // temporary name. No index is built in this test, so no third file is due.
    for (auto &e : std::filesystem::directory_iterator(dir.path()))
        files += e.path().filename().string().find('~') == std::string::npos ? 1 : 100;
    EXPECT_EQ(files, 2);
    t.Open(dir / "P.DBF");
    EXPECT_EQ(t.RecCount(), 50u);
}

// Pack reads memos through a window of a few megabytes: memos that lie
// across its edges, memos larger than it and empty memos must all come out
// whole, each with its own record, and nothing more than they need.
// Descriptors this process holds of deleted files in folder.
int deletedFilesHeld(const std::string &folder)
{
    // Linux shows each open descriptor as a link under /proc/self/fd and adds " (deleted)" to the
    // target once the file's name is gone, which also happens when another file is renamed over
    // it.
    int n = 0;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        // A descriptor closed by another thread between the listing and read_symlink sets ec and
        // is passed over. The slash after the folder keeps out a sibling folder whose name merely
        // begins the same way.
        if (!ec && target.rfind(folder + "/", 0) == 0 && contains(target, " (deleted)"))
            ++n;
    }
    return n;
}

// The replaced files are closed after the switch (on a thread of their own):
// none of them stays held, pack after pack, encryption included.
TEST_F(MaintenanceTest, ReplacedFilesAreLetGo)
{
    createCardTable(dir / "R.DBF");
    Table t;
    t.Open(dir / "R.DBF");
    // Each round adds 20 records and packs one away, so the count runs 19, 38, 57. Encryption then
    // rewrites the files once more without changing the number of records, which is the 57 checked
    // at the end.
    for (int round = 0; round < 3; ++round) {
        for (int i = 1; i <= 20; ++i)
            appendCard(t, i, "n" + std::to_string(i), "", std::string(300, 'm'));
        t.Go(1);
        t.Delete();
        t.Commit();
        t.Pack();
    }
    ASSERT_TRUE(t.SetPassword("pw") && t.DbfEncrypt()) << t.LastError();
    int held = deletedFilesHeld(dir.path());
    // The closing happens on another thread, so a count above zero right after the switch is no
    // failure yet. The loop polls every millisecond, up to 5000 times, and ends as soon as nothing
    // is held.
    for (int i = 0; i < 5000 && held > 0; ++i) {
        usleep(1000);
        held = deletedFilesHeld(dir.path());
    }
    EXPECT_EQ(held, 0);
    EXPECT_EQ(t.RecCount(), 57u);
}

TEST_F(MaintenanceTest, PackCopiesMemosOfEverySizeWhole)
{
    // The small sizes sit around the block limit: with its 8-byte header a memo of 56 bytes fills
    // one 64-byte block, and 57 bytes need a second. The large ones, with their doomed neighbours,
    // add up to over 20 million bytes, so the read window has to move several times.
    const std::vector<size_t> sizes = {0, 1, 7, 8, 56, 57, 1000, 700'000, 1'500'000, 0, 3'000'000, 65,
                                       2'200'000, 900'000, 0, 5, 2'097'152, 333};
    auto memoOf = [](size_t i, size_t n) {
        // The pattern repeats only every 53 bytes and starts 13 letters further on for each
        // record: record 0 begins with 'A', record 1 with 'N'. Bytes taken from a wrong offset or
        // from another record's memo therefore show up in the comparison.
        std::string m(n, '\0');
        for (size_t k = 0; k < n; ++k)
            m[k] = char('A' + (k * 7 + i * 13) % 53);  // no two records alike
        return m;
    };
    createCardTable(dir / "W.DBF");
    Table t;
    t.Open(dir / "W.DBF", DriverNsx, true);
    for (size_t i = 0; i < sizes.size(); ++i) {
        // A doomed record goes before each kept one. Its memo is 17 bytes longer, so even the
        // empty sizes have a dead memo beside them, and live memos are not simply one unbroken
        // run. The doomed records get the odd numbers, which the deleting loop below relies on.
        appendCard(t, int(i + 1), "w" + std::to_string(i), "", memoOf(i, sizes[i] + 17));
        appendCard(t, int(i + 1), "keep" + std::to_string(i), "", memoOf(i, sizes[i]));
    }
    for (uint32_t r = 1; r <= t.RecCount(); r += 2) {
        t.Go(r);
        t.Delete();
    }
    t.Commit();
    t.Pack();
    ASSERT_EQ(t.RecCount(), sizes.size());
    uint64_t blocks = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        t.Go(uint32_t(i + 1));
        EXPECT_EQ(t.GetTrimString("NAME"), "keep" + std::to_string(i));
        EXPECT_TRUE(t.GetBlob("MEMO") == memoOf(i, sizes[i])) << "record " << i + 1 << ", " << sizes[i] << " bytes";
        // Length plus 8 bytes of header, rounded up to blocks of 64: 56 gives 127 / 64 = 1, 57
        // gives 128 / 64 = 2, and 1000 gives 1071 / 64 = 16. The exact file size checked below
        // would reveal both a dead block carried along and a live one left out.
        if (sizes[i] > 0)
            blocks += (sizes[i] + 8 + 63) / 64;
    }
    t.Close();
    // The header and the survivors' blocks: an empty memo takes none.
    EXPECT_EQ(std::filesystem::file_size(dir / "W.SMT"), 512 + blocks * 64);
    t.Open(dir / "W.DBF");
    t.Go(3);
    EXPECT_TRUE(t.GetBlob("MEMO") == memoOf(2, sizes[2]));
}

// The same at the window's edge exactly: pack reads memos through a window
// of 4 MiB that starts at the first memo (offset 512). Two memos of
// 1,400,000 bytes take 21,876 blocks of 64 bytes each, so the third one's
// bytes start at 2,800,648 and end at the window's end or one byte past it.
TEST_F(MaintenanceTest, PackReadsAMemoEndingAtTheReadAheadEdge)
{
    // The window ends at 512 + 4,194,304 = 4,194,816. Less the start at 2,800,648 that leaves
    // 1,394,168 bytes, so the first length ends exactly on the edge and the second needs one byte
    // from beyond it. A change of window size, memo header or block size moves the edge, and these
    // numbers must then be worked out again.
    for (const size_t last : {size_t(1'394'168), size_t(1'394'169)}) {
        const std::string name = "E" + std::to_string(last) + ".DBF";
        createCardTable(dir / name);
        Table t;
        t.Open(dir / name, DriverNsx, true);
        // The last byte differs from the rest, so a memo cut short or filled up with its
        // neighbouring byte at the edge doesn't compare equal.
        const std::vector<std::string> memos = {std::string(1'400'000, 'a'), std::string(1'400'000, 'b'),
                                                std::string(last - 1, 'c') + 'Z'};
        for (size_t i = 0; i < memos.size(); ++i)
            appendCard(t, int(i + 1), "e", "", memos[i]);
        t.Commit();
        t.Pack();
        for (size_t i = 0; i < memos.size(); ++i) {
            t.Go(uint32_t(i + 1));
            EXPECT_TRUE(t.GetBlob("MEMO") == memos[i]) << "memo " << i + 1 << " of the layout ending " << last;
        }
    }
}

// Two shared handles in one process already count as two users. Pack has to fail with Locked while
// b is open, and the refusal must leave a usable, since the same handle packs successfully once b
// is closed.
TEST_F(MaintenanceTest, PackNeedsTheOnlyHandle)
{
    createCardTable(dir / "P2.DBF");
    Table a, b;
    a.Open(dir / "P2.DBF");
    b.Open(dir / "P2.DBF");
    appendCard(a, 1, "x", "", "");
    try {
        a.Pack();
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), ErrorCode::Locked);
    }
    b.Close();
    a.Pack();  // shared open upgraded for the operation
    EXPECT_EQ(a.RecCount(), 1u);
    b.Open(dir / "P2.DBF");  // shared again afterwards
    EXPECT_EQ(b.RecCount(), 1u);
}

// Whole-file operations take the table for themselves while they run and
// give the shared lock back afterwards, whether they finished or were refused,
// so that another program can open the table again but not exclusively.
TEST_F(MaintenanceTest, WholeFileOperationsGiveTheSharedLockBack)
{
    // Pack and Zap return nothing and report a refusal by throwing Error, while encryption returns
    // a bool. This wraps the first two so that all three operations can run through the same loop.
    auto finished = [](void (Table::*op)()) {
        return [op](Table &t) {
            try {
                (t.*op)();
                return true;
            } catch (const Error &) {
                return false;
            }
        };
    };
    const std::vector<std::pair<const char *, std::function<bool(Table &)>>> operations = {
        {"pack", finished(&Table::Pack)},
        {"zap", finished(&Table::Zap)},
        {"encrypt", [](Table &t) { return t.SetPassword("pw") && t.DbfEncrypt(); }},
    };
    // An flock lock belongs to the open file description, so this separate open competes with the
    // tables of this same process as another program would. The shared lock must be granted on
    // every call, which shows that no handle kept an exclusive one. The result tells whether an
    // exclusive lock was free too, and closing the descriptor drops whatever the probe took.
    auto exclusivelyLockable = [this] {
        int fd = ::open((dir / "L.DBF").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        bool shared = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        ::flock(fd, LOCK_UN);
        bool exclusive = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        EXPECT_TRUE(shared);
        return exclusive;
    };
    for (const auto &[name, run] : operations) {
        SCOPED_TRACE(name);
        createCardTable(dir / "L.DBF");
        Table a;
        a.Open(dir / "L.DBF");
        appendCard(a, 1, "x", "", "m");
        {
            // The inner scope closes b before the second run, so that a refusal there can't be
            // blamed on this handle.
            Table b;
            b.Open(dir / "L.DBF");
            EXPECT_FALSE(run(a));  // refused: another handle has it
        }
        // Not lockable means that a still holds its shared lock after the refused run. The same is
        // asked after the successful run, and only a.Close() may turn the answer to true.
        EXPECT_FALSE(exclusivelyLockable());
        EXPECT_TRUE(run(a)) << a.LastError();
        EXPECT_FALSE(exclusivelyLockable());
        a.Close();
        EXPECT_TRUE(exclusivelyLockable());
    }
}

TEST_F(MaintenanceTest, ZapRemovesEverything)
{
    createCardTable(dir / "Z.DBF");
    Table t;
    t.Open(dir / "Z.DBF", DriverNsx, true);
    for (int i = 1; i <= 10; ++i)
        appendCard(t, i, "z", "", "memo");
    ASSERT_GT(t.IndexTag("", "name", "NAME"), 0);
    t.Zap();
    EXPECT_EQ(t.RecCount(), 0u);
    EXPECT_TRUE(t.Eof());
    // 512 bytes is the memo file's header alone, so no block of the ten old memos is left.
    EXPECT_EQ(std::filesystem::file_size(dir / "Z.SMT"), 512u);
    appendCard(t, 1, "again", "", "m");
    // The tag built before the Zap must still be order 1 and must take in records appended
    // afterwards; Seek finds the new record only if the emptied index is kept up.
    t.SetOrder(1);
    EXPECT_TRUE(t.Seek("again"));
    t.Close();
    t.Open(dir / "Z.DBF");
    EXPECT_EQ(t.RecCount(), 1u);
    EXPECT_EQ(t.GetBlob("MEMO"), "m");
}

TEST_F(MaintenanceTest, CopyStructureMakesEmptyTableWithMemoFile)
{
    createCardTable(dir / "SRC.DBF");
    Table t;
    t.Open(dir / "SRC.DBF");
    appendCard(t, 1, "x", "", "memo");
    ASSERT_TRUE(t.CopyStructure(dir / "DST.DBF")) << t.LastError();
    EXPECT_TRUE(std::filesystem::exists(dir / "DST.SMT"));
    Table c;
    c.Open(dir / "DST.DBF");
    EXPECT_EQ(c.RecCount(), 0u);
    ASSERT_EQ(c.FieldCount(), t.FieldCount());
    for (int i = 1; i <= c.FieldCount(); ++i) {
        EXPECT_EQ(c.FieldName(i), t.FieldName(i));
        EXPECT_EQ(c.FieldType(c.FieldName(i)), t.FieldType(t.FieldName(i)));
        EXPECT_EQ(c.FieldWidth(c.FieldName(i)), t.FieldWidth(t.FieldName(i)));
    }
    // Writing and reading back a memo shows that the new memo file is usable and not merely
    // present.
    appendCard(c, 5, "copy", "", "copied memo");
    EXPECT_EQ(c.GetBlob("MEMO"), "copied memo");
    // Copying over an open table fails.
    EXPECT_FALSE(t.CopyStructure(dir / "DST.DBF"));
}

TEST_F(MaintenanceTest, CreateExecOverwritesAndRemovesStaleSiblings)
{
    createCardTable(dir / "OW.DBF");
    {
        Table t;
        t.Open(dir / "OW.DBF");
        appendCard(t, 1, "x", "", "m");
        t.IndexTag("", "name", "NAME");
    }
    ASSERT_TRUE(std::filesystem::exists(dir / "OW.NSX"));
    Table t;
    // CreateNew and CreateField only describe the table; CreateExec makes it and replaces the old
    // one. The new table has no memo field and no tag, so an index or memo file still lying there
    // would belong to records that are gone.
    ASSERT_TRUE(t.CreateNew(dir / "OW.DBF"));
    ASSERT_TRUE(t.CreateField("A", "C", 5, 0));
    ASSERT_TRUE(t.CreateExec());
    EXPECT_FALSE(std::filesystem::exists(dir / "OW.NSX"));
    EXPECT_FALSE(std::filesystem::exists(dir / "OW.SMT"));
    t.Open(dir / "OW.DBF");
    EXPECT_EQ(t.RecCount(), 0u);
    EXPECT_EQ(t.FieldCount(), 1);
}

TEST_F(MaintenanceTest, ExclusiveOpenFailsAtOnceInProcess)
{
    createCardTable(dir / "X.DBF");
    Table a, b;
    a.Open(dir / "X.DBF");
    try {
        b.Open(dir / "X.DBF", DriverNsx, true);
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), ErrorCode::Locked);
    }
    // A refused open must leave the handle closed and fit for another try: b is opened again
    // below, once a has let go.
    EXPECT_FALSE(b.IsOpen());
    a.Close();
    b.Open(dir / "X.DBF", DriverNsx, true);
    EXPECT_TRUE(b.IsExclusive());
    EXPECT_THROW(a.Open(dir / "X.DBF"), Error);
}

TEST_F(MaintenanceTest, ExclusiveOpenFailsAtOnceAcrossProcesses)
{
    createCardTable(dir / "XP.DBF");
    Table a;
    a.Open(dir / "XP.DBF");
    // The child opens the table through a handle of its own, so its lock competes with the one the
    // parent holds. It reports by exit code: 0 for the expected Locked, 1 if the open succeeded, 2
    // for another Error, 3 for anything else. It leaves through _exit, so the test folder and the
    // test framework inherited from the parent are not torn down twice.
    pid_t pid = fork();
    if (pid == 0) {
        int code = 0;
        try {
            Table b;
            b.Open(dir / "XP.DBF", DriverNsx, true);
            code = 1;  // should not succeed
        } catch (const Error &e) {
            code = e.code() == ErrorCode::Locked ? 0 : 2;
        } catch (...) {
            code = 3;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    a.Close();
    // The first child has been waited for, so no inherited copy of a's old descriptor can still
    // hold the shared lock when a asks for the exclusive one. The second child then tries the
    // reverse case, a shared open against an exclusive holder.
    a.Open(dir / "XP.DBF", DriverNsx, true);
    pid = fork();
    if (pid == 0) {
        int code = 0;
        try {
            Table b;
            b.Open(dir / "XP.DBF");
            code = 1;
        } catch (const Error &e) {
            code = e.code() == ErrorCode::Locked ? 0 : 2;
        }
        _exit(code);
    }
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(MaintenanceTest, ReadOnlyOpen)
{
    createCardTable(dir / "RO.DBF");
    {
        Table t;
        t.Open(dir / "RO.DBF");
        appendCard(t, 1, "x", "", "m");
    }
    Table t;
    t.Open(dir / "RO.DBF", DriverNsx, false, true);
    EXPECT_TRUE(t.IsReadOnly());
    // No navigation comes first, so this also relies on an open standing on the first record. With
    // a record present, Edit below has something to edit and its refusal comes from the read-only
    // open.
    EXPECT_EQ(t.GetBlob("MEMO"), "m");
    EXPECT_THROW(t.Append(), Error);
    EXPECT_THROW(t.Edit(), Error);
}

// A switch marker that came with a table (from someone else) may name any
// path; only the engine's own temporary names beside the table may be renamed
// over that table's own files. Anything else: nothing renamed, the open fails.
TEST_F(MaintenanceTest, ForeignSwitchMarkerIsNotReplayed)
{
    createCardTable(dir / "T.DBF");
    {
        Table t;
        t.Open(dir / "T.DBF");
        appendCard(t, 1, "kept", "", "memo");
        t.Commit();
    }
    std::filesystem::create_directory(dir / "other");
    const std::string victim = dir / "other/victim.txt", evil = dir / "other/evil.txt";
    struct Case {
        const char *what;
        std::string marker;
    };
    // A marker holds one entry per line, the source name, a tab and the target name; an empty
    // source asks for the target to be removed. Each case breaks one rule about which names may
    // stand on either side.
    const std::vector<Case> cases = {
        {"absolute paths elsewhere", evil + "\t" + victim + "\n"},
        {"relative paths leaving the folder", "../other/evil.txt\t../other/victim.txt\n"},
        {"a name of the folder that is not the table's", "notes.txt.~new\tnotes.txt\n"},
        {"the table's file from a non-temporary name", "T.SMT\tT.DBF\n"},
        {"a good entry before a bad one", "T.DBF.~new\tT.DBF\n" + evil + "\t" + victim + "\n"},
        {"a link in place of a temporary file", "T.SMT.~new\tT.SMT\n"},
        // The whole-set switch of a restore: files of a work folder over the
        // table's set, removals of its index and journal only.
        {"a work-folder file over a file not of the set", ".ordalin-restore-w/new-0\tnotes.txt\n"},
        {"a work-folder file nested deeper", ".ordalin-restore-w/sub/new-0\tT.ODL\n"},
        {"a folder that is no work folder", "other/evil.txt\tT.ODL\n"},
        {"a link in a work folder", ".ordalin-restore-w/link\tT.ODL\n"},
        {"a removal of the memo file", "\tT.SMT\n"},
        {"a removal of a file not of the set", "\tnotes.txt\n"},
    };
    // The work folder really exists and holds a file, a nested file and a link, so the entries
    // naming them can't fail merely because the source is absent.
    std::filesystem::create_directories(dir / ".ordalin-restore-w/sub");
    writeFile(dir / ".ordalin-restore-w/new-0", "restored");
    writeFile(dir / ".ordalin-restore-w/sub/new-0", "restored");
    std::filesystem::create_symlink(victim, dir / ".ordalin-restore-w/link");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The files are laid out afresh for each case, so damage done in one can't hide or cause a
        // failure in the next.
        writeFile(victim, "precious");
        writeFile(evil, "evil");
        writeFile(dir / "notes.txt", "notes");
        writeFile(dir / "notes.txt.~new", "evil notes");
        writeFile(dir / "T.DBF.~new", readFile(dir / "T.DBF"));
        // remove takes away the link itself and not the file it points to. It has to come first,
        // because create_symlink fails on a name that exists.
        std::filesystem::remove(dir / "T.SMT.~new");
        std::filesystem::create_symlink(victim, dir / "T.SMT.~new");
        const std::string table = readFile(dir / "T.DBF"), memo = readFile(dir / "T.SMT");
        writeFile(dir / "T.DBF.~commit", c.marker);
        // Both ways of opening must refuse the same marker. The second one meets it only because
        // the first refusal left it in place.
        for (bool readOnly : {false, true}) {
            Table t;
            try {
                t.Open(dir / "T.DBF", DriverNsx, false, readOnly);
                ADD_FAILURE() << "opened " << (readOnly ? "read-only" : "writable");
            } catch (const Error &e) {
                EXPECT_EQ(e.code(), ErrorCode::BadFormat) << e.what();
                EXPECT_TRUE(contains(e.what(), "T.DBF.~commit")) << e.what();
            }
        }
        EXPECT_EQ(readFile(victim), "precious");
        EXPECT_EQ(readFile(evil), "evil");
        EXPECT_EQ(readFile(dir / "notes.txt"), "notes");
        EXPECT_EQ(readFile(dir / "T.DBF"), table);
        EXPECT_EQ(readFile(dir / "T.SMT"), memo);
        EXPECT_TRUE(std::filesystem::exists(dir / "T.DBF.~commit"));
        // The temporary table file is an exact copy of T.DBF, so comparing T.DBF can't show
        // whether the good entry was carried out before the bad one was met. Only the temporary
        // name still being there proves that the whole marker was refused before the first rename.
        EXPECT_TRUE(std::filesystem::exists(dir / "T.DBF.~new"));
        // Had the link been renamed over T.SMT, the memo file would now lead to the victim's
        // contents. This and the comparison of T.SMT above cover that case from both ends.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "T.SMT.~new"));
        EXPECT_FALSE(std::filesystem::exists(dir / "T.ODL"));
        EXPECT_EQ(readFile(dir / ".ordalin-restore-w/new-0"), "restored");
    }
}

}  // namespace
