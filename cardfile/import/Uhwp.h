#pragma once
// Tfmhwp: "아래아 한글 파일들 불러넣기", HWP documents of a folder into the
// open card file, one record per document: the text into the first memo
// field, the title and the file name into the fields chosen. A change of
// folder empties the list; documents that could not be converted stay
// listed after the batch, each with its reason.

#include "cardfile/import/importfiles.h"

#include <memory>

namespace Ui { class Tfmhwp; }

class Tfmhwp : public ImportFilesDialog
{
    Q_OBJECT
public:
    Tfmhwp(cardfile::CardFile &cf, QWidget *parent = nullptr);
    ~Tfmhwp() override;

    void SpeedButton5Click(); // 넣기 시작: imports the listed documents

private:
    std::unique_ptr<Ui::Tfmhwp> ui;
};
