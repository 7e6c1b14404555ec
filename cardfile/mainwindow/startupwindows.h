#pragma once
// Start-up windows whose contents come with their own commands: the
// calendar and the backup dialog. They are created at start-up
// and live as long as the program; nothing shows them yet. The postal-code
// lookup, made at start-up beside them, lives in its own folder.

#include "cardfile/postcode/Upostno.h"

#include "cardfile/accessory/Calen.h"

#include <QDialog>

class Tfmmkback : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmmkback(QWidget *parent = nullptr) : QDialog(parent)
    {
        setObjectName(QStringLiteral("Tfmmkback"));
        setWindowTitle(QStringLiteral("현재 파일을 백업저장하시겠습니까?"));
        setProperty("HelpContext", 1400);
    }
};
