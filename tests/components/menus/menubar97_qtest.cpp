// The main-menu variant and its flat menu bar: default tags, one button per
// top-level item, drop-downs opened and followed by mouse and keys.

#include "components/menus/mainmenus97.h"

#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A window with a flat menu bar over &File (New, &Open), &Edit (&Cut) and
// &Help (&About), and a line edit that has the focus.
struct MenuWindow {
    QWidget window;
    TMenuBar97 *bar;
    QLineEdit *edit;
    QMenu main, file, editMenu, help;
    QAction *fileItem, *editItem, *helpItem, *newItem, *open, *cut, *about;
    TMainMenus97 menus;

    MenuWindow()
    {
        file.setTitle(QStringLiteral("&File"));
        newItem = file.addAction(QStringLiteral("New"));
        open = file.addAction(QStringLiteral("&Open"));
        editMenu.setTitle(QStringLiteral("&Edit"));
        cut = editMenu.addAction(QStringLiteral("&Cut"));
        help.setTitle(QStringLiteral("&Help"));
        about = help.addAction(QStringLiteral("&About"));
        menus97::setTag(about, 3); // an image index of its own stays
        fileItem = main.addMenu(&file);
        editItem = main.addMenu(&editMenu);
        helpItem = main.addMenu(&help);
        menus.setMenu(&main);
        bar = new TMenuBar97(&window);
        edit = new QLineEdit(&window);
        auto *col = new QVBoxLayout(&window);
        col->addWidget(bar);
        col->addWidget(edit);
        bar->setMenus(&menus);
        window.resize(400, 200);
        window.show();
        edit->setFocus();
    }

    // Keys reach the focus widget of the active window; with popups opened
    // and closed the offscreen platform may leave no window active.
    void activate(bool focusEdit = true)
    {
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        if (focusEdit)
            edit->setFocus();
    }

    TMenuSpeedButton *button(int i) const { return bar->buttons().at(i); }
    QPoint centreOf(int i) const { return button(i)->mapToGlobal(button(i)->rect().center()); }
    // The menu window that gets the pointer while a drop-down is open.
    static QWidget *popup() { return QApplication::activePopupWidget(); }
};

} // namespace

class MenuBar97Test : public QObject
{
    Q_OBJECT
private slots:
    void defaultTagsAndOneButtonPerTopLevelItem()
    {
        MenuWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        for (QAction *a : {w.fileItem, w.editItem, w.helpItem})
            QCOMPARE(menus97::tag(a), -1);
        for (QAction *a : {w.newItem, w.open, w.cut})
            QCOMPARE(menus97::tag(a), -2);
        QCOMPARE(menus97::tag(w.about), 3);

        QCOMPARE(w.bar->buttons().size(), 3);
        QCOMPARE(w.button(0)->item(), w.fileItem);
        QCOMPARE(w.button(2)->item(), w.helpItem);
        QVERIFY(w.button(0)->geometry().right() < w.button(1)->geometry().left());
        // A button is as high as the items and paints its caption.
        QCOMPARE(w.button(1)->height(), w.menus.GetItemHeight());
        const QImage idle = w.button(1)->grab().toImage();
        bool ink = false;
        for (int y = 0; y < idle.height() && !ink; ++y)
            for (int x = 0; x < idle.width() && !ink; ++x)
                ink = idle.pixelColor(x, y) != w.menus.Brush;
        QVERIFY(ink);
        // Its drop-down open, the button looks pressed.
        w.bar->openButton(1, false);
        QVERIFY(w.button(1)->grab().toImage() != idle);
        w.bar->closeMenus();
    }

    void theMouseOpensFollowsAndClosesTheDropDowns()
    {
        MenuWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QSignalSpy cut(w.cut, &QAction::triggered);
        QTest::mouseClick(w.button(0), Qt::LeftButton, {}, w.button(0)->rect().center());
        QCOMPARE(w.menus.openItem(), w.fileItem);
        QWidget *drop = w.menus.viewOf(&w.file);
        QVERIFY(drop);
        QCOMPARE(drop->pos(), w.button(0)->mapToGlobal(QPoint(0, w.button(0)->height())));

        // Over another button while a drop-down is open: its drop-down opens.
        QTest::mouseMove(w.popup(), w.popup()->mapFromGlobal(w.centreOf(1)));
        QCOMPARE(w.menus.openItem(), w.editItem);
        QVERIFY(w.menus.viewOf(&w.editMenu));
        // A click on the open drop-down's own button closes it.
        QTest::mouseClick(w.popup(), Qt::LeftButton, {}, w.popup()->mapFromGlobal(w.centreOf(1)));
        QTRY_VERIFY(!w.menus.openItem());
        QTRY_VERIFY(!w.menus.view());

        // Open again and choose an item.
        QTest::mouseClick(w.button(1), Qt::LeftButton, {}, w.button(1)->rect().center());
        QWidget *e = w.menus.viewOf(&w.editMenu);
        QVERIFY(e);
        QTest::mouseClick(e, Qt::LeftButton, {}, w.menus.itemRect(w.cut).center());
        QCOMPARE(cut.count(), 1);
        QTRY_VERIFY(!w.menus.view());
        QCOMPARE(w.bar->hotIndex() == 1 || w.bar->hotIndex() == -1, true);
    }

    void keysMoveBetweenTheDropDownsAndSelectTheButtons()
    {
        MenuWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QSignalSpy cut(w.cut, &QAction::triggered), open(w.open, &QAction::triggered);

        // Left and Right in a drop-down go to the neighbouring drop-downs,
        // wrapping around at the ends.
        w.bar->openButton(0, true);
        QTest::keyClick(w.popup(), Qt::Key_Right);
        QCOMPARE(w.menus.openItem(), w.editItem);
        QTest::keyClick(w.popup(), Qt::Key_Right);
        QCOMPARE(w.menus.openItem(), w.helpItem);
        QTest::keyClick(w.popup(), Qt::Key_Right);
        QCOMPARE(w.menus.openItem(), w.fileItem);
        QTest::keyClick(w.popup(), Qt::Key_Left);
        QCOMPARE(w.menus.openItem(), w.helpItem);
        QTest::keyClick(w.popup(), Qt::Key_Escape);
        QTRY_VERIFY(!w.menus.view());

        // F10 selects the buttons from the keyboard; Right moves on, Down
        // opens the drop-down on its first item, Enter chooses it, and the
        // focus goes back where it was.
        w.activate();
        QTest::keyClick(w.edit, Qt::Key_F10);
        QVERIFY(w.bar->keyboardMode());
        QCOMPARE(w.bar->hotIndex(), 0);
        QTest::keyClick(w.bar, Qt::Key_Right);
        QCOMPARE(w.bar->hotIndex(), 1);
        QTest::keyClick(w.bar, Qt::Key_Down);
        QCOMPARE(w.menus.openItem(), w.editItem);
        QTest::keyClick(w.popup(), Qt::Key_Return);
        QCOMPARE(cut.count(), 1);
        QTRY_VERIFY(!w.menus.view());
        QVERIFY(!w.bar->keyboardMode());
        w.activate(false);
        QTRY_COMPARE(QApplication::focusWidget(), w.edit);

        // Alt alone toggles the selection; Esc leaves it.
        QTest::keyPress(w.edit, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(w.edit, Qt::Key_Alt);
        QVERIFY(w.bar->keyboardMode());
        QTest::keyClick(w.bar, Qt::Key_Escape);
        QVERIFY(!w.bar->keyboardMode());
        QCOMPARE(w.bar->hotIndex(), -1);

        // Alt and an accelerator open that drop-down; an accelerator in it
        // chooses the item.
        w.activate();
        QTest::keyClick(w.edit, Qt::Key_F, Qt::AltModifier);
        QCOMPARE(w.menus.openItem(), w.fileItem);
        QTest::keyClicks(w.popup(), QStringLiteral("o"));
        QCOMPARE(open.count(), 1);
        QTRY_VERIFY(!w.menus.view());
    }
};

QTEST_MAIN(MenuBar97Test)
#include "menubar97_qtest.moc"
