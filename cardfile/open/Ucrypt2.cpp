/*
 * Prompts for a password and closes only when the Check callback accepts it. The button and Enter
 * in the edit box both run SpeedButton1Click, so Check must be set before the prompt is used.
 */
#include "cardfile/open/Ucrypt2.h"

#include "platform/help.h"
#include "platform/inputmode.h"
#include "components/input/entedit.h"
#include "platform/codec.h"
#include "platform/ui.h"

#include "ui_Tfmcrypt2.h"

#include <QGuiApplication>
#include <QLayout>

Tfmcrypt2::Tfmcrypt2(QWidget *parent) : QDialog(parent), ui(new Ui::Tfmcrypt2)
{
    ui->setupUi(this);
    setProperty("HelpContext", 10);
    setProperty("HelpSection", QStringLiteral("crypt"));
    ui->Edit1->setMaxLength(10);
    ui::setLatinInputMode(ui->Edit1);
    if (layout())
        layout()->setSizeConstraint(QLayout::SetFixedSize); // the size of its contents, no resize handle
    connect(ui->SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    ui->Edit1->OnKeyPress = [this](TEnterEdit *, QChar &c) {
        if (c.unicode() == 13) {
            c = QChar();
            SpeedButton1Click();
        }
    };
    installHelpKey(this);
}

Tfmcrypt2::~Tfmcrypt2()
{
    delete ui;
}

void Tfmcrypt2::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Showing the prompt again starts with an empty box, not the text left from last time.
    ui->Edit1->clear();
    ui->Edit1->setFocus();
}

bool Tfmcrypt2::SpeedButton1Click()
{
    // Check receives the CP949 bytes, and password() later returns those same bytes.
    const QByteArray typed = codec::toCp949(ui->Edit1->text());
    // Without a Check callback this stays false, so the prompt refuses whatever is typed.
    bool ok = false;
    if (Check) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        ok = Check(typed);
        QGuiApplication::restoreOverrideCursor();
    }
    if (!ok) {
        ui::information(this, QStringLiteral("암호가 틀립니다."));
        ui->Edit1->setFocus();
        // With the text selected, the next typing replaces the wrong password.
        ui->Edit1->selectAll();
        return false;
    }
    m_password = typed;
    accept();
    return true;
}
