/*
 * Maps a card file's properties to keys of an INI file, supplying computed or fixed defaults where
 * a layout, size or name key is absent. Getters and setters share m_ini, and the setters do not
 * call save, so a caller must do that once its changes are made. writeNew is separate: it builds a
 * fresh file from a field list and saves it itself.
 */
#include "cardfile/model/descriptor.h"

#include "cardfile/model/cardfileset.h"
#include "platform/codec.h"

#include <QFile>

namespace cardfile {

namespace {
const QByteArray kFile = QByteArrayLiteral("File");
const QByteArray kScreen = QByteArrayLiteral("Screen");
const QByteArray kKorname = QByteArrayLiteral("Korname");
const QByteArray kMultiLn = QByteArrayLiteral("MultiLn");
} // namespace

Descriptor::Descriptor(const QString &path) : m_ini(path) {}

QByteArray Descriptor::comment() const
{
    // Returned as stored, without cleaning; createCardFile cleans it before looking for the old
    // pointer file.
    return m_ini.readString(kFile, "Comment");
}

void Descriptor::setComment(const QByteArray &comment)
{
    m_ini.writeString(kFile, "Comment", cleanDescription(comment));
}

int Descriptor::defLeft() const
{
    return m_ini.readInteger(kFile, "defleft", 0);
}

int Descriptor::dataEA() const
{
    // -1 keeps an absent count apart from 0, the count of an empty table.
    return m_ini.readInteger(kFile, "dataEA", -1);
}

void Descriptor::setDataEA(int count)
{
    m_ini.writeInteger(kFile, "dataEA", count);
}

bool Descriptor::hasScreenHeight() const { return m_ini.valueExists(kScreen, "mheight"); }
bool Descriptor::hasScreenWidth() const { return m_ini.valueExists(kScreen, "mwidth"); }
int Descriptor::mheight(int def) const { return m_ini.readInteger(kScreen, "mheight", def); }
int Descriptor::mwidth(int def) const { return m_ini.readInteger(kScreen, "mwidth", def); }
void Descriptor::setMheight(int v) { m_ini.writeInteger(kScreen, "mheight", v); }
void Descriptor::setMwidth(int v) { m_ini.writeInteger(kScreen, "mwidth", v); }

QByteArray Descriptor::korname(const QByteArray &field, int memoIndex) const
{
    // Names are CP949 bytes, so the Korean default is converted before the number is added:
    // memoIndex 2 gives "메모2". An ASCII engine name needs no conversion.
    QByteArray def = memoIndex > 0 ? codec::toCp949(QStringLiteral("메모")) + QByteArray::number(memoIndex) : field;
    return m_ini.readString(kKorname, field, def);
}

bool Descriptor::hasKorname(const QByteArray &field) const
{
    return m_ini.valueExists(kKorname, field);
}

void Descriptor::setKorname(const QByteArray &field, const QByteArray &name)
{
    m_ini.writeString(kKorname, field, name);
}

bool Descriptor::isMultiLine(const QByteArray &field) const
{
    // The match is exact: a lower-case "m" means one line.
    return m_ini.readString(kMultiLn, field) == "M";
}

void Descriptor::setMultiLine(const QByteArray &field, bool multi)
{
    m_ini.writeString(kMultiLn, field, multi ? "M" : "N");
}

int Descriptor::eLeft(const QByteArray &field) const { return m_ini.readInteger("ELeft", field, 60); }
// Rows are 20 apart: position 1 puts the edit box at 4 and its label at 6, position 3 at 44 and
// 46.
int Descriptor::eTop(const QByteArray &field, int i) const { return m_ini.readInteger("ETop", field, defaultETop(i)); }
int Descriptor::eWidth(const QByteArray &field, int screenWidth) const
{
    // The default rounds the width down to a multiple of 8, then takes off 63: 645 becomes 640,
    // then 577. screenWidth must be at least 64 for a positive result.
    return m_ini.readInteger("EWidth", field, defaultEWidth(screenWidth));
}
int Descriptor::eHeight(const QByteArray &field, int sampleHeight) const
{
    return m_ini.readInteger("EHeight", field, sampleHeight);
}
int Descriptor::lLeft(const QByteArray &field) const { return m_ini.readInteger("LLeft", field, 8); }
int Descriptor::lTop(const QByteArray &field, int i) const { return m_ini.readInteger("LTop", field, defaultLTop(i)); }

// Once stored, these values replace the defaults, so the edit box no longer follows the screen
// width or the sample height.
void Descriptor::setEditGeometry(const QByteArray &field, int left, int top, int width, int height)
{
    m_ini.writeInteger("ELeft", field, left);
    m_ini.writeInteger("ETop", field, top);
    m_ini.writeInteger("EWidth", field, width);
    m_ini.writeInteger("EHeight", field, height);
}

void Descriptor::setLabelPos(const QByteArray &field, int left, int top)
{
    m_ini.writeInteger("LLeft", field, left);
    m_ini.writeInteger("LTop", field, top);
}

bool Descriptor::writeNew(const QString &path, const QByteArray &comment, const QList<StructureField> &fields)
{
    // Starts from an empty IniFile instead of one constructed on the path, so that no old key is
    // carried over.
    IniFile ini;
    ini.setPath(path);
    ini.writeString(kFile, "Comment", cleanDescription(comment));
    for (const StructureField &f : fields)
        ini.writeString(kKorname, f.name, f.korname);
    // StructureField has no type, so a memo field gets a mark as well, "N" unless the caller set
    // multiLine.
    for (const StructureField &f : fields)
        ini.writeString(kMultiLn, f.name, f.multiLine ? "M" : "N");
    // The new file replaces the old one in one rename: nothing of the old
    // descriptor survives, and a failure leaves the old one whole.
    return ini.save();
}

} // namespace cardfile
