// Test cases run by boxguard_qtest as a program of their own, since the
// guard's verdict is the failure of the test that runs them.

#include "../cardfile/windows/modal.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>

// Opens windows in the ways the guard must tell apart: left waiting in exec(), answered by the
// test, or modal but shown without exec(). The first three slots assert nothing themselves, so
// their failure has to come from the guard; the other three must pass.
class BoxGuardProbe : public QObject
{
    Q_OBJECT

    static int quietMs() { return qEnvironmentVariableIntValue("BOXGUARD_QUIET_MS"); }

private slots:
    void unansweredMessageBox()
    {
        QMessageBox::warning(nullptr, QStringLiteral("상자 제목"), QStringLiteral("아무도 답하지 않는 상자"));
    }

    void unansweredDialog()
    {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("대화 상자"));
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QStringLiteral("기다리는 글"), &dialog));
        dialog.exec();
    }

    void boxOverADialogTheTestDrives()
    {
        onNextModal([](QWidget *w) {
            // Only the outer dialog counts as answered, so the guard closes this box, and accept()
            // can then run.
            QMessageBox::information(w, QStringLiteral("안쪽 상자"), QStringLiteral("그 위에 뜬 상자"));
            static_cast<QDialog *>(w)->accept();
        });
        QDialog dialog;
        dialog.exec();
    }

    void answeredBox()
    {
        // Arranged beforehand, since question() blocks until the box closes.
        clickInNextModal(QStringLiteral("OK"));
        QCOMPARE(QMessageBox::question(nullptr, QStringLiteral("질문"), QStringLiteral("답하는 상자"),
                                       QMessageBox::Ok | QMessageBox::Cancel),
                 QMessageBox::Ok);
    }

    void dialogDrivenLongByTheTest()
    {
        onNextModal([](QWidget *w) {
            // With 300 ms set this waits 900, past the quiet time plus the guard's 250 ms check
            // interval.
            QTest::qWait(3 * quietMs());
            static_cast<QDialog *>(w)->accept();
        });
        QDialog dialog;
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }

    void modalShownWhileTheTestGoesOn()
    {
        QDialog dialog;
        dialog.setModal(true);
        dialog.show();
        // qWait() enters no nested exec(), so the loop level stays at that of show() and the guard
        // keeps restarting its quiet time.
        QTest::qWait(3 * quietMs());
        QVERIFY(dialog.isVisible());
    }
};

QTEST_MAIN(BoxGuardProbe)
#include "boxguard_probe.moc"
