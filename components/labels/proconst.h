#pragma once
// The hand-shaped cursors of the link controls, by number. They are the
// screen's own hand cursors (Qt's cursor shapes follow the desktop's cursor
// theme), so no pictures are kept for them.

#include <QCursor>

constexpr int crHandPoint = 15000;        // pointing hand: links
constexpr int crSmallHandPoint = 15001;   // small pointing hand
constexpr int crGrabHand = 15002;         // open hand: something can be dragged
constexpr int crGrabHandArrow = 15003;    // open hand over an arrow
constexpr int crDragHand = 15004;         // closed hand: something is being dragged

// The cursor of a number above; the arrow for any other number.
QCursor proCursor(int number);
