#include "components/picklist/picklistfile.h"

#include "platform/ini.h"

#include <algorithm>

namespace picklist {

namespace {

// The highest entry key ("1", "2", ...) the section holds. A stated count
// above it names entries that are not there: a count of 2147483647 in a file
// of 30 bytes must not make the readers reserve and loop that many rows.
int highestEntryKey(const IniFile &file, const QByteArray &section)
{
    int highest = 0;
    for (const QByteArray &key : file.readSection(section)) {
        const QByteArray k = key.trimmed();
        bool ok = false;
        const int i = k.toInt(&ok);
        // Only the form the readers ask for ("7", not "07" or "+7") is an entry.
        if (ok && i > highest && k == QByteArray::number(i))
            highest = i;
    }
    return highest;
}

int bounded(int count, const IniFile &file, const QByteArray &section)
{
    if (count <= 0)
        return 0;
    return std::min({count, highestEntryKey(file, section), kMaxEntries});
}

} // namespace

int entryCount(const IniFile &file, const QByteArray &section)
{
    return bounded(file.readInteger(section, "0", 0), file, section);
}

QList<QByteArray> entries(const IniFile &file, const QByteArray &section)
{
    QList<QByteArray> out;
    const int n = entryCount(file, section);
    out.reserve(n);
    for (int i = 1; i <= n; ++i)
        out.append(file.readString(section, QByteArray::number(i)));
    return out;
}

bool editorCount(const IniFile &file, const QByteArray &section, int *count, QByteArray *text)
{
    const QByteArray t = file.readString(section, "0", "0");
    if (text)
        *text = t;
    bool ok = false;
    const int n = t.trimmed().toInt(&ok);
    if (!ok)
        return false;
    *count = bounded(n, file, section);
    return true;
}

bool writeEntries(IniFile &file, const QByteArray &section, const QList<QByteArray> &lines)
{
    if (lines.size() > kMaxEntries)
        return false;
    file.writeInteger(section, "0", int(lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        file.writeString(section, QByteArray::number(i + 1), lines.at(i));
    return file.save();
}

} // namespace picklist
