// The field search window and the main window's search commands, on card
// files written straight through the engine: conditions typed in the grid,
// And/Or, search within the results, easy search, the result list moving
// the main window, the close question, the Searching guard, a search window
// that is closed or freed while its search runs, and go to / find next.

#include "open_fixture.h"

#include "cardfile/config/Uconfig.h"
#include "cardfile/config/settingsfile.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/model/search.h"
#include "cardfile/search/Ufcopy.h"
#include "cardfile/search/Ufind.h"
#include "cardfile/search/Ufindclose.h"
#include "components/dataset/recordlistmodel.h"
#include "components/grid/moxgrid.h"
#include "components/input/entedit.h"
#include "components/locate/dbfind.h"
#include "mainwindow_fixture.h"
#include "platform/ini.h"
#include "platform/paths.h"

#include "ui_Tfmfind.h"
#include "ui_Tfmfindclose.h"
#include "ui_Tfmordalin.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// MANY: 25 text fields F01..F25, every value "x"; count records.
QString makeWideFile(const QString &folder, int count)
{
    const QString dbf = QDir(folder).filePath("MANY.DBF");
    std::vector<engine::FieldDef> fields;
    for (int i = 1; i <= 25; ++i)
        fields.push_back({QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0')).toStdString(), 'C', 8, 0});
    engine::Table::Create(fsName(dbf), fields);
    engine::Table t;
    t.Open(fsName(dbf));
    for (int r = 0; r < count; ++r) {
        t.Append();
        for (int i = 1; i <= 25; ++i)
            t.SetString(i, "x");
        t.Post();
    }
    t.Close();
    return QDir(folder).filePath("MANY.SMT");
}

Tfmfind *findForm(Tfmordalin &w)
{
    return qobject_cast<Tfmfind *>(inner(w).FindForm.data());
}

void setWord(Tfmfind *f, int row, const QString &word)
{
    f->ui->fldgrid->setCellStr(1, row, word);
}

// Answers the one-line box of the easy search with word.
void answerWord(const QString &word)
{
    onNextModal([word](QWidget *w) {
        if (auto *edit = w->findChild<QLineEdit *>())
            edit->setText(word);
        if (auto *d = qobject_cast<QDialog *>(w))
            d->accept();
    });
}

} // namespace

class SearchTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    QTemporaryDir data;
    QString smt;

    void open(Tfmordalin &w, const QString &path)
    {
        w.show();
        QVERIFY(w.OpenCardFile(path));
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
    }

private slots:
    void initTestCase()
    {
        paths::setProgramDir(home.path());
        QFile::remove(settings::filePath());
        smt = makeAddressFile(data.path());
    }

    void commandsFollowTheState()
    {
        MainWindow w;
        open(w, smt);
        for (QObject *o : std::initializer_list<QObject *>{inner(w).ui->mnfind, inner(w).ui->mnFindnext, inner(w).ui->mnsearch, inner(w).ui->N35})
            QVERIFY2(qobject_cast<QAction *>(o)->isEnabled(), qPrintable(o->objectName()));
        QVERIFY(inner(w).ui->SpeedButton3->isEnabled());
        w.newdbbtnClick();
        QVERIFY(!inner(w).ui->mnsearch->isEnabled());
        QVERIFY(!inner(w).ui->mnfind->isEnabled());
        // Called anyway while adding: refused with the message.
        QString told;
        answerNextMessage(&told);
        w.mnsearchClick();
        QCOMPARE(told, QStringLiteral("데이타 수정/추가 중입니다."));
        QVERIFY(!inner(w).FindForm);
        w.canceldbbtnClick();
    }

    void searchListsAndMovesTheMainWindow()
    {
        MainWindow w;
        open(w, smt);
        w.mnsearchClick();
        Tfmfind *f = findForm(w);
        QVERIFY(f);
        QVERIFY(f->isVisible());
        QCOMPARE(f->windowTitle(), QStringLiteral("일반 필드 검색"));
        QCOMPARE(f->ui->fldgrid->RowCount(), 3);
        QCOMPARE(f->ui->fldgrid->CellStr(0, 1), QStringLiteral("이름"));
        QCOMPARE(f->ui->fldgrid->CellStr(0, 2), QStringLiteral("비고"));
        // The same command brings the one window forward.
        w.mnsearchClick();
        QCOMPARE(findForm(w), f);

        setWord(f, 1, QStringLiteral("~홍"));
        f->SpeedButton2Click();
        QCOMPARE(f->ui->Label2->text(), QStringLiteral("2"));
        QCOMPARE(f->ui->Notebook1->currentWidget(), f->ui->result);
        QCOMPARE(f->resultRecordNumbers(), (QList<qint64>{2, 3}));
        QVERIFY(w.isVisible());
        QVERIFY(!inner(w).Searching);
        QCOMPARE(w.session().recNo(), 2u);
        // Choosing a row shows that record.
        f->ui->DBGrid1->setCurrentIndex(f->ui->DBGrid1->model()->index(1, 0));
        QCOMPARE(w.session().recNo(), 3u);

        // Within those two: only 이영희 has 이.
        f->SpeedButton5Click();
        QCOMPARE(f->SearchScope, 1);
        QCOMPARE(f->ui->SpeedButton2->text(), QStringLiteral("추가검색"));
        QCOMPARE(f->ui->fldgrid->CellStr(1, 1), QStringLiteral("~홍")); // the words stay
        setWord(f, 1, QStringLiteral("이"));
        f->SpeedButton2Click();
        QCOMPARE(f->resultRecordNumbers(), (QList<qint64>{3}));
        // A new search over everything, with empty words.
        f->SpeedButton4Click();
        QCOMPARE(f->SearchScope, 0);
        QCOMPARE(f->ui->fldgrid->CellStr(1, 1), QString());
        QCOMPARE(f->ui->Notebook1->currentWidget(), f->ui->f1);
        setWord(f, 1, QStringLiteral("이"));
        f->SpeedButton2Click();
        QCOMPARE(f->resultRecordNumbers(), (QList<qint64>{3}));
    }

    // Between searches the result list follows the card file: a record
    // deleted leaves it, an edit saved shows in it, and a row whose record
    // is gone (deleted where the list could not see it) is refused with a
    // message while the main window keeps its record. No edit appends.
    void theListFollowsDeletesAndEdits()
    {
        QTemporaryDir own;
        MainWindow w;
        open(w, makeAddressFile(own.path()));
        w.mnsearchClick();
        Tfmfind *f = findForm(w);
        QVERIFY(f);
        setWord(f, 1, QStringLiteral("~홍"));
        f->SpeedButton2Click();
        QCOMPARE(f->resultRecordNumbers(), (QList<qint64>{2, 3}));
        QTableView *list = f->ui->DBGrid1;
        list->setCurrentIndex(list->model()->index(1, 0));
        QCOMPARE(w.session().recNo(), 3u);
        QString asked;
        answerNextMessage(&asked, QStringLiteral("예"));
        w.deldbbtnClick();
        QCOMPARE(f->resultRecordNumbers(), (QList<qint64>{2}));
        QCOMPARE(list->model()->rowCount(), 1);
        QCOMPARE(f->ui->Label2->text(), QStringLiteral("1"));
        // The record shown after the delete (2) is listed: its row is marked.
        QCOMPARE(w.session().recNo(), 2u);
        QCOMPARE(list->currentIndex().row(), 0);
        QVERIFY(list->selectionModel()->isRowSelected(0, QModelIndex()));

        list->setCurrentIndex(list->model()->index(0, 0));
        QCOMPARE(w.session().recNo(), 2u);
        QTRY_COMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("김철수"));
        w.editdbbtnClick();
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        inner(w).Screen->FieldEdits[1]->setText(QStringLiteral("김철수Y"));
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("김철수Y"));

        // Gone behind the list's back: refused, the record shown stays.
        setWord(f, 1, QStringLiteral("~홍"));
        f->SpeedButton4Click();
        setWord(f, 1, QStringLiteral("~홍"));
        f->SpeedButton2Click();
        QCOMPARE(f->resultRecordNumbers(), (QList<qint64>{2}));
        w.session().go(1);
        QTRY_COMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("홍길동"));
        {
            engine::Table &t = w.session().table();
            t.Go(2);
            t.Delete();
            t.Commit();
            w.session().go(1);
        }
        QTRY_COMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("홍길동"));
        answerNextMessage(&asked);
        list->setCurrentIndex(QModelIndex());
        list->setCurrentIndex(list->model()->index(0, 0));
        QCOMPARE(asked, QStringLiteral("선택한 데이타는 삭제되어 더 이상 없습니다."));
        QCOMPARE(w.session().recNo(), 1u);
        QVERIFY(w.session().hasRecord());
        QTest::qWait(50);
        QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("홍길동"));
        typeText(inner(w).Screen->FieldEdits[1], QStringLiteral("Z"));
        QCOMPARE(w.session().savedRecNo(), 1u);
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(w.session().table().RecCount(), 3u);
        QCOMPARE(inner(w).Screen->FieldEdits[1]->text().remove(QLatin1Char('Z')), QStringLiteral("홍길동"));
        QVERIFY(inner(w).Screen->FieldEdits[1]->text().contains(QLatin1Char('Z')));
    }

    void andOrAndNothingFound()
    {
        MainWindow w;
        open(w, smt);
        w.session().go(2);
        w.mnsearchClick();
        Tfmfind *f = findForm(w);
        setWord(f, 1, QStringLiteral("=홍길동"));
        setWord(f, 2, QStringLiteral("=없는말"));
        f->ui->raAnd->setChecked(true);
        f->SpeedButton2Click();
        QCOMPARE(f->ui->Label2->text(), QStringLiteral("0"));
        QCOMPARE(f->ui->Notebook1->currentWidget(), f->ui->result);
        QCOMPARE(w.session().recNo(), 2u); // still on the record it showed
        f->SpeedButton5Click();            // nothing to search within
        QCOMPARE(f->SearchScope, 0);
        f->ui->raOr->setChecked(true);
        f->SpeedButton2Click();
        QCOMPARE(f->resultRecordNumbers(), (QList<qint64>{1}));
        // No words: the results are emptied and the page stays.
        f->SpeedButton4Click();
        f->SpeedButton2Click();
        QCOMPARE(f->ui->Notebook1->currentWidget(), f->ui->f1);
        QVERIFY(f->resultRecordNumbers().isEmpty());
    }

    void onlyTwentyConditionsCount()
    {
        QTemporaryDir wide;
        const QString path = makeWideFile(wide.path(), 2);
        MainWindow w;
        open(w, path);
        w.mnsearchClick();
        Tfmfind *f = findForm(w);
        QCOMPARE(f->ui->fldgrid->RowCount(), 26);
        for (int row = 1; row <= 25; ++row)
            setWord(f, row, row <= 20 ? QStringLiteral("=y") : QStringLiteral("x"));
        f->SpeedButton2Click();
        QCOMPARE(f->ui->Label2->text(), QStringLiteral("0"));
        setWord(f, 20, QStringLiteral("x"));
        f->SpeedButton4Click(); // back to scope 0 and empty words
        for (int row = 1; row <= 20; ++row)
            setWord(f, row, QStringLiteral("=y"));
        setWord(f, 20, QStringLiteral("x"));
        f->SpeedButton2Click();
        QCOMPARE(f->ui->Label2->text(), QStringLiteral("2"));
    }

    void easySearchLooksInEveryField()
    {
        MainWindow w;
        open(w, smt);
        answerWord(QStringLiteral(" 철 "));
        w.N35Click();
        Tfmfind *f = findForm(w);
        QVERIFY(f);
        QVERIFY(f->ui->raOr->isChecked());
        QCOMPARE(f->ui->fldgrid->CellStr(1, 2), QStringLiteral("철"));
        QCOMPARE(f->resultRecordNumbers(), (QList<qint64>{2}));
        // Cancelled: nothing changes.
        onNextModal([](QWidget *m) { qobject_cast<QDialog *>(m)->reject(); });
        f->EasySearch();
        QCOMPARE(f->resultRecordNumbers(), (QList<qint64>{2}));
    }

    void refusalsWhileEditingOrAnotherSearchRuns()
    {
        MainWindow w;
        open(w, smt);
        w.mnsearchClick();
        Tfmfind *f = findForm(w);
        setWord(f, 1, QStringLiteral("~홍"));
        f->SpeedButton2Click();
        QCOMPARE(w.session().recNo(), 2u);
        // Another search window's search runs: the list does not move the card file.
        inner(w).Searching = true;
        f->ui->DBGrid1->setCurrentIndex(f->ui->DBGrid1->model()->index(1, 0));
        QCOMPARE(w.session().recNo(), 2u);
        // The refused row does not stay chosen: the list goes back to the
        // row of the record shown, and choosing the row later moves the card file.
        QTRY_COMPARE(f->ui->DBGrid1->currentIndex().row(), 0);
        setWord(f, 1, QStringLiteral("홍"));
        f->SpeedButton5Click();
        f->SpeedButton2Click(); // refused: the results stay
        QCOMPARE(f->resultRecordNumbers(), (QList<qint64>{2, 3}));
        QSignalSpy copy(f, &Tfmfind::copyResultsRequested);
        f->SpeedButton6Click();
        QCOMPARE(copy.count(), 0);
        inner(w).Searching = false;
        // Once the other search has ended the copy dialog opens over the window.
        bool copyDialog = false;
        onNextModal([&](QWidget *m) {
            copyDialog = qobject_cast<Tfmfcopy *>(m) != nullptr;
            m->close();
        });
        f->SpeedButton6Click();
        QCOMPARE(copy.count(), 1);
        QVERIFY(copyDialog);
        f->ui->DBGrid1->setCurrentIndex(f->ui->DBGrid1->model()->index(1, 0));
        QCOMPARE(w.session().recNo(), 3u);
        f->ui->DBGrid1->setCurrentIndex(f->ui->DBGrid1->model()->index(0, 0));
        QCOMPARE(w.session().recNo(), 2u);

        // While a record is edited: the list keeps the card file where it is.
        w.editdbbtnClick();
        QVERIFY(w.session().editPending());
        QString told;
        answerNextMessage(&told);
        f->ui->DBGrid1->setCurrentIndex(f->ui->DBGrid1->model()->index(1, 0));
        QCOMPARE(told, QStringLiteral("데이타 수정/추가 중입니다."));
        QCOMPARE(w.session().savedRecNo(), 2u);
        QTRY_COMPARE(f->ui->DBGrid1->currentIndex().row(), 0);
        told.clear();
        answerNextMessage(&told);
        f->SpeedButton2Click();
        QCOMPARE(told, QStringLiteral("데이타 수정/추가 중입니다."));
        w.canceldbbtnClick();
    }

    void closeQuestionAndTheFreeTimer()
    {
        MainWindow w;
        Tfmconfig config(w.programSettings());
        QVERIFY(w.programSettings().findCloseAsk());
        w.setStartupWindows(&config, nullptr);
        open(w, smt);
        w.mnsearchClick();
        QPointer<Tfmfind> f = findForm(w);
        clickInNextModal(QStringLiteral("닫지 않음"));
        f->close();
        QVERIFY(f->isVisible());
        onNextModal([](QWidget *m) {
            auto *ask = qobject_cast<Tfmfindclose *>(m);
            ask->ui->closeCheck->setChecked(false);
            ask->ui->closeButton->click();
        });
        f->close();
        QVERIFY(!f->isVisible());
        QVERIFY(!w.programSettings().findCloseAsk());
        IniFile ini(settings::filePath());
        QVERIFY(!ini.readBool(settings::name(QStringLiteral("일반")), settings::name(QStringLiteral("검색창닫기")), true));
        QTRY_VERIFY(!f);   // freed by the timer
        QVERIFY(!inner(w).FindForm);
        // The next window closes without the question.
        w.mnsearchClick();
        findForm(w)->close();
        QVERIFY(!findForm(w)->isVisible());
    }

    void openingAnotherCardFileFreesTheWindow()
    {
        MainWindow w;
        open(w, smt);
        w.mnsearchClick();
        QPointer<Tfmfind> f = findForm(w);
        // Closing the card file empties the list: its rows belong to that file.
        setWord(f, 1, QStringLiteral("홍"));
        f->SpeedButton2Click();
        QCOMPARE(f->resultRecordNumbers().size(), 1);
        w.closeCardFile();
        QVERIFY(f->resultRecordNumbers().isEmpty());
        QCOMPARE(f->ui->DBGrid1->model()->rowCount(), 0);
        open(w, smt);
        QVERIFY(!inner(w).FindForm);
        QTRY_VERIFY(!f);
    }

    void closedOrFreedWhileSearchingEndsTheSearchFirst_data()
    {
        QTest::addColumn<bool>("freed");
        QTest::newRow("closed") << false;
        QTest::newRow("freed") << true;
    }

    void closedOrFreedWhileSearchingEndsTheSearchFirst()
    {
        QFETCH(bool, freed);
        QTemporaryDir wide;
        const QString path = makeWideFile(wide.path(), 40000);
        MainWindow w;
        open(w, path);
        w.mnsearchClick();
        QPointer<Tfmfind> f = findForm(w);
        setWord(f, 1, QStringLiteral("x"));
        bool sawSearching = false;
        QTimer::singleShot(0, f, [&] {
            sawSearching = inner(w).Searching && f->isSearching() && w.isVisible() && f->isVisible();
            if (freed)
                f->deleteLater();
            else
                f->close();
        });
        f->SpeedButton2Click();
        QVERIFY(sawSearching);
        QVERIFY(!inner(w).Searching);
        QVERIFY(w.isVisible());
        if (freed) {
            QVERIFY(f); // alive until its search returned
            // The delete asked during the search happens in the next event loop.
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
            QVERIFY(!f);
        } else {
            QVERIFY(!f->isVisible());
            QVERIFY(f->FoundCount > 0 && f->FoundCount < 40000); // stopped early
        }
    }

    void goToAndFindNext()
    {
        MainWindow w;
        open(w, smt);
        inner(w).ui->DBGrid1->setCurrentIndex(w.session().recordList()->index(0, 0));
        QString preselected;
        inner(w).DBfind1->showDialog = [&](TLocateInfo &info, const QStringList &, QWidget *) {
            preselected = info.FieldLabel;
            info.SearchText = codec::toCp949(QStringLiteral("*수"));
            info.ExactMatch = false;
            return true;
        };
        w.mnfindClick();
        QCOMPARE(preselected, QStringLiteral("이름"));
        QCOMPARE(w.session().recNo(), 2u);
        QString told;
        answerNextMessage(&told);
        w.mnFindnextClick();
        QCOMPARE(told, QStringLiteral("찾는 문자: '*수' 더이상 없슴.."));
        QCOMPARE(w.session().recNo(), 2u);
    }
};

QTEST_MAIN(SearchTest)
#include "search_qtest.moc"
