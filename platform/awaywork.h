#pragma once
// Long work run away from the program's main thread while that thread
// goes on handling its events (drawing its windows, what is posted to it),
// so that its windows never stop answering for the work's length.

#include <QEventLoop>

#include <functional>

namespace away {

// Runs work on another thread and returns once it is done, this thread
// handling its events meanwhile as flags say (user input and timers may be
// kept waiting until the work is done). Off the main thread, or without an
// application, the work runs here.
void run(const std::function<void()> &work, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

} // namespace away
