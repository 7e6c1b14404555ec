// Opening a card file and showing records in the main window, beside the
// same reads done through SQLite in the same run.
//
//   build/tests/bench/open_bench [records ...]     (default: 1000 100000;
//                                                   add 1000000 for the large case)
//
// Each card file is generated first: 20 text fields of 30 bytes and one memo
// field holding an RTF memo of about 10 KB per record, with a descriptor that
// caches the record count as a closed card file keeps it. Figures:
//   open+show   OpenCardFile and the display of the first record (fields and
//               memo read into the memo editor), the 20 ms display timer
//               not counted; median of 5
//   next        Next and the display of that record; median of 200 moves
//   list ready  the record list counting its rows and reading one screen
//   uncached    open+show when the descriptor has no cached count (the
//               records are counted)
//   save        an edit of one text field saved through the main window (F11,
//               typing, F12: the record written and made durable, the
//               untouched memo not written again); median of 20
//   sqlite      open, first row with its memo read into a QTextDocument;
//               the next row the same way; save: the same field updated in
//               a transaction with synchronous=FULL
// The save figure ends in "ratio R (goal <= G)": ours over SQLite's. Open and
// next have absolute goals (under 300 ms and 20 ms at 100,000 records): the
// window builds its whole input screen, which SQLite's figure does not.
// QT_QPA_PLATFORM=offscreen is set when no platform is given.
#include "bench_util.h"
#include "window_bench.h"
#include "cardfile/entry/inputscreen.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "engine/table.h"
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
#include <QTextCursor>
#include <QTextDocument>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::median;

constexpr int kTextFields = 20;
constexpr int kWidth = 30;

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// An RTF memo of about 10 KB: Korean and Latin paragraphs with some bold runs.
QByteArray makeMemo()
{
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat plain;
    plain.setFontFamilies({QStringLiteral("굴림")});
    plain.setFontPointSize(10);
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    int n = 0;
    while (rtf::writeRtf(&doc).size() < 10 * 1024) {
        c.insertText(QStringLiteral("회의 내용을 정리하였습니다. "), plain);
        c.insertText(QStringLiteral("card memo "), bold);
        c.insertText(QStringLiteral("서울특별시 종로구 %1번지").arg(++n), plain);
        if (n % 3 == 0)
            c.insertBlock();
    }
    return rtf::writeRtf(&doc);
}

std::string fieldValue(int record, int field)
{
    return codec::toCp949(QStringLiteral("값%1-%2 홍길동").arg(record).arg(field)).toStdString();
}

QString generateCardFile(const QString &folder, int records, const QByteArray &memo)
{
    const QString dbf = QDir(folder).filePath(QStringLiteral("BENCH.DBF"));
    std::vector<engine::FieldDef> fields;
    for (int i = 1; i <= kTextFields; ++i)
        fields.push_back({"F" + std::to_string(i), 'C', kWidth, 0});
    fields.push_back({"MEMO", 'M', 10, 0});
    engine::Table::Create(QFile::encodeName(dbf).toStdString(), fields);
    engine::Table t;
    t.Open(QFile::encodeName(dbf).toStdString());
    const std::string m(memo.constData(), size_t(memo.size()));
    for (int r = 1; r <= records; ++r) {
        t.Append();
        for (int i = 1; i <= kTextFields; ++i)
            t.SetString(i, fieldValue(r, i));
        t.SetBlob(kTextFields + 1, m);
        t.Post();
    }
    t.Close();
    cardfile::Descriptor d(QDir(folder).filePath(QStringLiteral("BENCH.ODL")));
    d.setComment("bench");
    d.setDataEA(records);
    d.save();
    return QDir(folder).filePath(QStringLiteral("BENCH.SMT"));
}

void generateSqlite(const QString &path, int records, const QByteArray &memo)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    std::string create = "CREATE TABLE t(id INTEGER PRIMARY KEY";
    for (int i = 1; i <= kTextFields; ++i)
        create += ", f" + std::to_string(i) + " TEXT";
    create += ", memo BLOB)";
    sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::string insert = "INSERT INTO t VALUES(?";
    for (int i = 0; i <= kTextFields; ++i)
        insert += ",?";
    insert += ")";
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr);
    for (int r = 1; r <= records; ++r) {
        sqlite3_bind_int(st, 1, r);
        for (int i = 1; i <= kTextFields; ++i) {
            const std::string v = fieldValue(r, i);
            sqlite3_bind_text(st, i + 1, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
        }
        sqlite3_bind_blob(st, kTextFields + 2, memo.constData(), int(memo.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// SQLite: open, then the row with the given id: every field and the memo read into a document.
void sqliteShow(sqlite3 *db, int id, QTextDocument *doc)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t WHERE id >= ? ORDER BY id LIMIT 1", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, id);
    if (sqlite3_step(st) == SQLITE_ROW) {
        QStringList values;
        for (int i = 1; i <= kTextFields; ++i)
            values << codec::fromCp949(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                       sqlite3_column_bytes(st, i));
        const QByteArray memo(static_cast<const char *>(sqlite3_column_blob(st, kTextFields + 1)),
                              sqlite3_column_bytes(st, kTextFields + 1));
        rtf::readRtf(memo, doc);
    }
    sqlite3_finalize(st);
}

void runSize(int records, const QByteArray &memo)
{
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("open_bench_XXXXXX")));
    QElapsedTimer gen;
    gen.start();
    const QString smt = generateCardFile(dir.path(), records, memo);
    const double genMs = ms(gen);
    const bool withSqlite = records <= 100000;
    const QString sqlitePath = dir.filePath(QStringLiteral("bench.sqlite"));
    if (withSqlite)
        generateSqlite(sqlitePath, records, memo);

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
    if (w.Screen->FieldEdits[1]->text().isEmpty() || session.memo(0).isEmpty())
        std::printf("  (the first record was not shown)\n");

    std::vector<double> nexts;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        session.next();
        w.Timer1Timer();
        nexts.push_back(ms(t));
    }

    std::vector<double> saves;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        w.editdbbtnClick();
        w.Screen->FieldEdits[1]->setText(QStringLiteral("고친 값 %1").arg(i));
        if (!w.savedbbtnClick())
            std::printf("  (a save failed)\n");
        saves.push_back(ms(t));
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

    // Without the cached count the records are counted while opening.
    {
        cardfile::Descriptor d(QDir(dir.path()).filePath(QStringLiteral("BENCH.ODL")));
        d.ini().deleteKey("File", "dataEA");
        d.save();
    }
    const double uncached = openAndShow();
    session.beforeClose = nullptr;
    w.closeCardFile();

    std::printf("%9d records (generated in %.1f s):\n", records, genMs / 1000);
    std::printf("  open+show  %8.2f ms   next %6.2f ms   list ready %7.2f ms (rows %d, last screen %.2f ms)   "
                "uncached open+show %8.2f ms   save %6.2f ms\n",
                median(opens), median(nexts), listMs, rows, listEndMs, uncached, median(saves));

    if (withSqlite) {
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
        std::vector<double> sSave;
        {
            sqlite3 *db = nullptr;
            sqlite3_open_v2(QFile::encodeName(sqlitePath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
            sqlite3_stmt *up = nullptr;
            sqlite3_prepare_v2(db, "UPDATE t SET f1 = ? WHERE id = ?", -1, &up, nullptr);
            for (int i = 0; i < 20; ++i) {
                QElapsedTimer t;
                t.start();
                const QByteArray v = codec::toCp949(QStringLiteral("고친 값 %1").arg(i));
                sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
                sqlite3_bind_text(up, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int(up, 2, 201);
                sqlite3_step(up);
                sqlite3_reset(up);
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
                sSave.push_back(ms(t));
            }
            sqlite3_finalize(up);
            sqlite3_close(db);
        }
        std::printf("  sqlite     %8.2f ms   next %6.2f ms   save %6.2f ms\n", median(sOpen), median(sNext),
                    median(sSave));
        std::printf("  save       ours %8.2f ms  sqlite %8.2f ms  ratio %.2f (goal <= 1)\n", median(saves),
                    median(sSave), median(saves) / median(sSave));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowApplication app(argc, argv);
    const std::vector<int> sizes = bench::sizesOr(argc, argv, {1000, 100000});
    const QByteArray memo = makeMemo();
    std::printf("open_bench: %d text fields of %d bytes, RTF memo of %lld bytes per record\n", kTextFields, kWidth,
                static_cast<long long>(memo.size()));
    for (int n : sizes)
        runSize(n, memo);
    return 0;
}
