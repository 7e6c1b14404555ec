#pragma once
// Keeps an unfinished syllable in the box it was typed in.
//
// A Korean input method composes a syllable in the focused box (the
// preedit) until the syllable is complete. When the user clicks elsewhere
// meanwhile, the click would move the focus first and the input method
// would hand the unfinished syllable over afterwards, when it resets, so
// that it lands in the box just clicked. The filter this installs commits
// the composition to the box it was typed in as soon as a mouse button goes
// down, before anything moves the focus, and drops the input method's late
// copy of the same text. It never changes what is typed otherwise.

class QCoreApplication;

namespace ui {

// Installs the application-wide filter once (at start-up).
void installCompositionCommit(QCoreApplication &app);

} // namespace ui
