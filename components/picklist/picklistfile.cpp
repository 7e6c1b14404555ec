#include "components/picklist/picklistfile.h"

#include "platform/ini.h"

namespace picklist {

int entryCount(const IniFile &file, const QByteArray &section)
{
    return std::max(0, file.readInteger(section, "0", 0));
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
    *count = std::max(0, n);
    return true;
}

bool writeEntries(IniFile &file, const QByteArray &section, const QList<QByteArray> &lines)
{
    file.writeInteger(section, "0", int(lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        file.writeString(section, QByteArray::number(i + 1), lines.at(i));
    return file.save();
}

} // namespace picklist
