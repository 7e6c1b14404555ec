#include "platform/awaywork.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <thread>

namespace away {

namespace {

// Drops the pointer's presses that were kept waiting while work ran. The
// event loop hands out the input it kept in its first pass after the work,
// after that pass's posted events; so the filter goes with the posted
// events of the second pass, once the kept input is handled, and the
// clicks made after the work pass as they come.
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

void run(const std::function<void()> &work, QEventLoop::ProcessEventsFlags flags, std::atomic<bool> *stop)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Told to quit by another (the program ending), it waits for the work,
    // which is told to stop.
    loop.exec(flags);
    if (!done && stop)
        *stop = true;
    worker.join();
    if (flags.testFlag(QEventLoop::ExcludeUserInputEvents))
        new KeptPressDropper;
}

} // namespace away
