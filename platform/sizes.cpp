/*
 * Turns byte counts into text for messages. text() picks the unit for one size, while texts()
 * holds two sizes to one unit and adds decimals until the strings differ, ending in exact byte
 * counts.
 */
#include "platform/sizes.h"

#include <QLocale>

#include <algorithm>

namespace sizes {
namespace {

struct Unit {
    double bytes;
    const char *name;
};

Unit unitOf(qint64 bytes)
{
    if (bytes >= qint64(1) << 30)
        return {double(qint64(1) << 30), "GB"};
    if (bytes >= qint64(1) << 20)
        return {double(1 << 20), "MB"};
    return {1024.0, "KB"};
}

QString in(qint64 bytes, const Unit &u, int decimals)
{
    return QStringLiteral("%1 %2").arg(double(bytes) / u.bytes, 0, 'f', decimals).arg(QLatin1String(u.name));
}

QString exact(qint64 bytes)
{
    return QLocale(QLocale::Korean, QLocale::SouthKorea).toString(bytes) + QStringLiteral(" 바이트");
}

} // namespace

QString text(qint64 bytes)
{
    // Rounds up, so 1 byte reads "1 KB" and 1025 bytes "2 KB"; a negative count is raised to 0.
    if (bytes < qint64(1) << 20)
        return QStringLiteral("%1 KB").arg((std::max<qint64>(bytes, 0) + 1023) / 1024);
    return in(bytes, unitOf(bytes), 1);
}

std::pair<QString, QString> texts(qint64 a, qint64 b)
{
    if (a == b)
        return {text(a), text(b)};
    const Unit u = unitOf(std::max(a, b));
    // 1 GB against 1 GB + 1 MB takes three decimals: "1.000 GB" and "1.001 GB".
    for (int decimals = 1; decimals <= 3; ++decimals) {
        QString ta = in(a, u, decimals), tb = in(b, u, decimals);
        if (ta != tb)
            return {ta, tb};
    }
    return {exact(a), exact(b)};
}

} // namespace sizes
