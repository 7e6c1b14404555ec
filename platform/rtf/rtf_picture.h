#pragma once
// Pictures of RTF streams: \dibitmap bitmaps made into BMP files that
// QImage reads, EMF and WMF metafiles kept as they came (drawn when shown,
// by the metafile helper), sizes, and the size a picture is shown at.

#include "platform/metafile/metafile.h"
#include "platform/rtf/rtf_parser.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>

namespace rtf::picture {

// Largest picture shown, in pixels (width times height) and per side.
constexpr qint64 kMaxPixels = metafile::kMaxPixels;
constexpr int kMaxSide = metafile::kMaxSide;

// The picture as a file QImage can read (PNG, JPEG or BMP), or an EMF or
// WMF metafile as it came; empty when the picture is of a kind we do not
// show or its data is damaged.
QByteArray fileBytes(const detail::Picture &pic);

// Pixel size read from the file's header; invalid when unreadable or too
// large to show.
QSize imageSize(const QByteArray &file);

// The natural size of the picture whose bytes fileBytes() gave: a file's
// pixels, a metafile's own size (else the size the stream gives it, else
// the bitmap it holds, else an inch square). Invalid when it cannot be shown.
QSize naturalSize(const detail::Picture &pic, const QByteArray &bytes);

// The picture's bytes as the writer puts them in a stream: two hexadecimal
// digits a byte, a line end after every 64 bytes.
QByteArray hexText(const QByteArray &data);

// Size in pixels (1/96 inch) the picture is shown at: the goal size, else
// the metafile size, else its pixels; then the scaling.
QSizeF shownSize(const detail::Picture &pic, QSize natural);

} // namespace rtf::picture
