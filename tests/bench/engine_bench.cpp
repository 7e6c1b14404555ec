// Table engine benchmark against SQLite (and a raw memory scan, and cp).
//
//   engine_bench [N] [--no-million] [--dir DIR]
//
// Generates a card file of N records (default 100,000): 20 C fields of mixed
// widths filled with Korean (CP949) and Latin text and one memo field of about
// 1 KB on average, and the same rows in an SQLite table (C fields as blobs, so
// both sides compare bytes). Each operation runs on both in the same run; one
// line per operation: ours, the peer, ratio ours/peer. Unless --no-million is
// given it also writes a table of 1,000,000 records (no memos) for the
// open-time and scan-memory figures; the scan runs in a fresh child process
// whose peak resident size (VmHWM) is reported.
#include "bench_util.h"
#include "engine/table.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::line;

constexpr int kFields = 20;
constexpr int kWidths[kFields] = {10, 20, 30, 40, 8, 12, 50, 60, 16, 24, 30, 10, 80, 14, 18, 22, 40, 6, 36, 100};

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

template <class F>
double timed(F &&f)
{
    const auto a = Clock::now();
    f();
    return seconds(a, Clock::now());
}

// Median of repeated runs of a short operation.
template <class F>
double median(int reps, F &&f)
{
    std::vector<double> t;
    for (int i = 0; i < reps; ++i)
        t.push_back(timed(f));
    return bench::median(t);
}

using bench::die;

// ---------------------------------------------------------------- data --

struct Gen {
    std::mt19937 rng;
    explicit Gen(uint32_t seed) : rng(seed) {}

    std::string hangul() { return bench::hangulSyllable(rng); }
    std::string latinWord()
    {
        static const char *words[] = {"Seoul", "Busan", "office", "phone", "data", "card", "Kim", "Lee", "Park",
                                      "street", "tel", "02-555", "010", "memo", "ordalin", "note"};
        return words[rng() % 16];
    }
    // Text of at most width bytes, never splitting a two-byte character.
    std::string text(int width)
    {
        std::string s;
        const int target = int(rng() % (width + 1));
        while (int(s.size()) < target) {
            std::string piece = rng() % 3 ? hangul() + hangul() : latinWord();
            if (int(s.size() + piece.size() + 1) > width)
                break;
            if (!s.empty())
                s += ' ';
            s += piece;
        }
        return s;
    }
    std::string memo()
    {
        const size_t len = rng() % 2048;  // about 1 KB on average
        std::string s;
        while (s.size() < len)
            s += (rng() % 2 ? hangul() : latinWord()) + ' ';
        return s;
    }
};

struct Row {
    std::string f[kFields];
    std::string memo;
};

Row makeRow(Gen &g, bool withMemo)
{
    Row r;
    for (int i = 0; i < kFields; ++i)
        r.f[i] = g.text(kWidths[i]);
    if (withMemo)
        r.memo = g.memo();
    return r;
}

std::string fieldName(int i) { return "F" + std::to_string(i + 1); }

std::vector<engine::FieldDef> fields()
{
    std::vector<engine::FieldDef> v;
    for (int i = 0; i < kFields; ++i)
        v.push_back({fieldName(i), 'C', kWidths[i], 0});
    v.push_back({"MEMO", 'M', 10, 0});
    return v;
}

void writeOurs(const std::string &path, uint32_t n, uint32_t seed, bool withMemo)
{
    engine::Table::Create(path, fields(), engine::DriverNsx);
    engine::Table t;
    t.Open(path, engine::DriverNsx, true);
    Gen g(seed);
    for (uint32_t r = 0; r < n; ++r) {
        const Row row = makeRow(g, withMemo);
        t.Append();
        for (int i = 0; i < kFields; ++i)
            t.SetString(i + 1, row.f[i]);
        if (withMemo)
            t.SetBlob(kFields + 1, row.memo);
        t.Post();
    }
    t.Commit();
    t.Close();
}

// ------------------------------------------------------------- sqlite --

struct Db {
    sqlite3 *db = nullptr;
    explicit Db(const std::string &path)
    {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            die("sqlite open");
    }
    ~Db() { sqlite3_close(db); }
    void exec(const std::string &sql)
    {
        char *err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
            die("sqlite: " + std::string(err ? err : "?") + " in " + sql);
    }
    sqlite3_stmt *prepare(const std::string &sql)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            die("sqlite prepare: " + std::string(sqlite3_errmsg(db)));
        return s;
    }
};

void writeSqlite(const std::string &path, uint32_t n, uint32_t seed)
{
    fs::remove(path);
    Db db(path);
    std::string cols, marks;
    for (int i = 0; i < kFields; ++i) {
        cols += fieldName(i) + " BLOB, ";
        marks += "?,";
    }
    db.exec("CREATE TABLE t(" + cols + "MEMO BLOB)");
    db.exec("BEGIN");
    sqlite3_stmt *ins = db.prepare("INSERT INTO t VALUES(" + marks + "?)");
    Gen g(seed);
    for (uint32_t r = 0; r < n; ++r) {
        const Row row = makeRow(g, true);
        for (int i = 0; i < kFields; ++i)
            sqlite3_bind_blob(ins, i + 1, row.f[i].data(), int(row.f[i].size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(ins, kFields + 1, row.memo.data(), int(row.memo.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(ins) != SQLITE_DONE)
            die("sqlite insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    db.exec("COMMIT");
}

// --------------------------------------------------------------- scans --

// Byte-wise search of needle in every C field of a raw record, as the field
// search does: true when any one field holds it. The C fields lie side by
// side, so one memmem runs over all of them and a hit that straddles two
// fields is skipped.
struct FieldSearch {
    size_t begin = 0, end = 0;
    std::vector<uint32_t> fieldEnd;  // for each byte of [begin, end): where its field ends
    explicit FieldSearch(const std::vector<engine::FieldInfo> &fi)
    {
        begin = size_t(fi[0].offset);
        end = size_t(fi[kFields - 1].offset + fi[kFields - 1].width);
        for (int i = 0; i < kFields; ++i)
            fieldEnd.insert(fieldEnd.end(), size_t(fi[i].width), uint32_t(fi[i].offset + fi[i].width));
    }
    bool has(std::string_view raw, std::string_view needle) const
    {
        const char *p = raw.data() + begin;
        const char *stop = raw.data() + end;
        while (p < stop) {
            const char *hit = static_cast<const char *>(memmem(p, size_t(stop - p), needle.data(), needle.size()));
            if (!hit)
                return false;
            const size_t at = size_t(hit - raw.data());
            if (at + needle.size() <= fieldEnd[at - begin])
                return true;
            p = hit + 1;
        }
        return false;
    }
};

// Bytes this process has read through system calls so far.
long long bytesRead()
{
    std::ifstream in("/proc/self/io");
    std::string l;
    while (std::getline(in, l))
        if (l.rfind("rchar:", 0) == 0)
            return std::atoll(l.c_str() + 6);
    return -1;
}

long peakKiB()
{
    std::ifstream in("/proc/self/status");
    std::string l;
    while (std::getline(in, l))
        if (l.rfind("VmHWM:", 0) == 0)
            return std::atol(l.c_str() + 6);
    return -1;
}

// Child mode: scan a table and report the peak resident size.
int scanChild(const std::string &path, const std::string &needle)
{
    engine::Table t;
    t.Open(path, engine::DriverNsx, false, true);
    const FieldSearch search(t.Fields());
    uint64_t hits = 0;
    const auto a = Clock::now();
    const uint64_t n = t.ScanRecords([&](uint32_t, std::string_view raw) {
        hits += search.has(raw, needle);
        return true;
    });
    const double s = seconds(a, Clock::now());
    std::printf("%-44s %llu records in %.3f s, %llu hits, peak resident %.1f MiB   (goal < 64 MiB)\n",
                "scan of the 1,000,000-record table", (unsigned long long)n, s, (unsigned long long)hits,
                peakKiB() / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--scan-child") == 0)
        return scanChild(argv[2], argv[3]);

    uint32_t n = 100000;
    bool million = true;
    std::string dirArg;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-million") == 0)
            million = false;
        else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            dirArg = argv[++i];
        else
            n = uint32_t(std::strtoul(argv[i], nullptr, 10));
    }
    if (n < 10)
        die("N must be at least 10");
    fs::path dir;
    if (dirArg.empty()) {
        char tmpl[] = "/tmp/ordalin_bench_XXXXXX";
        if (!mkdtemp(tmpl))
            die("mkdtemp");
        dir = tmpl;
    } else {
        dir = dirArg;
        fs::create_directories(dir);
    }
    const std::string ours = (dir / "BENCH.DBF").string();
    const std::string small = (dir / "SMALL.DBF").string();
    const std::string big = (dir / "BIG.DBF").string();
    const std::string lite = (dir / "bench.sqlite").string();
    const std::string needle = "\xC1\xA6\xC1\xD6";  // 제주: in a few fields only
    std::printf("engine_bench: N = %u, files in %s\n", n, dir.c_str());

    // Appending N records with memos in one batch, flushed once; the two
    // take turns, three rounds, each starting from no files.
    const auto removeOurs = [&] {
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().stem() == "BENCH")
                fs::remove(e.path());
    };
    const std::vector<double> appends = bench::bestOfRounds(
        3, {{removeOurs, [&] { writeOurs(ours, n, 42, true); }}, {{}, [&] { writeSqlite(lite, n, 42); }}});
    const double tAppend = appends[0] / 1e3;
    const double tAppendLite = appends[1] / 1e3;
    line("append N records with memos, one flush", tAppend, "sqlite", tAppendLite, "<= 1");

    writeOurs(small, 1000, 7, true);
    if (million) {
        const double t = timed([&] { writeOurs(big, 1000000, 9, false); });
        std::printf("%-44s %.2f s (setup, not a goal)\n", "writing the 1,000,000-record table", t);
    }

    // Open a table and read its first record.
    auto openFirst = [](const std::string &path) {
        return median(21, [&] {
            engine::Table t;
            t.Open(path);
            t.First();
            volatile size_t sz = t.GetString(1).size();
            (void)sz;
            t.Close();
        });
    };
    const double oSmall = openFirst(small);
    const double oN = openFirst(ours);
    const double oLite = median(21, [&] {
        Db db(lite);
        sqlite3_stmt *s = db.prepare("SELECT * FROM t ORDER BY rowid LIMIT 1");
        sqlite3_step(s);
        volatile int sz = sqlite3_column_bytes(s, 0);
        (void)sz;
        sqlite3_finalize(s);
    });
    line("open and read the first record (N)", oN, "sqlite", oLite, "independent of N");
    line("open+first: N records vs 1,000 records", oN, "1000rec", oSmall, "<= 3");
    if (million) {
        const double oBig = openFirst(big);
        line("open+first: 1,000,000 vs 1,000 records", oBig, "1000rec", oSmall, "<= 3");
        const long long before = bytesRead();
        {
            engine::Table t;
            t.Open(big);
            t.First();
            volatile size_t sz = t.GetString(1).size();
            (void)sz;
        }
        std::printf("%-44s %lld bytes read of %lld   (no reading of the whole file)\n",
                    "open+first of the 1,000,000-record table", bytesRead() - before,
                    (long long)fs::file_size(big));
    }

    // Substring search over every C field of every record.
    {
        engine::Table t;
        t.Open(ours);
        const FieldSearch search(t.Fields());
        uint64_t hitsOurs = 0, hitsRaw = 0, hitsLite = 0;
        // The same record bytes already in memory.
        const size_t L = size_t(t.RecordLength());
        std::string all;
        all.reserve(size_t(n) * L);
        t.ScanRecords([&](uint32_t, std::string_view raw) {
            all.append(raw.data(), L);
            return true;
        });
        Db db(lite);
        std::string where;
        for (int i = 0; i < kFields; ++i)
            where += (i ? " OR instr(" : "instr(") + fieldName(i) + ", ?1) > 0";
        sqlite3_stmt *s = db.prepare("SELECT count(*) FROM t WHERE " + where);
        auto scanOurs = [&] {
            hitsOurs = 0;
            t.ScanRecords([&](uint32_t, std::string_view raw) {
                hitsOurs += search.has(raw, needle);
                return true;
            });
        };
        auto scanMemory = [&] {
            hitsRaw = 0;
            for (size_t off = 0; off + L <= all.size(); off += L)
                hitsRaw += search.has(std::string_view(all.data() + off, L), needle);
        };
        auto askSqlite = [&] {
            sqlite3_bind_blob(s, 1, needle.data(), int(needle.size()), SQLITE_STATIC);
            sqlite3_step(s);
            hitsLite = uint64_t(sqlite3_column_int64(s, 0));
            sqlite3_reset(s);
        };
        const std::vector<double> best =
            bench::bestOfRounds(7, {{{}, scanOurs}, {{}, scanMemory}, {{}, askSqlite}});
        const double tOurs = best[0] / 1e3, tRaw = best[1] / 1e3, tLite = best[2] / 1e3;
        sqlite3_finalize(s);
        if (hitsOurs != hitsRaw || hitsOurs != hitsLite)
            std::printf("  (hit counts differ: ours %llu, raw %llu, sqlite %llu)\n", (unsigned long long)hitsOurs,
                        (unsigned long long)hitsRaw, (unsigned long long)hitsLite);
        line("substring search, all C fields", tOurs, "sqlite", tLite, "<= 0.15");
        line("substring search vs memmem in memory", tOurs, "memmem", tRaw, "<= 2");
    }

    // Index on a two-field key, then prefix seeks.
    {
        engine::Table t;
        t.Open(ours, engine::DriverNsx, true);
        int order = 0;
        Db db(lite);
        // Built three times each, taking turns (the tag replaced, the SQLite
        // index dropped untimed); each figure is the best of its rounds.
        double tIdx = 1e300, tIdxLite = 1e300;
        for (int round = 0; round < 3; ++round) {
            tIdx = std::min(tIdx, timed([&] { order = t.IndexTag("", "NAMES", "F1+F2"); }));
            if (order <= 0)
                die("IndexTag failed: " + t.LastError());
            db.exec("DROP INDEX IF EXISTS names");
            tIdxLite = std::min(tIdxLite, timed([&] { db.exec("CREATE INDEX names ON t(F1, F2)"); }));
        }
        line("build an index on F1+F2", tIdx, "sqlite", tIdxLite, "<= 0.3");

        // Prefixes of existing keys: the first 1 to 8 bytes of F1 of random records.
        Gen g(42);
        std::vector<std::string> f1;
        for (uint32_t r = 0; r < n; ++r) {
            std::string k = makeRow(g, true).f[0];
            if (!k.empty())
                f1.push_back(std::move(k));
        }
        std::mt19937 rng(5);
        std::vector<std::string> prefixes;
        for (int i = 0; i < 100000; ++i) {
            const std::string &k = f1[rng() % f1.size()];
            prefixes.push_back(k.substr(0, std::min<size_t>(k.size(), 1 + rng() % 8)));
        }
        t.SetOrder(order);
        uint64_t foundOurs = 0, foundLite = 0;
        const double tSeek = timed([&] {
            for (const std::string &p : prefixes)
                if (t.Seek(p))  // and read the record it landed on
                    foundOurs += t.GetString(1).compare(0, p.size(), p) == 0;
        });
        sqlite3_stmt *s = db.prepare("SELECT F1, rowid FROM t WHERE F1 >= ?1 ORDER BY F1, F2 LIMIT 1");
        const double tSeekLite = timed([&] {
            for (const std::string &p : prefixes) {
                sqlite3_bind_blob(s, 1, p.data(), int(p.size()), SQLITE_STATIC);
                if (sqlite3_step(s) == SQLITE_ROW) {
                    const void *b = sqlite3_column_blob(s, 0);
                    const int len = sqlite3_column_bytes(s, 0);
                    foundLite += len >= int(p.size()) && std::memcmp(b, p.data(), p.size()) == 0;
                }
                sqlite3_reset(s);
            }
        });
        sqlite3_finalize(s);
        if (foundOurs != foundLite)
            std::printf("  (found counts differ: ours %llu, sqlite %llu)\n", (unsigned long long)foundOurs,
                        (unsigned long long)foundLite);
        line("100,000 prefix seeks", tSeek, "sqlite", tSeekLite, "<= 0.25");
        t.CloseIndexes();
        t.SetOrder(0);
        t.Close();
    }

    // One record edited and committed durably.
    {
        engine::Table t;
        t.Open(ours);
        std::mt19937 rng(11);
        Gen g(3);
        const double tEdit = median(15, [&] {
            t.Go(1 + rng() % n);
            t.Edit();
            t.SetString(3, g.text(30));
            t.Commit();
        });
        t.Close();
        Db db(lite);
        db.exec("PRAGMA synchronous=FULL");
        sqlite3_stmt *s = db.prepare("UPDATE t SET F3 = ?1 WHERE rowid = ?2");
        const double tEditLite = median(15, [&] {
            const std::string v = g.text(30);
            db.exec("BEGIN");
            sqlite3_bind_blob(s, 1, v.data(), int(v.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(s, 2, 1 + rng() % n);
            sqlite3_step(s);
            sqlite3_reset(s);
            db.exec("COMMIT");
        });
        sqlite3_finalize(s);
        line("edit one record, durable commit", tEdit, "sqlite", tEditLite, "<= 1");
    }

    // Pack with 30% deleted, against copying the packed files with cp, and
    // with cp + sync: pack makes its new files durable before renaming them,
    // as cp + sync does, so that is the work to measure it against. The
    // files before the pack are kept aside and put back for each of three
    // rounds; each figure is the best of its rounds.
    {
        std::string indexPath, memoPath;
        {
            engine::Table t;
            t.Open(ours, engine::DriverNsx, true);
            std::mt19937 rng(13);
            for (uint32_t r = 1; r <= n; ++r) {
                if (rng() % 10 < 3) {
                    t.Go(r);
                    t.Delete();
                }
            }
            t.Commit();
            memoPath = t.MemoPath();
            if (fs::exists(t.IndexPath()))
                indexPath = t.IndexPath();  // pack rebuilds the production index too
            t.Close();
        }
        std::vector<std::string> packed = {ours, memoPath};
        if (!indexPath.empty())
            packed.push_back(indexPath);
        const fs::path kept = dir / "before-pack";
        const fs::path copies = dir / "copies";
        fs::create_directories(kept);
        for (const std::string &f : packed)
            fs::copy_file(f, kept / fs::path(f).filename(), fs::copy_options::overwrite_existing);
        std::string files;
        for (const std::string &f : packed)
            files += " '" + f + "'";
        const std::string cmd = "cp" + files + " '" + copies.string() + "/'";
        const std::string syncCmd = cmd + " && sync '" + copies.string() + "'/*";
        auto copyTimed = [&](const std::string &command) {
            fs::remove_all(copies);
            fs::create_directories(copies);
            ::sync();
            return timed([&] {
                if (std::system(command.c_str()) != 0)
                    die("cp failed");
            });
        };
        double tPack = 1e300, tCp = 1e300, tCpSync = 1e300;
        uint32_t keptRecords = 0;
        for (int round = 0; round < 3; ++round) {
            for (const std::string &f : packed)
                fs::copy_file(kept / fs::path(f).filename(), f, fs::copy_options::overwrite_existing);
            ::sync();  // nothing of the files put back is still being written
            engine::Table t;
            t.Open(ours, engine::DriverNsx, true);
            tPack = std::min(tPack, timed([&] { t.Pack(); }));
            keptRecords = t.RecCount();
            t.Close();
            bench::awaitReleased(dir);
            tCp = std::min(tCp, copyTimed(cmd));
            tCpSync = std::min(tCpSync, copyTimed(syncCmd));
        }
        std::printf("  (pack kept %u of %u records)\n", keptRecords, n);
        line("pack with 30% deleted", tPack, "cp", tCp, "information");
        line("pack with 30% deleted (peer: cp + sync)", tPack, "cp+sync", tCpSync, "<= 2");
    }

    if (million) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", argv[0], "--scan-child", big.c_str(), needle.c_str(), (char *)nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }

    if (dirArg.empty())
        fs::remove_all(dir);
    return 0;
}
