#include "cardfile/search/Ufindclose.h"

#include "platform/help.h"
#include "platform/ui.h"

#include "ui_Tfmfindclose.h"

#include <QStyle>

Tfmfindclose::Tfmfindclose(QWidget *parent) : QDialog(parent), ui(new Ui::Tfmfindclose)
{
    ui->setupUi(this);
    setProperty("HelpContext", 4100);
    installHelpKey(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The question picture is the style's own, at the size of a message box's.
    ui->Picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    ui::fixSize(this);
    ui->closeButton->setFocus();
}

Tfmfindclose::~Tfmfindclose()
{
    delete ui;
}

bool Tfmfindclose::asksAgain() const
{
    return ui->closeCheck->isChecked();
}
