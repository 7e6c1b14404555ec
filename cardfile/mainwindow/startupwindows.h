#pragma once
// Start-up windows whose contents come with their own commands: the layout
// chooser and the calendar. They are created at start-up and live as long as
// the program. The postal-code lookup and the backup dialog, made at
// start-up beside them, live in their own folders.

#include "cardfile/postcode/Upostno.h"

#include "cardfile/accessory/Calen.h"
#include "cardfile/backup/Umkback.h"

#include <QDialog>

class Tfmprint : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmprint(QWidget *parent = nullptr) : QDialog(parent)
    {
        setObjectName(QStringLiteral("Tfmprint"));
        setWindowTitle(QStringLiteral("인쇄 양식 선택"));
        setProperty("HelpContext", 6000);
    }
};

