// Index files: B+tree contents checked against std::set, persistence,
// foreign and damaged files, crash detection, byte order of Korean keys.
#include "engine/index.h"

#include "engine/crypto.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using engine::IndexError;
using engine::IndexFile;
using engine::IndexTagInfo;
namespace fs = std::filesystem;

namespace {

using Entry = std::pair<std::string, uint32_t>;
using Oracle = std::set<Entry>;  // std::string compares as unsigned bytes

class IndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/ordalin_index_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const std::string &name) const { return (fs::path(dir) / name).string(); }

    fs::path dir;
};

std::string pad(std::string s, size_t len)
{
    s.resize(len, ' ');
    return s;
}

std::string randomKey(std::mt19937 &rng, size_t keyLength, const std::string &alphabet, size_t maxChars)
{
    std::uniform_int_distribution<size_t> len(0, std::min(keyLength, maxChars));
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string k(len(rng), ' ');
    for (char &c : k)
        c = alphabet[pick(rng)];
    return pad(k, keyLength);
}

std::vector<Entry> walkForward(const IndexFile &f, int tag)
{
    std::vector<Entry> out;
    auto c = f.cursor(tag);
    for (bool ok = c.first(); ok; ok = c.next())
        out.emplace_back(std::string(c.key()), c.recno());
    return out;
}

std::vector<Entry> walkBackward(const IndexFile &f, int tag)
{
    std::vector<Entry> out;
    auto c = f.cursor(tag);
    for (bool ok = c.last(); ok; ok = c.prev())
        out.emplace_back(std::string(c.key()), c.recno());
    return {out.rbegin(), out.rend()};
}

// Full comparison of one tag with the oracle: both directions, count,
// positions, and prefix seeks.
void expectSame(const IndexFile &f, int tag, const Oracle &oracle, std::mt19937 &rng, const std::string &alphabet)
{
    const std::vector<Entry> want(oracle.begin(), oracle.end());
    ASSERT_EQ(f.count(tag), want.size());
    ASSERT_EQ(walkForward(f, tag), want);
    ASSERT_EQ(walkBackward(f, tag), want);
    if (want.empty())
        return;
    const size_t keyLength = want.front().first.size();
    auto c = f.cursor(tag);
    std::uniform_int_distribution<size_t> any(0, want.size() - 1);
    for (int i = 0; i < 40; ++i) {
        const size_t pos = any(rng);
        ASSERT_TRUE(c.seekPosition(pos));
        ASSERT_EQ(Entry(std::string(c.key()), c.recno()), want[pos]);
        ASSERT_EQ(c.position(), pos);
    }
    EXPECT_FALSE(c.seekPosition(want.size()));
    for (int i = 0; i < 60; ++i) {
        // Prefixes of existing keys, and random ones that mostly miss.
        std::string prefix = i % 2 ? want[any(rng)].first.substr(0, 1 + rng() % keyLength)
                                   : randomKey(rng, keyLength, alphabet, 3).substr(0, 1 + rng() % 3);
        auto it = oracle.lower_bound(Entry(prefix, 0));
        const bool hit = it != oracle.end() && it->first.compare(0, prefix.size(), prefix) == 0;
        ASSERT_EQ(c.seek(prefix), hit) << prefix;
        if (it == oracle.end()) {
            EXPECT_FALSE(c.valid());
        } else {
            ASSERT_TRUE(c.valid());
            EXPECT_EQ(Entry(std::string(c.key()), c.recno()), *it) << "seek must land on the first match";
        }
    }
}

struct RandomCase {
    const char *name;
    uint16_t keyLength;
    std::string alphabet;
    size_t maxChars;
    int operations;
    bool ascendingRecnos;  // appends at the right edge, as a growing table does
};

}  // namespace

// Random inserts and erases, bulk rebuilds and reopening after flush, all
// checked against a std::set. Long keys make a deep tree with few entries per
// page; a small alphabet gives many equal keys ordered by record number.
TEST_F(IndexTest, RandomOperationsMatchOracle)
{
    const std::string korean = "\xB0\xA1\xB3\xAA\xB4\xD9\xC8\xAB\xB1\xE6";  // 가 나 다 홍 길 as bytes
    const RandomCase cases[] = {
        {"short keys, many duplicates", 4, "ab", 4, 30000, false},
        {"mixed bytes", 20, "AZaz09 ~\x7f\x80\xff" + korean, 8, 8000, false},
        {"longest keys", IndexFile::kMaxKeyLength, "xyz", 3, 3000, false},
        {"ascending appends", 10, "abcdef", 10, 20000, true},
    };
    for (const RandomCase &rc : cases) {
        SCOPED_TRACE(rc.name);
        std::mt19937 rng(1234);
        const std::string path = file(std::string("rand") + std::to_string(rc.keyLength) + ".idx");
        auto f = IndexFile::create(path);
        const int tag = f->buildTag({"T", "NAME", rc.keyLength}, {});
        Oracle oracle;
        uint32_t nextRecno = 1;
        for (int op = 1; op <= rc.operations; ++op) {
            const unsigned r = rng() % 100;
            if (r < 60 || oracle.empty()) {
                const uint32_t recno = rc.ascendingRecnos ? nextRecno++ : uint32_t(1 + rng() % 500);
                const std::string key = randomKey(rng, rc.keyLength, rc.alphabet, rc.maxChars);
                f->insert(tag, key, recno);
                oracle.emplace(key, recno);
            } else if (r < 97) {
                auto it = oracle.begin();
                std::advance(it, rng() % oracle.size());
                ASSERT_TRUE(f->erase(tag, it->first, it->second));
                oracle.erase(it);
                ASSERT_FALSE(f->erase(tag, pad("nope", rc.keyLength), 999999));
            } else if (r < 98) {
                // Rebuild in bulk from the oracle's entries, shuffled and with duplicates.
                std::vector<Entry> all(oracle.begin(), oracle.end());
                all.insert(all.end(), oracle.begin(), oracle.end());
                std::shuffle(all.begin(), all.end(), rng);
                for (auto &e : all)
                    e.first.resize(e.first.find_last_not_of(' ') + 1);  // the file pads short keys
                ASSERT_EQ(f->buildTag({"t", "NAME", rc.keyLength}, std::move(all)), tag);
            } else {
                f->flush(op % 2 == 0);
                f.reset();
                f = IndexFile::open(path, false);
                ASSERT_TRUE(f);
                ASSERT_FALSE(f->needsRebuild());
            }
            if (op % 1000 == 0)
                expectSame(*f, tag, oracle, rng, rc.alphabet);
        }
        expectSame(*f, tag, oracle, rng, rc.alphabet);
        // Erasing everything leaves an empty, usable tag.
        for (const Entry &e : oracle)
            ASSERT_TRUE(f->erase(tag, e.first, e.second));
        oracle.clear();
        expectSame(*f, tag, oracle, rng, rc.alphabet);
        f->insert(tag, pad("again", rc.keyLength), 1);
        EXPECT_EQ(f->count(tag), 1u);
    }
}

TEST_F(IndexTest, CursorKeepsItsPlaceWhileTheTagChanges)
{
    auto f = IndexFile::create(file("c.idx"));
    std::vector<Entry> entries;
    for (uint32_t i = 1; i <= 2000; ++i)
        entries.emplace_back(std::to_string(10000 + i * 2), i);
    const int tag = f->buildTag({"N", "NUM", 5}, entries);
    auto c = f->cursor(tag);
    ASSERT_TRUE(c.seek("11000"));
    EXPECT_EQ(c.recno(), 500u);
    // The current entry goes away: next lands on the one after it.
    ASSERT_TRUE(f->erase(tag, "11000", 500));
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.key(), "11002");
    // Entries added around the cursor (with page splits) are seen in order.
    for (uint32_t i = 0; i < 300; ++i)
        f->insert(tag, "11001", 3000 + i);
    ASSERT_TRUE(c.prev());
    EXPECT_EQ(c.key(), "11001");
    EXPECT_EQ(c.recno(), 3299u);
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.key(), "11002");
    // Everything after the cursor erased: prev still finds the entry before it.
    auto d = f->cursor(tag);
    ASSERT_TRUE(d.seek("14000"));
    ASSERT_TRUE(f->erase(tag, "14000", 2000));
    ASSERT_TRUE(d.prev());
    EXPECT_EQ(d.key(), "13998");
    EXPECT_FALSE(d.seek("99"));
    EXPECT_FALSE(d.valid());
    EXPECT_FALSE(d.next());
}

TEST_F(IndexTest, TagsPersistAndAreManagedByName)
{
    const std::string path = file("multi.nsx");
    {
        auto f = IndexFile::create(path);
        f->buildTag({"title", "TITLE", 30}, {{"B", 2}, {"A", 1}, {"C", 3}});
        f->buildTag({"hisfile", "HISFILE+TITLE", 60}, {{"x", 1}});
        f->buildTag({"gone", "X", 1}, {{"q", 1}});
        EXPECT_EQ(f->findTag("TITLE"), 0);
        EXPECT_EQ(f->findTag("HisFile"), 1);
        EXPECT_EQ(f->findTag("titl"), -1);
        // Same name, other case: replaces the tag in place.
        EXPECT_EQ(f->buildTag({"TITLE", "TITLE", 30}, {{"Z", 9}, {"Y", 8}}), 0);
        f->removeTag(f->findTag("gone"));
        EXPECT_THROW(f->insert(1, std::string(61, 'k'), 1), IndexError);
        f->flush(true);
    }
    auto f = IndexFile::open(path, true);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->tags().size(), 2u);
    EXPECT_EQ(f->tags()[0].name, "TITLE");
    EXPECT_EQ(f->tags()[1].expression, "HISFILE+TITLE");
    EXPECT_EQ(f->tags()[1].keyLength, 60);
    EXPECT_EQ(walkForward(*f, 0), (std::vector<Entry>{{pad("Y", 30), 8}, {pad("Z", 30), 9}}));
    EXPECT_EQ(walkForward(*f, 1), (std::vector<Entry>{{pad("x", 60), 1}}));
    EXPECT_THROW(f->insert(0, "A", 1), IndexError) << "read-only";
}

// Every page of a plain file carries the CRC-32 of its bytes (the field
// itself taken as zero), as the file format has it: computed here bit by
// bit, apart from the engine's own fast ways.
TEST_F(IndexTest, PagesCarryTheCrc32OfTheirBytes)
{
    const std::string path = file("crc.nsx");
    {
        auto f = IndexFile::create(path);
        std::vector<Entry> e;
        for (uint32_t i = 1; i <= 20000; ++i)
            e.emplace_back("key " + std::to_string(i * 7919 % 20011), i);
        f->buildTag({"K", "K", 17}, e);
        f->flush(true);
    }
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto crcOf = [](std::string page, size_t crcAt) {
        std::memset(page.data() + crcAt, 0, 4);
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : page) {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    auto stored = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);  // little-endian, as written on this machine
        return v;
    };
    constexpr size_t kPage = 8192, kBody = kPage - engine::crypto::kSealOverhead;
    ASSERT_GT(bytes.size(), 20 * kPage);
    ASSERT_EQ(bytes.size() % kPage, 0u);
    EXPECT_EQ(stored(kPage - 4), crcOf(bytes.substr(0, kPage), kPage - 4));  // the first header copy
    for (size_t at = 2 * kPage; at < bytes.size(); at += kPage)
        ASSERT_EQ(stored(at + 12), crcOf(bytes.substr(at, kBody), 12)) << "page " << at / kPage;
}

TEST_F(IndexTest, ForeignOrDamagedFilesAreNotOpened)
{
    const std::string good = file("good.nsx");
    {
        auto f = IndexFile::create(good);
        std::vector<Entry> e;
        for (uint32_t i = 1; i <= 5000; ++i)
            e.emplace_back("k" + std::to_string(i), i);
        f->buildTag({"K", "K", 10}, e);
        f->flush(false);
    }
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 16384u);
    auto write = [&](const std::string &name, const std::string &content) {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    };
    std::string flipped = bytes;
    flipped[300] ^= 0x40;  // inside the tag directory of both header copies
    flipped[8192 + 300] ^= 0x40;
    std::string dbase(8192, ' ');
    dbase[0] = 0x03;  // what a dBASE table or another program's index starts with
    std::mt19937 rng(7);
    std::string noise(3 * 8192, '\0');
    for (char &c : noise)
        c = char(rng());

    EXPECT_EQ(IndexFile::open(file("missing.nsx"), false), nullptr);
    EXPECT_EQ(IndexFile::open(write("empty.nsx", ""), false), nullptr);
    EXPECT_EQ(IndexFile::open(write("dbase.cdx", dbase), false), nullptr);
    EXPECT_EQ(IndexFile::open(write("noise.nsx", noise), false), nullptr);
    EXPECT_EQ(IndexFile::open(write("flipped.nsx", flipped), false), nullptr);
    EXPECT_EQ(IndexFile::open(dir.string(), true), nullptr);
    // Cut short: the header survives, so the tag list does; the tree is rebuilt.
    {
        auto cut = IndexFile::open(write("short.nsx", bytes.substr(0, bytes.size() - 8192)), false);
        ASSERT_TRUE(cut);
        EXPECT_TRUE(cut->needsRebuild());
        ASSERT_EQ(cut->tags().size(), 1u);
        EXPECT_EQ(cut->tags()[0].expression, "K");
        EXPECT_EQ(cut->count(0), 0u);
    }

    // A damaged data page is found when it is read: an error, never a wrong
    // answer; and the file is left to be rebuilt at the next open, its tags kept.
    std::string badPage = bytes;
    badPage[2 * 8192 + 100] ^= 0x01;  // the first page after the two header copies
    auto f = IndexFile::open(write("badpage.nsx", badPage), false);
    ASSERT_TRUE(f);
    EXPECT_THROW(walkForward(*f, 0), IndexError);
    f->flush(true);
    f = IndexFile::open(file("badpage.nsx"), false);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->needsRebuild());
    ASSERT_EQ(f->tags().size(), 1u);
    EXPECT_EQ(f->count(0), 0u);

    // create() replaces whatever was there.
    auto g = IndexFile::create(file("noise.nsx"));
    EXPECT_TRUE(g->tags().empty());
}

// What a crash leaves on disk is the file as it stands while the index is
// open: copied aside at chosen moments, it must open clean or as needing a
// rebuild, never with wrong contents.
TEST_F(IndexTest, UnflushedChangesAreDetectedAfterACrash)
{
    const std::string path = file("crash.nsx");
    auto snapshot = [&](const std::string &name) {
        fs::copy_file(path, file(name), fs::copy_options::overwrite_existing);
        return IndexFile::open(file(name), false);
    };
    auto f = IndexFile::create(path);
    std::vector<Entry> e;
    for (uint32_t i = 1; i <= 3000; ++i)
        e.emplace_back("key" + std::to_string(i), i);
    const int a = f->buildTag({"A", "NAME", 20}, e);
    // Long keys so that many pages change and some are written out early.
    const int b = f->buildTag({"B", "NAME+MEMO", IndexFile::kMaxKeyLength}, {});
    f->flush(true);

    auto clean = snapshot("clean.nsx");
    ASSERT_TRUE(clean);
    EXPECT_FALSE(clean->needsRebuild());
    EXPECT_EQ(clean->count(a), 3000u);

    for (uint32_t i = 1; i <= 30000; ++i)
        f->insert(b, "long" + std::to_string(i), i);
    f->insert(a, "key0", 9999);

    auto crashed = snapshot("crashed.nsx");
    ASSERT_TRUE(crashed);
    EXPECT_TRUE(crashed->needsRebuild());
    ASSERT_EQ(crashed->tags().size(), 2u);
    EXPECT_EQ(crashed->tags()[1].expression, "NAME+MEMO");
    EXPECT_EQ(crashed->count(a), 0u) << "an untrusted tree reads as empty";
    EXPECT_FALSE(crashed->cursor(a).first());
    // Rebuilding tag A only: B is still marked, also after a reopen.
    crashed->buildTag(crashed->tags()[0], e);
    EXPECT_TRUE(crashed->needsRebuild());
    crashed->flush(false);
    crashed.reset();
    crashed = IndexFile::open(file("crashed.nsx"), false);
    ASSERT_TRUE(crashed);
    EXPECT_TRUE(crashed->needsRebuild());
    EXPECT_EQ(crashed->count(a), 3000u);
    crashed->buildTag(crashed->tags()[1], {{"x", 1}});
    EXPECT_FALSE(crashed->needsRebuild());

    f->flush(false);
    auto after = snapshot("after.nsx");
    // A caller about to replace the table under the index marks it first.
    f->markChanging();
    auto replacing = snapshot("replacing.nsx");
    ASSERT_TRUE(replacing);
    EXPECT_TRUE(replacing->needsRebuild());
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->needsRebuild());
    EXPECT_EQ(after->count(a), 3001u);
    EXPECT_EQ(after->count(b), 30000u);
    auto c = after->cursor(b);
    ASSERT_TRUE(c.seek("long29999"));
    EXPECT_EQ(c.recno(), 29999u);
    EXPECT_EQ(walkForward(*after, a), walkForward(*f, a));
    EXPECT_EQ(walkForward(*after, b), walkForward(*f, b));
}

// The header has two copies (pages 0 and 1), written alternately; the valid
// one with the higher generation (64-bit at byte 96) is taken. A write torn
// by a power cut spoils one copy only: a torn "in use" mark falls back to the
// clean header before it (trees kept), a torn clean mark to the "in use" one
// (tags kept, trees rebuilt), and the next header goes over the torn copy.
TEST_F(IndexTest, TornHeaderCopyFallsBackToTheOther)
{
    constexpr size_t kPage = 8192;
    auto readAll = [](const std::string &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto newest = [](const std::string &b) {
        uint64_t g[2] = {0, 0};
        for (size_t c = 0; c < 2; ++c)
            for (int i = 7; i >= 0; --i)
                g[c] = g[c] << 8 | uint8_t(b[c * kPage + 96 + size_t(i)]);
        return g[1] > g[0] ? size_t(1) : size_t(0);
    };
    // Copies the file aside with part of one header copy overwritten.
    auto tornCopy = [&](const std::string &from, const std::string &name, bool newestCopy) {
        std::string b = readAll(from);
        const size_t copy = newestCopy ? newest(b) : 1 - newest(b);
        std::fill(b.begin() + long(copy * kPage + 2048), b.begin() + long(copy * kPage + 6144), '\xA5');
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << b;
        return file(name);
    };
    const std::string path = file("torn.nsx");
    std::vector<Entry> e;
    for (uint32_t i = 1; i <= 4000; ++i)
        e.emplace_back("key" + std::to_string(i), i);
    auto f = IndexFile::create(path);
    f->buildTag({"A", "NAME", 20}, e);
    f->flush(true);
    const std::vector<Entry> all = walkForward(*f, 0);

    struct Case {
        const char *name;
        bool markFirst;   // the newest copy is the "in use" mark of a change just begun
        bool tearNewest;  // else the older copy
        bool rebuild;     // what open() then finds
    };
    for (const Case &c : {Case{"torn 'in use' mark", true, true, false}, Case{"torn clean mark", false, true, true},
                          Case{"older copy torn", false, false, false}}) {
        SCOPED_TRACE(c.name);
        if (c.markFirst)
            f->markChanging();
        const std::string torn = tornCopy(path, std::string(c.name) + ".nsx", c.tearNewest);
        f->flush(true);
        auto g = IndexFile::open(torn, false);
        ASSERT_TRUE(g);
        ASSERT_EQ(g->tags().size(), 1u);
        EXPECT_EQ(g->tags()[0].expression, "NAME");
        EXPECT_EQ(g->needsRebuild(), c.rebuild);
        EXPECT_EQ(walkForward(*g, 0), c.rebuild ? std::vector<Entry>{} : all);
        // The next header goes over the damaged copy, never over the one taken:
        // with the newest copy now torn as well, the file still opens the same.
        g->markChanging();
        const std::string again = tornCopy(torn, std::string(c.name) + " again.nsx", true);
        g.reset();
        auto h = IndexFile::open(again, true);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->needsRebuild(), c.rebuild);
        EXPECT_EQ(walkForward(*h, 0), c.rebuild ? std::vector<Entry>{} : all);
    }

    // A tag added by a change that did not finish is on the list on disk,
    // waiting for its rebuild.
    f->buildTag({"B", "CITY", 10}, {{"x", 1}, {"y", 2}});
    fs::copy_file(path, file("newtag.nsx"));
    auto n = IndexFile::open(file("newtag.nsx"), false);
    ASSERT_TRUE(n);
    ASSERT_EQ(n->findTag("B"), 1);
    EXPECT_EQ(n->tags()[1].expression, "CITY");
    EXPECT_TRUE(n->needsRebuild());
}

// Read-only, an index that needs a rebuild is rebuilt in a private copy: the
// file itself is never written, and what was not stale stays readable.
TEST_F(IndexTest, ReadOnlyRebuildLeavesTheFileAlone)
{
    const std::string path = file("ro.nsx");
    auto readAll = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<Entry> a, b;
    for (uint32_t i = 1; i <= 3000; ++i) {
        a.emplace_back("a" + std::to_string(i), i);
        b.emplace_back("b" + std::to_string(i % 97), i);
    }
    {
        auto f = IndexFile::create(path);
        f->buildTag({"A", "A", 12}, a);
        f->buildTag({"B", "B", 12}, b);
        f->flush(true);
        f->restart(nullptr);            // what a crash in the middle of a rebuild leaves:
        f->buildTag(f->tags()[0], a);   // A rebuilt, B still stale
        f->flush(true);
    }
    const std::string before = readAll();
    auto f = IndexFile::open(path, true);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->readOnly());
    EXPECT_TRUE(f->needsRebuild());
    EXPECT_EQ(f->count(0), a.size()) << "tag A was not stale";
    f->buildTag(f->tags()[1], b);
    EXPECT_FALSE(f->needsRebuild());
    EXPECT_EQ(walkForward(*f, 0).size(), a.size());
    EXPECT_EQ(walkForward(*f, 1).size(), b.size());
    f->flush(true);
    f.reset();
    EXPECT_EQ(readAll(), before) << "the file was written";
}

// Korean keys in CP949 order by their bytes: ASCII first, then the two-byte
// characters in code order; a one-byte prefix finds the first of them.
TEST_F(IndexTest, KoreanKeysOrderByBytes)
{
    const std::string ga = "\xB0\xA1", na = "\xB3\xAA", hong = "\xC8\xAB", gil = "\xB1\xE6";
    const std::vector<Entry> in = {
        {hong + gil + "\xB5\xBF", 1}, {na, 2}, {ga + na, 3}, {"Zebra", 4}, {ga, 5}, {"apple", 6}, {ga, 0}, {"", 7},
    };
    auto f = IndexFile::create(file("ko.nsx"));
    const int tag = f->buildTag({"NAME", "NAME", 10}, in);
    std::vector<std::string> keys;
    for (const Entry &e : walkForward(*f, tag))
        keys.push_back(e.first.substr(0, e.first.find_last_not_of(' ') + 1) + "#" + std::to_string(e.second));
    EXPECT_EQ(keys, (std::vector<std::string>{"#7", "Zebra#4", "apple#6", ga + "#0", ga + "#5", ga + na + "#3",
                                              na + "#2", hong + gil + "\xB5\xBF#1"}));
    auto c = f->cursor(tag);
    ASSERT_TRUE(c.seek("\xB0"));
    EXPECT_EQ(c.recno(), 0u);
    ASSERT_TRUE(c.seek(ga + na));
    EXPECT_EQ(c.recno(), 3u);
    EXPECT_FALSE(c.seek("\xB2"));
    ASSERT_TRUE(c.valid());
    EXPECT_EQ(c.recno(), 2u) << "a miss stands on the next key";
    EXPECT_FALSE(c.seek("\xFF"));
    EXPECT_FALSE(c.valid());
    EXPECT_FALSE(c.seek(std::string(11, ' '))) << "longer than the key never matches";
    ASSERT_TRUE(c.seekEntry(ga, 5));
    EXPECT_EQ(c.position(), 4u);
}

// A bulk build orders its entries through eight bytes at a time: keys that
// agree for many of those steps, or entirely (then by record number, or
// given twice), keys of every byte value and of lengths that are not a
// multiple of eight all come out in byte order, each (key, recno) once.
TEST_F(IndexTest, BulkBuildOrdersEveryEntryOnce)
{
    struct Case {
        const char *name;
        uint16_t keyLength;
        std::function<Entry(std::mt19937 &)> make;
    };
    auto bytes = [](std::mt19937 &rng, size_t n, unsigned low, unsigned high) {
        std::string s(n, ' ');
        for (char &c : s)
            c = char(low + rng() % (high - low + 1));
        return s;
    };
    const std::string shared = "\xB0\xA1\xB3\xAA common beginning, longer than sixteen bytes ";
    const Case cases[] = {
        {"every byte value", 13, [&](std::mt19937 &rng) { return Entry(bytes(rng, rng() % 14, 0, 255), rng() % 50000); }},
        {"long shared beginnings", 60,
         [&](std::mt19937 &rng) {
             return Entry(shared.substr(0, 20 + rng() % 3 * 10) + bytes(rng, rng() % 3, 'a', 'c'), rng() % 40);
         }},
        {"one key, told apart by record number", IndexFile::kMaxKeyLength,
         [&](std::mt19937 &rng) { return Entry(pad("x", IndexFile::kMaxKeyLength), rng() % 3000 * 99991); }},
        {"one-byte keys", 1, [&](std::mt19937 &rng) { return Entry(bytes(rng, 1, 0x7F, 0x81), rng()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(7);
        std::vector<Entry> in;
        Oracle want;
        for (int i = 0; i < 6000; ++i) {
            Entry e = c.make(rng);
            in.push_back(e);
            if (i % 5 == 0)
                in.push_back(e);  // given twice, kept once
            want.emplace(pad(e.first, c.keyLength), e.second);
        }
        auto f = IndexFile::create(file("bulk.idx"));
        const int tag = f->buildTag({"K", "K", c.keyLength}, in);
        EXPECT_EQ(walkForward(*f, tag), std::vector<Entry>(want.begin(), want.end()));
        IndexFile::EntryBuffer wrong(uint16_t(c.keyLength + 1));
        EXPECT_THROW(f->buildTag({"K", "K", c.keyLength}, std::move(wrong)), IndexError);
    }
}

// The index of an encrypted table: no key reaches the disk in plain text, and
// without the table's key the file cannot be opened or altered unnoticed.
TEST_F(IndexTest, EncryptedIndexHoldsNoPlainKeys)
{
    using namespace engine::crypto;
    const KdfParams params = newKdfParams(minOpsLimit(), minMemLimit());
    Key key, other;
    ASSERT_TRUE(deriveKey("pw", params, key));
    ASSERT_TRUE(deriveKey("pw2", params, other));
    const std::string hong = "\xC8\xAB\xB1\xE6\xB5\xBF";  // 홍길동
    const std::string path = file("secret.nsx");
    std::vector<Entry> entries;
    for (uint32_t i = 1; i <= 3000; ++i)
        entries.emplace_back((i % 2 ? "SecretName" : hong) + std::to_string(i), i);
    {
        auto f = IndexFile::create(path, &key);
        EXPECT_TRUE(f->encrypted());
        const int tag = f->buildTag({"NAME", "NAME", 20}, entries);
        for (uint32_t i = 3001; i <= 3500; ++i)
            f->insert(tag, "SecretName" + std::to_string(i), i);  // pages written through the cache too
        f->flush(false);
    }
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(bytes.find("SecretName"), std::string::npos);
    EXPECT_EQ(bytes.find(hong), std::string::npos);

    {
        auto f = IndexFile::open(path, true, &key);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->encrypted());
        EXPECT_EQ(f->count(0), 3500u);
        auto c = f->cursor(0);
        ASSERT_TRUE(c.seek(hong + "2000"));
        EXPECT_EQ(c.recno(), 2000u);
        ASSERT_TRUE(c.seek("SecretName3499"));
        EXPECT_EQ(c.recno(), 3499u);
    }
    // A page changed, or moved to another place, fails authentication.
    const std::vector<std::pair<const char *, std::string>> damaged = {
        {"flipped", [&] { std::string b = bytes; b[8192 * 2 + 500] ^= 0x04; return b; }()},
        {"moved", [&] { std::string b = bytes; b.replace(8192 * 2, 8192, bytes, 8192 * 3, 8192); return b; }()},
    };
    for (const auto &[name, content] : damaged) {
        const std::string p = file(std::string(name) + ".nsx");
        std::ofstream(p, std::ios::binary) << content;
        auto f = IndexFile::open(p, true, &key);
        ASSERT_TRUE(f) << name;
        EXPECT_THROW(walkForward(*f, 0), IndexError) << name;
    }
}

// Switching an index between plain and encrypted keeps its tag list through
// any crash: the table can always rebuild the tags it had.
TEST_F(IndexTest, IndexFollowsTheTableIntoAndOutOfEncryption)
{
    using namespace engine::crypto;
    const KdfParams params = newKdfParams(minOpsLimit(), minMemLimit());
    Key key, other;
    ASSERT_TRUE(deriveKey("pw", params, key));
    ASSERT_TRUE(deriveKey("pw2", params, other));
    const std::string path = file("switch.nsx");
    const std::vector<Entry> entries = {{"SecretA", 1}, {"SecretB", 2}};
    auto raw = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        auto f = IndexFile::create(path);
        f->buildTag({"NAME", "NAME", 20}, entries);
        f->buildTag({"CITY", "CITY+NAME", 40}, {});
        f->flush(false);
    }
    // A plain index opened with a key stays plain until the table restarts it.
    {
        auto f = IndexFile::open(path, false, &key);
        ASSERT_TRUE(f);
        EXPECT_FALSE(f->encrypted());
        EXPECT_EQ(f->count(0), 2u);
        f->restart(&key);
        EXPECT_TRUE(f->encrypted());
        EXPECT_TRUE(f->needsRebuild());
        EXPECT_EQ(f->count(0), 0u);
        // What a crash here leaves: the tags, stale, and no plain keys.
        auto crashed = IndexFile::open(path, true, &key);
        ASSERT_TRUE(crashed);
        EXPECT_TRUE(crashed->needsRebuild());
        ASSERT_EQ(crashed->tags().size(), 2u);
        EXPECT_EQ(crashed->tags()[1].expression, "CITY+NAME");
        EXPECT_EQ(raw().find("Secret"), std::string::npos);
        f->buildTag(f->tags()[0], entries);
        f->buildTag(f->tags()[1], {});
        f->flush(true);
    }
    EXPECT_EQ(raw().find("Secret"), std::string::npos);
    // Opened without the key (the table was decrypted) or under another key
    // (encrypted anew): tags kept, trees dropped, sealed as asked from now on.
    struct Case {
        const char *name;
        const Key *with;
        bool readOnly;
    };
    for (const Case &c : {Case{"no key, read-only", nullptr, true}, Case{"other key", &other, false},
                          Case{"no key", nullptr, false}}) {
        SCOPED_TRACE(c.name);
        auto f = IndexFile::open(path, c.readOnly, c.with);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->needsRebuild());
        EXPECT_EQ(f->encrypted(), c.with != nullptr);
        ASSERT_EQ(f->tags().size(), 2u);
        EXPECT_EQ(f->count(0), 0u);
        EXPECT_FALSE(f->cursor(0).first());
        if (c.readOnly)
            continue;  // nothing written: the next case still finds the old file
        f->buildTag(f->tags()[0], entries);
        f->flush(false);
        f.reset();
        auto again = IndexFile::open(path, true, c.with);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->encrypted(), c.with != nullptr);
        EXPECT_EQ(again->count(0), 2u);
        EXPECT_TRUE(again->needsRebuild()) << "CITY still waits for its rebuild";
        again.reset();
        if (c.with) {
            // Give it back the first key's seal for the next case.
            auto f2 = IndexFile::open(path, false, c.with);
            f2->restart(&key);
            f2->buildTag(f2->tags()[0], entries);
        }
    }
    EXPECT_NE(raw().find("SecretA"), std::string::npos) << "decrypted table, plain index";
}
