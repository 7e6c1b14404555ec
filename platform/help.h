#pragma once
// The help window: one page per help context number, from the program's
// built-in help pages (":/help/<number>.html").

#include <QDialog>

class QTextBrowser;

class THelpWindow : public QDialog
{
    Q_OBJECT
public:
    explicit THelpWindow(QWidget *parent = nullptr);
    // Shows the page of context; the contents page when there is none.
    void showContext(int context);
    int currentContext() const { return m_context; }
    QTextBrowser *browser() const { return m_browser; }

private:
    QTextBrowser *m_browser;
    int m_context = 0;
};

// Opens the help window at context (creating it on first use).
void showHelp(int context);
// Closes the help window, when it is open.
void quitHelp();
// The help window, or null when none was opened.
THelpWindow *helpWindow();
// The help page of context, or an empty string when there is none.
QString helpPage(int context);
// F1 on window opens the help at its "HelpContext" property.
void installHelpKey(QWidget *window);
