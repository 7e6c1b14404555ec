#pragma once
// Every Qt test binary carries a guard against windows that wait for an
// answer nobody gives. A message box or dialog that a window opens with
// exec() and that the test does not answer would otherwise hold the test
// until QtTest's watchdog kills it, naming nothing. The guard closes such a
// box after a few seconds in which nothing touched it (no key, no click, no
// window above it), and fails the running test with the box's title and text.

class QWidget;

namespace boxguard {

// The test answers this window itself, however long that takes (it drives a
// working window, or waits in it for a long operation): the guard leaves it
// alone. onNextModal() says this of every window it acts on.
void answeredByTest(QWidget *window);

} // namespace boxguard
