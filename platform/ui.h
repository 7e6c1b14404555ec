#pragma once
// Start-up helpers shared by every window: Korean fonts, Qt's Korean
// translation, and the program's message boxes.

#include <QString>

class QApplication;
class QDialog;
class QFont;
class QWidget;

namespace ui {

// Maps the font names kept in stored files (굴림체, 돋움, 바탕 ...) to the
// installed Korean fonts.
void installFontSubstitutions();
// A font whose family is a stored Korean name (굴림체, 바탕 ...) as the
// face that draws it, for showing in a font dialog; other fonts as they are.
QFont drawnFont(const QFont &font);

// Loads Qt's own Korean translation so that standard dialogs speak Korean.
bool loadKoreanTranslation(QApplication &app);

// Message texts may use "\r" or "\r\n" as line breaks; they are shown as lines.
QString messageText(const QString &text);

// An information box with an OK button ("확인").
void information(QWidget *parent, const QString &text, const QString &title = QString());
// A warning box with an OK button.
void warning(QWidget *parent, const QString &text, const QString &title = QString());
// A yes/no question ("예", "아니오"); true for yes.
bool question(QWidget *parent, const QString &text, const QString &title = QString(), bool defaultYes = true);

enum class Answer { Yes, No, Cancel };
// A yes/no/cancel question ("예", "아니오", "취소").
Answer questionYesNoCancel(QWidget *parent, const QString &text, const QString &title = QString());

// Gives a dialog the fixed size of its contents (within 90% of its screen)
// and no size grip, so that the window manager draws no resize handle.
void fixSize(QDialog *dialog);

// Keeps a read-only box (a line edit, a text box, its viewport) free of
// text from every source: committed input-method text reaches even a
// read-only box whose input method is off, so it is dropped, and drops are
// refused. With swallowEnter, Enter in the box does nothing either (it does
// not press the dialog's default button).
void keepReadOnly(QWidget *box, bool swallowEnter = false);

// The title of the program's message boxes.
QString programTitle();

} // namespace ui
