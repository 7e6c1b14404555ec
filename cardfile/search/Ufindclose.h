#pragma once
// Tfmfindclose: asks before the field search window closes. Its check box
// tells whether to ask again next time; the caller keeps that setting.

#include <QDialog>

class QCheckBox;
class QPushButton;

class Tfmfindclose : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmfindclose(QWidget *parent = nullptr);

    QCheckBox *closeCheck;
    QPushButton *closeButton;   // "닫음": OK
    QPushButton *keepButton;    // "닫지 않음": Cancel
};
