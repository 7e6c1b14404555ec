#include "cardfile/mainwindow/startup.h"

#include "cardfile/config/Uconfig.h"
#include "cardfile/mainwindow/Uabout.h"
#include "cardfile/mainwindow/Uinput.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/mainwindow/startupwindows.h"

#include <QApplication>

Tfmabout *ShowSplash()
{
    auto *splash = new Tfmabout(nullptr, true);
    splash->centreOnScreen();
    splash->show();
    splash->repaint();
    QApplication::processEvents();
    return splash;
}

void CreateStartupWindows()
{
    fmordalin = new Tfmordalin;
    fmconfig = new Tfmconfig(fmordalin);
    fmordalin->connectSettings(fmconfig);
    fmprint = new Tfmprint(fmordalin);
    fminput = new Tfminput(fmordalin);
    fmcalend = new Tfmcalend(fmordalin);
    fmmkback = new Tfmmkback(fmordalin);
    fmpostno = new Tfmpostno(fmordalin);
}

void FreeStartupWindows()
{
    delete fmordalin; // owns the others
    fmordalin = nullptr;
    fmconfig = nullptr;
    fmprint = nullptr;
    fminput = nullptr;
    fmcalend = nullptr;
    fmmkback = nullptr;
    fmpostno = nullptr;
}
