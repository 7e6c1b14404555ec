// The lists of both search windows across the commands that renumber or
// replace the card file's records: after a pack every row leads to the
// record it named (and an edit made there changes that record); after a
// clear or a restructure the lists are empty and the window says why. Also
// what the search windows say and do around that: a copy of no results, and
// the main window kept on screen under a field search.

#include "folder_fixture.h"
#include "mainwindow_fixture.h"
#include "open_fixture.h"
#include "restr_fixture.h"

#include "cardfile/config/settings.h"
#include "cardfile/model/restructure.h"
#include "cardfile/search/Ufind.h"
#include "cardfile/search/Ufindmemo.h"
#include "components/grid/moxgrid.h"
#include "components/input/entedit.h"
#include "platform/paths.h"

#include "ui_Tfmfind.h"
#include "ui_Tfmfindmemo.h"
#include "ui_Tfmordalin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char *const kNames[] = {"홍길동", "김철수", "이영희", "박민수", "최지우"};

// ADDR with five people; each memo is "<이름>의 메모 <번호>".
QString makeFivePeople(const QString &folder)
{
    const QString smt = makeAddressFile(folder);
    engine::Table t;
    t.Open(fsName(QDir(folder).filePath("ADDR.DBF")));
    for (int i = 0; i < 5; ++i) {
        if (i < 3) {
            t.Go(uint32_t(i + 1));
            t.Edit();
        } else {
            t.Append();
        }
        t.SetString("NAME", cpb(kNames[i]));
        t.SetBlob("MEMO", cpb(kNames[i]) + cpb("의 메모 ") + std::to_string(i + 1));
        t.Post();
    }
    t.Close();
    return smt;
}

// The NAME of record recno as the files hold it.
QString storedName(const QString &folder, uint32_t recno)
{
    engine::Table t;
    t.Open(fsName(QDir(folder).filePath("ADDR.DBF")), engine::DriverNsx, false, true);
    t.Go(recno);
    return codec::fromCp949(QByteArray::fromStdString(t.GetTrimString("NAME")));
}

void chooseRow(QTableView *view, int row)
{
    view->setCurrentIndex(view->model()->index(row, 0));
}

QString cell(QTableView *view, int row, int column)
{
    return view->model()->index(row, column).data().toString();
}

} // namespace

class SearchListsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;

    // Both search windows over w: the memo search for "메모", the field search
    // for every record (no 이름 holds "없는말").
    static bool searchBoth(MainWindow &w, Tfmfindmemo **memo, Tfmfind **fields)
    {
        if (!QTest::qWaitFor([&] { return inner(w).ui->N66->isEnabled(); }))
            return false;
        w.N66Click();
        *memo = qobject_cast<Tfmfindmemo *>(inner(w).FindMemoForm.data());
        w.mnsearchClick();
        *fields = qobject_cast<Tfmfind *>(inner(w).FindForm.data());
        if (!*memo || !*fields)
            return false;
        (*memo)->ui->findEdit->setText(QStringLiteral("메모"));
        (*memo)->SpeedButton1Click();
        (*fields)->ui->fldgrid->setCellStr(1, 1, QStringLiteral("~없는말"));
        (*fields)->SpeedButton2Click();
        return true;
    }

    static QString shownName(MainWindow &w) { return inner(w).Screen->FieldEdits[1]->text(); }

private slots:
    void initTestCase() { paths::setProgramDir(home.path()); }
    void init() { QFile::remove(settings::filePath()); }

    // Five people, both windows list them all; 김철수 is deleted (the lists
    // follow) and the card file packed: the rows name the same people under
    // their new numbers, each leads to its own record, and an edit saved
    // there changes that record and no other.
    void afterAPackEveryRowLeadsToTheRecordItNames()
    {
        QTemporaryDir data;
        const QString smt = makeFivePeople(data.path());
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(smt));
        Tfmfindmemo *memo = nullptr;
        Tfmfind *fields = nullptr;
        QVERIFY(searchBoth(w, &memo, &fields));
        QCOMPARE(memo->ui->LaEA->text(), QStringLiteral("5 : 5"));
        QCOMPARE(fields->resultRecordNumbers(), (QList<qint64>{1, 2, 3, 4, 5}));

        chooseRow(memo->ui->DBGrid2, 1);
        QTRY_COMPARE(shownName(w), QStringLiteral("김철수"));
        {
            MessageScript script;
            w.deldbbtnClick();
        }
        QCOMPARE(memo->results().recordNumbers(), (QList<quint32>{1, 3, 4, 5}));
        {
            MessageScript script;
            w.N7Click();
            QVERIFY(script.saw(QStringLiteral("파일 팩킹이란")));
        }
        QCOMPARE(w.session().table().RecCount(), 4u);
        QCOMPARE(memo->results().recordNumbers(), (QList<quint32>{1, 2, 3, 4}));
        QCOMPARE(fields->resultRecordNumbers(), (QList<qint64>{1, 2, 3, 4}));
        QCOMPARE(memo->ui->LaEA->text(), QStringLiteral("4 : 4"));
        QCOMPARE(fields->ui->Label2->text(), QStringLiteral("4"));
        QVERIFY(!memo->ui->NoteLabel->isVisible());
        QVERIFY(!fields->ui->NoteLabel->isVisible());

        // Every row of every list shows its own person.
        const QStringList left{"홍길동", "이영희", "박민수", "최지우"};
        for (QTableView *list : {memo->ui->DBGrid2, memo->ui->DBGrid1, fields->ui->DBGrid1}) {
            for (int row = 0; row < left.size(); ++row) {
                list->setCurrentIndex(QModelIndex());
                chooseRow(list, row);
                QTRY_COMPARE(shownName(w), left[row]);
                QCOMPARE(w.session().recNo(), uint(row + 1));
            }
        }
        for (int row = 0; row < left.size(); ++row) {
            QVERIFY2(cell(memo->ui->DBGrid1, row, 1).startsWith(left[row]), qPrintable(cell(memo->ui->DBGrid1, row, 1)));
            QCOMPARE(cell(memo->ui->DBGrid1, row, 0).trimmed().toUInt(), uint(row + 1));
            QCOMPARE(cell(memo->ui->DBGrid2, row, 0), left[row]);
            QCOMPARE(cell(fields->ui->DBGrid1, row, 0), left[row]);
        }

        // "박민수의 메모 4", chosen and edited, changes 박민수.
        chooseRow(memo->ui->DBGrid1, 2);
        QTRY_COMPARE(shownName(w), QStringLiteral("박민수"));
        w.editdbbtnClick();
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        inner(w).Screen->FieldEdits[1]->setText(QStringLiteral("박민수님"));
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(storedName(data.path(), 3), QStringLiteral("박민수님"));
        QCOMPARE(storedName(data.path(), 4), QStringLiteral("최지우"));
        QCOMPARE(cell(memo->ui->DBGrid2, 2, 0), QStringLiteral("박민수님"));
        QCOMPARE(cell(fields->ui->DBGrid1, 2, 0), QStringLiteral("박민수님"));
        // The last one leads to 최지우, who is there.
        chooseRow(memo->ui->DBGrid1, 3);
        QTRY_COMPARE(shownName(w), QStringLiteral("최지우"));
        QCOMPARE(w.session().recNo(), 4u);
    }

    // Commands that put other records under the numbers empty both lists,
    // and each window says why: a restructure (whose new field the
    // condition grid then lists) and a clear.
    void replacedRecordsEmptyTheListsWithANote()
    {
        QTemporaryDir data;
        const QString smt = makeFivePeople(data.path());
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(smt));
        Tfmfindmemo *memo = nullptr;
        Tfmfind *fields = nullptr;
        QVERIFY(searchBoth(w, &memo, &fields));
        QCOMPARE(fields->resultRecordNumbers().size(), 5);

        const QList<cardfile::RestructureField> structure = {
            {"NAME", "NAME", cp("이름"), 'C', 20, false},
            {"", "TEL", cp("전화"), 'C', 20, false},
            {"MEMO", "MEMO", cp("내용"), 'M', 10, false},
        };
        QVERIFY(cardfile::restructureCardFile(w.session(), structure, cp("주소록"), cp("주소록")).ok());
        QVERIFY(w.tableOpen());
        for (QLabel *note : {memo->ui->NoteLabel, fields->ui->NoteLabel}) {
            QVERIFY(note->isVisible());
            QVERIFY2(note->text().contains(QStringLiteral("파일 재구성")), qPrintable(note->text()));
            QVERIFY2(note->text().contains(QStringLiteral("다시 검색하십시오")), qPrintable(note->text()));
        }
        QCOMPARE(memo->results().recordCount(), 0);
        QCOMPARE(memo->results().hitCount(), 0);
        QCOMPARE(memo->ui->LaEA->text(), QStringLiteral("0 : 0"));
        QVERIFY(fields->resultRecordNumbers().isEmpty());
        QCOMPARE(fields->ui->Label2->text(), QStringLiteral("0"));
        QCOMPARE(fields->ui->fldgrid->RowCount(), 3);
        QCOMPARE(fields->ui->fldgrid->CellStr(0, 2), QStringLiteral("전화"));
        QCOMPARE(memo->ui->memoCombo->count(), 1);

        // A search again: the notes go, the lists fill.
        memo->SpeedButton1Click();
        fields->ui->fldgrid->setCellStr(1, 1, QStringLiteral("~없는말"));
        fields->SpeedButton2Click();
        QVERIFY(!memo->ui->NoteLabel->isVisible());
        QVERIFY(!fields->ui->NoteLabel->isVisible());
        QCOMPARE(fields->resultRecordNumbers().size(), 5);
        QCOMPARE(memo->results().recordCount(), 5);

        {
            MessageScript script;
            w.N75Click();
            QVERIFY(script.saw(QStringLiteral("모든 데이타가 삭제되었습니다.")));
        }
        for (QLabel *note : {memo->ui->NoteLabel, fields->ui->NoteLabel})
            QVERIFY2(note->text().contains(QStringLiteral("모든 데이타가 삭제되어")), qPrintable(note->text()));
        QCOMPARE(memo->results().recordCount(), 0);
        QVERIFY(fields->resultRecordNumbers().isEmpty());
    }

    // The search windows go with the program, without their close question
    // (asked, it came after the main window had gone, and 닫지 않음 left the
    // window of a closed card file on screen).
    void theSearchWindowsGoWithTheProgram()
    {
        QTemporaryDir data;
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(makeFivePeople(data.path())));
        Tfmfindmemo *memo = nullptr;
        Tfmfind *fields = nullptr;
        QVERIFY(searchBoth(w, &memo, &fields));
        QVERIFY(w.programSettings().findCloseAsk());
        QPointer<QWidget> memoWindow = memo, fieldWindow = fields;
        MessageScript script;
        w.endProgram();
        QVERIFY(!w.isVisible());
        QVERIFY(!memoWindow || !memoWindow->isVisible());
        QVERIFY(!fieldWindow || !fieldWindow->isVisible());
        // As the program's end closes every window left.
        for (QWidget *window : {memoWindow.data(), fieldWindow.data()})
            if (window)
                window->close();
        QTRY_VERIFY(!memoWindow && !fieldWindow);
        QVERIFY2(script.texts.isEmpty(), qPrintable(script.texts.join(QLatin1Char('|'))));
    }

    // 파일로 복사 with nothing listed says so, in both windows.
    void aCopyOfNoResultsSaysSo()
    {
        QTemporaryDir data;
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(makeFivePeople(data.path())));
        QVERIFY(QTest::qWaitFor([&] { return inner(w).ui->N66->isEnabled(); }));
        w.N66Click();
        auto *memo = qobject_cast<Tfmfindmemo *>(inner(w).FindMemoForm.data());
        QVERIFY(memo);
        bool copied = false;
        memo->openCopyDialog = [&](const QList<quint32> &) { copied = true; };
        for (const QString &word : {QString(), QStringLiteral("없는말")}) {
            memo->ui->findEdit->setText(word);
            memo->SpeedButton1Click();
            QString told;
            answerNextMessage(&told);
            memo->ui->SpeedButton3->click();
            QCOMPARE(told, QStringLiteral("파일로 복사할 검색 결과가 없습니다.\n먼저 검색하십시오."));
            QVERIFY(!copied);
        }

        w.mnsearchClick();
        auto *fields = qobject_cast<Tfmfind *>(inner(w).FindForm.data());
        QVERIFY(fields);
        bool asked = false;
        connect(fields, &Tfmfind::copyResultsRequested, this, [&] { asked = true; });
        fields->ui->fldgrid->setCellStr(1, 1, QStringLiteral("=없는말"));
        fields->SpeedButton2Click();
        QCOMPARE(fields->ui->Label2->text(), QStringLiteral("0"));
        QString told;
        answerNextMessage(&told);
        fields->ui->SpeedButton6->click();
        QCOMPARE(told, QStringLiteral("파일로 복사할 검색 결과가 없습니다.\n먼저 검색하십시오."));
        QVERIFY(!asked);
    }

    // The field search keeps the main window on screen (a window manager
    // stacks a window shown again above its tool windows) and out of reach
    // while it reads the records: nothing typed there changes the card file.
    void aFieldSearchKeepsTheMainWindowShownAndOutOfReach()
    {
        QTemporaryDir data;
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(makeFivePeople(data.path())));
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        w.mnsearchClick();
        auto *fields = qobject_cast<Tfmfind *>(inner(w).FindForm.data());
        QVERIFY(fields);
        int hidden = 0;
        struct HideCounter : QObject {
            int *count;
            explicit HideCounter(int *c) : count(c) {}
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Hide)
                    ++*count;
                return false;
            }
        } counter(&hidden);
        w.installEventFilter(&counter);
        // Typed into the main window as the search starts.
        QTimer::singleShot(0, &w, [&] { typeText(inner(w).Screen->FieldEdits[1], QStringLiteral("Z")); });
        fields->ui->fldgrid->setCellStr(1, 1, QStringLiteral("~없는말"));
        fields->SpeedButton2Click();
        w.removeEventFilter(&counter);
        QCOMPARE(hidden, 0);
        QVERIFY(w.isVisible());
        QVERIFY(fields->isVisible());
        QCOMPARE(shownName(w), QStringLiteral("홍길동"));
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QCOMPARE(fields->resultRecordNumbers().size(), 5);
    }
};

QTEST_MAIN(SearchListsTest)
#include "searchlists_qtest.moc"
