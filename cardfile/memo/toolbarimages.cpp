#include "cardfile/memo/toolbarimages.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor ink(0x30, 0x30, 0x30);

QPixmap blank()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    return pm;
}

void page(QPainter &p, const QRectF &r, const QColor &fill = Qt::white)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(fill);
    p.drawPath(path);
}

void lines(QPainter &p, const QList<std::pair<qreal, qreal>> &spans, qreal top, const QColor &c)
{
    p.setPen(QPen(c, 1));
    qreal y = top;
    for (const auto &[x0, x1] : spans) {
        p.drawLine(QPointF(x0, y), QPointF(x1, y));
        y += 3;
    }
}

QPixmap letter(const QString &text, bool bold, bool italic, bool underline)
{
    QPixmap pm = blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setPixelSize(13);
    f.setBold(bold);
    f.setItalic(italic);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRect(0, -1, 16, 15), Qt::AlignCenter, text);
    if (underline) {
        p.setPen(QPen(ink, 1));
        p.drawLine(3, 14, 12, 14);
    }
    return pm;
}

QPixmap align(int kind)
{
    QPixmap pm = blank();
    QPainter p(&pm);
    const int widths[] = {12, 8, 12, 6, 12};
    p.setPen(QPen(ink, 1));
    for (int i = 0; i < 5; ++i) {
        const int w = widths[i];
        int x = 2;
        if (kind == 1)
            x = 2 + (12 - w) / 2;
        else if (kind == 2)
            x = 14 - w;
        p.drawLine(x, 3 + 2 * i, x + w - 1, 3 + 2 * i);
    }
    return pm;
}

} // namespace

QList<QPixmap> memoToolbarImages()
{
    QList<QPixmap> list;
    // 0 open
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        p.setPen(QPen(QColor(0x80, 0x60, 0x10), 1));
        p.setBrush(QColor(0xF0, 0xC0, 0x40));
        p.drawRect(QRectF(0.5, 4.5, 12, 9));
        p.drawRect(QRectF(0.5, 2.5, 5, 2));
        p.setBrush(QColor(0xFF, 0xDC, 0x70));
        p.drawPolygon(QPolygonF({QPointF(3.5, 7.5), QPointF(15.5, 7.5), QPointF(12.5, 13.5), QPointF(0.5, 13.5)}));
        list << pm;
    }
    // 1 save
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        p.setPen(QPen(QColor(0x20, 0x30, 0x70), 1));
        p.setBrush(QColor(0x40, 0x60, 0xB0));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(0xC0, 0xC0, 0xC0));
        p.drawRect(QRectF(4.5, 9.5, 7, 5));
        list << pm;
    }
    // 2 print
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        page(p, QRectF(4.5, 0.5, 7, 6));
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
        p.setBrush(QColor(0xB0, 0xB0, 0xB0));
        p.drawRect(QRectF(1.5, 6.5, 13, 6));
        page(p, QRectF(4.5, 10.5, 7, 5));
        list << pm;
    }
    // 3 ruler
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        p.setPen(QPen(QColor(0x70, 0x60, 0x20), 1));
        p.setBrush(QColor(0xF4, 0xE0, 0x90));
        p.drawRect(QRectF(0.5, 4.5, 15, 7));
        for (int x = 2; x < 15; x += 2)
            p.drawLine(x, 5, x, x % 4 == 0 ? 9 : 7);
        list << pm;
    }
    // 4 undo
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x20, 0x40, 0x90), 2));
        QPainterPath arc;
        arc.moveTo(4, 7);
        arc.cubicTo(8, 3, 15, 5, 13, 12);
        p.drawPath(arc);
        p.setBrush(QColor(0x20, 0x40, 0x90));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(1, 8), QPointF(7, 3), QPointF(7, 10)}));
        list << pm;
    }
    // 5 cut
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink, 1.2));
        p.drawLine(QPointF(5, 1), QPointF(10, 10));
        p.drawLine(QPointF(11, 1), QPointF(6, 10));
        p.setPen(QPen(QColor(0xB0, 0x20, 0x20), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(4.5, 12.5), 2.5, 2.5);
        p.drawEllipse(QPointF(11.5, 12.5), 2.5, 2.5);
        list << pm;
    }
    // 6 copy
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        page(p, QRectF(0.5, 0.5, 9, 11));
        page(p, QRectF(5.5, 4.5, 9, 11));
        lines(p, {{7, 12}, {7, 12}, {7, 10}}, 8.5, QColor(0x80, 0x80, 0x80));
        list << pm;
    }
    // 7 paste
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        p.setPen(QPen(QColor(0x70, 0x50, 0x20), 1));
        p.setBrush(QColor(0xC8, 0x98, 0x50));
        p.drawRect(QRectF(1.5, 2.5, 10, 12));
        p.setBrush(QColor(0x90, 0x90, 0x90));
        p.drawRect(QRectF(4.5, 0.5, 4, 3));
        page(p, QRectF(6.5, 6.5, 8, 9));
        list << pm;
    }
    // 8 picture
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
        p.setBrush(QColor(0xC8, 0xE4, 0xFF));
        p.drawRect(QRectF(0.5, 2.5, 15, 11));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x30, 0x90, 0x30));
        p.drawPolygon(QPolygonF({QPointF(1, 13), QPointF(6, 6), QPointF(10, 13)}));
        p.setBrush(QColor(0xF0, 0xC0, 0x20));
        p.drawEllipse(QPointF(11.5, 6), 2, 2);
        list << pm;
    }
    // 9 sound
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(0x60, 0x60, 0x60));
        p.drawPolygon(QPolygonF({QPointF(1, 6), QPointF(4, 6), QPointF(8, 2), QPointF(8, 14), QPointF(4, 10), QPointF(1, 10)}));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(6, 4, 6, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(5, 1, 10, 14), -60 * 16, 120 * 16);
        list << pm;
    }
    list << letter(QStringLiteral("B"), true, false, false);  // 10
    list << letter(QStringLiteral("I"), false, true, false);  // 11
    list << letter(QStringLiteral("U"), false, false, true);  // 12
    // 13 bullets
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 3; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(QPointF(2.5, 3.5 + 4.5 * i), 1.5, 1.5);
            p.setPen(QPen(ink, 1));
            p.drawLine(QPointF(6, 3.5 + 4.5 * i), QPointF(15, 3.5 + 4.5 * i));
        }
        list << pm;
    }
    // 14 RTF storage: a page with coloured, formatted lines
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        page(p, QRectF(1.5, 0.5, 12, 15));
        p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2));
        p.drawLine(QPointF(3.5, 4), QPointF(10, 4));
        lines(p, {{3.5, 11}, {3.5, 9}}, 7.5, QColor(0x20, 0x40, 0xC0));
        lines(p, {{3.5, 11}}, 13.5, QColor(0x20, 0x90, 0x20));
        list << pm;
    }
    // 15 TXT storage: a plain page
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        page(p, QRectF(1.5, 0.5, 12, 15));
        lines(p, {{3.5, 10}, {3.5, 11}, {3.5, 11}, {3.5, 8}}, 4.5, QColor(0x70, 0x70, 0x70));
        list << pm;
    }
    list << align(0) << align(1); // 16, 17
    // 18 text colour: the letter in the top twelve rows, the strip below
    {
        QPixmap pm = blank();
        QPainter p(&pm);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRect(0, -1, 16, 13), Qt::AlignCenter, QStringLiteral("A"));
        list << pm;
    }
    list << align(2); // 19
    return list;
}

QPixmap rulerMarker(bool down, int width, int height, const QColor &colour)
{
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(colour, 1));
    p.setBrush(colour);
    const qreal w = width - 1;
    const qreal mid = w / 2.0;
    if (down) {
        p.drawPolygon(QPolygonF({QPointF(1, 0.5), QPointF(w - 0.5, 0.5), QPointF(mid + 0.25, height - 1.5)}));
    } else {
        const qreal tip = height > 9 ? height - 4 : height - 1;
        p.drawPolygon(QPolygonF({QPointF(mid + 0.25, 0.5), QPointF(w - 0.5, tip), QPointF(1, tip)}));
        if (height > 9)
            p.drawRect(QRectF(1, tip + 1, w - 1.5, height - tip - 2));
    }
    return pm;
}
