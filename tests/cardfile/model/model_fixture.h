#pragma once
// What the card-file model tests share: CP949 text from UTF-8 literals,
// whole-file reads and writes, and a fixture whose card file ADDR lives in a
// temporary folder, with the program folder in another so that no test
// touches the user's settings.

#include "cardfile/model/descriptor.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace modeltest {

inline QByteArray cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)); }
inline std::string cps(const char *utf8) { return cp(utf8).toStdString(); }
inline std::string enc(const QString &path) { return QFile::encodeName(path).toStdString(); }

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class CardFileFolder : public ::testing::Test
{
protected:
    QTemporaryDir home, dir;

    void SetUp() override { paths::setProgramDir(home.path()); }

    QString smtPath() const { return dir.filePath("ADDR.SMT"); }
    QString odlPath() const { return dir.filePath("ADDR.ODL"); }
    // An empty ADDR.DBF (and its memo file) with these fields; its path as
    // the engine takes it.
    std::string createTable(const std::vector<engine::FieldDef> &fields) const
    {
        const std::string dbf = enc(dir.filePath("ADDR.DBF"));
        engine::Table::Create(dbf, fields);
        return dbf;
    }
    // The descriptor of ADDR with its comment "주소록"; the caller adds what
    // its test needs and saves it.
    cardfile::Descriptor descriptor() const
    {
        cardfile::Descriptor d(odlPath());
        d.setComment(cp("주소록"));
        return d;
    }
};

} // namespace modeltest
