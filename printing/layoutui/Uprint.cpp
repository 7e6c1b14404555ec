#include "printing/layoutui/Uprint.h"

#include "printing/layoutui/UprtDB.h"

#include "cardfile/model/cardfile.h"
#include "components/grid/moxgrid.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "printing/layout/layoutstore.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *button(const QString &caption, const QString &hint, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setToolTip(hint.isEmpty() ? caption : hint);
    b->setAutoDefault(false);
    return b;
}

} // namespace

Tfmprint::Tfmprint(cardfile::CardFile &session, layout::LayoutStore &store, QWidget *parent)
    : QDialog(parent), m_session(session), m_store(store)
{
    setWindowTitle(QStringLiteral("인쇄 양식 선택"));
    setObjectName(QStringLiteral("fmprint"));

    Grid = new TMoxGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColCount(2);
    Grid->setFixedCols(0);
    Grid->setFixedRows(1);
    Grid->setRowCount(2);
    Grid->setDefaultRowHeight(18);
    Grid->setOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRowSelect);
    Grid->setFocusColor(QColor(0, 0, 255));
    Grid->setFocusBackColor(TFocusBackColor::fbNavy);
    Grid->setBoundaryColor(QColor(0, 128, 128));
    Grid->setScrollBars(TScrollStyle::ssVertical);
    Grid->Columns(0).setCellEditType(TEditType::etExtended);
    Grid->Columns(0).setColumnWidth(0);
    Grid->Columns(1).setTitleCaption(QStringLiteral("사용가능한 인쇄양식"));
    Grid->Columns(1).setTitleAlignment(TAlignment::taCenter);
    Grid->Columns(1).setTitleColor(QColor(0xA9, 0xA9, 0xF8));   // $F8A9A9
    Grid->Columns(1).setCellColor(QColor(0xEF, 0xEE, 0xFF));    // $FFEEEF
    Grid->Columns(1).setColumnWidth(251);
    // Whole rows are selected and the number column is hidden: the chosen
    // row is marked in the title column.
    Grid->OnDesignCell = [this](bool, int col, int row, QFont &, QColor &colour, TCellButtonType &) {
        if (col == 1 && row == Grid->Row() && row >= Grid->FixedRows())
            colour = QColor(0x99, 0xCC, 0xFF);
    };
    Grid->OnClick = [this] { Grid->viewport()->update(); };
    Grid->OnDblClick = [this] { GridDblClick(); };
    Grid->OnKeyDown = [this](int &key, Qt::KeyboardModifiers shift) { GridKeyDown(key, shift); };

    BitBtn1 = button(QStringLiteral("인쇄!"), QString(), this);
    BitBtn2 = button(QStringLiteral("닫기"), QString(), this);
    BitBtn3 = button(QStringLiteral("도움말"), QString(), this);
    SpeedButton1 = button(QStringLiteral("양식 추가"), QString(), this);
    SpeedButton2 = button(QStringLiteral("양식 수정"), QString(), this);
    SpeedButton3 = button(QStringLiteral("양식 삭제"), QString(), this);
    SpeedButton4 = button(QStringLiteral("양식 복사"), QString(), this);
    SpeedButton5 = button(QStringLiteral("타양식들 보기"), QStringLiteral("다른 파일의 인쇄양식들 보기"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton4->setObjectName(QStringLiteral("SpeedButton4"));
    SpeedButton5->setObjectName(QStringLiteral("SpeedButton5"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(Grid, 0, 0, 2, 1);
    auto *side = new QVBoxLayout;
    for (QPushButton *b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5})
        side->addWidget(b);
    side->addStretch();
    grid->addLayout(side, 0, 1);
    auto *bottom = new QVBoxLayout;
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3})
        bottom->addWidget(b);
    grid->addLayout(bottom, 1, 1);
    grid->setColumnStretch(0, 1);

    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, [] { showHelp(6000); });
    connect(SpeedButton1, &QPushButton::clicked, this, &Tfmprint::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &Tfmprint::SpeedButton2Click);
    connect(SpeedButton3, &QPushButton::clicked, this, &Tfmprint::SpeedButton3Click);
    connect(SpeedButton4, &QPushButton::clicked, this, &Tfmprint::SpeedButton4Click);
    connect(SpeedButton5, &QPushButton::clicked, this, &Tfmprint::SpeedButton5Click);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(QStringLiteral("현재 인쇄양식으로 인쇄!"), BitBtn1, &QPushButton::click);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("새 인쇄양식 만들기"), this, &Tfmprint::SpeedButton1Click);
    PopupMenu1->addAction(QStringLiteral("현재 인쇄양식 고치기"), this, &Tfmprint::SpeedButton2Click);
    PopupMenu1->addAction(QStringLiteral("현재 인쇄양식 지우기"), this, &Tfmprint::SpeedButton3Click);
    PopupMenu1->addAction(QStringLiteral("현재 인쇄양식 복사본 만들기"), this, &Tfmprint::SpeedButton4Click);
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(Grid->mapToGlobal(pos)); });

    setProperty("HelpContext", 6000);
    installHelpKey(this);
    Grid->setMinimumSize(260, 200);
    ui::fixSize(this);
}

layout::Owner Tfmprint::owner() const
{
    return layout::ownerOf(m_session.files().tablePath(), paths::programDir());
}

void Tfmprint::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The designer exists only where the program has one.
    SpeedButton1->setEnabled(bool(designer));
    SpeedButton2->setEnabled(bool(designer));
    PopupMenu1->actions().at(2)->setEnabled(bool(designer));
    PopupMenu1->actions().at(3)->setEnabled(bool(designer));
    ListLayouts();
    Grid->setFocus();
}

void Tfmprint::ListLayouts()
{
    Grid->ClearRows(1, 0, 2);
    QList<layout::LayoutEntry> list;
    if (m_session.isOpen())
        list = m_store.list(owner());
    if (list.isEmpty())
        return;
    Grid->setRowCount(int(list.size()) + 1);
    for (int i = 0; i < list.size(); ++i) {
        Grid->setCellFloat(0, i + 1, double(list[i].recNo));
        Grid->setCellStr(1, i + 1, codec::fromCp949(list[i].title));
    }
    if (Grid->Row() >= Grid->RowCount())
        Grid->setRow(Grid->RowCount() - 1);
}

quint32 Tfmprint::chosenRecNo() const
{
    const int last = Grid->RowCount() - 1;
    if (last < 1 || Grid->Cells(0, last).trimmed().isEmpty())
        return 0;
    const int row = std::clamp(Grid->Row(), 1, last);
    return quint32(Grid->CellFloat(0, row));
}

void Tfmprint::SpeedButton1Click()
{
    if (!designer)
        return;
    designer(1, 0);
    ListLayouts();
}

void Tfmprint::SpeedButton2Click()
{
    const quint32 rec = chosenRecNo();
    if (!designer || rec == 0)
        return;
    designer(2, rec);
    ListLayouts();
}

void Tfmprint::SpeedButton3Click()
{
    const quint32 rec = chosenRecNo();
    if (rec == 0)
        return;
    if (!ui::question(this, QStringLiteral("선택된 인쇄양식을 삭제하시겠습니까?"), QString(), false))
        return;
    if (!m_store.remove(rec))
        ui::warning(this, m_store.lastError());
    ListLayouts();
}

void Tfmprint::SpeedButton4Click()
{
    const quint32 rec = chosenRecNo();
    if (rec == 0)
        return;
    const QString prompt = QStringLiteral("양식명을 입력해주십시오.\r같은 양식을 하나 더 만듭니다. ");
    QString name;
    bool ok = false;
    if (askName) {
        ok = askName(this, prompt, &name);
    } else {
        name = QInputDialog::getText(this, QStringLiteral("입력 상자"), QString(prompt).replace('\r', '\n'),
                                     QLineEdit::Normal, QString(), &ok);
    }
    if (!ok)
        return;
    // The name field holds 40 bytes; a longer name is cut between characters.
    const QByteArray title = codec::truncateBytes(codec::toCp949(name), layout::kTitleWidth);
    if (m_store.copy(rec, title) == 0)
        ui::warning(this, m_store.lastError());
    ListLayouts();
}

void Tfmprint::SpeedButton5Click()
{
    TfmprtDB all(m_session, m_store, this);
    all.exec();
    ListLayouts();
    Grid->setFocus();
}

void Tfmprint::GridDblClick()
{
    if (listEmpty())
        return;
    BitBtn1->click();
}

void Tfmprint::GridKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    const Qt::KeyboardModifiers mods = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key == Qt::Key_Delete && mods == Qt::ControlModifier) {
        key = 0;
        SpeedButton3Click();
    }
}
