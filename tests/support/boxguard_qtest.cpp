// The guard against boxes nobody answers: a test whose window waits in such
// a box fails at once, naming the box; a box the test answers, however long
// it drives it, and a modal window shown without exec() are left alone.

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

// Runs each probe case in a child process and judges it from outside, by exit code, output and
// time taken. A data row gives the slot to run, whether it must fail, and the texts its output
// must hold. The quiet time is cut to 300 ms through the child's environment.
class BoxGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data()
    {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("message box") << "unansweredMessageBox" << true
                                     << QStringList{"상자 제목", "아무도 답하지 않는 상자"};
        QTest::newRow("dialog") << "unansweredDialog" << true << QStringList{"대화 상자", "기다리는 글"};
        QTest::newRow("box over a dialog the test drives")
            << "boxOverADialogTheTestDrives" << true << QStringList{"안쪽 상자", "그 위에 뜬 상자"};
        QTest::newRow("answered") << "answeredBox" << false << QStringList{};
        QTest::newRow("driven long") << "dialogDrivenLongByTheTest" << false << QStringList{};
        QTest::newRow("shown without exec") << "modalShownWhileTheTestGoesOn" << false << QStringList{};
    }

    void verdicts()
    {
        QFETCH(QString, probe);
        QFETCH(bool, fails);
        QFETCH(QStringList, named);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BOXGUARD_QUIET_MS"), QStringLiteral("300"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        // The guard's own line goes to standard error; merging puts it in the same string as
        // QtTest's log.
        p.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        p.start(QStringLiteral(BOXGUARD_PROBE), {probe});
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAll());
        // A run of 60 to 120 s gets past the wait above and fails here, with its output shown.
        QVERIFY2(clock.elapsed() < 60000, qPrintable(out));
        // A crash must not pass for the expected failure.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // QtTest exits with the number of failed tests, so 0 is a pass.
        QVERIFY2((p.exitCode() != 0) == fails, qPrintable(out));
        // A slot name QtTest does not know would also exit non-zero.
        if (fails)
            QVERIFY2(out.contains(QStringLiteral("FAIL!")), qPrintable(out));
        for (const QString &text : named)
            QVERIFY2(out.contains(text), qPrintable(out));
    }
};

QTEST_MAIN(BoxGuardTest)
#include "boxguard_qtest.moc"
