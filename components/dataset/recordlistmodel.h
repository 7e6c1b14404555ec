#pragma once
// RecordListModel: a QAbstractTableModel over an engine::Table for record
// lists (the main window's record list).
//
// Rows are the visible records of the table's current order (row i ->
// Table::RecNoAt(i), O(1) or O(log n)); columns are the fields whose
// Table::FieldVisible is true, in field order, headed by their display labels.
// Rows are fetched lazily a page at a time (raw record bytes through
// Table::ReadRecord, never moving the table's cursor) and a few pages are
// cached, so a million rows scroll smoothly. Texts are CP949 bytes converted
// with codec::fromCp949; memo fields show nothing (they are normally hidden).
//
// The model follows the table through its observer interface: a written
// record updates its row, appends/deletes/order changes/refresh reset the
// model (once per EnableControls when controls were disabled), cursor moves
// emit currentRowChanged so a view can follow the table.
//
// The table must outlive the model (or call setTable(nullptr) first).
// Engine errors while reading (a damaged record, an encrypted table without its
// password) show as empty cells, never as exceptions.


#include <QAbstractTableModel>

#include <cstdint>
#include <QHash>
#include <QList>
#include <QVector>

#include <string>
#include <vector>

namespace engine {
class Table;
enum class DataEvent;
}

namespace dataset {

class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Role giving a row's physical record number (uint).
    static constexpr int RecNoRole = Qt::UserRole + 1;
    // Role giving a cell's raw CP949 bytes (QByteArray, trimmed like GetTrimString).
    static constexpr int RawBytesRole = Qt::UserRole + 2;

    explicit RecordListModel(engine::Table *table = nullptr, QObject *parent = nullptr);
    ~RecordListModel() override;

    void setTable(engine::Table *table);
    engine::Table *table() const { return table_; }

    // Re-reads columns (after display labels or visibility changed) and rows.
    void reload();

    // Field number (1-based) shown in column, 0 when none.
    int fieldAt(int column) const;
    // Column showing the field (1-based number), -1 when hidden.
    int columnOf(int field) const;
    // Row of a record number in the current order, -1 when not visible.
    int rowOf(uint32_t recno) const;
    uint32_t recNoAt(int row) const;
    // The row of the table's current record (-1 when none).
    int currentRow() const;

    // Rows per cached page and number of cached pages (tuning, tests).
    static constexpr int kPageRows = 64;
    static constexpr int kMaxPages = 32;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Statistics for tests: how many records were read from the table.
    quint64 recordsRead() const { return recordsRead_; }

signals:
    void currentRowChanged(int row);

private:
    struct Page {
        std::vector<std::string> raw;   // per row of the page ("" when unreadable)
        std::vector<uint32_t> recnos;
        quint64 lastUse = 0;
    };
    const Page &page(qint64 pageNo) const;
    void onEvent(engine::DataEvent e, uint32_t recno);
    void rebuildColumns();
    void clearCache();

    engine::Table *table_ = nullptr;
    int observer_ = 0;
    QVector<int> columns_;            // 1-based field numbers
    mutable qint64 rows_ = -1;        // cached row count
    mutable QHash<qint64, Page> pages_;
    mutable quint64 useClock_ = 0;
    mutable quint64 recordsRead_ = 0;
};

}  // namespace dataset
