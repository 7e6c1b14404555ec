// HWP conversion and batch import speed.
//
//   build/tests/bench/hwp_bench
//
// 1. Converting a 5 MB HWP 5 document: MB/s of inflated section data, by
//    the reader in memory and by the hwp2txt program on a file, beside a
//    bare raw inflate of the same sections (the limit).
// 2. Importing 1,000 small HWP documents as records, beside importing the
//    same texts from 1,000 TXT files (the converter's process start is the
//    cost to watch; the goal is under 2 times).
#include "bench_util.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "cardfile/model/hwpimport.h"
#include "engine/table.h"
#include "platform/paths.h"
#include "tools/hwp2txt/hwpreader.h"

#include "../hwp_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using bench::bestMs;

// Hangul and ASCII words are mixed, so the UTF-8 byte count of a line and its count of UTF-16
// units differ.
const char *const kWords[] = {"카드", "메모", "주소록", "전화번호", "회의", "내용을", "정리하였습니다", "card", "memo",
                              "2024년", "서울특별시", "입니다.", "그리고", "file", "오르달리", "보고서", "계획"};

// Paragraphs of random words, about chars characters.
std::string paragraphs(int chars, uint32_t seed, size_t *textUnits = nullptr)
{
    // A fixed seed yields the same words on every run, so figures from different runs are for the
    // same text.
    QRandomGenerator rng(seed);
    std::string records;
    int n = 0;
    // The length is checked between paragraphs and never cuts one short, so the result may run
    // past chars by up to one paragraph. A chars of 0 gives an empty string.
    while (n < chars) {
        std::string line;
        // bounded(30) gives 0 to 29, hence 5 to 34 words in a paragraph.
        const int words = 5 + int(rng.bounded(30));
        for (int w = 0; w < words; ++w) {
            line += kWords[rng.bounded(int(std::size(kWords)))];
            line += ' ';
        }
        const std::u16string u = hwpw::utf16(line);
        // Counts UTF-16 units of text, trailing space included, not the bytes of the record built
        // from it.
        n += int(u.size());
        records += hwpw::paragraph(u);
    }
    if (textUnits)
        *textUnits = size_t(n);
    return records;
}

void writeFile(const QString &path, const std::string &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes.data(), qint64(bytes.size()));
}

// Creates the table, then saves its descriptor under the same base name, and returns the .SMT path
// because that is what CardFile::open is given. Each call needs a base of its own within the
// folder.
QString makeCardFile(const QString &folder, const QString &base)
{
    const QString dbf = QDir(folder).filePath(base + ".DBF");
    engine::Table::Create(QFile::encodeName(dbf).toStdString(), {{"TITLE", 'C', 40, 0}, {"FNAME", 'C', 60, 0}, {"BODY", 'M', 10, 0}});
    cardfile::Descriptor d(QDir(folder).filePath(base + ".ODL"));
    d.setComment("bench");
    d.save();
    return QDir(folder).filePath(base + ".SMT");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    paths::setProgramDir(home.path());
    // Relative to the benchmark's own folder: from build/tests/bench this leads to
    // build/app/hwp2txt. The application object must exist before applicationDirPath is asked.
    const QString converter = QCoreApplication::applicationDirPath() + "/../../app/hwp2txt";
    cardfile::setConverterPath(converter);

    // ---- 1. One large document ------------------------------------------------
    std::vector<std::string> sections;
    std::vector<std::string> stored;
    size_t inflated = 0, compressed = 0;
    // The loop ends on the deflated size, 5 << 20 = 5,242,880 bytes, so the document is about 5 MB
    // on disk while its inflated sections are larger. Each section has its own seed, starting at
    // 1.
    for (uint32_t s = 0; compressed < 5u << 20; ++s) {
        sections.push_back(paragraphs(400000, s + 1));
        stored.push_back(hwpw::deflateRaw(sections.back()));
        inflated += sections.back().size();
        compressed += stored.back().size();
    }
    hwpw::Hwp5 doc;
    doc.sections = sections;
    const std::string file = hwpw::hwp5(doc);
    // All three speeds divide this one inflated size by their time, which makes them comparable:
    // 20 MB in 250 ms is 20 / 0.25 = 80 MB/s.
    const double mb = inflated / 1e6;
    std::printf("HWP 5 document: %.1f MB on disk, %.1f MB of inflated sections in %zu sections\n",
                file.size() / 1e6, mb, sections.size());

    size_t textBytes = 0;
    const double readerMs = bestMs(3, [&] {
        const hwp::Result r = hwp::convert(reinterpret_cast<const uint8_t *>(file.data()), file.size());
        textBytes = r.text.size();
    });
    // Each section inflates into a new string, so growing the output buffer is part of this figure
    // too.
    const double inflateMs = bestMs(3, [&] {
        for (const std::string &z : stored) {
            std::string out;
            hwp::inflateRaw(reinterpret_cast<const uint8_t *>(z.data()), z.size(), &out, hwp::kMaxInflated);
        }
    });
    QTemporaryDir work;
    const QString in = work.filePath("big.hwp");
    // Written once, ahead of the timing, so creating the input is not charged to the program.
    writeFile(in, file);
    int exitCode = -1;
    // Covers the whole process: its start, reading the document, converting it and writing the
    // text. The exit code of the last run is kept for the printout, so a failed conversion shows
    // beside its time.
    const double programMs = bestMs(3, [&] {
        cardfile::RunOutcome o;
        cardfile::RunAndWait(converter, {in, work.filePath("big.txt"), "/ks"}, 60000, work.path(), &o);
        exitCode = o.exitCode;
    });
    std::printf("  (reader in memory %.1f ms, %.1f MB/s, %.1f MB of text; raw inflate alone %.1f ms, %.1f MB/s; "
                "hwp2txt exit %d)\n",
                readerMs, mb / (readerMs / 1e3), textBytes / 1e6, inflateMs, mb / (inflateMs / 1e3), exitCode);
    std::printf("%-44s ours %11.3f ms   %7.1f MB/s (goal >= 80 MB/s)\n\n", "convert a 5 MB HWP 5 document (hwp2txt)",
                programMs, mb / (programMs / 1e3));

    // ---- 2. 1,000 small files ----------------------------------------------------
    const int files = 1000;
    QTemporaryDir hwpDir, txtDir, cards;
    QStringList hwpNames, txtNames;
    for (int i = 0; i < files; ++i) {
        hwpw::Hwp5 small;
        // Seeds 1000 to 1999 give every document its own text.
        small.sections = {paragraphs(300, 1000 + uint32_t(i))};
        small.title = hwpw::utf16("문서 " + std::to_string(i));
        const std::string bytes = hwpw::hwp5(small);
        const QString name = QStringLiteral("doc%1").arg(i, 4, 10, QLatin1Char('0'));
        writeFile(hwpDir.filePath(name + ".hwp"), bytes);
        // The TXT twin is the reader's own output for the same bytes, so both imports take in the
        // same body text.
        const hwp::Result r = hwp::convert(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        writeFile(txtDir.filePath(name + ".txt"), r.text);
        hwpNames << name + ".hwp";
        txtNames << name + ".txt";
    }
    {
        // Splits the cost of one conversion over 100 calls: the full conversion, the converter
        // started without arguments, and /bin/true as the floor for starting any process. With 5,
        // 3 and 1 ms, about 2 ms would be work on the document and 2 ms the converter's own
        // startup.
        const int n = 100;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            cardfile::ConvertHwpFile(hwpDir.filePath(hwpNames[i]));
        // Nanoseconds to milliseconds per call: 250,000,000 ns over 100 calls is 2.5 ms. It must
        // be read before restart() resets the timer.
        const double convertMs = t.nsecsElapsed() / 1e6 / n;
        t.restart();
        for (int i = 0; i < n; ++i)
            cardfile::RunAndWait(converter, {}, 5000, hwpDir.path());
        const double startMs = t.nsecsElapsed() / 1e6 / n;
        t.restart();
        for (int i = 0; i < n; ++i)
            cardfile::RunAndWait("/bin/true", {}, 5000, hwpDir.path());
        std::printf("One small document: ConvertHwpFile %.2f ms, hwp2txt start alone %.2f ms, /bin/true %.2f ms\n",
                    convertMs, startMs, t.nsecsElapsed() / 1e6 / n);
    }
    // Every call imports into a new card file, and the timer starts only once that file is made
    // and open, so the result is the import alone.
    auto importInto = [&](const QString &base, bool hwpFiles) {
        cardfile::CardFile cf;
        cf.open(makeCardFile(cards.path(), base));
        cf.setMode(cardfile::EditMode::Browsing);
        QElapsedTimer t;
        t.start();
        const cardfile::ImportResult r = hwpFiles
            ? cardfile::importHwpFiles(cf, hwpDir.path(), hwpNames, {0, 1, false})
            : cardfile::importPlainFiles(cf, txtDir.path(), txtNames, {-1, 1, false});
        const double ms = t.nsecsElapsed() / 1e6;
        // A short import is reported with the first failure's reason, if there is one, but its
        // time still counts. Treat the ratio with care when this line appears.
        if (r.count != files)
            std::printf("  (only %d of %d imported: %s)\n", r.count, files,
                        r.failed.isEmpty() ? "" : r.failed[0].reason.toUtf8().constData());
        return ms;
    };
    // Each record is committed to disk, so single runs swing with the disk:
    // the two take turns five times and each figure is the best of its runs.
    const int rounds = 5;
    double txtMs = 0, hwpMs = 0;
    for (int run = 0; run < rounds; ++run) {
        const double txt = importInto(QStringLiteral("TXT%1").arg(run), false);
        const double hwp = importInto(QStringLiteral("HWP%1").arg(run), true);
        // The first round is assigned directly, since the starting 0 would otherwise win every
        // min.
        txtMs = run == 0 ? txt : std::min(txtMs, txt);
        hwpMs = run == 0 ? hwp : std::min(hwpMs, hwp);
    }
    std::printf("  (%.2f ms per HWP document, %.2f ms per TXT file, best of %d runs each)\n", hwpMs / files,
                txtMs / files, rounds);
    // bench::line is given seconds here, hence the division by 1e3.
    bench::line("import 1,000 small HWP documents", hwpMs / 1e3, "TXT", txtMs / 1e3, "<= 2");
    return 0;
}
