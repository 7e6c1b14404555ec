/*
 * Runs a reusable modal box for one line of text. Each Ask sets up the prompt, limit and entry
 * afresh and afterwards puts back the prompt and lifts the limit, so one instance can serve many
 * callers in turn.
 */
#include "cardfile/mainwindow/Uinput.h"

#include "platform/help.h"
#include "platform/inputmode.h"
#include "components/input/entedit.h"

#include "ui_Tfminput.h"


Tfminput::Tfminput(QWidget *parent) : QDialog(parent), ui(new Ui::Tfminput)
{
    ui->setupUi(this);
    setProperty("HelpContext", 10);
    setProperty("HelpSection", QStringLiteral("input"));
    ui->Edit1->setAttribute(Qt::WA_InputMethodEnabled, true);
    ui::setKoreanInputMode(ui->Edit1);
    // Enter in the box confirms it, as the default button would.
    ui->Edit1->OnKeyPress = [this](TEnterEdit *, QChar &c) {
        if (c.unicode() == 13) {
            c = QChar();
            accept();
        }
    };
    installHelpKey(this);
}

Tfminput::~Tfminput()
{
    delete ui;
}

bool Tfminput::Ask(const QString &prompt, int maxBytes, QString *text)
{
    const QString saved = ui->Label1->text();
    ui->Edit1->setMaxLength(maxBytes);
    ui->Edit1->clear();
    ui->Edit1->setFocus();
    // Prompts break their lines with "\r", as the message boxes do.
    QString shown = prompt;
    // Pairs go first; otherwise "\r\n" would turn into two line breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ui->Label1->setText(shown);
    // The box is reused, so it is fitted again to the length of each prompt.
    adjustSize();
    const bool ok = exec() == QDialog::Accepted;
    // On cancel *text keeps its old value, and text may be null.
    if (ok && text)
        *text = ui->Edit1->text();
    ui->Edit1->setMaxLength(0);
    ui->Label1->setText(saved);
    return ok;
}
