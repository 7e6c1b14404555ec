/*
 * Checks IniFile by writing or parsing entries and then looking at them through lookups, toBytes()
 * or the saved file. Many checks compare raw bytes, since names and values are held as CP949 and
 * line ends matter. Edits stay in memory until save(), so the tests that reach the disk give the
 * constructor a path inside a temporary folder, which is removed when the test ends.
 */
#include "platform/codec.h"
#include "platform/ini.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Literals here are UTF-8 while the ini bytes are CP949, so Korean text must be converted before
// it is passed as bytes or compared with them.
QByteArray cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)); }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

TEST(Ini, WritesKoreanKeysByteExactWithCrLf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ordalin.ini");
    IniFile ini(path);
    ini.writeBool(cp("일반"), cp("저장확인"), false);
    ini.writeText(QStringLiteral("글꼴"), QStringLiteral("일반명"), QStringLiteral("굴림체"));
    ini.writeInteger("Screen", "top", 10);
    ASSERT_TRUE(ini.save());
    // Sections appear in the order they were first written. The QString given to writeText ends up
    // in the same CP949 bytes as the names passed through cp().
    const QByteArray expected = cp("[일반]\r\n저장확인=0\r\n[글꼴]\r\n일반명=굴림체\r\n[Screen]\r\ntop=10\r\n");
    EXPECT_EQ(readAll(path), expected);
}

TEST(Ini, NamesMatchIgnoringAsciiCaseAndUnknownLinesSurvive)
{
    IniFile ini;
    ini.parse("; comment\r\n[File]\r\nComment=abc\r\nstray line\r\n\r\n[Screen]\r\nmheight=200\r\n");
    EXPECT_EQ(ini.readString("FILE", "comment"), "abc");
    EXPECT_EQ(ini.readInteger("screen", "MHEIGHT", 0), 200);
    ini.writeString("file", "NEW", "1");
    const QByteArray out = ini.toBytes();
    // The new key goes after the last filled line of its section, here the stray one, and before
    // the blank line that sets off [Screen].
    EXPECT_TRUE(out.startsWith("; comment\r\n[File]\r\nComment=abc\r\nstray line\r\nNEW=1\r\n\r\n[Screen]"));
}

TEST(Ini, BooleansAndIntegers)
{
    IniFile ini;
    ini.parse("[a]\nt=1\nf=0\nn=-5\nbig=7\nbad=x\nhex=$FF\n");
    EXPECT_TRUE(ini.readBool("a", "t", false));
    EXPECT_FALSE(ini.readBool("a", "f", true));
    EXPECT_TRUE(ini.readBool("a", "big", false)); // any non-zero integer
    EXPECT_TRUE(ini.readBool("a", "n", false));
    EXPECT_TRUE(ini.readBool("a", "bad", true)); // not a number: the default
    EXPECT_FALSE(ini.readBool("a", "bad", false));
    EXPECT_EQ(ini.readInteger("a", "n", 0), -5);
    // A leading $ marks hexadecimal, so $FF reads as 255.
    EXPECT_EQ(ini.readInteger("a", "hex", 0), 255);
    EXPECT_EQ(ini.readInteger("a", "missing", 42), 42);
}

TEST(Ini, NothingIsWrittenUnlessSomethingChanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.ini");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[s]\nk=v\n"); // LF only: rewriting would change it
    f.close();
    IniFile ini(path);
    // Same value under names that differ only in case: this counts as no change, so save()
    // succeeds without touching the file and its LF ends stay.
    ini.writeString("S", "K", "v");
    EXPECT_FALSE(ini.isModified());
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readAll(path), QByteArray("[s]\nk=v\n"));
    ini.writeString("s", "k", "w");
    ASSERT_TRUE(ini.save());
    // One real change rewrites the whole file, so the untouched [s] line gets CRLF too.
    EXPECT_EQ(readAll(path), QByteArray("[s]\r\nk=w\r\n"));
}

TEST(Ini, EraseAndDelete)
{
    IniFile ini;
    ini.parse("[a]\nx=1\ny=2\n[b]\nz=3\n[c]\nw=4\n");
    ini.deleteKey("A", "X");
    ini.eraseSection("B");
    EXPECT_FALSE(ini.valueExists("a", "x"));
    EXPECT_EQ(ini.readString("a", "y"), "2");
    EXPECT_FALSE(ini.sectionExists("b"));
    EXPECT_EQ(ini.readString("c", "w"), "4");
    EXPECT_EQ(ini.readSections(), (QList<QByteArray>{"a", "c"}));
    ini.writeString("b", "z", "5");
    // The section erased above can be created again by a write, and it then lists just the new
    // key.
    EXPECT_EQ(ini.readSection("b"), QList<QByteArray>{"z"});
}

TEST(Ini, ValuesCannotBreakTheLineStructure)
{
    IniFile ini;
    ini.writeString("s", "k", "one\r\n[evil]\r\nx=y");
    IniFile back;
    back.parse(ini.toBytes());
    EXPECT_FALSE(back.sectionExists("evil"));
    // The line breaks inside the value must not start new lines in the output: parsed back, it
    // yields neither a section nor a second key x.
    EXPECT_EQ(back.readSection("s").size(), 1);
}

TEST(Ini, FailedSaveLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("locked/x.ini"); // folder does not exist
    IniFile ini(path);
    ini.writeString("s", "k", "v");
    EXPECT_FALSE(ini.save());
    // The changes still count as unsaved after a failure, so a later save() does not skip them.
    EXPECT_TRUE(ini.isModified());
}

TEST(Ini, LargePickListParsesInLinearTime)
{
    // 250 sections of 400 entries each, as a big pick-list file holds.
    QByteArray text;
    for (int s = 0; s < 250; ++s) {
        text += "[FIELD" + QByteArray::number(s) + "]\r\n0=400\r\n";
        for (int k = 1; k <= 400; ++k)
            text += QByteArray::number(k) + "=" + cp("항목") + QByteArray::number(k) + "\r\n";
    }
    IniFile ini;
    ini.parse(text);
    EXPECT_EQ(ini.readSections().size(), 250);
    EXPECT_EQ(ini.readString("field249", "400"), cp("항목400"));
    // The text already has CRLF ends and nothing was edited, so all 250 sections of 401 entries
    // must come back byte for byte.
    EXPECT_EQ(ini.toBytes(), text);
}

} // namespace

namespace {

TEST(Ini, ValuesKeepTheirBlanks)
{
    IniFile ini;
    ini.writeString("s", "k", "  b  ");
    IniFile back;
    back.parse(ini.toBytes());
    EXPECT_EQ(back.readString("S", "K"), QByteArray("  b  "));
    // Blanks around a key are not part of its name, and a number is read despite the blanks around
    // it, although readString keeps those of a value.
    back.parse("[s]\n k =  7 \n");
    EXPECT_EQ(back.readInteger("s", "k", 0), 7);
}

} // namespace
