#pragma once
// Programs of our own that the application runs on a file someone sent
// (hwp2txt for documents, mf2png for metafiles): started, fed, waited for
// within a limit and killed past it.
//
// Promises:
// 1. A program still running when its wait is over, when its output grows
//    past what is kept, or when the caller's stop is set, is killed and has
//    ended before the call returns: nothing is left running.
// 2. A program never outlives the application: it is killed when the
//    thread that started it ends (the application's end included, however
//    it ends), and it leaves no core file.
// 3. How it ended is told apart: not started, killed at the time limit,
//    killed for its output, stopped by the caller, ended by a signal (a
//    crash or an abort), or its exit code.
// Nothing here shows anything.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QProcess;

namespace process {

struct Limits {
    int timeoutMs = 30000;
    qint64 maxOutput = -1; // bytes of standard output kept; -1: none kept (it goes nowhere)
};

struct Outcome {
    bool started = false;
    bool timedOut = false;       // killed when the wait was over
    bool outputTooLarge = false; // killed when its output passed maxOutput
    bool stopped = false;        // killed because the caller's stop was set
    bool crashed = false;        // ended by a signal of its own
    int exitCode = -1;
    QByteArray output;      // standard output, when kept
    QByteArray errorOutput; // what it said on standard error (the first 64 KB)
};

// How the caller's thread waits.
enum class Wait {
    // On the window's thread the window goes on painting (user input waits
    // until after); on another thread the wait blocks.
    Painting,
    // Blocks on any thread.
    Blocking,
};

// Runs program with args in workDir, input (when not null) on its standard
// input, and waits for it within limits. stop (when given) is asked every
// 50 ms; once it says true the program is killed. See the promises.
Outcome run(const QString &program, const QStringList &args, const QString &workDir, const QByteArray *input,
            const Limits &limits, Wait wait = Wait::Blocking, const std::function<bool()> &stop = {});

// Prepares p so that it keeps promise 2 once started.
void bindToThread(QProcess &p);

// Waits at most timeoutMs until p has ended or, with untilLine, has written
// a whole line; false when the wait ran out or *stop was set. On the
// window's thread painting goes on while it waits (user input waits); on
// another thread it blocks, looking at *stop every 50 ms.
bool waitOn(QProcess &p, int timeoutMs, bool untilLine, const std::atomic<bool> *stop = nullptr);

} // namespace process
