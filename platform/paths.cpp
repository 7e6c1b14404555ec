/*
 * Keeps the program folder and the private temporary folder in two globals, and builds file
 * lookup, the stored form of paths and whole-file writing around them. The init functions are
 * meant to run at start-up; programDir() and tempDir() fill in a missing value on first use.
 * Nothing here locks the globals, so set them before other threads read them.
 */
#include "platform/paths.h"

#include "platform/durablefile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <limits>
#include <memory>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace paths {
namespace {

QString g_programDir;
// Owns the folder on disk: destroying or replacing the object removes the folder with its
// contents.
std::unique_ptr<QTemporaryDir> g_tempDir;

QString stripSlash(QString p)
{
    // Stops at one character so that the root "/" stays as it is.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString defaultProgramDir()
{
    QString env = qEnvironmentVariable("ORDALIN_HOME");
    if (!env.isEmpty())
        return QDir(env).absolutePath();
    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as if it were unset; otherwise the folder would depend
    // on the current directory.
    if (xdg.isEmpty() || !QDir::isAbsolutePath(xdg))
        xdg = QDir::homePath() + QStringLiteral("/.local/share");
    return xdg + QStringLiteral("/ordalin");
}

} // namespace

bool initProgramDir(const QString &seedFrom, QString *error)
{
    g_programDir = stripSlash(defaultProgramDir());
    QDir dir;
    if (!dir.mkpath(g_programDir)) {
        if (error)
            *error = QStringLiteral("프로그램 폴더를 만들 수 없습니다: ") + g_programDir;
        return false;
    }
    if (seedFrom.isEmpty())
        return true;
    QDir src(seedFrom);
    QDirIterator it(seedFrom, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString rel = src.relativeFilePath(from);
        const QString to = g_programDir + QLatin1Char('/') + rel;
        // A file already there is left alone, so a later start does not overwrite what the user
        // has changed.
        if (QFileInfo::exists(to))
            continue;
        dir.mkpath(QFileInfo(to).absolutePath());
        // A copy takes over its source's permissions, and files from a Qt resource are read-only;
        // the owner must be able to write to these.
        if (QFile::copy(from, to))
            QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    return true;
}

// The temporary folders of runs that ended without removing theirs (killed,
// crashed) go at the next start: such a folder may hold clear text of an
// encrypted card file. A folder is named after its run's process
// ("ordalin-<pid>-XXXXXX") and is removed only when it is ours and that
// process no longer exists.
void removeStaleTempDirs()
{
    static const QRegularExpression name(QStringLiteral("^ordalin-([0-9]+)-[A-Za-z0-9]{6}$"));
    const QFileInfoList found = QDir(QDir::tempPath()).entryInfoList({QStringLiteral("ordalin-*")},
                                                                     QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &fi : found) {
        const QRegularExpressionMatch m = name.match(fi.fileName());
        // The folder all users share may hold a matching name by chance or from another user, so
        // pattern, link and owner are all checked before anything is deleted.
        if (!m.hasMatch() || fi.isSymLink() || fi.ownerId() != ::getuid())
            continue;
        bool ok = false;
        const qint64 pid = m.captured(1).toLongLong(&ok);
        // kill() takes 0 and negative numbers as process groups, and a number above the range of
        // pid_t would change in the cast, so neither may reach it.
        if (!ok || pid <= 0 || pid == ::getpid() || pid > std::numeric_limits<pid_t>::max())
            continue;
        // Signal 0 sends nothing and only asks whether the process exists. EPERM would mean that
        // it does, under another user, so ESRCH alone allows the removal.
        if (::kill(pid_t(pid), 0) == -1 && errno == ESRCH)
            QDir(fi.absoluteFilePath()).removeRecursively();
    }
}

bool initTempDir(QString *error)
{
    removeStaleTempDirs();
    g_tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ordalin-%1-XXXXXX").arg(::getpid()));
    if (!g_tempDir->isValid()) {
        if (error)
            *error = QStringLiteral("임시 폴더를 만들 수 없습니다: ") + g_tempDir->errorString();
        // Leaves the pointer empty, so tempDir() tries again on its next call and, failing that,
        // returns the system's temporary folder.
        g_tempDir.reset();
        return false;
    }
    QFile::setPermissions(g_tempDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

QString programDir()
{
    if (g_programDir.isEmpty())
        g_programDir = stripSlash(defaultProgramDir());
    return g_programDir;
}

QString tempDir()
{
    if (!g_tempDir)
        initTempDir();
    return g_tempDir ? stripSlash(g_tempDir->path()) : QDir::tempPath();
}

void setProgramDir(const QString &dir)
{
    g_programDir = stripSlash(QDir(dir).absolutePath());
}

QString findFile(const QString &path)
{
    QFileInfo fi(path);
    // An exact match wins before the folder is listed; otherwise the first entry equal but for
    // case is taken.
    if (fi.exists())
        return path;
    QDir dir = fi.absoluteDir();
    const QString name = fi.fileName();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    return path;
}

QString changeExt(const QString &path, const QString &ext)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder's name is no extension: "/a.b/card" with ".DBF" becomes "/a.b/card.DBF".
    // Without dot or slash both are -1 and ext is appended.
    if (dot > slash)
        return path.left(dot) + ext;
    return path + ext;
}

QString findSibling(const QString &path, const QString &ext)
{
    return findFile(changeExt(path, ext));
}

bool isInside(const QString &path, const QString &dir)
{
    const QString p = QDir::cleanPath(path);
    QString d = QDir::cleanPath(dir);
    if (d.isEmpty())
        return false;
    // The closing slash makes the comparison stop at a whole component: "/data/cards2/x" is not
    // inside "/data/cards", and neither is "/data/cards" itself.
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return p.startsWith(d);
}

QString toStoredPath(const QString &absolutePath)
{
    if (absolutePath.isEmpty())
        return absolutePath;
    const QString base = programDir();
    // With the program folder "/home/u/ordalin", "/home/u/ordalin/cards/A.DBF" is stored as
    // "\cards/A.DBF"; the + 1 skips the slash between them.
    if (isInside(absolutePath, base))
        return QLatin1Char('\\') + QDir::cleanPath(absolutePath).mid(QDir::cleanPath(base).size() + 1);
    return absolutePath;
}

QString fromStoredPath(const QString &stored)
{
    if (stored.startsWith(QLatin1Char('\\'))) {
        QString rel = stored.mid(1);
        // Accepts backslashes between folders as well, though toStoredPath() writes "/" there.
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return QDir::cleanPath(programDir() + QLatin1Char('/') + rel);
    }
    return stored;
}

bool writeFileAtomic(const QString &path, const QByteArray &bytes, QString *error)
{
    int rc = 0;
    if (durable::writeFile(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString(), bytes.constData(),
                           size_t(bytes.size()), &rc))
        return true;
    if (error)
        *error = writeErrorText(rc);
    return false;
}

QString writeErrorText(int error)
{
    switch (error) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return QStringLiteral("디스크 공간이 부족합니다.");
    case EACCES:
    case EPERM:
        return QStringLiteral("쓰기 권한이 없습니다.");
    case EROFS:
        return QStringLiteral("읽기 전용 디스크입니다.");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace paths
