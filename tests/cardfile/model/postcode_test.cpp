// The postal-code table: a dBASE III table made by another tool is indexed
// on first use and looked up by place name, with and without a province.

#include "cardfile/model/postcode.h"
#include "platform/codec.h"

#include "../postzip_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cardfile;

namespace {

QByteArray cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)); }

// "shown|zip" of each entry, in UTF-8, for readable comparisons.
std::vector<std::string> lines(const std::vector<PostcodeEntry> &entries)
{
    std::vector<std::string> out;
    for (const PostcodeEntry &e : entries)
        out.push_back((codec::fromCp949(e.shown) + '|' + codec::fromCp949(e.zip)).toStdString());
    return out;
}

class PostcodeTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    PostcodeTable table;

    void SetUp() override
    {
        writePostzipDbf(dir.filePath("postzip.dbf"));
        QString error;
        ASSERT_TRUE(table.open(dir.path(), &error)) << error.toStdString();
    }
};

} // namespace

TEST_F(PostcodeTest, BuildsTheMissingIndexWithBothTags)
{
    EXPECT_TRUE(QFile::exists(dir.filePath("postzip.cdx")));
}

struct LookupCase {
    const char *query;
    std::vector<std::string> expected;
};

class PostcodeLookup : public PostcodeTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(PostcodeLookup, ListsMatchingPlacesInOrderOfTheShownText)
{
    EXPECT_EQ(lines(table.lookup(cp(GetParam().query))), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, PostcodeLookup,
    ::testing::Values(
        // Every place beginning with the name, sorted by the shown text.
        LookupCase{"중앙동", {"경상남도 창원시 중앙동 |641-030", "경상북도 포항시 중앙동 |791-020",
                              "부산광역시 중구 중앙동1가 |600-011", "부산광역시 중구 중앙동2가 |600-012",
                              "충청남도 천안시 중앙동 |330-090"}},
        // A prefix reaches the longer names; the further part follows the address.
        LookupCase{"중앙", {"경상남도 진주시 중앙로 1~99|660-010", "경상남도 창원시 중앙동 |641-030",
                            "경상북도 포항시 중앙동 |791-020", "부산광역시 중구 중앙동1가 |600-011",
                            "부산광역시 중구 중앙동2가 |600-012", "충청남도 천안시 중앙동 |330-090"}},
        // The abbreviation of a province stands for its full name.
        LookupCase{"경남 중앙동", {"경상남도 창원시 중앙동 |641-030"}},
        LookupCase{"  충남 중앙  ", {"충청남도 천안시 중앙동 |330-090"}},
        // Any other province word filters as typed.
        LookupCase{"부산 중앙동", {"부산광역시 중구 중앙동1가 |600-011", "부산광역시 중구 중앙동2가 |600-012"}},
        LookupCase{"서울 삼성동", {"서울특별시 강남구 삼성동 101~200|135-091", "서울특별시 강남구 삼성동 1~100|135-090"}},
        // Nothing found, a blank query, a province alone.
        LookupCase{"없는동", {}}, LookupCase{"   ", {}}, LookupCase{"경남 ", {}}));

TEST_F(PostcodeTest, ChoosingGivesTheAddressAndTheCodeApart)
{
    const std::vector<PostcodeEntry> found = table.lookup(cp("경남 상남"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].address, cp("경상남도 창원시 상남동"));
    EXPECT_EQ(found[0].zip, QByteArray("641-060"));
}

TEST(PostcodeTableFiles, RebuildsAnIndexBroughtFromElsewhere)
{
    QTemporaryDir dir;
    writePostzipDbf(dir.filePath("postzip.dbf"));
    {
        QFile junk(dir.filePath("postzip.cdx"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(1024, '\x5A'));
    }
    PostcodeTable table;
    ASSERT_TRUE(table.open(dir.path()));
    EXPECT_EQ(table.lookup(cp("효자")).size(), 1u);
}

TEST(PostcodeTableFiles, BuildsTheTableFromTheShippedTextWhenMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORDALIN_SOURCE_DIR "/resources/shipped/postzip.txt"),
                            dir.filePath("postzip.txt")));
    PostcodeTable table;
    QString error;
    ASSERT_TRUE(table.open(dir.path(), &error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("postzip.dbf")));
    const std::vector<PostcodeEntry> found = table.lookup(cp("경북 중앙동"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].address, cp("경상북도 포항시 중앙동"));
    EXPECT_EQ(found[0].zip, QByteArray("791-020"));
    // Once built, the table is taken as it stands.
    table.close();
    QFile::remove(dir.filePath("postzip.txt"));
    ASSERT_TRUE(table.open(dir.path()));
    EXPECT_EQ(table.lookup(cp("역삼")).size(), 2u);
}

TEST(PostcodeTableFiles, AMissingTableIsAnError)
{
    QTemporaryDir dir;
    PostcodeTable table;
    QString error;
    EXPECT_FALSE(table.open(dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(table.lookup(cp("중앙동")).empty());
}
