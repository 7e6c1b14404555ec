#pragma once
// The print-layout text: one block of CP949 text that holds a whole print
// layout, page settings first, then one line per element. This unit reads
// it into a Layout and writes a Layout back; it draws nothing and needs no
// widgets. Numbers are written without locale (a point as decimal separator),
// colours as names or "$00BBGGRR", and the Korean tokens ("좌", "투", "실",
// "가", "세로" ...) as their CP949 bytes. A text in the form this writer
// produces reads back to the same Layout and writes back to the same bytes.
//
// Lines end in CR LF (a lone CR or LF is taken too); the first two bytes of
// a line are its key, the rest its value. A value with several fields is
// written as each field followed by ";", so no field can hold ";" (the
// title, TC, is the whole rest of its line and may).

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace layout {

// Design pixels per millimetre: element geometry is kept in design pixels,
// page geometry in millimetres.
constexpr double kPixelsPerMm = 3.7811;
// Millimetres to design pixels, truncated toward zero.
int mmToPixels(double mm);
double pixelsToMm(int pixels);

// A stored colour: 0x00BBGGRR, a system colour 0x80000000 + n, or clNone.
using ColorValue = qint32;
constexpr ColorValue kNoColour = 0x1FFFFFFF;

// ---- Values --------------------------------------------------------------
// Splits a text into lines (CR LF, CR or LF end a line; the last line needs
// no end).
QList<QByteArray> splitLines(const QByteArray &text);
// Takes the next field off value: the text before the first ";", removed
// with the ";". When no ";" is left the field is empty and value stays.
QByteArray takeField(QByteArray &value);
// Integer: decimal digits with an optional "-", or "$" and hex digits.
bool parseInt(const QByteArray &text, int *out);
// Millimetres: a floating-point number with a point as decimal separator.
bool parseMm(const QByteArray &text, double *out);
// Millimetres (and the records-across and -down counts) as written: at most
// 10 significant digits, no trailing zeros, no point for whole values,
// exponent form ("1E-6") only below 0.00001.
QByteArray formatMm(double value);
// Colour: one of the names of the layout colour table (any letter case), or
// an integer as above.
bool parseColour(const QByteArray &text, ColorValue *out);
// The name when the value has one in the table, else "$" and eight upper
// case hex digits.
QByteArray formatColour(ColorValue value);
// A colour value to draw with (system colours through the palette; clNone
// transparent).
QColor toQColor(ColorValue value);

// ---- Paper ---------------------------------------------------------------
constexpr int kPaperCount = 13;
constexpr int kUserPaper = 4;

// The designer's limits for the page: its boxes never give more. Every reader
// of a layout text holds the page values it reads to them, so that a text
// made by hand ("DD2000000000", "PL1e300") cannot turn into counts and sizes
// that overflow the page arithmetic.
constexpr double kMaxPageMm = 600;       // paper width and height, each margin
constexpr int kMaxAcross = 4;            // records across a page
constexpr int kMaxDown = 500;            // records down a page
constexpr double kMaxColumnGapMm = 80;   // gap between the columns of records
// Heights in the same way: the heading strip's box gives at most 50000 mm,
// and no area or element is taller than that in design pixels. Every height
// a text gives (HT, FH, an element's) is held to 0 .. kMaxHeightPixels.
constexpr double kMaxHeadMm = 50000;
constexpr int kMaxHeightPixels = int(kMaxHeadMm * kPixelsPerMm);
inline int boundHeight(int pixels) { return pixels < 0 ? 0 : pixels > kMaxHeightPixels ? kMaxHeightPixels : pixels; }
// mm held to 0 .. max.
inline double boundMm(double mm, double max) { return mm < 0 ? 0 : mm > max ? max : mm; }
// A count held to 1 .. max.
inline int boundCount(int n, int max) { return n < 1 ? 1 : n > max ? max : n; }
struct PaperKind {
    const char *label;   // UTF-8, as the paper box shows it
    double width;        // millimetres; 0 for the user size
    double height;
};
// The paper list (QP 0 to 12): A4, A3, B5, B4, user size, letter ... The
// sizes are those the labels name, width by height as written.
const PaperKind &paperKind(int index);

// ---- The layout ------------------------------------------------------------
enum class Align { Left, Right, Center };
// Frame of the heading strip: none, lines above and below, a box.
enum class HeadFrame { None = 0, TopBottom = 1, Box = 2 };

struct Font {
    QByteArray name;     // face name, CP949
    int size = 0;        // points
    ColorValue colour = 0;
    bool bold = false, italic = false, underline = false, strikeOut = false;
    bool operator==(const Font &) const = default;
};

// One element: a text or field label, a line or a picture on the record
// area, or a text or line on the heading strip.
struct Element {
    enum class Kind { Text, Field, Line, Picture, HeadText, HeadLine };
    Kind kind = Kind::Text;
    // Text and HeadText: the caption. Field: the engine name of the field it
    // prints ("????" when it prints none). The engine name, never the Korean
    // label, identifies the field, so a field the open card file lacks keeps
    // its name and two fields with one Korean name stay apart.
    QByteArray text;
    int top = 0, left = 0, width = 0, height = 0;
    // Labels: font, alignment (Text, Field), transparency. Text and Field
    // lines may stop after the width; then hasHeight / hasTransparency are
    // false and the label keeps a default height and is opaque.
    QByteArray fontName;
    int fontSize = 0;
    ColorValue fontColour = 0;
    Align align = Align::Left;
    bool hasHeight = true;
    bool hasTransparency = true;
    bool transparent = false;
    // Lines: solid or dotted pen, horizontal or vertical (neither: a box).
    bool solid = true;
    enum class Direction { Horizontal, Vertical, Box } direction = Direction::Horizontal;
    int penWidth = 1;
    ColorValue penColour = 0;
    // Pictures: stretched to the element or at its own size, and the path
    // as stored ("\" and a path below the program folder, or a full path).
    bool stretch = false;
    QByteArray path;

    bool isHeading() const { return kind == Kind::HeadText || kind == Kind::HeadLine; }
    bool operator==(const Element &) const = default;
};

struct Layout {
    bool title = true;               // TB: print the title line
    Font titleFont{"\xB1\xBC\xB8\xB2\xC3\xBC", 16, 0};  // TF (굴림체)
    bool date = true;                // DB
    QByteArray titleText;            // TC
    bool headings = false;           // HB: print the heading strip
    bool count = false;              // SB: print the number of records printed
    bool pageNumbers = false;        // PB
    bool separator = false;          // UB: a line between records
    ColorValue separatorColour = 0x00FFFF00;  // UC (clAqua)
    int paper = kUserPaper;          // QP, index into the paper list
    int feed = 0;                    // TR: 0 single sheets, 1 continuous paper
    double paperWidth = 210, paperHeight = 297;                       // PL, PP
    double leftMargin = 20, rightMargin = 20, bottomMargin = 20, topMargin = 20; // LM RM BM TM
    int across = 1;                  // DD: records across a page, 1 to 4
    int down = 1;                    // SD: records down a page
    double columnGap = 0;            // DS
    bool landscape = false;          // LP
    int recordHeight = 56;           // HT: design pixels
    int headHeight = 0;              // FH: design pixels
    double headHeightMm = 0;         //     and millimetres as entered
    ColorValue headColour = 0x00FFFFFF;     // FB
    ColorValue headFrameColour = 0;
    HeadFrame headFrame = HeadFrame::None;
    // Record-area elements, then heading-strip elements, each back to front.
    QList<Element> elements;

    bool operator==(const Layout &) const = default;
};

// Reads a layout text. False with *error (Korean) at the first value that
// does not convert; *out then holds what was read before it. Lines with
// unknown keys are ignored; a later page line wins over an earlier one.
// A text without an SD line (an older layout) gets the user paper and a
// records-down count from the page height and the record area's height.
bool readLayout(const QByteArray &text, Layout *out, QString *error = nullptr);
// Writes the text: the 24 page lines in their fixed order, then the
// record-area elements, then the heading-strip elements.
QByteArray writeLayout(const Layout &layout);

// One element line (key and value without line end), and back. The key
// decides the kind; false with *error on a field that does not convert.
bool parseElement(const QByteArray &key, QByteArray value, Element *out, QString *error = nullptr);
QByteArray writeElement(const Element &e);
// Whether key starts an element line.
bool isElementKey(const QByteArray &key);

// The path of a picture as stored, resolved against the program folder:
// one leading backslash means "below the program folder".
QString resolvePicturePath(const QByteArray &stored, const QString &programDir);
// A picture's full path as stored: relative when it lies inside the program
// folder (whole folder names compared, letter case ignored), else unchanged.
QByteArray storePicturePath(const QString &path, const QString &programDir);
// Why a picture's path would not read back as the same path once stored
// (a ";" ends its field, a character CP949 lacks is lost, a line break ends
// its line): a Korean message for the user, empty when it is stored whole.
QString picturePathProblem(const QString &path, const QString &programDir);

} // namespace layout
