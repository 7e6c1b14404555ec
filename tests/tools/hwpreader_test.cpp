// The HWP reader on documents written here: text of both versions with
// their objects, protected documents refused, damaged and hostile documents
// ending in an error.
#include "tools/hwp2txt/hwpreader.h"

#include "../hwp_writer.h"

#include <gtest/gtest.h>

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

TEST(Hwp5, LongRecordsUseTheExtendedSize)
{
    std::u16string big(5000, u'가');
    hwpw::Hwp5 doc;
    doc.sections = {paragraph(big)};
    const hwp::Result r = read(hwpw::hwp5(doc));
    ASSERT_EQ(r.status, Status::Ok) << r.detail;
    EXPECT_EQ(r.text.size(), 10000u + 2);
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
