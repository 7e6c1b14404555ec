// The print-layout text: texts in the designer's form read and write back
// byte for byte, each value kind converts as stored, bad numbers stop the
// reading, and a field keeps its engine name whatever the open card file has.

#include "printing/layout/layouttext.h"

#include "platform/codec.h"

#include <gtest/gtest.h>

using namespace layout;

namespace {

// Feeds layout texts to readLayout and compares the resulting Layout, or the bytes writeLayout
// makes of it, with expected values. The sources are UTF-8 literals, so cp turns them into the
// CP949 bytes that the reader takes and the writer gives back. Limits and derived counts are
// checked through whole texts, while the number, colour, path and paper helpers are also called
// directly. The tests share only cp and the constant kFull and build their own Layout objects, so
// they can run in any order.
QByteArray cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)); }

// A text as the designer writes it: every page line, each element kind.
const char *kFull =
    "TB1\r\n"
    "TF굴림체;16;clBlack;BU;\r\n"
    "DB1\r\n"
    "TC주소록; 2026년 상반기\r\n"
    "HB1\r\n"
    "SB1\r\n"
    "PB1\r\n"
    "UB1\r\n"
    "UCclAqua\r\n"
    "QP0\r\n"
    "TR0\r\n"
    "PL210\r\n"
    "PP297\r\n"
    "LM12.5\r\n"
    "RM20\r\n"
    "BM15.25\r\n"
    "TM20\r\n"
    "DD2\r\n"
    "SD4\r\n"
    "DS5\r\n"
    "LP세로\r\n"
    "HT120\r\n"
    "FH37;10;\r\n"
    "FBclWhite;$00C0DCC0;1;\r\n"
    "DTNAME;8;10;굴림체;10;clBlack;좌;120;17;투;\r\n"
    "LB전화;30;10;돋움;9;$00123456;우;40;15;불;\r\n"
    "DTTEL;30;60;굴림체;9;clWindowText;중;90;15;불;\r\n"
    "LN실;가;50;0;1;clBlack;9;200;\r\n"
    "LN점;세;0;300;3;clRed;100;9;\r\n"
    "GR5;320;60;80;stt;\\pics\\logo.bmp;\r\n"
    "GR5;400;60;80;stf;/srv/그림/사진.jpg;\r\n"
    "FC이름;4;10;굴림체;10;clNavy;60;16;\r\n"
    "FL실;가;30;0;2;clGray;5;400;\r\n";

TEST(LayoutText, DesignerTextsRoundTripByteForByte)
{
    // The text is already CP949 here, so a pattern with Korean in it has to go through cp as well
    // to match. Pure ASCII such as QP0 has the same bytes in both encodings. A pattern that
    // matches nothing leaves the text unchanged without any error, so a change to these lines of
    // kFull must be repeated here.
    const QByteArray full = cp(kFull);
    // Landscape, user paper, no heading, title with ";" and a picture path
    // without folder, labels stopping after their width.
    QByteArray other = full;
    other.replace(cp("LP세로"), cp("LP가로"));
    other.replace("QP0", "QP4");
    other.replace(cp("LB전화;30;10;돋움;9;$00123456;우;40;15;불;"), cp("LB전화;30;10;돋움;9;$00123456;우;40;"));
    // The height is left empty but the flag after it is kept. The writer has to give back the
    // empty place: a 0 there, or a dropped field, would change the bytes.
    other.replace(cp("DTTEL;30;60;굴림체;9;clWindowText;중;90;15;불;"), cp("DTTEL;30;60;굴림체;9;clWindowText;중;90;;투;"));
    // No elements, an empty font name and title, and values at the edge: SD500 and DS80 are the
    // largest the reader lets through, and 1E-6 has to come back in exponent form. SD must be
    // given, since a count derived from HT0 would be written as another number.
    const QByteArray empty = cp("TB0\r\nTF;0;clBlack;;\r\nDB0\r\nTC\r\nHB0\r\nSB0\r\nPB0\r\nUB0\r\nUCclNone\r\n"
                                "QP4\r\nTR1\r\nPL0.0001\r\nPP1E-6\r\nLM0\r\nRM0\r\nBM0\r\nTM0\r\nDD1\r\nSD500\r\nDS80\r\n"
                                "LP세로\r\nHT0\r\nFH0;0;\r\nFBclInfoBk;$80000019;2;\r\n");
    for (const QByteArray &text : {full, other, empty}) {
        Layout l;
        QString error;
        ASSERT_TRUE(readLayout(text, &l, &error)) << error.toStdString();
        EXPECT_EQ(writeLayout(l), text) << codec::fromCp949(writeLayout(l)).toStdString();
        Layout again;
        ASSERT_TRUE(readLayout(writeLayout(l), &again));
        // The byte comparison above does not end the test, so when it fails this one still tells
        // whether a value was lost or only spelled differently.
        EXPECT_EQ(again, l);
    }
}

TEST(LayoutText, ReadsEveryValueKind)
{
    Layout l;
    ASSERT_TRUE(readLayout(cp(kFull), &l));
    EXPECT_EQ(l.titleFont.name, cp("굴림체"));
    EXPECT_TRUE(l.titleFont.bold && l.titleFont.underline && !l.titleFont.italic);
    EXPECT_EQ(l.titleText, cp("주소록; 2026년 상반기"));
    // Colours are held as 0x00BBGGRR, so aqua, full blue and green without red, is 0x00FFFF00.
    EXPECT_EQ(l.separatorColour, 0x00FFFF00);
    EXPECT_DOUBLE_EQ(l.leftMargin, 12.5);
    EXPECT_EQ(l.across, 2);
    EXPECT_EQ(l.down, 4);
    EXPECT_EQ(l.headHeight, 37);
    EXPECT_EQ(l.headFrameColour, 0x00C0DCC0);
    EXPECT_EQ(l.headFrame, HeadFrame::TopBottom);
    // Stops the test when the count is wrong, because the fixed indexes below would then run past
    // the list. Elements keep the order of their lines: DT, LB, DT, two LN, two GR, FC, FL.
    ASSERT_EQ(l.elements.size(), 9);
    const Element &name = l.elements[0];
    EXPECT_EQ(name.kind, Element::Kind::Field);
    EXPECT_EQ(name.text, "NAME");
    // The text gives top before left: "8;10" means 8 down and 10 across.
    EXPECT_EQ(std::tuple(name.top, name.left, name.width, name.height), std::tuple(8, 10, 120, 17));
    EXPECT_TRUE(name.transparent);
    EXPECT_EQ(l.elements[1].align, Align::Right);
    EXPECT_EQ(l.elements[1].fontColour, 0x00123456);
    EXPECT_EQ(l.elements[2].align, Align::Center);
    // A system colour has its top bit set, so the stored 32-bit value is negative. The cast brings
    // the unsigned literal to the same signed value.
    EXPECT_EQ(l.elements[2].fontColour, qint32(0x80000008));
    const Element &vline = l.elements[4];
    EXPECT_FALSE(vline.solid);
    EXPECT_EQ(vline.direction, Element::Direction::Vertical);
    // A line element ends with height and then width, the reverse of a field: "3;clRed;100;9" is
    // pen 3, height 100, width 9.
    EXPECT_EQ(std::tuple(vline.penWidth, vline.height, vline.width), std::tuple(3, 100, 9));
    EXPECT_TRUE(l.elements[5].stretch);
    EXPECT_FALSE(l.elements[6].stretch);
    EXPECT_EQ(l.elements[7].kind, Element::Kind::HeadText);
    EXPECT_EQ(l.elements[8].kind, Element::Kind::HeadLine);
}

TEST(LayoutText, FlagsOrientationAndLaterLines)
{
    struct Case { const char *text; bool title; bool landscape; int paper; };
    // Only the digit 1 turns the title on, so a bare TB and TB2 both leave it off. LF, CR and CRLF
    // each end a line, a repeated code overrides the earlier one even with an unknown value, and
    // an unknown line such as zz9 is skipped. Without a QP line the paper is 4.
    const Case cases[] = {
        {"TB\r\nSD1", false, false, 4},
        {"TB2\r\nLP\r\nSD1", false, false, 4},
        {"TB1\r\nLP가로\r\nSD1", true, true, 4},
        {"TB1\nLP세로\rQP3\r\nSD1", true, false, 3},
        {"LP가로\r\nLPxx\r\nSD1", true, false, 4},   // the later line wins
        {"QP1\r\nQP7\r\nTB0\r\nSD1\r\nzz9\r\n", false, false, 7},
    };
    for (const Case &c : cases) {
        Layout l;
        ASSERT_TRUE(readLayout(cp(c.text), &l)) << c.text;
        EXPECT_EQ(l.title, c.title) << c.text;
        EXPECT_EQ(l.landscape, c.landscape) << c.text;
        EXPECT_EQ(l.paper, c.paper) << c.text;
    }
}

TEST(LayoutText, BadNumbersStopTheReading)
{
    // Each text breaks one number: letters, nothing at all, a decimal comma, an unknown colour
    // name, or a needed field that is empty or absent. The last one does not fit 32 bits and is
    // refused, whereas DD2000000000 fits and is merely held to its limit in the next test. An
    // empty height at the end of a field or label is no error, as the round trip shows.
    const char *bad[] = {"QPx", "HT", "PL2,5", "UCnotacolour", "TF굴림체;big;clBlack;;",
                         "DTNAME;8;x;굴림체;10;clBlack;좌;120;", "LN실;가;1;2;3;clBlack;4;",
                         "GR1;2;3;;stt;a.bmp;", "FH;10;", "DD99999999999"};
    for (const char *t : bad) {
        Layout l;
        QString error;
        EXPECT_FALSE(readLayout(cp(t), &l, &error)) << t;
        EXPECT_FALSE(error.isEmpty()) << t;
    }
}

// The page values a text gives are held to the designer's limits, also in
// the records-down count derived for a text without SD.
TEST(LayoutText, PageValuesAreHeldToTheDesignersLimits)
{
    struct Case { const char *text; double width, height, left; int across, down; double gap; };
    // Columns for which a text has no line expect the defaults, such as 210 x 297 paper and a left
    // margin of 20. Across is held to 1..4, down to 1..500, the gap to 0..80, and paper sizes and
    // margins to 0..600 mm.
    const Case cases[] = {
        {"DD2000000000\r\nSD2000000000\r\nDS1e300\r\n", 210, 297, 20, 4, 500, 80},
        {"DD-5\r\nSD0\r\nDS-1\r\n", 210, 297, 20, 1, 1, 0},
        {"PL1e300\r\nPP1e300\r\nLM1e300\r\nSD3\r\n", 600, 600, 600, 1, 3, 0},
        {"PL-1e300\r\nLM-7\r\nSD3\r\n", 0, 297, 0, 1, 3, 0},
        // No SD: derived from the bounded page, (2268 - 151 - 1) / 56 records.
        {"PP1e300\r\n", 210, 600, 20, 1, 37, 0},
    };
    for (const Case &c : cases) {
        Layout l;
        ASSERT_TRUE(readLayout(cp(c.text), &l)) << c.text;
        EXPECT_EQ(l.paperWidth, c.width) << c.text;
        EXPECT_EQ(l.paperHeight, c.height) << c.text;
        EXPECT_EQ(l.leftMargin, c.left) << c.text;
        EXPECT_EQ(l.across, c.across) << c.text;
        EXPECT_EQ(l.down, c.down) << c.text;
        EXPECT_EQ(l.columnGap, c.gap) << c.text;
    }
}

// Heights are held the same way: an area or element can be no lower than
// 0 and no taller than the heading strip's box allows (50000 mm).
TEST(LayoutText, HeightsAreHeldToTheDesignersLimits)
{
    struct Case { const char *text; int record, head; double headMm; int element; };
    // The extremes are the ends of the 32-bit range, which still parse, so it is the limit and not
    // the parser that handles them. In the last text HT and FH are missing, which leaves the
    // default record height of 56 and no heading strip.
    const Case cases[] = {
        {"SD1\r\nHT-2147483648\r\nFH-2147483648;-1e300;\r\nLN실;가;0;0;1;clBlack;-100000;50;\r\n", 0, 0, 0, 0},
        {"SD1\r\nHT2147483647\r\nFH2147483647;1e300;\r\nGR0;0;2147483647;50;stt;;\r\n", kMaxHeightPixels,
         kMaxHeightPixels, kMaxHeadMm, kMaxHeightPixels},
        {"SD1\r\nHT120\r\nFH37;10;\r\nFC머리;0;0;굴림체;10;clBlack;60;-16;\r\n", 120, 37, 10, 0},
        {"SD1\r\nDTNAME;0;0;굴림체;10;clBlack;좌;60;-17;투;\r\n", 56, 0, 0, 0},
    };
    for (const Case &c : cases) {
        Layout l;
        ASSERT_TRUE(readLayout(cp(c.text), &l)) << c.text;
        EXPECT_EQ(l.recordHeight, c.record) << c.text;
        EXPECT_EQ(l.headHeight, c.head) << c.text;
        EXPECT_EQ(l.headHeightMm, c.headMm) << c.text;
        for (const Element &e : l.elements)
            EXPECT_EQ(e.height, c.element) << c.text;
    }
    // 37 pixels are 9.785512153 mm, about 0.264473 mm each, and 50000 mm divided by that is
    // 189055. A scale of exactly 96 pixels per inch would give 188976 instead.
    EXPECT_EQ(kMaxHeightPixels, 189055);
    // Without SD the records-down count comes from a bounded record area,
    // and is itself bounded.
    Layout l;
    // The height of -1 becomes 0 before the count is derived, and a record area without height
    // gives one record.
    ASSERT_TRUE(readLayout(cp("PB0\r\nHT-1\r\n"), &l));
    EXPECT_EQ(l.down, 1);
    // Reads into the same Layout again: the count of 1 from the text before must not survive. Here
    // (1122 - 151 - 1) / 1 gives 970 records, which is then cut to the limit.
    ASSERT_TRUE(readLayout(cp("PB0\r\nHT1\r\n"), &l));
    EXPECT_EQ(l.down, kMaxDown);
}

TEST(LayoutText, NumbersAndColours)
{
    // At most ten significant digits are written, without trailing zeros. The exponent form starts
    // at 1E-6, while 0.00001 is still written out.
    const std::pair<double, const char *> mm[] = {
        {210, "210"}, {12.5, "12.5"}, {0.1, "0.1"}, {98.43, "98.43"}, {-3, "-3"},
        {1.0 / 3, "0.3333333333"}, {0.00001, "0.00001"}, {0.000001, "1E-6"}, {0, "0"},
        {pixelsToMm(37), "9.785512153"},
    };
    for (auto [v, text] : mm)
        EXPECT_EQ(formatMm(v), text);
    // "$" marks a hexadecimal number. The value is looked at only after parseInt has succeeded, so
    // a failure cannot pass on a number left from the line before.
    int i = 0;
    EXPECT_TRUE(parseInt("$1F", &i) && i == 31);
    EXPECT_TRUE(parseInt("-12", &i) && i == -12);
    // The top bit is set, so the int turns negative. Eight hex digits are taken as a bit pattern
    // and not refused as too large.
    EXPECT_TRUE(parseInt("$80000005", &i) && quint32(i) == 0x80000005u);
    EXPECT_FALSE(parseInt("1.0", &i));
    EXPECT_FALSE(parseInt("", &i));
    ColorValue c = 0;
    // Colour names are found whatever their case, and red is the lowest byte.
    EXPECT_TRUE(parseColour("CLRED", &c) && c == 0xFF);
    EXPECT_EQ(formatColour(0x80000005), "clWindow");
    EXPECT_EQ(formatColour(0x00C0DCC0), "$00C0DCC0");  // no name outside the layout table
    // Millimetres are cut to whole pixels, not rounded: 10 mm is about 37.8 pixels and gives 37,
    // while 210 mm is just over 794.
    EXPECT_EQ(mmToPixels(210), 794);
    EXPECT_EQ(mmToPixels(10), 37);
}

TEST(LayoutText, OlderLayoutsGetARecordsDownCount)
{
    // (297 mm = 1122 px) - (40 mm = 151 px) - 1 - 20 for page numbers, / 100.
    Layout l;
    // There is no SD line, so the count is derived: 1122 - 151 - 1 - 20 leaves 950 pixels, and 950
    // / 100 is cut to 9.
    ASSERT_TRUE(readLayout(cp("QP0\r\nPL210\r\nPP297\r\nTM20\r\nBM20\r\nPB1\r\nHT100\r\n"), &l));
    EXPECT_EQ(l.paper, kUserPaper);
    EXPECT_EQ(l.down, 9);
    Layout flat;
    ASSERT_TRUE(readLayout(cp("PL297\r\nPP210\r\nLP가로\r\nTM0\r\nBM0\r\nHT0\r\n"), &flat));
    EXPECT_EQ(flat.down, 1);  // no division by an empty record area
}

TEST(LayoutText, FieldsKeepTheirEngineNamesAndPicturePaths)
{
    Layout l;
    ASSERT_TRUE(readLayout(cp("DTGONE;1;2;굴림체;9;clBlack;좌;50;12;불;\r\nDT????;1;2;굴림체;9;clBlack;좌;50;12;불;\r\n"), &l));
    const QByteArray written = writeLayout(l);
    EXPECT_TRUE(written.contains("DTGONE;")) << "a field missing from the card file keeps its name";
    EXPECT_TRUE(written.contains("DT????;"));

    // One leading backslash stands for the program folder, and the separators are turned round on
    // the way. Two of them begin a server path, which stays as it is, like an absolute path.
    EXPECT_EQ(resolvePicturePath("\\pics\\a.bmp", "/home/u/prog"), "/home/u/prog/pics/a.bmp");
    EXPECT_EQ(resolvePicturePath("\\\\server\\a.bmp", "/home/u/prog"), "\\\\server\\a.bmp");
    EXPECT_EQ(resolvePicturePath("/srv/a.bmp", "/home/u/prog"), "/srv/a.bmp");
    EXPECT_EQ(storePicturePath("/home/u/prog/pics/a.bmp", "/home/u/prog"), "\\pics\\a.bmp");
    // The program folder is recognised without regard to case, but only as a whole folder name:
    // "/home/u/program" begins with the same letters and yet lies outside it.
    EXPECT_EQ(storePicturePath("/HOME/u/Prog/a.bmp", "/home/u/prog"), "\\a.bmp");
    EXPECT_EQ(storePicturePath("/home/u/program/a.bmp", "/home/u/prog"), "/home/u/program/a.bmp");

    // A path that would come back as another one cannot be stored; the
    // message says why.
    struct Case { const char *path; const char *says; };
    // A null says marks a path that can be stored. A ";" would end the field early, "é" and the
    // emoji do not exist in CP949, and a line break or a backslash inside a name would come back
    // as another character.
    const Case cases[] = {
        {"/home/u/prog/pics/a.bmp", nullptr},
        {"/srv/그림/사진 1.bmp", nullptr},
        {"/srv/a;b/c.bmp", "';'"},
        {"/home/u/prog/x;y.bmp", "';'"},
        {"/srv/café/a.bmp", "'é'"},
        {"/srv/\xF0\x9F\x98\x80.bmp", "'\xF0\x9F\x98\x80'"},
        {"/srv/a\nb.bmp", "그대로"},
        {"/home/u/prog/a\\b.bmp", "그대로"},
    };
    for (const Case &c : cases) {
        const QString path = QString::fromUtf8(c.path);
        const QString problem = picturePathProblem(path, "/home/u/prog");
        if (!c.says) {
            EXPECT_TRUE(problem.isEmpty()) << c.path << problem.toStdString();
            // An empty problem text is a promise that storing and resolving give exactly this path
            // again, so both functions are run to prove it.
            EXPECT_EQ(resolvePicturePath(storePicturePath(path, "/home/u/prog"), "/home/u/prog"), path);
            continue;
        }
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.says))) << c.path << problem.toStdString();
        EXPECT_TRUE(problem.contains(path)) << c.path;
    }
}

TEST(LayoutText, TextsThatWouldBreakTheirLineAreWrittenSafely)
{
    Layout l;
    // The title runs to the end of its line, so its ";" may stay. CR and LF each become one space,
    // hence the two spaces expected below.
    l.titleText = cp("둘째; 줄\r\n셋째");
    Element e;
    // Inside an element ";" separates the fields, so it is written as the full-width "；". Left as
    // it was, "나" would be read as the top position.
    e.text = cp("가;나\n다");
    l.elements << e;
    Layout back;
    ASSERT_TRUE(readLayout(writeLayout(l), &back));
    EXPECT_EQ(back.titleText, cp("둘째; 줄  셋째"));
    ASSERT_EQ(back.elements.size(), 1);
    EXPECT_EQ(back.elements[0].text, cp("가；나 다"));
    EXPECT_EQ(back.elements[0].top, 0) << "the fields after the text stay in place";
}

TEST(LayoutText, PapersAreTheSizesTheirLabelsName)
{
    for (int i = 5; i < kPaperCount; ++i) {
        const PaperKind &p = paperKind(i);
        const QString label = QString::fromUtf8(p.label);
        // The "x" after the number ties the match to the width, so a label that has the number
        // only as its height does not pass.
        const QString size = QString::number(p.width) + 'x';
        EXPECT_TRUE(label.contains(size)) << p.label;
    }
    EXPECT_EQ(paperKind(0).width, 210);
    EXPECT_EQ(paperKind(13).width, 0);  // out of the list: the user size
}

} // namespace
