#pragma once
// Keyboard access to a window's menu bar: Alt pressed and released alone
// selects the first menu title, Left and Right walk the titles, Down or
// Enter opens the menu under the selected title and Esc leaves the bar.
// Qt's menu bar does this under styles that ask for it, for an Alt press
// that carries the Alt modifier; an input method that lets Alt through
// hands it back without the modifier, and the bar ignored it. Both are
// taken care of here, and the title selected from the keyboard is drawn as
// selected; the titles stay as they are.

class QMenuBar;

namespace menus {

void enableAltKeyNavigation(QMenuBar *bar);

} // namespace menus
