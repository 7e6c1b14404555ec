// A card file that another program writes, or that lies where nothing may be
// written, opens read-only: it reads, it refuses every change, and it leaves
// no file behind. The record count follows the table, not a stale descriptor.

#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/maintenance.h"
#include "engine/table.h"
#include "platform/codec.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model_fixture.h"

using namespace cardfile;
using namespace modeltest;

namespace {

class ReadOnlySession : public CardFileFolder
{
protected:
    std::string dbf;
    QString smt;

    void SetUp() override
    {
        CardFileFolder::SetUp();
        dbf = createTable({{"NAME", 'C', 20, 0}, {"MEMO", 'M', 10, 0}});
        engine::Table t;
        t.Open(dbf);
        ASSERT_GT(t.IndexTag("", "NAME", "NAME"), 0);
        for (const char *name : {"홍길동", "김철수"}) {
            t.Append();
            t.SetString("NAME", cps(name));
            t.SetBlob("MEMO", cps("메모"));
            t.Post();
        }
        t.Close();
        Descriptor d = descriptor();
        d.setKorname("NAME", cp("이름"));
        d.setDataEA(2);
        ASSERT_TRUE(d.save());
        smt = smtPath();
    }

    void TearDown() override { ::chmod(QFile::encodeName(dir.path()).constData(), 0755); }

    std::map<QString, QByteArray> folderContents() const
    {
        std::map<QString, QByteArray> files;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            files[name] = readAll(dir.filePath(name));
        return files;
    }
};

// A child process that opens the card file's table for writing and keeps it
// open until killed; -1 when it could not.
pid_t holdForWriting(const std::string &dbf)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        engine::Table t;
        try {
            t.Open(dbf);
        } catch (...) {
            ::_exit(3);
        }
        const char c = 1;
        if (::write(fds[1], &c, 1) != 1)
            ::_exit(4);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    char c = 0;
    const bool ready = ::read(fds[0], &c, 1) == 1;
    ::close(fds[0]);
    if (!ready) {
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

TEST_F(ReadOnlySession, OpensReadOnlyReadsAndRefusesEveryChange)
{
    enum class Cause { OtherWriter, ReadOnlyFolder };
    for (Cause cause : {Cause::OtherWriter, Cause::ReadOnlyFolder}) {
        SCOPED_TRACE(cause == Cause::OtherWriter ? "another program writes it" : "read-only folder");
        pid_t holder = -1;
        if (cause == Cause::OtherWriter) {
            holder = holdForWriting(dbf);
            ASSERT_GT(holder, 0);
        } else {
            ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
        }
        const auto before = folderContents();
        {
            CardFile s;
            int asked = 0;
            s.beforeClose = [&] { ++asked; };
            ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened) << s.lastError().toStdString();
            EXPECT_TRUE(s.isReadOnly());
            EXPECT_TRUE(s.readOnlyNotice().contains(QStringLiteral("읽기 전용")));
            if (cause == Cause::OtherWriter)
                EXPECT_TRUE(s.readOnlyNotice().contains(QStringLiteral("다른 프로그램")));

            s.setMode(EditMode::Browsing);  // as the window does once it shows a record
            // Browsing works.
            ASSERT_TRUE(s.first());
            EXPECT_EQ(s.texts().value(0), QStringLiteral("홍길동"));
            EXPECT_EQ(s.memo(0), cp("메모"));
            EXPECT_EQ(s.recordCount(), 2);

            // Every change is refused, in Korean.
            s.beginAdd();
            EXPECT_EQ(s.mode(), EditMode::Browsing);
            EXPECT_TRUE(s.lastError().contains(QStringLiteral("읽기 전용")));
            s.beginEdit();
            EXPECT_EQ(s.mode(), EditMode::Browsing);
            EXPECT_FALSE(s.deleteCurrent());
            EXPECT_FALSE(s.setDescription(cp("새 설명")));
            const MaintenanceResult packed = packCardFile(s);
            EXPECT_FALSE(packed.ok);
            EXPECT_TRUE(packed.detail.contains(QStringLiteral("읽기 전용")));
            s.close();
            EXPECT_EQ(asked, 0) << "a read-only card file asked for its description";
        }
        EXPECT_EQ(folderContents(), before) << "a read-only open wrote beside the card file";
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);

        // Once nothing stands in the way, it opens for writing again.
        CardFile s;
        ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
        EXPECT_FALSE(s.isReadOnly());
    }
}

// A damaged table that can only be opened read-only (another program writes
// it, or its folder cannot be written) is named with its damage, and the
// notice says that it cannot be repaired now; nothing is written.
TEST_F(ReadOnlySession, ADamagedTableOpenedReadOnlyNamesItsDamage)
{
    const QString table = dir.filePath("ADDR.DBF");
    const QByteArray good = readAll(table);
    const int hl = quint8(good[8]) | quint8(good[9]) << 8;
    struct Damage {
        const char *name;
        QByteArray bytes;
        QString named;
    };
    QByteArray counted = good;
    counted[4] = char(0xEA); // 1,002 records declared, two held
    counted[5] = char(0x03);
    QByteArray shifted = good;
    shifted[8] = char((hl + 32) & 0xFF);
    shifted[9] = char((hl + 32) >> 8);
    const Damage damages[] = {
        {"records declared beyond the file", counted, QStringLiteral("레코드가 1002개")},
        {"header length", shifted, QStringLiteral("머리 길이는 %1바이트").arg(hl + 32)},
    };
    enum class Cause { OtherWriter, ReadOnlyFolder };
    for (const Damage &damage : damages) {
        for (Cause cause : {Cause::OtherWriter, Cause::ReadOnlyFolder}) {
            SCOPED_TRACE(std::string(damage.name) + (cause == Cause::OtherWriter ? ", another program writes it"
                                                                                    : ", read-only folder"));
            writeFile(table, good);
            pid_t holder = -1;
            if (cause == Cause::OtherWriter) {
                holder = holdForWriting(dbf);
                ASSERT_GT(holder, 0);
            }
            writeFile(table, damage.bytes); // in place: the writer's lock stays
            if (cause == Cause::ReadOnlyFolder)
                ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
            const auto before = folderContents();
            {
                CardFile s;
                ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened) << s.lastError().toStdString();
                EXPECT_TRUE(s.isReadOnly());
                const QString notice = s.readOnlyNotice();
                EXPECT_TRUE(notice.contains(QStringLiteral("ADDR.DBF 파일이 손상되었습니다."))) << notice.toStdString();
                EXPECT_TRUE(notice.contains(damage.named)) << notice.toStdString();
                EXPECT_TRUE(notice.contains(QStringLiteral("읽기 전용"))) << notice.toStdString();
                EXPECT_TRUE(notice.contains(QStringLiteral("지금은 복구할 수 없"))) << notice.toStdString();
                ASSERT_TRUE(s.last());
                EXPECT_EQ(s.texts().value(0), QStringLiteral("김철수"));
                s.close();
            }
            EXPECT_EQ(folderContents(), before);
            if (holder > 0) {
                ::kill(holder, SIGKILL);
                ::waitpid(holder, nullptr, 0);
            }
            ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        }
    }
}

// The descriptor's count left stale by a stopped run: the table's count is
// shown (at once when the stale one cannot be, once the records are counted
// otherwise) and stored at close.
TEST_F(ReadOnlySession, RecordCountFollowsTheTable)
{
    struct Case {
        int stored;
        bool listAttached;
    };
    for (const Case c : {Case{5, false}, Case{5, true}, Case{1, false}, Case{1, true}}) {
        SCOPED_TRACE("stored " + std::to_string(c.stored) + (c.listAttached ? ", record list shown" : ""));
        Descriptor d(odlPath());
        d.setDataEA(c.stored);
        ASSERT_TRUE(d.save());
        CardFile s;
        int shown = -1;
        QObject::connect(&s, &CardFile::recordCountChanged, [&](int n) { shown = n; });
        ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
        if (c.stored > 2)
            EXPECT_EQ(s.recordCount(), 2);
        if (c.listAttached) {
            s.attachRecordList();
            EXPECT_EQ(s.recordCount(), 2);
            if (c.stored < 2)
                EXPECT_EQ(shown, 2);
        }
        s.close();
        EXPECT_EQ(Descriptor(odlPath()).dataEA(), 2);
    }
}

// Two programs add records through the session to one card file at the same
// time. One of them may be given the card file read-only (and then stores
// nothing); every record a program reported saved is in the table once,
// whole, and found through the index.
TEST_F(ReadOnlySession, TwoProgramsAddingSideBySideLoseNothing)
{
    constexpr int kEach = 120;
    constexpr int kRefused = 10;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int writer = 1; writer <= 2; ++writer) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) < 0)
                ::_exit(2);
            CardFile s;
            if (s.open(smt) != CardFile::OpenResult::Opened)
                ::_exit(3);
            if (s.isReadOnly())
                ::_exit(kRefused);
            for (int i = 0; i < kEach; ++i) {
                s.beginAdd();
                const QString name = QStringLiteral("W%1-%2").arg(writer).arg(i);
                if (!s.save({name}, cp("메모 ") + name.toLatin1(), 0))
                    ::_exit(4);
            }
            s.close();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // both start at once

    std::set<int> saved;
    for (size_t k = 0; k < children.size(); ++k) {
        int status = -1;
        ::waitpid(children[k], &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kRefused)
            << "program " << k + 1 << " failed: " << WEXITSTATUS(status);
        if (WEXITSTATUS(status) == 0)
            saved.insert(int(k) + 1);
    }
    ASSERT_FALSE(saved.empty());

    engine::Table t;
    t.Open(dbf, engine::DriverNsx, false, true);
    ASSERT_EQ(t.RecCount(), uint32_t(2 + kEach * saved.size()));
    std::set<std::string> names;
    for (uint32_t r = 3; r <= t.RecCount(); ++r) {
        ASSERT_TRUE(t.Go(r));
        const std::string name = t.GetTrimString("NAME");
        EXPECT_TRUE(names.insert(name).second) << name << " stored twice";
        EXPECT_EQ(t.GetBlob("MEMO"), cps("메모 ") + name);
    }
    t.SetOrder(t.TagArea("NAME"));
    for (int writer : saved)
        for (int i = 0; i < kEach; ++i) {
            const std::string name = "W" + std::to_string(writer) + "-" + std::to_string(i);
            ASSERT_TRUE(t.Seek(name)) << name << " missing from the index";
        }
}

} // namespace
