/*
 * Edits the texts of all stored layouts in a grid model that is filled by reload() and written
 * back row by row. A changed item puts its row number on the pending list m_dirty, and postRow()
 * takes it off once the store has accepted it. Row numbers mean something only until the next
 * reload, which is why commands that reread the table call postPending() first and stop if it
 * fails. The flag m_loading keeps the model and selection signals quiet while the rows are being
 * replaced.
 */
#include "printing/layoutui/UprtDB.h"

#include "cardfile/model/cardfile.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "printing/layout/layoutstore.h"

#include "ui_TfmprtDB.h"

#include <QAbstractItemDelegate>
#include <QStandardItemModel>

namespace {

// The record number sits in the first column's item under its own role, so editing the visible
// text does not touch it.
constexpr int kRecNoRole = Qt::UserRole + 1;
// Indexed by grid column, so the order must match the headers, the items built in reload() and the
// fields set in postRow().
constexpr int kWidths[3] = {layout::kTitleWidth, layout::kOwnerKeyWidth, layout::kOwnerFolderWidth};

} // namespace

TfmprtDB::TfmprtDB(cardfile::CardFile &session, layout::LayoutStore &store, QWidget *parent)
    : QDialog(parent), ui(new Ui::TfmprtDB), m_session(session), m_store(store)
{
    ui->setupUi(this);
    rows = new QStandardItemModel(0, 3, this);
    rows->setHorizontalHeaderLabels({QStringLiteral("인쇄 양식명"), QStringLiteral("주인 데이타파일"), QStringLiteral("경로")});
    ui->DBGrid1->setModel(rows);

    connect(rows, &QStandardItemModel::itemChanged, this, [this](QStandardItem *item) {
        if (m_loading)
            return;
        // A text longer than its field is cut as the table would cut it.
        const QByteArray bytes = codec::toCp949(item->text());
        const QByteArray cut = codec::truncateBytes(bytes, kWidths[item->column()]);
        if (cut != bytes) {
            // setText() emits itemChanged again. That nested call finds a text that fits and marks
            // the row as pending, so this one can simply return.
            item->setText(codec::fromCp949(cut));
            return;
        }
        if (!m_dirty.contains(item->row()))
            m_dirty.append(item->row());
    });
    // Leaving a row stores its edits, as moving off a record of the table does.
    connect(ui->DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &, const QModelIndex &previous) {
                if (!m_loading && previous.isValid() && m_dirty.contains(previous.row()))
                    postRow(previous.row());
            });
    connect(ui->NavDelete, &QPushButton::clicked, this, &TfmprtDB::deleteClick);
    connect(ui->NavEdit, &QPushButton::clicked, this, [this] {
        if (ui->DBGrid1->currentIndex().isValid())
            ui->DBGrid1->edit(ui->DBGrid1->currentIndex());
    });
    connect(ui->NavPost, &QPushButton::clicked, this, &TfmprtDB::postClick);
    // 저장취소: the edits not stored yet go back to the table's texts.
    connect(ui->NavCancel, &QPushButton::clicked, this, &TfmprtDB::reload);
    connect(ui->SpeedButton3, &QPushButton::clicked, this, &TfmprtDB::SpeedButton3Click);
    connect(ui->SpeedButton2, &QPushButton::clicked, this, &TfmprtDB::SpeedButton2Click);
    connect(ui->SpeedButton1, &QPushButton::clicked, this, &QDialog::accept);

    setProperty("HelpContext", 6500);
    installHelpKey(this);
    reload();
}

TfmprtDB::~TfmprtDB()
{
    delete ui;
}

void TfmprtDB::reload()
{
    // Removing rows and setting the current index both move the current row. Without the flag,
    // currentRowChanged could store the very edits that a reload is meant to drop.
    m_loading = true;
    rows->removeRows(0, rows->rowCount());
    m_dirty.clear();
    for (quint32 rec : m_store.all()) {
        layout::StoredLayout l;
        // A record that cannot be read gets no row, so a row number says nothing about the record
        // number.
        if (!m_store.read(rec, &l))
            continue;
        QList<QStandardItem *> items;
        for (const QByteArray &t : {l.title, l.owner, l.folder})
            items << new QStandardItem(codec::fromCp949(t));
        items[0]->setData(rec, kRecNoRole);
        rows->appendRow(items);
    }
    if (rows->rowCount() > 0)
        ui->DBGrid1->setCurrentIndex(rows->index(0, 0));
    m_loading = false;
}

quint32 TfmprtDB::currentRecNo() const
{
    const QModelIndex i = ui->DBGrid1->currentIndex();
    if (!i.isValid())
        return 0;
    return rows->item(i.row(), 0)->data(kRecNoRole).toUInt();
}

bool TfmprtDB::postRow(int row)
{
    const quint32 rec = rows->item(row, 0)->data(kRecNoRole).toUInt();
    layout::StoredLayout l;
    // The record is read afresh and only its three texts are replaced, so the rest of the layout
    // is written back as stored.
    bool ok = m_store.read(rec, &l);
    if (ok) {
        l.title = codec::toCp949(rows->item(row, 0)->text());
        l.owner = codec::toCp949(rows->item(row, 1)->text());
        l.folder = codec::toCp949(rows->item(row, 2)->text());
        ok = m_store.update(rec, l);
    }
    if (!ok) {
        ui::warning(this, m_store.lastError());
        return false;
    }
    // Reached only after a successful update; a row that failed stays pending for the next try.
    m_dirty.removeAll(row);
    return true;
}

bool TfmprtDB::postPending()
{
    // A text still in the grid's editor counts as typed.
    if (QWidget *editor = ui->DBGrid1->indexWidget(ui->DBGrid1->currentIndex()))
        emit ui->DBGrid1->itemDelegate()->commitData(editor);
    // The loop runs over a copy because postRow() removes entries from m_dirty. postRow() stands
    // before "&& ok" so that one failure does not skip the rest: with rows 1 and 3 pending and row
    // 1 failing, row 3 is still stored, the result is false and row 1 remains.
    bool ok = true;
    for (int row : QList<int>(m_dirty))
        ok = postRow(row) && ok;
    return ok;
}

void TfmprtDB::deleteClick()
{
    const quint32 rec = currentRecNo();
    if (rec == 0 || !ui::question(this, QStringLiteral("현재 양식을 삭제하시겠습니까?"), QString(), false))
        return;
    // The deleted layout's own edits go with it; the others' are kept.
    const int row = ui->DBGrid1->currentIndex().row();
    m_dirty.removeAll(row);
    // If another row cannot be stored, nothing is deleted, since the reload below would lose its
    // edits. The current row goes back on the pending list.
    if (!postPending()) {
        m_dirty.append(row);
        return;
    }
    if (!m_store.remove(rec))
        ui::warning(this, m_store.lastError());
    reload();
}

bool TfmprtDB::postClick()
{
    // A failed store keeps the edits on screen, to try again or cancel.
    if (!postPending())
        return false;
    reload();
    return true;
}

void TfmprtDB::SpeedButton3Click()
{
    const quint32 rec = currentRecNo();
    // postPending() comes last in the test, so nothing is stored when there is no current row or
    // no open card file to copy to.
    if (rec == 0 || !m_session.isOpen() || !postPending())
        return;
    if (m_store.copyTo(rec, layout::ownerOf(m_session.files().tablePath(), paths::programDir())) == 0)
        ui::warning(this, m_store.lastError());
    reload();
}

void TfmprtDB::SpeedButton2Click()
{
    if (!postPending())
        return;
    if (!m_store.pack())
        ui::warning(this, m_store.lastError());
    // Reading again after the pack, whether or not it worked, gives the rows record numbers taken
    // from the table as it now stands.
    reload();
}

// QDialog sends accept(), reject(), Escape and the window's close button through done(), so this
// one check covers them all. Returning without the base call leaves the dialog open.
void TfmprtDB::done(int result)
{
    // Closing keeps what was typed; a store that failed keeps the window.
    if (!postPending())
        return;
    QDialog::done(result);
}
