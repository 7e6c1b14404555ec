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

    // Whether the check box asks for the question again next time.
    bool asksAgain() const;

    // closeButton "닫음" closes with OK, keepButton "닫지 않음" with Cancel.
    Ui::Tfmfindclose *ui;
};
