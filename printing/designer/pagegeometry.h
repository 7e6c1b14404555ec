#pragma once
// The arithmetic of the layout designer, kept apart from its widgets: the
// page in design pixels, the size of the record area that one record gets on
// a page, the dividers of the miniature page and where a new element lands.
// Everything here is in design pixels (3.7811 to the millimetre, one screen
// pixel at 96 dots per inch) except the page settings, which are millimetres.

#include <QLine>
#include <QList>
#include <QRect>
#include <QSize>

namespace designer {

// A paper of widthMm x heightMm as the screen shows it at 100 %: millimetres
// x 96 / 25.4, rounded (A4 portrait is 794 x 1123), turned for landscape.
QSize pagePixels(double widthMm, double heightMm, bool landscape);

struct PageSettings {
    QSize page;                 // pagePixels()
    double leftMm = 20, rightMm = 20, topMm = 20, bottomMm = 20;
    int across = 1, down = 10;
    double gapMm = 0;
    bool pageNumbers = true;
    bool headings = false;
    int headHeight = 0;         // the heading strip, design pixels
};

// The room of one record: the printable width shared by the columns after
// the gaps between them, and the printable height (less the page number
// and the heading strip when they print) shared by the records down. The
// band report lays its columns out the same way, so what fits here fits
// on paper.
QSize recordArea(const PageSettings &s);

// The heading strip's height for the millimetres the user entered.
int headPixels(double mm);

// The dividers of the miniature page inside the printable area r: vertical
// ones for records across (at most two), horizontal ones for records down
// (at most five).
QList<QLine> miniatureDividers(const QRect &r, int across, int down);

// Where a new element goes: its top on an area of the given height scrolled
// to scrollY, for the element kinds the designer adds.
enum class NewKind { Label, HLine, VLine, Picture };
int newElementTop(NewKind kind, int areaHeight, int scrollY);
// The same on the heading strip (texts, horizontal and vertical lines).
int newHeadTop(NewKind kind, int stripHeight);

} // namespace designer
