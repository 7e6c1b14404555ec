// A card file's production index after damage and crashes, seen through the
// table: a torn header copy, and an index left unclean by a killed writer and
// then opened read-only. Either way the tags are still there and Seek finds
// every record; a read-only open never writes the table's folder.
#include "engine/table.h"

#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace enginetest;

namespace {

const std::string kPassword = "\xBE\xCF\xC8\xA3";  // 암호

// The index file's header copies are pages 0 and 1 (8 KB each); each holds
// its generation (64-bit, little-endian) at byte 96 and its state at byte 16
// (0 clean, 1 in use). The newer copy is the one with the higher generation.
constexpr size_t kPage = 8192;

uint64_t le64(const std::string &b, size_t at)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

size_t newestCopy(const std::string &nsx)
{
    return le64(nsx, kPage + 96) > le64(nsx, 96) ? 1 : 0;
}

uint32_t newestState(const std::string &nsx)
{
    return uint8_t(nsx[newestCopy(nsx) * kPage + 16]);
}

std::string nameOf(int i)
{
    // Korean and Latin names, several sharing a prefix.
    return (i % 3 ? kHong : kGanada) + " " + std::to_string(i * 7919 % 1000) + "-" + std::to_string(i);
}

std::string cityOf(int i) { return i % 2 ? kHangul : "Seoul"; }

// A card file of n records with two tags (NAMES on NAME, PLACE on CITY+NAME).
void makeCardFile(const std::string &path, int n, bool encrypted)
{
    createCardTable(path);
    engine::Table t;
    t.Open(path, engine::DriverNsx, true);
    for (int i = 1; i <= n; ++i)
        appendCard(t, i, nameOf(i), cityOf(i), i % 5 ? "" : "memo " + std::to_string(i));
    t.Commit();
    if (encrypted) {
        ASSERT_TRUE(t.SetPassword(kPassword));
        ASSERT_TRUE(t.DbfEncrypt()) << t.LastError();
    }
    ASSERT_GT(t.IndexTag("", "NAMES", "NAME"), 0) << t.LastError();
    ASSERT_GT(t.IndexTag("", "PLACE", "CITY+NAME"), 0) << t.LastError();
    t.Close();
}

// Opens the card file and checks that both tags are there and that Seek
// finds every record, by NAME and by CITY+NAME.
void expectEveryRecordFound(const std::string &path, bool readOnly, bool encrypted)
{
    engine::Table t;
    t.Open(path, engine::DriverNsx, false, readOnly);
    if (encrypted) {
        ASSERT_TRUE(t.SetPassword(kPassword));
    }
    const int names = t.TagArea("NAMES"), place = t.TagArea("PLACE");
    ASSERT_GT(names, 0) << "tag NAMES lost";
    ASSERT_GT(place, 0) << "tag PLACE lost";
    EXPECT_EQ(t.IndexKey(place), "CITY+NAME");
    std::vector<std::pair<std::string, std::string>> recs;  // (NAME, CITY) by record number
    for (t.First(); !t.Eof(); t.Next())
        recs.emplace_back(t.GetString("NAME"), t.GetString("CITY"));
    ASSERT_EQ(recs.size(), t.RecCount());
    t.SetOrder(names);
    EXPECT_EQ(t.Count(), recs.size());
    int misses = 0;
    for (uint32_t r = 1; r <= recs.size(); ++r) {
        if (!t.Seek(recs[r - 1].first) || t.RecNo() != r)
            ++misses;
    }
    t.SetOrder(place);
    EXPECT_EQ(t.Count(), recs.size());
    for (uint32_t r = 1; r <= recs.size(); ++r) {
        if (!t.Seek(recs[r - 1].second + recs[r - 1].first) || t.RecNo() != r)
            ++misses;
    }
    EXPECT_EQ(misses, 0) << "of " << 2 * recs.size() << " seeks";
}

// The files of a folder with their contents.
std::map<std::string, std::string> folder(const std::string &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = readFile(e.path().string());
    return files;
}

class IndexRecoveryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_GE(sodium_init(), 0);
        engine::SetKdfLimits(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
    }
    TempDir dir;
};

// A power cut while a header copy is written leaves part of it on disk. The
// other copy is taken; the tags and every record's keys come back.
TEST_F(IndexRecoveryTest, TornHeaderCopyKeepsTheTags)
{
    const std::string master = dir / "master";
    fs::create_directory(master);
    makeCardFile(master + "/CARDS.DBF", 400, false);
    const std::string nsx = readFile(master + "/CARDS.NSX");
    ASSERT_GE(nsx.size(), 3 * kPage);
    ASSERT_EQ(newestState(nsx), 0u) << "closed cleanly";

    struct Case {
        const char *name;
        size_t offset;  // inside the newest copy
        size_t length;
        bool garbage;   // else zeros
    };
    const Case cases[] = {
        {"magic zeroed", 0, 512, false},
        {"first sector garbage", 0, 4096, true},
        {"second half zeroed (torn at 4 KB)", 4096, 4096, false},
        {"tag directory garbage", 128 + 256 + 10, 300, true},
        {"generation and state garbage", 16, 96, true},
        {"checksum zeroed", kPage - 4, 4, false},
        {"whole copy zeroed", 0, kPage, false},
    };
    std::mt19937 rng(11);
    for (const Case &c : cases) {
        for (bool readOnly : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (readOnly ? ", read-only" : ", writable"));
            const std::string caseDir = dir / (std::string(c.name) + (readOnly ? " ro" : " rw"));
            fs::copy(master, caseDir);
            std::string torn = nsx;
            const size_t at = newestCopy(nsx) * kPage + c.offset;
            for (size_t i = 0; i < c.length; ++i)
                torn[at + i] = c.garbage ? char(rng()) : '\0';
            writeFile(caseDir + "/CARDS.NSX", torn);
            const auto before = folder(caseDir);
            expectEveryRecordFound(caseDir + "/CARDS.DBF", readOnly, false);
            if (readOnly) {
                EXPECT_TRUE(folder(caseDir) == before) << "a read-only open changed the folder";
            } else {
                expectEveryRecordFound(caseDir + "/CARDS.DBF", true, false);  // and it was written back whole
            }
        }
    }
}

// A writer killed in the middle of an indexed append or edit leaves the index
// "in use". A read-only open rebuilds it aside: Seek finds every record, and
// the table's folder stays as the crash left it.
TEST_F(IndexRecoveryTest, ReadOnlyOpenOfAnUncleanIndexFindsEveryRecord)
{
    struct Case {
        const char *name;
        bool encrypted;
        bool append;  // else an edit that changes the key
    };
    for (const Case &c : {Case{"plain, append", false, true}, Case{"plain, edit", false, false},
                          Case{"encrypted, edit", true, false}}) {
        SCOPED_TRACE(c.name);
        const std::string caseDir = dir / c.name;
        fs::create_directory(caseDir);
        const std::string path = caseDir + "/CARDS.DBF";
        makeCardFile(path, 300, c.encrypted);

        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                engine::Table t;
                t.Open(path, engine::DriverNsx, true);
                if (c.encrypted && !t.SetPassword(kPassword))
                    _exit(2);
                if (c.append) {
                    appendCard(t, 301, nameOf(301), cityOf(301), "");
                } else {
                    t.SetOrder(t.TagArea("NAMES"));
                    if (!t.Seek(nameOf(150)))
                        _exit(3);
                    t.Edit();
                    t.SetString("NAME", "ZZ " + nameOf(150));
                    t.Post();
                }
                ::raise(SIGKILL);  // with the table still open
            } catch (...) {
                _exit(4);
            }
            _exit(5);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped with " << WEXITSTATUS(status);
        // Post marked the index "in use" before anything of the change was
        // written; the record itself may or may not have reached the file.
        EXPECT_EQ(newestState(readFile(caseDir + "/CARDS.NSX")), 1u);
        const auto before = folder(caseDir);
        expectEveryRecordFound(path, true, c.encrypted);
        EXPECT_TRUE(folder(caseDir) == before) << "a read-only open changed the folder";
        // A writable open afterwards rebuilds the file itself and finds the same.
        expectEveryRecordFound(path, false, c.encrypted);
    }
}

// A standalone index of an encrypted table opened before the password: its
// trees wait for the key, and SetPassword builds them sealed, read-only (in a
// private copy) as well as writable; no key ever reaches the file in plain.
TEST_F(IndexRecoveryTest, IndexOpenedBeforeThePasswordIsBuiltSealed)
{
    const std::string path = dir / "CARDS.DBF";
    const std::string idx = dir / "BYNAME.IDX";
    makeCardFile(path, 50, true);
    {
        engine::Table t;
        t.Open(path, engine::DriverNsx, true);
        ASSERT_TRUE(t.SetPassword(kPassword));
        ASSERT_GT(t.Index(idx, "NAME"), 0) << t.LastError();
    }
    ASSERT_FALSE(contains(readFile(idx), nameOf(7)));
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        engine::Table t;
        t.Open(path, engine::DriverNsx, false, readOnly);
        ASSERT_TRUE(t.IndexOpen(idx)) << t.LastError();
        ASSERT_TRUE(t.SetPassword(kPassword));
        t.SetOrder(t.OrderCount());
        int misses = 0;
        for (int i = 1; i <= 50; ++i)
            misses += !(t.Seek(nameOf(i)) && t.RecNo() == uint32_t(i));
        EXPECT_EQ(misses, 0);
        t.Close();
        EXPECT_FALSE(contains(readFile(idx), nameOf(7))) << "a key in plain text";
    }
}

}  // namespace
