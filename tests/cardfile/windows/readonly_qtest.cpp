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
};

QTEST_MAIN(ReadOnlyTest)
#include "readonly_qtest.moc"
