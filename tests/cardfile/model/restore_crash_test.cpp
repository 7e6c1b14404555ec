// A restore killed at any step of its file switch: a child process restores
// a backup over an indexed card file and is stopped (_exit, as a kill
// leaves the files) right before its n-th file-changing call, for every n
// until one run gets through. Each time the next opens must find one whole
// set, the old or the restored one: a read-only open, then a writable
// session open that finds every record through the index and leaves no
// work folder behind.

#include "cardfile/model/backup.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/cardfileset.h"
#include "engine/fileio.h"
#include "engine/fileswitch.h"
#include "engine/table.h"

#include <QDir>

#include <sys/wait.h>
#include <unistd.h>

#include "model_fixture.h"

using namespace cardfile;
using namespace modeltest;

namespace {

int g_steps = 0;
int g_stopAt = -1;

void stopAtStep(engine::io::Step, const std::string &, uint64_t, uint64_t)
{
    if (++g_steps == g_stopAt)
        ::_exit(77);
}

const QStringList kSetFiles{"ADDR.DBF", "ADDR.SMT", "ADDR.ODL", "ADDR.POP"};

std::string nameOf(int i) { return "N" + std::to_string(100000 + i * 7919 % 1000); }

class RestoreCrash : public CardFileFolder
{
protected:
    QTemporaryDir out, pristine;
    QString archive;
    QMap<QString, QByteArray> oldSet, newSet;

    // Appends records first..last-1 whose memo repeats the name.
    void append(int first, int last)
    {
        engine::Table t;
        t.Open(enc(dir.filePath("ADDR.DBF")));
        for (int i = first; i < last; ++i) {
            t.Append();
            t.SetString("NAME", nameOf(i));
            t.SetBlob("MEMO", "memo of " + nameOf(i) + std::string(i % 500, 'x'));
            t.Post();
        }
        t.Close();
    }

    QMap<QString, QByteArray> setFiles(const QString &folder) const
    {
        QMap<QString, QByteArray> m;
        for (const QString &f : kSetFiles)
            m[f] = readAll(QDir(folder).filePath(f));
        m[QStringLiteral("주소록.QLV")] = readAll(QDir(folder).filePath(QStringLiteral("주소록.QLV")));
        return m;
    }

    void SetUp() override
    {
        CardFileFolder::SetUp();
        {
            engine::Table t;
            t.Open(createTable({{"NAME", 'C', 20, 0}, {"MEMO", 'M', 10, 0}}));
            ASSERT_GT(t.IndexTag(enc(dir.filePath("ADDR.NSX")), "NAME", "NAME"), 0);
            t.Close();
        }
        append(0, 120);
        ASSERT_TRUE(descriptor().save());
        ASSERT_TRUE(writePointerFile(dir.path(), cp("주소록"), "ADDR.SMT"));
        writeFile(dir.filePath("ADDR.POP"), "[NAME]\r\n0=1\r\n1=backup\r\n");
        archive = out.filePath("a-01.ZIP");
        ASSERT_TRUE(writeBackup(archive, backupMembers(CardFileSet(smtPath()), cp("주소록"))).ok);
        newSet = setFiles(dir.path());

        // The card file moves on after its backup.
        append(120, 150);
        Descriptor d = descriptor();
        d.setComment(cp("주소록 나중"));
        ASSERT_TRUE(d.save());
        writeFile(dir.filePath("ADDR.POP"), "[NAME]\r\n0=1\r\n1=later\r\n");
        oldSet = setFiles(dir.path());
        for (const QString &f : QDir(dir.path()).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(dir.filePath(f), pristine.filePath(f)));
    }

    void resetFolder()
    {
        for (const QFileInfo &fi : QDir(dir.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            fi.isDir() ? QDir(fi.filePath()).removeRecursively() : QFile::remove(fi.filePath());
        for (const QString &f : QDir(pristine.path()).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(pristine.filePath(f), dir.filePath(f)));
    }

    // Runs the restore in a child stopped at step stopAt; true when it
    // got through.
    bool restoreStoppedAt(int stopAt)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            g_stopAt = stopAt;
            engine::io::traceHook = stopAtStep;
            const RestorePlan plan = planRestore(listArchive(archive), dir.path(), smtPath());
            ::_exit(restoreArchive(archive, plan, true).ok ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 1) << "the restore failed at step " << stopAt;
        return WEXITSTATUS(status) == 0;
    }

    QStringList workFolders() const
    {
        return QDir(dir.path()).entryList({QStringLiteral(".ordalin-restore-*")}, QDir::AllEntries | QDir::Hidden);
    }
};

TEST_F(RestoreCrash, EveryStopLeavesTheOldOrTheNewSetWhole)
{
    int olds = 0, news = 0;
    bool through = false;
    for (int stopAt = 1; !through && stopAt < 200; ++stopAt) {
        resetFolder();
        through = restoreStoppedAt(stopAt);
        SCOPED_TRACE("stopped at step " + std::to_string(stopAt));

        // A read-only open finishes a switch that had begun.
        {
            engine::Table t;
            ASSERT_NO_THROW(t.Open(enc(dir.filePath("ADDR.DBF")), engine::DriverNsx, false, true));
            t.Close();
        }
        const auto files = setFiles(dir.path());
        const bool isOld = files == oldSet, isNew = files == newSet;
        ASSERT_TRUE(isOld || isNew) << "a mix of the old and the restored files";
        (isOld ? olds : news)++;
        if (through)
            EXPECT_TRUE(isNew);

        CardFile session;
        ASSERT_EQ(session.open(smtPath()), CardFile::OpenResult::Opened) << session.lastError().toStdString();
        const int count = isOld ? 150 : 120;
        EXPECT_EQ(session.recordCount(), count);
        session.close();
        EXPECT_TRUE(workFolders().isEmpty()) << workFolders().join(' ').toStdString();

        engine::Table t;
        t.Open(enc(dir.filePath("ADDR.DBF")));
        // A restored table comes without its index, which is built anew; an
        // index that survived must be the table's own.
        if (t.TagArea("NAME") == 0)
            ASSERT_GT(t.IndexTag("", "NAME", "NAME"), 0);
        t.SetOrder(t.TagArea("NAME"));
        ASSERT_GT(t.IndexOrd(), 0);
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(t.Seek(nameOf(i))) << nameOf(i);
            EXPECT_EQ(t.GetBlob("MEMO").substr(0, 15), "memo of " + nameOf(i));
        }
        EXPECT_FALSE(t.Seek(nameOf(count)));
        t.Close();
    }
    EXPECT_TRUE(through);
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 1);
}

// Work folders: one that a running restore holds or that an unfinished
// switch names stays; one that a killed run left goes.
TEST_F(RestoreCrash, OnlyWorkFoldersOfEndedRunsAreRemoved)
{
    const std::string folder = enc(dir.path());
    auto held = std::make_unique<engine::SwitchFolder>(folder);
    const QString killed = dir.filePath(".ordalin-restore-killed");
    ASSERT_TRUE(QDir().mkdir(killed));
    writeFile(killed + "/new-0", "left by a killed run");
    const QString named = dir.filePath(".ordalin-restore-named");
    ASSERT_TRUE(QDir().mkdir(named));
    writeFile(named + "/new-0", "switched in by the next open");
    writeFile(dir.filePath("OTHER.DBF.~commit"), ".ordalin-restore-named/new-0\tOTHER.SMT\n");

    removeStaleRestoreFolders(dir.path());
    QStringList expected{QString::fromStdString(held->path()).section('/', -1), ".ordalin-restore-named"};
    expected.sort();
    QStringList left = workFolders();
    left.sort();
    EXPECT_EQ(left, expected);
    held.reset();
    EXPECT_EQ(workFolders(), QStringList{".ordalin-restore-named"});
}

} // namespace
