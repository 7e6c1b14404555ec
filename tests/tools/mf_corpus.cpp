// mf_corpus: writes hostile Windows metafiles for runs of mf2png (and of
// the program) by hand, under AddressSanitizer or valgrind:
//
//   mf_corpus FOLDER [COUNT] [SEED]
//
// First the hand-made files that hung, exhausted or aborted the program
// when the metafile libraries ran inside it (a DIBBitBlt bitmap whose
// header says 1 to 9 bytes, a million lines, text by glyph index, records
// cut or running past the end), then COUNT (default 2000) files made by
// mutating well-formed ones: bytes flipped, records cut, sizes and counts
// set to boundary values, slices repeated. The same SEED gives the same
// files. Not run by ctest.

#include "../metafile_writer.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

bool write(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Well-formed metafiles with most record kinds the checker knows.
QList<QByteArray> seeds()
{
    const QList<QLine> lines = {QLine(1, 1, 150, 80), QLine(150, 1, 1, 80), QLine(10, 40, 190, 40)};
    QList<QLine> twips;
    for (const QLine &l : lines)
        twips << QLine(l.p1() * 15, l.p2() * 15);
    const QByteArray bitmap = mfw::dib(16, 8, 0x00FF00);
    QByteArray records;
    QByteArray text;
    for (const char16_t ch : u"한글 text")
        mfw::put16(text, ch);
    records += mfw::emfRecord(84, {0, 0, 199, 99, 1, 0, 0, 10, 30, 7, 76, 0, 0, 0, 199, 99, 92},
                              text + QByteArray(28, '\x0c'));
    records += mfw::emfRecord(81, {0, 0, 15, 7, 20, 20, 0, 0, 16, 8, 80, 40, 120, 384, 0, 0xCC0020, 32, 16}, bitmap);
    records += mfw::emfRecord(75, {48, 5, 32, 1, 1, 16, 0, 0, 99, 99, 0, 0, 99, 99});
    records += mfw::emfRecord(7, {0, 0, 99, 99, 2, 4, 2, 2, 1, 1, 50, 50, 60, 60, 90, 10});
    records += mfw::emfRecord(87, {0, 0, 99, 99, 3, 10 | 10 << 16, 90 | 10 << 16, 50 | 90 << 16});
    records += mfw::emfRecord(118, {0, 0, 99, 99, 2, 1, 0, 0, 0, 0xFF00, 0, 100, 100, 0, 0xFF00, 0, 1});
    records += mfw::emfRecord(70, {20, 0x2B464D45, 0x4001, 12, 0, 0});
    records += mfw::emfRecord(95, {2, 0, 0, 0, 0, 0x10000, 8, 0, 0xFF, 0, 0});
    records += mfw::emfRecord(37, {2});
    records += mfw::emfRecord(43, {10, 10, 90, 90});
    QByteArray wmfRecords;
    wmfRecords += mfw::wmfRecord(0x0324, {3, 100, 100, 1500, 100, 800, 1400});
    wmfRecords += mfw::wmfRecord(0x0A32, {300, 300, 5, 0}, "Hello");
    wmfRecords += mfw::wmfRecord(0x0521, {5}, QByteArray("Hello") + QByteArray(1, '\0') + QByteArray("\x64\0\x64\0", 4));
    wmfRecords += mfw::wmfRecord(0x0538, {2, 3, 3, 0, 0, 100, 0, 0, 100, 200, 200, 300, 200, 200, 300});
    return {mfw::emfOfLines(QSize(200, 100), lines, 0xFF, 3),
            mfw::wmfOfLines(QRect(0, 0, 3000, 1500), 1440, twips, 0xFF, 30),
            mfw::wmfOfLines(QRect(0, 0, 3000, 1500), 1440, twips, 0xFF, 1, false),
            mfw::emfOf(QSize(200, 100), records, 10, 4),
            mfw::wmfOf(QRect(0, 0, 3000, 1500), 1440, wmfRecords),
            mfw::wmfWithBitmap(0x0940, bitmap),
            mfw::wmfWithBitmap(0x0B41, bitmap),
            mfw::wmfWithBitmap(0x0F43, bitmap),
            mfw::wmfWithBitmap(0x0D33, bitmap),
            mfw::emfOfGlyphText()};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mf_corpus FOLDER [COUNT] [SEED]\n");
        return 1;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;
    const int count = argc > 2 ? std::atoi(argv[2]) : 2000;
    std::mt19937 rng(argc > 3 ? unsigned(std::atoi(argv[3])) : 12345u);

    bool ok = true;
    for (int h = 1; h <= 9; ++h)
        ok &= write(dir, QStringLiteral("hang-dibbitblt-header%1.wmf").arg(h), mfw::wmfHangingBitmap(quint32(h)));
    ok &= write(dir, QStringLiteral("lines-1000000.emf"), mfw::emfOfManyLines(1000000));
    ok &= write(dir, QStringLiteral("lines-100000.emf"), mfw::emfOfManyLines(100000));
    ok &= write(dir, QStringLiteral("glyph-index-text.emf"), mfw::emfOfGlyphText());
    ok &= write(dir, QStringLiteral("pen-6.emf"), mfw::emfOfLines(QSize(200, 100), {QLine(10, 50, 190, 50)}, 0xFF, 6));
    const QList<QByteArray> wellFormed = seeds();
    for (int i = 0; i < wellFormed.size(); ++i) {
        const QByteArray &s = wellFormed[i];
        const QString ext = s.startsWith(QByteArray("\x01\0\0\0", 4)) ? QStringLiteral("emf") : QStringLiteral("wmf");
        ok &= write(dir, QStringLiteral("seed-%1.%2").arg(i).arg(ext), s);
        for (int cut = 1; cut < 6; ++cut)
            ok &= write(dir, QStringLiteral("seed-%1-cut%2.%3").arg(i).arg(cut).arg(ext), s.left(s.size() * cut / 6));
    }
    for (int n = 0; n < count; ++n) {
        const int from = int(rng() % wellFormed.size());
        QByteArray s = wellFormed[from];
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits && !s.isEmpty(); ++e) {
            const qsizetype at = qsizetype(rng() % s.size());
            switch (rng() % 6) {
            case 0: s[at] = char(rng()); break;
            case 1: s.truncate(at); break;
            case 2: // a 32-bit field set to a boundary value
                if (at + 4 <= s.size()) {
                    static const quint32 values[] = {0, 1, 2, 3, 4, 7, 8, 9, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                                     0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
                    const quint32 v = values[rng() % (sizeof values / sizeof *values)];
                    for (int k = 0; k < 4; ++k)
                        s[at + k] = char((v >> (8 * k)) & 0xFF);
                }
                break;
            case 3: // a 16-bit field likewise
                if (at + 2 <= s.size()) {
                    const quint16 v = quint16((rng() & 1) ? 0xFFFF : rng() % 12);
                    s[at] = char(v & 0xFF);
                    s[at + 1] = char(v >> 8);
                }
                break;
            case 4: { // a slice repeated
                const qsizetype n = qsizetype(rng() % qMax<qsizetype>(1, s.size() - at));
                s.insert(qsizetype(rng() % s.size()), s.mid(at, qMin<qsizetype>(n, 4096)));
                break;
            }
            default: s.insert(at, QByteArray(1 + int(rng() % 16), char(rng()))); break;
            }
        }
        const QString ext = wellFormed[from].startsWith(QByteArray("\x01\0\0\0", 4)) ? QStringLiteral("emf")
                                                                                     : QStringLiteral("wmf");
        ok &= write(dir, QStringLiteral("mutated-%1.%2").arg(n, 5, 10, QLatin1Char('0')).arg(ext), s);
    }
    std::printf("%s\n", ok ? "written" : "some files could not be written");
    return ok ? 0 : 1;
}
