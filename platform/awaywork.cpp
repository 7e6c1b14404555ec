#include "platform/awaywork.h"

#include <QCoreApplication>
#include <QThread>

#include <thread>

namespace away {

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
}

} // namespace away
