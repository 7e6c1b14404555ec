/*
 * Modal dialog that shows the entries of one pick-list section in a grid and lets the user take
 * one or open the list editor. The caller fills in the public fields first and then calls
 * LoadList, which reads the file, fills the grid and selects a starting row. OK, a double click
 * and Enter all end in accept, after which selectedText gives the result. When the editor reports
 * a save, LoadList runs again on the same fields.
 */
#include "components/picklist/hpopwindow.h"

#include "components/picklist/hpoplist.h"
#include "components/picklist/picklistfile.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/ini.h"
#include "ui_TfmHpopwindow.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>

TfmHpopwindow::TfmHpopwindow(QWidget *parent) : QDialog(parent), ui(new Ui::TfmHpopwindow)
{
    ui->setupUi(this);
    setProperty("HelpContext", 200);
    installHelpKey(this);
    setFixedSize(size());
    QFont f(QStringLiteral("굴림체"));
    f.setPixelSize(13);
    ui->selGrid->setFont(f);
    ui->selGrid->setColumnWidth(0, 262);
    ui->selGrid->installEventFilter(this);

    // A child of the dialog outside its layout, so that it can lie over the grid; resizeEvent has
    // to place it by hand.
    panHint = new QFrame(this);
    // A child widget does not paint its Window colour by itself; without this the grid would show
    // through the hint.
    panHint->setAutoFillBackground(true);
    QPalette pal = panHint->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    panHint->setPalette(pal);
    panHint->setFrameShape(QFrame::Box);
    Label1 = new QLabel(QStringLiteral("선택할 예약단어(글,문장)들이 없습니다.\n\n아래의 [리스트작성] 단추를 클릭하여\n"
                                       "선택할 수 있는 예약단어들을 \n입력해두시면 입력작업이 편리해집니다."),
                        panHint);
    Label1->setWordWrap(true);
    auto *l = new QVBoxLayout(panHint);
    l->addWidget(Label1);
    panHint->hide();

    connect(ui->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->Button1, &QPushButton::clicked, this, &TfmHpopwindow::Button1Click);
    connect(ui->selGrid, &QTableWidget::cellDoubleClicked, this, &TfmHpopwindow::selGridDblClick);
}

TfmHpopwindow::~TfmHpopwindow()
{
    delete ui;
}

void TfmHpopwindow::setButtonsOnTop(bool top)
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    // Taken out first, so that the insert index counts only the items that remain.
    layout->removeWidget(ui->Panel1);
    layout->insertWidget(top ? 0 : 1, ui->Panel1);
}

void TfmHpopwindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const QRect g = ui->selGrid->geometry();
    panHint->setGeometry(g.adjusted(12, 12, -12, -12));
}

void TfmHpopwindow::LoadList()
{
    ui->Button1->setEnabled(editAllowed);
    // An empty list still gets one blank row, so row 0 can be selected and selectedText returns an
    // empty string.
    ui->selGrid->setRowCount(1);
    ui->selGrid->setItem(0, 0, new QTableWidgetItem(QString()));
    IniFile file(fileName);
    const QList<QByteArray> items = picklist::entries(file, section);
    panHint->setVisible(items.isEmpty());
    if (!items.isEmpty()) {
        ui->selGrid->setRowCount(int(items.size()));
        for (int i = 0; i < items.size(); ++i)
            ui->selGrid->setItem(i, 0, new QTableWidgetItem(codec::fromCp949(items.at(i))));
    }
    int row = 0;
    if (sorted && !curText.isEmpty()) {
        // The first entry that begins with the field's text, compared as bytes.
        const QByteArray prefix = codec::toCp949(curText);
        for (int i = 0; i < items.size(); ++i)
            if (items.at(i).startsWith(prefix)) {
                // Stops at the first match, so among duplicates the topmost is selected; without a
                // match row 0 stays.
                row = i;
                break;
            }
    }
    ui->selGrid->setCurrentCell(row, 0);
    ui->selGrid->selectRow(row);
    if (sorted) {
        const int rows = ui->selGrid->rowCount();
        const int rh = std::max(1, ui->selGrid->verticalHeader()->defaultSectionSize());
        const int visible = std::max(1, ui->selGrid->viewport()->height() / rh);
        int top;
        // With 10 rows and 4 visible, row 3 leaves the top at 0, row 5 becomes the top itself, and
        // row 8 gives top 6, the last full page.
        if (row < visible)
            top = 0;
        else if (row < rows - visible)
            top = row;
        else
            top = std::max(0, rows - visible);
        ui->selGrid->scrollToItem(ui->selGrid->item(top, 0), QAbstractItemView::PositionAtTop);
    }
}

QString TfmHpopwindow::selectedText() const
{
    const int row = ui->selGrid->currentRow();
    const QTableWidgetItem *item = row >= 0 ? ui->selGrid->item(row, 0) : nullptr;
    return item ? item->text() : QString();
}

bool TfmHpopwindow::hintVisible() const
{
    // isHidden rather than isVisible: the latter is also false while the dialog itself is not yet
    // shown.
    return !panHint->isHidden();
}

void TfmHpopwindow::Button1Click()
{
    // Needed besides the disabled button, because the Insert key calls this slot directly.
    if (!editAllowed)
        return;
    TfmHpopList editor(this);
    editor.section = section;
    editor.fileName = fileName;
    editor.sorted = sorted;
    if (!editorCaption.isEmpty())
        editor.setWindowTitle(editorCaption);
    if (!editor.LoadLines())
        return;
    editor.saved = false;
    editor.move(pos() + QPoint(20, 20));
    editor.exec();
    if (editor.saved)
        LoadList();
    // Back in the list, so that Enter picks an entry instead of opening the editor again.
    ui->selGrid->setFocus();
}

void TfmHpopwindow::selGridDblClick()
{
    ui->BitBtn1->click();
}

bool TfmHpopwindow::eventFilter(QObject *watched, QEvent *event)
{
    // The grid has the focus and would otherwise handle these keys itself; returning true keeps
    // them from reaching it.
    if (watched == ui->selGrid && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        switch (k->key()) {
        case Qt::Key_Insert:
            Button1Click();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            accept();
            return true;
        case Qt::Key_Escape:
            reject();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
