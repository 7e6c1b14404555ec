/*
 * Paints a caption several times at small shifts, so that shadows, highlight and text stack into
 * one raised, recessed or shadowed picture, at an angle if wanted. The setters store state and ask
 * for a repaint or a new layout; paintEvent then works out one base position and draws there,
 * shifted, each copy that textCopies lists. The setters of the effect report to setPresetValue,
 * which drops the preset style unless setShadowStyle itself is writing through them.
 */
#include "components/labels/prolabel.h"

#include <QEnterEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

// Screen y grows downwards, so up is -1. A diagonal steps one pixel on both axes: depth 2 to the
// lower right is a shift of (2, 2).
QPoint directionStep(TDirection d)
{
    switch (d) {
    case TDirection::drNone: return {0, 0};
    case TDirection::drUp: return {0, -1};
    case TDirection::drDown: return {0, 1};
    case TDirection::drLeft: return {-1, 0};
    case TDirection::drRight: return {1, 0};
    case TDirection::drUpLeft: return {-1, -1};
    case TDirection::drUpRight: return {1, -1};
    case TDirection::drDownLeft: return {-1, 1};
    case TDirection::drDownRight: return {1, 1};
    }
    return {0, 0};
}

TProCustomLabel::TProCustomLabel(QWidget *parent) : QLabel(parent)
{
    // paintEvent draws text() literally, so the size hint must measure it as plain text too, never
    // as markup.
    setTextFormat(Qt::PlainText);
    // These colours are copied once; a later palette change does not reach them, though choosing a
    // preset reads the highlight and shadow colours again.
    m_highlightColor = palette().color(QPalette::Light);
    m_shadowColor = palette().color(QPalette::Dark);
    m_color = palette().color(QPalette::Window);
}

void TProCustomLabel::setAngle(int value)
{
    // The remainder keeps its sign in C++: -90 stays -90 and becomes 270 below, while 725 becomes
    // 5.
    value %= 360;
    if (value < 0)
        value += 360;
    // Setting 0 on a new label returns here with m_cos still 0; paintEvent reads the cached cosine
    // and sine only for other angles.
    if (value == m_angle)
        return;
    m_angle = value;
    const double radians = value * std::numbers::pi / 180.0;
    m_cos = std::cos(radians);
    m_sin = std::sin(radians);
    // The size hint measures the unturned text, so it cannot serve a turned one. Going back to 0
    // does not switch AutoSize on again.
    if (value >= 1)
        setAutoSize(false);
    update();
}

void TProCustomLabel::setOffsetX(int value)
{
    if (value == m_offsetX)
        return;
    m_offsetX = value;
    if (value >= 1)
        setAutoSize(false);
    update();
}

void TProCustomLabel::setOffsetY(int value)
{
    if (value == m_offsetY)
        return;
    m_offsetY = value;
    if (value >= 1)
        setAutoSize(false);
    update();
}

// One of the seven values a preset writes was changed: by hand, the style is
// custom from now on.
void TProCustomLabel::setPresetValue(bool changed)
{
    // Writing the value already held keeps the preset style.
    if (!changed)
        return;
    // Without the flag, the first value a preset changes would turn the style just chosen into
    // ssCustom.
    if (!m_applyingPreset)
        m_shadowStyle = TShadowStyle::ssCustom;
    update();
}

void TProCustomLabel::setHighlightDirection(TDirection value)
{
    const bool changed = value != m_highlightDirection;
    m_highlightDirection = value;
    setPresetValue(changed);
}

void TProCustomLabel::setHighlightDepth(int value)
{
    const bool changed = value != m_highlightDepth;
    m_highlightDepth = value;
    setPresetValue(changed);
}

void TProCustomLabel::setHighlightColor(const QColor &value)
{
    const bool changed = value != m_highlightColor;
    m_highlightColor = value;
    setPresetValue(changed);
}

void TProCustomLabel::setShadowDirection(TDirection value)
{
    const bool changed = value != m_shadowDirection;
    m_shadowDirection = value;
    setPresetValue(changed);
}

void TProCustomLabel::setShadowDepth(int value)
{
    // Clamped before the comparison, so 5000 on a label already at 1280 is no change and keeps the
    // style.
    value = std::clamp(value, 0, 1280);
    const bool changed = value != m_shadowDepth;
    m_shadowDepth = value;
    setPresetValue(changed);
}

void TProCustomLabel::setShadowSize(int value)
{
    // The size is the number of shadow copies, so the clamp also bounds the work of one repaint.
    value = std::clamp(value, 0, 1280);
    const bool changed = value != m_shadowSize;
    m_shadowSize = value;
    setPresetValue(changed);
}

void TProCustomLabel::setShadowColor(const QColor &value)
{
    const bool changed = value != m_shadowColor;
    m_shadowColor = value;
    setPresetValue(changed);
}

void TProCustomLabel::setShadowStyle(TShadowStyle value)
{
    // Choosing the current style again does nothing, not even a fresh read of the palette colours.
    if (value == m_shadowStyle)
        return;
    m_shadowStyle = value;
    // ssCustom writes no values: it starts from whatever the last preset or setter left.
    if (value != TShadowStyle::ssCustom) {
        struct Preset {
            TDirection hd;
            int hdepth;
            TDirection sd;
            int sdepth, ssize;
            bool faceColoured;
        };
        using D = TDirection;
        // ssNone has no case below and so writes these zeros, clearing the previous effect.
        Preset p{D::drNone, 0, D::drNone, 0, 0, false};
        switch (value) {
        case TShadowStyle::ssRaised: p = {D::drUpLeft, 1, D::drNone, 0, 0, false}; break;
        case TShadowStyle::ssRaisedColor: p = {D::drUpLeft, 1, D::drDownRight, 1, 1, true}; break;
        case TShadowStyle::ssRaisedShadow: p = {D::drUpLeft, 1, D::drDownRight, 1, 1, false}; break;
        case TShadowStyle::ssRaisedThickShadow: p = {D::drUpLeft, 1, D::drDownRight, 1, 4, false}; break;
        case TShadowStyle::ssRecessed: p = {D::drDownRight, 1, D::drNone, 0, 0, false}; break;
        case TShadowStyle::ssRecessedColor: p = {D::drDownRight, 1, D::drUpLeft, 1, 1, true}; break;
        case TShadowStyle::ssRecessedShadow: p = {D::drDownRight, 1, D::drUpLeft, 1, 1, false}; break;
        case TShadowStyle::ssShadow: p = {D::drNone, 0, D::drDownRight, 2, 1, false}; break;
        case TShadowStyle::ssThickShadow: p = {D::drNone, 0, D::drDownRight, 1, 4, false}; break;
        default: break;
        }
        m_applyingPreset = true;
        setHighlightDirection(p.hd);
        setHighlightDepth(p.hdepth);
        setHighlightColor(palette().color(QPalette::Light));
        setShadowDirection(p.sd);
        setShadowDepth(p.sdepth);
        setShadowSize(p.ssize);
        setShadowColor(palette().color(QPalette::Dark));
        // This changes the text's own colour, and a later preset without the flag does not put the
        // old one back. FontChanged runs as well, so a derived class sees the new colour.
        if (p.faceColoured)
            setFontColor(palette().color(QPalette::Button));
        m_applyingPreset = false;
    }
    // Needed even if no value changed, because going from ssNone to ssCustom alone makes
    // textCopies add the effect.
    update();
}

void TProCustomLabel::setVerticalAlignment(TVerticalAlignment value)
{
    m_verticalAlignment = value;
    update();
}

void TProCustomLabel::setAutoSize(bool value)
{
    if (value == m_autoSize)
        return;
    m_autoSize = value;
    updateGeometry();
}

void TProCustomLabel::setTransparent(bool value)
{
    m_transparent = value;
    update();
}

void TProCustomLabel::setColor(const QColor &value)
{
    m_color = value;
    update();
}

void TProCustomLabel::setShowAccelChar(bool value)
{
    m_showAccelChar = value;
    update();
}

QColor TProCustomLabel::FontColor() const
{
    return palette().color(QPalette::WindowText);
}

void TProCustomLabel::setFontColor(const QColor &value)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, value);
    setPalette(p);
    update();
    // Must follow setPalette, since an override may read the new colour back through FontColor.
    FontChanged();
}

QSize TProCustomLabel::sizeHint() const
{
    return m_autoSize ? QLabel::sizeHint() : size();
}

QSize TProCustomLabel::minimumSizeHint() const
{
    // With AutoSize off the present size is also the minimum hint, so a layout that honours it
    // does not shrink the label.
    return m_autoSize ? QLabel::minimumSizeHint() : size();
}

std::vector<TProCustomLabel::TextCopy> TProCustomLabel::textCopies() const
{
    std::vector<TextCopy> copies;
    if (!isEnabled()) {
        // The embossed look of a disabled label, and nothing of its effect.
        copies.push_back({{1, 1}, palette().color(QPalette::Light)});
        copies.push_back({{0, 0}, palette().color(QPalette::Dark)});
        return copies;
    }
    if (m_shadowStyle != TShadowStyle::ssNone) {
        const QPoint step = directionStep(m_shadowDirection);
        // Depth is the distance of the first copy and size the number of copies: depth 1 and size
        // 4 to the lower right give (1, 1), (2, 2), (3, 3) and (4, 4). Size 0 gives no shadow.
        for (int i = 0; i < m_shadowSize; ++i)
            copies.push_back({step * (m_shadowDepth + i), m_shadowColor});
        // Added even at depth 0, where it lies exactly beneath the text.
        copies.push_back({directionStep(m_highlightDirection) * m_highlightDepth, m_highlightColor});
    }
    copies.push_back({{0, 0}, FontColor()});
    return copies;
}

int TProCustomLabel::textFlags() const
{
    // The flags are always top-aligned because paintEvent places the text vertically by moving the
    // rectangle. They serve unturned text only; turned text is drawn from a point as a single
    // line, without wrapping or mnemonics.
    int flags = Qt::AlignTop | Qt::TextExpandTabs;
    const Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
    flags |= (h & Qt::AlignRight) ? Qt::AlignRight : (h & Qt::AlignHCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    if (m_showAccelChar)
        flags |= Qt::TextShowMnemonic;
    return flags;
}

void TProCustomLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    const int flags = textFlags();
    const QString caption = text();
    QRect r = rect();
    if (!m_transparent)
        p.fillRect(r, m_color);

    if (m_angle == 0) {
        if (m_verticalAlignment != TVerticalAlignment::vaTop) {
            const int h = p.boundingRect(r, flags, caption).height();
            const int d = r.height() - h; // negative when the text is taller than the label
            // For a text 30 high in a label 20 high, d is -10: centred text starts at -5,
            // bottom-aligned text at -10.
            r.setHeight(h);
            r.translate(0, m_verticalAlignment == TVerticalAlignment::vaCenter ? d / 2 : d);
        }
    } else {
        const QFontMetrics fm(font());
        const int tw = fm.horizontalAdvance(caption);
        const int th = fm.height();
        // These are the text's width and height projected on both axes. Cosine or sine is negative
        // in some quadrants, so the branches below flip signs to make each term add to the extent.
        const int wc = int(tw * m_cos), ws = int(tw * m_sin), hc = int(th * m_cos), hs = int(th * m_sin);
        // The extent of the turned text by quadrant; the origin of the text
        // (its first cell's top-left corner) lies inside that extent.
        int w, h;
        if (m_angle < 90)
            w = wc + hs, h = ws + hc;
        else if (m_angle < 180)
            w = -wc + hs, h = ws - hc;
        else if (m_angle < 270)
            w = -wc - hs, h = -ws - hc;
        else
            w = wc - hs, h = -ws + hc;
        // Capped at the label, so the alignment shifts below never become negative; on a capped
        // axis they are 0.
        w = std::min(w, width());
        h = std::min(h, height());
        // A text 100 by 20 at 90 degrees has the extent 20 by 100 and its origin at (0, 100), the
        // lower left, from where it runs upwards. At 270 the origin is (20, 0), the upper right,
        // and it runs down.
        const QPoint origin = m_angle < 90 ? QPoint(0, ws) : m_angle < 180 ? QPoint(-wc, h)
                            : m_angle < 270 ? QPoint(w, -hc) : QPoint(-hs, 0);
        r = QRect(0, 0, w, h);
        const Qt::Alignment ha = alignment() & Qt::AlignHorizontal_Mask;
        if (ha & Qt::AlignHCenter)
            r.translate((width() - w) / 2, 0);
        else if (ha & Qt::AlignRight)
            r.translate(width() - w, 0);
        if (m_verticalAlignment == TVerticalAlignment::vaCenter)
            r.translate(0, (height() - h) / 2);
        else if (m_verticalAlignment == TVerticalAlignment::vaBottom)
            r.translate(0, height() - h);
        // From here on only the top-left corner counts: it is the point the text turns about.
        r.translate(origin);
    }
    r.translate(m_offsetX, m_offsetY);

    const QFontMetrics fm(font());
    for (const TextCopy &c : textCopies()) {
        p.setPen(c.color);
        if (m_angle == 0) {
            p.drawText(r.translated(c.shift), flags, caption);
        } else {
            // The rotated text has its origin (the top-left of its first
            // character cell) at the rectangle's corner and turns
            // counter-clockwise.
            p.save();
            // The shift comes before the rotation, so a shadow to the lower right falls there on
            // the screen at any angle.
            p.translate(r.topLeft() + c.shift);
            // Qt turns clockwise for positive angles, hence the minus.
            p.rotate(-m_angle);
            // Drawing at a point sets the baseline there; the ascent brings the top of the
            // character cell to the origin.
            p.drawText(QPoint(0, fm.ascent()), caption);
            p.restore();
        }
    }
}

void TProCustomLabel::enterEvent(QEnterEvent *e)
{
    QLabel::enterEvent(e);
    // Calling an empty std::function throws, so an unset handler is skipped.
    if (OnMouseEnter)
        OnMouseEnter();
}

void TProCustomLabel::leaveEvent(QEvent *e)
{
    QLabel::leaveEvent(e);
    if (OnMouseLeave)
        OnMouseLeave();
}
