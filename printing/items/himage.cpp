/*
 * Shows a pixmap in a widget and keeps the widget's size and background handling in step with it.
 * Each setter that alters something ends in pictureChanged(), which refits, sets the opaque flag
 * and schedules the repaint. paintEvent() then draws the picture where destRect() puts it, with
 * the outline on top.
 */
#include "printing/items/himage.h"

#include <QPainter>

Thimage::Thimage(QWidget *parent) : QWidget(parent)
{
    resize(105, 105);
}

void Thimage::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    pictureChanged();
}

void Thimage::setAutoSize(bool on)
{
    m_autoSize = on;
    pictureChanged();
}

void Thimage::setStretch(bool on)
{
    if (on == m_stretch)
        return;
    m_stretch = on;
    pictureChanged();
}

void Thimage::setCenter(bool on)
{
    if (on == m_center)
        return;
    m_center = on;
    pictureChanged();
}

void Thimage::setTransparent(bool on)
{
    if (on == m_transparent)
        return;
    m_transparent = on;
    pictureChanged();
}

void Thimage::setOutline(bool on)
{
    if (on == m_outline)
        return;
    m_outline = on;
    pictureChanged();
}

void Thimage::pictureChanged()
{
    // The resize comes first because the cover test below reads the new size; an empty picture
    // leaves the control as it is.
    if (m_autoSize && m_picture.width() > 0 && m_picture.height() > 0)
        setGeometry(x(), y(), m_picture.width(), m_picture.height());
    // An opaque picture that covers the control needs nothing behind it.
    const bool covers = m_stretch || (m_picture.width() >= width() && m_picture.height() >= height());
    // Qt does not erase the background of an opaque widget, so the flag needs a picture over the
    // whole area.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_transparent && !m_picture.isNull() && covers);
    ++m_repaints;
    update();
}

QRect Thimage::destRect() const
{
    if (m_stretch)
        return rect();
    const QSize s = m_picture.size();
    // A larger picture gets a negative offset and is cropped on both sides: 205 in a control of
    // 105 starts at -50.
    if (m_center)
        return QRect((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
    return QRect(QPoint(0, 0), s);
}

void Thimage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_picture.isNull())
        p.drawPixmap(destRect(), m_picture);
    if (m_outline) {
        QPen pen(QColor(0xFF, 0x00, 0xFF), 3);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A 3-pixel frame whose outer edge is the control's border.
        p.drawRect(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0).adjusted(1, 1, -1, -1));
    }
}
