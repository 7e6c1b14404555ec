// The main window's postal-code command: the lookup fills the focused field
// of the input screen with the chosen address.

#include "cardfile/mainwindow/Umain.h"

#include "cardfile/entry/inputscreen.h"
#include "cardfile/postcode/Upostno.h"
#include "components/input/entedit.h"
#include "platform/codec.h"
#include "platform/ui.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextCursor>

void Tfmordalin::mnZipcodeClick()
{
    QWidget *control = focusWidget();
    auto *line = qobject_cast<TEnterEdit *>(control);
    auto *memo = qobject_cast<QPlainTextEdit *>(control);
    if ((!line && !memo) || entry::InputScreen::fieldOf(control) < 1) {
        ui::information(this, QStringLiteral("우편번호찾기...\r\r좌상단의 일반필드 입력란에\r"
                                             "읍/면/동이름이나 주소 앞부분을 입력하고\rF5 키를 누르십시오."));
        return;
    }
    QString query = line ? line->text() : memo->toPlainText();
    while (!query.isEmpty() && query.back().isSpace())
        query.chop(1);
    if (query.isEmpty()) {
        ui::information(this, QStringLiteral("우편번호찾기...\r\r좌상단의 일반필드 입력란에\r"
                                             "읍/면/동이름을 입력하고\rF5 키를 누르십시오."));
        return;
    }
    // The lookup made at start-up, or one made now when the window stands
    // alone (as in the tests).
    auto *lookup = findChild<Tfmpostno *>(QString(), Qt::FindDirectChildrenOnly);
    if (!lookup)
        lookup = new Tfmpostno(this);
    if (!lookup->LookupPostcode(codec::toCp949(query))) {
        ui::warning(this, QStringLiteral("우편번호 파일을 열 수 없습니다.\r") + lookup->error());
        return;
    }
    // An empty list would offer a blank line to choose: say so instead.
    if (!lookup->found()) {
        ui::information(this, QStringLiteral("우편번호찾기...\r\r\"") + query.trimmed()
                                  + QStringLiteral("\"에 맞는 주소가 없습니다.\r"
                                                   "읍/면/동이름이나 주소 앞부분을 확인하고\r다시 F5 키를 누르십시오."));
        control->setFocus();
        return;
    }
    const bool chosen = lookup->exec() == QDialog::Accepted;
    control->setFocus();
    if (!chosen || lookup->PickedZip.isEmpty())
        return;
    // The field holds at most its width in bytes: what it shows is what it
    // will store, cut like typing is, never half a character.
    entry::InputScreen::setFieldText(control, codec::fromCp949(lookup->PickedAddress) + QLatin1Char(' '));
    if (line)
        line->setCursorPosition(int(line->text().size()));
    else
        memo->moveCursor(QTextCursor::End);
    QGuiApplication::clipboard()->setText(codec::fromCp949(lookup->PickedZip));
}
