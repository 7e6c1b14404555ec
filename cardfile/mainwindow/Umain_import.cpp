// The main window's batch imports: HWP documents, and TXT, CAP and RTF
// files, one record per file through the import dialogs.

#include "cardfile/mainwindow/Umain.h"
#include "cardfile/model/editguard.h"
#include "ui_Tfmordalin.h"

#include "cardfile/import/Uhwp.h"
#include "cardfile/import/Urtf.h"
#include "cardfile/memo/Umemo.h"
#include "cardfile/model/hwpimport.h"
#include "platform/ui.h"

#include <QFile>

#include <functional>

void Tfmordalin::setupImport()
{
    m_commands.declare({
        {ui->HWP1, [this] { HWP1Click(); }, UiState::Normal, Access::Writes},
        {ui->TXTCAP1, [this] { TXTCAP1Click(); }, UiState::Normal, Access::Writes},
    });

    // The memo editor's load command reads HWP documents through the same
    // conversion; the work files go once the text is in hand.
    MemoEditor->ConvertHwpFile = [](const QString &hwpFile, QByteArray *text, QString *reason) {
        const int result = cardfile::ConvertHwpFile(hwpFile, reason);
        if (result == 1) {
            QFile out(cardfile::hwpWorkOutput());
            if (out.open(QIODevice::ReadOnly))
                *text = out.readAll();
        }
        cardfile::removeHwpWorkFiles();
        return result;
    };
}

// Runs an import dialog over the open card file unless the designer is on
// or a record is being edited. After each batch, while the dialog may stay
// open, and once more when it is closed, the window shows the record count
// and the record the batch ended on.
template <typename Dialog>
static void runImportDialog(Tfmordalin *window, cardfile::CardFile &session, bool designing,
                            const std::function<void()> &showResult)
{
    if (designing)
        return;
    if (QString why; !cardfile::mayRunWholeFileCommand(session, &why)) {
        ui::information(window, why);
        return;
    }
    Dialog dialog(session, window);
    QObject::connect(&dialog, &ImportFilesDialog::batchDone, window, showResult);
    dialog.exec();
    showResult();
}

void Tfmordalin::HWP1Click()
{
    runImportDialog<Tfmhwp>(this, m_session, designing(), [this] { showAfterWholeFileCommand(); });
}

void Tfmordalin::TXTCAP1Click()
{
    runImportDialog<TfmRTF>(this, m_session, designing(), [this] { showAfterWholeFileCommand(); });
}
