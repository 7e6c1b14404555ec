/*
 * Runs a child program and waits for it in short slices, so that output, the caller's stop and the
 * deadline are looked at in between. run() owns its process from start to end, while waitOn()
 * waits on one the caller started and leaves it running when it gives up. Both turn the event loop
 * on the window's thread if painting must go on, and block otherwise.
 */
#include "platform/process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <csignal>
#include <unistd.h>

namespace process {
namespace {

constexpr int Slice = 50;
constexpr qsizetype MaxErrorOutput = 64 * 1024;

bool onWindowThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Turns the window's event loop (without user input) until p has something
// to say or ends, or ms have passed.
void turnEvents(QProcess &p, int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::readyReadStandardError, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

void bindToThread(QProcess &p)
{
    // Taken before the fork, so the child can compare it with its parent and notice that the
    // application has already gone.
    const pid_t parent = ::getpid();
    p.setChildProcessModifier([parent] {
        // Between fork and exec: only calls that are safe there.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) // the parent went before the line above
            ::_exit(127);
        struct rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    });
}

Outcome run(const QString &program, const QStringList &args, const QString &workDir, const QByteArray *input,
            const Limits &limits, Wait wait, const std::function<bool()> &stop)
{
    Outcome o;
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setWorkingDirectory(workDir);
    bindToThread(p);
    // With no input given, the program reads end of file at once instead of waiting on an open
    // pipe.
    if (!input)
        p.setStandardInputFile(QProcess::nullDevice());
    const bool keepOutput = limits.maxOutput >= 0;
    if (!keepOutput)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(10000)) {
        // A start that timed out may still be under way, so it is killed and waited for before p
        // is destroyed.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(-1);
        }
        return o;
    }
    o.started = true;
    if (input) {
        p.write(*input);
        p.closeWriteChannel(); // once all of it is written
    }
    const bool painting = wait == Wait::Painting && onWindowThread();
    const QDeadlineTimer deadline(limits.timeoutMs);
    auto collect = [&] {
        if (keepOutput) {
            o.output += p.readAllStandardOutput();
            if (o.output.size() > limits.maxOutput)
                o.outputTooLarge = true;
        }
        const QByteArray err = p.readAllStandardError();
        // Standard error is read even past the limit and the surplus dropped, so it does not pile
        // up in QProcess.
        if (o.errorOutput.size() < MaxErrorOutput)
            o.errorOutput += err.left(MaxErrorOutput - o.errorOutput.size());
    };
    for (;;) {
        collect();
        // The end is tested before stop and deadline, so a program that has finished is not
        // reported as stopped or timed out.
        if (p.state() == QProcess::NotRunning || o.outputTooLarge)
            break;
        if (stop && stop()) {
            o.stopped = true;
            break;
        }
        if (deadline.hasExpired()) {
            o.timedOut = true;
            break;
        }
        // With 20 ms left the wait is 20, not 50; the lower bound of 1 covers a deadline that
        // passes just after the test above.
        const int slice = int(qBound(qint64(1), deadline.remainingTime(), qint64(Slice)));
        if (painting)
            turnEvents(p, slice);
        else if (keepOutput)
            p.waitForReadyRead(slice);
        else
            p.waitForFinished(slice);
    }
    // After a kill of ours crashed stays false and exitCode -1, so the caller does not take our
    // signal for a crash.
    const bool killed = p.state() != QProcess::NotRunning;
    if (killed) {
        p.kill();
        p.waitForFinished(-1);
    } else {
        // Takes what arrived between the last look and the end. This may pass the limit too, which
        // is why the output is cleared only afterwards.
        collect();
        o.crashed = p.exitStatus() == QProcess::CrashExit;
        o.exitCode = o.crashed ? -1 : p.exitCode();
    }
    if (o.outputTooLarge)
        o.output.clear();
    return o;
}

bool waitOn(QProcess &p, int timeoutMs, bool untilLine, const std::atomic<bool> *stop)
{
    const QDeadlineTimer deadline(timeoutMs);
    // An ended program counts as done even without a whole line, so after true the caller still
    // has to check canReadLine().
    auto done = [&] { return (untilLine && p.canReadLine()) || p.state() == QProcess::NotRunning; };
    auto left = [&] { return int(qMax<qint64>(1, deadline.remainingTime())); };
    if (!onWindowThread()) {
        while (!done()) {
            if (deadline.hasExpired() || (stop && *stop))
                return false;
            // Without a stop to look at, a single wait may take all the time that is left.
            const int slice = stop ? qMin(left(), Slice) : left();
            if (untilLine)
                p.waitForReadyRead(slice);
            else
                p.waitForFinished(slice);
        }
        return true;
    }
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        turnEvents(p, left());
    }
    return true;
}

} // namespace process
