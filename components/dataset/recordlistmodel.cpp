/*
 * Serves a table's records to Qt views on demand: rowCount asks the table once and keeps the
 * answer, and data and recNoAt go through page, which reads raw bytes in blocks of rows and keeps
 * recently used blocks. These caches are mutable because Qt asks through const methods. Table
 * events arrive in onEvent, which either drops the one page holding a changed record or resets the
 * model. Whatever changes the table, its columns or its order has to end in clearCache between
 * beginResetModel and endResetModel, or views would keep rows that no longer match.
 */
#include "components/dataset/recordlistmodel.h"

#include "engine/table.h"

#include "platform/codec.h"

#include <algorithm>
#include <climits>

namespace dataset {


RecordListModel::RecordListModel(engine::Table *table, QObject *parent) : QAbstractTableModel(parent)
{
    setTable(table);
}

RecordListModel::~RecordListModel()
{
    // The observer's lambda holds this, so it must be gone from the table before the model is.
    if (table_ && observer_)
        table_->RemoveObserver(observer_);
}

void RecordListModel::setTable(engine::Table *table)
{
    // The reset brackets the whole swap, so views drop their indexes before the table changes. The
    // old observer is removed while table_ still points at the table that issued its number.
    beginResetModel();
    if (table_ && observer_)
        table_->RemoveObserver(observer_);
    table_ = table;
    observer_ = 0;
    if (table_)
        observer_ = table_->AddObserver([this](engine::DataEvent e, uint32_t r) { onEvent(e, r); });
    rebuildColumns();
    clearCache();
    endResetModel();
}

void RecordListModel::reload()
{
    beginResetModel();
    rebuildColumns();
    clearCache();
    endResetModel();
}

void RecordListModel::rebuildColumns()
{
    columns_.clear();
    // With no open table the column list stays empty, matching the row count of 0.
    if (!table_ || !table_->IsOpen())
        return;
    const auto &fields = table_->Fields();
    // Field numbers are stored one-based, which leaves 0 free for "no field" in fieldAt. With
    // three fields and the second hidden, columns_ becomes 1, 3.
    for (size_t i = 0; i < fields.size(); ++i)
        if (table_->FieldVisible(fields[i].name))
            columns_.push_back(int(i) + 1);
}

void RecordListModel::clearCache()
{
    pages_.clear();
    // -1 means not counted yet; the next rowCount asks the table again.
    rows_ = -1;
}

int RecordListModel::fieldAt(int column) const
{
    return column >= 0 && column < columns_.size() ? columns_[column] : 0;
}

int RecordListModel::columnOf(int field) const { return int(columns_.indexOf(field)); }

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !table_ || !table_->IsOpen())
        return 0;
    if (rows_ < 0) {
        try {
            // Qt rows are int, so a larger count is cut to INT_MAX instead of wrapping to a
            // negative number.
            rows_ = qint64(std::min<uint64_t>(table_->Count(), uint64_t(INT_MAX)));
        } catch (const engine::Error &) {
            // A failed count is cached as 0, so the table is not asked again on each call until
            // rows_ goes back to -1.
            rows_ = 0;
        }
    }
    return int(rows_);
}

int RecordListModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(columns_.size());
}

const RecordListModel::Page &RecordListModel::page(qint64 pageNo) const
{
    // The reference returned here points into pages_, so use it before another page can be
    // inserted or erased.
    auto it = pages_.find(pageNo);
    if (it != pages_.end()) {
        it->lastUse = ++useClock_;
        return *it;
    }
    // The page with the smallest lastUse goes first. The linear scan is cheap because the cache
    // holds at most kMaxPages entries.
    if (pages_.size() >= kMaxPages) {
        auto oldest = pages_.begin();
        for (auto p = pages_.begin(); p != pages_.end(); ++p)
            if (p->lastUse < oldest->lastUse)
                oldest = p;
        pages_.erase(oldest);
    }
    Page pg;
    pg.lastUse = ++useClock_;
    const qint64 first = pageNo * kPageRows;
    // The last page may be short: with 100 rows, page 1 covers rows 64 to 99 and holds 36 entries.
    const qint64 last = std::min<qint64>(first + kPageRows, rowCount());
    for (qint64 row = first; row < last; ++row) {
        uint32_t r = 0;
        std::string raw;
        // The try block is per row, so one failing record blanks only itself. Both vectors still
        // get an entry, which keeps recnos and raw the same length.
        try {
            r = table_->RecNoAt(uint64_t(row));
            if (r != 0 && !table_->ReadRecord(r, raw))
                raw.clear();
            ++recordsRead_;
        } catch (const engine::Error &) {
            raw.clear();
        }
        pg.recnos.push_back(r);
        pg.raw.push_back(std::move(raw));
    }
    return *pages_.insert(pageNo, std::move(pg));
}

uint32_t RecordListModel::recNoAt(int row) const
{
    if (!table_ || row < 0 || row >= rowCount())
        return 0;
    // Row 130 is entry 2 of page 2, since 130 = 2 * 64 + 2.
    const Page &pg = page(row / kPageRows);
    size_t i = size_t(row % kPageRows);
    return i < pg.recnos.size() ? pg.recnos[i] : 0;
}

int RecordListModel::rowOf(uint32_t recno) const
{
    if (!table_ || !table_->IsOpen())
        return -1;
    try {
        int64_t r = table_->RowOf(recno);
        return r > INT_MAX ? -1 : int(r);
    } catch (const engine::Error &) {
        return -1;
    }
}

int RecordListModel::currentRow() const
{
    // A cursor standing past the last record has no row to show.
    if (!table_ || !table_->IsOpen() || table_->RecNo() > table_->RecCount())
        return -1;
    return rowOf(table_->RecNo());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!table_ || !index.isValid() || index.row() >= rowCount() || index.column() >= columns_.size())
        return {};
    // Other roles leave before page is called, so a view asking for fonts or icons causes no
    // record reads.
    if (role != Qt::DisplayRole && role != RecNoRole && role != RawBytesRole && role != Qt::TextAlignmentRole &&
        role != Qt::ToolTipRole)
        return {};
    const int field = columns_[index.column()];
    const engine::FieldInfo &f = table_->Fields()[size_t(field - 1)];
    // Alignment needs only the field's type, so it is answered without loading a page.
    if (role == Qt::TextAlignmentRole) {
        bool numeric = f.type == 'N' || f.type == 'F';
        return QVariant::fromValue(Qt::Alignment((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    const Page &pg = page(index.row() / kPageRows);
    size_t i = size_t(index.row() % kPageRows);
    if (i >= pg.raw.size())
        return {};
    // Answered before the empty check, so a row whose bytes could not be read still gives its
    // record number.
    if (role == RecNoRole)
        return QVariant::fromValue(uint(pg.recnos[i]));
    const std::string &raw = pg.raw[i];
    if (raw.empty())
        return {};
    std::string text;
    try {
        text = table_->FieldTrimText(field, raw);
    } catch (const engine::Error &) {
        return {};
    }
    if (role == RawBytesRole)
        return QByteArray::fromStdString(text);
    return codec::fromCp949(text.data(), qsizetype(text.size()));
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // The vertical header counts rows from 1; it is not the record number.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (!table_ || section < 0 || section >= columns_.size())
        return {};
    try {
        std::string label = table_->DisplayLabel(table_->FieldName(columns_[section]));
        return codec::fromCp949(label.data(), qsizetype(label.size()));
    } catch (const engine::Error &) {
        return {};
    }
}

void RecordListModel::onEvent(engine::DataEvent e, uint32_t recno)
{
    switch (e) {
    case engine::DataEvent::Scrolled:
        emit currentRowChanged(currentRow());
        break;
    case engine::DataEvent::RecordChanged: {
        // The record may have moved in the order (its key changed): when its
        // row is no longer where the cache has it, reset.
        int row = rowOf(recno);
        bool cached = false;
        // A record found in no cached page leaves no stale bytes behind, so there is nothing to
        // drop.
        for (auto it = pages_.begin(); it != pages_.end(); ++it) {
            auto pos = std::find(it->recnos.begin(), it->recnos.end(), recno);
            if (pos != it->recnos.end()) {
                cached = true;
                // Position 5 on page 2 is row 2 * 64 + 5 = 133.
                qint64 cachedRow = it.key() * kPageRows + (pos - it->recnos.begin());
                if (cachedRow != row) {
                    beginResetModel();
                    clearCache();
                    endResetModel();
                    return;
                }
                // Only the page holding the old bytes goes; the next data call reads it again. The
                // loop must end here because the erase spoils the iterator.
                pages_.erase(it);
                break;
            }
        }
        (void)cached;
        // The change may have let the record in or out of view, so the count is taken afresh and
        // compared with the old one. If nothing had been counted yet, the old value is -1 and the
        // model resets.
        qint64 count = rows_;
        rows_ = -1;
        if (rowCount() != count) {
            beginResetModel();
            clearCache();
            endResetModel();
            return;
        }
        if (row >= 0 && !columns_.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(columns_.size()) - 1));
        break;
    }
    case engine::DataEvent::DataSetChanged:
        beginResetModel();
        rebuildColumns();
        clearCache();
        endResetModel();
        break;
    }
}

}  // namespace dataset
