/*
 * Tells from the header bytes whether data is an EMF or a WMF, works out the size it states, lifts
 * out a bitmap it holds, and has the picture drawn by a separate program. The readers share
 * bounds-checked little-endian accessors, and kindOf() decides which layout they follow. draw()
 * checks the kind, copies the limits, feeds the bytes to the helper through process::run(), turns
 * each way it can end into a Refusal, and checks the size of the returned PNG before decoding it.
 * The limits and the helper path are shared by all threads under one mutex.
 */
#include "platform/metafile/metafile.h"

#include "platform/process.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cmath>
#include <mutex>

namespace metafile {
namespace {

// Guards g_limits and g_helper, which one thread may set while draw() reads them on another. The
// getters return copies, so no reference outlives the lock.
QMutex settingsLock;
Limits g_limits;
QString g_helper;
// Set when the application is about to end: every helper still drawing is
// killed, whoever waits for it.
std::atomic<bool> g_ending{false};

// The helper's exit codes (mf2png's statuses: the numbers are its own).
enum Exit {
    ExitOk = 0,
    ExitNotMetafile = 2,
    ExitDamaged = 3,
    ExitTooManyRecords = 4,
    ExitTooLarge = 5,
    ExitNothingDrawn = 6,
    ExitTooComplex = 7,
    ExitOutOfMemory = 8,
    ExitTooLong = 10,
};

quint32 u32(const QByteArray &b, qsizetype at)
{
    // A read past the end gives 0 instead of failing, so callers may test header fields before
    // they check the length.
    if (at < 0 || at + 4 > b.size())
        return 0;
    // The casts through uchar stop a byte of 0x80 or more from being sign-extended. The bytes D7
    // CD C6 9A give 0x9AC6CDD7, the placeable key.
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16
           | quint32(uchar(b[at + 3])) << 24;
}

qint32 s32(const QByteArray &b, qsizetype at)
{
    return qint32(u32(b, at));
}

quint16 u16(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

void put32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

constexpr quint32 PlaceableKey = 0x9AC6CDD7u;

// A size in pixels, rounded; invalid when empty or larger than a picture is drawn.
QSize pixels(double w, double h)
{
    // Written as a negated test so that NaN, for which every comparison is false, is refused too.
    // The lower bound of 0.5 makes lround() give at least 1, and the upper bound keeps the
    // conversion to int in range.
    if (!(w >= 0.5 && h >= 0.5) || w > kMaxSide || h > kMaxSide)
        return {};
    const QSize s(int(std::lround(w)), int(std::lround(h)));
    // Both sides may pass alone and still be too much together: 8192 by 8192 is exactly kMaxPixels
    // and passes, 8193 by 8192 does not.
    if (qint64(s.width()) * s.height() > kMaxPixels)
        return {};
    return s;
}

void watchForTheEnd()
{
    // draw() may run on several threads at once, but one connection is enough. The application
    // object must exist by the first call, since the flag is spent then.
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { g_ending = true; });
    });
}

Refusal refusalOf(int exitCode)
{
    // ExitOk never gets here, because draw() handles it first. A code with no case of its own ends
    // as Failed.
    switch (exitCode) {
    case ExitNotMetafile: return Refusal::NotMetafile;
    case ExitDamaged: return Refusal::Damaged;
    case ExitTooManyRecords: return Refusal::TooManyRecords;
    case ExitTooLarge: case ExitTooLong: return Refusal::TooLarge;
    case ExitNothingDrawn: return Refusal::NothingDrawn;
    case ExitTooComplex: return Refusal::TooComplex;
    case ExitOutOfMemory: return Refusal::OutOfMemory;
    default: return Refusal::Failed;
    }
}

Result refused(Refusal why)
{
    Result r;
    r.refusal = why;
    r.reason = refusalText(why);
    return r;
}

} // namespace

QByteArray bmpFromDib(const QByteArray &dib)
{
    const quint32 headerSize = u32(dib, 0);
    // A buffer under four bytes reads as header size 0 and is refused here as well. 12 is the
    // smallest header, the old core form.
    if (headerSize < 12 || headerSize > quint32(dib.size()))
        return {};
    qint64 table = 0;
    if (headerSize == 12) {
        const int bits = u16(dib, 10);
        // Colours of the core header take three bytes each: 8 bits give 3 << 8 = 768 bytes, and 24
        // bits have no table.
        table = bits <= 8 ? qint64(3) << bits : 0;
    } else {
        if (headerSize < 36)
            return {};
        const int bits = u16(dib, 14);
        const quint32 compression = u32(dib, 16), used = u32(dib, 32);
        if (used > 256 && bits <= 8)
            return {};
        // Zero colours used means the full table for the depth: 256 entries, or 1024 bytes, at 8
        // bits. The count is widened before the multiplication, so a huge one cannot wrap round.
        table = qint64(used ? used : (bits <= 8 ? 1u << bits : 0)) * 4;
        // Only the 40-byte header is followed by separate colour masks, three or four of 4 bytes
        // each; longer headers hold them within their own size, already counted.
        if (headerSize == 40 && compression == 3)
            table += 12;
        else if (headerSize == 40 && compression == 6)
            table += 16;
    }
    // Where the pixels begin in the finished file. A 40-byte header at 8 bits with a full table
    // gives 14 + 40 + 1024 = 1078, so the DIB itself must have at least 1064 bytes.
    const qint64 offset = 14 + qint64(headerSize) + table;
    if (offset - 14 > dib.size())
        return {};
    QByteArray out;
    out.reserve(14 + dib.size());
    out.append("BM", 2);
    // File size, reserved field and pixel offset, four bytes each, complete the 14-byte file
    // header after "BM".
    put32(out, quint32(14 + dib.size()));
    put32(out, 0);
    put32(out, quint32(offset));
    out.append(dib);
    return out;
}

Kind kindOf(const QByteArray &bytes)
{
    // A WMF of type 1 cannot match here: its second word is 9, so its first four bytes read as
    // 0x00090001, not 1.
    if (u32(bytes, 0) == 1 && bytes.size() >= 88 && bytes.mid(40, 4) == " EMF")
        return Kind::Emf;
    // A placeable header fills 22 bytes in front of the ordinary one, so the test below moves on
    // by that much.
    const qsizetype at = u32(bytes, 0) == PlaceableKey ? 22 : 0;
    // The WMF header: type 1 (in memory) or 2 (on disk), nine words long.
    if (bytes.size() >= at + 18 && (u16(bytes, at) == 1 || u16(bytes, at) == 2) && u16(bytes, at + 2) == 9)
        return Kind::Wmf;
    return Kind::None;
}

QSize givenSize(const QByteArray &b)
{
    switch (kindOf(b)) {
    case Kind::Emf: {
        // The frame in hundredths of a millimetre, else the bounds in pixels.
        const double fw = double(s32(b, 32)) - s32(b, 24), fh = double(s32(b, 36)) - s32(b, 28);
        // 2540 hundredths of a millimetre make an inch, so a frame of 5080 by 2540 gives 192 by 96
        // pixels. A frame that pixels() refuses does not fall back to the bounds.
        if (fw > 0 && fh > 0)
            return pixels(fw * 96.0 / 2540.0, fh * 96.0 / 2540.0);
        // The subtraction is done in double because the difference of two 32-bit coordinates may
        // not fit in 32 bits.
        const double bw = double(s32(b, 16)) - s32(b, 8), bh = double(s32(b, 20)) - s32(b, 12);
        return bw > 0 && bh > 0 ? pixels(bw, bh) : QSize();
    }
    case Kind::Wmf: {
        if (u32(b, 0) != PlaceableKey)
            return {};
        const int inch = u16(b, 14);
        if (inch <= 0)
            return {};
        // Box coordinates are signed: 0xFF9C is -100. From -100 to 1340 at 1440 units per inch is
        // 1440 units, or 96 pixels. Swapped corners give a negative side, which pixels() refuses.
        const int w = int(qint16(u16(b, 10))) - qint16(u16(b, 6));
        const int h = int(qint16(u16(b, 12))) - qint16(u16(b, 8));
        return pixels(w * 96.0 / inch, h * 96.0 / inch);
    }
    default:
        return {};
    }
}

QByteArray heldBitmap(const QByteArray &bytes)
{
    switch (kindOf(bytes)) {
    case Kind::Emf: {
        // Records of type and size; the first StretchDIBits (type 81).
        qsizetype at = 0;
        while (at + 8 <= bytes.size()) {
            const quint32 type = u32(bytes, at), size = u32(bytes, at + 4);
            // A size below 8 could keep the walk on the same spot for ever, and one past the end
            // would leave the buffer; either ends the search.
            if (size < 8 || qint64(size) > bytes.size() - at)
                break;
            if (type == 81 && size >= 80) {
                const quint32 offBmi = u32(bytes, at + 48), cbBmi = u32(bytes, at + 52);
                const quint32 offBits = u32(bytes, at + 56), cbBits = u32(bytes, at + 60);
                // Both offsets count from the start of the record, and the sums are 64-bit so that
                // they cannot wrap. Header and pixels may lie apart in the record; joined, they
                // form the DIB that bmpFromDib() expects.
                if (cbBmi >= 12 && qint64(offBmi) + cbBmi <= size && qint64(offBits) + cbBits <= size)
                    return bmpFromDib(bytes.mid(at + offBmi, cbBmi) + bytes.mid(at + offBits, cbBits));
            }
            if (type == 14) // end of file
                break;
            at += size;
        }
        return {};
    }
    case Kind::Wmf: {
        // An optional placeable header, the file header, then records of a
        // size in 16-bit words and a function; a bitmap record carries its
        // DIB after parameters of a fixed size.
        qsizetype at = u32(bytes, 0) == PlaceableKey ? 22 : 0;
        // kindOf() has made sure that this word is 9, so records begin at byte 18, or at 40 after
        // a placeable header.
        at += qsizetype(u16(bytes, at + 2)) * 2;
        while (at + 6 <= bytes.size()) {
            const qint64 size = qint64(u32(bytes, at)) * 2;
            const int function = u16(bytes, at + 4);
            // A record needs 6 bytes for its own size and function, and function 0 marks the end
            // of the list.
            if (size < 6 || function == 0)
                break;
            // Unlike in the EMF walk, a record that claims more than is left is cut to what is
            // there, which also makes it the last one.
            const qsizetype len = qsizetype(qMin<qint64>(size, bytes.size() - at));
            // The forms without a bitmap are exactly their parameters long.
            const bool withBitmap = size != qint64((function >> 8) + 3) * 2;
            // Bytes of parameters between the 6-byte record header and the DIB, or -1 for nothing
            // to take. For 0x0940 the high byte 9 plus 3 makes 12 words, so a record of exactly 24
            // bytes has no bitmap.
            qsizetype skip = -1;
            switch (function) {
            case 0x0F43: skip = 22; break;                   // StretchDIB
            case 0x0B41: skip = withBitmap ? 20 : -1; break; // DIBStretchBlt
            case 0x0940: skip = withBitmap ? 16 : -1; break; // DIBBitBlt
            case 0x0D33: skip = 18; break;                   // SetDIBitsToDevice
            default: break;
            }
            if (skip >= 0 && 6 + skip < len) {
                const QByteArray bmp = bmpFromDib(bytes.mid(at + 6 + skip, len - 6 - skip));
                // A DIB that bmpFromDib() refuses does not end the search; a later record may hold
                // a usable one.
                if (!bmp.isEmpty())
                    return bmp;
            }
            at += len;
        }
        return {};
    }
    case Kind::None:
        break;
    }
    return {};
}

Limits limits()
{
    const QMutexLocker lock(&settingsLock);
    return g_limits;
}

void setLimits(const Limits &l)
{
    const QMutexLocker lock(&settingsLock);
    g_limits = l;
}

QString helperPath()
{
    {
        const QMutexLocker lock(&settingsLock);
        if (!g_helper.isEmpty())
            return g_helper;
    }
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/mf2png");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("mf2png"));
    // With no helper found the path is still not empty: starting it fails, and draw() answers
    // NotStarted.
    return found.isEmpty() ? beside : found;
}

void setHelperPath(const QString &path)
{
    const QMutexLocker lock(&settingsLock);
    g_helper = path;
}

Result draw(const QByteArray &bytes, const std::atomic<bool> *stop)
{
    watchForTheEnd();
    if (kindOf(bytes) == Kind::None)
        return refused(Refusal::NotMetafile);
    // One copy serves the whole run, so a setLimits() on another thread cannot mix old and new
    // values.
    const Limits l = limits();
    process::Limits run;
    run.timeoutMs = l.timeoutMs;
    // A PNG of the largest picture, at four bytes a pixel and a little over.
    run.maxOutput = kMaxPixels * 4 + (1 << 20);
    // The seconds handed over lie beyond the wait's own limit: 5000 ms gives 7, so the deadline in
    // process::run() comes first.
    const QStringList args = {QStringLiteral("--max-records"), QString::number(l.maxRecords),
                              QStringLiteral("--max-memory"), QString::number(l.memoryMb),
                              QStringLiteral("--max-seconds"), QString::number(l.timeoutMs / 1000 + 2)};
    // The bytes are passed by pointer, which is enough because run() does not return while the
    // helper is alive.
    const process::Outcome o = process::run(helperPath(), args, QDir::rootPath(), &bytes, run,
                                            process::Wait::Blocking, [stop] {
        return g_ending.load() || (stop && stop->load());
    });
    // The order matters: a helper killed by run() has exit code -1, so testing the code first
    // would turn a stop or a timeout into Failed.
    if (!o.started)
        return refused(Refusal::NotStarted);
    if (o.stopped)
        return refused(Refusal::Stopped);
    if (o.timedOut)
        return refused(Refusal::TimedOut);
    if (o.outputTooLarge)
        return refused(Refusal::TooLarge);
    if (o.crashed)
        return refused(Refusal::Crashed);
    if (o.exitCode != ExitOk)
        return refused(refusalOf(o.exitCode));
    QByteArray png = o.output;
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    // Asks for the size before read(), so an oversized picture is refused before memory is taken
    // for its pixels.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide
        || qint64(size.width()) * size.height() > kMaxPixels)
        return refused(Refusal::Failed);
    Result r;
    r.image = reader.read();
    if (r.image.isNull())
        return refused(Refusal::Failed);
    r.image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return r;
}

// Some texts call limits(), which takes settingsLock; that mutex is not recursive, so never call
// this while holding it.
QString refusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return {};
    case Refusal::NotStarted:
        return QStringLiteral("그림 변환 프로그램(mf2png)을 실행할 수 없습니다.");
    case Refusal::Stopped:
        return QStringLiteral("그림 변환을 그만두었습니다.");
    case Refusal::TimedOut:
        return QStringLiteral("그림을 그리는 데 %1초가 넘게 걸려 그만두었습니다.\n"
                              "손상되었거나 너무 복잡한 그림 파일입니다.")
            .arg(limits().timeoutMs / 1000.0);
    case Refusal::Crashed:
        return QStringLiteral("그림 변환 프로그램이 이 그림을 그리다가 비정상적으로 끝났습니다.\n"
                              "손상된 그림 파일입니다.");
    case Refusal::OutOfMemory:
        return QStringLiteral("그림을 그리는 데 허용된 메모리(%1 MB)가 모자랍니다.\n"
                              "손상되었거나 너무 복잡한 그림 파일입니다.")
            .arg(limits().memoryMb);
    case Refusal::NotMetafile:
        return QStringLiteral("EMF나 WMF 그림 파일이 아닙니다.");
    case Refusal::Damaged:
        return QStringLiteral("그림 파일의 기록이 손상되어 읽을 수 없습니다.");
    case Refusal::TooManyRecords:
        return QStringLiteral("그림 파일의 기록이 너무 많습니다. (%1개까지 그립니다.)").arg(limits().maxRecords);
    case Refusal::TooLarge:
        return QStringLiteral("그림이 너무 커서 그릴 수 없습니다.");
    case Refusal::TooComplex:
        return QStringLiteral("그림이 너무 복잡해서 그릴 수 없습니다.");
    case Refusal::NothingDrawn:
        return QStringLiteral("이 그림 파일에서는 그릴 수 있는 그림을 찾지 못했습니다.");
    case Refusal::Failed:
        return QStringLiteral("그림 변환 프로그램이 그림을 그리지 못했습니다.");
    }
    return {};
}

} // namespace metafile
