// The input modes: a box that opens in one asks for its mode each time it is
// entered, and only then.

#include "platform/inputmode.h"

#include <QApplication>
#include <algorithm>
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
        QList<ui::InputMode> modes;
        ui::setInputModeRequest([&](ui::InputMode m) {
            ++asked;
            modes.append(m);
        });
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
        QVERIFY(std::all_of(modes.begin(), modes.end(), [](ui::InputMode m) { return m == ui::InputMode::Korean; }));
        ui::setInputModeRequest({});
    }

    // A Latin box asks for the Latin mode; a repeat stands down once another
    // box has asked for its own mode.
    void aLatinBoxAsksForLatin()
    {
        QList<ui::InputMode> modes;
        ui::setInputModeRequest([&](ui::InputMode m) { modes.append(m); });
        QWidget w;
        auto *layout = new QVBoxLayout(&w);
        auto *korean = new QLineEdit(&w);
        auto *latin = new QLineEdit(&w);
        auto *plain = new QLineEdit(&w);
        layout->addWidget(korean);
        layout->addWidget(latin);
        layout->addWidget(plain);
        ui::setKoreanInputMode(korean);
        ui::setLatinInputMode(latin);
        QCOMPARE(ui::inputModeOf(latin), ui::InputMode::Latin);
        QCOMPARE(ui::inputModeOf(plain), ui::InputMode::None);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        korean->setFocus(Qt::TabFocusReason);
        latin->setFocus(Qt::TabFocusReason);
        QCOMPARE(modes, (QList<ui::InputMode>{ui::InputMode::Korean, ui::InputMode::Latin}));
        QTRY_COMPARE(modes.size(), 3);
        QCOMPARE(modes.last(), ui::InputMode::Latin);
        plain->setFocus(Qt::TabFocusReason);
        QTest::qWait(400);
        QCOMPARE(modes.size(), 3);
        ui::setInputModeRequest({});
    }
};

QTEST_MAIN(InputModeTest)
#include "inputmode_qtest.moc"
