#pragma once
// Return presses the button that has the keyboard focus.
//
// The program's dialogs have no default button (Return in their boxes and
// grids belongs to the box or grid: it ends a line, moves to the next cell
// or picks a row, and must never start a merge or close the dialog), so Qt
// leaves a focused button to the space bar alone. The filter this installs
// lets Return and Enter press a focused button too, as a keyboard user
// expects after tabbing to it; it changes nothing for any other control.

class QCoreApplication;

namespace ui {

// Installs the application-wide filter once (at start-up).
void installReturnPressesFocusedButton(QCoreApplication &app);

} // namespace ui
