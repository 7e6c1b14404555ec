#pragma once
// The card file the opening benchmarks work on: 20 text fields of 30 bytes
// and one memo field holding an RTF memo of about 10 KB, with a descriptor
// that caches the record count as a closed card file keeps it. The first
// kMemoBlocks records are written through the engine, each with a memo block
// of its own; later records are their copies with their own field values,
// appended to the table file directly, so that a million records take
// seconds instead of an hour and 10 GB of memos. A copy points at its
// model's memo block: every record still reads a whole memo. The peers get
// the same records in SQLite.

#include "cardfile/model/descriptor.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/rtf/rtf.h"

#include "bench_util.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

constexpr int kTextFields = 20;
constexpr int kWidth = 30;
// Memo blocks of the fixture: records past these share their blocks.
constexpr int kMemoBlocks = 1000;

// An RTF memo of about 10 KB: Korean and Latin paragraphs with some bold runs.
inline QByteArray makeMemo()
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

// "값<record>-<field> 홍길동" in CP949, built without a conversion per value:
// a million records hold twenty million of them.
inline std::string fieldValue(int record, int field)
{
    static const std::string head = codec::toCp949(QStringLiteral("값")).toStdString();
    static const std::string tail = codec::toCp949(QStringLiteral(" 홍길동")).toStdString();
    return head + std::to_string(record) + '-' + std::to_string(field) + tail;
}

// Appends records models+1 .. records to the dBASE file: copies of the model
// records (flag, memo block number) with their own text fields, then the end
// mark and the new record count in the header (bytes 4..7, little-endian).
inline void appendCopies(const QString &dbf, const std::vector<engine::FieldInfo> &fields, int models, int records)
{
    QFile f(dbf);
    if (!f.open(QIODevice::ReadWrite))
        die("cannot open " + dbf.toStdString());
    const QByteArray head = f.read(12);
    auto le16 = [&](int at) { return int(uchar(head[at])) | int(uchar(head[at + 1])) << 8; };
    const qint64 headerLength = le16(8);
    const qint64 recordLength = le16(10);
    f.seek(headerLength);
    const QByteArray model = f.read(recordLength * models);
    f.seek(headerLength + recordLength * models);
    QByteArray chunk;
    chunk.reserve(int(recordLength) * 4096);
    for (int r = models + 1; r <= records; ++r) {
        QByteArray rec = model.mid(qsizetype((r - 1) % models) * recordLength, recordLength);
        for (int i = 1; i <= kTextFields; ++i) {
            const std::string v = fieldValue(r, i);
            const engine::FieldInfo &fi = fields[size_t(i - 1)];
            std::memset(rec.data() + fi.offset, ' ', size_t(fi.width));
            std::memcpy(rec.data() + fi.offset, v.data(), std::min(v.size(), size_t(fi.width)));
        }
        chunk += rec;
        if (chunk.size() >= recordLength * 4096 || r == records) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write("\x1A", 1);
    const quint32 count = quint32(records);
    const char le32[4] = {char(count), char(count >> 8), char(count >> 16), char(count >> 24)};
    f.seek(4);
    f.write(le32, 4);
    if (!f.flush())
        die("cannot write " + dbf.toStdString());
}

// Writes BENCH.DBF, BENCH.SMT and BENCH.ODL of records records into folder;
// returns the memo file's path (the file the user opens).
inline QString generateCardFile(const QString &folder, int records, const QByteArray &memo)
{
    const QString dbf = QDir(folder).filePath(QStringLiteral("BENCH.DBF"));
    const std::string dbfPath = QFile::encodeName(dbf).toStdString();
    std::vector<engine::FieldDef> fields;
    for (int i = 1; i <= kTextFields; ++i)
        fields.push_back({"F" + std::to_string(i), 'C', kWidth, 0});
    fields.push_back({"MEMO", 'M', 10, 0});
    engine::Table::Create(dbfPath, fields);
    const int models = std::min(records, kMemoBlocks);
    std::vector<engine::FieldInfo> layout;
    {
        engine::Table t;
        t.Open(dbfPath);
        const std::string m(memo.constData(), size_t(memo.size()));
        for (int r = 1; r <= models; ++r) {
            t.Append();
            for (int i = 1; i <= kTextFields; ++i)
                t.SetString(i, fieldValue(r, i));
            t.SetBlob(kTextFields + 1, m);
            t.Post();
        }
        layout = t.Fields();
        t.Close();
    }
    if (records > models)
        appendCopies(dbf, layout, models, records);
    cardfile::Descriptor d(QDir(folder).filePath(QStringLiteral("BENCH.ODL")));
    d.setComment("bench");
    d.setDataEA(records);
    d.save();
    return QDir(folder).filePath(QStringLiteral("BENCH.SMT"));
}

// The same records in SQLite, memos shared the same way: a row names its
// memo in a table of kMemoBlocks memos.
inline void generateSqlite(const QString &path, int records, const QByteArray &memo)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    std::string create = "CREATE TABLE t(id INTEGER PRIMARY KEY";
    for (int i = 1; i <= kTextFields; ++i)
        create += ", f" + std::to_string(i) + " TEXT";
    create += ", memo INTEGER); CREATE TABLE memos(id INTEGER PRIMARY KEY, body BLOB)";
    sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO memos VALUES(?, ?)", -1, &st, nullptr);
    for (int m = 1; m <= std::min(records, kMemoBlocks); ++m) {
        sqlite3_bind_int(st, 1, m);
        sqlite3_bind_blob(st, 2, memo.constData(), int(memo.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    std::string insert = "INSERT INTO t VALUES(?";
    for (int i = 0; i <= kTextFields; ++i)
        insert += ",?";
    insert += ")";
    sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr);
    for (int r = 1; r <= records; ++r) {
        sqlite3_bind_int(st, 1, r);
        for (int i = 1; i <= kTextFields; ++i) {
            const std::string v = fieldValue(r, i);
            sqlite3_bind_text(st, i + 1, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(st, kTextFields + 2, (r - 1) % kMemoBlocks + 1);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace bench
