#pragma once
// TJpegToBmp turns a JPEG file into a 24-bit BMP file, so that a JPEG picture
// can be placed in a memo as a bitmap. The bitmap is written beside its name
// and renamed into place only when the whole picture was decoded: a JPEG that
// cannot be read leaves no bitmap (not even an empty one) behind.

#include <QString>

#include <stdexcept>

class QLabel;

class TJpegToBmp
{
public:
    // Why a conversion failed, in Korean for the user.
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
        QString text() const { return QString::fromUtf8(what()); }
    };

    // The largest picture converted, in pixels; a larger one is refused
    // rather than exhausting memory.
    static constexpr qint64 MaxPixels = qint64(64) * 1024 * 1024;

    QLabel *Image = nullptr; // kept for the owner; the conversion does not use it
    QString BmpFile;
    QString JpegFile;

    // Converts JpegFile into BmpFile; throws Error when the JPEG cannot be
    // opened or decoded, is too large, or the bitmap cannot be written.
    void Execute();
};
