// The input-field editor: keyboard movement, Esc actions, the digit filter,
// the focus colour and the CP949 byte limit.

#include "components/input/entedit.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Sends one key carrying text, as a keyboard or an input method would.
void typeText(QWidget *w, const QString &text)
{
    // Each character goes out as its own press with key code 0, so only the text identifies it and
    // no navigation key can be matched by accident. No release event follows.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// The whole string arrives in a single commit event with no preedit text, so the editor has to
// judge several characters at once, unlike with typeText.
void commitIme(QWidget *w, const QString &text)
{
    QInputMethodEvent ev;
    ev.setCommitString(text);
    QApplication::sendEvent(w, &ev);
}

// Answers the next message box with the button whose text is given.
void answerNextBox(const QString &button)
{
    // Must be called before the key that opens the box: the modal box runs its own event loop
    // inside keyClick, and this zero timer fires there. Armed afterwards, it would never be
    // reached, because keyClick would still be waiting.
    QTimer::singleShot(0, [button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        for (QAbstractButton *b : box->buttons())
            if (b->text() == button) {
                b->click();
                return;
            }
        QFAIL("button not found");
    });
}

// Three editors in one dialog with the focus on the middle one, so a move either way shows up as
// index 0 or 2 and a refused move as 1.
struct Form {
    QDialog w;
    TEnterEdit *e[3];
    Form()
    {
        auto *l = new QVBoxLayout(&w);
        // Taken by reference so that the array itself is filled. The order of creation is also the
        // tab order that the movement tests count on.
        for (auto &p : e) {
            p = new TEnterEdit(&w);
            l->addWidget(p);
        }
        w.show();
        // A widget reports hasFocus only while its window is active, so the form waits for
        // activation before it hands out the focus.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        e[1]->setFocus();
    }
    int focused() const
    {
        for (int i = 0; i < 3; ++i)
            if (e[i]->hasFocus())
                return i;
        return -1;
    }
};

} // namespace

class EnterEditTest : public QObject
{
    Q_OBJECT
private slots:
    void arrowsAndEnterFollowTabOrder_data();
    void arrowsAndEnterFollowTabOrder();
    void upAndDownNeverReachOnKeyDown();
    void numOnlyFiltersTypedAndCommittedText();
    void onKeyPressSeesCharactersFirst();
    void escUndoRestoresTextOfEntry();
    void escCloseAsksAndXCloseDoesNot();
    void entColorOnlyWhileFocused();
    void byteLimitCountsCp949AndRefusesForeignCharacters();
    void keysWithoutFormAreConsumed();
};

// The rows pair each stop with the keys it affects: stpTop blocks only Up and stpBottom only Down,
// while the opposite arrow and Enter still move.
void EnterEditTest::arrowsAndEnterFollowTabOrder_data()
{
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected"); // focused edit afterwards (started at 1)
    QTest::newRow("normal enter") << int(stpNormal) << int(Qt::Key_Return) << 2;
    QTest::newRow("normal down") << int(stpNormal) << int(Qt::Key_Down) << 2;
    QTest::newRow("normal up") << int(stpNormal) << int(Qt::Key_Up) << 0;
    QTest::newRow("top up stays") << int(stpTop) << int(Qt::Key_Up) << 1;
    QTest::newRow("top down") << int(stpTop) << int(Qt::Key_Down) << 2;
    QTest::newRow("bottom down stays") << int(stpBottom) << int(Qt::Key_Down) << 1;
    QTest::newRow("bottom up") << int(stpBottom) << int(Qt::Key_Up) << 0;
    QTest::newRow("bottom enter still moves") << int(stpBottom) << int(Qt::Key_Enter) << 2;
}

void EnterEditTest::arrowsAndEnterFollowTabOrder()
{
    QFETCH(int, stop);
    QFETCH(int, key);
    QFETCH(int, expected);
    Form f;
    f.e[1]->StopPosit = TstopPosit(stop);
    f.e[1]->setText(QStringLiteral("abc"));
    // With the caret at 1 of 3 characters, a step to either side or a jump to either end would be
    // noticed.
    f.e[1]->setCursorPosition(1);
    QTest::keyClick(f.e[1], Qt::Key(key));
    QCOMPARE(f.focused(), expected);
    QCOMPARE(f.e[1]->text(), QStringLiteral("abc"));
    QCOMPARE(f.e[1]->cursorPosition(), 1); // a refused arrow does not move the caret either
}

// The arrows are dealt with before OnKeyDown is called, so a handler cannot see or cancel them,
// whereas Insert, F4, Enter and Esc do pass through it.
void EnterEditTest::upAndDownNeverReachOnKeyDown()
{
    Form f;
    QList<int> seen;
    f.e[1]->OnKeyDown = [&](TEnterEdit *, int &key, Qt::KeyboardModifiers) { seen << key; };
    for (int k : {Qt::Key_Up, Qt::Key_Down}) {
        // The previous arrow moved the focus to a neighbour, so it is put back before the next
        // key.
        f.e[1]->setFocus();
        QTest::keyClick(f.e[1], Qt::Key(k));
    }
    f.e[1]->setFocus();
    QTest::keyClick(f.e[1], Qt::Key_Insert);
    QTest::keyClick(f.e[1], Qt::Key_F4);
    QTest::keyClick(f.e[1], Qt::Key_Return);
    QCOMPARE(f.focused(), 2); // Enter moved on after OnKeyDown saw it

    // A key set to 0 by OnKeyDown is consumed.
    f.e[2]->OnKeyDown = [](TEnterEdit *, int &key, Qt::KeyboardModifiers) { if (key == Qt::Key_Return) key = 0; };
    QTest::keyClick(f.e[2], Qt::Key_Return);
    QCOMPARE(f.focused(), 2);

    // Esc reaches OnKeyDown; with estNone it then goes on to the dialog.
    QTest::keyClick(f.e[1], Qt::Key_Escape);
    // Up and Down were sent first and are missing here. The Enter sent to the third editor is
    // missing too, since that one has its own handler.
    QCOMPARE(seen, (QList<int>{Qt::Key_Insert, Qt::Key_F4, Qt::Key_Return, Qt::Key_Escape}));
}

void EnterEditTest::numOnlyFiltersTypedAndCommittedText()
{
    Form f;
    TEnterEdit *e = f.e[1];
    e->NumOnly = true;
    // The minus, comma, space, letter and Hangul syllable are dropped, and 1, 2, ., 3, ., .
    // remain. The filter judges single characters, not whether the result is a number, so repeated
    // points stay.
    typeText(e, QStringLiteral("1-2, a.3..가"));
    QCOMPARE(e->text(), QStringLiteral("12.3.."));
    QTest::keyClick(e, Qt::Key_Backspace);
    QCOMPARE(e->text(), QStringLiteral("12.3."));
    // A commit is filtered character by character rather than refused whole: 4 and 5 are appended
    // to "12.3." and the syllable between them is lost.
    commitIme(e, QStringLiteral("4가5"));
    QCOMPARE(e->text(), QStringLiteral("12.3.45"));
    e->setText(QStringLiteral("-x")); // text set by code is not filtered
    QCOMPARE(e->text(), QStringLiteral("-x"));
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(f.focused(), 2);
}

void EnterEditTest::onKeyPressSeesCharactersFirst()
{
    Form f;
    TEnterEdit *e = f.e[1];
    e->NumOnly = true;
    // The handler may replace the character, and NumOnly judges the replacement: a becomes 7 and
    // passes, b arrives unchanged and is dropped, 1 passes, which gives "71". A null character
    // consumes the key.
    e->OnKeyPress = [](TEnterEdit *, QChar &c) {
        if (c == QLatin1Char('a'))
            c = QLatin1Char('7');
        else if (c.unicode() == 13)
            c = QChar();
    };
    typeText(e, QStringLiteral("ab1"));
    QCOMPARE(e->text(), QStringLiteral("71"));
    // Enter reaches the handler as character 13 and is nulled there, so the focus stays on the
    // middle editor.
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(f.focused(), 1);
}

void EnterEditTest::escUndoRestoresTextOfEntry()
{
    Form f;
    TEnterEdit *e = f.e[0];
    e->EscKeyType = estUndo;
    // Written while the middle editor still has the focus, so this is the text found, and
    // remembered, when the focus arrives.
    e->setText(QStringLiteral("처음"));
    e->setFocus();
    QCOMPARE(e->entryText(), QStringLiteral("처음"));
    e->setText(QStringLiteral("코드가 쓴 글")); // not remembered
    // Puts the caret at the end without selecting, so the x is added to the text. Esc then has to
    // undo both the write by code and the typing.
    e->end(false);
    typeText(e, QStringLiteral("x"));
    QTest::keyClick(e, Qt::Key_Escape);
    QCOMPARE(e->text(), QStringLiteral("처음"));

    e->setText(QStringLiteral("둘째"));
    f.e[1]->setFocus();
    // Leaving drops the remembered text, and the next entry takes a new one. The second Esc
    // therefore returns to the second text, not the first.
    QVERIFY(e->entryText().isEmpty());
    e->setFocus();
    typeText(e, QStringLiteral("yz"));
    QTest::keyClick(e, Qt::Key_Escape);
    QCOMPARE(e->text(), QStringLiteral("둘째"));
    QVERIFY(f.w.isVisible()); // Esc was consumed, the dialog did not reject
}

void EnterEditTest::escCloseAsksAndXCloseDoesNot()
{
    Form f;
    TEnterEdit *e = f.e[1];
    e->EscKeyType = estClose;
    e->setText(QStringLiteral("그대로"));
    // The first answer means no and must leave both the dialog and the text alone; the second,
    // further down, means yes and closes.
    answerNextBox(QStringLiteral("아니오"));
    QTest::keyClick(e, Qt::Key_Escape);
    QVERIFY(f.w.isVisible());
    QCOMPARE(e->text(), QStringLiteral("그대로"));

    answerNextBox(QStringLiteral("예"));
    QTest::keyClick(e, Qt::Key_Escape);
    QVERIFY(!f.w.isVisible());

    // No answer is armed here: if estXClose opened a box, keyClick would hang in it.
    Form g;
    g.e[1]->EscKeyType = estXClose;
    QTest::keyClick(g.e[1], Qt::Key_Escape);
    QVERIFY(!g.w.isVisible());
}

void EnterEditTest::entColorOnlyWhileFocused()
{
    Form f;
    TEnterEdit *e = f.e[0];
    const QColor before(Qt::white);
    e->setColor(before);
    e->AllowEntColor = true;
    e->EntColor = QColor(Qt::yellow);
    e->setFocus();
    QCOMPARE(e->Color(), QColor(Qt::yellow));
    f.e[1]->setFocus();
    QCOMPARE(e->Color(), before);

    // Switched on while focused: the exit does not paint an unknown colour.
    TEnterEdit *g = f.e[2];
    // The colour is set and the focus given before AllowEntColor goes on, so no earlier colour was
    // saved on entry. Leaving must then keep cyan.
    g->setColor(QColor(Qt::cyan));
    g->setFocus();
    g->AllowEntColor = true;
    g->EntColor = QColor(Qt::red);
    f.e[1]->setFocus();
    QCOMPARE(g->Color(), QColor(Qt::cyan));
}

void EnterEditTest::byteLimitCountsCp949AndRefusesForeignCharacters()
{
    Form f;
    TEnterEdit *e = f.e[1];
    // The limit counts CP949 bytes, one for an ASCII letter and two for a Hangul syllable: 1 + 2 +
    // 2 = 5 fills it exactly, so even a one-byte b is refused next.
    e->setMaxLength(5);
    typeText(e, QStringLiteral("a가나다"));
    QCOMPARE(e->text(), QStringLiteral("a가나")); // 5 bytes; 다 would make 7
    typeText(e, QStringLiteral("b"));
    QCOMPARE(e->text(), QStringLiteral("a가나"));

    e->clear();
    commitIme(e, QStringLiteral("한글"));
    QCOMPARE(e->text(), QStringLiteral("한글"));
    // The two syllables take 4 of 5 bytes. A third needs 2 and would make 6, so it is refused
    // although one byte is free.
    commitIme(e, QStringLiteral("자"));
    QCOMPARE(e->text(), QStringLiteral("한글"));

    // Characters CP949 cannot hold are refused, typed or pasted.
    e->setMaxLength(0);
    // With the limit at 0 typing still works, so 0 means no limit and only the character set can
    // refuse something below.
    e->clear();
    typeText(e, QStringLiteral("x\u0E01y"));
    // These four UTF-8 bytes form one character held as two QChars. It goes through commitIme
    // because typeText would send the halves separately.
    commitIme(e, QString::fromUtf8("\xF0\x9F\x98\x80"));
    QCOMPARE(e->text(), QStringLiteral("xy"));

    // A paste keeps what fits, never half a character.
    e->setMaxLength(6);
    e->clear();
    QApplication::clipboard()->setText(QStringLiteral("가\u0E01나다라"));
    // The Thai letter is skipped without ending the paste; the next three syllables fill 2 + 2 + 2
    // = 6 bytes, and the fourth would make 8.
    QTest::keySequence(e, QKeySequence::Paste);
    // The result is checked only if the clipboard really holds the text, since some platforms do
    // not let a test program set it.
    if (QApplication::clipboard()->text() == QStringLiteral("가\u0E01나다라"))
        QCOMPARE(e->text(), QStringLiteral("가나다"));
}

void EnterEditTest::keysWithoutFormAreConsumed()
{
    // Without a parent there is no next editor to move to and no dialog to close. The editor is
    // its own window here, so Esc must not close that either.
    TEnterEdit e;
    e.EscKeyType = estXClose;
    e.show();
    QTest::keyClick(&e, Qt::Key_Return);
    QTest::keyClick(&e, Qt::Key_Down);
    QTest::keyClick(&e, Qt::Key_Escape);
    QVERIFY(e.isVisible());
}

QTEST_MAIN(EnterEditTest)
#include "entedit_qtest.moc"
