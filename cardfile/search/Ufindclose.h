#pragma once
// Tfmfindclose: asks before the field search window closes. Its check box
// tells whether to ask again next time; the caller keeps that setting.

#include <QDialog>

namespace Ui { class Tfmfindclose; }

class Tfmfindclose : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmfindclose(QWidget *parent = nullptr);
    ~Tfmfindclose() override;

    // closeButton "닫음" closes with OK, keepButton "닫지 않음" with Cancel.
    Ui::Tfmfindclose *ui;
};
