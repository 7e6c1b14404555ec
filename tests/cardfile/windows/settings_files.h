#pragma once
// Reading and writing ordalin.ini and its CP949 texts in the settings tests.

#include "platform/codec.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

inline QByteArray cp(const char *utf8)
{
    return codec::toCp949(QString::fromUtf8(utf8));
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
