// Text print engine speed, beside Qt's own document printing in the same run.
//
//   build/tests/bench/print_bench [runs]   (QT_QPA_PLATFORM=offscreen is set
//                                           when no platform is given; runs,
//                                           10 unless given: 1 for a profiler)
//
// 1. Laying out and printing a memo of about 200 pages to a PDF file
//    (1200 dpi printer), beside QTextDocument::print of the same document to
//    the same printer. The goal: a ratio of at most 1.
// 2. The progressive layout the preview uses: the time until the first page
//    exists, beside the time until the last one does.
#include "bench_util.h"
#include "printing/text/prevprinter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using bench::bestMs;

// A memo of formatted paragraphs, Korean and Latin, about 200 Letter pages.
void fillMemo(QTextDocument &doc)
{
    QFont f(QStringLiteral("굴림체"));
    f.setPointSize(10);
    doc.setDefaultFont(f);
    QTextCursor c(&doc);
    QTextCharFormat plain, bold;
    bold.setFontWeight(QFont::Bold);
    for (int i = 0; i < 5500; ++i) {
        c.insertText(QStringLiteral("%1. ").arg(i + 1), bold);
        c.insertText(QStringLiteral("오르달리 카드 파일의 메모 내용입니다. 주소와 전화번호, 그리고 긴 설명이 "
                                    "이어집니다. The quick brown fox jumps over the lazy dog. "),
                     plain);
        c.insertBlock();
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 10;
    QTemporaryDir dir;
    QTextDocument memo;
    fillMemo(memo);

    auto pdfPrinter = [&](const char *name) {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setPageSize(QPageSize(QPageSize::Letter));
        p->setOutputFileName(dir.filePath(QLatin1String(name)));
        return p;
    };

    auto ours = pdfPrinter("ours.pdf");
    auto qt = pdfPrinter("qt.pdf");
    TPreviewPrinter engine(ours.get());
    int pages = 0;
    auto oursWork = [&] {
        engine.PrintRichEdit(&memo);
        pages = engine.PageCount();
        engine.PrintPages(0, pages - 1);
    };
    auto qtWork = [&] { memo.print(qt.get()); };
    // Once each first, so that neither pays for the font caches alone; then
    // the best of runs taken in turn.
    oursWork();
    qtWork();
    double oursMs = 1e300, qtMs = 1e300;
    for (int i = 0; i < runs; ++i) {
        oursMs = std::min(oursMs, bestMs(1, oursWork));
        qtMs = std::min(qtMs, bestMs(1, qtWork));
    }
    std::printf("1. memo of %d pages laid out and printed to PDF: %.0f ms; QTextDocument::print: %.0f ms; ratio %.2f (goal <= 1.0)\n",
                pages, oursMs, qtMs, oursMs / qtMs);
    std::printf("   PDF sizes: ours %lld bytes, Qt %lld bytes\n", QFile(ours->outputFileName()).size(),
                QFile(qt->outputFileName()).size());

    double firstMs = 1e300, lastMs = 1e300;
    for (int i = 0; i < std::min(runs, 3); ++i) {
        QElapsedTimer t;
        t.start();
        engine.PrintRichEdit(&memo, true);
        firstMs = std::min(firstMs, t.nsecsElapsed() / 1e6);
        engine.finishLayout();
        lastMs = std::min(lastMs, t.nsecsElapsed() / 1e6);
    }
    std::printf("2. progressive layout of %d pages: first page after %.1f ms, last page after %.0f ms (goal: first before last)\n",
                engine.PageCount(), firstMs, lastMs);
    return 0;
}
