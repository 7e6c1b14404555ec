// Record display and entry on a card file made outside the window: add,
// edit, cancel and delete with Korean text (checked in the table's bytes),
// RTF and plain memos, the memo tabs, pick lists, and a save that fails.

#include "folder_fixture.h"
#include "open_fixture.h"

#include "cardfile/config/settings.h"
#include "cardfile/config/settingsfile.h"
#include "cardfile/memo/Umemo.h"
#include "components/menus/menus97.h"
#include "platform/colours.h"
#include "cardfile/mainwindow/Umain.h"
#include "mainwindow_fixture.h"
#include "components/dataset/recordlistmodel.h"
#include "components/input/entedit.h"
#include "components/locate/dbfind.h"
#include "components/picklist/hpoplist.h"
#include "components/picklist/hpopwindow.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/rtf/rtf.h"

#include "ui_TfmHpopList.h"
#include "ui_TfmHpopwindow.h"
#include "ui_Tfmordalin.h"

#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QComboBox>
#include <QTableView>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

#include "../../full_disk.h"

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
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
    }

private slots:
    void initTestCase()
    {
        paths::setProgramDir(home.path());
    }

    void init()
    {
        clearSettingsAndFolder(data.path());
        smt = makeAddressFile(data.path());
    }

    void addsARecordWithKoreanText()
    {
        MainWindow w;
        openIn(w);
        w.newdbbtnClick();
        QCOMPARE(w.session().mode(), cardfile::EditMode::Adding);
        QCOMPARE(w.uiState(), UiState::Input);
        QVERIFY(inner(w).panEditdb->isVisible());
        // The banner stands above the record list, inside the window, and
        // covers no part of the list; it names the cancel key as written.
        QApplication::processEvents();
        const QRect banner(inner(w).panEditdb->mapTo(&w, QPoint(0, 0)), inner(w).panEditdb->size());
        const QRect grid(inner(w).ui->DBGrid1->mapTo(&w, QPoint(0, 0)), inner(w).ui->DBGrid1->size());
        QVERIFY(w.rect().contains(banner));
        QVERIFY(!banner.intersects(grid));
        QVERIFY(banner.bottom() < grid.top());
        QVERIFY(inner(w).panEditdb->findChild<QPushButton *>(QStringLiteral("panCancelbtn"))->text().startsWith(QStringLiteral("Shift+F12")));
        QVERIFY(!inner(w).ui->DBGrid1->isEnabled());
        QVERIFY(inner(w).Screen->FieldEdits[1]->text().isEmpty());
        QVERIFY(inner(w).MemoEditor->RichEdit1->toPlainText().isEmpty());
        QCOMPARE(inner(w).MemoEditor->MemoIsRtf, 0);

        typeText(inner(w).Screen->FieldEdits[1], QStringLiteral("박지성"));
        inner(w).Screen->FieldMemos[2]->setPlainText(QStringLiteral("한 줄\n두 줄"));
        inner(w).MemoEditor->RichEdit1->setPlainText(QStringLiteral("새 메모\n끝"));
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QCOMPARE(w.session().recordCount(), 4);
        QCOMPARE(inner(w).ui->labnum->text(), QStringLiteral("4"));
        QVERIFY(!inner(w).panEditdb->isVisible());
        QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("박지성")); // the new record is shown

        const Stored s = storedRecord(data.path(), 4);
        QCOMPARE(s.name, padded(cpb("박지성"), 20));
        QCOMPARE(s.note, cpb("한 줄\r\n두 줄"));
        QCOMPARE(s.memo, cpb("새 메모\r\n끝")); // plain CP949 text with CR LF
        QVERIFY(fileBytes(data.filePath("ADDR.DBF")).contains(QByteArray::fromStdString(padded(cpb("박지성"), 20))));
        QTRY_COMPARE(w.session().recordList()->rowCount(), 4);
    }

    void typingWhileBrowsingEditsTheShownRecord()
    {
        MainWindow w;
        openIn(w);
        w.session().table().Go(2);
        QTRY_COMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("김철수"));
        inner(w).Screen->FieldEdits[1]->setFocus();
        inner(w).Screen->FieldEdits[1]->end(false);
        typeText(inner(w).Screen->FieldEdits[1], QStringLiteral("님"));
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        QCOMPARE(w.session().savedRecNo(), 2);
        QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("김철수님")); // the typed character stays
        // Moving the table meanwhile does not change which record is written.
        w.session().table().Go(1);
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(storedRecord(data.path(), 2).name, padded(cpb("김철수님"), 20));
        QCOMPARE(storedRecord(data.path(), 1).name, padded(cpb("홍길동"), 20));
        QCOMPARE(storedRecord(data.path(), 2).memo, cpb("메모 2\r\n둘째 줄"));
        QCOMPARE(w.session().recordCount(), 3);
    }

    // Alt with a key that no menu or command takes types nothing into a
    // field or the memo and starts no edit; a key without Alt still types.
    void altWithALetterTypesNothing_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("single-line") << "single-line";
        QTest::newRow("multi-line") << "multi-line";
        QTest::newRow("memo") << "memo";
    }

    void altWithALetterTypesNothing()
    {
        QFETCH(QString, where);
        MainWindow w;
        openIn(w);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTextEdit *memo = inner(w).MemoEditor->RichEdit1;
        QWidget *field = where == "memo"         ? static_cast<QWidget *>(memo)
                         : where == "multi-line" ? static_cast<QWidget *>(inner(w).Screen->FieldMemos[2])
                                                 : inner(w).Screen->FieldEdits[1];
        const auto text = [&] {
            return where == "memo"         ? memo->toPlainText()
                   : where == "multi-line" ? inner(w).Screen->FieldMemos[2]->toPlainText()
                                           : inner(w).Screen->FieldEdits[1]->text();
        };
        const QString before = text();
        field->setFocus();
        QTRY_COMPARE(w.focusWidget(), field);
        for (const Qt::Key key : {Qt::Key_C, Qt::Key_Q, Qt::Key_1})
            QTest::keyClick(field, key, Qt::AltModifier);
        QCOMPARE(text(), before);
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QTest::keyClick(field, Qt::Key_C);
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        QVERIFY(text().contains(QLatin1Char('c')));
        w.canceldbbtnClick();
    }

    void cancelRestoresTheRecordAndWritesNothing()
    {
        MainWindow w;
        openIn(w);
        const QByteArray before = fileBytes(data.filePath("ADDR.DBF"));
        w.editdbbtnClick();
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        inner(w).Screen->FieldEdits[1]->setText(QStringLiteral("바뀐이름"));
        inner(w).MemoEditor->RichEdit1->setPlainText(QStringLiteral("바뀐 메모"));
        w.canceldbbtnClick();
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QCOMPARE(w.uiState(), UiState::Normal);
        QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("홍길동"));
        QCOMPARE(inner(w).MemoEditor->RichEdit1->toPlainText(), QStringLiteral("메모 1\n둘째 줄"));
        QCOMPARE(fileBytes(data.filePath("ADDR.DBF")), before);
        // F12 while browsing does nothing.
        QVERIFY(!w.savedbbtnClick());
        QCOMPARE(fileBytes(data.filePath("ADDR.DBF")), before);
    }

    void deleteAsksFirst()
    {
        MainWindow w;
        openIn(w);
        QString asked;
        answerNextMessage(&asked, QStringLiteral("아니오"));
        w.deldbbtnClick();
        QCOMPARE(asked, QStringLiteral("현재 데이타를 삭제하시겠습니까?"));
        QVERIFY(!storedRecord(data.path(), 1).deleted);
        QCOMPARE(w.session().recordCount(), 3);

        answerNextMessage(&asked, QStringLiteral("예"));
        w.deldbbtnClick();
        QVERIFY(storedRecord(data.path(), 1).deleted);
        QCOMPARE(fileBytes(data.filePath("ADDR.DBF")).at(fileBytes(data.filePath("ADDR.DBF")).indexOf(
                     QByteArray::fromStdString(padded(cpb("홍길동"), 20))) - 1),
                 '*');
        QCOMPARE(w.session().recordCount(), 2);
        QCOMPARE(inner(w).ui->labnum->text(), QStringLiteral("2"));
        QTRY_COMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("김철수")); // the next record is shown

        // While an edit is pending delete refuses.
        w.editdbbtnClick();
        answerNextMessage(&asked);
        w.deldbbtnClick();
        QVERIFY(asked.startsWith(QStringLiteral("데이타를 수정/추가하는 중입니다.")));
        QVERIFY(!storedRecord(data.path(), 2).deleted);
    }

    // However the user reaches a record, the record shown is the one that
    // 수정 changes and 삭제 deletes: an edit of it never appends a copy, and
    // the record list marks its row. The last record matters most: the
    // engine's Last() leaves Eof set while standing on it.
    void theRecordShownIsTheOneEditedAndDeleted_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("action");
        const QStringList ways{"open at the last", "끝으로", "Ctrl+End", "last row clicked", "PgDn",
                               "found on the last", "delete of the one after"};
        for (const QString &way : ways)
            for (const char *action : {"수정", "memo", "삭제"})
                QTest::addRow("%s, %s", qPrintable(way), action) << way << QString::fromUtf8(action);
    }

    void theRecordShownIsTheOneEditedAndDeleted()
    {
        QFETCH(QString, way);
        QFETCH(QString, action);
        MainWindow w;
        if (way == "open at the last")
            w.programSettings().setStartRecord(settings::StartRecord::Last);
        openIn(w);
        QTableView *grid = inner(w).ui->DBGrid1;
        QTRY_COMPARE(w.session().recordList()->rowCount(), 3);
        QString asked;
        if (way == "끝으로") {
            TLocateInfo end;
            end.GoEnd = true;
            inner(w).DBfind1->DoLocate(end);
        } else if (way == "Ctrl+End") {
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        } else if (way == "last row clicked") {
            grid->scrollToBottom();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 0)).center());
        } else if (way == "PgDn") {
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_PageDown);
            QTest::keyClick(grid, Qt::Key_PageDown);
        } else if (way == "found on the last") {
            TLocateInfo find;
            find.FieldLabel = QStringLiteral("이름");
            find.SearchText = cpb("이영희").c_str();
            inner(w).DBfind1->DoLocate(find);
        } else if (way == "delete of the one after") {
            w.session().last();
            QTRY_COMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("이영희"));
            answerNextMessage(&asked, QStringLiteral("예"));
            w.deldbbtnClick();
        }
        const bool afterDelete = way == "delete of the one after";
        const uint32_t shown = afterDelete ? 2 : 3;
        const QString name = afterDelete ? QStringLiteral("김철수") : QStringLiteral("이영희");
        const int count = afterDelete ? 2 : 3;
        QTRY_COMPARE(inner(w).Screen->FieldEdits[1]->text(), name);
        QVERIFY(w.session().hasRecord());
        QCOMPARE(w.session().recNo(), shown);
        QTRY_COMPARE(grid->currentIndex().row(), int(shown) - 1); // the list marks the record shown
        QVERIFY(grid->selectionModel()->isRowSelected(int(shown) - 1, QModelIndex()));

        if (action == "수정") {
            w.editdbbtnClick(); // F11
            QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
            QCOMPARE(w.session().savedRecNo(), shown);
            inner(w).Screen->FieldEdits[1]->end(false);
            typeText(inner(w).Screen->FieldEdits[1], QStringLiteral("님"));
            QVERIFY(w.savedbbtnClick());
            QCOMPARE(storedRecord(data.path(), shown).name, padded(cpb((name + QStringLiteral("님")).toUtf8().constData()), 20));
            QCOMPARE(storedRecord(data.path(), shown).memo, cpb("메모 ") + std::to_string(shown) + "\r\n" + cpb("둘째 줄"));
        } else if (action == "memo") {
            QTextEdit *memo = inner(w).MemoEditor->RichEdit1;
            memo->setFocus();
            memo->moveCursor(QTextCursor::End);
            QTest::keyClicks(memo, QStringLiteral("X"));
            QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
            QCOMPARE(w.session().savedRecNo(), shown);
            QVERIFY(w.savedbbtnClick());
            QCOMPARE(storedRecord(data.path(), shown).memo, cpb("메모 ") + std::to_string(shown) + "\r\n" + cpb("둘째 줄") + "X");
            QCOMPARE(storedRecord(data.path(), shown).name, padded(cpb(name.toUtf8().constData()), 20));
        } else {
            answerNextMessage(&asked, QStringLiteral("예"));
            w.deldbbtnClick();
            QCOMPARE(asked, QStringLiteral("현재 데이타를 삭제하시겠습니까?"));
            QVERIFY(storedRecord(data.path(), shown).deleted);
        }
        const int expected = action == "삭제" ? count - 1 : count;
        QCOMPARE(w.session().recordCount(), expected);
        engine::Table t;
        t.Open(fsName(data.filePath("ADDR.DBF")));
        QCOMPARE(t.RecCount(), 3u); // nothing was appended
    }

    // 수정 gives the focus back to the field or memo that had it; from
    // anywhere else (a tool bar, the record list, nowhere after a message
    // box) the first field takes it, so the keys typed next edit the record.
    void editFocusesAFieldOfTheRecord_data()
    {
        QTest::addColumn<QString>("before");
        for (const char *before : {"nowhere", "font box", "record list", "second field"})
            QTest::newRow(before) << QString::fromLatin1(before);
    }

    void editFocusesAFieldOfTheRecord()
    {
        QFETCH(QString, before);
        MainWindow w;
        openIn(w);
        QApplication::setActiveWindow(&w);
        QWidget *expected = inner(w).Screen->FieldEdits[1];
        if (before == "nowhere") {
            if (QWidget *f = w.focusWidget())
                f->clearFocus();
        } else if (before == "font box") {
            inner(w).MemoEditor->fontname->setFocus();
        } else if (before == "record list") {
            inner(w).ui->DBGrid1->setFocus();
        } else {
            expected = inner(w).Screen->FieldMemos[2];
            expected->setFocus();
        }
        const QString font = inner(w).MemoEditor->fontname->currentText();
        w.editdbbtnClick();
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        QCOMPARE(w.focusWidget(), expected);
        QTest::keyClicks(w.focusWidget(), QStringLiteral("Q"));
        QCOMPARE(inner(w).MemoEditor->fontname->currentText(), font);
        QVERIFY(w.savedbbtnClick());
        const Stored stored = storedRecord(data.path(), 1);
        QVERIFY((before == "second field" ? stored.note : stored.name).find('Q') != std::string::npos);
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
        MainWindow w;
        openIn(w);
        QCOMPARE(inner(w).MemoEditor->MemoIsRtf, 1);
        QCOMPARE(inner(w).MemoEditor->RichEdit1->toPlainText(), QStringLiteral("bold plain\nsecond"));
        QTextCursor c(inner(w).MemoEditor->RichEdit1->document());
        c.setPosition(1);
        QVERIFY(c.charFormat().fontWeight() > QFont::Normal);
        // The caret takes the memo's own first format, not the settings' font.
        QVERIFY(inner(w).MemoEditor->RichEdit1->currentCharFormat().fontWeight() > QFont::Normal);

        inner(w).TabSet1->setCurrentIndex(1);
        QCOMPARE(inner(w).MemoEditor->Notebook1->currentIndex(), 1);
        QCOMPARE(inner(w).MemoEditor->PlusMemo1->toPlainText(), QStringLiteral("bold plain\nsecond"));
        inner(w).TabSet1->setCurrentIndex(0);

        // Saving keeps the memo as RTF.
        w.editdbbtnClick();
        QTextCursor end(inner(w).MemoEditor->RichEdit1->document());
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
        MainWindow w;
        openIn(w);
        inner(w).memoTabs->setCurrentIndex(1);
        QCOMPARE(inner(w).CurMemo, 2);
        QCOMPARE(inner(w).MemoEditor->RichEdit1->toPlainText(), QStringLiteral("두번째 메모"));

        // While editing, Cancel keeps the tab and the edit.
        w.editdbbtnClick();
        inner(w).Screen->FieldEdits[1]->setText(QStringLiteral("수정중"));
        QString asked;
        answerNextMessage(&asked, QStringLiteral("취소"));
        inner(w).memoTabs->setCurrentIndex(0);
        QVERIFY(asked.startsWith(QStringLiteral("현재 데이타 수정/추가 중입니다.")));
        QCOMPARE(inner(w).memoTabs->currentIndex(), 1);
        QCOMPARE(inner(w).CurMemo, 2);
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("수정중"));

        // Yes saves, then switches.
        answerNextMessage(&asked, QStringLiteral("예"));
        inner(w).memoTabs->setCurrentIndex(0);
        QCOMPARE(inner(w).CurMemo, 1);
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QCOMPARE(storedRecord(data.path(), 1).name, padded(cpb("수정중"), 20));
        QCOMPARE(inner(w).MemoEditor->RichEdit1->toPlainText(), QStringLiteral("메모 1\n둘째 줄"));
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
        MainWindow w;
        openIn(w);
        w.activateWindow();
        inner(w).ui->DBGrid1->setFocus();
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
        inner(w).Screen->FieldEdits[1]->setFocus();
        QApplication::sendEvent(inner(w).Screen->FieldEdits[1], new QFocusEvent(QEvent::FocusIn, Qt::OtherFocusReason));
        QTRY_VERIFY(chosen);
        QTRY_COMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("부산"));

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
        inner(w).Screen->FieldEdits[1]->clear();
        QTest::keyClick(inner(w).Screen->FieldEdits[1], Qt::Key_Insert);
        QTRY_VERIFY(edited);
        QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("대구"));
        const QByteArray file = fileBytes(pop);
        QVERIFY(file.contains(codec::toCp949(QStringLiteral("[NAME]\r\n0=3\r\n1=서울\r\n2=부산\r\n3=대구\r\n"))));
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(storedRecord(data.path(), 4).name, padded(cpb("대구"), 20));
    }

    // A pick-list entry longer than the field goes in as far as the field
    // holds it, a whole character at a time: what shows is what is stored.
    void pickListEntryIsCutToTheField_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("shown");
        QTest::newRow("30 bytes into 20") << QStringLiteral("가나다라마바사아자차카타파하거")
                                          << QStringLiteral("가나다라마바사아자차");
        QTest::newRow("never half a character") << QStringLiteral("a가나다라마바사아자차")
                                                << QStringLiteral("a가나다라마바사아자");
        QTest::newRow("one that fits") << QStringLiteral("서울") << QStringLiteral("서울");
    }

    void pickListEntryIsCutToTheField()
    {
        QFETCH(QString, entry);
        QFETCH(QString, shown);
        {
            IniFile f(data.filePath("ADDR.POP"));
            f.writeString("NAME", "0", "1");
            f.writeString("NAME", "1", codec::toCp949(entry));
            QVERIFY(f.save());
        }
        MainWindow w;
        openIn(w);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        TEnterEdit *name = inner(w).Screen->FieldEdits[1];
        name->setFocus();
        w.editdbbtnClick();
        onNextModal([](QWidget *m) {
            auto *chooser = qobject_cast<TfmHpopwindow *>(m);
            QVERIFY(chooser);
            chooser->accept();
        });
        QTest::keyClick(name, Qt::Key_Insert);
        QTRY_COMPARE(name->text(), shown);
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(storedRecord(data.path(), 1).name, padded(codec::toCp949(shown).toStdString(), 20));
        QCOMPARE(name->text(), shown);
    }

    // A save that cannot reach the disk writes nothing anywhere, keeps the
    // edit pending in its own mode with what was typed, and the next F12
    // stores the same record (a new one stays new: it never lands on the
    // record shown before).
    void aFailedSaveKeepsTheEditPending()
    {
        MainWindow w;
        openIn(w);
        const QByteArray dbf = fileBytes(data.filePath("ADDR.DBF"));
        const QByteArray smtBytes = fileBytes(data.filePath("ADDR.SMT"));
        w.newdbbtnClick();
        inner(w).Screen->FieldEdits[1]->setText(QStringLiteral("저장안됨"));
        inner(w).MemoEditor->RichEdit1->setPlainText(QStringLiteral("새 메모"));
        QString shown;
        {
            const FileSizeLimit full(1); // no write reaches the files
            answerNextMessage(&shown);
            QVERIFY(!w.savedbbtnClick());
        }
        QVERIFY(shown.startsWith(QStringLiteral("데이타를 저장하지 못했습니다.")));
        QCOMPARE(w.session().mode(), cardfile::EditMode::Adding);
        QCOMPARE(w.uiState(), UiState::Input);
        QVERIFY(inner(w).panEditdb->isVisible());
        QCOMPARE(w.session().recordCount(), 3);
        QCOMPARE(fileBytes(data.filePath("ADDR.DBF")), dbf);
        QCOMPARE(fileBytes(data.filePath("ADDR.SMT")), smtBytes);

        // Typing on, after the display timer's time: still the new record.
        QTest::qWait(60);
        QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("저장안됨"));
        typeText(inner(w).Screen->FieldEdits[1], QStringLiteral("!"));
        QCOMPARE(w.session().mode(), cardfile::EditMode::Adding);
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(w.session().recordCount(), 4);
        QCOMPARE(storedRecord(data.path(), 4).name, padded(cpb("저장안됨!"), 20));
        QCOMPARE(storedRecord(data.path(), 4).memo, cpb("새 메모"));
        for (uint32_t r = 1; r <= 3; ++r)
            QVERIFY(storedRecord(data.path(), r).name != padded(cpb("저장안됨!"), 20));
        engine::Table t;
        t.Open(fsName(data.filePath("ADDR.DBF")), engine::DriverNsx, false, true);
        QCOMPARE(t.RecCount(), 4u);

        // An edit that fails stays an edit of its own record.
        w.session().go(2);
        w.Timer1Timer();
        w.editdbbtnClick();
        inner(w).Screen->FieldEdits[1]->setText(QStringLiteral("고친이름"));
        inner(w).MemoEditor->RichEdit1->setPlainText(QStringLiteral("고친 메모"));
        {
            const FileSizeLimit full(1);
            answerNextMessage(&shown);
            QVERIFY(!w.savedbbtnClick());
        }
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        QCOMPARE(w.session().savedRecNo(), 2u);
        QTest::qWait(60);
        QCOMPARE(inner(w).Screen->FieldEdits[1]->text(), QStringLiteral("고친이름"));
        QCOMPARE(storedRecord(data.path(), 2).name, padded(cpb("김철수"), 20));
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(storedRecord(data.path(), 2).name, padded(cpb("고친이름"), 20));
        QCOMPARE(storedRecord(data.path(), 2).memo, cpb("고친 메모"));
        QCOMPARE(w.session().recordCount(), 4);
    }

    // Saving a record whose memo was not touched leaves the memo file as it
    // was: it does not grow with every edit of a field.
    void anUntouchedMemoIsNotWrittenAgain()
    {
        MainWindow w;
        openIn(w);
        w.session().go(1);
        w.Timer1Timer();
        const QByteArray memoFile = fileBytes(data.filePath("ADDR.SMT"));
        for (const char *name : {"홍길순", "홍길동"}) {
            w.editdbbtnClick();
            inner(w).Screen->FieldEdits[1]->setText(QString::fromUtf8(name));
            QVERIFY(w.savedbbtnClick());
        }
        QCOMPARE(fileBytes(data.filePath("ADDR.SMT")), memoFile);
        QCOMPARE(storedRecord(data.path(), 1).memo, cpb("메모 1\r\n둘째 줄"));
        // A switch of the storage alone is a change.
        w.editdbbtnClick();
        inner(w).MemoEditor->rtfbtnClick();
        QCOMPARE(inner(w).MemoEditor->MemoIsRtf, 1);
        QVERIFY(w.savedbbtnClick());
        QVERIFY(rtf::isRtf(QByteArray::fromStdString(storedRecord(data.path(), 1).memo)));
    }

    // An empty field's pick list opens once each time the field is entered:
    // Esc, 취소 or closing the chooser leaves the user in the field, and
    // only entering it again offers the list again.
    void pickListOpensOncePerEntry()
    {
        {
            IniFile f(data.filePath("ADDR.POP"));
            f.writeString("NAME", "0", "1");
            f.writeString("NAME", "1", codec::toCp949(QStringLiteral("서울")));
            QVERIFY(f.save());
        }
        MainWindow w;
        openIn(w);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        inner(w).ui->DBGrid1->setFocus();
        int opened = 0;
        int closeHow = 0;
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, [&] {
            auto *chooser = qobject_cast<TfmHpopwindow *>(QApplication::activeModalWidget());
            if (!chooser || !chooser->isVisible() || chooser->property("counted").toBool())
                return;
            chooser->setProperty("counted", true);
            ++opened;
            switch (closeHow++ % 3) {
            case 0: QTest::keyClick(chooser, Qt::Key_Escape); break;
            case 1: chooser->ui->BitBtn2->click(); break; // "취소"
            default: chooser->close(); break;
            }
        });
        watch.start();
        w.newdbbtnClick();
        QTRY_COMPARE(opened, 1);
        // On a desktop the field gets the focus back once the main window is
        // active again: that is no new entry.
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(inner(w).Screen->FieldEdits[1], &out);
        QApplication::sendEvent(inner(w).Screen->FieldEdits[1], &in);
        QTest::qWait(400);
        QCOMPARE(opened, 1);
        QVERIFY(inner(w).Screen->FieldEdits[1]->text().isEmpty());

        // Leaving the field and entering it again offers the list once more.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        inner(w).Screen->FieldMemos[2]->setFocus(Qt::TabFocusReason);
        inner(w).Screen->FieldEdits[1]->setFocus(Qt::BacktabFocusReason);
        QTRY_COMPARE(opened, 2);
        QTest::qWait(400);
        QCOMPARE(opened, 2);
        watch.stop();
    }

    // A multi-line field at its byte limit refuses what is typed wherever
    // the caret stands (as a single-line field does): nothing typed before
    // is lost and the caret stays; what fits of a longer insertion goes in.
    void multiLineFieldKeepsItsLimitAtTheCaret_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caretAfter");
        const QString full = QString(QStringLiteral("한글")).repeated(15); // 60 bytes, the field's width
        QTest::newRow("full, in the middle") << full << 1 << QStringLiteral("가") << full << 1;
        QTest::newRow("full, at the end") << full << int(full.size()) << QStringLiteral("가") << full << int(full.size());
        QTest::newRow("full, a new line") << full << 3 << QStringLiteral("\n") << full << 3;
        QTest::newRow("room for one of three") << full.left(29) << 1 << QStringLiteral("가나다")
                                               << full.left(1) + QStringLiteral("가") + full.mid(1, 28) << 2;
    }

    void multiLineFieldKeepsItsLimitAtTheCaret()
    {
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        QFETCH(int, caretAfter);
        MainWindow w;
        openIn(w);
        w.editdbbtnClick();
        QPlainTextEdit *note = inner(w).Screen->FieldMemos[2];
        note->setPlainText(before);
        QTextCursor c = note->textCursor();
        c.setPosition(caret);
        note->setTextCursor(c);
        // As the Hangul input method hands over a finished syllable.
        QInputMethodEvent commit;
        commit.setCommitString(typed);
        QApplication::sendEvent(note, &commit);
        QCOMPARE(note->toPlainText(), after);
        QCOMPARE(note->textCursor().position(), caretAfter);
    }

    // Tab leaves a multi-line field for the next one, as in every field;
    // Ctrl+Tab types a tab into it.
    void tabMovesOnFromAMultiLineField()
    {
        MainWindow w;
        openIn(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.editdbbtnClick();
        QPlainTextEdit *note = inner(w).Screen->FieldMemos[2];
        note->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(note->hasFocus());
        note->setPlainText(QStringLiteral("가"));
        note->moveCursor(QTextCursor::End);
        QTest::keyClick(note, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(note->toPlainText(), QStringLiteral("가\t"));
        QTest::keyClick(note, Qt::Key_Tab);
        QCOMPARE(note->toPlainText(), QStringLiteral("가\t"));
        QVERIFY(!note->hasFocus());
    }

    // What the fields show: a long value from its start; a multi-line value
    // from its first line, also after an edit that grew it was cancelled.
    void fieldsShowTheirValuesFromTheStart()
    {
        {
            engine::Table t;
            t.Open(fsName(data.filePath("ADDR.DBF")));
            t.Go(1);
            t.Edit();
            t.SetString("NAME", cpb("경기도 성남시 분당구"));
            t.Post();
        }
        MainWindow w;
        openIn(w);
        w.session().go(1);
        w.Timer1Timer();
        TEnterEdit *name = inner(w).Screen->FieldEdits[1];
        QCOMPARE(name->text(), QStringLiteral("경기도 성남시 분당구"));
        QCOMPARE(name->cursorPosition(), 0);

        QPlainTextEdit *note = inner(w).Screen->FieldMemos[2];
        auto firstLineShown = [note] {
            const QRect first = note->cursorRect(QTextCursor(note->document()));
            return note->cursorForPosition(QPoint(2, 2)).blockNumber() == 0 && note->viewport()->rect().contains(first);
        };
        QCOMPARE(note->toPlainText(), QStringLiteral("첫줄\n둘째줄"));
        QVERIFY(firstLineShown());
        w.editdbbtnClick();
        note->setFocus();
        note->moveCursor(QTextCursor::End);
        for (const QString &line : {QStringLiteral("셋째줄"), QStringLiteral("넷째줄"), QStringLiteral("다섯째줄")}) {
            QTest::keyClick(note, Qt::Key_Return);
            typeText(note, line);
        }
        QVERIFY(note->toPlainText().endsWith(QStringLiteral("다섯째줄")));
        w.canceldbbtnClick(); // Shift+F12
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QCOMPARE(note->toPlainText(), QStringLiteral("첫줄\n둘째줄"));
        QVERIFY(firstLineShown());
    }

    // Up and Down walk the lines a long value wraps into: Down leaves the
    // field only from its last line shown, Up only from its first.
    void arrowsWalkTheWrappedLinesOfAField()
    {
        MainWindow w;
        openIn(w);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.editdbbtnClick();
        QPlainTextEdit *note = inner(w).Screen->FieldMemos[2];
        const QString address = QStringLiteral("서울특별시 종로구 세종대로 209 정부서울청사 본관");
        note->setPlainText(address);
        note->setFixedWidth(note->fontMetrics().horizontalAdvance(QStringLiteral("서울특별시 종로구")) + 40);
        note->setFocus();
        QTRY_VERIFY(note->hasFocus());
        auto lineShown = [note] {
            const QTextCursor c = note->textCursor();
            return c.block().layout()->lineForTextPosition(c.positionInBlock()).lineNumber();
        };
        note->moveCursor(QTextCursor::Start);
        QTRY_VERIFY(note->document()->firstBlock().layout()->lineCount() >= 2); // one paragraph, wrapped
        QTest::keyClick(note, Qt::Key_Down);
        QVERIFY(note->hasFocus());
        QCOMPARE(lineShown(), 1);
        note->moveCursor(QTextCursor::End);
        const int last = note->document()->firstBlock().layout()->lineCount() - 1;
        QTest::keyClick(note, Qt::Key_Up);
        QVERIFY(note->hasFocus());
        QCOMPARE(lineShown(), last - 1);

        note->moveCursor(QTextCursor::Start);
        QTest::keyClick(note, Qt::Key_Up);
        QVERIFY(inner(w).Screen->FieldEdits[1]->hasFocus());
        note->setFocus();
        note->moveCursor(QTextCursor::End);
        QTest::keyClick(note, Qt::Key_Down);
        QVERIFY(!note->hasFocus());
        QCOMPARE(note->toPlainText(), address);
    }

    // The memo font's colour shows the memo on screen; it is not part of the
    // memo: a plain memo that becomes RTF stores no colour nobody gave it, a
    // word the user coloured keeps its own, and another memo colour shows
    // the memo in it at once.
    void memoFontColourIsNotStored()
    {
        MainWindow w;
        openIn(w);
        const quint32 record = w.session().recNo();
        TMemoEditor *ed = inner(w).MemoEditor;
        QTextEdit *memo = ed->RichEdit1;
        auto memoColour = [&w](const QColor &c) {
            settings::FontSamples samples = w.programSettings().samples();
            samples[1].color = colours::fromQColor(c);
            w.programSettings().setSamples(samples);
            QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        };
        auto select = [memo](int from, int to) {
            QTextCursor c(memo->document());
            c.setPosition(from);
            c.setPosition(to, QTextCursor::KeepAnchor);
            memo->setTextCursor(c);
        };
        auto formatAt = [](const QByteArray &stored, int pos) {
            QTextDocument doc;
            rtf::readRtf(stored, &doc);
            QTextCursor c(&doc);
            c.setPosition(pos + 1);
            return c.charFormat();
        };
        memoColour(Qt::red);
        QCOMPARE(memo->toPlainText(), QStringLiteral("메모 1\n둘째 줄"));

        // Bold on the first word: the memo is stored as RTF, in no colour.
        w.editdbbtnClick();
        select(0, 2);
        ed->BoldButton->click();
        w.savedbbtnClick();
        const std::string bold = storedRecord(data.path(), record).memo;
        QVERIFY(rtf::isRtf(QByteArray::fromStdString(bold)));
        QVERIFY2(bold.find("\\colortbl") == std::string::npos && bold.find("\\cf1") == std::string::npos,
                 QByteArray::fromStdString(bold).toPercentEncoding("\\{}; ").constData());
        QVERIFY(formatAt(QByteArray::fromStdString(bold), 0).fontWeight() >= QFont::Bold);
        QCOMPARE(memo->palette().color(QPalette::Text), QColor(Qt::red)); // as it is shown

        // A word the user colours keeps its colour; the rest stays uncoloured.
        w.editdbbtnClick();
        select(3, 4);
        QAction *blue = nullptr;
        for (QAction *a : ed->ColorMenu->actions())
            if (menus97::tag(a) == 0xFF0000)
                blue = a;
        QVERIFY(blue);
        ed->WhiteMIClick(blue);
        w.savedbbtnClick();
        const QByteArray coloured = QByteArray::fromStdString(storedRecord(data.path(), record).memo);
        QCOMPARE(formatAt(coloured, 3).foreground().color(), QColor(Qt::blue));
        QVERIFY(!formatAt(coloured, 0).hasProperty(QTextFormat::ForegroundBrush));
        QVERIFY(!formatAt(coloured, 6).hasProperty(QTextFormat::ForegroundBrush));
        QVERIFY(!coloured.contains("\\red255"));

        // Another memo colour: the memo's uncoloured text is shown in it.
        memoColour(Qt::darkGreen);
        QCOMPARE(memo->palette().color(QPalette::Text), QColor(Qt::darkGreen));
        QCOMPARE(memo->toPlainText(), QStringLiteral("메모 1\n둘째 줄"));
        QVERIFY(!memo->document()->firstBlock().begin().fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush));
    }

    // Only typed text starts an edit of a multi-line field: an input
    // method's composing text or its empty events while browsing do not.
    void inputMethodEventsAloneStartNoEdit()
    {
        MainWindow w;
        openIn(w);
        QPlainTextEdit *note = inner(w).Screen->FieldMemos[2];
        note->setFocus();
        auto send = [note](const QString &preedit, const QString &commit) {
            QInputMethodEvent e(preedit, {});
            e.setCommitString(commit);
            QApplication::sendEvent(note, &e);
        };
        send(QString(), QString());
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        send(QStringLiteral("ㄱ"), QString());
        send(QStringLiteral("가"), QString());
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        send(QString(), QStringLiteral("가"));
        QCOMPARE(w.session().mode(), cardfile::EditMode::Editing);
        QVERIFY(note->toPlainText().contains(QStringLiteral("가")));
        w.canceldbbtnClick();
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        send(QString(), QString());
        QTest::qWait(50);
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
    }

    // F10 starts a new record whenever one can start, and otherwise says why.
    void f10StartsANewRecordOrSaysWhyNot()
    {
        MainWindow w;
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QString told;
        answerNextMessage(&told);
        QTest::keyClick(&w, Qt::Key_F10);
        QVERIFY2(told.startsWith(QStringLiteral("열려 있는 파일이 없습니다.")), qPrintable(told));

        QVERIFY(w.OpenCardFile(smt));
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_F10);
        QCOMPARE(w.session().mode(), cardfile::EditMode::Adding);
        told.clear();
        answerNextMessage(&told);
        QTest::keyClick(inner(w).Screen->FieldEdits[1], Qt::Key_F10);
        QVERIFY2(told.startsWith(QStringLiteral("데이타 수정/추가 중입니다.")), qPrintable(told));
        QCOMPARE(w.session().mode(), cardfile::EditMode::Adding);
    }

    void saveWithoutMemoFields()
    {
        const QString dbf = data.filePath("PLAIN.DBF");
        engine::Table::Create(fsName(dbf), {{"TITLE", 'C', 30, 0}});
        MainWindow w;
        w.show();
        QVERIFY(w.OpenCardFile(data.filePath("PLAIN.SMT")));
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QCOMPARE(int(w.session().memoFields().size()), 0);
        QCOMPARE(w.session().recordCount(), 0);
        // 수정 has no record to edit and makes none.
        w.editdbbtnClick();
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        // Typing into an empty card file starts a new record.
        inner(w).Screen->FieldEdits[1]->setFocus();
        typeText(inner(w).Screen->FieldEdits[1], QStringLiteral("제목"));
        QCOMPARE(w.session().mode(), cardfile::EditMode::Adding);
        QVERIFY(w.savedbbtnClick());
        QCOMPARE(w.session().recordCount(), 1);
        engine::Table t;
        t.Open(fsName(dbf));
        QCOMPARE(t.RecCount(), 1u);
        QCOMPARE(t.GetTrimString("TITLE"), cpb("제목"));
    }
};

QTEST_MAIN(EntryTest)
#include "entry_qtest.moc"
