#pragma once
// TfmRTF: "TXT, RTF, CAP 파일들 불러넣기", text, capture and RTF files into
// the open card file as they are, one record per file: the bytes into the
// first memo field, the bare file name into the field chosen. The list
// keeps its names across folders; every name is taken in the folder shown
// when the import starts. The dialog closes after the batch.

#include "cardfile/import/importfiles.h"

#include <memory>

namespace Ui { class TfmRTF; }

class TfmRTF : public ImportFilesDialog
{
    Q_OBJECT
public:
    TfmRTF(cardfile::CardFile &cf, QWidget *parent = nullptr);
    ~TfmRTF() override;

    void SpeedButton5Click(); // 넣기 시작: imports the listed files

private:
    std::unique_ptr<Ui::TfmRTF> ui;
};
