#pragma once
// Reading printed PDF files back with poppler's tools: page count, the text
// of a page with word boxes, the fonts, the pictures and the colours.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace pdf {

inline QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int pageCount(const QString &file)
{
    const QString info = run(QStringLiteral("pdfinfo"), {file});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The plain text of page n (from 1).
inline QString pageText(const QString &file, int n)
{
    return run(QStringLiteral("pdftotext"),
               {QStringLiteral("-f"), QString::number(n), QStringLiteral("-l"), QString::number(n), QStringLiteral("-layout"),
                file, QStringLiteral("-")});
}

// A word of a page with its box in points (origin top-left of the page).
struct Word {
    QString text;
    double xMin, yMin, xMax, yMax;
};

inline QList<Word> words(const QString &file, int n)
{
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(n), QStringLiteral("-l"),
                                                          QString::number(n), QStringLiteral("-bbox"), file, QStringLiteral("-")});
    QList<Word> out;
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // Word boxes may carry control characters where a blank was drawn.
        QString text = m.captured(5);
        text.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")));
        out.append({text, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                    m.captured(4).toDouble()});
    }
    return out;
}

inline const Word *find(const QList<Word> &ws, const QString &text)
{
    for (const Word &w : ws)
        if (w.text == text)
            return &w;
    return nullptr;
}

inline QString fonts(const QString &file)
{
    return run(QStringLiteral("pdffonts"), {file});
}

// Shown height in inches of each picture (pdfimages -list: pixel height over y-ppi).
inline QList<double> pictureHeights(const QString &file)
{
    QList<double> out;
    const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file}).split(QLatin1Char('\n'));
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() >= 14 && f[2] == QLatin1String("image"))
            out.append(f[4].toDouble() / f[13].toDouble());
    }
    return out;
}

// Whether pages can be rendered here (poppler's pdftoppm is installed).
inline bool canRender()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

// Page n (from 1) rendered at dpi.
inline QImage render(const QString &file, int n, int dpi)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("page"));
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QString::number(n), QStringLiteral("-l"), QString::number(n),
                                     QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), file, base});
    return QImage(base + QStringLiteral(".png"));
}

// Whether a word of a page rendered at dpi shows pixels of colour (its
// strokes; the smoothed edges are mixed with the paper).
inline bool wordShows(const QImage &page, int dpi, const Word &w, const QColor &colour)
{
    const double k = dpi / 72.0;
    const QRect box = QRectF(QPointF(w.xMin * k, w.yMin * k), QPointF(w.xMax * k, w.yMax * k)).toAlignedRect();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!page.valid(x, y))
                continue;
            const QColor c = page.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40 &&
                qAbs(c.blue() - colour.blue()) < 40)
                return true;
        }
    return false;
}

} // namespace pdf
