/*
 * Derives a card file's sibling paths from its memo file path, and links a description to that
 * memo file through a small pointer file. A description is first cleaned by cleanDescription, then
 * decoded into a file name that isPointerFileName must accept before a pointer file is looked up
 * or written. Reading runs the other way, from the pointer file's first line to a memo path in the
 * same folder. When a description changes, the new pointer file is written before the old one is
 * removed, because the removal compares the two files to spare the one just written.
 */
#include "cardfile/model/cardfileset.h"

#include "platform/codec.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cardfile {

QString kindName(FieldKind kind)
{
    // With no default label, compilers can warn when a new FieldKind has no text here. A value
    // outside the enum falls through to the empty string.
    switch (kind) {
    case FieldKind::Single: return QStringLiteral("일반형");
    case FieldKind::Multi: return QStringLiteral("일반형M");
    case FieldKind::Memo: return QStringLiteral("메모형");
    }
    return QString();
}

bool kindFromName(const QString &name, FieldKind *kind)
{
    // Compares against kindName, so the texts stand in one place. A new kind must be added to this
    // list too; on false, *kind is left untouched.
    for (FieldKind k : {FieldKind::Single, FieldKind::Multi, FieldKind::Memo})
        if (kindName(k) == name) {
            *kind = k;
            return true;
        }
    return false;
}

char engineType(FieldKind kind)
{
    // Single and Multi both give 'C', so the letter alone cannot bring back the kind: the
    // multi-line mark has to come from the descriptor.
    return kind == FieldKind::Memo ? 'M' : 'C';
}

bool isTextType(char t)
{
    return t == 'C' || t == 'c';
}

bool isMemoType(char t)
{
    return t == 'M' || t == 'm' || t == 'B' || t == 'b';
}

static bool isNameByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' '
        || c == '-' || c == '.' || c == '_';
}

bool isValidBaseName(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (char c : name)
        if (!isNameByte(c))
            return false;
    return true;
}

bool isValidBaseName(const QString &name)
{
    // toLatin1 has no defined result for characters outside Latin-1, so non-ASCII text is refused
    // before the conversion.
    for (QChar c : name)
        if (c.unicode() >= 0x80)
            return false;
    return isValidBaseName(name.toLatin1());
}

QByteArray cleanDescription(const QByteArray &description)
{
    static const QByteArray removed = QByteArrayLiteral("\"*/:;<>?\\|");
    QByteArray out;
    out.reserve(description.size());
    for (qsizetype i = 0; i < description.size(); ++i) {
        const char c = description.at(i);
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) {
            // Only a whole CP949 character is kept. A stray high byte is
            // dropped on its own, so the byte after it is judged by itself:
            // "\x81/" must not carry a "/" into the pointer file's name.
            if (i + 1 < description.size()
                && codec::decodePair(b, static_cast<unsigned char>(description.at(i + 1))) != 0) {
                out.append(c);
                // The extra step of i consumes the second byte of the pair, so the loop resumes at
                // the next whole character.
                out.append(description.at(++i));
            }
            continue;
        }
        if (!removed.contains(c))
            out.append(c);
    }
    // The cut comes before the trim because it can leave a blank at the end: with a blank as byte
    // 40 of 45, the cut keeps 40 bytes and the trim 39. Leading blanks count towards the 40, so
    // two blanks and 40 letters end as 38 letters.
    return codec::truncateBytes(out, kMaxDescriptionBytes).trimmed();
}

CardFileSet::CardFileSet(const QString &memoPath)
{
    if (memoPath.isEmpty())
        return;
    QFileInfo fi(memoPath);
    // Stored as an absolute path, so later lookups do not depend on the current directory.
    m_smt = fi.absoluteFilePath();
    m_folder = fi.absolutePath();
    m_base = fi.completeBaseName();
    // The last dot ends the name: "A.B.SMT" gives "A.B". With no dot, or one at position 0, the
    // value from completeBaseName stays.
    const int dot = fi.fileName().lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        m_base = fi.fileName().left(dot);
}

QString CardFileSet::sibling(const char *ext) const
{
    return paths::findSibling(m_smt, QString::fromLatin1(ext));
}

QString CardFileSet::tablePath() const { return sibling(".DBF"); }
QString CardFileSet::indexPath() const { return sibling(".NSX"); }
QString CardFileSet::descriptorPath() const { return sibling(".ODL"); }
QString CardFileSet::pickListPath() const { return sibling(".POP"); }
QString CardFileSet::backupTablePath() const { return sibling(".BBF"); }
QString CardFileSet::backupMemoPath() const { return sibling(".BMT"); }

QString CardFileSet::memoFileName() const
{
    return QFileInfo(m_smt).fileName();
}

// The name a description gives its pointer file: decoded, without control
// characters (a restore refuses names that hold them, so a card file's own
// backup could not bring such a pointer file back).
static QString pointerFileStem(const QByteArray &description)
{
    QString name = codec::fromCp949(description);
    name.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    return name;
}

bool isPointerFileName(const QByteArray &description)
{
    // Tests the decoded name without its control characters, not the raw bytes: a lone tab counts
    // as empty, and a tab followed by ".." is refused as "..". A separator would make the path
    // lead out of the folder.
    const QString name = pointerFileStem(description);
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QString pointerFilePath(const QString &folder, const QByteArray &description)
{
    if (!isPointerFileName(description))
        return QString();
    return QDir(folder).filePath(pointerFileStem(description) + QStringLiteral(".QLV"));
}

QString findPointerFile(const QString &folder, const QByteArray &description)
{
    if (!isPointerFileName(description))
        return QString();
    const QString found = paths::findFile(pointerFilePath(folder, description));
    // A directory of that name counts as no pointer file.
    return QFileInfo(found).isFile() ? found : QString();
}

bool writePointerFile(const QString &folder, const QByteArray &description, const QString &memoFileName)
{
    if (!isPointerFileName(description) || memoFileName.isEmpty())
        return false;
    // Overwrite a file of the same name that differs only in case, rather
    // than leave two pointer files side by side.
    QString path = findPointerFile(folder, description);
    if (path.isEmpty())
        path = pointerFilePath(folder, description);
    // memoFileName must keep to the characters isValidBaseName allows, or readPointerFile will
    // refuse the line.
    return paths::writeFileAtomic(path, memoFileName.toLatin1() + "\r\n");
}

PointerTarget readPointerFile(const QString &pointerPath)
{
    PointerTarget t;
    QFile f(pointerPath);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    // At most 4096 bytes are looked at. "CARDS.SMT\r\n" has its line feed at index 10, is cut to
    // "CARDS.SMT\r" and then loses the CR; a line ended by LF alone, or by the end of the file,
    // works too.
    QByteArray line = f.read(4096);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    // Dots are valid name characters, so "." and ".." pass isValidBaseName and need their own
    // test.
    if (!isValidBaseName(line) || line == "." || line == "..")
        return t;
    t.lineValid = true;
    t.memoPath = paths::findFile(QFileInfo(pointerPath).absoluteDir().filePath(QString::fromLatin1(line)));
    t.ok = QFileInfo(t.memoPath).isFile();
    return t;
}

void removeOldPointerFile(const QString &folder, const QByteArray &oldDescription,
                          const QByteArray &newDescription)
{
    if (oldDescription.isEmpty() || oldDescription == newDescription)
        return;
    const QString old = findPointerFile(folder, oldDescription);
    if (old.isEmpty())
        return;
    // The lookup ignores case, so a change from "cards" to "CARDS" can find one file for both
    // descriptions; deleting it would lose the current pointer. If the new description has no
    // pointer file, the old one is still removed.
    const QString written = findPointerFile(folder, newDescription);
    if (!written.isEmpty() && QFileInfo(old) == QFileInfo(written))
        return;
    QFile::remove(old);
}

bool isLegacyLayout(const QStringList &fieldNames)
{
    // Only the count and the first three names decide; the other seven names are not looked at.
    return fieldNames.size() == 10
        && fieldNames.at(0).compare(QLatin1String("MMM"), Qt::CaseInsensitive) == 0
        && fieldNames.at(1).compare(QLatin1String("KNO"), Qt::CaseInsensitive) == 0
        && fieldNames.at(2).compare(QLatin1String("CHK"), Qt::CaseInsensitive) == 0;
}

QStringList legacyTextFields()
{
    return {QStringLiteral("TIT1"), QStringLiteral("TIT2"), QStringLiteral("TIT3"), QStringLiteral("TIT4")};
}

QStringList legacyDefaultLabels()
{
    return {QStringLiteral("제    목"), QStringLiteral("구    분"), QStringLiteral("출    처"),
            QStringLiteral("검 색 어")};
}

QString legacyMemoCaption()
{
    return QStringLiteral("내용");
}

void removeOwnOldPointerFile(const QString &folder, const QByteArray &oldDescription,
                             const QByteArray &newDescription, const QString &memoFileName)
{
    const QString old = findPointerFile(folder, oldDescription);
    if (old.isEmpty())
        return;
    const PointerTarget t = readPointerFile(old);
    // Needs t.ok, so a pointer to a memo file that no longer exists does not count as another card
    // file's. For "CARDS.SMT", an old pointer naming an existing "OTHER.SMT" is kept, but goes
    // once OTHER.SMT is missing.
    if (t.ok && QFileInfo(t.memoPath).fileName().compare(memoFileName, Qt::CaseInsensitive) != 0)
        return; // another card file's
    removeOldPointerFile(folder, oldDescription, newDescription);
}

} // namespace cardfile
