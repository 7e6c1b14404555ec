#pragma once
// Colour texts of the stored settings ("clWindow", "$00BBGGRR") and font
// style letters ("B", "I", "U", "S").

#include <QByteArray>
#include <QColor>
#include <QFont>

namespace colours {

// Stored colour value: 0x00BBGGRR for a plain colour, 0xFF0000nn for system
// colour nn, or the special values below.
using ColorValue = qint32;
constexpr ColorValue clNone = 0x1FFFFFFF;
constexpr ColorValue clDefault = 0x20000000;

// Text to value: a colour name (ignoring case), "$" and hex digits, or a
// decimal number. False when the text is none of these.
bool textToValue(const QByteArray &text, ColorValue *value);
// Value to text: the name when the value has one, else "$" and eight hex
// digits (upper case).
QByteArray valueToText(ColorValue value);

// Whether a value is a colour: a plain colour, one of the named system
// colours, or clDefault. A value such as -5 ($FFFFFFFB) or clNone reads as
// no colour.
bool isColour(ColorValue value);

// Value to a colour to draw with; system colours map to the application
// palette's roles.
QColor toQColor(ColorValue value);
// A drawn colour to its plain value (0x00BBGGRR).
ColorValue fromQColor(const QColor &c);

// Text straight to a colour; def when the text is not a colour.
QColor textToQColor(const QByteArray &text, const QColor &def);
QByteArray qcolorToText(const QColor &c);

// Style letters: "B", "I", "U", "S" in that order for the styles present.
QByteArray styleLetters(const QFont &font);
// A style is on when its upper-case letter occurs anywhere in text.
void applyStyleLetters(QFont &font, const QByteArray &text);

} // namespace colours
