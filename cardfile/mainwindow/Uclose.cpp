#include "cardfile/mainwindow/Uclose.h"

#include "platform/help.h"

#include "ui_Tfmclose.h"

#include <QLayout>
#include <QStyle>

Tfmclose::Tfmclose(QWidget *parent) : QDialog(parent), ui(new Ui::Tfmclose)
{
    ui->setupUi(this);
    setProperty("HelpContext", 10);
    setProperty("HelpSection", QStringLiteral("close"));
    installHelpKey(this);
    const int s = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(s, s));
    ui->BitBtn1->setFocus();
    // A question box keeps the size of its contents: the window manager
    // gives it no resize handle.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

Tfmclose::~Tfmclose()
{
    delete ui;
}
