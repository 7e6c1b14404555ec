/*
 * Shows the layouts of the open card file in a two-column grid, with the record number in a hidden
 * column and the title in the visible one. The list is read from the store when the dialog is
 * shown and again after commands that may change the table. Modify, delete and copy take their
 * target from chosenRecNo(), where 0 stands for an empty list, and pass that number to the
 * designer callback or the store. The callbacks have to be set before the dialog is shown, because
 * showEvent() decides from them which commands are enabled.
 */
#include "printing/layoutui/Uprint.h"

#include "printing/layoutui/UprtDB.h"

#include "cardfile/model/cardfile.h"
#include "components/grid/moxgrid.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "printing/layout/layoutstore.h"

#include "ui_Tfmprint.h"

#include <QMenu>

Tfmprint::Tfmprint(cardfile::CardFile &session, layout::LayoutStore &store, QWidget *parent)
    : QDialog(parent), ui(new Ui::Tfmprint), m_session(session), m_store(store)
{
    ui->setupUi(this);
    TMoxGrid *Grid = ui->Grid;
    Grid->setColCount(2);
    Grid->setFixedCols(0);
    Grid->setFixedRows(1);
    // One title row and one data row. The data row stays blank until ListLayouts() fills it, and
    // chosenRecNo() takes a blank number there as an empty list.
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
    Grid->OnDesignCell = [Grid](bool, int col, int row, QFont &, QColor &colour, TCellButtonType &) {
        if (col == 1 && row == Grid->Row() && row >= Grid->FixedRows())
            colour = QColor(0x99, 0xCC, 0xFF);
    };
    // The highlight depends on Row(), so the cells of the row just left must be painted again too,
    // not only those of the new one.
    Grid->OnClick = [Grid] { Grid->viewport()->update(); };
    Grid->OnDblClick = [this] { GridDblClick(); };
    Grid->OnKeyDown = [this](int &key, Qt::KeyboardModifiers shift) { GridKeyDown(key, shift); };

    connect(ui->BitBtn3, &QPushButton::clicked, this, [] { showHelp(6000); });
    connect(ui->SpeedButton1, &QPushButton::clicked, this, &Tfmprint::SpeedButton1Click);
    connect(ui->SpeedButton2, &QPushButton::clicked, this, &Tfmprint::SpeedButton2Click);
    connect(ui->SpeedButton3, &QPushButton::clicked, this, &Tfmprint::SpeedButton3Click);
    connect(ui->SpeedButton4, &QPushButton::clicked, this, &Tfmprint::SpeedButton4Click);
    connect(ui->SpeedButton5, &QPushButton::clicked, this, &Tfmprint::SpeedButton5Click);

    connect(ui->N1, &QAction::triggered, this, &Tfmprint::SpeedButton1Click);
    connect(ui->N2, &QAction::triggered, this, &Tfmprint::SpeedButton2Click);
    connect(ui->N3, &QAction::triggered, this, &Tfmprint::SpeedButton3Click);
    connect(ui->N5, &QAction::triggered, this, &Tfmprint::SpeedButton4Click);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(ui->N4);
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({ui->N1, ui->N2, ui->N3, ui->N5});
    connect(Grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(ui->Grid->mapToGlobal(pos)); });

    setProperty("HelpContext", 6000);
    installHelpKey(this);
    // Before "::" the compiler looks up only namespaces and types, so this finds the namespace ui
    // although a member of the same name is in scope.
    ui::fixSize(this);
}

Tfmprint::~Tfmprint()
{
    // The Ui object has no parent to delete it. The widgets it points to are children of the
    // dialog and go with it.
    delete ui;
}

layout::Owner Tfmprint::owner() const
{
    return layout::ownerOf(m_session.files().tablePath(), paths::programDir());
}

// The callbacks are tested here and not in the constructor, since they can only be assigned once
// the object exists.
void Tfmprint::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The designer exists only where the program has one.
    for (QPushButton *w : {ui->SpeedButton1, ui->SpeedButton2})
        w->setEnabled(bool(designer));
    ui->N1->setEnabled(bool(designer));
    ui->N2->setEnabled(bool(designer));
    // The copy asks its name through the program's input box.
    ui->SpeedButton4->setEnabled(bool(askName));
    ui->N5->setEnabled(bool(askName));
    ListLayouts();
    ui->Grid->setFocus();
}

// With no card file open, or no layouts for its owner, the grid keeps its cleared data row and
// chosenRecNo() gives 0.
void Tfmprint::ListLayouts()
{
    ui->Grid->ClearRows(1, 0, 2);
    QList<layout::LayoutEntry> list;
    if (m_session.isOpen())
        list = m_store.list(owner());
    if (list.isEmpty())
        return;
    ui->Grid->setRowCount(int(list.size()) + 1);
    for (int i = 0; i < list.size(); ++i) {
        // The number travels through the cell as a double, which holds every 32-bit value exactly,
        // so chosenRecNo() gets the same number back.
        ui->Grid->setCellFloat(0, i + 1, double(list[i].recNo));
        ui->Grid->setCellStr(1, i + 1, codec::fromCp949(list[i].title));
    }
    // The list may have become shorter, for example after a delete. With 4 layouts left RowCount
    // is 5, so a selection still on row 5 moves to row 4, the last layout.
    if (ui->Grid->Row() >= ui->Grid->RowCount())
        ui->Grid->setRow(ui->Grid->RowCount() - 1);
}

quint32 Tfmprint::chosenRecNo() const
{
    const int last = ui->Grid->RowCount() - 1;
    // The last row is tested because a filled list has a number in each data row, while the empty
    // one has just the blank row. The test also ensures last >= 1, which std::clamp needs for its
    // range.
    if (last < 1 || ui->Grid->Cells(0, last).trimmed().isEmpty())
        return 0;
    // A selection on the title row counts as the first layout: with 3 layouts, row 0 becomes 1 and
    // row 7 would become 3.
    const int row = std::clamp(ui->Grid->Row(), 1, last);
    return quint32(ui->Grid->CellFloat(0, row));
}

void Tfmprint::SpeedButton1Click()
{
    // Calling an empty std::function throws, so the slot checks again for itself and does not rely
    // on the button being disabled.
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
    // The list is read again even when the removal fails, so that it shows what the table holds.
    if (!m_store.remove(rec))
        ui::warning(this, m_store.lastError());
    ListLayouts();
}

void Tfmprint::SpeedButton4Click()
{
    const quint32 rec = chosenRecNo();
    if (rec == 0)
        return;
    QString name;
    // The width is given in bytes, not characters: a Hangul syllable takes two bytes in CP949, so
    // 40 bytes hold 20 of them. Cancelling ends here with nothing copied.
    if (!askName || !askName(QStringLiteral("양식명을 입력해주십시오.\r같은 양식을 하나 더 만듭니다. "), layout::kTitleWidth, &name))
        return;
    // The name field holds 40 bytes; a longer name is cut between characters.
    const QByteArray title = codec::truncateBytes(codec::toCp949(name), layout::kTitleWidth);
    if (m_store.copy(rec, title) == 0)
        ui::warning(this, m_store.lastError());
    ListLayouts();
}

void Tfmprint::SpeedButton5Click()
{
    // That window can rename, delete or reassign layouts of this card file too, so the list is
    // read again once exec() returns.
    TfmprtDB all(m_session, m_store, this);
    all.exec();
    ListLayouts();
    ui->Grid->setFocus();
}

void Tfmprint::GridDblClick()
{
    if (listEmpty())
        return;
    // Going through the button gives a double click the same effect as pressing it, including none
    // at all while it is disabled.
    ui->BitBtn1->click();
}

void Tfmprint::GridKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // Other modifier bits, such as the keypad one, are masked out, so Ctrl+Del on the keypad works
    // as well, while Ctrl+Shift+Del does not match.
    const Qt::KeyboardModifiers mods = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key == Qt::Key_Delete && mods == Qt::ControlModifier) {
        key = 0;
        SpeedButton3Click();
    }
}
