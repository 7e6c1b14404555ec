// RecordListModel over engine tables: rows in the current order, lazy pages,
// Korean text, following the table's changes.
#include "components/dataset/recordlistmodel.h"
#include "engine/table.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstdlib>
#include <filesystem>
#include <string>

using dataset::RecordListModel;
using namespace engine;

namespace {

// Runs RecordListModel on a real engine table in a temporary folder and compares what it shows
// with what was written. The fixture gives each test an empty three-field table, fill() adds
// numbered records, and the test then builds its model on the open table. From there the tests
// change only the table or the deleted-records switch and read the outcome through the model's
// rows, roles and signals. SetShowDeleted names no table, so the fixture sets it back to true
// before and after each test.
const std::string kHong = "\xC8\xAB\xB1\xE6\xB5\xBF";  // 홍길동 in CP949

class TempDir {
public:
    TempDir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "ordalin_model_XXXXXX").string();
        if (!mkdtemp(t.data()))
            throw std::runtime_error("mkdtemp");
        path_ = t;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string &n) const { return path_ + "/" + n; }

private:
    std::string path_;
};

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetShowDeleted(true);
        Table::Create(dir / "L.DBF", {{"fno", 'N', 10, 0}, {"NAME", 'C', 20, 0}, {"MEMO", 'M', 10, 0}});
        table.Open(dir / "L.DBF");
    }
    void TearDown() override { SetShowDeleted(true); }
    // Gives fno the values 1 to n. Odd records get the Korean name with their number, even ones
    // "name" and 1000000 - i, so the Latin names sort against the record order: for n = 6, records
    // 2, 4 and 6 hold name999998, name999996 and name999994.
    void fill(int n)
    {
        table.DisableControls();
        for (int i = 1; i <= n; ++i) {
            table.Append();
            table.SetDouble("fno", i);
            table.SetString("NAME", i % 2 ? kHong + std::to_string(i) : "name" + std::to_string(1000000 - i));
            table.Post();
        }
        table.EnableControls();
    }
    // Declared before table, so the table is destroyed first and its folder removed after it.
    TempDir dir;
    Table table;
};

TEST_F(ModelTest, ColumnsLabelsAndKoreanText)
{
    fill(10);
    table.SetFieldVisible("MEMO", false);
    table.SetDisplayLabel("NAME", "\xC0\xCC\xB8\xA7");  // 이름
    RecordListModel model(&table);
    EXPECT_EQ(model.rowCount(), 10);
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("fno"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("이름"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QString::fromUtf8("홍길동1"));
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("name999998"));
    // The raw role returns the stored CP949 bytes without the padding of the 20-wide field, where
    // the default role returned decoded text.
    EXPECT_EQ(model.data(model.index(0, 1), RecordListModel::RawBytesRole).toByteArray(),
              QByteArray::fromStdString(kHong + "1"));
    EXPECT_EQ(model.data(model.index(3, 0), RecordListModel::RecNoRole).toUInt(), 4u);
    // Columns count from 0 over the visible fields, fields from 1: column 1 is field 2, and the
    // hidden MEMO, field 3, has no column.
    EXPECT_EQ(model.fieldAt(1), 2);
    EXPECT_EQ(model.columnOf(3), -1);
}

TEST_F(ModelTest, FollowsOrderAndHiddenDeleted)
{
    fill(6);
    RecordListModel model(&table);
    table.SetOrder(table.IndexTag("", "name", "NAME"));
    // Order change resets the model: rows sorted by NAME (name... < 홍... as bytes).
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("name999994"));
    EXPECT_EQ(model.recNoAt(0), 6u);
    table.Go(6);
    table.Delete();
    SetShowDeleted(false);
    table.Refresh();
    EXPECT_EQ(model.rowCount(), 5);
    // With record 6 hidden, record 4 (name999996) is the lowest name and moves up to row 0; a
    // record without a row gives -1.
    EXPECT_EQ(model.recNoAt(0), 4u);
    EXPECT_EQ(model.rowOf(6), -1);
    EXPECT_EQ(model.rowOf(4), 0);
}

TEST_F(ModelTest, UpdatesOnPostAndAppend)
{
    fill(3);
    RecordListModel model(&table);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Reading the row before the edit lets the model hold the old text, so the check after Post
    // also proves that no stale text comes back.
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("name999998"));
    table.Go(2);
    table.Edit();
    table.SetString("NAME", "edited");
    table.Post();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("edited"));
    table.Append();
    table.SetString("NAME", "new");
    table.Post();
    EXPECT_GE(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(3, 1)).toString(), QStringLiteral("new"));
    // Made after the append, so it counts only the move to record 2; the signal carries the row,
    // 1, not the record number.
    QSignalSpy current(&model, &RecordListModel::currentRowChanged);
    table.Go(2);
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.at(0).at(0).toInt(), 1);
    table.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ModelTest, LargeTableIsReadLazily)
{
    const int n = 200000;
    fill(n);
    table.Commit();
    RecordListModel model(&table);
    EXPECT_EQ(model.rowCount(), n);
    // Jumping around (as a scroll bar drag does) reads only the pages shown.
    for (int row : {0, n / 2, n - 1, 12345, n - 100})
        for (int r = row; r < std::min(n, row + 40); ++r)
            ASSERT_FALSE(model.data(model.index(r, 1)).toString().isEmpty());
    // Five places are read, and a run of up to 40 rows can straddle a page boundary, hence two
    // pages for each and ten in all.
    EXPECT_LE(model.recordsRead(), quint64(10 * RecordListModel::kPageRows));
    EXPECT_EQ(model.data(model.index(n - 1, 0)).toString(), QString::number(n));
    // Hidden deleted records: rows map through the visible list.
    table.Go(2);
    table.Delete();
    SetShowDeleted(false);
    table.Refresh();
    EXPECT_EQ(model.rowCount(), n - 1);
    // Record 2 no longer has a row, so row 1 shows fno 3 and the last row, now n - 2, still shows
    // fno n.
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("3"));
    EXPECT_EQ(model.data(model.index(n - 2, 0)).toString(), QString::number(n));
}

}  // namespace
