#include "cardfile/model/create.h"

#include "cardfile/model/cardfileset.h"
#include "cardfile/model/engineerror.h"
#include "engine/errors.h"
#include "engine/table.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cardfile {

namespace {

std::string enc(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Files in folder named base + ext ignoring case, except keep.
void removeVariants(const QString &folder, const QString &base, const QString &ext, const QString &keep = QString())
{
    const QString wanted = base + ext;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name.compare(wanted, Qt::CaseInsensitive) == 0 && name != keep)
            QFile::remove(dir.filePath(name));
}

// The engine writes over an existing table or memo file of the name in any
// case; the card file then takes the name as the user chose it.
void settleName(const QString &folder, const QString &base, const QString &ext)
{
    const QString exact = QDir(folder).filePath(base + ext);
    if (!QFileInfo::exists(exact)) {
        const QString found = paths::findFile(exact);
        if (found != exact && QFileInfo::exists(found))
            QFile::rename(found, exact);
    }
    removeVariants(folder, base, ext, base + ext);
}

} // namespace

CreateResult createCardFile(const QString &folder, const QString &base, const QList<NewField> &fields,
                            const QByteArray &description, const std::function<void(CreateStep)> &step)
{
    auto tell = [&](CreateStep s) {
        if (step)
            step(s);
    };
    const QString tablePath = QDir(folder).filePath(base + QStringLiteral(".DBF"));
    // The description of a card file this one replaces: its pointer file
    // would go on naming the new, empty table.
    QByteArray oldDescription;
    {
        const QString oldDesc = paths::findFile(QDir(folder).filePath(base + QStringLiteral(".ODL")));
        if (QFileInfo(oldDesc).isFile())
            oldDescription = Descriptor(oldDesc).comment();
    }
    std::vector<engine::FieldDef> defs;
    for (const NewField &f : fields)
        defs.push_back({f.name.toStdString(), f.type, f.width, 0});
    tell(CreateStep::Prepared);
    // The engine's typed failure, not only its words, so that a full disk is
    // told as one.
    try {
        engine::Table::Create(enc(tablePath), defs, engine::DriverNsx);
    } catch (const engine::Error &e) {
        return {CreateError::Table, engineErrorText(e)};
    }
    tell(CreateStep::TableWritten);

    // What is left of an earlier card file of this name would be taken for
    // a part of the new one: its index, pick lists, descriptor, a pending
    // restructure mark, and the table or memo file under another case.
    settleName(folder, base, QStringLiteral(".DBF"));
    settleName(folder, base, QStringLiteral(".SMT"));
    for (const char *ext : {".NSX", ".POP", ".RSW", ".ODL"})
        removeVariants(folder, base, QString::fromLatin1(ext));

    QList<StructureField> desc;
    for (const NewField &f : fields)
        desc.append({f.name, f.korname, f.multiLine});
    const QString descPath = QDir(folder).filePath(base + QStringLiteral(".ODL"));
    if (!Descriptor::writeNew(descPath, description, desc))
        return {CreateError::Descriptor, descPath};
    const QString memoName = base + QStringLiteral(".SMT");
    if (!writePointerFile(folder, description, memoName))
        return {CreateError::Pointer, pointerFilePath(folder, description)};
    if (!oldDescription.isEmpty())
        removeOwnOldPointerFile(folder, cleanDescription(oldDescription), description, memoName);
    tell(CreateStep::DescriptorWritten);
    return {};
}

bool readStructure(const QString &memoPath, const CardFile *open, QList<TableField> *fields)
{
    const QString tablePath = paths::findSibling(memoPath, QStringLiteral(".DBF"));
    if (open && open->isOpen() && QFileInfo(paths::findSibling(open->path(), QStringLiteral(".DBF"))) == QFileInfo(tablePath)) {
        *fields = open->tableFields();
        return true;
    }
    if (!QFileInfo(tablePath).isFile())
        return false;
    try {
        engine::Table t;
        t.Open(enc(tablePath), engine::DriverNsx, false, true);
        fields->clear();
        for (const engine::FieldInfo &f : t.Fields())
            fields->append({QByteArray::fromStdString(f.name), char(std::toupper(static_cast<unsigned char>(f.type))), f.width});
        t.Close();
    } catch (const engine::Error &) {
        return false;
    }
    return true;
}

} // namespace cardfile
