// Record display and entry: showing the current record, new, edit, save,
// cancel and delete, the memo tabs, pick lists and the record list.

#include "cardfile/mainwindow/Umain.h"

#include "cardfile/config/Uconfig.h"
#include "cardfile/mainwindow/engineerror.h"
#include "components/dataset/recordlistmodel.h"
#include "components/input/entedit.h"
#include "components/picklist/picklistfile.h"
#include "components/picklist/popwindow.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/rtf/rtf.h"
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
#include <QTimer>

namespace {

const QString stNormal = QStringLiteral("정상");
const QString stInput = QStringLiteral("DB입력");

QString fromBytes(const std::string &b)
{
    return codec::fromCp949(QByteArray(b.data(), qsizetype(b.size())));
}

// Stored text uses CR LF between lines; the controls use LF.
QString storedToShown(QString t)
{
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

QByteArray shownToStored(QString t)
{
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return codec::toCp949(t);
}

// Plain memo text ends at its first zero byte (copies end with one).
QByteArray untilZero(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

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

    // The record list: a view over the open table, one row per visible record.
    recordList = new dataset::RecordListModel(nullptr, this);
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
        for (int c = 0; c < recordList->columnCount(); ++c) {
            int w = 10;
            if (engine::Table *t = recordList->table(); t && t->IsOpen()) {
                const std::string name = t->FieldName(recordList->fieldAt(c));
                w = qMax(t->FieldWidth(name), int(t->DisplayLabel(name).size()));
            }
            g->setColumnWidth(c, qBound(4, w, 30) * charWidth + 8);
        }
        followTableRow();
    });
    connect(recordList, &dataset::RecordListModel::currentRowChanged, this, [this] { followTableRow(); });
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (m_followingTable || !current.isValid() || !tableOpen() || editPending())
                    return;
                const quint32 recno = recordList->recNoAt(current.row());
                if (recno && recno != Table1->RecNo()) {
                    try {
                        Table1->Go(recno);
                    } catch (const engine::Error &e) {
                        ui::warning(this, engineErrorText(e));
                    }
                }
            });

    connect(Timer1, &QTimer::timeout, this, &Tfmordalin::Timer1Timer);
    connect(popTimer, &QTimer::timeout, this, &Tfmordalin::popTimerTimer);
    connect(memoTabs, &QTabBar::currentChanged, this, &Tfmordalin::memoTabsClick);
    connect(TabSet1, &QTabBar::currentChanged, this, &Tfmordalin::TabSet1Click);
    connect(ui->RichEdit1->document(), &QTextDocument::contentsChanged, this, [this] {
        if (Mode == QStringLiteral("보기") && ui->RichEdit1->document()->isModified())
            editdbbtnClick();
    });
    ui->RichEdit1->installEventFilter(this);
    ui->PlusMemo1->installEventFilter(this);

    connect(ui->mnOpen, &QAction::triggered, this, &Tfmordalin::SpeedButton1Click);
    connect(ui->SpeedButton1, &QToolButton::clicked, this, &Tfmordalin::SpeedButton1Click);
    connect(ui->mnNewdb, &QAction::triggered, this, &Tfmordalin::newdbbtnClick);
    connect(ui->newdbbtn, &QToolButton::clicked, this, &Tfmordalin::newdbbtnClick);
    connect(ui->mnEditdb, &QAction::triggered, this, &Tfmordalin::editdbbtnClick);
    connect(ui->editdbbtn, &QToolButton::clicked, this, &Tfmordalin::editdbbtnClick);
    connect(ui->mnDeldb, &QAction::triggered, this, &Tfmordalin::deldbbtnClick);
    connect(ui->deldbbtn, &QToolButton::clicked, this, &Tfmordalin::deldbbtnClick);
    connect(ui->mnSavedb, &QAction::triggered, this, [this] { savedbbtnClick(); });
    connect(ui->mnCanceldb, &QAction::triggered, this, [this] { canceldbbtnClick(); });
    for (QObject *o : std::initializer_list<QObject *>{ui->mnOpen, ui->SpeedButton1, ui->mnNewdb, ui->newdbbtn,
                                                       ui->mnEditdb, ui->editdbbtn, ui->mnDeldb, ui->deldbbtn,
                                                       ui->mnSavedb, ui->mnCanceldb})
        markReady(o);
}

// ---- Record display -------------------------------------------------------------

void Tfmordalin::Timer1Timer()
{
    Timer1->stop();
    if (!tableOpen())
        return;
    Mode = QStringLiteral("이동");
    SetUIState(stNormal);
    try {
        for (int i = 1; i <= FieldCount; ++i) {
            const QString value = fromBytes(Table1->GetTrimString(FieldNames[i].toStdString()));
            if (TEnterEdit *e = FieldEdits[i]) {
                e->setText(value);
                e->setModified(false);
            } else if (QPlainTextEdit *m = FieldMemos[i]) {
                m->setPlainText(storedToShown(value));
                m->document()->setModified(false);
            }
        }
        if (RecordCount < 50)
            RecordCount = int(Table1->Count());
        ui->labnum->setText(QString::number(RecordCount));

        // The memo menus serve the rich-text page only.
        const bool rtfPage = ui->Notebook1->currentIndex() == 0;
        for (QAction *a : ui->mnMemo->actions())
            if (!a->isSeparator())
                setItem(a, rtfPage);
        for (QAction *a : {ui->N33, ui->mnPreview, ui->mnPreset})
            setItem(a, rtfPage);

        QByteArray memo;
        if (MemoCount >= CurMemo && MemoKinds[CurMemo] >= 1) {
            const std::string m = Table1->GetBlob(MemoFields[CurMemo].toStdString());
            memo = QByteArray(m.data(), qsizetype(m.size()));
        }
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        if (rtfPage) {
            showMemo(memo);
            MemoIsRtf = rtf::isRtf(memo) ? 1 : 0;
            emit memoStorageChanged();
            ui->mnRedo->setEnabled(false);
        } else {
            ui->RichEdit1->clear();
            ui->PlusMemo1->setPlainText(storedToShown(codec::fromCp949(untilZero(rtf::isRtf(memo) ? rtf::plainText(memo) : memo))));
        }
        QGuiApplication::restoreOverrideCursor();
    } catch (const engine::Error &e) {
        if (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        ui::warning(this, QStringLiteral("데이타를 읽을 수 없습니다.\r") + engineErrorText(e));
    }
    Mode = QStringLiteral("보기");

    // The record list counts its rows only once the record is on screen.
    if (!recordList->table())
        QTimer::singleShot(0, this, &Tfmordalin::showRecordList);
    else
        followTableRow();
}

void Tfmordalin::showMemo(const QByteArray &memo)
{
    QTextEdit *edit = ui->RichEdit1;
    QTextDocument *doc = edit->document();
    edit->clear();

    QTextCharFormat typing;
    int indent = 0;
    if (fmconfig) {
        const QFont f = fmconfig->sampleFont(2);
        typing.setFont(f);
        typing.setForeground(fmconfig->sampleColor(2));
        indent = int(f.pointSizeF() * DefLeft * 0.52);
    }
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignLeft);
    block.setLeftMargin(indent * edit->logicalDpiX() / 72.0);

    if (rtf::isRtf(memo)) {
        QString error;
        rtf::readRtf(memo, doc, &error);
    } else {
        const QByteArray plain = untilZero(memo);
        QTextCursor c(doc);
        c.setBlockFormat(block);
        c.setBlockCharFormat(typing);
        c.insertText(storedToShown(codec::fromCp949(plain)), typing);
    }
    edit->moveCursor(QTextCursor::Start);
    // A formatted memo keeps the format of its first character at the caret;
    // the settings' memo font is for plain and empty memos.
    if (!rtf::isRtf(memo) || doc->isEmpty())
        edit->setCurrentCharFormat(typing);
    doc->setModified(false);
    doc->clearUndoRedoStacks();
}

QByteArray Tfmordalin::memoBytes()
{
    QTextDocument *doc = ui->RichEdit1->document();
    if (MemoIsRtf == 1)
        return rtf::writeRtf(doc);
    bool ok = true;
    QString t = doc->toPlainText();
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    t.replace(QChar::LineSeparator, QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray bytes = codec::toCp949(t, &ok);
    if (ok)
        return bytes;
    // A character plain CP949 text cannot hold is kept by storing the memo as RTF.
    MemoIsRtf = 1;
    emit memoStorageChanged();
    return rtf::writeRtf(doc);
}

void Tfmordalin::showRecordList()
{
    if (tableOpen() && !recordList->table())
        recordList->setTable(Table1.get());
}

void Tfmordalin::followTableRow()
{
    if (!recordList->table() || !tableOpen())
        return;
    const int row = Table1->Eof() ? -1 : recordList->rowOf(Table1->RecNo());
    QTableView *g = ui->DBGrid1;
    m_followingTable = true;
    if (row < 0) {
        g->selectionModel()->clearSelection();
    } else {
        const QModelIndex idx = recordList->index(row, qMax(0, g->currentIndex().column()));
        g->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        g->scrollTo(idx);
    }
    m_followingTable = false;
}

// ---- New, edit, save, cancel, delete --------------------------------------------

void Tfmordalin::showEditPanel()
{
    ui->DBGrid1->setEnabled(false);
    const QPoint gridTop = ui->DBGrid1->mapTo(ui->centralwidget, QPoint(0, 0));
    panEditdb->adjustSize();
    // Beside the input screen, over the record list; in a narrow window it is
    // moved left so that its buttons stay inside the window.
    const int beside = ui->panpan->mapTo(ui->centralwidget, QPoint(ui->panpan->width(), 0)).x();
    const int x = qMax(0, qMin(beside, ui->centralwidget->width() - panEditdb->width()));
    panEditdb->move(x, gridTop.y() + 10);
    panEditdb->raise();
    panEditdb->show();
}

void Tfmordalin::newdbbtnClick()
{
    if (editPending() || !tableOpen() || Designing)
        return;
    Mode = QStringLiteral("추가");
    TabSet1->setCurrentIndex(0);
    SetUIState(stInput);
    showEditPanel();
    {
        const QSignalBlocker blockDoc(ui->RichEdit1->document());
        for (int i = 1; i <= FieldCount; ++i) {
            if (FieldEdits[i]) {
                const QSignalBlocker b(FieldEdits[i]);
                FieldEdits[i]->clear();
                FieldEdits[i]->setModified(false);
            } else if (FieldMemos[i]) {
                const QSignalBlocker b(FieldMemos[i]);
                FieldMemos[i]->clear();
                FieldMemos[i]->document()->setModified(false);
            }
        }
        ui->RichEdit1->clear();
        ui->RichEdit1->document()->setModified(false);
    }
    MemoIsRtf = fmconfig && fmconfig->rtfDefault() ? 1 : 0;
    emit memoStorageChanged();
    if (fmconfig) {
        QTextCharFormat typing;
        typing.setFont(fmconfig->sampleFont(2));
        typing.setForeground(fmconfig->sampleColor(2));
        ui->RichEdit1->setCurrentCharFormat(typing);
    }
    if (FieldCount > 0) {
        if (FieldEdits[1])
            FieldEdits[1]->setFocus();
        else if (FieldMemos[1])
            FieldMemos[1]->setFocus();
    }
}

void Tfmordalin::editdbbtnClick()
{
    if (editPending() || !tableOpen() || Designing)
        return;
    QWidget *focused = focusWidget();
    // A card file without records has nothing to edit: what is typed becomes a new record.
    const bool noRecord = Table1->Eof() || Table1->RecNo() == 0;
    Mode = noRecord ? QStringLiteral("추가") : QStringLiteral("수정");
    if (TabSet1->currentIndex() != 0) {
        TabSet1->setCurrentIndex(0);
        // The memo was shown in the viewer only: it is loaded for editing.
        QByteArray memo;
        if (!noRecord && MemoCount >= CurMemo && MemoKinds[CurMemo] >= 1) {
            const std::string m = Table1->GetBlob(MemoFields[CurMemo].toStdString());
            memo = QByteArray(m.data(), qsizetype(m.size()));
        }
        const QSignalBlocker blockDoc(ui->RichEdit1->document());
        showMemo(memo);
        MemoIsRtf = rtf::isRtf(memo) ? 1 : 0;
        emit memoStorageChanged();
    }
    SetUIState(stInput);
    showEditPanel();
    SavedRecNo = noRecord ? 0 : int(Table1->RecNo());
    if (focused && focused->isEnabled() && focused->isVisible()) {
        focused->setFocus();
    } else if (FieldCount > 0) {
        if (FieldEdits[1])
            FieldEdits[1]->setFocus();
        else if (FieldMemos[1])
            FieldMemos[1]->setFocus();
    }
}

bool Tfmordalin::savedbbtnClick()
{
    if (!editPending() || !tableOpen())
        return false;
    if (fmconfig && fmconfig->saveConfirm() &&
        !ui::question(this, QStringLiteral("입력된 (추가/수정분) 데이타를 저장하시겠습니까?")))
        return false;

    const bool adding = Mode == QStringLiteral("추가");
    auto afterScroll = Table1->AfterScroll;
    try {
        if (adding) {
            Table1->AfterScroll = nullptr;
            Table1->Append();
        } else {
            Table1->Go(SavedRecNo);
            Table1->Edit();
        }
        for (int i = 1; i <= FieldCount; ++i) {
            QByteArray value;
            if (FieldEdits[i])
                value = codec::toCp949(FieldEdits[i]->text());
            else if (FieldMemos[i])
                value = shownToStored(FieldMemos[i]->toPlainText());
            Table1->SetString(FieldNames[i].toStdString(), value.toStdString());
        }
        // Only the memo of the current tab is written, and only when there is one.
        if (MemoCount >= CurMemo && MemoKinds[CurMemo] >= 1) {
            const QByteArray memo = memoBytes();
            Table1->SetBlob(MemoFields[CurMemo].toStdString(), std::string_view(memo.constData(), size_t(memo.size())));
        }
        Table1->Commit();
    } catch (const engine::Error &e) {
        // Nothing stays half done: the table's edit is dropped, its handlers
        // are back, and the typed values stay on screen.
        try {
            if (Table1->State() == engine::EditState::Edit || Table1->State() == engine::EditState::Insert)
                Table1->Cancel();
            RecordCount = int(Table1->Count());
        } catch (const engine::Error &) {
        }
        Table1->AfterScroll = afterScroll;
        Timer1->stop(); // the record display would overwrite what was typed
        Mode = QStringLiteral("보기");
        ui->DBGrid1->setEnabled(true);
        panEditdb->hide();
        SetUIState(stNormal);
        ui::warning(this, QStringLiteral("데이타를 저장하지 못했습니다.\r입력한 내용은 화면에 남아 있습니다.\r\r") +
                              engineErrorText(e));
        return false;
    }
    Table1->AfterScroll = afterScroll;
    if (adding)
        ++RecordCount;
    Changed = true;
    ui->DBGrid1->setEnabled(true);
    SetUIState(stNormal);
    panEditdb->hide();
    Timer1Timer();
    return true;
}

void Tfmordalin::canceldbbtnClick()
{
    if (!editPending())
        return;
    if (fmconfig && fmconfig->saveConfirm() &&
        !ui::question(this, QStringLiteral("입력된 (추가/수정분) 데이타를 저장하지 않고 버리시겠습니까?")))
        return;
    Mode = QStringLiteral("보기");
    ui->DBGrid1->setEnabled(true);
    panEditdb->hide();
    SetUIState(tableOpen() ? stNormal : QStringLiteral("파일닫힘"));
    Timer1Timer();
}

void Tfmordalin::deldbbtnClick()
{
    if (!tableOpen() || Designing)
        return;
    if (editPending()) {
        ui::information(this, QStringLiteral("데이타를 수정/추가하는 중입니다.\r현재 데이타를 삭제하려면\r"
                                             "일단 [저장/취소]하신 후에 삭제하십시오."));
        return;
    }
    if (Table1->Eof() || Table1->RecNo() == 0)
        return;
    if (!ui::question(this, QStringLiteral("현재 데이타를 삭제하시겠습니니까?")))
        return;
    try {
        Table1->Delete();
        Table1->Commit();
    } catch (const engine::Error &e) {
        ui::warning(this, QStringLiteral("데이타를 삭제하지 못했습니다.\r") + engineErrorText(e));
        return;
    }
    --RecordCount;
    Changed = true;
    ui->labnum->setText(QString::number(RecordCount));
}

// ---- Memo tabs and pages ----------------------------------------------------------

void Tfmordalin::memoTabsClick(int index)
{
    if (!tableOpen() || index < 0)
        return;
    if (editPending()) {
        switch (ui::questionYesNoCancel(this, QStringLiteral("현재 데이타 수정/추가 중입니다.\r이웃 메모필드를 전환하려면 먼저 \r"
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
    ui->Notebook1->setCurrentIndex(index);
    if (tableOpen() && !editPending() && Mode != QStringLiteral("열기"))
        Timer1Timer();
}

// ---- Typing, focus keys and pick lists --------------------------------------------

void Tfmordalin::fieldChanged()
{
    if (Mode == QStringLiteral("보기"))
        editdbbtnClick();
}

void Tfmordalin::popTimerTimer()
{
    popTimer->stop();
    QWidget *control = PickControl;
    if (!control || !editPending() || CurFile.isEmpty())
        return;
    const int tag = control->property("Tag").toInt();
    if (tag < 1 || tag > FieldCount)
        return;
    const IniFile file(paths::findSibling(CurFile, QStringLiteral(".POP")));
    if (picklist::entryCount(file, FieldNames[tag]) > 0)
        ShowPickList(control);
}

void Tfmordalin::ShowPickList(QWidget *control)
{
    if (!control || CurFile.isEmpty())
        return;
    const int tag = control->property("Tag").toInt();
    if (tag < 1 || tag > FieldCount)
        return;
    PopWindow1->IniFileName = paths::findSibling(CurFile, QStringLiteral(".POP"));
    PopWindow1->Execute(control, FieldNames[tag]);
    if (!PopWindow1->RetVal.isEmpty()) {
        if (auto *e = qobject_cast<QLineEdit *>(control))
            e->setText(PopWindow1->RetVal);
        else if (auto *m = qobject_cast<QPlainTextEdit *>(control))
            m->setPlainText(PopWindow1->RetVal);
    }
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
    if (e->type() == QEvent::FocusIn && qobject_cast<TEnterEdit *>(o)) {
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
    if (o == ui->RichEdit1) {
        if (k->key() == Qt::Key_Up && ui->RichEdit1->textCursor().block() == ui->RichEdit1->document()->firstBlock()) {
            QTextCursor c = ui->RichEdit1->textCursor();
            if (c.block().layout() && c.block().layout()->lineForTextPosition(c.positionInBlock()).lineNumber() <= 0) {
                moveFocusFrom(w, true);
                return true;
            }
        }
        return false;
    }
    if (o == ui->PlusMemo1) {
        if (k->key() == Qt::Key_Up && ui->PlusMemo1->textCursor().position() == 0) {
            moveFocusFrom(w, true);
            return true;
        }
        return false;
    }
    if (auto *m = qobject_cast<QPlainTextEdit *>(o); m && m->property("Tag").toInt() > 0) {
        const QTextCursor c = m->textCursor();
        if (k->key() == Qt::Key_Down && c.blockNumber() == m->document()->blockCount() - 1) {
            moveFocusFrom(w, false);
            return true;
        }
        if (k->key() == Qt::Key_Up && c.blockNumber() == 0) {
            moveFocusFrom(w, true);
            return true;
        }
    }
    return false;
}
