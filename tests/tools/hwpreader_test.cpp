// The HWP reader on documents written here: text of both versions with
// their objects, protected documents refused, damaged and hostile documents
// ending in an error.
#include "tools/hwp2txt/hwpreader.h"

#include "../hwp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using hwp::Status;
using hwpw::control;
using hwpw::paragraph;

hwp::Result read(const std::string &bytes)
{
    return hwp::convert(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

std::string cp(const std::string &utf8) { return hwpw::toCp949(utf8); }
std::u16string u(const std::string &utf8) { return hwpw::utf16(utf8); }

struct Hwp5Case {
    const char *name;
    std::vector<std::string> sections;
    uint32_t flags;
    std::string expected; // UTF-8, converted to CP949 for the comparison
};

class Hwp5Text : public ::testing::TestWithParam<Hwp5Case> {};

TEST_P(Hwp5Text, ParagraphsComeOutAsCp949Lines)
{
    hwpw::Hwp5 doc;
    doc.sections = GetParam().sections;
    doc.flags = GetParam().flags;
    const hwp::Result r = read(hwpw::hwp5(doc));
    ASSERT_EQ(r.status, Status::Ok) << r.detail;
    EXPECT_EQ(r.text, cp(GetParam().expected));
}

const std::u16string kTable = control(11);  // an object, its text follows in nested paragraphs
const std::u16string kField = control(3);

INSTANTIATE_TEST_SUITE_P(Reader, Hwp5Text, ::testing::Values(
    Hwp5Case{"hangul", {paragraph(u("한글 문서")) + paragraph(u("둘째 줄"))}, hwpw::kCompressed,
             "한글 문서\r\n둘째 줄\r\n"},
    Hwp5Case{"emptyParagraphKeepsItsLine", {paragraph(u"a") + paragraph(u"") + paragraph(u"b")}, hwpw::kCompressed,
             "a\r\n\r\nb\r\n"},
    Hwp5Case{"controls", {paragraph(u"x" + control(9) + u"y" + kField + u"z\nw\x1e!\x18")}, hwpw::kCompressed,
             "x\ty" "z\r\nw !-\r\n"},
    Hwp5Case{"objectTextFollowsItsParagraph",
             {paragraph(u"before" + kTable + u"after") + paragraph(u("칸"), 2) + paragraph(u"next")},
             hwpw::kCompressed, "beforeafter\r\n칸\r\nnext\r\n"},
    Hwp5Case{"sectionsInOrder", {paragraph(u"one"), paragraph(u"two")}, hwpw::kCompressed, "one\r\ntwo\r\n"},
    Hwp5Case{"uncompressed", {paragraph(u"plain")}, 0, "plain\r\n"},
    Hwp5Case{"notInCp949BecomesTheMark", {paragraph(u"a\U0001F600b\u0100c" + std::u16string(1, char16_t(0xD800)) + u"d")},
             hwpw::kCompressed, "a〓b〓c〓d\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Large documents against a character-by-character conversion ---------
// The reader converts in bulk; here every character goes through iconv on
// its own, so a fault in the bulk path (a table entry, a pair of surrogates
// across a skipped control, a record boundary) shows as a difference.
class CharByChar
{
public:
    CharByChar() : m_cd(iconv_open("CP949", "UTF-16LE")), m_codes(0x10000, -1) {}
    ~CharByChar() { iconv_close(m_cd); }

    std::string operator()(const std::u16string &text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c >= 0xD800 && c < 0xE000) {
                // A whole pair is one missing character, as is a lone half.
                if (c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
                    ++i;
                out += "\xA1\xEB";
            } else {
                out += one(c);
            }
        }
        return out;
    }

private:
    std::string one(char16_t c)
    {
        int &code = m_codes[c];
        if (code < 0) {
            char in[2] = {char(c & 0xFF), char(c >> 8)}, res[8];
            char *ip = in, *op = res;
            size_t il = 2, ol = sizeof res;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            const bool ok = iconv(m_cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0;
            code = !ok || op == res ? 0 : op - res == 1 ? uint8_t(res[0]) : uint8_t(res[0]) << 8 | uint8_t(res[1]);
        }
        if (code == 0)
            return "\xA1\xEB";
        return code > 0xFF ? std::string{char(code >> 8), char(code & 0xFF)} : std::string(1, char(code));
    }

    iconv_t m_cd;
    std::vector<int> m_codes;
};

// A few megabytes of paragraphs of every kind of character and control:
// ASCII and Hangul runs, any unit of the basic plane (unmappable ones,
// lone surrogate halves and pairs included, sometimes split by a control
// that shows nothing), the controls that show something, paragraphs with no
// text, text that lacks its paragraph end, and records past 4095 bytes.
TEST(Hwp5, LargeDocumentMatchesACharacterByCharacterConversion)
{
    std::mt19937 rng(20240611);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    std::vector<std::string> sections(6);
    std::u16string expected;
    for (std::string &records : sections) {
        while (records.size() < (700u << 10)) {
            if (pick(20) == 0) { // no text record at all
                records += paragraph(u"");
                expected += u"\r\n";
                continue;
            }
            std::u16string units, shown;
            const int pieces = 1 + int(pick(pick(50) == 0 ? 400 : 12));
            for (int k = 0; k < pieces; ++k) {
                switch (pick(12)) {
                case 0: case 1: case 2: { // ASCII
                    for (uint32_t n = 1 + pick(20); n > 0; --n)
                        units += char16_t(32 + pick(95));
                    break;
                }
                case 3: case 4: case 5: { // Hangul syllables
                    for (uint32_t n = 1 + pick(20); n > 0; --n)
                        units += char16_t(0xAC00 + pick(11172));
                    break;
                }
                case 6: case 7: { // anything of the basic plane from 0x80
                    for (uint32_t n = 1 + pick(6); n > 0; --n)
                        units += char16_t(0x80 + pick(0x10000 - 0x80));
                    break;
                }
                case 8: { // surrogates: a pair, a lone half, or a pair split by a field
                    const char16_t high = char16_t(0xD800 + pick(0x400)), low = char16_t(0xDC00 + pick(0x400));
                    const std::u16string forms[] = {{high, low}, {high}, {low}, {low, high},
                                                    std::u16string(1, high) + control(3) + low};
                    units += forms[pick(5)];
                    break;
                }
                case 9: { // controls that show nothing
                    const char16_t quiet[] = {3, 11, 16, 21, 0, 25, 27};
                    const char16_t c = quiet[pick(7)];
                    units += c == 0 || c >= 25 ? std::u16string(1, c) : control(c);
                    break;
                }
                default: { // controls that show something
                    const std::u16string forms[] = {control(9), u"\n", u"\x18", u"\x1e", u"\x1f"};
                    units += forms[pick(5)];
                    break;
                }
                }
            }
            for (size_t i = 0; i < units.size(); ++i) {
                const char16_t c = units[i];
                if (c >= 32)
                    shown += c;
                else if (c == 9)
                    shown += u'\t';
                else if (c == 10)
                    shown += u"\r\n";
                else if (c == 24)
                    shown += u'-';
                else if (c == 30 || c == 31)
                    shown += u' ';
                if (c > 0 && c < 24 && c != 10 && c != 13)
                    i += 7; // an eight-unit control
            }
            std::string head;
            hwpw::put32(head, uint32_t(units.size() + 1));
            head.append(18, '\0');
            records += hwpw::record(0x42, 0, head);
            // Most text ends with the paragraph's end; the rest gets one.
            records += hwpw::record(0x43, 1, hwpw::units(pick(10) ? units + u"\r" : units));
            expected += shown + u"\r\n";
        }
    }
    hwpw::Hwp5 doc;
    doc.sections = sections;
    const hwp::Result r = read(hwpw::hwp5(doc));
    ASSERT_EQ(r.status, Status::Ok) << r.detail;
    const std::string want = CharByChar()(expected);
    ASSERT_GT(want.size(), size_t(2) << 20);
    ASSERT_EQ(r.text.size(), want.size());
    // The first difference, not megabytes of both.
    const auto diff = std::mismatch(r.text.begin(), r.text.end(), want.begin());
    EXPECT_TRUE(diff.first == r.text.end()) << "first difference at byte " << (diff.first - r.text.begin());
}

// Every two-byte code of a version-3 paragraph from 32 up: ASCII, JOHAB
// Hangul, symbols and hanja, and the codes that are none.
TEST(Hwp3, EveryCodeMatchesACharacterByCharacterConversion)
{
    iconv_t fromJohab = iconv_open("UTF-16LE", "JOHAB");
    hwpw::Hwp3 doc;
    std::u16string expected;
    std::vector<uint16_t> codes;
    for (uint32_t code = 32; code <= 0xFFFF; ++code) {
        codes.push_back(uint16_t(code));
        char16_t u = 0xFFFF; // the replacement
        if (code < 0x80) {
            u = char16_t(code);
        } else if (code >= 0x8000) {
            char in[2] = {char(code >> 8), char(code & 0xFF)}, out[8];
            char *ip = in, *op = out;
            size_t il = 2, ol = sizeof out;
            iconv(fromJohab, nullptr, nullptr, nullptr, nullptr);
            if (iconv(fromJohab, &ip, &il, &op, &ol) != size_t(-1) && il == 0 && op - out == 2)
                u = char16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8);
        }
        expected += u;
        if (codes.size() == 64 || code == 0xFFFF) {
            doc.paragraphs.push_back(hwpw::paragraph3(codes));
            expected += u"\r\n";
            codes.clear();
        }
    }
    iconv_close(fromJohab);
    doc.compressed = true;
    const hwp::Result r = read(hwpw::hwp3(doc));
    ASSERT_EQ(r.status, Status::Ok) << r.detail;
    EXPECT_EQ(r.text, CharByChar()(expected));
}

TEST(Hwp5, LongRecordsUseTheExtendedSize)
{
    std::u16string big(5000, u'가');
    hwpw::Hwp5 doc;
    doc.sections = {paragraph(big)};
    const hwp::Result r = read(hwpw::hwp5(doc));
    ASSERT_EQ(r.status, Status::Ok) << r.detail;
    EXPECT_EQ(r.text.size(), 10000u + 2);
}

// A section whose records break off adds nothing to the text before it.
TEST(Hwp5, DamagedSectionAddsNoText)
{
    std::string records = paragraph(u("온전한 문단")) + paragraph(u"whole");
    hwpw::put32(records, 0x43 | 1u << 10 | 0x100u << 20); // 256 bytes announced, 4 there
    records += "abcd";
    std::string text = "before\r\n", detail;
    EXPECT_FALSE(hwp::sectionText(reinterpret_cast<const uint8_t *>(records.data()), records.size(), &text, &detail));
    EXPECT_EQ(text, "before\r\n");
    EXPECT_FALSE(detail.empty());
}

TEST(Hwp5, TitleFromTheSummary)
{
    hwpw::Hwp5 doc;
    doc.sections = {paragraph(u"x")};
    doc.title = u("회의록 2024");
    const std::string bytes = hwpw::hwp5(doc);
    EXPECT_EQ(hwp::hwp5Title(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), cp("회의록 2024"));
    doc.title.clear();
    const std::string none = hwpw::hwp5(doc);
    EXPECT_EQ(hwp::hwp5Title(reinterpret_cast<const uint8_t *>(none.data()), none.size()), "");
}

TEST(Hwp3, ParagraphsTablesAndCompression)
{
    // Stored as it is, raw-deflated, and deflated with a zlib header.
    for (int packing : {0, 1, 2}) {
        const bool compressed = packing == 1;
        // A table of two cells with one paragraph each, then the caption list.
        std::string table;
        hwpw::put16(table, 10);
        hwpw::put32(table, 0);
        hwpw::put16(table, 10);
        table.append(80, '\0');
        hwpw::put16(table, 2);
        table.append(2, '\0');
        table.append(2 * 27, '\0');
        table += hwpw::paragraph3(hwpw::hchars("칸1")) + hwpw::endOfList3();
        table += hwpw::paragraph3(hwpw::hchars("칸2")) + hwpw::endOfList3();
        table += hwpw::endOfList3();
        std::string tab;
        hwpw::put16(tab, 9);
        hwpw::put16(tab, 0);
        hwpw::put16(tab, 9);

        hwpw::Hwp3 doc;
        doc.compressed = compressed;
        doc.paragraphs = {hwpw::paragraph3(hwpw::hchars("첫 문단 abc")),
                          hwpw::paragraph3(hwpw::hchars("표"), table + tab),
                          hwpw::paragraph3({})};
        std::string bytes = hwpw::hwp3(doc);
        if (packing == 2) {
            const std::string body = bytes.substr(1166);
            uLongf n = compressBound(uLong(body.size()));
            std::string z(n, '\0');
            compress(reinterpret_cast<Bytef *>(z.data()), &n, reinterpret_cast<const Bytef *>(body.data()), uLong(body.size()));
            z.resize(n);
            bytes = bytes.substr(0, 1166) + z;
            bytes[30 + 124] = 1;
        }
        const hwp::Result r = read(bytes);
        ASSERT_EQ(r.status, Status::Ok) << r.detail << " packing=" << packing;
        EXPECT_EQ(r.text, cp("첫 문단 abc\r\n표\t\r\n칸1\r\n칸2\r\n\r\n"));
    }
}

struct Refusal {
    const char *name;
    std::string bytes;
    Status status;
};

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, EndsWithItsStatusAndNoText)
{
    const hwp::Result r = read(GetParam().bytes);
    EXPECT_EQ(r.status, GetParam().status) << r.detail;
    EXPECT_TRUE(r.text.empty());
}

hwpw::Hwp5 doc5(const std::vector<std::string> &sections, uint32_t flags = hwpw::kCompressed)
{
    hwpw::Hwp5 d;
    d.sections = sections;
    d.flags = flags;
    return d;
}

std::string cutDeflate()
{
    hwpw::Hwp5 d = doc5({});
    std::string z = hwpw::deflateRaw(paragraph(u"text that is cut off") + paragraph(u"more"));
    z.resize(z.size() / 2);
    d.sections = {z};
    d.rawSections = true;
    return hwpw::hwp5(d);
}

std::string recordPastEnd()
{
    std::string s = paragraph(u"ok");
    hwpw::put32(s, 0x43 | 1u << 10 | 0x100u << 20); // 256 bytes announced
    s += "abcd";
    return hwpw::hwp5(doc5({s}));
}

std::string hwp3Nested()
{
    // Picture objects whose captions hold pictures again, deeper than allowed.
    std::string inner = hwpw::endOfList3();
    for (int i = 0; i < 20; ++i) {
        std::string pic;
        hwpw::put16(pic, 11);
        hwpw::put32(pic, 0);
        hwpw::put16(pic, 11);
        pic.append(348, '\0');
        inner = hwpw::paragraph3({}, pic + inner) + hwpw::endOfList3();
    }
    hwpw::Hwp3 d;
    d.paragraphs = {inner.substr(0, inner.size() - hwpw::endOfList3().size())};
    return hwpw::hwp3(d);
}

std::string hwp3Cut()
{
    hwpw::Hwp3 d;
    d.paragraphs = {hwpw::paragraph3(hwpw::hchars("잘린 문단"))};
    std::string s = hwpw::hwp3(d);
    s.resize(s.size() - 50);
    return s;
}

INSTANTIATE_TEST_SUITE_P(Reader, Refused, ::testing::Values(
    Refusal{"password5", hwpw::hwp5(doc5({paragraph(u"secret")}, hwpw::kCompressed | hwpw::kPassword)), Status::Password},
    Refusal{"distribution5", hwpw::hwp5(doc5({paragraph(u"x")}, hwpw::kCompressed | hwpw::kDistribution)), Status::Distribution},
    Refusal{"password3", [] { hwpw::Hwp3 d; d.password = true; return hwpw::hwp3(d); }(), Status::Password},
    Refusal{"version4", [] { hwpw::Hwp5 d = doc5({paragraph(u"x")}); d.version = 0x04000000; return hwpw::hwp5(d); }(), Status::NotHwp},
    Refusal{"notHwp", std::string("just some text, no document"), Status::NotHwp},
    Refusal{"empty", std::string(), Status::NotHwp},
    Refusal{"compoundCut", hwpw::hwp5(doc5({paragraph(u"x")})).substr(0, 700), Status::Damaged},
    Refusal{"sectionCut", cutDeflate(), Status::Damaged},
    Refusal{"recordPastEnd", recordPastEnd(), Status::Damaged},
    Refusal{"hwp3HeaderCut", hwpw::hwp3(hwpw::Hwp3{}).substr(0, 1000), Status::Damaged},
    Refusal{"hwp3BodyCut", hwp3Cut(), Status::Damaged},
    Refusal{"hwp3NestedTooDeep", hwp3Nested(), Status::Damaged}),
    [](const auto &info) { return std::string(info.param.name); });

// A version-5 document cut anywhere is damaged, never "not a document", and
// the compound-file library's own complaints stay off standard error.
TEST(Hwp5, CutAnywhereIsDamagedAndQuiet)
{
    const std::string whole = hwpw::hwp5(doc5({paragraph(u"first"), paragraph(u"second section")}));
    ASSERT_EQ(read(whole).status, Status::Ok);
    for (size_t n = 8; n < whole.size(); n += 97) {
        ::testing::internal::CaptureStderr();
        const hwp::Result r = read(whole.substr(0, n));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(r.status, Status::NotHwp) << "cut at " << n << ": " << r.detail;
        EXPECT_NE(r.status, Status::Ok) << "cut at " << n;
        EXPECT_EQ(said, "") << "cut at " << n;
    }
}

TEST(Inflate, StopsAtTheLimitAndRefusesGarbage)
{
    const std::string zeros(8 << 20, '\0');
    const std::string bomb = hwpw::deflateRaw(zeros, 9);
    const auto *p = reinterpret_cast<const uint8_t *>(bomb.data());
    std::string out;
    EXPECT_FALSE(hwp::inflateRaw(p, bomb.size(), &out, 1 << 20));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(hwp::inflateRaw(p, bomb.size(), &out, 8 << 20));
    EXPECT_EQ(out, zeros);
    const std::string junk(64, '\xFF');
    out.clear();
    EXPECT_FALSE(hwp::inflateRaw(reinterpret_cast<const uint8_t *>(junk.data()), junk.size(), &out, 1 << 20));
}

} // namespace
