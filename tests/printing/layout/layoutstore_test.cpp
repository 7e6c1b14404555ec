// The layout table: created with its tags when missing, layouts listed per
// owner card file (key and folder), copies, deletion until pack, and owners
// whose names are longer than their fields.

#include "printing/layout/layoutstore.h"

#include "platform/codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace layout;

namespace {

// Literals here are UTF-8, while the store's titles, keys and folders are compared as CP949 bytes,
// so expected values pass through this first.
QByteArray cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)); }

// Keeps the order of the list, so comparing the result with a QStringList checks the store's
// ordering as well as its contents.
QStringList titles(const QList<LayoutEntry> &list)
{
    QStringList out;
    for (const LayoutEntry &e : list)
        out << codec::fromCp949(e.title);
    return out;
}

// Each test gets its own temporary folder and a freshly opened store. dir is declared before store
// and so is destroyed after it: the store goes away while its folder still exists.
class LayoutStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString prog;
    LayoutStore store;

    void SetUp() override
    {
        prog = dir.filePath("prog");
        QDir().mkpath(prog);
        ASSERT_TRUE(store.open(prog)) << store.lastError().toStdString();
    }
    // Returns the number that copy, copyTo, read and remove take to name a layout.
    quint32 add(const char *title, const Owner &o, const QByteArray &text = "TB1\r\n")
    {
        return store.add({cp(title), o.key, o.folder, text});
    }
};

TEST(LayoutOwner, KeyAndFolder)
{
    struct Case { const char *table; const char *prog; const char *key; const char *folder; };
    // The key is the file name in capitals with its extension turned into SMT. A folder under the
    // program folder is kept relative to it, behind a backslash: /p/cards/Addr.DBF gives \CARDS/.
    // A folder outside keeps its whole path in capitals.
    const Case cases[] = {
        {"/p/addr.dbf", "/p", "ADDR.SMT", "\\"},
        {"/p/cards/Addr.DBF", "/p", "ADDR.SMT", "\\CARDS/"},
        {"/P/Cards/addr.smt", "/p", "ADDR.SMT", "\\CARDS/"},      // program folder in other letters
        {"/home/u/주소/addr.dbf", "/p", "ADDR.SMT", "/HOME/U/주소/"},
        {"/pq/addr.dbf", "/p", "ADDR.SMT", "/PQ/"},                // a folder that only begins like it
    };
    for (const Case &c : cases) {
        const Owner o = ownerOf(QString::fromUtf8(c.table), QString::fromUtf8(c.prog));
        EXPECT_EQ(o.key, cp(c.key)) << c.table;
        EXPECT_EQ(o.folder, cp(c.folder)) << c.table;
    }
}

TEST_F(LayoutStoreTest, CreatesTheTableWithBothTags)
{
    EXPECT_TRUE(QFile::exists(QDir(prog).filePath("prtformo.DBF")));
    const Owner o = ownerOf(prog + "/a.dbf", prog);
    add("나중", o);
    // The store is closed first so that the index files are not in use when they are deleted, and
    // the next open has to start from the disk.
    store.close();
    // A lost index is built again on the next open, and the layouts are found.
    for (const QString &f : QDir(prog).entryList({"*.nsx", "*.NSX"}))
        QFile::remove(QDir(prog).filePath(f));
    ASSERT_TRUE(store.open(prog)) << store.lastError().toStdString();
    EXPECT_EQ(titles(store.list(o)), QStringList{"나중"});
}

TEST_F(LayoutStoreTest, ListsOnlyTheOwnersLayouts)
{
    const Owner a = ownerOf(prog + "/addr.dbf", prog);
    // Same file name as the first owner, so the key is equal and only the folder tells the two
    // apart.
    const Owner sub = ownerOf(prog + "/sub/addr.dbf", prog);
    const Owner other = ownerOf(prog + "/addrx.dbf", prog);
    add("가 양식", a);
    add("다른 폴더", sub);
    add("다른 파일", other);
    add("나 양식", a);
    EXPECT_EQ(titles(store.list(a)), (QStringList{"가 양식", "나 양식"}));
    EXPECT_EQ(titles(store.list(sub)), QStringList{"다른 폴더"});
    // A different extension and different capitals still give the same key and folder, so both
    // layouts are found.
    EXPECT_EQ(titles(store.list(ownerOf(prog + "/ADDR.SMT", prog))), (QStringList{"가 양식", "나 양식"}));
    EXPECT_TRUE(store.list(ownerOf(prog + "/none.dbf", prog)).isEmpty());
}

TEST_F(LayoutStoreTest, LongOwnerNamesStillFindTheirLayouts)
{
    // Seven Hangul syllables repeated six times take 84 bytes in CP949, and with the 70 letters
    // the folder passes 154 bytes. The widths checked below count bytes, not characters.
    const QString deep = prog + "/" + QString(70, 'f') + "/" + QString("아주긴폴더이름").repeated(6);
    const Owner o = ownerOf(deep + "/" + QString(45, 'n') + ".dbf", prog);
    EXPECT_LE(o.folder.size(), kOwnerFolderWidth);
    EXPECT_LE(o.key.size(), kOwnerKeyWidth);
    add("긴 양식", o);
    EXPECT_EQ(titles(store.list(o)), QStringList{"긴 양식"});
    store.close();
    ASSERT_TRUE(store.open(prog));
    // The owner is worked out afresh from the full path after reopening, so the shortening must
    // give the same bytes each time or the layout would be lost to its owner.
    EXPECT_EQ(titles(store.list(ownerOf(deep + "/" + QString(45, 'n') + ".dbf", prog))), QStringList{"긴 양식"});
}

TEST_F(LayoutStoreTest, CopyDeletePack)
{
    const Owner a = ownerOf(prog + "/a.dbf", prog);
    const Owner b = ownerOf(prog + "/b.dbf", prog);
    const quint32 first = add("양식", a, "TB0\r\nTC제목\r\n");
    // A result of 0 would mean that no copy was made.
    ASSERT_NE(store.copy(first, cp("양식")), 0u);   // the same name twice is allowed
    EXPECT_EQ(titles(store.list(a)), (QStringList{"양식", "양식"}));
    // copyTo adds a new layout under the other owner and leaves the first in place, so three
    // layouts exist from here on.
    const quint32 moved = store.copyTo(first, b);
    StoredLayout l;
    ASSERT_TRUE(store.read(moved, &l));
    EXPECT_EQ(l.text, "TB0\r\nTC제목\r\n");
    EXPECT_EQ(std::pair(l.owner, l.folder), std::pair(b.key, b.folder));

    ASSERT_TRUE(store.remove(first));
    EXPECT_EQ(store.list(a).size(), 1);
    EXPECT_FALSE(store.read(first, &l));
    // The copy under the first owner and the one under the second remain; the removed layout is no
    // longer listed.
    EXPECT_EQ(store.all().size(), 2);
    // Measured after the removal, so the smaller size below can only come from pack.
    const qint64 before = QFileInfo(store.path()).size();
    ASSERT_TRUE(store.pack());
    EXPECT_LT(QFileInfo(store.path()).size(), before);
    // Looks the layout up by owner instead of by moved, so the check does not rely on numbers
    // staying the same after pack.
    EXPECT_EQ(titles(store.list(b)), QStringList{"양식"});
}

} // namespace
