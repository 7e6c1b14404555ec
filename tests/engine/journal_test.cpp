// The rollback journal (<NAME>.DBF.~jnl): what an open does with the files a
// power cut left while committed records were being overwritten, and records
// of an encrypted table that fail authentication.
// A crash is staged by copying the table's files while it is open (what the
// kernel holds), then making of the copied record what a power cut can make
// of it: half old and half new at a sector boundary, all new, or untouched.
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace engine;
using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// Records of 511 bytes: record 2 crosses the sector boundary at byte 1024.
std::vector<FieldDef> wideFields()
{
    return {{"ID", 'C', 10, 0}, {"A", 'C', 250, 0}, {"B", 'C', 250, 0}};
}

void putVersion(Table &t, int id, char v)
{
    t.SetString("ID", std::to_string(id));
    t.SetString("A", std::string(250, v));
    t.SetString("B", std::string(250, v));
}

struct Geometry {
    uint64_t headerLength, recordLength;
};
Geometry geometryOf(const std::string &raw)
{
    return {uint64_t(uint8_t(raw[8]) | uint8_t(raw[9]) << 8), uint64_t(uint8_t(raw[10]) | uint8_t(raw[11]) << 8)};
}

// A table of three committed records (version 'a'); record 2 then edited
// to version 'b' and flushed, the files copied at that moment (the journal
// live) and the table committed. Returns the folder of the copy.
struct Staged {
    std::string committedDbf;  // the table file before the edit
    std::string flushedDbf;    // ... after the flush
    std::string journal;       // the journal after the flush
    Geometry g{};
};

Staged stage(const TempDir &dir, bool encrypted)
{
    const std::string path = dir / "T.DBF";
    Table::Create(path, wideFields());
    Staged st;
    Table t;
    t.Open(path);
    for (int id = 1; id <= 3; ++id) {
        t.Append();
        putVersion(t, id, 'a');
        t.Post();
    }
    t.Commit();
    if (encrypted) {
        EXPECT_TRUE(t.SetPassword("pw"));
        EXPECT_TRUE(t.DbfEncrypt()) << t.LastError();
    }
    st.committedDbf = readFile(path);
    st.g = geometryOf(st.committedDbf);
    t.Go(2);
    t.Edit();
    putVersion(t, 2, 'b');
    t.Post();
    EXPECT_EQ(readFile(path), st.committedDbf) << "an overwrite reached the file before its journal";
    t.Flush();
    st.flushedDbf = readFile(path);
    st.journal = readFile(path + ".~jnl");
    EXPECT_FALSE(st.journal.empty());
    EXPECT_NE(st.flushedDbf, st.committedDbf);
    t.Commit();
    EXPECT_NE(readFile(path + ".~jnl").substr(0, 8), st.journal.substr(0, 8)) << "a commit ends the journal";
    t.Close();
    EXPECT_FALSE(fs::exists(path + ".~jnl")) << "a close removes the journal";
    return st;
}

// Record 2 as a power cut may leave it: from `first`, but from the first
// sector boundary inside it on from `second`.
std::string tear(const Staged &st, const std::string &first, const std::string &second)
{
    std::string out = first;
    const uint64_t start = st.g.headerLength + st.g.recordLength, end = start + st.g.recordLength;
    const uint64_t cut = (start / 512 + 1) * 512;
    EXPECT_LT(cut, end);
    for (uint64_t i = cut; i < end; ++i)
        out[size_t(i)] = second[size_t(i)];
    return out;
}

char versionOf(Table &t, uint32_t recno)
{
    t.Go(recno);
    return t.GetString("A")[0];
}

struct CrashCase {
    const char *name;
    bool encrypted;
    bool readOnly;
    enum { Torn, AllNew, Untouched, JournalTorn } state;
    char want;  // record 2 after the open
};

class JournalRecovery : public ::testing::TestWithParam<CrashCase> {};

TEST_P(JournalRecovery, OpenShowsTheCommittedOrTheWholeNewRecord)
{
    SetKdfLimits(1, 8192);
    const CrashCase &c = GetParam();
    TempDir dir, crash;
    const Staged st = stage(dir, c.encrypted);
    const std::string path = crash / "T.DBF";
    std::string dbf = st.committedDbf, journal = st.journal;
    switch (c.state) {
    case CrashCase::Torn: dbf = tear(st, st.committedDbf, st.flushedDbf); break;
    case CrashCase::AllNew: dbf = st.flushedDbf; break;
    case CrashCase::Untouched: break;
    case CrashCase::JournalTorn:
        journal[journal.size() / 2] ^= 0x55;
        break;
    }
    writeFile(path, dbf);
    writeFile(path + ".~jnl", journal);
    Table t;
    t.Open(path, DriverNsx, false, c.readOnly);
    if (c.encrypted)
        ASSERT_TRUE(t.SetPassword("pw"));
    EXPECT_EQ(versionOf(t, 1), 'a');
    EXPECT_EQ(versionOf(t, 2), c.want);
    EXPECT_EQ(t.GetString("B"), std::string(250, c.want)) << "record 2 is of one version";
    EXPECT_EQ(versionOf(t, 3), 'a');
    t.Close();
    if (c.readOnly) {
        EXPECT_EQ(readFile(path), dbf) << "a read-only open writes nothing";
        EXPECT_TRUE(fs::exists(path + ".~jnl"));
    } else {
        EXPECT_FALSE(fs::exists(path + ".~jnl"));
        Table again;
        again.Open(path, DriverNsx, false, true);
        if (c.encrypted)
            ASSERT_TRUE(again.SetPassword("pw"));
        EXPECT_EQ(versionOf(again, 2), c.want) << "the rollback was written to the table";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalRecovery,
    ::testing::Values(CrashCase{"TornRecordRolledBack", false, false, CrashCase::Torn, 'a'},
                      CrashCase{"TornRecordReadOnly", false, true, CrashCase::Torn, 'a'},
                      CrashCase{"TornEncryptedRecordRolledBack", true, false, CrashCase::Torn, 'a'},
                      CrashCase{"TornEncryptedRecordReadOnly", true, true, CrashCase::Torn, 'a'},
                      // Every overwrite reached the disk whole (the commit was
                      // done, its cut of the journal lost): kept.
                      CrashCase{"AllNewKept", false, false, CrashCase::AllNew, 'b'},
                      CrashCase{"AllNewEncryptedKeptReadOnly", true, true, CrashCase::AllNew, 'b'},
                      // Nothing overwritten yet: rolling back changes nothing.
                      CrashCase{"UntouchedStays", false, false, CrashCase::Untouched, 'a'},
                      // A torn journal: nothing it was to protect was written.
                      CrashCase{"TornJournalDropped", false, false, CrashCase::JournalTorn, 'a'}),
    [](const ::testing::TestParamInfo<CrashCase> &i) { return std::string(i.param.name); });

// A journal never meets the records of a table made anew under its name.
TEST(Journal, LeftBesideANewTableIsDropped)
{
    TempDir dir, crash;
    const Staged st = stage(dir, false);
    const std::string path = crash / "T.DBF";
    writeFile(path, tear(st, st.committedDbf, st.flushedDbf));
    Table::Create(path, wideFields());  // removes the journal of the old table
    EXPECT_FALSE(fs::exists(path + ".~jnl"));
    writeFile(path + ".~jnl", st.journal);  // as if its removal were lost
    Table t;
    t.Open(path);
    EXPECT_EQ(t.RecCount(), 0u);
    t.Append();
    putVersion(t, 7, 'c');
    t.Commit();
    t.Close();
    t.Open(path);
    EXPECT_EQ(t.RecCount(), 1u);
    EXPECT_EQ(versionOf(t, 1), 'c');
}

// Pack replaces the records: the journal of the old ones is gone for good
// before the new files are switched in.
TEST(Journal, PackAndZapLeaveNoJournal)
{
    TempDir dir;
    const std::string path = dir / "T.DBF";
    Table::Create(path, wideFields());
    Table t;
    t.Open(path, DriverNsx, true);
    for (int id = 1; id <= 4; ++id) {
        t.Append();
        putVersion(t, id, 'a');
        t.Post();
    }
    t.Commit();
    t.Go(1);
    t.Delete();
    t.Go(3);
    t.Edit();
    putVersion(t, 3, 'b');
    t.Post();
    t.Flush();  // a live journal
    ASSERT_GT(fs::file_size(path + ".~jnl"), 0u);
    t.Pack();
    EXPECT_TRUE(!fs::exists(path + ".~jnl") || fs::file_size(path + ".~jnl") == 0);
    EXPECT_EQ(t.RecCount(), 3u);
    EXPECT_EQ(versionOf(t, 2), 'b');
    t.Go(1);
    t.Edit();
    putVersion(t, 2, 'c');
    t.Post();
    t.Flush();
    ASSERT_GT(fs::file_size(path + ".~jnl"), 0u);
    t.Zap();
    EXPECT_TRUE(!fs::exists(path + ".~jnl") || fs::file_size(path + ".~jnl") == 0);
    EXPECT_EQ(t.RecCount(), 0u);
}

// A record of an encrypted table that fails authentication (damaged on
// disk) raises Error(Crypto) when read, but the others stay reachable:
// navigation in physical and index order moves past it, Count counts it,
// scans and index builds skip it, and Pack refuses rather than drop it.
TEST(Journal, DamagedEncryptedRecordDoesNotStopNavigation)
{
    SetKdfLimits(1, 8192);
    TempDir dir;
    const std::string path = dir / "S.DBF";
    Table::Create(path, wideFields());
    {
        Table t;
        t.Open(path, DriverNsx, true);
        for (int id = 1; id <= 5; ++id) {
            t.Append();
            putVersion(t, id, char('a' + id));
            t.Post();
        }
        t.Commit();
        ASSERT_TRUE(t.SetPassword("pw"));
        ASSERT_TRUE(t.DbfEncrypt()) << t.LastError();
        ASSERT_GT(t.IndexTag("", "BYA", "A"), 0) << t.LastError();
        t.Close();
    }
    std::string raw = readFile(path);
    const Geometry g = geometryOf(raw);
    raw[size_t(g.headerLength + 2 * g.recordLength + 20)] ^= 0x01;  // record 3
    writeFile(path, raw);

    Table t;
    t.Open(path, DriverNsx, true);
    ASSERT_TRUE(t.SetPassword("pw"));
    std::vector<uint32_t> seen;
    for (t.First(); !t.Eof(); t.Next()) {
        seen.push_back(t.RecNo());
        if (t.RecNo() == 3)
            EXPECT_THROW(t.GetString("A"), Error);
        else
            EXPECT_EQ(t.GetTrimString("ID"), std::to_string(t.RecNo()));
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(t.Count(), 5u);
    try {
        t.Go(3);
        t.GetString("A");
        ADD_FAILURE() << "the damaged record was read";
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), ErrorCode::Crypto);
    }

    // Index order: the tag built before the damage still names record 3.
    t.SetOrder(t.TagArea("BYA"));
    seen.clear();
    for (t.First(); !t.Eof(); t.Next())
        seen.push_back(t.RecNo());
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    t.Go(3);
    t.Next();
    EXPECT_EQ(t.RecNo(), 4u);
    EXPECT_EQ(t.RowOf(3), 2);

    std::vector<uint32_t> scanned;
    t.ScanRecords([&](uint32_t r, std::string_view) {
        scanned.push_back(r);
        return true;
    });
    EXPECT_EQ(scanned, (std::vector<uint32_t>{1, 2, 4, 5}));
    const int order = t.IndexTag("", "BYB", "B");
    ASSERT_GT(order, 0) << t.LastError();
    t.SetOrder(order);
    seen.clear();
    for (t.First(); !t.Eof(); t.Next())
        seen.push_back(t.RecNo());
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 4, 5}));

    EXPECT_THROW(t.Pack(), Error);
    EXPECT_EQ(t.RecCount(), 5u);
}

// The journal is the writer's: a program that only reads the table (a child
// process here, with the table open all along) does not keep the next writer
// from rolling back what a crash tore, nor does a reader that opens beside a
// writer at work take or change the writer's journal.
TEST(Journal, WriterRecoversWhileAnotherProgramReads)
{
    TempDir dir, crash;
    const Staged st = stage(dir, false);
    const std::string path = crash / "T.DBF";
    writeFile(path, tear(st, st.committedDbf, st.flushedDbf));
    writeFile(path + ".~jnl", st.journal);

    int ask[2], answer[2];
    ASSERT_EQ(::pipe(ask), 0);
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        ::close(ask[1]);
        ::close(answer[0]);
        Table r;
        r.Open(path, DriverNsx, false, true);
        char ok = versionOf(r, 2) == 'a' && r.GetString("B") == std::string(250, 'a') ? 1 : 0;
        char go = 0;
        if (::write(answer[1], &ok, 1) != 1 || ::read(ask[0], &go, 1) != 1)
            ::_exit(1);
        Table again;  // opened beside the writer
        again.Open(path, DriverNsx, false, true);
        ok = 1;
        ::_exit(::write(answer[1], &ok, 1) == 1 ? 0 : 1);
    }
    ::close(ask[0]);
    ::close(answer[1]);
    struct Closer {
        int a, b;
        ~Closer() { ::close(a), ::close(b); }
    } closer{ask[1], answer[0]};
    char readerSaw = 0;
    ASSERT_EQ(::read(answer[0], &readerSaw, 1), 1);
    EXPECT_EQ(readerSaw, 1) << "the reader saw the torn record";

    Table t;
    t.Open(path);
    EXPECT_EQ(versionOf(t, 2), 'a');
    EXPECT_EQ(t.GetString("B"), std::string(250, 'a')) << "record 2 is of one version";
    EXPECT_FALSE(fs::exists(path + ".~jnl"));
    t.Go(2);
    t.Edit();
    putVersion(t, 2, 'c');
    t.Post();
    t.Flush();  // a live journal of this writer
    const std::string live = readFile(path + ".~jnl");
    ASSERT_FALSE(live.empty());
    const char go = 1;
    ASSERT_EQ(::write(ask[1], &go, 1), 1);
    ASSERT_EQ(::read(answer[0], &readerSaw, 1), 1);
    int status = -1;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(path + ".~jnl"), live) << "a reader touched the writer's journal";
    t.Commit();
    EXPECT_EQ(versionOf(t, 2), 'c');
}

}  // namespace
