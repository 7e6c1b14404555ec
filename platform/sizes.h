#pragma once
// File sizes as the program shows them in its messages: KB, MB or GB with
// one decimal. A message that sets two sizes side by side (what is needed
// against what is free, a file against a limit) takes them as a pair, so
// that two sizes that differ never read the same.

#include <QString>

#include <utility>

namespace sizes {

// One size: whole KB (rounded up) below a megabyte, MB below a gigabyte,
// GB from there, each with one decimal.
QString text(qint64 bytes);

// Two sizes in the unit of the larger one, with as many decimals (one to
// three) as it takes to tell them apart; sizes that still read the same are
// given in bytes with thousands separators ("4,294,967,296 바이트"). Equal
// sizes read as text() gives them.
std::pair<QString, QString> texts(qint64 a, qint64 b);

} // namespace sizes
