#pragma once
// Telephone dialing through a modem on a serial port or through the
// desktop's telephony: the dialer's state (whether dialing is on, how it
// dials and which port it uses), the numbers taken from a field, the
// confirmation dialog Tfmdialing and Dial, which sends the modem the dial
// command and the number, or hands the desktop a tel: address.
//
// What the confirmation dialog shows is what is dialed: the number taken
// from a field keeps its digits, "*", "#", a leading "+" and the separators
// "(", ")", "-", "."; the letters of a word number (1-800-FLOWERS) are shown
// as their keypad digits; an extension or other text after the number is
// shown as not dialed. Only the dial command, those digits (with "*", "#")
// and a carriage return go to a modem, "tel:" and the same to the desktop,
// so that text in a field can never become a modem command or more than a
// telephone number.

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;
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

// The telephone number in a field's text: the first run of dialing
// characters that holds a digit, "*" or "#" (a label such as "Tel." before
// it is skipped). Blanks inside it are dropped; letters directly after
// digits or separators become their keypad digits (ABC 2 ... WXYZ 9); an
// extension ("내선 1", "ext. 12", "x12") and whatever follows the number is
// left out and named in rest when it holds a letter or a digit.
struct PhoneNumber {
    QString number; // what is shown and dialed; empty when the text holds none
    QString rest;   // the part of the text after it that is not dialed
};
PhoneNumber phoneNumber(const QString &text);
// Whether a number (as the dialog's box holds it) is one the dialer dials
// as it stands: digits, "*", "#", a leading "+", "(", ")", "-", "." and
// blanks, with at least one digit, "*" or "#".
bool isDialable(const QString &number);
// What of a dialable number goes out: its digits, "*", "#" and a leading
// "+"; empty for a number that is not dialable.
QByteArray dialString(const QString &number);
// The device of the dialer's port: the probe's device, else the n-th serial
// port of the system, else /dev/ttyS(n-1).
QString devicePath(const TDialerState &dialer);

// Dials number when dialing is on; a number that is not dialable, or one
// with "+" through a modem (a modem dials no "+"), is refused with a
// message. Through a modem: writes the dial command,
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
    // The part of the field's text that is not dialed (an extension), shown
    // under the number; none when empty.
    void setNotDialed(const QString &rest);

protected:
    // OK takes only a number that can be dialed as it stands.
    void done(int result) override;

private:
    void fitToTexts();
    QLabel *m_notDialed = nullptr;
};
