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
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Another program that holds the card file's table open for writing (a
// child forked from this one, touching nothing but the engine); asked, it
// gives record 1 another name and commits. It ends with the object.
class WriterProgram
{
public:
    explicit WriterProgram(const std::string &dbf)
    {
        int ask[2], answer[2];
        if (::pipe(ask) != 0 || ::pipe(answer) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ask[1]);
            ::close(answer[0]);
            char c = 'o';
            try {
                engine::Table t;
                t.Open(dbf);
                (void)!::write(answer[1], &c, 1);
                std::string name;
                while (::read(ask[0], &c, 1) == 1 && c != 'q') {
                    if (c != '\n') {
                        name += c;
                        continue;
                    }
                    t.Go(1);
                    t.Edit();
                    t.SetString("NAME", name);
                    t.Commit();
                    name.clear();
                    (void)!::write(answer[1], &c, 1);
                }
            } catch (...) {
            }
            ::_exit(0);
        }
        ::close(ask[0]);
        ::close(answer[1]);
        m_ask = ask[1];
        m_answer = answer[0];
        char c = 0;
        m_opened = m_pid > 0 && ::read(m_answer, &c, 1) == 1;
    }
    ~WriterProgram()
    {
        if (m_pid <= 0)
            return;
        ::close(m_ask); // the child reads the end and goes
        ::close(m_answer);
        ::waitpid(m_pid, nullptr, 0);
    }
    bool opened() const { return m_opened; }
    bool rename(const std::string &name)
    {
        const std::string line = name + '\n';
        char c = 0;
        return ::write(m_ask, line.data(), line.size()) == ssize_t(line.size()) && ::read(m_answer, &c, 1) == 1;
    }

private:
    pid_t m_pid = -1;
    int m_ask = -1, m_answer = -1;
    bool m_opened = false;
};

} // namespace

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

    // A copy open read-only beside the program that writes the card file
    // shows a record as that program saved it once 새로 고침 (Ctrl+R) reads
    // it again.
    void refreshShowsWhatTheWriterSaved()
    {
        clearSettingsAndFolder(data.path());
        const QString smt = makeAddressFile(data.path());
        // The other program, the card file's writer.
        WriterProgram writer(fsName(data.filePath(QStringLiteral("ADDR.DBF"))));
        QVERIFY(writer.opened());
        MainWindow w;
        w.show();
        QString notice;
        answerNextMessage(&notice);
        w.openChosenFile(smt);
        QVERIFY(w.session().isReadOnly());
        QTRY_COMPARE(w.session().mode(), cardfile::EditMode::Browsing);
        TEnterEdit *name = inner(w).Screen->FieldEdits[1];
        QCOMPARE(name->text(), QStringLiteral("홍길동"));

        QVERIFY(writer.rename(cpb("홍길순")));
        QTest::qWait(100);
        QCOMPARE(name->text(), QStringLiteral("홍길동")); // nothing reads it by itself
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        QTRY_COMPARE(name->text(), QStringLiteral("홍길순"));
        QCOMPARE(w.session().recNo(), 1u);
        w.closeCardFile();
    }
};

QTEST_MAIN(ReadOnlyTest)
#include "readonly_qtest.moc"
