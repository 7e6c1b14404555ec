#include "cardfile/mainwindow/modemprobe.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>

ModemProbe::ModemProbe(QObject *parent) : QObject(parent)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_serial)
            m_serial->close();
        next();
    });
}

ModemProbe::~ModemProbe()
{
    if (m_serial && m_serial->isOpen())
        m_serial->close();
}

void ModemProbe::start(const QStringList &ports, int timeoutMs)
{
    m_timeout = timeoutMs;
    m_ports = ports;
    if (m_ports.isEmpty()) {
        const auto infos = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &i : infos) {
            if (m_ports.size() == 4)
                break;
            m_ports << i.systemLocation();
        }
    }
    m_index = -1;
    next();
}

void ModemProbe::next()
{
    m_timer->stop();
    while (++m_index < m_ports.size()) {
        delete m_serial;
        m_serial = new QSerialPort(this);
        m_serial->setPortName(m_ports.at(m_index));
        m_serial->setBaudRate(QSerialPort::Baud9600);
        if (!m_serial->open(QIODevice::ReadWrite))
            continue;
        m_answer.clear();
        connect(m_serial, &QSerialPort::readyRead, this, &ModemProbe::readAnswer);
        m_serial->write("AT\r");
        m_timer->start(m_timeout);
        return;
    }
    done(0, QString());
}

void ModemProbe::readAnswer()
{
    m_answer += m_serial->readAll();
    if (m_answer.contains("OK")) {
        m_timer->stop();
        const QString name = m_serial->portName();
        m_serial->close();
        done(m_index + 1, name);
    }
}

void ModemProbe::done(int port, const QString &name)
{
    m_index = -1;
    QTimer::singleShot(0, this, [this, port, name] { emit finished(port, name); });
}
