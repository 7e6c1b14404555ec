// An input method's composition and a click into another box: the syllable
// stays in the box it was typed in, also when the input method hands it
// over again after the focus has moved.

#include "platform/composition.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

namespace {

// A click as the window system delivers it: to the window first.
void click(QWidget *box)
{
    QWidget *top = box->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, box->mapTo(top, QPoint(5, 5)));
}

void compose(QWidget *box, const QString &preedit, const QString &commit = QString())
{
    QInputMethodEvent e(preedit, {});
    e.setCommitString(commit);
    QApplication::sendEvent(box, &e);
}

} // namespace

class CompositionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ui::installCompositionCommit(*qApp);
        ui::installCompositionCommit(*qApp); // once only
    }

    void aClickKeepsTheSyllableWhereItWasTyped()
    {
        QWidget w;
        auto *layout = new QVBoxLayout(&w);
        auto *first = new QLineEdit;
        auto *second = new QLineEdit;
        auto *memo = new QTextEdit;
        for (QWidget *b : {static_cast<QWidget *>(first), static_cast<QWidget *>(second), static_cast<QWidget *>(memo)})
            layout->addWidget(b);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        struct Case {
            QWidget *from;
            QWidget *to;
        };
        for (const Case &c : {Case{first, second}, Case{second, memo}, Case{memo, first}}) {
            c.from->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), c.from);
            compose(c.from, QStringLiteral("한"), QString());
            compose(c.from, QStringLiteral("ㄱ"), QStringLiteral("한"));
            compose(c.from, QStringLiteral("글"));
            click(c.to);
            QTRY_COMPARE(QApplication::focusWidget(), c.to);
            // The input method's own commit of the syllable, once it has reset.
            compose(c.to, QString(), QStringLiteral("글"));
            auto text = [](QWidget *b) {
                if (auto *l = qobject_cast<QLineEdit *>(b))
                    return l->text();
                return static_cast<QTextEdit *>(b)->toPlainText();
            };
            QCOMPARE(text(c.from), QStringLiteral("한글"));
            QCOMPARE(text(c.to), QString());
            // What is typed next goes in as typed, the same syllable too.
            compose(c.to, QStringLiteral("글"));
            compose(c.to, QString(), QStringLiteral("글"));
            QTest::keyClicks(c.to, QStringLiteral("a"));
            QCOMPARE(text(c.to), QStringLiteral("글a"));
            for (QWidget *b : {c.from, c.to}) {
                if (auto *l = qobject_cast<QLineEdit *>(b))
                    l->clear();
                else
                    static_cast<QTextEdit *>(b)->clear();
            }
        }
    }

    void withoutACompositionAClickChangesNothing()
    {
        QWidget w;
        auto *layout = new QVBoxLayout(&w);
        auto *first = new QLineEdit(QStringLiteral("가"));
        auto *second = new QLineEdit;
        layout->addWidget(first);
        layout->addWidget(second);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        first->setFocus();
        compose(first, QString(), QStringLiteral("나"));
        click(second);
        // A commit after the click is the user's: it goes in.
        compose(second, QString(), QStringLiteral("나"));
        QCOMPARE(first->text(), QStringLiteral("가나"));
        QCOMPARE(second->text(), QStringLiteral("나"));
    }
};

QTEST_MAIN(CompositionTest)
#include "composition_qtest.moc"
