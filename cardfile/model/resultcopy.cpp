/*
 * Copies the records a search found into a new card file on disk. Control runs from checks that
 * touch nothing, through the removal of old files under the target name, to creating an empty
 * table from the open one and filling it row by row. The descriptor and then the pointer file are
 * written last, from the count and names the earlier steps settled. Source and target are separate
 * tables, so reading moves the session's cursor, which a scope object puts back. Failures are
 * returned as an error code with a detail text, which a separate function turns into the message
 * shown.
 */
#include "cardfile/model/resultcopy.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/engineerror.h"
#include "cardfile/model/restructure.h"
#include "components/dataset/aptable.h"
#include "engine/table.h"
#include "platform/durablefile.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cardfile {

namespace {

std::string enc(const QString &path) { return QFile::encodeName(path).toStdString(); }

// Files in folder named base + ext, ignoring case.
void removeVariants(const QString &folder, const QString &base, const QString &ext)
{
    // The folder is listed and compared by name because on a case-sensitive disk "kim.dbf" and
    // "KIM.DBF" are two files, and both have to go.
    const QString wanted = base + ext;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            QFile::remove(dir.filePath(name));
}

// Includes the restructure marker .RSW: left behind, it would make the new card file look like one
// with a restructure pending. The .BBF/.BMT backup copies are not listed and stay.
const char *const kSiblings[] = {".DBF", ".SMT", ".NSX", ".ODL", ".POP", ".RSW", ".DBF.~jnl", ".DBF.~commit"};

void removeTarget(const QString &folder, const QString &base)
{
    for (const char *ext : kSiblings)
        removeVariants(folder, base, QString::fromLatin1(ext));
}

// Restores the session's cursor and display however the copy ends.
struct CursorKeeper {
    // Atend and recno are read in the initializer list, before the display is suspended and before
    // a copy moves the cursor.
    CardFile &session;
    bool atEnd;
    quint32 recno;
    explicit CursorKeeper(CardFile &s) : session(s), atEnd(!s.hasRecord()), recno(s.table().RecNo())
    {
        session.suspendDisplay();
    }
    ~CursorKeeper()
    {
        // An exception leaving a destructor ends the program, so engine errors are swallowed here
        // and the display is resumed whether or not the cursor could be moved.
        try {
            engine::Table &t = session.table();
            if (!atEnd && recno > 0)
                t.Go(recno);
            else
                t.Go(t.RecCount() + 1);
        } catch (const engine::Error &) {
        }
        session.resumeDisplay();
    }
};

} // namespace

QString noResultsToCopyMessage()
{
    return QStringLiteral("파일로 복사할 검색 결과가 없습니다.\r먼저 검색하십시오.");
}

QString resultCopyMessage(const ResultCopyResult &r)
{
    switch (r.error) {
    case ResultCopyError::None: return QStringLiteral("파일 복사 완료");
    case ResultCopyError::Missing: return QStringLiteral("파일명과 파일설명을 모두 입력하십시오.");
    case ResultCopyError::BadName:
        return QStringLiteral("파일명은 영문과 공란,밑줄( _ ),마이너스( - )를 사용해주십시오.");
    case ResultCopyError::OpenFile:
        return QStringLiteral("지금 사용 중인 파일에는 복사할 수 없습니다.\r다른 파일명을 지정해주십시오.");
    case ResultCopyError::Create:
        // The engine's own text is added in brackets on a new line only when there is one, so an
        // empty detail leaves no "()".
        return QStringLiteral("복사할 파일 생성 실패\r파일명을 다시 입력해주십시오.") +
               (r.detail.isEmpty() ? QString() : QStringLiteral("\r(") + r.detail + QLatin1Char(')'));
    case ResultCopyError::Copy: return QStringLiteral("데이타를 복사하지 못했습니다.\r") + r.detail;
    case ResultCopyError::Descriptor:
    case ResultCopyError::Pointer:
        return QStringLiteral("입출력 오류: %1 파일을 쓸 수 없습니다.").arg(r.detail);
    }
    return QString();
}

bool copyFileChecked(const QString &from, const QString &to, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The second test resolves links, catching one file reached by two paths. It needs the
    // exists() guard because canonicalFilePath() is empty for a missing file, and two missing
    // files would compare as equal.
    if (QFileInfo(from) == QFileInfo(to) ||
        (QFileInfo::exists(to) && QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath()))
        return fail(QStringLiteral("같은 파일에 복사할 수 없습니다: ") + to);
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return fail(failureText(Failure::ReadWrite, in.errorString()));
    // Written beside the target and renamed over it once whole: a full disk
    // leaves the old target (or none), never a short copy.
    durable::FileWriter out;
    if (!out.open(QFile::encodeName(QFileInfo(to).absoluteFilePath()).toStdString()))
        return fail(paths::writeErrorText(out.error()));
    QByteArray block;
    for (;;) {
        block = in.read(64000);
        // An empty block means either end of file or a read error; only error() tells them apart.
        // Without the check a half-read source would be committed as a whole copy.
        if (block.isEmpty()) {
            if (in.error() != QFileDevice::NoError)
                return fail(failureText(Failure::ReadWrite, in.errorString()));
            break;
        }
        if (!out.write(block.constData(), size_t(block.size())))
            return fail(paths::writeErrorText(out.error()));
    }
    if (!out.commit())
        return fail(paths::writeErrorText(out.error()));
    return true;
}

ResultCopyResult copySearchResults(CardFile &session, const QList<quint32> &recnos, const QString &targetMemoPath,
                                   const QByteArray &description,
                                   const std::function<void(int done, int total)> &progress)
{
    ResultCopyResult r;
    const QByteArray desc = cleanDescription(description);
    if (targetMemoPath.isEmpty() || desc.isEmpty()) {
        r.error = ResultCopyError::Missing;
        return r;
    }
    const QFileInfo target(targetMemoPath);
    const QString folder = target.absolutePath();
    QString base = target.fileName();
    // Cuts only the last extension: "A.B.SMT" gives "A.B". A dot in first place is not a cut
    // point, so the base never becomes empty this way.
    if (const int dot = base.lastIndexOf(QLatin1Char('.')); dot > 0)
        base.truncate(dot);
    if (!isValidBaseName(target.fileName())) {
        r.error = ResultCopyError::BadName;
        return r;
    }
    if (!session.isOpen()) {
        r.error = ResultCopyError::Copy;
        r.detail = QStringLiteral("열린 파일이 없습니다.");
        return r;
    }
    const QString layoutTable = QDir(paths::programDir()).filePath(QStringLiteral("prtformo"));
    // Has to come before removeTarget(), which would otherwise delete the files of the open card
    // file. The layout table's path has no extension, so it is compared with the base name,
    // ignoring case.
    if (session.isCardFile(folder, base) ||
        QDir(folder).filePath(base).compare(layoutTable, Qt::CaseInsensitive) == 0) {
        r.error = ResultCopyError::OpenFile;
        return r;
    }

    // The pointer file of the card file this one replaces would name the new one.
    QByteArray oldDescription;
    {
        // Read now because removeTarget() deletes the .ODL that holds this description; it is
        // needed again at the very end.
        const QString oldDesc = paths::findFile(QDir(folder).filePath(base + QStringLiteral(".ODL")));
        if (QFileInfo(oldDesc).isFile())
            oldDescription = cleanDescription(Descriptor(oldDesc).comment());
    }
    removeTarget(folder, base);

    const QString tablePath = QDir(folder).filePath(base + QStringLiteral(".DBF"));
    const QString memoPath = QDir(folder).filePath(base + QStringLiteral(".SMT"));
    engine::Table &source = session.table();
    // A true return is not taken as enough: the table file must exist, and the memo file too when
    // the structure has memo fields.
    if (!source.CopyStructure(enc(tablePath)) || !QFileInfo(tablePath).isFile() ||
        (source.HasMemo() && !QFileInfo(memoPath).isFile())) {
        r.error = ResultCopyError::Create;
        r.detail = QString::fromStdString(source.LastError());
        removeTarget(folder, base);
        return r;
    }

    {
        // The new card file is written through the form's table component.
        dataset::TApTable ApTable1;
        ApTable1.DatabaseName = enc(folder);
        ApTable1.TableName = enc(base + QStringLiteral(".DBF"));
        ApTable1.TableType = engine::DriverNsx;
        ApTable1.Exclusive = true;
        // Declared outside the try block so that the handler can still close the table before its
        // files are removed.
        engine::Table &out = ApTable1;
        try {
            ApTable1.Open();
            // Created inside the try block, so on an error the session's cursor and display are
            // restored before the handler runs.
            CursorKeeper keep(session);
            const int fields = source.FieldCount();
            // Engine field numbers start at 1 while Fields() starts at 0. Three fields give four
            // slots, slot 0 unused, and field 1 takes its type from Fields()[0].
            std::vector<bool> memo(size_t(fields) + 1, false);
            for (int i = 1; i <= fields; ++i)
                memo[size_t(i)] = isMemoType(source.Fields()[size_t(i) - 1].type);
            int done = 0;
            for (quint32 recno : recnos) {
                if (!source.Go(recno))
                    continue; // gone since the search (deleted)
                out.Append();
                for (int i = 1; i <= fields; ++i) {
                    if (memo[size_t(i)])
                        out.SetBlob(i, terminatedMemo(source.GetBlob(i)));
                    else
                        out.SetString(i, source.GetString(i));
                }
                out.Post();
                // Counts posted rows only, so with 10 record numbers of which one is gone it ends
                // at 9.
                ++r.copied;
                // done advances only when a progress function was given, and skipped records do
                // not count. For 600 copied records it reports at 256 and 512; the call after the
                // loop reports 600.
                if (progress && (++done % 256) == 0)
                    progress(done, int(recnos.size()));
            }
            out.Commit();
            if (session.isEncrypted()) {
                // A refusal is thrown as engine::Error so that it takes the same cleanup as a
                // failed row: close, remove the target, report Copy.
                if (!out.SetPassword(session.password().toStdString()) || !out.DbfEncrypt())
                    throw engine::Error(engine::ErrorCode::Crypto, out.LastError());
            }
            out.Close();
        } catch (const engine::Error &e) {
            // Close() may throw again on a table already in trouble; that second error is dropped
            // so the removal and the first error's text still get through.
            try {
                out.Close();
            } catch (const engine::Error &) {
            }
            removeTarget(folder, base);
            r.error = ResultCopyError::Copy;
            r.detail = engineErrorText(e);
            r.copied = 0;
            return r;
        }
    }
    if (progress)
        progress(int(recnos.size()), int(recnos.size()));

    // The descriptor: the open card file's (names, multi-line marks, layout)
    // with the new description.
    const QString descPath = QDir(folder).filePath(base + QStringLiteral(".ODL"));
    const QString sourceDesc = session.files().descriptorPath();
    // An open card file without a descriptor is no error; the block below then sets the
    // description and count without a copied one.
    if (QFileInfo(sourceDesc).isFile()) {
        QString why;
        if (!copyFileChecked(sourceDesc, descPath, &why)) {
            r.error = ResultCopyError::Descriptor;
            r.detail = descPath;
            return r;
        }
    }
    {
        Descriptor d(descPath);
        d.setComment(desc);
        // Set after the copy, since the copied descriptor comes from the source and this must be
        // the number of rows the new table received.
        d.setDataEA(r.copied);
        if (!d.save()) {
            r.error = ResultCopyError::Descriptor;
            r.detail = descPath;
            return r;
        }
    }
    const QString memoName = base + QStringLiteral(".SMT");
    if (!writePointerFile(folder, desc, memoName)) {
        r.error = ResultCopyError::Pointer;
        r.detail = pointerFilePath(folder, desc);
        return r;
    }
    // Runs only after the new pointer file was written: a failure there returns earlier and leaves
    // the old one in place.
    if (!oldDescription.isEmpty())
        removeOwnOldPointerFile(folder, oldDescription, desc, memoName);
    return r;
}

} // namespace cardfile
