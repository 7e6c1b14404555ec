#include "platform/help.h"

#include "platform/ui.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QPointer>
#include <QTextBrowser>
#include <QTextFrame>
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

void THelpWindow::showContext(int context, const QString &section)
{
    m_context = context;
    const QString page = helpPage(context);
    m_section = page.isEmpty() ? QString() : section;
    QUrl url(QStringLiteral("qrc:/help/") + (page.isEmpty() ? QStringLiteral("index.html") : page));
    if (!m_section.isEmpty())
        url.setFragment(m_section);
    m_browser->setSource(url);
    // The same page again opens at its section (or top), wherever it was
    // scrolled. Room below the page's end lets a section near the end stand
    // at the top of the window too.
    if (m_section.isEmpty()) {
        m_browser->verticalScrollBar()->setValue(0);
    } else {
        QTextFrame *root = m_browser->document()->rootFrame();
        QTextFrameFormat f = root->frameFormat();
        f.setBottomMargin(m_browser->viewport()->height());
        root->setFrameFormat(f);
        m_browser->scrollToAnchor(m_section);
    }
}

QString helpPage(int context)
{
    initHelpResources();
    const QString name = QString::number(context) + QStringLiteral(".html");
    return QFile::exists(QStringLiteral(":/help/") + name) ? name : QString();
}

void showHelp(int context, const QString &section)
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
    // Shown first: the section is scrolled to in the page as the window lays it out.
    g_help->show();
    g_help->showContext(context, section);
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

namespace {

// F1 reaching a window (from the control with the focus, which does not
// take it) opens the window's help. It is claimed at its shortcut check, so
// that no shortcut of another window takes it.
class HelpKey : public QObject
{
public:
    explicit HelpKey(QWidget *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o != m_window || (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress))
            return false;
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() != Qt::Key_F1 || (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        e->accept();
        if (e->type() == QEvent::KeyPress)
            showHelp(m_window->property("HelpContext").toInt(), m_window->property("HelpSection").toString());
        return true;
    }

private:
    QWidget *m_window;
};

const char *const kHelpKey = "ordalinHelpKey";

// F1 pressed in a control of such a window is the window's help whatever
// the control is: grids and lists take every key they are given, so the
// key is taken before it reaches the control.
class HelpKeyPress : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress || !o->isWidgetType())
            return false;
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() != Qt::Key_F1 || (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QWidget *window = static_cast<QWidget *>(o)->window();
        if (!window->property(kHelpKey).toBool())
            return false;
        showHelp(window->property("HelpContext").toInt(), window->property("HelpSection").toString());
        return true;
    }
};

} // namespace

void installHelpKey(QWidget *window)
{
    static HelpKeyPress *presses = nullptr;
    if (!presses) {
        presses = new HelpKeyPress(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(presses);
    }
    window->setProperty(kHelpKey, true);
    window->installEventFilter(new HelpKey(window));
}
