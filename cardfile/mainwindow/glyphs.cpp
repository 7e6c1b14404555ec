#include "cardfile/mainwindow/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

void page(QPainter &p, const QRectF &r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 5, r.top());
    path.lineTo(r.right(), r.top() + 5);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(Qt::white);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - 5, r.top()), QPointF(r.right() - 5, r.top() + 5));
    p.drawLine(QPointF(r.right() - 5, r.top() + 5), QPointF(r.right(), r.top() + 5));
}

void magnifier(QPainter &p, QPointF c, qreal radius)
{
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
    p.drawLine(c + QPointF(radius * 0.7, radius * 0.7), c + QPointF(radius * 1.9, radius * 1.9));
    p.setPen(QPen(QColor(0x20, 0x40, 0x80), 1.6));
    p.setBrush(QColor(0xCC, 0xE4, 0xFF));
    p.drawEllipse(c, radius, radius);
}

} // namespace

QIcon buttonGlyph(const QString &kind)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind == QLatin1String("new")) {
        page(p, QRectF(3.5, 1.5, 12, 16));
        p.setPen(QPen(QColor(0x10, 0x90, 0x30), 2.4));
        p.drawLine(QPointF(14, 11), QPointF(14, 19));
        p.drawLine(QPointF(10, 15), QPointF(18, 15));
    } else if (kind == QLatin1String("open")) {
        p.setPen(QPen(QColor(0x80, 0x60, 0x10), 1));
        p.setBrush(QColor(0xF0, 0xC0, 0x40));
        p.drawRect(QRectF(1.5, 5.5, 15, 11));
        p.drawRect(QRectF(1.5, 3.5, 6, 2));
        p.setBrush(QColor(0xFF, 0xDC, 0x70));
        QPolygonF flap({QPointF(4.5, 8.5), QPointF(18.5, 8.5), QPointF(16.5, 16.5), QPointF(1.5, 16.5)});
        p.drawPolygon(flap);
    } else if (kind == QLatin1String("search")) {
        magnifier(p, QPointF(8, 8), 5.5);
    } else if (kind == QLatin1String("memosearch")) {
        page(p, QRectF(1.5, 1.5, 12, 16));
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        for (int y = 6; y <= 14; y += 3)
            p.drawLine(QPointF(3.5, y + 0.5), QPointF(11.5, y + 0.5));
        magnifier(p, QPointF(12.5, 11.5), 3.6);
    } else if (kind == QLatin1String("korname")) {
        p.setPen(QPen(QColor(0x20, 0x40, 0x80), 1));
        p.setBrush(QColor(0xE8, 0xF0, 0xFF));
        p.drawRoundedRect(QRectF(0.5, 2.5, 19, 15), 2, 2);
        QFont f(QStringLiteral("NanumGothic"));
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0x10, 0x20, 0x60));
        p.drawText(QRectF(0, 2, 20, 16), Qt::AlignCenter, QStringLiteral("가"));
    } else if (kind == QLatin1String("rtd")) {
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 16, 16));
        p.setBrush(QColor(0xB0, 0xD0, 0xF0));
        p.drawRect(QRectF(3.5, 4.5, 8, 3));
        p.drawRect(QRectF(3.5, 10.5, 12, 3));
        p.setPen(QPen(QColor(0xC0, 0x40, 0x20), 2));
        p.drawLine(QPointF(12, 9), QPointF(18, 3));
    } else if (kind == QLatin1String("web")) {
        p.setPen(QPen(QColor(0x20, 0x60, 0xA0), 1.2));
        p.setBrush(QColor(0xD8, 0xEC, 0xFF));
        p.drawEllipse(QPointF(10, 10), 8, 8);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(10, 10), 3.5, 8);
        p.drawLine(QPointF(2, 10), QPointF(18, 10));
        p.drawLine(QPointF(3.5, 6), QPointF(16.5, 6));
        p.drawLine(QPointF(3.5, 14), QPointF(16.5, 14));
    }
    p.end();
    return QIcon(pm);
}
