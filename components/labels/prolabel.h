#pragma once
// TProLabel: a text label that draws its caption rotated by whole degrees,
// shifted by an offset, and with a highlight copy and stacked shadow copies
// in preset or custom styles (raised, recessed, shadowed). A disabled label
// is drawn embossed. The label only paints: it opens nothing and knows
// nothing of the program around it.
//
// The colours and directions of the effect are plain values; a preset
// (ShadowStyle) writes seven of them at once, and writing any one of those
// seven by hand turns the style into ssCustom.

#include <QLabel>

#include <functional>
#include <vector>

enum class TDirection { drNone, drUp, drDown, drLeft, drRight, drUpLeft, drUpRight, drDownLeft, drDownRight };
enum class TShadowStyle {
    ssNone, ssCustom, ssRaised, ssRaisedColor, ssRaisedShadow, ssRaisedThickShadow,
    ssRecessed, ssRecessedColor, ssRecessedShadow, ssShadow, ssThickShadow
};
enum class TVerticalAlignment { vaTop, vaCenter, vaBottom };
using TTextLayout = TVerticalAlignment; // the second name of the vertical placement

// The unit step (dx, dy) of a direction.
QPoint directionStep(TDirection d);

class TProCustomLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TProCustomLabel(QWidget *parent = nullptr);

    int Angle() const { return m_angle; }
    void setAngle(int value);             // kept in 0..359; a turned text switches AutoSize off
    int OffsetX() const { return m_offsetX; }
    void setOffsetX(int value);
    int OffsetY() const { return m_offsetY; }
    void setOffsetY(int value);

    TDirection HighlightDirection() const { return m_highlightDirection; }
    void setHighlightDirection(TDirection value);
    int HighlightDepth() const { return m_highlightDepth; }
    void setHighlightDepth(int value);
    QColor HighlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor &value);
    TShadowStyle ShadowStyle() const { return m_shadowStyle; }
    void setShadowStyle(TShadowStyle value);
    TDirection ShadowDirection() const { return m_shadowDirection; }
    void setShadowDirection(TDirection value);
    int ShadowDepth() const { return m_shadowDepth; }
    void setShadowDepth(int value);       // 0..1280
    int ShadowSize() const { return m_shadowSize; }
    void setShadowSize(int value);        // 0..1280
    QColor ShadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor &value);
    TVerticalAlignment VerticalAlignment() const { return m_verticalAlignment; }
    void setVerticalAlignment(TVerticalAlignment value);
    TTextLayout Layout() const { return m_verticalAlignment; }
    void setLayout(TTextLayout value) { setVerticalAlignment(value); }

    // The label keeps the size of its text while AutoSize is on; otherwise
    // the size it was given.
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool value);
    // Without Transparent the label's rectangle is filled with Color first.
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool value);
    QColor Color() const { return m_color; }
    void setColor(const QColor &value);
    bool ShowAccelChar() const { return m_showAccelChar; }
    void setShowAccelChar(bool value);
    // The colour of the text itself.
    QColor FontColor() const;
    void setFontColor(const QColor &value);

    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;

    // One copy of the caption as painting lays it down: its shift from the
    // text's own place and its colour, in drawing order (shadows, then the
    // highlight, then the text; or the two copies of the embossed look).
    struct TextCopy {
        QPoint shift;
        QColor color;
        bool operator==(const TextCopy &o) const { return shift == o.shift && color == o.color; }
    };
    std::vector<TextCopy> textCopies() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    // Called after the text colour changed (setFontColor).
    virtual void FontChanged() {}

private:
    void setPresetValue(bool changed);
    int textFlags() const;

    int m_angle = 0;
    int m_offsetX = 0;
    int m_offsetY = 0;
    TDirection m_highlightDirection = TDirection::drNone;
    int m_highlightDepth = 0;
    QColor m_highlightColor;
    TShadowStyle m_shadowStyle = TShadowStyle::ssNone;
    TDirection m_shadowDirection = TDirection::drNone;
    int m_shadowDepth = 0;
    int m_shadowSize = 0;
    QColor m_shadowColor;
    TVerticalAlignment m_verticalAlignment = TVerticalAlignment::vaTop;
    double m_cos = 0;
    double m_sin = 0;
    bool m_applyingPreset = false;
    bool m_autoSize = true;
    bool m_transparent = false;
    bool m_showAccelChar = true;
    QColor m_color;
};

class TProLabel : public TProCustomLabel
{
    Q_OBJECT
public:
    using TProCustomLabel::TProCustomLabel;
};
