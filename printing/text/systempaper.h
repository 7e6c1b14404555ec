#pragma once
// The paper a print starts on when no printer names one: the system's own,
// read as the system's other programs read it, so that a Korean desktop
// prints on A4 and an American one on Letter. It reads only; it never
// changes a printer or a setting.

#include <QPageSize>

// In this order, the first that names a paper this program knows:
//   1. the environment variable PAPERSIZE (a paper name: "a4", "letter" ...);
//   2. the file the environment variable PAPERCONF names (its first line
//      that is not a comment names the paper);
//   3. the locale's territory (LC_ALL, else LC_PAPER, else LANG): Letter for
//      the Americas that use it (US, CA, MX ...), A4 for every other one,
//      Korea's included; a locale without a territory (C, POSIX) says nothing;
//   4. /etc/papersize, read as PAPERCONF's file, when PAPERCONF is not set;
//   5. A4.
// The default printer's own paper, when there is a printer, is the
// printer's business: QPrinter starts on it by itself.
QPageSize systemPaper();

// The paper a name of /etc/papersize or PAPERSIZE stands for; invalid when
// the name is not one this program knows.
QPageSize paperNamed(const QString &name);
