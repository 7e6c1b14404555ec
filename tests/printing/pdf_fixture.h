#pragma once
// Reading printed PDF files back with poppler's tools: page count, the text
// of a page with word boxes, the fonts and the pictures.

#include <QDir>
#include <QProcess>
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

} // namespace pdf
