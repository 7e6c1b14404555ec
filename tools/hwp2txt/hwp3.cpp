// Version 3: one stream. A 30-byte signature, the document information
// (128 bytes: the password and compression marks among them), the summary
// (1008 bytes), an information block of the length the header gives, then
// the body, deflated as a whole when the header says so: font names, styles
// and the list of paragraphs. A paragraph is a header, its line and
// character-shape tables, then its characters as two-byte codes (JOHAB
// Hangul, ASCII below 0x80) up to the paragraph end (13); codes below 32
// open objects of their own sizes, some holding lists of paragraphs again
// (table cells, captions, footnotes, headers).
#include "tools/hwp2txt/hwpreader.h"
#include "tools/hwp2txt/hwptext.h"

#include <cstring>

namespace hwp {

using detail::Cursor;
using detail::le16;
using detail::TextSink;

namespace {

constexpr size_t kSignatureSize = 30;
constexpr size_t kDocInfoSize = 128;
constexpr size_t kSummarySize = 1008;
constexpr size_t kBodyStart = kSignatureSize + kDocInfoSize + kSummarySize; // 1166
constexpr int kMaxDepth = 8;
constexpr size_t kFontNameSize = 40;
constexpr size_t kStyleSize = 20 + 31 + 187;
constexpr size_t kCharShapeSize = 31;
constexpr size_t kParaShapeSize = 187;
constexpr size_t kLineInfoSize = 14;

class Hwp3Body
{
public:
    explicit Hwp3Body(Cursor in) : m_in(in) {}

    bool read(std::string *text, std::string *detail)
    {
        std::string all;
        TextSink sink(&all);
        bool ok = skipFonts() && skipStyles() && paragraphList(0, &sink);
        if (!ok) {
            *detail = m_why.empty() ? "body cut" : m_why;
            return false;
        }
        sink.close();
        text->append(all);
        return true;
    }

private:
    bool why(const char *w)
    {
        if (m_why.empty())
            m_why = w;
        return false;
    }

    bool skipFonts()
    {
        for (int lang = 0; lang < 7; ++lang) {
            uint16_t n = 0;
            if (!m_in.u16(&n) || !m_in.skip(size_t(n) * kFontNameSize))
                return why("font names cut");
        }
        return true;
    }

    bool skipStyles()
    {
        uint16_t n = 0;
        if (!m_in.u16(&n) || !m_in.skip(size_t(n) * kStyleSize))
            return why("styles cut");
        return true;
    }

    // Paragraphs until the empty one that ends the list. Text of objects
    // inside a paragraph follows that paragraph's own text.
    bool paragraphList(int depth, TextSink *sink)
    {
        if (depth > kMaxDepth)
            return why("objects nested too deep");
        for (;;) {
            uint8_t prevShape = 0, hasShapes = 0, other = 0, style = 0;
            uint16_t chars = 0, lines = 0;
            uint32_t special = 0;
            if (!m_in.u8(&prevShape) || !m_in.u16(&chars) || !m_in.u16(&lines) || !m_in.u8(&hasShapes)
                || !m_in.u8(&other) || !m_in.u32(&special) || !m_in.u8(&style) || !m_in.skip(kCharShapeSize))
                return why("paragraph header cut");
            if (prevShape == 0 && !m_in.skip(kParaShapeSize))
                return why("paragraph shape cut");
            if (chars == 0)
                return true;
            if (!m_in.skip(size_t(lines) * kLineInfoSize))
                return why("line table cut");
            if (hasShapes) {
                for (uint16_t i = 0; i < chars; ++i) {
                    uint8_t same = 0;
                    if (!m_in.u8(&same) || (same != 1 && !m_in.skip(kCharShapeSize)))
                        return why("character shapes cut");
                }
            }
            std::string innerText;
            TextSink inner(&innerText);
            if (!characters(depth, sink, &inner))
                return false;
            inner.close();
            sink->append(innerText);
        }
    }

    // An object's fixed part: the code, a 32-bit length, the code again.
    bool objectHead(uint32_t *len)
    {
        uint16_t again = 0;
        return m_in.u32(len) && m_in.u16(&again);
    }

    // The characters of one paragraph up to its end.
    bool characters(int depth, TextSink *sink, TextSink *inner)
    {
        for (;;) {
            uint16_t c = 0;
            if (!m_in.u16(&c))
                return why("paragraph text cut");
            if (c >= 0x8000) {
                const char16_t u = detail::johabChar(c);
                if (u)
                    sink->put(u);
                else
                    sink->put(char16_t(0xFFFF)); // no such character: the replacement
                continue;
            }
            if (c >= 32) {
                if (c < 0x80)
                    sink->put(char16_t(c));
                else
                    sink->put(char16_t(0xFFFF)); // the program's own symbol and hanja codes
                continue;
            }
            uint32_t len = 0;
            switch (c) {
            case 13:
                sink->putAscii("\r\n");
                return true;
            case 9:
                sink->put(u'\t');
                if (!m_in.skip(4))
                    return why("tab cut");
                break;
            case 5: // field
                if (!objectHead(&len) || !m_in.skip(len))
                    return why("field cut");
                break;
            case 6: // bookmark
                if (!m_in.skip(40))
                    return why("bookmark cut");
                break;
            case 7: // date format
                if (!m_in.skip(82))
                    return why("date cut");
                break;
            case 8: // date code
                if (!m_in.skip(94))
                    return why("date cut");
                break;
            case 10: { // table, text box, equation, button
                uint16_t cells = 0;
                if (!objectHead(&len) || !m_in.skip(80) || !m_in.u16(&cells) || !m_in.skip(2)
                    || !m_in.skip(size_t(cells) * 27))
                    return why("table cut");
                for (uint16_t i = 0; i < cells; ++i)
                    if (!paragraphList(depth + 1, inner))
                        return false;
                if (!paragraphList(depth + 1, inner)) // caption
                    return false;
                break;
            }
            case 11: // picture
                if (!objectHead(&len) || !m_in.skip(348) || !m_in.skip(len) || !paragraphList(depth + 1, inner))
                    return why("picture cut");
                break;
            case 14: // line
                if (!objectHead(&len) || !m_in.skip(84) || !paragraphList(depth + 1, inner))
                    return why("line cut");
                break;
            case 15: // hidden comment
                if (!objectHead(&len) || !m_in.skip(8) || !paragraphList(depth + 1, inner))
                    return why("comment cut");
                break;
            case 16: // header or footer
                if (!objectHead(&len) || !m_in.skip(10) || !paragraphList(depth + 1, inner))
                    return why("header cut");
                break;
            case 17: // footnote or endnote
                if (!objectHead(&len) || !m_in.skip(14) || !paragraphList(depth + 1, inner))
                    return why("footnote cut");
                break;
            case 18: case 19: case 20: case 21: // numbers, page marks
                if (!m_in.skip(6))
                    return why("mark cut");
                break;
            case 22: // mail merge
                if (!m_in.skip(22))
                    return why("mail merge cut");
                break;
            case 23: // overlapping characters
                if (!m_in.skip(8))
                    return why("overlap cut");
                break;
            case 24: // hyphen
                sink->put(u'-');
                if (!m_in.skip(4))
                    return why("hyphen cut");
                break;
            case 25: // list mark
                if (!m_in.skip(4))
                    return why("mark cut");
                break;
            case 26: // index mark
                if (!m_in.skip(244))
                    return why("index mark cut");
                break;
            case 28: // outline number
                if (!m_in.skip(62))
                    return why("outline cut");
                break;
            case 30: case 31: // bound and fixed-width blanks
                sink->put(u' ');
                if (!m_in.skip(2))
                    return why("blank cut");
                break;
            default:
                return why("unknown control code");
            }
        }
    }

    Cursor m_in;
    std::string m_why;
};

} // namespace

Result convertHwp3(const uint8_t *data, size_t size)
{
    Result r;
    if (size < kSignatureSize || std::memcmp(data, "HWP Document File V3.", 21) != 0) {
        r.status = Status::NotHwp;
        return r;
    }
    if (size < kBodyStart) {
        r.status = Status::Damaged;
        r.detail = "header cut";
        return r;
    }
    const uint8_t *info = data + kSignatureSize;
    if (le16(info + 96) != 0) {
        r.status = Status::Password;
        return r;
    }
    const bool compressed = info[124] != 0;
    const size_t infoBlock = le16(info + 126);
    if (size - kBodyStart < infoBlock) {
        r.status = Status::Damaged;
        r.detail = "information block cut";
        return r;
    }
    const uint8_t *body = data + kBodyStart + infoBlock;
    size_t bodySize = size - kBodyStart - infoBlock;
    std::string plain;
    if (compressed) {
        if (!inflateAny(body, bodySize, &plain, kMaxInflated)) {
            r.status = Status::Damaged;
            r.detail = "body does not inflate (or is too large)";
            return r;
        }
        body = reinterpret_cast<const uint8_t *>(plain.data());
        bodySize = plain.size();
    }
    Hwp3Body reader(Cursor{body, bodySize});
    if (!reader.read(&r.text, &r.detail)) {
        r.status = Status::Damaged;
        r.text.clear();
    }
    return r;
}

} // namespace hwp
