// Work run away with the user's input held, under a real X server: a window
// (this program run with --window) holds a list under a banner; while the
// work runs, keys are typed and a row of the list is clicked (xdotool); the
// work's end hides the banner, so the list moves up under the pointer. The
// keys arrive in order once the work is done, the click made meanwhile is
// dropped (it never chooses the row that moved under it), and a click after
// the work chooses its row. Skipped with a message where the machine has no
// Xvfb or xdotool.
#include "platform/awaywork.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString centreOf(QListWidget *list, int row)
{
    const QPoint p = list->viewport()->mapToGlobal(list->visualItemRect(list->item(row)).center());
    return QStringLiteral("%1 %2").arg(p.x()).arg(p.y());
}

// The window: "row R X Y" gives where row 2 is; "save" on standard input
// runs the work, which says "working" and lasts until "end" is read; then
// the banner goes, and "after X Y" gives where row 5 is now. Every row
// chosen is told ("chose R"), and "quit" tells the line's text and ends.
int runWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("away work"));
    auto *layout = new QVBoxLayout(&w);
    auto *banner = new QLabel(QStringLiteral("banner"), &w);
    banner->setFixedHeight(90);
    auto *list = new QListWidget(&w);
    for (int i = 0; i < 12; ++i)
        list->addItem(QStringLiteral("row %1").arg(i));
    auto *line = new QLineEdit(&w);
    layout->addWidget(banner);
    layout->addWidget(list);
    layout->addWidget(line);
    w.resize(300, 500);
    w.move(20, 20);
    w.show();
    line->setFocus();
    list->setCurrentRow(11);
    QObject::connect(list, &QListWidget::currentRowChanged, &app, [](int row) {
        if (row >= 0)
            say(QStringLiteral("chose %1").arg(row));
    });
    QTimer::singleShot(500, &app, [&] { say(QStringLiteral("row 2 ") + centreOf(list, 2)); });

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string command;
        if (!std::getline(std::cin, command) || command == "quit") {
            say(QStringLiteral("text ") + line->text());
            app.quit();
            return;
        }
        if (command != "save")
            return;
        input.setEnabled(false);
        away::run([] {
            say(QStringLiteral("working"));
            std::string end;
            while (std::getline(std::cin, end) && end != "end") {
            }
        }, QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
        banner->hide();
        input.setEnabled(true);
        QTimer::singleShot(300, &app, [&] { say(QStringLiteral("after ") + centreOf(list, 5)); });
    });
    return app.exec();
}

} // namespace

class AwayWorkX11Test : public QObject
{
    Q_OBJECT
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess xvfb;

    QString program(const char *name) { return QStandardPaths::findExecutable(QLatin1String(name)); }

    bool xdotool(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program("xdotool"), args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // The rest of the next line of the window that starts with prefix, null
    // when none came (every line read is kept in seen).
    QString waitFor(QProcess &window, const QString &prefix, QStringList *seen)
    {
        QString found;
        bool came = false;
        QTest::qWaitFor([&] {
            while (!came && window.canReadLine()) {
                const QString l = QString::fromUtf8(window.readLine()).trimmed();
                seen->append(l);
                if (l.startsWith(prefix)) {
                    came = true;
                    found = l.mid(prefix.size()).trimmed();
                }
            }
            return came || window.state() != QProcess::Running;
        }, 15000);
        return came ? (found.isNull() ? QStringLiteral("") : found) : QString();
    }

private slots:
    void initTestCase()
    {
        for (const char *n : {"Xvfb", "xdotool"})
            if (program(n).isEmpty())
                QSKIP(qPrintable(QStringLiteral("x11 test skipped: %1 is not installed").arg(QLatin1String(n))));
        xvfb.start(program("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                     QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                     QStringLiteral("tcp")});
        QVERIFY(xvfb.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 10000);
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(xvfb.readLine().trimmed()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("QT_IM_MODULE"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    }

    void cleanupTestCase()
    {
        if (xvfb.state() == QProcess::Running) {
            xvfb.terminate();
            xvfb.waitForFinished(3000);
        }
    }

    void aClickMadeDuringTheWorkIsDroppedAndKeysWait()
    {
        QProcess window;
        window.setProcessEnvironment(env);
        window.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window")});
        QVERIFY(window.waitForStarted());
        QStringList seen;
        const QStringList row2 = waitFor(window, QStringLiteral("row 2 "), &seen).split(QLatin1Char(' '));
        QCOMPARE(row2.size(), 2);
        QVERIFY(xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                         QStringLiteral("away work"), QStringLiteral("windowfocus"), QStringLiteral("--sync")}));

        window.write("save\n");
        QVERIFY(!waitFor(window, QStringLiteral("working"), &seen).isNull());
        // While the work runs: keys, then a click on row 2.
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("ab")}));
        QVERIFY(xdotool({QStringLiteral("mousemove"), row2[0], row2[1], QStringLiteral("click"), QStringLiteral("1")}));
        QTest::qWait(500); // the X server has passed them on to the window, which holds them
        window.write("end\n");
        const QStringList row5 = waitFor(window, QStringLiteral("after "), &seen).split(QLatin1Char(' '));
        QCOMPARE(row5.size(), 2);
        QTest::qWait(300);
        // A click after the work chooses its row.
        QVERIFY(xdotool({QStringLiteral("mousemove"), row5[0], row5[1], QStringLiteral("click"), QStringLiteral("1")}));
        QString chosen = waitFor(window, QStringLiteral("chose "), &seen);
        window.write("quit\n");
        const QString text = waitFor(window, QStringLiteral("text"), &seen);
        window.waitForFinished(5000);
        QCOMPARE(text, QStringLiteral("ab"));
        QVERIFY2(seen.filter(QStringLiteral("chose ")) == QStringList{QStringLiteral("chose 5")},
                 qPrintable(seen.join(QStringLiteral(" | "))));
        QCOMPARE(chosen, QStringLiteral("5"));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0)
        return runWindow(argc, argv);
    QApplication app(argc, argv);
    AwayWorkX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "awaywork_x11_qtest.moc"
