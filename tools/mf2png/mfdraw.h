#pragma once
// A checked Windows metafile drawn as a picture: EMF through libemf2svg,
// WMF through libwmf, the SVG they make drawn by Qt Svg into a picture of
// the size the metafile gives itself.
//
// Only mf2png calls this, one metafile a process: the libraries are not
// trusted with the program's own memory, time or fonts (libemf2svg shuts
// fontconfig down after each font it looks up). The bytes handed over are
// the checker's rebuilt metafile, copied into a buffer with zeros past its
// end, so that a library reading a little past a record reads zeros.

#include "tools/mf2png/mfcheck.h"

#include <QImage>
#include <QRectF>
#include <QSize>

namespace mf {

// Largest picture drawn, in pixels (width times height) and per side: the
// largest the memo shows.
constexpr qint64 kMaxPixels = 64ll << 20;
constexpr int kMaxSide = 32767;
// Largest SVG drawn: its elements take many times its size once read.
constexpr qsizetype kMaxSvg = 64 << 20;
// Zeros after the metafile's last byte.
constexpr qsizetype kPadding = 64 * 1024;

struct Drawn {
    Status status = Status::Ok;
    QImage image; // transparent where nothing is drawn
};

// Draws a metafile that check() accepted: of the size it gives itself (an
// EMF's frame, or without one its bounds; a placeable WMF's box at its
// units per inch), else (a WMF without the placeable header) of the extent
// of what it draws, at 1440 units to the inch.
Drawn draw(const Checked &checked, qsizetype maxSvg = kMaxSvg);

} // namespace mf
