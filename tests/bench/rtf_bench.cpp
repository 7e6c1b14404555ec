// RTF layer speed, each figure beside the work Qt or a raw memory scan does
// on the same content in the same run.
//
//   build/tests/bench/rtf_bench            (QT_QPA_PLATFORM=offscreen is set
//                                           when no platform is given)
//
// 1. Plain text of a large RTF memo (MB/s of RTF read), beside a raw scan
//    of the same bytes; the line ends in "ratio R (goal <= 6)", the
//    extraction's time over the scan's.
// 2. Reading a 1 MB text memo and a memo with a 2-megapixel picture into a
//    QTextDocument, beside QTextDocument::setHtml of the same content.
// 3. Writing those documents, beside QTextDocument::toHtml.
#include "bench_util.h"
#include "platform/rtf/rtf.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using bench::bestMs;

const char16_t *const kWords[] = {u"카드", u"메모", u"주소록", u"전화번호", u"회의", u"내용을", u"정리하였습니다", u"card", u"memo",
                                  u"2024년", u"서울특별시", u"입니다.", u"그리고", u"file", u"오르달리"};

// A memo of about the given number of characters: Korean and Latin words,
// paragraphs of a few lines, some bold, italic and coloured runs.
void fillText(QTextDocument *doc, int chars)
{
    QRandomGenerator rng(7);
    QTextCursor c(doc);
    QTextCharFormat plain;
    plain.setFontFamilies(QStringList{QStringLiteral("굴림")});
    plain.setFontPointSize(10);
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat colour = plain;
    colour.setForeground(QColor(200, 0, 0));
    colour.setFontItalic(true);
    int n = 0;
    int inPara = 0;
    while (n < chars) {
        QString w = QString::fromUtf16(kWords[rng.bounded(int(std::size(kWords)))]);
        const int r = rng.bounded(20);
        c.insertText(w + QLatin1Char(' '), r == 0 ? bold : r == 1 ? colour : plain);
        n += int(w.size()) + 1;
        if (++inPara > 40 + rng.bounded(40)) {
            QTextBlockFormat b;
            b.setAlignment(rng.bounded(4) == 0 ? Qt::AlignHCenter : Qt::AlignLeft);
            c.insertBlock(b);
            inPara = 0;
        }
    }
}

QByteArray photoJpeg(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(3);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 255 / w + rng.bounded(24)) & 255, (y * 255 / h + rng.bounded(24)) & 255,
                           ((x + y) & 255));
    }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 85);
    return bytes;
}

void readWriteFigures(const char *what, const QByteArray &rtf, const QString &html, const QByteArray &picture = {})
{
    QTextDocument probe;
    rtf::readRtf(rtf, &probe);
    const double readRtfMs = bestMs(5, [&] {
        QTextDocument d;
        rtf::readRtf(rtf, &d);
    });
    const double setHtmlMs = bestMs(5, [&] {
        QTextDocument d;
        d.setHtml(html);
    });
    std::printf("read  %-24s readRtf %8.2f ms   setHtml %8.2f ms   ratio %.2f (%.2f MB RTF, %.2f MB HTML)\n", what,
                readRtfMs, setHtmlMs, readRtfMs / setHtmlMs, rtf.size() / 1e6, html.toUtf8().size() / 1e6);
    const double writeMs = bestMs(5, [&] { rtf::writeRtf(&probe); });
    const double toHtmlMs = bestMs(5, [&] { (void)probe.toHtml(); });
    std::printf("write %-24s writeRtf %7.2f ms   toHtml %9.2f ms   ratio %.2f\n", what, writeMs, toHtmlMs,
                writeMs / toHtmlMs);
    if (!picture.isEmpty()) {
        // toHtml names the picture without its data; an HTML memo that
        // carries the picture needs it encoded too.
        const double withData = bestMs(5, [&] { (void)(probe.toHtml().size() + picture.toBase64().size()); });
        std::printf("write %-24s writeRtf %7.2f ms   toHtml + base64 of the picture %.2f ms   ratio %.2f\n", what,
                    writeMs, withData, writeMs / withData);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // 1. Plain text of a large memo.
    {
        QTextDocument doc;
        fillText(&doc, 2'000'000);
        const QByteArray big = rtf::writeRtf(&doc);
        QByteArray plain;
        const double ms = bestMs(5, [&] { plain = rtf::plainText(big); });
        volatile size_t sink = 0;
        const double scanMs = bestMs(5, [&] {
            size_t n = 0;
            const char *p = big.constData(), *e = p + big.size();
            while ((p = static_cast<const char *>(std::memchr(p, '\\', size_t(e - p))))) {
                ++n;
                ++p;
            }
            sink = n;
        });
        // The scan beside it is the same machine at the same moment: the
        // ratio holds where an absolute figure follows the machine's load.
        std::printf("plain text %.1f MB RTF -> %.1f MB text: %8.2f ms = %7.1f MB/s   raw scan for '\\': %.2f ms = %.0f MB/s"
                    "   ratio %.2f (goal <= 6)\n",
                    big.size() / 1e6, plain.size() / 1e6, ms, big.size() / 1e3 / ms, scanMs,
                    big.size() / 1e3 / scanMs, ms / scanMs);
    }

    // 2, 3. A 1 MB text memo.
    {
        QTextDocument doc;
        fillText(&doc, 120'000);
        QByteArray rtf = rtf::writeRtf(&doc);
        // Grow to about 1 MB of RTF.
        const int chars = int(120'000.0 * 1'000'000 / rtf.size());
        QTextDocument sized;
        fillText(&sized, chars);
        rtf = rtf::writeRtf(&sized);
        readWriteFigures("1 MB text memo", rtf, sized.toHtml());
    }

    // 2, 3. A memo with a 2-megapixel photograph (1600 x 1250 JPEG).
    {
        const QByteArray jpeg = photoJpeg(1600, 1250);
        const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg949{\\fonttbl{\\f0\\fnil\\fcharset129 \\'b1\\'bc\\'b8\\'b2;}}"
                               "\\pard\\f0\\fs20 \\'b1\\'d7\\'b8\\'b2\\par{\\pict\\jpegblip\\picw1600\\pich1250"
                               "\\picwgoal24000\\pichgoal18750\n"
            + jpeg.toHex() + "}\\par}";
        const QString html = QStringLiteral("<p style=\"font-family:'굴림'; font-size:10pt\">그림</p><p><img width=\"1600\" "
                                            "height=\"1250\" src=\"data:image/jpeg;base64,")
            + QString::fromLatin1(jpeg.toBase64()) + QStringLiteral("\"></p>");
        readWriteFigures("2-megapixel picture memo", rtf, html, jpeg);
    }
    return 0;
}
