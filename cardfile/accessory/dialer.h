#pragma once
// Telephone dialing through a modem on a serial port or through the
// desktop's telephony: the dialer's state (whether dialing is on, how it
// dials and which port it uses), the numbers taken from a field, the
// confirmation dialog Tfmdialing and Dial, which sends the modem the dial
// command and the number, or hands the desktop a tel: address.
//
// Only dialing characters go out: the dial command, the digits (and "*",
// "#") of the number and a carriage return to a modem, "tel:" and the same
// digits to the desktop. Letters, blanks and every other character of a
// field stay out, so that text in a field can never become a modem command
// or more than a telephone number.

#include <QByteArray>
#include <QDialog>
#include <QString>

namespace Ui { class Tfmdialing; }

// Whether dialing is on and which port it uses (1..4 = COM1..COM4, the
// n-th serial port of the system, unless the port probe named the device).
struct TDialerState {
    // mDirect: AT commands to a modem on a serial port; mTapi: a tel:
    // address handed to the desktop's telephony.
    enum TMode { mDirect, mTapi };
    bool canGo = true;
    TMode Mode = mDirect;
    int port = 1;
    QString portName; // the device the port probe found a modem on
    QString dialCommand = QStringLiteral("ATDT");
};

namespace accessory {

// The value of the modem setting (모뎀) that dials through the desktop's
// telephony.
constexpr int TelephonySetting = 6;

// The characters of a field kept as its telephone number: "(", ")", "-",
// ".", digits and the Latin letters, in their order.
QString keptNumber(const QString &text);
// What of a number goes to the modem: its digits, "*" and "#".
QByteArray dialString(const QString &number);
// The device of the dialer's port: the probe's device, else the n-th serial
// port of the system, else /dev/ttyS(n-1).
QString devicePath(const TDialerState &dialer);

// Dials number when dialing is on. Through a modem: writes the dial command,
// the number's dialing characters and CR to the dialer's port, asks the user
// to lift the handset, then drops the line, which hangs the modem up and
// leaves the call to the handset; answers "OK", "DIALERROR" or
// "COMOPENERROR". Through the telephony: opens "tel:" and the dialing
// characters with the desktop's handler; answers "TapiConnected", or
// "TapiNotAvailable" (after a message) when nothing takes the address. An
// empty string when nothing was dialed.
QString Dial(const TDialerState &dialer, const QString &number, QWidget *parent);

} // namespace accessory

// The confirmation of a dial: the number (the user may change it) and the port.
class Tfmdialing : public QDialog
{
    Q_OBJECT
public:
    explicit Tfmdialing(QWidget *parent = nullptr);
    ~Tfmdialing() override;

    // eTel: the number; ComSel: the port, "COM1".."COM4".
    Ui::Tfmdialing *ui;

    // Dialing through the desktop's telephony: the dialog names it, and
    // there is no modem port to choose.
    void setThroughTelephony(bool on);
};
