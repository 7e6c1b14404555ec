#pragma once
// Fresh folders for the window tests, so that every test function starts
// from the same state: no settings file, and only the card files the test
// makes itself.

#include "cardfile/config/settingsfile.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Removes the settings file and every file of folder.
inline void clearSettingsAndFolder(const QString &folder)
{
    QFile::remove(settings::filePath());
    const QDir dir(folder);
    for (const QString &f : dir.entryList(QDir::Files))
        QFile::remove(dir.filePath(f));
}

// The program folder in home, with an empty folder "cards" below it for the
// card files; empty when either cannot be had.
inline QString freshWorkFolder(const QTemporaryDir &home)
{
    if (!home.isValid())
        return QString();
    paths::setProgramDir(home.path());
    const QString work = home.filePath("cards");
    QDir(work).removeRecursively();
    return QDir().mkpath(work) ? work : QString();
}
