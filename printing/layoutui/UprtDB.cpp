#include "printing/layoutui/UprtDB.h"

#include "cardfile/model/cardfile.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "printing/layout/layoutstore.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int kRecNoRole = Qt::UserRole + 1;
constexpr int kWidths[3] = {layout::kTitleWidth, layout::kOwnerKeyWidth, layout::kOwnerFolderWidth};

QPushButton *button(const QString &caption, const QString &hint, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfmprtDB::TfmprtDB(cardfile::CardFile &session, layout::LayoutStore &store, QWidget *parent)
    : QDialog(parent), m_session(session), m_store(store)
{
    setWindowTitle(QStringLiteral("인쇄 양식 파일 임의 수정"));
    setObjectName(QStringLiteral("fmprtDB"));
    auto *top = new QVBoxLayout(this);
    for (const char *text : {"모든 인쇄양식은 그 주인이 되는 데이타 파일이 있습니다.",
                             "사용가능한 인쇄양식은 현재 데이타 파일이 소유하고 있는 인쇄양식들입니다.",
                             "아래에서 인쇄양식의 소유주를 직접 바꾸어 주거나 복사할 수 있습니다."})
        top->addWidget(new QLabel(QString::fromUtf8(text), this));

    auto *bar = new QHBoxLayout;
    NavDelete = button(QStringLiteral("삭제"), QStringLiteral("현재 양식1개 삭제"), this);
    NavEdit = button(QStringLiteral("수정"), QStringLiteral("현재 양식 수정"), this);
    NavPost = button(QStringLiteral("저장"), QStringLiteral("저장"), this);
    NavCancel = button(QStringLiteral("취소"), QStringLiteral("저장취소"), this);
    SpeedButton3 = button(QStringLiteral("현재파일로.."),
                          QStringLiteral("아래의 인쇄양식 하나를\n현재 사용중인 파일의 \n인쇄양식으로 복사하기"), this);
    SpeedButton2 = button(QStringLiteral("pack"), QStringLiteral("인쇄양식 파일 팩킹"), this);
    SpeedButton1 = button(QStringLiteral("닫기"), QStringLiteral("닫기"), this);
    for (QPushButton *b : {NavDelete, NavEdit, NavPost, NavCancel})
        bar->addWidget(b);
    bar->addStretch();
    for (QPushButton *b : {SpeedButton3, SpeedButton2, SpeedButton1})
        bar->addWidget(b);
    top->addLayout(bar);

    rows = new QStandardItemModel(0, 3, this);
    rows->setHorizontalHeaderLabels({QStringLiteral("인쇄 양식명"), QStringLiteral("주인 데이타파일"), QStringLiteral("경로")});
    DBGrid1 = new QTableView(this);
    DBGrid1->setModel(rows);
    DBGrid1->setToolTip(QStringLiteral("상단의 수정(삼각형)단추를 클릭한 후\n직접 입력하여 수정..."));
    DBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    top->addWidget(DBGrid1, 1);

    connect(rows, &QStandardItemModel::itemChanged, this, [this](QStandardItem *item) {
        if (m_loading)
            return;
        // A text longer than its field is cut as the table would cut it.
        const QByteArray bytes = codec::toCp949(item->text());
        const QByteArray cut = codec::truncateBytes(bytes, kWidths[item->column()]);
        if (cut != bytes) {
            item->setText(codec::fromCp949(cut));
            return;
        }
        if (!m_dirty.contains(item->row()))
            m_dirty.append(item->row());
    });
    connect(NavDelete, &QPushButton::clicked, this, &TfmprtDB::deleteClick);
    connect(NavEdit, &QPushButton::clicked, this, [this] {
        if (DBGrid1->currentIndex().isValid())
            DBGrid1->edit(DBGrid1->currentIndex());
    });
    connect(NavPost, &QPushButton::clicked, this, &TfmprtDB::postClick);
    connect(NavCancel, &QPushButton::clicked, this, &TfmprtDB::reload);
    connect(SpeedButton3, &QPushButton::clicked, this, &TfmprtDB::SpeedButton3Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TfmprtDB::SpeedButton2Click);
    connect(SpeedButton1, &QPushButton::clicked, this, &QDialog::accept);

    setProperty("HelpContext", 6500);
    installHelpKey(this);
    resize(483, 340);
    reload();
}

void TfmprtDB::reload()
{
    m_loading = true;
    rows->removeRows(0, rows->rowCount());
    m_dirty.clear();
    for (quint32 rec : m_store.all()) {
        layout::StoredLayout l;
        if (!m_store.read(rec, &l))
            continue;
        QList<QStandardItem *> items;
        for (const QByteArray &t : {l.title, l.owner, l.folder})
            items << new QStandardItem(codec::fromCp949(t));
        items[0]->setData(rec, kRecNoRole);
        rows->appendRow(items);
    }
    m_loading = false;
    if (rows->rowCount() > 0)
        DBGrid1->setCurrentIndex(rows->index(0, 0));
}

quint32 TfmprtDB::currentRecNo() const
{
    const QModelIndex i = DBGrid1->currentIndex();
    if (!i.isValid())
        return 0;
    return rows->item(i.row(), 0)->data(kRecNoRole).toUInt();
}

void TfmprtDB::deleteClick()
{
    const quint32 rec = currentRecNo();
    if (rec == 0 || !ui::question(this, QStringLiteral("현재 양식을 삭제하시겠습니까?"), QString(), false))
        return;
    if (!m_store.remove(rec))
        ui::warning(this, m_store.lastError());
    reload();
}

bool TfmprtDB::postClick()
{
    bool ok = true;
    for (int row : m_dirty) {
        const quint32 rec = rows->item(row, 0)->data(kRecNoRole).toUInt();
        layout::StoredLayout l;
        if (!m_store.read(rec, &l)) {
            ok = false;
            continue;
        }
        l.title = codec::toCp949(rows->item(row, 0)->text());
        l.owner = codec::toCp949(rows->item(row, 1)->text());
        l.folder = codec::toCp949(rows->item(row, 2)->text());
        if (!m_store.update(rec, l)) {
            ui::warning(this, m_store.lastError());
            ok = false;
        }
    }
    reload();
    return ok;
}

void TfmprtDB::SpeedButton3Click()
{
    const quint32 rec = currentRecNo();
    if (rec == 0 || !m_session.isOpen())
        return;
    if (m_store.copyTo(rec, layout::ownerOf(m_session.files().tablePath(), paths::programDir())) == 0)
        ui::warning(this, m_store.lastError());
    reload();
}

void TfmprtDB::SpeedButton2Click()
{
    if (!m_dirty.isEmpty())
        postClick();
    if (!m_store.pack())
        ui::warning(this, m_store.lastError());
    reload();
}
