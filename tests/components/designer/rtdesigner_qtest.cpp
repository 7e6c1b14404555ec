// The run-time designer driven through real mouse and key events: snapping,
// bounds it never crosses, selection, undo, delete, the clipboard text form.
#include "components/designer/rtdesign.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <memory>
#include <stdexcept>

// Sends mouse and key events to a small form under a TRTDesigner and checks geometry, selection,
// undo count and pasted controls. For each test init() builds a new 400 by 300 form whose base
// holds a button, an edit and a frame, sets a grid of 4 by 4 and turns edit mode on before showing
// it. Tests act mostly through drag(), click() and key(), which address the form or its window
// rather than the control, and otherwise call the designer directly. cleanup() deletes the form
// with its child widgets, so the raw pointers hold only within one test.
class DesignerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> form;
    QWidget *base = nullptr;
    QPushButton *button = nullptr;
    QLineEdit *edit = nullptr;
    QFrame *panel = nullptr;
    TRTDesigner *designer = nullptr;

    // A drag as the window system delivers it: to the window, which finds
    // the widget under the pointer and keeps it for the moves and the release.
    void drag(QWidget *w, QPoint from, QPoint by, Qt::KeyboardModifiers release = {})
    {
        QWindow *win = form->windowHandle();
        // Worked out once, before the press: the widget moves during the drag, and mapping again
        // would give another place.
        const QPoint at = w->mapTo(form.get(), from);
        QTest::mousePress(win, Qt::LeftButton, {}, at);
        QTest::mouseMove(win, at + by / 2);
        QTest::mouseMove(win, at + by);
        // The modifiers are held only at the release, not during the press or the moves.
        QTest::mouseRelease(win, Qt::LeftButton, release, at + by);
    }
    void click(QWidget *w, Qt::KeyboardModifiers mods = {}, QPoint at = QPoint(5, 5))
    {
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, mods, w->mapTo(form.get(), at));
    }
    // Keys go to the form itself, whichever control is selected.
    void key(int k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(form.get(), Qt::Key(k), mods); }

private slots:
    void init()
    {
        form = std::make_unique<QWidget>();
        form->resize(400, 300);
        base = new QWidget(form.get());
        base->setObjectName(QStringLiteral("base"));
        base->setGeometry(0, 0, 400, 300);
        button = new QPushButton(QStringLiteral("확인"), base);
        button->setObjectName(QStringLiteral("Button1"));
        button->setGeometry(20, 20, 80, 24);
        edit = new QLineEdit(base);
        edit->setObjectName(QStringLiteral("Edit1"));
        edit->setGeometry(20, 60, 120, 24);
        panel = new QFrame(base);
        panel->setObjectName(QStringLiteral("Frame1"));
        panel->setGeometry(200, 100, 150, 100);
        designer = new TRTDesigner(form.get());
        designer->setBaseControl(base);
        designer->setGridX(4);
        designer->setGridY(4);
        designer->Options = rtdSnapToGrid;
        designer->AutoKeyboardSupport = true;
        designer->setEditMode(true);
        form->show();
        // drag() and click() send their events to the window handle, which exists only once the
        // form has been shown.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        form->setFocus();
    }
    void cleanup() { form.reset(); }

    // The button starts at x = 20 and the offset is rounded to whole grid steps: 5 / 4 = 1.25
    // gives one step and 24, while 1.5 and 2.5 both give two steps and 28. An offset of -40 would
    // end at -20, so the parent's edge holds it at 0. A drag that rounds to nothing leaves no undo
    // record.
    void moveSnapsTheOffset_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("records");
        QTest::newRow("5 -> 4") << 5 << 24 << 1;
        QTest::newRow("6 -> 8 (half to even)") << 6 << 28 << 1;
        QTest::newRow("10 -> 8 (half to even)") << 10 << 28 << 1;
        QTest::newRow("2 -> 0, no record") << 2 << 20 << 0;
        QTest::newRow("-40 stops at 0") << -40 << 0 << 1;
    }
    void moveSnapsTheOffset()
    {
        QFETCH(int, dx);
        QFETCH(int, expected);
        QFETCH(int, records);
        drag(button, QPoint(10, 10), QPoint(dx, 0));
        QCOMPARE(button->pos(), QPoint(expected, 20));
        QCOMPARE(designer->undoCount(), records);
        // The press selects the button even when the drag then moves it nowhere.
        QCOMPARE(designer->selectionCount(), 1);
    }

    void shiftReleaseAppliesNothing()
    {
        // 16 is four whole grid steps, so it is Shift and not rounding that keeps the button in
        // place.
        drag(button, QPoint(10, 10), QPoint(16, 16), Qt::ShiftModifier);
        QCOMPARE(button->pos(), QPoint(20, 20));
        QCOMPARE(designer->undoCount(), 0);
    }

    void sizeNeverBelowOneGridStepNorLeftOfTheParent()
    {
        click(button);
        auto handles = base->findChildren<TGrabHandle *>();
        QCOMPARE(handles.size(), 8);
        for (TGrabHandle *h : handles)
            QVERIFY(h->isVisible());
        // Handles are told apart by index(): 3 sits on the right edge and 7 on the left.
        TGrabHandle *right = nullptr, *left = nullptr;
        for (TGrabHandle *h : handles) {
            if (h->index() == 3) right = h;
            if (h->index() == 7) left = h;
        }
        // Pulling an 80 wide button in by 200 would turn it inside out; the width stops at one
        // grid step, 4.
        drag(right, QPoint(2, 2), QPoint(-200, 0));
        QCOMPARE(button->geometry(), QRect(20, 20, 4, 24));
        // (24 - 5) / 2 is 9 in whole numbers, so the handle belongs at (21, 29).
        QCOMPARE(right->pos(), QPoint(20 + 4 - 3, 20 + (24 - 5) / 2)); // the handles follow
        // The left edge would go from 20 to -80 but stops at 0; with the right edge fixed at 24
        // the width becomes 24.
        drag(left, QPoint(2, 2), QPoint(-100, 0));
        QCOMPARE(button->geometry(), QRect(0, 20, 24, 24)); // the right edge stayed
        QCOMPARE(designer->undoCount(), 2);
        // A step of 0 is refused with false and the old step stays in force.
        QVERIFY(!designer->setGridX(0));
        QCOMPARE(designer->GridX(), 4);
    }

    void clicksAndBandSelect()
    {
        click(edit);
        QVERIFY(!edit->hasFocus()); // the control never gets the click
        QTest::keyClicks(form.get(), QStringLiteral("abc"));
        QCOMPARE(edit->text(), QString());
        click(button, Qt::ShiftModifier);
        // The selection keeps the order in which controls were added. With two of them selected
        // the grab handles are hidden.
        QCOMPARE(designer->selection(), (QList<QWidget *>{edit, button}));
        for (TGrabHandle *h : base->findChildren<TGrabHandle *>())
            QVERIFY(!h->isVisible());
        click(edit, Qt::ShiftModifier);
        QCOMPARE(designer->selection(), QList<QWidget *>{button});
        click(button, Qt::ShiftModifier); // the only selected control stays
        QCOMPARE(designer->selectionCount(), 1);

        // A band from bottom-right to top-left that touches the edit and the panel.
        drag(base, QPoint(250, 250), QPoint(-120, -180));
        // The band covers (130, 70) to (250, 250). The edit reaches x = 139 and the panel starts
        // at (200, 100), so overlap is enough and neither need lie wholly inside; the button ends
        // at x = 99 and is missed.
        QCOMPARE(designer->selection(), (QList<QWidget *>{edit, panel}));
        click(base, {}, QPoint(390, 290));
        QCOMPARE(designer->selectionCount(), 0);
    }

    void escAndRefusedDelete()
    {
        bool asked = false;
        designer->OnDeleteQuery = [&](bool &doDelete) { asked = true; doDelete = false; };
        click(edit);
        key(Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(asked);
        // Comparing with the old pointer shows that the very same edit is still there, not one
        // built again.
        QCOMPARE(base->findChild<QLineEdit *>(QStringLiteral("Edit1")), edit);
        key(Qt::Key_X, Qt::ControlModifier); // cut is refused the same way
        QCOMPARE(base->findChild<QLineEdit *>(QStringLiteral("Edit1")), edit);
        key(Qt::Key_Escape);
        QCOMPARE(designer->selectionCount(), 0);
    }

    void alignToGridAndUndo()
    {
        // Moved past the designer, so no undo record is made and x = 3 is where the undo chain
        // must end. The drag gives 3 + 4 = 7, AlignToGrid rounds 7 to 8, and the two undos go back
        // through 7 to 3.
        button->move(3, 20);
        drag(button, QPoint(10, 10), QPoint(4, 0));
        QCOMPARE(button->pos(), QPoint(7, 20)); // the offset snaps, not the place
        designer->AlignToGrid();
        QCOMPARE(button->pos(), QPoint(8, 20));
        QVERIFY(designer->Undo());
        QCOMPARE(button->pos(), QPoint(7, 20));
        key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(button->pos(), QPoint(3, 20));
        QCOMPARE(designer->selection(), QList<QWidget *>{button});
        QVERIFY(!designer->Undo());

        // The undo list was just emptied and holds at most 256 entries, so 300 saves leave exactly
        // 256.
        for (int i = 0; i < 300; ++i)
            designer->SaveUndo(UndoKind::Move);
        QCOMPARE(designer->undoCount(), 256);
    }

    void undoOfDeletePutsControlsBack()
    {
        // A child of the panel, so one deletion takes controls from two different parents and Undo
        // must put each back under its own.
        auto *label = new QLabel(QStringLiteral("이름"), panel);
        label->setObjectName(QStringLiteral("Label1"));
        label->setGeometry(10, 10, 50, 20);
        // A child added to a parent already on screen stays hidden until it is shown.
        label->show();
        auto *edit2 = new QLineEdit(base);
        edit2->setObjectName(QStringLiteral("Edit2"));
        edit2->setGeometry(20, 100, 120, 24);
        edit2->show();
        edit->setText(QStringLiteral("가나"));
        button->raise(); // stacking: edit, panel, edit2, button

        designer->AddToSelection(edit);
        designer->AddToSelection(label);
        designer->DeleteSelection();
        QApplication::processEvents();
        QVERIFY(!base->findChild<QWidget *>(QStringLiteral("Edit1")));
        QVERIFY(!base->findChild<QWidget *>(QStringLiteral("Label1")));

        QVERIFY(designer->Undo());
        // Looked up again by object name, because the old pointers are no good after the deletion.
        auto *back = base->findChild<QLineEdit *>(QStringLiteral("Edit1"));
        auto *backLabel = base->findChild<QLabel *>(QStringLiteral("Label1"));
        QVERIFY(back && backLabel);
        QCOMPARE(back->parentWidget(), base);
        QCOMPARE(backLabel->parentWidget(), panel);
        QCOMPARE(back->geometry(), QRect(20, 60, 120, 24));
        QCOMPARE(back->text(), QStringLiteral("가나"));
        QCOMPARE(backLabel->text(), QStringLiteral("이름"));
        QCOMPARE(designer->selectionCount(), 2);
        // Tab order: button, edit, edit2 as before the deletion.
        QCOMPARE(button->nextInFocusChain(), back);
        // Stacking: below the panel again.
        const QObjectList kids = base->children();
        // Qt keeps children() in stacking order, lowest first, so a smaller index means further
        // below.
        QVERIFY(kids.indexOf(back) < kids.indexOf(panel));
    }

    void copyAndPaste()
    {
        // A copy in the form of its original is named after its class (without
        // the first letter) and stands one grid step right of and below it.
        click(button);
        key(Qt::Key_C, Qt::ControlModifier);
        const QString text = QGuiApplication::clipboard()->text();
        QVERIFY(text.contains(QStringLiteral("object Button1: QPushButton")));
        key(Qt::Key_V, Qt::ControlModifier);
        auto *copy = base->findChild<QPushButton *>(QStringLiteral("PushButton1"));
        QVERIFY(copy);
        QCOMPARE(copy->geometry(), QRect(24, 24, 80, 24));
        QCOMPARE(copy->text(), QStringLiteral("확인"));
        QCOMPARE(designer->selection(), QList<QWidget *>{copy});

        // With the panel selected the copy goes into it.
        designer->ClearSelection();
        designer->AddToSelection(panel);
        designer->pasteText(text);
        // The number is 2 although the first copy sits in another parent: names are not counted
        // afresh for each container.
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("PushButton2")));

        // Undo of a paste frees what it made.
        QVERIFY(designer->Undo());
        QApplication::processEvents();
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("PushButton2")));
    }

    void pasteMakesOnlyRegisteredClassesAndProperties()
    {
        // One good object among things to be dropped: a class that is not registered, properties
        // that are not applied, a stray line and a block without its "end". Btn follows the
        // dropped Evil1, so a refused block must not stop the reading.
        designer->pasteText(QStringLiteral(
            "object Evil1: QProcess\n  program = \"/bin/sh\"\nend\n"
            "object Btn: QPushButton\n  geometry = -30 -5 60 20\n  text = \"a\\\"b\"\n"
            "  styleSheet = \"background: red\"\n  visible = false\nend\n"
            "garbage line\n"
            "object Broken: QLabel\n  text = \"no end\"\n"));
        QVERIFY(!base->findChild<QObject *>(QStringLiteral("Evil1")));
        QVERIFY(!base->findChild<QObject *>(QStringLiteral("Broken")));
        auto *b = base->findChild<QPushButton *>(QStringLiteral("Btn"));
        QVERIFY(b);
        QCOMPARE(b->text(), QStringLiteral("a\"b"));
        // The position -30, -5 is pulled back inside the parent.
        QCOMPARE(b->pos(), QPoint(0, 0));
        QVERIFY(b->styleSheet().isEmpty());
        QVERIFY(b->isVisible());
        // The whole paste counts as one undo step.
        QCOMPARE(designer->undoCount(), 1);

        // A designer with an empty registry makes nothing at all.
        DesignRegistry none;
        // The registry decides what a paste can make: QPushButton, accepted a moment ago, is now
        // skipped.
        designer->setRegistry(&none);
        designer->pasteText(QStringLiteral("object Other: QPushButton\nend\n"));
        QVERIFY(!base->findChild<QObject *>(QStringLiteral("Other")));
    }

    void rightClickMenuAndOneDesignerPerForm()
    {
        QTest::mouseClick(edit, Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(designer->selection(), QList<QWidget *>{edit});
        QMenu *menu = designer->designerMenu();
        // Keeps checking while events run, so the menu may appear after the click has returned.
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->actions().size(), 3);
        menu->hide();
        QTest::mouseClick(base, Qt::RightButton, {}, QPoint(390, 290));
        QCOMPARE(designer->selectionCount(), 0);
        // With nothing selected the menu is left without entries.
        QVERIFY(menu->actions().isEmpty());
        menu->hide();

        // The refusal comes out of the constructor as an exception, and the click further down
        // checks that the failed attempt left the first designer working.
        try {
            TRTDesigner second(form.get());
            QFAIL("a second designer was made");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("There should only be one RTDesigner on a form!"));
        }
        click(button); // the first one still works
        QCOMPARE(designer->selectionCount(), 1);
    }
};

// The Q_OBJECT class is defined in a .cpp, so the moc output has to be included here for its
// meta-object code to be built.
QTEST_MAIN(DesignerTest)
#include "rtdesigner_qtest.moc"
