#pragma once
// The Korean (Hangul) mode of the input method for the boxes that open in
// it: the fields of the input screen, the one-line input box, the search
// text of the record locate, the pick-list editor, the descriptions of a
// new or restructured card file.
//
// Qt passes no request for a mode to an input method, so the program asks
// the one that takes such requests from any program: fcitx5, through its
// controller's Activate over D-Bus (what fcitx5-remote -o does), which
// turns the input method on for the window in use, that is Hangul when
// fcitx5-hangul is the input method of its group. ibus takes no such
// request (ibus-hangul starts in the mode of its own setting and keeps the
// user's switches), and Qt's ibus module sends no input purpose or hints:
// under ibus nothing is asked. Nothing else changes in the box; a switch the
// user makes holds until the box takes the focus again.

#include <functional>

class QWidget;

namespace ui {

// The box asks for the Korean mode whenever it takes the focus, and once
// more shortly after while it keeps it (for the first box of a new window).
void setKoreanInputMode(QWidget *box);
bool hasKoreanInputMode(const QWidget *box);

// Tests replace what is asked (the D-Bus call) by their own function; an
// empty function puts the D-Bus call back.
void setKoreanModeRequest(std::function<void()> request);

} // namespace ui
