/*
 * Checks colour values as text and as QColor, and the letters that stand for font styles. Each
 * conversion is run there and back, so a change to one direction alone shows up as a mismatch.
 */
#include "platform/colours.h"

#include <QFont>

#include <gtest/gtest.h>

namespace {

TEST(Colours, NamesAndHexTextRoundTrip)
{
    // back can differ from text: a value with a name returns as that name, so "255" and
    // "$000000FF" both end as "clRed", while 0xFF8000 returns as eight hex digits.
    struct Case { const char *text; colours::ColorValue value; const char *back; } cases[] = {
        {"clWindow", colours::ColorValue(0xFF000005), "clWindow"},
        {"clwindowtext", colours::ColorValue(0xFF000008), "clWindowText"},
        {"clInfoBk", colours::ColorValue(0xFF000018), "clInfoBk"},
        {"clRed", 0x0000FF, "clRed"},
        {"$00FF8000", 0xFF8000, "$00FF8000"},
        {"$000000FF", 0x0000FF, "clRed"},
        {"255", 0xFF, "clRed"},
    };
    for (const auto &c : cases) {
        colours::ColorValue v = 0;
        ASSERT_TRUE(colours::textToValue(c.text, &v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(colours::valueToText(v), QByteArray(c.back)) << c.text;
    }
    colours::ColorValue v;
    EXPECT_FALSE(colours::textToValue("notacolour", &v));
}

TEST(Colours, PlainValuesAreBgr)
{
    colours::ColorValue v;
    ASSERT_TRUE(colours::textToValue("$00FF8000", &v));
    const QColor c = colours::toQColor(v);
    // The top byte of FF8000 is blue: FF blue, 80 green, 00 red.
    EXPECT_EQ(c, QColor(0x00, 0x80, 0xFF));
    EXPECT_EQ(colours::fromQColor(c), v);
}

TEST(Colours, StyleLetters)
{
    QFont f;
    colours::applyStyleLetters(f, "BU");
    EXPECT_TRUE(f.bold());
    EXPECT_TRUE(f.underline());
    EXPECT_FALSE(f.italic());
    EXPECT_EQ(colours::styleLetters(f), QByteArray("BU"));
    colours::applyStyleLetters(f, "bu"); // lower case means nothing
    // Applying letters replaces the whole style, so the earlier bold and underline are gone.
    EXPECT_EQ(colours::styleLetters(f), QByteArray());
    colours::applyStyleLetters(f, "SIUB");
    // Letters are read back in a fixed order, not the order given.
    EXPECT_EQ(colours::styleLetters(f), QByteArray("BIUS"));
}

} // namespace
