#include "cardfile/model/merge.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/editguard.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/engineerror.h"
#include "cardfile/model/restructure.h"
#include "engine/table.h"
#include "platform/codec.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <utility>

namespace cardfile {

namespace {

std::string enc(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

MergeSource readMergeSource(const CardFile &target, const QString &chosen)
{
    MergeSource src;
    const QFileInfo fi(chosen);
    const QString ext = fi.suffix().toUpper();
    if (!fi.isFile() || (ext != QLatin1String("QLV") && ext != QLatin1String("SMT"))) {
        src.error = MergeSourceError::Unusable;
        return src;
    }
    QString memoPath = fi.absoluteFilePath();
    if (ext == QLatin1String("QLV")) {
        const PointerTarget p = readPointerFile(memoPath);
        if (!p.ok) {
            src.error = MergeSourceError::Unusable;
            return src;
        }
        memoPath = p.memoPath;
    }
    src.memoPath = memoPath;
    const CardFileSet set(memoPath);
    if (target.isOpen()) {
        const CardFileSet open(target.path());
        if (sameFile(set.tablePath(), open.tablePath()) || sameFile(memoPath, target.path())) {
            src.error = MergeSourceError::SameFile;
            return src;
        }
    }
    engine::Table t;
    try {
        t.Open(enc(set.tablePath()), engine::DriverNsx, false, true);
        if (t.IsEncrypted()) {
            src.error = MergeSourceError::Encrypted;
            return src;
        }
        QStringList names;
        for (int i = 1; i <= t.FieldCount(); ++i)
            names << QString::fromLatin1(t.FieldName(i));
        if (isLegacyLayout(names)) {
            const QStringList labels = legacyDefaultLabels();
            const QStringList fields = legacyTextFields();
            for (int k = 0; k < fields.size(); ++k)
                src.fields.append({fields[k].toLatin1(), codec::toCp949(labels[k]), false});
            src.fields.append({QByteArray("MMM"), QByteArray(), true});
        } else {
            const Descriptor desc(set.descriptorPath());
            const bool hasDesc = QFileInfo::exists(set.descriptorPath());
            QList<MergeField> memos;
            for (int i = 1; i <= t.FieldCount(); ++i) {
                const std::string n = t.FieldName(i);
                const char type = char(std::toupper(static_cast<unsigned char>(t.FieldType(n)[0])));
                MergeField f{QByteArray::fromStdString(n), QByteArray(), false};
                if (hasDesc && desc.hasKorname(f.name))
                    f.label = desc.korname(f.name);
                if (type == 'C' && src.fields.size() < CardFile::MaxFields) {
                    src.fields.append(f);
                } else if ((type == 'M' || type == 'B') && memos.size() < CardFile::MaxMemos) {
                    f.memo = true;
                    memos.append(f);
                }
            }
            src.fields += memos;
        }
        t.First();
        for (int row = 0; row < 3 && !t.Eof(); ++row) {
            QStringList values;
            for (const MergeField &f : src.fields)
                if (!f.memo)
                    values << codec::fromCp949(QByteArray::fromStdString(t.GetTrimString(f.name.toStdString())));
            src.samples.append(values);
            t.Next();
        }
        t.Close();
    } catch (const engine::Error &e) {
        src.error = MergeSourceError::Unreadable;
        src.detail = engineErrorText(e);
        src.fields.clear();
        src.samples.clear();
    }
    return src;
}

QList<QStringList> targetSamples(CardFile &session)
{
    QList<QStringList> rows;
    if (!session.isOpen())
        return rows;
    engine::Table &t = session.table();
    const quint32 current = session.hasRecord() ? t.RecNo() : 0;
    session.suspendDisplay();
    // The table's scroll event would redisplay: the moves here are not the user's.
    auto scroll = std::exchange(t.AfterScroll, nullptr);
    try {
        t.First();
        for (int r = 0; r < 3 && !t.Eof(); ++r) {
            QStringList values;
            for (const TextField &f : session.textFields())
                values << codec::fromCp949(QByteArray::fromStdString(t.GetTrimString(f.name.toStdString())));
            rows.append(values);
            t.Next();
        }
        if (current > 0)
            t.Go(current);
        else
            t.Go(0);
    } catch (const engine::Error &) {
    }
    t.AfterScroll = std::move(scroll);
    session.resumeDisplay();
    return rows;
}

QString encryptedTargetRefusal()
{
    return QStringLiteral("이 파일에 다른 파일을 붙이기 할 수 없습니다.\r"
                          "이 파일은 암호화되어 있습니다. 메뉴[파일]-[암호 해제]로\r"
                          "암호를 해제한 다음에 붙이십시오.\r"
                          "(붙인 다음 메뉴[파일]-[파일 암호화]로 다시 암호화할 수 있습니다.)");
}

MergeResult mergeCardFile(CardFile &session, const QString &sourceMemoPath, const QList<MergePair> &pairs,
                          const std::function<void(quint64, quint64)> &progress, quint64 batch)
{
    MergeResult r;
    if (!session.checkWritable()) {
        r.detail = session.lastError();
        return r;
    }
    if (!session.isOpen() || session.editPending()) {
        r.detail = editPendingMessage();
        return r;
    }
    if (session.isEncrypted()) {
        r.detail = encryptedTargetRefusal();
        return r;
    }
    const CardFileSet set(sourceMemoPath);
    if (sameFile(set.tablePath(), CardFileSet(session.path()).tablePath())) {
        r.detail = QStringLiteral("지정한 파일은 현재 사용중인 파일입니다.");
        return r;
    }
    engine::Table src;
    engine::Table &dst = session.table();
    struct Copy {
        int from = 0;
        int to = 0;
        bool memo = false;
    };
    QList<Copy> copies;
    quint64 committed = 0;
    quint64 posted = 0;
    // A merge that stops goes back to the record that was current, so the
    // window stands on a real record (never past the end, where an edit
    // would have nothing to edit).
    const quint32 current = session.hasRecord() ? dst.RecNo() : 0;
    session.suspendDisplay();
    try {
        src.Open(enc(set.tablePath()), engine::DriverNsx, false, true);
        if (src.IsEncrypted()) {
            session.resumeDisplay();
            r.detail = QStringLiteral("암호화된 파일은 붙이기할 수 없습니다.");
            return r;
        }
        for (const MergePair &p : pairs) {
            Copy c;
            c.from = src.FieldIndex(p.source.toStdString());
            c.to = dst.FieldIndex(p.target.toStdString());
            if (c.from <= 0 || c.to <= 0)
                throw engine::Error(engine::ErrorCode::NoField, "no field " + p.source.toStdString() + " or " +
                                                                    p.target.toStdString());
            const std::string ts = src.FieldType(src.FieldName(c.from));
            const std::string tt = dst.FieldType(dst.FieldName(c.to));
            const bool sm = ts == "M" || ts == "B";
            const bool tm = tt == "M" || tt == "B";
            if (sm != tm)
                throw engine::Error(engine::ErrorCode::BadArgument, "memo field mapped onto a plain field");
            c.memo = tm;
            copies.append(c);
        }
        const quint64 total = src.Count();
        if (progress)
            progress(0, total);
        for (src.First(); !src.Eof(); src.Next()) {
            dst.Append();
            for (const Copy &c : copies) {
                if (c.memo)
                    dst.SetBlob(c.to, terminatedMemo(src.GetBlob(c.from)));
                else
                    dst.SetString(c.to, src.GetTrimString(c.from));
            }
            dst.Post();
            ++posted;
            if (posted - committed >= qMax<quint64>(batch, 1)) {
                dst.Commit();
                committed = posted;
            }
            if (progress && posted % 256 == 0)
                progress(posted, total);
        }
        dst.Commit();
        committed = posted;
        if (progress)
            progress(posted, total);
        r.ok = true;
    } catch (const engine::Error &e) {
        // What was not committed is gone from the files (the engine drops
        // it); the pending record too.
        try {
            if (dst.State() == engine::EditState::Edit || dst.State() == engine::EditState::Insert)
                dst.Cancel();
        } catch (const engine::Error &) {
        }
        // A value the file refused leaves the table sound: what was posted
        // before it is kept and made durable. A write failure has already
        // taken the table back to its last commit.
        if (e.code() != engine::ErrorCode::Io && e.code() != engine::ErrorCode::Index && posted > committed) {
            try {
                dst.Commit();
                committed = posted;
            } catch (const engine::Error &) {
            }
        }
        r.detail = engineErrorText(e);
    }
    try {
        if (src.IsOpen())
            src.Close();
    } catch (const engine::Error &) {
    }
    r.appended = committed;
    if (!r.ok) {
        try {
            if (current == 0 || !dst.Go(current))
                dst.First();
        } catch (const engine::Error &) {
        }
    }
    session.resumeDisplay();
    session.recount();
    return r;
}

} // namespace cardfile
