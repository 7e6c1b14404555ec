// The main window's 일반 필드들 인쇄: live only once the print commands are
// handed over, enabled by the state rules (browsing only), and run with the
// designer flag of the window.

#include "cardfile/print/printcommands.h"

#include "../../cardfile/windows/mainwindow_fixture.h"

#include "ui_Tfmordalin.h"

#include <QtTest>

namespace {

struct FakePrint : cardfile::PrintCommands {
    QList<bool> calls;
    void printMemo(QWidget *, const QTextDocument &, const QFont &) override {}
    void printRecord(QWidget *, const QList<cardfile::PrintField> &, const QTextDocument &) override {}
    void pageSetup(QWidget *) override {}
    void printerSetup(QWidget *) override {}
    void printThroughLayout(QWidget *, bool designing) override { calls << designing; }
};

} // namespace

class MainWindowPrintTest : public QObject
{
    Q_OBJECT
private slots:
    void followsTheStateRules()
    {
        MainWindow w;
        w.SetUIState(UiState::Normal);
        QVERIFY2(!inner(w).ui->N32->isEnabled(), "no commands handed over: the item stays off");
        FakePrint print;
        w.setPrintCommands(&print);
        struct Case { UiState state; bool on; };
        for (const Case c : {Case{UiState::Normal, true}, Case{UiState::Input, false}, Case{UiState::Closed, false},
                             Case{UiState::Designer, false}}) {
            w.SetUIState(c.state);
            QCOMPARE(inner(w).ui->N32->isEnabled(), c.on);
        }
        w.SetUIState(UiState::Normal);
        inner(w).ui->N32->trigger();
        // Its key while the designer is on reaches the command, which does nothing then.
        w.SetUIState(UiState::Designer);
        QVERIFY(w.designing());
        w.N32Click();
        QCOMPARE(print.calls, (QList<bool>{false, true}));
        w.setPrintCommands(nullptr);
        w.SetUIState(UiState::Normal);
        QVERIFY(!inner(w).ui->N32->isEnabled());
    }
};

QTEST_MAIN(MainWindowPrintTest)
#include "mainwindow_print_qtest.moc"
