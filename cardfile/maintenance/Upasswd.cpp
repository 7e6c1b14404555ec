/*
 * Asks for a password in a modal box and hands it over as CP949 bytes. Ask builds the box, runs it
 * and copies the result out; BitBtn1Click converts, trims and compares the entries and puts the
 * accepted one in m_typed. The edits are cleared when the dialog finishes, so from then on m_typed
 * alone carries the password to Ask, which wipes it after copying.
 */
#include "cardfile/maintenance/Upasswd.h"

#include "components/input/entedit.h"
#include "platform/codec.h"
#include "platform/help.h"
#include "platform/inputmode.h"
#include "platform/ui.h"

#include "ui_Tfmpasswd.h"

#include <QLayout>

namespace {

// Blanks and control characters at both ends go, as with every prompt.
QByteArray trimmed(const QByteArray &b)
{
    // The cast matters: CP949 bytes from 0x80 up would be negative as signed char and be cut off
    // as blanks. Input of blanks alone gives an empty array.
    qsizetype from = 0, to = b.size();
    while (from < to && static_cast<unsigned char>(b[from]) <= ' ')
        ++from;
    while (to > from && static_cast<unsigned char>(b[to - 1]) <= ' ')
        --to;
    return b.mid(from, to - from);
}

// data() detaches a shared array, so another QByteArray sharing these bytes keeps its content;
// BitBtn1Click and Ask rely on that. The volatile pointer keeps the zero writes from being
// optimised away.
void wipeBytes(QByteArray &b)
{
    volatile char *p = b.data();
    for (qsizetype i = 0; i < b.size(); ++i)
        p[i] = 0;
    b.clear();
}

} // namespace

Tfmpasswd::Tfmpasswd(bool twice, QWidget *parent) : QDialog(parent), ui(new Ui::Tfmpasswd), m_twice(twice)
{
    ui->setupUi(this);
    setProperty("HelpContext", 5100);
    for (TEnterEdit *e : {ui->Edit1, ui->Edit2}) {
        ui::setLatinInputMode(e);
        e->setMaxLength(10);
        e->setAttribute(Qt::WA_InputMethodEnabled, true);
    }
    ui->Label2->setVisible(twice);
    ui->Edit2->setVisible(twice);
    // The box follows its layout's size, so it shrinks when the second entry is hidden.
    if (layout())
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    // Enter moves to the second box, then confirms.
    ui->Edit1->OnKeyPress = [this](TEnterEdit *, QChar &c) {
        if (c.unicode() == 13) {
            c = QChar();
            if (m_twice)
                ui->Edit2->setFocus();
            else
                BitBtn1Click();
        }
    };
    ui->Edit2->OnKeyPress = [this](TEnterEdit *, QChar &c) {
        if (c.unicode() == 13) {
            c = QChar();
            BitBtn1Click();
        }
    };
    connect(this, &QDialog::finished, this, [this] {
        ui->Edit1->clear();
        ui->Edit2->clear();
    });
    installHelpKey(this);
}

Tfmpasswd::~Tfmpasswd()
{
    wipe();
    delete ui;
}

void Tfmpasswd::wipe()
{
    wipeBytes(m_typed);
}

bool Tfmpasswd::BitBtn1Click()
{
    QByteArray first = trimmed(codec::toCp949(ui->Edit1->text()));
    if (m_twice) {
        QByteArray second = trimmed(codec::toCp949(ui->Edit2->text()));
        // Compared after trimming, so a stray blank at either end does not count as a difference.
        const bool same = first == second;
        wipeBytes(second);
        if (!same) {
            wipeBytes(first);
            ui::information(this, QStringLiteral("두 번 입력한 암호가 서로 다릅니다.\r다시 입력해주십시오."));
            ui->Edit1->clear();
            ui->Edit2->clear();
            ui->Edit1->setFocus();
            return false;
        }
    }
    wipeBytes(m_typed);
    m_typed = first;
    wipeBytes(first);
    accept();
    return true;
}

bool Tfmpasswd::Ask(QWidget *parent, const QString &prompt, bool twice, QByteArray *password)
{
    Tfmpasswd box(twice, parent);
    QString shown = prompt;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.ui->Label1->setText(shown);
    box.ui->Edit1->setFocus();
    const bool ok = box.exec() == QDialog::Accepted;
    // On cancel *password is left untouched; a null password is allowed.
    if (ok && password)
        *password = box.typed();
    box.wipe();
    return ok;
}
