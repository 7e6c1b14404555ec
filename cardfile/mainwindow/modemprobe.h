#pragma once
// Looks for a modem on the serial ports without blocking: each port is
// opened, sent "AT" and given a short time to answer "OK". The dialer
// itself comes with the telephone dialing.

#include <QObject>
#include <QStringList>

class QSerialPort;
class QTimer;

class ModemProbe : public QObject
{
    Q_OBJECT
public:
    explicit ModemProbe(QObject *parent = nullptr);
    ~ModemProbe() override;

    // Probes ports (the first four serial ports when empty); at most
    // timeoutMs per port. finished() follows, also when nothing was found.
    void start(const QStringList &ports = QStringList(), int timeoutMs = 300);
    bool running() const { return m_index >= 0; }

signals:
    // index 1..4 of the port that answered with its device name, or 0.
    void finished(int port, const QString &portName);

private:
    void next();
    void done(int port, const QString &name);
    void readAnswer();

    QStringList m_ports;
    int m_index = -1;
    int m_timeout = 300;
    QSerialPort *m_serial = nullptr;
    QTimer *m_timer = nullptr;
    QByteArray m_answer;
};
