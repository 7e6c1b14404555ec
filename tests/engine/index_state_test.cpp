// An index the table cannot trust: its pages damaged so that a walk would
// loop or leave the file, or built for another state of its table (files put
// back by hand, a standalone sort index left closed while the table changed,
// a writer killed in the middle of an edit). Each is rebuilt from the table,
// read-only too, and every record is found through it.
#include "engine/collation.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/table.h"

#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace enginetest;

namespace {

// The index file's layout, as far as the damage below needs it: 8 KB pages;
// pages 0 and 1 the header copies (generation at 96, tag directory at 128,
// 256 bytes a tag: key length at 232, height at 234, root at 236, key count
// at 240; CRC-32 in the last 4 bytes); data pages with type at 0 (1 leaf,
// 2 internal), entry count at 2, next leaf at 4, previous at 8, CRC-32 at 12
// over the page body (the page less the 40 bytes a sealed page needs), and
// entries (key, big-endian record number) from 16. Internal pages: child 0
// and its count, then (separator, child, count).
constexpr size_t kPage = 8192, kBody = kPage - 40, kData = 16;

uint32_t le(const std::string &b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

void putLe(std::string &b, size_t at, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}

uint32_t crc(const std::string &b, size_t from, size_t crcAt, size_t size)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = (i >= crcAt && i < crcAt + 4) ? 0 : uint8_t(b[from + i]);
        c ^= byte;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

void resealPage(std::string &nsx, uint32_t page)
{
    putLe(nsx, page * kPage + 12, crc(nsx, page * kPage, 12, kBody), 4);
}

size_t newestHeader(const std::string &nsx)
{
    uint64_t g0 = le(nsx, 96, 4) | uint64_t(le(nsx, 100, 4)) << 32;
    uint64_t g1 = le(nsx, kPage + 96, 4) | uint64_t(le(nsx, kPage + 100, 4)) << 32;
    return g1 > g0 ? kPage : 0;
}

struct TagTree {
    size_t entry = 0;          // entry size
    uint32_t root = 0;
    std::vector<uint32_t> leaves;  // in key order
};

// The leaves of the first tag, in order, followed by their next links.
TagTree firstTag(const std::string &nsx)
{
    const size_t h = newestHeader(nsx) + 128;
    TagTree t;
    t.entry = le(nsx, h + 232, 2) + 4;
    t.root = le(nsx, h + 236, 4);
    uint32_t p = t.root;
    for (uint32_t level = le(nsx, h + 234, 2); level > 1; --level)
        p = le(nsx, p * kPage + kData, 4);
    for (; p != 0; p = le(nsx, p * kPage + 4, 4))
        t.leaves.push_back(p);
    return t;
}

// "똠방" (of the extended set: its bytes sort before 가) beside names of the common set.
const std::string kDdombang = "\x8C\x63\xB9\xE6";
std::string nameOf(int i)
{
    return (i % 4 == 0 ? kDdombang : i % 3 ? kHong : kGanada) + " " + std::to_string(i * 7919 % 3000) + "-"
           + std::to_string(i);
}
std::string cityOf(int i) { return i % 2 ? kHangul : "Seoul"; }

// A card file of n records with tags NAMES (NAME) and PLACE (CITY+NAME).
void makeCardFile(const std::string &path, int n)
{
    createCardTable(path);
    engine::Table t;
    t.Open(path, engine::DriverNsx, true);
    for (int i = 1; i <= n; ++i)
        appendCard(t, i, nameOf(i), cityOf(i), i % 5 ? "" : "memo " + std::to_string(i));
    t.Commit();
    ASSERT_GT(t.IndexTag("", "NAMES", "NAME"), 0) << t.LastError();
    ASSERT_GT(t.IndexTag("", "PLACE", "CITY+NAME"), 0) << t.LastError();
    t.Close();
}

// Through each tag: the ordered walk both ways visits every record once (a
// walk that went round a loop stops at twice the count and fails), the row
// map holds every record, and Seek finds each record by its key.
void expectIndexServesEveryRecord(const std::string &path, bool readOnly)
{
    engine::Table t;
    t.Open(path, engine::DriverNsx, false, readOnly);
    std::vector<std::pair<std::string, std::string>> recs;
    for (t.First(); !t.Eof(); t.Next())
        recs.emplace_back(t.GetString("NAME"), t.GetString("CITY"));
    const uint64_t n = recs.size();
    ASSERT_EQ(n, t.RecCount());
    for (const char *tag : {"NAMES", "PLACE"}) {
        SCOPED_TRACE(tag);
        const int order = t.TagArea(tag);
        ASSERT_GT(order, 0) << "tag lost";
        t.SetOrder(order);
        uint64_t steps = 0;
        std::string prev;
        bool ascending = true;
        for (t.First(); !t.Eof() && steps <= 2 * n; t.Next(), ++steps) {
            ascending = ascending && engine::collation::compare(t.CurrentKey(), prev) >= 0;
            prev = t.CurrentKey();
        }
        EXPECT_EQ(steps, n) << "forward walk";
        EXPECT_TRUE(ascending);
        steps = 0;
        for (t.Last(); !t.Bof() && steps <= 2 * n; t.Prior())
            ++steps;
        EXPECT_EQ(steps, n) << "backward walk";
        std::vector<bool> seen(n + 1, false);
        for (uint64_t row = 0; row < n; ++row) {
            const uint32_t r = t.RecNoAt(row);
            ASSERT_TRUE(r >= 1 && r <= n && !seen[r]) << "row " << row;
            seen[r] = true;
        }
        int misses = 0;
        for (uint32_t r = 1; r <= n; ++r) {
            const std::string key = std::string(tag) == "NAMES" ? recs[r - 1].first
                                                                : recs[r - 1].second + recs[r - 1].first;
            if (!t.Seek(key) || t.RecNo() != r)
                ++misses;
        }
        EXPECT_EQ(misses, 0) << "of " << n << " seeks";
    }
}

std::map<std::string, std::string> folder(const std::string &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = readFile(e.path().string());
    return files;
}

void copyFolder(const std::string &from, const std::string &to)
{
    fs::remove_all(to);
    fs::copy(from, to);
}

class IndexStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
    TempDir dir;
};

// ------------------------------------------------------------- damage --

enum class Damage { NextLoops, PrevLoops, KeysOutOfOrder, ChildOutOfFile, CountBeyondFile };

void damage(std::string &nsx, Damage kind)
{
    const TagTree t = firstTag(nsx);
    ASSERT_GE(t.leaves.size(), 4u) << "the fixture needs several leaves";
    const uint32_t first = t.leaves.front(), last = t.leaves.back();
    switch (kind) {
    case Damage::NextLoops:  // the last leaf leads back into the middle
        putLe(nsx, last * kPage + 4, t.leaves[1], 4);
        resealPage(nsx, last);
        break;
    case Damage::PrevLoops:  // the first leaf leads back to the end
        putLe(nsx, first * kPage + 8, t.leaves[t.leaves.size() - 2], 4);
        resealPage(nsx, first);
        break;
    case Damage::KeysOutOfOrder: {
        const uint32_t p = t.leaves[2];
        std::string a = nsx.substr(p * kPage + kData, t.entry);
        std::string b = nsx.substr(p * kPage + kData + 5 * t.entry, t.entry);
        nsx.replace(p * kPage + kData, t.entry, b);
        nsx.replace(p * kPage + kData + 5 * t.entry, t.entry, a);
        resealPage(nsx, p);
        break;
    }
    case Damage::ChildOutOfFile: {  // the root's second child far past the end
        const size_t at = t.root * kPage + kData + 8 + t.entry;
        putLe(nsx, at, 0x7FFFFF00u, 4);
        resealPage(nsx, t.root);
        break;
    }
    case Damage::CountBeyondFile: {  // a key count no file of this size holds
        const size_t h = newestHeader(nsx);
        putLe(nsx, h + 128 + 240, uint64_t(1) << 40, 8);
        putLe(nsx, h + kPage - 4, crc(nsx, h, kPage - 4, kPage), 4);
        break;
    }
    }
}

TEST_F(IndexStateTest, DamagedIndexIsRebuiltNeverWalked)
{
    const std::string master = dir / "master";
    fs::create_directory(master);
    makeCardFile(master + "/CARDS.DBF", 2900);
    const std::string nsx = readFile(master + "/CARDS.NSX");

    const std::pair<Damage, const char *> kinds[] = {
        {Damage::NextLoops, "next links loop"},
        {Damage::PrevLoops, "previous links loop"},
        {Damage::KeysOutOfOrder, "keys out of order"},
        {Damage::ChildOutOfFile, "child out of the file"},
        {Damage::CountBeyondFile, "count beyond the file"},
    };
    for (const auto &[kind, what] : kinds) {
        for (bool readOnly : {true, false}) {
            SCOPED_TRACE(std::string(what) + (readOnly ? ", read-only" : ", writable"));
            const std::string work = dir / "work";
            copyFolder(master, work);
            std::string bad = nsx;
            damage(bad, kind);
            writeFile(work + "/CARDS.NSX", bad);
            const auto before = folder(work);
            expectIndexServesEveryRecord(work + "/CARDS.DBF", readOnly);
            if (readOnly) {
                EXPECT_EQ(folder(work), before) << "a read-only open wrote the folder";
            } else {
                // Rebuilt where it lies: the next open (read-only) uses it as it is.
                EXPECT_TRUE(readFile(work + "/CARDS.NSX") != bad) << "not rebuilt in place";
                const auto repaired = folder(work);
                expectIndexServesEveryRecord(work + "/CARDS.DBF", true);
                EXPECT_EQ(folder(work), repaired);
            }
        }
    }
}

// Building a tag anew or emptying the table over a damaged tree does not
// free that tree page by page: the trees are dropped and built again.
TEST_F(IndexStateTest, RebuildAndZapOverADamagedTree)
{
    const std::string master = dir / "master";
    fs::create_directory(master);
    makeCardFile(master + "/CARDS.DBF", 2900);
    std::string bad = readFile(master + "/CARDS.NSX");
    damage(bad, Damage::ChildOutOfFile);
    const std::string work = dir / "work";
    {
        SCOPED_TRACE("tag built anew");
        copyFolder(master, work);
        writeFile(work + "/CARDS.NSX", bad);
        {
            engine::Table t;
            t.Open(work + "/CARDS.DBF");
            EXPECT_GT(t.IndexTag("", "NAMES", "NAME"), 0) << t.LastError();
        }
        expectIndexServesEveryRecord(work + "/CARDS.DBF", true);
    }
    {
        SCOPED_TRACE("zap");
        copyFolder(master, work);
        writeFile(work + "/CARDS.NSX", bad);
        engine::Table t;
        t.Open(work + "/CARDS.DBF", engine::DriverNsx, true);
        EXPECT_NO_THROW(t.Zap());
        appendCard(t, 1, nameOf(1), cityOf(1), "");
        t.Commit();
        t.SetOrder(t.TagArea("NAMES"));
        EXPECT_TRUE(t.Seek(nameOf(1)));
        EXPECT_EQ(t.Count(), 1u);
    }
}

// ----------------------------------------------------- another order --

// An index written before Hangul was put in the order of its syllables: its
// trees in the bytes' order, no key-order mark in its header (offset 116),
// the table state its own. It is rebuilt, read-only too, rather than walked
// and searched in the wrong order.
TEST_F(IndexStateTest, IndexOfTheOldKeyOrderIsRebuilt)
{
    const std::string master = dir / "master";
    fs::create_directory(master);
    makeCardFile(master + "/CARDS.DBF", 900);
    {
        std::vector<std::pair<std::string, std::string>> recs;  // NAME, CITY as stored
        engine::Table t;
        t.Open(master + "/CARDS.DBF");
        for (t.First(); !t.Eof(); t.Next())
            recs.emplace_back(t.GetString("NAME"), t.GetString("CITY"));
        t.Close();
        auto f = engine::IndexFile::open(master + "/CARDS.NSX", false);
        ASSERT_TRUE(f);
        for (const char *tag : {"NAMES", "PLACE"}) {
            std::vector<engine::IndexFile::Entry> byBytes;
            for (uint32_t r = 1; r <= recs.size(); ++r)
                byBytes.emplace_back(tag == std::string("NAMES") ? recs[r - 1].first
                                                                 : recs[r - 1].second + recs[r - 1].first, r);
            f->buildTag(f->tags()[size_t(f->findTag(tag))], byBytes);
        }
        f->flush(true);
    }
    std::string old = readFile(master + "/CARDS.NSX");
    for (size_t h : {size_t(0), kPage}) {
        ASSERT_EQ(le(old, h + 116, 4), engine::collation::kVersion);
        putLe(old, h + 116, 0, 4);
        putLe(old, h + kPage - 4, crc(old, h, kPage - 4, kPage), 4);
    }
    writeFile(master + "/CARDS.NSX", old);
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        const std::string work = dir / "work";
        copyFolder(master, work);
        const auto before = folder(work);
        expectIndexServesEveryRecord(work + "/CARDS.DBF", readOnly);
        if (readOnly) {
            EXPECT_EQ(folder(work), before) << "a read-only open wrote the folder";
        } else {
            const std::string now = readFile(work + "/CARDS.NSX");
            EXPECT_EQ(le(now, newestHeader(now) + 116, 4), engine::collation::kVersion) << "not rebuilt in place";
        }
    }
}

// ------------------------------------------------------ another state --

// The card file changes keys, gains and loses records after a snapshot.
void changeCards(const std::string &path)
{
    engine::Table t;
    t.Open(path, engine::DriverNsx, true);
    for (uint32_t r = 1; r <= t.RecCount(); r += 3) {
        t.Go(r);
        t.Edit();
        t.SetString("NAME", kHangul + " " + std::to_string(r));
        t.Post();
    }
    for (int i = 1; i <= 100; ++i)
        appendCard(t, 5000 + i, nameOf(5000 + i), cityOf(i), "new " + std::to_string(i));
    t.Commit();
    t.Close();
}

TEST_F(IndexStateTest, IndexOfAnotherTableStateIsRebuilt)
{
    const std::string master = dir / "master";
    fs::create_directory(master);
    makeCardFile(master + "/CARDS.DBF", 2900);
    const std::string oldFiles = dir / "old";
    copyFolder(master, oldFiles);
    changeCards(master + "/CARDS.DBF");

    struct Case {
        const char *what;
        const char *tableFrom;  // table and memo file
        const char *indexFrom;
    };
    const Case cases[] = {
        {"older index beside the table", "master", "old"},
        {"older table and memo beside the index", "old", "master"},
    };
    for (const Case &c : cases) {
        for (bool readOnly : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (readOnly ? ", read-only" : ", writable"));
            const std::string work = dir / "work";
            copyFolder(dir / c.tableFrom, work);
            fs::copy_file(dir / (std::string(c.indexFrom) + "/CARDS.NSX"), work + "/CARDS.NSX",
                          fs::copy_options::overwrite_existing);
            expectIndexServesEveryRecord(work + "/CARDS.DBF", readOnly);
            if (!readOnly)
                expectIndexServesEveryRecord(work + "/CARDS.DBF", true);
        }
    }
}

// The table header keeps the stamp in bytes dBASE readers skip: version,
// date, count and lengths stay where every reader finds them.
TEST_F(IndexStateTest, StampKeepsTheHeaderReadable)
{
    const std::string path = dir / "CARDS.DBF";
    makeCardFile(path, 3);
    const std::string before = readFile(path);
    changeCards(path);
    const std::string after = readFile(path);
    EXPECT_NE(before.substr(16, 12), after.substr(16, 12)) << "a change draws a new stamp";
    EXPECT_NE(after.substr(16, 12), std::string(12, '\0'));
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(le(after, 4, 4), 103u);
    EXPECT_EQ(after.substr(8, 4), before.substr(8, 4));
    EXPECT_EQ(after.substr(28, 4), before.substr(28, 4));
}

// A table without a state stamp (another program's, or an older version's):
// opening and closing it without a change writes nothing, its index
// included; an index that does not hold its keys (the table changed by
// another program) is rebuilt all the same.
TEST_F(IndexStateTest, UnstampedTableOpenedAndClosedWritesNothing)
{
    const std::string path = dir / "CARDS.DBF", nsx = dir / "CARDS.NSX";
    makeCardFile(path, 400);
    std::string dbf = readFile(path);
    dbf.replace(16, 12, std::string(12, '\0'));
    writeFile(path, dbf);
    {
        engine::Table t;
        t.Open(path);  // the index may take the table's (missing) stamp now
        t.Close();
    }
    const std::string table = readFile(path), index = readFile(nsx);
    for (bool readOnly : {false, false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        engine::Table t;
        t.Open(path, engine::DriverNsx, false, readOnly);
        t.SetOrder(t.TagArea("NAMES"));
        EXPECT_TRUE(t.Seek(nameOf(7)));
        t.Close();
        EXPECT_EQ(readFile(path), table);
        EXPECT_EQ(readFile(nsx), index) << "the index was written";
    }
    expectIndexServesEveryRecord(path, false);

    // Another program renames a card in place and leaves no stamp.
    dbf = readFile(path);
    const size_t at = dbf.find(nameOf(7));
    ASSERT_NE(at, std::string::npos);
    dbf.replace(at, 6, "ZZZZZZ");
    writeFile(path, dbf);
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "changed, read-only" : "changed, writable");
        expectIndexServesEveryRecord(path, readOnly);
    }
}

// A standalone sort index left closed while the table changed is rebuilt
// when it is opened again.
TEST_F(IndexStateTest, StandaloneIndexLeftBehindIsRebuilt)
{
    const std::string path = dir / "CARDS.DBF";
    const std::string sort = dir / "SORT.NSX";
    makeCardFile(path, 900);
    {
        engine::Table t;
        t.Open(path);
        ASSERT_GT(t.Index(sort, "NAME"), 0) << t.LastError();
    }
    changeCards(path);
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        engine::Table t;
        t.Open(path, engine::DriverNsx, false, readOnly);
        ASSERT_TRUE(t.IndexOpen(sort)) << t.LastError();
        t.SetOrder(t.TagArea("SORT"));
        int misses = 0;
        for (uint32_t r = 1; r <= t.RecCount(); ++r) {
            std::string raw;
            ASSERT_TRUE(t.ReadRecord(r, raw));
            if (!t.Seek(t.FieldText(2, raw)) || t.RecNo() != r)
                ++misses;
        }
        EXPECT_EQ(misses, 0);
    }
}

// ------------------------------------------------------------- kills --

int g_killAt = -1;
int g_steps = 0;

void killAtStep(engine::io::Step, const std::string &, uint64_t, uint64_t)
{
    if (g_steps++ == g_killAt)
        ::raise(SIGKILL);
}

// Runs work in a child process that is killed before its engine step k;
// true when the child ran to its end (and work succeeded there).
bool finishedUnlessKilled(int k, const std::function<bool()> &work)
{
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return true;
    }
    if (pid == 0) {
        g_killAt = k;
        engine::io::traceHook = killAtStep;
        ::_exit(work() ? 0 : 1);
    }
    int st = 0;
    EXPECT_EQ(::waitpid(pid, &st, 0), pid);
    if (WIFEXITED(st)) {
        EXPECT_EQ(WEXITSTATUS(st), 0);
        return true;
    }
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
    return false;
}

// An edit of a key and a memo, and a new card, each committed.
void editWithMemo(const std::string &path)
{
    engine::Table t;
    t.Open(path);
    t.SetOrder(t.TagArea("NAMES"));
    ASSERT_TRUE(t.Seek(nameOf(7)));
    t.Edit();
    t.SetString("NAME", kHangul + " edited");
    t.SetBlob("MEMO", std::string(3000, 'm'));
    t.Post();
    t.Commit();
    appendCard(t, 9001, nameOf(9001), "Busan", std::string(700, 'n'));
    t.Commit();
    t.Close();
}

// The writer is killed before each file-changing step of its edit in turn
// (the table's and the memo file's writes, syncs, cuts and renames); after
// each, every record is found through the index, read-only and writable.
TEST_F(IndexStateTest, KillAtEveryStepOfAnEditKeepsTheIndexTrue)
{
    const std::string master = dir / "master";
    fs::create_directory(master);
    makeCardFile(master + "/CARDS.DBF", 300);
    bool finished = false;
    for (int k = 0; !finished && k < 400; ++k) {
        SCOPED_TRACE("killed before step " + std::to_string(k));
        const std::string work = dir / "work";
        copyFolder(master, work);
        finished = finishedUnlessKilled(k, [&] {
            editWithMemo(work + "/CARDS.DBF");
            return !::testing::Test::HasFailure();
        });
        const std::string view = dir / "view";
        copyFolder(work, view);
        expectIndexServesEveryRecord(view + "/CARDS.DBF", true);
        expectIndexServesEveryRecord(work + "/CARDS.DBF", false);
        if (HasFailure())
            return;
    }
    EXPECT_TRUE(finished) << "the edit never ran to its end";
}

}  // namespace

namespace {

void throwAtRename(engine::io::Step step, const std::string &, uint64_t, uint64_t)
{
    if (step == engine::io::Step::Rename)
        throw engine::Error(engine::ErrorCode::Io, "rename refused");
}

// The production index of a table that had none is built under its
// temporary name and renamed into place whole: a kill at any step of the
// build leaves the table without it (and the next writable open without the
// leftover) or with tags that serve every record; a failed rename leaves
// neither file.
TEST_F(IndexStateTest, NewIndexIsInPlaceWholeOrNotAtAll)
{
    const std::string master = dir / "master";
    fs::create_directory(master);
    createCardTable(master + "/CARDS.DBF");
    {
        engine::Table t;
        t.Open(master + "/CARDS.DBF", engine::DriverNsx, true);
        for (int i = 1; i <= 300; ++i)
            appendCard(t, i, nameOf(i), cityOf(i), "");
        t.Commit();
    }
    bool finished = false;
    for (int k = 0; !finished && k < 50; ++k) {
        SCOPED_TRACE("killed before step " + std::to_string(k));
        const std::string work = dir / "work";
        copyFolder(master, work);
        finished = finishedUnlessKilled(k, [&] {
            engine::Table t;
            t.Open(work + "/CARDS.DBF", engine::DriverNsx, true);
            return t.IndexTag("", "NAMES", "NAME") > 0 && t.IndexTag("", "PLACE", "CITY+NAME") > 0;
        });
        bool tagged = false;
        {
            engine::Table t;
            t.Open(work + "/CARDS.DBF", engine::DriverNsx, true);
            tagged = t.TagArea("PLACE") > 0;
        }
        EXPECT_FALSE(fs::exists(work + "/CARDS.NSX.~new"));
        if (tagged)
            expectIndexServesEveryRecord(work + "/CARDS.DBF", false);
        EXPECT_TRUE(tagged || !finished);
        if (HasFailure())
            return;
    }
    EXPECT_TRUE(finished) << "the build never ran to its end";

    const std::string work = dir / "refused";
    copyFolder(master, work);
    engine::Table t;
    t.Open(work + "/CARDS.DBF", engine::DriverNsx, true);
    engine::io::traceHook = throwAtRename;
    EXPECT_EQ(t.IndexTag("", "NAMES", "NAME"), 0);
    engine::io::traceHook = nullptr;
    EXPECT_TRUE(contains(t.LastError(), "rename refused")) << t.LastError();
    EXPECT_FALSE(fs::exists(work + "/CARDS.NSX"));
    EXPECT_FALSE(fs::exists(work + "/CARDS.NSX.~new"));
    EXPECT_EQ(t.TagArea("NAMES"), 0);
    EXPECT_GT(t.IndexTag("", "NAMES", "NAME"), 0) << t.LastError();
}

}  // namespace
