#pragma once
// The help window: one page per help context number, from the program's
// built-in help pages (":/help/<number>.html"). Windows that share a page
// name their section of it (an anchor of the page) in the property
// "HelpSection"; the page opens there.

#include <QDialog>

class QTextBrowser;

class THelpWindow : public QDialog
{
    Q_OBJECT
public:
    explicit THelpWindow(QWidget *parent = nullptr);
    // Shows the page of context at section (its top when empty); the
    // contents page when there is none.
    void showContext(int context, const QString &section = QString());
    int currentContext() const { return m_context; }
    QString currentSection() const { return m_section; }
    QTextBrowser *browser() const { return m_browser; }

private:
    QTextBrowser *m_browser;
    int m_context = 0;
    QString m_section;
};

// Opens the help window at context and section (creating it on first use).
void showHelp(int context, const QString &section = QString());
// Closes the help window, when it is open.
void quitHelp();
// The help window, or null when none was opened.
THelpWindow *helpWindow();
// The help page of context, or an empty string when there is none.
QString helpPage(int context);
// F1 on window opens the help at its "HelpContext" and "HelpSection"
// properties. The key is the window's before it is any shortcut: a tool
// window (which leaves its owner's shortcuts working) gets its own page,
// not the owner's F1.
void installHelpKey(QWidget *window);
