#pragma once
// The main window as the start-up makes it: over a session of its own.

#include "cardfile/entry/inputscreen.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/memo/Umemo.h"
#include "cardfile/model/cardfile.h"

#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>

// Made before the window that takes it (a base listed first is built first).
struct OwnSession {
    cardfile::CardFile ownSession;
};

class MainWindow : private OwnSession, public Tfmordalin
{
public:
    MainWindow() : Tfmordalin(ownSession) {}
};
