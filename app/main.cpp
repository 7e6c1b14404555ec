// Start-up: the about box as splash, the start-up windows in their order,
// then the message loop.

#include "cardfile/mainwindow/Uabout.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/mainwindow/startup.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "printing/designer/attach.h"
#include "printing/report/layoutprint.h"
#include "printing/commands/textprintcommands.h"

#include <QApplication>
#include <QFile>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ordalin"));
    app.setApplicationVersion(QStringLiteral(PROJECT_VERSION_TEXT));
    ui::installFontSubstitutions();
    ui::loadKoreanTranslation(app);
    // No application display name: the window manager would add it to every
    // title, and the main window's caption already begins with it.

    Tfmabout *splash = ShowSplash();

    QString error;
    if (!paths::initProgramDir(QStringLiteral(":/shipped"), &error) || !paths::initTempDir(&error)) {
        delete splash;
        ui::warning(nullptr, error);
        return 1;
    }
    // Work files of the engine (an index rebuilt for a read-only open) go to
    // the program's private temporary folder too.
    qputenv("TMPDIR", QFile::encodeName(paths::tempDir()));

    // The program's printer and text print engine, with the stored page
    // setup defaults; it outlives the windows that use it.
    TextPrintCommands printCommands;
    // Printing through a layout: its chooser is the third start-up window
    // and lives as long as the program.
    std::unique_ptr<report::LayoutPrint> layoutPrint;
    StartupWindows windows = CreateStartupWindows([&layoutPrint](Tfmordalin *main) -> QDialog * {
        layoutPrint = std::make_unique<report::LayoutPrint>(main->session());
        return layoutPrint->chooser(main);
    });
    printCommands.layoutPrint = [&layoutPrint](QWidget *window, bool designing) {
        if (layoutPrint)
            layoutPrint->N32Click(window, designing);
    };
    windows.main->setPrintCommands(&printCommands);
    designer::attachDesigner(*layoutPrint, windows.main->session());
    splash->hide();
    delete splash;
    windows.main->show();

    const int rc = app.exec();
    FreeStartupWindows(windows);
    return rc;
}
