/*
 * Works out the designer's pixel sizes and positions from plain values, without touching a widget
 * or keeping state. pagePixels() gives the page that recordArea() then divides among the records;
 * the other functions stand alone.
 */
#include "printing/designer/pagegeometry.h"

#include "printing/layout/layouttext.h"

#include <algorithm>
#include <cmath>

namespace designer {

QSize pagePixels(double widthMm, double heightMm, bool landscape)
{
    const int w = int(std::lround(widthMm * 96 / 25.4));
    const int h = int(std::lround(heightMm * 96 / 25.4));
    return landscape ? QSize(h, w) : QSize(w, h);
}

QSize recordArea(const PageSettings &s)
{
    const int across = std::max(1, s.across);
    const int down = std::max(1, s.down);
    const int gaps = layout::mmToPixels((across - 1) * s.gapMm);
    const int width = int((s.page.width() - layout::mmToPixels(s.leftMm + s.rightMm) - gaps) / double(across) - 1);
    int h = s.page.height() - layout::mmToPixels(s.topMm + s.bottomMm);
    if (s.pageNumbers)
        h -= 20;
    if (s.headings)
        h -= s.headHeight;
    // A height of 951 shared by 10 records gives trunc(95.1) - 1 = 94. Large margins can make the
    // result zero or negative.
    const int height = int(std::trunc(double(h) / down)) - 1;
    return QSize(width, height);
}

int headPixels(double mm)
{
    // Cuts off the fraction: 10 mm is 37.8, so 37 pixels.
    return int(std::trunc(mm * 3.78114));
}

QList<QLine> miniatureDividers(const QRect &r, int across, int down)
{
    QList<QLine> out;
    const int L = r.left(), T = r.top(), W = r.width(), H = r.height();
    auto vertical = [&](int x) { out.append(QLine(x, T, x, T + H)); };
    auto horizontal = [&](int y) { out.append(QLine(L, y, L + W, y)); };
    if (across == 2) {
        vertical(L + W / 2);
    } else if (across >= 3) {
        vertical(L + W / 3);
        vertical(L + 2 * (W / 3));
    }
    // Six parts at most: with H = 121 and ten records the lines stand 20 pixels apart, at 20 to
    // 100.
    const int parts = std::min(down, 6);
    for (int k = 1; k < parts; ++k)
        horizontal(T + k * (H / parts));
    return out;
}

int newElementTop(NewKind kind, int areaHeight, int scrollY)
{
    struct Rule { int k1, k2, f; };
    static constexpr Rule rules[] = {{216, 16, 0}, {204, 28, 4}, {200, 56, 0}, {154, 65, 4}};
    // The rows must stay in the order of NewKind, whose value is the index.
    const Rule &r = rules[int(kind)];
    const int h4 = areaHeight / 4 * 4;
    // A tall area that is scrolled gets the element near the top of the view.
    if (h4 - scrollY > 253)
        return scrollY + r.k1;
    // In an unscrolled area 125 high, h4 is 124, so a horizontal line lands at 124 - 28 = 96.
    return h4 > r.k2 ? h4 - r.k2 : r.f;
}

int newHeadTop(NewKind kind, int stripHeight)
{
    const int h4 = stripHeight / 4 * 4;
    switch (kind) {
    case NewKind::VLine:
        return h4 > 33 ? h4 - 33 : 0;
    case NewKind::HLine:
        return h4 > 16 ? h4 - 16 : 4;
    default:
        return h4 > 16 ? h4 - 16 : 0;
    }
}

} // namespace designer
