/*
 * Keeps user input and close requests from one window and its child widgets through an
 * application-wide event filter, for as long as the object lives.
 */
#include "cardfile/search/inputblocker.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

InputBlocker::InputBlocker(QWidget *window) : m_window(window)
{
    if (m_window) {
        qApp->installEventFilter(this);
        m_window->setCursor(Qt::BusyCursor);
    }
}

InputBlocker::~InputBlocker()
{
    if (m_window)
        m_window->unsetCursor();
}

bool InputBlocker::eventFilter(QObject *o, QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Close:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
        break;
    default:
        return false;
    }
    // Dialogs and tool windows are their own window() and pass.
    auto *w = qobject_cast<QWidget *>(o);
    if (!w || !m_window || w->window() != m_window)
        return false;
    // Left accepted, a filtered close event would still let Qt hide the window.
    if (e->type() == QEvent::Close)
        e->ignore();
    return true;
}
