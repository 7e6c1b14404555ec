#include "platform/awaywork.h"

#include <QCoreApplication>
#include <QThread>

#include <thread>

namespace away {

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
}

} // namespace away
