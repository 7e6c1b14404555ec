#pragma once
// Timing, figures and memory readings the benchmarks share. Each benchmark
// keeps its own work and its own lines of output; these only measure.

#include <QElapsedTimer>

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace bench {

// Best of n runs, in milliseconds.
inline double bestMs(int n, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// One side of a comparison: prepare runs untimed before each run of work.
struct Side {
    std::function<void()> prepare;
    std::function<void()> work;
};

// Best of n rounds for each side, in milliseconds, the sides taking turns
// within a round: a slow spell of the machine then falls on ours and its
// peer alike instead of on whichever ran through it.
inline std::vector<double> bestOfRounds(int n, const std::vector<Side> &sides)
{
    std::vector<double> best(sides.size(), 1e300);
    for (int i = 0; i < n; ++i)
        for (size_t k = 0; k < sides.size(); ++k) {
            if (sides[k].prepare)
                sides[k].prepare();
            QElapsedTimer t;
            t.start();
            sides[k].work();
            best[k] = std::min(best[k], t.nsecsElapsed() / 1e6);
        }
    return best;
}

// The median of the figures (0 when there are none).
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One "ours against a peer" line; the times are in seconds, shown in ms.
inline void line(const char *what, double ours, const char *peerName, double peer, const char *goal,
                 int peerWidth = 7)
{
    std::printf("%-44s ours %11.3f ms   %-*s %11.3f ms   ratio %6.2f   (goal %s)\n", what, ours * 1e3, peerWidth,
                peerName, peer * 1e3, peer > 0 ? ours / peer : 0.0, goal);
    std::fflush(stdout);
}

// Waits (up to 5 s) until this process holds no descriptor of a deleted
// file in dir: pack closes the files it replaced on a thread of its own,
// and what comes after is timed once they are gone.
inline void awaitReleased(const std::string &dir)
{
    const std::string prefix = dir + "/";
    for (int tries = 0; tries < 5000; ++tries) {
        bool held = false;
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
            if (!ec && target.rfind(prefix, 0) == 0 && target.find(" (deleted)") != std::string::npos)
                held = true;
        }
        if (!held)
            return;
        usleep(1000);
    }
}

// A figure of /proc/self/status in KiB ("VmHWM:" is the peak resident
// size); 0 when the line is missing.
inline long statusKiB(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string l;
    while (std::getline(in, l))
        if (l.rfind(key, 0) == 0)
            return std::atol(l.c_str() + std::strlen(key));
    return 0;
}

// Ends the benchmark with a message naming it.
[[noreturn]] inline void die(const std::string &msg)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, msg.c_str());
    std::exit(1);
}

// A random CP949 (KS X 1001) syllable: lead 0xB0..0xC8, trail 0xA1..0xFE.
inline std::string hangulSyllable(std::mt19937 &rng)
{
    std::string s(2, '\0');
    s[0] = char(0xB0 + rng() % 25);
    s[1] = char(0xA1 + rng() % 94);
    return s;
}

// Starts the peak resident size again from the present size.
inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// How far the peak resident size rose over the size when it was made.
class PeakGrowth
{
public:
    PeakGrowth() : m_before(statusKiB("VmRSS:")) { resetPeak(); }
    double mb() const { return (statusKiB("VmHWM:") - m_before) / 1024.0; }

private:
    long m_before;
};

// The sizes the command line names, or the defaults when it names none.
inline std::vector<int> sizesOr(int argc, char **argv, std::vector<int> defaults)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    return sizes.empty() ? defaults : sizes;
}

} // namespace bench
