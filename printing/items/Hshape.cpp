/*
 * Draws one of eight shapes or lines to fit a widget's rectangle. The setters store a value and
 * call changed(), which counts and schedules a repaint; paintEvent() then hands the stored shape,
 * pen and brush to the static paintShape(). That function reads no widget state, so it can draw
 * the same figure through another painter.
 */
#include "printing/items/Hshape.h"

#include <QPainter>

ThShape::ThShape(QWidget *parent) : QWidget(parent), m_pen(Qt::black, 1, Qt::SolidLine), m_brush(Qt::white)
{
    m_pen.setCapStyle(Qt::FlatCap);
    m_pen.setJoinStyle(Qt::MiterJoin);
    resize(65, 65);
}

void ThShape::changed()
{
    ++m_repaints;
    update();
}

void ThShape::setShape(ThShapeType shape)
{
    if (shape == m_shape)
        return;
    m_shape = shape;
    changed();
}

void ThShape::setPen(const QPen &pen)
{
    m_pen = pen;
    changed();
}

void ThShape::setBrush(const QBrush &brush)
{
    m_brush = brush;
    changed();
}

void ThShape::paintShape(QPainter &p, int width, int height, ThShapeType shape, const QPen &pen,
                         const QBrush &brush)
{
    const int pw = pen.width();
    // Half the pen is kept free at the edges: width 65 with pen 3 gives x = 1 and w = 63, so the
    // box runs from 1 to 63.
    int x = pw / 2, y = pw / 2;
    int w = width - pw + 1, h = height - pw + 1;
    // Qt draws a pen of width 0 one pixel wide, so it gets the same box as width 1.
    if (pw == 0) {
        --w;
        --h;
    }
    const int s = std::min(w, h);
    if (shape == ThShapeType::stSquare || shape == ThShapeType::stRoundSquare || shape == ThShapeType::stCircle) {
        x += (w - s) / 2;
        y += (h - s) / 2;
        w = h = s;
    }
    p.save();
    QPen drawPen = pen;
    drawPen.setCapStyle(Qt::FlatCap);
    p.setPen(drawPen);
    p.setBrush(brush);
    // Rectangle-like shapes cover (x, y) to (x + w, y + h) exclusive of the
    // far edge, as the pixel grid counts them; lines run along pixel centres.
    const QRectF box(x, y, w - 1, h - 1);
    switch (shape) {
    case ThShapeType::stRectangle:
    case ThShapeType::stSquare:
        p.drawRect(box);
        break;
    case ThShapeType::stRoundRect:
    case ThShapeType::stRoundSquare:
        p.drawRoundedRect(box, s / 4 / 2.0, s / 4 / 2.0);
        break;
    case ThShapeType::stEllipse:
    case ThShapeType::stCircle:
        p.drawEllipse(box);
        break;
    case ThShapeType::stHLine: {
        // Height 65 gives 32.5 for pen 1, the middle of a pixel, and 33 for pen 2, the border
        // between two.
        const double cy = y + h / 2 + (pw % 2 ? 0.5 : 0.0) - (pw > 1 ? 0 : 0);
        p.drawLine(QPointF(x, cy), QPointF(x + w, cy));
        break;
    }
    case ThShapeType::stVLine: {
        const double cx = x + w / 2 + (pw % 2 ? 0.5 : 0.0);
        p.drawLine(QPointF(cx, y), QPointF(cx, y + h));
        break;
    }
    }
    p.restore();
}

void ThShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintShape(p, width(), height(), m_shape, m_pen, m_brush);
}
