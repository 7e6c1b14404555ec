// A card file in a folder that cannot be written opens read-only in the main
// window: it says so, shows it in the title, keeps browsing, searching and
// printing, and turns off every command that would write.

#include "folder_fixture.h"
#include "open_fixture.h"

#include "cardfile/entry/inputscreen.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/memo/Umemo.h"
#include "components/input/entedit.h"
#include "mainwindow_fixture.h"
#include "platform/paths.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QToolButton>
#include <QComboBox>
#include <QSpinBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <sys/stat.h>

class ReadOnlyTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    QTemporaryDir data;

    static QAction *action(QWidget &w, const char *name) { return w.findChild<QAction *>(QLatin1String(name)); }

private slots:
    void initTestCase() { paths::setProgramDir(home.path()); }

    void cleanup() { ::chmod(QFile::encodeName(data.path()).constData(), 0755); }

    void readOnlyFolderOpensForReadingOnly()
    {
        clearSettingsAndFolder(data.path());
        const QString smt = makeAddressFile(data.path());
        QVERIFY(::chmod(QFile::encodeName(data.path()).constData(), 0555) == 0);
        const QStringList before = QDir(data.path()).entryList(QDir::Files);

        MainWindow w;
        QString notice;
        answerNextMessage(&notice);
        w.openChosenFile(smt);
        QVERIFY(w.tableOpen());
        QVERIFY(w.session().isReadOnly());
        QVERIFY2(notice.contains(QStringLiteral("읽기 전용")), qPrintable(notice));
        QVERIFY2(w.windowTitle().contains(QStringLiteral("읽기 전용")), qPrintable(w.windowTitle()));
        QCOMPARE(w.session().texts().value(0), QStringLiteral("홍길동"));

        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        // Commands that write are off; reading ones stay as the state gives them.
        for (const char *name : {"mnNewdb", "mnEditdb", "mnDeldb", "N7", "N39", "N67", "N70", "N75", "HWP1", "N54", "N13"}) {
            QAction *a = action(w, name);
            QVERIFY2(a, name);
            QVERIFY2(!a->isEnabled(), name);
        }
        for (const char *name : {"mnsearch", "mnfind"}) {
            QAction *a = action(w, name);
            QVERIFY2(a, name);
            QVERIFY2(a->isEnabled(), name);
        }
        // Fields and memo take no typing, and moving works.
        QVERIFY(inner(w).Screen && inner(w).Screen->FieldEdits[1]);
        QVERIFY(inner(w).Screen->FieldEdits[1]->isReadOnly());
        QVERIFY(inner(w).MemoEditor->RichEdit1->isReadOnly());
        w.editdbbtnClick();
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        // F10 says why no new record starts.
        QString told;
        answerNextMessage(&told);
        QTest::keyClick(&w, Qt::Key_F10);
        QVERIFY2(told.startsWith(QStringLiteral("읽기 전용으로 연 카드화일이라 새 데이타를 입력할 수 없습니다.")), qPrintable(told));
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QVERIFY(w.session().next());
        QCOMPARE(w.session().texts().value(0), QStringLiteral("김철수"));

        w.closeCardFile();
        QCOMPARE(QDir(data.path()).entryList(QDir::Files), before);
    }

    // Nothing reaches the memo of a card file open read-only: every control
    // of the memo editor that would change it is off, and the commands
    // behind them refuse when called all the same.
    void readOnlyMemoTakesNothing()
    {
        clearSettingsAndFolder(data.path());
        const QString smt = makeAddressFile(data.path());
        QVERIFY(::chmod(QFile::encodeName(data.path()).constData(), 0555) == 0);
        MainWindow w;
        QString notice;
        answerNextMessage(&notice);
        w.openChosenFile(smt);
        QVERIFY(w.session().isReadOnly());
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        TMemoEditor *ed = inner(w).MemoEditor;
        const QString memo = ed->RichEdit1->toPlainText();
        QVERIFY(memo.startsWith(QStringLiteral("메모 1")));

        const QList<QWidget *> changing{ed->rtfbtn, ed->OpenButton, ed->UndoButton, ed->CutButton, ed->PasteButton,
                                        ed->bmpbtn, ed->wavbtn, ed->fontname, ed->fontsize, ed->BoldButton,
                                        ed->ItalicButton, ed->UnderlineButton, ed->TextColorBtn, ed->Leftalign,
                                        ed->CenterAlign, ed->RightAlign, ed->BulletsButton, ed->FirstInd,
                                        ed->LeftInd, ed->RightInd};
        for (QWidget *c : changing)
            QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
        for (QWidget *c : std::initializer_list<QWidget *>{ed->CopyButton, ed->SaveButton, ed->rulerbtn})
            QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
        for (QAction *a : ed->richMpop->actions()) {
            const bool reads = QStringList{QStringLiteral("내용을 파일로 저장"), QStringLiteral("전체선택"),
                                           QStringLiteral("복사하기")}.contains(a->text());
            if (!a->isSeparator() && !reads && a != ed->richPrint && a != ed->richPrintSetup)
                QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        }

        // Called anyway: the picture dialog does not open, nothing is
        // embedded, pasted, formatted or switched, and no edit starts.
        QString told;
        answerNextMessage(&told);
        ed->bmpbtnClick(1);
        QVERIFY2(told.contains(QStringLiteral("읽기 전용")), qPrintable(told));
        QString error;
        const QString sound = data.filePath(QStringLiteral("ADDR.DBF"));
        QVERIFY(!ed->embedFile(sound, QImage(), &error));
        QVERIFY(!error.isEmpty());
        QApplication::clipboard()->setText(QStringLiteral("붙인 글"));
        ed->mnPasteClick();
        ed->RichEdit1->selectAll();
        ed->BoldButton->setChecked(true);
        ed->BoldButtonClick();
        ed->rtfbtnClick();
        QTest::keyClick(ed->RichEdit1, Qt::Key_B, Qt::ControlModifier);
        QTest::keyClicks(ed->RichEdit1, QStringLiteral("x"));
        QCOMPARE(ed->RichEdit1->toPlainText(), memo);
        QVERIFY(!ed->memoChanged());
        QCOMPARE(ed->MemoIsRtf, 0);
        QCOMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        QVERIFY(!ed->UndoButton->isEnabled());

        // Opened again where it can be written, the memo takes changes again.
        w.closeCardFile();
        QVERIFY(::chmod(QFile::encodeName(data.path()).constData(), 0755) == 0);
        w.openChosenFile(smt);
        QVERIFY(!w.session().isReadOnly());
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        for (QWidget *c : changing)
            QVERIFY2(c->isEnabled() || c == ed->UndoButton, qPrintable(c->objectName()));
        w.closeCardFile();
    }
};

QTEST_MAIN(ReadOnlyTest)
#include "readonly_qtest.moc"
