// The input-screen designer in the main window: its refusals, a drag that
// ends up in the descriptor and on the next open, the reset, and the Korean
// names dialog.

#include "folder_fixture.h"
#include "mainwindow_fixture.h"
#include "open_fixture.h"

#include "cardfile/config/settings.h"
#include "cardfile/config/settingsfile.h"
#include "cardfile/designer/Ukorname.h"
#include "cardfile/designer/Uscrnhow.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/memo/Umemo.h"
#include "cardfile/model/descriptor.h"
#include "components/designer/rtdesign.h"
#include "components/grid/moxgrid.h"
#include "components/input/entedit.h"
#include "platform/colours.h"
#include "platform/paths.h"

#include "ui_Tfmordalin.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QTest>

// Drives the real main window over a small address file that is written anew for each test.
// N13Click switches the input-screen designer on and, called again, off; switching off writes the
// layout to the descriptor, which the tests then read from disk or see in a reopened window. The
// Korean names dialog is worked both through the window and directly over a session. Calls that
// open a modal window block, so the callback or answer for it is always set up first.
class DesignerWindowTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    // Kept apart from the program folder, because init deletes every file in it.
    QTemporaryDir data;
    QString smt;

    // Brings a window to the state the tests start from. The wait for exposure comes first so that
    // the controls have their real geometry, and the mode is polled because it may settle only
    // after further events.
    void openIn(Tfmordalin &w)
    {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.OpenCardFile(smt));
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
    }
    // A new object on each call, so a test sees what is on disk at that moment and not what the
    // window holds in memory. Call it after the step that is meant to write.
    cardfile::Descriptor descriptor() const { return cardfile::Descriptor(data.filePath("ADDR.ODL")); }
    static TMoxGrid *kornameGrid(QWidget *dlg) { return dlg->findChild<TMoxGrid *>(QStringLiteral("kornamegrid")); }

private slots:
    void initTestCase() { paths::setProgramDir(home.path()); }
    void init()
    {
        // Clearing has to come before the address file is made, as it would delete that file too.
        clearSettingsAndFolder(data.path());
        smt = makeAddressFile(data.path());
    }

    void refusedWithoutFileAndDuringAnEdit()
    {
        MainWindow w;
        w.show();
        // The menu item is disabled here, but a direct call gets past that, so this tests the
        // refusal inside the command itself.
        w.N13Click();
        QVERIFY(!w.designing());
        QVERIFY(!inner(w).ui->N13->isEnabled());

        QVERIFY(w.OpenCardFile(smt));
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QVERIFY(inner(w).ui->N13->isEnabled());
        w.newdbbtnClick();
        QString text;
        answerNextMessage(&text);
        w.N13Click();
        QCOMPARE(text, QStringLiteral("데이타 수정/추가 중입니다."));
        QVERIFY(!w.designing());
    }

    void dragIsSnappedStoredAndReopened()
    {
        QPoint moved;
        int noteHeight = 0;
        {
            MainWindow w;
            openIn(w);
            // Fields are counted from 1: NAME is 1 and has a one-line edit, NOTE is 2 and has a
            // multi-line one, found in FieldMemos instead.
            TEnterEdit *name = inner(w).Screen->FieldEdits[1];
            const QPoint start = name->pos();
            w.N13Click();
            QVERIFY(w.designing());
            QCOMPARE(w.uiState(), UiState::Designer);
            QVERIFY(inner(w).ui->N13->isEnabled());
            QVERIFY(!inner(w).ui->newdbbtn->isEnabled());
            QVERIFY(inner(w).rtdPan->isVisible());
            // A QPointer turns null when its object is deleted, which is how the test later
            // notices that the help window has gone.
            QPointer<TfmScrnHow> how = w.findChild<TfmScrnHow *>();
            QVERIFY(how && how->isVisible());

            QTest::mousePress(name, Qt::LeftButton, {}, QPoint(10, 5));
            QTest::mouseMove(name, QPoint(13, 8));
            QTest::mouseMove(name, QPoint(16, 11));
            QTest::mouseRelease(name, Qt::LeftButton, {}, QPoint(16, 11));
            moved = start + QPoint(8, 8); // 6 pixels snap to 8 on the grid of 4
            QCOMPARE(name->pos(), moved);
            // While designing, a press picks the field up for moving and must not put the cursor
            // in it for typing.
            QVERIFY(!name->hasFocus());
            // A one-line field keeps the height of its font; its width changes.
            const QSize size = name->size();
            // The key goes to the window, not to the field, and acts on the field selected last.
            // One press changes the size by one pixel.
            QTest::keyClick(&w, Qt::Key_Down, Qt::ShiftModifier);
            QCOMPARE(name->size(), size);
            QTest::keyClick(&w, Qt::Key_Right, Qt::ShiftModifier);
            QCOMPARE(name->size(), size + QSize(1, 0));

            // A multi-line field made as low as the keys go still shows a line.
            QPlainTextEdit *note = inner(w).Screen->FieldMemos[2];
            // In a multi-line edit the viewport receives the mouse, so the click that selects the
            // field is sent there.
            QTest::mouseClick(note->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            for (int i = 0; i < 80; ++i)
                QTest::keyClick(&w, Qt::Key_Up, Qt::ShiftModifier);
            noteHeight = note->height();
            QVERIFY(noteHeight >= QFontMetrics(note->font()).lineSpacing());
            // Selects NAME again, so that the delete and cut keys below are aimed at it and not at
            // NOTE.
            QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(5, 5));

            // Fields are never deleted, neither by Ctrl+Delete nor by cutting.
            QTest::keyClick(&w, Qt::Key_Delete, Qt::ControlModifier);
            QTest::keyClick(&w, Qt::Key_X, Qt::ControlModifier);
            QCOMPARE(inner(w).Screen->FieldEdits[1], name);
            QVERIFY(name->isVisible());

            // Switching off is what stores the layout; the descriptor is therefore read only after
            // this call.
            w.N13Click();
            QVERIFY(!w.designing());
            QCOMPARE(w.uiState(), UiState::Normal);
            QVERIFY(!inner(w).rtdPan->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(!how, 3000); // the help window closes itself
            const cardfile::Descriptor d = descriptor();
            QCOMPARE(d.eLeft("NAME"), moved.x());
            QCOMPARE(d.eTop("NAME", 1), moved.y());
            QCOMPARE(d.eWidth("NAME", 0), name->width());
            QCOMPARE(d.eHeight("NOTE", 0), inner(w).Screen->FieldMemos[2]->height());
            QCOMPARE(d.lTop("NOTE", 2), inner(w).Screen->FieldLabels[2]->y());
            QVERIFY(d.hasScreenHeight() && d.hasScreenWidth());
        }
        // The first window was destroyed at the end of the block, so the positions seen now have
        // been read back from disk.
        MainWindow again;
        openIn(again);
        QCOMPARE(inner(again).Screen->FieldEdits[1]->pos(), moved);
        QCOMPARE(inner(again).Screen->FieldMemos[2]->height(), noteHeight); // what showed is what opens
    }

    void resetPutsEveryFieldWhereAFreshScreenHasIt()
    {
        MainWindow w;
        openIn(w);
        QList<QRect> fresh;
        // Two entries for each field, the control and then its label: fresh[0] and fresh[1] belong
        // to NAME, fresh[2] and fresh[3] to NOTE. The checks at the end rely on this order.
        for (int i = 1; i <= inner(w).Screen->FieldCount; ++i)
            fresh << inner(w).Screen->control(i)->geometry() << inner(w).Screen->FieldLabels[i]->geometry();
        w.N13Click();
        QPlainTextEdit *note = inner(w).Screen->FieldMemos[2];
        // Moves the field by 20 and 12 pixels and makes it 20 wider (40 - 20) and 28 higher (40 -
        // 12), so the reset has both position and size to restore.
        note->setGeometry(note->geometry().adjusted(20, 12, 40, 40));
        inner(w).Screen->FieldLabels[1]->move(100, 90);
        QString question;
        answerNextMessage(&question, QStringLiteral("예"));
        // While the designer is on, this command is the reset. It asks first, so the yes is queued
        // before the call.
        w.kornamebtnClick();
        QList<QRect> now;
        for (int i = 1; i <= inner(w).Screen->FieldCount; ++i)
            now << inner(w).Screen->control(i)->geometry() << inner(w).Screen->FieldLabels[i]->geometry();
        QCOMPARE(now, fresh);
        // The reset only moves the controls; switching off then has to store the fresh positions,
        // which the next two lines read from disk.
        w.N13Click();
        QCOMPARE(descriptor().eTop("NOTE", 2), fresh[2].y());
        QCOMPARE(descriptor().lLeft("NAME"), fresh[1].x());
        w.N13Click(); // the window goes with the designer on
    }

    void koreanNames()
    {
        MainWindow w;
        openIn(w);
        // An empty name is refused at its row and nothing is written.
        QString message;
        int row = 0;
        onNextModal([&](QWidget *dlg) {
            auto *k = qobject_cast<Tfmkorname *>(dlg);
            QVERIFY(k);
            TMoxGrid *grid = kornameGrid(k);
            // One heading row plus NAME and NOTE. Cells are addressed by column and then row:
            // column 0 holds the field name, column 1 the Korean name.
            QCOMPARE(grid->RowCount(), 3); // memo fields are not listed
            QCOMPARE(grid->CellStr(0, 1), QStringLiteral("NAME"));
            QCOMPARE(grid->CellStr(1, 1), QStringLiteral("이름"));
            grid->setCellStr(1, 1, QStringLiteral("성명"));
            // Row 1 now has a valid new name and row 2 an empty one. Applying must refuse both
            // together, so NAME keeps its old name on disk as well.
            grid->setCellStr(1, 2, QString());
            answerNextMessage(&message);
            k->SpeedButton1Click();
            // The dialog is still open after the refusal, with the grid on the offending row. It
            // is read before the next call closes the dialog.
            row = grid->Row();
            k->SpeedButton2Click();
        });
        w.N54Click();
        QCOMPARE(message, QStringLiteral("필드이름을 입력하지 않은 필드가 있습니다."));
        QCOMPARE(row, 2);
        QCOMPARE(descriptor().korname("NAME"), codec::toCp949(QStringLiteral("이름")));
        QCOMPARE(inner(w).Screen->FieldLabels[1]->text(), QStringLiteral("이름"));

        onNextModal([&](QWidget *dlg) {
            auto *k = qobject_cast<Tfmkorname *>(dlg);
            kornameGrid(k)->setCellStr(1, 1, QStringLiteral("성명"));
            k->SpeedButton1Click();
        });
        w.N54Click();
        // An accepted name shows in three places without the file being opened again: the
        // descriptor, the label on the input screen and the heading of the record grid.
        QCOMPARE(descriptor().korname("NAME"), codec::toCp949(QStringLiteral("성명")));
        QCOMPARE(inner(w).Screen->FieldLabels[1]->text(), QStringLiteral("성명"));
        QCOMPARE(inner(w).ui->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("성명"));
    }

    // The button row's 가 does what its tip says, 한글 필드이름 수정, and is
    // off while designing, where the panel's 모두 기본위치로 is the reset.
    void koreanNamesButtonOpensTheNamesInEveryState()
    {
        MainWindow w;
        QToolButton *button = inner(w).ui->kornamebtn;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!button->isEnabled()); // no card file
        openIn(w);
        QCOMPARE(button->toolTip(), QStringLiteral("한글 필드이름 수정"));
        QVERIFY(button->isEnabled());
        bool opened = false;
        // Notes which dialog came up and rejects it so that click can return. If none comes up,
        // opened stays false.
        onNextModal([&opened](QWidget *dlg) {
            opened = qobject_cast<Tfmkorname *>(dlg) != nullptr;
            static_cast<QDialog *>(dlg)->reject();
        });
        button->click();
        QVERIFY(opened);
        w.N13Click();
        QVERIFY(!button->isEnabled());
        QVERIFY(inner(w).rtdPan->findChild<QPushButton *>(QStringLiteral("rtdResetbtn"))->isEnabled());
        w.N13Click();
        QVERIFY(button->isEnabled());
        w.newdbbtnClick();
        QCOMPARE(w.session().mode(), cardfile::EditMode::Adding);
        QVERIFY(!button->isEnabled());
        // Ends the add, so that the window does not close in the middle of an edit.
        w.canceldbbtnClick();
    }

    // The input font's colour is that of the labels and of the typed text,
    // on the screen shown and on the next card file's.
    void inputScreenTakesTheInputFontColour()
    {
        MainWindow w;
        openIn(w);
        settings::FontSamples samples = w.programSettings().samples();
        // Sample 0 is the input font and sample 1 the memo font. The set is a copy: a change takes
        // effect only when the whole set is handed back through setSamples.
        samples[0].color = colours::fromQColor(QColor(Qt::red));
        w.programSettings().setSamples(samples);
        // The first pass checks the screen that was open when the colour changed, the second the
        // one built by the OpenCardFile at the end of the first.
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(inner(w).Screen->FieldLabels[1]->palette().color(QPalette::WindowText), QColor(Qt::red));
            QCOMPARE(inner(w).Screen->FieldEdits[1]->palette().color(QPalette::Text), QColor(Qt::red));
            QCOMPARE(inner(w).Screen->FieldMemos[2]->palette().color(QPalette::Text), QColor(Qt::red));
            QVERIFY(w.OpenCardFile(smt));
            QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        }
    }

    // The memo font's colour and size reach the memo on screen as soon as
    // they are saved, not at the next move to another record.
    void memoOnScreenTakesTheMemoFontAtOnce()
    {
        MainWindow w;
        openIn(w);
        QTextEdit *memo = inner(w).MemoEditor->RichEdit1;
        // Showing the new font must not move to another record, so the number is kept for
        // comparison.
        const int record = w.session().recNo();
        settings::FontSamples samples = w.programSettings().samples();
        samples[1].color = colours::fromQColor(QColor(Qt::red));
        samples[1].size = 15;
        w.programSettings().setSamples(samples);
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QCOMPARE(int(w.session().recNo()), record);
        QTextCursor c(memo->document());
        // A cursor reports the format of the character before it, so position 1 gives that of the
        // memo's first character.
        c.setPosition(1);
        // The colour is how the memo is shown, not a format of its text.
        QCOMPARE(memo->palette().color(QPalette::Text), QColor(Qt::red));
        QVERIFY(!c.charFormat().hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(c.charFormat().font().pointSize(), 15);
    }

    // With a hundred fields the grid has a vertical scroll bar; editing a
    // name still shows 영문명 beside it.
    void koreanNamesOfManyFieldsKeepBothColumnsInView()
    {
        std::vector<engine::FieldDef> fields;
        for (int i = 0; i < 100; ++i)
            fields.push_back({"FIELD" + std::to_string(i), 'C', 10, 0});
        fields.push_back({"MEMO", 'M', 10, 0});
        engine::Table::Create(fsName(data.filePath("WIDE.DBF")), fields);
        cardfile::CardFile session;
        QCOMPARE(session.open(data.filePath("WIDE.SMT")), cardfile::CardFile::OpenResult::Opened);
        Tfmkorname dlg(session, nullptr);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        TMoxGrid *grid = kornameGrid(&dlg);
        QVERIFY(grid->verticalScrollBar()->isVisible());
        // The first, a middle and the last row: bringing the later ones into view makes the grid
        // scroll, which must not push the name column out sideways.
        for (int row : {1, 50, 100}) {
            grid->setRow(row);
            grid->setCol(1);
            grid->ShowEditor();
            // Lets any scrolling and layout caused by the editor happen before the columns are
            // checked.
            QApplication::processEvents();
            QVERIFY(grid->EditorMode());
            QCOMPARE(grid->LeftCol(), 0);
            QCOMPARE(grid->VisibleColCount(), 2);
            // Row 0 is the heading and the fields count from 0, so row 1 shows FIELD0 and row 100
            // shows FIELD99.
            QCOMPARE(grid->CellStr(0, row), QStringLiteral("FIELD%1").arg(row - 1));
            grid->HideEditor();
        }
    }

    // From the keyboard: Return in the grid edits the name; Tab reaches 적용,
    // and Return there applies as a click does.
    void koreanNamesAppliedFromTheKeyboard()
    {
        engine::Table::Create(fsName(data.filePath("KEYS.DBF")), {{"NAME", 'C', 10, 0}, {"MEMO", 'M', 10, 0}});
        cardfile::CardFile session;
        QCOMPARE(session.open(data.filePath("KEYS.SMT")), cardfile::CardFile::OpenResult::Opened);
        Tfmkorname dlg(session, nullptr);
        dlg.show();
        // Being exposed is not enough here: keyboard focus needs the active window.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        TMoxGrid *grid = kornameGrid(&dlg);
        QTRY_VERIFY(grid->hasFocus());
        QTest::keyClick(grid, Qt::Key_Return);
        QVERIFY(grid->EditorMode());
        // The editor is a widget of its own inside the grid, so the keys go to whatever has the
        // focus.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        // This Return ends the editing only. It must not reach the dialog as well and apply or
        // close it, which the next two checks confirm.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!grid->EditorMode());
        QVERIFY(dlg.isVisible());
        QTest::keyClick(grid, Qt::Key_Tab);
        auto *apply = dlg.findChild<QPushButton *>(QStringLiteral("SpeedButton1"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(apply));
        QTest::keyClick(apply, Qt::Key_Return);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // The session already open has the new label too; it does not have to be reopened.
        QCOMPARE(session.textFields().first().label, QByteArray("abc"));
    }
};

// The test class is declared in a source file, so the code moc generates for it has to be included
// below.
QTEST_MAIN(DesignerWindowTest)
#include "inputdesigner_qtest.moc"
