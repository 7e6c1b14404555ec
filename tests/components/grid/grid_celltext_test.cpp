/*
 * Checks the functions that convert cell text between its stored, displayed and edited forms, and
 * the filters that decide which keys a cell takes. Numbers, dates and yes/no values go through
 * pairs of conversions that answer bad input with a fallback text. Picture functions lay typed
 * characters into the # slots of a mask and keep its literals in place. Positions and lengths
 * count bytes, and a Korean character is passed as two bytes that must stay together.
 */
#include "components/grid/celltext.h"

#include <gtest/gtest.h>

using namespace celltext;

// Anything malformed becomes "0" as a whole; no valid part is kept, so "1a" does not give 1.
// Blanks around the number and a trailing point are dropped, while "-.5" stays as typed.
TEST(NumberText, Validation)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"", "0"},       {"  12  ", "12"}, {"12.", "12"}, {".", "0"},     {"-", "0"},    {"-.5", "-.5"},
        {"1.2.3", "0"},  {"1-2", "0"},     {"--1", "0"},  {"1a", "0"},    {"1,234", "0"}, {"-12.50", "-12.50"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(validateNumber(c.in), c.out) << c.in;
}

// Extra decimals are cut, not rounded: 999.999 with one decimal gives 999.9. A limit of 3 keeps
// the rightmost digits, so 12345 becomes 345, and a limit of 0 does not shorten. The leading zero
// stays in 0.5 but goes in -.5.
TEST(NumberText, Formatting)
{
    struct Case {
        const char *in;
        int limit, decimals;
        // When this is off, a zero comes out as an empty text, and so does "abc", which counts as
        // zero.
        bool zeroShow;
        const char *out;
    } cases[] = {
        {"1234.5", 0, 2, false, "1,234.50"},
        {"1234567", 0, 0, false, "1,234,567"},
        {"0.5", 0, 1, false, "0.5"},
        {"0", 0, 2, true, "0.00"},
        {"0", 0, 0, true, "0"},
        {"0", 0, 2, false, ""},
        {"abc", 0, 0, false, ""},
        {"12345", 3, 0, false, "345"},
        {"-0.5", 0, 1, false, "-.5"},
        {"-1234.567", 0, 2, false, "-1,234.56"},
        {"999.999", 0, 1, false, "999.9"},
        {"100", 0, 0, false, "100"},
        {"1000", 0, 0, false, "1,000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatNumberText(c.in, c.limit, c.decimals, c.zeroShow), c.out) << c.in;
}

TEST(NumberText, FromValueAndBack)
{
    EXPECT_EQ(numberTextFromValue(1234.5, 0, 2, false), "1,234.50");
    EXPECT_EQ(numberTextFromValue(0, 0, 2, false), "");
    EXPECT_EQ(numberTextFromValue(0, 0, 2, true), "0.00");
    EXPECT_EQ(numberTextFromValue(12345, 3, 0, false), "345");
    EXPECT_EQ(numberTextFromValue(1e20, 0, 0, false), ""); // needs an exponent: treated as 0
    EXPECT_DOUBLE_EQ(valueOfText("1,234.50"), 1234.5);
    EXPECT_DOUBLE_EQ(valueOfText("-.5"), -0.5);
    EXPECT_DOUBLE_EQ(valueOfText("x"), 0);
    EXPECT_EQ(numberToEditForm("1,234.50"), "1234.50");
    // A zero opens as an empty edit text, so the user need not delete it first.
    EXPECT_EQ(numberToEditForm("0.00"), "");
}

// The flag selects eight digits with the century or six without. Wrong lengths and impossible days
// give an empty text, not an error.
TEST(DateText, BothForms)
{
    EXPECT_EQ(dateToDisplayForm("991231", false), "99-12-31");
    EXPECT_EQ(dateToDisplayForm("20240229", true), "2024-02-29");
    EXPECT_EQ(dateToDisplayForm("20230229", true), "");
    EXPECT_EQ(dateToDisplayForm("991331", false), ""); // month 13
    EXPECT_EQ(dateToDisplayForm("1231", false), "");   // too short
    EXPECT_EQ(dateToDisplayForm("991231", true), "");  // century wants eight digits
    EXPECT_EQ(dateToDisplayForm("", false), "");
    EXPECT_EQ(dateToEditForm("99-12-31"), "991231");
    EXPECT_EQ(dateToEditForm("2024-02-30"), "");
    EXPECT_EQ(dateToEditForm(""), "");
    EXPECT_TRUE(validDateDigits("000229")); // 2000 was a leap year
}

TEST(BoolText, BothForms)
{
    EXPECT_EQ(boolToEditForm("예", "예"), "T");
    // The text is compared with the column's own text for true; the one for false is not passed
    // in.
    EXPECT_EQ(boolToEditForm("아니오", "예"), "F");
    for (const char *t : {"T", "t", "Y", "y", "Yy", "yTt", " T "})
        EXPECT_EQ(boolToDisplayForm(t, "Yes", "No"), "Yes") << t;
    // "TY" counts as no although "yTt" above counts as yes, so it is not enough that every letter
    // is a T or a Y.
    for (const char *t : {"", "F", "N", "TY", "x"})
        EXPECT_EQ(boolToDisplayForm(t, "Yes", "No"), "No") << t;
}

TEST(Picture, ApplyStripAndSlots)
{
    const std::string pic = "###-####";
    EXPECT_EQ(applyPicture(pic, "1234567"), "123-4567");
    // Unfilled slots become blanks, so the text always has the full length of the picture.
    EXPECT_EQ(applyPicture(pic, "12"), "12 -    ");
    EXPECT_EQ(stripPicture(pic, "123-4567"), "1234567");
    // Characters beyond the end of the picture are kept and not cut off.
    EXPECT_EQ(stripPicture(pic, "123-4567xy"), "1234567xy");
    EXPECT_EQ(reapplyPicture(pic, "12 -    "), "12 -    ");
    EXPECT_EQ(emptyIfOnlyPicture(pic, "   -    "), "");
    EXPECT_EQ(emptyIfOnlyPicture(pic, "1  -    "), "1  -    ");
    EXPECT_EQ(firstPictureSlot("(###)"), 1);
    // A picture without slots also gives 0, the same answer as for a slot in first place.
    EXPECT_EQ(firstPictureSlot("abc"), 0);
}

TEST(Picture, TypingBackspaceAndDelete)
{
    const std::string pic = "###-####";
    std::string text = applyPicture(pic, "");
    int pos = 0;
    for (char c : std::string("1234")) {
        pictureType(pic, std::string(1, c), pos, text);
    }
    // The caret jumped over the "-" after the third digit.
    EXPECT_EQ(text, "123-4   ");
    // Four digits and the skipped literal put the caret at 5.
    EXPECT_EQ(pos, 5);

    // Backspace right after the "-" blanks the digit before it.
    pos = 4;
    pictureBackspace(pic, pos, text);
    // The 4 stays where it is: Backspace leaves a blank, while Delete below closes the gap across
    // the "-".
    EXPECT_EQ(text, "12 -4   ");
    EXPECT_EQ(pos, 2);

    // Delete on the first slot shifts the rest one slot left.
    EXPECT_EQ(pictureDelete(pic, "123-4567", 0), "234-567 ");
    // Delete on a literal changes nothing.
    EXPECT_EQ(pictureDelete(pic, "123-4567", 3), "123-4567");
}

TEST(Picture, KoreanCharacterNeedsTwoSlots)
{
    const std::string pic = "#-##";
    const std::string ga = "\xB0\xA1"; // 가
    std::string text = applyPicture(pic, "");
    int pos = 0;
    // The character needs two adjacent slots, and slot 0 is followed by a literal. The refusal
    // must leave the text as it was.
    EXPECT_FALSE(pictureType(pic, ga, pos, text)); // one slot before the "-"
    EXPECT_EQ(text, " -  ");
    pos = 2;
    EXPECT_TRUE(pictureType(pic, ga, pos, text));
    EXPECT_EQ(text, " -" + ga);
    // Backspace removes the whole character, never half of it.
    pos = 4;
    pictureBackspace(pic, pos, text);
    EXPECT_EQ(text, " -  ");
}

TEST(KeyFilter, FormatOrdTable)
{
    const std::string ga = "\xB0\xA1";
    struct Case {
        TFormatOrdType ord;
        const char *accepted;
        const char *refused;
    } cases[] = {
        {TFormatOrdType::foAlphabetic, "aZ ", "1-"},
        {TFormatOrdType::foNumeric, "09 ", "a."},
        {TFormatOrdType::foAlphaNumeric, "a9 ", "-_"},
        {TFormatOrdType::foEtcLiteral, "!@#$%^&*()_+-=~`{}[]|\\;:<>,.?/'\" ", "a1"},
        {TFormatOrdType::foUserDefined, "xy", "z"},
    };
    for (const Case &c : cases) {
        for (const char *p = c.accepted; *p; ++p)
            EXPECT_TRUE(acceptsOrd(c.ord, "xy", std::string(1, *p))) << *p;
        for (const char *p = c.refused; *p; ++p)
            EXPECT_FALSE(acceptsOrd(c.ord, "xy", std::string(1, *p))) << *p;
        // The two-byte character is refused by each kind in the table, foUserDefined included;
        // foAll below takes it.
        EXPECT_FALSE(acceptsOrd(c.ord, "xy", ga));
    }
    EXPECT_TRUE(acceptsOrd(TFormatOrdType::foAll, "", ga));
}

// The arguments are the key, the current text, the caret and the number of decimals. A minus is
// accepted only at caret 0 and only if the text has none yet. A point needs decimals above 0 and
// no point in the text so far.
TEST(KeyFilter, NumberDateBool)
{
    EXPECT_TRUE(acceptsNumberKey('5', "12", 2, 0));
    EXPECT_TRUE(acceptsNumberKey('-', "12", 0, 0));
    EXPECT_FALSE(acceptsNumberKey('-', "12", 1, 0));
    EXPECT_FALSE(acceptsNumberKey('-', "-12", 0, 0));
    EXPECT_FALSE(acceptsNumberKey('.', "12", 2, 0));
    EXPECT_TRUE(acceptsNumberKey('.', "12", 2, 2));
    EXPECT_FALSE(acceptsNumberKey('.', "1.2", 3, 2));
    EXPECT_FALSE(acceptsNumberKey('a', "", 0, 2));
    EXPECT_TRUE(acceptsDateKey('7'));
    // The separators belong to the display form, so typing takes digits only.
    EXPECT_FALSE(acceptsDateKey('-'));
    for (char c : std::string("FNTYfnty"))
        EXPECT_TRUE(acceptsBoolKey(c));
    EXPECT_FALSE(acceptsBoolKey('x'));
}
