#pragma once
// Pictures of RTF streams: \dibitmap and \wmetafile8 bitmaps made into BMP
// files that QImage reads, sizes, and the size a picture is shown at.

#include "platform/rtf/rtf_parser.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>

namespace rtf::picture {

// Largest picture shown, in pixels (width times height) and per side.
constexpr qint64 kMaxPixels = 64ll << 20;
constexpr int kMaxSide = 32767;

// The picture as a file QImage can read (PNG, JPEG or BMP); empty when the
// picture is of a kind we do not show or its data is damaged.
QByteArray fileBytes(const detail::Picture &pic);

// A BMP file for a device-independent bitmap (header and bits).
QByteArray bmpFromDib(const char *dib, qsizetype size);
// The first bitmap a Windows metafile draws, as a BMP file.
QByteArray bmpFromWmf(const QByteArray &wmf);

// Pixel size read from the file's header; invalid when unreadable or too
// large to show.
QSize imageSize(const QByteArray &file);

// The picture's bytes as the writer puts them in a stream: two hexadecimal
// digits a byte, a line end after every 64 bytes.
QByteArray hexText(const QByteArray &data);

// Size in pixels (1/96 inch) the picture is shown at: the goal size, else
// the metafile size, else its pixels; then the scaling.
QSizeF shownSize(const detail::Picture &pic, QSize natural);

} // namespace rtf::picture
