// Printing records through a print layout, beside the same text written with
// plain QPainter::drawText calls into the same kind of QPdfWriter.
//
//   build/tests/bench/layout_bench [records] [preview-records]
//                                        (default: 10000 100000)
//
// A card file of `records` records with six text fields is made through the
// engine (one commit), then printed through a layout of those six fields,
// four records a page (title, page numbers, count), into a PDF:
//   layout      the band report set up from the layout text, every page
//               painted into a QPdfWriter (A4, 600 dpi)
//   drawText    the same six texts of every record at the same places, the
//               same font, four records a page, as bare drawText calls into
//               an identical QPdfWriter
// The PDF figure, each side the best of three runs taken in turn, ends in
// "ratio R (goal <= 1.5)". Then a card file of
// `preview-records` records: the pages handed to the text print engine's
// page list, the preview window built and its first page painted, pages
// counted without drawing ("goal < 100 ms").
// QT_QPA_PLATFORM=offscreen is set when no platform is given.
#include "cardfile/model/cardfile.h"
#include "cardfile/model/create.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "printing/report/bandreport.h"
#include "printing/report/records.h"
#include "printing/preview/prevform.h"
#include "printing/report/layoutprint.h"
#include "printing/text/prevprinter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPrinter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

QByteArray cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)); }

const char *kFields[6] = {"NAME", "TEL", "ADDR", "COMPANY", "EMAIL", "NOTE"};

QString makeCardFile(const QString &folder, int records)
{
    QList<cardfile::NewField> fields;
    for (const char *f : kFields)
        fields.append({f, f, 'C', 40, false});
    if (!cardfile::createCardFile(folder, "BENCH", fields, cp("벤치")).ok())
        return QString();
    engine::Table t;
    t.Open(QFile::encodeName(QDir(folder).filePath("BENCH.DBF")).toStdString());
    for (int i = 0; i < records; ++i) {
        t.Append();
        for (int f = 0; f < 6; ++f)
            t.SetString(kFields[f], codec::toCp949(QStringLiteral("%1 자료 %2").arg(QLatin1String(kFields[f])).arg(i)).toStdString());
        t.Post();
    }
    t.Commit();
    t.Close();
    return QDir(folder).filePath("BENCH.SMT");
}

QByteArray layoutText()
{
    QByteArray t = cp("TB1\r\nTF굴림체;16;clBlack;;\r\nDB1\r\nTC벤치 목록\r\nHB0\r\nSB1\r\nPB1\r\nUB1\r\nUCclAqua\r\n"
                      "QP0\r\nTR0\r\nPL210\r\nPP297\r\nLM20\r\nRM20\r\nBM20\r\nTM20\r\nDD1\r\nSD4\r\nDS0\r\nLP세로\r\n"
                      "HT220\r\nFH0;0;\r\nFBclWhite;clBlack;0;\r\n");
    for (int f = 0; f < 6; ++f)
        t += "DT" + QByteArray(kFields[f]) + ';' + QByteArray::number(10 + f * 34) + ";20;"
             + cp("굴림체") + ";10;clBlack;" + cp("좌") + ";400;20;" + cp("투") + ";\r\n";
    return t;
}

double baseline(const report::ReportSetup &s, const report::RecordSource &records, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QPdfWriter writer(path);
    writer.setResolution(600);
    writer.setPageLayout(s.pageLayout());
    QPainter p(&writer);
    QFont font(codec::fromCp949(cp("굴림체")));
    font.setPointSize(10);
    p.setFont(font);
    const double f = writer.logicalDpiX() / 25.4 / 3.7811;
    const double left = 20 * 3.7811, top = 20 * 3.7811;
    QList<int> fields;
    for (const char *name : kFields)
        fields << records.fieldIndex(name);
    for (int r = 0; r < records.count(); ++r) {
        if (r > 0 && r % 4 == 0)
            writer.newPage();
        const double y = top + (r % 4) * 220;
        for (int k = 0; k < 6; ++k)
            p.drawText(QPointF((left + 20) * f, (y + 10 + k * 34 + 12) * f), codec::fromCp949(records.value(r, fields[k])));
    }
    p.end();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? atoi(argv[1]) : 10000;
    const int previewRecords = argc > 2 ? atoi(argv[2]) : 100000;
    QTemporaryDir dir;
    report::ReportSetup setup;
    QString error;
    if (!report::setupReport(layoutText(), dir.path(), &setup, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    {
        QDir(dir.path()).mkpath("a");
        const QString path = makeCardFile(dir.filePath("a"), records);
        cardfile::CardFile session;
        if (path.isEmpty() || session.open(path) != cardfile::CardFile::OpenResult::Opened)
            return 1;
        report::CardFileRecords source(session);
        // The two take turns three times; each figure is the best of its
        // runs, so a slow spell of the machine falls on both.
        double ours = 1e300, plain = 1e300;
        bool ok = true;
        int pages = 0;
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer timer;
            timer.start();
            report::BandReport r(setup, source);
            ok = r.writePdf(dir.filePath("layout.pdf")) && ok;
            ours = std::min(ours, timer.nsecsElapsed() / 1e6);
            pages = r.pageCount();
            plain = std::min(plain, baseline(setup, source, dir.filePath("plain.pdf")));
        }
        std::printf("layout pdf     %6d records %5d pages: layout %8.1f ms, drawText %8.1f ms, ratio %.2f (goal <= 1.5)%s\n",
                    records, pages, ours, plain, ours / plain, ok ? "" : "  WRITE FAILED");
    }
    {
        QDir(dir.path()).mkpath("b");
        const QString path = makeCardFile(dir.filePath("b"), previewRecords);
        cardfile::CardFile session;
        if (path.isEmpty() || session.open(path) != cardfile::CardFile::OpenResult::Opened)
            return 1;
        QElapsedTimer timer;
        timer.start();
        report::CardFileRecords source(session);
        report::BandReport r(setup, source);
        QPrinter printer(QPrinter::HighResolution);
        TPreviewPrinter engine(&printer);
        report::LayoutPrint::toPages(r, engine);
        TPreviewForm *preview = CreatePreviewForm(engine);
        preview->show();
        preview->grab();   // the first page painted
        const double first = timer.nsecsElapsed() / 1e6;
        delete preview;
        std::printf("preview first  %6d records %5d pages: %8.1f ms (goal < 100 ms)\n", previewRecords, r.pageCount(), first);
    }
    return 0;
}
