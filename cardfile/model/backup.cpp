#include "cardfile/model/backup.h"

#include "cardfile/model/cardfile.h"
#include "cardfile/model/editguard.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/engineerror.h"
#include "engine/fileswitch.h"
#include "engine/headercheck.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/paths.h"
#include "platform/sizes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <zip.h>

#include <cerrno>
#include <memory>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace cardfile {

namespace {

const QString kForbidden = QStringLiteral("\"*./:;<>?\\|");

QByteArray local(const QString &path) { return QFile::encodeName(path); }

bool syncPath(const QString &path, bool folder)
{
    const int fd = ::open(local(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// What a failure of the zip library means for the user.
Failure failureOfZip(zip_error_t *e)
{
    switch (zip_error_code_zip(e)) {
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_MULTIDISK: return Failure::DamagedArchive;
    case ZIP_ER_NOZIP: return Failure::NotArchive;
    case ZIP_ER_NOENT: return Failure::Missing;
    case ZIP_ER_RDONLY: return Failure::Denied;
    default: break;
    }
    if (zip_error_system_type(e) == ZIP_ET_SYS && zip_error_code_system(e) != 0)
        return failureOfSystemError(zip_error_code_system(e));
    return Failure::ReadWrite;
}

// What happened in Korean, the zip library's words in brackets.
QString zipMessage(zip_error_t *e)
{
    return failureText(failureOfZip(e), QString::fromLocal8Bit(zip_error_strerror(e)));
}

// Opens the archive; on failure null, with the zip error in *why.
zip_t *openZip(const QString &archive, int flags, QString *why)
{
    int code = 0;
    zip_t *za = zip_open(local(archive).constData(), flags, &code);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        *why = zipMessage(&e);
        zip_error_fini(&e);
    }
    return za;
}

struct ProgressState {
    const ZipProgress *progress;
    qint64 total;
};

void onZipProgress(zip_t *, double fraction, void *ud)
{
    auto *s = static_cast<ProgressState *>(ud);
    if (s->progress && *s->progress)
        (*s->progress)(qint64(fraction * double(s->total)), s->total);
}

bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

// What a card file's backup can hold: a handful of files (table, memo file,
// descriptor, pick lists, pointer file, maybe an index and folder entries
// other tools add), none larger than the table and memo formats allow
// (32-bit offsets), and none packed tighter than card files ever pack: a
// large entry that inflates more than a few hundred times is a run of one
// byte, never a card file's table or memo file.
constexpr qint64 kMaxArchiveEntries = 64;
constexpr qint64 kMaxMemberSize = 0xFFFFFFFFll;
constexpr qint64 kMaxRatioFrom = qint64(64) << 20;
constexpr qint64 kMaxRatio = 500;

// Why an entry cannot be part of a card file's backup, empty when it can.
QString sizeRefusal(const QString &name, const zip_stat_t &st)
{
    if (!(st.valid & ZIP_STAT_SIZE))
        return QString();
    const qint64 size = qint64(qMin<zip_uint64_t>(st.size, zip_uint64_t(1) << 62));
    const QString head = QStringLiteral("카드 파일의 백업 파일이 아닙니다: %1 파일의 크기가 %2입니다.\r");
    if (st.size > zip_uint64_t(kMaxMemberSize)) {
        // Just past the limit the two would read alike: the pair tells them apart.
        const auto [sizeShown, limitShown] = sizes::texts(size, kMaxMemberSize);
        return head.arg(name, sizeShown) + QStringLiteral("카드 파일의 파일은 %1를 넘을 수 없습니다.").arg(limitShown);
    }
    if ((st.valid & ZIP_STAT_COMP_SIZE) && qint64(st.size) > kMaxRatioFrom &&
        st.size / qMax<zip_uint64_t>(st.comp_size, 1) > zip_uint64_t(kMaxRatio))
        return head.arg(name, sizes::text(size)) +
               QStringLiteral("압축된 크기는 %1뿐이어서 카드 파일로 볼 수 없습니다.").arg(sizes::text(qint64(st.comp_size)));
    return QString();
}

// Whether name belongs to the set of the table called table: its memo file,
// index, descriptor and pick lists (the table's name), a pointer file (any
// name), the table itself.
bool memberOfSet(const QString &table, const QString &name)
{
    if (name.endsWith(QLatin1String(".QLV"), Qt::CaseInsensitive))
        return true;
    const QString stem = table.left(table.size() - 4);
    if (name.size() != table.size() || !name.startsWith(stem, Qt::CaseInsensitive))
        return false;
    const QString ext = name.right(4).toUpper();
    for (const char *e : {".DBF", ".SMT", ".FPT", ".DBT", ".NSX", ".CDX", ".ODL", ".POP"})
        if (ext == QLatin1String(e))
            return true;
    return false;
}

// The first bytes (at most max) of the entry at index, as the engine's
// header checks take them. False, with the zip library's words in *why,
// when they cannot be read (damaged data, a wrong checksum).
bool readEntryHead(zip_t *za, int index, qint64 max, std::string *head, QString *why)
{
    zip_file_t *zf = zip_fopen_index(za, zip_uint64_t(index), 0);
    if (!zf) {
        *why = zipMessage(zip_get_error(za));
        return false;
    }
    head->assign(size_t(max), '\0');
    qint64 got = 0;
    while (got < max) {
        const zip_int64_t n = zip_fread(zf, head->data() + got, zip_uint64_t(max - got));
        if (n < 0) {
            *why = zipMessage(zip_file_get_error(zf));
            zip_fclose(zf);
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    zip_fclose(zf);
    head->resize(size_t(got));
    return true;
}

// Whether entries hold the memo file of table: the same name with .SMT,
// case ignored. The engine takes a card file's .SMT before any other memo
// file, so an archive that brings only an .FPT or .DBT would leave the
// table beside an .SMT of another state.
bool hasMemoFileOf(const QString &table, const QList<ArchiveEntry> &entries)
{
    const QString memo = table.left(table.size() - 4) + QStringLiteral(".SMT");
    for (const ArchiveEntry &e : entries)
        if (e.fileName.compare(memo, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The refused entries, for a message: empty when there are none.
QString refusedText(const QStringList &refused)
{
    if (refused.isEmpty())
        return QString();
    return QStringLiteral("\r\r되살릴 수 없는 항목 (이름이 올바르지 않거나 링크인 항목):\r") + printableEntryNames(refused);
}

bool isAscii(const QByteArray &b)
{
    for (char c : b)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

// ---- Backup -----------------------------------------------------------------

bool isValidBackupBaseName(const QString &base)
{
    for (QChar c : base)
        if (kForbidden.contains(c))
            return false;
    return true;
}

QString defaultBackupBaseName(const QString &description, const QString &memoPath, const QDate &date)
{
    QString base = description.trimmed();
    if (base.isEmpty()) {
        base = QFileInfo(memoPath).fileName();
        if (base.endsWith(QLatin1String(".SMT"), Qt::CaseInsensitive))
            base.chop(4);
    }
    // A description may hold a full stop, which a backup name may not, and
    // control characters, which the pointer file's name leaves out too.
    for (QChar c : kForbidden)
        base.remove(c);
    base.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    return base + QLatin1Char('-') + date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString defaultBackupFolder() { return paths::programDir() + QStringLiteral("/backup"); }

QString nextArchivePath(const QString &folder, const QString &base)
{
    const QDir dir(folder);
    for (int n = 1; n <= 99; ++n) {
        const QString name = QStringLiteral("%1-%2.ZIP").arg(base).arg(n, 2, 10, QLatin1Char('0'));
        const QString path = dir.filePath(name);
        if (!QFileInfo::exists(path) && paths::findFile(path) == path)
            return path;
    }
    return paths::findFile(dir.filePath(base + QStringLiteral("-99.ZIP")));
}

QStringList backupMembers(const CardFileSet &set, const QByteArray &description)
{
    // A table without memo fields has no memo file.
    QStringList files{set.tablePath()};
    for (const QString &optional : {set.memoPath(), set.descriptorPath(), set.pickListPath()})
        if (QFileInfo(optional).isFile())
            files << optional;
    if (!description.isEmpty()) {
        // The pointer file is named after the cleaned description, as open writes it.
        const QString pointer = findPointerFile(set.folder(), cleanDescription(description));
        if (!pointer.isEmpty() && QFileInfo(pointer).isFile())
            files << pointer;
    }
    return files;
}

BackupResult writeBackup(const QString &archive, const QStringList &files, const ZipProgress &progress)
{
    BackupResult r;
    r.archive = archive;
    const QString failed = QStringLiteral("백업 파일을 만들지 못했습니다.\r%1\r\r").arg(QDir::toNativeSeparators(archive));

    qint64 total = 0;
    for (const QString &f : files) {
        const QFileInfo fi(f);
        if (!fi.isFile()) {
            r.error = failed + QStringLiteral("백업할 파일이 없습니다: ") + QDir::toNativeSeparators(f);
            return r;
        }
        total += fi.size();
    }

    QString openError;
    zip_t *za = openZip(archive, ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!za) {
        r.error = failed + openError;
        return r;
    }
    auto fail = [&](const QString &why) {
        r.error = failed + why;
        zip_discard(za);
        return r;
    };
    for (const QString &f : files) {
        zip_source_t *src = zip_source_file(za, local(f).constData(), 0, 0);
        if (!src)
            return fail(zipMessage(zip_get_error(za)) + QStringLiteral("\r") + QDir::toNativeSeparators(f));
        const QByteArray name = QFileInfo(f).fileName().toUtf8();
        const zip_int64_t idx = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(src);
            return fail(zipMessage(zip_get_error(za)));
        }
        if (zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 9) < 0)
            return fail(zipMessage(zip_get_error(za)));
    }
    ProgressState state{&progress, total};
    zip_register_progress_callback_with_state(za, 0.005, onZipProgress, nullptr, &state);
    // libzip writes a temporary file beside the archive and renames it into
    // place only when every entry is whole.
    if (zip_close(za) < 0)
        return fail(zipMessage(zip_get_error(za)));
    if (!syncPath(archive, false) || !syncPath(QFileInfo(archive).absolutePath(), true)) {
        r.error = failed + systemErrorText(errno);
        return r;
    }
    if (progress)
        progress(total, total);
    r.ok = true;
    return r;
}

BackupResult backupCardFile(CardFile &session, const QString &archive, const ZipProgress &progress)
{
    BackupResult r;
    r.archive = archive;
    if (!session.isOpen()) {
        r.error = QStringLiteral("열려 있는 파일이 없습니다.");
        return r;
    }
    if (session.editPending()) {
        r.error = editPendingMessage();
        return r;
    }
    try {
        session.table().Flush();
    } catch (const engine::Error &e) {
        r.error = QStringLiteral("백업 전에 파일을 정리하지 못했습니다.\r") + engineErrorText(e);
        return r;
    }
    // The descriptor keeps the record count for the next open; the archive
    // takes the count of the records it holds.
    const CardFileSet set = session.files();
    if (QFileInfo(set.descriptorPath()).isFile()) {
        Descriptor desc(set.descriptorPath());
        if (desc.dataEA() != session.recordCount()) {
            desc.setDataEA(session.recordCount());
            if (!desc.save()) {
                r.error = QStringLiteral("설명 파일을 저장할 수 없습니다.\r") + QDir::toNativeSeparators(desc.path());
                return r;
            }
        }
    }
    return writeBackup(archive, backupMembers(session.files(), session.description()), progress);
}

// ---- Restore ----------------------------------------------------------------

QString decodeEntryName(const QByteArray &raw, bool utf8Flag)
{
    if (utf8Flag || isAscii(raw))
        return QString::fromUtf8(raw);
    // Linux zip tools write UTF-8 without the flag. Korean CP949 text is
    // almost never valid UTF-8, while UTF-8 Korean often reads as (wrong)
    // CP949 characters: valid UTF-8 is taken as such, the rest as CP949.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString asUtf8 = utf8.decode(raw);
    return utf8.hasError() ? codec::fromCp949(raw) : asUtf8;
}

QString printableEntryName(const QString &storedName)
{
    QString shown;
    for (QChar c : storedName) {
        if (c == QLatin1Char('\n'))
            shown += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            shown += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            shown += QLatin1String("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            shown += QLatin1String("\\x") + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    return shown;
}

QString printableEntryNames(const QStringList &storedNames)
{
    QStringList shown;
    for (const QString &name : storedNames)
        shown << printableEntryName(name);
    return shown.join(QLatin1Char('\r'));
}

QString entryFileName(const QString &storedName)
{
    QString name = storedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.endsWith(QLatin1Char('/')))
        return QString(); // a directory
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1); // "C:NAME.DBF"
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    for (QChar c : name)
        if (c.unicode() < 0x20 || c == QChar(0x7F))
            return QString();
    return name;
}

ArchiveListing listArchive(const QString &archive)
{
    ArchiveListing l;
    const QString failed = QStringLiteral("백업 파일을 읽을 수 없습니다.\r%1\r\r").arg(QDir::toNativeSeparators(archive));
    int code = 0;
    zip_t *za = zip_open(local(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    // Two entries of exactly the same name fail libzip's consistency check;
    // the archive is read without it so that the refusal below names them.
    if (!za && code == ZIP_ER_EXISTS)
        za = zip_open(local(archive).constData(), ZIP_RDONLY, &code);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        l.error = failed + zipMessage(&e);
        zip_error_fini(&e);
        return l;
    }
    const std::unique_ptr<zip_t, void (*)(zip_t *)> closer(za, zip_discard);
    QHash<QString, QString> landing; // upper-cased file name -> stored name of the entry restored as it
    const zip_int64_t n = zip_get_num_entries(za, 0);
    if (n > kMaxArchiveEntries) {
        l.error = failed + QStringLiteral("카드 파일의 백업 파일이 아닙니다: 항목이 %1개 들어 있습니다.\r"
                                          "카드 파일의 백업에는 많아야 %2개의 파일이 들어 있습니다.")
                               .arg(n)
                               .arg(kMaxArchiveEntries);
        return l;
    }
    for (zip_int64_t i = 0; i < n; ++i) {
        const char *rawName = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!rawName)
            continue;
        const QByteArray raw(rawName);
        // With the UTF-8 flag (or libzip's Unicode path field) the strict
        // reading gives the raw bytes back; without it libzip would read
        // them as CP437, which differs for every name that is not ASCII.
        const char *strict = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_STRICT);
        const bool flagged = strict && raw == QByteArray(strict);
        ArchiveEntry e;
        e.index = int(i);
        e.storedName = decodeEntryName(raw, flagged && !isAscii(raw));
        e.fileName = entryFileName(e.storedName);

        zip_uint8_t os = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(za, zip_uint64_t(i), 0, &os, &attr) == 0 && os == ZIP_OPSYS_UNIX) {
            const mode_t mode = mode_t(attr >> 16);
            if (S_ISLNK(mode) || S_ISDIR(mode))
                e.fileName.clear();
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) == 0) {
            if (st.valid & ZIP_STAT_SIZE)
                e.size = st.size > zip_uint64_t(kMaxMemberSize) ? kMaxMemberSize + 1 : qint64(st.size);
            if (st.valid & ZIP_STAT_MTIME)
                e.mtime = qint64(st.mtime);
            const QString refusal = sizeRefusal(e.storedName, st);
            if (!refusal.isEmpty()) {
                l.error = failed + refusal;
                return l;
            }
        }

        if (e.fileName.isEmpty()) {
            if (!e.storedName.endsWith(QLatin1Char('/')))
                l.refused << e.storedName;
            continue;
        }
        // Two entries that would be restored under one name (from any
        // folder, in any case) leave it open which of them is the card
        // file's: neither is taken over the other.
        const QString key = e.fileName.toUpper();
        if (const auto first = landing.constFind(key); first != landing.cend()) {
            l.error = failed + QStringLiteral("카드 파일의 백업 파일이 아닙니다: 다음 두 항목이 모두 %1 파일로 되살려지므로 "
                                              "어느 것이 카드 파일의 것인지 알 수 없습니다.\r%2\r%3")
                                   .arg(printableEntryName(e.fileName), printableEntryName(*first),
                                        printableEntryName(e.storedName));
            l.entries.clear();
            return l;
        }
        landing.insert(key, e.storedName);
        l.entries << e;
    }

    // One table, and beside it only the files of its set.
    QString table;
    ArchiveEntry tableEntry;
    for (const ArchiveEntry &e : std::as_const(l.entries)) {
        if (!e.fileName.endsWith(QLatin1String(".DBF"), Qt::CaseInsensitive))
            continue;
        if (!table.isEmpty()) {
            l.error = failed + QStringLiteral("카드 파일의 백업 파일이 아닙니다: 데이타 파일(.DBF)이 둘 이상 들어 있습니다.\r%1\r%2")
                                   .arg(table, e.fileName);
            return l;
        }
        table = e.fileName;
        tableEntry = e;
    }
    if (table.isEmpty()) {
        l.error = failed + QStringLiteral("카드 파일의 백업 파일이 아닙니다: 데이타 파일(.DBF)이 들어 있지 않습니다.")
                  + refusedText(l.refused);
        return l;
    }
    for (qsizetype i = l.entries.size() - 1; i >= 0; --i) {
        if (!memberOfSet(table, l.entries[i].fileName)) {
            l.refused.prepend(l.entries[i].storedName);
            l.entries.removeAt(i);
        }
    }
    const QString notRestored = QStringLiteral("백업 파일을 되살리지 않았습니다. 파일은 하나도 바뀌지 않았습니다.\r%1\r\r")
                                    .arg(QDir::toNativeSeparators(archive));
    const auto refuse = [&](const QString &why) {
        l.error = notRestored + why + refusedText(l.refused);
        l.entries.clear();
        return l;
    };

    // The table and its memo file are read from the archive as the engine
    // will read them when the card file opens: one it would refuse is
    // never put in place of a card file that opens.
    std::string head;
    QString why;
    if (!readEntryHead(za, tableEntry.index, qint64(engine::kTableHeaderCheckBytes), &head, &why))
        return refuse(QStringLiteral("데이타 파일 %1을(를) 읽을 수 없습니다.\r").arg(table) + why);
    const engine::TableHeaderCheck tableCheck = engine::CheckTableHeader(head, quint64(tableEntry.size), table.toStdString());
    if (!tableCheck.problem.empty())
        return refuse(QStringLiteral("데이타 파일 %1은(는) 카드 파일로 열 수 없는 파일입니다.\r").arg(table)
                      + failureText(Failure::BadFormat, QString::fromStdString(tableCheck.problem)));
    if (!tableCheck.needsMemo) {
        l.ok = true;
        return l;
    }
    // A table with memo fields is restored only with its memo file: beside
    // the memo file of another state its records would lead to other
    // records' memos.
    const QString memo = table.left(table.size() - 4) + QStringLiteral(".SMT");
    if (!hasMemoFileOf(table, l.entries))
        return refuse(QStringLiteral("데이타 파일 %1에는 메모 필드가 있는데 그 메모 파일 %2이(가) 백업 파일에 없거나 "
                                     "되살릴 수 없는 항목입니다.")
                          .arg(table, memo));
    // The memo file the engine takes: a dBASE table's .DBT before the .SMT.
    const ArchiveEntry *memoEntry = nullptr;
    for (const ArchiveEntry &e : std::as_const(l.entries)) {
        const QString ext = e.fileName.right(4).toUpper();
        if (ext == QLatin1String(".DBT") && engine::PrefersDbtMemo(tableCheck.version))
            memoEntry = &e;
        else if (ext == QLatin1String(".SMT") && !memoEntry)
            memoEntry = &e;
    }
    if (!readEntryHead(za, memoEntry->index, qint64(engine::kMemoHeaderCheckBytes), &head, &why))
        return refuse(QStringLiteral("메모 파일 %1을(를) 읽을 수 없습니다.\r").arg(memoEntry->fileName) + why);
    const std::string memoProblem =
        engine::CheckMemoHeader(head, quint64(memoEntry->size), memoEntry->fileName.toStdString(), tableCheck.version);
    if (!memoProblem.empty())
        return refuse(QStringLiteral("메모 파일 %1은(는) 카드 파일로 열 수 없는 파일입니다.\r").arg(memoEntry->fileName)
                      + failureText(Failure::BadFormat, QString::fromStdString(memoProblem)));
    l.ok = true;
    return l;
}

RestorePlan planRestore(const ArchiveListing &listing, const QString &folder, const QString &openMemoPath)
{
    RestorePlan p;
    p.folder = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList openFiles;
    if (!openMemoPath.isEmpty()) {
        const CardFileSet set(openMemoPath);
        openFiles = {set.tablePath(), set.memoPath(), set.indexPath(), set.descriptorPath(), set.pickListPath()};
    }
    for (const ArchiveEntry &e : listing.entries) {
        RestoreTarget t;
        t.entry = e;
        t.path = paths::findFile(QDir(p.folder).filePath(e.fileName));
        const QFileInfo fi(t.path);
        t.exists = fi.exists() || fi.isSymLink();
        p.anyExists = p.anyExists || t.exists;
        for (const QString &f : openFiles)
            if (sameFile(t.path, f))
                p.touchesOpenCardFile = true;
        p.targets << t;
    }
    return p;
}

namespace {

// Extracts one entry into dest (created new), synced. Empty on success.
QString extractEntry(zip_t *za, const ArchiveEntry &e, const QString &dest, qint64 &done, qint64 total,
                     const ZipProgress &progress)
{
    zip_file_t *zf = zip_fopen_index(za, zip_uint64_t(e.index), 0);
    if (!zf)
        return e.storedName + QStringLiteral("\r") + zipMessage(zip_get_error(za));
    const int fd = ::open(local(dest).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const QString why = systemErrorText(errno);
        zip_fclose(zf);
        return e.storedName + QStringLiteral("\r") + why;
    }
    static constexpr qint64 kChunk = 1 << 20;
    QByteArray buf(kChunk, Qt::Uninitialized);
    QString error;
    qint64 written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(zf, buf.data(), zip_uint64_t(kChunk));
        if (got < 0) { // damaged data, a wrong checksum
            error = zipMessage(zip_file_get_error(zf));
            break;
        }
        if (got == 0)
            break;
        // A member never grows past the size the archive gives for it (a
        // forged size would slip past the free-space check).
        written += got;
        if (written > e.size) {
            error = QStringLiteral("압축을 풀면 백업 파일에 적힌 크기보다 커집니다.");
            break;
        }
        const char *p = buf.constData();
        zip_int64_t left = got;
        while (left > 0) {
            const ssize_t w = ::write(fd, p, size_t(left));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = systemErrorText(errno);
                break;
            }
            p += w;
            left -= w;
        }
        if (!error.isEmpty())
            break;
        done += got;
        if (progress)
            progress(qMin(done, total), total);
    }
    if (error.isEmpty() && e.mtime >= 0) {
        // The file keeps the time it had when it was backed up.
        const timespec times[2] = {{time_t(e.mtime), 0}, {time_t(e.mtime), 0}};
        ::futimens(fd, times);
    }
    if (error.isEmpty() && ::fsync(fd) != 0)
        error = systemErrorText(errno);
    if (::close(fd) != 0 && error.isEmpty())
        error = systemErrorText(errno);
    zip_fclose(zf);
    return error.isEmpty() ? QString() : e.storedName + QStringLiteral("\r") + error;
}

std::string enginePath(const QString &path) { return local(path).toStdString(); }

// Free bytes for this user on the file system of folder, -1 when unknown.
qint64 freeSpace(const QString &folder)
{
    struct statvfs vfs;
    if (::statvfs(local(folder).constData(), &vfs) != 0)
        return -1;
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

// Why a record or memo of the restored set cannot be read, in Korean.
QString unreadableText(const engine::Unreadable &u, const engine::Table &t, const QString &memoName)
{
    QString what;
    const QString field = u.field > 0 && u.field <= t.FieldCount() ? QString::fromStdString(t.FieldName(u.field))
                                                                   : QString();
    if (u.field > 0 && u.code == engine::ErrorCode::Crypto)
        what = QStringLiteral("%1번 레코드의 메모(%2 필드)가 암호 확인을 통과하지 못합니다. "
                              "망가졌거나 다른 레코드의 메모입니다.")
                   .arg(u.recno)
                   .arg(field);
    else if (u.field > 0)
        what = QStringLiteral("%1번 레코드의 메모(%2 필드)를 메모 파일 %3에서 읽을 수 없습니다. "
                              "메모 파일이 레코드와 맞지 않거나 망가졌습니다.")
                   .arg(u.recno)
                   .arg(field, memoName);
    else if (u.code == engine::ErrorCode::Crypto)
        what = QStringLiteral("%1번 레코드가 암호 확인을 통과하지 못합니다. 망가진 레코드입니다.").arg(u.recno);
    else
        what = QStringLiteral("%1번 레코드를 읽을 수 없습니다.").arg(u.recno);
    const Failure kind = u.code == engine::ErrorCode::Crypto ? Failure::Crypto : Failure::BadFormat;
    return what + QStringLiteral("\r") + failureText(kind, QString::fromStdString(u.message));
}

// Reads the restored set in the work folder as opening the card file will
// read it in the target folder: the table and the memo file it takes,
// every record and every memo a record points at. Empty when all of it
// reads, else why not (in Korean). restored: the upper-cased names of the
// files the restore puts in place.
QString readRestoredSet(const QString &workTable, const QString &targetTable, const QSet<QString> &restored,
                        const RestorePasswords &passwords, const std::function<void(qint64, qint64)> &progress)
{
    const QString tableName = QFileInfo(targetTable).fileName();
    const QString cannot = QStringLiteral("되살릴 카드 파일 %1을(를) 끝까지 읽을 수 없습니다.\r").arg(tableName);
    std::string head;
    {
        QFile f(workTable);
        if (!f.open(QIODevice::ReadOnly))
            return cannot + systemErrorText(EIO);
        head = f.read(qint64(engine::kTableHeaderCheckBytes)).toStdString();
    }
    const engine::TableHeaderCheck check =
        engine::CheckTableHeader(head, quint64(QFileInfo(workTable).size()), tableName.toStdString());
    if (!check.problem.empty())
        return cannot + failureText(Failure::BadFormat, QString::fromStdString(check.problem));
    // The memo file opening takes: the first of these that is there. One
    // the restore does not bring would be read with the restored table.
    QString memoName;
    if (check.needsMemo) {
        const QString stem = tableName.left(tableName.size() - 4);
        for (const std::string &e : engine::MemoFileOrder(engine::DriverNsx, check.version)) {
            const QString ext = QString::fromStdString(e);
            if (restored.contains((stem + ext).toUpper())) {
                memoName = stem + ext;
                break;
            }
            const QString there = paths::findSibling(targetTable, ext);
            if (QFileInfo::exists(there))
                return QStringLiteral("카드 파일을 열 때 되살린 데이타 파일 %1은(는) 백업 파일에 없는 메모 파일 %2과(와) 함께 "
                                      "읽히게 됩니다.\r%2 파일을 다른 폴더로 옮긴 다음 다시 되살리십시오.")
                    .arg(tableName, QDir::toNativeSeparators(there));
        }
    }

    engine::Table t;
    try {
        t.Open(enginePath(workTable), engine::DriverNsx, false, true);
        if (t.IsEncrypted()) {
            auto tryPassword = [&t](const QByteArray &password) {
                try {
                    return t.SetPassword(password.toStdString());
                } catch (const engine::Error &) {
                    return false;
                }
            };
            const bool opened = (!passwords.known.isEmpty() && tryPassword(passwords.known))
                                || (passwords.prompt && passwords.prompt(tryPassword));
            if (!opened)
                return QStringLiteral("되살릴 카드 파일 %1은(는) 암호화되어 있습니다. 그 암호 없이는 자료를 모두 읽어 볼 수 없어 "
                                      "지금 있는 파일을 바꾸지 않았습니다.\r백업할 때의 암호를 입력하여 다시 되살리십시오.")
                    .arg(tableName);
        }
        const std::optional<engine::Unreadable> bad = t.ReadAll([&](uint64_t done, uint64_t total) {
            if (progress)
                progress(qint64(done), qint64(total));
        });
        if (bad)
            return cannot + unreadableText(*bad, t, memoName);
    } catch (const engine::Error &e) {
        return cannot + engineErrorText(e);
    }
    return QString();
}

} // namespace

RestoreResult restoreArchive(const QString &archive, const RestorePlan &plan, bool overwrite,
                             const ZipProgress &progress, const std::function<void()> &beforeReplace,
                             const RestorePasswords &passwords)
{
    RestoreResult r;
    const QString failed = QStringLiteral("백업 파일을 되살리지 못했습니다.\r파일은 하나도 바뀌지 않았습니다.\r\r");

    // The table anchors the switch of the whole set (it is there whether it
    // is replaced or kept).
    QString tablePath;
    for (const RestoreTarget &t : plan.targets)
        if (t.entry.fileName.endsWith(QLatin1String(".DBF"), Qt::CaseInsensitive))
            tablePath = t.path;
    if (tablePath.isEmpty()) {
        r.error = failed + QStringLiteral("카드 파일의 백업 파일이 아닙니다: 데이타 파일(.DBF)이 들어 있지 않습니다.");
        return r;
    }

    // The table, its memo file and its index go together: with overwrite
    // off, one of them that is there keeps the others out too, so that a
    // new table never meets an old memo file (nor an old table a new one).
    const QString tableName = QFileInfo(tablePath).fileName();
    const QString stem = tableName.left(tableName.size() - 4);
    auto isCore = [&](const RestoreTarget &t) {
        const QString name = QFileInfo(t.path).fileName();
        if (name.size() != tableName.size() || !name.startsWith(stem, Qt::CaseInsensitive))
            return false;
        const QString ext = name.right(4).toUpper();
        for (const char *e : {".DBF", ".SMT", ".FPT", ".DBT", ".NSX", ".CDX"})
            if (ext == QLatin1String(e))
                return true;
        return false;
    };
    bool coreExists = false;
    for (const RestoreTarget &t : plan.targets)
        coreExists = coreExists || (isCore(t) && t.exists);

    QList<const RestoreTarget *> todo;
    qint64 total = 0;
    bool tableReplaced = false;
    QSet<QString> restored;
    for (const RestoreTarget &t : plan.targets) {
        if (!overwrite && (t.exists || (coreExists && isCore(t)))) {
            r.kept << t.path;
            continue;
        }
        todo << &t;
        total += t.entry.size;
        restored.insert(QFileInfo(t.path).fileName().toUpper());
        if (t.path == tablePath)
            tableReplaced = true;
    }
    if (todo.isEmpty()) {
        r.ok = true;
        return r;
    }

    // A replaced table keeps nothing of the old one: its index goes (rebuilt
    // when the card file opens), and so does its journal, whose records
    // would be written into the new table. A descriptor that does not come
    // with the table counts other records: the next open counts them again.
    QString oldDescriptor;
    QStringList removals;
    if (tableReplaced) {
        const QString index = paths::findSibling(tablePath, QStringLiteral(".NSX"));
        if (!restored.contains(QFileInfo(index).fileName().toUpper()) && QFileInfo::exists(index))
            removals << index;
        if (QFileInfo::exists(tablePath + QStringLiteral(".~jnl")))
            removals << tablePath + QStringLiteral(".~jnl");
        const QString descriptor = paths::findSibling(tablePath, QStringLiteral(".ODL"));
        if (!restored.contains(QFileInfo(descriptor).fileName().toUpper()) && QFileInfo(descriptor).isFile())
            oldDescriptor = descriptor;
    }

    // Nothing is written unless it fits.
    const qint64 needed = total + (oldDescriptor.isEmpty() ? 0 : QFileInfo(oldDescriptor).size());
    const qint64 free = freeSpace(plan.folder);
    if (free >= 0 && needed > free) {
        const auto [neededShown, freeShown] = sizes::texts(needed, free);
        r.error = failed + QStringLiteral("되살릴 파일들의 크기는 %1인데 %2 폴더의 빈 공간은 %3뿐입니다.")
                               .arg(neededShown, QDir::toNativeSeparators(plan.folder), freeShown);
        return r;
    }

    // A replaced table is read with its memo file before anything is
    // switched: they come out under their own names, and the progress
    // counts their reading too.
    const auto opensWithTable = [&](const RestoreTarget &t) {
        const QString name = QFileInfo(t.path).fileName();
        if (!isCore(t))
            return false;
        const QString ext = name.right(4).toUpper();
        return ext != QLatin1String(".NSX") && ext != QLatin1String(".CDX");
    };
    qint64 readTotal = 0;
    if (tableReplaced)
        for (const RestoreTarget *t : std::as_const(todo))
            if (opensWithTable(*t))
                readTotal += t->entry.size;
    const qint64 allWork = total + readTotal;

    // Every file is extracted whole into a work folder beside the targets
    // before one is switched.
    std::unique_ptr<engine::SwitchFolder> work;
    try {
        work = std::make_unique<engine::SwitchFolder>(enginePath(plan.folder));
    } catch (const engine::Error &) {
        r.error = failed + QStringLiteral("되살릴 폴더에 파일을 만들 수 없습니다.\r") + QDir::toNativeSeparators(plan.folder);
        return r;
    }
    const QString workPath = QFile::decodeName(QByteArray::fromStdString(work->path()));
    QString openError;
    zip_t *za = openZip(archive, ZIP_RDONLY | ZIP_CHECKCONS, &openError);
    if (!za) {
        r.error = failed + openError;
        return r;
    }
    qint64 done = 0;
    std::vector<std::pair<std::string, std::string>> renames;
    QString workTable;
    for (int i = 0; i < todo.size(); ++i) {
        const bool named = tableReplaced && opensWithTable(*todo[i]);
        const QString dest = workPath + QLatin1Char('/')
                             + (named ? QFileInfo(todo[i]->path).fileName() : QStringLiteral("new-%1").arg(i));
        if (todo[i]->path == tablePath)
            workTable = dest;
        const QString error = extractEntry(za, todo[i]->entry, dest, done, allWork, progress);
        if (!error.isEmpty()) {
            zip_discard(za);
            r.error = failed + error;
            return r;
        }
        renames.push_back({enginePath(dest), enginePath(todo[i]->path)});
    }
    zip_discard(za);
    if (!oldDescriptor.isEmpty()) {
        const QString copy = workPath + QStringLiteral("/descriptor");
        bool saved = false;
        if (QFile::copy(oldDescriptor, copy)) {
            Descriptor fresh(copy);
            fresh.setDataEA(-1);
            saved = fresh.save() && syncPath(copy, false);
        }
        if (!saved) {
            r.error = failed + QStringLiteral("설명 파일을 고칠 수 없습니다.\r") + QDir::toNativeSeparators(oldDescriptor);
            return r;
        }
        renames.push_back({enginePath(copy), enginePath(oldDescriptor)});
    }

    if (tableReplaced) {
        const QString unreadable = readRestoredSet(workTable, tablePath, restored, passwords, [&](qint64 d, qint64 t) {
            if (progress && t > 0)
                progress(total + qint64(double(readTotal) * double(d) / double(t)), allWork);
        });
        if (!unreadable.isEmpty()) {
            r.error = failed + unreadable;
            return r;
        }
    }

    bool touchesOpen = false;
    if (plan.touchesOpenCardFile) {
        for (const RestoreTarget *t : todo)
            if (t->exists)
                touchesOpen = true;
    }
    if (touchesOpen && beforeReplace)
        beforeReplace();

    std::vector<std::string> engineRemovals;
    for (const QString &f : std::as_const(removals))
        engineRemovals.push_back(enginePath(f));
    try {
        engine::SwitchFileSet(enginePath(tablePath), renames, engineRemovals);
    } catch (const engine::Error &e) {
        // Once the switch's marker is in place, the next open of the card
        // file finishes it; before, nothing changed.
        const bool started = QFileInfo::exists(tablePath + QStringLiteral(".~commit"));
        r.error = (started ? QStringLiteral("백업 파일을 되살리다가 멈췄습니다.\r파일을 다시 열면 되살리기가 마무리됩니다.\r\r")
                           : failed) +
                  engineErrorText(e);
        r.replacedOpen = touchesOpen;
        return r;
    }
    for (const RestoreTarget *t : todo)
        r.written << t->path;
    r.replacedOpen = touchesOpen;
    r.ok = true;
    return r;
}

void removeStaleRestoreFolders(const QString &folder) { engine::RemoveStaleSwitchFolders(enginePath(folder)); }

} // namespace cardfile
