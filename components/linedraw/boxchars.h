#pragma once
// The 68 box-drawing characters of the Korean code page (lead byte 0xA6,
// trail bytes 0xA1 to 0xE4), each described by its arms: towards the left,
// right, up and down, each none (0), thin (1) or thick (2).

#include <QByteArray>

namespace boxchars {

struct Arms
{
    int left = 0;
    int right = 0;
    int up = 0;
    int down = 0;

    // left + 10 * right + 100 * up + 1000 * down
    int code() const { return left + 10 * right + 100 * up + 1000 * down; }
    int count() const { return (left > 0) + (right > 0) + (up > 0) + (down > 0); }
};

// The arms of the character lead/trail; all none when it is no box character.
Arms armsOf(unsigned char lead, unsigned char trail);

// The two bytes that join the given arms: two blanks for no arm, the box
// character with exactly those arms when there are arms on both axes, else
// the straight line of the one axis in the weight `pen` (1 thin, 2 thick).
QByteArray junction(const Arms &arms, int pen);

} // namespace boxchars
