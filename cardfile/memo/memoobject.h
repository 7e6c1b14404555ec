#pragma once
// Embedded files of a memo opened with a double click: a WAV sound plays;
// any other file is offered to be saved, or opened with the desktop's
// program for its kind after the user agreed. A program or a script is
// never run, whatever its name says: its content, its kind and the mode of
// the copy handed to the desktop are all checked.

#include <QByteArray>
#include <QString>

// True when the file would run as a program or a script if the desktop
// opened it: by its content (ELF, DOS/Windows, Mach-O, "#!", a desktop
// entry, compiled Python, and under any name a Java archive, a LibreOffice
// extension or a browser add-on), by the kind its content and name give
// (programs, scripts, launchers such as Java Web Start, software packages
// and extensions), or by its name's extension.
bool isExecutableFile(const QString &name, const QByteArray &data);
