// The order in which an index file's pages, its header copies and its clean
// mark reach the disk. This binary stands between the engine and the C
// library's pwrite, fdatasync and fsync, and follows every write to a .NSX
// file as a disk would see it: a write is durable only once a later sync of
// its file returned. While a card file is indexed, edited, committed, closed,
// packed and zapped, it checks the rules that make a power cut harmless:
//   - a data page is written only while the newest header copy says "in use"
//     and that header is durable;
//   - a clean header is written only when every page written before it is
//     durable, and when the table's records (the .DBF) are durable too;
//   - header copies alternate, so a torn header write never spoils the last
//     good copy;
//   - when Commit returns, nothing written to the index is left unsynced.
#include "engine/table.h"

#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kPage = 8192;  // pages 0 and 1 are the header copies; the state is at byte 16

struct IndexDisk {
    bool headerInUse = false;   // the newest header written says "in use"
    bool headerDurable = true;  // ... and has been synced since
    int lastHeaderCopy = -1;
    int unsyncedPages = 0;
};

struct Watch {
    bool on = false;
    std::map<int, IndexDisk> index;   // by file descriptor
    std::map<int, bool> tableDirty;   // .DBF files with unsynced writes
    std::vector<std::string> faults;
};

// Never destroyed: the C library calls below may come before or after
// static objects live.
Watch &watch()
{
    static Watch *w = new Watch;
    return *w;
}

std::string pathOf(int fd)
{
    char link[64], buf[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

bool endsWithNoCase(const std::string &s, const char *ext)
{
    const size_t n = std::strlen(ext);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, ext) == 0;
}

void noteWrite(int fd, const void *buf, size_t n, uint64_t off)
{
    if (!watch().on)
        return;
    const std::string path = pathOf(fd);
    if (endsWithNoCase(path, ".DBF")) {
        watch().tableDirty[fd] = true;
        return;
    }
    if (!endsWithNoCase(path, ".NSX"))
        return;
    IndexDisk &d = watch().index[fd];
    if (off < 2 * kPage) {
        if (off % kPage != 0 || n != kPage) {
            watch().faults.push_back("a header write that is not one whole copy");
            return;
        }
        const int copy = int(off / kPage);
        const auto *h = static_cast<const uint8_t *>(buf);
        const bool inUse = h[16] == 1;
        if (copy == d.lastHeaderCopy)
            watch().faults.push_back("a header written over the newest copy");
        if (!inUse && d.unsyncedPages > 0)
            watch().faults.push_back("a clean header written before its pages are durable");
        if (!inUse)
            for (const auto &[tfd, dirty] : watch().tableDirty)
                if (dirty)
                    watch().faults.push_back("a clean header written before the table's records are durable");
        d.lastHeaderCopy = copy;
        d.headerInUse = inUse;
        d.headerDurable = false;
        return;
    }
    if (!d.headerInUse || !d.headerDurable)
        watch().faults.push_back("a page written before a durable \"in use\" header");
    ++d.unsyncedPages;
}

void noteSync(int fd)
{
    if (!watch().on)
        return;
    if (auto it = watch().tableDirty.find(fd); it != watch().tableDirty.end())
        it->second = false;
    if (auto it = watch().index.find(fd); it != watch().index.end()) {
        it->second.unsyncedPages = 0;
        it->second.headerDurable = true;
    }
}

template <class F>
F real(const char *name)
{
    static_assert(sizeof(F) == sizeof(void *));
    void *p = dlsym(RTLD_NEXT, name);
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void *buf, size_t n, off_t off)
{
    static const auto next = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    noteWrite(fd, buf, n, uint64_t(off));
    return next(fd, buf, n, off);
}

int close(int fd)
{
    static const auto next = real<int (*)(int)>("close");
    if (watch().on) {
        watch().index.erase(fd);
        watch().tableDirty.erase(fd);
    }
    return next(fd);
}

int fdatasync(int fd)
{
    static const auto next = real<int (*)(int)>("fdatasync");
    const int r = next(fd);
    if (r == 0)
        noteSync(fd);
    return r;
}

int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    const int r = next(fd);
    if (r == 0)
        noteSync(fd);
    return r;
}

}  // extern "C"

namespace {

using namespace enginetest;

std::string faults()
{
    std::map<std::string, int> byKind;
    for (const std::string &f : watch().faults)
        ++byKind[f];
    std::string s;
    for (const auto &[f, n] : byKind)
        s += "\n  " + f + " (" + std::to_string(n) + "x)";
    watch().faults.clear();
    return s;
}

// Nothing written to an open index is left unsynced.
std::string leftUnsynced()
{
    for (const auto &[fd, d] : watch().index)
        if (d.unsyncedPages > 0 || !d.headerDurable)
            return pathOf(fd);
    return {};
}

TEST(IndexWriteOrderTest, PagesHeaderAndCleanMarkReachTheDiskInOrder)
{
    TempDir dir;
    const std::string path = dir / "CARDS.DBF";
    createCardTable(path);
    watch() = Watch{};
    watch().on = true;
    {
        engine::Table t;
        t.Open(path, engine::DriverNsx, true);
        for (int i = 1; i <= 2000; ++i)
            appendCard(t, i, kHong + std::to_string(i * 37 % 2000), i % 2 ? kHangul : "Busan", "");
        t.Commit();
        ASSERT_GT(t.IndexTag("", "NAMES", "NAME"), 0) << t.LastError();
        ASSERT_GT(t.IndexTag("", "PLACE", "CITY+NAME"), 0) << t.LastError();
        EXPECT_EQ(faults(), "") << "while indexing";
        EXPECT_EQ(leftUnsynced(), "") << "after IndexTag";

        // Edits committed one by one.
        t.SetOrder(t.TagArea("NAMES"));
        for (int i = 1; i <= 40; ++i) {
            ASSERT_TRUE(t.Seek(kHong + std::to_string(i * 37 % 2000)));
            t.Edit();
            t.SetString("NAME", kGanada + std::to_string(i));
            t.Commit();
            EXPECT_EQ(leftUnsynced(), "") << "Commit returned with index writes unsynced";
        }
        EXPECT_EQ(faults(), "") << "while committing edits";

        // Many posts, then Close: enough changes that pages leave the cache early.
        for (int i = 1; i <= 3000; ++i)
            appendCard(t, 5000 + i, std::string(18, char('A' + i % 26)) + std::to_string(i), "Daegu", "");
        t.Close();
        EXPECT_EQ(faults(), "") << "while posting and closing";
    }
    {
        engine::Table t;
        t.Open(path, engine::DriverNsx, true);
        for (int r = 1; r <= 600; r += 3) {
            t.Go(r);
            t.Delete();
        }
        t.Commit();
        t.Pack();
        EXPECT_EQ(faults(), "") << "while deleting and packing";
        t.Zap();
        appendCard(t, 1, kHangul, kGanada, "");
        t.Commit();
        EXPECT_EQ(leftUnsynced(), "");
        t.Close();
        EXPECT_EQ(faults(), "") << "while zapping";
    }
    watch().on = false;
}

}  // namespace
