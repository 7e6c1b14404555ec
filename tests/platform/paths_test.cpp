/*
 * Tests how the program finds, stores, seeds and rewrites files, working on real files in
 * throwaway folders. The program folder and the temp folder are state of the whole process:
 * setProgramDir, initProgramDir and initTempDir set them, and the lookups and stored-path
 * conversions read them afterwards. The last tests bring about what is hard to meet by chance, a
 * run that has ended and a full disk, and then look at what is left on disk.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "../full_disk.h"

namespace {

// Opens for writing and lets the destructor close, which leaves an empty file; one already there
// is emptied. ASSERT_TRUE in a helper returns from the helper alone, so the calling test goes on
// after a failure here.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(Paths, SiblingsAreFoundIgnoringCase)
{
    QTemporaryDir dir;
    touch(dir.filePath("addr.smt"));
    touch(dir.filePath("addr.dbf"));
    touch(dir.filePath("Addr.Odl"));
    const QString smt = dir.filePath("addr.smt");
    // The answer must carry the spelling on disk: asked for .DBF, the test gets addr.dbf, a name
    // that can be opened where case matters.
    EXPECT_EQ(paths::findSibling(smt, ".DBF"), dir.filePath("addr.dbf"));
    EXPECT_EQ(paths::findSibling(smt, ".ODL"), dir.filePath("Addr.Odl"));
    // Missing: the name with the extension as given (upper case for new files).
    EXPECT_EQ(paths::findSibling(smt, ".NSX"), dir.filePath("addr.NSX"));
    EXPECT_EQ(paths::findFile(dir.filePath("ADDR.SMT")), dir.filePath("addr.smt"));
}

TEST(Paths, InsideComparesWholeComponents)
{
    EXPECT_TRUE(paths::isInside("/home/u/ordalin/a.smt", "/home/u/ordalin"));
    EXPECT_TRUE(paths::isInside("/home/u/ordalin/sub/a.smt", "/home/u/ordalin/"));
    // The text "/home/u/ordalin2" begins with "/home/u/ordalin", so a bare prefix test would say
    // yes here. The match has to end at a separator.
    EXPECT_FALSE(paths::isInside("/home/u/ordalin2/a.smt", "/home/u/ordalin"));
    // The folder itself does not count as inside itself.
    EXPECT_FALSE(paths::isInside("/home/u/ordalin", "/home/u/ordalin"));
}

TEST(Paths, StoredPathsRelativeOnlyInsideTheProgramFolder)
{
    QTemporaryDir dir;
    paths::setProgramDir(dir.path() + "/prog");
    const QString inside = dir.path() + "/prog/cards/ADDR.SMT";
    const QString sibling = dir.path() + "/prog2/ADDR.SMT";
    // The leading backslash marks a path as relative to the program folder. The separators after
    // it stay as they were, hence the mixed "\cards/ADDR.SMT".
    EXPECT_EQ(paths::toStoredPath(inside), QStringLiteral("\\cards/ADDR.SMT"));
    EXPECT_EQ(paths::fromStoredPath(paths::toStoredPath(inside)), inside);
    // Outside the program folder the full path is stored; "prog2" is the same prefix trap as
    // above.
    EXPECT_EQ(paths::toStoredPath(sibling), sibling);
    EXPECT_EQ(paths::fromStoredPath(sibling), sibling); // absolute stays absolute
    // A stored path may have backslashes throughout; reading it back turns them into slashes.
    EXPECT_EQ(paths::fromStoredPath(QStringLiteral("\\cards\\ADDR.SMT")), inside);
}

TEST(Paths, ProgramDirIsCreatedAndSeededWithoutOverwriting)
{
    QTemporaryDir dir;
    const QString seed = dir.path() + "/seed";
    QDir().mkpath(seed + "/help");
    touch(seed + "/basicfrm.sys");
    touch(seed + "/help/10.html");
    const QString home = dir.path() + "/home";
    QDir().mkpath(home);
    {
        // The inner block closes the file, so its text is on disk before the seeding looks at it.
        QFile f(home + "/basicfrm.sys");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("user's own");
    }
    // The variable decides the program folder, as the check of programDir() below shows.
    qputenv("ORDALIN_HOME", home.toUtf8());
    ASSERT_TRUE(paths::initProgramDir(seed));
    EXPECT_EQ(paths::programDir(), home);
    // The home folder had no help folder, so seeding has to make subfolders as well as copy files.
    EXPECT_TRUE(QFileInfo::exists(home + "/help/10.html"));
    QFile f(home + "/basicfrm.sys");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("user's own"));
    // Later tests run in the same process and would otherwise inherit this folder.
    qunsetenv("ORDALIN_HOME");
}

TEST(Paths, TempDirIsPrivate)
{
    ASSERT_TRUE(paths::initTempDir());
    QFileInfo fi(paths::tempDir());
    EXPECT_TRUE(fi.isDir());
    EXPECT_EQ(fi.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup), 0);
}

// A folder left by a run that was killed goes at the next start; one of a
// run still going, or one not named after a run, stays.
TEST(Paths, TempDirsOfEndedRunsAreRemoved)
{
    // The child gives a process number that surely belonged to a run and is now over. _exit skips
    // the exit handlers and buffers copied from the test program.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    // Until it is waited for, an ended child remains as a zombie and its number still counts as a
    // live process.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    const QDir tmp(QDir::tempPath());
    const QString ended = tmp.filePath(QStringLiteral("ordalin-%1-AbC123").arg(child));
    // The parent of the test program is still running, so its number stands for another run in
    // progress.
    const QString running = tmp.filePath(QStringLiteral("ordalin-%1-XyZ789").arg(::getppid()));
    const QString other = tmp.filePath(QStringLiteral("ordalin-%1-keep").arg(child));
    for (const QString &d : {ended, running, other}) {
        ASSERT_TRUE(QDir().mkpath(d + "/sub"));
        touch(d + "/sub/_temp.dbf");
    }
    ASSERT_TRUE(paths::initTempDir());
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_TRUE(QFileInfo::exists(running + "/sub/_temp.dbf"));
    EXPECT_TRUE(QFileInfo::exists(other + "/sub/_temp.dbf"));
    EXPECT_TRUE(QFileInfo(paths::tempDir()).fileName().startsWith(QStringLiteral("ordalin-%1-").arg(::getpid())));
    QDir(running).removeRecursively();
    QDir(other).removeRecursively();
}

} // namespace

// A file rewritten on a full disk keeps its old contents, and the failure is
// reported: the old file is never replaced by an empty one.
TEST(Paths, AtomicWriteOnAFullDiskKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ordalin.ini");
    ASSERT_TRUE(paths::writeFileAtomic(path, "[File]\r\nlastfile=A.SMT\r\n"));
    // Mode 0640, so that the comparison at the end can tell kept permissions from default ones.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    {
        const FileSizeLimit full(4);
        QString why;
        EXPECT_FALSE(paths::writeFileAtomic(path, "[File]\r\nlastfile=B.SMT\r\n", &why));
        EXPECT_EQ(why, QStringLiteral("디스크 공간이 부족합니다."));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[File]\r\nlastfile=A.SMT\r\n"));
    // Hidden files are listed too: a half-written temporary file left beside the old one would
    // show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ordalin.ini"});
    // A rewrite keeps the file's permissions.
    ASSERT_TRUE(paths::writeFileAtomic(path, "x"));
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}
