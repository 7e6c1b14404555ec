/*
 * Builds and frees the long-lived windows around one session, with the main window as their
 * parent.
 */
#include "cardfile/mainwindow/startup.h"

#include "cardfile/config/Uconfig.h"
#include "cardfile/mainwindow/Uabout.h"
#include "cardfile/mainwindow/Uinput.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/mainwindow/startupwindows.h"
#include "cardfile/model/cardfile.h"

#include <QApplication>
#include <QDialog>

Tfmabout *ShowSplash()
{
    auto *splash = new Tfmabout(nullptr, true);
    splash->centreOnScreen();
    splash->show();
    splash->repaint();
    // Lets the window system show the splash although the event loop is not running yet.
    QApplication::processEvents();
    return splash;
}

StartupWindows CreateStartupWindows(const std::function<QDialog *(Tfmordalin *main)> &makeLayoutChooser)
{
    StartupWindows w;
    w.session = std::make_unique<cardfile::CardFile>();
    w.main = new Tfmordalin(*w.session);
    w.config = new Tfmconfig(w.main->programSettings(), w.main);
    if (makeLayoutChooser) {
        w.print = makeLayoutChooser(w.main);
    } else {
        w.print = new QDialog(w.main);
        w.print->setWindowTitle(QStringLiteral("인쇄 양식 선택"));
    }
    w.input = new Tfminput(w.main);
    w.calend = new Tfmcalend(w.main);
    w.mkback = new Tfmmkback(*w.session, w.main);
    // The postal-code command looks for this among the main window's direct children, so the
    // parent matters.
    w.postno = new Tfmpostno(w.main);
    w.main->setStartupWindows(w.config, w.input);
    return w;
}

void FreeStartupWindows(StartupWindows &windows)
{
    // The main window was built on the session, so it goes first; the assignment then frees the
    // session and clears the dangling pointers.
    delete windows.main; // owns the others
    windows = StartupWindows();
}
