/*
 * Loads the tool bar pictures into a list addressed by position, and separately paints triangular
 * ruler markers on a transparent pixmap.
 */
#include "cardfile/memo/toolbarimages.h"

#include <QPainter>

#include <iterator>

QList<QPixmap> memoToolbarImages()
{
    // In index order; the files are in the program's resources
    // (resources/icons/, ":/icons/memo-<name>.png").
    static const char *const names[] = {
        "open",        "save",        "print",      "ruler",        "undo",        "cut",          "copy",
        "paste",       "picture",     "sound",      "bold",         "italic",      "underline",    "bullets",
        "storage-rtf", "storage-txt", "align-left", "align-centre", "text-colour", "align-right"};
    QList<QPixmap> list;
    list.reserve(std::size(names));
    // A picture that fails to load still adds a null pixmap, so later indexes do not shift.
    for (const char *name : names)
        list << QPixmap(QStringLiteral(":/icons/memo-%1.png").arg(QLatin1String(name)));
    return list;
}

QPixmap rulerMarker(bool down, int width, int height, const QColor &colour)
{
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(colour, 1));
    p.setBrush(colour);
    // The last pixel column: width 9 gives w 8 and mid 4.
    const qreal w = width - 1;
    const qreal mid = w / 2.0;
    if (down) {
        p.drawPolygon(QPolygonF({QPointF(1, 0.5), QPointF(w - 0.5, 0.5), QPointF(mid + 0.25, height - 1.5)}));
    } else {
        // The y of the triangle's base, not its point. Height 12 puts it at 8, leaving room for
        // the box from 9 to 11; at 9 or less there is no box.
        const qreal tip = height > 9 ? height - 4 : height - 1;
        p.drawPolygon(QPolygonF({QPointF(mid + 0.25, 0.5), QPointF(w - 0.5, tip), QPointF(1, tip)}));
        if (height > 9)
            p.drawRect(QRectF(1, tip + 1, w - 1.5, height - tip - 2));
    }
    return pm;
}
