// The main window's print commands: memo print, all fields with the memo,
// the page setup and the printer setup. The printing layer does the work
// through the PrintCommands the start-up hands over; this window only
// gathers what it shows.

#include "cardfile/entry/inputscreen.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/memo/Umemo.h"
#include "cardfile/print/printcommands.h"
#include "platform/codec.h"

#include "ui_Tfmordalin.h"

#include <QMenu>
#include <QTextEdit>
#include <QToolButton>

namespace {

// The memo editor's pop-up items of the two memo print commands.
QAction *popupItem(TMemoEditor *editor, const QString &text)
{
    for (QAction *a : editor->richMpop->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

void Tfmordalin::setupPrint()
{
    for (QAction *a : {ui->mnPreview, ui->mnMemoPreview})
        connect(a, &QAction::triggered, this, &Tfmordalin::mnPreviewClick);
    for (QAction *a : {ui->mnPreset, ui->mnMemoPreset})
        connect(a, &QAction::triggered, this, &Tfmordalin::mnPresetClick);
    connect(ui->N33, &QAction::triggered, this, &Tfmordalin::N33Click);
    connect(ui->SpeedButton6, &QToolButton::clicked, this, &Tfmordalin::N33Click);
    connect(ui->N55, &QAction::triggered, this, &Tfmordalin::N55Click);
    connect(ui->N32, &QAction::triggered, this, &Tfmordalin::N32Click);
    connect(MemoEditor->PrintButton, &QToolButton::clicked, this, &Tfmordalin::mnPreviewClick);
    if (QAction *a = popupItem(MemoEditor, QStringLiteral("메모 내용 인쇄(미리보기)")))
        connect(a, &QAction::triggered, this, &Tfmordalin::mnPreviewClick);
    if (QAction *a = popupItem(MemoEditor, QStringLiteral("메모 내용 인쇄 설정")))
        connect(a, &QAction::triggered, this, &Tfmordalin::mnPresetClick);
}

void Tfmordalin::setPrintCommands(cardfile::PrintCommands *commands)
{
    m_print = commands;
    const QList<QObject *> items{ui->mnPreview, ui->mnMemoPreview, ui->mnPreset, ui->mnMemoPreset,
                                 ui->N33,       ui->SpeedButton6,  ui->N55,     ui->N32};
    for (QObject *o : items) {
        if (commands)
            markReady(o);
        else
            m_ready.remove(o);
    }
    MemoEditor->PrintButton->setEnabled(commands != nullptr);
    for (const QString &t : {QStringLiteral("메모 내용 인쇄(미리보기)"), QStringLiteral("메모 내용 인쇄 설정")})
        if (QAction *a = popupItem(MemoEditor, t))
            a->setEnabled(commands != nullptr);
    SetUIState(m_uiState);
}

void Tfmordalin::mnPreviewClick()
{
    if (!m_print)
        return;
    QTextEdit *memo = MemoEditor->RichEdit1;
    m_print->printMemo(this, *memo->document(), memo->font());
}

void Tfmordalin::N33Click()
{
    if (!m_print)
        return;
    // What the window shows, also while a record is being entered.
    QList<cardfile::PrintField> fields;
    if (tableOpen() && Screen) {
        const QStringList values = Screen->values();
        const auto &defs = m_session.textFields();
        for (int i = 0; i < defs.size() && i < values.size(); ++i) {
            QString label = codec::fromCp949(defs[i].label);
            if (label.isEmpty())
                label = codec::fromCp949(defs[i].name);
            fields.append({label, values[i]});
        }
    }
    m_print->printRecord(this, fields, *MemoEditor->RichEdit1->document());
}

void Tfmordalin::mnPresetClick()
{
    if (m_print)
        m_print->pageSetup(this);
}

void Tfmordalin::N55Click()
{
    if (m_print)
        m_print->printerSetup(this);
}

void Tfmordalin::N32Click()
{
    if (m_print)
        m_print->printThroughLayout(this, Designing);
}
