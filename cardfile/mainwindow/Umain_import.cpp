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
    connect(ui->HWP1, &QAction::triggered, this, &Tfmordalin::HWP1Click);
    connect(ui->TXTCAP1, &QAction::triggered, this, &Tfmordalin::TXTCAP1Click);
    // The submenu is reached through the state rules of its own item; what
    // it holds is live only once its command exists.
    connect(ui->mnImport, &QMenu::aboutToShow, this, [this] {
        for (QAction *a : ui->mnImport->actions())
            if (!a->isSeparator())
                a->setEnabled(isReady(a));
    });
    markReady(ui->mnImport->menuAction());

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
    markReady(ui->HWP1);
    markReady(ui->TXTCAP1);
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

void Tfmordalin::showImportResult()
{
    ui->labnum->setText(QString::number(m_session.recordCount()));
    if (tableOpen())
        Timer1Timer(); // the record the batch ended on
}

void Tfmordalin::HWP1Click()
{
    runImportDialog<Tfmhwp>(this, m_session, Designing, [this] { showImportResult(); });
}

void Tfmordalin::TXTCAP1Click()
{
    runImportDialog<TfmRTF>(this, m_session, Designing, [this] { showImportResult(); });
}
