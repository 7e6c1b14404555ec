// Fuzz target of the metafile checker of mf2png: any bytes are checked as a
// metafile. None may crash or read past what it is given (the replay runs
// under ctest, the libFuzzer build under AddressSanitizer), and a metafile
// it hands on must be one it would hand on again unchanged: every record
// whole, the header true, nothing left to drop.
#include "tools/mf2png/mfcheck.h"

#include "../metafile_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "mfcheck_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the size given, so that a read past it is seen.
    std::vector<uint8_t> exact(data, data + size);
    const mf::Checked first = mf::check(exact.data(), exact.size(), 5000);
    if (first.status != mf::Status::Ok)
        return 0;
    std::vector<uint8_t> again(first.bytes.begin(), first.bytes.end());
    const mf::Checked second = mf::check(again.data(), again.size(), 1000000);
    if (second.status != mf::Status::Ok)
        fail("a metafile handed on is refused when checked again");
    if (second.dropped != 0 || second.cut)
        fail("a metafile handed on still has records to drop");
    if (second.bytes != first.bytes)
        fail("a metafile handed on changes when checked again");
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    const QList<QLine> lines = {QLine(1, 1, 50, 50), QLine(50, 1, 1, 50)};
    const QByteArray bitmap = mfw::dib(8, 4, 0xFF);
    QByteArray records = mfw::emfRecord(84, {0, 0, 9, 9, 1, 0, 0, 5, 5, 3, 76, 0, 0, 0, 9, 9, 84}, QByteArray(20, 'a'));
    records += mfw::emfRecord(81, {0, 0, 9, 9, 0, 0, 0, 0, 8, 4, 80, 40, 120, 96, 0, 0xCC0020, 8, 4}, bitmap);
    records += mfw::emfRecord(75, {48, 5, 32, 1, 1, 16, 0, 0, 9, 9, 0, 0, 9, 9});
    records += mfw::emfRecord(7, {0, 0, 9, 9, 2, 4, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4});
    records += mfw::emfRecord(70, {20, 0x2B464D45, 0x4001, 12, 0, 0});
    std::vector<std::string> seeds;
    for (const QByteArray &b : {mfw::emfOfLines(QSize(60, 60), lines, 0xFF, 3),
                                mfw::wmfOfLines(QRect(0, 0, 900, 900), 1440, lines, 0xFF),
                                mfw::wmfOfLines(QRect(0, 0, 900, 900), 1440, lines, 0xFF, 1, false),
                                mfw::emfOf(QSize(60, 60), records, 5),
                                mfw::wmfWithBitmap(0x0940, bitmap, 8, 4), mfw::wmfWithBitmap(0x0F43, bitmap, 8, 4),
                                mfw::wmfWithBitmap(0x0D33, bitmap, 8, 4), mfw::emfOfGlyphText()})
        seeds.push_back(b.toStdString());
    return seeds;
}
