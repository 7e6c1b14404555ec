// The memo search window over the main window: the search, the counter, the
// occurrence selected in the editor and the viewer, the refusals while
// another search runs or a record is edited, the window's life around its
// own search, and the results copy dialog.

#include "folder_fixture.h"
#include "mainwindow_fixture.h"
#include "open_fixture.h"

#include "cardfile/config/settingsfile.h"
#include "cardfile/search/Ufcopy.h"
#include "cardfile/search/Ufindmemo.h"
#include "components/dataset/recordlistmodel.h"
#include "components/input/entedit.h"
#include "platform/codec.h"
#include "platform/paths.h"

#include "ui_Tfmfcopy.h"
#include "ui_Tfmfindmemo.h"
#include "ui_Tfmordalin.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// MEMO and MEMO2 of the three records: an RTF memo with Korean text before
// the word, a plain memo without it, a plain memo of two lines.
const char *const kMemo1 = "{\\rtf1\\ansi\\ansicpg949{\\fonttbl{\\f0 Gulim;}}\\f0 \\'c7\\'d1\\'b1\\'db Abc\\par second abc}";

QString makeSearchFile(const QString &folder)
{
    const QString smt = makeAddressFile(folder);
    engine::Table t;
    t.Open(fsName(QDir(folder).filePath("ADDR.DBF")));
    t.Go(1);
    t.Edit();
    t.SetBlob("MEMO", kMemo1);
    t.Post();
    t.Go(2);
    t.Edit();
    t.SetBlob("MEMO", "nothing here");
    t.SetBlob("MEMO2", "xyz abc");
    t.Post();
    t.Go(3);
    t.Edit();
    t.SetBlob("MEMO", cpb("줄 하나\r\n둘째 ABC 끝"));
    t.Post();
    t.Close();
    return smt;
}

void chooseRow(QTableView *view, int row)
{
    view->setCurrentIndex(view->model()->index(row, 0));
}

} // namespace

class FindMemoTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    QTemporaryDir data;

    Tfmfindmemo *openSearch(MainWindow &w)
    {
        // The command is live once the record is on screen.
        if (!QTest::qWaitFor([&] { return inner(w).ui->N66->isEnabled(); }))
            return nullptr;
        inner(w).ui->N66->trigger();
        auto *form = qobject_cast<Tfmfindmemo *>(inner(w).FindMemoForm.data());
        return form;
    }

    static QString selectedInEditor(MainWindow &w) { return inner(w).MemoEditor->RichEdit1->textCursor().selectedText(); }

private slots:
    void initTestCase() { paths::setProgramDir(home.path()); }

    void init()
    {
        clearSettingsAndFolder(data.path());
    }

    // The line listed for a hit is the memo's line as a viewer as wide as
    // the list's line column wraps it: it fills the cell and fits it, at
    // any width of the window.
    void hitLinesAreWrappedAtTheListsWidth()
    {
        const QString smt = makeSearchFile(data.path());
        {
            engine::Table t;
            t.Open(fsName(QDir(data.path()).filePath("ADDR.DBF")));
            t.Go(2);
            t.Edit();
            t.SetBlob("MEMO", codec::toCp949(QStringLiteral("가나다 라마바 사아자 차카타 ").repeated(12) + QStringLiteral("찾는말 끝"))
                                  .toStdString());
            t.Post();
            t.Close();
        }
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(smt));
        Tfmfindmemo *form = openSearch(w);
        QVERIFY(form);
        form->ui->findEdit->setText(QStringLiteral("찾는말"));
        for (const int width : {325, 1000}) {
            form->resize(width, 450); // (the narrowest the window takes)
            QTest::qWait(50);
            form->ui->SpeedButton1->click();
            QCOMPARE(form->ui->LaEA->text(), QStringLiteral("1 : 1"));
            const QString line = codec::fromCp949(form->results().hitAt(0).line);
            QVERIFY2(line.contains(QStringLiteral("찾는말")), qPrintable(line));
            QTableView *list = form->ui->DBGrid1;
            const int cell = list->columnWidth(1);
            const int used = QFontMetrics(list->font()).horizontalAdvance(line.trimmed());
            QVERIFY2(used <= cell, qPrintable(QStringLiteral("%1: %2 > %3").arg(width).arg(used).arg(cell)));
            // More than a few words: the line fills most of its cell.
            QVERIFY2(used > cell / 3, qPrintable(QStringLiteral("%1: %2 of %3").arg(width).arg(used).arg(cell)));
        }
    }

    void searchListsRecordsAndSelectsOccurrences()
    {
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(makeSearchFile(data.path())));
        Tfmfindmemo *form = openSearch(w);
        QVERIFY(form);
        QCOMPARE(form->ui->memoCombo->count(), 2);
        QCOMPARE(form->ui->memoCombo->itemText(0), QStringLiteral("내용"));

        form->ui->findEdit->setText(QStringLiteral("abc"));
        form->ui->SpeedButton1->click();
        QCOMPARE(form->ui->LaEA->text(), QStringLiteral("2 : 3"));
        QVERIFY(!inner(w).Searching);
        // The first record found is shown; its first occurrence is listed.
        QCOMPARE(w.session().recNo(), 1u);
        QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("홍길동"));
        QCOMPARE(form->ui->DBGrid1->currentIndex().row(), 0);

        // Occurrences in the editor: after Korean text, on the second line,
        // and in another record (the word as it stands there).
        const struct { int row; const char *word; quint32 recno; } hits[] = {{1, "abc", 1}, {0, "Abc", 1}, {2, "ABC", 3}};
        for (const auto &h : hits) {
            chooseRow(form->ui->DBGrid1, h.row);
            QCOMPARE(w.session().recNo(), h.recno);
            QCOMPARE(selectedInEditor(w), QString::fromUtf8(h.word));
        }
        QCOMPARE(form->ui->DBGrid2->currentIndex().row(), 1);
        // The same in the text viewer.
        inner(w).TabSet1->setCurrentIndex(1);
        chooseRow(form->ui->DBGrid1, 1);
        QCOMPARE(inner(w).MemoEditor->PlusMemo1->textCursor().selectedText(), QStringLiteral("abc"));
        chooseRow(form->ui->DBGrid1, 2);
        QCOMPARE(inner(w).MemoEditor->PlusMemo1->textCursor().selectedText(), QStringLiteral("ABC"));
        inner(w).TabSet1->setCurrentIndex(0);

        // A record chosen brings the occurrence list to its first occurrence.
        chooseRow(form->ui->DBGrid2, 0);
        QCOMPARE(w.session().recNo(), 1u);
        QCOMPARE(form->ui->DBGrid1->currentIndex().row(), 0);

        // Within the results: only record 3 has 둘째.
        form->ui->findEdit->setText(QStringLiteral("둘째"));
        form->ui->SpeedButton2->click();
        QCOMPARE(form->ui->LaEA->text(), QStringLiteral("1 : 1"));
        QCOMPARE(w.session().recNo(), 3u);
        QCOMPARE(selectedInEditor(w), QStringLiteral("둘째"));
    }

    // Between searches both lists follow the card file: a deleted record
    // leaves them, a saved edit shows its texts and the occurrences of its
    // memo as it is now; a record gone behind the lists' back is refused
    // with a message and the record shown stays. No edit appends.
    void theListsFollowDeletesAndEdits()
    {
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(makeSearchFile(data.path())));
        Tfmfindmemo *form = openSearch(w);
        QVERIFY(form);
        form->ui->findEdit->setText(QStringLiteral("abc"));
        form->ui->SpeedButton1->click();
        QCOMPARE(form->ui->LaEA->text(), QStringLiteral("2 : 3"));
        QCOMPARE(w.session().recNo(), 1u);
        QString asked;
        answerNextMessage(&asked, QStringLiteral("예"));
        w.deldbbtnClick();
        QCOMPARE(form->results().recordNumbers(), (QList<quint32>{3}));
        QCOMPARE(form->ui->DBGrid2->model()->rowCount(), 1);
        QCOMPARE(form->ui->DBGrid1->model()->rowCount(), 1);
        QCOMPARE(form->results().hitAt(0).recno, 3u);
        QCOMPARE(form->ui->LaEA->text(), QStringLiteral("1 : 1"));
        // The record shown now (2) is not listed: the lists mark no row, and
        // taking the focus does not choose one (the main window stays).
        QCOMPARE(w.session().recNo(), 2u);
        QVERIFY(!form->ui->DBGrid1->currentIndex().isValid());
        QVERIFY(!form->ui->DBGrid1->selectionModel()->hasSelection());
        form->activateWindow();
        QApplication::setActiveWindow(form);
        form->ui->DBGrid1->setFocus();
        form->ui->DBGrid2->setFocus();
        QTest::qWait(50);
        QCOMPARE(w.session().recNo(), 2u);

        // The record of the occurrence, edited: texts and memo.
        chooseRow(form->ui->DBGrid1, 0);
        QCOMPARE(w.session().recNo(), 3u);
        w.editdbbtnClick();
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        inner(w).Screen->FieldEdits[1]->setText(QStringLiteral("이영희Y"));
        QTextEdit *memo = inner(w).MemoEditor->RichEdit1;
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, QStringLiteral(" abc"));
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(form->ui->DBGrid2->model()->index(0, 0).data().toString(), QStringLiteral("이영희Y"));
        QCOMPARE(form->ui->LaEA->text(), QStringLiteral("1 : 2"));
        QCOMPARE(form->results().hitAt(1).recno, 3u);
        // The lists stand on the record shown, which stays.
        QCOMPARE(w.session().recNo(), 3u);
        QCOMPARE(form->ui->DBGrid2->currentIndex().row(), 0);
        QCOMPARE(form->ui->DBGrid1->currentIndex().row(), 0);
        chooseRow(form->ui->DBGrid1, 1);
        QCOMPARE(selectedInEditor(w), QStringLiteral("abc"));

        // Gone behind the lists' back: refused, the record shown stays.
        w.session().go(2);
        QTRY_COMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("김철수"));
        {
            engine::Table &t = w.session().table();
            t.Go(3);
            t.Delete();
            t.Commit();
            w.session().go(2);
        }
        for (QTableView *list : {form->ui->DBGrid2, form->ui->DBGrid1}) {
            answerNextMessage(&asked);
            asked.clear();
            list->setCurrentIndex(QModelIndex());
            chooseRow(list, 0);
            QCOMPARE(asked, QStringLiteral("선택한 데이타는 삭제되어 더 이상 없습니다."));
            QCOMPARE(w.session().recNo(), 2u);
            QTest::qWait(50);
            QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("김철수"));
        }
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, QStringLiteral("Q"));
        QCOMPARE(w.session().savedRecNo(), 2u);
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(w.session().table().RecCount(), 3u);
    }

    void theChosenMemoFieldIsSearchedAndShown()
    {
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(makeSearchFile(data.path())));
        Tfmfindmemo *form = openSearch(w);
        form->ui->memoCombo->setCurrentIndex(1);
        form->ui->findEdit->setText(QStringLiteral("abc"));
        form->ui->SpeedButton1->click();
        QCOMPARE(form->ui->LaEA->text(), QStringLiteral("1 : 1"));
        // The main window turns to the searched memo's tab.
        QCOMPARE(w.session().recNo(), 2u);
        QCOMPARE(inner(w).CurMemo, 2);
        QCOMPARE(selectedInEditor(w), QStringLiteral("abc"));
    }

    void refusedWhileAnotherSearchRunsOrARecordIsEdited()
    {
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(makeSearchFile(data.path())));
        Tfmfindmemo *form = openSearch(w);
        form->ui->findEdit->setText(QStringLiteral("abc"));
        form->ui->SpeedButton1->click();
        chooseRow(form->ui->DBGrid2, 0);
        QCOMPARE(w.session().recNo(), 1u);

        // Another window's search runs: no search, no move, no copy.
        inner(w).Searching = true;
        form->ui->findEdit->setText(QStringLiteral("nothing"));
        form->ui->SpeedButton1->click();
        QCOMPARE(form->ui->LaEA->text(), QStringLiteral("2 : 3"));
        chooseRow(form->ui->DBGrid2, 1);
        QCOMPARE(w.session().recNo(), 1u);
        bool copyOpened = false;
        form->openCopyDialog = [&copyOpened](const QList<quint32> &) { copyOpened = true; };
        form->ui->SpeedButton3->click();
        QVERIFY(!copyOpened);
        inner(w).Searching = false;

        // A record being edited keeps the card file where it is.
        w.editdbbtnClick();
        QVERIFY(w.editPending());
        QString message;
        answerNextMessage(&message);
        chooseRow(form->ui->DBGrid1, 2);
        QCOMPARE(message, QStringLiteral("데이타 수정/추가 중입니다."));
        QCOMPARE(w.session().recNo(), 1u);
        w.canceldbbtnClick();
    }

    void windowOutlivesItsOwnSearchAndLeavesNoResults()
    {
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(makeSearchFile(data.path())));
        QPointer<Tfmfindmemo> form = openSearch(w);
        const QString records = form->results().recordTablePath();
        form->ui->findEdit->setText(QStringLiteral("abc"));
        // Freed while its search runs: it goes only once the search has ended.
        QTimer::singleShot(0, form.data(), [&] {
            QVERIFY(form->running());
            QVERIFY(inner(w).Searching);
            // Meanwhile the main window takes no input and cannot close.
            QTest::mouseClick(inner(w).ui->newdbbtn, Qt::LeftButton);
            QVERIFY(!w.editPending());
            QVERIFY(!w.close());
            form->deleteLater();
        });
        form->ui->SpeedButton1->click();
        QVERIFY(!inner(w).Searching);
        QVERIFY(w.isVisible());
        QTRY_VERIFY(form.isNull());
        QVERIFY(!QFile::exists(records));

        // Closed while it searches: the search stops, the window closes at
        // its end, is freed 500 ms later, and its result tables are gone.
        form = openSearch(w);
        const QString hits = form->results().hitTablePath();
        form->ui->findEdit->setText(QStringLiteral("abc"));
        QTimer::singleShot(0, form.data(), [&] { form->close(); });
        form->ui->SpeedButton1->click();
        QVERIFY(!form->isVisible());
        QVERIFY(QFile::exists(hits));
        QTRY_VERIFY(form.isNull());
        QVERIFY(!QFile::exists(hits));
        QVERIFY(!inner(w).FindMemoForm);

        // Closing an idle window asks; "닫지 않음" keeps it.
        form = openSearch(w);
        clickInNextModal(QStringLiteral("닫지 않음"));
        form->close();
        QVERIFY(form->isVisible());
        clickInNextModal(QStringLiteral("닫음"));
        form->close();
        QVERIFY(!form->isVisible());
        QTRY_VERIFY(form.isNull());
    }

    void resultsIntoANewCardFile()
    {
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(makeSearchFile(data.path())));
        Tfmfindmemo *form = openSearch(w);
        form->ui->findEdit->setText(QStringLiteral("abc"));
        form->ui->SpeedButton1->click();
        w.session().go(2);
        w.Timer1Timer();

        QTemporaryDir out;
        QString refused, done;
        onNextModal([&](QWidget *m) {
            auto *dlg = qobject_cast<Tfmfcopy *>(m);
            QVERIFY(dlg);
            QCOMPARE(dlg->CopySource, 2);
            // The open card file is refused; the dialog stays open.
            dlg->chooseFile = [&] { return data.filePath("ADDR.SMT"); };
            dlg->ui->SpeedButton1->click();
            dlg->ui->Edit2->setText(QStringLiteral("결과"));
            answerNextMessage(&refused);
            dlg->ui->Button1->click();
            QVERIFY(dlg->isVisible());
            dlg->chooseFile = [&] { return out.filePath("found.smt"); };
            dlg->ui->SpeedButton1->click();
            answerNextMessage(&done);
            dlg->ui->Button1->click();
        });
        form->ui->SpeedButton3->click();
        QVERIFY(refused.contains(QStringLiteral("사용 중인 파일")));
        QCOMPARE(done, QStringLiteral("파일 복사 완료"));
        // Two records (not one per occurrence), in the order of the list.
        engine::Table t;
        t.Open(fsName(out.filePath("found.DBF")));
        QCOMPARE(t.RecCount(), 2u);
        t.Go(2);
        QCOMPARE(QByteArray::fromStdString(t.GetTrimString("NAME")), codec::toCp949(QStringLiteral("이영희")));
        QVERIFY(QFile::exists(out.filePath(QStringLiteral("결과.QLV"))));
        // The main window still shows the record its card file stands on.
        QCOMPARE(w.session().recNo(), 2u);
        QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("김철수"));
    }
};

QTEST_MAIN(FindMemoTest)
#include "findmemo_qtest.moc"
