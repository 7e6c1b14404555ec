// The main window's commands: which of them each interface state enables,
// named by their controls' object names, with the print commands handed over
// so that every command of the window exists.

#include "cardfile/config/settingsfile.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/print/printcommands.h"
#include "components/input/entedit.h"
#include "engine/table.h"
#include "mainwindow_fixture.h"
#include "platform/paths.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

struct NoPrint : cardfile::PrintCommands {
    void printMemo(QWidget *, const QTextDocument &, const QFont &) override {}
    void printRecord(QWidget *, const QList<cardfile::PrintField> &, const QTextDocument &) override {}
    void pageSetup(QWidget *) override {}
    void printerSetup(QWidget *) override {}
    void printThroughLayout(QWidget *, bool) override {}
};

// Keeps the text of what each print was given.
struct CapturePrint : NoPrint {
    QStringList memos, records;
    void printMemo(QWidget *, const QTextDocument &memo, const QFont &) override { memos << memo.toPlainText(); }
    void printRecord(QWidget *, const QList<cardfile::PrintField> &fields, const QTextDocument &memo) override
    {
        QStringList lines;
        for (const cardfile::PrintField &f : fields)
            lines << f.label + QStringLiteral(" : ") + f.value;
        records << lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + memo.toPlainText();
    }
};

// The name of a menu item: its own, or its submenu's.
QString itemName(const QAction *a)
{
    // An action that opens a submenu is listed under the submenu's object name, so the expected
    // lists name the menu and not the action that carries it.
    return a->menu() ? a->menu()->objectName() : a->objectName();
}

// What a state leaves enabled: the items of the main menus, the tool buttons
// of the two button rows and the panels that follow the state.
QStringList enabledControls(const Tfmordalin &w)
{
    // The walk goes one level deep: it lists the entries of each top menu, and a submenu counts as
    // one entry whatever it holds. It relies on the window having MainMenu1, both button rows and
    // all the panels named below.
    QStringList on;
    const auto *bar = w.findChild<QMenuBar *>(QStringLiteral("MainMenu1"));
    for (QAction *top : bar->actions())
        for (QAction *a : top->menu()->actions())
            if (!a->isSeparator() && a->isEnabled())
                on << itemName(a);
    // A widget whose parent is disabled reports itself as disabled too, so switching off a whole
    // row removes all of its buttons from the result.
    for (const char *row : {"Panel2Buttons", "Panel5"})
        for (QToolButton *b : w.findChild<QWidget *>(QLatin1String(row))->findChildren<QToolButton *>())
            if (b->isEnabled())
                on << b->objectName();
    for (const char *name : {"ToolBar", "TabSet1", "memoTabs", "Ruler", "DBGrid1", "RichEdit1"})
        if (w.findChild<QWidget *>(QLatin1String(name))->isEnabled())
            on << QLatin1String(name);
    // Sorting makes the comparison independent of menu and child order. Repeated names are kept,
    // so a name found twice would differ from an expected list that has it once.
    on.sort();
    return on;
}

// Works on its own copy, so a fetched list can be passed again on each turn of a loop.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// A small card file with a description (closing asks nothing), opened in w.
void openCardFile(Tfmordalin &w, const QString &smtPath)
{
    // The folder has to exist before the table is created in it. For cards/KEYS.SMT the helper
    // makes cards, then writes KEYS.DBF and KEYS.ODL there.
    QDir().mkpath(QFileInfo(smtPath).absolutePath());
    const QString dbf = paths::changeExt(smtPath, QStringLiteral(".DBF"));
    engine::Table::Create(QFile::encodeName(dbf).toStdString(), {{"NAME", 'C', 10, 0}, {"MEMO", 'M', 10, 0}});
    cardfile::Descriptor d(paths::changeExt(smtPath, QStringLiteral(".ODL")));
    d.setComment("test");
    // A QVERIFY that fails here returns from this helper alone; the calling test is marked as
    // failed but goes on with its next line.
    QVERIFY(d.save());
    QVERIFY(w.OpenCardFile(smtPath));
    // Events are processed until the session is browsing, so a caller starts from a session at
    // rest.
    QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
}

} // namespace

// QtTest calls init before each test function and before each data row, so the settings file is
// fresh every time. The temporary folder lives as long as the test object, which is why the tests
// that open card files use different names in it: KEYS, PRN and RTD.
class CommandsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        // The program directory is switched before the settings path is asked for, so the path is
        // taken with the temporary folder in force.
        paths::setProgramDir(dir.path());
        QFile f(settings::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Section and key are spelled as escaped bytes, so what lands in the file does not depend
        // on the encoding of this source.
        f.write("[\xc0\xcf\xb9\xdd]\r\n\xc8\xa8\xc6\xe4\xc0\xcc\xc1\xf6=https://example.org/\r\n"); // [일반] 홈페이지=
    }

    void stateTable_data()
    {
        // The state travels as an int and is cast back in the test, so UiState needs no
        // registration as a meta type.
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("enabled");
        // Normal and Input share these memo items and the memo panels below; the Closed and
        // Designer rows hold none of them.
        const QStringList memoMenu{"mnMemoSave", "mnMemoLoad", "mnMemoPreview", "mnMemoPreset", "mnSelectAll",
                                   "mnCopy",     "mnCut",      "mnPaste",       "mnBmp",        "mnWav",
                                   "mnObject",   "mnFont"};
        const QStringList memoPanels{"ToolBar", "memoTabs", "Ruler", "DBGrid1", "RichEdit1"};
        QTest::newRow("정상") << int(UiState::Normal)
                            << (memoMenu + memoPanels +
                                QStringList{"N2", "mnOpen", "N39", "mnImport", "N7", "N75", "N70", "N71", "mkBack",
                                            "reBack", "mnExit", "mnNewdb", "mnDeldb", "mnEditdb", "mnSavedb",
                                            "mnCanceldb", "mnRefresh", "N5", "mnCalendar", "mnZipcode", "N77",
                                            "mnfind", "mnFindnext", "mnsearch", "N35", "N66", "N27", "N30", "N74",
                                            "N32", "N33", "mnPreview", "mnPreset", "N55", "N15", "N54", "N13",
                                            "mnRuler", "About1", "N17", "N79", "SpeedButton2", "SpeedButton1",
                                            "SpeedButton3", "SpeedButton4", "kornamebtn", "rtdbtn", "SpeedButton6",
                                            "SpeedButton5", "newdbbtn", "editdbbtn", "deldbbtn", "btnGoto",
                                            "RxGIFAnimator1", "TabSet1"});
        // Compared with Normal, entering a record drops opening files, searching, new, edit and
        // delete, and TabSet1, while mnSavedb and mnCanceldb stay on.
        QTest::newRow("DB입력") << int(UiState::Input)
                              << (memoMenu + memoPanels +
                                  QStringList{"mnExit", "SpeedButton5", "SpeedButton6", "mnSavedb", "mnCanceldb", "N5",
                                              "mnCalendar", "mnZipcode", "N33", "mnPreview", "mnPreset", "N55", "N15",
                                              "N17", "About1", "RxGIFAnimator1"});
        QTest::newRow("파일닫힘") << int(UiState::Closed)
                              << QStringList{"N2",  "mnOpen", "mnExit",       "SpeedButton5", "N55",          "N15",
                                             "N17", "About1", "SpeedButton2", "SpeedButton1", "RxGIFAnimator1"};
        // N13 and rtdbtn are on here and in Normal, but in neither Input nor Closed. The controls
        // common to all four rows are mnExit, N15, N17, About1 and RxGIFAnimator1.
        QTest::newRow("RTD") << int(UiState::Designer)
                             << QStringList{"N13", "mnExit", "N15", "N17", "About1", "rtdbtn", "RxGIFAnimator1"};
    }

    // Each state enables exactly its own controls, whatever state came before.
    void stateTable()
    {
        QFETCH(int, state);
        QFETCH(QStringList, enabled);
        MainWindow w;
        NoPrint print;
        w.setPrintCommands(&print);
        // One window serves all four turns, so leftovers of earlier states would show. The Closed
        // row, for example, runs Normal, Closed, Input, Closed, Closed, Closed, Designer, Closed.
        // With four rows that covers all sixteen transitions, including each state to itself.
        for (UiState before : {UiState::Normal, UiState::Input, UiState::Closed, UiState::Designer}) {
            w.SetUIState(before);
            w.SetUIState(UiState(state));
            QCOMPARE(enabledControls(w), sorted(enabled));
            // Checked apart from the list, so it holds for mnRedo even at a menu depth that
            // enabledControls does not visit.
            QVERIFY(!w.findChild<QAction *>(QStringLiteral("mnRedo"))->isEnabled());
        }
    }

    // A command is on only in its states, only while it is there, and not
    // at all when it writes to a card file open read-only.
    void enabledFollowsStateAvailabilityAndAccess_data()
    {
        QTest::addColumn<int>("access");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("enabled");
        const int reads = int(Access::Reads), writes = int(Access::Writes);
        const int normal = int(UiState::Normal), input = int(UiState::Input);
        // The rows follow one rule: a control is enabled when the state is in its set, its
        // availability function returns true, and it is not a writing command under read-only
        // access. Just the first three conditions together with Writes and read-only turn an
        // otherwise enabled command off.
        QTest::newRow("reads, its state") << reads << true << normal << false << true;
        QTest::newRow("reads, its state, read-only") << reads << true << normal << true << true;
        QTest::newRow("writes, its state") << writes << true << normal << false << true;
        QTest::newRow("writes, its state, read-only") << writes << true << normal << true << false;
        QTest::newRow("writes, another state") << writes << true << input << false << false;
        QTest::newRow("not there") << reads << false << normal << false << false;
    }

    void enabledFollowsStateAvailabilityAndAccess()
    {
        QFETCH(int, access);
        QFETCH(bool, available);
        QFETCH(int, state);
        QFETCH(bool, readOnly);
        QFETCH(bool, enabled);
        QObject owner;
        // The two controls stand alone, outside any window, so nothing but the table decides
        // whether they are enabled.
        QAction item;
        QPushButton button;
        int runs = 0;
        CommandTable table(&owner);
        // The action is declared for Normal and Closed, the button for Normal alone. The rows use
        // Normal, which is in both sets, and Input, which is in neither, so one expected value
        // fits both controls. A row for Closed would need a value for each.
        table.declare({{&item, [&runs] { ++runs; }, UiState::Normal | UiState::Closed, Access(access),
                        [available] { return available; }},
                       {&button, [&runs] { ++runs; }, UiState::Normal, Access(access), [available] { return available; }}});
        table.apply(UiState(state), readOnly);
        QCOMPARE(item.isEnabled(), enabled);
        QCOMPARE(button.isEnabled(), enabled);
        // Qt ignores trigger() on a disabled action and click() on a disabled button, so the
        // counter stays at 0 when the table has switched them off.
        item.trigger();
        button.click();
        QCOMPARE(runs, enabled ? 2 : 0); // each declared control runs its handler once
        // The owner was passed to the table as an object but never declared, so it must not be
        // reported as one of its controls.
        QVERIFY(table.declares(&item) && table.declares(&button) && !table.declares(&owner));
    }

    // A disabled command's key (Alt+P while a record is entered) types nothing
    // into the field with the focus; other keys still type.
    void disabledCommandKeyIsNotTyped()
    {
        MainWindow w;
        NoPrint print;
        w.setPrintCommands(&print);
        w.show();
        // Focus and key events need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        openCardFile(w, dir.path() + QStringLiteral("/cards/KEYS.SMT"));
        w.newdbbtnClick();
        QCOMPARE(w.uiState(), UiState::Input);
        auto *n32 = w.findChild<QAction *>(QStringLiteral("N32"));
        // Both facts are preconditions of the key test: the command must be off and its key must
        // still be Alt+P, or the keystrokes below would prove nothing.
        QVERIFY(!n32->isEnabled());
        QCOMPARE(n32->shortcut(), QKeySequence(QStringLiteral("Alt+P")));
        TEnterEdit *field = inner(w).Screen->FieldEdits[1];
        field->setFocus();
        // The typed text goes from empty to "a", stays "a" through both Alt keys, and ends as
        // "ab". A leaking key would leave a p or an f in between, and the last key shows that the
        // field still takes typing.
        QTest::keyClick(field, Qt::Key_A);
        QTest::keyClick(field, Qt::Key_P, Qt::AltModifier);
        QTest::keyClick(field, Qt::Key_F, Qt::AltModifier); // 메모 내용 검색, off while entering
        QTest::keyClick(field, Qt::Key_B);
        QCOMPARE(field->text(), QStringLiteral("ab"));
        // Ends the entry before the window is destroyed.
        w.canceldbbtnClick();
    }

    // The memo prints print the memo shown, on the editor's page and on the
    // text viewer's alike, and are on in the same states on both.
    void memoPrintsPrintTheMemoShownOnEitherPage()
    {
        const QString smt = dir.path() + QStringLiteral("/cards/PRN.SMT");
        QDir().mkpath(QFileInfo(smt).absolutePath());
        const std::string dbf = QFile::encodeName(paths::changeExt(smt, QStringLiteral(".DBF"))).toStdString();
        // The file is built here and not by openCardFile, because this test needs records in the
        // table before the window opens it.
        engine::Table::Create(dbf, {{"NAME", 'C', 10, 0}, {"MEMO", 'M', 10, 0}});
        {
            // The inner block closes and destroys this table before the window opens the same
            // file.
            engine::Table t;
            t.Open(dbf);
            // The memos differ so that printing the wrong record is noticed. The second holds a CR
            // LF pair, which the prints must return as the single newline of plain text.
            for (const char *memo : {"first memo", "second memo\r\nline two"}) {
                t.Append();
                t.SetString("NAME", "n");
                t.SetBlob("MEMO", memo);
                t.Post();
            }
            t.Close();
        }
        cardfile::Descriptor d(paths::changeExt(smt, QStringLiteral(".ODL")));
        d.setComment("test");
        QVERIFY(d.save());
        MainWindow w;
        CapturePrint print;
        w.setPrintCommands(&print);
        QVERIFY(w.OpenCardFile(smt));
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QVERIFY(w.session().next());
        // The timer slot is called by hand, so the test need not wait for the timer to show the
        // second record.
        w.Timer1Timer();
        const QStringList items{"N33", "mnPreview", "mnPreset", "mnMemoPreview", "mnMemoPreset"};
        for (const int page : {0, 1}) {
            inner(w).TabSet1->setCurrentIndex(page);
            // Choosing a tab must also turn the memo editor's notebook to the page of the same
            // index.
            QCOMPARE(inner(w).MemoEditor->Notebook1->currentIndex(), page);
            QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
            for (const QString &name : items)
                QVERIFY2(w.findChild<QAction *>(name)->isEnabled(), qPrintable(name));
            // Emptied on each turn, so page 1 cannot pass on what page 0 printed.
            print.memos.clear();
            print.records.clear();
            // The menu item and the tool button together must yield exactly one memo and one
            // record; the checks leave open which of them produces which.
            w.findChild<QAction *>(QStringLiteral("mnPreview"))->trigger();
            w.findChild<QToolButton *>(QStringLiteral("SpeedButton6"))->click();
            QCOMPARE(print.memos, QStringList{QStringLiteral("second memo\nline two")});
            QCOMPARE(print.records.size(), 1);
            // CapturePrint puts the field lines before the memo, so comparing the end checks the
            // memo without fixing the field labels.
            QVERIFY2(print.records[0].endsWith(QStringLiteral("second memo\nline two")), qPrintable(print.records[0]));
        }
    }

    // The designer is one of the states: showing a record under it keeps it
    // on, and closing the card file ends it.
    void designerIsAState()
    {
        MainWindow w;
        w.show();
        // The panel's isVisible() can be true only while its window is shown.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        openCardFile(w, dir.path() + QStringLiteral("/cards/RTD.SMT"));
        QVERIFY(!w.designing());
        w.N13Click();
        QCOMPARE(w.uiState(), UiState::Designer);
        QVERIFY(w.designing());
        // Showing a record must not fall back to Normal, which is why mnNewdb, a command of
        // Normal, is looked at afterwards.
        w.Timer1Timer();
        QCOMPARE(w.uiState(), UiState::Designer);
        QVERIFY(!w.findChild<QAction *>(QStringLiteral("mnNewdb"))->isEnabled());
        auto *panel = w.findChild<QWidget *>(QStringLiteral("rtdPan"));
        QVERIFY(panel->isVisible());
        // Closing goes straight from Designer to Closed, without leaving the designer first, and
        // has to hide its panel as well.
        w.closeCardFile();
        QCOMPARE(w.uiState(), UiState::Closed);
        QVERIFY(!w.designing());
        QVERIFY(!panel->isVisible());
    }
};

// QTEST_MAIN supplies a main that creates the application object before the tests run. The moc
// file is included below it because the Q_OBJECT class is defined in this source.
QTEST_MAIN(CommandsTest)
#include "commands_qtest.moc"
