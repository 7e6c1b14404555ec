#pragma once
// The first bytes of a long buffer that is read from its start once, let
// go while the rest is still read: the array starts further on and the
// pages it no longer reaches go back to the system. Nothing is copied for
// it, since a copy of the rest of tens of megabytes holds the window's
// thread up for longer than a user waits.

#include <QByteArray>

namespace pages {

// Drops the first `count` bytes of `bytes` in place and gives the whole
// pages they filled back to the system. Only an array that holds its bytes
// alone is cut (another array sharing them would read zeros, and cutting
// a shared array copies the rest): false, and `bytes` unchanged, when it
// shares them, or when `count` is not less than its size.
bool dropFront(QByteArray &bytes, qsizetype count);

} // namespace pages
