#pragma once
// Windows metafiles (EMF and WMF) drawn as pictures.
//
// A metafile is a list of drawing records that the libraries which read
// them (libemf2svg, libwmf) trust as they stand. They run here only in
// mf2png, a program of our own started for each metafile under limits of
// time, memory and output: the bytes go to it through a pipe and a PNG
// comes back, or nothing and a reason. A metafile that makes it loop, run
// through its memory, crash or abort is refused, with the Korean words for
// why; the program goes on. What is read here in process is only the
// header (kind and size) and a bitmap a metafile holds, by our own code.
//
// Every function may run on any thread. draw() waits blocking for the
// helper (at most its time limit): call it from a worker thread where a
// window must go on answering.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>

namespace metafile {

// Largest picture drawn, in pixels (width times height) and per side: the
// largest the memo shows.
constexpr qint64 kMaxPixels = 64ll << 20;
constexpr int kMaxSide = 32767;

enum class Kind { None, Emf, Wmf };

// What the bytes are, from their header.
Kind kindOf(const QByteArray &bytes);

// The size, in pixels of 96 to the inch, the metafile gives its picture:
// an EMF's frame (or, without one, its bounds), a placeable WMF's box at its
// units per inch. Invalid when the metafile gives none (a WMF without the
// placeable header) or when the size is larger than a picture is drawn.
QSize givenSize(const QByteArray &bytes);

// A BMP file for a device-independent bitmap (header, colours, bits), as
// metafiles and RTF streams hold them; empty when its header is not one a
// BMP reader takes or its colours are cut.
QByteArray bmpFromDib(const QByteArray &dib);

// The first bitmap a metafile draws, as a BMP file, or empty: an EMF's
// StretchDIBits, a WMF's StretchDIB, DIBStretchBlt, DIBBitBlt or
// SetDIBitsToDevice. Read here, by our own code, never by the libraries.
QByteArray heldBitmap(const QByteArray &bytes);

// The limits of one drawing.
struct Limits {
    int timeoutMs = 5000;      // wall time of the helper
    int memoryMb = 1024;       // its address space
    int maxRecords = 200000;   // records of one metafile
};
Limits limits();
// For the tests: a hang test then ends in a second.
void setLimits(const Limits &limits);

// mf2png: the path set for tests, else beside the program, else on PATH.
QString helperPath();
void setHelperPath(const QString &path);

// Why a metafile was not drawn.
enum class Refusal {
    None,
    NotStarted,     // the helper cannot be run
    Stopped,        // the caller's stop (a closed window, the program ending)
    TimedOut,       // past the time limit: killed
    Crashed,        // the helper ended by a signal (a library crashed or aborted)
    OutOfMemory,    // past the memory limit
    NotMetafile,
    Damaged,
    TooManyRecords,
    TooLarge,
    TooComplex,
    NothingDrawn,
    Failed,         // any other end
};

struct Result {
    QImage image; // premultiplied ARGB, transparent where nothing is drawn; null when refused
    Refusal refusal = Refusal::None;
    QString reason; // the Korean words for a refusal
};

// The metafile drawn by the helper, of givenSize() when it gives one, else
// (a WMF without the placeable header) of the extent of what it draws. A
// set *stop ends the helper within 50 ms, as the program's end does.
Result draw(const QByteArray &bytes, const std::atomic<bool> *stop = nullptr);

// The Korean words for a refusal.
QString refusalText(Refusal refusal);

} // namespace metafile
