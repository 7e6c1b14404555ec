// Fuzz target of the RTF layer: any bytes are read as plain text and as a
// document, written back and read again. Besides not crashing, the plain
// text must be the document's text, and a written document must read back
// to the same text.
#include "platform/rtf/rtf.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Creates the application on the first input and returns early on later ones, so a whole run
// shares one instance. It must come before any document work, because Qt's font handling needs a
// QGuiApplication.
void ensureApplication()
{
    if (QGuiApplication::instance())
        return;
    // The platform is read when the application is constructed, so it is set first. A value
    // already in the environment wins; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "rtf_fuzz";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// Prints the input as hex, since it may hold zero or unprintable bytes, then aborts so that the
// fuzzer counts the input as a crash.
void fail(const char *what, const QByteArray &input)
{
    std::fprintf(stderr, "rtf_fuzz: %s\ninput: %s\n", what, input.toHex().constData());
    std::abort();
}

QByteArray png(int w, int h, Qt::GlobalColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    // Input not recognised as RTF gets an opening header but no closing brace, so the readers also
    // meet a group that is still open at the end.
    QByteArray rtf(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!rtf::isRtf(rtf))
        rtf.prepend("{\\rtf1 ");

    const QByteArray plain = rtf::plainText(rtf);
    QTextDocument doc;
    if (!rtf::readRtf(rtf, &doc))
        fail("readRtf refused RTF", rtf);
    const rtf::TextMap map(&doc);
    if (map.text() != plain)
        fail("plain text differs from the document's text", rtf);
    // characterCount includes the final paragraph separator, so an empty document gives end 0 and
    // position 0 is still checked.
    const int end = doc.characterCount() - 1;
    qsizetype last = 0;
    // The step keeps this to at most 16 positions however long the text is: end 100 gives step 7
    // and checks 0, 7, ... 98.
    for (int pos = 0; pos <= end; pos += 1 + end / 16) {
        const qsizetype off = map.byteOffset(pos);
        // Offsets may repeat but not go back. The round trip compares offsets, not positions, so
        // positions sharing one offset still pass.
        if (off < last || off > plain.size() || map.byteOffset(map.position(off)) != off)
            fail("position map out of order", rtf);
        last = off;
    }

    const QByteArray out = rtf::writeRtf(&doc);
    QTextDocument back;
    if (!rtf::readRtf(out, &back))
        fail("written stream not read", rtf);
    // The raw text is compared because toPlainText would turn separators and non-breaking spaces
    // into plain characters and hide a change.
    if (back.toRawText() != doc.toRawText())
        fail("text changed by write and read", rtf);
    if (rtf::plainText(out) != plain)
        fail("plain text changed by write", rtf);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    // The size is passed explicitly because a seed with raw PNG bytes contains zeros, which would
    // otherwise end the string early.
    auto s = [](const QByteArray &b) { return std::string(b.constData(), size_t(b.size())); };
    std::vector<std::string> seeds;
    // In the style of the rich-edit control.
    seeds.push_back(s("{\\rtf1\\ansi\\ansicpg949\\deff0\\deflang1042{\\fonttbl{\\f0\\fnil\\fcharset129 \\'b1\\'bc\\'b8\\'b2;}"
                      "{\\f1\\fnil\\fcharset2 Symbol;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
                      "\\viewkind4\\uc1\\pard\\qc\\lang1042\\f0\\fs18\\'c7\\'d1\\'b1\\'db {\\b\\i bold}\\ul u\\ulnone\\cf1 red\\cf0\\par\r\n"
                      "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}\\fi-360\\li360 item\\par\r\n"
                      "\\pard\\qr\\tx720\\tqr\\tx2880 a\\tab b\\line c\\strike s\\strike0\\par\r\n}\r\n"));
    // In the style of a word processor: \uN with fallbacks, fields, lists.
    seeds.push_back(s("{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times;}"
                      "{\\f1\\fnil\\fcharset129 Gulim;}}{\\*\\generator LibreOffice}{\\info{\\title x}}"
                      "{\\stylesheet{\\s0 Normal;}}\\pard\\plain\\ltrpar{\\listtext\\'95\\tab}\\ls1 "
                      "\\u54620\\'3f\\u44544\\'3f {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}"
                      "\\f1\\'c7\\'d1\\f0 caf\\'e9 \\uc2\\u-10179\\'3f\\'3f\\u-8704\\'3f\\'3f\\par}"));
    // Pictures and an object.
    const QByteArray p = png(3, 2, Qt::red).toHex();
    seeds.push_back(s("{\\rtf1 a{\\pict\\pngblip\\picw3\\pich2\\picwgoal90\\pichgoal60 " + p + "}b"
                      "{\\*\\shppict{\\pict\\pngblip " + p + "}}{\\nonshppict{\\pict\\wmetafile8 0100}}"
                      "{\\pict\\dibitmap0 28000000020000000100000001001800000000000800000000000000000000000000000000000000"
                      "0000ff0000ff0000}"
                      "{\\object\\objemb{\\*\\objclass Paint.Picture}\\objw300\\objh300{\\*\\objdata 0105}"
                      "{\\result{\\pict\\pngblip\\bin" + QByteArray::number(png(2, 2, Qt::blue).size()) + " "
                      + png(2, 2, Qt::blue) + "}}}c\\par}"));
    // Hostile shapes.
    seeds.push_back(s("{\\rtf1 " + QByteArray(600, '{') + "x" + QByteArray(600, '}') + "\\fs99999999999 y\\'c"));
    // The three braces after \bin3 count as its binary data, not as group ends, and the input
    // stops inside an object's data.
    seeds.push_back(s("{\\rtf1 a\\'c7}{\\*\\x\\bin3 }}}b\\u-1 \\u99999999 {\\object{\\*\\objdata 01"));
    return seeds;
}
