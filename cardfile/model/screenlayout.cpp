/*
 * Stores screen positions and Korean field names of the open card file. Both saves follow one
 * order: check that writing is allowed, load a second descriptor from disk, change and save it,
 * and only then make the same change in the session. The name check can also be called alone, and
 * the name save runs it before touching the descriptor.
 */
#include "cardfile/model/screenlayout.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "platform/codec.h"

namespace cardfile {

namespace {

// Used twice per save, on the disk copy and on the session's descriptor, so both receive the same
// values. Entries are keyed by engine field name, and fields absent from the layout are not
// touched.
void writeLayout(Descriptor &desc, const ScreenLayout &layout)
{
    desc.setMheight(layout.mheight);
    desc.setMwidth(layout.mwidth);
    IniFile &ini = desc.ini();
    for (const FieldLayout &f : layout.fields) {
        ini.writeInteger("ETop", f.name, f.edit.top());
        ini.writeInteger("ELeft", f.name, f.edit.left());
        ini.writeInteger("EWidth", f.name, f.edit.width());
        // For a single-line field nothing is written, so a height stored earlier stays as it was.
        if (f.multiLine)
            ini.writeInteger("EHeight", f.name, f.edit.height());
        ini.writeInteger("LTop", f.name, f.label.y());
        ini.writeInteger("LLeft", f.name, f.label.x());
    }
}

QString writeError(const QString &path)
{
    return QStringLiteral("입출력 오류: %1 파일을 쓸 수 없습니다.\r화면 모양은 저장되지 않았습니다.").arg(path);
}

} // namespace

bool saveScreenLayout(CardFile &session, const ScreenLayout &layout, QString *error)
{
    if (!session.checkWritable()) {
        if (error)
            *error = session.lastError();
        return false;
    }
    if (!session.isOpen()) {
        if (error)
            *error = QStringLiteral("열려 있는 파일이 없습니다.");
        return false;
    }
    // The file on disk is read again and written whole: what others wrote
    // there stays, and the session's copy changes only once the file is in place.
    const QString path = session.files().descriptorPath();
    Descriptor desc(path);
    writeLayout(desc, layout);
    if (!desc.save()) {
        if (error)
            *error = writeError(path);
        return false;
    }
    writeLayout(session.descriptor(), layout);
    return true;
}

KornameCheck checkKornames(const CardFile &session, const QList<QString> &names)
{
    const QList<TextField> &fields = session.textFields();
    QList<QByteArray> bytes;
    // Stops at the shorter list, so a caller with a differing count gets only the common rows
    // checked; saveKornames() refuses unequal counts first.
    for (qsizetype i = 0; i < names.size() && i < fields.size(); ++i) {
        const QString n = names[i].trimmed();
        if (n.isEmpty())
            return {int(i), QStringLiteral("필드이름을 입력하지 않은 필드가 있습니다.")};
        if (!codec::canEncode(n))
            return {int(i), QStringLiteral("필드이름에 쓸 수 없는 글자가 있습니다.")};
        const QByteArray b = codec::toCp949(n);
        // The limit is in CP949 bytes, where a Hangul syllable takes two: 20 bytes hold 10
        // syllables, or 20 ASCII letters.
        if (b.size() > kMaxKornameBytes)
            return {int(i), QStringLiteral("필드이름은 %1 바이트(한글 %2자)까지 입력할 수 있습니다.")
                                .arg(kMaxKornameBytes)
                                .arg(kMaxKornameBytes / 2)};
        bytes << b;
    }
    QList<QByteArray> memoNames;
    for (const MemoField &m : session.memoFields())
        memoNames << m.label;
    // A second pass, so an empty or unencodable name in any checked row is reported before a
    // duplicate. The later of two equal names is the one refused: with rows 0 and 2 alike, the
    // result is row 2.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bool dup = false;
        for (qsizetype k = 0; k < i && !dup; ++k)
            dup = codec::compareBytesIgnoreCase(bytes[i], bytes[k]) == 0;
        for (const QByteArray &m : memoNames)
            dup = dup || codec::compareBytesIgnoreCase(bytes[i], m) == 0;
        if (dup)
            return {int(i), QStringLiteral("필드명이 중복되었습니다.")};
    }
    return {};
}

bool saveKornames(CardFile &session, const QList<QString> &names, QString *error, KornameCheck *check)
{
    if (!session.checkWritable()) {
        if (error)
            *error = session.lastError();
        return false;
    }
    const QList<TextField> &fields = session.textFields();
    if (!session.isOpen() || names.size() != fields.size()) {
        if (error)
            *error = QStringLiteral("열려 있는 파일의 필드와 맞지 않습니다.");
        return false;
    }
    const KornameCheck c = checkKornames(session, names);
    // Filled in whether or not a name was refused; row stays -1 when all are good.
    if (check)
        *check = c;
    if (c.row >= 0) {
        if (error)
            *error = c.message;
        return false;
    }
    const QString path = session.files().descriptorPath();
    Descriptor desc(path);
    // Trimmed and converted just as checkKornames() did, so the stored bytes are the ones that
    // were checked.
    for (qsizetype i = 0; i < fields.size(); ++i)
        desc.setKorname(fields[i].name, codec::toCp949(names[i].trimmed()));
    if (!desc.save()) {
        if (error)
            *error = QStringLiteral("입출력 오류: %1 파일을 쓸 수 없습니다.\r필드이름은 바뀌지 않았습니다.").arg(path);
        return false;
    }
    // Reached only after the save succeeded. The session keeps a name in two places, its
    // descriptor and its text field's label, and both are updated here.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QByteArray name = fields[i].name;
        const QByteArray label = codec::toCp949(names[i].trimmed());
        session.descriptor().setKorname(name, label);
        session.setTextFieldLabel(int(i), label);
    }
    return true;
}

} // namespace cardfile
