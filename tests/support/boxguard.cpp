#include "boxguard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// Long enough for a test's own answer on a loaded machine (tests answer from
// timers polling every 10 ms), short against QtTest's five minutes. The
// guard's own tests shorten it (BOXGUARD_QUIET_MS).
int quietMs()
{
    static const int ms = qEnvironmentVariableIsSet("BOXGUARD_QUIET_MS") ? qEnvironmentVariableIntValue("BOXGUARD_QUIET_MS") : 5000;
    return ms;
}

struct Watched {
    QPointer<QDialog> dialog;
    int loopLevel = 0;      // the event-loop depth when it was shown
    QElapsedTimer quiet;    // since the last sign that someone handles it
    bool answered = false;  // the test said it answers this one
};

class Guard : public QObject
{
public:
    Guard()
    {
        timer.setInterval(250);
        connect(&timer, &QTimer::timeout, this, &Guard::check);
        timer.start();
    }

    void markAnswered(QWidget *w)
    {
        if (auto *d = qobject_cast<QDialog *>(w ? w->window() : nullptr))
            watchedFor(d).answered = true;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::Show:
            if (auto *d = qobject_cast<QDialog *>(o); d && d->isWindow() && !qobject_cast<QProgressDialog *>(d)) {
                Watched &w = watchedFor(d);
                w.answered = false; // a window shown again may be shown when nobody expects it
                w.loopLevel = QThread::currentThread()->loopLevel();
                w.quiet.start();
            }
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::InputMethod:
            if (o->isWidgetType())
                if (auto *d = qobject_cast<QDialog *>(static_cast<QWidget *>(o)->window()))
                    if (auto it = watched.find(d); it != watched.end())
                        it->quiet.start();
            break;
        default:
            break;
        }
        return false;
    }

private:
    Watched &watchedFor(QDialog *d)
    {
        auto it = watched.find(d);
        if (it == watched.end()) {
            it = watched.insert(d, Watched{d, QThread::currentThread()->loopLevel(), {}, false});
            it->quiet.start();
            connect(d, &QObject::destroyed, this, [this, d] { watched.remove(d); });
        }
        return *it;
    }

    void check()
    {
        QWidget *top = QApplication::activeModalWidget();
        for (auto it = watched.begin(); it != watched.end(); ++it) {
            Watched &w = *it;
            if (!w.dialog || !w.dialog->isVisible() || w.answered)
                continue;
            // Someone works in a window above it, or it is shown without
            // exec() and the test itself goes on: not waiting for an answer.
            if (w.dialog != top || QThread::currentThread()->loopLevel() <= w.loopLevel) {
                w.quiet.start();
                continue;
            }
            if (w.quiet.elapsed() < quietMs())
                continue;
            w.answered = true; // one failure a box
            refuse(w.dialog);
            return; // closing it ends the loop this check runs in
        }
    }

    static QString textOf(QDialog *d)
    {
        if (auto *box = qobject_cast<QMessageBox *>(d))
            return box->informativeText().isEmpty() ? box->text() : box->text() + QLatin1Char('\n') + box->informativeText();
        QStringList parts;
        for (QLabel *l : d->findChildren<QLabel *>())
            if (l->isVisible() && !l->text().isEmpty())
                parts << l->text();
        return parts.join(QLatin1String(" | "));
    }

    void refuse(QDialog *d)
    {
        QString kind = QString::fromLatin1(d->metaObject()->className());
        if (!d->objectName().isEmpty())
            kind += QStringLiteral(" \"%1\"").arg(d->objectName());
        const QString what = QStringLiteral("a %1 that nobody answered: title \"%2\", text \"%3\"")
                                 .arg(kind, d->windowTitle(), textOf(d));
        std::fprintf(stderr, "boxguard: closing %s\n", qPrintable(what));
        d->reject();
        if (d->isVisible())
            d->done(QDialog::Rejected);
        QTest::qFail(qPrintable(QStringLiteral("The window opened ") + what), __FILE__, __LINE__);
    }

    QHash<QDialog *, Watched> watched;
    QTimer timer;
};

Guard *guard = nullptr;

void installGuard()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    guard = new Guard;
    guard->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(guard);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installGuard)

namespace boxguard {

void answeredByTest(QWidget *window)
{
    if (guard)
        guard->markAnswered(window);
}

} // namespace boxguard
