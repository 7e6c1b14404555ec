#pragma once
// Looks for a modem on the serial ports (the first four of the system
// unless given): each port is opened once for reading, its modem status
// lines are read (a modem holds CTS, DSR, RING or carrier detect on) and it
// is closed. Nothing is written to any port, so a device that is not a
// modem sees its lines raised and dropped once and no bytes. The ports are
// looked at on a thread of their own: a device that is slow to open never
// holds up the window.

#include <QObject>
#include <QStringList>

class QThread;

class ModemProbe : public QObject
{
    Q_OBJECT
public:
    explicit ModemProbe(QObject *parent = nullptr);
    ~ModemProbe() override;

    // Starts a probe unless one is running; finished() follows, also when
    // nothing was found.
    void start(const QStringList &ports = QStringList());
    bool running() const { return m_thread != nullptr; }

    // Whether the device at path is a modem by its status lines; false when
    // it cannot be opened or has no status lines. Opens and closes it once.
    static bool hasModem(const QString &path);

signals:
    // index 1..4 of the port that answered with its device name, or 0.
    void finished(int port, const QString &portName);

private:
    QThread *m_thread = nullptr;
};
