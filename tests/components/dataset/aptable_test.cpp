// TApTable: opened by folder and name, its label, its fast-read switch, its
// extra index files and its refusal of engine filters.
#include "components/dataset/aptable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using dataset::TApTable;
using namespace engine;

namespace {

// Each test makes a fresh temporary folder with one empty PEOPLE.DBF, points a TApTable at it
// through DatabaseName and TableName, and checks what Open takes, refuses or resets. Plain engine
// Tables give the second view: one reads back what the TApTable wrote, another builds the index
// file it is to open. Folder is declared before the tables in each test, so they are destroyed
// before the files are removed.
struct Folder {
    std::string path;
    Folder()
    {
        std::string t = (std::filesystem::temp_directory_path() / "ordalin_aptable_XXXXXX").string();
        // mkdtemp rewrites the X's in place, so it needs the writable buffer, and path can be
        // taken only afterwards.
        if (!mkdtemp(t.data()))
            throw std::runtime_error("mkdtemp");
        path = t;
        Table::Create(path + "/PEOPLE.DBF", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}});
    }
    ~Folder()
    {
        // The error_code overload reports a failed removal in ec instead of throwing it out of a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

TEST(ApTable, OpensByFolderAndNameAndWritesLikeATable)
{
    Folder f;
    TApTable t;
    t.DatabaseName = f.path;
    t.TableName = "PEOPLE.DBF";
    EXPECT_EQ(t.DisplayLabel(), "PEOPLE.DBF");  // no stored label: the table name
    t.SetDisplayLabel("people");
    EXPECT_EQ(t.DisplayLabel(), "people");

    t.SetTurboRead(true);  // closed: no effect, no error
    EXPECT_FALSE(t.TurboRead());
    t.Open();
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.DisplayLabel("NAME"), "NAME");  // field labels unchanged
    EXPECT_FALSE(t.TurboRead());
    t.SetTurboRead(true);
    EXPECT_TRUE(t.TurboRead());
    t.Append();
    t.SetString(1, "Kim");
    // The length 3 keeps the NUL byte inside the blob; the bare literal would end after "a".
    t.SetBlob(2, std::string("a\0b", 3));
    t.Post();
    t.Close();
    EXPECT_FALSE(t.TurboRead());

    Table check;
    check.Open(f.path + "/PEOPLE.DBF");
    ASSERT_EQ(check.RecCount(), 1u);
    EXPECT_EQ(check.GetTrimString(1), "Kim");
    EXPECT_EQ(check.GetBlob(2), std::string("a\0b", 3));
}

TEST(ApTable, ExtraIndexesOpenWithTheTable)
{
    Folder f;
    const std::string idx = f.path + "/BYNAME.NSX";
    {
        Table t;
        t.Open(f.path + "/PEOPLE.DBF");
        ASSERT_GT(t.Index(idx, "NAME"), 0);
    }
    TApTable t;
    t.DatabaseName = f.path;
    t.TableName = "PEOPLE.DBF";
    t.Open();
    // The count without extras is the baseline, so the check below does not depend on how many
    // orders the table has by itself.
    const int plain = t.OrderCount();
    t.Close();

    t.SetExtraIndexes({idx});
    t.Open();
    EXPECT_EQ(t.OrderCount(), plain + 1);
    t.Close();

    // A missing extra index fails the open and leaves the table closed.
    t.SetExtraIndexes({f.path + "/NONE.NSX"});
    EXPECT_THROW(t.Open(), Error);
    EXPECT_FALSE(t.Active());
}

TEST(ApTable, AnEngineFilterIsRefusedRatherThanIgnored)
{
    Folder f;
    TApTable t;
    t.DatabaseName = f.path;
    t.TableName = "PEOPLE.DBF";
    t.SetApolloFilter("NAME = 'Kim'");
    EXPECT_EQ(t.ApolloFilter(), "NAME = 'Kim'");
    EXPECT_THROW(t.Open(), Error);
    EXPECT_FALSE(t.Active());
    t.SetApolloFilter("");
    t.Open();
    // While closed, the setter stored the text and Open refused it; on an open table the setter
    // itself throws and the filter stays empty.
    EXPECT_THROW(t.SetApolloFilter("NAME = 'Lee'"), Error);
    EXPECT_EQ(t.ApolloFilter(), "");
}

}  // namespace
