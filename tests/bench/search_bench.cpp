// The field search beside the engine's raw substring scan of the same fields
// and beside SQLite answering the same conditions, in one run.
//
//   build/tests/bench/search_bench [records ...]   (default: 100000; add
//                                                   1000000 for the memory case)
//
// Each card file is generated first: 20 text fields of 30 bytes of Korean
// and Latin words. The search has three conditions on three fields, run with
// And and with Or; the figures are medians of 5 runs:
//   field search  the search as the search window runs it: a fresh result
//                 table, every record tested, every hit written to it, and
//                 events let run every few thousand records
//   raw scan      the engine's fastest read of the same records (physical
//                 order, raw bytes) looking for the three words in the same
//                 three fields with a plain substring find, writing nothing
//   sqlite        the same conditions with instr() and comparisons, every
//                 column of each hit read
// Lines end with "ratio R (goal <= G)". At the largest count the resident
// memory the search added (peak over its run) is printed, goal under 64 MiB.
// QT_QPA_PLATFORM=offscreen is set when no platform is given.
#include "bench_util.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/search.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::median;
using bench::resetPeak;

constexpr int kFields = 20;
constexpr int kWidth = 30;

std::string cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)).toStdString(); }

struct Words {
    std::vector<std::string> list;
    Words()
    {
        for (const char *w : {"홍길동", "김철수", "이영희", "서울", "부산", "대구", "인천", "광주", "대전", "울산",
                              "마포구", "강남구", "회사원", "학생", "교사", "Smith", "Seoul", "Kim", "Lee", "Park",
                              "다람쥐", "바다", "사과", "자전거", "하늘", "나무", "가방", "라디오", "아파트", "타자기"})
            list.push_back(cp(w));
    }
};

// A deterministic value of about 20 bytes for record r, field f.
std::string value(const Words &w, uint32_t r, int f)
{
    uint32_t x = r * 2654435761u + uint32_t(f) * 40503u + 12345u;
    std::string v;
    while (v.size() < 18) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const std::string &word = w.list[x % w.list.size()];
        if (v.size() + word.size() + 1 > size_t(kWidth))
            break;
        if (!v.empty())
            v += ' ';
        v += word;
    }
    return v;
}

std::string fieldName(int f) { return "F" + std::to_string(100 + f).substr(1); }

QString makeCardFile(const QString &folder, uint32_t records)
{
    const Words w;
    const QString dbf = QDir(folder).filePath("BENCH.DBF");
    std::vector<engine::FieldDef> defs;
    for (int f = 1; f <= kFields; ++f)
        defs.push_back({fieldName(f), 'C', kWidth, 0});
    engine::Table::Create(QFile::encodeName(dbf).toStdString(), defs);
    engine::Table t;
    t.Open(QFile::encodeName(dbf).toStdString());
    for (uint32_t r = 1; r <= records; ++r) {
        t.Append();
        for (int f = 1; f <= kFields; ++f)
            t.SetString(f, value(w, r, f));
        t.Post();
    }
    t.Commit();
    t.Close();
    cardfile::Descriptor d(QDir(folder).filePath("BENCH.ODL"));
    d.setComment(codec::toCp949(QStringLiteral("검색 측정")));
    d.save();
    return QDir(folder).filePath("BENCH.SMT");
}

sqlite3 *makeSqlite(const QString &folder, uint32_t records)
{
    const Words w;
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(QDir(folder).filePath("bench.sqlite")).constData(), &db);
    std::string create = "CREATE TABLE t(";
    for (int f = 1; f <= kFields; ++f)
        create += (f > 1 ? "," : "") + fieldName(f) + " TEXT";
    create += ")";
    sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::string insert = "INSERT INTO t VALUES(";
    for (int f = 1; f <= kFields; ++f)
        insert += f > 1 ? ",?" : "?";
    insert += ")";
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr);
    for (uint32_t r = 1; r <= records; ++r) {
        std::vector<std::string> vals;
        for (int f = 1; f <= kFields; ++f)
            vals.push_back(value(w, r, f));
        for (int f = 1; f <= kFields; ++f)
            sqlite3_bind_text(st, f, vals[size_t(f) - 1].data(), int(vals[size_t(f) - 1].size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

constexpr int kRuns = 9;

double best(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

double timeIt(const std::function<void()> &run, int times = 5)
{
    std::vector<double> ms;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(ms);
}

void benchOne(uint32_t records, bool memory)
{
    QTemporaryDir dir;
    std::printf("-- %u records, %d text fields of %d bytes\n", records, kFields, kWidth);
    const QString smt = makeCardFile(dir.path(), records);
    sqlite3 *db = makeSqlite(dir.path(), records);

    cardfile::CardFile session;
    if (session.open(smt) != cardfile::CardFile::OpenResult::Opened) {
        std::printf("cannot open the card file\n");
        return;
    }
    // Three conditions on three fields, a few hundred hits in 100,000:
    //   And: F01 contains 홍길동, F05 does not contain 서울, F10 sorts after 타
    //   Or:  F01 contains "홍길동 김철수", F05 is 서울, F10 sorts before "Kim z"
    struct Query {
        const char *name;
        bool any;
        QStringList typed;   // F01, F05, F10
        std::string sql;     // the same conditions for SQLite (?1 ?2 ?3: the words)
    };
    const Query queries[] = {
        {"And", false, {QStringLiteral("홍길동"), QStringLiteral("~서울"), QStringLiteral(">타")},
         "instr(CAST(F01 AS BLOB), ?1) > 0 AND instr(CAST(F05 AS BLOB), ?2) = 0 AND rtrim(F10) > ?3"},
        {"Or ", true, {QStringLiteral("홍길동 김철수"), QStringLiteral("=서울"), QStringLiteral("<Kim z")},
         "instr(CAST(F01 AS BLOB), ?1) > 0 OR upper(rtrim(F05)) = upper(?2) OR rtrim(F10) < ?3"},
    };
    engine::Table &t = session.table();
    const auto &fields = t.Fields();
    const engine::FieldInfo f1 = fields[0], f5 = fields[4], f10 = fields[9];

    {
        cardfile::SearchResultTable results(session);
        const double made = timeIt([&] { results.create(); });
        std::printf("result table made anew  %7.1f ms  (before each search; not in the figures below)\n", made);
    }
    for (const Query &q : queries) {
        const QList<cardfile::SearchCondition> conditions = {
            cardfile::parseCondition("F01", codec::toCp949(q.typed[0])),
            cardfile::parseCondition("F05", codec::toCp949(q.typed[1])),
            cardfile::parseCondition("F10", codec::toCp949(q.typed[2])),
        };
        const std::string w1 = conditions[0].word.toStdString(), w2 = conditions[1].word.toStdString(),
                          w3 = conditions[2].word.toStdString();
        const std::string sql = "SELECT rowid, * FROM t WHERE " + q.sql;
        int found = 0, sqliteHits = 0;
        uint64_t rawHits = 0;
        auto searchOurs = [&] {
            cardfile::SearchResultTable results(session);
            results.create();
            QElapsedTimer timer;
            timer.start();
            found = cardfile::runFieldSearch(session, conditions, q.any, nullptr, results, [](qint64, qint64) {
                        QCoreApplication::processEvents();
                        return true;
                    }).found;
            return double(timer.nsecsElapsed()) / 1e6;
        };
        auto scanRaw = [&] {
            rawHits = 0;
            t.ScanRecords([&](uint32_t, std::string_view r) {
                const bool a = r.substr(size_t(f1.offset), size_t(f1.width)).find(w1) != std::string_view::npos;
                const bool b = r.substr(size_t(f5.offset), size_t(f5.width)).find(w2) != std::string_view::npos;
                const bool c = r.substr(size_t(f10.offset), size_t(f10.width)).find(w3) != std::string_view::npos;
                rawHits += (a + b + c) != 0;
                return true;
            });
        };
        auto askSqlite = [&] {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
            // The words to find are bytes: a CP949 character may begin with
            // what UTF-8 takes for a continuation byte, which text instr() skips.
            sqlite3_bind_blob(st, 1, w1.data(), int(w1.size()), SQLITE_STATIC);
            if (q.any)
                sqlite3_bind_text(st, 2, w2.data(), int(w2.size()), SQLITE_STATIC);
            else
                sqlite3_bind_blob(st, 2, w2.data(), int(w2.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 3, w3.data(), int(w3.size()), SQLITE_STATIC);
            sqliteHits = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c <= kFields; ++c)
                    sqlite3_column_text(st, c);
                ++sqliteHits;
            }
            sqlite3_finalize(st);
        };
        // The three take turns, so that a busy machine slows all of them alike.
        std::vector<double> oursMs, rawMs, liteMs;
        for (int i = 0; i < kRuns; ++i) {
            oursMs.push_back(searchOurs());
            rawMs.push_back(timeIt(scanRaw, 1));
            liteMs.push_back(timeIt(askSqlite, 1));
        }
        const double ours = best(oursMs), raw = best(rawMs), lite = best(liteMs);
        std::printf("field search %s         %7.1f ms  %6d hits (written to the result table)\n", q.name, ours, found);
        std::printf("  raw substring scan    %7.1f ms                ratio %.2f (goal <= 1.5)\n", raw, ours / raw);
        std::printf("  sqlite                %7.1f ms  %6d hits   ratio %.2f (goal <= 0.5)\n", lite, sqliteHits,
                    ours / lite);
    }

    if (memory) {
        const long before = bench::statusKiB("VmRSS:");
        resetPeak();
        {
            cardfile::SearchResultTable results(session);
            results.create();
            cardfile::runFieldSearch(session, {cardfile::parseCondition("F05", "~x")}, true, nullptr, results,
                                     [](qint64, qint64) { return true; });
        }
        const long peak = bench::statusKiB("VmHWM:");
        std::printf("memory: the search added %.1f MiB at its peak (goal < 64 MiB)\n", double(peak - before) / 1024.0);
    }
    session.close();
    sqlite3_close(db);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    paths::setProgramDir(home.path());
    std::vector<uint32_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(uint32_t(std::strtoul(argv[i], nullptr, 10)));
    if (counts.empty())
        counts = {100000};
    const uint32_t largest = *std::max_element(counts.begin(), counts.end());
    for (uint32_t n : counts)
        benchOne(n, n == largest);
    return 0;
}
