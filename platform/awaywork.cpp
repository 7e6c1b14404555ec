#include "platform/awaywork.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <thread>

namespace away {

namespace {

// Drops the pointer's presses that were kept waiting while work ran. The
// window system hands out what it kept in the first pass of the event loop
// after the work: the posted events of that pass come first, then the kept
// input. So the filter goes at the second pass's posted events, once that
// input has been handled, and what the user does after it passes.
class KeptPressDropper : public QObject
{
public:
    KeptPressDropper()
    {
        QCoreApplication::instance()->installEventFilter(this);
        QMetaObject::invokeMethod(this, [this] {
            QMetaObject::invokeMethod(this, [this] { deleteLater(); }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return e->spontaneous();
        default:
            return false;
        }
    }
};

} // namespace

void run(const std::function<void()> &work, QEventLoop::ProcessEventsFlags flags)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Told to quit by another (the program ending), it waits for the work.
    loop.exec(flags);
    worker.join();
    if (flags.testFlag(QEventLoop::ExcludeUserInputEvents))
        new KeptPressDropper;
}

} // namespace away
