#include "cardfile/model/restructure.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/engineerror.h"
#include "engine/errors.h"
#include "engine/table.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cctype>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace cardfile {
namespace {

const char *const kTemp = "__rtemp";

QString tempFile(const QString &folder, const char *ext)
{
    return paths::findFile(QDir(folder).filePath(QString::fromLatin1(kTemp) + QString::fromLatin1(ext)));
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool renameOver(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A second name for an existing file: a hard link, or a copy where the file
// system has none.
bool linkOrCopy(const QString &from, const QString &to)
{
    QFile::remove(to);
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(from, to);
}

bool writeMarker(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "swap\r\n", 6) == 6 && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The last steps of a swap, once table and memo file are in place: the new
// descriptor, the old index dropped, the folder synced, the marker removed.
void completeSwap(const CardFileSet &set, const QString &newDesc, const QString &marker)
{
    if (exists(newDesc))
        renameOver(newDesc, set.descriptorPath());
    QFile::remove(set.indexPath());
    syncFolder(set.folder());
    QFile::remove(marker);
}

struct ControlsOff {
    engine::Table &t;
    explicit ControlsOff(engine::Table &table) : t(table) { t.DisableControls(); }
    ~ControlsOff() { t.EnableControls(); }
};

} // namespace

std::string terminatedMemo(std::string memo)
{
    // An empty memo has no block at all; giving it a terminator would turn
    // it into a memo of one zero byte that readers show as text.
    if (!memo.empty() && memo.back() != '\0')
        memo.push_back('\0');
    return memo;
}

RestructureResult buildRestructured(engine::Table &source, const QString &folder,
                                    const QList<RestructureField> &fields, const QByteArray &description,
                                    const std::function<void(quint64, quint64)> &progress)
{
    RestructureResult r;
    for (const char *ext : {".DBF", ".SMT", ".ODL", ".NSX"})
        QFile::remove(tempFile(folder, ext));

    const QString tablePath = QDir(folder).filePath(QStringLiteral("__RTEMP.DBF"));
    std::vector<engine::FieldDef> defs;
    for (const RestructureField &f : fields)
        defs.push_back({f.name.toStdString(), f.type, f.type == 'M' ? 10 : f.width, 0});
    // The engine's typed failure, so that a full disk is told as one.
    try {
        engine::Table::Create(QFile::encodeName(tablePath).toStdString(), defs, engine::DriverNsx);
    } catch (const engine::Error &e) {
        r.error = RestructureError::Create;
        r.detail = engineErrorText(e);
        return r;
    }

    engine::Table target;
    try {
        target.Open(QFile::encodeName(tablePath).toStdString(), engine::DriverNsx, true);
    } catch (const engine::Error &e) {
        r.error = RestructureError::OpenNew;
        r.detail = engineErrorText(e);
        return r;
    }

    try {
        ControlsOff off(source);
        const quint64 total = source.RecCount();
        quint64 done = 0;
        if (progress)
            progress(0, total);
        // Field numbers once, not a name lookup per value.
        struct Copy { int from; int to; bool memo; };
        std::vector<Copy> copies;
        for (const RestructureField &f : fields) {
            if (f.oldName.isEmpty())
                continue;
            const int from = source.FieldIndex(f.oldName.toStdString());
            const int to = target.FieldIndex(f.name.toStdString());
            if (from > 0 && to > 0)
                copies.push_back({from, to, f.type == 'M'});
        }
        source.First();
        while (!source.Eof()) {
            target.Append();
            for (const Copy &c : copies) {
                if (c.memo)
                    target.SetBlob(c.to, terminatedMemo(source.GetBlob(c.from)));
                else
                    target.SetString(c.to, source.GetString(c.from));
            }
            target.Post();
            source.Next();
            if (progress && (++done % 256) == 0)
                progress(done, total);
        }
        target.Commit();
        target.Close();
        if (progress)
            progress(total, total);
    } catch (const engine::Error &e) {
        r.error = RestructureError::Copy;
        r.detail = engineErrorText(e);
        try {
            target.Cancel();
            target.Close();
        } catch (const engine::Error &) {
        }
        return r;
    }

    QList<StructureField> desc;
    for (const RestructureField &f : fields)
        desc.append({f.name, f.korname, f.multiLine});
    if (!Descriptor::writeNew(QDir(folder).filePath(QStringLiteral("__rtemp.ODL")), description, desc)) {
        r.error = RestructureError::Copy;
        r.detail = failureText(Failure::ReadWrite, QStringLiteral("__rtemp.ODL"));
    }
    return r;
}

namespace {

// <NAME>~<n>.BBF and .BMT with the first n for which neither exists. The
// "~" cannot stand in a card file's name, so these never belong to another
// card file's restructure.
void numberedBackupNames(const QString &memoPath, QString *table, QString *memo)
{
    const QFileInfo fi(memoPath);
    const QDir dir(fi.absolutePath());
    for (int n = 1;; ++n) {
        const QString base = fi.completeBaseName() + QLatin1Char('~') + QString::number(n);
        *table = dir.filePath(base + QStringLiteral(".BBF"));
        *memo = dir.filePath(base + QStringLiteral(".BMT"));
        if (!exists(paths::findFile(*table)) && !exists(paths::findFile(*memo)))
            return;
    }
}

} // namespace

BackupPair earlierBackup(const QString &memoPath)
{
    BackupPair b;
    const CardFileSet set(memoPath);
    for (const QString &path : {set.backupTablePath(), set.backupMemoPath()}) {
        const QFileInfo fi(path);
        if (!fi.isFile())
            continue;
        if (!b.exists || fi.lastModified() < b.written)
            b.written = fi.lastModified();
        b.exists = true;
    }
    if (b.exists)
        numberedBackupNames(memoPath, &b.keptTable, &b.keptMemo);
    return b;
}

QStringList restructureCopies(const QString &memoPath)
{
    const CardFileSet set(memoPath);
    const QRegularExpression numbered(QStringLiteral("^%1(~[1-9][0-9]*)?\\.(BBF|BMT)$")
                                          .arg(QRegularExpression::escape(set.baseName())),
                                      QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    const QDir dir(set.folder());
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (!fi.isSymLink() && fi.isFile() && numbered.match(fi.fileName()).hasMatch())
            out << fi.absoluteFilePath();
    return out;
}

QStringList removeFilesDurably(const QStringList &files)
{
    QStringList failed;
    QStringList folders;
    for (const QString &f : files) {
        if (::unlink(QFile::encodeName(f).constData()) != 0 && errno != ENOENT) {
            failed << f;
            continue;
        }
        const QString folder = QFileInfo(f).absolutePath();
        if (!folders.contains(folder))
            folders << folder;
    }
    for (const QString &folder : folders)
        syncFolder(folder);
    return failed;
}

QList<ShortenedField> countShortenedValues(CardFile &session, const QList<RestructureField> &fields)
{
    QList<ShortenedField> out;
    if (!session.isOpen())
        return out;
    engine::Table &t = session.table();
    struct Watch { int field; qsizetype entry; };
    std::vector<Watch> watched;
    for (const RestructureField &f : fields) {
        if (f.type != 'C' || f.oldName.isEmpty())
            continue;
        const std::string old = f.oldName.toStdString();
        const int from = t.FieldIndex(old);
        if (from <= 0)
            continue;
        const std::string type = t.FieldType(old);
        const int width = t.FieldWidth(old);
        if (type.empty() || std::toupper(static_cast<unsigned char>(type[0])) != 'C' || width <= f.width)
            continue;
        out.append({f.name, f.korname, width, f.width, 0});
        watched.push_back({from, out.size() - 1});
    }
    if (watched.empty())
        return out;
    const uint32_t here = t.RecNo();
    session.suspendDisplay();
    try {
        ControlsOff off(t);
        for (t.First(); !t.Eof(); t.Next())
            for (const Watch &w : watched)
                if (qsizetype(t.GetTrimString(w.field).size()) > out.at(w.entry).newWidth)
                    ++out[w.entry].records;
        if (!t.Go(here))
            t.First();
    } catch (...) {
        session.resumeDisplay();
        throw;
    }
    session.resumeDisplay();
    QList<ShortenedField> lossy;
    for (const ShortenedField &f : out)
        if (f.records > 0)
            lossy.append(f);
    return lossy;
}

RestructureResult swapRestructured(const QString &memoPath, EarlierBackup earlier)
{
    RestructureResult r;
    const CardFileSet set(memoPath);
    const QString folder = set.folder();
    const QString newTable = tempFile(folder, ".DBF");
    const QString newMemo = tempFile(folder, ".SMT");
    const QString newDesc = tempFile(folder, ".ODL");
    if (!exists(newTable)) {
        r.error = RestructureError::Swap;
        r.detail = newTable;
        return r;
    }
    const QString table = set.tablePath();
    const QString memo = set.memoPath();
    const QString marker = paths::findSibling(memoPath, QStringLiteral(".RSW"));

    // Backups: the old pair under its second names; nothing is replaced yet.
    // An earlier pair is kept under numbered names when the caller asked so.
    if (earlier == EarlierBackup::KeepNumbered) {
        const BackupPair b = earlierBackup(memoPath);
        if (b.exists) {
            const bool kept = (!exists(set.backupTablePath()) || renameOver(set.backupTablePath(), b.keptTable))
                && (!exists(set.backupMemoPath()) || renameOver(set.backupMemoPath(), b.keptMemo));
            if (!kept) {
                r.error = RestructureError::Swap;
                r.detail = QStringLiteral("%1, %2").arg(b.keptTable, b.keptMemo);
                return r;
            }
        }
    }
    QFile::remove(set.backupTablePath());
    QFile::remove(set.backupMemoPath());
    const QString bbf = paths::changeExt(memoPath, QStringLiteral(".BBF"));
    const QString bmt = paths::changeExt(memoPath, QStringLiteral(".BMT"));
    if (!linkOrCopy(table, bbf) || (exists(memo) && !linkOrCopy(memo, bmt)) || !writeMarker(marker)) {
        r.error = RestructureError::Swap;
        r.detail = QStringLiteral("%1, %2").arg(bbf, bmt);
        QFile::remove(marker);
        return r;
    }
    syncFolder(folder);

    if (!renameOver(newTable, table)) {
        r.error = RestructureError::Swap;
        r.detail = table;
        QFile::remove(marker);
        return r;
    }
    if (exists(newMemo) && !renameOver(newMemo, memo)) {
        // Never leave the new table beside the old memo file: put the old
        // table back from its backup.
        const QString back = table + QStringLiteral(".old");
        if (linkOrCopy(bbf, back) && renameOver(back, table))
            QFile::remove(marker);
        r.error = RestructureError::Swap;
        r.detail = memo;
        return r;
    }
    completeSwap(set, newDesc, marker);
    return r;
}

bool restructurePending(const QString &memoPath)
{
    return exists(paths::findSibling(memoPath, QStringLiteral(".RSW")));
}

bool finishRestructure(const QString &memoPath)
{
    const CardFileSet set(memoPath);
    const QString marker = paths::findSibling(memoPath, QStringLiteral(".RSW"));
    if (!exists(marker))
        return true;
    const QString folder = set.folder();
    const QString newTable = tempFile(folder, ".DBF");
    const QString newMemo = tempFile(folder, ".SMT");
    const QString newDesc = tempFile(folder, ".ODL");
    if (exists(newTable)) {
        // Interrupted before anything was replaced: the old files are whole.
        QFile::remove(marker);
        return true;
    }
    if (exists(newMemo) && !renameOver(newMemo, set.memoPath()))
        return false;
    completeSwap(set, newDesc, marker);
    return true;
}

namespace {

void removeTempFiles(const QString &folder)
{
    for (const char *ext : {".DBF", ".SMT", ".ODL", ".NSX"})
        QFile::remove(tempFile(folder, ext));
}

// The work files __rtemp.* are shared by the card files of a folder. A
// restructure of another card file that was interrupted while its files were
// being put in place is finished before they are used again, or its new
// memo file would be lost. False (with its memo file's name) when one
// cannot be finished.
bool finishOtherRestructures(const QString &folder, const QString &ownMemo, QString *which)
{
    const QDir dir(folder);
    const QString own = QFileInfo(ownMemo).completeBaseName();
    for (const QString &name : dir.entryList(QDir::Files)) {
        if (!name.endsWith(QLatin1String(".RSW"), Qt::CaseInsensitive))
            continue;
        if (QFileInfo(name).completeBaseName().compare(own, Qt::CaseInsensitive) == 0)
            continue;
        const QString memo = paths::findSibling(dir.filePath(name), QStringLiteral(".SMT"));
        // Only as that card file's writer: a program that writes it may be
        // putting its files in place right now.
        engine::WriterRole role;
        const QString table = paths::findSibling(dir.filePath(name), QStringLiteral(".DBF"));
        const bool writer = role.Keep(QFile::encodeName(table).toStdString());
        if ((!writer && role.LastErrorCode() == engine::ErrorCode::Busy) || !finishRestructure(memo)) {
            *which = QFileInfo(memo).fileName();
            return false;
        }
    }
    return true;
}

} // namespace

RestructureResult restructureCardFile(CardFile &session, const QList<RestructureField> &fields,
                                      const QByteArray &description, const QByteArray &oldDescription,
                                      EarlierBackup earlier,
                                      const std::function<void(quint64, quint64)> &progress,
                                      const std::function<void(RestructureStage)> &stage)
{
    auto tell = [&](RestructureStage s) {
        if (stage)
            stage(s);
    };
    const QString memoPath = session.path();
    if (!session.isOpen() || memoPath.isEmpty())
        return {RestructureError::CreatePrepare, QString()};
    if (!session.checkWritable())
        return {RestructureError::CreatePrepare, session.lastError()};
    const CardFileSet set(memoPath);
    const QString folder = set.folder();
    const QString memoName = set.memoFileName();

    QString pending;
    if (!finishOtherRestructures(folder, memoPath, &pending))
        return {RestructureError::OtherPending, pending};

    // 1. The new table beside the old one, with every record and memo. The
    //    record display stays still meanwhile.
    tell(RestructureStage::Copying);
    session.suspendDisplay();
    const RestructureResult built = buildRestructured(session.table(), folder, fields, description, progress);
    session.resumeDisplay();
    if (!built.ok()) {
        removeTempFiles(folder);
        session.first();
        return built;
    }
    tell(RestructureStage::Copied);

    // 2. Close the card file without the closing questions and records, and
    //    put the new files in place; on failure the old pair stays.
    // The writer's role stays with this program through the swap, on the
    // old table and on the new one that takes its place.
    session.keepWriterRole(tempFile(folder, ".DBF"));
    // The records are numbered anew in the order they were copied (the
    // current sort's), under new fields: what was listed of them is gone.
    session.renumberOnClose(Renumbering::replaced(
        QStringLiteral("파일 재구성으로 자료가 새로 정리되어 검색된 목록을 비웠습니다.")));
    session.closeQuietly();
    const RestructureResult swapped = swapRestructured(memoPath, earlier);
    if (!swapped.ok()) {
        finishRestructure(memoPath);
        session.reopen(memoPath);
        return swapped;
    }

    // 3. The pointer file under the (new) description.
    RestructureResult done;
    if (writePointerFile(folder, description, memoName))
        removeOwnOldPointerFile(folder, cleanDescription(oldDescription), description, memoName);
    else
        done.pointerFileFailed = pointerFilePath(folder, description);
    tell(RestructureStage::Swapped);

    session.reopen(memoPath);
    return done;
}

} // namespace cardfile
