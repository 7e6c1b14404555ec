// The Korean input mode: a box that opens in it asks for the mode each time
// it is entered, and only then.

#include "platform/inputmode.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

class InputModeTest : public QObject
{
    Q_OBJECT

private slots:
    void askedWhenAKoreanBoxIsEntered()
    {
        int asked = 0;
        ui::setKoreanModeRequest([&asked] { ++asked; });
        QWidget w;
        auto *layout = new QVBoxLayout(&w);
        auto *other = new QLineEdit(&w);
        auto *korean = new QLineEdit(&w);
        layout->addWidget(other);
        layout->addWidget(korean);
        ui::setKoreanInputMode(korean);
        ui::setKoreanInputMode(korean); // once is enough
        QVERIFY(ui::hasKoreanInputMode(korean));
        QVERIFY(!ui::hasKoreanInputMode(other));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QCOMPARE(asked, 0);
        korean->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(korean->hasFocus());
        QCOMPARE(asked, 1);
        // Asked again while it keeps the focus: a new window's input
        // context may not have been there for the first request.
        QTRY_COMPARE(asked, 2);
        // Back from a pop-up: the user's own switch stays.
        QFocusEvent back(QEvent::FocusIn, Qt::PopupFocusReason);
        QApplication::sendEvent(korean, &back);
        QCOMPARE(asked, 2);
        other->setFocus();
        korean->setFocus(Qt::MouseFocusReason);
        QCOMPARE(asked, 3);
        ui::setKoreanModeRequest({});
    }
};

QTEST_MAIN(InputModeTest)
#include "inputmode_qtest.moc"
