#include "platform/help.h"

#include "platform/ui.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

static void initHelpResources()
{
    static bool done = false;
    if (!done) {
        Q_INIT_RESOURCE(ordalin_resources);
        done = true;
    }
}

namespace {
QPointer<THelpWindow> g_help;
}

THelpWindow::THelpWindow(QWidget *parent) : QDialog(parent)
{
    initHelpResources();
    setWindowTitle(QStringLiteral("오르달리 도움말"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);
    m_browser = new QTextBrowser(this);
    m_browser->setOpenLinks(true);
    m_browser->setOpenExternalLinks(false);
    m_browser->setSearchPaths({QStringLiteral(":/help")});
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    });
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_browser);
    resize(520, 440);
}

void THelpWindow::showContext(int context)
{
    m_context = context;
    const QString page = helpPage(context);
    m_browser->setSource(QUrl(QStringLiteral("qrc:/help/") + (page.isEmpty() ? QStringLiteral("index.html") : page)));
}

QString helpPage(int context)
{
    initHelpResources();
    const QString name = QString::number(context) + QStringLiteral(".html");
    return QFile::exists(QStringLiteral(":/help/") + name) ? name : QString();
}

void showHelp(int context)
{
    // Opened from a modal dialog, the help window is the dialog's own: a
    // window of its own would stay behind the dialog and take no input until
    // the dialog closed. It goes with the dialog, or back to being a window of
    // its own when help is asked for where no dialog is up.
    QWidget *owner = QApplication::activeModalWidget();
    if (g_help && g_help->parentWidget() != owner)
        g_help->setParent(owner, g_help->windowFlags());
    if (!g_help)
        g_help = new THelpWindow(owner);
    g_help->showContext(context);
    g_help->show();
    g_help->raise();
    g_help->activateWindow();
}

void quitHelp()
{
    if (g_help) {
        g_help->close();
        delete g_help.data();
    }
}

THelpWindow *helpWindow()
{
    return g_help.data();
}

void installHelpKey(QWidget *window)
{
    auto *sc = new QShortcut(QKeySequence(Qt::Key_F1), window);
    sc->setContext(Qt::WindowShortcut);
    QObject::connect(sc, &QShortcut::activated, window, [window] {
        showHelp(window->property("HelpContext").toInt());
    });
}
