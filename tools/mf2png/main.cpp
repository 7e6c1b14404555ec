// mf2png: draws one Windows metafile (EMF or WMF) as a PNG picture.
//
//   mf2png [--max-records N] [--max-memory MB] [--max-seconds S] < METAFILE > PNG
//
// The program runs it once for each metafile, so that what the metafile
// libraries do with a hostile file (loop for ever, run through memory,
// read past a buffer, abort) ends this process and never the program. The
// exit code is an mf::Status; on success the PNG is on standard output, on
// failure nothing is, and a line on standard error says why.
//
// Its own limits, set before it reads anything: address space (--max-memory,
// RLIMIT_AS; a build with AddressSanitizer uses the sanitizer's own bound
// on resident memory instead, which address-space limits break), processor
// time (--max-seconds, RLIMIT_CPU, behind the program's own wait), no core
// files, and no file larger than the largest picture.
#include "tools/mf2png/mfcheck.h"
#include "tools/mf2png/mfdraw.h"

#include <QBuffer>
#include <QGuiApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define MF2PNG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MF2PNG_ASAN 1
#endif
#endif

#ifdef MF2PNG_ASAN
// Resident memory bounded as RLIMIT_AS bounds it in the plain build, and an
// allocation past it failing rather than ending the run with a report.
extern "C" const char *__asan_default_options()
{
    return "hard_rss_limit_mb=1536:allocator_may_return_null=1:detect_leaks=0";
}
#endif

// libemf2svg shuts fontconfig down after each font it looks up (for text
// drawn by glyph index), under Qt, which goes on using it for the SVG's
// text: fontconfig aborts. Ours stands in for the library's call and keeps
// fontconfig up until the process ends.
extern "C" void FcFini(void) {}

namespace {

int finish(mf::Status s)
{
    if (s != mf::Status::Ok)
        std::fprintf(stderr, "mf2png: %s\n", mf::statusText(s));
    return int(s);
}

bool number(const char *text, long long *out)
{
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (!end || *end != '\0' || v <= 0)
        return false;
    *out = v;
    return true;
}

void limit(int resource, rlim_t value)
{
    struct rlimit rl;
    if (::getrlimit(resource, &rl) != 0)
        return;
    rl.rlim_cur = rl.rlim_max == RLIM_INFINITY ? value : std::min(value, rl.rlim_max);
    ::setrlimit(resource, &rl);
}

// All of standard input, or false when it is longer than max.
bool readInput(std::string *out, size_t max)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out->size() + size_t(n) > max)
            return false;
        out->append(buf, size_t(n));
    }
}

bool writeAll(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(1, p, size_t(left));
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

int run(int argc, char **argv)
{
    long long records = mf::kMaxRecords, memoryMb = 0, seconds = 0;
    for (int i = 1; i < argc; ++i) {
        long long *to = nullptr;
        if (std::strcmp(argv[i], "--max-records") == 0)
            to = &records;
        else if (std::strcmp(argv[i], "--max-memory") == 0)
            to = &memoryMb;
        else if (std::strcmp(argv[i], "--max-seconds") == 0)
            to = &seconds;
        if (!to || i + 1 >= argc || !number(argv[++i], to))
            return finish(mf::Status::Usage);
    }
    limit(RLIMIT_CORE, 0);
    // The picture may go to a file; nothing else is written, and nothing
    // larger than the largest picture.
    limit(RLIMIT_FSIZE, rlim_t(mf::kMaxPixels) * 4 + (1 << 20));
    if (seconds > 0)
        limit(RLIMIT_CPU, rlim_t(seconds));
#ifndef MF2PNG_ASAN
    if (memoryMb > 0)
        limit(RLIMIT_AS, rlim_t(memoryMb) << 20);
#endif

    std::string input;
    if (!readInput(&input, mf::kMaxBytes))
        return finish(mf::Status::TooLong);
    const mf::Checked checked =
        mf::check(reinterpret_cast<const uint8_t *>(input.data()), input.size(), size_t(records));
    if (checked.status != mf::Status::Ok)
        return finish(checked.status);
    input = std::string();

    // Text in the SVG needs the font database, which needs an application;
    // no window system is asked for.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    const mf::Drawn drawn = mf::draw(checked);
    // Nothing left to see once the damaged records are out: the damage is
    // the reason.
    if (drawn.status == mf::Status::NothingDrawn && (checked.dropped > 0 || checked.cut))
        return finish(mf::Status::Damaged);
    if (drawn.status != mf::Status::Ok)
        return finish(drawn.status);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!drawn.image.save(&buffer, "PNG"))
        return finish(mf::Status::WriteFailed);
    if (!writeAll(png))
        return finish(mf::Status::WriteFailed);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        return finish(mf::Status::OutOfMemory);
    }
}
