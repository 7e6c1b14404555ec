// Two programs on one card file: one writes, the other reads what it saves;
// the writer keeps its role through its whole-file commands (which close
// the card file and open it again); and a program refused because the other
// one holds the files says so, and nothing else.

#include "cardfile/model/backup.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/engineerror.h"
#include "cardfile/model/maintenance.h"
#include "cardfile/model/restructure.h"
#include "engine/table.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "model_fixture.h"
#include "../../other_program.h"

using namespace cardfile;
using namespace modeltest;
using engine::ErrorCode;

namespace {

// The other program (see other_program.h): asked, it opens the table and
// keeps it open (for writing, read-only or exclusively), closes it, runs its
// piece of work on it, or tries a fresh open and answers with the result
// (NotOpen: it opened).
class OtherProgram {
public:
    OtherProgram(std::string dbf, std::function<void(engine::Table &)> work = {})
        : child_([dbf, work, kept = std::make_shared<engine::Table>()](char c) -> char {
              ErrorCode result = ErrorCode::NotOpen;
              try {
                  switch (c) {
                  case 'o': kept->Open(dbf); break;
                  case 'h': kept->Open(dbf, engine::DriverNsx, false, true); break;
                  case 'e': kept->Open(dbf, engine::DriverNsx, true); break;
                  case 'c': kept->Close(); break;
                  case 'x': work(*kept); break;
                  default: {
                      engine::Table t;
                      t.Open(dbf, engine::DriverNsx, false, c == 'r');
                  }
                  }
              } catch (const engine::Error &e) {
                  result = e.code();
              } catch (...) {
                  result = ErrorCode::Io;
              }
              return char(result);
          })
    {
    }
    ErrorCode holdForWriting() { return ask('o'); }
    ErrorCode holdReadOnly() { return ask('h'); }
    ErrorCode holdExclusively() { return ask('e'); }
    ErrorCode close() { return ask('c'); }
    ErrorCode work() { return ask('x'); }
    ErrorCode openForWriting() { return ask('w'); }

private:
    ErrorCode ask(char c) { return ErrorCode(child_.ask(c, char(ErrorCode::Io))); }
    ForkedProgram child_;
};

class TwoPrograms : public CardFileFolder
{
protected:
    std::string dbf;
    QString smt;

    void SetUp() override
    {
        CardFileFolder::SetUp();
        engine::SetKdfLimits(1, 8192);
        dbf = createTable({{"NAME", 'C', 20, 0}, {"MEMO", 'M', 10, 0}});
        engine::Table t;
        t.Open(dbf);
        for (const char *name : {"홍길동", "김철수", "이영희"}) {
            t.Append();
            t.SetString("NAME", cps(name));
            t.SetBlob("MEMO", cps("메모"));
            t.Post();
        }
        t.Go(2);
        t.Delete();
        t.Close();
        Descriptor d = descriptor();
        d.setKorname("NAME", cp("이름"));
        d.setDataEA(2);
        ASSERT_TRUE(d.save());
        smt = smtPath();
    }
};

// The reader shows what the writer saved, at the latest when it moves to a
// record: an edited record with its new memo, appended records and the
// record count, and never a damage message for the sound files.
TEST_F(TwoPrograms, ReadOnlyProgramShowsWhatTheWriterSaved)
{
    OtherProgram writer(dbf, [](engine::Table &t) {
        t.Go(1);
        t.Edit();
        t.SetString("NAME", cps("홍길순"));
        t.SetBlob("MEMO", cps("고친 메모 ") + std::string(300, 'x'));
        t.Commit();
        t.Append();
        t.SetString("NAME", cps("박민수"));
        t.SetBlob("MEMO", cps("새 메모"));
        t.Commit();
    });
    ASSERT_EQ(writer.holdForWriting(), ErrorCode::NotOpen);

    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened) << s.lastError().toStdString();
    ASSERT_TRUE(s.isReadOnly());
    s.setMode(EditMode::Browsing);
    ASSERT_TRUE(s.first());
    EXPECT_EQ(s.memo(0), cp("메모"));
    ASSERT_TRUE(s.last());
    EXPECT_EQ(s.recordCount(), 2);

    ASSERT_EQ(writer.work(), ErrorCode::NotOpen);
    ASSERT_TRUE(s.first());
    EXPECT_EQ(s.texts().value(0), QStringLiteral("홍길순"));
    EXPECT_EQ(s.memo(0), cp("고친 메모 ") + QByteArray(300, 'x'));
    EXPECT_FALSE(s.readFailed()) << s.lastError().toStdString();
    ASSERT_TRUE(s.last());
    EXPECT_EQ(s.recNo(), 4u);
    EXPECT_EQ(s.texts().value(0), QStringLiteral("박민수"));
    EXPECT_EQ(s.memo(0), cp("새 메모"));
    EXPECT_EQ(s.recordCount(), 3);
    s.close();
}

// A whole-file command closes the card file and opens it again; meanwhile
// (whenever the card file stands closed) no other program may become the
// writer, and afterwards this program writes as before.
class WholeFileCommand : public TwoPrograms
{
protected:
    void runKeepingTheWriter(OtherProgram &other, const std::function<void(CardFile &)> &command)
    {
        CardFile s;
        s.passwordPrompt = [&](const std::function<bool(const QByteArray &)> &tryPassword) {
            EXPECT_EQ(other.openForWriting(), ErrorCode::Busy) << "another program became the writer during the password prompt";
            return tryPassword("pw");
        };
        ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened) << s.lastError().toStdString();
        ASSERT_FALSE(s.isReadOnly());
        s.setMode(EditMode::Browsing);
        int gaps = 0;
        const QMetaObject::Connection watch = QObject::connect(&s, &CardFile::closed, [&] {
            ++gaps;
            EXPECT_EQ(other.openForWriting(), ErrorCode::Busy) << "another program became the writer in the gap";
        });
        command(s);
        QObject::disconnect(watch);
        EXPECT_GT(gaps, 0) << "the command did not close the card file";
        ASSERT_TRUE(s.isOpen()) << s.lastError().toStdString();
        EXPECT_FALSE(s.isReadOnly()) << "the program came back read-only";
        s.setMode(EditMode::Browsing);
        s.beginAdd();
        EXPECT_TRUE(s.save({QStringLiteral("새 사람")}, std::nullopt, 0)) << s.lastError().toStdString();
        s.close();
        EXPECT_EQ(other.openForWriting(), ErrorCode::NotOpen) << "the writer's role outlived the card file";
    }
};

TEST_F(WholeFileCommand, PackKeepsTheWriterRole)
{
    OtherProgram other(dbf);
    runKeepingTheWriter(other, [](CardFile &s) { EXPECT_TRUE(packCardFile(s).ok); });
}

TEST_F(WholeFileCommand, EncryptAndDecryptKeepTheWriterRole)
{
    OtherProgram other(dbf);
    runKeepingTheWriter(other, [this](CardFile &s) {
        QByteArray password("pw");
        ASSERT_TRUE(encryptCardFile(s, password).ok);
        // The window opens the encrypted card file again (the password asked).
        ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened) << s.lastError().toStdString();
        EXPECT_TRUE(decryptCardFile(s).ok);
    });
}

TEST_F(WholeFileCommand, RestructureKeepsTheWriterRole)
{
    OtherProgram other(dbf);
    runKeepingTheWriter(other, [](CardFile &s) {
        const QList<RestructureField> fields = {{"NAME", "NAME", cp("이름"), 'C', 30, false},
                                                {"MEMO", "MEMO", cp("메모"), 'M', 10, false}};
        const RestructureResult r =
            restructureCardFile(s, fields, cp("주소록"), cp("주소록"), EarlierBackup::Replace, {}, {});
        EXPECT_TRUE(r.ok()) << r.detail.toStdString();
    });
}

TEST_F(WholeFileCommand, RestoreOverTheOpenCardFileKeepsTheWriterRole)
{
    OtherProgram other(dbf);
    runKeepingTheWriter(other, [this](CardFile &s) {
        const QString archive = QDir(home.path()).filePath("ADDR-01.ZIP");
        ASSERT_TRUE(backupCardFile(s, archive).ok);
        const ArchiveListing listing = listArchive(archive);
        ASSERT_TRUE(listing.ok);
        const RestorePlan plan = planRestore(listing, dir.path(), s.path());
        ASSERT_TRUE(plan.touchesOpenCardFile);
        // As the restore window does: the card file closes just before its
        // files are replaced, and opens again afterwards.
        const RestoreResult r = restoreArchive(archive, plan, true, {}, [&s] {
            s.keepWriterRole();
            s.closeQuietly();
        });
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened) << s.lastError().toStdString();
    });
}

// Refused because another program holds the card file: the message says
// that, not that the file is damaged or that a read or write failed.
TEST_F(TwoPrograms, RefusalsForAnotherProgramSaySo)
{
    OtherProgram other(dbf);
    const QString inUse = cardFileInUseText();

    // Another program packs or encrypts it (it holds the table for itself).
    ASSERT_EQ(other.holdExclusively(), ErrorCode::NotOpen);
    {
        CardFile s;
        EXPECT_EQ(s.open(smt), CardFile::OpenResult::Failed);
        EXPECT_TRUE(s.lastError().contains(inUse)) << s.lastError().toStdString();
        EXPECT_FALSE(s.lastError().contains(QStringLiteral("망가진"))) << s.lastError().toStdString();
    }
    ASSERT_EQ(other.close(), ErrorCode::NotOpen);

    // Another program only reads it while this one would rewrite it.
    ASSERT_EQ(other.holdReadOnly(), ErrorCode::NotOpen);
    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened) << s.lastError().toStdString();
    s.setMode(EditMode::Browsing);
    struct Case {
        const char *what;
        std::function<MaintenanceResult()> run;
    };
    const Case cases[] = {
        {"encrypt", [&s] { QByteArray pw("pw"); return encryptCardFile(s, pw); }},
        {"pack", [&s] { return packCardFile(s); }},
        {"clear", [&s] { return clearCardFile(s); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const MaintenanceResult r = c.run();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, Failure::InUse);
        EXPECT_EQ(r.detail, inUse);
        ASSERT_TRUE(s.isOpen());
        EXPECT_FALSE(s.isReadOnly());
        EXPECT_FALSE(s.isEncrypted());
    }
    s.close();
}

// The writer's restructure, stopped at each step of putting its files in
// place: another program's open leaves the marker and the new files alone
// (the card file is in use), and only once the writer is gone does the
// next program to open the card file finish the restructure, with the new
// table beside the new memo file.
TEST_F(TwoPrograms, AnotherProgramLeavesTheWritersRestructureAlone)
{
    // The other program opens the card file as the program does: 'w'
    // writable, 'r' read-only, 'u' refused as in use, 'f' refused otherwise.
    ForkedProgram other([this](char) -> char {
        CardFile s;
        const CardFile::OpenResult r = s.open(smt);
        const bool readOnly = s.isReadOnly();
        const QString error = s.lastError();
        s.closeQuietly();
        if (r == CardFile::OpenResult::Opened)
            return readOnly ? 'r' : 'w';
        return error.contains(cardFileInUseText()) ? 'u' : 'f';
    });
    const QString marker = dir.filePath("ADDR.RSW"), newTable = dir.filePath("__RTEMP.DBF"),
                  newMemo = dir.filePath("__RTEMP.SMT");

    auto writer = std::make_unique<CardFile>();
    ASSERT_EQ(writer->open(smt), CardFile::OpenResult::Opened) << writer->lastError().toStdString();
    ASSERT_FALSE(writer->isReadOnly());
    const QList<RestructureField> fields = {{"NAME", "NAME", cp("이름"), 'C', 30, false},
                                            {"MEMO", "MEMO", cp("메모"), 'M', 10, false},
                                            {"", "PHONE", cp("전화"), 'C', 15, false}};
    ASSERT_TRUE(buildRestructured(writer->table(), dir.path(), fields, cp("주소록")).ok());
    // As restructureCardFile does it: the role kept, the card file closed,
    // the marker written, then the table renamed.
    ASSERT_TRUE(writer->keepWriterRole(newTable)) << writer->lastError().toStdString();
    writer->closeQuietly();
    writeFile(marker, "swap\r\n");
    EXPECT_EQ(other.ask('o', '?'), 'u') << "another program opened the card file in the middle of the restructure";
    EXPECT_TRUE(QFile::exists(marker)) << "another program removed the writer's marker";
    EXPECT_TRUE(QFile::exists(newTable));

    ASSERT_TRUE(QFile::remove(dir.filePath("ADDR.DBF")));
    ASSERT_TRUE(QFile::rename(newTable, dir.filePath("ADDR.DBF")));
    EXPECT_EQ(other.ask('o', '?'), 'u') << "another program opened the new table beside the old memo file";
    EXPECT_TRUE(QFile::exists(marker)) << "another program removed the writer's marker";
    EXPECT_TRUE(QFile::exists(newMemo));

    // The writer dies before it renames the memo file.
    writer.reset();
    EXPECT_EQ(other.ask('o', '?'), 'w');
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(newMemo));
    engine::Table t;
    t.Open(dbf);
    ASSERT_EQ(t.FieldIndex("PHONE"), 3);
    ASSERT_EQ(t.RecCount(), 2u);  // the deleted record was not copied
    for (uint32_t r : {1u, 2u}) {
        t.Go(r);
        EXPECT_NO_THROW(EXPECT_EQ(t.GetBlob("MEMO"), cps("메모") + std::string(1, '\0')));
    }
}

// A restructure of another card file of the same folder, whose writer is
// putting its files in place (its marker is there), is that writer's to
// finish: this program's restructure waits for it and touches nothing of it.
TEST_F(TwoPrograms, AnotherCardFilesRestructureIsLeftToItsWriter)
{
    const std::string otherDbf = enc(dir.filePath("OTHER.DBF"));
    engine::Table::Create(otherDbf, {{"NAME", 'C', 20, 0}, {"MEMO", 'M', 10, 0}});
    OtherProgram other(otherDbf);
    ASSERT_EQ(other.holdForWriting(), ErrorCode::NotOpen);
    // Its new table is in place, its new memo file not yet.
    writeFile(dir.filePath("OTHER.RSW"), "swap\r\n");
    writeFile(dir.filePath("__RTEMP.SMT"), "the other card file's new memos");
    const QByteArray otherMemo = readAll(dir.filePath("OTHER.SMT"));

    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened) << s.lastError().toStdString();
    const QList<RestructureField> fields = {{"NAME", "NAME", cp("이름"), 'C', 30, false},
                                            {"MEMO", "MEMO", cp("메모"), 'M', 10, false}};
    const RestructureResult r = restructureCardFile(s, fields, cp("주소록"), cp("주소록"));
    EXPECT_EQ(r.error, RestructureError::OtherPending);
    EXPECT_EQ(r.detail, QStringLiteral("OTHER.SMT"));
    EXPECT_TRUE(QFile::exists(dir.filePath("OTHER.RSW")));
    EXPECT_EQ(readAll(dir.filePath("__RTEMP.SMT")), QByteArray("the other card file's new memos"));
    EXPECT_EQ(readAll(dir.filePath("OTHER.SMT")), otherMemo);
    EXPECT_TRUE(s.isOpen());
}

} // namespace
