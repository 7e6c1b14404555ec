// Start-up: the about box as splash, the start-up windows in their order,
// then the message loop.

#include "cardfile/config/Uconfig.h"
#include "cardfile/mainwindow/Uabout.h"
#include "cardfile/mainwindow/Uinput.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/mainwindow/startupwindows.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ordalin"));
    app.setApplicationVersion(QStringLiteral(PROJECT_VERSION_TEXT));
    ui::installFontSubstitutions();
    ui::loadKoreanTranslation(app);
    QGuiApplication::setApplicationDisplayName(ui::programTitle());

    // The splash: the about box centred on the screen, painted at once.
    auto *splash = new Tfmabout(nullptr, true);
    splash->centreOnScreen();
    splash->show();
    splash->repaint();
    app.processEvents();

    QString error;
    if (!paths::initProgramDir(QStringLiteral(":/shipped"), &error) || !paths::initTempDir(&error)) {
        delete splash;
        ui::warning(nullptr, error);
        return 1;
    }

    fmordalin = new Tfmordalin;
    fmconfig = new Tfmconfig(fmordalin);
    fmordalin->connectSettings(fmconfig);
    fmprint = new Tfmprint(fmordalin);
    fminput = new Tfminput(fmordalin);
    fmcalend = new Tfmcalend(fmordalin);
    fmmkback = new Tfmmkback(fmordalin);
    fmpostno = new Tfmpostno(fmordalin);

    splash->hide();
    delete splash;
    fmordalin->show();

    const int rc = app.exec();
    delete fmordalin;
    return rc;
}
