#include "cardfile/accessory/dialer.h"

#include "platform/help.h"
#include "platform/ui.h"

#include "ui_Tfmdialing.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QUrl>
#include <QVBoxLayout>

namespace accessory {

QString keptNumber(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '(' || u == ')' ||
            u == '-' || u == '.')
            out += c;
    }
    return out;
}

QByteArray dialString(const QString &number)
{
    QByteArray out;
    for (const QChar c : number) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || u == '*' || u == '#')
            out += char(u);
    }
    return out;
}

QString devicePath(const TDialerState &dialer)
{
    if (!dialer.portName.isEmpty())
        return dialer.portName;
    const int n = qBound(1, dialer.port, 4);
    const auto infos = QSerialPortInfo::availablePorts();
    if (n <= infos.size())
        return infos.at(n - 1).systemLocation();
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

QString Dial(const TDialerState &dialer, const QString &number, QWidget *parent)
{
    if (!dialer.canGo)
        return QString();
    const QByteArray digits = dialString(number);
    if (digits.isEmpty()) {
        ui::warning(parent, QStringLiteral("전화 다이얼링하기에\r부적당한 전화번호입니다."));
        return QString();
    }
    if (dialer.Mode == TDialerState::mTapi) {
        // "#" is written %23, or the address would end before it.
        QUrl tel;
        tel.setScheme(QStringLiteral("tel"));
        tel.setPath(QString::fromLatin1(digits), QUrl::DecodedMode);
        if (QDesktopServices::openUrl(tel))
            return QStringLiteral("TapiConnected");
        ui::warning(parent, QStringLiteral("전화를 걸어 줄 프로그램이 이 컴퓨터에 없습니다.\r"
                                           "(tel: 주소를 여는 전화 프로그램을 설치하십시오.)"));
        return QStringLiteral("TapiNotAvailable");
    }
    QSerialPort port;
    port.setPortName(devicePath(dialer));
    if (!port.open(QIODevice::WriteOnly)) {
        ui::warning(parent, port.portName() + QStringLiteral(" 모뎀에 연결이 안됩니다..."));
        return QStringLiteral("COMOPENERROR");
    }
    QString result;
    const QByteArray command = dialer.dialCommand.toLatin1() + digits + '\r';
    if (port.write(command) == command.size() && port.waitForBytesWritten(2000)) {
        ui::information(parent, QStringLiteral("먼저 수화기를 들고, 잠시 기다리셨다가\r"
                                               "발신음이 들리면 [OK]단추를 클릭하십시오."));
        result = QStringLiteral("OK");
    } else {
        ui::warning(parent, QStringLiteral("이 번호로 전화를 걸 수 없습니다."));
        result = QStringLiteral("DIALERROR");
    }
    // Dropping DTR hangs the modem up; the call stays with the handset.
    port.setDataTerminalReady(false);
    port.close();
    return result;
}

} // namespace accessory

Tfmdialing::Tfmdialing(QWidget *parent) : QDialog(parent), ui(new Ui::Tfmdialing)
{
    ui->setupUi(this);
    setProperty("HelpContext", 10);
    installHelpKey(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The buttons' captions name their keys, which a standard button cannot.
    QPushButton *ok = ui->Buttons->addButton(QStringLiteral("동의(Enter)"), QDialogButtonBox::AcceptRole);
    ui->Buttons->addButton(QStringLiteral("취소(Esc)"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    ui::fixSize(this);
}

Tfmdialing::~Tfmdialing()
{
    delete ui;
}

void Tfmdialing::setThroughTelephony(bool on)
{
    ui->Label1->setText(on ? QStringLiteral("컴퓨터의 전화 프로그램을 통하여 ") : QStringLiteral("컴퓨터에 장착된 모뎀을 통하여 "));
    ui->PortLabel->setVisible(!on);
    ui->ComSel->setVisible(!on);
    ui::fixSize(this);
}
