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
#include <QRegularExpressionValidator>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QUrl>
#include <QVBoxLayout>

namespace accessory {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isLatinLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Digits, "*" and "#" are dialed; "(", ")", "-" and "." only separate.
bool isDialed(QChar c)
{
    return isDigit(c) || c == QLatin1Char('*') || c == QLatin1Char('#');
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// The digit of a letter on a telephone keypad.
QChar keypadDigit(QChar letter)
{
    static const char digits[] = "22233344455566677778889999";
    return QLatin1Char(digits[letter.toUpper().unicode() - 'A']);
}

bool isExtensionWord(const QString &word)
{
    const QString w = word.toLower();
    return w == QLatin1String("x") || w == QLatin1String("ext") || w == QLatin1String("extn")
           || w == QLatin1String("extension");
}

// A part of a field's text that is not dialed, trimmed; empty when it holds
// nothing but blanks and separators, which leave nothing out.
QString notDialedPart(const QString &part)
{
    const QString t = part.trimmed();
    for (const QChar c : t)
        if (!isBlank(c) && !isSeparator(c))
            return t;
    return QString();
}

} // namespace

PhoneNumber phoneNumber(const QString &text)
{
    const qsizetype size = text.size();
    qsizetype start = 0;
    while (start < size && !isDialed(text.at(start)))
        ++start;
    if (start == size)
        return {};
    // An opening bracket and a leading "+" belong to the number.
    while (start > 0 && text.at(start - 1) == QLatin1Char('('))
        --start;
    if (start > 0 && text.at(start - 1) == QLatin1Char('+'))
        --start;

    QString number;
    // For each character of number, where its source in text ends: the
    // part after the number starts after the last character kept.
    QList<qsizetype> ends;
    auto keep = [&](QChar c, qsizetype end) {
        number += c;
        ends.append(end);
    };
    qsizetype i = start;
    while (i < size) {
        const QChar c = text.at(i);
        if (isDialed(c) || isSeparator(c) || (c == QLatin1Char('+') && number.isEmpty())) {
            keep(c, i + 1);
            ++i;
        } else if (isBlank(c)) {
            // One blank joins the groups of a number written with blanks
            // ("010 5555 1234", "(02) 555-1234"). A number written with "-"
            // or "." ends at a blank, and so does any number at two: what
            // follows ("02-555-1234  7") is not glued on.
            const bool grouped = !number.contains(QLatin1Char('-')) && !number.contains(QLatin1Char('.'));
            if (!grouped || i + 1 == size)
                break;
            const QChar next = text.at(i + 1);
            const bool bracket = next == QLatin1Char('(') && i + 2 < size && isDialed(text.at(i + 2));
            if (!isDialed(next) && !bracket)
                break;
            ++i;
        } else if (isLatinLetter(c)) {
            qsizetype j = i;
            while (j < size && isLatinLetter(text.at(j)))
                ++j;
            const QString word = text.mid(i, j - i);
            if (isExtensionWord(word))
                break;
            for (qsizetype k = i; k < j; ++k)
                keep(keypadDigit(text.at(k)), k + 1);
            i = j;
        } else {
            break;
        }
    }
    while (!number.isEmpty() && (isSeparator(number.back()) && number.back() != QLatin1Char(')'))) {
        number.chop(1);
        ends.removeLast();
    }

    PhoneNumber result;
    result.number = number;
    result.before = notDialedPart(text.left(start));
    result.rest = notDialedPart(text.mid(ends.isEmpty() ? start : ends.back()));
    return result;
}

QString notDialedText(const PhoneNumber &n)
{
    QStringList parts;
    for (const QString &part : {n.before, n.rest})
        if (!part.isEmpty())
            parts << QLatin1Char('"') + part + QLatin1Char('"');
    return parts.join(QStringLiteral(", "));
}

bool isDialable(const QString &number)
{
    bool dialed = false;
    bool first = true;
    for (const QChar c : number) {
        if (isBlank(c))
            continue;
        if (isDialed(c))
            dialed = true;
        else if (!isSeparator(c) && !(c == QLatin1Char('+') && first))
            return false;
        first = false;
    }
    return dialed;
}

QByteArray dialString(const QString &number)
{
    if (!isDialable(number))
        return QByteArray();
    QByteArray out;
    for (const QChar c : number)
        if (isDialed(c) || c == QLatin1Char('+'))
            out += char(c.unicode());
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
    // Nothing but what the number shows goes out.
    const QByteArray digits = dialString(number);
    if (digits.isEmpty()) {
        ui::warning(parent, QStringLiteral("전화 다이얼링하기에\r부적당한 전화번호입니다."));
        return QString();
    }
    if (dialer.Mode == TDialerState::mDirect && digits.startsWith('+')) {
        ui::warning(parent, QStringLiteral("모뎀으로는 \"+\"로 시작하는 국제 전화번호를 걸 수 없습니다.\r"
                                           "\"+\" 대신 국제전화 식별번호(예: 001)를 넣어 주십시오."));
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
    setProperty("HelpSection", QStringLiteral("dial"));
    installHelpKey(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The buttons' captions name their keys, which a standard button cannot.
    QPushButton *ok = ui->Buttons->addButton(QStringLiteral("동의(Enter)"), QDialogButtonBox::AcceptRole);
    ui->Buttons->addButton(QStringLiteral("취소(Esc)"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    // The box takes only what is dialed as it stands.
    ui->eTel->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[ \\t]*\\+?[0-9*#().\\- \\t]*")), ui->eTel));
    m_notDialed = new QLabel(this);
    m_notDialed->setObjectName(QStringLiteral("NotDialed"));
    m_notDialed->setWordWrap(true);
    m_notDialed->hide();
    static_cast<QGridLayout *>(ui->fields)->addWidget(m_notDialed, 2, 0, 1, 2);
    connect(ui->eTel, &QLineEdit::textChanged, this, &Tfmdialing::showNotDialed);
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
    fitToTexts();
}

void Tfmdialing::setNotDialed(const QString &fieldParts)
{
    m_fieldParts = fieldParts;
    showNotDialed();
}

QString Tfmdialing::number() const
{
    return accessory::phoneNumber(ui->eTel->text()).number;
}

void Tfmdialing::showNotDialed()
{
    // The box is read by the rule of a field: what the user types into it
    // that would not be dialed is named as it is typed.
    QStringList parts;
    for (const QString &p : {m_fieldParts, accessory::notDialedText(accessory::phoneNumber(ui->eTel->text()))})
        if (!p.isEmpty())
            parts << p;
    const QString rest = parts.join(QStringLiteral(", "));
    m_notDialed->setText(QStringLiteral("다음 부분은 걸지 않습니다: ") + rest);
    m_notDialed->setVisible(!rest.isEmpty());
    fitToTexts();
}

void Tfmdialing::fitToTexts()
{
    // The texts' panel measures its new texts only once asked again: the
    // dialog is sized to them, not to the ones it was made with.
    ui->Bevel1->updateGeometry();
    m_notDialed->updateGeometry();
    // The grid keeps the note's old height for its width until told: a
    // note that now wraps would be squeezed into one line's height.
    ui->fields->invalidate();
    ui::fixSize(this);
}

void Tfmdialing::done(int result)
{
    if (result == QDialog::Accepted && number().isEmpty()) {
        ui::information(this, QStringLiteral("전화 다이얼링하기에\r부적당한 전화번호입니다."));
        ui->eTel->setFocus();
        return;
    }
    QDialog::done(result);
}
