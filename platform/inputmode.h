#pragma once
// The mode of the input method for the boxes that open in one: the Korean
// (Hangul) mode for the boxes that take Korean text (the fields of the input
// screen, the one-line input box, the search texts, the pick-list editor, the
// descriptions and Korean names of card files, the names of print layouts),
// the Latin mode for the boxes of engine names, file names, numbers and
// passwords.
//
// Qt passes no request for a mode to an input method, so the program asks
// the input method itself:
// - fcitx5, through its controller over D-Bus: Activate (what fcitx5-remote
//   -o does) turns the input method on for the window in use, that is Hangul
//   when fcitx5-hangul is the input method of its group; Deactivate (-c)
//   turns it off (Latin).
// - ibus, through the connection of Qt's own ibus module (only the program
//   that owns an input context may change it): the program's input context
//   is asked to report the properties of its engine, and ibus-hangul's
//   "InputMode" property, which toggles between Hangul and Latin, is
//   activated when it is not in the mode asked for.
// Nothing else changes in the box; a switch the user makes holds until the
// box takes the focus again.

#include <functional>

class QCoreApplication;
class QWidget;

namespace ui {

enum class InputMode { None, Korean, Latin };

// The box asks for its mode whenever it takes the focus, and once more
// shortly after while it keeps it (for the first box of a new window).
void setKoreanInputMode(QWidget *box);
void setLatinInputMode(QWidget *box);
InputMode inputModeOf(const QWidget *box);
bool hasKoreanInputMode(const QWidget *box);

// Asks for mode now, for a box that handles its own parts (a grid's
// columns), and once more shortly after while holder (or a widget inside
// it) keeps the focus and nothing else was asked meanwhile.
void requestInputMode(InputMode mode, QWidget *holder);

// Qt's own dialogs hold boxes for Latin text that the program does not
// build: the name box of every file dialog, the output file box of the
// print dialog and the colour code box of the colour dialog. The filter
// this installs (once, at start-up) gives each of them the Latin mode as
// its dialog is shown, so that no dialog, a new one included, takes a file
// name or a code in the Hangul mode of the box before it.
void installQtDialogBoxesLatin(QCoreApplication &app);

// Tests replace what is asked (the D-Bus calls) by their own function; an
// empty function puts the D-Bus calls back.
void setInputModeRequest(std::function<void(InputMode)> request);

} // namespace ui
