// The input modes under a real ibus with ibus-hangul: on a private X server
// and session bus, a window with a Korean and a Latin box (this program run
// with --boxes) takes the 2-set keys "gksrmf" as 한글 in the Korean box and
// as typed in the Latin box, whatever mode the other box left; a file
// dialog (--dialog) takes its name in Latin whatever mode ibus was left in. Skipped with
// a message where the machine has no ibus-hangul, Xvfb or xdotool.
#include "platform/inputmode.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {

// The window of the child: the Korean box first, the Latin box second; Return
// prints both texts (one a line) and ends it.
int runBoxes(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("inputmode boxes"));
    auto *layout = new QVBoxLayout(&w);
    auto *korean = new QLineEdit(&w);
    auto *latin = new QLineEdit(&w);
    layout->addWidget(korean);
    layout->addWidget(latin);
    ui::setKoreanInputMode(korean);
    ui::setLatinInputMode(latin);
    auto done = [&] {
        std::printf("%s\n%s\n", korean->text().toUtf8().constData(), latin->text().toUtf8().constData());
        std::fflush(stdout);
        app.quit();
    };
    QObject::connect(korean, &QLineEdit::returnPressed, &app, done);
    QObject::connect(latin, &QLineEdit::returnPressed, &app, done);
    w.show();
    w.activateWindow();
    korean->setFocus();
    return app.exec();
}

// A window whose only control is a button (the box of no input mode has had
// the focus); the button opens a file dialog (Qt's own, as the program shows
// them) whose name box the program never set up itself. Return there prints
// the file name typed and ends it.
int runDialog(int argc, char **argv)
{
    QApplication app(argc, argv);
    ui::installQtDialogBoxesLatin(app);
    QWidget w;
    w.setWindowTitle(QStringLiteral("inputmode dialog"));
    auto *layout = new QVBoxLayout(&w);
    auto *open = new QPushButton(QStringLiteral("file"), &w);
    layout->addWidget(open);
    QObject::connect(open, &QPushButton::clicked, &app, [&] {
        QFileDialog dlg(&w, QStringLiteral("inputmode file"), QDir::tempPath());
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
        const bool chosen = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
        std::printf("%s\n", chosen ? QFileInfo(dlg.selectedFiles().constFirst()).fileName().toUtf8().constData() : "");
        std::fflush(stdout);
        app.quit();
    });
    w.show();
    w.activateWindow();
    open->setFocus();
    return app.exec();
}

} // namespace

class InputModeIbusTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess xvfb, bus, ibus;

    QString program(const char *name) { return QStandardPaths::findExecutable(QLatin1String(name)); }

    bool run(const QString &prog, const QStringList &args, int ms = 5000)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(prog, args);
        return p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    void xdotool(const QStringList &args)
    {
        QVERIFY2(run(program("xdotool"), args), qPrintable(args.join(QLatin1Char(' '))));
        QTest::qWait(700); // the input method and the boxes answer
    }

private slots:
    void initTestCase()
    {
        const char *needed[] = {"Xvfb", "dbus-daemon", "ibus-daemon", "ibus", "xdotool"};
        for (const char *n : needed)
            if (program(n).isEmpty())
                QSKIP(qPrintable(QStringLiteral("ibus test skipped: %1 is not installed").arg(QLatin1String(n))));
        if (!QFile::exists(QStringLiteral("/usr/share/ibus/component/hangul.xml")))
            QSKIP("ibus test skipped: ibus-hangul is not installed");

        // A display of its own (Xvfb picks a free number and writes it).
        xvfb.start(program("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                     QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                     QStringLiteral("tcp")});
        QVERIFY(xvfb.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 10000);
        const QString display = QLatin1Char(':') + QString::fromLatin1(xvfb.readLine().trimmed());
        // Settings (dconf, started by the bus) and ibus's bus address in a
        // folder of the test's own: ibus-hangul starts in its default mode.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        bus.setProcessEnvironment(env);
        bus.start(program("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                           QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
        const QString address = QString::fromLatin1(bus.readLine().trimmed());

        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("ibus"));
        env.remove(QStringLiteral("XMODIFIERS"));
        ibus.setProcessEnvironment(env);
        ibus.start(program("ibus-daemon"), {QStringLiteral("--replace"), QStringLiteral("--panel=disable")});
        QVERIFY(ibus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(run(program("ibus"), {QStringLiteral("engine"), QStringLiteral("hangul")}), 20000);
    }

    void cleanupTestCase()
    {
        if (ibus.state() == QProcess::Running) {
            run(program("ibus"), {QStringLiteral("exit")});
            if (!ibus.waitForFinished(5000))
                ibus.terminate();
            ibus.waitForFinished(3000);
        }
        for (QProcess *p : {&bus, &xvfb}) {
            if (p->state() == QProcess::Running) {
                p->terminate();
                p->waitForFinished(3000);
            }
        }
    }

    // Starts this program with the window of mode (--boxes, --dialog) and
    // gives that window the keyboard.
    bool startWindow(QProcess &child, const char *mode, const char *title)
    {
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(mode)});
        if (!child.waitForStarted())
            return false;
        QTest::qWait(1500);
        const bool shown = run(program("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                                    QLatin1String(title), QStringLiteral("windowfocus"),
                                                    QStringLiteral("--sync")}, 10000);
        QTest::qWait(1000);
        return shown;
    }

    // The lines the child prints before it ends (waited for up to 10 s).
    QStringList printed(QProcess &child, int lines = 2)
    {
        QString out;
        QDeadlineTimer deadline(10000);
        while (out.count(QLatin1Char('\n')) < lines && !deadline.hasExpired()) {
            child.waitForReadyRead(100);
            out += QString::fromUtf8(child.readAllStandardOutput());
        }
        child.kill();
        child.waitForFinished();
        return out.split(QLatin1Char('\n'));
    }

    void eachBoxTypesInItsMode()
    {
        QProcess boxes;
        QVERIFY2(startWindow(boxes, "--boxes", "inputmode boxes"), "the window of the boxes did not show");
        const QStringList type = {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"),
                                  QStringLiteral("gksrmf ")};
        xdotool(type);                                      // Korean box, ibus-hangul starting in Latin
        QTest::qWait(300);
        xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        xdotool(type);                                      // Latin box, after Hangul
        xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        // Korean box again, after Latin: Tab selected its text, which the
        // typing replaces.
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("dkssud ")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        const QStringList lines = printed(boxes);
        QCOMPARE(lines.value(0), QStringLiteral("안녕 "));
        QCOMPARE(lines.value(1), QStringLiteral("gksrmf "));
    }

    // The name box of a file dialog takes the file name in the Latin mode,
    // also when it is the first box of the program to take the focus and
    // ibus is in the Hangul mode that another program left.
    void fileDialogTypesTheNameInLatin()
    {
        QProcess boxes;
        QVERIFY2(startWindow(boxes, "--boxes", "inputmode boxes"), "the window of the boxes did not show");
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("gks")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QCOMPARE(printed(boxes).value(0), QStringLiteral("한"));

        QProcess dialog;
        QVERIFY2(startWindow(dialog, "--dialog", "inputmode dialog"), "the window with the button did not show");
        xdotool({QStringLiteral("key"), QStringLiteral("space")});
        QTest::qWait(1000);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("abc.png")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QCOMPARE(printed(dialog, 1).value(0), QStringLiteral("abc.png"));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--boxes") == 0)
        return runBoxes(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--dialog") == 0)
        return runDialog(argc, argv);
    QApplication app(argc, argv);
    InputModeIbusTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "inputmode_ibus_qtest.moc"
