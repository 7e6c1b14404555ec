/*
 * Reads sample field lists from an INI file whose sections keep their entry count under key "0"
 * and the entries under "1" upwards. A name taken from the type list serves as the section to
 * load, and each of its lines is parsed into a field until one is refused.
 */
#include "cardfile/model/samples.h"

#include "platform/codec.h"
#include "platform/ini.h"

namespace cardfile {

SampleStructures::SampleStructures(const QString &path) : m_ini(new IniFile(path)) {}

SampleStructures::~SampleStructures()
{
    delete m_ini;
}

QList<QByteArray> SampleStructures::names() const
{
    QList<QByteArray> out;
    const int n = m_ini->readInteger("TypeList", "0", 0);
    for (int i = 1; i <= n; ++i)
        out.append(m_ini->readString("TypeList", QByteArray::number(i)));
    return out;
}

SampleField SampleStructures::parseLine(const QByteArray &line, bool *ok)
{
    QByteArray parts[4];
    qsizetype from = 0;
    for (QByteArray &part : parts) {
        const qsizetype semi = line.indexOf(';', from);
        // "A;B;C;20;" gives length 20, but "A;B;C;20" gives 0 and still counts as good.
        if (semi < 0)
            break; // this part and all after it read as empty
        part = line.mid(from, semi - from);
        from = semi + 1;
    }
    SampleField f;
    f.kind = parts[0].trimmed();
    // The second trim drops a blank that the cut may leave at the end.
    f.korname = codec::truncateBytes(parts[1].trimmed(), 20).trimmed();
    f.name = codec::truncateBytes(parts[2].trimmed(), 10).trimmed();
    const QByteArray len = parts[3].trimmed();
    bool good = true;
    if (!len.isEmpty())
        f.length = len.toInt(&good);
    if (ok)
        *ok = good;
    return f;
}

SampleLoad SampleStructures::fields(const QByteArray &sample) const
{
    SampleLoad load;
    const int m = m_ini->readInteger(sample, "0", 0);
    for (int i = 1; i <= m; ++i) {
        bool ok = true;
        SampleField f = parseLine(m_ini->readString(sample, QByteArray::number(i)), &ok);
        if (!ok) {
            load.ok = false;
            // Counted from 1, matching the key in the section.
            load.badLine = i;
            break;
        }
        load.fields.append(f);
    }
    return load;
}

} // namespace cardfile
