// Record display and entry: showing the current record, new, edit, save,
// cancel and delete, the memo tabs, pick lists and the record list.

#include "cardfile/mainwindow/Umain.h"

#include "cardfile/config/settings.h"
#include "cardfile/entry/inputscreen.h"
#include "cardfile/memo/Umemo.h"
#include "cardfile/model/editguard.h"
#include "components/dataset/recordlistmodel.h"
#include "components/input/entedit.h"
#include "components/picklist/picklistfile.h"
#include "components/picklist/popwindow.h"
#include "platform/codec.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include "ui_Tfmordalin.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>

namespace {

// The next (or previous) control of w's window that takes the focus by Tab.
void moveFocusFrom(QWidget *w, bool previous)
{
    QWidget *win = w->window();
    QWidget *next = w;
    for (int guard = 0; guard < 10000; ++guard) {
        next = previous ? next->previousInFocusChain() : next->nextInFocusChain();
        if (!next || next == w)
            return;
        if (next->window() == win && (next->focusPolicy() & Qt::TabFocus) && next->isVisible() &&
            next->isEnabled()) {
            next->setFocus(previous ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace

void Tfmordalin::setupRecordEntry()
{
    PopWindow1 = new TPopWindow(this);
    PopWindow1->setObjectName(QStringLiteral("PopWindow1"));
    PopWindow1->SelScrCaption = QStringLiteral("입력할 글을 선택하십시오.");
    PopWindow1->LstEditorCaption = QStringLiteral("입력할 글들을 미리 입력해두십시오.");
    PopWindow1->SelScrPos = moDown;
    PopWindow1->ListSorted = false;
    PopWindow1->notCanEdList = false;

    Screen = new entry::InputScreen(ui->panpanContents, this, this);
    connect(Screen, &entry::InputScreen::fieldChanged, this, &Tfmordalin::fieldChanged);
    connect(Screen, &entry::InputScreen::insertPressed, this, [this](TEnterEdit *e) {
        if (editPending())
            ShowPickList(e);
    });

    // The record list: a view over the session's rows, one per visible record.
    dataset::RecordListModel *recordList = m_session.recordList();
    QTableView *grid = ui->DBGrid1;
    grid->setModel(recordList);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(grid->font()).height() + 4);
    grid->verticalHeader()->hide();
    {
        // Hidden while a password is asked; the button row above keeps its place.
        QSizePolicy sp = grid->sizePolicy();
        sp.setRetainSizeWhenHidden(true);
        grid->setSizePolicy(sp);
    }
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->installEventFilter(this);
    connect(recordList, &QAbstractItemModel::modelReset, this, [this] {
        // Columns as wide as their fields, within reason.
        QTableView *g = ui->DBGrid1;
        const int charWidth = QFontMetrics(g->font()).horizontalAdvance(QLatin1Char('0'));
        for (int c = 0; c < m_session.recordList()->columnCount(); ++c)
            g->setColumnWidth(c, qBound(4, m_session.listColumnWidth(c), 30) * charWidth + 8);
        followTableRow();
    });
    connect(recordList, &dataset::RecordListModel::currentRowChanged, this, [this] { followTableRow(); });
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (m_followingTable || !current.isValid() || !tableOpen() || editPending())
            return;
        const quint32 recno = m_session.recNoAtListRow(current.row());
        if (recno && recno != m_session.recNo() && !m_session.go(recno))
            ui::warning(this, m_session.lastError());
    });

    connect(Timer1, &QTimer::timeout, this, &Tfmordalin::Timer1Timer);
    connect(popTimer, &QTimer::timeout, this, &Tfmordalin::popTimerTimer);
    connect(memoTabs, &QTabBar::currentChanged, this, &Tfmordalin::memoTabsClick);
    connect(TabSet1, &QTabBar::currentChanged, this, &Tfmordalin::TabSet1Click);
    connect(MemoEditor->RichEdit1->document(), &QTextDocument::contentsChanged, this, [this] {
        if (m_session.mode() == cardfile::EditMode::Browsing && MemoEditor->userChanged())
            typingStartsEntry();
    });
    MemoEditor->RichEdit1->installEventFilter(this);
    MemoEditor->PlusMemo1->installEventFilter(this);

    using S = UiState;
    m_commands.declare({
        {ui->mnOpen, [this] { SpeedButton1Click(); }, S::Normal | S::Closed},
        {ui->SpeedButton1, [this] { SpeedButton1Click(); }, S::Normal | S::Closed},
        {ui->mnNewdb, [this] { newdbbtnClick(); }, S::Normal, Access::Writes},
        {ui->newdbbtn, [this] { newdbbtnClick(); }, S::Normal, Access::Writes},
        {ui->mnEditdb, [this] { editdbbtnClick(); }, S::Normal, Access::Writes},
        {ui->editdbbtn, [this] { editdbbtnClick(); }, S::Normal, Access::Writes},
        {ui->mnDeldb, [this] { deldbbtnClick(); }, S::Normal, Access::Writes},
        {ui->deldbbtn, [this] { deldbbtnClick(); }, S::Normal, Access::Writes},
        {ui->mnSavedb, [this] { savedbbtnClick(); }, S::Normal | S::Input, Access::Writes},
        {ui->mnCanceldb, [this] { canceldbbtnClick(); }, S::Normal | S::Input},
        {ui->mnZipcode, [this] { mnZipcodeClick(); }, S::Normal | S::Input, Access::Writes},
    });
}

QFont Tfmordalin::memoFont() const
{
    return m_settings->sampleFont(2);
}

QColor Tfmordalin::memoColour() const
{
    return m_settings->sampleColor(2);
}

// ---- Record display -------------------------------------------------------------

void Tfmordalin::Timer1Timer()
{
    Timer1->stop();
    const std::optional<QByteArray> saved = std::exchange(m_savedMemo, std::nullopt);
    // A pending edit keeps what was typed: nothing refills the controls
    // until it is saved or cancelled.
    if (!tableOpen() || editPending())
        return;
    m_session.setMode(cardfile::EditMode::Moving);
    // The designer stays on over a record shown under it.
    SetUIState(designing() ? UiState::Designer : UiState::Normal);
    QString failure;
    const QStringList values = m_session.texts();
    if (m_session.readFailed())
        failure = m_session.lastError();
    Screen->setValues(values);
    if (m_session.recordCount() < 50)
        m_session.recount();
    ui->labnum->setText(QString::number(m_session.recordCount()));

    const int memoIndex = CurMemo - 1;
    QByteArray memo;
    if (memoIndex >= 0 && memoIndex < m_session.memoFields().size()) {
        memo = saved && m_savedMemoRecord == m_session.recNo() ? *saved : m_session.memo(memoIndex);
        if (m_session.readFailed() && failure.isEmpty())
            failure = m_session.lastError();
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (rtfPageShown()) {
        m_memoShownFont = memoFont();
        m_memoShownColour = memoColour();
        MemoEditor->showMemo(memo, m_memoShownFont, m_memoShownColour, m_session.defLeft());
        ui->mnRedo->setEnabled(false);
    } else {
        MemoEditor->showInViewer(memo);
    }
    QGuiApplication::restoreOverrideCursor();
    m_session.setMode(cardfile::EditMode::Browsing);
    if (!failure.isEmpty())
        ui::warning(this, failure);

    // The record list counts its rows only once the record is on screen.
    if (!m_session.recordListAttached())
        QTimer::singleShot(0, this, &Tfmordalin::showRecordList);
    else
        followTableRow();
}

void Tfmordalin::showAfterWholeFileCommand()
{
    ui->labnum->setText(QString::number(m_session.recordCount()));
    if (!tableOpen())
        return;
    if (!m_session.hasRecord() && !m_session.first())
        ui::warning(this, m_session.lastError());
    Timer1Timer();
}

void Tfmordalin::showRecordList()
{
    m_session.attachRecordList();
}

void Tfmordalin::followTableRow()
{
    if (!m_session.recordListAttached() || !tableOpen())
        return;
    const int row = m_session.currentListRow();
    QTableView *g = ui->DBGrid1;
    m_followingTable = true;
    if (row < 0) {
        g->selectionModel()->clearSelection();
    } else {
        const QModelIndex idx = m_session.recordList()->index(row, qMax(0, g->currentIndex().column()));
        g->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        g->scrollTo(idx);
    }
    m_followingTable = false;
}

// ---- New, edit, save, cancel, delete --------------------------------------------

void Tfmordalin::showEditPanel()
{
    ui->DBGrid1->setEnabled(false);
    // The banner takes its place above the record list, which gives way.
    panEditdb->show();
}

void Tfmordalin::hideEditPanel()
{
    ui->DBGrid1->setEnabled(true);
    panEditdb->hide();
}

QString Tfmordalin::whyNoNewRecord() const
{
    if (!tableOpen())
        return QStringLiteral("열려 있는 파일이 없습니다.\r먼저 파일을 여십시오.");
    if (editPending())
        return cardfile::editPendingMessage() + QStringLiteral("\r새 데이타를 입력하려면 먼저 [저장/취소]하십시오.");
    if (designing())
        return QStringLiteral("입력 화면을 꾸미는 중입니다.\r새 데이타를 입력하려면 먼저 [화면 수정 완료]를 누르십시오.");
    // Nothing is entered into a card file open read-only.
    if (m_session.isReadOnly())
        return QStringLiteral("읽기 전용으로 연 카드화일이라 새 데이타를 입력할 수 없습니다.\r") + m_session.readOnlyNotice();
    return QString();
}

void Tfmordalin::newdbbtnClick()
{
    if (const QString why = whyNoNewRecord(); !why.isEmpty()) {
        ui::information(this, why.trimmed());
        return;
    }
    Timer1->stop();
    m_pickEntered = nullptr; // the first field is entered anew
    m_session.beginAdd();
    TabSet1->setCurrentIndex(0);
    SetUIState(UiState::Input);
    showEditPanel();
    Screen->clearValues();
    MemoEditor->clearForNew(m_settings->rtfDefault(), memoFont(), memoColour());
    Screen->focusFirst();
}

void Tfmordalin::editdbbtnClick()
{
    // Only a record that is there is edited: 수정 never makes a new one.
    if (m_session.hasRecord())
        beginEntry(false);
}

void Tfmordalin::typingStartsEntry()
{
    // Typing edits the record shown; only in a card file without records
    // does it start a new one. What was typed stays in the control.
    if (m_session.hasRecord()) {
        beginEntry(false);
    } else if (m_session.isEmpty()) {
        beginEntry(true);
    } else {
        // No record is shown although the card file has some: what was
        // typed belongs to none of them and is dropped, never appended.
        Timer1Timer();
    }
}

void Tfmordalin::beginEntry(bool add)
{
    // Nothing is entered into a card file open read-only.
    if (editPending() || !tableOpen() || designing() || m_session.isReadOnly())
        return;
    // The control that had the focus keeps it only when it is one of the
    // record's: a field or the memo. Keys typed next never go to the memo
    // tool bar, the record list or wherever a closed box left the focus.
    QWidget *focused = focusWidget();
    if (focused && Screen->control(entry::InputScreen::fieldOf(focused)) != focused &&
        focused != MemoEditor->RichEdit1)
        focused = nullptr;
    Timer1->stop();
    if (add)
        m_session.beginAdd();
    else
        m_session.beginEdit();
    if (!editPending())
        return;
    if (TabSet1->currentIndex() != 0) {
        // The memo was shown in the viewer only: it is loaded for editing.
        QByteArray memo;
        if (m_session.mode() == cardfile::EditMode::Editing)
            memo = m_session.memo(CurMemo - 1);
        {
            const QSignalBlocker blockTabs(TabSet1);
            TabSet1->setCurrentIndex(0);
            MemoEditor->Notebook1->setCurrentIndex(0);
        }
        const QSignalBlocker blockDoc(MemoEditor->RichEdit1->document());
        MemoEditor->showMemo(memo, memoFont(), memoColour(), m_session.defLeft());
    }
    SetUIState(UiState::Input);
    showEditPanel();
    if (focused && focused->isEnabled() && focused->isVisible())
        focused->setFocus();
    else if (!Screen->focusFirst())
        MemoEditor->RichEdit1->setFocus(); // a card file of memo fields only
}

bool Tfmordalin::savedbbtnClick()
{
    if (!editPending() || !tableOpen())
        return false;
    if (m_settings->saveConfirm() &&
        !ui::question(this, QStringLiteral("입력된 (추가/수정분) 데이타를 저장하시겠습니까?")))
        return false;

    // The memo is written only when it changed, and only when there is one.
    // A long one is put together and written away from the window.
    std::optional<QByteArray> memo;
    const int memoIndex = CurMemo - 1;
    bool saved;
    if (memoIndex >= 0 && memoIndex < m_session.memoFields().size() && MemoEditor->memoChanged()) {
        qsizetype size = 0;
        const auto make = MemoEditor->storedMemoMaker(&size);
        QByteArray made;
        // A long memo's save holds the user's input until it ends (and drops
        // the clicks made meanwhile): the pointer says so.
        const bool longMemo = size >= cardfile::CardFile::MemoAheadBytes;
        if (longMemo)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        saved = m_session.save(Screen->values(), make, size, memoIndex, &made);
        if (longMemo)
            QGuiApplication::restoreOverrideCursor();
        if (saved) {
            MemoEditor->memoStored(made);
            memo = std::move(made);
        }
    } else {
        saved = m_session.save(Screen->values(), std::nullopt, memoIndex);
    }
    if (!saved) {
        // The edit stays pending, in its own mode, with what was typed on
        // screen; nothing was written.
        ui::warning(this, m_session.lastError() +
                              QStringLiteral("\r\r입력한 내용은 화면에 남아 있습니다. 다시 저장하거나 취소하십시오."));
        return false;
    }
    hideEditPanel();
    SetUIState(UiState::Normal);
    m_savedMemo = std::move(memo);
    m_savedMemoRecord = m_session.recNo();
    Timer1Timer();
    return true;
}

void Tfmordalin::canceldbbtnClick()
{
    if (!editPending())
        return;
    if (m_settings->saveConfirm() &&
        !ui::question(this, QStringLiteral("입력된 (추가/수정분) 데이타를 저장하지 않고 버리시겠습니까?")))
        return;
    m_session.cancel();
    hideEditPanel();
    SetUIState(tableOpen() ? UiState::Normal : UiState::Closed);
    Timer1Timer();
}

void Tfmordalin::deldbbtnClick()
{
    if (!tableOpen() || designing())
        return;
    if (editPending()) {
        ui::information(this, QStringLiteral("데이타를 수정/추가하는 중입니다.\r현재 데이타를 삭제하려면\r"
                                             "일단 [저장/취소]하신 후에 삭제하십시오."));
        return;
    }
    if (!m_session.hasRecord())
        return;
    if (!ui::question(this, QStringLiteral("현재 데이타를 삭제하시겠습니까?")))
        return;
    if (!m_session.deleteCurrent())
        ui::warning(this, m_session.lastError());
    ui->labnum->setText(QString::number(m_session.recordCount()));
}

// ---- Memo tabs and pages ----------------------------------------------------------

void Tfmordalin::memoTabsClick(int index)
{
    if (!tableOpen() || index < 0)
        return;
    if (editPending()) {
        switch (ui::questionYesNoCancel(this, QStringLiteral("현재 ") + cardfile::editPendingMessage() + QStringLiteral("\r이웃 메모필드를 전환하려면 먼저 \r"
                                                              "작업중인 데이타를 저장해야 합니다.\r\r저장하시겠습니까?"))) {
        case ui::Answer::Cancel: {
            const QSignalBlocker b(memoTabs);
            memoTabs->setCurrentIndex(CurMemo - 1);
            return;
        }
        case ui::Answer::Yes:
            if (!savedbbtnClick() && editPending()) {
                const QSignalBlocker b(memoTabs);
                memoTabs->setCurrentIndex(CurMemo - 1);
                return;
            }
            break;
        case ui::Answer::No:
            canceldbbtnClick();
            if (editPending()) {
                const QSignalBlocker b(memoTabs);
                memoTabs->setCurrentIndex(CurMemo - 1);
                return;
            }
            break;
        }
    }
    CurMemo = index + 1;
    Timer1Timer();
}

void Tfmordalin::TabSet1Click(int index)
{
    MemoEditor->Notebook1->setCurrentIndex(index);
    if (tableOpen() && !editPending() && m_session.mode() != cardfile::EditMode::Opening)
        Timer1Timer();
}

// ---- Typing, focus keys and pick lists --------------------------------------------

void Tfmordalin::fieldChanged()
{
    if (m_session.mode() == cardfile::EditMode::Browsing)
        typingStartsEntry();
}

void Tfmordalin::popTimerTimer()
{
    popTimer->stop();
    QWidget *control = PickControl;
    if (!control || !editPending() || m_session.path().isEmpty())
        return;
    const int tag = entry::InputScreen::fieldOf(control);
    if (tag < 1 || tag > Screen->FieldCount)
        return;
    const IniFile file(m_session.files().pickListPath());
    if (picklist::entryCount(file, m_session.textFields().at(tag - 1).name) > 0)
        ShowPickList(control);
}

void Tfmordalin::ShowPickList(QWidget *control)
{
    if (!control || m_session.path().isEmpty())
        return;
    const int tag = entry::InputScreen::fieldOf(control);
    if (tag < 1 || tag > Screen->FieldCount)
        return;
    PopWindow1->IniFileName = m_session.files().pickListPath();
    PopWindow1->Execute(control, m_session.textFields().at(tag - 1).name);
    if (!PopWindow1->RetVal.isEmpty())
        entry::InputScreen::setFieldText(control, PopWindow1->RetVal);
    m_noPickOnEnter = true;
    control->setFocus();
    m_noPickOnEnter = false;
}

bool Tfmordalin::fieldEvent(QObject *o, QEvent *e)
{
    auto *w = qobject_cast<QWidget *>(o);
    if (!w)
        return false;
    if (o == ui->DBGrid1) {
        if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
                deldbbtnClick();
                return true;
            }
        }
        return false;
    }
    if ((e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) && qobject_cast<TEnterEdit *>(o)) {
        // The focus coming back when the chooser (or any other window)
        // closes is no new entry into the field: the list is offered once
        // each time the user enters the field.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(e)->reason();
        const bool windowSwitch = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        if (e->type() == QEvent::FocusOut) {
            if (!windowSwitch && m_pickEntered == w)
                m_pickEntered = nullptr;
            return false;
        }
        if (windowSwitch || m_pickEntered == w)
            return false;
        m_pickEntered = w;
        if (!m_noPickOnEnter && editPending() && static_cast<TEnterEdit *>(o)->text().isEmpty()) {
            PickControl = w;
            popTimer->start();
        }
        return false;
    }
    if (e->type() != QEvent::KeyPress)
        return false;
    auto *k = static_cast<QKeyEvent *>(e);
    if (k->modifiers() & Qt::ShiftModifier)
        return false;
    QTextEdit *rich = MemoEditor->RichEdit1;
    if (o == rich) {
        if (k->key() == Qt::Key_Up && rich->textCursor().block() == rich->document()->firstBlock()) {
            QTextCursor c = rich->textCursor();
            if (c.block().layout() && c.block().layout()->lineForTextPosition(c.positionInBlock()).lineNumber() <= 0) {
                moveFocusFrom(w, true);
                return true;
            }
        }
        return false;
    }
    if (o == MemoEditor->PlusMemo1) {
        if (k->key() == Qt::Key_Up && MemoEditor->PlusMemo1->textCursor().position() == 0) {
            moveFocusFrom(w, true);
            return true;
        }
        return false;
    }
    if (auto *m = qobject_cast<QPlainTextEdit *>(o); m && entry::InputScreen::fieldOf(m) > 0) {
        // The lines shown count, not the paragraphs: a long value wraps.
        const QTextCursor c = m->textCursor();
        const QTextLayout *layout = c.block().layout();
        const QTextLine line = layout ? layout->lineForTextPosition(c.positionInBlock()) : QTextLine();
        const bool firstLine = !line.isValid() || line.lineNumber() == 0;
        const bool lastLine = !line.isValid() || line.lineNumber() == layout->lineCount() - 1;
        if (k->key() == Qt::Key_Down && c.blockNumber() == m->document()->blockCount() - 1 && lastLine) {
            moveFocusFrom(w, false);
            return true;
        }
        if (k->key() == Qt::Key_Up && c.blockNumber() == 0 && firstLine) {
            moveFocusFrom(w, true);
            return true;
        }
    }
    return false;
}
