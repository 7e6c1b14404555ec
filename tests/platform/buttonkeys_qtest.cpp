// Return on a focused button of a dialog without a default button: it
// presses that button and only that one; in a box it stays the box's.

#include "platform/buttonkeys.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

class ButtonKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ui::installReturnPressesFocusedButton(*qApp); }

    void returnPressesTheFocusedButtonOnly_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("pressed");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
        QTest::newRow("another key") << int(Qt::Key_A) << int(Qt::NoModifier) << false;
    }
    void returnPressesTheFocusedButtonOnly()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, pressed);
        QDialog dialog;
        auto *box = new QLineEdit(&dialog);
        auto *first = new QPushButton(QStringLiteral("저장"), &dialog);
        auto *second = new QPushButton(QStringLiteral("취소"), &dialog);
        auto *layout = new QVBoxLayout(&dialog);
        for (QWidget *w : {static_cast<QWidget *>(box), static_cast<QWidget *>(first), static_cast<QWidget *>(second)})
            layout->addWidget(w);
        for (QPushButton *b : {first, second})
            b->setAutoDefault(false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QSignalSpy firstClicked(first, &QPushButton::clicked);
        QSignalSpy secondClicked(second, &QPushButton::clicked);

        second->setFocus();
        QTRY_VERIFY(second->hasFocus());
        QTest::keyClick(second, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // A press shows the button down at once and clicks it a moment later.
        QCOMPARE(second->isDown() || secondClicked.count() == 1, pressed);
        if (pressed)
            QTRY_COMPARE(secondClicked.count(), 1);
        QCOMPARE(secondClicked.count(), pressed ? 1 : 0);
        QCOMPARE(firstClicked.count(), 0);

        // Return in the box stays the box's: no button is pressed.
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        QSignalSpy returned(box, &QLineEdit::returnPressed);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(returned.count(), 1);
        QCOMPARE(firstClicked.count() + secondClicked.count(), pressed ? 1 : 0);
    }
};

QTEST_MAIN(ButtonKeysTest)
#include "buttonkeys_qtest.moc"
