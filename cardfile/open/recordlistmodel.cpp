/*
 * Feeds a Qt item view from an engine table, reading records page by page as the view asks for
 * them. A table set by setTable stays unlisted until activate() is called. The row count, column
 * list and pages are caches that reset() drops together. Table events arrive at onEvent, which
 * refreshes one page or resets the whole model.
 */
#include "cardfile/open/recordlistmodel.h"

#include "engine/table.h"
#include "platform/codec.h"

namespace {
// Pages kept at once: a few screens of rows, whatever the table's size.
constexpr int MaxPages = 64;
}

RecordListModel::RecordListModel(QObject *parent) : QAbstractTableModel(parent) {}

RecordListModel::~RecordListModel()
{
    // The observer's callback captures this model, so it must be gone before the model is. The
    // table is used here, so it must outlive the model unless setTable(nullptr) came first.
    if (m_table && m_observer)
        m_table->RemoveObserver(m_observer);
}

void RecordListModel::setTable(engine::Table *table)
{
    if (m_table && m_observer)
        m_table->RemoveObserver(m_observer);
    m_observer = 0;
    beginResetModel();
    m_table = table;
    m_active = false;
    // -1 means not counted yet; rowCount() counts when first asked.
    m_rows = -1;
    m_pages.clear();
    m_columns.clear();
    endResetModel();
    if (m_table)
        m_observer = m_table->AddObserver(
            [this](engine::DataEvent e, uint32_t recno) { onEvent(int(e), recno); });
}

void RecordListModel::activate()
{
    // Repeated calls do nothing, but setTable clears the flag, so a new table needs its own
    // activate().
    if (m_active || !m_table)
        return;
    m_active = true;
    reset();
}

void RecordListModel::reset()
{
    beginResetModel();
    m_rows = -1;
    m_pages.clear();
    m_columns.clear();
    // Columns hold the 1-based numbers of visible fields: if field 1 of three is hidden, column 0
    // is field 2.
    if (m_active && m_table && m_table->IsOpen()) {
        for (int i = 1; i <= m_table->FieldCount(); ++i)
            if (m_table->FieldVisible(m_table->FieldName(i)))
                m_columns << i;
    }
    endResetModel();
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_active || !m_table || !m_table->IsOpen())
        return 0;
    if (m_rows < 0) {
        try {
            // Qt rows are int, so a larger count is capped. A failed count is kept as 0 and not
            // tried again until a reset.
            m_rows = int(qMin<quint64>(m_table->Count(), quint64(INT_MAX)));
        } catch (const std::exception &) {
            m_rows = 0;
        }
    }
    return m_rows;
}

int RecordListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

quint32 RecordListModel::recNoAt(int row) const
{
    if (!m_active || !m_table || !m_table->IsOpen() || row < 0)
        return 0;
    try {
        return m_table->RecNoAt(quint64(row));
    } catch (const std::exception &) {
        return 0;
    }
}

int RecordListModel::rowOf(quint32 recno) const
{
    if (!m_active || !m_table || !m_table->IsOpen())
        return -1;
    try {
        const qint64 r = m_table->RowOf(recno);
        return r < 0 || r > INT_MAX ? -1 : int(r);
    } catch (const std::exception &) {
        return -1;
    }
}

// The reference points into m_pages, so use it before another page is loaded or the cache is
// cleared.
const RecordListModel::Page &RecordListModel::page(int index) const
{
    auto it = m_pages.constFind(index);
    if (it != m_pages.constEnd())
        return *it;
    // When 64 pages are held, loading another empties the cache first and leaves just the new
    // page.
    if (m_pages.size() >= MaxPages)
        m_pages.clear();
    Page p;
    const int first = index * PageSize;
    const int last = qMin(first + PageSize, rowCount());
    std::string raw;
    for (int row = first; row < last; ++row) {
        QList<QByteArray> values;
        const quint32 recno = recNoAt(row);
        bool ok = false;
        try {
            // Record number 0 means no record. Such a row still gets a blank value per column, so
            // later rows keep their place in the page.
            ok = recno && m_table->ReadRecord(recno, raw);
        } catch (const std::exception &) {
            ok = false; // a record that cannot be read (a wrong key) shows empty
        }
        for (int field : m_columns) {
            QByteArray v;
            if (ok) {
                const std::string t = m_table->FieldText(field, raw);
                v = QByteArray(t.data(), qsizetype(t.size()));
                while (v.endsWith(' '))
                    v.chop(1);
            }
            values << v;
        }
        p.rows << values;
    }
    return *m_pages.insert(index, p);
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return QVariant();
    const Page &p = page(index.row() / PageSize);
    const int r = index.row() % PageSize;
    // A page can hold fewer rows than PageSize, as the last one often does.
    if (r >= p.rows.size() || index.column() >= p.rows[r].size())
        return QVariant();
    return codec::fromCp949(p.rows[r][index.column()]);
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= m_columns.size() || !m_table || !m_table->IsOpen())
        return QVariant();
    const std::string label = m_table->DisplayLabel(m_table->FieldName(m_columns[section]));
    return codec::fromCp949(QByteArray(label.data(), qsizetype(label.size())));
}

void RecordListModel::onEvent(int event, quint32 recno)
{
    if (!m_active)
        return;
    switch (engine::DataEvent(event)) {
    case engine::DataEvent::Scrolled:
        emit currentRowChanged(m_table && m_table->IsOpen() && !m_table->Eof() ? rowOf(m_table->RecNo()) : -1);
        break;
    case engine::DataEvent::RecordChanged: {
        const int row = rowOf(recno);
        // The changed record has no row in the list now, so cached row positions may be out of
        // date and everything is read again.
        if (row < 0) {
            reset();
            break;
        }
        // The page must go before dataChanged is emitted, or a view reading in response would get
        // the old texts.
        m_pages.remove(row / PageSize);
        if (!m_columns.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
        break;
    }
    case engine::DataEvent::DataSetChanged:
        reset();
        break;
    }
}
