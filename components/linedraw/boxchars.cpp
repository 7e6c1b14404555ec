/*
 * Converts between the two CP949 bytes of a box character and its arms, with one constant table
 * serving both directions. armsOf uses the trail byte as a position in the table, while junction
 * compares arm codes entry by entry. The table must therefore stay in trail byte order without
 * gaps, from 0xA1 to 0xE4.
 */
#include "components/linedraw/boxchars.h"

namespace boxchars {

namespace {

struct Entry
{
    unsigned char trail;
    int code; // Arms::code()
};

// Each character in code order with its arms.
const Entry kBoxes[] = {
    {0xA1,   11}, // ─
    {0xA2, 1100}, // │
    {0xA3, 1010}, // ┌
    {0xA4, 1001}, // ┐
    {0xA5,  101}, // ┘
    {0xA6,  110}, // └
    {0xA7, 1110}, // ├
    {0xA8, 1011}, // ┬
    {0xA9, 1101}, // ┤
    {0xAA,  111}, // ┴
    {0xAB, 1111}, // ┼
    {0xAC,   22}, // ━
    {0xAD, 2200}, // ┃
    {0xAE, 2020}, // ┏
    {0xAF, 2002}, // ┓
    {0xB0,  202}, // ┛
    {0xB1,  220}, // ┗
    {0xB2, 2220}, // ┣
    {0xB3, 2022}, // ┳
    {0xB4, 2202}, // ┫
    {0xB5,  222}, // ┻
    {0xB6, 2222}, // ╋
    {0xB7, 2210}, // ┠
    {0xB8, 1022}, // ┯
    {0xB9, 2201}, // ┨
    {0xBA,  122}, // ┷
    {0xBB, 1122}, // ┿
    {0xBC, 1120}, // ┝
    {0xBD, 2011}, // ┰
    {0xBE, 1102}, // ┥
    {0xBF,  211}, // ┸
    {0xC0, 2211}, // ╂
    {0xC1, 2001}, // ┒
    {0xC2, 1002}, // ┑
    {0xC3,  201}, // ┚
    {0xC4,  102}, // ┙
    {0xC5,  210}, // ┖
    {0xC6,  120}, // ┕
    {0xC7, 2010}, // ┎
    {0xC8, 1020}, // ┍
    {0xC9, 1210}, // ┞
    {0xCA, 2110}, // ┟
    {0xCB, 1220}, // ┡
    {0xCC, 2120}, // ┢
    {0xCD, 1201}, // ┦
    {0xCE, 2101}, // ┧
    {0xCF, 1202}, // ┩
    {0xD0, 2102}, // ┪
    {0xD1, 1012}, // ┭
    {0xD2, 1021}, // ┮
    {0xD3, 2012}, // ┱
    {0xD4, 2021}, // ┲
    {0xD5,  112}, // ┵
    {0xD6,  121}, // ┶
    {0xD7,  212}, // ┹
    {0xD8,  221}, // ┺
    {0xD9, 1112}, // ┽
    {0xDA, 1121}, // ┾
    {0xDB, 1211}, // ╀
    {0xDC, 2111}, // ╁
    {0xDD, 1212}, // ╃
    {0xDE, 1221}, // ╄
    {0xDF, 2112}, // ╅
    {0xE0, 2121}, // ╆
    {0xE1, 1222}, // ╇
    {0xE2, 2122}, // ╈
    {0xE3, 2212}, // ╉
    {0xE4, 2221}, // ╊
};

} // namespace

Arms armsOf(unsigned char lead, unsigned char trail)
{
    Arms arms;
    if (lead != 0xA6 || trail < 0xA1 || trail > 0xE4)
        return arms;
    // Entry 0 belongs to 0xA1, so the distance from there is the index. For 0xA7 that is entry 6
    // with code 1110, which splits into left 0, right 1, up 1 and down 1.
    const int code = kBoxes[trail - 0xA1].code;
    arms.left = code % 10;
    arms.right = code / 10 % 10;
    arms.up = code / 100 % 10;
    arms.down = code / 1000;
    return arms;
}

QByteArray junction(const Arms &arms, int pen)
{
    const bool across = arms.left || arms.right;
    const bool upright = arms.up || arms.down;
    unsigned char trail = 0;
    if (across && upright) {
        // All four weights must match: left 1 and down 1 give 1001 and so 0xA4. A code that is not
        // in the table leaves trail at 0 and ends in two blanks.
        for (const Entry &e : kBoxes) {
            if (e.code == arms.code()) {
                trail = e.trail;
                break;
            }
        }
    } else if (across) {
        // One arm is enough for a full line, and its own weight plays no part: left 2 alone with
        // pen 1 gives the thin 0xA1.
        trail = pen == 2 ? 0xAC : 0xA1; // thick or thin horizontal
    } else if (upright) {
        trail = pen == 2 ? 0xAD : 0xA2; // thick or thin vertical
    }
    if (!trail)
        return QByteArray("  ", 2);
    const char bytes[2] = {char(0xA6), char(trail)};
    return QByteArray(bytes, 2);
}

} // namespace boxchars
