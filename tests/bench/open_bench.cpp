// Opening a card file and showing records in the main window, beside the
// same reads done through SQLite in the same run.
//
//   build/tests/bench/open_bench [records ...]   (default: 1000 100000 1000000)
//
// Each card file is generated first, once per size, into a temporary folder
// under the current one: 20 text fields of 30 bytes and one memo field
// holding an RTF memo of about 10 KB, with a descriptor that caches the
// record count as a closed card file keeps it. The first 1,000 records have
// memo blocks of their own, later records share theirs (a million memos of
// 10 KB would be 10 GB of fixture); SQLite's copy shares its memos the same
// way. Figures, each ending in its goal:
//   open+show   OpenCardFile and the display of the first record (fields and
//               memo read into the memo editor), the 20 ms display timer
//               not counted; median of 5                      (<= 300 ms)
//   next        Next and the display of that record; median of 200 moves
//                                                             (<= 20 ms)
//   list ready  the record list counting its rows and reading one screen
//                                                             (<= 100 ms)
//   uncached    open+show when the descriptor has no cached count (the
//               records are counted)                          (<= 300 ms)
//   resident    the peak resident size of the process while the window
//               opens, shows, moves, saves and lists           (<= 150 MB)
//   save        an edit of one text field saved through the main window (F11,
//               typing, F12: the record written and made durable, the
//               untouched memo not written again); best of 20 rounds that
//               take turns with SQLite's save, as a ratio to its best
//                                                             (<= 1)
//   sqlite      open, first row with its memo read into a QTextDocument;
//               the next row the same way; save: the same field updated in
//               a transaction with synchronous=FULL
// Open and next have absolute goals: the window builds its whole input
// screen, which SQLite's figure does not.
// QT_QPA_PLATFORM=offscreen is set when no platform is given.
#include "bench_util.h"
#include "cardfile_fixture.h"
#include "window_bench.h"
#include "../cardfile/windows/mainwindow_fixture.h"
#include "cardfile/entry/inputscreen.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/model/cardfile.h"
#include "components/dataset/recordlistmodel.h"
#include "components/input/entedit.h"
#include "platform/codec.h"
#include "platform/rtf/rtf.h"

#include "ui_Tfmordalin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::median;

using bench::kTextFields;
using bench::kWidth;

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// SQLite: open, then the row with the given id: every field and the memo read into a document.
void sqliteShow(sqlite3 *db, int id, QTextDocument *doc)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT t.*, memos.body FROM t JOIN memos ON memos.id = t.memo WHERE t.id >= ? ORDER BY t.id LIMIT 1", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, id);
    if (sqlite3_step(st) == SQLITE_ROW) {
        QStringList values;
        for (int i = 1; i <= kTextFields; ++i)
            values << codec::fromCp949(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                       sqlite3_column_bytes(st, i));
        const QByteArray memo(static_cast<const char *>(sqlite3_column_blob(st, kTextFields + 2)),
                              sqlite3_column_bytes(st, kTextFields + 2));
        rtf::readRtf(memo, doc);
    }
    sqlite3_finalize(st);
}

void runSize(int records, const QByteArray &memo)
{
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("open_bench_XXXXXX")));
    QElapsedTimer gen;
    gen.start();
    const QString smt = bench::generateCardFile(dir.path(), records, memo);
    const double genMs = ms(gen);
    const QString sqlitePath = dir.filePath(QStringLiteral("bench.sqlite"));
    bench::generateSqlite(sqlitePath, records, memo);
    // The resident figure is the window's: it starts from what the
    // generation left.
    bench::resetPeak();

    cardfile::CardFile session;
    Tfmordalin w(session);
    w.show();
    QApplication::processEvents();

    auto openAndShow = [&] {
        session.beforeClose = nullptr; // the previous open is closed untimed
        w.closeCardFile();
        QElapsedTimer t;
        t.start();
        w.OpenCardFile(smt);
        w.Timer1Timer();
        return ms(t);
    };
    std::vector<double> opens;
    for (int i = 0; i < 5; ++i)
        opens.push_back(openAndShow());
    if (inner(w).Screen->FieldEdits[1]->text().isEmpty() || session.memo(0).isEmpty())
        std::printf("  (the first record was not shown)\n");

    std::vector<double> nexts;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        session.next();
        w.Timer1Timer();
        nexts.push_back(ms(t));
    }

    // The saves take turns with SQLite's, and each keeps its best: a slow
    // spell of the disk or the machine falls on both alike.
    double saveMs = 0, sqliteSaveMs = 0;
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(sqlitePath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_stmt *up = nullptr;
        sqlite3_prepare_v2(db, "UPDATE t SET f1 = ? WHERE id = ?", -1, &up, nullptr);
        int ourTurn = 0, sqliteTurn = 0;
        const std::vector<double> best = bench::bestOfRounds(
            20, {{nullptr,
                  [&] {
                      w.editdbbtnClick();
                      inner(w).Screen->FieldEdits[1]->setText(QStringLiteral("고친 값 %1").arg(ourTurn++));
                      if (!w.savedbbtnClick())
                          std::printf("  (a save failed)\n");
                  }},
                 {nullptr, [&] {
                      const QByteArray v = codec::toCp949(QStringLiteral("고친 값 %1").arg(sqliteTurn++));
                      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
                      sqlite3_bind_text(up, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
                      sqlite3_bind_int(up, 2, 201);
                      sqlite3_step(up);
                      sqlite3_reset(up);
                      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
                  }}});
        saveMs = best[0];
        sqliteSaveMs = best[1];
        sqlite3_finalize(up);
        sqlite3_close(db);
    }

    QElapsedTimer lt;
    lt.start();
    w.showRecordList();
    dataset::RecordListModel *list = session.recordList();
    const int rows = list->rowCount();
    for (int r = 0; r < 30 && r < rows; ++r)
        for (int c = 0; c < list->columnCount(); ++c)
            list->index(r, c).data();
    const double listMs = ms(lt);
    // Scrolling to the end and back: one screen read at each end.
    QElapsedTimer st;
    st.start();
    for (int r = rows - 30; r < rows; ++r)
        list->index(r, 0).data();
    const double listEndMs = ms(st);
    const double residentMB = bench::statusKiB("VmHWM:") / 1024.0;

    // Without the cached count the records are counted while opening (the
    // close writes the count, so the key goes once the card file is closed).
    session.beforeClose = nullptr;
    w.closeCardFile();
    {
        cardfile::Descriptor d(QDir(dir.path()).filePath(QStringLiteral("BENCH.ODL")));
        d.ini().deleteKey("File", "dataEA");
        d.save();
    }
    const double uncached = openAndShow();
    session.beforeClose = nullptr;
    w.closeCardFile();

    std::vector<double> sOpen, sNext;
    for (int i = 0; i < 5; ++i) {
        QTextDocument doc;
        QElapsedTimer t;
        t.start();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(sqlitePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqliteShow(db, 1, &doc);
        sOpen.push_back(ms(t));
        for (int id = 2; id <= 201 && i == 0; ++id) {
            QElapsedTimer n;
            n.start();
            sqliteShow(db, id, &doc);
            sNext.push_back(ms(n));
        }
        sqlite3_close(db);
    }
    std::printf("%9d records (generated in %.1f s):\n", records, genMs / 1000);
    std::printf("  open+show            sqlite %8.2f ms   ours %8.2f ms (goal <= 300 ms)\n", median(sOpen),
                median(opens));
    std::printf("  next                 sqlite %8.2f ms   ours %8.2f ms (goal <= 20 ms)\n", median(sNext),
                median(nexts));
    std::printf("  list ready           rows %d, last screen %.2f ms   ours %8.2f ms (goal <= 100 ms)\n", rows,
                listEndMs, listMs);
    std::printf("  uncached open+show   ours %8.2f ms (goal <= 300 ms)\n", uncached);
    std::printf("  resident             peak of the window's work   ours %8.1f MB (goal <= 150 MB)\n", residentMB);
    std::printf("  save                 ours %8.2f ms  sqlite %8.2f ms  ratio %.2f (goal <= 1)\n", saveMs,
                sqliteSaveMs, saveMs / sqliteSaveMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowApplication app(argc, argv);
    const std::vector<int> sizes = bench::sizesOr(argc, argv, {1000, 100000, 1000000});
    const QByteArray memo = bench::makeMemo();
    std::printf("open_bench: %d text fields of %d bytes, RTF memo of %lld bytes per record\n", kTextFields, kWidth,
                static_cast<long long>(memo.size()));
    for (int n : sizes)
        runSize(n, memo);
    return 0;
}
