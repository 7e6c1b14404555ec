/*
 * Probes ports on a worker thread and reports back on the thread the probe object lives in. The
 * worker writes just a shared integer, which the finished handler reads once the thread has ended.
 * A non-null m_thread marks a probe as running.
 */
#include "cardfile/mainwindow/modemprobe.h"

#include <QFile>
#include <QSerialPortInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

ModemProbe::ModemProbe(QObject *parent) : QObject(parent) {}

ModemProbe::~ModemProbe()
{
    // A QThread must not be destroyed while running, so this blocks until the worker returns.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool ModemProbe::hasModem(const QString &path)
{
    // Non-blocking: a port that waits for carrier before it opens is not held.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int lines = 0;
    const bool read = ::ioctl(fd, TIOCMGET, &lines) == 0;
    ::close(fd);
    return read && (lines & (TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR));
}

void ModemProbe::start(const QStringList &ports)
{
    if (m_thread)
        return;
    QStringList list = ports;
    if (list.isEmpty()) {
        const auto infos = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &i : infos) {
            // The limit holds for detected ports; a list passed in is taken whole.
            if (list.size() == 4)
                break;
            list << i.systemLocation();
        }
    }
    auto found = std::make_shared<int>(0);
    m_thread = QThread::create([list, found] {
        // Repeated paths are skipped but still counted: for A, A, B with B answering, the result
        // is 3.
        for (int i = 0; i < list.size(); ++i)
            if (list.indexOf(list.at(i)) == i && hasModem(list.at(i))) {
                *found = i + 1;
                return;
            }
    });
    connect(m_thread, &QThread::finished, this, [this, list, found] {
        m_thread->deleteLater();
        // Cleared before the signal, so a slot may call start() again at once.
        m_thread = nullptr;
        const int port = *found;
        emit finished(port, port > 0 ? list.at(port - 1) : QString());
    });
    m_thread->start();
}
