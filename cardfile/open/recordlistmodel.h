#pragma once
// The record list of the main window: a table model over an open
// engine::Table that reads only the rows a view asks for.
//
// Rows are the visible records of the table's current order (row -> record
// number through Table::RecNoAt); each row is read with ReadRecord without
// moving the table's cursor, and kept in a small page cache. Columns are
// the fields the table marks visible, headed by their display labels.
// The model follows the table through its observer: a written record
// repaints its row, anything larger resets the model.
//
// Counting the rows needs one pass over the table, so the model stays empty
// until activate(); the main window activates it once the first record is
// on screen.

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVector>

#include <string>

namespace engine { class Table; }

class RecordListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RecordListModel(QObject *parent = nullptr);
    ~RecordListModel() override;

    // Follows table (nullptr: none). The model is empty until activate().
    void setTable(engine::Table *table);
    engine::Table *table() const { return m_table; }
    void activate();
    bool isActive() const { return m_active; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Record number of a row (0 when none), row of a record number (-1).
    quint32 recNoAt(int row) const;
    int rowOf(quint32 recno) const;
    // Engine field number (1-based) of a column.
    int fieldOfColumn(int column) const { return m_columns.value(column); }

    // Re-reads the columns (after the visible fields or labels changed).
    void reset();

signals:
    // The table's cursor moved to the record of row (-1: none shown).
    void currentRowChanged(int row);

private:
    static constexpr int PageSize = 64;
    struct Page {
        QVector<QList<QByteArray>> rows; // trimmed field bytes per row
    };
    void onEvent(int event, quint32 recno);
    const Page &page(int index) const;

    engine::Table *m_table = nullptr;
    int m_observer = 0;
    bool m_active = false;
    mutable int m_rows = -1; // -1: not counted yet
    QVector<int> m_columns;  // engine field numbers
    mutable QHash<int, Page> m_pages;
};
