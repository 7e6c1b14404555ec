/*
 * Imports the HWP documents listed in the dialog: the constructor hands the form's controls to the
 * shared base, and the start button passes the chosen fields, folder and names to the model's
 * import through runBatch.
 */
#include "cardfile/import/Uhwp.h"

#include "ui_Tfmhwp.h"

#include "platform/ui.h"

Tfmhwp::Tfmhwp(cardfile::CardFile &cf, QWidget *parent)
    : ImportFilesDialog(cf, parent), ui(std::make_unique<Ui::Tfmhwp>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setupControls({ui->Drive1, ui->DirectoryListBox1, ui->FList, ui->fileGrid, ui->laEA, ui->Gauge1,
                   {ui->btnAppend, ui->btnAppendAll, ui->btnDelete, ui->btnDeleteAll, ui->SpeedButton5,
                    ui->SpeedButton6}},
                  true);
    setMasks({QStringLiteral("*.hwp")});
    fillFieldCombo(ui->Combo1);
    fillFieldCombo(ui->Combo2);
    // setupControls wires the first four buttons only; start and close are connected here.
    connect(ui->SpeedButton5, &QPushButton::clicked, this, &Tfmhwp::SpeedButton5Click);
    connect(ui->SpeedButton6, &QPushButton::clicked, this, &Tfmhwp::reject); // 취소 닫기
    ui::fixSize(this);
}

Tfmhwp::~Tfmhwp() = default;

void Tfmhwp::SpeedButton5Click()
{
    const cardfile::ImportOptions options{chosenField(ui->Combo1), chosenField(ui->Combo2), ui->CBpath->isChecked()};
    const QString dir = folder();
    const QStringList list = names();
    // runBatch returns false only for an empty list, which leaves the dialog open; failed
    // documents still count as a run.
    if (!runBatch([&](const cardfile::ImportProgress &progress) {
            return cardfile::importHwpFiles(m_cf, dir, list, options, progress);
        }))
        return;
    if (ui->cbclose->isChecked())
        accept();
}
