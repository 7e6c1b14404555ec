// Memo search speed, beside the same work done by a raw scan and by SQLite in
// the same run.
//
//   build/tests/bench/memosearch_bench [records] [memo bytes]
//                                      (default 100000 RTF memos of 10 KB)
//
// 1. The memo search (MemoSearch::run over a card file: every memo read
//    through the engine, its RTF turned into text unless a quick look shows
//    that it cannot hold the word, the word found; rows written only for the
//    records that hold it), in MB/s of memo bytes, for a Korean word and for
//    a Latin word (whose memos all have their text made).
// 2. The engine reading the same memos and a raw memmem over their RTF bytes
//    (the floor: no text is made).
// 3. SQLite: the same memos as BLOBs, SELECT rowid WHERE instr(memo, word).
// The word stands in one record of a hundred. The search's peak resident
// memory beyond the program's own is printed too (run with 1000000 1024 for
// the million-record figure).
#include "bench_util.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/memosearch.h"
#include "engine/table.h"
#include "platform/codec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using bench::resetPeak;

std::string cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)).toStdString(); }

// \'hh escapes of CP949 text, as an RTF writer puts Korean.
std::string escaped(const std::string &bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += "\\'";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// An RTF memo of about size bytes: paragraphs of Korean and Latin words with
// bold and coloured runs; the needle in it when withNeedle.
std::string rtfMemo(int seed, size_t size, bool withNeedle)
{
    static const std::string words[] = {escaped(cp("카드")), escaped(cp("메모")), escaped(cp("주소록")),
                                        escaped(cp("전화번호")), "card", "memo", "file", escaped(cp("회의")),
                                        escaped(cp("정리하였습니다")), "2024"};
    std::string s = "{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fnil\\fcharset129 Gulim;}}"
                    "{\\colortbl ;\\red200\\green0\\blue0;}\\viewkind4\\uc1\\pard\\f0\\fs20 ";
    unsigned x = unsigned(seed) * 2654435761u + 1;
    int inPara = 0;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        const std::string &w = words[(x >> 16) % 10];
        if ((x >> 8) % 17 == 0)
            s += "\\b " + w + "\\b0 ";
        else if ((x >> 8) % 23 == 0)
            s += "\\cf1 " + w + "\\cf0 ";
        else
            s += w + ' ';
        if (++inPara > 40) {
            s += "\\par\r\n";
            inPara = 0;
        }
        if (withNeedle && s.size() > size / 2) {
            s += escaped(cp("오르달리")) + "Needle ";
            withNeedle = false;
        }
    }
    return s + "\\par}";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    const size_t memoBytes = argc > 2 ? size_t(std::atol(argv[2])) : 10240;
    QTemporaryDir dir;
    const QString dbf = dir.filePath("BENCH.DBF");
    const std::string word = cp("오르달리") + "needle";

    std::printf("memo search: %d RTF memos of %zu bytes (the word in 1 of 100)\n", records, memoBytes);
    std::fflush(stdout);
    quint64 total = 0;
    {
        engine::Table::Create(QFile::encodeName(dbf).toStdString(),
                              {{"NAME", 'C', 20, 0}, {"CITY", 'C', 30, 0}, {"MEMO", 'M', 10, 0}});
        engine::Table t;
        t.Open(QFile::encodeName(dbf).toStdString(), engine::DriverNsx, true);
        for (int i = 1; i <= records; ++i) {
            t.Append();
            t.SetString("NAME", cp("홍길동") + std::to_string(i));
            t.SetString("CITY", cp("서울"));
            const std::string m = rtfMemo(i, memoBytes, i % 100 == 0);
            total += m.size();
            t.SetBlob("MEMO", m);
            t.Post();
        }
        t.Commit();
        t.Close();
    }
    const double mb = double(total) / 1e6;

    // 1. The memo search.
    cardfile::CardFile session;
    if (session.open(dir.filePath("BENCH.SMT")) != cardfile::CardFile::OpenResult::Opened) {
        std::printf("cannot open: %s\n", qPrintable(session.lastError()));
        return 1;
    }
    cardfile::MemoSearch search(dir.path());
    const long before = bench::statusKiB("VmHWM:");
    resetPeak();
    const long base = bench::statusKiB("VmHWM:");
    QElapsedTimer clock;
    clock.start();
    quint64 progressCalls = 0;
    const cardfile::MemoSearch::Outcome o =
        search.run(session, 0, QByteArray::fromStdString(word), nullptr, [&](quint64, quint64) {
            ++progressCalls;
            return true;
        });
    const double ours = clock.nsecsElapsed() / 1e9;
    const long peak = bench::statusKiB("VmHWM:");
    std::printf("  memo search      %8.1f MB/s  (%.2f s, %d records, %d hits, progress told %llu times)"
                "   %.1f MB/s (goal >= 400 MB/s)\n",
                mb / ours, ours, o.found, o.hits, static_cast<unsigned long long>(progressCalls), mb / ours);
    std::printf("  resident memory  %8ld KiB beyond the program's own (%ld KiB before)\n", peak - base, before);

    // 1b. A Latin word: no quick look at the RTF, every memo's text is made.
    {
        clock.restart();
        const cardfile::MemoSearch::Outcome latin = search.run(session, 0, "needle");
        const double secs = clock.nsecsElapsed() / 1e9;
        std::printf("  memo search      %8.1f MB/s  (%.2f s, %d records; a Latin word: every memo's text made)\n",
                    mb / secs, secs, latin.found);
    }

    // 2. Engine read + raw scan of the RTF bytes.
    {
        engine::Table &t = session.table();
        const int memo = t.FieldIndex("MEMO");
        const std::string needle = "Needle";
        clock.restart();
        int found = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            const std::string m = t.GetBlob(memo);
            if (memmem(m.data(), m.size(), needle.data(), needle.size()))
                ++found;
        }
        const double raw = clock.nsecsElapsed() / 1e9;
        std::printf("  engine raw scan  %8.1f MB/s  (%.2f s, %d records; memo search at %.2fx its time)\n", mb / raw,
                    raw, found, ours / raw);
    }

    // 3. SQLite over the same memos.
    {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(dir.filePath("bench.sqlite")).constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE t(name TEXT, memo BLOB);",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr);
        for (int i = 1; i <= records; ++i) {
            const std::string m = rtfMemo(i, memoBytes, i % 100 == 0);
            sqlite3_bind_text(ins, 1, "x", 1, SQLITE_STATIC);
            sqlite3_bind_blob(ins, 2, m.data(), int(m.size()), SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE instr(memo, CAST('Needle' AS BLOB)) > 0", -1, &q, nullptr);
        clock.restart();
        int found = 0;
        if (sqlite3_step(q) == SQLITE_ROW)
            found = sqlite3_column_int(q, 0);
        const double lite = clock.nsecsElapsed() / 1e9;
        sqlite3_finalize(q);
        sqlite3_close(db);
        std::printf("  SQLite instr()   %8.1f MB/s  (%.2f s, %d records; memo search at %.2fx its time)\n", mb / lite,
                    lite, found, ours / lite);
    }
    return 0;
}
