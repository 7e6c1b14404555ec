#include "components/files/jpegtobmp.h"

#include "platform/durablefile.h"

#include <QFile>
#include <QFileInfo>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void onJpegError(j_common_ptr info)
{
    auto *err = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are ignored, except a file that ends before the picture does: that
// picture would come out with a grey part the file never had.
extern "C" void onJpegMessage(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        onJpegError(info);
}

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bgr; // bottom-up rows, each padded to 4 bytes
    int stride = 0;
};

// Decodes the JPEG into `pic`. Returns an empty string on success, else the
// reason. Nothing with a destructor lives between setjmp and the decoder's
// last call, so the jump out of the library skips no clean-up.
QString decode(FILE *file, Picture &pic)
{
    jpeg_decompress_struct info;
    ErrorManager err;
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onJpegError;
    err.pub.emit_message = onJpegMessage;
    err.message[0] = 0;
    std::vector<unsigned char> row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return QStringLiteral("JPEG 그림을 읽을 수 없습니다.\n(%1)").arg(QString::fromLocal8Bit(err.message));
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_save_markers(&info, JPEG_APP0 + 14, 0xFFFF); // the Adobe marker says how CMYK is stored
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    if (qint64(info.image_width) * info.image_height > TJpegToBmp::MaxPixels || info.image_width == 0
        || info.image_height == 0) {
        jpeg_destroy_decompress(&info);
        return QStringLiteral("그림이 너무 커서 읽을 수 없습니다.");
    }
    jpeg_start_decompress(&info);
    pic.width = int(info.output_width);
    pic.height = int(info.output_height);
    pic.stride = (pic.width * 3 + 3) & ~3;
    pic.bgr.assign(size_t(pic.stride) * size_t(pic.height), 0);
    row.resize(size_t(info.output_width) * size_t(info.output_components));
    const bool inverted = cmyk && info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const int y = int(info.output_scanline);
        jpeg_read_scanlines(&info, rows, 1);
        unsigned char *dst = pic.bgr.data() + size_t(pic.height - 1 - y) * size_t(pic.stride);
        for (int x = 0; x < pic.width; ++x) {
            if (cmyk) {
                const unsigned char *p = row.data() + size_t(x) * 4;
                int c = p[0], m = p[1], ye = p[2], k = p[3];
                if (!inverted) {
                    c = 255 - c; m = 255 - m; ye = 255 - ye; k = 255 - k;
                }
                dst[x * 3 + 0] = static_cast<unsigned char>(ye * k / 255);
                dst[x * 3 + 1] = static_cast<unsigned char>(m * k / 255);
                dst[x * 3 + 2] = static_cast<unsigned char>(c * k / 255);
            } else {
                const unsigned char *p = row.data() + size_t(x) * 3;
                dst[x * 3 + 0] = p[2];
                dst[x * 3 + 1] = p[1];
                dst[x * 3 + 2] = p[0];
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return QString();
}

void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

void TJpegToBmp::Execute()
{
    QFile::remove(BmpFile);
    FILE *file = std::fopen(QFile::encodeName(JpegFile).constData(), "rb");
    if (!file)
        throw Error(QStringLiteral("그림 파일을 열 수 없습니다: %1").arg(JpegFile).toStdString());
    Picture pic;
    const QString failure = decode(file, pic);
    std::fclose(file);
    if (!failure.isEmpty())
        throw Error(failure.toStdString());

    const quint32 imageSize = quint32(pic.bgr.size());
    QByteArray header;
    header.append("BM", 2);
    put32(header, 14 + 40 + imageSize);
    put32(header, 0);
    put32(header, 14 + 40);
    put32(header, 40);
    put32(header, quint32(pic.width));
    put32(header, quint32(pic.height));
    put16(header, 1);
    put16(header, 24);
    put32(header, 0); // no compression
    put32(header, imageSize);
    put32(header, 3780); // 96 dots per inch
    put32(header, 3780);
    put32(header, 0);
    put32(header, 0);

    // Put in place only once whole, so a full disk keeps the old picture.
    durable::FileWriter out;
    if (!out.open(QFile::encodeName(QFileInfo(BmpFile).absoluteFilePath()).toStdString()) || !out.write(header.constData(), size_t(header.size()))
        || !out.write(pic.bgr.data(), size_t(imageSize)) || !out.commit())
        throw Error(QStringLiteral("그림 파일을 저장할 수 없습니다: %1").arg(BmpFile).toStdString());
}
