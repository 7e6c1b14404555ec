#include "cardfile/model/maintenance.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/editguard.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/engineerror.h"
#include "cardfile/model/restructure.h"
#include "engine/table.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace cardfile {

namespace {

std::string enc(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

void wipe(QByteArray &bytes)
{
    // Overwrites the buffer itself, not a copy of it.
    volatile char *p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

void wipe(std::string &bytes)
{
    volatile char *p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

// Closes the card file without the description prompt (the card file is
// not being left, only its files are being replaced), writing its record
// count to the descriptor. The writer's role stays with this program until
// the card file is open again.
void closeForRewrite(CardFile &session)
{
    session.keepWriterRole();
    auto hook = std::exchange(session.beforeClose, nullptr);
    session.close();
    session.beforeClose = std::move(hook);
}

// Why the engine did not encrypt or decrypt: a card file that another
// program (or another window of this one) has open is told as such.
void refusedRewrite(const engine::Table &t, MaintenanceResult &r)
{
    if (t.LastErrorCode() == engine::ErrorCode::Locked) {
        r.failure = Failure::InUse;
        r.detail = cardFileInUseText();
        return;
    }
    r.detail = failureText(Failure::ReadWrite, QString::fromLocal8Bit(t.LastError().c_str()));
}

bool reopenAfter(CardFile &session, const QString &path, MaintenanceResult &r)
{
    if (session.reopen(path) == CardFile::OpenResult::Opened)
        return true;
    r.reopenFailed = true;
    if (r.detail.isEmpty())
        r.detail = session.lastError();
    return false;
}

} // namespace

// ---- Pack ---------------------------------------------------------------------

MaintenanceResult packCardFile(CardFile &session)
{
    MaintenanceResult r;
    if (!session.checkWritable()) {
        r.detail = session.lastError();
        return r;
    }
    if (!session.isOpen() || session.editPending()) {
        r.detail = editPendingMessage();
        return r;
    }
    const QString path = session.path();
    engine::Table &t = session.table();
    // Every record that stays keeps its place among the others: its number
    // after the pack is its number less the deleted records before it. The
    // record shown stays shown, and the lists made before follow.
    const quint32 current = session.hasRecord() ? t.RecNo() : 0;
    QList<quint32> removed;
    const EditMode before = session.mode();
    session.setMode(EditMode::Packing);
    session.suspendDisplay();
    try {
        t.ScanRecords([&removed, &t](uint32_t recno, std::string_view raw) {
            if (t.RawDeleted(raw))
                removed.append(recno);
            return true;
        });
        t.Pack();
        r.ok = true;
    } catch (const engine::Error &e) {
        r.failure = failureOf(e);
        r.detail = e.code() == engine::ErrorCode::Locked ? cardFileInUseText() : engineErrorText(e);
    }
    session.resumeDisplay();
    session.setMode(before);
    // A pack that failed left the old files, numbers and all.
    const Renumbering how = r.ok ? Renumbering::closingUp(removed) : Renumbering::unchanged();
    session.renumberOnClose(how);
    closeForRewrite(session);
    if (!reopenAfter(session, path, r))
        return r;
    if (current > 0) {
        // The record shown, or the nearest one after it when it was removed.
        const auto removedBefore = std::lower_bound(removed.cbegin(), removed.cend(), current) - removed.cbegin();
        session.go(r.ok ? current - quint32(removedBefore) : current);
    }
    // A record that is gone (it was deleted) leaves the table past its end:
    // the last record is nearest.
    if (!session.hasRecord())
        session.last();
    return r;
}

// ---- Clear --------------------------------------------------------------------

MaintenanceResult clearCardFile(CardFile &session)
{
    MaintenanceResult r;
    if (!session.checkWritable()) {
        r.detail = session.lastError();
        return r;
    }
    if (!session.isOpen() || session.editPending()) {
        r.detail = editPendingMessage();
        return r;
    }
    const QString path = session.path();
    const EditMode before = session.mode();
    session.setMode(EditMode::Clearing);
    session.suspendDisplay();
    try {
        session.table().Zap();
        r.ok = true;
    } catch (const engine::Error &e) {
        r.failure = failureOf(e);
        r.detail = e.code() == engine::ErrorCode::Locked ? cardFileInUseText() : engineErrorText(e);
    }
    session.resumeDisplay();
    if (r.ok) {
        // The count follows the records, never the other way round: a failed
        // zap must not leave a descriptor that claims an empty file.
        Descriptor desc(CardFileSet(path).descriptorPath());
        desc.setDataEA(0);
        desc.save();
        session.recount();
        session.renumberOnClose(Renumbering::replaced(QStringLiteral("모든 데이타가 삭제되어 검색된 목록을 비웠습니다.")));
    } else {
        // Refused before it began: every record is where it was.
        if (r.failure == Failure::InUse || r.failure == Failure::Busy)
            session.renumberOnClose(Renumbering::unchanged());
        session.setMode(before);
    }
    // What the files hold now is what the window must show (and every list
    // of their records learns of it as the card file closes): open again and
    // count.
    closeForRewrite(session);
    if (reopenAfter(session, path, r))
        session.recount();
    return r;
}

// ---- Encryption ---------------------------------------------------------------

MaintenanceResult encryptCardFile(CardFile &session, QByteArray &password)
{
    MaintenanceResult r;
    if (!session.checkWritable()) {
        wipe(password);
        r.detail = session.lastError();
        return r;
    }
    if (!session.isOpen() || session.editPending() || session.isEncrypted() || password.isEmpty()) {
        wipe(password);
        r.detail = session.isEncrypted() ? QStringLiteral("이미 암호화되어 있습니다.")
                                         : editPendingMessage();
        return r;
    }
    engine::Table &t = session.table();
    std::string pw(password.constData(), size_t(password.size()));
    wipe(password);
    session.suspendDisplay();
    t.SetPassword(pw);
    wipe(pw);
    r.ok = t.DbfEncrypt();
    if (!r.ok)
        refusedRewrite(t, r);
    session.resumeDisplay();
    const QString path = session.path();
    // The card file stays closed until the caller opens it again (asking
    // for the password), so that lists made of it name no open record: the
    // close says nothing of the numbers, and they are emptied.
    closeForRewrite(session);
    // The handle keeps the password it was given for its next open: it is
    // dropped now (on a closed handle this derives no key).
    session.table().SetPassword(std::string());
    // A failed encryption leaves the plain files: open them again at once.
    if (!r.ok)
        reopenAfter(session, path, r);
    return r;
}

QStringList plainCopies(const QString &memoPath)
{
    QStringList out = restructureCopies(memoPath);
    // The names a repair gives its copies: the table's or memo file's own
    // name, then ".damaged" and from the second one on a number.
    const CardFileSet set(memoPath);
    const QRegularExpression damaged(QStringLiteral("^%1\\.(DBF|SMT)\\.damaged([1-9][0-9]*)?$")
                                         .arg(QRegularExpression::escape(set.baseName())),
                                     QRegularExpression::CaseInsensitiveOption);
    for (const QFileInfo &fi : QDir(set.folder()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (!fi.isSymLink() && fi.isFile() && damaged.match(fi.fileName()).hasMatch())
            out << fi.absoluteFilePath();
    return out;
}

bool checkPassword(CardFile &session, const QByteArray &typed)
{
    if (!session.isOpen() || !session.isEncrypted() || typed.isEmpty())
        return false;
    engine::Table check;
    std::string pw(typed.constData(), size_t(typed.size()));
    bool ok = false;
    try {
        check.Open(session.table().Path(), engine::DriverNsx);
        ok = check.SetPassword(pw);
        check.Close();
        check.SetPassword(std::string());
    } catch (const engine::Error &) {
        ok = false;
    }
    wipe(pw);
    return ok;
}

MaintenanceResult decryptCardFile(CardFile &session)
{
    MaintenanceResult r;
    if (!session.checkWritable()) {
        r.detail = session.lastError();
        return r;
    }
    if (!session.isOpen() || session.editPending() || !session.isEncrypted()) {
        r.detail = session.isEncrypted() ? editPendingMessage()
                                         : QStringLiteral("암호화되어 있지 않습니다.");
        return r;
    }
    engine::Table &t = session.table();
    session.suspendDisplay();
    r.ok = t.DbfDecrypt();
    if (!r.ok)
        refusedRewrite(t, r);
    session.resumeDisplay();
    const QString path = session.path();
    // The rewrite keeps every record (deleted ones too) in its place.
    session.renumberOnClose(Renumbering::unchanged());
    closeForRewrite(session);
    reopenAfter(session, path, r);
    return r;
}

// ---- Sorting --------------------------------------------------------------------

QString sortIndexPath()
{
    return QDir(paths::tempDir()).filePath(QStringLiteral("__ndx.ntx"));
}

bool sortedByTemporaryIndex(const CardFile &session)
{
    if (!session.isOpen())
        return false;
    auto &t = const_cast<CardFile &>(session).table();
    if (t.IndexOrd() <= 0)
        return false;
    const QString name = QFile::decodeName(QByteArray::fromStdString(t.IndexName()));
    return QFileInfo(name).absoluteFilePath() == QFileInfo(sortIndexPath()).absoluteFilePath();
}

QList<QByteArray> currentSortFields(const CardFile &session)
{
    QList<QByteArray> out;
    if (!sortedByTemporaryIndex(session))
        return out;
    const QByteArray key = QByteArray::fromStdString(const_cast<CardFile &>(session).table().IndexKey());
    for (const QByteArray &part : key.split('+')) {
        if (out.size() == 5)
            break;
        out << part.trimmed().left(12);
    }
    return out;
}

MaintenanceResult sortCardFile(CardFile &session, const QList<QByteArray> &fields)
{
    MaintenanceResult r;
    if (!session.isOpen() || session.editPending()) {
        r.detail = editPendingMessage();
        return r;
    }
    engine::Table &t = session.table();
    if (fields.isEmpty()) {
        t.CloseIndexes();
        r.ok = true;
        return r;
    }
    QByteArray key;
    for (const QByteArray &f : fields.mid(0, 5)) {
        if (!key.isEmpty())
            key += '+';
        key += f;
    }
    const quint32 current = session.hasRecord() ? t.RecNo() : 0;
    t.CloseIndexes();
    QFile::remove(sortIndexPath());
    if (t.Index(enc(sortIndexPath()), key.toStdString()) <= 0) {
        r.detail = failureText(Failure::Index, QString::fromLocal8Bit(t.LastError().c_str()));
        t.CloseIndexes();
        return r;
    }
    if (current > 0 && t.RecNo() != current) {
        session.suspendDisplay();
        t.Go(current);
        session.resumeDisplay();
    }
    r.ok = true;
    return r;
}

MaintenanceResult inputOrder(CardFile &session)
{
    MaintenanceResult r;
    if (!session.isOpen() || session.editPending()) {
        r.detail = editPendingMessage();
        return r;
    }
    session.table().CloseIndexes();
    QFile::remove(sortIndexPath());
    session.suspendDisplay();
    const bool refreshed = session.refresh();
    session.resumeDisplay();
    r.ok = refreshed;
    if (!refreshed)
        r.detail = session.lastError();
    return r;
}

} // namespace cardfile
