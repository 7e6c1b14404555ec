// Record display and entry on a card file made outside the window: add,
// edit, cancel and delete with Korean text (checked in the table's bytes),
// RTF and plain memos, the memo tabs, pick lists, and a save that fails.

#include "open_fixture.h"

#include "cardfile/config/settingsfile.h"
#include "cardfile/mainwindow/Umain.h"
#include "components/dataset/recordlistmodel.h"
#include "components/input/entedit.h"
#include "components/picklist/hpoplist.h"
#include "components/picklist/hpopwindow.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/rtf/rtf.h"

#include "ui_TfmHpopList.h"
#include "ui_TfmHpopwindow.h"
#include "ui_Tfmordalin.h"

#include <QPlainTextEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QtTest>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The stored values of a record, read by a second handle.
struct Stored {
    std::string name, note, memo;
    bool deleted = false;
};

Stored storedRecord(const QString &folder, uint32_t recno)
{
    engine::Table t;
    t.Open(fsName(QDir(folder).filePath("ADDR.DBF")));
    Stored s;
    std::string raw;
    if (!t.ReadRecord(recno, raw))
        return s;
    s.deleted = t.RawDeleted(raw);
    t.Go(recno);
    s.name = t.GetString("NAME");
    s.note = t.GetTrimString("NOTE");
    s.memo = t.GetBlob("MEMO");
    return s;
}

std::string padded(const std::string &s, size_t width)
{
    return s + std::string(width - s.size(), ' ');
}

} // namespace

class EntryTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    QTemporaryDir data;
    QString smt;

    void openIn(Tfmordalin &w)
    {
        w.show();
        QVERIFY(w.OpenCardFile(smt));
        QTRY_COMPARE(w.Mode, QStringLiteral("보기"));
    }

private slots:
    void initTestCase()
    {
        paths::setProgramDir(home.path());
    }

    void init()
    {
        QFile::remove(settings::filePath());
        for (const QString &f : QDir(data.path()).entryList(QDir::Files))
            QFile::remove(data.filePath(f));
        smt = makeAddressFile(data.path());
    }

    void addsARecordWithKoreanText()
    {
        Tfmordalin w;
        openIn(w);
        w.newdbbtnClick();
        QCOMPARE(w.Mode, QStringLiteral("추가"));
        QCOMPARE(w.uiState(), QStringLiteral("DB입력"));
        QVERIFY(w.panEditdb->isVisible());
        // Its buttons stay inside the window at the first start's size.
        QVERIFY(w.centralWidget()->rect().contains(w.panEditdb->geometry()));
        QVERIFY(!w.ui->DBGrid1->isEnabled());
        QVERIFY(w.FieldEdits[1]->text().isEmpty());
        QVERIFY(w.ui->RichEdit1->toPlainText().isEmpty());
        QCOMPARE(w.MemoIsRtf, 0);

        typeText(w.FieldEdits[1], QStringLiteral("박지성"));
        w.FieldMemos[2]->setPlainText(QStringLiteral("한 줄\n두 줄"));
        w.ui->RichEdit1->setPlainText(QStringLiteral("새 메모\n끝"));
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(w.Mode, QStringLiteral("보기"));
        QCOMPARE(w.RecordCount, 4);
        QCOMPARE(w.ui->labnum->text(), QStringLiteral("4"));
        QVERIFY(!w.panEditdb->isVisible());
        QCOMPARE(w.FieldEdits[1]->text(), QStringLiteral("박지성")); // the new record is shown

        const Stored s = storedRecord(data.path(), 4);
        QCOMPARE(s.name, padded(cpb("박지성"), 20));
        QCOMPARE(s.note, cpb("한 줄\r\n두 줄"));
        QCOMPARE(s.memo, cpb("새 메모\r\n끝")); // plain CP949 text with CR LF
        QVERIFY(fileBytes(data.filePath("ADDR.DBF")).contains(QByteArray::fromStdString(padded(cpb("박지성"), 20))));
        QTRY_COMPARE(w.recordList->rowCount(), 4);
    }

    void typingWhileBrowsingEditsTheShownRecord()
    {
        Tfmordalin w;
        openIn(w);
        w.Table1->Go(2);
        QTRY_COMPARE(w.FieldEdits[1]->text(), QStringLiteral("김철수"));
        w.FieldEdits[1]->setFocus();
        w.FieldEdits[1]->end(false);
        typeText(w.FieldEdits[1], QStringLiteral("님"));
        QCOMPARE(w.Mode, QStringLiteral("수정"));
        QCOMPARE(w.SavedRecNo, 2);
        QCOMPARE(w.FieldEdits[1]->text(), QStringLiteral("김철수님")); // the typed character stays
        // Moving the table meanwhile does not change which record is written.
        w.Table1->Go(1);
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(storedRecord(data.path(), 2).name, padded(cpb("김철수님"), 20));
        QCOMPARE(storedRecord(data.path(), 1).name, padded(cpb("홍길동"), 20));
        QCOMPARE(storedRecord(data.path(), 2).memo, cpb("메모 2\r\n둘째 줄"));
        QCOMPARE(w.RecordCount, 3);
    }

    void cancelRestoresTheRecordAndWritesNothing()
    {
        Tfmordalin w;
        openIn(w);
        const QByteArray before = fileBytes(data.filePath("ADDR.DBF"));
        w.editdbbtnClick();
        QCOMPARE(w.Mode, QStringLiteral("수정"));
        w.FieldEdits[1]->setText(QStringLiteral("바뀐이름"));
        w.ui->RichEdit1->setPlainText(QStringLiteral("바뀐 메모"));
        w.canceldbbtnClick();
        QCOMPARE(w.Mode, QStringLiteral("보기"));
        QCOMPARE(w.uiState(), QStringLiteral("정상"));
        QCOMPARE(w.FieldEdits[1]->text(), QStringLiteral("홍길동"));
        QCOMPARE(w.ui->RichEdit1->toPlainText(), QStringLiteral("메모 1\n둘째 줄"));
        QCOMPARE(fileBytes(data.filePath("ADDR.DBF")), before);
        // F12 while browsing does nothing.
        QVERIFY(!w.savedbbtnClick());
        QCOMPARE(fileBytes(data.filePath("ADDR.DBF")), before);
    }

    void deleteAsksFirst()
    {
        Tfmordalin w;
        openIn(w);
        QString asked;
        answerNextMessage(&asked, QStringLiteral("아니오"));
        w.deldbbtnClick();
        QCOMPARE(asked, QStringLiteral("현재 데이타를 삭제하시겠습니니까?"));
        QVERIFY(!storedRecord(data.path(), 1).deleted);
        QCOMPARE(w.RecordCount, 3);

        answerNextMessage(&asked, QStringLiteral("예"));
        w.deldbbtnClick();
        QVERIFY(storedRecord(data.path(), 1).deleted);
        QCOMPARE(fileBytes(data.filePath("ADDR.DBF")).at(fileBytes(data.filePath("ADDR.DBF")).indexOf(
                     QByteArray::fromStdString(padded(cpb("홍길동"), 20))) - 1),
                 '*');
        QCOMPARE(w.RecordCount, 2);
        QCOMPARE(w.ui->labnum->text(), QStringLiteral("2"));
        QTRY_COMPARE(w.FieldEdits[1]->text(), QStringLiteral("김철수")); // the next record is shown

        // While an edit is pending delete refuses.
        w.editdbbtnClick();
        answerNextMessage(&asked);
        w.deldbbtnClick();
        QVERIFY(asked.startsWith(QStringLiteral("데이타를 수정/추가하는 중입니다.")));
        QVERIFY(!storedRecord(data.path(), 2).deleted);
    }

    void rtfMemosShowFormattedAndAsPlainText()
    {
        {
            engine::Table t;
            t.Open(fsName(data.filePath("ADDR.DBF")));
            t.Go(1);
            t.Edit();
            t.SetBlob("MEMO", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 \\b bold\\b0  plain\\par second\\par}");
            t.Commit();
        }
        Tfmordalin w;
        openIn(w);
        QCOMPARE(w.MemoIsRtf, 1);
        QCOMPARE(w.ui->RichEdit1->toPlainText(), QStringLiteral("bold plain\nsecond"));
        QTextCursor c(w.ui->RichEdit1->document());
        c.setPosition(1);
        QVERIFY(c.charFormat().fontWeight() > QFont::Normal);
        // The caret takes the memo's own first format, not the settings' font.
        QVERIFY(w.ui->RichEdit1->currentCharFormat().fontWeight() > QFont::Normal);

        w.TabSet1->setCurrentIndex(1);
        QCOMPARE(w.ui->Notebook1->currentIndex(), 1);
        QCOMPARE(w.ui->PlusMemo1->toPlainText(), QStringLiteral("bold plain\nsecond"));
        w.TabSet1->setCurrentIndex(0);

        // Saving keeps the memo as RTF.
        w.editdbbtnClick();
        QTextCursor end(w.ui->RichEdit1->document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral(" 한글"));
        QVERIFY(w.savedbbtnClick());
        const std::string memo = storedRecord(data.path(), 1).memo;
        QVERIFY(rtf::isRtf(QByteArray::fromStdString(memo)));
        QCOMPARE(rtf::plainText(QByteArray::fromStdString(memo)), codec::toCp949(QStringLiteral("bold plain\r\nsecond 한글")));
    }

    void memoTabsSwitchTheMemoShown()
    {
        {
            engine::Table t;
            t.Open(fsName(data.filePath("ADDR.DBF")));
            t.Go(1);
            t.Edit();
            t.SetBlob("MEMO2", cpb("두번째 메모"));
            t.Commit();
        }
        Tfmordalin w;
        openIn(w);
        w.memoTabs->setCurrentIndex(1);
        QCOMPARE(w.CurMemo, 2);
        QCOMPARE(w.ui->RichEdit1->toPlainText(), QStringLiteral("두번째 메모"));

        // While editing, Cancel keeps the tab and the edit.
        w.editdbbtnClick();
        w.FieldEdits[1]->setText(QStringLiteral("수정중"));
        QString asked;
        answerNextMessage(&asked, QStringLiteral("취소"));
        w.memoTabs->setCurrentIndex(0);
        QVERIFY(asked.startsWith(QStringLiteral("현재 데이타 수정/추가 중입니다.")));
        QCOMPARE(w.memoTabs->currentIndex(), 1);
        QCOMPARE(w.CurMemo, 2);
        QCOMPARE(w.Mode, QStringLiteral("수정"));
        QCOMPARE(w.FieldEdits[1]->text(), QStringLiteral("수정중"));

        // Yes saves, then switches.
        answerNextMessage(&asked, QStringLiteral("예"));
        w.memoTabs->setCurrentIndex(0);
        QCOMPARE(w.CurMemo, 1);
        QCOMPARE(w.Mode, QStringLiteral("보기"));
        QCOMPARE(storedRecord(data.path(), 1).name, padded(cpb("수정중"), 20));
        QCOMPARE(w.ui->RichEdit1->toPlainText(), QStringLiteral("메모 1\n둘째 줄"));
    }

    void pickListIsChosenEditedAndSaved()
    {
        const QString pop = data.filePath("ADDR.POP");
        {
            IniFile f(pop);
            f.writeString("NAME", "0", "2");
            f.writeString("NAME", "1", codec::toCp949(QStringLiteral("서울")));
            f.writeString("NAME", "2", codec::toCp949(QStringLiteral("부산")));
            QVERIFY(f.save());
        }
        Tfmordalin w;
        openIn(w);
        w.activateWindow();
        w.ui->DBGrid1->setFocus();
        w.newdbbtnClick();
        // The empty first field has the focus: its list opens 100 ms later.
        bool chosen = false;
        onNextModal([&chosen](QWidget *m) {
            auto *chooser = qobject_cast<TfmHpopwindow *>(m);
            QVERIFY(chooser);
            QCOMPARE(chooser->windowTitle(), QStringLiteral("입력할 글을 선택하십시오."));
            QCOMPARE(chooser->ui->selGrid->rowCount(), 2);
            chooser->ui->selGrid->setCurrentCell(1, 0);
            chosen = true;
            chooser->accept();
        });
        w.FieldEdits[1]->setFocus();
        QApplication::sendEvent(w.FieldEdits[1], new QFocusEvent(QEvent::FocusIn, Qt::OtherFocusReason));
        QTRY_VERIFY(chosen);
        QTRY_COMPARE(w.FieldEdits[1]->text(), QStringLiteral("부산"));

        // Insert opens the list at once; its editor writes the new list.
        bool edited = false;
        onNextModal([&edited](QWidget *m) {
            auto *chooser = qobject_cast<TfmHpopwindow *>(m);
            QVERIFY(chooser);
            onNextModal([&edited, chooser](QWidget *e) {
                auto *editor = qobject_cast<TfmHpopList *>(e);
                QVERIFY(editor);
                QCOMPARE(editor->windowTitle(), QStringLiteral("입력할 글들을 미리 입력해두십시오."));
                editor->ui->Memo1->setPlainText(QStringLiteral("서울\n부산\n대구"));
                editor->ui->Button1->click(); // "저장"
                QTimer::singleShot(0, chooser, [&edited, chooser] {
                    QCOMPARE(chooser->ui->selGrid->rowCount(), 3);
                    chooser->ui->selGrid->setCurrentCell(2, 0);
                    edited = true;
                    chooser->accept();
                });
            });
            chooser->ui->Button1->click(); // "리스트작성"
        });
        w.FieldEdits[1]->clear();
        QTest::keyClick(w.FieldEdits[1], Qt::Key_Insert);
        QTRY_VERIFY(edited);
        QCOMPARE(w.FieldEdits[1]->text(), QStringLiteral("대구"));
        const QByteArray file = fileBytes(pop);
        QVERIFY(file.contains(codec::toCp949(QStringLiteral("[NAME]\r\n0=3\r\n1=서울\r\n2=부산\r\n3=대구\r\n"))));
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(storedRecord(data.path(), 4).name, padded(cpb("대구"), 20));
    }

    void aFailedSaveLeavesNothingHalfDone()
    {
        Tfmordalin w;
        openIn(w);
        const QByteArray before = fileBytes(data.filePath("ADDR.DBF"));
        w.newdbbtnClick();
        w.FieldEdits[1]->setText(QStringLiteral("저장안됨"));
        w.FieldNames[2] = "NOSUCH"; // the engine refuses the second field
        QString shown;
        answerNextMessage(&shown);
        QVERIFY(!w.savedbbtnClick());
        QVERIFY(shown.startsWith(QStringLiteral("데이타를 저장하지 못했습니다.")));
        QCOMPARE(w.Mode, QStringLiteral("보기"));
        QCOMPARE(w.uiState(), QStringLiteral("정상"));
        QVERIFY(!w.panEditdb->isVisible());
        QVERIFY(w.ui->DBGrid1->isEnabled());
        QCOMPARE(w.FieldEdits[1]->text(), QStringLiteral("저장안됨"));
        QCOMPARE(w.Table1->State(), engine::EditState::Browse);
        QCOMPARE(w.RecordCount, 3);
        QVERIFY(w.Table1->AfterScroll); // the display follows the table again
        QCOMPARE(fileBytes(data.filePath("ADDR.DBF")), before);

        // The same for an edit: the typed values stay after the display timer's time.
        w.FieldNames[2] = "NOTE";
        w.Table1->Go(2);
        w.Timer1Timer();
        w.editdbbtnClick();
        w.FieldEdits[1]->setText(QStringLiteral("고친이름"));
        w.FieldNames[2] = "NOSUCH";
        w.Table1->Go(1);
        answerNextMessage(&shown);
        QVERIFY(!w.savedbbtnClick());
        QTest::qWait(60);
        QCOMPARE(w.FieldEdits[1]->text(), QStringLiteral("고친이름"));
        QCOMPARE(w.Mode, QStringLiteral("보기"));
        QCOMPARE(w.Table1->State(), engine::EditState::Browse);
        QCOMPARE(fileBytes(data.filePath("ADDR.DBF")), before);

        w.FieldNames[2] = "NOTE";
        w.Table1->Go(2);
        QTRY_COMPARE(w.FieldEdits[1]->text(), QStringLiteral("김철수"));
    }

    void saveWithoutMemoFields()
    {
        const QString dbf = data.filePath("PLAIN.DBF");
        engine::Table::Create(fsName(dbf), {{"TITLE", 'C', 30, 0}});
        Tfmordalin w;
        w.show();
        QVERIFY(w.OpenCardFile(data.filePath("PLAIN.SMT")));
        QTRY_COMPARE(w.Mode, QStringLiteral("보기"));
        QCOMPARE(w.MemoCount, 0);
        QCOMPARE(w.RecordCount, 0);
        // Typing into an empty card file starts a new record.
        w.FieldEdits[1]->setFocus();
        typeText(w.FieldEdits[1], QStringLiteral("제목"));
        QCOMPARE(w.Mode, QStringLiteral("추가"));
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(w.RecordCount, 1);
        engine::Table t;
        t.Open(fsName(dbf));
        QCOMPARE(t.RecCount(), 1u);
        QCOMPARE(t.GetTrimString("TITLE"), cpb("제목"));
    }
};

QTEST_MAIN(EntryTest)
#include "entry_qtest.moc"
