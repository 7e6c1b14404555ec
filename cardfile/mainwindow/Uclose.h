#pragma once
// Tfmclose: the exit confirmation ("오르달리를 종료 하시겠습니까?") with the
// check box closeCheck that keeps asking on every exit.

#include <QDialog>

namespace Ui { class Tfmclose; }

class Tfmclose : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmclose(QWidget *parent = nullptr);
    ~Tfmclose() override;

    Ui::Tfmclose *ui;
};
