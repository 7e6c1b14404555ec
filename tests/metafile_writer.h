#pragma once
// Writes small Windows metafiles of lines for the tests: an EMF as a
// drawing program on a screen of 96 pixels to the inch writes it (header
// with bounds, frame and device size, a pen, move-to and line-to records,
// end of file), and a WMF with or without the placeable header (window
// origin and extent, a pen, move-to and line-to records, end of file).
// Colours are Windows colour values, 0x00BBGGRR.
//
// Beside them, the pieces of hostile metafiles: any record, a bitmap of
// any header, and the files that hung, exhausted or aborted the program
// when the metafile libraries ran inside it.

#include <QByteArray>
#include <QLine>
#include <QList>
#include <QRect>
#include <QSize>

#include <algorithm>

namespace mfw {

inline void put16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}
inline void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// An EMF of the lines (in pixels) on a picture of `size` pixels.
inline QByteArray emfOfLines(QSize size, const QList<QLine> &lines, quint32 colour, int penWidth = 1)
{
    QByteArray body;
    int records = 0;
    auto record = [&](quint32 type, const QList<qint32> &values) {
        put32(body, type);
        put32(body, quint32(8 + 4 * values.size()));
        for (const qint32 v : values)
            put32(body, quint32(v));
        ++records;
    };
    record(38, {1, 0, penWidth, 0, qint32(colour)}); // create pen 1: solid
    record(37, {1});                                  // select it
    for (const QLine &l : lines) {
        record(27, {l.x1(), l.y1()}); // move to
        record(54, {l.x2(), l.y2()}); // line to
    }
    record(14, {0, 16, 20}); // end of file
    QByteArray header;
    put32(header, 1);
    put32(header, 88);
    // Bounds in pixels (inclusive), frame in hundredths of a millimetre.
    for (const qint32 v : {0, 0, size.width() - 1, size.height() - 1})
        put32(header, quint32(v));
    for (const qint32 v : {0, 0, int(size.width() * 2540 / 96), int(size.height() * 2540 / 96)})
        put32(header, quint32(v));
    header.append(" EMF", 4);
    put32(header, 0x10000);
    put32(header, quint32(88 + body.size()));
    put32(header, quint32(records + 1));
    put16(header, 2); // handles
    put16(header, 0);
    put32(header, 0); // description
    put32(header, 0);
    put32(header, 0); // palette
    // The device: 960 pixels to 254 millimetres, 96 to the inch.
    for (const qint32 v : {960, 960, 254, 254})
        put32(header, quint32(v));
    return header + body;
}

// A WMF of the lines (in its own units) in the box `box`, with the
// placeable header giving `unitsPerInch` when placeable.
inline QByteArray wmfOfLines(QRect box, int unitsPerInch, const QList<QLine> &lines, quint32 colour,
                             int penWidth = 1, bool placeable = true)
{
    QByteArray body;
    quint32 largest = 0;
    auto record = [&](quint16 function, const QList<qint16> &words, const QByteArray &more = {}) {
        const quint32 size = quint32(3 + words.size() + more.size() / 2);
        put32(body, size);
        put16(body, function);
        for (const qint16 w : words)
            put16(body, quint16(w));
        body.append(more);
        largest = std::max(largest, size);
    };
    record(0x020B, {qint16(box.top()), qint16(box.left())});     // window origin
    record(0x020C, {qint16(box.height()), qint16(box.width())}); // window extent
    QByteArray pen;
    put16(pen, 0); // solid
    put16(pen, quint16(penWidth));
    put16(pen, 0);
    put32(pen, colour);
    record(0x02FA, {}, pen); // create pen
    record(0x012D, {0});     // select object 0
    for (const QLine &l : lines) {
        record(0x0214, {qint16(l.y1()), qint16(l.x1())}); // move to
        record(0x0213, {qint16(l.y2()), qint16(l.x2())}); // line to
    }
    record(0x0000, {}); // end of file
    QByteArray out;
    if (placeable) {
        QByteArray p;
        put32(p, 0x9AC6CDD7u);
        put16(p, 0);
        for (const int v : {box.left(), box.top(), box.left() + box.width(), box.top() + box.height()})
            put16(p, quint16(qint16(v)));
        put16(p, quint16(unitsPerInch));
        put32(p, 0);
        quint16 sum = 0;
        for (int i = 0; i < p.size(); i += 2)
            sum ^= quint16(uchar(p[i]) | uchar(p[i + 1]) << 8);
        put16(p, sum);
        out = p;
    }
    put16(out, 1);
    put16(out, 9);
    put16(out, 0x0300);
    put32(out, quint32(9 + body.size() / 2));
    put16(out, 1); // objects
    put32(out, largest);
    put16(out, 0);
    return out + body;
}

// ---- Pieces of hostile metafiles ------------------------------------------------

// An EMF record of the type with the values (32-bit each) and bytes after them.
inline QByteArray emfRecord(quint32 type, const QList<qint32> &values, const QByteArray &more = {})
{
    QByteArray r;
    put32(r, type);
    put32(r, quint32(8 + 4 * values.size() + more.size()));
    for (const qint32 v : values)
        put32(r, quint32(v));
    r.append(more);
    while (r.size() % 4)
        r.append('\0');
    const quint32 size = quint32(r.size());
    r.replace(4, 4, QByteArray(reinterpret_cast<const char *>(&size), 4));
    return r;
}

// An EMF of `size` pixels holding the records (an end record is added).
inline QByteArray emfOf(QSize size, const QByteArray &records, int recordCount, int handles = 4)
{
    QByteArray eof = emfRecord(14, {0, 16, 20});
    QByteArray header = emfOfLines(size, {}, 0).left(88);
    const quint32 bytes = quint32(88 + records.size() + eof.size());
    const quint32 count = quint32(recordCount + 2);
    header.replace(48, 4, QByteArray(reinterpret_cast<const char *>(&bytes), 4));
    header.replace(52, 4, QByteArray(reinterpret_cast<const char *>(&count), 4));
    header[56] = char(handles & 0xFF);
    header[57] = char(handles >> 8);
    return header + records + eof;
}

// A WMF record of the function with the words and bytes after them.
inline QByteArray wmfRecord(quint16 function, const QList<qint16> &words, const QByteArray &more = {})
{
    QByteArray body = more;
    if (body.size() % 2)
        body.append('\0');
    QByteArray r;
    put32(r, quint32(3 + words.size() + body.size() / 2));
    put16(r, function);
    for (const qint16 w : words)
        put16(r, quint16(w));
    return r + body;
}

// A placeable WMF of the box at unitsPerInch holding the records (window
// origin and extent first, an end record after).
inline QByteArray wmfOf(QRect box, int unitsPerInch, const QByteArray &records, int objects = 1)
{
    QByteArray out = wmfOfLines(box, unitsPerInch, {}, 0);
    out.chop(6); // the end record
    out.append(records);
    out.append(wmfRecord(0, {}));
    const qsizetype at = out.startsWith(QByteArray("\xD7\xCD\xC6\x9A", 4)) ? 22 : 0;
    const quint32 words = quint32((out.size() - at) / 2);
    out.replace(at + 6, 4, QByteArray(reinterpret_cast<const char *>(&words), 4));
    quint32 largest = 0; // the largest record, in words
    for (qsizetype r = at + 18; r + 6 <= out.size();) {
        const quint32 n = quint32(uchar(out[r])) | quint32(uchar(out[r + 1])) << 8 | quint32(uchar(out[r + 2])) << 16;
        largest = std::max(largest, n);
        r += qsizetype(std::max<quint32>(n, 3)) * 2;
    }
    out.replace(at + 12, 4, QByteArray(reinterpret_cast<const char *>(&largest), 4));
    out[at + 10] = char(objects & 0xFF);
    out[at + 11] = char(objects >> 8);
    return out;
}

// A device-independent bitmap of w x h pixels, 24 bits, of one colour
// (0x00BBGGRR), its header claiming headerSize bytes.
inline QByteArray dib(int w, int h, quint32 colour, quint32 headerSize = 40)
{
    QByteArray d;
    put32(d, headerSize);
    put32(d, quint32(w));
    put32(d, quint32(h));
    put16(d, 1);
    put16(d, 24);
    for (int i = 0; i < 6; ++i)
        put32(d, 0);
    const int stride = (w * 3 + 3) / 4 * 4;
    for (int y = 0; y < h; ++y) {
        QByteArray line;
        for (int x = 0; x < w; ++x)
            line.append(char((colour >> 16) & 0xFF)).append(char((colour >> 8) & 0xFF)).append(char(colour & 0xFF));
        line.append(QByteArray(stride - line.size(), '\0'));
        d.append(line);
    }
    return d;
}

// A placeable WMF of 200 x 100 pixels whose one record draws the bitmap
// (function: 0x0940 DIBBitBlt, 0x0B41 DIBStretchBlt, 0x0F43 StretchDIB,
// 0x0D33 SetDIBitsToDevice) over the whole box.
inline QByteArray wmfWithBitmap(quint16 function, const QByteArray &bitmap, int bw = 16, int bh = 8)
{
    QList<qint16> words;
    const qint16 W = 3000, H = 1500; // the box, in twips
    switch (function) {
    case 0x0940: words = {0x0020, 0x00CC, 0, 0, H, W, 0, 0}; break;                       // rop, ySrc, xSrc, h, w, yDst, xDst
    case 0x0B41: words = {0x0020, 0x00CC, qint16(bh), qint16(bw), 0, 0, H, W, 0, 0}; break;
    case 0x0F43: words = {0x0020, 0x00CC, 0, qint16(bh), qint16(bw), 0, 0, H, W, 0, 0}; break;
    case 0x0D33: words = {0, qint16(bh), 0, 0, 0, qint16(bh), qint16(bw), 0, 0}; break;  // use, scans, start, yDib, xDib, h, w, yDst, xDst
    default: break;
    }
    return wmfOf(QRect(0, 0, W, H), 1440, wmfRecord(function, words, bitmap));
}

// The WMF that hung the program for good: a 296-byte placeable metafile
// whose DIBBitBlt bitmap says its header is headerSize (1 to 9) bytes.
inline QByteArray wmfHangingBitmap(quint32 headerSize = 4)
{
    return wmfWithBitmap(0x0940, dib(4, 12, 0x0000FF, headerSize));
}

// An EMF of n lines, one record each (n = 1,000,000 makes 16 MB).
inline QByteArray emfOfManyLines(int n, quint32 colour = 0x0000FF)
{
    QByteArray body;
    body.reserve(qsizetype(n) * 16 + 64);
    body.append(emfRecord(38, {1, 0, 1, 0, qint32(colour)}));
    body.append(emfRecord(37, {1}));
    for (int i = 0; i < n; ++i)
        body.append(emfRecord(i % 2 ? 54 : 27, {i % 200, (i / 2) % 100}));
    return emfOf(QSize(200, 100), body, n + 2, 2);
}

// An EMF whose text is given by glyph index (ETO_GLYPH_INDEX), as
// Windows writes EMFs of documents: a font, then the text.
inline QByteArray emfOfGlyphText()
{
    QByteArray font; // LOGFONTW: height, width, escapement, orientation, weight, ...
    for (const qint32 v : {-24, 0, 0, 0, 400})
        put32(font, quint32(v));
    font.append(QByteArray(8, '\0'));              // italic .. pitch and family
    const QString face = QStringLiteral("DejaVu Sans");
    for (int i = 0; i < 32; ++i)
        put16(font, i < face.size() ? face[i].unicode() : 0);
    QByteArray body = emfRecord(82, {1}, font);     // EXTCREATEFONTINDIRECTW, handle 1
    body.append(emfRecord(37, {1}));                 // select it
    body.append(emfRecord(24, {0x0000FF}));          // text colour
    const QList<quint16> glyphs = {43, 72, 79, 79, 82}; // "Hello" in a common font
    QByteArray text;
    for (const quint16 g : glyphs)
        put16(text, g);
    text.append(QByteArray(2, '\0'));
    QByteArray dx;
    for (int i = 0; i < glyphs.size(); ++i)
        put32(dx, 12);
    // Bounds, graphics mode, scales, then EMRTEXT: reference, count,
    // string offset, options (ETO_GLYPH_INDEX), rectangle, dx offset.
    const qint32 offString = 76, offDx = qint32(76 + text.size());
    body.append(emfRecord(84, {0, 0, 199, 99, 1, 0, 0, 20, 50, qint32(glyphs.size()), offString, 0x10, 0, 0, 199,
                               99, offDx},
                          text + dx));
    return emfOf(QSize(200, 100), body, 4, 2);
}

} // namespace mfw
