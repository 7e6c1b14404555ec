// F5 (우편번호) on the input screen: the lookup over a postal-code table made
// by another dBASE tool fills the focused field with the chosen address and
// leaves the postal code on the clipboard; outside a field, or with an empty
// one, it explains itself instead.

#include "open_fixture.h"

#include "cardfile/mainwindow/Umain.h"
#include "cardfile/postcode/Upostno.h"
#include "components/input/entedit.h"
#include "mainwindow_fixture.h"
#include "platform/paths.h"

#include "../postzip_fixture.h"

#include "ui_Tfmordalin.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// PLACES: NAME (C 20), ADDR (C 60, one line), NOTE (C 60, multi-line).
QString makePlacesFile(const QString &folder)
{
    const QString dbf = QDir(folder).filePath("PLACES.DBF");
    // The order here fixes the index the tests use on the input screen, counted from 1: NAME is 1,
    // ADDR is 2 and NOTE is 3.
    engine::Table::Create(fsName(dbf), {{"NAME", 'C', 20, 0}, {"ADDR", 'C', 60, 0}, {"NOTE", 'C', 60, 0}});
    engine::Table t;
    t.Open(fsName(dbf));
    t.Append();
    t.SetString("NAME", cpb("홍길동"));
    t.Post();
    t.Close();
    cardfile::Descriptor d(QDir(folder).filePath("PLACES.ODL"));
    d.setKorname("NAME", codec::toCp949(QStringLiteral("이름")));
    d.setKorname("ADDR", codec::toCp949(QStringLiteral("주소")));
    d.setKorname("NOTE", codec::toCp949(QStringLiteral("비고")));
    // The table stores ADDR and NOTE alike, as C 60. This flag is what sets NOTE apart, and the
    // tests reach it through FieldMemos[3] while ADDR is FieldEdits[2].
    d.setMultiLine("NOTE", true);
    d.save();
    // The path handed back is the .SMT one, the form OpenCardFile is given, though the record went
    // in through the .DBF.
    return QDir(folder).filePath("PLACES.SMT");
}

// Keys sent to the lookup's list when it is up; records what it listed.
void answerLookup(QList<int> keys, QStringList *listed)
{
    // The callback runs after this function has returned, so the keys are captured by value, while
    // the list behind the pointer must outlive the dialog. Call this before triggering the
    // command.
    onNextModal([keys, listed](QWidget *w) {
        auto *lookup = qobject_cast<Tfmpostno *>(w);
        if (!lookup) {
            // Closing an unexpected dialog lets the command return; the list stays empty and the
            // caller's comparison fails instead of the test hanging.
            w->close();
            return;
        }
        auto *grid = lookup->findChild<QTableWidget *>("StringGrid1");
        // The rows are read before any key is sent, because Return or Esc may end the lookup.
        for (int r = 0; r < grid->rowCount(); ++r)
            if (QTableWidgetItem *item = grid->item(r, 0))
                listed->append(item->text());
        for (int key : keys)
            QTest::keyClick(grid, Qt::Key(key));
    });
}

} // namespace

// Each test opens its own window on a new record, puts text in a field, focuses it, arms an answer
// for the dialog to come and then triggers the F5 action. The results can be compared straight
// after trigger(), which returns once the dialog is answered.
class PostcodeTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    QTemporaryDir data;
    // Made once and shared by all tests. The narrow-field test saves a record into it, so no test
    // should count on the number of records.
    QString smt;

    void openForAdding(Tfmordalin &w)
    {
        w.show();
        QVERIFY(w.OpenCardFile(smt));
        // Browsing is reached through the event loop, so it has to be waited for before a new
        // record is started.
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        w.newdbbtnClick();
        QCOMPARE(w.uiState(), UiState::Input);
    }

private slots:
    void initTestCase()
    {
        paths::setProgramDir(home.path());
        writePostzipDbf(home.filePath("postzip.dbf"));
        smt = makePlacesFile(data.path());
    }

    void choosingFillsTheField_data()
    {
        QTest::addColumn<bool>("multiLine");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("clipboard");
        const QString untouched = QStringLiteral("(clipboard untouched)");
        // The first word narrows by province, 경남 standing for 경상남도, and the second names the
        // place. The chosen address keeps its trailing space.
        QTest::newRow("province abbreviation, Enter")
            << false << QStringLiteral("경남 중앙동") << QList<int>{Qt::Key_Return}
            << QStringList{QStringLiteral("경상남도 창원시 중앙동 ")}
            << QStringLiteral("경상남도 창원시 중앙동 ") << QStringLiteral("641-030");
        // Trailing blanks in the typed text do not spoil the match, and 중앙동 also finds 중앙동1가 and
        // 중앙동2가. One Down moves from the first line to the second, hence 600-012.
        QTest::newRow("second line, in sorted order")
            << false << QStringLiteral("부산 중앙동   ") << QList<int>{Qt::Key_Down, Qt::Key_Enter}
            << QStringList{QStringLiteral("부산광역시 중구 중앙동1가 "), QStringLiteral("부산광역시 중구 중앙동2가 ")}
            << QStringLiteral("부산광역시 중구 중앙동2가 ") << QStringLiteral("600-012");
        // The beginning of a name is enough: 효자 finds 효자동.
        QTest::newRow("multi-line field")
            << true << QStringLiteral("효자") << QList<int>{Qt::Key_Return}
            << QStringList{QStringLiteral("서울특별시 종로구 효자동 ")}
            << QStringLiteral("서울특별시 종로구 효자동 ") << QStringLiteral("110-040");
        // With no province typed, matches from every province in the table are listed, five here.
        QTest::newRow("Esc leaves the field")
            << false << QStringLiteral("중앙동") << QList<int>{Qt::Key_Escape}
            << QStringList{QStringLiteral("경상남도 창원시 중앙동 "), QStringLiteral("경상북도 포항시 중앙동 "),
                           QStringLiteral("부산광역시 중구 중앙동1가 "), QStringLiteral("부산광역시 중구 중앙동2가 "),
                           QStringLiteral("충청남도 천안시 중앙동 ")}
            << QStringLiteral("중앙동") << untouched;
    }

    void choosingFillsTheField()
    {
        QFETCH(bool, multiLine);
        QFETCH(QString, typed);
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, listed);
        QFETCH(QString, field);
        QFETCH(QString, clipboard);
        // A known text on the clipboard lets the Esc row prove that nothing was copied, and keeps
        // a code left by an earlier row from passing for a new one.
        QGuiApplication::clipboard()->setText(QStringLiteral("(clipboard untouched)"));
        MainWindow w;
        openForAdding(w);
        QVERIFY(inner(w).ui->mnZipcode->isEnabled());
        QCOMPARE(inner(w).ui->mnZipcode->shortcut(), QKeySequence(Qt::Key_F5));
        QWidget *control = multiLine ? static_cast<QWidget *>(inner(w).Screen->FieldMemos[3]) : inner(w).Screen->FieldEdits[2];
        QVERIFY(control);
        if (multiLine)
            inner(w).Screen->FieldMemos[3]->setPlainText(typed);
        else
            inner(w).Screen->FieldEdits[2]->setText(typed);
        control->setFocus();
        // The window is asked for its own focus widget, which holds even when the window is not
        // the active one.
        QTRY_COMPARE(w.focusWidget(), control);

        QStringList shown;
        answerLookup(keys, &shown);
        inner(w).ui->mnZipcode->trigger();
        QCOMPARE(shown, listed);
        if (multiLine) {
            QCOMPARE(inner(w).Screen->FieldMemos[3]->toPlainText(), field);
            // The cursor ends up behind the trailing space, so typing can go on after the address.
            QCOMPARE(inner(w).Screen->FieldMemos[3]->textCursor().position(), int(field.size()));
        } else {
            QCOMPARE(inner(w).Screen->FieldEdits[2]->text(), field);
            QCOMPARE(inner(w).Screen->FieldEdits[2]->cursorPosition(), int(field.size()));
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QCOMPARE(w.focusWidget(), control);
    }

    // A field narrower than the address shows what it will store: the
    // address cut at the field's width without splitting a character.
    void aNarrowFieldTakesWhatItCanHold()
    {
        MainWindow w;
        openForAdding(w);
        TEnterEdit *name = inner(w).Screen->FieldEdits[1]; // 20 bytes
        name->setText(QStringLiteral("경남 중앙동"));
        name->setFocus();
        QTRY_COMPARE(w.focusWidget(), static_cast<QWidget *>(name));
        QStringList shown;
        answerLookup({Qt::Key_Return}, &shown);
        inner(w).ui->mnZipcode->trigger();
        // In CP949 a Hangul syllable takes 2 bytes: 8 + 1 + 6 + 1 + 4 = 20 up to 중앙. The next
        // syllable, 동, would end at byte 22, so it is dropped whole.
        QCOMPARE(name->text(), QStringLiteral("경상남도 창원시 중앙"));
        QVERIFY(w.savedbbtnClick());
        // Saving must not change what the field showed before it.
        QTRY_COMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("경상남도 창원시 중앙"));
    }

    void explainsOutsideAFieldOrWithAnEmptyOne_data()
    {
        QTest::addColumn<bool>("inField");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("record list") << false << QString()
                                     << QStringLiteral("읍/면/동이름이나 주소 앞부분을 입력하고");
        // Three spaces count as empty, yet they must still be in the field afterwards.
        QTest::newRow("blank field") << true << QStringLiteral("   ") << QStringLiteral("읍/면/동이름을 입력하고");
        // A name that matches nothing is said so, with no empty list to choose from.
        QTest::newRow("no match") << true << QStringLiteral("경남 없는동 ")
                                  << QStringLiteral("\"경남 없는동\"에 맞는 주소가 없습니다.");
    }

    void explainsOutsideAFieldOrWithAnEmptyOne()
    {
        QFETCH(bool, inField);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        MainWindow w;
        openForAdding(w);
        // Outside a field means the memo editor here; typed is then a null string, which compares
        // equal to the untouched, empty ADDR field.
        QWidget *control = inField ? static_cast<QWidget *>(inner(w).Screen->FieldEdits[2]) : inner(w).MemoEditor->RichEdit1;
        if (inField)
            inner(w).Screen->FieldEdits[2]->setText(typed);
        control->setFocus();
        QTRY_COMPARE(w.focusWidget(), control);
        QString text;
        answerNextMessage(&text);
        inner(w).ui->mnZipcode->trigger();
        // Only a fragment is compared. In the no-match row it also shows that the typed text is
        // quoted without its trailing space.
        QVERIFY2(text.contains(message), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("F5 키를 누르십시오")));
        QCOMPARE(inner(w).Screen->FieldEdits[2]->text(), typed);
        // The lookup was not shown: its list was never filled.
        if (auto *lookup = w.findChild<Tfmpostno *>())
            QCOMPARE(lookup->findChild<QTableWidget *>("StringGrid1")->item(0, 0), nullptr);
    }
};

QTEST_MAIN(PostcodeTest)
#include "postcode_qtest.moc"
