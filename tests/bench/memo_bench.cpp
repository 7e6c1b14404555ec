// Showing a long memo in the main window, beside the same text put into a
// plain-text widget (QPlainTextEdit::setPlainText) in the same run.
//
//   build/tests/bench/memo_bench [MB ...]     (default: 1 5 50)
//   build/tests/bench/memo_bench pictures     (the picture memos alone)
//
// For each size a card file is generated whose first record holds a plain
// memo (CP949 lines of Korean and Latin text) of that size, and one whose
// first record holds an RTF memo of that size (the same kind of lines as
// \'hh text with bold runs and colours). Figures, one opening each:
//   first screen   OpenCardFile, the display of the first record and the
//                  memo editor painted once
//   all in         until the whole memo is in the editor, the event loop
//                  running (the peer has it all once setPlainText returns);
//                  its goal is ours: 50 MB in within 50 s
//   stretch        the longest time the event loop did not turn from the
//                  first screen until all is in (the peer: its setPlainText)
//   memory         the peak resident size over the size before opening
//                  (after a first opening and closing, untimed), less the
//                  same figure for the same window showing a record with
//                  an empty memo: what the memo adds (the peer: the peak
//                  over its empty widget shown)
// Then a memo with a large picture, as a user makes it: the text "짧은메모"
// typed into an empty memo (F11), a 3000 x 3000 photograph put in at its
// own size through the picture dialog, F12; another record shown, then this
// one again and scrolled through; once with the photograph as a JPEG file,
// once as a PNG file. Figures (goal: the window never stops longer than
// 100 ms at a time):
//   save           F12: the memo written, made durable and shown again
//                  (SQLite: the stored memo's bytes written as a blob in a
//                  transaction with synchronous=FULL; goal: within 1.2 times
//                  SQLite's)
//   first screen   the record chosen again until its memo editor is painted
//                  (QLabel: the picture file read, decoded and painted)
//   longest stretch the longest time the event loop did not turn from the
//                  save until the picture is drawn, and while the picture is
//                  scrolled through a screen at a time (QLabel: as above).
//                  During the save, whose long memo is written on another
//                  thread while the window's thread draws and handles what
//                  is posted to it (keys, clicks and timers wait for the
//                  save's end), it is the longest time an event posted to
//                  the window's thread every 2 ms waited to be handled.
// Each memo is shown in a process of its own.
// QT_QPA_PLATFORM=offscreen is set when no platform is given.
#include "bench_util.h"
#include "window_bench.h"
#include "../cardfile/windows/mainwindow_fixture.h"
#include "cardfile/mainwindow/Umain.h"
#include "cardfile/memo/Umemo.h"
#include "cardfile/memo/Uole.h"
#include "cardfile/model/cardfile.h"
#include "cardfile/model/descriptor.h"
#include "engine/table.h"
#include "platform/codec.h"
#include "platform/rtf/rtf.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr qsizetype MB = 1024 * 1024;

// One line of the memos, numbered.
QString memoLine(int n)
{
    return QStringLiteral("%1 회의 내용을 정리하였습니다. card memo 서울특별시 종로구 %1번지 홍길동 귀하").arg(n);
}

QByteArray plainMemo(qsizetype size)
{
    QByteArray out;
    out.reserve(size + 256);
    for (int n = 1; out.size() < size; ++n)
        out += codec::toCp949(memoLine(n)) + "\r\n";
    return out;
}

QByteArray rtfMemo(qsizetype size)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fnil\\fcharset129 \\'b1\\'bc\\'b8\\'b2;}}"
                     "{\\colortbl ;\\red192\\green0\\blue0;}\\f0\\fs20 ";
    out.reserve(size + 256);
    static const char hex[] = "0123456789abcdef";
    for (int n = 1; out.size() < size; ++n) {
        const QByteArray text = codec::toCp949(memoLine(n));
        for (const char ch : text) {
            const auto b = uchar(ch);
            if (b < 0x80) {
                out += ch;
            } else {
                out += "\\'";
                out += hex[b >> 4];
                out += hex[b & 15];
            }
        }
        out += n % 7 == 0 ? " {\\b \\cf1 card}\\par\r\n" : "\\par\r\n";
    }
    out += "}";
    return out;
}

QString generateCardFile(const QString &folder, const QByteArray &memo)
{
    const QString dbf = QDir(folder).filePath(QStringLiteral("MEMO.DBF"));
    engine::Table::Create(QFile::encodeName(dbf).toStdString(), {{"TITLE", 'C', 30, 0}, {"MEMO", 'M', 10, 0}});
    engine::Table t;
    t.Open(QFile::encodeName(dbf).toStdString());
    for (int r = 1; r <= 3; ++r) {
        t.Append();
        t.SetString(1, "record " + std::to_string(r));
        // The third record's memo is empty.
        if (r < 3)
            t.SetBlob(2, r == 1 ? memo.toStdString() : codec::toCp949(memoLine(r)).toStdString());
        t.Post();
    }
    t.Close();
    cardfile::Descriptor d(QDir(folder).filePath(QStringLiteral("MEMO.ODL")));
    d.setComment("memo bench");
    d.setDataEA(3);
    d.save();
    return QDir(folder).filePath(QStringLiteral("MEMO.SMT"));
}

struct Figures {
    double firstMs = 0;
    double allMs = 0;
    double stretchMs = 0;
    double memoryMB = 0;
    double emptyMB = 0; // ours: the same window with an empty memo
    bool endShown = false;
};

double sinceMs(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// Runs work on the window's thread and gives the longest time an event
// posted to that thread meanwhile (one every 2 ms, from another thread)
// waited to be handled; those still waiting when work ends are handled then.
double longestWaitWhile(const std::function<void()> &work)
{
    struct Ping : QEvent {
        QElapsedTimer posted;
        Ping() : QEvent(QEvent::User) { posted.start(); }
    };
    struct Receiver : QObject {
        double longest = 0;
        bool event(QEvent *e) override
        {
            if (e->type() != QEvent::User)
                return QObject::event(e);
            longest = std::max(longest, sinceMs(static_cast<Ping *>(e)->posted));
            return true;
        }
    } receiver;
    std::atomic<bool> stop{false};
    std::thread pinger([&] {
        while (!stop) {
            QCoreApplication::postEvent(&receiver, new Ping);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    work();
    stop = true;
    pinger.join();
    QCoreApplication::sendPostedEvents(&receiver, QEvent::User);
    return receiver.longest;
}

// Runs the event loop until done() holds, and gives the longest time it
// did not turn meanwhile.
double loopUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(2);
    QElapsedTimer last;
    last.start();
    double longest = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        longest = std::max(longest, sinceMs(last));
        last.restart();
        if (done())
            loop.quit();
    });
    tick.start();
    loop.exec();
    return longest;
}

Figures ours(const QString &smt, const QString &lastLine)
{
    cardfile::CardFile session;
    Tfmordalin w(session);
    w.resize(1000, 760);
    w.show();
    // Opened and closed once first, a short Korean memo shown: the input
    // screen, the fonts and the engine's first reads are not the memo's.
    w.OpenCardFile(smt);
    session.go(2);
    w.Timer1Timer();
    inner(w).MemoEditor->RichEdit1->viewport()->grab();
    session.beforeClose = nullptr;
    w.closeCardFile();
    QApplication::processEvents();

    // The same window showing a record with an empty memo: the painting
    // and the input screen cost this much whatever the memo, and the memory
    // figure is what the memo adds beyond it.
    Figures f;
    {
        malloc_trim(0);
        const bench::PeakGrowth empty;
        w.OpenCardFile(smt);
        session.go(3);
        w.Timer1Timer();
        inner(w).MemoEditor->RichEdit1->viewport()->grab();
        f.emptyMB = empty.mb();
        session.beforeClose = nullptr;
        w.closeCardFile();
        QApplication::processEvents();
    }
    // What was freed before is not counted as the memo's.
    malloc_trim(0);
    const bench::PeakGrowth memory;

    QElapsedTimer t;
    t.start();
    w.OpenCardFile(smt);
    w.Timer1Timer();
    QTextEdit *edit = inner(w).MemoEditor->RichEdit1;
    edit->viewport()->grab();
    f.firstMs = sinceMs(t);
    f.stretchMs = loopUntil([&] { return !inner(w).MemoEditor->memoLoading(); });
    f.allMs = sinceMs(t);
    f.memoryMB = memory.mb() - f.emptyMB;
    // The end of the memo, scrolled to.
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
    edit->viewport()->grab();
    // A long plain memo's lines are held apart by line breaks within paragraphs.
    const QStringList lines = edit->document()->toPlainText().trimmed().split(QLatin1Char('\n'));
    f.endShown = lines.last().trimmed().startsWith(lastLine);
    session.beforeClose = nullptr;
    w.closeCardFile();
    return f;
}

Figures peer(const QByteArray &plainText)
{
    QPlainTextEdit edit;
    edit.resize(1000, 400);
    edit.show();
    QApplication::processEvents();
    const bench::PeakGrowth memory;
    QElapsedTimer t;
    t.start();
    QString text = codec::fromCp949(plainText);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    edit.setPlainText(text);
    text.clear();
    edit.viewport()->grab();
    Figures f;
    f.firstMs = f.allMs = f.stretchMs = sinceMs(t);
    f.memoryMB = memory.mb();
    return f;
}

void report(const char *kind, int mb, const Figures &o, const Figures &p)
{
    char what[64];
    const double firstGoal = mb >= 50 ? 1000 : 300;
    std::snprintf(what, sizeof what, "%s %2d MB first screen", kind, mb);
    std::printf("%-30s ours %9.1f ms   QPlainTextEdit %9.1f ms   ratio %6.2f   (goal <= %.0f ms)\n", what, o.firstMs,
                p.firstMs, o.firstMs / p.firstMs, firstGoal);
    std::snprintf(what, sizeof what, "%s %2d MB all in", kind, mb);
    std::printf("%-30s ours %9.1f ms   QPlainTextEdit %9.1f ms   ratio %6.2f   %.1f MB/s (goal >= 1 MB/s)\n", what,
                o.allMs, p.allMs, o.allMs / p.allMs, mb / (o.allMs / 1e3));
    std::snprintf(what, sizeof what, "%s %2d MB longest stretch", kind, mb);
    std::printf("%-30s ours %9.1f ms   QPlainTextEdit %9.1f ms   ratio %6.2f   (goal <= 100 ms)\n", what, o.stretchMs,
                p.stretchMs, o.stretchMs / p.stretchMs);
    std::snprintf(what, sizeof what, "%s %2d MB memory", kind, mb);
    std::printf("%-30s ours %9.1f MB   QPlainTextEdit %9.1f MB   ratio %6.2f   (over an empty memo's %.1f MB; goal <= 4x memo = %d MB)\n",
                what, o.memoryMB, p.memoryMB, o.memoryMB / std::max(1.0, p.memoryMB), o.emptyMB, 4 * mb);
    if (!o.endShown)
        std::printf("  (the end of the memo was not shown)\n");
    std::fflush(stdout);
}

// One memo shown by ours or by the peer, in a process of its own so that
// each memory figure starts from the same state; the figures go to the
// parent as one line.
void runCase(bool asRtf, int mb, bool peerSide)
{
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("memo_bench_XXXXXX")));
    QString smt;
    QByteArray text;
    {
        const QByteArray memo = asRtf ? rtfMemo(mb * MB) : plainMemo(mb * MB);
        if (!peerSide)
            smt = generateCardFile(dir.path(), memo);
        text = asRtf ? rtf::plainText(memo) : memo;
    }
    Figures f;
    if (peerSide) {
        f = peer(text);
    } else {
        // The memo's last line, to see that the end was reached.
        const QByteArray trimmed = text.trimmed();
        const QString lastLine = codec::fromCp949(trimmed.mid(trimmed.lastIndexOf('\n') + 1)).trimmed();
        text.clear();
        f = ours(smt, lastLine);
    }
    std::printf("%f %f %f %f %f %d\n", f.firstMs, f.allMs, f.stretchMs, f.memoryMB, f.emptyMB, f.endShown ? 1 : 0);
}

Figures runInChild(const QString &kind, int mb, const QString &side)
{
    QProcess one;
    one.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    one.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), kind, QString::number(mb), side});
    Figures f;
    if (!one.waitForFinished(-1) || one.exitCode() != 0)
        bench::die(QStringLiteral("%1 %2 MB (%3) did not finish").arg(kind).arg(mb).arg(side).toStdString());
    const QList<QByteArray> v = one.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (v.size() == 6)
        f = {v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(), v[4].toDouble(), v[5] == "1"};
    return f;
}


// ---- A memo with a large picture ------------------------------------------------

constexpr int PictureSide = 3000;

// A photograph-like picture: smooth shading with fine grain, which JPEG
// keeps at a few megabytes and PNG at many more.
QString writePhoto(const QString &folder, const char *format)
{
    QImage img(PictureSide, PictureSide, QImage::Format_RGB32);
    std::mt19937 rng(7);
    for (int y = 0; y < PictureSide; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < PictureSide; ++x) {
            const int grain = int(rng() % 24);
            line[x] = qRgb((x * 255 / PictureSide + grain) & 255, (y * 255 / PictureSide + grain) & 255,
                           ((x + y) * 127 / PictureSide + grain) & 255);
        }
    }
    QPainter p(&img);
    p.setPen(QPen(Qt::darkBlue, 40));
    p.drawEllipse(QRect(300, 300, 2400, 2400));
    p.end();
    const bool png = std::strcmp(format, "PNG") == 0;
    const QString path = QDir(folder).filePath(png ? QStringLiteral("photo.png") : QStringLiteral("photo.jpg"));
    if (!img.save(path, format, png ? -1 : 90))
        bench::die("the picture could not be written");
    return path;
}

struct PictureFigures {
    double saveMs = 0;
    double saveWaitMs = 0; // the longest wait of a posted event during the save
    double firstMs = 0;
    double stretchMs = 0;
    qsizetype storedBytes = 0;
    bool drawn = false;
};

// The memo's pictures all decoded and drawn (none left as encoded bytes).
bool picturesDecoded(QTextDocument *doc)
{
    bool any = false;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat())
                continue;
            any = true;
            if (doc->resource(QTextDocument::ImageResource, rtf::decodedPictureUrl(f.toImageFormat().name()))
                    .userType() != QMetaType::QImage)
                return false;
        }
    return any;
}

PictureFigures oursPicture(const QString &smt, const QString &photo)
{
    cardfile::CardFile session;
    Tfmordalin w(session);
    w.resize(1000, 760);
    w.show();
    w.OpenCardFile(smt);
    session.go(3); // the record with an empty memo
    w.Timer1Timer();
    QApplication::processEvents();
    TMemoEditor *ed = inner(w).MemoEditor;
    QTextEdit *edit = ed->RichEdit1;

    // F11, the text, the picture at its own size (untimed).
    w.editdbbtnClick();
    edit->setFocus();
    edit->textCursor().insertText(QStringLiteral("짧은메모"));
    {
        Tfmole dlg(*ed, &w);
        if (!dlg.loadPicture(photo) || !dlg.insertPicture())
            bench::die("the picture could not be put in");
    }
    // A moment for the hand to reach F12, the window's event loop running
    // (what it does meanwhile away from the window is not the save's).
    {
        QElapsedTimer moment;
        moment.start();
        loopUntil([&] { return moment.elapsed() > 1500; });
    }

    PictureFigures f;
    QElapsedTimer t;
    t.start();
    bool saved = false;
    f.saveWaitMs = longestWaitWhile([&] { saved = w.savedbbtnClick(); });
    f.saveMs = sinceMs(t);
    double longest = f.saveWaitMs;
    if (!saved)
        bench::die("the memo with the picture was not saved");
    f.storedBytes = session.memo(0).size();
    auto untilDrawn = [&] {
        QElapsedTimer waited;
        waited.start();
        const double loop = loopUntil([&] {
            return (!ed->memoLoading() && picturesDecoded(edit->document())) || waited.elapsed() > 60000;
        });
        edit->viewport()->grab();
        return loop;
    };
    longest = std::max(longest, untilDrawn());

    // Another record, then this one again: the first screen.
    session.go(2);
    w.Timer1Timer();
    edit->viewport()->grab();
    QApplication::processEvents();
    t.restart();
    session.go(3);
    w.Timer1Timer();
    edit->viewport()->grab();
    f.firstMs = sinceMs(t);
    longest = std::max({longest, f.firstMs, untilDrawn()});

    // Scrolled through a screen at a time.
    QScrollBar *bar = edit->verticalScrollBar();
    for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->pageStep())) {
        QElapsedTimer step;
        step.start();
        bar->setValue(v);
        edit->viewport()->grab();
        longest = std::max(longest, sinceMs(step));
    }
    f.stretchMs = longest;
    f.drawn = picturesDecoded(edit->document())
              && edit->document()->toPlainText().contains(QStringLiteral("짧은메모"));
    session.beforeClose = nullptr;
    w.closeCardFile();
    return f;
}

PictureFigures peerPicture(const QString &photo, const QByteArray &stored)
{
    PictureFigures f;
    QLabel label;
    label.resize(1000, 400);
    label.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    QImageReader reader(photo);
    label.setPixmap(QPixmap::fromImage(reader.read()));
    label.grab();
    f.firstMs = f.stretchMs = sinceMs(t);

    // The stored memo's bytes as a blob, made durable.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("memo_bench_XXXXXX")));
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(dir.filePath(QStringLiteral("memo.sqlite"))).constData(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=FULL; CREATE TABLE m(id INTEGER PRIMARY KEY, body BLOB);"
                     "INSERT INTO m VALUES(1, x'00');", nullptr, nullptr, nullptr);
    sqlite3_stmt *up = nullptr;
    sqlite3_prepare_v2(db, "UPDATE m SET body = ? WHERE id = 1", -1, &up, nullptr);
    t.restart();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_blob(up, 1, stored.constData(), int(stored.size()), SQLITE_STATIC);
    sqlite3_step(up);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    f.saveMs = sinceMs(t);
    sqlite3_finalize(up);
    sqlite3_close(db);
    return f;
}

// The picture case in this process: ours, or the peer given the size of
// what ours stored.
void runPictureCase(const char *format, bool peerSide, qsizetype storedBytes)
{
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("memo_bench_XXXXXX")));
    const QString photo = writePhoto(dir.path(), format);
    PictureFigures f;
    if (peerSide) {
        f = peerPicture(photo, QByteArray(storedBytes, 'a'));
    } else {
        const QString smt = generateCardFile(dir.path(), codec::toCp949(memoLine(1)));
        f = oursPicture(smt, photo);
    }
    std::printf("%f %f %f %lld %d %f\n", f.saveMs, f.firstMs, f.stretchMs, static_cast<long long>(f.storedBytes),
                f.drawn ? 1 : 0, f.saveWaitMs);
}

PictureFigures pictureInChild(const QString &format, const QString &side, qsizetype storedBytes)
{
    QProcess one;
    one.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    one.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--picture"), format, side, QString::number(storedBytes)});
    if (!one.waitForFinished(-1) || one.exitCode() != 0)
        bench::die(QStringLiteral("the %1 picture memo (%2) did not finish").arg(format, side).toStdString());
    const QList<QByteArray> v = one.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    PictureFigures f;
    if (v.size() == 6) {
        f.saveMs = v[0].toDouble();
        f.firstMs = v[1].toDouble();
        f.stretchMs = v[2].toDouble();
        f.storedBytes = v[3].toLongLong();
        f.drawn = v[4] == "1";
        f.saveWaitMs = v[5].toDouble();
    }
    return f;
}

void reportPicture(const char *kind, const PictureFigures &o, const PictureFigures &p)
{
    const auto one = [kind](const char *what, double ours, const char *peerName, double peer, const char *goal) {
        char line[64];
        std::snprintf(line, sizeof line, "%s picture %s", kind, what);
        std::printf("%-30s ours %9.1f ms   %-14s %9.1f ms   ratio %6.2f   (goal <= %s)\n", line, ours, peerName, peer,
                    ours / std::max(peer, 1e-3), goal);
    };
    one("save", o.saveMs, "SQLite", p.saveMs, "1.2");
    one("first screen", o.firstMs, "QLabel", p.firstMs, "100 ms");
    one("longest stretch", o.stretchMs, "QLabel", p.stretchMs, "100 ms");
    std::printf("  (the memo with a %d x %d %s picture is stored in %.1f MB; during its save the window's thread"
                " left an event waiting %.1f ms at most)\n",
                PictureSide, PictureSide, kind, o.storedBytes / double(MB), o.saveWaitMs);
    if (!o.drawn)
        std::printf("  (the text or the picture was not drawn)\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--case") == 0) {
        runCase(std::strcmp(argv[2], "rtf") == 0, std::atoi(argv[3]), std::strcmp(argv[4], "peer") == 0);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--picture") == 0) {
        runPictureCase(argv[2], std::strcmp(argv[3], "peer") == 0, std::atoll(argv[4]));
        return 0;
    }
    const bool picturesOnly = argc == 2 && std::strcmp(argv[1], "pictures") == 0;
    const std::vector<int> sizes = picturesOnly ? std::vector<int>() : bench::sizesOr(argc, argv, {1, 5, 50});
    std::printf("memo_bench: the first record's memo shown in the main window, plain and RTF\n");
    std::fflush(stdout);
    for (const int mb : sizes) {
        for (const QString &kind : {QStringLiteral("plain"), QStringLiteral("rtf")}) {
            const Figures o = runInChild(kind, mb, QStringLiteral("ours"));
            const Figures p = runInChild(kind, mb, QStringLiteral("peer"));
            report(kind == QLatin1String("rtf") ? "rtf  " : "plain", mb, o, p);
        }
    }
    for (const char *format : {"JPEG", "PNG"}) {
        const PictureFigures o = pictureInChild(QLatin1String(format), QStringLiteral("ours"), 0);
        const PictureFigures p = pictureInChild(QLatin1String(format), QStringLiteral("peer"), o.storedBytes);
        reportPicture(format, o, p);
    }
    return 0;
}
