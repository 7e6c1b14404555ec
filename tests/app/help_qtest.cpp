// F1 in every window of the program opens the help page about that window:
// each window class carries a help context, the context has a page, and the
// page names the window. The source tree is read for window classes, so a
// new window without a row here fails too.
#include "cardfile/accessory/Calen.h"
#include "cardfile/accessory/dialer.h"
#include "cardfile/backup/Umkback.h"
#include "cardfile/backup/Ureback.h"
#include "cardfile/config/Uconfig.h"
#include "cardfile/designer/Ukorname.h"
#include "cardfile/designer/Uscrnhow.h"
#include "cardfile/import/Uhwp.h"
#include "cardfile/import/Urtf.h"
#include "cardfile/mainwindow/Uabout.h"
#include "cardfile/mainwindow/Uclose.h"
#include "cardfile/mainwindow/Uinput.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/maintenance/Ufpaste.h"
#include "cardfile/maintenance/Upasswd.h"
#include "cardfile/maintenance/Uplndx.h"
#include "cardfile/memo/Umemo.h"
#include "cardfile/memo/Uole.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/open/Ucrypt2.h"
#include "cardfile/postcode/Upostno.h"
#include "cardfile/search/Ufcopy.h"
#include "cardfile/search/Ufind.h"
#include "cardfile/search/Ufindclose.h"
#include "cardfile/search/Ufindmemo.h"
#include "cardfile/structure/Ucreate.h"
#include "cardfile/structure/Urestr.h"
#include "components/locate/dbfind.h"
#include "components/locate/dbslocat.h"
#include "components/picklist/hpoplist.h"
#include "components/picklist/hpopwindow.h"
#include "platform/help.h"
#include "platform/paths.h"
#include "printing/designer/umkprt.h"
#include "printing/layoutui/Uprint.h"
#include "printing/layoutui/UprtDB.h"
#include "printing/preview/pagesetupdlg.h"
#include "printing/preview/printersetup.h"
#include "printing/preview/prevform.h"
#include "printing/report/layoutprint.h"
#include "printing/text/prevprinter.h"

#include "../cardfile/windows/mainwindow_fixture.h"
#include "../cardfile/windows/modal.h"
#include "../printing/report/report_fixture.h"

#include <QPrinter>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Windows that need no page of their own: the help window itself, and the
// main window's memo editor, which is a part of the main window.
const QSet<QString> kNoPage = {QStringLiteral("THelpWindow"), QStringLiteral("TMemoEditor")};

// Classes deriving from the window classes (directly or through a base of
// the tree), by reading the headers of the program's folders. Top-level
// QWidget windows (the field search, the designer's guide) are listed by
// hand below.
QSet<QString> windowClassesOfTheTree()
{
    static const QRegularExpression decl(QStringLiteral(R"(class\s+(\w+)\s*(?:final\s*)?:\s*public\s+(\w+))"));
    QHash<QString, QString> base;
    for (const char *top : {"cardfile", "components", "platform", "printing"}) {
        QDirIterator it(QStringLiteral(ORDALIN_SOURCE_DIR "/") + QLatin1String(top), {QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (auto m = decl.globalMatch(QString::fromUtf8(f.readAll())); m.hasNext();) {
                const auto c = m.next();
                base.insert(c.captured(1), c.captured(2));
            }
        }
    }
    QSet<QString> windows;
    for (auto it = base.cbegin(); it != base.cend(); ++it) {
        for (QString b = it.value(); !b.isEmpty(); b = base.value(b)) {
            if (b == QLatin1String("QDialog") || b == QLatin1String("QMainWindow")) {
                windows.insert(it.key());
                break;
            }
        }
    }
    // A base that windows share (the import and backup dialogs') is no window of its own.
    for (auto it = base.cbegin(); it != base.cend(); ++it)
        if (windows.contains(it.key()))
            windows.remove(it.value());
    return windows;
}

} // namespace

class HelpTest : public QObject
{
    Q_OBJECT
    QTemporaryDir home;
    QTemporaryDir cards;
    std::unique_ptr<cardfile::CardFile> session;
    std::unique_ptr<Tfmordalin> main;
    std::unique_ptr<report::LayoutPrint> print;
    TPreviewPrinter printer;
    QPrinter layoutPrinter{QPrinter::HighResolution};

    struct Window {
        const char *name;
        std::function<QWidget *()> make; // a window of the class (the main window is kept)
        int context;
        const char *heading;             // the page names the window with it
        const char *section = "";        // where on its page it opens (a page shared by several)
    };

    QList<Window> windows()
    {
        cardfile::CardFile &s = *session;
        Tfmordalin *m = main.get();
        return {
            {"Tfmordalin", [m] { return m; }, 10, "주 화면"},
            {"Tfmabout", [] { return new Tfmabout; }, 100, "오르달리에 대하여"},
            {"Tfmclose", [] { return new Tfmclose; }, 10, "종료 확인", "close"},
            {"Tfminput", [] { return new Tfminput; }, 10, "입력 상자", "input"},
            {"Tfmcrypt2", [] { return new Tfmcrypt2; }, 10, "암호화된 파일", "crypt"},
            {"Tfmdialing", [] { return new Tfmdialing; }, 10, "전화 다이얼링", "dial"},
            {"TfmScrnHow", [m] { return new TfmScrnHow([] { return true; }, m); }, 10, "입력 화면 꾸미기", "designer"},
            {"TfmHpopwindow", [] { return new TfmHpopwindow; }, 200, "선택 입력"},
            {"TfmHpopList", [] { return new TfmHpopList; }, 220, "예약단어 작성"},
            {"Tfmkorname", [&s, m] { return new Tfmkorname(s, m); }, 1000, "한글 필드명 지정"},
            {"Tfmfcreate", [&s] { return new Tfmfcreate(&s); }, 1100, "새 파일 만들기"},
            {"Tfmrestr", [&s] { return new Tfmrestr(s); }, 1200, "파일 재구성"},
            {"Tfmfpaste", [&s] { return new Tfmfpaste(s); }, 1300, "파일 붙이기"},
            {"Tfmmkback", [&s] { return new Tfmmkback(s); }, 1400, "백업 저장"},
            {"Tfmreback", [&s] {
                 auto *w = new Tfmreback(s);
                 w->Timer1->stop(); // no file choice over the test
                 return w;
             }, 1400, "백업 파일 되살리기"},
            {"Tfmconfig", [m] { return new Tfmconfig(m->programSettings()); }, 1500, "환경설정"},
            {"Tfmcalend", [] { return new Tfmcalend; }, 2000, "달력"},
            {"Tfmpostno", [] { return new Tfmpostno; }, 2100, "우편번호 검색"},
            {"Tfmhwp", [&s] { return new Tfmhwp(s); }, 2400, "아래아 한글 파일들 불러넣기"},
            {"TfmRTF", [&s] { return new TfmRTF(s); }, 2400, "TXT, RTF, CAP 파일들 불러넣기"},
            {"Tfmole", [m] {
                 auto *w = new Tfmole(*inner(*m).MemoEditor, m);
                 w->showPage(Tfmole::PicturePage);
                 return w;
             }, 3100, "메모에 그림 넣기"},
            {"Tfmole", [m] {
                 auto *w = new Tfmole(*inner(*m).MemoEditor, m);
                 w->showPage(Tfmole::SoundPage);
                 return w;
             }, 3200, "메모에 소리 넣기"},
            {"TDLGLocate", [m] {
                 auto *w = new TDLGLocate;
                 w->setHelpContext(inner(*m).DBfind1->Helpcontext);
                 return w;
             }, 4000, "찾아가기"},
            {"Tfmfind", [&s, m] { return new Tfmfind(s, m); }, 4100, "일반 필드 검색"},
            {"Tfmfindclose", [] { return new Tfmfindclose; }, 4100, "검색창 닫기 확인"},
            {"Tfmfindmemo", [&s, m] { return new Tfmfindmemo(s, inner(*m).MemoEditor, {}, m); }, 4200, "메모 내용 검색"},
            {"Tfmfcopy", [&s] { return new Tfmfcopy(s, {1}, 0); }, 4300, "파일로 복사하기"},
            {"Tfmplndx", [] { return new Tfmplndx; }, 5000, "복수 필드순 정렬"},
            {"Tfmpasswd", [] { return new Tfmpasswd(true); }, 5100, "파일 암호화와 암호 해제"},
            {"Tfmprint", [this] { return print->chooser(); }, 6000, "인쇄 양식 선택"},
            {"TfmprtDB", [this, &s] { return new TfmprtDB(s, print->store()); }, 6500, "인쇄 양식 파일 임의 수정"},
            {"Tfmmkprt", [this, &s] { return new Tfmmkprt(s, print->store()); }, 6700, "인쇄 양식 만들기 / 수정"},
            {"TPreviewForm", [this] { return new TPreviewForm(printer); }, 6800, "미리보기"},
            {"TPageSetupForm", [this] { return new TPageSetupForm(printer); }, 6900, "쪽 설정"},
            {"TPrinterSetupForm", [this] { return new TPrinterSetupForm(layoutPrinter); }, 6950, "프린터 설정"},
        };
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
        print = std::make_unique<report::LayoutPrint>(*session, layoutPrinter);
    }

    void cleanupTestCase()
    {
        quitHelp();
        print.reset();
        session->beforeClose = nullptr; // no questions at the end
        main->closeCardFile();
        main.reset();
        session.reset();
    }

    void everyWindowClassHasARow()
    {
        QSet<QString> listed;
        for (const Window &w : windows())
            listed.insert(QLatin1String(w.name));
        const QSet<QString> found = windowClassesOfTheTree();
        QVERIFY2(found.size() > 30, "the window classes were not found in the source tree");
        for (const QString &c : found)
            QVERIFY2(listed.contains(c) || kNoPage.contains(c), qPrintable(c + QStringLiteral(" has no help row")));
    }

    void f1OpensThePageOfTheWindow()
    {
        for (const Window &row : windows()) {
            const QString what = QLatin1String(row.name) + QLatin1Char(' ') + QString::number(row.context);
            QWidget *w = row.make();
            std::unique_ptr<QWidget> own(w == main.get() || w == print->chooser() ? nullptr : w);
            QCOMPARE(w->property("HelpContext").toInt(), row.context);
            QVERIFY2(!helpPage(row.context).isEmpty(), qPrintable(what + QStringLiteral(": no page")));

            quitHelp();
            w->show();
            w->activateWindow();
            QVERIFY2(QTest::qWaitForWindowActive(w), qPrintable(what));
            QTest::keyClick(w, Qt::Key_F1);
            QVERIFY2(helpWindow(), qPrintable(what + QStringLiteral(": F1 opened no help")));
            QCOMPARE(helpWindow()->currentContext(), row.context);
            QCOMPARE(helpWindow()->currentSection(), QString::fromUtf8(row.section));
            QVERIFY2(helpWindow()->browser()->toPlainText().contains(QString::fromUtf8(row.heading)),
                     qPrintable(what + QStringLiteral(": the page does not name the window")));
            w->hide();
        }
        quitHelp();
    }

    // F1 opens the window's page wherever the focus is in it: in a grid or a
    // list (which take every key they are given) as in any other control, on
    // every page of the window.
    void f1InEveryControlOfTheWindow()
    {
        QSet<QString> withLists; // windows whose grid or list was tried
        for (const Window &row : windows()) {
            QWidget *w = row.make();
            if (w == main.get())
                continue; // its F1 follows its state (below)
            std::unique_ptr<QWidget> own(w == print->chooser() ? nullptr : w);
            w->show();
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
            for (QWidget *c : w->findChildren<QWidget *>()) {
                if (!(c->focusPolicy() & Qt::TabFocus) || c->focusProxy())
                    continue;
                // The page that holds the control is shown first.
                for (QWidget *p = c; p && p != w; p = p->parentWidget())
                    if (auto *pages = qobject_cast<QStackedWidget *>(p->parentWidget()))
                        pages->setCurrentWidget(p);
                if (!c->isVisible() || !c->isEnabled())
                    continue;
                c->setFocus(Qt::OtherFocusReason);
                if (!c->hasFocus())
                    continue;
                quitHelp();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
                const QString what = QLatin1String(row.name) + QStringLiteral(": F1 in ") +
                                     QLatin1String(c->metaObject()->className()) + QLatin1Char(' ') + c->objectName();
                QVERIFY2(helpWindow(), qPrintable(what + QStringLiteral(" opened no help")));
                QVERIFY2(helpWindow()->currentContext() == row.context, qPrintable(what));
                QCOMPARE(helpWindow()->currentSection(), QString::fromUtf8(row.section));
                if (qobject_cast<QAbstractScrollArea *>(c))
                    withLists.insert(QLatin1String(row.name));
                w->activateWindow();
            }
            w->hide();
        }
        quitHelp();
        for (const char *name : {"Tfmkorname", "Tfmfcreate", "Tfmrestr", "Tfmprint", "Tfmfpaste"})
            QVERIFY2(withLists.contains(QLatin1String(name)), name);
    }

    // A tool window over the shown main window (the memo search, the
    // designer's guide) keeps the main window's keys working: its F1 is still
    // its own page, taken by no shortcut of the main window. The main
    // window's own F1 opens its page at what it is doing, and a page shared
    // by several windows opens at the section of the one asking.
    void f1OfAToolWindowAndOfTheMainWindowsStates()
    {
        quitHelp();
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Ambiguous")));
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        struct Tool {
            std::function<QWidget *()> make;
            int context;
            const char *section;
        };
        const Tool tools[] = {
            {[this] { return new Tfmfindmemo(*session, inner(*main).MemoEditor, {}, main.get()); }, 4200, ""},
            {[this] { return new TfmScrnHow([] { return true; }, main.get()); }, 10, "designer"},
        };
        for (const Tool &t : tools) {
            std::unique_ptr<QWidget> tool(t.make());
            tool->setAttribute(Qt::WA_DeleteOnClose, false);
            tool->show();
            tool->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(tool.get()));
            quitHelp();
            QTest::keyClick(tool.get(), Qt::Key_F1);
            QVERIFY(helpWindow());
            QCOMPARE(helpWindow()->currentContext(), t.context);
            QCOMPARE(helpWindow()->currentSection(), QString::fromUtf8(t.section));
            tool->hide();
        }

        struct State {
            UiState state;
            const char *section;
        };
        for (const State st : {State{UiState::Input, "entry"}, State{UiState::Designer, "designer"},
                               State{UiState::Normal, ""}}) {
            main->SetUIState(st.state);
            main->N17Click();
            QCOMPARE(helpWindow()->currentContext(), 10);
            QCOMPARE(helpWindow()->currentSection(), QString::fromUtf8(st.section));
        }
        // Opened at a section, the page stands there; at none, at its top.
        showHelp(10, QStringLiteral("close"));
        QVERIFY(QTest::qWaitForWindowExposed(helpWindow()));
        QTRY_VERIFY(helpWindow()->browser()->verticalScrollBar()->value() > 0);
        showHelp(10);
        QCOMPARE(helpWindow()->browser()->verticalScrollBar()->value(), 0);
        main->SetUIState(UiState::Normal);
        main->hide();
        quitHelp();
    }

    // Help asked for in a modal dialog belongs to the dialog: above it and
    // not blocked by it. Asked for in the main window once the dialog has
    // closed, it is a window of its own again.
    void helpOfAModalDialogIsTheDialogs()
    {
        quitHelp();
        Tfmplndx dialog(main.get());
        bool owned = false;
        onNextModal([&](QWidget *modal) {
            if (QTest::qWaitForWindowActive(modal)) {
                QTest::keyClick(modal, Qt::Key_F1);
                owned = helpWindow() && helpWindow()->isVisible() && helpWindow()->parentWidget() == modal;
            }
            dialog.reject();
        });
        dialog.exec();
        QVERIFY(owned);
        main->N17Click(); // 도움말 of the main window
        QVERIFY(helpWindow());
        QCOMPARE(helpWindow()->currentContext(), 10);
        QVERIFY(!helpWindow()->parentWidget());
        quitHelp();
    }

    void contentsListEveryPage()
    {
        helpPage(0); // the pages are loaded
        QFile index(QStringLiteral(":/help/index.html"));
        QVERIFY(index.open(QIODevice::ReadOnly));
        const QString contents = QString::fromUtf8(index.readAll());
        QDirIterator it(QStringLiteral(":/help"), {QStringLiteral("*.html")});
        int pages = 0;
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            if (name == QLatin1String("index.html"))
                continue;
            ++pages;
            QVERIFY2(contents.contains(QStringLiteral("href=\"%1\"").arg(name)), qPrintable(name));
        }
        QVERIFY(pages >= 20);
    }
};

QTEST_MAIN(HelpTest)
#include "help_qtest.moc"
