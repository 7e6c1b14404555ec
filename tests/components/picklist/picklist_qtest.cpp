/*
 * Tests a pick list kept in an INI section: a chooser dialog that hands back one entry, and an
 * editor dialog that rewrites the list. The tests share one temporary ADDR.POP, and those that
 * read it first write or remove it, so they do not lean on each other's order. Key 0 of a section
 * holds the entry count and keys 1, 2 and so on hold the entries, as CP949 bytes. Dialogs that
 * block are driven by an action queued before the call that opens them. Results are checked in the
 * widgets, in the returned text and by reading the file again.
 */
#include "components/picklist/hpoplist.h"
#include "components/picklist/hpopwindow.h"
#include "components/picklist/picklistfile.h"
#include "components/picklist/popwindow.h"
#include "platform/codec.h"
#include "platform/ini.h"
#include "ui_TfmHpopList.h"
#include "ui_TfmHpopwindow.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class PickListTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString popPath() const { return dir.filePath("ADDR.POP"); }

    // Replaces the whole file: WriteOnly truncates it. Callers write \r\n themselves, as the file
    // is not opened in text mode. The QFile closes at the end of the function, so the bytes are on
    // hand for the dialogs that read them next.
    void writePop(const QByteArray &utf8)
    {
        QFile f(popPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(codec::toCp949(QString::fromUtf8(utf8)));
    }

    // Runs action on the modal dialog of type T as soon as it shows.
    template <typename T>
    static void onModal(std::function<void(T *)> action)
    {
        // The timer fires in the next event loop to run, which is meant to be the dialog's own, so
        // onModal must come right before the blocking call. The action is captured by value
        // because onModal has returned by then.
        QTimer::singleShot(0, [action] {
            T *w = qobject_cast<T *>(QApplication::activeModalWidget());
            QVERIFY(w);
            action(w);
        });
    }

    // The editor of NAME, shown with the focus in its text.
    void showEditor(TfmHpopList &ed)
    {
        ed.fileName = popPath();
        ed.section = "NAME";
        QVERIFY(ed.LoadLines());
        ed.show();
        // The window has to be active before a child can hold the focus. A QVERIFY that fails here
        // returns only from this helper, so callers look at currentTestFailed() before they go on.
        QVERIFY(QTest::qWaitForWindowActive(&ed));
        ed.ui->Memo1->setFocus();
        QTRY_VERIFY(ed.ui->Memo1->hasFocus());
    }

private slots:
    void placement_data()
    {
        QTest::addColumn<QPoint>("below");
        QTest::addColumn<QPoint>("expected");
        // Chooser 286 x 264, control 21 high, screen 1024 x 768.
        QTest::newRow("fits") << QPoint(100, 200) << QPoint(100, 200);
        // 900 + 286 = 1186 is past 1024, so the chooser is pushed left until its right edge meets
        // the screen's: x = 738.
        QTest::newRow("right edge") << QPoint(900, 200) << QPoint(1024 - 286, 200);
        // 600 + 264 = 864 is past 768, so it goes above: up by its own height, the control's 21
        // and a gap of 2, which gives y = 313.
        QTest::newRow("bottom: above the control") << QPoint(100, 600) << QPoint(100, 600 - 264 - 21 - 2);
        QTest::newRow("never off the origin") << QPoint(-1, 700) << QPoint(0, 700 - 264 - 21 - 2);
        // On a screen 300 high neither side has room: below ends at 464, and above would start at
        // 200 - 264 - 21 - 2 = -87, which is held at 0.
        QTest::newRow("tiny screen") << QPoint(10, 200) << QPoint(10, 0);
    }
    void placement()
    {
        QFETCH(QPoint, below);
        QFETCH(QPoint, expected);
        // The screen height is picked by the row's name, so renaming "tiny screen" in the data
        // would quietly run that row on the large screen.
        const QSize screen = QString(QTest::currentDataTag()) == "tiny screen" ? QSize(1024, 300) : QSize(1024, 768);
        QCOMPARE(TPopWindow::placement(below, 21, QSize(286, 264), screen), expected);
    }

    void executeReturnsChosenEntryOrCurrentText()
    {
        writePop("[NAME]\r\n0=3\r\n1=홍길동\r\n2=김철수\r\n3=이영희\r\n");
        QLineEdit edit;
        edit.setText(QStringLiteral("그대로"));
        edit.show();
        TPopWindow pop;
        pop.IniFileName = popPath();
        pop.SelScrCaption = QStringLiteral("입력할 글을 선택하십시오.");

        // Queued first, since Execute returns only once the chooser is closed. The first entry
        // starts out selected, so one Down and Return choose the second, 김철수.
        onModal<TfmHpopwindow>([](TfmHpopwindow *w) {
            QCOMPARE(w->windowTitle(), QStringLiteral("입력할 글을 선택하십시오."));
            QCOMPARE(w->ui->selGrid->rowCount(), 3);
            QVERIFY(!w->hintVisible());
            QTest::keyClick(w->ui->selGrid, Qt::Key_Down);
            QTest::keyClick(w->ui->selGrid, Qt::Key_Return);
        });
        pop.Execute(&edit, "NAME");
        QCOMPARE(pop.RetVal, QStringLiteral("김철수"));

        // Leaving with Esc gives back the text already in the edit field, not the entry that was
        // selected.
        onModal<TfmHpopwindow>([](TfmHpopwindow *w) { QTest::keyClick(w->ui->selGrid, Qt::Key_Escape); });
        pop.Execute(&edit, "name"); // section names ignore case
        QCOMPARE(pop.RetVal, QStringLiteral("그대로"));
    }

    void emptyListShowsHintAndReturnsEmpty()
    {
        // A file that does not exist reads as an empty list, not as an error. The edit field is
        // empty too, so RetVal has nothing to fall back on.
        QFile::remove(popPath());
        QLineEdit edit;
        TPopWindow pop;
        pop.IniFileName = popPath();
        onModal<TfmHpopwindow>([](TfmHpopwindow *w) {
            QVERIFY(w->hintVisible());
            w->ui->BitBtn1->click();
        });
        pop.Execute(&edit, "NAME");
        QCOMPARE(pop.RetVal, QString());
    }

    void listWrittenInTheEditorIsChosenWithEnter()
    {
        QFile::remove(popPath());
        QLineEdit edit;
        edit.show();
        TPopWindow pop;
        pop.IniFileName = popPath();
        QString focused;
        // Two dialogs are nested here. The inner action must be queued before the click on
        // Button1, because that click opens the editor and returns only when the editor has
        // closed. The lines after it therefore see the chooser with its new list.
        onModal<TfmHpopwindow>([&focused](TfmHpopwindow *w) {
            onModal<TfmHpopList>([](TfmHpopList *ed) {
                ed->ui->Memo1->setPlainText(QStringLiteral("가나\n다라"));
                ed->ui->Button1->click();
            });
            // A mouse click can move the focus to the button, which click() would not do, so the
            // test also shows that the grid has the focus again afterwards. Without that, Return
            // would not reach the list for a real user.
            QTest::mouseClick(w->ui->Button1, Qt::LeftButton); // "리스트작성"
            QVERIFY(!w->hintVisible());
            focused = w->focusWidget() ? w->focusWidget()->objectName() : QString();
            QTest::keyClick(w->ui->selGrid, Qt::Key_Return);
        });
        pop.Execute(&edit, "NAME");
        QCOMPARE(pop.RetVal, QStringLiteral("가나"));
        QCOMPARE(focused, QStringLiteral("selGrid"));
    }

    void sortedListPreselectsByPrefix()
    {
        QByteArray text = "[NAME]\r\n0=40\r\n";
        // Gives item101 to item140. The numbers all have three digits, so text order and number
        // order agree.
        for (int i = 1; i <= 40; ++i)
            text += QByteArray::number(i) + "=item" + QByteArray::number(100 + i) + "\r\n";
        writePop(text);
        TfmHpopwindow w;
        w.fileName = popPath();
        w.section = "NAME";
        w.sorted = true;
        w.curText = QStringLiteral("item13");
        w.show();
        w.LoadList();
        // item130 to item139 all begin with "item13"; the sorted list selects the first of them.
        // Unsorted, the same text is not searched for and the first entry is selected.
        QCOMPARE(w.selectedText(), QStringLiteral("item130"));
        w.sorted = false;
        w.LoadList();
        QCOMPARE(w.selectedText(), QStringLiteral("item101"));
    }

    void editingCanBeForbidden()
    {
        writePop("[NAME]\r\n0=1\r\n1=a\r\n");
        TfmHpopwindow w;
        w.fileName = popPath();
        w.section = "NAME";
        w.editAllowed = false;
        w.LoadList();
        QVERIFY(!w.ui->Button1->isEnabled());
        // Disabling the button does not by itself stop a key, so Insert is tried separately.
        QTest::keyClick(w.ui->selGrid, Qt::Key_Insert); // no editor opens
        QVERIFY(!QApplication::activeModalWidget());
    }

    void editorSavesShrunkListAndDropsBlankLines()
    {
        QByteArray text = "[NAME]\r\n0=10\r\n";
        for (int i = 1; i <= 10; ++i)
            text += QByteArray::number(i) + "=old" + QByteArray::number(i) + "\r\n";
        writePop(text);
        TfmHpopList ed;
        ed.fileName = popPath();
        ed.section = "NAME";
        QVERIFY(ed.LoadLines());
        QCOMPARE(ed.lines().size(), 10);
        // Of these eight lines the three that are empty or only white space are dropped and the
        // rest move up, which leaves five. "  b  " becomes entry 2 and keeps its outer blanks.
        // Keys 6 to 10 stay in the file, but the count of 5 keeps them from being read.
        ed.setLines({QStringLiteral("가"), QStringLiteral("   "), QStringLiteral("  b  "), QString(),
                     QStringLiteral("다"), QStringLiteral("라"), QStringLiteral("마"), QStringLiteral("\t")});
        ed.Button1Click();
        QVERIFY(ed.saved);
        IniFile ini(popPath());
        QCOMPARE(ini.readInteger("NAME", "0", -1), 5);
        QCOMPARE(ini.readString("NAME", "2"), QByteArray("  b  "));
        QCOMPARE(ini.readString("NAME", "5"), codec::toCp949(QStringLiteral("마")));
        QCOMPARE(ini.readString("NAME", "6"), QByteArray("old6")); // left from the longer list
        QCOMPARE(ini.readString("NAME", "10"), QByteArray("old10"));
    }

    // The readers take at most kMaxEntries entries: a longer list is not
    // saved (and says so), so that an opening and a save never cut it; a list
    // of that size saves and reads back whole.
    void editorSavesNoMoreEntriesThanTheReadersTake()
    {
        writePop("[NAME]\r\n0=1\r\n1=old\r\n");
        TfmHpopList ed;
        ed.fileName = popPath();
        ed.section = "NAME";
        QVERIFY(ed.LoadLines());
        QStringList many;
        // Runs from 0 up to and including kMaxEntries, so the list is one entry too long: 100,001
        // against a limit of 100,000.
        for (int i = 0; i <= picklist::kMaxEntries; ++i)
            many << QStringLiteral("항목") + QString::number(i);
        ed.setLines(many);
        QString said;
        onModal<QMessageBox>([&said](QMessageBox *box) {
            said = box->text();
            box->accept();
        });
        ed.Button1Click();
        QVERIFY(!ed.saved);
        QVERIFY2(said.contains(QStringLiteral("100,000")) && said.contains(QStringLiteral("100,001")), qPrintable(said));
        QCOMPARE(ed.lines().size(), many.size()); // nothing typed is lost
        // The refused save has not touched the file: its count is still 1.
        QCOMPARE(IniFile(popPath()).readInteger("NAME", "0", -1), 1);

        // Now exactly at the limit. No answer is queued this time, as no message is expected.
        many.removeLast();
        ed.setLines(many);
        ed.Button1Click();
        QVERIFY(ed.saved);
        const QList<QByteArray> read = picklist::entries(IniFile(popPath()), "NAME");
        QCOMPARE(read.size(), picklist::kMaxEntries);
        QCOMPARE(read.last(), codec::toCp949(many.last()));

        // A longer list made elsewhere opens with its first ones, and says so.
        QByteArray made = "[NAME]\r\n0=150000\r\n";
        for (int i = 1; i <= 150000; ++i)
            made += QByteArray::number(i) + "=w" + QByteArray::number(i) + "\r\n";
        writePop(made);
        said.clear();
        // The message comes from LoadLines itself, so the answer has to be waiting before that
        // call. Loading still succeeds, with the list cut to the limit.
        onModal<QMessageBox>([&said](QMessageBox *box) {
            said = box->text();
            box->accept();
        });
        TfmHpopList longer;
        longer.fileName = popPath();
        longer.section = "NAME";
        QVERIFY(longer.LoadLines());
        QCOMPARE(longer.lines().size(), picklist::kMaxEntries);
        QVERIFY2(said.contains(QStringLiteral("150,000")) && said.contains(QStringLiteral("100,000")), qPrintable(said));
    }

    void sortingDropsCaseDuplicatesKeepingTheHigherLine()
    {
        // Case is ignored in both comparing and ordering. Of each group the line nearer the top
        // survives with its own spelling: "banana" stands before "BANANA" and "Apple" before
        // "apple", so those two remain and are then sorted.
        const QStringList sorted = TfmHpopList::sortedUnique(
            {QStringLiteral("banana"), QStringLiteral("Apple"), QStringLiteral("apple"), QStringLiteral("BANANA"), QStringLiteral("cherry")});
        QCOMPARE(sorted, (QStringList{QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("cherry")}));
    }

    void badCountRefusesTheEditor()
    {
        writePop("[NAME]\r\n0=abc\r\n");
        TfmHpopwindow w;
        w.fileName = popPath();
        w.section = "NAME";
        w.LoadList();
        // The grid keeps one row even when the list is empty, so a row count of 1 does not mean
        // one entry.
        QCOMPARE(w.ui->selGrid->rowCount(), 1); // no entries shown
        onModal<QMessageBox>([](QMessageBox *box) { box->accept(); });
        TfmHpopList ed;
        ed.fileName = popPath();
        ed.section = "NAME";
        QVERIFY(!ed.LoadLines());
    }

    // The stated count never reaches past the entries the file holds: the
    // chooser, the editor and the empty-field check all read this bound.
    void countIsBoundedByTheEntriesHeld_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("editorCount"); // -1: the editor refuses the count
        // The bound is the smaller of the stated count and the highest entry key held: here 1,
        // however large the count.
        QTest::newRow("largest int, one entry") << QByteArray("0=2147483647\r\n1=a\r\n") << QStringList{"a"} << 1;
        QTest::newRow("twenty million, two entries") << QByteArray("0=20000000\r\n1=a\r\n2=b\r\n") << QStringList{"a", "b"} << 2;
        // The chooser's reader takes a count written with $ as hexadecimal, while the editor
        // refuses it.
        QTest::newRow("hexadecimal count") << QByteArray("0=$7FFFFFFF\r\n1=a\r\n") << QStringList{"a"} << -1;
        QTest::newRow("count without entries") << QByteArray("0=5\r\n") << QStringList{} << 0;
        QTest::newRow("negative count") << QByteArray("0=-3\r\n1=a\r\n") << QStringList{} << 0;
        QTest::newRow("shorter count keeps later keys unread") << QByteArray("0=2\r\n1=a\r\n2=b\r\n3=c\r\n") << QStringList{"a", "b"} << 2;
        // The highest key sets the bound, not the number of keys: keys 1 and 3 make three entries,
        // the second empty.
        QTest::newRow("a gap reads empty") << QByteArray("0=3\r\n1=a\r\n3=c\r\n") << QStringList{"a", "", "c"} << 3;
        // Read as plain numbers, 09 and +8 would raise the bound to 9 and add eight entries. Only
        // keys written as the readers look them up count.
        QTest::newRow("padded keys are no entries") << QByteArray("0=9\r\n1=a\r\n09=x\r\n+8=y\r\n") << QStringList{"a"} << 1;
        QTest::newRow("another section's keys do not count") << QByteArray("0=4\r\n1=a\r\n[OTHER]\r\n4=d\r\n") << QStringList{"a"} << 1;
    }
    void countIsBoundedByTheEntriesHeld()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, shown);
        QFETCH(int, editorCount);
        writePop("[NAME]\r\n" + body);
        const IniFile file(popPath());

        QList<QByteArray> expected;
        for (const QString &e : shown)
            expected.append(e.toLatin1());
        QCOMPARE(picklist::entries(file, "NAME"), expected);
        QCOMPARE(picklist::entryCount(file, "NAME"), int(shown.size()));
        int n = -1;
        // The return value says whether the count was accepted; n is compared only when it was.
        QCOMPARE(picklist::editorCount(file, "NAME", &n, nullptr), editorCount >= 0);
        if (editorCount >= 0)
            QCOMPARE(n, editorCount);

        TfmHpopwindow w;
        w.fileName = popPath();
        w.section = "NAME";
        w.LoadList();
        QCOMPARE(w.ui->selGrid->rowCount(), std::max(1, int(shown.size())));
        QCOMPARE(w.hintVisible(), shown.isEmpty());
    }

    // Tab leaves the text box for 저장 and 취소; Esc closes at once when
    // nothing changed and asks first when something did.
    void editorKeys()
    {
        writePop("[NAME]\r\n0=1\r\n1=old\r\n");
        TfmHpopList ed;
        showEditor(ed);
        // A failure inside showEditor does not end this test by itself.
        if (QTest::currentTestFailed())
            return;
        // Tab must move the focus and not type a tab character, so the text is compared before the
        // focus is.
        QTest::keyClick(ed.ui->Memo1, Qt::Key_Tab);
        QCOMPARE(ed.lines(), QStringList{QStringLiteral("old")});
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(ed.ui->Button1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(ed.ui->Button2));

        ed.ui->Memo1->setFocus();
        QTest::keyClicks(ed.ui->Memo1, QStringLiteral("x"));
        QVERIFY(ed.changed());
        // 아니오 keeps the editor open with what was typed.
        onModal<QMessageBox>([](QMessageBox *box) {
            for (QAbstractButton *b : box->buttons())
                if (b->text() == QStringLiteral("아니오"))
                    b->click();
        });
        QTest::keyClick(ed.ui->Memo1, Qt::Key_Escape);
        QVERIFY(ed.isVisible());
        QVERIFY(ed.changed());
        // 예 closes without writing.
        onModal<QMessageBox>([](QMessageBox *box) {
            for (QAbstractButton *b : box->buttons())
                if (b->text() == QStringLiteral("예"))
                    b->click();
        });
        QTest::keyClick(ed.ui->Memo1, Qt::Key_Escape);
        QVERIFY(!ed.isVisible());
        QCOMPARE(ed.result(), int(QDialog::Rejected));
        IniFile ini(popPath());
        QCOMPARE(ini.readString("NAME", "1"), QByteArray("old"));

        // Unchanged: Esc closes without a question.
        TfmHpopList same;
        showEditor(same);
        if (QTest::currentTestFailed())
            return;
        // No answer is queued: a question here would be a failure, since nothing was typed.
        QTest::keyClick(same.ui->Memo1, Qt::Key_Escape);
        QVERIFY(!same.isVisible());
    }

    // Return in the text box starts a new entry; on a button reached with
    // Tab it presses that button, as a click does.
    void editorReturnPressesTheFocusedButton()
    {
        writePop("[NAME]\r\n0=1\r\n1=old\r\n");
        TfmHpopList ed;
        showEditor(ed);
        if (QTest::currentTestFailed())
            return;
        // Return splits the text at the cursor, so the cursor goes behind "old" first to make
        // "new" an entry of its own.
        ed.ui->Memo1->moveCursor(QTextCursor::End);
        QTest::keyClick(ed.ui->Memo1, Qt::Key_Return);
        QTest::keyClicks(ed.ui->Memo1, QStringLiteral("new"));
        QVERIFY(ed.isVisible());
        QCOMPARE(ed.lines(), (QStringList{QStringLiteral("old"), QStringLiteral("new")}));
        QTest::keyClick(ed.ui->Memo1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(ed.ui->Button1));
        QTest::keyClick(ed.ui->Button1, Qt::Key_Return);
        QVERIFY(!ed.isVisible());
        QVERIFY(ed.saved);
        IniFile ini(popPath());
        QCOMPARE(ini.readInteger("NAME", "0", -1), 2);
        QCOMPARE(ini.readString("NAME", "2"), QByteArray("new"));

        TfmHpopList cancel;
        cancel.fileName = popPath();
        cancel.section = "NAME";
        QVERIFY(cancel.LoadLines());
        cancel.show();
        QVERIFY(QTest::qWaitForWindowActive(&cancel));
        cancel.ui->Button2->setFocus();
        QTRY_VERIFY(cancel.ui->Button2->hasFocus());
        // Return goes to the button that has the focus, so this one rejects the dialog and does
        // not save.
        QTest::keyClick(cancel.ui->Button2, Qt::Key_Return);
        QVERIFY(!cancel.isVisible());
        QCOMPARE(cancel.result(), int(QDialog::Rejected));
    }

    void editorRefusesCharactersOutsideCp949()
    {
        TfmHpopList ed;
        // The emoji is two UTF-16 units and both must go, while its neighbours stay. QTRY_COMPARE
        // also allows for a removal that comes on a later turn of the event loop.
        ed.ui->Memo1->insertPlainText(QStringLiteral("가😀나"));
        QTRY_COMPARE(ed.lines(), QStringList{QStringLiteral("가나")});
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PickListTest)
#include "picklist_qtest.moc"
