/*
 * Turns the text of a print layout into a Layout and back. readLayout() splits the text into lines
 * and takes the first two bytes of each as its key; it hands element lines to parseElement() and
 * converts page values itself, and it applies the page limits once all lines are read.
 * writeLayout() goes the other way through addField() and the format functions. Reader and writer
 * agree on the order of fields by position alone, so a change to one needs the same change in the
 * other. Colour, paper and picture-path helpers complete the unit; nothing is kept between calls
 * beyond constant tables.
 */
#include "printing/layout/layouttext.h"

#include "platform/codec.h"

#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QFile>

#include <cmath>
#include <cstdio>

namespace layout {
namespace {

// The Korean tokens of the text, as CP949 bytes.
const QByteArray kLeft = "\xC1\xC2";       // 좌
const QByteArray kRight = "\xBF\xEC";      // 우
const QByteArray kCenter = "\xC1\xDF";     // 중
const QByteArray kClear = "\xC5\xF5";      // 투
const QByteArray kOpaque = "\xBA\xD2";     // 불
const QByteArray kSolid = "\xBD\xC7";      // 실
const QByteArray kDotted = "\xC1\xA1";     // 점
const QByteArray kHoriz = "\xB0\xA1";      // 가
const QByteArray kVert = "\xBC\xBC";       // 세
// The orientation words begin with the same bytes as the direction tokens above, so tokens are
// compared as whole values and not by their start.
const QByteArray kPortrait = "\xBC\xBC\xB7\xCE";  // 세로
const QByteArray kLandscape = "\xB0\xA1\xB7\xCE"; // 가로

// One row of the colour table. Values keep blue in the high byte and red in the low one, which is
// why clRed is 0x0000FF and clBlue 0xFF0000.
struct NamedColour {
    const char *name;
    quint32 value;
};

// The colour names a layout text uses: the plain colours, clNone, and the
// system colours at 0x80000000 plus their number.
constexpr NamedColour kColours[] = {
    {"clBlack", 0x000000},   {"clMaroon", 0x000080}, {"clGreen", 0x008000},  {"clOlive", 0x008080},
    {"clNavy", 0x800000},    {"clPurple", 0x800080}, {"clTeal", 0x808000},   {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},  {"clRed", 0x0000FF},    {"clLime", 0x00FF00},   {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},  {"clWhite", 0xFFFFFF},
    {"clNone", 0x1FFFFFFF},
    {"clScrollBar", 0x80000000}, {"clBackground", 0x80000001}, {"clActiveCaption", 0x80000002},
    {"clInactiveCaption", 0x80000003}, {"clMenu", 0x80000004}, {"clWindow", 0x80000005},
    {"clWindowFrame", 0x80000006}, {"clMenuText", 0x80000007}, {"clWindowText", 0x80000008},
    {"clCaptionText", 0x80000009}, {"clActiveBorder", 0x8000000A}, {"clInactiveBorder", 0x8000000B},
    {"clAppWorkSpace", 0x8000000C}, {"clHighlight", 0x8000000D}, {"clHighlightText", 0x8000000E},
    {"clBtnFace", 0x8000000F}, {"clBtnShadow", 0x80000010}, {"clGrayText", 0x80000011},
    {"clBtnText", 0x80000012}, {"clInactiveCaptionText", 0x80000013}, {"clBtnHighlight", 0x80000014},
    {"cl3DDkShadow", 0x80000015}, {"cl3DLight", 0x80000016}, {"clInfoText", 0x80000017},
    {"clInfoBk", 0x80000018},
};

// The position in this table is the number a QP line stores, so rows must keep their places and
// the user size must stay at index kUserPaper (4). Inserting a row in the middle would give stored
// layouts another paper.
const PaperKind kPapers[kPaperCount] = {
    {"A4", 210, 297},
    {"A3", 297, 420},
    {"B5", 182, 257},
    {"B4", 257, 364},
    {"사용자", 0, 0},
    {"레터 (80 col)  215.9x279.4", 215.9, 279.4},
    {"136 col  335.6x279.4", 335.6, 279.4},
    {"리갈   215.9x355.6", 215.9, 355.6},
    {"봉투1  225.4x98.43", 225.4, 98.43},
    {"봉투2  241.3x104.8", 241.3, 104.8},
    {"봉투3  263.5x114.3", 263.5, 114.3},
    {"봉투4  279.4x101.6", 279.4, 101.6},
    {"봉투5  292.1x127.0", 292.1, 127.0},
};

// The system colours a layout may name, drawn in the palette's nearest roles.
QColor systemColour(int index)
{
    // The palette is fetched on each call, so a change of theme shows at the next drawing. Numbers
    // without a case of their own, such as 0x0F (clBtnFace) or 0x04 (clMenu), end in the Window
    // role.
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case 0x05: return pal.color(QPalette::Base);             // window
    case 0x06: case 0x15: return pal.color(QPalette::Shadow); // frames, 3D dark shadow
    case 0x07: return pal.color(QPalette::WindowText);       // menu text
    case 0x08: return pal.color(QPalette::Text);             // window text
    case 0x02: case 0x0D: return pal.color(QPalette::Highlight);
    case 0x09: case 0x0E: return pal.color(QPalette::HighlightedText);
    case 0x0C: case 0x10: return pal.color(QPalette::Dark);
    case 0x11: return pal.color(QPalette::Disabled, QPalette::Text);
    case 0x12: return pal.color(QPalette::ButtonText);
    case 0x14: return pal.color(QPalette::Light);
    case 0x16: case 0x0B: return pal.color(QPalette::Midlight);
    case 0x17: return pal.color(QPalette::ToolTipText);
    case 0x18: return pal.color(QPalette::ToolTipBase);
    default: return pal.color(QPalette::Window);
    }
}

QString shown(const QByteArray &bytes) { return codec::fromCp949(bytes); }

// Returns false in every case, so a caller can report and leave in one statement: "return
// fail(...)". A null error drops the message.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

QString notAnInteger(const QByteArray &key, const QByteArray &field)
{
    return QStringLiteral("인쇄 양식의 %1 줄: '%2'은(는) 올바른 정수가 아닙니다.").arg(shown(key), shown(field));
}

// Conversions of one field, each reporting the field that failed.
struct Fields {
    // A reference, not a copy: each conversion removes its field from the caller's array. The
    // calls must therefore come in the order in which the fields stand in the line.
    QByteArray &value;
    QString *error;
    QByteArray key;

    bool integer(int *out)
    {
        // The field is gone from value even when it does not convert. A line that stops too early
        // gives an empty field here, which parseInt() refuses, so a missing number counts as an
        // error and not as 0.
        const QByteArray f = takeField(value);
        return parseInt(f, out) || fail(error, notAnInteger(key, f));
    }
    bool colour(ColorValue *out) { return convert(parseColour, out, "올바른 색이"); }
    bool mm(double *out) { return convert(parseMm, out, "올바른 실수가"); }
    // Shared by the converters with a parseX(text, out) signature; what is the Korean phrase put
    // into the message, with its particle already attached.
    template <typename T>
    bool convert(bool (*parse)(const QByteArray &, T *), T *out, const char *what)
    {
        const QByteArray f = takeField(value);
        if (parse(f, out))
            return true;
        return fail(error, QStringLiteral("인쇄 양식의 %1 줄: '%2'은(는) %3 아닙니다.")
                               .arg(shown(key), shown(f), QString::fromUtf8(what)));
    }
    // The text, place, font and colour a text and a heading text begin with.
    bool textStart(Element *e)
    {
        // The order is text, top, left, font name, size, colour, the same as in addTextStart().
        // Reading stops at the first bad number; the two names are taken as they are.
        e->text = text();
        if (!integer(&e->top) || !integer(&e->left))
            return false;
        e->fontName = text();
        return integer(&e->fontSize) && colour(&e->fontColour);
    }
    QByteArray text() { return takeField(value); }
};

QByteArray alignToken(Align a)
{
    switch (a) {
    case Align::Right: return kRight;
    case Align::Center: return kCenter;
    case Align::Left: break;
    }
    return kLeft;
}

Align alignOf(const QByteArray &token)
{
    // An unknown or missing token gives left alignment instead of an error.
    if (token == kRight)
        return Align::Right;
    if (token == kCenter)
        return Align::Center;
    return Align::Left;
}

QByteArray num(int v) { return QByteArray::number(v); }

// A value never holds a line break.
QByteArray lineText(QByteArray value)
{
    for (char &c : value)
        if (c == '\r' || c == '\n')
            c = ' ';
    return value;
}

// A field can hold neither ";" nor a line break: a ";" typed into a text
// is written as the full-width "；" and a line break as a blank, so that a
// written line always reads back with its fields in place.
QByteArray fieldText(QByteArray field)
{
    // Searching byte by byte is sound in CP949: the second byte of a Korean character is never as
    // low as ";", CR or LF, so no character can be cut in half. The two bytes put in are the
    // full-width semicolon.
    if (field.contains(';'))
        field.replace(";", "\xA3\xBB");
    return lineText(field);
}

void addField(QByteArray &line, const QByteArray &field)
{
    // The ";" follows the last field as well, because takeField() finds a field by the semicolon
    // that ends it.
    line += fieldText(field);
    line += ';';
}

// The fields Fields::textStart() reads back.
void addTextStart(QByteArray &line, const Element &e)
{
    addField(line, e.text);
    addField(line, num(e.top));
    addField(line, num(e.left));
    addField(line, e.fontName);
    addField(line, num(e.fontSize));
    addField(line, formatColour(e.fontColour));
}

// "1.500" -> "1.5", "2.000" -> "2"; a number without a point is left alone.
void trimFraction(QByteArray &s)
{
    // Without this test the loop below would turn "100" into "1".
    if (!s.contains('.'))
        return;
    while (s.endsWith('0'))
        s.chop(1);
    if (s.endsWith('.'))
        s.chop(1);
}

} // namespace

// Truncation makes this a one-way step: 210 mm * 3.7811 = 794.03 gives 794 pixels, and
// pixelsToMm(794) gives about 209.99 mm. A value that must survive unchanged has to be kept in
// millimetres, as headHeightMm is beside headHeight.
int mmToPixels(double mm) { return int(std::trunc(mm * kPixelsPerMm)); }
double pixelsToMm(int pixels) { return pixels * (1.0 / kPixelsPerMm); }

QList<QByteArray> splitLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF counts as one line end. Without the extra step each such pair would add an empty
        // line.
        if (c == '\r' && i + 1 < n && text.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    // A text that ends in a line break yields no empty last line, while empty lines in the middle
    // are kept; readLayout() skips those.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QByteArray takeField(QByteArray &value)
{
    // "10;20;" gives "10" and leaves "20;". An unended "20" gives an empty field and stays in
    // value, so a value written without ";" needs one added before it is read this way.
    const qsizetype semi = value.indexOf(';');
    if (semi < 0)
        return QByteArray();
    QByteArray field = value.left(semi);
    value.remove(0, semi + 1);
    return field;
}

bool parseInt(const QByteArray &text, int *out)
{
    // *out is written on success only, so a caller's default survives a failed conversion. Blanks
    // around the number are accepted, blanks inside it are not.
    const QByteArray t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    if (i >= t.size())
        return false;
    bool hex = false;
    if (t[i] == '$') {
        hex = true;
        // Asks for at least one character after "0x"; a bare "0x" goes on as decimal and fails at
        // the "x".
        ++i;
    } else if (t.size() - i > 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= t.size())
        return false;
    quint64 v = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + quint64(d);
        // Checked after every digit, so v is below 2^32 before the next multiplication and the
        // 64-bit sum cannot overflow, however long the text is.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    // Hexadecimal covers the whole 32 bits (colour values such as
    // $80000005); decimal stays within the signed range.
    if (!hex && v > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return false;
    // Folds the value into 32 signed bits. "$80000005" is 2147483653 and comes out as -2147483643,
    // the same bit pattern that ColorValue(0x80000005) has, so a system colour given in hex equals
    // its named form.
    const qint64 s = negative ? -qint64(v) : qint64(v);
    *out = int(qint32(quint32(quint64(s) & 0xFFFFFFFFull)));
    return true;
}

bool parseMm(const QByteArray &text, double *out)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

QByteArray formatMm(double value)
{
    // Zero must leave here because log10(0) below has no usable result. Infinity and NaN are
    // written as "0", since parseMm() could not read them back.
    if (value == 0 || !std::isfinite(value))
        return "0";
    const double a = std::fabs(value);
    char buf[64];
    // Very small and very large values take the exponent form, with one digit before the point and
    // nine after it. 0.0000015 prints as "1.500000000E-06" and becomes "1.5E-6".
    if (a < 0.00001 || a >= 1e10) {
        std::snprintf(buf, sizeof buf, "%.9E", value);
        QByteArray s(buf);
        const qsizetype e = s.indexOf('E');
        QByteArray mant = s.left(e);
        QByteArray exp = s.mid(e + 1);
        trimFraction(mant);
        const bool neg = exp.startsWith('-');
        // printf writes a sign in front of the exponent in every case, so the first byte can go
        // once its sign has been noted; the loop then strips leading zeros but leaves one digit.
        exp.remove(0, 1);
        while (exp.size() > 1 && exp.startsWith('0'))
            exp.remove(0, 1);
        return mant + 'E' + (neg ? "-" : "") + exp;
    }
    // e is the power of ten of the first digit, so 9 - e decimals make ten significant digits. For
    // 215.9, e is 2, seven decimals print "215.9000000", and trimming leaves "215.9".
    const int e = int(std::floor(std::log10(a)));
    const int decimals = std::max(0, 9 - e);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    QByteArray s(buf);
    trimFraction(s);
    if (s == "-0")
        return "0";
    return s;
}

bool parseColour(const QByteArray &text, ColorValue *out)
{
    // Names are tried first, then any form parseInt() takes: "clRed", "$000000FF" and "255" all
    // give the same value.
    for (const NamedColour &c : kColours)
        if (text.compare(c.name, Qt::CaseInsensitive) == 0) {
            *out = ColorValue(c.value);
            return true;
        }
    int v = 0;
    if (!parseInt(text, &v))
        return false;
    *out = ColorValue(v);
    return true;
}

QByteArray formatColour(ColorValue value)
{
    // The table value is cast before comparing because ColorValue is signed and system colours are
    // negative in it. A number that has a name is written as that name, so "$000000FF" comes back
    // as "clRed".
    for (const NamedColour &c : kColours)
        if (ColorValue(c.value) == value)
            return c.name;
    // Going through quint32 gives negative values their bit pattern instead of a minus sign;
    // 0x123456 is written as "$00123456".
    return '$' + QByteArray::number(quint32(value), 16).toUpper().rightJustified(8, '0');
}

QColor toQColor(ColorValue value)
{
    const quint32 v = quint32(value);
    // Only a high byte of exactly 0x80 marks a system colour. clNone has 0x1F there and passes on
    // to its own test.
    if ((v & 0xFF000000u) == 0x80000000u)
        return systemColour(int(v & 0xFF));
    if (value == kNoColour)
        return QColor(Qt::transparent);
    // The lowest byte is red, the reverse of the usual RGB order: 0x00FF0000 gives QColor(0, 0,
    // 255), blue.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

const PaperKind &paperKind(int index)
{
    // QP is read without a range check, so any index can arrive here. One outside the table gets
    // the user size, whose width and height are 0.
    if (index < 0 || index >= kPaperCount)
        index = kUserPaper;
    return kPapers[index];
}

bool isElementKey(const QByteArray &key)
{
    // Must name the same keys as the branches of parseElement(). A key listed here without a
    // branch makes the whole layout fail; a branch whose key is absent here is not reached from
    // readLayout(), which ignores keys it does not know.
    return key == "LB" || key == "DT" || key == "LN" || key == "GR" || key == "FC" || key == "FL";
}

bool parseElement(const QByteArray &key, QByteArray value, Element *out, QString *error)
{
    // Built in a local element and copied to *out at the end, so a line that fails halfway leaves
    // the caller's element untouched. value is a copy too, and f eats it field by field.
    Element e;
    Fields f{value, error, key};
    if (key == "LB" || key == "DT") {
        e.kind = key == "DT" ? Element::Kind::Field : Element::Kind::Text;
        if (!f.textStart(&e))
            return false;
        e.align = alignOf(f.text());
        if (!f.integer(&e.width))
            return false;
        // Both flags start as true in Element, so they are cleared before the optional rest of the
        // line is looked at. They record which fields were present, which lets writeElement() give
        // back a line of the same length.
        e.hasHeight = false;
        e.hasTransparency = false;
        if (!value.isEmpty()) {
            // An empty height is legal when a transparency follows: "100;;투;" means width 100, no
            // height of its own, transparent. That is why the field is taken as text first;
            // Fields::integer() would refuse the empty one.
            const QByteArray h = f.text();
            if (!h.isEmpty()) {
                if (!parseInt(h, &e.height))
                    return fail(error, notAnInteger(key, h));
                e.hasHeight = true;
            }
        }
        if (!value.isEmpty()) {
            e.hasTransparency = true;
            e.transparent = f.text() == kClear;
        }
    } else if (key == "LN" || key == "FL") {
        e.kind = key == "FL" ? Element::Kind::HeadLine : Element::Kind::Line;
        // Anything but the dotted token reads as solid, and below any direction other than the two
        // known tokens, an empty one included, reads as a box.
        e.solid = f.text() != kDotted;
        const QByteArray dir = f.text();
        e.direction = dir == kHoriz ? Element::Direction::Horizontal
                      : dir == kVert ? Element::Direction::Vertical
                                     : Element::Direction::Box;
        // Lines and pictures store the height before the width; heading texts store the width
        // first. The writer's branches follow the same orders.
        if (!f.integer(&e.top) || !f.integer(&e.left) || !f.integer(&e.penWidth) || !f.colour(&e.penColour)
            || !f.integer(&e.height) || !f.integer(&e.width))
            return false;
    } else if (key == "GR") {
        e.kind = Element::Kind::Picture;
        if (!f.integer(&e.top) || !f.integer(&e.left) || !f.integer(&e.height) || !f.integer(&e.width))
            return false;
        e.stretch = f.text() == "stt";
        e.path = f.text();
    } else if (key == "FC") {
        e.kind = Element::Kind::HeadText;
        if (!f.textStart(&e) || !f.integer(&e.width) || !f.integer(&e.height))
            return false;
        // An FC line has no field for transparency, so it is set here and writeElement() does not
        // write it.
        e.transparent = true;
    } else {
        return fail(error, QStringLiteral("인쇄 양식에 모르는 요소 '%1'이(가) 있습니다.").arg(shown(key)));
    }
    // Holds the height of every kind in one place. Positions, widths and pen widths stay as read.
    e.height = boundHeight(e.height);
    *out = e;
    return true;
}

QByteArray writeElement(const Element &e)
{
    QByteArray line;
    switch (e.kind) {
    case Element::Kind::Text:
    case Element::Kind::Field:
        line = e.kind == Element::Kind::Field ? "DT" : "LB";
        addTextStart(line, e);
        addField(line, alignToken(e.align));
        addField(line, num(e.width));
        // Fields count by position, so a label with transparency but no height still needs an
        // empty height field. Without it the transparency token would be read as the height and
        // the line refused.
        if (e.hasHeight || e.hasTransparency)
            addField(line, e.hasHeight ? num(e.height) : QByteArray());
        if (e.hasTransparency)
            addField(line, e.transparent ? kClear : kOpaque);
        break;
    case Element::Kind::Line:
    case Element::Kind::HeadLine:
        line = e.kind == Element::Kind::HeadLine ? "FL" : "LN";
        // The tokens are fixed and hold neither ";" nor a line break, so they bypass addField(). A
        // box writes an empty direction field, which reads back as a box.
        line += e.solid ? kSolid : kDotted;
        line += ';';
        line += e.direction == Element::Direction::Horizontal ? kHoriz
                : e.direction == Element::Direction::Vertical ? kVert
                                                              : QByteArray();
        line += ';';
        addField(line, num(e.top));
        addField(line, num(e.left));
        addField(line, num(e.penWidth));
        addField(line, formatColour(e.penColour));
        addField(line, num(e.height));
        addField(line, num(e.width));
        break;
    case Element::Kind::Picture:
        line = "GR";
        addField(line, num(e.top));
        addField(line, num(e.left));
        addField(line, num(e.height));
        addField(line, num(e.width));
        addField(line, e.stretch ? "stt" : "stf");
        addField(line, e.path);
        break;
    case Element::Kind::HeadText:
        line = "FC";
        addTextStart(line, e);
        addField(line, num(e.width));
        addField(line, num(e.height));
        break;
    }
    return line;
}

bool readLayout(const QByteArray &text, Layout *out, QString *error)
{
    Layout &l = *out;
    // Starts from the defaults, so a key absent from the text keeps the value given in Layout and
    // nothing remains from an earlier use of *out.
    l = Layout();
    bool sawDown = false;
    for (const QByteArray &line : splitLines(text)) {
        if (line.isEmpty())
            continue;
        // A line of one byte becomes a short key with an empty value, matches nothing and is
        // ignored.
        const QByteArray key = line.left(2);
        QByteArray value = line.mid(2);
        Fields f{value, error, key};
        // For lines whose value is a single number without ";". takeField() would find no field in
        // it, so a ";" is added to a copy: "PL210" is read from "210;". convert is one of the
        // Fields members, called on that copy.
        auto whole = [&](auto convert, auto *target) {
            QByteArray v = value + ';';
            Fields w{v, error, key};
            return (w.*convert)(target);
        };
        bool ok = true;
        if (isElementKey(key)) {
            Element e;
            ok = parseElement(key, value, &e, error);
            if (ok)
                l.elements.append(e);
        } else if (key == "TB") {
            l.title = value == "1";
        } else if (key == "TF") {
            QByteArray name = f.text();
            int size = 0;
            ColorValue colour = 0;
            ok = f.integer(&size) && f.colour(&colour);
            if (ok) {
                // The style is a set of letters in any order: "BU" is bold and underlined. A
                // missing or empty field means a plain font, whereas a missing size or colour
                // fails the line.
                const QByteArray style = f.text();
                l.titleFont = Font{name, size, colour, style.contains('B'), style.contains('I'),
                                   style.contains('U'), style.contains('S')};
            }
        } else if (key == "DB") {
            l.date = value == "1";
        } else if (key == "TC") {
            l.titleText = value;
        } else if (key == "HB") {
            l.headings = value == "1";
        } else if (key == "SB") {
            l.count = value == "1";
        } else if (key == "PB") {
            l.pageNumbers = value == "1";
        } else if (key == "UB") {
            l.separator = value == "1";
        } else if (key == "UC") {
            ok = whole(&Fields::colour, &l.separatorColour);
        } else if (key == "QP") {
            ok = whole(&Fields::integer, &l.paper);
        } else if (key == "TR") {
            ok = whole(&Fields::integer, &l.feed);
        } else if (key == "PL") {
            ok = whole(&Fields::mm, &l.paperWidth);
        } else if (key == "PP") {
            ok = whole(&Fields::mm, &l.paperHeight);
        } else if (key == "LM") {
            ok = whole(&Fields::mm, &l.leftMargin);
        } else if (key == "RM") {
            ok = whole(&Fields::mm, &l.rightMargin);
        } else if (key == "BM") {
            ok = whole(&Fields::mm, &l.bottomMargin);
        } else if (key == "TM") {
            ok = whole(&Fields::mm, &l.topMargin);
        } else if (key == "DD") {
            ok = whole(&Fields::integer, &l.across);
        } else if (key == "SD") {
            ok = whole(&Fields::integer, &l.down);
            // Remembers that the text gave its own count. The default of 1 in l.down could not be
            // told from a stored 1 after the loop.
            sawDown = true;
        } else if (key == "DS") {
            ok = whole(&Fields::mm, &l.columnGap);
        } else if (key == "LP") {
            l.landscape = value == kLandscape;
        } else if (key == "HT") {
            ok = whole(&Fields::integer, &l.recordHeight);
        } else if (key == "FH") {
            ok = f.integer(&l.headHeight) && f.mm(&l.headHeightMm);
        } else if (key == "FB") {
            int shape = 0;
            ok = f.colour(&l.headColour) && f.colour(&l.headFrameColour) && f.integer(&shape);
            // A number outside the enum is ignored and the frame stays as it was, so headFrame
            // holds one of the three known values.
            if (ok && shape >= 0 && shape <= 2)
                l.headFrame = HeadFrame(shape);
        }
        // The limits below come after the loop, so on this path *out holds its values as read, not
        // yet held to their ranges.
        if (!ok)
            return false;
    }
    // Applied once at the end because a later line may replace an earlier one, and before the
    // records-down count is derived, which relies on bounded sizes.
    for (double *v : {&l.paperWidth, &l.paperHeight, &l.leftMargin, &l.rightMargin, &l.topMargin, &l.bottomMargin})
        *v = boundMm(*v, kMaxPageMm);
    l.columnGap = boundMm(l.columnGap, kMaxColumnGapMm);
    l.across = boundCount(l.across, kMaxAcross);
    l.recordHeight = boundHeight(l.recordHeight);
    l.headHeight = boundHeight(l.headHeight);
    l.headHeightMm = boundMm(l.headHeightMm, kMaxHeadMm);
    if (!sawDown) {
        // An older layout without a records-down count: derive it from the
        // page height and the record area.
        l.paper = kUserPaper;
        // In landscape the paper width is the height of the page. With the defaults, 297 mm is
        // 1122 pixels and the margins of 40 mm are 151, so room is 1122 - 151 - 1 = 970 and 970 /
        // 56 gives 17 records. Page numbers take 20 pixels more: 950 / 56 gives 16.
        const double height = l.landscape ? l.paperWidth : l.paperHeight;
        int room = mmToPixels(height) - mmToPixels(l.topMargin + l.bottomMargin) - 1;
        if (l.pageNumbers)
            room -= 20;
        // A record height of 0 is possible after bounding, hence the test before dividing.
        l.down = l.recordHeight > 0 ? room / l.recordHeight : 1;
    }
    // Also catches margins larger than the page, where room is negative: the count becomes 1.
    l.down = boundCount(l.down, kMaxDown);
    return true;
}

QByteArray writeLayout(const Layout &l)
{
    QByteArray t;
    auto line = [&t](const char *key, const QByteArray &value) {
        t += key;
        t += value;
        t += "\r\n";
    };
    auto flag = [](bool on) { return QByteArray(on ? "1" : "0"); };
    const Font &tf = l.titleFont;
    QByteArray font;
    addField(font, tf.name);
    addField(font, num(tf.size));
    addField(font, formatColour(tf.colour));
    QByteArray style;
    if (tf.bold)
        style += 'B';
    if (tf.italic)
        style += 'I';
    if (tf.underline)
        style += 'U';
    if (tf.strikeOut)
        style += 'S';
    // Written even when no style is set, so a plain font ends in an empty field: "16;clBlack;;".
    addField(font, style);

    line("TB", flag(l.title));
    line("TF", font);
    line("DB", flag(l.date));
    // The title is the whole rest of its line and is not split into fields, so a ";" in it is kept
    // and only line breaks are replaced.
    line("TC", lineText(l.titleText));
    line("HB", flag(l.headings));
    line("SB", flag(l.count));
    line("PB", flag(l.pageNumbers));
    line("UB", flag(l.separator));
    line("UC", formatColour(l.separatorColour));
    line("QP", num(l.paper));
    line("TR", num(l.feed));
    line("PL", formatMm(l.paperWidth));
    line("PP", formatMm(l.paperHeight));
    line("LM", formatMm(l.leftMargin));
    line("RM", formatMm(l.rightMargin));
    line("BM", formatMm(l.bottomMargin));
    line("TM", formatMm(l.topMargin));
    // The counts are integers and go through the millimetre format unharmed: an int stays below
    // 1e10, so no exponent appears, the zero decimals are trimmed, and parseInt() reads the
    // result.
    line("DD", formatMm(l.across));
    line("SD", formatMm(l.down));
    line("DS", formatMm(l.columnGap));
    line("LP", l.landscape ? kLandscape : kPortrait);
    line("HT", num(l.recordHeight));
    QByteArray fh;
    addField(fh, num(l.headHeight));
    addField(fh, formatMm(l.headHeightMm));
    line("FH", fh);
    QByteArray fb;
    addField(fb, formatColour(l.headColour));
    addField(fb, formatColour(l.headFrameColour));
    addField(fb, num(int(l.headFrame)));
    line("FB", fb);
    // Two passes put the heading elements last while keeping the order inside each group, which is
    // their drawing order. The key is empty because writeElement() already begins with it.
    for (const Element &e : l.elements)
        if (!e.isHeading())
            line("", writeElement(e));
    for (const Element &e : l.elements)
        if (e.isHeading())
            line("", writeElement(e));
    return t;
}

QString picturePathProblem(const QString &path, const QString &programDir)
{
    const QString &shownPath = path;
    if (path.contains(QLatin1Char(';')))
        return QStringLiteral("그림 파일의 경로에 ';'이(가) 있어 인쇄 양식에 저장할 수 없습니다.\r"
                              "파일이나 폴더의 이름에서 ';'을(를) 빼고 다시 선택하십시오.\r%1")
            .arg(shownPath);
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (codec::canEncode(path.at(i)))
            continue;
        // A character beyond the 16-bit range takes two QChars; both are quoted, so that the
        // message shows the whole character and not half of one.
        const qsizetype n = path.at(i).isHighSurrogate() && i + 1 < path.size() ? 2 : 1;
        return QStringLiteral("그림 파일의 경로에 인쇄 양식에 저장할 수 없는 글자 '%1'이(가) 있습니다.\r"
                              "파일이나 폴더의 이름을 바꾸고 다시 선택하십시오.\r%2")
            .arg(path.mid(i, n), shownPath);
    }
    // Whatever else would come back as another path (a line break, a "\"
    // inside the program folder) is refused in the same way.
    const QByteArray stored = storePicturePath(path, programDir);
    if (stored.contains('\r') || stored.contains('\n')
        || QDir::cleanPath(resolvePicturePath(stored, programDir)) != QDir::cleanPath(path))
        return QStringLiteral("그림 파일의 경로를 인쇄 양식에 그대로 저장할 수 없습니다.\r"
                              "파일이나 폴더의 이름을 바꾸고 다시 선택하십시오.\r%1")
            .arg(shownPath);
    return QString();
}

QString resolvePicturePath(const QByteArray &stored, const QString &programDir)
{
    QString path = codec::fromCp949(stored);
    // A single leading backslash marks a path below the program folder; two begin a network path,
    // which is returned unchanged. With the program folder "C:/prog", "\pics\a.bmp" becomes
    // "C:/prog/pics/a.bmp".
    if (path.startsWith(QLatin1Char('\\')) && !path.startsWith(QLatin1String("\\\\"))) {
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return QDir::cleanPath(programDir + path);
    }
    return path;
}

QByteArray storePicturePath(const QString &path, const QString &programDir)
{
    const QString base = QDir::cleanPath(programDir);
    const QString full = QDir::cleanPath(path);
    // The character after the folder name must be a slash, otherwise "C:/prog2/a.bmp" would pass
    // as lying inside "C:/prog". The size test asks for something behind that slash, so the folder
    // itself does not count.
    if (!base.isEmpty() && full.size() > base.size() + 1 && full.startsWith(base, Qt::CaseInsensitive)
        && full.at(base.size()) == QLatin1Char('/')) {
        // rel keeps the slash that follows the folder name. Turned into a backslash, it is the
        // mark resolvePicturePath() looks for.
        QString rel = full.mid(base.size());
        rel.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return codec::toCp949(rel);
    }
    // Outside the folder the path is stored as it was given, not in its cleaned form.
    return codec::toCp949(path);
}

} // namespace layout
