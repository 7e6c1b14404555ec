#pragma once
// The memo tool bar's images (16 x 16): image files in the program's
// resources (resources/icons/memo-*.png). Indexes:
// 0 open, 1 save, 2 print, 3 ruler, 4 undo, 5 cut, 6 copy, 7 paste,
// 8 picture, 9 sound, 10 bold, 11 italic, 12 underline, 13 bullets,
// 14 RTF storage, 15 TXT storage, 16 left, 17 centre, 18 text colour
// (its bottom four rows are the colour strip), 19 right.

#include <QList>
#include <QPixmap>

QList<QPixmap> memoToolbarImages();
// The ruler markers: a first-line marker pointing down and an indent
// marker pointing up, in the given colour and size, so they are drawn here
// rather than kept as files.
QPixmap rulerMarker(bool down, int width, int height, const QColor &colour);
