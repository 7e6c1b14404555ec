#pragma once
// A postal-code table as another dBASE tool leaves it: a plain dBASE III
// file (version 3, no code-page mark, no index) with the text fields DONG,
// ADDR, NN and ZIP in CP949, written byte by byte here rather than through
// the engine, so that the lookup is shown to read a file it did not make.

#include "platform/codec.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

struct PostzipRow {
    const char *dong, *addr, *nn, *zip; // UTF-8
};

// The rows in table order: deliberately not sorted, and with the same place
// name in several provinces.
inline const std::vector<PostzipRow> &postzipRows()
{
    static const std::vector<PostzipRow> rows = {
        {"중앙동", "충청남도 천안시 중앙동", "", "330-090"},
        {"중앙동", "경상남도 창원시 중앙동", "", "641-030"},
        {"상남동", "경상남도 창원시 상남동", "", "641-060"},
        {"중앙동", "부산광역시 중구 중앙동2가", "", "600-012"},
        {"중앙동", "경상북도 포항시 중앙동", "", "791-020"},
        {"중앙동", "부산광역시 중구 중앙동1가", "", "600-011"},
        {"중앙로", "경상남도 진주시 중앙로", "1~99", "660-010"},
        {"삼성동", "서울특별시 강남구 삼성동", "101~200", "135-091"},
        {"삼성동", "서울특별시 강남구 삼성동", "1~100", "135-090"},
        {"효자동", "서울특별시 종로구 효자동", "", "110-040"},
    };
    return rows;
}

inline void writePostzipDbf(const QString &path, const std::vector<PostzipRow> &rows = postzipRows())
{
    struct Field { const char *name; int width; };
    const Field fields[] = {{"DONG", 10}, {"ADDR", 40}, {"NN", 12}, {"ZIP", 7}};
    int recordLength = 1;
    for (const Field &f : fields)
        recordLength += f.width;
    const int headerLength = 32 + 32 * 4 + 1;

    auto le16 = [](QByteArray &b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    QByteArray out;
    out.append(char(0x03)).append(char(126)).append(char(12)).append(char(17));
    le16(out, int(rows.size()));
    le16(out, 0);
    le16(out, headerLength);
    le16(out, recordLength);
    out.append(QByteArray(20, '\0'));
    for (const Field &f : fields) {
        QByteArray d(32, '\0');
        d.replace(0, int(qstrlen(f.name)), f.name);
        d[11] = 'C';
        d[16] = char(f.width);
        out.append(d);
    }
    out.append(char(0x0D));
    for (const PostzipRow &r : rows) {
        out.append(' ');
        const char *values[] = {r.dong, r.addr, r.nn, r.zip};
        for (int i = 0; i < 4; ++i) {
            QByteArray v = codec::toCp949(QString::fromUtf8(values[i])).left(fields[i].width);
            out.append(v.leftJustified(fields[i].width, ' '));
        }
    }
    out.append(char(0x1A));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(out);
}
