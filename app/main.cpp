// Start-up: the about box as splash, the start-up windows in their order,
// then the message loop.

#include "cardfile/config/settings.h"
#include "cardfile/mainwindow/Uabout.h"
#include "cardfile/mainwindow/Uinput.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/model/backup.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/mainwindow/startup.h"
#include "platform/buttonkeys.h"
#include "platform/composition.h"
#include "platform/inputmode.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "printing/designer/attach.h"
#include "printing/report/layoutprint.h"
#include "printing/commands/textprintcommands.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A logout, a closed terminal or Ctrl+C (SIGTERM, SIGHUP, SIGINT) ends the
// program as its own exit does: the event loops end, the windows go, and the
// private temporary folder (which may hold clear text of an encrypted card
// file) is removed. The handler only writes a byte; the event loop does the
// rest.
int g_signalPipe[2] = {-1, -1};

// Work folders of restores killed before their switch, where a restore most
// likely went: the program folder, the backup folder and the folder of the
// last card file (an open of a card file clears its own folder as well).
void removeStaleRestoreFolders()
{
    QStringList folders{paths::programDir(), cardfile::defaultBackupFolder()};
    const QString stored = settings::Settings().lastFile();
    if (!stored.isEmpty())
        folders << QFileInfo(paths::fromStoredPath(stored)).absolutePath();
    for (const QString &f : folders)
        cardfile::removeStaleRestoreFolders(f);
}

void onEndSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &c, 1);
}

void exitOnEndSignals(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[1], &c, 1);
        QCoreApplication::exit(1);
    });
    struct sigaction sa = {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &sa, nullptr);
}

// ORDALIN_STARTUP_PROBE set (the start-up benchmark): once the main window
// shows the first record of the card file it opened at start-up, the program
// prints "ready" and quits. Without it nothing here runs.
void reportReadyWhenAsked(Tfmordalin &main)
{
    if (qEnvironmentVariableIsEmpty("ORDALIN_STARTUP_PROBE"))
        return;
    QObject::connect(&main.session(), &cardfile::CardFile::modeChanged, &main, [&main](cardfile::EditMode mode) {
        if (mode == cardfile::EditMode::Browsing && main.isVisible()) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ordalin"));
    app.setApplicationVersion(QStringLiteral(PROJECT_VERSION_TEXT));
    ui::installFontSubstitutions();
    ui::loadKoreanTranslation(app);
    // A click during Hangul composition leaves the syllable where it was typed.
    ui::installCompositionCommit(app);
    // Return presses the button the user tabbed to.
    ui::installReturnPressesFocusedButton(app);
    // The standard dialogs are Qt's own, in Korean, whatever the desktop
    // offers instead; the file names and codes typed into them are Latin.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    ui::installQtDialogBoxesLatin(app);
    // No application display name: the window manager would add it to every
    // title, and the main window's caption already begins with it.

    Tfmabout *splash = ShowSplash();

    QString error;
    if (!paths::initProgramDir(QStringLiteral(":/shipped"), &error) || !paths::initTempDir(&error)) {
        delete splash;
        ui::warning(nullptr, error);
        return 1;
    }
    exitOnEndSignals(app);
    removeStaleRestoreFolders();
    // Work files of the engine (an index rebuilt for a read-only open) go to
    // the program's private temporary folder too.
    qputenv("TMPDIR", QFile::encodeName(paths::tempDir()));

    // The program's printer and text print engine, with the stored page
    // setup defaults; it outlives the windows that use it.
    TextPrintCommands printCommands;
    // Printing through a layout: its chooser is the third start-up window
    // and lives as long as the program.
    std::unique_ptr<report::LayoutPrint> layoutPrint;
    StartupWindows windows = CreateStartupWindows([&layoutPrint, &printCommands](Tfmordalin *main) -> QDialog * {
        layoutPrint = std::make_unique<report::LayoutPrint>(main->session(), printCommands.printer());
        return layoutPrint->chooser(main);
    });
    printCommands.layoutPrint = [&layoutPrint](QWidget *window, bool designing) {
        if (layoutPrint)
            layoutPrint->printThroughLayout(window, designing);
    };
    windows.main->setPrintCommands(&printCommands);
    // The layout chooser asks a copy's name through the program's input box.
    layoutPrint->chooser()->askName = [input = windows.input](const QString &prompt, int maxBytes, QString *name) {
        return input->Ask(prompt, maxBytes, name);
    };
    designer::attachDesigner(*layoutPrint, windows.main->session());
    splash->hide();
    delete splash;
    windows.main->show();
    reportReadyWhenAsked(*windows.main);

    const int rc = app.exec();
    FreeStartupWindows(windows);
    return rc;
}
