// The maintenance commands of the main window, the multi-field sort dialog,
// the password box and the merge dialog, driven as the user drives them.

#include "folder_fixture.h"
#include "restr_fixture.h"

#include "cardfile/maintenance/Ufpaste.h"
#include "cardfile/maintenance/Uplndx.h"
#include "cardfile/maintenance/Upasswd.h"
#include "cardfile/model/maintenance.h"
#include "cardfile/open/Ucrypt2.h"
#include "components/dataset/recordlistmodel.h"
#include "components/grid/moxgrid.h"
#include "modal.h"
#include "components/input/entedit.h"
#include "../../full_disk.h"

#include "ui_Tfmcrypt2.h"
#include "ui_Tfmfpaste.h"
#include "ui_Tfmordalin.h"
#include "ui_Tfmpasswd.h"
#include "ui_Tfmplndx.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sodium.h>

namespace {

// Holds bare pointers and copies no text, so whatever the pointers refer to must outlive every use
// of the record. Literals do; a buffer built in a test has to stay in scope until makeCards() has
// run.
struct Rec {
    const char *name;
    const char *city;
    const char *memo;
};

// The order fixes the record numbers that the tests use: 홍길동 is 1, 이영희 3, 박민수 4. init() marks
// record 2 (김철수) deleted, so the table counts five records of which four are live.
const QList<Rec> kPeople = {
    {"홍길동", "서울", "첫째 메모"}, {"김철수", "부산", "둘째 메모"}, {"이영희", "서울", "셋째 메모"},
    {"박민수", "대구", "넷째 메모"}, {"최지우", "부산", "다섯째 메모"},
};

// Writes the table, its memos and the descriptor under one base name, so that a window can open
// them as a card file. Records are numbered from 1 in the order of recs, and deleted holds such
// record numbers, not list indexes.
void makeCards(const QString &folder, const QString &base, const QList<Rec> &recs, const QList<int> &deleted = {})
{
    const QString dbf = QDir(folder).filePath(base + ".DBF");
    engine::Table::Create(enc(dbf), {{"NAME", 'C', 20, 0}, {"CITY", 'C', 20, 0}, {"MEMO", 'M', 10, 0}});
    engine::Table t;
    t.Open(enc(dbf));
    for (const Rec &r : recs) {
        t.Append();
        t.SetString("NAME", cp(r.name).toStdString());
        t.SetString("CITY", cp(r.city).toStdString());
        t.SetBlob("MEMO", cp(r.memo).toStdString());
        t.Post();
    }
    // Deletes only after every record is in, so the numbers in the list are final. Delete() marks
    // the record and leaves it in the table: RecCount() goes on counting it until a pack.
    for (int d : deleted) {
        t.Go(d);
        t.Delete();
    }
    t.Commit();
    t.Close();
    // The titles given here are what the tests look for on screen: "cards" comes back in the
    // window title, and 이름 in the sort dialog's boxes and the merge dialog's headings.
    cardfile::Descriptor::writeNew(QDir(folder).filePath(base + ".ODL"), "cards",
                                   {{"NAME", cp("이름"), false}, {"CITY", cp("도시"), false}, {"MEMO", cp("메모"), false}});
}

// Answers message boxes like MessageScript and fills the password boxes.
class Dialogs : public MessageScript
{
public:
    // Used up from the front, one for each filling of a box, not one for each box: a box that
    // refuses an entry and stays open takes the next password at the following poll.
    QStringList passwords; // each Tfmpasswd / Tfmcrypt2 takes the next one
    // Good for a single filling. poll() empties it on use, so after one mismatch the next filling
    // types the same password twice.
    QString second;        // the confirmation typed in Tfmpasswd (empty: same as the first)

    Dialogs()
    {
        // A modal dialog blocks the test inside its own event loop, and timers still fire there.
        // That is how poll() gets to fill a box while the command that opened it has not yet
        // returned.
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        // With no password left, no branch here touches a Tfmpasswd and it stays open. A test must
        // therefore queue enough passwords for each time that box has to be filled.
        if (auto *p = qobject_cast<Tfmpasswd *>(w); p && p->isVisible() && !passwords.isEmpty()) {
            const QString pw = passwords.takeFirst();
            p->ui->Edit1->setText(pw);
            // std::exchange hands over the differing confirmation and clears it in the same step,
            // so only this filling has two different entries.
            p->ui->Edit2->setText(second.isEmpty() ? pw : std::exchange(second, QString()));
            p->ui->BitBtn1->click();
        } else if (auto *c = qobject_cast<Tfmcrypt2 *>(w); c && c->isVisible()) {
            // Unlike the box for a new password, this one is cancelled when the queue is empty.
            // Tests use that to play a user who gives up at the reopen, and it keeps a repeated
            // prompt from holding the test forever.
            if (passwords.isEmpty()) {
                c->reject();
                return;
            }
            c->ui->Edit1->setText(passwords.takeFirst());
            c->ui->SpeedButton1->click();
        }
    }
    QTimer m_timer;
};

} // namespace

// Each test starts from the same five records, written anew by init(), and opens its own window on
// them. Only the temporary folder lives on from test to test, so a test that makes further folders
// in it clears them itself.
class MaintenanceTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    QString work;
    QString smt;

    // NAME is the first field makeCards() creates, so the first value on the screen tells which
    // record the window shows.
    QString shownName(CardWindow &w) { return inner(w).Screen->values().value(0); }

private slots:
    void initTestCase()
    {
        // Deriving a key from a password is slow by design. libsodium's lowest cost settings keep
        // the tests that encrypt, decrypt and reopen quick, and they have to be set before the
        // first password is used.
        engine::SetKdfLimits(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
    }

    void init()
    {
        work = freshWorkFolder(home);
        QVERIFY(!work.isEmpty());
        smt = QDir(work).filePath("ADDR.SMT");
        // Record 2 is deleted so that a pack has something to remove and so that live and stored
        // counts differ: 4 against 5.
        makeCards(work, "ADDR", kPeople, {2});
    }

    void packShowsTheRecordThatWasShown()
    {
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        // A record behind the deleted one is chosen on purpose, because its number changes in the
        // pack. A record before it would keep its number and prove nothing.
        w.session().go(4);
        w.Timer1Timer();
        QCOMPARE(shownName(w), QStringLiteral("박민수"));
        MessageScript script;
        w.N7Click();
        QVERIFY(script.saw(QStringLiteral("파일 팩킹이란")));
        QTRY_COMPARE(shownName(w), QStringLiteral("박민수"));
        // Record 2 is gone, so 박민수 moves from 4 to 3. Staying on number 4 would show 최지우 instead.
        QCOMPARE(w.session().recNo(), 3u);
        QCOMPARE(w.session().table().RecCount(), 4u);
        QCOMPARE(w.beforeCloseCalls, 0); // no description prompt on the way
    }

    // A pack that a full disk stops says so, does not send the user looking
    // for another user of the file, and leaves the record shown.
    void packOnAFullDiskSaysSo()
    {
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        w.session().go(4);
        w.Timer1Timer();
        const QByteArray table = fileBytes(QDir(work).filePath("ADDR.DBF"));
        MessageScript script;
        {
            // The limit holds only inside this block, so the checks below run with normal file
            // access again.
            FileSizeLimit full(64);
            w.N7Click();
        }
        QVERIFY(script.saw(QStringLiteral("파일 팩킹 실패!!")));
        QVERIFY(script.saw(QStringLiteral("디스크에 남은 공간이 없어 파일에 쓸 수 없습니다.")));
        QVERIFY(!script.saw(QStringLiteral("다른 사용자")));
        // Comparing the whole file shows that the stopped pack left the table as it was, the
        // deleted record included.
        QCOMPARE(fileBytes(QDir(work).filePath("ADDR.DBF")), table);
        QVERIFY(w.session().hasRecord());
        QCOMPARE(shownName(w), QStringLiteral("박민수"));
    }

    void refusals_data()
    {
        // An index into the commands array in refusals(): 0 pack, 1 clear, 2 encrypt, 3 decrypt, 4
        // sort, 5 merge. The rows and that array must be changed together.
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("message");
        const QString pending = QStringLiteral("데이타 수정/추가 중입니다.");
        QTest::newRow("pack encrypted") << 0 << true << false << QStringLiteral("이 파일은 팩킹할 수 없습니다.");
        QTest::newRow("pack editing") << 0 << false << true << pending;
        QTest::newRow("clear editing") << 1 << false << true << pending;
        QTest::newRow("encrypt twice") << 2 << true << false << QStringLiteral("이미 암호화되어 있습니다.");
        QTest::newRow("encrypt editing") << 2 << false << true << pending;
        QTest::newRow("decrypt plain") << 3 << false << false << QStringLiteral("암호화되어 있지 않습니다.");
        // Encrypted as well as editing: on a plain file the message about not being encrypted
        // could come first and hide the refusal this row is after.
        QTest::newRow("decrypt editing") << 3 << true << true << pending;
        QTest::newRow("sort editing") << 4 << false << true << pending;
        // An encrypted card file says why it takes no merge and how to merge.
        QTest::newRow("merge encrypted") << 5 << true << false
                                         << QStringLiteral("이 파일에 다른 파일을 붙이기 할 수 없습니다.\n"
                                                           "이 파일은 암호화되어 있습니다. 메뉴[파일]-[암호 해제]로\n"
                                                           "암호를 해제한 다음에 붙이십시오.\n"
                                                           "(붙인 다음 메뉴[파일]-[파일 암호화]로 다시 암호화할 수 있습니다.)");
        QTest::newRow("merge editing") << 5 << false << true << pending;
    }

    void refusals()
    {
        QFETCH(int, command);
        QFETCH(bool, encrypted);
        QFETCH(bool, editing);
        QFETCH(QString, message);
        // Encrypted through the engine before any window exists, so that OpenCardFile() below
        // meets a file that is already encrypted and asks for "pw". In the plain rows that
        // password stays unused.
        if (encrypted) {
            engine::Table t;
            t.Open(enc(QDir(work).filePath("ADDR.DBF")));
            t.SetPassword("pw");
            QVERIFY(t.DbfEncrypt());
            t.Close();
        }
        // Taken after the encryption above, so it is the state the refused command must leave
        // behind in every row.
        const QByteArray before = fileBytes(QDir(work).filePath("ADDR.DBF"));
        CardWindow w;
        Dialogs script;
        script.passwords << "pw";
        QVERIFY(w.OpenCardFile(smt));
        if (editing)
            w.session().beginEdit();
        // Drops what was said while the file was opened, so that the count below covers the
        // command alone.
        script.texts.clear();
        // With yes as the answer, a command that asks for confirmation instead of refusing would
        // go ahead and be caught by the message and file comparisons.
        script.defaultAnswer = QStringLiteral("예");
        void (Tfmordalin::*commands[])() = {&Tfmordalin::N7Click, &Tfmordalin::N75Click, &Tfmordalin::N70Click,
                                            &Tfmordalin::N71Click, &Tfmordalin::N74Click, &Tfmordalin::N67Click};
        (w.*commands[command])();
        // value(0) gives an empty string when no box appeared, so a silent command fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(script.texts.value(0), message);
        QCOMPARE(script.texts.size(), 1);
        // The menu items a message names are those the menu shows.
        for (const char *item : {"N70", "N71"})
            if (message.contains(QStringLiteral("메뉴[")))
                QVERIFY(message.contains(QStringLiteral("[파일]-[") + w.findChild<QAction *>(item)->text() + ']'));
        QCOMPARE(fileBytes(QDir(work).filePath("ADDR.DBF")), before);
        // Fails only for a window that is hidden and has NoCloseQuery set. A clear that goes
        // through ends by closing the window without the exit question, and a refused one must not
        // get there.
        QVERIFY(w.isVisible() || !inner(w).NoCloseQuery);
    }

    void encryptAsksTwiceThenOpensOnlyWithThePassword()
    {
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        Dialogs script;
        // First the two typings differ: the box stays and asks again.
        script.passwords << QStringLiteral("비번a") << QStringLiteral("비번a") << QStringLiteral("틀림")
                         << QStringLiteral("비번a");
        // Together with the four passwords this plays out as follows: 비번a against 비번b is refused,
        // 비번a twice is accepted, and the reopen then gets 틀림, which is wrong, and 비번a, which opens
        // the file.
        script.second = QStringLiteral("비번b");
        w.N70Click();
        QVERIFY(script.saw(QStringLiteral("두 번 입력한 암호가 서로 다릅니다.")));
        QVERIFY(script.saw(QStringLiteral("암호화 완료 !!")));
        QVERIFY(w.session().isOpen());
        QVERIFY(w.session().isEncrypted());
        QVERIFY(script.passwords.isEmpty()); // the reopen asked until the right one came
        // The memo text is searched for as raw CP949 bytes in the memo file, which shows that the
        // memos were encrypted and not only the table.
        QVERIFY(!fileBytes(QDir(work).filePath("ADDR.SMT")).contains(cp("첫째 메모")));

        // Decrypting with a password that differs in letter case is refused.
        script.passwords << QStringLiteral("비번A");
        // The queue holds just the wrong password, so should the box ask again, poll() cancels it
        // and the command returns with the file still encrypted.
        w.N71Click();
        QVERIFY(script.saw(QStringLiteral("입력하신 암호가 틀립니다.")));
        QVERIFY(w.session().isEncrypted());
        script.passwords << QStringLiteral("비번a");
        w.N71Click();
        QVERIFY(script.saw(QStringLiteral("암호 해제 완료 !!")));
        QVERIFY(w.session().isOpen());
        QVERIFY(!w.session().isEncrypted());
        QVERIFY(fileBytes(QDir(work).filePath("ADDR.SMT")).contains(cp("첫째 메모")));
    }

    // The copies restructures and repairs left keep every record in the
    // clear: the user is told which they are and they go on a yes; a no is
    // told to leave them plain, and earlier backups are named as staying
    // plain. Files of another card file are never listed.
    void encryptOffersToRemoveThePlainCopies_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("yes removes them") << QStringLiteral("예");
        QTest::newRow("no keeps them") << QStringLiteral("아니오");
    }
    void encryptOffersToRemoveThePlainCopies()
    {
        QFETCH(QString, answer);
        const QDir dir(work);
        // Together with the list below this pins down which names count: the same base name in
        // either letter case, optionally ~ and a number, with a backup ending, or a table or memo
        // name ending in .damaged with an optional number.
        const QStringList copies{"ADDR.BBF", "ADDR.BMT", "addr~2.bmt", "ADDR.DBF.damaged", "ADDR.DBF.damaged2",
                                 "ADDR.SMT.damaged"};
        // Each is a near miss: a longer base name, ~ without a number, a number but no backup
        // ending, another card file, a letter after .damaged, and a descriptor, which holds no
        // records.
        const QStringList others{"ADDRX.BBF", "ADDR~.BBF", "ADDR~1.DBF", "OTHER.BMT", "OTHER.DBF.damaged",
                                 "ADDR.DBF.damagedx", "ADDR.ODL.damaged"};
        // All get the same content, so only the name can decide which are listed. Each file is
        // closed at the end of its turn, before the window looks at the folder.
        for (const QString &name : copies + others) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(cp("첫째 메모"));
        }
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        Dialogs script;
        // The first password fills both entries of the new password box and the second answers the
        // reopen.
        script.passwords << QStringLiteral("비번") << QStringLiteral("비번");
        // Taken in order: yes to the warning before encrypting, then the row's answer to the offer
        // to delete the copies.
        script.answers << QStringLiteral("예") << answer;
        w.N70Click();
        QVERIFY(script.saw(QStringLiteral("암호화하기 전에 만든 백업 파일(ZIP)이 있다면 그 안의 자료는 암호화되지 않은 채 그대로 남아 있습니다.")));
        QVERIFY(script.saw(QStringLiteral("ADDR.BBF\nADDR.BMT\naddr~2.bmt\nADDR.DBF.damaged\nADDR.DBF.damaged2\n"
                                          "ADDR.SMT.damaged\n\n이 파일들을 지울까요?")));
        // The notice that the copies stay plain belongs to the no answer alone. After a yes they
        // are gone, and the text must not appear.
        QCOMPARE(script.saw(QStringLiteral("그 안의 자료는 암호화되지 않은 채 남아 있습니다.\n\nADDR.BBF")),
                 answer != QStringLiteral("예"));
        QVERIFY(w.session().isEncrypted());
        for (const QString &name : copies)
            QCOMPARE(dir.exists(name), answer != QStringLiteral("예"));
        for (const QString &name : others)
            QVERIFY(dir.exists(name));
    }

    void cancellingThePasswordOfTheReopenLeavesNoTitle()
    {
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        QCOMPARE(w.windowTitle(), QStringLiteral("오르달리 - cards"));
        Dialogs script;
        script.passwords << QStringLiteral("비번"); // the new password; the reopen's prompt is cancelled
        w.N70Click();
        // The encryption itself is finished by the time the reopen asks, so cancelling there does
        // not undo it. The window is simply left with no card file.
        QVERIFY(script.saw(QStringLiteral("암호화 완료 !!")));
        QVERIFY(!w.tableOpen());
        QCOMPARE(w.uiState(), UiState::Closed);
        QCOMPARE(w.windowTitle(), QStringLiteral("오르달리"));
    }

    // A merge that a full disk stops appends nothing and leaves the window on
    // the record it showed: 수정 then edits that record, 데이타삭제 has one
    // to delete, and nothing is ever appended by them.
    void mergeStoppedByAFullDiskLeavesTheWindowOnItsRecord()
    {
        const QString srcDir = home.filePath("big");
        // The temporary folder outlives single tests, so leftovers are removed to have the source
        // hold exactly the records made here.
        QDir(srcDir).removeRecursively();
        QDir().mkpath(srcDir);
        QList<Rec> many;
        // Declared outside the loop because each Rec keeps only a pointer into this buffer. It has
        // to live until makeCards() has written the records.
        const QByteArray longMemo(4000, 'x');
        for (int i = 0; i < 40; ++i)
            many << Rec{"손님", "광주", longMemo.constData()};
        makeCards(srcDir, "BIG", many);
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        QVERIFY(w.session().go(3));
        w.Timer1Timer();
        QCOMPARE(shownName(w), QStringLiteral("이영희"));
        const QByteArray table = fileBytes(QDir(work).filePath("ADDR.DBF"));

        MessageScript script;
        // Starts as true so that the check below also fails when the merge dialog never appeared
        // and the handler did not run.
        bool merged = true;
        // Set up before N67Click(), because that call does not return until the dialog is closed.
        // All work on the dialog has to happen inside this handler.
        onNextModal([&](QWidget *m) {
            auto *fm = qobject_cast<Tfmfpaste *>(m);
            if (!fm) {
                // Any other dialog is closed, so that the test fails on its checks and does not
                // hang in a box nobody answers.
                m->close();
                return;
            }
            fm->Timer1->stop(); // no file dialog: the source is chosen here
            QVERIFY(fm->chooseSource(QDir(srcDir).filePath("BIG.SMT")));
            for (int c = 0; c < 3; ++c) {
                fm->ui->frGrid->setCol(c);
                // The menu number is one more than the target field's index, since 0 stands for no
                // target. Columns 0, 1 and 2 thus go to NAME, CITY and MEMO.
                fm->TargetFieldMenuClick(c + 1);
            }
            {
                // Leaves the memo file room for 40,960 more bytes, while the 40 source memos of
                // 4,000 bytes need 160,000. The merge therefore starts well and fails partway,
                // which is the case where records already appended have to be taken back.
                FileSizeLimit full(QFileInfo(smt).size() + 10 * 4096);
                merged = fm->SpeedButton1Click();
            }
            fm->reject();
        });
        w.N67Click();
        QVERIFY(!merged);
        QVERIFY(script.saw(QStringLiteral("붙이기 중에 오류가 생겨 멈추었습니다.")));
        QVERIFY(script.saw(QStringLiteral("디스크에 남은 공간이 없어 파일에 쓸 수 없습니다.")));
        QCOMPARE(fileBytes(QDir(work).filePath("ADDR.DBF")), table);
        QVERIFY(w.session().hasRecord());
        QCOMPARE(w.session().recNo(), 3u);
        QCOMPARE(shownName(w), QStringLiteral("이영희"));

        // The edit has to land on record 3. Had the stopped merge left the window without a
        // record, saving could append one instead, which the count of 5 below would show.
        w.editdbbtnClick();
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        inner(w).Screen->FieldEdits[2]->setText(QStringLiteral("목포"));
        QVERIFY(w.savedbbtnClick());
        engine::Table t;
        t.Open(enc(QDir(work).filePath("ADDR.DBF")), engine::DriverNsx, false, true);
        // The five original records with the deleted one still counted: none of the 40 from the
        // source and none from the save.
        QCOMPARE(t.RecCount(), 5u);
        t.Go(3);
        QCOMPARE(QByteArray::fromStdString(t.GetTrimString("CITY")), cp("목포"));
    }

    void encryptWithOnlyBlanksDoesNothing()
    {
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        Dialogs script;
        script.passwords << QStringLiteral("   ");
        const QByteArray before = fileBytes(QDir(work).filePath("ADDR.DBF"));
        w.N70Click();
        // Blanks count as no password, so neither a success message nor a reopen follows. The
        // queue is empty by now, and poll() would leave a second password box standing.
        QCOMPARE(script.texts.size(), 1); // the warning question only
        QVERIFY(!w.session().isEncrypted());
        QCOMPARE(fileBytes(QDir(work).filePath("ADDR.DBF")), before);
    }

    void clearEmptiesAndEndsWithoutTheExitQuestion()
    {
        CardWindow w;
        // Shown first, because the later check that the window is not visible would pass for a
        // window that never appeared.
        w.show();
        QVERIFY(w.OpenCardFile(smt));
        MessageScript script;
        w.N75Click();
        QVERIFY(script.saw(QStringLiteral("모든 데이타가 삭제되었습니다.")));
        QVERIFY(!script.saw(QStringLiteral("종료 하시겠습니까")));
        QVERIFY(!w.isVisible());
        engine::Table t;
        t.Open(enc(QDir(work).filePath("ADDR.DBF")));
        QCOMPARE(t.RecCount(), 0u);
        // The descriptor is read anew from disk, so this checks what the clear has saved there and
        // not a value held by the window.
        QCOMPARE(cardfile::Descriptor(QDir(work).filePath("ADDR.ODL")).dataEA(), 0);
    }

    void multiFieldDialogSkipsEmptyRowsAndPreselectsTheSort()
    {
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        // A sort by the record list's column (NAME) is preselected in row 1.
        MessageScript script;
        w.Timer1Timer();
        w.showRecordList();
        // The sort command takes its field from the list's current column, so the cell must be
        // made current before N27Click().
        inner(w).ui->DBGrid1->setCurrentIndex(w.session().recordList()->index(0, 0));
        w.N27Click();
        QCOMPARE(cardfile::currentSortFields(w.session()), (QList<QByteArray>{"NAME"}));
        bool preselected = false;
        onNextModal([&preselected](QWidget *m) {
            auto *fm = qobject_cast<Tfmplndx *>(m);
            if (!fm) {
                m->close();
                return;
            }
            preselected = fm->ui->CBox1->currentText() == QStringLiteral("이름") && fm->ui->CBox2->currentIndex() == -1;
            fm->ui->CBox1->setCurrentIndex(2); // 도시
            // Rows 1 and 3 are filled with a gap between them. The expected sort of CITY, then
            // NAME shows that the gap is skipped and does not end the list.
            fm->ui->CBox3->setCurrentIndex(1); // 이름; row 2 stays empty
            fm->ui->CBox4->setCurrentIndex(1);
            // Row 4 was just given 이름, so emptying it proves that the button works: a row left
            // filled would add a third field to the sort.
            fm->ui->SpeedButton4->click();    // 삭제 empties row 4
            fm->ui->BitBtn1->click();
        });
        w.N30Click();
        QVERIFY(preselected);
        QCOMPARE(cardfile::currentSortFields(w.session()), (QList<QByteArray>{"CITY", "NAME"}));
        // By CITY, 대구 comes before 부산 and 서울. Only record 4 has it, so the first row does not
        // depend on the second sort field.
        QCOMPARE(w.session().recNoAtListRow(0), 4u); // 대구 박민수

        // All rows emptied: input order, the index file stays.
        onNextModal([](QWidget *m) {
            auto *fm = qobject_cast<Tfmplndx *>(m);
            if (!fm) {
                m->close();
                return;
            }
            // The rows are numbered from 1, as the dialog's boxes are. The loop covers all five,
            // so no sort field is left when the dialog is accepted.
            for (int r = 1; r <= 5; ++r)
                fm->SpeedButton1Click(r);
            fm->accept();
        });
        w.N30Click();
        QVERIFY(!cardfile::sortedByTemporaryIndex(w.session()));
        QVERIFY(QFile::exists(cardfile::sortIndexPath()));
    }

    void mergeDialogChecksTheMappingAndAppends()
    {
        const QString srcDir = home.filePath("src");
        QDir(srcDir).removeRecursively();
        QDir().mkpath(srcDir);
        makeCards(srcDir, "SRC", {{"손님1", "광주", "가"}, {"손님2", "울산", "나"}});
        CardWindow w;
        QVERIFY(w.OpenCardFile(smt));
        // Built directly and never run as a modal dialog, so the test can call its steps one by
        // one and look at the grids in between.
        Tfmfpaste fm(w.session(), &w);
        QCOMPARE(fm.ui->toGrid->Columns(0).TitleCaption(), QStringLiteral("이름:NAME"));
        QCOMPARE(fm.ui->toGrid->CellStr(0, 2), QStringLiteral("이영희")); // the deleted record 2 is not shown

        MessageScript script;
        // The open card file, spelled another way, is refused.
        QVERIFY(!fm.chooseSource(work + "/../cards/ADDR.SMT"));
        QVERIFY(script.saw(QStringLiteral("지정한 파일은 현재 사용중인 파일입니다.")));
        // A refused choice must leave no source behind: the label is filled only by the choice
        // that succeeds below.
        QVERIFY(fm.ui->frLabel->text().isEmpty());

        QVERIFY(fm.chooseSource(QDir(srcDir).filePath("SRC.SMT")));
        // The path as it is on disk: upper-cased it would name no file here.
        QCOMPARE(fm.ui->frLabel->text(), QDir::toNativeSeparators(QDir(srcDir).filePath("SRC.SMT")));
        QCOMPARE(fm.ui->frGrid->ColCount(), 3);
        QCOMPARE(fm.ui->frGrid->CellStr(0, 3), QStringLiteral("손님2"));
        // Two records, two sample rows under the titles and the mapping row.
        QCOMPARE(fm.ui->frGrid->RowCount(), 4);
        QCOMPARE(fm.ui->toGrid->RowCount(), 4);
        // Memo columns show a fixed word in place of their text, so the sample rows do not show
        // what the memo holds.
        QCOMPARE(fm.ui->frGrid->CellStr(2, 2), QStringLiteral("메모필드"));

        // Two columns onto one field: refused, the cursor on the second.
        fm.ui->frGrid->setCol(0);
        // Acts on the source grid's current column, which is why setCol() comes before each change
        // of column. The number is the target field counted from 1, here NAME.
        fm.TargetFieldMenuClick(1);
        fm.ui->frGrid->setCol(1);
        fm.TargetFieldMenuClick(1);
        QVERIFY(!fm.SpeedButton1Click());
        QVERIFY(script.saw(QStringLiteral("같은 필드에 2개 이상의 필드를 붙이기할 수 없습니다.")));
        QCOMPARE(fm.ui->frGrid->Col(), 1);
        // Memo onto a plain field: refused.
        fm.ui->frGrid->setCol(1);
        // Menu entry 0 takes the target off the column again. Without this the clash over NAME
        // would be reported before the memo check is reached.
        fm.TargetFieldMenuClick(0);
        fm.ui->frGrid->setCol(2);
        // The source's third column is its memo and target 2 is CITY, a plain field, so the two
        // kinds do not match.
        fm.TargetFieldMenuClick(2);
        QVERIFY(!fm.SpeedButton1Click());
        QVERIFY(script.saw(QStringLiteral("서로 같은 형식(메모/일반)")));
        // Still the five records of init(): both refusals came before anything was appended.
        QCOMPARE(w.session().table().RecCount(), 5u);

        fm.TargetFieldMenuClick(3); // memo onto memo; CITY left out after the question
        QVERIFY(fm.SpeedButton1Click());
        QVERIFY(script.saw(QStringLiteral("위 필드들은 붙여질 필드명이 지정되지 않았습니다.")));
        QVERIFY(script.saw(QStringLiteral("붙이기 완료 !!")));
        QCOMPARE(fm.appended(), 2u);
        // Counts live records only, 4 + 2 = 6, while the table itself now holds 5 + 2 = 7. That is
        // why the last merged record is read below as number 7.
        QCOMPARE(w.session().recordCount(), 6);
        engine::Table t;
        t.Open(enc(QDir(work).filePath("ADDR.DBF")), engine::DriverNsx, false, true);
        t.Go(7);
        QCOMPARE(QByteArray::fromStdString(t.GetTrimString("NAME")), cp("손님2"));
        // The source has 울산 here. The field stays empty because its column had no target, which
        // the user was told and agreed to.
        QCOMPARE(QByteArray::fromStdString(t.GetTrimString("CITY")), QByteArray());
        // The merged memo is stored with one zero byte after its text, so comparing it with the
        // plain text alone would fail.
        QCOMPARE(QByteArray::fromStdString(t.GetBlob("MEMO")), cp("나") + QByteArray(1, '\0'));
    }
};

QTEST_MAIN(MaintenanceTest)
#include "maintenance_qtest.moc"
