// The input-method mode that each box of the windows asks for as the user
// enters it: Korean for the boxes of Korean text (descriptions, Korean field
// names, search words, layout names and titles), Latin for engine names,
// file names, numbers and passwords. In the field grids the mode follows
// the column the user enters.
#include "cardfile/designer/Ukorname.h"
#include "cardfile/maintenance/Upasswd.h"
#include "cardfile/open/Ucrypt2.h"
#include "cardfile/search/Ufcopy.h"
#include "cardfile/search/Ufind.h"
#include "cardfile/search/Ufindmemo.h"
#include "cardfile/structure/Ucreate.h"
#include "cardfile/structure/Urestr.h"
#include "components/grid/moxgrid.h"
#include "platform/inputmode.h"
#include "platform/paths.h"
#include "printing/designer/umkprt.h"
#include "printing/report/layoutprint.h"

#include "../cardfile/windows/mainwindow_fixture.h"
#include "../cardfile/windows/modal.h"
#include "../printing/report/report_fixture.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QDialog>
#include <QLineEdit>
#include <QPrinter>
#include <QStackedWidget>
#include <QtTest>

#include <functional>
#include <memory>

using ui::InputMode;

class InputModesTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    QTemporaryDir cards;
    std::unique_ptr<cardfile::CardFile> session;
    std::unique_ptr<Tfmordalin> main;
    std::unique_ptr<report::LayoutPrint> print;
    QPrinter printer{QPrinter::HighResolution};
    QList<InputMode> asked;

    struct Window {
        const char *name;
        std::function<QWidget *()> make;
        QList<QPair<const char *, InputMode>> boxes;                 // box name, its mode
        const char *grid = nullptr;                                  // a grid of the window
        QList<QPair<int, InputMode>> columns = {};                   // entered in this order
    };

    // Shows the page of w that holds c.
    static void showPageOf(QWidget *w, QWidget *c)
    {
        for (QWidget *p = c; p && p != w; p = p->parentWidget())
            if (auto *pages = qobject_cast<QStackedWidget *>(p->parentWidget()))
                pages->setCurrentWidget(p);
    }

private slots:
    void initTestCase()
    {
        paths::setProgramDir(home.path());
        const QString path = makeCardFile(cards.path(), 3);
        QVERIFY(!path.isEmpty());
        session = std::make_unique<cardfile::CardFile>();
        main = std::make_unique<Tfmordalin>(*session);
        QVERIFY(main->OpenCardFile(path));
        print = std::make_unique<report::LayoutPrint>(*session, printer);
        ui::setInputModeRequest([this](InputMode m) { asked.append(m); });
    }

    void cleanupTestCase()
    {
        ui::setInputModeRequest({});
        print.reset();
        session->beforeClose = nullptr;
        main->closeCardFile();
        main.reset();
        session.reset();
    }

    void eachBoxAsksForItsMode()
    {
        cardfile::CardFile &s = *session;
        Tfmordalin *m = main.get();
        const InputMode K = InputMode::Korean, L = InputMode::Latin;
        const QList<Window> windows = {
            {"새 파일 만들기", [&s] { return new Tfmfcreate(&s); }, {{"Edit2", K}}, "Grid1",
             {{1, K}, {2, L}, {3, L}, {1, K}}},
            {"파일 재구성", [&s] { return new Tfmrestr(s); }, {{"Edit4", K}}, "Grid1", {{3, K}, {4, L}, {5, L}, {3, K}}},
            {"한글 필드명 지정", [&s, m] { return new Tfmkorname(s, m); }, {}, "kornamegrid", {{1, K}}},
            {"일반 필드 검색", [&s, m] { return new Tfmfind(s, m); }, {}, "fldgrid", {{1, K}}},
            {"메모 내용 검색", [&s, m] { return new Tfmfindmemo(s, inner(*m).MemoEditor, {}, m); }, {{"findEdit", K}}},
            {"파일로 복사하기", [&s] { return new Tfmfcopy(s, {1}, 0); }, {{"Edit2", K}, {"Edit1", L}}},
            {"인쇄 양식 만들기", [this, &s] { return new Tfmmkprt(s, print->store()); },
             {{"epname", K}, {"Etitle", K}, {"RxTM", L}, {"RxSD", L}}},
            {"암호", [] { return new Tfmpasswd(true); }, {{"Edit1", L}, {"Edit2", L}}},
            {"암호화된 파일", [] { return new Tfmcrypt2; }, {{"Edit1", L}}},
        };
        for (const Window &row : windows) {
            std::unique_ptr<QWidget> w(row.make());
            w->show();
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w.get()));
            for (const auto &[name, mode] : row.boxes) {
                auto *box = w->findChild<QWidget *>(QLatin1String(name));
                QVERIFY2(box, name);
                showPageOf(w.get(), box);
                QCOMPARE(ui::inputModeOf(box), mode);
                w->setFocus();
                asked.clear();
                box->setFocus(Qt::TabFocusReason);
                QVERIFY2(box->hasFocus(), name);
                QVERIFY2(!asked.isEmpty() && asked.first() == mode,
                         qPrintable(QString::fromUtf8(row.name) + QLatin1Char(' ') + QLatin1String(name)));
            }
            if (row.grid) {
                auto *grid = w->findChild<TMoxGrid *>(QLatin1String(row.grid));
                QVERIFY(grid);
                showPageOf(w.get(), grid);
                if (QWidget *f = QApplication::focusWidget())
                    f->clearFocus();
                asked.clear();
                grid->setFocus(Qt::TabFocusReason); // asks for the mode of the current column
                QVERIFY(grid->hasFocus() || grid->isAncestorOf(QApplication::focusWidget())); // or its editor
                for (const auto &[col, mode] : row.columns) {
                    grid->setRow(1);
                    grid->setCol(col);
                    QVERIFY2(!asked.isEmpty() && asked.last() == mode,
                             qPrintable(QString::fromUtf8(row.name) + QStringLiteral(" column ") + QString::number(col)));
                    asked.clear();
                }
                // Another row of the same column keeps the user's own switch.
                asked.clear();
                grid->setRow(2);
                QVERIFY(asked.isEmpty());
            }
            w->hide();
        }
    }

    // A file name is chosen in the Latin mode: the file dialog opens in it.
    void fileDialogsOpenInLatin()
    {
        cardfile::CardFile &s = *session;
        const QList<QPair<std::function<QWidget *()>, const char *>> windows = {
            {[&s] { return new Tfmfcreate(&s); }, "SpeedButton18"}, // 입력
            {[&s] { return new Tfmfcreate(&s); }, "SpeedButton19"}, // 기존 파일구조 복사
            {[&s] { return new Tfmfcopy(s, {1}, 0); }, "SpeedButton1"},
        };
        for (const auto &[make, button] : windows) {
            std::unique_ptr<QWidget> w(make());
            w->show();
            QVERIFY(QTest::qWaitForWindowActive(w.get()));
            auto *b = w->findChild<QAbstractButton *>(QLatin1String(button));
            QVERIFY2(b, button);
            asked.clear();
            bool shown = false;
            onNextModal([&](QWidget *dialog) {
                shown = true;
                static_cast<QDialog *>(dialog)->reject();
            });
            b->click();
            QVERIFY2(shown, button);
            QVERIFY2(!asked.isEmpty() && asked.first() == InputMode::Latin, button);
        }
    }
};

QTEST_MAIN(InputModesTest)
#include "inputmodes_qtest.moc"
