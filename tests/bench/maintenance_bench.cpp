// Maintenance benchmark: pack, sort by two fields and merge, each beside the
// peer the program is measured against, in the same run.
//
//   maintenance_bench [N] [--dir DIR] [--only pack|sort|merge]
//
// Generates a card file of N records (default 100,000): eight C fields of
// Korean (CP949) and Latin text and a memo of about 1 KB on average.
// - pack with 30% deleted (the whole command: new files synced, switched,
//   the card file opened again) against cp of the same files followed by sync;
// - sort by two fields (the temporary index built and made the order)
//   against SQLite's CREATE INDEX on the same two columns, and the time until
//   the record list shows the first rows in that order;
// - merge of N records with memos into a card file against the engine's
//   batch append of the same records (read from the same source, one commit).
#include "bench_util.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/maintenance.h"
#include "cardfile/model/merge.h"
#include "components/dataset/recordlistmodel.h"
#include "engine/table.h"

#include <sqlite3.h>

#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFields = 8;
constexpr int kWidths[kFields] = {20, 30, 15, 40, 10, 24, 50, 12};
// Each command and its peer take turns this many times; each figure is the
// best of its rounds, so that a slow spell of the machine falls on both.
constexpr int kRounds = 3;

// Each side starts with nothing of the earlier work still being written back.
template <class F>
double timed(F &&f)
{
    ::sync();
    const auto a = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - a).count();
}

using bench::die;

struct Gen {
    std::mt19937 rng;
    explicit Gen(uint32_t seed) : rng(seed) {}
    std::string hangul() { return bench::hangulSyllable(rng); }
    std::string text(int width)
    {
        static const char *words[] = {"Seoul", "Busan", "office", "tel", "Kim", "Lee", "Park", "memo"};
        std::string s;
        const int target = int(rng() % (width + 1));
        while (int(s.size()) < target) {
            std::string piece = rng() % 3 ? hangul() + hangul() : std::string(words[rng() % 8]);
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
        const size_t len = rng() % 2048;
        std::string s;
        while (s.size() < len)
            s += hangul() + ' ';
        return s;
    }
};

std::string fieldName(int i) { return "F" + std::to_string(i + 1); }

std::vector<engine::FieldDef> fieldDefs()
{
    std::vector<engine::FieldDef> v;
    for (int i = 0; i < kFields; ++i)
        v.push_back({fieldName(i), 'C', kWidths[i], 0});
    v.push_back({"MEMO", 'M', 10, 0});
    return v;
}

// The card file NAME.DBF/.SMT/.ODL in dir; returns the memo path.
std::string makeCardFile(const fs::path &dir, const std::string &name, uint32_t n, uint32_t seed)
{
    const std::string dbf = (dir / (name + ".DBF")).string();
    engine::Table::Create(dbf, fieldDefs(), engine::DriverNsx);
    engine::Table t;
    t.Open(dbf, engine::DriverNsx, true);
    Gen g(seed);
    for (uint32_t r = 0; r < n; ++r) {
        t.Append();
        for (int i = 0; i < kFields; ++i)
            t.SetString(i + 1, g.text(kWidths[i]));
        t.SetBlob(kFields + 1, g.memo());
        t.Post();
    }
    t.Commit();
    t.Close();
    QList<cardfile::StructureField> f;
    for (int i = 0; i < kFields; ++i)
        f.append({QByteArray::fromStdString(fieldName(i)), QByteArray::fromStdString(fieldName(i)), false});
    cardfile::Descriptor::writeNew(QString::fromStdString((dir / (name + ".ODL")).string()), "bench", f);
    return (dir / (name + ".SMT")).string();
}

// Keeps the files NAME.* of dir in dir/pristine-NAME, or puts them back
// from there, so that a command that changes them can be timed again on
// the same files.
void keepFiles(const fs::path &dir, const std::string &name, bool back)
{
    const fs::path kept = dir / ("pristine-" + name);
    const fs::path from = back ? kept : dir;
    const fs::path to = back ? dir : kept;
    fs::create_directories(to);
    for (const auto &e : fs::directory_iterator(to))
        if (e.path().stem() == name)
            fs::remove(e.path());
    for (const auto &e : fs::directory_iterator(from))
        if (e.is_regular_file() && e.path().stem() == name)
            fs::copy_file(e.path(), to / e.path().filename());
}

void open(cardfile::CardFile &s, const std::string &memo)
{
    if (s.open(QFile::decodeName(memo.c_str())) != cardfile::CardFile::OpenResult::Opened)
        die("cannot open " + memo + ": " + s.lastError().toStdString());
    s.setMode(cardfile::EditMode::Browsing);
}

} // namespace

int main(int argc, char **argv)
{
    uint32_t n = 100000;
    fs::path base = fs::temp_directory_path();
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
            base = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else
            n = uint32_t(std::atol(argv[i]));
    }
    const fs::path dir = base / ("maintenance_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("maintenance_bench: %u records in %s\n", n, dir.c_str());

    auto runs = [&only](const char *part) { return only.empty() || only == part; };

    // ---- Pack -------------------------------------------------------------
    if (runs("pack")) {
        const std::string memo = makeCardFile(dir, "PACK", n, 7);
        {
            engine::Table t;
            t.Open((dir / "PACK.DBF").string(), engine::DriverNsx, true);
            std::mt19937 rng(13);
            for (uint32_t r = 1; r <= n; ++r)
                if (rng() % 10 < 3) {
                    t.Go(r);
                    t.Delete();
                }
            t.Commit();
            t.Close();
        }
        keepFiles(dir, "PACK", false);
        const fs::path copies = dir / "copies";
        const std::string cmd = "cp '" + (dir / "PACK.DBF").string() + "' '" + memo + "' '" + copies.string() +
                                "/' && sync '" + copies.string() + "'/*";
        double tCp = 1e300, tPack = 1e300;
        uint32_t kept = 0;
        for (int round = 0; round < kRounds; ++round) {
            keepFiles(dir, "PACK", true);
            fs::remove_all(copies);
            fs::create_directories(copies);
            tCp = std::min(tCp, timed([&] {
                if (std::system(cmd.c_str()) != 0)
                    die("cp failed");
            }));
            cardfile::CardFile s;
            open(s, memo);
            s.go(n / 2);
            bool ok = false;
            tPack = std::min(tPack, timed([&] { ok = cardfile::packCardFile(s).ok; }));
            if (!ok)
                die("pack failed");
            kept = s.table().RecCount();
            s.close();
            bench::awaitReleased(dir.string());
        }
        std::printf("  (pack kept %u of %u records; best of %d rounds each)\n", kept, n, kRounds);
        bench::line("pack with 30% deleted (whole command)", tPack, "cp+sync", tCp, "<= 2", 8);
        fs::remove_all(copies);
    }

    // ---- Sort by two fields ---------------------------------------------------
    if (runs("sort")) {
        const std::string memo = makeCardFile(dir, "SORT", n, 11);
        // The same two columns in SQLite, from the same generator.
        const std::string lite = (dir / "sort.sqlite").string();
        sqlite3 *db = nullptr;
        if (sqlite3_open(lite.c_str(), &db) != SQLITE_OK)
            die("sqlite open");
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE t(F1 BLOB, F2 BLOB)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?)", -1, &ins, nullptr);
        {
            engine::Table t;
            t.Open((dir / "SORT.DBF").string(), engine::DriverNsx, false, true);
            t.ScanRecords([&](uint32_t, std::string_view raw) {
                const std::string a = t.FieldText(1, raw), b = t.FieldText(2, raw);
                sqlite3_bind_blob(ins, 1, a.data(), int(a.size()), SQLITE_TRANSIENT);
                sqlite3_bind_blob(ins, 2, b.data(), int(b.size()), SQLITE_TRANSIENT);
                sqlite3_step(ins);
                sqlite3_reset(ins);
                return true;
            });
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        cardfile::CardFile s;
        open(s, memo);
        s.attachRecordList();
        double tLite = 1e300, tSort = 1e300;
        for (int round = 0; round < kRounds; ++round) {
            sqlite3_exec(db, "DROP INDEX IF EXISTS i", nullptr, nullptr, nullptr);
            tLite = std::min(tLite, timed([&] {
                if (sqlite3_exec(db, "CREATE INDEX i ON t(F1, F2)", nullptr, nullptr, nullptr) != SQLITE_OK)
                    die("create index");
            }));
            bool ok = false;
            tSort = std::min(tSort, timed([&] { ok = cardfile::sortCardFile(s, {"F1", "F2"}).ok; }));
            if (!ok)
                die("sort failed");
        }
        sqlite3_close(db);
        bench::line("sort by two fields", tSort, "sqlite", tLite, "<= 0.6", 8);
        // The record list after the index exists: its row count, the row of
        // the record shown (the list scrolls to it) and a screenful of rows
        // in the new order.
        dataset::RecordListModel *list = s.recordList();
        s.go(n / 2);
        const double tList = timed([&] {
            const int rows = list->rowCount();
            (void)list->rowOf(s.recNo());
            for (int r = 0; r < 30 && r < rows; ++r)
                for (int c = 0; c < list->columnCount(); ++c)
                    (void)list->data(list->index(r, c));
        });
        std::printf("%-44s ours %11.3f ms   (goal < 100 ms)\n", "record list in the sorted order", tList * 1e3);
        s.close();
    }

    // ---- Merge ---------------------------------------------------------------
    if (runs("merge")) {
        const std::string source = makeCardFile(dir, "SRC", n, 17);
        const std::string target = makeCardFile(dir, "DST", 10, 19);
        keepFiles(dir, "DST", false);
        QList<cardfile::MergePair> pairs;
        for (int i = 0; i < kFields; ++i)
            pairs.append({QByteArray::fromStdString(fieldName(i)), QByteArray::fromStdString(fieldName(i))});
        pairs.append(cardfile::MergePair{"MEMO", "MEMO"});
        cardfile::MergeResult r;
        double tPeer = 1e300, tMerge = 1e300;
        for (int round = 0; round < kRounds; ++round) {
            // The peer: the engine's batch append of the same records.
            engine::Table::Create((dir / "PEER.DBF").string(), fieldDefs(), engine::DriverNsx);
            tPeer = std::min(tPeer, timed([&] {
                engine::Table src, dst;
                src.Open((dir / "SRC.DBF").string(), engine::DriverNsx, false, true);
                dst.Open((dir / "PEER.DBF").string(), engine::DriverNsx, true);
                for (src.First(); !src.Eof(); src.Next()) {
                    dst.Append();
                    for (int i = 1; i <= kFields; ++i)
                        dst.SetString(i, src.GetTrimString(i));
                    dst.SetBlob(kFields + 1, src.GetBlob(kFields + 1));
                    dst.Post();
                }
                dst.Commit();
                dst.Close();
            }));
            keepFiles(dir, "DST", true);
            cardfile::CardFile s;
            open(s, target);
            tMerge = std::min(tMerge, timed([&] { r = cardfile::mergeCardFile(s, QString::fromStdString(source), pairs); }));
            if (!r.ok)
                die("merge failed: " + r.detail.toStdString());
            s.close();
        }
        std::printf("  (merge appended %llu records)\n", static_cast<unsigned long long>(r.appended));
        bench::line("merge with memos", tMerge, "append", tPeer, "<= 1.0", 8);
    }
    fs::remove_all(dir);
    return 0;
}
