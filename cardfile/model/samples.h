#pragma once
// The sample structures file basicfrm.sys: named field lists offered when a
// card file is created.
//
//   [TypeList]           0=<n>, 1..n = sample names (each also a section)
//   [<sample name>]      0=<m>, 1..m = kind;Korean name;engine name;length;

#include <QByteArray>
#include <QList>
#include <QString>

class IniFile;

namespace cardfile {

struct SampleField {
    QByteArray kind;    // "일반형", "일반형M", "메모형" (CP949) or whatever the line held
    QByteArray korname; // at most 20 bytes
    QByteArray name;    // at most 10 bytes
    int length = 0;
};

struct SampleLoad {
    QList<SampleField> fields;
    // False when a line's length was not a whole number; fields holds the
    // lines read before it.
    bool ok = true;
    int badLine = 0;
};

class SampleStructures
{
public:
    // Reads the file; a missing file has no samples.
    explicit SampleStructures(const QString &path);
    ~SampleStructures();

    // Sample names in file order ([TypeList] 1..n; a missing or bad count is 0).
    QList<QByteArray> names() const;
    // The fields of a sample.
    SampleLoad fields(const QByteArray &sample) const;

    // One field line split at its ";" marks: a part without its closing ";"
    // reads as empty, and so do all parts after it. ok is false when the
    // length part is not a whole number (an empty one reads as 0).
    static SampleField parseLine(const QByteArray &line, bool *ok);

private:
    IniFile *m_ini;
};

} // namespace cardfile
