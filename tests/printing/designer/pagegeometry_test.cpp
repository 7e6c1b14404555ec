// The designer's arithmetic: the record area one record gets on a page, the
// miniature page's dividers and where new elements land.

#include "printing/designer/pagegeometry.h"

#include <gtest/gtest.h>

using namespace designer;

TEST(PageGeometry, PagePixelsAtScreenScale)
{
    EXPECT_EQ(pagePixels(210, 297, false), QSize(794, 1123));
    EXPECT_EQ(pagePixels(210, 297, true), QSize(1123, 794));
    EXPECT_EQ(pagePixels(100, 150, true), QSize(567, 378));
}

struct AreaCase {
    const char *what;
    PageSettings s;
    QSize area;
};

TEST(PageGeometry, RecordArea)
{
    const QSize a4 = pagePixels(210, 297, false);
    PageSettings base;
    base.page = a4;
    auto with = [&](auto change) {
        PageSettings s = base;
        change(s);
        return s;
    };
    const AreaCase cases[] = {
        // trunc((794 - 151) / 1 - 1), trunc((1123 - 151 - 20) / 10) - 1
        {"A4, margins 20, page numbers", base, {642, 94}},
        {"no page numbers", with([](PageSettings &s) { s.pageNumbers = false; }), {642, 96}},
        {"headings take the strip's height", with([](PageSettings &s) { s.headings = true; s.headHeight = 37; }), {642, 90}},
        {"a strip without headings takes nothing", with([](PageSettings &s) { s.headHeight = 37; }), {642, 94}},
        // Two columns with a 10 mm gap: (794 - 151 - 37) / 2 - 1; the gap
        // comes out of the width, or the columns would overlap on paper.
        {"gap between columns", with([](PageSettings &s) { s.across = 2; s.gapMm = 10; }), {302, 94}},
        {"four columns, no gap", with([](PageSettings &s) { s.across = 4; }), {159, 94}},
        {"landscape", with([](PageSettings &s) { s.page = pagePixels(210, 297, true); s.down = 5; }), {971, 123}},
    };
    for (const AreaCase &c : cases)
        EXPECT_EQ(recordArea(c.s), c.area) << c.what;
}

TEST(PageGeometry, MiniatureDividers)
{
    const QRect r(124, 52, 89, 121);
    auto count = [&](int across, int down, bool vertical) {
        int n = 0;
        for (const QLine &l : miniatureDividers(r, across, down))
            n += (l.x1() == l.x2()) == vertical;
        return n;
    };
    EXPECT_EQ(count(1, 1, true), 0);
    EXPECT_EQ(count(2, 1, true), 1);
    EXPECT_EQ(count(4, 1, true), 2);
    EXPECT_EQ(count(1, 1, false), 0);
    EXPECT_EQ(count(1, 5, false), 4);
    EXPECT_EQ(count(1, 9, false), 5);
    const QList<QLine> three = miniatureDividers(r, 3, 2);
    EXPECT_EQ(three[0], QLine(124 + 29, 52, 124 + 29, 52 + 121));
    EXPECT_EQ(three[1], QLine(124 + 58, 52, 124 + 58, 52 + 121));
    EXPECT_EQ(three[2], QLine(124, 52 + 60, 124 + 89, 52 + 60));
}

TEST(PageGeometry, NewElementPlaces)
{
    // An area 125 high: h4 = 124.
    EXPECT_EQ(newElementTop(NewKind::Label, 125, 0), 108);
    EXPECT_EQ(newElementTop(NewKind::HLine, 125, 0), 96);
    EXPECT_EQ(newElementTop(NewKind::VLine, 125, 0), 68);
    EXPECT_EQ(newElementTop(NewKind::Picture, 125, 0), 59);
    // Too low for the element: the fixed place.
    EXPECT_EQ(newElementTop(NewKind::Picture, 60, 0), 4);
    EXPECT_EQ(newElementTop(NewKind::VLine, 50, 0), 0);
    // A tall area scrolled down: near the top of what shows.
    EXPECT_EQ(newElementTop(NewKind::Label, 1000, 300), 516);
    // The heading strip, 37 high: h4 = 36.
    EXPECT_EQ(newHeadTop(NewKind::Label, 37), 20);
    EXPECT_EQ(newHeadTop(NewKind::HLine, 37), 20);
    EXPECT_EQ(newHeadTop(NewKind::VLine, 37), 3);
    EXPECT_EQ(newHeadTop(NewKind::HLine, 12), 4);
}
