#include "cardfile/mainwindow/glyphs.h"

// The pictures are files in the program's resources (resources/icons/,
// ":/icons/main-<kind>.png"); QIcon also picks up the "@2x" file beside
// each one for screens that draw at twice the size.
QIcon buttonGlyph(const QString &kind)
{
    static const QLatin1String kinds[] = {
        QLatin1String("new"),     QLatin1String("open"), QLatin1String("search"), QLatin1String("memosearch"),
        QLatin1String("korname"), QLatin1String("rtd"),  QLatin1String("web")};
    for (const QLatin1String &known : kinds)
        if (kind == known)
            return QIcon(QStringLiteral(":/icons/main-%1.png").arg(known));
    return QIcon();
}
