// The main window's 일반 필드들 인쇄: live only once the printing layer's
// command is handed over, enabled by the state rules (browsing only), and
// run with the designer flag of the window.

#include "cardfile/model/layoutprinting.h"

#include "../../cardfile/windows/mainwindow_fixture.h"

#include "ui_Tfmordalin.h"

#include <QtTest>

namespace {

struct FakePrint : cardfile::LayoutPrinting {
    QList<bool> calls;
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
        QVERIFY2(!w.ui->N32->isEnabled(), "no command handed over: the item stays off");
        FakePrint print;
        w.setLayoutPrint(&print);
        struct Case { UiState state; bool on; };
        for (const Case c : {Case{UiState::Normal, true}, Case{UiState::Input, false}, Case{UiState::Closed, false},
                             Case{UiState::Designer, false}}) {
            w.SetUIState(c.state);
            QCOMPARE(w.ui->N32->isEnabled(), c.on);
        }
        w.SetUIState(UiState::Normal);
        w.ui->N32->trigger();
        w.Designing = true;
        w.N32Click();
        QCOMPARE(print.calls, (QList<bool>{false, true}));
        w.setLayoutPrint(nullptr);
        w.SetUIState(UiState::Normal);
        QVERIFY(!w.ui->N32->isEnabled());
    }
};

QTEST_MAIN(MainWindowPrintTest)
#include "mainwindow_print_qtest.moc"
