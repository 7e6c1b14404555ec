/*
 * Checks the conversion between QString and CP949 bytes, the reading of text files in either
 * encoding, and the helpers that measure, cut, compare and index text by its CP949 length. Some
 * expected values are literal bytes, which pin the encoding itself; others are built with
 * codec::toCp949, so those checks rest on the round-trip test holding. The tests share no changing
 * state and can run in any order.
 */
#include "platform/codec.h"

#include <gtest/gtest.h>

namespace {

const QString kHangul = QStringLiteral("가나다");

TEST(Codec, RoundTripsKoreanAndAscii)
{
    const QString text = QStringLiteral("주소록 ABC 123 한글");
    bool ok = false;
    const QByteArray bytes = codec::toCp949(text, &ok);
    EXPECT_TRUE(ok);
    // Three syllables, space, ABC, space, 123, space, two syllables: 19 bytes, with two for each
    // syllable.
    EXPECT_EQ(bytes.size(), 6 + 1 + 3 + 1 + 3 + 1 + 4);
    EXPECT_EQ(codec::fromCp949(bytes), text);
    EXPECT_EQ(codec::toCp949(QStringLiteral("가")), QByteArray("\xB0\xA1"));
}

TEST(Codec, CharacterOutsideCp949IsReportedNotReplaced)
{
    // Starts as the opposite of the expected result, so the check fails if toCp949 leaves the flag
    // alone.
    bool ok = true;
    // U+1F600 (emoji) and U+00E9 are not in CP949's Hangul set; é is not in CP949.
    const QByteArray bytes = codec::toCp949(QStringLiteral("가😀나"), &ok);
    EXPECT_FALSE(ok);
    // The emoji is dropped without a mark here, whereas textFileToCp949 puts 〓 in its place.
    EXPECT_EQ(codec::fromCp949(bytes), QStringLiteral("가나"));
    EXPECT_FALSE(bytes.contains('?'));
    EXPECT_FALSE(codec::canEncode(QStringLiteral("😀")));
    EXPECT_TRUE(codec::canEncode(QStringLiteral("똠방각하 ABC")));
}

TEST(Codec, TextFilesAreUtf8WhenValidElseCp949)
{
    const QByteArray bom("\xEF\xBB\xBF");
    struct Case { QByteArray file; QString text; QByteArray cp949; };
    // The second file is not valid UTF-8 and so falls back to CP949. In the last, the byte order
    // mark is removed, and the emoji, two UTF-16 units, becomes a single 〓.
    const Case cases[] = {
        {"plain ASCII\r\n", QStringLiteral("plain ASCII\r\n"), "plain ASCII\r\n"},
        {codec::toCp949(QStringLiteral("똠방각하")), QStringLiteral("똠방각하"), codec::toCp949(QStringLiteral("똠방각하"))},
        {QStringLiteral("똠방각하").toUtf8(), QStringLiteral("똠방각하"), codec::toCp949(QStringLiteral("똠방각하"))},
        {bom + QStringLiteral("가😀나").toUtf8(), QStringLiteral("가😀나"), codec::toCp949(QStringLiteral("가〓나"))},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(codec::decodeTextFile(c.file), c.text) << c.file.toHex().constData();
        EXPECT_EQ(codec::textFileToCp949(c.file), c.cp949) << c.file.toHex().constData();
    }
}

TEST(Codec, InvalidBytesDecodeToReplacementAndKeepTheRest)
{
    // The literal is split after FF because the hex escape would otherwise take the B as another
    // digit.
    const QByteArray bytes("A\xB0\xA1\xFF" "B\xB0", 6);
    const QString text = codec::fromCp949(bytes);
    EXPECT_TRUE(text.startsWith(QStringLiteral("A가")));
    EXPECT_TRUE(text.contains(QLatin1Char('B')));
}

TEST(Codec, ByteLengthCountsTwoPerKoreanCharacter)
{
    EXPECT_EQ(codec::byteLength(QStringLiteral("AB가나")), 6);
    EXPECT_EQ(codec::byteLength(QString()), 0);
}

TEST(Codec, TruncationNeverSplitsACharacter)
{
    const QByteArray bytes = codec::toCp949(QStringLiteral("A가나"));
    // The text is 5 bytes long. Limits 2 and 4 fall inside a syllable, so the cut moves back to 1
    // and 3.
    struct Case { int limit; QByteArray expected; } cases[] = {
        {0, ""}, {1, "A"}, {2, "A"}, {3, "A\xB0\xA1"}, {4, "A\xB0\xA1"}, {5, bytes}, {99, bytes},
    };
    for (const auto &c : cases)
        EXPECT_EQ(codec::truncateBytes(bytes, c.limit), c.expected) << c.limit;
    EXPECT_EQ(codec::truncateText(QStringLiteral("A가나"), 4), QStringLiteral("A가"));
    EXPECT_EQ(codec::truncateText(kHangul, 1), QString());
}

TEST(Codec, CaseFoldingChangesOnlyAsciiLetters)
{
    // Names are folded with QByteArray::toUpper, which must leave the lead
    // bytes of CP949 alone; 0xB0 0x61 is a two-byte character whose second
    // byte is 'a': it folds too.
    const QByteArray in("ab\xB0\x61Z\xC7\xD1", 7);
    const QByteArray up = in.toUpper();
    EXPECT_EQ(up, QByteArray("AB\xB0\x41Z\xC7\xD1", 7));
    EXPECT_EQ(codec::compareBytesIgnoreCase("abc", "ABC"), 0);
}

TEST(Codec, ComparisonIsUnsignedBytewise)
{
    // As signed chars, 0xB0 would be negative and sort before Z.
    EXPECT_LT(codec::compareBytes("Z", "\xB0\xA1"), 0); // ASCII before Hangul
    EXPECT_LT(codec::compareBytes("AB", "ABC"), 0);
    EXPECT_GT(codec::compareBytes("b", "a"), 0);
    EXPECT_EQ(codec::compareBytes("", ""), 0);
}

TEST(Codec, PositionMapBetweenCharactersAndBytes)
{
    const QString text = QStringLiteral("A가B나");
    // The characters start at bytes 0, 1, 3 and 4; position 4 is the end, byte 6.
    EXPECT_EQ(codec::byteOffsetOf(text, 2), 3);
    EXPECT_EQ(codec::byteOffsetOf(text, 4), 6);
    EXPECT_EQ(codec::charPositionOf(text, 3), 2);
    EXPECT_EQ(codec::charPositionOf(text, 6), 4);
}

} // namespace

namespace {

TEST(Codec, PairsIconvRefusesAfterReadingThemDoNotOverrun)
{
    // A2 E8 is a pair glibc refuses only after taking both bytes.
    EXPECT_EQ(codec::fromCp949(QByteArray("\xA2\xE8", 2)).size(), 2);
    // Decoding must resume right after the refused pair; one byte further would lose the A.
    const QString t = codec::fromCp949(QByteArray("\xA2\xE8" "AB", 4));
    EXPECT_TRUE(t.endsWith(QStringLiteral("AB")));
    // A lead byte with nothing after it gives one U+FFFD.
    EXPECT_EQ(codec::fromCp949(QByteArray("\xB0", 1)), QString(QChar(0xFFFD)));
    EXPECT_EQ(codec::fromCp949(QByteArray("\xB0\xA1\xB0", 3)), QStringLiteral("가") + QChar(0xFFFD));
}

} // namespace
