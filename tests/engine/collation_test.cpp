// The order of CP949 text: Hangul syllables of the common and the extended
// set in the order of the syllables, Latin in byte order, and the orders of
// the table that follow it.
#include "engine/collation.h"
#include "engine/table.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

using namespace engine;
using namespace enginetest;

namespace {

// UTF-8 to CP949 through the system's converter, which knows nothing of our
// tables; an empty result when it cannot convert.
std::string cp(const std::string &utf8)
{
    iconv_t cd = iconv_open("CP949", "UTF-8");
    if (cd == iconv_t(-1))
        return {};
    std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
    char *ip = in.data(), *op = out.data();
    size_t il = in.size(), ol = out.size();
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1))
        return {};
    out.resize(out.size() - ol);
    return out;
}

std::string utf8Of(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

int sign(int v) { return (v > 0) - (v < 0); }

// compare() and the keys' byte order agree, both ways round.
void expectOrder(const std::string &a, const std::string &b, int want, const std::string &what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(sign(collation::compare(a, b)), want);
    EXPECT_EQ(sign(collation::compare(b, a)), -want);
    EXPECT_EQ(sign(collation::key(a).compare(collation::key(b))), want);
    EXPECT_EQ(collation::key(a).size(), a.size()) << "a key is as long as its text";
}

TEST(Collation, PairsAcrossTheCommonAndExtendedSets)
{
    struct Case {
        const char *a, *b;
        int order;
    };
    // 똠 and 뷁 lie in the extended set (first bytes below B0), the others
    // in the common one; 또 < 똠 < 똥 crosses between the two.
    const Case cases[] = {
        {"가", "각", -1},        {"각", "똠", -1},       {"똠", "뷁", -1},     {"뷁", "힣", -1},
        {"가", "힣", -1},        {"또", "똠", -1},       {"똠", "똥", -1},     {"갂", "갃", -1},
        {"힢", "힣", -1},        {"똠방각하", "똠", 1},  {"홍길동", "홍길똠", -1},
        {"ABC", "abc", -1},      {"Zebra", "apple", -1}, {"abc", "abd", -1},   {"ab", "abc", -1},
        {"zzz", "가", -1},       {"9", "가", -1},        {"김a", "김B", 1},    {"똠A", "똠a", -1},
        {"ㄱ", "가", -1},        {"★", "가", -1},       {"힣", "家", -1},     {"뷁", "家", -1},
        {"가나다", "가나다", 0}, {"", "가", -1},         {"", "", 0},
    };
    for (const Case &c : cases) {
        const std::string a = cp(c.a), b = cp(c.b);
        ASSERT_EQ(a.empty(), std::string(c.a).empty()) << c.a;
        ASSERT_EQ(b.empty(), std::string(c.b).empty()) << c.b;
        expectOrder(a, b, c.order, std::string(c.a) + " vs " + c.b);
    }
}

// Every syllable after the one before it; every character of the common set
// keeps its byte order.
TEST(Collation, EverySyllableInItsOrderAndTheCommonSetAsBefore)
{
    std::string previous;
    for (char32_t c = 0xAC00; c <= 0xD7A3; ++c) {
        const std::string s = cp(utf8Of(c));
        ASSERT_EQ(s.size(), 2u) << "U+" << std::hex << unsigned(c);
        if (!previous.empty()) {
            ASSERT_LT(collation::key(previous), collation::key(s)) << "U+" << std::hex << unsigned(c);
            ASSERT_LT(collation::compare(previous, s), 0) << "U+" << std::hex << unsigned(c);
        }
        previous = s;
    }
    std::string last;
    for (unsigned lead = 0xA1; lead <= 0xFD; ++lead)
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string s{char(lead), char(trail)};
            if (!last.empty()) {
                ASSERT_LT(collation::key(last), collation::key(s)) << std::hex << lead << " " << trail;
            }
            last = s;
        }
}

// Bytes that make no character keep a place of their own and never take
// the byte after them along.
TEST(Collation, BrokenTextStaysInPlace)
{
    const std::string cases[] = {
        "\xB0",          // a lead byte at the end
        "\x81[",         // a byte no character has after 81
        "\xC8\x20x",     // a blank after a lead byte
        "\xFF\xA1",      // FF leads nothing
    };
    for (const std::string &s : cases)
        EXPECT_EQ(collation::key(s), s);
    // The lone byte does not swallow the character after it.
    EXPECT_EQ(collation::key("\x81[" + cp("똠")), "\x81[" + collation::key(cp("똠")));
}

class CollatedOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        createCardTable(dir / "C.DBF");
        Table t;
        t.Open(dir / "C.DBF");
        for (size_t i = 0; i < names.size(); ++i)
            appendCard(t, int(i + 1), cp(names[i]), cp(cities[i]), "");
        t.Commit();
    }
    std::vector<std::string> walk(Table &t)
    {
        std::vector<std::string> v;
        for (t.First(); !t.Eof() && v.size() <= names.size(); t.Next()) {
            std::string n = t.GetString("NAME");
            v.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
        }
        return v;
    }
    TempDir dir;
    const std::vector<const char *> names = {"힣", "똠방", "가", "Zoe", "뷁", "각", "amy", "또", "똥", "뷁뷁"};
    const std::vector<const char *> cities = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
};

TEST_F(CollatedOrder, OrdersAndSeeksFollowTheSyllables)
{
    const std::vector<std::string> want = {cp("Zoe"), cp("amy"), cp("가"), cp("각"), cp("또"), cp("똠방"),
                                           cp("똥"),  cp("뷁"),  cp("뷁뷁"), cp("힣")};
    Table t;
    t.Open(dir / "C.DBF");
    // A tag of the compound index, and a standalone index of two fields.
    ASSERT_GT(t.IndexTag("", "name", "NAME"), 0) << t.LastError();
    t.SetOrder(t.TagArea("name"));
    EXPECT_EQ(walk(t), want);
    for (const char *key : {"똠", "똠방", "뷁", "뷁뷁", "힣", "가", "또", "Zo", "a"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(t.Seek(cp(key)));
        EXPECT_EQ(t.CurrentKey().substr(0, cp(key).size()), cp(key)) << "the key is given back as stored";
    }
    EXPECT_FALSE(t.Seek(cp("똡")));
    // Every beginning of every name, cut inside a character too, finds a
    // record that begins with those bytes; a first byte no name has finds none.
    for (const std::string &name : want)
        for (size_t n = 1; n <= name.size(); ++n) {
            const std::string prefix = name.substr(0, n);
            SCOPED_TRACE(n);
            ASSERT_TRUE(t.Seek(prefix)) << name;
            EXPECT_EQ(t.GetString("NAME").compare(0, n, prefix), 0) << name;
        }
    for (const char *absent : {"\xB1", "\x8C\x64", "\x81", "\xFE"})
        EXPECT_FALSE(t.Seek(absent)) << absent;
    ASSERT_TRUE(t.Seek(cp("뷁") + "\x94"));
    EXPECT_EQ(t.GetString("NAME").substr(0, 4), cp("뷁뷁"));
    // A record changed and one added move to their places.
    t.Seek(cp("힣"));
    t.Edit();
    t.SetString("NAME", cp("갂"));
    t.Post();
    appendCard(t, 11, cp("똡"), "", "");
    t.Commit();
    EXPECT_EQ(walk(t), (std::vector<std::string>{cp("Zoe"), cp("amy"), cp("가"), cp("각"), cp("갂"), cp("또"),
                                                 cp("똠방"), cp("똡"), cp("똥"), cp("뷁"), cp("뷁뷁")}));

    ASSERT_GT(t.Index(dir / "S.NTX", "CITY+NAME"), 0) << t.LastError();
    ASSERT_TRUE(t.Seek("b" + std::string(9, ' ') + cp("똠")));  // CITY is 10 bytes wide
    EXPECT_EQ(t.RecNo(), 2u);
}

}  // namespace
