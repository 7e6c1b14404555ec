/*
 * Converts colours between three forms: the stored text, a 32-bit ColorValue with red in its
 * lowest byte, and a QColor to draw with. Both text directions search the same table, kNames, and
 * fall back to numbers for what it does not list. System colours stay symbolic as values and are
 * looked up in the application palette at each toQColor call, so going on to a QColor and back
 * leaves a plain colour. The font style letters at the end are independent of this.
 */
#include "platform/colours.h"

#include "platform/ini.h"

#include <QGuiApplication>
#include <QPalette>

namespace colours {
namespace {

struct Named {
    const char *name;
    // Unsigned, because system colours such as 0xFF000005 do not fit a signed 32-bit initialiser;
    // as a ColorValue that one is negative.
    quint32 value;
};

// Names of the windowing library's colour constants, in its own order: the
// plain colours first, then the system colours (0xFF000000 | index).
constexpr Named kNames[] = {
    {"clBlack", 0x000000},     {"clMaroon", 0x000080}, {"clGreen", 0x008000},
    {"clOlive", 0x008080},     {"clNavy", 0x800000},   {"clPurple", 0x800080},
    {"clTeal", 0x808000},      {"clGray", 0x808080},   {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},       {"clLime", 0x00FF00},   {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},      {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},     {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},     {"clMedGray", 0xA4A0A0},
    {"clScrollBar", 0xFF000000}, {"clBackground", 0xFF000001},
    {"clActiveCaption", 0xFF000002}, {"clInactiveCaption", 0xFF000003},
    {"clMenu", 0xFF000004},    {"clWindow", 0xFF000005}, {"clWindowFrame", 0xFF000006},
    {"clMenuText", 0xFF000007}, {"clWindowText", 0xFF000008},
    {"clCaptionText", 0xFF000009}, {"clActiveBorder", 0xFF00000A},
    {"clInactiveBorder", 0xFF00000B}, {"clAppWorkSpace", 0xFF00000C},
    {"clHighlight", 0xFF00000D}, {"clHighlightText", 0xFF00000E},
    {"clBtnFace", 0xFF00000F}, {"clBtnShadow", 0xFF000010}, {"clGrayText", 0xFF000011},
    {"clBtnText", 0xFF000012}, {"clInactiveCaptionText", 0xFF000013},
    {"clBtnHighlight", 0xFF000014}, {"cl3DDkShadow", 0xFF000015},
    {"cl3DLight", 0xFF000016}, {"clInfoText", 0xFF000017}, {"clInfoBk", 0xFF000018},
    {"clNone", 0x1FFFFFFF},    {"clDefault", 0x20000000},
};

// Red is the lowest byte: 0xF0CAA6 gives red 0xA6 (166), green 0xCA (202) and blue 0xF0 (240).
QColor fromBgr(quint32 v)
{
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// The palette is read at each call, so a changed palette takes effect at the next lookup. An index
// outside the list gets the window colour.
QColor systemColor(int index)
{
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case 0x00: return pal.color(QPalette::Button);          // scroll bar
    case 0x01: return pal.color(QPalette::Window);          // desktop
    case 0x02: return pal.color(QPalette::Highlight);       // active caption
    case 0x03: return pal.color(QPalette::Inactive, QPalette::Highlight);
    case 0x04: return pal.color(QPalette::Window);          // menu
    case 0x05: return pal.color(QPalette::Base);            // window
    case 0x06: return pal.color(QPalette::Shadow);          // window frame
    case 0x07: return pal.color(QPalette::WindowText);      // menu text
    case 0x08: return pal.color(QPalette::Text);            // window text
    case 0x09: return pal.color(QPalette::HighlightedText); // caption text
    case 0x0A: return pal.color(QPalette::Mid);
    case 0x0B: return pal.color(QPalette::Midlight);
    case 0x0C: return pal.color(QPalette::Dark);            // app workspace
    case 0x0D: return pal.color(QPalette::Highlight);
    case 0x0E: return pal.color(QPalette::HighlightedText);
    case 0x0F: return pal.color(QPalette::Button);          // button face
    case 0x10: return pal.color(QPalette::Dark);            // button shadow
    case 0x11: return pal.color(QPalette::Disabled, QPalette::Text);
    case 0x12: return pal.color(QPalette::ButtonText);
    case 0x13: return pal.color(QPalette::Inactive, QPalette::HighlightedText);
    case 0x14: return pal.color(QPalette::Light);           // button highlight
    case 0x15: return pal.color(QPalette::Shadow);          // 3D dark shadow
    case 0x16: return pal.color(QPalette::Midlight);        // 3D light
    case 0x17: return pal.color(QPalette::ToolTipText);     // info text
    case 0x18: return pal.color(QPalette::ToolTipBase);     // info background
    default: return pal.color(QPalette::Window);
    }
}

} // namespace

// Names are tried before numbers, and *value is written only on success. " clwindow " is trimmed,
// matches clWindow and gives 0xFF000005.
bool textToValue(const QByteArray &text, ColorValue *value)
{
    const QByteArray t = text.trimmed();
    for (const Named &n : kNames)
        if (t.compare(n.name, Qt::CaseInsensitive) == 0) {
            *value = ColorValue(n.value);
            return true;
        }
    int v = 0;
    if (!parseInteger(t, &v))
        return false;
    *value = ColorValue(v);
    return true;
}

// Numbers are written from the unsigned form, so a negative value gets no minus sign: 0x123456
// becomes "$00123456" and -5 becomes "$FFFFFFFB".
QByteArray valueToText(ColorValue value)
{
    for (const Named &n : kNames)
        if (ColorValue(n.value) == value)
            return n.name;
    return '$' + QByteArray::number(quint32(value), 16).toUpper().rightJustified(8, '0');
}

bool isColour(ColorValue value)
{
    const quint32 v = quint32(value);
    if ((v & 0xFF000000u) == 0)
        return true;
    // The mask keeps all but the low byte, so only 0xFF0000nn gets here. 0xFF000018 passes and
    // 0xFF000019 does not; -5 (0xFFFFFFFB) fails the mask itself.
    if ((v & 0xFFFFFF00u) == 0xFF000000u)
        return (v & 0xFF) <= 0x18; // the system colours named above
    return value == clDefault;
}

// Accepts any value, also those isColour() rejects. A top byte of 0xFF selects a system colour by
// the low byte alone, so -5 looks up index 0xFB and ends at the window colour.
QColor toQColor(ColorValue value)
{
    const quint32 v = quint32(value);
    if ((v & 0xFF000000u) == 0xFF000000u)
        return systemColor(int(v & 0xFF));
    if (value == clNone)
        return QColor(Qt::transparent);
    if (value == clDefault)
        return QGuiApplication::palette().color(QPalette::Base);
    // Whatever else is in the top byte is dropped: 0x02123456 draws as 0x123456.
    return fromBgr(v & 0x00FFFFFF);
}

// Alpha is not carried over, and the top byte is always 0, so the result is a plain colour even
// when c came from the palette.
ColorValue fromQColor(const QColor &c)
{
    return ColorValue(quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16));
}

QColor textToQColor(const QByteArray &text, const QColor &def)
{
    ColorValue v;
    // v is read only when textToValue() succeeded and has set it.
    return textToValue(text, &v) ? toQColor(v) : def;
}

QByteArray qcolorToText(const QColor &c)
{
    return valueToText(fromQColor(c));
}

QByteArray styleLetters(const QFont &font)
{
    QByteArray s;
    if (font.bold())
        s += 'B';
    if (font.italic())
        s += 'I';
    if (font.underline())
        s += 'U';
    if (font.strikeOut())
        s += 'S';
    return s;
}

// Sets all four styles, on or off: "BU" also clears italic and strike-out, and an empty text
// clears everything.
void applyStyleLetters(QFont &font, const QByteArray &text)
{
    font.setBold(text.contains('B'));
    font.setItalic(text.contains('I'));
    font.setUnderline(text.contains('U'));
    font.setStrikeOut(text.contains('S'));
}

} // namespace colours
