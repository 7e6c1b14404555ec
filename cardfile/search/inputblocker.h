#pragma once
// InputBlocker: while a search window's search runs, the main window stays on
// screen but takes no input: nothing typed or clicked there can move or
// change the card file, and it cannot be closed; it shows the busy cursor.
// The search windows use it rather than hiding the main window, since a
// window manager may stack a hidden window above its tool windows when it
// comes back (the search window would drop behind it).

#include <QObject>
#include <QPointer>

class QWidget;

class InputBlocker : public QObject
{
public:
    explicit InputBlocker(QWidget *window);
    ~InputBlocker() override;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QPointer<QWidget> m_window;
};
