// The main window: start-up state, interface states, shut-down with the exit
// confirmation, the settings it writes, and the small commands.

#include "modal.h"

#include "cardfile/config/Uconfig.h"
#include "cardfile/config/settingsfile.h"
#include "cardfile/mainwindow/Uclose.h"
#include "cardfile/model/descriptor.h"
#include "engine/table.h"
#include "platform/help.h"
#include "cardfile/mainwindow/Uinput.h"
#include "cardfile/mainwindow/Umain.h"
#include "mainwindow_fixture.h"
#include "cardfile/mainwindow/modemprobe.h"
#include "components/input/entedit.h"
#include "platform/codec.h"
#include "platform/ini.h"
#include "platform/paths.h"

#include "ui_Tfmclose.h"
#include "ui_Tfminput.h"
#include "ui_Tfmordalin.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QToolButton>
#include <QTabBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The window's form, the parts it builds in code, its timers and flags are
// its own: code outside it (tests included, but for their one accessor in
// mainwindow_fixture.h) cannot name them.
template <typename W>
constexpr bool windowPartsReachable = requires(W &w) { w.ui; } || requires(W &w) { w.TabSet1; } ||
                                      requires(W &w) { w.memoTabs; } || requires(W &w) { w.panEditdb; } ||
                                      requires(W &w) { w.rtdPan; } || requires(W &w) { w.Screen; } ||
                                      requires(W &w) { w.MemoEditor; } || requires(W &w) { w.PopWindow1; } ||
                                      requires(W &w) { w.Timer1; } || requires(W &w) { w.Searching; };
// The concept is true as soon as one of the listed members can be named from outside, so making a
// single one public stops the build here. A name that no longer exists counts as unreachable too,
// so a member renamed in the window has to be renamed in the list as well.
static_assert(!windowPartsReachable<Tfmordalin>);

// Literals in this source are UTF-8 while the settings file holds CP949, so text goes through here
// before it is written to that file or compared with its raw bytes.
QByteArray cp(const char *utf8)
{
    return codec::toCp949(QString::fromUtf8(utf8));
}

// A file that cannot be opened gives an empty array, so a missing settings file and an empty one
// look the same to the caller.
QByteArray settingsBytes()
{
    QFile f(settings::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole file, so sections written earlier are lost. Tests call it before they make a
// window that is to start with these settings. A failing QVERIFY leaves this helper only; the
// calling test runs on, already marked as failed.
void writeSettings(const char *utf8)
{
    QFile f(settings::filePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(cp(utf8));
}

// A main window whose record save and card-file opening can be scripted.
class TestWindow : private OwnSession, public Tfmordalin
{
public:
    TestWindow() : Tfmordalin(ownSession) {}
    // Saving fails until a test sets this to true.
    bool saveResult = false;
    int saveCalls = 0;
    QStringList opened;
    // Stands in for the real save. On success it ends the pending edit by moving the session to
    // Browsing; on failure the mode stays as it was, which is what the shut-down tests look at.
    bool savedbbtnClick() override
    {
        ++saveCalls;
        if (saveResult)
            session().setMode(cardfile::EditMode::Browsing);
        return saveResult;
    }
    // Records the path and reports failure without opening anything, so the window stays in its
    // Closed state and the files named in a test may be empty.
    bool OpenCardFile(const QString &path) override
    {
        opened << path;
        return false;
    }
};

// Makes a small card file whose memo file is smtPath (with a description,
// so that closing asks nothing) and opens it in w.
void openCardFileAt(Tfmordalin &w, const QString &smtPath)
{
    QDir().mkpath(QFileInfo(smtPath).absolutePath());
    // The table and the descriptor share the memo file's base name: cards/ADDR.SMT goes with
    // cards/ADDR.DBF and cards/ADDR.ODL. Both are made before the window opens the card file.
    const QString dbf = paths::changeExt(smtPath, QStringLiteral(".DBF"));
    engine::Table::Create(QFile::encodeName(dbf).toStdString(), {{"NAME", 'C', 10, 0}, {"MEMO", 'M', 10, 0}});
    cardfile::Descriptor d(paths::changeExt(smtPath, QStringLiteral(".ODL")));
    d.setComment("test");
    QVERIFY(d.save());
    QVERIFY(w.OpenCardFile(smtPath));
}

// Collects what the user could trigger now: the texts of the enabled entries one level below the
// menu bar, and the object names of enabled tool buttons. It expects a menu under each top-level
// action, because top->menu() is used unchecked.
QStringList enabledItems(const Tfmordalin &w)
{
    QStringList on;
    for (QAction *top : inner(w).ui->MainMenu1->actions())
        for (QAction *a : top->menu()->actions())
            if (!a->isSeparator() && a->isEnabled())
                on << a->text();
    // A button counts only when its direct parent's object name starts with "Panel"; buttons
    // placed elsewhere are left out of the comparison.
    for (QToolButton *b : w.findChildren<QToolButton *>())
        if (b->isEnabled() && b->parent() && b->parent()->objectName().startsWith(QLatin1String("Panel")))
            on << b->objectName();
    // Sorted so that the result does not depend on menu or child order; the caller has to sort its
    // expected list too.
    on.sort();
    return on;
}

} // namespace

// Qt Test runs init() before each test function and again before each data row. The temporary
// folder belongs to the object and is shared by the tests, so card files made by one test are
// still there for the next; init() removes just the settings file.
class MainWindowTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        // Set again each time because lastFileIsRelativeOnlyInsideTheProgramFolder moves the
        // program folder to a subfolder. It comes before the removal so that filePath() is asked
        // with this folder in place.
        paths::setProgramDir(dir.path());
        QFile::remove(settings::filePath());
    }

    void startsClosedWithItsKoreanMenus()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("오르달리"));
        QCOMPARE(w.session().mode(), cardfile::EditMode::Created);
        QCOMPARE(w.uiState(), UiState::Closed);
        QVERIFY(!w.tableOpen());
        QVERIFY(w.session().path().isEmpty());
        QStringList titles;
        for (QAction *a : inner(w).ui->MainMenu1->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{"  파일  ", "  데이타  ", "  메모  ", "  검색  ", "  정렬  ", "  인쇄  ",
                                      "  환경  ", "도움말"}));
        QCOMPARE(inner(w).ui->mnExit->shortcut(), QKeySequence(QStringLiteral("Alt+X")));
        QCOMPARE(inner(w).ui->N15->shortcut(), QKeySequence(QStringLiteral("Ctrl+F10")));
        QCOMPARE(inner(w).ui->mnCanceldb->shortcut(), QKeySequence(QStringLiteral("Shift+F12")));
        QCOMPARE(inner(w).ui->btnGoto->toolTip(), QStringLiteral("데이타 찾아가기 F7"));
        // The first start fills most of the screen's free area, inside it.
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        // init() removed the settings file, so there is no stored geometry and the window has to
        // choose its own size. At least three quarters of the free width and height is accepted.
        QVERIFY(w.width() >= avail.width() * 3 / 4 && w.height() >= avail.height() * 3 / 4);
        QVERIFY(avail.contains(QRect(w.pos(), w.size())));
    }

    // Every command of the memo tool bar stays reachable however narrow the
    // window: the buttons cut off at the edge are offered by the overflow menu.
    void memoToolBarCommandsStayReachable()
    {
        MainWindow w;
        // Starts wide enough for the whole tool bar, so that the overflow button is seen to appear
        // because of the narrowing below and not to be there from the start.
        w.resize(1600, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *more = inner(w).MemoEditor->ToolBar->findChild<QToolButton *>(QStringLiteral("ToolBarMore"));
        QVERIFY(more);
        // The bar is laid out while events are processed, so visibility is polled here and after
        // the resize instead of being read once.
        QTRY_VERIFY(!more->isVisible());

        w.resize(550, 443);
        QTRY_VERIFY(more->isVisible());
        QVERIFY(inner(w).MemoEditor->ToolBar->rect().contains(more->geometry()));
        QMenu *menu = more->menu();
        QVERIFY(menu);
        // Emitting the signal by hand lets the menu prepare its entries without popping up on the
        // screen.
        emit menu->aboutToShow();
        QStringList offered;
        for (QAction *a : menu->actions())
            offered << a->text();
        for (const char *hint : {"글자색", "왼쪽 정렬", "가운데 정렬", "우측 정렬", "글머리 단추"})
            QVERIFY2(offered.contains(QString::fromUtf8(hint)), hint);
        // An entry does what its button does.
        w.SetUIState(UiState::Normal);
        // Asked again after the state change, so that the entries reflect the buttons as they are
        // enabled now. The action is fetched afterwards because a pointer from the earlier filling
        // might no longer be good.
        emit menu->aboutToShow();
        QAction *bullets = menu->actions().last();
        QCOMPARE(bullets->text(), QStringLiteral("글머리 단추"));
        QVERIFY(bullets->isEnabled());
        // The spy sits on the tool button and not on the menu action, which proves that the entry
        // works by way of its button.
        QSignalSpy clicked(inner(w).MemoEditor->BulletsButton, &QToolButton::clicked);
        bullets->trigger();
        QCOMPARE(clicked.count(), 1);
    }

    // The web page's menu item and picture are off while no address is set.
    void webPageCommandsNeedAnAddress()
    {
        // The pass without an address has to come first: the file written in the second pass is
        // not removed until the next init().
        for (bool set : {false, true}) {
            if (set)
                writeSettings("[일반]\r\n홈페이지=https://example.org/ordalin\r\n");
            MainWindow w;
            w.SetUIState(UiState::Normal);
            QCOMPARE(inner(w).ui->N79->isEnabled(), set);
            QCOMPARE(inner(w).ui->RxGIFAnimator1->isEnabled(), set);
            // The menu item needs both an address and a state that allows it, so closing turns it
            // off. The picture depends on the address alone and keeps its value.
            w.SetUIState(UiState::Closed);
            QVERIFY(!inner(w).ui->N79->isEnabled());
            QCOMPARE(inner(w).ui->RxGIFAnimator1->isEnabled(), set);
        }
    }

    // An address set in the settings dialog turns the web page's commands on
    // at once.
    void webPageCommandsFollowTheSettings()
    {
        MainWindow w;
        Tfmconfig config(w.programSettings());
        // Gives the window the dialog whose saved settings it is to follow. The null second
        // argument means that this test brings no second start-up window.
        w.setStartupWindows(&config, nullptr);
        w.SetUIState(UiState::Normal);
        QVERIFY(!inner(w).ui->N79->isEnabled());
        config.findChild<QLineEdit *>(QStringLiteral("homepage"))->setText(QStringLiteral("https://example.org/ordalin"));
        // Calls the dialog's save handler directly, without showing the dialog. The window is
        // neither rebuilt nor given a new state afterwards, so the commands must change through
        // the save itself.
        config.SpeedButton5Click();
        QVERIFY(inner(w).ui->N79->isEnabled());
        QVERIFY(inner(w).ui->RxGIFAnimator1->isEnabled());
    }

    void interfaceStatesEnableOnlyCommandsThatExist_data()
    {
        // The state is given by the name that uiStateName() returns, and the second column is the
        // complete list of enabled items. An item missing from the list fails the test just as an
        // extra one does; the order within a row does not matter.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("enabled");
        // Only commands that exist are ever enabled; the web picture is not part of the states.
        // (With no web page set, its picture and menu item stay off.)
        const QStringList always{"About", "도움말", "환경설정"};
        QTest::newRow("closed") << "파일닫힘" << (always + QStringList{"종료", "SpeedButton5", "파일열기", "SpeedButton1", "새파일", "SpeedButton2"});
        QTest::newRow("input") << "DB입력" << (always + QStringList{"종료", "SpeedButton5", "저장", "취소", "우편번호", "내용을 파일로 저장", "메모에 파일 불러 넣기", "전체선택", "복사하기", "자르기", "붙이기", "글꼴",
                                                                           "그림 삽입", "소리 삽입", "개체 삽입",
                                                                           "전화번호 다이얼링", "달력으로 날짜입력"});
        QTest::newRow("designer") << "RTD" << (always + QStringList{"종료", "입력 화면 꾸미기", "rtdbtn"});
        QTest::newRow("normal") << "정상"
                                << (always + QStringList{"종료", "SpeedButton5", "새로 고침", "눈금자 보이기",
                                                         "파일열기", "SpeedButton1", "추가",
                                                         "삭제", "수정", "저장", "취소", "newdbbtn", "editdbbtn",
                                                         "deldbbtn", "새파일", "SpeedButton2", "우편번호",
                                                         "파일 재구성 (데이타구조 수정)", "내용을 파일로 저장", "메모에 파일 불러 넣기", "전체선택", "복사하기", "자르기", "붙이기", "글꼴",
                                                         "그림 삽입", "소리 삽입", "개체 삽입",
                                                         "전화번호 다이얼링", "달력으로 날짜입력", "링크 열기",
                                                         "백업 파일 만들기", "백업 파일 되살리기",
                                                         "입력 화면 꾸미기", "한글 필드이름 수정",
                                                         "찾아가기", "다음찾기", "일반 필드 검색", "일반 필드 쉬운 검색", "SpeedButton3", "btnGoto",
                                                         "메모 내용 검색", "SpeedButton4", "kornamebtn", "rtdbtn",
                                                         "파일 가져와서 붙이기", "파일 팩킹 (파일 다이어트)", "파일 초기화",
                                                         "파일 암호화", "암호 해제", "현재 필드순으로 정렬",
                                                         "복수 필드순으로 정렬", "입력순으로 정렬"});
    }

    void interfaceStatesEnableOnlyCommandsThatExist()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, enabled);
        MainWindow w;
        UiState named = UiState::Normal;
        // Turns the name back into its enum value. With an unknown name, named would stay Normal,
        // and the comparison after the loop would fail because Normal's name is "정상".
        for (UiState st : {UiState::Normal, UiState::Input, UiState::Closed, UiState::Designer})
            if (uiStateName(st) == state)
                named = st;
        QCOMPARE(uiStateName(named), state);
        // Going through Normal first enables the widest set of commands, so the state under test
        // has to switch off what it does not allow. Going to "파일닫힘", for example, must turn "추가"
        // off again.
        w.SetUIState(UiState::Normal);
        w.SetUIState(named);
        enabled.sort();
        QCOMPARE(enabledItems(w), enabled);
        QCOMPARE(w.uiState(), named);
        const bool normal = state == QStringLiteral("정상");
        // The grid and the memo tool bar work in the normal and input states, the tab set in the
        // normal state alone, and redo stays off in all four.
        QCOMPARE(inner(w).ui->DBGrid1->isEnabled(), normal || state == QStringLiteral("DB입력"));
        QCOMPARE(inner(w).TabSet1->isEnabled(), normal);
        QCOMPARE(inner(w).MemoEditor->ToolBar->isEnabled(), normal || state == QStringLiteral("DB입력"));
        QVERIFY(!inner(w).ui->mnRedo->isEnabled());
        for (QAction *top : inner(w).ui->MainMenu1->actions())
            QVERIFY(top->isEnabled()); // the menus themselves stay enabled
    }

    void exitConfirmationCanBeSwitchedOff()
    {
        {
            MainWindow w;
            w.show();
            // The handler is set up before close() because the confirmation is modal: close() does
            // not return until the dialog has been answered. The other tests with modal windows
            // keep the same order.
            onNextModal([](QWidget *m) {
                auto *dlg = qobject_cast<Tfmclose *>(m);
                QVERIFY(dlg);
                // It keeps the size of its contents (no resize handle under them).
                QCOMPARE(dlg->minimumSize(), dlg->maximumSize());
                QCOMPARE(dlg->size(), dlg->sizeHint());
                QVERIFY(dlg->ui->closeCheck->isChecked());
                dlg->ui->closeCheck->setChecked(false);
                dlg->ui->BitBtn1->click(); // "종료"
            });
            QVERIFY(w.close());
        }
        // Checked on the raw bytes, so the CP949 key and the CR LF line ends count as well as the
        // value.
        QVERIFY(settingsBytes().contains(cp("[close]\r\n확인=0\r\n")));

        // The next close asks nothing.
        MainWindow w;
        w.show();
        bool asked = false;
        // A question that should not come is closed at once, so a failure shows up as asked being
        // true and not as a test that hangs.
        onNextModal([&asked](QWidget *m) { asked = true; m->close(); }, 5);
        QVERIFY(w.close());
        // Leaves time for a late question; asked must stay alive this long because the handler
        // holds a reference to it.
        QTest::qWait(100);
        QVERIFY(!asked);
    }

    void keepRunningLeavesTheSettingAlone()
    {
        writeSettings("[close]\r\n확인=1\r\n");
        MainWindow w;
        w.show();
        onNextModal([](QWidget *m) {
            auto *dlg = qobject_cast<Tfmclose *>(m);
            QVERIFY(dlg);
            dlg->ui->closeCheck->setChecked(false);
            dlg->ui->BitBtn2->click(); // "종료 안 함"
        });
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        // Comparing the whole file shows that a refused close stores neither the unticked box nor
        // the window geometry.
        QCOMPARE(settingsBytes(), cp("[close]\r\n확인=1\r\n"));
    }

    void closingWritesGeometryAndLastFile()
    {
        // Switches the exit confirmation off, so that close() runs to its end without a dialog to
        // answer.
        writeSettings("[close]\r\n확인=0\r\n");
        MainWindow w;
        w.show();
        w.move(40, 30);
        w.resize(640, 480);
        // Lets the move and the resize take effect before the geometry is stored.
        QCoreApplication::processEvents();
        openCardFileAt(w, dir.path() + QStringLiteral("/cards/ADDR.SMT"));
        QVERIFY(w.close());
        IniFile ini(settings::filePath());
        // The default of -1 tells a missing key from a stored 0.
        QCOMPARE(ini.readInteger("Screen", "full", -1), 0);
        // Compared with the position the window really has, since the window system may not put it
        // exactly at 40, 30.
        QCOMPARE(ini.readInteger("Screen", "left", -1), w.pos().x());
        QCOMPARE(ini.readInteger("Screen", "top", -1), w.pos().y());
        QCOMPARE(ini.readInteger("Screen", "width", -1), 640);
        QCOMPARE(ini.readInteger("Screen", "height", -1), 480);
        // A path inside the program folder loses that folder and gets a backslash in front, while
        // the later separators stay as they are: <folder>/cards/ADDR.SMT becomes \cards/ADDR.SMT.
        QCOMPARE(ini.readString("File", "lastfile"), QByteArray("\\cards/ADDR.SMT"));

        // The next start takes the stored geometry.
        MainWindow again;
        // The window has not been shown, so the stored size must have been applied during
        // construction.
        QCOMPARE(again.size(), QSize(640, 480));
    }

    void maximisedWindowKeepsItsNormalGeometry()
    {
        writeSettings("[Screen]\r\nfull=0\r\ntop=20\r\nleft=30\r\nwidth=600\r\nheight=400\r\n[close]\r\n확인=0\r\n");
        {
            MainWindow w;
            w.showMaximized();
            QVERIFY(w.isMaximized());
            // Called directly to write the settings while the window is still maximised.
            w.FormClose();
        }
        IniFile ini(settings::filePath());
        // The maximised state goes into its own key, while left and width keep the values of the
        // normal window, 30 and 600. Storing the maximised rectangle would leave nothing to go
        // back to.
        QCOMPARE(ini.readInteger("Screen", "full", -1), 1);
        QCOMPARE(ini.readInteger("Screen", "left", -1), 30);
        QCOMPARE(ini.readInteger("Screen", "width", -1), 600);
        MainWindow again;
        QVERIFY(again.windowState() & Qt::WindowMaximized);
    }

    void lastFileIsRelativeOnlyInsideTheProgramFolder_data()
    {
        QTest::addColumn<QString>("curFile");  // below the temporary root
        QTest::addColumn<QString>("expected"); // "@" stands for the temporary root
        QTest::newRow("inside") << "prog/cards/A.SMT" << "\\cards/A.SMT";
        QTest::newRow("directly inside") << "prog/A.SMT" << "\\A.SMT";
        // Guards against a plain text prefix test: "prog-old" starts with "prog", and cutting that
        // off would leave "-old/A.SMT", which names no file. The path has to be stored whole.
        QTest::newRow("sibling with the same prefix") << "prog-old/A.SMT" << "@/prog-old/A.SMT";
        QTest::newRow("sibling, longer name") << "program/A.SMT" << "@/program/A.SMT";
        QTest::newRow("outside") << "other/A.SMT" << "@/other/A.SMT";
        QTest::newRow("none") << "" << "";
    }

    void lastFileIsRelativeOnlyInsideTheProgramFolder()
    {
        QFETCH(QString, curFile);
        QFETCH(QString, expected);
        const QString prog = dir.path() + QStringLiteral("/prog");
        QDir().mkpath(prog);
        // The program folder is put one level below the temporary root, so that siblings and
        // outside folders can exist next to it. The settings are written after this, with the new
        // folder in place.
        paths::setProgramDir(prog);
        writeSettings("[close]\r\n확인=0\r\n");
        // The temporary root has a different name in each run, so the rows use a placeholder that
        // is filled in here.
        expected.replace(QLatin1Char('@'), dir.path());
        {
            MainWindow w;
            if (!curFile.isEmpty())
                openCardFileAt(w, dir.path() + QLatin1Char('/') + curFile);
            w.FormClose();
        }
        IniFile ini(settings::filePath());
        QCOMPARE(ini.readText(QStringLiteral("File"), QStringLiteral("lastfile")), expected);
    }

    void firstTimeWorkReopensTheLastFile_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("reopened");
        QTest::newRow("relative") << "\\cards/ADDR.SMT" << true;
        QTest::newRow("absolute") << "@/cards/ADDR.SMT" << true;
        // The stored name differs from the file on disk in case only, and the path handed to
        // OpenCardFile must be the one with the real spelling, ADDR.SMT.
        QTest::newRow("other case") << "\\cards/addr.smt" << true;
        QTest::newRow("missing") << "\\cards/GONE.SMT" << false;
        QTest::newRow("windows path") << "C:\\P\\ADDR.SMT" << false;
    }

    void firstTimeWorkReopensTheLastFile()
    {
        QFETCH(QString, stored);
        QFETCH(bool, reopened);
        QDir().mkpath(dir.path() + QStringLiteral("/cards"));
        // An empty file will do, because TestWindow records the path and never reads the file.
        QFile f(dir.path() + QStringLiteral("/cards/ADDR.SMT"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        stored.replace(QLatin1Char('@'), dir.path());
        IniFile ini(settings::filePath());
        ini.writeText(QStringLiteral("File"), QStringLiteral("lastfile"), stored);
        // A modem setting of 0 keeps dialing off, which the last check of this test relies on.
        ini.writeInteger(settings::name(QStringLiteral("일반")), settings::name(QStringLiteral("모뎀")), 0);
        QVERIFY(ini.save());

        TestWindow w;
        w.show();
        // Showing the window starts the timer; the reopening happens when it fires, so opened may
        // be looked at only after the timer has stopped.
        QVERIFY(inner(w).firsttime->isActive());
        QTRY_VERIFY(!inner(w).firsttime->isActive());
        if (reopened)
            QCOMPARE(w.opened, QStringList{dir.path() + QStringLiteral("/cards/ADDR.SMT")});
        else
            QVERIFY(w.opened.isEmpty());
        QCOMPARE(w.uiState(), UiState::Closed); // nothing opened a table
        QVERIFY(!inner(w).Dialer1.canGo);
    }

    void pendingEditThatCannotBeSavedKeepsTheWindowOpen()
    {
        // With the exit confirmation off, the question about the pending edit is the one dialog
        // that close() brings up.
        writeSettings("[close]\r\n확인=0\r\n");
        TestWindow w;
        w.show();
        w.session().setMode(cardfile::EditMode::Adding);

        // "예" asks for a save, which fails here because saveResult is still false. The window must
        // then refuse to close and keep the edit.
        clickInNextModal(QStringLiteral("예"));
        QVERIFY(!w.close());
        QCOMPARE(w.saveCalls, 1);
        QCOMPARE(w.session().mode(), cardfile::EditMode::Adding);
        QVERIFY(w.isVisible());

        // Cancelling refuses the close without trying to save, so saveCalls stays at 1 and the
        // successful save further down makes it 2.
        clickInNextModal(QStringLiteral("취소"));
        QVERIFY(!w.close());
        QCOMPARE(w.session().mode(), cardfile::EditMode::Adding);
        QVERIFY(!settingsBytes().contains("Screen")); // nothing was written

        // Saved: the window closes.
        w.saveResult = true;
        clickInNextModal(QStringLiteral("예"));
        QVERIFY(w.close());
        QCOMPARE(w.saveCalls, 2);
    }

    void discardingThePendingEditGoesOnToTheConfirmation()
    {
        TestWindow w;
        w.show();
        w.session().setMode(cardfile::EditMode::Editing);
        clickInNextModal(QStringLiteral("아니오"));
        // Two dialogs follow each other within one close(). The second answer is set up 300 ms
        // later, from inside the modal event loop, so that it does not meet the first question,
        // which has no such button to press.
        QTimer::singleShot(300, [] { clickInNextModal(QStringLiteral("종료 안 함")); });
        QVERIFY(!w.close());
        QCOMPARE(w.saveCalls, 0);
        // The edit is given up as soon as "아니오" is chosen, and it does not come back when the user
        // then decides to keep the program running.
        QVERIFY(!w.editPending()); // the edit was discarded
    }

    void settingsAreRefusedWhileAnEditIsPending()
    {
        MainWindow w;
        Tfmconfig config(w.programSettings());
        w.setStartupWindows(&config, nullptr);
        w.show();
        w.session().setMode(cardfile::EditMode::Adding);
        QString text;
        onNextModal([&text](QWidget *m) {
            auto *box = qobject_cast<QMessageBox *>(m);
            QVERIFY(box);
            text = box->text();
            box->accept();
        });
        w.N15Click();
        QCOMPARE(text, QStringLiteral("데이타 수정/추가 중입니다."));
        // Besides the message, the dialog itself must not have come up.
        QVERIFY(!config.isVisible());

        w.session().setMode(cardfile::EditMode::Browsing);
        // With the edit over, the next modal window has to be the settings dialog itself; closing
        // it lets N15Click() return.
        onNextModal([&config](QWidget *m) { QCOMPARE(m, static_cast<QWidget *>(&config)); m->close(); });
        w.N15Click();
    }

    void savedSamplesReachTheMainWindow()
    {
        MainWindow w;
        Tfmconfig config(w.programSettings());
        w.setStartupWindows(&config, nullptr);
        // No card file is open, so the test puts a field into the input panel itself. The panel
        // owns it as its parent.
        auto *field = new TEnterEdit(inner(w).ui->panpanContents);
        IniFile ini(settings::filePath());
        // The red part is in the lowest byte: $0000FFFF has red FF, green FF and blue 00, which is
        // the QColor(255, 255, 0) expected below.
        ini.writeString(settings::name(QStringLiteral("글꼴")), settings::name(QStringLiteral("일반바탕")), "$0000FFFF");
        ini.writeString(settings::name(QStringLiteral("글꼴")), settings::name(QStringLiteral("List크기")), "14");
        QVERIFY(ini.save());
        // The order matters. load() takes the file's new values into the shared settings,
        // LoadSettings() fills the dialog from them, and the save handler then applies what the
        // dialog holds. Without the first two steps the dialog would save its old values.
        w.programSettings().load();
        config.LoadSettings();
        config.SpeedButton5Click();
        QCOMPARE(field->Color(), QColor(255, 255, 0));
        QCOMPARE(inner(w).ui->DBGrid1->font().pointSize(), 14);
    }

    // A new input font in 환경설정 lays the open card file's screen out again:
    // labels and fields grow with it.
    void savedInputFontRebuildsTheScreen()
    {
        MainWindow w;
        Tfmconfig config(w.programSettings());
        w.setStartupWindows(&config, nullptr);
        w.show();
        openCardFileAt(w, dir.filePath("cards/F.SMT"));
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        // Keeps the number and not the widget, because laying the screen out again may replace the
        // field edits.
        const int before = inner(w).Screen->FieldEdits[1]->height();
        IniFile ini(settings::filePath());
        ini.writeString(settings::name(QStringLiteral("글꼴")), settings::name(QStringLiteral("일반크기")), "16");
        QVERIFY(ini.save());
        w.programSettings().load();
        config.LoadSettings();
        config.SpeedButton5Click();
        // The screen is laid out again during the save or soon after it, so the test waits for
        // Browsing before it looks at the fields.
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        // Measured with the panel's font after the change, so the labels are checked against the
        // room that their text needs at 16 points.
        const QFontMetrics fm(inner(w).ui->panpanContents->font());
        QCOMPARE(inner(w).ui->panpanContents->font().pointSize(), 16);
        QVERIFY(inner(w).Screen->FieldEdits[1]->height() > before);
        QVERIFY(inner(w).Screen->FieldLabels[1]->height() >= fm.height());
        QVERIFY(inner(w).Screen->FieldLabels[1]->width() >= fm.horizontalAdvance(inner(w).Screen->FieldLabels[1]->text()));
    }

    // With both backup questions switched off, a start that reopens a card
    // file reminds the user once to switch one of them on.
    void backupReminderWhenBothQuestionsAreOff()
    {
        const QString smt = dir.filePath("cards/B.SMT");
        {
            // This window exists just to make the card file, and is gone before the window under
            // test opens the same file.
            MainWindow maker;
            openCardFileAt(maker, smt);
        }
        IniFile ini(settings::filePath());
        ini.writeText(QStringLiteral("File"), QStringLiteral("lastfile"), smt);
        const QByteArray general = settings::name(QStringLiteral("일반"));
        ini.writeInteger(general, settings::name(QStringLiteral("백업1")), 0);
        ini.writeInteger(general, settings::name(QStringLiteral("백업2")), 0);
        ini.writeInteger(general, settings::name(QStringLiteral("모뎀")), 0);
        QVERIFY(ini.save());
        MainWindow w;
        Tfmconfig config(w.programSettings());
        // Makes sure that both switches were really read as off; otherwise the test could not tell
        // why a reminder did or did not come.
        QVERIFY(!w.programSettings().backupOnOpen() && !w.programSettings().backupOnClose());
        w.setStartupWindows(&config, nullptr);
        QStringList shown;
        QTimer watch;
        watch.setInterval(5);
        // Looks for a modal window every 5 ms, which also works while a dialog's own event loop is
        // running. It closes whatever it finds and notes the text of message boxes, so repeated
        // reminders would be counted.
        connect(&watch, &QTimer::timeout, [&shown] {
            if (QWidget *m = QApplication::activeModalWidget()) {
                if (auto *box = qobject_cast<QMessageBox *>(m))
                    shown << box->text();
                m->close();
            }
        });
        watch.start();
        w.show();
        QTRY_VERIFY(w.tableOpen());
        // Waits on after the table is open, so that a late or second box would still be seen
        // before the count is checked.
        QTest::qWait(300);
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].contains(QStringLiteral("백업저장여부를 묻지 않도록")));
    }

    void modemSettingSwitchesDialing()
    {
        MainWindow w;
        w.ApplyModemSetting(0);
        QVERIFY(!inner(w).Dialer1.canGo);
        // The setting counts ports from 1 and the dialer from 0, so 4 gives port 3.
        w.ApplyModemSetting(4);
        QVERIFY(inner(w).Dialer1.canGo);
        QCOMPARE(inner(w).Dialer1.port, 3);
        w.ApplyModemSetting(9); // on, port unchanged
        QVERIFY(inner(w).Dialer1.canGo);
        QCOMPARE(inner(w).Dialer1.port, 3);
    }

    void modemProbeWritesNothingToDevicesThatAreNotModems()
    {
        // A pseudo-terminal has no modem lines: it is no modem, and it must
        // not receive a byte from the probe.
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
        const QString slave = QString::fromLocal8Bit(ptsname(master));
        // Keeps the slave side open for the whole test. Once its last user had closed it, a read
        // from the master could report an I/O error instead of the plain "no data" expected below.
        const int held = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        ModemProbe probe;
        QSignalSpy spy(&probe, &ModemProbe::finished);
        // Three ports that must not count as modems: a path that does not exist, a terminal
        // without modem lines, and a device that is no terminal.
        probe.start({dir.path() + QStringLiteral("/no-such-port"), slave, QStringLiteral("/dev/null")});
        QVERIFY(probe.running());
        probe.start(); // a second start while probing is ignored
        QVERIFY(spy.wait(2000));
        // One signal for two calls of start() shows that the second began no probe of its own; the
        // result 0 means that no modem was found.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 0);
        QVERIFY(!probe.running());
        char buf[16];
        // The master was opened non-blocking, so with nothing to read the call returns -1 at once
        // with EAGAIN. A single byte written by the probe would make it return a positive count.
        QCOMPARE(::read(master, buf, sizeof buf), ssize_t(-1));
        QCOMPARE(errno, EAGAIN);
        ::close(held);
        ::close(master);
    }

    void onlyWebAddressesAreOpened_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("ok");
        QTest::newRow("http") << "http://example.com/ordalin" << true;
        QTest::newRow("https") << "https://example.com" << true;
        // The scheme is compared without regard to case.
        QTest::newRow("upper case scheme") << "HTTPS://example.com" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("program") << "/usr/bin/xterm" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://example.com" << false;
        // The right scheme is not enough; an address without a host is refused.
        QTest::newRow("no host") << "http://" << false;
        QTest::newRow("empty") << "" << false;
    }

    void onlyWebAddressesAreOpened()
    {
        QFETCH(QString, address);
        QFETCH(bool, ok);
        QCOMPARE(Tfmordalin::isWebAddress(address), ok);
    }

    void rulerCommandTogglesAndRemembers()
    {
        MainWindow w;
        w.show();
        // A child widget counts as visible only when its window is shown, so show() has to come
        // before this check, here and for the second window.
        QVERIFY(inner(w).MemoEditor->Ruler->isVisible());
        w.rulerbtnClick();
        QVERIFY(!inner(w).MemoEditor->Ruler->isVisible());
        // The choice is stored by the command itself; the window has not been closed at this
        // point.
        QCOMPARE(IniFile(settings::filePath()).readString("Screen", "ruler"), QByteArray("0"));
        MainWindow again;
        again.show();
        QVERIFY(!inner(again).MemoEditor->Ruler->isVisible());
    }

    void helpOpensThePageOfTheWindow()
    {
        for (int context : {10, 1400, 1500, 2000, 6000})
            QVERIFY2(!helpPage(context).isEmpty(), qPrintable(QString::number(context)));
        // An unknown context gives an empty page name, and showHelp() then falls back to the
        // contents page, as checked below.
        QVERIFY(helpPage(4242).isEmpty());
        MainWindow w;
        w.N17Click();
        QVERIFY(helpWindow());
        QCOMPARE(helpWindow()->currentContext(), 10);
        QVERIFY(helpWindow()->browser()->toPlainText().contains(QStringLiteral("주 화면")));
        showHelp(4242); // no page: the contents page
        QVERIFY(helpWindow()->browser()->toPlainText().contains(QStringLiteral("오르달리 도움말")));
        // Takes the help window away again, so that it does not live on into later tests.
        quitHelp();
        QVERIFY(!helpWindow());
    }

    void inputBoxLimitsAndRestores()
    {
        Tfminput box;
        // A mark to recognise afterwards: Ask() borrows the label for its question and must put
        // the old text back.
        box.ui->Label1->setText(QStringLiteral("원래"));
        onNextModal([](QWidget *m) {
            auto *b = qobject_cast<Tfminput *>(m);
            QVERIFY(b);
            QVERIFY(b->ui->Edit1->text().isEmpty());
            QCOMPARE(b->ui->Label1->text(), QStringLiteral("설명을 입력하십시오"));
            // Each event carries one Hangul syllable as its text, with no key code, so the edit's
            // own length check sees the syllables one by one.
            for (QChar c : QStringLiteral("가나다라")) {
                QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(b->ui->Edit1, &key);
            }
            QTest::keyClick(b->ui->Edit1, Qt::Key_Return);
        });
        QString text;
        // The limit counts CP949 bytes, two for a Hangul syllable: three syllables fill the 6
        // bytes, and the fourth would need 8 and is turned away.
        QVERIFY(box.Ask(QStringLiteral("설명을 입력하십시오"), 6, &text));
        QCOMPARE(text, QStringLiteral("가나다"));
        // The limit is lifted after the question, so the box can be used again without the old
        // one.
        QCOMPARE(box.ui->Edit1->MaxLength(), 0);
        QCOMPARE(box.ui->Label1->text(), QStringLiteral("원래"));

        clickInNextModal(QStringLiteral("취소"));
        // Cancelling makes Ask() return false, so callers must check the result before they use
        // the text.
        QVERIFY(!box.Ask(QStringLiteral("암호"), 10, &text));
    }
};

// Makes the QApplication that the widgets need and runs the test slots. The test class is declared
// in this source file, so its generated moc code has to be included here, after the class.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_qtest.moc"
