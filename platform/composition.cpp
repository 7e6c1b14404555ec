#include "platform/composition.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QPointer>
#include <QWindow>

namespace ui {

namespace {

class CompositionCommit : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::InputMethod:
            return inputMethod(o, static_cast<QInputMethodEvent *>(e));
        case QEvent::KeyPress:
            // What follows a key is the input method's answer to that key.
            m_late.clear();
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Seen first where the window receives the press: the focus has
            // not moved yet.
            if (qobject_cast<QWindow *>(o))
                commitComposition();
            return false;
        default:
            return false;
        }
    }

private:
    bool inputMethod(QObject *o, QInputMethodEvent *e)
    {
        const bool empty = e->preeditString().isEmpty();
        // The input method's own commit of the syllable committed here
        // already, arriving once it has reset (often in another box).
        if (!m_late.isEmpty() && empty && e->commitString() == m_late && m_lateSince.elapsed() < LateMs) {
            m_late.clear();
            return true;
        }
        if (!empty || !e->commitString().isEmpty())
            m_late.clear();
        // A box that shows another's composition (the grid's editor while
        // the grid keeps the focus) gets its events from that box, not from
        // the input method: the composition belongs to the focused one.
        if (o != QGuiApplication::focusObject() && m_owner == QGuiApplication::focusObject() && !m_preedit.isEmpty())
            return false;
        m_preedit = e->preeditString();
        m_owner = o;
        return false;
    }

    void commitComposition()
    {
        if (m_preedit.isEmpty() || !m_owner || m_owner != QGuiApplication::focusObject())
            return;
        const QString text = m_preedit;
        m_preedit.clear();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(m_owner, &commit);
        m_late = text;
        m_lateSince.start();
        // The input method forgets the syllable; what it still sends of it
        // is dropped above.
        QGuiApplication::inputMethod()->reset();
    }

    static constexpr qint64 LateMs = 1000;
    QString m_preedit;          // the composition shown in m_owner
    QPointer<QObject> m_owner;
    QString m_late;             // committed here; the input method's copy is dropped
    QElapsedTimer m_lateSince;
};

} // namespace

void installCompositionCommit(QCoreApplication &app)
{
    const QString name = QStringLiteral("CompositionCommit");
    if (app.findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new CompositionCommit(&app);
    filter->setObjectName(name);
    app.installEventFilter(filter);
}

} // namespace ui
