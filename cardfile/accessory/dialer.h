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
// as their keypad digits; text before or after the number (a label, an
// extension, a second number), and whatever the user types into the box
// besides its number, is named under the box as not dialed. Only the dial command, those digits (with "*", "#")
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
// characters that holds a digit, "*" or "#". One blank joins the groups of a
// number written with blanks ("010 5555 1234"); a number written with "-" or
// "." ends at a blank, and any number at two blanks. Letters directly after
// digits or separators become their keypad digits (ABC 2 ... WXYZ 9); an
// extension ("내선 1", "ext. 12", "x12") and whatever follows the number is
// left out. What is left out before the number (a label such as "Tel:") and
// after it is named in before and rest, unless it is only blanks and
// separators.
struct PhoneNumber {
    QString number; // what is shown and dialed; empty when the text holds none
    QString before; // the part of the text before it that is not dialed
    QString rest;   // the part of the text after it that is not dialed
};
PhoneNumber phoneNumber(const QString &text);
// The parts of a text that are not dialed, each in double quotes, joined by
// ", "; empty when everything is dialed.
QString notDialedText(const PhoneNumber &n);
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
    // The parts of the field's text that are not dialed (notDialedText),
    // named under the box with what the box itself holds that is not dialed.
    void setNotDialed(const QString &fieldParts);
    // What is dialed of the box's text: its number by the rule of a field's
    // text (phoneNumber); empty when it holds none.
    QString number() const;

protected:
    // OK takes only a number that can be dialed as it stands.
    void done(int result) override;

private:
    void fitToTexts();
    void showNotDialed();
    QLabel *m_notDialed = nullptr;
    QString m_fieldParts;
};
