#pragma once
// Writes small Windows metafiles of lines for the tests: an EMF as a
// drawing program on a screen of 96 pixels to the inch writes it (header
// with bounds, frame and device size, a pen, move-to and line-to records,
// end of file), and a WMF with or without the placeable header (window
// origin and extent, a pen, move-to and line-to records, end of file).
// Colours are Windows colour values, 0x00BBGGRR.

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

} // namespace mfw
