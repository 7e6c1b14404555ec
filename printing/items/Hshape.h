#pragma once
// ThShape: a shape control of the layout designer: rectangles, squares,
// rounded boxes, ellipses and circles, and the two line kinds of a print
// layout (horizontal and vertical). It paints itself and does nothing else.

#include <QBrush>
#include <QPen>
#include <QWidget>

enum class ThShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle, stHLine, stVLine };

class ThShape : public QWidget
{
    Q_OBJECT
public:
    explicit ThShape(QWidget *parent = nullptr);

    ThShapeType Shape() const { return m_shape; }
    // Repaints only when the shape changes.
    void setShape(ThShapeType shape);
    const QPen &Pen() const { return m_pen; }
    void setPen(const QPen &pen);
    const QBrush &Brush() const { return m_brush; }
    void setBrush(const QBrush &brush);

    int orgTop = 0, orgLeft = 0, orgWidth = 0, orgheight = 0, orgThick = 0;
    // 5: a horizontal line of a layout; 6: a vertical one.
    int Tag = 0;

    // Draws a shape of width x height with pen and brush into p, as the
    // control paints itself.
    static void paintShape(QPainter &p, int width, int height, ThShapeType shape, const QPen &pen,
                           const QBrush &brush);
    // How many times the control asked to be repainted (for tests).
    int repaints() const { return m_repaints; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void changed();
    ThShapeType m_shape = ThShapeType::stRectangle;
    QPen m_pen;
    QBrush m_brush;
    int m_repaints = 0;
};
