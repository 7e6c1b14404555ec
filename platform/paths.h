#pragma once
// The program folder, the temporary folder and file lookup.
//
// ProgramDir holds the settings, the sample structures, the layout table, the
// postal-code table, the backup folder and the work files. It is the folder
// named by ORDALIN_HOME, or else $XDG_DATA_HOME/ordalin
// (~/.local/share/ordalin). TempDir is a private folder (mode 0700) made
// fresh at start-up and removed at exit, or at the next start when the run
// was killed. Neither has a trailing slash.
//
// Stored paths. A path the program stores (the last file, a picture of a
// print layout) is stored relative to ProgramDir when it lies inside it:
// the stored form is "\" followed by the path below ProgramDir, with "/"
// between folders ("\cards/ADDR.SMT"). A stored value that begins with "/"
// is an absolute Linux path and is never taken for the relative form.
//
// Linux file names are case-sensitive, while card files name their siblings
// by changing the extension: findSibling() and findFile() look a name up
// ignoring case and return the real name on disk.

#include <QByteArray>
#include <QString>

namespace paths {

// Sets up ProgramDir: creates it and copies every file of seedFrom (a folder
// or a Qt resource folder such as ":/shipped") that is not there yet.
// False with *error set when the folder cannot be made.
bool initProgramDir(const QString &seedFrom = QString(), QString *error = nullptr);
// Makes the private TempDir, first removing the ones that runs which no
// longer exist left behind. False when it cannot be made.
bool initTempDir(QString *error = nullptr);

QString programDir();
QString tempDir();

// For tests: points ProgramDir somewhere else.
void setProgramDir(const QString &dir);

// The existing file in path's folder whose name equals path's file name
// ignoring case; path itself when it exists or when there is none.
QString findFile(const QString &path);
// path with its extension replaced by ext (given with the dot, ".DBF"): the
// existing sibling whose name matches ignoring case, or, when none exists,
// the name with ext as given.
QString findSibling(const QString &path, const QString &ext);
// path with its extension replaced by ext, not looked up.
QString changeExt(const QString &path, const QString &ext);

// True when path lies inside dir, compared by whole path components.
bool isInside(const QString &path, const QString &dir);
// Stored form of an absolute path (see above) and back.
QString toStoredPath(const QString &absolutePath);
QString fromStoredPath(const QString &stored);

// Replaces path with bytes (see platform/durablefile.h): the old file stays
// on failure, which returns false with *error set to the reason.
bool writeFileAtomic(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// The reason of a failed whole-file write, for a message.
QString writeErrorText(int error);

} // namespace paths
