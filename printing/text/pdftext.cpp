/*
 * Rewrites the character names in a PDF's bfrange and bfchar sections so that glyphs named as
 * control codes read as blanks when text is taken from the file. nameBlanks looks for the section
 * keywords in the raw bytes, so only sections that stand there uncompressed are reached.
 * eachSection hands each section to a walker, which passes single names to nameBlankAt. Each
 * change puts four digits in place of four, so the file's length, its internal offsets and the
 * positions held by the loops all stay valid.
 */
#include "printing/text/pdftext.h"

#include "platform/paths.h"

#include <QFile>

namespace pdftext {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "<00XX>" at i naming a control code U+0001..U+001F becomes "<0020>".
void nameBlankAt(QByteArray &pdf, qsizetype i)
{
    // Only a name of exactly four digits fits: <0003> becomes <0020>, while <0000>, <0041> and a
    // longer <00030004> stay as they are.
    if (i + 6 > pdf.size() || pdf[i] != '<' || pdf[i + 5] != '>')
        return;
    for (int k = 1; k <= 4; ++k)
        if (!isHex(pdf[i + k]))
            return;
    bool ok = false;
    const int code = pdf.mid(i + 1, 4).toInt(&ok, 16);
    if (ok && code >= 0x01 && code <= 0x1F)
        pdf.replace(i + 1, 4, "0020");
}

qsizetype skipBlanks(const QByteArray &pdf, qsizetype i, qsizetype end)
{
    while (i < end && (pdf[i] == ' ' || pdf[i] == '\n' || pdf[i] == '\r' || pdf[i] == '\t'))
        ++i;
    return i;
}

// The end of the hex string "<...>" starting at i, or -1.
qsizetype hexEnd(const QByteArray &pdf, qsizetype i, qsizetype end)
{
    if (i >= end || pdf[i] != '<')
        return -1;
    const qsizetype close = pdf.indexOf('>', i);
    // The search for '>' runs over the whole file, so a match beyond the section counts as none.
    return close < 0 || close >= end ? -1 : close + 1;
}

// One "beginbfrange ... endbfrange" section: entries "<lo> <hi> <first>"
// and "<lo> <hi> [<a> <b> ...]". Only the name of a single glyph (lo = hi)
// or an array element is changed: a range's first name counts on for the
// glyphs after it.
void nameBlanksInRanges(QByteArray &pdf, qsizetype i, qsizetype end)
{
    for (;;) {
        i = skipBlanks(pdf, i, end);
        const qsizetype loEnd = hexEnd(pdf, i, end);
        if (loEnd < 0)
            return;
        const QByteArray lo = pdf.mid(i, loEnd - i);
        i = skipBlanks(pdf, loEnd, end);
        const qsizetype hiEnd = hexEnd(pdf, i, end);
        if (hiEnd < 0)
            return;
        const QByteArray hi = pdf.mid(i, hiEnd - i);
        i = skipBlanks(pdf, hiEnd, end);
        // In an array each glyph of the range has its own name, so one can change without moving
        // the others.
        if (i < end && pdf[i] == '[') {
            ++i;
            for (;;) {
                i = skipBlanks(pdf, i, end);
                if (i >= end || pdf[i] == ']')
                    break;
                const qsizetype e = hexEnd(pdf, i, end);
                if (e < 0)
                    return;
                nameBlankAt(pdf, i);
                i = e;
            }
            ++i;
        } else {
            const qsizetype e = hexEnd(pdf, i, end);
            if (e < 0)
                return;
            // With <0003> <0003> <0009> the one glyph becomes a blank. With <0003> <0005> <0009> a
            // first name of <0020> would make the next two glyphs 0021 and 0022, so it is left
            // alone.
            if (lo == hi)
                nameBlankAt(pdf, i);
            i = e;
        }
    }
}

// One "beginbfchar ... endbfchar" section: pairs "<glyph> <name>".
void nameBlanksInChars(QByteArray &pdf, qsizetype i, qsizetype end)
{
    // Ends at the first thing that is not a hex string, normally the section's end. The glyph code
    // is only stepped over; changing it would name another glyph.
    for (;;) {
        i = skipBlanks(pdf, i, end);
        const qsizetype glyphEnd = hexEnd(pdf, i, end);
        if (glyphEnd < 0)
            return;
        i = skipBlanks(pdf, glyphEnd, end);
        const qsizetype nameEnd = hexEnd(pdf, i, end);
        if (nameEnd < 0)
            return;
        nameBlankAt(pdf, i);
        i = nameEnd;
    }
}

void eachSection(QByteArray &pdf, const char *begin, const char *endWord,
                 void (*fix)(QByteArray &, qsizetype, qsizetype))
{
    const QByteArray b(begin), e(endWord);
    for (qsizetype at = pdf.indexOf(b); at >= 0; at = pdf.indexOf(b, at)) {
        const qsizetype start = at + b.size();
        const qsizetype stop = pdf.indexOf(e, start);
        if (stop < 0)
            return;
        // start and stop are handed over as plain positions, so fix must keep the length of the
        // data.
        fix(pdf, start, stop);
        at = stop + e.size();
    }
}

} // namespace

QByteArray nameBlanks(const QByteArray &pdf)
{
    QByteArray out = pdf;
    eachSection(out, "beginbfrange", "endbfrange", nameBlanksInRanges);
    eachSection(out, "beginbfchar", "endbfchar", nameBlanksInChars);
    return out;
}

bool nameBlanksInFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pdf = f.readAll();
    f.close();
    const QByteArray named = nameBlanks(pdf);
    // A file with nothing to change counts as success and is not written again.
    return named == pdf || paths::writeFileAtomic(path, named);
}

} // namespace pdftext
