// The input-method mode that each box of the windows asks for as the user
// enters it: Korean for the boxes of Korean text (descriptions, Korean field
// names, search words, layout names and titles), Latin for engine names,
// file names, numbers and passwords. In the field grids the mode follows
// the column the user enters.
#include "cardfile/config/Uconfig.h"
#include "cardfile/designer/Ukorname.h"
#include "cardfile/memo/Umemo.h"
#include "cardfile/memo/Uole.h"
#include "cardfile/maintenance/Upasswd.h"
#include "cardfile/open/Ucrypt2.h"
#include "cardfile/search/Ufcopy.h"
#include "cardfile/search/Ufind.h"
#include "cardfile/search/Ufindmemo.h"
#include "cardfile/structure/Ucreate.h"
#include "cardfile/structure/Urestr.h"
#include "components/grid/moxgrid.h"
#include "platform/inputmode.h"
#include "platform/paths.h"
#include "printing/designer/umkprt.h"
#include "printing/report/layoutprint.h"

#include "../cardfile/windows/mainwindow_fixture.h"
#include "../cardfile/windows/modal.h"
#include "../printing/report/report_fixture.h"

#include "ui_Tfmfcopy.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QColorDialog>
#include <QComboBox>
#include <QTextEdit>
#include <QToolButton>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QStackedWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <tuple>

using ui::InputMode;

// Puts real windows and dialogs on screen, moves the keyboard focus through them and checks which
// input mode gets requested. initTestCase routes the requests into the list asked, and the tests
// clear or seed that list just before a focus change and read it just after. The session, the main
// window and the print object are built once, shared by the tests and torn down in reverse order.
// Checks inside a dialog are queued before the call that opens it, because that call may not
// return until the dialog closes.
class InputModesTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    // Declared before the session, so the folder is removed only after the session that opened a
    // file in it is destroyed.
    QTemporaryDir cards;
    std::unique_ptr<cardfile::CardFile> session;
    std::unique_ptr<Tfmordalin> main;
    std::unique_ptr<report::LayoutPrint> print;
    QPrinter printer{QPrinter::HighResolution};
    // The modes requested since the last clear, oldest first.
    QList<InputMode> asked;

    // One row of the table in eachBoxAsksForItsMode. make returns a new window that the caller
    // owns; name serves only the failure messages.
    struct Window {
        const char *name;
        std::function<QWidget *()> make;
        QList<QPair<const char *, InputMode>> boxes;                 // box name, its mode
        const char *grid = nullptr;                                  // a grid of the window
        QList<QPair<int, InputMode>> columns = {};                   // entered in this order
    };

    // Shows the page of w that holds c.
    static void showPageOf(QWidget *w, QWidget *c)
    {
        // Climbs from c up to w and brings forward each stacked page on the way, so nested stacks
        // work too. A control on a hidden page could not take the focus. A control outside any
        // stack changes nothing.
        for (QWidget *p = c; p && p != w; p = p->parentWidget())
            if (auto *pages = qobject_cast<QStackedWidget *>(p->parentWidget()))
                pages->setCurrentWidget(p);
    }

private slots:
    void initTestCase()
    {
        paths::setProgramDir(home.path());
        const QString path = makeCardFile(cards.path(), 3);
        QVERIFY(!path.isEmpty());
        session = std::make_unique<cardfile::CardFile>();
        main = std::make_unique<Tfmordalin>(*session);
        QVERIFY(main->OpenCardFile(path));
        print = std::make_unique<report::LayoutPrint>(*session, printer);
        // Set after the main window has opened its file, so requests made during that start are
        // not recorded.
        ui::setInputModeRequest([this](InputMode m) { asked.append(m); });
        ui::installQtDialogBoxesLatin(*QCoreApplication::instance());
    }

    void cleanupTestCase()
    {
        // The hook captures this test object, so it is removed first: focus changes during the
        // teardown no longer reach asked, and the hook cannot outlive the object.
        ui::setInputModeRequest({});
        print.reset();
        // Emptied before closeCardFile so that closing runs no callback that could wait for an
        // answer.
        session->beforeClose = nullptr;
        main->closeCardFile();
        main.reset();
        session.reset();
    }

    void eachBoxAsksForItsMode()
    {
        cardfile::CardFile &s = *session;
        Tfmordalin *m = main.get();
        const InputMode K = InputMode::Korean, L = InputMode::Latin;
        const QList<Window> windows = {
            {"새 파일 만들기", [&s] { return new Tfmfcreate(&s); }, {{"Edit2", K}}, "Grid1",
             {{1, K}, {2, L}, {3, L}, {1, K}}},
            {"파일 재구성", [&s] { return new Tfmrestr(s); }, {{"Edit4", K}}, "Grid1", {{3, K}, {4, L}, {5, L}, {3, K}}},
            {"한글 필드명 지정", [&s, m] { return new Tfmkorname(s, m); }, {}, "kornamegrid", {{1, K}}},
            {"일반 필드 검색", [&s, m] { return new Tfmfind(s, m); }, {}, "fldgrid", {{1, K}}},
            {"메모 내용 검색", [&s, m] { return new Tfmfindmemo(s, inner(*m).MemoEditor, {}, m); }, {{"findEdit", K}}},
            {"파일로 복사하기", [&s] { return new Tfmfcopy(s, {1}, 0); }, {{"Edit2", K}, {"Edit1", L}}},
            {"인쇄 양식 만들기", [this, &s] { return new Tfmmkprt(s, print->store()); },
             {{"epname", K}, {"Etitle", K}, {"RxTM", L}, {"RxSD", L}}},
            {"암호", [] { return new Tfmpasswd(true); }, {{"Edit1", L}, {"Edit2", L}}},
            {"암호화된 파일", [] { return new Tfmcrypt2; }, {{"Edit1", L}}},
        };
        for (const Window &row : windows) {
            // The window is destroyed at the end of each round, also when a failed check returns
            // early. Those given the main window as parent are thus gone before it is.
            std::unique_ptr<QWidget> w(row.make());
            w->show();
            w->activateWindow();
            // Only the active window has the keyboard focus, so the hasFocus checks below depend
            // on this wait.
            QVERIFY(QTest::qWaitForWindowActive(w.get()));
            for (const auto &[name, mode] : row.boxes) {
                auto *box = w->findChild<QWidget *>(QLatin1String(name));
                QVERIFY2(box, name);
                showPageOf(w.get(), box);
                QCOMPARE(ui::inputModeOf(box), mode);
                // Takes the focus off the box first. A box that already has it would get no focus
                // event from setFocus, and asked would stay empty. The clear comes after this move
                // so that only requests from entering the box count.
                w->setFocus();
                asked.clear();
                box->setFocus(Qt::TabFocusReason);
                QVERIFY2(box->hasFocus(), name);
                QVERIFY2(!asked.isEmpty() && asked.first() == mode,
                         qPrintable(QString::fromUtf8(row.name) + QLatin1Char(' ') + QLatin1String(name)));
            }
            if (row.grid) {
                auto *grid = w->findChild<TMoxGrid *>(QLatin1String(row.grid));
                QVERIFY(grid);
                showPageOf(w.get(), grid);
                // As with the boxes, the focus is dropped first so that the grid really gains it.
                if (QWidget *f = QApplication::focusWidget())
                    f->clearFocus();
                asked.clear();
                grid->setFocus(Qt::TabFocusReason); // asks for the mode of the current column
                QVERIFY(grid->hasFocus() || grid->isAncestorOf(QApplication::focusWidget())); // or its editor
                // asked is not cleared between the focus and the first column, so a grid that
                // already stands on that column passes with the request made on focus.
                for (const auto &[col, mode] : row.columns) {
                    grid->setRow(1);
                    grid->setCol(col);
                    // Only the last request counts, as it is the one left in force. For columns 1,
                    // 2, 3, 1 of the first window the modes must be Korean, Latin, Latin, Korean;
                    // since asked is emptied after each step, going from 2 to 3 must ask for Latin
                    // again.
                    QVERIFY2(!asked.isEmpty() && asked.last() == mode,
                             qPrintable(QString::fromUtf8(row.name) + QStringLiteral(" column ") + QString::number(col)));
                    asked.clear();
                }
                // Another row of the same column keeps the user's own switch.
                asked.clear();
                // The loop left the grid on row 1, so this is a real move, with the column
                // unchanged.
                grid->setRow(2);
                QVERIFY(asked.isEmpty());
            }
            w->hide();
        }
    }

    // The memo and the font name of its tool bar take Korean text.
    void memoBoxesAskForKorean()
    {
        TMemoEditor *memo = inner(*main).MemoEditor;
        main->show();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main.get()));
        // The casts give both elements one type, which a braced list in a range-for needs.
        for (QWidget *box : {static_cast<QWidget *>(memo->RichEdit1), static_cast<QWidget *>(memo->fontname)}) {
            QCOMPARE(ui::inputModeOf(box), InputMode::Korean);
            main->setFocus();
            asked.clear();
            box->setFocus(Qt::MouseFocusReason);
            QVERIFY2(box->hasFocus(), qPrintable(box->objectName()));
            QVERIFY2(!asked.isEmpty() && asked.first() == InputMode::Korean, qPrintable(box->objectName()));
        }
        main->hide();
    }

    // Every file dialog's name box asks for the Latin mode as it takes the
    // focus, whatever mode the box before it left (a Korean box had the
    // focus). The print dialog's file box: print_engine_qtest.
    void fileNameBoxesAskForLatin()
    {
        cardfile::CardFile &s = *session;
        Tfmordalin *m = main.get();
        TMemoEditor *memo = inner(*m).MemoEditor;
        // These three windows are never shown; their buttons are clicked directly. They live on
        // the stack beyond the loop because the table's lambdas hold references to them.
        Tfmole ole(*memo, m);
        Tfmfcreate create(&s);
        Tfmfcopy copy(s, {1}, 2);
        const QDir out(cards.path());
        // Each entry has the name for messages, the call that opens the dialog and the object name
        // of its box. The last entry opens a file dialog from no window of the program, so the
        // mode cannot come from one of them.
        const QList<std::tuple<const char *, std::function<void()>, const char *>> dialogs = {
            {"파일열기", [m] { m->SpeedButton1Click(); }, "fileNameEdit"},
            {"메모 열기", [memo] { memo->OpenButtonClick(); }, "fileNameEdit"},
            {"메모 저장", [memo] { memo->SaveButtonClick(); }, "fileNameEdit"},
            {"그림 파일 열기", [&ole] { ole.SpeedButton1->click(); }, "fileNameEdit"},
            {"새 파일 이름", [&create] { clickChild(&create, "SpeedButton18"); }, "fileNameEdit"},
            {"기존 파일구조 복사", [&create] { clickChild(&create, "SpeedButton19"); }, "fileNameEdit"},
            {"저장될 파일명 지정", [&copy] { clickChild(&copy, "SpeedButton1"); }, "fileNameEdit"},
            {"어느 파일 대화상자든", [out] { QFileDialog::getSaveFileName(nullptr, QString(), out.path()); }, "fileNameEdit"},
        };
        for (const auto &[name, open, boxName] : dialogs) {
            bool shown = false;
            InputMode mode = InputMode::None;
            QList<InputMode> onFocus;
            // boxName is copied by name because a C++17 lambda cannot capture a structured
            // binding. If no dialog or no box turns up, shown stays false or mode stays None and
            // the checks below fail.
            answerDialog([&, boxName = boxName](QDialog *d) {
                shown = true;
                if (auto *box = d->findChild<QLineEdit *>(QLatin1String(boxName))) {
                    mode = ui::inputModeOf(box);
                    QApplication::setActiveWindow(d);
                    box->clearFocus();
                    // Seeding the list shows that the box asks for itself: a box that asks turns
                    // [Korean] into [Korean, Latin], while a silent one leaves a single entry and
                    // fails the size check.
                    asked = {InputMode::Korean}; // what the box before it asked for
                    box->setFocus(Qt::TabFocusReason);
                    // Copied before reject, since closing the dialog can move the focus and add
                    // requests.
                    onFocus = asked;
                }
                d->reject();
            });
            open();
            QVERIFY2(shown, name);
            QVERIFY2(mode == InputMode::Latin, name);
            QVERIFY2(onFocus.size() > 1 && onFocus.last() == InputMode::Latin, name);
        }
    }

    // The colour dialog's code box (#RRGGBB) takes Latin letters.
    void colourCodeBoxAsksForLatin()
    {
        Tfmconfig config(main->programSettings());
        InputMode mode = InputMode::None;
        QList<InputMode> onFocus;
        onNextModal([&](QWidget *w) {
            if (qobject_cast<QColorDialog *>(w)) {
                for (QLineEdit *box : w->findChildren<QLineEdit *>()) {
                    // The line edit inside a spin box has the spin box as its parent, which tells
                    // it from the code box.
                    if (box->parent()->inherits("QAbstractSpinBox"))
                        continue; // the number boxes
                    mode = ui::inputModeOf(box);
                    QApplication::setActiveWindow(w);
                    box->clearFocus();
                    asked = {InputMode::Korean};
                    box->setFocus(Qt::TabFocusReason);
                    onFocus = asked;
                }
            }
            // Stands outside the test for the colour dialog so that any modal dialog is closed and
            // fontColorBtnClick can return; for another dialog mode stays None and the comparison
            // fails. The cast needs the modal window to be a QDialog.
            static_cast<QDialog *>(w)->reject();
        });
        config.fontColorBtnClick(2); // 메모 글자색
        QCOMPARE(mode, InputMode::Latin);
        QVERIFY(onFocus.size() > 1 && onFocus.last() == InputMode::Latin);
    }

    // 파일로 복사하기: a key typed into the file name box opens the file
    // choice and begins the name there; the keys typed before the choice
    // has the keyboard, which still come to the dialog, follow it.
    void typedFileNameArrivesWhole()
    {
        Tfmfcopy fm(*session, {1}, 2);
        fm.show();
        QApplication::setActiveWindow(&fm);
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        fm.ui->Edit1->setFocus();
        QTRY_VERIFY(fm.ui->Edit1->hasFocus());
        QString named;
        // Queued before the key press at the end, which opens the choice. The callback sends its
        // eight letters to the window fm, not to the choice, so the name must be "g" followed by
        // "hdrlfehd".
        answerDialog([&](QDialog *d) {
            for (const char c : QByteArray("hdrlfehd"))
                QTest::keyClick(fm.windowHandle(), c);
            auto *box = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            named = box ? box->text() : QString();
            QTest::keyClick(d->windowHandle(), Qt::Key_Return);
            // If Return did not close the choice, this does, so the test fails on a comparison
            // instead of hanging.
            if (d->isVisible())
                d->reject();
        });
        QTest::keyClick(fm.windowHandle(), 'g');
        QCOMPARE(named, QStringLiteral("ghdrlfehd"));
        // The name was typed without an extension; the target path must have .SMT added.
        QCOMPARE(QFileInfo(fm.targetPath()).fileName(), QStringLiteral("ghdrlfehd.SMT"));
        QCOMPARE(fm.ui->Edit1->text(), QDir::toNativeSeparators(fm.targetPath()));
    }

private:
    // Does nothing when no button has that name; the caller then sees that no dialog was shown.
    static void clickChild(QWidget *w, const char *name)
    {
        if (auto *b = w->findChild<QAbstractButton *>(QLatin1String(name)))
            b->click();
    }

    // Acts on the next file dialog, modal or not, once it is shown.
    static void answerDialog(std::function<void(QDialog *)> act, QDeadlineTimer deadline = QDeadlineTimer(60000))
    {
        // Returns at once and looks again every 10 ms. The timer also fires in the event loop of a
        // modal dialog, which is how act runs while the opening call is still waiting.
        QTimer::singleShot(10, [act, deadline] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) {
                    act(d);
                    // Leaves without another timer, so act runs once, and the widget list is not
                    // touched after act may have closed windows.
                    return;
                }
            // The same deadline is handed on, so the 60 seconds count from the first call and not
            // from each try. After that the polling ends without calling act.
            if (!deadline.hasExpired())
                answerDialog(act, deadline);
        });
    }
};

// Creates the application object and runs the private slots as tests, with initTestCase first and
// cleanupTestCase last.
QTEST_MAIN(InputModesTest)
#include "inputmodes_qtest.moc"
