#pragma once
// The record-entry commands that act on the input field with the focus:
// the date from the calendar (F4), dialing the field's telephone number
// (F2) and opening the field's link (F6). The main window hands each the
// focused input control of its input screen (a single-line or a multi-line
// field), or null when the focus is elsewhere.

#include "cardfile/accessory/dialer.h"

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;
class Tfmcalend;
namespace settings { class Settings; }

namespace accessory {

// The text of a field control and setting it (single-line or multi-line;
// what the field cannot hold is left out, as the input screen cuts it).
QString fieldText(const QWidget *field);
void setFieldText(QWidget *field, const QString &text);

// Where the calendar goes for a field: under it, or above it when the
// screen has no room below.
QPoint calendarPosition(const QWidget *field, const QSize &calendarFrame);

// F4: shows the calendar under the field; a chosen date is written into it
// as "yyyy.mm.dd", after startEdit when the record is not being edited.
void calendarCommand(Tfmcalend *calendar, QWidget *window, QWidget *field, bool editing,
                     const std::function<void()> &startEdit);

// F2: the field's number in the confirmation dialog, then dialed. A port
// chosen in the dialog becomes the dialer's and the modem setting (dialing
// through the telephony has no port to choose).
void dialCommand(TDialerState &dialer, settings::Settings &settings, QWidget *window, QWidget *field);

// What F6 opens for a text: web addresses (http://, https://, or starting
// "www."), mail addresses (mailto:, or a bare name@host); an invalid URL for
// anything else (programs, paths, other schemes), which is never opened.
QUrl linkUrl(const QString &text);
// F6: opens the field's web or mail address with the desktop's program.
void linkCommand(QWidget *window, QWidget *field);

} // namespace accessory
