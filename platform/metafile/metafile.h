#pragma once
// Windows metafiles (EMF and WMF) drawn as pictures.
//
// A metafile is a list of drawing records. It is turned into SVG (libemf2svg
// for EMF, libwmf for WMF) and Qt draws the SVG into a picture of the size
// the metafile gives itself, so that a metafile of lines, shapes or text
// shows as it was drawn. Nothing here shows anything or waits for the event
// loop: every function may run on any thread.

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>

namespace metafile {

// Largest picture drawn, in pixels (width times height) and per side: the
// largest the memo shows.
constexpr qint64 kMaxPixels = 64ll << 20;
constexpr int kMaxSide = 32767;

enum class Kind { None, Emf, Wmf };

// What the bytes are, from their header.
Kind kindOf(const QByteArray &bytes);

// The size, in pixels of 96 to the inch, the metafile gives its picture:
// an EMF's frame (or, without one, its bounds), a placeable WMF's box at its
// units per inch. Invalid when the metafile gives none (a WMF without the
// placeable header) or when the size is larger than a picture is drawn.
QSize givenSize(const QByteArray &bytes);

// The metafile drawn on a transparent picture: of givenSize() when it gives
// one, else (a WMF without the placeable header) of the extent of what it
// draws, at 1440 units to the inch. A null image when it cannot be read,
// is larger than a picture is drawn, or draws nothing at all.
QImage draw(const QByteArray &bytes);

} // namespace metafile
