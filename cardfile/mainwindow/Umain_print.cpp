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

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

void Tfmordalin::setupPrint()
{
    using S = UiState;
    const auto handedOver = [this] { return m_print != nullptr; };
    const auto preview = [this] { mnPreviewClick(); };
    const auto preset = [this] { mnPresetClick(); };
    const auto record = [this] { N33Click(); };
    // The memo prints print the memo shown, on either memo page.
    m_commands.declare({
        {ui->mnPreview, preview, S::Normal | S::Input, Access::Reads, handedOver},
        {ui->mnMemoPreview, preview, S::Normal | S::Input, Access::Reads, handedOver},
        {MemoEditor->PrintButton, preview, States::all(), Access::Reads, handedOver},
        {MemoEditor->richPrint, preview, States::all(), Access::Reads, handedOver},
        {ui->mnPreset, preset, S::Normal | S::Input, Access::Reads, handedOver},
        {ui->mnMemoPreset, preset, S::Normal | S::Input, Access::Reads, handedOver},
        {MemoEditor->richPrintSetup, preset, States::all(), Access::Reads, handedOver},
        {ui->N33, record, S::Normal | S::Input, Access::Reads, handedOver},
        {ui->SpeedButton6, record, S::Normal | S::Input, Access::Reads, handedOver},
        {ui->N55, [this] { N55Click(); }, S::Normal | S::Input | S::Closed, Access::Reads, handedOver},
        {ui->N32, [this] { N32Click(); }, S::Normal, Access::Reads, handedOver},
    });
}

void Tfmordalin::setPrintCommands(cardfile::PrintCommands *commands)
{
    m_print = commands;
    SetUIState(m_uiState);
}

void Tfmordalin::mnPreviewClick()
{
    if (!m_print)
        return;
    const ShownMemo memo = shownMemo();
    m_print->printMemo(this, *memo.document, memo.font);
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
    m_print->printRecord(this, fields, *shownMemo().document);
}

Tfmordalin::ShownMemo Tfmordalin::shownMemo()
{
    if (rtfPageShown()) {
        MemoEditor->finishLoading(); // the whole memo, not the part shown yet
        return {MemoEditor->RichEdit1->document(), MemoEditor->RichEdit1->font(), nullptr};
    }
    // The text viewer shows the memo as plain text in its own font: that
    // is what prints.
    QPlainTextEdit *viewer = MemoEditor->PlusMemo1;
    auto doc = std::make_shared<QTextDocument>();
    doc->setDefaultFont(viewer->font());
    doc->setPlainText(viewer->toPlainText());
    return {doc.get(), viewer->font(), doc};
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
        m_print->printThroughLayout(this, designing());
}
