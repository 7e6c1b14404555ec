/*
 * Lists the text fields of the open card file as grid rows and hands the edited names to
 * saveKornames() in one call. Row 0 is the title, so field i stands in row i + 1; the filling
 * loop, names() and the jump to a refused name all rely on that offset. The dialog is accepted
 * only after the save has succeeded.
 */
#include "cardfile/designer/Ukorname.h"

#include "ui_Tfmkorname.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/screenlayout.h"
#include "components/grid/moxgrid.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/ui.h"

#include <QScrollBar>

#include <algorithm>

Tfmkorname::Tfmkorname(cardfile::CardFile &session, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::Tfmkorname>()), m_session(session)
{
    ui->setupUi(this);
    TMoxGrid *grid = ui->kornamegrid;
    setProperty("HelpContext", 1000);
    installHelpKey(this);
    const QList<cardfile::TextField> &fields = session.textFields();
    grid->setColCount(2);
    grid->setFixedCols(0);
    grid->setFixedRows(1);
    grid->setRowCount(int(fields.size()) + 1);
    grid->setDefaultRowHeight(20);
    grid->setOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goEditing);
    grid->setColWidths(0, 87);
    grid->setColWidths(1, 128);
    TMoxColumnItem &eng = grid->Columns(0);
    eng.setTitleCaption(QStringLiteral("영문명"));
    eng.setTitleAlignment(TAlignment::taCenter);
    // The engine name is there to read only; the grey background sets it apart from the column
    // that can be edited.
    eng.setCellAllow(false);
    eng.setCellColor(QColor(0xE0, 0xE0, 0xE0));
    TMoxColumnItem &kor = grid->Columns(1);
    kor.setTitleCaption(QStringLiteral("한글명"));
    kor.setTitleAlignment(TAlignment::taCenter);
    kor.setCellEditType(TEditType::etString);
    kor.setCellEditLimit(cardfile::kMaxKornameBytes);
    kor.setCellInputMode(ui::InputMode::Korean);
    for (int i = 0; i < fields.size(); ++i) {
        grid->setCellStr(0, i + 1, QString::fromLatin1(fields[i].name));
        grid->setCellStr(1, i + 1, codec::fromCp949(fields[i].label));
    }

    // Both columns stay in view beside the vertical scroll bar that many
    // fields bring: a narrower grid scrolls 영문명 away while a name is
    // edited.
    int columns = 0;
    for (int c = 0; c < grid->ColCount(); ++c)
        columns += grid->ColWidths(c) + grid->GridLineWidth();
    const QMargins margins = layout()->contentsMargins();
    const int width = margins.left() + 2 * grid->frameWidth() + columns + grid->verticalScrollBar()->sizeHint().width()
                    + margins.right();
    // The cells alone take 87 + 128 = 215; lines, frame, margins and scroll bar come on top. When
    // these need more than 238 the dialog grows instead of hiding part of a column.
    setFixedSize(std::max(238, width), 335);

    // Without text fields the grid has just its title row, and there is no row 1 to make current.
    if (!fields.isEmpty()) {
        grid->setRow(1);
        grid->setCol(1);
    }
    grid->setFocus();

    connect(ui->SpeedButton1, &QPushButton::clicked, this, &Tfmkorname::SpeedButton1Click);
    connect(ui->SpeedButton2, &QPushButton::clicked, this, &Tfmkorname::SpeedButton2Click);
}

Tfmkorname::~Tfmkorname() = default;

QStringList Tfmkorname::names() const
{
    QStringList list;
    // Starts below the title row, so the list has the order of textFields().
    for (int r = 1; r < ui->kornamegrid->RowCount(); ++r)
        list << ui->kornamegrid->CellStr(1, r);
    return list;
}

void Tfmkorname::SpeedButton1Click()
{
    TMoxGrid *grid = ui->kornamegrid;
    // The cell editor is closed before names() reads the cells, so that no cell is still in edit
    // during the check.
    grid->HideEditor();
    QString error;
    cardfile::KornameCheck check;
    if (!cardfile::saveKornames(m_session, names(), &error, &check)) {
        // check.row counts fields from 0, so 2 leads to grid row 3. When it is negative the
        // current cell stays and only the message is shown.
        if (check.row >= 0) {
            grid->setRow(check.row + 1);
            grid->setCol(1);
            grid->setFocus();
        }
        ui::information(this, error);
        // The dialog stays open with the typed names, so the user can correct them and try again.
        return;
    }
    accept();
}

void Tfmkorname::SpeedButton2Click()
{
    reject();
}
