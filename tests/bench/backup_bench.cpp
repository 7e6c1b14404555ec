// Backing up and restoring a card file of about 100 MB, beside Info-ZIP's
// zip and unzip doing the same work in the same run.
//
//   build/tests/bench/backup_bench [megabytes]     (default: 100)
//
// The card file is generated first: 4 text fields and one memo field whose
// memos hold Korean and Latin words, numbers and a share of random bytes
// (about 5 KB each), so that the archive compresses as card files do.
// Figures, each the best of its runs, ours and the peer taking turns:
//   backup    the model's backup of the card file's files into a new
//             archive at the highest deflate level, synced to disk
//   zip -9    `zip -9 -j -q` of the same files into a new archive
//   restore   the model's restore of that archive into an empty folder
//             (every file extracted into a work folder beside the target,
//             checked and synced, then the whole set switched in at once)
//   unzip     `unzip -q -o` of the same archive into an empty folder
// Each pair ends in "ratio R (goal <= G)": ours over the other tool's; the
// backup may take a fifth longer than zip, the restore no longer than unzip.
#include "bench_util.h"
#include "cardfile/model/backup.h"
#include "cardfile/model/cardfileset.h"
#include "cardfile/model/descriptor.h"
#include "engine/table.h"
#include "platform/codec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {


std::string cp(const char *utf8) { return codec::toCp949(QString::fromUtf8(utf8)).toStdString(); }

QString makeCardFile(const QString &folder, qint64 bytes)
{
    const QString dbf = QDir(folder).filePath("BIG.DBF");
    const std::string path = QFile::encodeName(dbf).toStdString();
    engine::Table::Create(path, {{"NAME", 'C', 20, 0}, {"TEL", 'C', 20, 0}, {"ADDR", 'C', 60, 0},
                                 {"NOTE", 'C', 80, 0}, {"MEMO", 'M', 10, 0}});
    engine::Table t;
    t.Open(path);
    const std::vector<std::string> words = {cp("서울특별시"), cp("부산광역시"), cp("회의"),  cp("거래처"),
                                            cp("견적서"),     cp("납품"),       cp("홍길동"), cp("전화"),
                                            "order",          "invoice",        "2026",       cp("메모")};
    std::mt19937 rng(7);
    qint64 written = 0;
    for (int i = 0; written < bytes; ++i) {
        std::string memo;
        while (memo.size() < 4000) {
            memo += words[rng() % words.size()];
            memo += ' ';
            memo += std::to_string(rng() % 100000);
            memo += (rng() % 8 == 0) ? "\r\n" : " ";
        }
        for (int k = 0; k < 1000; ++k)
            memo += char(rng() & 0xFF);
        t.Append();
        t.SetString("NAME", cp("홍길동") + std::to_string(i));
        t.SetString("TEL", "010-" + std::to_string(1000 + i % 9000) + "-" + std::to_string(i % 10000));
        t.SetString("ADDR", cp("서울특별시 종로구 세종대로 ") + std::to_string(i));
        t.SetString("NOTE", cp("비고 ") + std::to_string(rng()));
        t.SetBlob("MEMO", memo);
        t.Post();
        written += qint64(memo.size()) + 200;
    }
    t.Commit();
    t.Close();
    cardfile::Descriptor d(QDir(folder).filePath("BIG.ODL"));
    d.setComment(codec::toCp949(QStringLiteral("큰 파일")));
    d.save();
    return QDir(folder).filePath("BIG.SMT");
}

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void report(const char *what, double ours, const char *peer, double theirs, double goal)
{
    std::printf("%-8s ours %9.1f ms   %-7s %9.1f ms   ratio %.2f (goal <= %.1f)\n", what, ours, peer, theirs,
                theirs > 0 ? ours / theirs : 0.0, goal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const QString zip = QStandardPaths::findExecutable("zip");
    const QString unzip = QStandardPaths::findExecutable("unzip");
    if (zip.isEmpty() || unzip.isEmpty()) {
        std::fprintf(stderr, "zip and unzip are needed for the comparison\n");
        return 1;
    }
    QTemporaryDir work;
    const QString cards = work.filePath("cards");
    QDir().mkpath(cards);
    std::printf("generating a card file of %lld MB ...\n", megabytes);
    std::fflush(stdout);
    const QString smt = makeCardFile(cards, megabytes * 1000 * 1000);
    const QStringList files = cardfile::backupMembers(cardfile::CardFileSet(smt), QByteArray());
    qint64 total = 0;
    for (const QString &f : files)
        total += QFileInfo(f).size();
    std::printf("card file: %lld bytes in %lld files\n", total, qint64(files.size()));

    const QString ours = work.filePath("ours.ZIP");
    const QString theirs = work.filePath("theirs.zip");
    QStringList zipArgs{"-9", "-j", "-q", theirs};
    zipArgs += files;
    // A failed run ends the benchmark: its time would mean nothing.
    auto must = [](bool ok) {
        if (!ok)
            bench::die("run failed");
    };
    const std::vector<double> backup = bench::bestOfRounds(
        3, {{[&] { QFile::remove(ours); }, [&] { must(cardfile::writeBackup(ours, files).ok); }},
            {[&] { QFile::remove(theirs); }, [&] { must(run(zip, zipArgs)); }}});
    std::printf("archive: ours %lld bytes, zip %lld bytes\n", QFileInfo(ours).size(), QFileInfo(theirs).size());
    report("backup", backup[0], "zip -9", backup[1], 1.2);

    const QString into = work.filePath("restored");
    auto fresh = [&] {
        QDir(into).removeRecursively();
        QDir().mkpath(into);
    };
    const std::vector<double> restore = bench::bestOfRounds(
        5, {{fresh,
             [&] {
                 const cardfile::ArchiveListing l = cardfile::listArchive(ours);
                 must(l.ok && cardfile::restoreArchive(ours, cardfile::planRestore(l, into, QString()), true).ok);
             }},
            {fresh, [&] { must(run(unzip, {"-q", "-o", ours, "-d", into})); }}});
    report("restore", restore[0], "unzip", restore[1], 1.0);
    return 0;
}
