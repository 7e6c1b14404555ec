// The session of the open card file: opening, the edit modes, and a save
// that is all or nothing.

#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/editguard.h"
#include "cardfile/model/maintenance.h"
#include "cardfile/model/backup.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/ini.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>

#include "../../full_disk.h"
#include "model_fixture.h"

using namespace cardfile;
using namespace modeltest;

namespace {

class SessionTest : public CardFileFolder
{
protected:
    QString smt;

    void SetUp() override
    {
        CardFileFolder::SetUp();
        engine::Table t;
        t.Open(createTable({{"NAME", 'C', 20, 0}, {"NOTE", 'C', 40, 0}, {"MEMO", 'M', 10, 0}}));
        for (const char *name : {"홍길동", "김철수"}) {
            t.Append();
            t.SetString("NAME", cp(name).toStdString());
            t.SetString("NOTE", cp("첫줄\r\n둘째줄").toStdString());
            t.SetBlob("MEMO", cp((std::string("메모 ") + name).c_str()).toStdString());
            t.Post();
        }
        t.Close();
        Descriptor d = descriptor();
        d.setKorname("NAME", cp("이름"));
        d.setMultiLine("NOTE", true);
        ASSERT_TRUE(d.save());
        smt = smtPath();
    }

    QStringList storedNames()
    {
        engine::Table t;
        t.Open(QFile::encodeName(dir.filePath("ADDR.DBF")).toStdString(), engine::DriverNsx, false, true);
        QStringList names;
        for (t.First(); !t.Eof(); t.Next())
            names << codec::fromCp949(QByteArray::fromStdString(t.GetTrimString("NAME")));
        return names;
    }
};

TEST(EditModes, EachHasItsKoreanWord)
{
    const std::pair<EditMode, const char *> words[] = {
        {EditMode::Created, "생성"}, {EditMode::Opening, "열기"},  {EditMode::Moving, "이동"},
        {EditMode::Browsing, "보기"}, {EditMode::Adding, "추가"},  {EditMode::Editing, "수정"},
        {EditMode::Packing, "팩킹"},  {EditMode::Clearing, "초기"},
    };
    for (const auto &[mode, word] : words) {
        EXPECT_EQ(editModeName(mode), QString::fromUtf8(word));
        EXPECT_EQ(isEditPending(mode), mode == EditMode::Adding || mode == EditMode::Editing);
    }
}

TEST_F(SessionTest, OpensWithFieldsLabelsAndValues)
{
    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
    EXPECT_EQ(s.mode(), EditMode::Opening); // browsing begins once a record is shown
    ASSERT_EQ(s.textFields().size(), 2);
    EXPECT_EQ(s.textFields()[0].label, cp("이름"));
    EXPECT_EQ(s.textFields()[0].width, 20);
    EXPECT_TRUE(s.textFields()[1].multiLine);
    ASSERT_EQ(s.memoFields().size(), 1);
    EXPECT_EQ(s.memoFields()[0].label, cp("메모1"));
    EXPECT_EQ(s.description(), cp("주소록"));
    EXPECT_EQ(s.recordCount(), 2);
    ASSERT_TRUE(s.first());
    EXPECT_EQ(s.texts(), (QStringList{QStringLiteral("홍길동"), QStringLiteral("첫줄\n둘째줄")}));
    EXPECT_EQ(s.memo(0), cp("메모 홍길동"));
    // The pointer file named after the description is made again when missing.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("주소록.QLV"))));
}

// A description written by hand with a stray lead byte before "/" names its
// pointer file in the card file's own folder, never in a folder beside it.
TEST_F(SessionTest, PointerFileMadeOnOpenStaysInTheCardFilesFolder)
{
    const QString sub = dir.filePath(QString::fromUtf8("ab\xEF\xBF\xBD")); // "ab" U+FFFD
    ASSERT_TRUE(QDir().mkdir(sub));
    IniFile odl(odlPath());
    odl.writeString("File", "Comment", QByteArray("ab\x81/evil"));
    ASSERT_TRUE(odl.save());

    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
    EXPECT_TRUE(QDir(sub).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(readAll(dir.filePath("abevil.QLV")), QByteArray("ADDR.SMT\r\n"));
}

// A table whose header declares records the file does not hold: the user
// is asked, with the damage and the readable count named; nothing is
// written unless the answer is to repair, which keeps copies first.
TEST_F(SessionTest, ADamagedTableOpensOnlyAsTheUserAnswers)
{
    const QString dbf = dir.filePath("ADDR.DBF");
    QByteArray bad = readAll(dbf);
    bad[4] = char(0x40); // 1,000,000 records declared, two held
    bad[5] = char(0x42);
    bad[6] = char(0x0F);
    bad[7] = 0;
    writeFile(dbf, bad);
    const QByteArray memo = readAll(dir.filePath("ADDR.SMT"));
    const QByteArray odl = readAll(odlPath());

    using Answer = CardFile::DamagedAnswer;
    struct Case { Answer answer; CardFile::OpenResult result; bool readOnly; };
    const Case cases[] = {
        {Answer::Cancel, CardFile::OpenResult::Cancelled, false},
        {Answer::ReadOnly, CardFile::OpenResult::Opened, true},
        {Answer::Repair, CardFile::OpenResult::Opened, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.answer));
        CardFile s;
        QString asked;
        s.damagedPrompt = [&](const QString &message) {
            asked = message;
            return c.answer;
        };
        ASSERT_EQ(s.open(smt), c.result) << s.lastError().toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("손상"))) << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("1000000"))) << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("읽을 수 있는 레코드는 2개"))) << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("복구하시겠습니까?")));
        EXPECT_EQ(s.isOpen(), c.result == CardFile::OpenResult::Opened);
        EXPECT_EQ(s.isReadOnly(), c.readOnly);
        s.close();
        if (c.answer != Answer::Repair) {
            EXPECT_EQ(readAll(dbf), bad);
            EXPECT_EQ(readAll(dir.filePath("ADDR.SMT")), memo);
            EXPECT_EQ(readAll(odlPath()), odl);
        }
    }
    EXPECT_EQ(readAll(dbf + ".damaged"), bad);
    EXPECT_EQ(readAll(dir.filePath("ADDR.SMT.damaged")), memo);
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("홍길동"), QStringLiteral("김철수")}));

    // No one to ask: not opened, and the message says why.
    writeFile(dbf, bad);
    CardFile quiet;
    EXPECT_EQ(quiet.open(smt), CardFile::OpenResult::Cancelled);
    EXPECT_TRUE(quiet.lastError().contains(QStringLiteral("손상")));
}

// A header length that does not fit the field list (one byte short, or a
// record's worth too long) would show every record shifted and be written
// over: it is named and asked about, nothing is written before the answer
// (not even the state stamp the table lacks), and a repair puts the length
// right without moving a record.
TEST_F(SessionTest, AHeaderLengthThatDoesNotFitIsAskedAboutAndRepairedWhole)
{
    const QString dbf = dir.filePath("ADDR.DBF");
    QByteArray whole = readAll(dbf);
    const int fitting = 32 + 3 * 32 + 1;
    ASSERT_EQ(quint8(whole[8]) | quint8(whole[9]) << 8, fitting);
    whole.replace(16, 12, QByteArray(12, '\0')); // as another program leaves it
    const QByteArray memo = readAll(dir.filePath("ADDR.SMT"));
    using Answer = CardFile::DamagedAnswer;
    for (const int stored : {fitting - 1, fitting + 32}) {
        SCOPED_TRACE(stored);
        QFile::remove(dbf + ".damaged");
        QFile::remove(dir.filePath("ADDR.SMT.damaged"));
        QByteArray bad = whole;
        bad[8] = char(stored & 0xFF);
        bad[9] = char(stored >> 8);
        writeFile(dbf, bad);
        for (const Answer answer : {Answer::Cancel, Answer::ReadOnly, Answer::Repair}) {
            SCOPED_TRACE(int(answer));
            CardFile s;
            QString asked;
            s.damagedPrompt = [&](const QString &message) {
                asked = message;
                EXPECT_EQ(readAll(dbf), bad) << "written before the answer";
                return answer;
            };
            const CardFile::OpenResult result = s.open(smt);
            EXPECT_TRUE(asked.contains(QStringLiteral("손상"))) << asked.toStdString();
            EXPECT_TRUE(asked.contains(QStringLiteral("머리 길이는 %1바이트").arg(stored))) << asked.toStdString();
            EXPECT_TRUE(asked.contains(QStringLiteral("맞는 길이는 %1바이트").arg(fitting))) << asked.toStdString();
            EXPECT_FALSE(asked.contains(QStringLiteral("레코드가"))) << "the count is right";
            if (answer == Answer::Cancel) {
                EXPECT_EQ(result, CardFile::OpenResult::Cancelled);
                EXPECT_EQ(readAll(dbf), bad);
                continue;
            }
            ASSERT_EQ(result, CardFile::OpenResult::Opened) << s.lastError().toStdString();
            EXPECT_EQ(s.isReadOnly(), answer == Answer::ReadOnly);
            ASSERT_TRUE(s.last());
            EXPECT_EQ(s.texts().value(0), QStringLiteral("김철수"));
            EXPECT_EQ(s.memo(0), cp("메모 김철수"));
            s.close();
            if (answer == Answer::ReadOnly)
                EXPECT_EQ(readAll(dbf), bad);
        }
        EXPECT_EQ(readAll(dbf + ".damaged"), bad);
        EXPECT_EQ(readAll(dir.filePath("ADDR.SMT.damaged")), memo);
        QByteArray repaired = readAll(dbf);
        repaired.replace(16, 12, QByteArray(12, '\0'));
        EXPECT_EQ(repaired, whole) << "a record moved";
    }
}

// Browsing a card file and closing it changes no byte of any of its files,
// though its table carries no state stamp (another program made it).
TEST_F(SessionTest, OpeningAndClosingWithoutAChangeKeepsEveryByte)
{
    {
        engine::Table t; // an index of its own, as a sorted card file has
        t.Open(enc(dir.filePath("ADDR.DBF")));
        ASSERT_GT(t.IndexTag("", "NAME", "NAME"), 0);
    }
    {
        CardFile s; // the first open makes the pointer file, the first close stores the count
        ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
        s.close();
    }
    const QString dbf = dir.filePath("ADDR.DBF");
    QByteArray unstamped = readAll(dbf);
    unstamped.replace(16, 12, QByteArray(12, '\0'));
    writeFile(dbf, unstamped);
    auto contents = [this] {
        std::map<QString, QByteArray> files;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            files[name] = readAll(dir.filePath(name));
        return files;
    };
    const auto before = contents();
    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
    s.setMode(EditMode::Browsing);
    ASSERT_TRUE(s.first());
    EXPECT_EQ(s.memo(0), cp("메모 홍길동"));
    ASSERT_TRUE(s.last());
    EXPECT_EQ(s.texts().value(0), QStringLiteral("김철수"));
    EXPECT_EQ(contents(), before) << "opening wrote";
    s.close();
    EXPECT_EQ(contents(), before) << "closing wrote";
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
    s.close();
    EXPECT_EQ(contents(), before) << "opening and closing again wrote";
}

// A file switch marker beside the table that the engine will not follow
// (it cannot be read, or names files that are not the card file's) stops
// every open: the refusal names the marker and says what to do with it.
TEST_F(SessionTest, AnUnfollowableSwitchMarkerIsNamedInTheRefusal)
{
    const QString marker = dir.filePath("ADDR.DBF.~commit");
    writeFile(marker, "../elsewhere/EVIL.DBF\tADDR.DBF\n");
    CardFile s;
    EXPECT_EQ(s.open(smt), CardFile::OpenResult::Failed);
    const QString message = s.lastError();
    EXPECT_TRUE(message.startsWith(QStringLiteral("파일을 열 수 없습니다.\r"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(marker))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("다른 폴더로 옮긴 다음"))) << message.toStdString();
    EXPECT_TRUE(QFile::exists(marker));
    // Moved away as told, the card file opens.
    ASSERT_TRUE(QFile::rename(marker, home.filePath("ADDR.DBF.~commit")));
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened) << s.lastError().toStdString();
    EXPECT_EQ(s.recordCount(), 2);
}

// A file that cannot be opened costs nothing: with no card file open nothing
// is open afterwards; with one open, it stays open, in its mode and on its
// record, and its closing hook never ran. The message is Korean, with the
// engine's words only in brackets after it.
TEST_F(SessionTest, FailedOpensKeepWhatWasOpen)
{
    QFile junk(dir.filePath("JUNK.DBF"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a table at all, not even close to one");
    junk.close();
    const QString junkSmt = dir.filePath("JUNK.SMT");

    CardFile s;
    EXPECT_EQ(s.open(dir.filePath("NONE.SMT")), CardFile::OpenResult::Missing);
    EXPECT_EQ(s.open(junkSmt), CardFile::OpenResult::Failed);
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.mode(), EditMode::Created);

    int closings = 0;
    s.beforeClose = [&closings] { ++closings; };
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
    ASSERT_TRUE(s.last());
    s.setMode(EditMode::Browsing);
    int closedSignals = 0;
    QObject::connect(&s, &CardFile::closed, [&closedSignals] { ++closedSignals; });

    EXPECT_EQ(s.open(junkSmt), CardFile::OpenResult::Failed);
    const QString message = s.lastError();
    EXPECT_TRUE(message.startsWith(QStringLiteral("파일을 열 수 없습니다.\r오르달리용 파일이 아니거나"))) << message.toStdString();
    const qsizetype bracket = message.indexOf(QLatin1Char('('));
    ASSERT_GT(bracket, 0);
    EXPECT_TRUE(message.left(bracket).contains(QStringLiteral("파일의 구조가 올바르지 않습니다.")));

    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.path(), smt);
    EXPECT_EQ(s.mode(), EditMode::Browsing);
    EXPECT_EQ(s.recNo(), 2u);
    EXPECT_EQ(s.texts().value(0), QStringLiteral("김철수"));
    EXPECT_EQ(s.textFields().size(), 2);
    EXPECT_EQ(closings, 0);
    EXPECT_EQ(closedSignals, 0);

    // A good file replaces it, and the open one's closing hook runs once.
    const QString other = dir.filePath("OTHER.DBF");
    engine::Table::Create(QFile::encodeName(other).toStdString(), {{"TITLE", 'C', 10, 0}});
    ASSERT_EQ(s.open(dir.filePath("OTHER.SMT")), CardFile::OpenResult::Opened);
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(closedSignals, 1);
    ASSERT_EQ(s.textFields().size(), 1);
    EXPECT_EQ(s.textFields()[0].name, QByteArray("TITLE"));
}

// While a record is being added or edited, a whole-file command is refused
// with the one message the windows show, and the card file is left alone.
TEST_F(SessionTest, WholeFileCommandsAreRefusedDuringAnEdit)
{
    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
    s.setMode(EditMode::Browsing);
    EXPECT_TRUE(mayRunWholeFileCommand(s));
    const QByteArray dbf = readAll(dir.filePath("ADDR.DBF"));
    for (auto begin : {&CardFile::beginAdd, &CardFile::beginEdit}) {
        (s.*begin)();
        ASSERT_TRUE(s.editPending());
        QString why;
        EXPECT_FALSE(mayRunWholeFileCommand(s, &why));
        EXPECT_EQ(why, QStringLiteral("데이타 수정/추가 중입니다."));
        EXPECT_EQ(editPendingMessage(), why);

        const MaintenanceResult pack = packCardFile(s);
        EXPECT_FALSE(pack.ok);
        EXPECT_EQ(pack.detail, why);
        const BackupResult backup = backupCardFile(s, home.filePath("B.ZIP"));
        EXPECT_FALSE(backup.ok);
        EXPECT_EQ(backup.error, why);
        EXPECT_FALSE(QFile::exists(home.filePath("B.ZIP")));
        EXPECT_EQ(readAll(dir.filePath("ADDR.DBF")), dbf);
        s.cancel();
        EXPECT_TRUE(mayRunWholeFileCommand(s));
    }
}

// An edit needs a record: on none (every record deleted) it does nothing,
// and a save afterwards appends nothing. A record that is not there cannot
// be gone to: the table stays on the record it stood on.
TEST_F(SessionTest, AnEditWithoutARecordStartsNothing)
{
    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
    s.setMode(EditMode::Browsing);
    ASSERT_TRUE(s.go(2));
    EXPECT_FALSE(s.go(99));
    EXPECT_EQ(s.lastError(), QStringLiteral("선택한 데이타는 삭제되어 더 이상 없습니다."));
    EXPECT_EQ(s.recNo(), 2u);
    ASSERT_TRUE(s.hasRecord());
    ASSERT_TRUE(s.deleteCurrent());
    EXPECT_EQ(s.recNo(), 1u);
    EXPECT_FALSE(s.go(2)); // deleted
    EXPECT_EQ(s.recNo(), 1u);
    ASSERT_TRUE(s.deleteCurrent());
    ASSERT_FALSE(s.hasRecord());
    EXPECT_TRUE(s.isEmpty());
    s.beginEdit();
    EXPECT_EQ(s.mode(), EditMode::Browsing);
    EXPECT_FALSE(s.save({QStringLiteral("새사람"), QString()}, std::nullopt, 0));
    EXPECT_EQ(s.table().RecCount(), 2u);
}

// The last record is a current record however the table got there: Last()
// and Next() on the last record set the engine's Eof and stay on it. An
// edit there changes it and appends nothing.
TEST_F(SessionTest, TheLastRecordIsCurrentAtEof)
{
    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
    s.setMode(EditMode::Browsing);
    for (const auto &move : {std::function<void()>([&] { s.last(); }),
                             std::function<void()>([&] { s.first(); s.next(); s.next(); })}) {
        move();
        ASSERT_TRUE(s.table().Eof());
        EXPECT_EQ(s.recNo(), 2u);
        EXPECT_TRUE(s.hasRecord());
        EXPECT_FALSE(s.isEmpty());
        s.beginEdit();
        ASSERT_EQ(s.mode(), EditMode::Editing);
        EXPECT_EQ(s.savedRecNo(), 2u);
        ASSERT_TRUE(s.save({QStringLiteral("고친사람"), QString()}, cp("고친 메모"), 0));
        EXPECT_EQ(s.table().RecCount(), 2u);
        EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("홍길동"), QStringLiteral("고친사람")}));
    }
    s.last();
    ASSERT_TRUE(s.deleteCurrent());
    EXPECT_EQ(s.recordCount(), 1);
    EXPECT_EQ(s.recNo(), 1u);
    EXPECT_TRUE(s.hasRecord());
}

// A save that cannot reach the disk leaves the files as they were, keeps
// the edit pending in its own mode, and the next save stores it; a new
// record stays new and never lands on another record.
TEST_F(SessionTest, AFailedSaveWritesNothingAndStaysPending)
{
    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
    s.setMode(EditMode::Browsing);
    ASSERT_TRUE(s.last());
    const QByteArray dbf = readAll(dir.filePath("ADDR.DBF"));
    const QByteArray memo = readAll(smt);

    s.beginAdd();
    ASSERT_EQ(s.mode(), EditMode::Adding);
    const QStringList values{QStringLiteral("새사람"), QStringLiteral("한 줄\n두 줄")};
    {
        const FileSizeLimit full(1);
        EXPECT_FALSE(s.save(values, cp("새 메모"), 0));
    }
    EXPECT_TRUE(s.lastError().startsWith(QStringLiteral("데이타를 저장하지 못했습니다.")));
    EXPECT_EQ(s.mode(), EditMode::Adding);
    EXPECT_EQ(s.recordCount(), 2);
    EXPECT_EQ(readAll(dir.filePath("ADDR.DBF")), dbf);
    EXPECT_EQ(readAll(smt), memo);

    ASSERT_TRUE(s.save(values, cp("새 메모"), 0));
    EXPECT_EQ(s.mode(), EditMode::Browsing);
    EXPECT_EQ(s.recordCount(), 3);
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("홍길동"), QStringLiteral("김철수"), QStringLiteral("새사람")}));
    EXPECT_EQ(s.texts(), values);

    // An edit that fails keeps its record number.
    ASSERT_TRUE(s.go(1));
    s.beginEdit();
    ASSERT_EQ(s.savedRecNo(), 1u);
    ASSERT_TRUE(s.go(2)); // the window may have moved meanwhile
    {
        const FileSizeLimit full(1);
        EXPECT_FALSE(s.save({QStringLiteral("고친이름"), QString()}, std::nullopt, 0));
    }
    EXPECT_EQ(s.mode(), EditMode::Editing);
    EXPECT_EQ(s.savedRecNo(), 1u);
    ASSERT_TRUE(s.save({QStringLiteral("고친이름"), QString()}, std::nullopt, 0));
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("고친이름"), QStringLiteral("김철수"), QStringLiteral("새사람")}));
    s.close();

    // The files agree with what the session reported.
    CardFile again;
    ASSERT_EQ(again.open(smt), CardFile::OpenResult::Opened);
    EXPECT_EQ(again.recordCount(), 3);
    ASSERT_TRUE(again.go(3));
    EXPECT_EQ(again.memo(0), cp("새 메모"));
}

// A long memo is put together and written on another thread while the
// caller's thread handles what is posted to it (a save asked for meanwhile
// is refused); its timers wait until the save is done. The memo file holds
// the memo once. A memo that cannot be written or made leaves the edit
// pending and the files as they were.
TEST_F(SessionTest, ALongMemoIsWrittenAwayFromTheCallersThread)
{
    int argc = 1;
    char name[] = "session_test";
    char *argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);
    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
    s.setMode(EditMode::Browsing);
    ASSERT_TRUE(s.first());
    QByteArray big(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char('a' + (i * 7919) % 26);
    const QStringList values{QStringLiteral("긴메모"), QString()};

    QObject here;
    bool timerFired = false, timerFiredMeanwhile = true, postedHandled = false, savedMeanwhile = true;
    bool madeElsewhere = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { timerFired = true; });
    const auto make = [&] {
        madeElsewhere = QThread::currentThread() != here.thread();
        std::atomic<bool> handled{false};
        QMetaObject::invokeMethod(
            &here,
            [&] {
                savedMeanwhile = s.save(values, std::nullopt, 0);
                handled = true;
            },
            Qt::QueuedConnection);
        QElapsedTimer waited;
        waited.start();
        while (!handled && waited.elapsed() < 10000)
            QThread::msleep(1);
        postedHandled = handled;
        QThread::msleep(20);
        timerFiredMeanwhile = timerFired;
        return big;
    };

    const qint64 before = QFileInfo(smt).size();
    s.beginEdit();
    timer.start(0);
    QByteArray made;
    ASSERT_TRUE(s.save(values, make, big.size(), 0, &made));
    EXPECT_TRUE(madeElsewhere);
    EXPECT_TRUE(postedHandled);
    EXPECT_FALSE(savedMeanwhile);
    EXPECT_FALSE(timerFiredMeanwhile);
    EXPECT_TRUE(made == big);
    EXPECT_EQ(s.mode(), EditMode::Browsing);
    EXPECT_LT(QFileInfo(smt).size() - before, big.size() + 4096);
    EXPECT_TRUE(s.memo(0) == big);

    // A full disk, then a memo too large for memory to make.
    ASSERT_TRUE(s.go(2));
    const QByteArray dbf = readAll(dir.filePath("ADDR.DBF"));
    const QByteArray memo = readAll(smt);
    s.beginEdit();
    {
        const FileSizeLimit full(1);
        EXPECT_FALSE(s.save(values, [&] { return big; }, big.size(), 0, nullptr));
    }
    EXPECT_TRUE(s.lastError().startsWith(QStringLiteral("데이타를 저장하지 못했습니다.")));
    EXPECT_FALSE(s.save(values, []() -> QByteArray { throw std::bad_alloc(); }, big.size(), 0, nullptr));
    EXPECT_TRUE(s.lastError().contains(QStringLiteral("메모리가 모자랍니다")));
    EXPECT_EQ(s.mode(), EditMode::Editing);
    EXPECT_EQ(readAll(dir.filePath("ADDR.DBF")), dbf);
    EXPECT_EQ(readAll(smt).left(memo.size()), memo);
    ASSERT_TRUE(s.save(values, [&] { return big; }, big.size(), 0, nullptr));
    s.close();

    CardFile again;
    ASSERT_EQ(again.open(smt), CardFile::OpenResult::Opened);
    for (quint32 r : {1u, 2u}) {
        ASSERT_TRUE(again.go(r));
        EXPECT_EQ(again.texts().value(0), QStringLiteral("긴메모"));
        EXPECT_TRUE(again.memo(0) == big);
    }
}

// A save without a memo value leaves the memo file alone: editing a field
// does not make the memo file grow.
TEST_F(SessionTest, AnUnchangedMemoIsNotWritten)
{
    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
    s.setMode(EditMode::Browsing);
    ASSERT_TRUE(s.first());
    const QByteArray memo = readAll(smt);
    for (const char *name : {"하나", "둘", "셋"}) {
        s.beginEdit();
        ASSERT_TRUE(s.save({QString::fromUtf8(name), QString()}, std::nullopt, 0));
    }
    EXPECT_EQ(readAll(smt), memo);
    EXPECT_EQ(s.memo(0), cp("메모 홍길동"));
}

TEST_F(SessionTest, CloseRecordsTheCountAndAskedDescription)
{
    Descriptor d(dir.filePath("ADDR.ODL"));
    d.setComment(QByteArray());
    ASSERT_TRUE(d.save());
    CardFile s;
    ASSERT_EQ(s.open(smt), CardFile::OpenResult::Opened);
    EXPECT_TRUE(s.noComment());
    int asked = 0;
    s.beforeClose = [&] {
        ++asked;
        EXPECT_TRUE(s.setDescription(cp("새 설명")));
        s.setScreenSize(200, 300);
    };
    s.close();
    EXPECT_EQ(asked, 1);
    const Descriptor after(dir.filePath("ADDR.ODL"));
    EXPECT_EQ(after.comment(), cp("새 설명"));
    EXPECT_EQ(after.dataEA(), 2);
    EXPECT_EQ(after.mheight(0), 200);
    EXPECT_EQ(after.mwidth(0), 300);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("새 설명.QLV"))));
}

} // namespace
