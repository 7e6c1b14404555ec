/*
 * Builds a card file on disk and reads a PDF back as data, so that a report can be checked by its
 * words and their places. The card file is created, then reopened and filled through the add and
 * save calls; failure on the way gives an empty path. The PDF side runs command line tools, waits
 * up to 30 seconds for each and picks the values out of their output with regular expressions.
 */
#pragma once
// A card file of n records made through the program's own model, and the
// words of a PDF with their positions (pdftotext -bbox).

#include "cardfile/model/cardfile.h"
#include "cardfile/model/create.h"
#include "platform/codec.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

inline QByteArray cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)); }

// NAME "사람NN", TEL "010-NN", both with the Korean name 이름, and a memo.
inline QString makeCardFile(const QString &folder, int records)
{
    using namespace cardfile;
    const QList<NewField> fields = {{"NAME", cp("이름"), 'C', 20, false},
                                    {"TEL", cp("이름"), 'C', 15, false},
                                    {"NOTE", cp("메모"), 'M', 10, false}};
    if (!createCardFile(folder, "ADDR", fields, cp("주소록")).ok())
        return QString();
    CardFile s;
    const QString path = QDir(folder).filePath("ADDR.SMT");
    if (s.open(path) != CardFile::OpenResult::Opened)
        return QString();
    // Numbers start at 1 and are padded to two digits: record 7 becomes 사람07 and 010-07, while 100
    // keeps its three digits.
    for (int i = 1; i <= records; ++i) {
        s.beginAdd();
        const QString n = QString::number(i).rightJustified(2, '0');
        if (!s.save({QStringLiteral("사람") + n, QStringLiteral("010-") + n}, QByteArray("memo"), 0))
            return QString();
    }
    s.close();
    return path;
}

// x and y are the word's xMin and yMin, right and bottom its xMax and yMax. Pages count from 0.
struct PdfWord {
    int page;
    double x, y;
    QString text;
    double right = 0;
    double bottom = 0;
};

inline QList<PdfWord> pdfWords(const QString &pdf)
{
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    QList<PdfWord> out;
    // The first page tag raises this to 0 before its words are read.
    int page = -1;
    static const QRegularExpression re(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith("<page")) {
            ++page;
            continue;
        }
        // Capture 5, the text, goes before 3 and 4 because the struct declares text ahead of right
        // and bottom.
        out.append({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(5), m.captured(3).toDouble(),
                    m.captured(4).toDouble()});
    }
    return out;
}

inline int pdfPages(const QString &pdf)
{
    QProcess p;
    p.start("pdfinfo", {pdf});
    p.waitForFinished(30000);
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    const auto m = QRegularExpression(R"(Pages:\s+(\d+))").match(info);
    // Without a Pages line, as when the tool did not start, the result is -1, which no real count
    // equals.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
