/*
 * Carries out the calendar, dial and link commands on the input field it is handed. Each command
 * first turns away a missing field with a message, then runs its dialog or check, and changes or
 * opens something only after that has succeeded. fieldText and setFieldText hide the difference
 * between single-line and multi-line fields. The calendar command reads its answer from the
 * dialog's DateResult, the dial command passes the number from its dialog to Dial, and the link
 * command opens only what linkUrl returns.
 */
#include "cardfile/accessory/commands.h"

#include "cardfile/accessory/Calen.h"
#include "cardfile/config/settings.h"
#include "cardfile/entry/inputscreen.h"
#include "platform/ui.h"

#include "ui_Tfmdialing.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QUrlQuery>

namespace accessory {

// A null pointer or another kind of control gives an empty string, the same as an empty field.
QString fieldText(const QWidget *field)
{
    if (auto *line = qobject_cast<const QLineEdit *>(field))
        return line->text();
    if (auto *memo = qobject_cast<const QPlainTextEdit *>(field))
        return memo->toPlainText();
    return QString();
}

void setFieldText(QWidget *field, const QString &text)
{
    entry::InputScreen::setFieldText(field, text);
    // Setting an edit's text from code clears Qt's modified flag, so the flag is raised after the
    // text is in; the other order would lose it.
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->setModified(true);
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(field))
        memo->document()->setModified(true);
}

QPoint calendarPosition(const QWidget *field, const QSize &calendarFrame)
{
    const QPoint below = field->mapToGlobal(QPoint(0, field->height() + 6));
    QScreen *screen = field->screen() ? field->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QPoint pos(below.x() + 4, below.y());
    // Example: on a screen whose last row is 1079, a field at y 1000 with height 24 puts the
    // calendar at 1030. One 300 high would end at 1330, so it moves up to 1000 - 300 - 6 = 694.
    if (pos.y() + calendarFrame.height() > area.bottom())
        pos.setY(field->mapToGlobal(QPoint(0, 0)).y() - calendarFrame.height() - 6);
    // The inner qMax keeps the upper bound from falling below the lower one when the calendar is
    // wider than the screen; the left edge then wins, as the top edge does in the next line.
    pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() - calendarFrame.width())));
    pos.setY(qMax(area.top(), pos.y()));
    return pos;
}

void calendarCommand(Tfmcalend *calendar, QWidget *window, QWidget *field, bool editing,
                     const std::function<void()> &startEdit)
{
    if (!field) {
        ui::information(window, QStringLiteral("날짜를 입력할 입력란에 커서를 두고\rF4 키를 누르십시오."));
        return;
    }
    calendar->ensurePolished();
    calendar->adjustSize();
    // Before its first showing a window has no known frame, so at least 30 pixels are allowed for
    // the title bar.
    const QSize frame = calendar->frameGeometry().size().expandedTo(calendar->size() + QSize(0, 30));
    calendar->move(calendarPosition(field, frame));
    calendar->exec();
    if (calendar->DateResult == QStringLiteral("취소"))
        return;
    // Editing starts only once a date is chosen, so a cancelled calendar leaves a browsed record
    // as it is.
    if (!editing && startEdit)
        startEdit();
    setFieldText(field, calendar->DateResult);
}

void dialCommand(TDialerState &dialer, settings::Settings &settings, QWidget *window, QWidget *field)
{
    if (!dialer.canGo) {
        ui::information(window, QStringLiteral("환경설정 화면에서 모뎀을\r[사용하지 않음]으로 지정되어 있습니다."));
        return;
    }
    if (!field) {
        ui::information(window, QStringLiteral("전화번호 다이얼링은...\r전화번호가 기록된 입력란에 커서가 있을 때에\r"
                                               "작동됩니다."));
        return;
    }
    const QString text = fieldText(field);
    // A blank field ends the command silently; text without a number in it gets a message below.
    if (text.trimmed().isEmpty())
        return;
    const PhoneNumber found = phoneNumber(text);
    const QString number = found.number;
    if (number.isEmpty()) {
        ui::information(window, QStringLiteral("전화 다이얼링하기에\r부적당한 전화번호입니다."));
        return;
    }
    Tfmdialing dialog(window);
    // Ports count from 1 and the list from 0; a stored port outside 1 to 4 is drawn to the nearest
    // end, so 7 selects entry 3.
    const int entry = qBound(1, dialer.port, 4) - 1;
    const bool modem = dialer.Mode == TDialerState::mDirect;
    dialog.ui->ComSel->setCurrentIndex(entry);
    dialog.ui->eTel->setText(number);
    dialog.setThroughTelephony(!modem);
    dialog.setNotDialed(notDialedText(found));
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (modem && dialog.ui->ComSel->currentIndex() != entry) {
        dialer.port = dialog.ui->ComSel->currentIndex() + 1;
        // devicePath prefers a probed device name to the port number, so the name must go or the
        // user's choice would have no effect.
        dialer.portName.clear();
        // The setting is one above the port number: entry 2 is port 3 and is stored as 4.
        settings.setModem(dialog.ui->ComSel->currentIndex() + 2);
        // A failed save only warns; the call still goes out through the new port.
        if (!settings.save())
            ui::warning(window, QStringLiteral("환경설정 파일을 저장할 수 없습니다.\r") + settings.path());
    }
    // Takes the number from the dialog again, since the user may have changed it there.
    Dial(dialer, dialog.number(), window);
}

QUrl linkUrl(const QString &text)
{
    static const QRegularExpression blank(QStringLiteral("[\\s\\x00-\\x1f\\x7f]"));
    static const QRegularExpression mail(QStringLiteral("^[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(\\.[A-Za-z0-9\\-]+)+$"));
    // Outer blanks are dropped and the text is cut to 255 characters; a blank or control character
    // left inside rejects it.
    QString s = text.trimmed().left(255);
    if (s.isEmpty() || s.contains(blank))
        return QUrl();
    const QString lower = s.toLower();
    if (lower.startsWith(QLatin1String("www.")))
        s.prepend(QLatin1String("http://"));
    else if (mail.match(s).hasMatch())
        s.prepend(QLatin1String("mailto:"));
    // Strict parsing makes a malformed address invalid, where Qt's tolerant mode would try to
    // repair it.
    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid())
        return QUrl();
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return url;
    // The path must match the pattern for one bare address, so a list of recipients separated by
    // commas is refused.
    if (scheme == QLatin1String("mailto") && mail.match(url.path()).hasMatch()) {
        // Only the address, with a subject and body if given: other fields
        // of a mail address (attach=, cc=) would have the mail program send
        // the user's files or write to others.
        QUrl address(QStringLiteral("mailto:") + url.path());
        const QUrlQuery given(url);
        QUrlQuery kept;
        // Values are copied in encoded form, so a "%26" within a subject stays part of it and does
        // not become an "&" that begins another field.
        for (const QString &key : {QStringLiteral("subject"), QStringLiteral("body")})
            if (given.hasQueryItem(key))
                kept.addQueryItem(key, given.queryItemValue(key, QUrl::FullyEncoded));
        if (!kept.isEmpty())
            address.setQuery(kept);
        return address;
    }
    return QUrl();
}

void linkCommand(QWidget *window, QWidget *field)
{
    if (!field) {
        ui::information(window, QStringLiteral("링크 열기...\r\r좌상단의 일반필드 입력란에 커서를 두고 \rF6 키를 누르십시오."));
        return;
    }
    QString text = fieldText(field);
    // Stripping the end first gives a field of nothing but blanks the message for an empty field,
    // not the one for an unsupported address.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    if (text.isEmpty()) {
        ui::information(window, QStringLiteral("링크 열기...\r\r링크 데이타가 있는 입력란에서\rF6 키를 누르십시오."));
        return;
    }
    const QUrl url = linkUrl(text);
    if (!url.isValid()) {
        ui::information(window, QStringLiteral("링크 열기...\r\r웹 주소(http://, https://, www.)와\r"
                                               "메일 주소만 열 수 있습니다."));
        return;
    }
    // Without a browser or mail program the desktop opens nothing: say so
    // rather than leave the key without an answer.
    if (!QDesktopServices::openUrl(url))
        ui::information(window, QStringLiteral("링크 열기...\r\r이 주소를 열 프로그램이 없습니다.\r(%1)").arg(url.toDisplayString()));
}

} // namespace accessory
