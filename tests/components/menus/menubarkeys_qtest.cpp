// The menu bar reached from the keyboard: Alt alone selects the first
// title, the arrows walk the titles and Down opens the menu under one.

#include "components/menus/menubarkeys.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

class MenuBarKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void altWalksTheMenuBar_data();
    void altWalksTheMenuBar();
};

void MenuBarKeysTest::altWalksTheMenuBar_data()
{
    // The window system's Alt press reports the Alt modifier; the one an
    // input method hands back reports none.
    QTest::addColumn<bool>("viaInputMethod");
    QTest::newRow("from the keyboard") << false;
    QTest::newRow("through an input method") << true;
}

void MenuBarKeysTest::altWalksTheMenuBar()
{
    QFETCH(bool, viaInputMethod);
    // The style of a Linux desktop without a theme of its own: Qt's Fusion,
    // whose menu bar takes no Alt.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QMainWindow w;
    auto *field = new QLineEdit(&w);
    w.setCentralWidget(field);
    QMenuBar *bar = w.menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("  파일  "));
    file->addAction(QStringLiteral("파일 암호화"));
    QMenu *data = bar->addMenu(QStringLiteral("  데이타  "));
    data->addAction(QStringLiteral("추가"));
    menus::enableAltKeyNavigation(bar);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());

    const QRect title = bar->actionGeometry(file->menuAction());
    const QImage unselected = bar->grab(title).toImage();
    if (viaInputMethod) {
        // ibus hands the press back after its round trip; Qt sends it as a
        // shortcut override that reports no modifier.
        const bool flipped = QKeyEvent(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier).modifiers() == Qt::NoModifier;
        QKeyEvent over(QEvent::ShortcutOverride, Qt::Key_Alt, flipped ? Qt::AltModifier : Qt::NoModifier);
        QCOMPARE(over.modifiers(), Qt::NoModifier);
        QApplication::sendEvent(field, &over);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, over.modifiers());
        QApplication::sendEvent(field, &press);
    } else {
        QTest::keyPress(field, Qt::Key_Alt, Qt::AltModifier);
    }
    QTest::keyRelease(field, Qt::Key_Alt, Qt::NoModifier);
    QCOMPARE(bar->activeAction(), file->menuAction());
    QCOMPARE(bar->actions().first()->text(), QStringLiteral("  파일  ")); // captions stay
    // The title selected from the keyboard shows it (Fusion alone draws
    // nothing until the menu opens).
    QTRY_VERIFY(bar->grab(title).toImage() != unselected);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(bar->activeAction(), data->menuAction());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(bar->activeAction(), file->menuAction());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTRY_VERIFY(file->isVisible());
    QTest::keyClick(file, Qt::Key_Escape);
    QTRY_VERIFY(!file->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!bar->activeAction());
    QTRY_VERIFY(field->hasFocus());
}

QTEST_MAIN(MenuBarKeysTest)
#include "menubarkeys_qtest.moc"
