#pragma once
// Long work run away from the program's main thread while that thread
// goes on handling its events (drawing its windows, what is posted to it),
// so that its windows never stop answering for the work's length.

#include <QEventLoop>

#include <atomic>
#include <functional>

namespace away {

// Runs work on another thread and returns once it is done, this thread
// handling its events meanwhile as flags say (user input and timers may be
// kept waiting until the work is done). Off the main thread, or without an
// application, the work runs here. When this thread's event loops are told
// to end before the work is done (the program ending), *stop (when given)
// is set, so that work that looks at it ends early; run returns only once
// the work has ended all the same.
//
// User input kept waiting (QEventLoop::ExcludeUserInputEvents) is handled
// once the work is done, in the order it came, with one exception: a mouse
// button pressed meanwhile (and its release, a double click, the wheel) is
// dropped. It was aimed at what the window showed then, and by the time it
// would be handled the work's end may have moved something else under that
// point; the keys typed meanwhile go on as typed.
void run(const std::function<void()> &work, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents,
         std::atomic<bool> *stop = nullptr);

} // namespace away
