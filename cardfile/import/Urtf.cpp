/*
 * Imports the listed text files: the form's filter combo drives the file masks, and the start
 * button runs the model's import through runBatch and then closes the dialog.
 */
#include "cardfile/import/Urtf.h"

#include "ui_TfmRTF.h"

#include "platform/ui.h"

TfmRTF::TfmRTF(cardfile::CardFile &cf, QWidget *parent)
    : ImportFilesDialog(cf, parent), ui(std::make_unique<Ui::TfmRTF>())
{
    ui->setupUi(this);
    setupControls({ui->Drive1, ui->DirectoryListBox1, ui->FList, ui->fileGrid, ui->laEA, ui->Gauge1,
                   {ui->btnAppend, ui->btnAppendAll, ui->btnDelete, ui->btnDeleteAll, ui->SpeedButton5,
                    ui->SpeedButton6}},
                  false);
    // The filter "RTF,txt|*.rtf;*.txt;*.cap|All|*.*".
    ui->FilterComboBox1->addItem(QStringLiteral("RTF,txt"),
                                 QStringList{QStringLiteral("*.rtf"), QStringLiteral("*.txt"), QStringLiteral("*.cap")});
    ui->FilterComboBox1->addItem(QStringLiteral("All"), QStringList{QStringLiteral("*")});
    connect(ui->FilterComboBox1, &QComboBox::currentIndexChanged, this,
            [this](int) { setMasks(ui->FilterComboBox1->currentData().toStringList()); });
    // The first item became current while the combo was being filled, before the connection
    // existed, so its masks are applied by hand.
    setMasks(ui->FilterComboBox1->currentData().toStringList());
    fillFieldCombo(ui->Combo2);
    connect(ui->SpeedButton5, &QPushButton::clicked, this, &TfmRTF::SpeedButton5Click);
    connect(ui->SpeedButton6, &QPushButton::clicked, this, &TfmRTF::reject); // 취소 닫기
    ui::fixSize(this);
}

TfmRTF::~TfmRTF() = default;

void TfmRTF::SpeedButton5Click()
{
    // Only nameField is set; the other options keep their defaults.
    cardfile::ImportOptions options;
    options.nameField = chosenField(ui->Combo2);
    const QString dir = folder();
    const QStringList list = names();
    // True also when files failed: runBatch has reported them by then, and the dialog closes. An
    // empty list leaves it open.
    if (runBatch([&](const cardfile::ImportProgress &progress) {
            return cardfile::importPlainFiles(m_cf, dir, list, options, progress);
        }))
        accept();
}
