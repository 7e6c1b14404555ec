// Start-up: from starting the program to its main window shown with the
// card file of the last session open and its first record on screen.
//
//   build/tests/bench/startup_bench [records] [program]
//        (default: 100000 records, the program built beside the benchmarks)
//
// A card file of the opening benchmark's kind (cardfile_fixture.h) is
// generated into a temporary folder under the current one, and a private
// program folder gets a settings file naming it as the last file. The real
// program is then started offscreen with ORDALIN_STARTUP_PROBE set, which
// makes it print "ready" and quit once the card file is open and shown
// (app/main.cpp); the time runs from starting the process to that line.
// The first start makes the program folder (shipped files copied, the
// postal-code table built) and is shown apart; the figure is the median of
// 5 starts after it. The peer is SQLite's shell (sqlite3, where installed)
// started on the same records and printing the first row with its memo.
#include "bench_util.h"
#include "cardfile_fixture.h"
#include "cardfile/config/settings.h"
#include "platform/paths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// One start of the program: milliseconds to its "ready" line.
double startOnce(const QString &program, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    if (!p.waitForStarted(10000))
        bench::die("cannot start " + program.toStdString());
    QByteArray out;
    while (!out.contains("ready\n")) {
        if (!p.waitForReadyRead(30000))
            bench::die("the program did not report ready: " + p.readAllStandardError().toStdString());
        out += p.readAllStandardOutput();
    }
    const double elapsed = t.nsecsElapsed() / 1e6;
    if (!p.waitForFinished(30000))
        p.kill();
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                     : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../../app/ordalin"));
    if (!QFileInfo(program).isExecutable())
        bench::die("no program at " + program.toStdString());

    QTemporaryDir home;
    QTemporaryDir cards(QDir::current().filePath(QStringLiteral("startup_bench_XXXXXX")));
    const QString smt = bench::generateCardFile(cards.path(), records, bench::makeMemo());
    paths::setProgramDir(home.path());
    {
        settings::Settings s;
        s.load();
        s.setLastFile(paths::toStoredPath(smt));
        if (!s.save())
            bench::die("cannot write the settings file in " + home.path().toStdString());
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORDALIN_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORDALIN_STARTUP_PROBE"), QStringLiteral("1"));

    const double first = startOnce(program, env);
    std::vector<double> starts;
    for (int i = 0; i < 5; ++i)
        starts.push_back(startOnce(program, env));

    double peer = 0;
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (!shell.isEmpty()) {
        const QString db = QDir(cards.path()).filePath(QStringLiteral("bench.sqlite"));
        bench::generateSqlite(db, records, bench::makeMemo());
        const QStringList args{db, QStringLiteral("SELECT t.*, memos.body FROM t JOIN memos ON memos.id = t.memo "
                                                  "ORDER BY t.id LIMIT 1")};
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            QProcess p;
            QElapsedTimer t;
            t.start();
            p.start(shell, args);
            if (!p.waitForFinished(30000) || p.readAllStandardOutput().isEmpty())
                bench::die("sqlite3 did not show the first row");
            runs.push_back(t.nsecsElapsed() / 1e6);
        }
        peer = bench::median(runs);
    }

    std::printf("startup_bench: %d records, program %s\n", records, qPrintable(QDir::cleanPath(program)));
    const QString peerText = peer > 0 ? QStringLiteral("sqlite3 %1 ms   ").arg(peer, 7, 'f', 1) : QString();
    std::printf("  first start (program folder made)   %sours %8.1f ms (goal <= 1000 ms)\n", qPrintable(peerText), first);
    std::printf("  start-up to the card file shown     %sours %8.1f ms (goal <= 1000 ms)\n", qPrintable(peerText),
                bench::median(starts));
    std::fflush(stdout);
    return 0;
}
