/*
 * Checks that a sample's field line is split into its parts and that the sample file shipped with
 * the program yields usable card file structures. Single lines go straight to the static parser;
 * the other tests build a SampleStructures on a path, ask it for the sample names and then load
 * the fields of each.
 */
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/samples.h"
#include "platform/codec.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace cardfile;

namespace {

QByteArray cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)); }

TEST(Samples, FieldLinesSplitAtSemicolons)
{
    // Korean names are cut by bytes: twelve syllables take 24 bytes in CP949, and the ten that
    // remain take 20. The Latin name is cut from twelve letters to ten.
    struct Case { const char *line; const char *kind; const char *kor; const char *name; int len; bool ok; } cases[] = {
        {"일반형;이름;NAME;20;", "일반형", "이름", "NAME", 20, true},
        {" 메모형 ; 메모 ; MEMO ; 10 ;", "메모형", "메모", "MEMO", 10, true},
        {"일반형;이름;NAME;20", "일반형", "이름", "NAME", 0, true},        // no closing ";": empty length
        {"일반형;이름", "일반형", "", "", 0, true},                          // later parts empty too
        {"일반형;가나다라마바사아자차카;ABCDEFGHIJKL;5;", "일반형", "가나다라마바사아자차", "ABCDEFGHIJ", 5, true},
        {"일반형;이름;NAME;2x;", "일반형", "이름", "NAME", 0, false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected answer, so a parser that leaves it unset fails
        // the case.
        bool ok = !c.ok;
        SampleField f = SampleStructures::parseLine(cp(c.line), &ok);
        EXPECT_EQ(f.kind, cp(c.kind)) << c.line;
        EXPECT_EQ(f.korname, cp(c.kor)) << c.line;
        EXPECT_EQ(f.name, QByteArray(c.name)) << c.line;
        EXPECT_EQ(f.length, c.len) << c.line;
        EXPECT_EQ(ok, c.ok) << c.line;
    }
}

TEST(Samples, MissingFileHasNoSamples)
{
    SampleStructures s(QStringLiteral("/nonexistent/basicfrm.sys"));
    EXPECT_TRUE(s.names().isEmpty());
}

TEST(Samples, ShippedSamplesAreValidStructures)
{
    SampleStructures s(QStringLiteral(ORDALIN_SOURCE_DIR "/resources/shipped/basicfrm.sys"));
    const QList<QByteArray> names = s.names();
    ASSERT_GE(names.size(), 3);
    for (const QByteArray &sample : names) {
        const SampleLoad load = s.fields(sample);
        ASSERT_TRUE(load.ok) << sample.constData();
        bool hasText = false, hasMemo = false;
        QSet<QByteArray> engineNames;
        for (const SampleField &f : load.fields) {
            FieldKind kind;
            ASSERT_TRUE(kindFromName(codec::fromCp949(f.kind), &kind));
            hasText |= kind == FieldKind::Single;
            hasMemo |= kind == FieldKind::Memo;
            EXPECT_TRUE(f.length >= 1 && f.length <= 254);
            EXPECT_FALSE(f.korname.isEmpty());
            ASSERT_FALSE(f.name.isEmpty());
            EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(f.name[0])));
            // Compared in upper case, so "Name" and "NAME" in one sample count as a duplicate.
            EXPECT_FALSE(engineNames.contains(f.name.toUpper())) << f.name.constData();
            engineNames.insert(f.name.toUpper());
        }
        EXPECT_TRUE(hasText && hasMemo) << sample.constData();
    }
}

} // namespace
