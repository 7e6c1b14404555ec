#pragma once
// Thimage: a picture element of a print layout on a design panel: the
// picture at its own size, centred or stretched, with an optional magenta
// outline that marks it while it is being designed.

#include <QPixmap>
#include <QWidget>

class Thimage : public QWidget
{
    Q_OBJECT
public:
    explicit Thimage(QWidget *parent = nullptr);

    const QPixmap &Picture() const { return m_picture; }
    void setPicture(const QPixmap &picture);
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool on);
    bool Stretch() const { return m_stretch; }
    void setStretch(bool on);
    bool Center() const { return m_center; }
    void setCenter(bool on);
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool on);
    bool Outline() const { return m_outline; }
    void setOutline(bool on);
    bool IncrementalDisplay = false;

    // Full path of the file the picture came from (kept even when the file
    // is gone, so that saving writes it again).
    QString PicturePath;
    int orgTop = 0, orgLeft = 0, orgWidth = 0, orgHeight = 0;
    bool orgStretch = false;
    int Tag = 0;

    // Where the picture is drawn inside the control.
    QRect destRect() const;
    // How many times a change asked for a repaint (for tests).
    int repaints() const { return m_repaints; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void pictureChanged();
    QPixmap m_picture;
    bool m_autoSize = false;
    bool m_stretch = false;
    bool m_center = false;
    bool m_transparent = false;
    bool m_outline = false;
    int m_repaints = 0;
};
