// Writing a document as RTF: one pass over blocks and fragments into the
// body, then the font and colour tables the body used in front of it.
#include "platform/rtf/rtf.h"
#include "platform/rtf/rtf_codepage.h"
#include "platform/rtf/rtf_picture.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QUrl>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace rtf {
namespace {

// Character formatting reduced to the numbers RTF takes: font is an index into the font table, fg
// and bg are indexes into the colour table with 0 meaning no colour set, and valign is 1 for
// superscript, -1 for subscript and 0 for the baseline.
struct CharProps {
    int font = 0;
    int size = 24; // half-points
    int fg = 0, bg = 0;
    bool bold = false, italic = false, underline = false, strike = false;
    int valign = 0;
};

// Collects the body first, because fonts and colours get their table indexes as the walk meets
// them; run() then builds the head from those tables. Hexadecimal picture texts stay out of the
// body and are kept with the offset where they belong. An instance serves for one run, since run()
// moves the body and the picture texts out.
class Writer
{
public:
    explicit Writer(const QTextDocument *doc) : m_doc(doc), m_enc(cp::encodeTable949())
    {
        const QFont def = doc->defaultFont();
        m_defaultSize = def.pointSizeF() > 0 ? int(std::lround(def.pointSizeF() * 2)) : 24;
        // The default font has to be registered first: it then gets index 0, which both \deff0 and
        // the fallback in propsFor() rely on.
        fontIndex(def.family().isEmpty() ? QStringLiteral("굴림") : def.family(), 129);
        // An estimate that saves reallocations; the body may still grow past it.
        m_body.reserve(size_t(doc->characterCount()) * 3 + 256);
    }

    StreamParts run()
    {
        bool first = true;
        // The walk must finish before the font table is written, as writeBlock() can still add
        // fonts and colours.
        for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
            if (!first)
                m_body.append("\\par\r\n");
            first = false;
            writeBlock(b);
        }
        m_body.append("\\par\r\n");

        StreamParts parts;
        std::string &out = parts.head;
        out.reserve(1024);
        out.append("{\\rtf1\\ansi\\ansicpg949\\deff0\\deflang1042{\\fonttbl");
        for (size_t i = 0; i < m_fonts.size(); ++i) {
            out.append("{\\f").append(std::to_string(i));
            out.append(m_fonts[i].second == 2 ? "\\ftech\\fcharset2 " : "\\fnil\\fcharset129 ");
            QString name = m_fonts[i].first;
            // A semicolon ends a font table entry, so one inside the name would cut it short.
            name.remove(QLatin1Char(';'));
            // The body may have left the flag set; the space after \fcharset is already written,
            // and a second one would become part of the name.
            m_needSpace = false;
            escape(out, name);
            out.append(";}");
        }
        out.append("}\r\n");
        if (!m_colors.empty()) {
            // The lone semicolon is entry 0, the automatic colour, so the colours that follow
            // start at 1 as colorIndex() numbers them.
            out.append("{\\colortbl ;");
            for (QRgb c : m_colors) {
                out.append("\\red").append(std::to_string(qRed(c)));
                out.append("\\green").append(std::to_string(qGreen(c)));
                out.append("\\blue").append(std::to_string(qBlue(c)));
                out.push_back(';');
            }
            out.append("}\r\n");
        }
        out.append("\\viewkind4\\uc0");
        // Each picture handed back learns where its text will stand (its
        // `at` held the text's number until now).
        if (m_written) {
            std::vector<qsizetype> textAt;
            // Offsets count from the start of the joined stream, so earlier picture texts push
            // later ones along. With a head of 100 bytes and texts of 200 bytes each at body
            // offsets 50 and 80, the first starts at 150 and the second at 100 + 200 + 80 = 380.
            qsizetype before = qsizetype(out.size());
            for (const auto &[at, text] : m_pictureTexts) {
                textAt.push_back(before + qsizetype(at));
                before += text.size();
            }
            // Every record's `at` is used as an index into textAt, so the caller's vector must
            // hold no records from elsewhere when the run starts.
            for (WrittenPicture &p : *m_written)
                p.at = textAt[size_t(p.at)];
        }
        parts.body = std::move(m_body);
        parts.pictureTexts = std::move(m_pictureTexts);
        return parts;
    }

private:
    // Returns the table index for a family and charset, adding an entry on first use. The charset
    // is part of the key, so one family used with charsets 129 and 2 gets two entries.
    int fontIndex(const QString &name, int charset)
    {
        const QString key = name + QChar(charset);
        auto it = m_fontIndex.constFind(key);
        if (it != m_fontIndex.constEnd())
            return *it;
        const int i = int(m_fonts.size());
        m_fonts.emplace_back(name, charset);
        m_fontIndex.insert(key, i);
        return i;
    }

    int colorIndex(const QColor &c)
    {
        // Alpha is dropped, so colours differing only in transparency share one entry.
        const QRgb rgb = c.rgb() & 0xFFFFFF;
        auto it = m_colorIndex.find(rgb);
        if (it != m_colorIndex.end())
            return it->second;
        m_colors.push_back(rgb);
        // Taken after the push, so the first colour gets 1 and 0 stays free for "no colour".
        const int i = int(m_colors.size());
        m_colorIndex.emplace(rgb, i);
        return i;
    }

    // Appends a control word and notes that a delimiter is due. The space is put off until plain
    // text follows, since a backslash or brace ends the word by itself.
    void word(std::string &out, const char *w)
    {
        out.append(w);
        m_needSpace = true;
    }

    void word(std::string &out, const char *w, long long n)
    {
        out.append(w).append(std::to_string(n));
        m_needSpace = true;
    }

    // Expects a value below 256, as b >> 4 indexes a table of 16 digits; 0xB7 gives \'b7. The
    // array has no terminating zero, hence the explicit length.
    void hexByte(std::string &out, unsigned b)
    {
        static const char hex[] = "0123456789abcdef";
        const char s[4] = {'\\', '\'', hex[b >> 4], hex[b & 15]};
        out.append(s, 4);
    }

    // Text: ASCII as it is, CP949 characters as \'hh pairs, anything else
    // as \uN (with \uc0 there is no stand-in character).
    void escape(std::string &out, const QString &text)
    {
        const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i];
            if (c < 0x80) {
                // These three are RTF syntax and need a backslash in front, which also ends any
                // control word before them.
                if (c == '\\' || c == '{' || c == '}') {
                    out.push_back('\\');
                    out.push_back(char(c));
                    m_needSpace = false;
                } else if (c == '\t') {
                    word(out, "\\tab");
                } else if (c >= 0x20) {
                    // A reader swallows one space after a control word. Without this one, a letter
                    // or digit would run into the word and a real leading space would be lost;
                    // text that starts with a space therefore gets two. Control characters below
                    // 0x20 other than tab are dropped.
                    if (m_needSpace) {
                        out.push_back(' ');
                        m_needSpace = false;
                    }
                    out.push_back(char(c));
                }
            } else if (c == 0x2028) {
                word(out, "\\line");
            } else if (c == 0x00A0) {
                out.append("\\~");
                m_needSpace = false;
            } else if (c == 0xFFFC) {
                // a picture or object without its format: nothing to write
            } else if (const uint16_t e = m_enc[c]) {
                hexByte(out, e >> 8);
                hexByte(out, e & 0xFF);
                m_needSpace = false;
            } else {
                word(out, "\\u", c >= 0x8000 ? int(c) - 65536 : int(c));
            }
        }
    }

    // Translates a fragment's format once per format index and caches the result. The returned
    // reference stays valid while the map grows, because unordered_map does not move its elements.
    const CharProps &propsFor(const QTextFragment &frag)
    {
        const int idx = frag.charFormatIndex();
        auto it = m_props.find(idx);
        if (it != m_props.end())
            return it->second;
        const QTextCharFormat f = frag.charFormat();
        CharProps p;
        QString family = f.fontFamilies().toStringList().value(0);
        // Falls back to the older single-family property when the list of families is empty or
        // unset.
        if (family.isEmpty())
            family = f.stringProperty(QTextFormat::FontFamily);
        p.font = family.isEmpty() ? 0 : fontIndex(family, 129);
        // RTF sizes are half-points, so 10.5 pt becomes 21; a format without a point size takes
        // the document's default.
        p.size = f.fontPointSize() > 0 ? int(std::lround(f.fontPointSize() * 2)) : m_defaultSize;
        p.bold = f.fontWeight() >= QFont::DemiBold;
        p.italic = f.fontItalic();
        p.underline = f.fontUnderline();
        p.strike = f.fontStrikeOut();
        if (f.foreground().style() != Qt::NoBrush)
            p.fg = colorIndex(f.foreground().color());
        if (f.background().style() != Qt::NoBrush)
            p.bg = colorIndex(f.background().color());
        if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            p.valign = 1;
        else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
            p.valign = -1;
        return m_props.emplace(idx, p).first->second;
    }

    // Writes just the properties that differ from the last ones written. m_cur carries over from
    // block to block because \pard resets paragraph formatting and leaves character formatting
    // alone. Until m_haveCur is set there is nothing to compare with, so the first call writes
    // them all.
    void writeProps(const CharProps &p)
    {
        std::string &o = m_body;
        if (!m_haveCur || p.font != m_cur.font) {
            // The face for Latin, high-ANSI and double-byte (Korean) text
            // alike: word processors keep a separate face for each.
            word(o, "\\loch\\f", p.font);
            word(o, "\\hich\\f", p.font);
            word(o, "\\dbch\\f", p.font);
        }
        if (!m_haveCur || p.size != m_cur.size)
            word(o, "\\fs", p.size);
        if (!m_haveCur || p.bold != m_cur.bold)
            word(o, p.bold ? "\\b" : "\\b0");
        if (!m_haveCur || p.italic != m_cur.italic)
            word(o, p.italic ? "\\i" : "\\i0");
        if (!m_haveCur || p.underline != m_cur.underline)
            word(o, p.underline ? "\\ul" : "\\ulnone");
        if (!m_haveCur || p.strike != m_cur.strike)
            word(o, p.strike ? "\\strike" : "\\strike0");
        if (!m_haveCur || p.fg != m_cur.fg)
            word(o, "\\cf", p.fg);
        if (!m_haveCur || p.bg != m_cur.bg)
            word(o, "\\highlight", p.bg);
        if (!m_haveCur || p.valign != m_cur.valign)
            word(o, p.valign > 0 ? "\\super" : p.valign < 0 ? "\\sub" : "\\nosupersub");
        m_cur = p;
        m_haveCur = true;
    }

    // Pixels are taken at 96 to the inch and an inch has 1440 twips, which gives 15 per pixel: 40
    // px is 600.
    static long long twips(qreal px) { return std::llround(px * 15.0); }

    void writeBlock(const QTextBlock &block)
    {
        std::string &o = m_body;
        const QTextBlockFormat bf = block.blockFormat();
        // Clears the previous paragraph's settings, so what follows needs to state only what
        // differs from the defaults; left alignment, for one, gets no word.
        word(o, "\\pard");
        const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignHCenter)
            word(o, "\\qc");
        else if (a & Qt::AlignJustify)
            word(o, "\\qj");
        else if (a & Qt::AlignRight)
            word(o, "\\qr");
        QTextList *list = block.textList();
        // Block indent is counted in steps of the document's indent width, so it becomes pixels
        // before the conversion to twips.
        long long li = twips(bf.leftMargin() + bf.indent() * m_doc->indentWidth());
        long long fi = twips(bf.textIndent());
        if (list) {
            li += twips(list->format().indent() * m_doc->indentWidth());
            // A stored bullet indent is used as it stands, with no pixel conversion. Without one
            // the first line hangs by up to 360 twips, limited to the left indent: li = 600 gives
            // -360, li = 200 gives -200, so the bullet does not start left of the margin.
            if (bf.hasProperty(BulletIndentProperty))
                fi = bf.intProperty(BulletIndentProperty);
            else
                fi = -std::min<long long>(360, li);
        }
        if (fi)
            word(o, "\\fi", fi);
        if (li)
            word(o, "\\li", li);
        if (bf.rightMargin() != 0)
            word(o, "\\ri", twips(bf.rightMargin()));
        if (bf.topMargin() > 0)
            word(o, "\\sb", twips(bf.topMargin()));
        if (bf.bottomMargin() > 0)
            word(o, "\\sa", twips(bf.bottomMargin()));
        for (const QTextOption::Tab &t : bf.tabPositions()) {
            // In RTF the kind of a tab applies to the next \tx, so it has to come before the
            // position. A left tab is the default and has no word.
            switch (t.type) {
            case QTextOption::CenterTab: word(o, "\\tqc"); break;
            case QTextOption::RightTab: word(o, "\\tqr"); break;
            case QTextOption::DelimiterTab: word(o, "\\tqdec"); break;
            default: break;
            }
            word(o, "\\tx", twips(t.position));
        }
        if (list)
            writeBullet(list, block);

        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            const QTextCharFormat f = frag.charFormat();
            if (f.isImageFormat()) {
                // Neighbouring pictures with the same format merge into one fragment, one
                // character for each, so the picture is written once per character.
                for (int i = 0; i < frag.length(); ++i)
                    writePicture(f.toImageFormat());
                continue;
            }
            if (f.objectType() == ObjectTextFormat) {
                // An embedded object carries its own RTF group, copied unescaped. The brace check
                // looks at the first and last byte alone; anything else stored there is left out.
                const QByteArray raw = f.property(ObjectRtf).toByteArray();
                if (raw.startsWith('{') && raw.endsWith('}'))
                    for (int i = 0; i < frag.length(); ++i)
                        o.append(raw.constData(), size_t(raw.size()));
                m_needSpace = false;
                continue;
            }
            // Properties go before the text they govern, and for the first fragment after any
            // bullet groups, whose font changes end at their closing braces.
            writeProps(propsFor(frag));
            escape(o, frag.text());
        }
    }

    // Writes the marker twice: \pntext holds ready text for readers that ignore paragraph
    // numbering, while the \pn group describes the list for those that know it. Call it after the
    // paragraph properties and before the text.
    void writeBullet(QTextList *list, const QTextBlock &block)
    {
        std::string &o = m_body;
        const QTextListFormat::Style style = list->format().style();
        const bool numbered = style == QTextListFormat::ListDecimal || style == QTextListFormat::ListLowerAlpha
            || style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListLowerRoman
            || style == QTextListFormat::ListUpperRoman;
        if (!numbered) {
            // Charset 2 gives Symbol its own entry, written as \fcharset2 in the font table; 0xB7
            // is the bullet in that font. Every style that is not numbered gets this same bullet.
            const int sym = fontIndex(QStringLiteral("Symbol"), 2);
            o.append("{\\pntext\\f").append(std::to_string(sym)).append("\\'b7\\tab}");
            o.append("{\\*\\pn\\pnlvlblt\\pnf").append(std::to_string(sym));
            o.append("\\pnindent0{\\pntxtb\\'b7}}");
        } else {
            o.append("{\\pntext ");
            // The space after \pntext is already there, so escape() must not add another.
            m_needSpace = false;
            escape(o, list->itemText(block));
            o.append("\\tab}{\\*\\pn\\pnlvlbody\\pnindent0\\pnstart1");
            switch (style) {
            case QTextListFormat::ListLowerAlpha: o.append("\\pnlcltr"); break;
            case QTextListFormat::ListUpperAlpha: o.append("\\pnucltr"); break;
            case QTextListFormat::ListLowerRoman: o.append("\\pnlcrm"); break;
            case QTextListFormat::ListUpperRoman: o.append("\\pnucrm"); break;
            default: o.append("\\pndec"); break;
            }
            o.append("{\\pntxta .}}");
        }
        m_needSpace = false; // after a group a space would be text
    }

    // Writes one picture group, taking the stored bytes unchanged where RTF has a type for them
    // and re-encoding to PNG otherwise. When no usable size or image can be had it returns before
    // touching the body, so no half-open group is left behind.
    void writePicture(const QTextImageFormat &f)
    {
        const QUrl url(f.name());
        QByteArray data = m_doc->resource(PictureDataResource, url).toByteArray();
        const char *blip = nullptr;
        // A metafile goes back as it came, whatever its bytes and whether it
        // could be drawn or not; its \picw and \pich are hundredths of a
        // millimetre.
        const QString metafile = f.property(MetafileProperty).toString();
        const bool asMetafile =
            !data.isEmpty() && (metafile == QLatin1String("emf") || metafile == QLatin1String("wmf"));
        if (!asMetafile && data.startsWith("\x89PNG"))
            blip = "\\pngblip";
        else if (!asMetafile && data.startsWith("\xFF\xD8"))
            blip = "\\jpegblip";
        QSize natural;
        QImage img;
        if (asMetafile) {
            blip = metafile == QLatin1String("emf") ? "\\emfblip" : "\\wmetafile8";
            // Pixels at 96 to the inch become hundredths of a millimetre, 2540 to the inch: 96 px
            // gives 2540. The lower bound of 1 keeps a picture without a width or height from
            // getting size 0.
            natural = QSize(std::max(1, int(std::lround(f.width() * 2540.0 / 96.0))),
                            std::max(1, int(std::lround(f.height() * 2540.0 / 96.0))));
        } else if (blip) {
            natural = picture::imageSize(data);
        } else {
            // Anything else is written as PNG.
            const QVariant v = data.isEmpty() ? m_doc->resource(QTextDocument::ImageResource, url) : QVariant(data);
            if (v.userType() == QMetaType::QImage)
                img = v.value<QImage>();
            else if (v.userType() == QMetaType::QPixmap)
                img = v.value<QPixmap>().toImage();
            else if (v.userType() == QMetaType::QByteArray)
                img = QImage::fromData(v.toByteArray());
            if (img.isNull()) {
                // A damaged bitmap that the reader took: its bytes go back
                // as they came, so that writing loses nothing.
                if (data.startsWith("BM") && data.size() > 14 && picture::imageSize(data).isValid()) {
                    // The size must be read before the cut, while the file header is still in
                    // place. \dibitmap expects data without the 14-byte BMP file header.
                    natural = picture::imageSize(data);
                    data = data.mid(14);
                    blip = "\\dibitmap0";
                } else {
                    return;
                }
            }
        }
        // Reached without a blip only when img holds a decoded picture. The PNG replaces whatever
        // was in data, so the hexadecimal text below is made from the new bytes.
        if (!blip) {
            data.clear();
            QBuffer buf(&data);
            buf.open(QIODevice::WriteOnly);
            if (!img.save(&buf, "PNG"))
                return;
            natural = img.size();
            blip = "\\pngblip";
        }
        // A default QSize is invalid, and so is the size of a PNG or JPEG whose header could not
        // be read.
        if (!natural.isValid())
            return;
        // The goal size is the displayed size in twips, whereas \picw and \pich give the natural
        // one. A width or height not set in the format falls back to the natural value.
        const qreal w = f.width() > 0 ? f.width() : natural.width();
        const qreal h = f.height() > 0 ? f.height() : natural.height();
        std::string &o = m_body;
        o.append("{\\pict");
        o.append(blip);
        o.append("\\picw").append(std::to_string(natural.width()));
        o.append("\\pich").append(std::to_string(natural.height()));
        o.append("\\picwgoal").append(std::to_string(twips(w)));
        o.append("\\pichgoal").append(std::to_string(twips(h)));
        o.append("\r\n");
        // The hexadecimal text made ahead on a worker thread when it is
        // there for these very bytes, else made now.
        const QVariant ready = m_doc->resource(QTextDocument::ImageResource, writtenPictureUrl(f.name()));
        const QVariantList pair = ready.userType() == QMetaType::QVariantList ? ready.toList() : QVariantList();
        // It goes into the stream where the body has got to when the
        // stream is put together: copied once, into the stream itself.
        const bool made = pair.size() == 2 && pair[0].toByteArray().constData() == data.constData();
        // The offset falls right after the line break that ends the control words and before the
        // closing brace. As the body only grows, offsets come out in ascending order, which join()
        // depends on.
        m_pictureTexts.emplace_back(o.size(), made ? pair[1].toByteArray() : picture::hexText(data));
        // A picture kept as its own bytes reads back as those very bytes.
        if (m_written && img.isNull())
            m_written->push_back({data, m_pictureTexts.back().second,
                                  m_doc->resource(QTextDocument::ImageResource, decodedPictureUrl(f.name())).value<QImage>(),
                                  {}, qsizetype(m_pictureTexts.size() - 1)});
        o.append("}");
        m_needSpace = false;
    }

public:
    // Optional and owned by the caller; it has to be set before run(). Null means that no picture
    // records are kept.
    std::vector<WrittenPicture> *m_written = nullptr;

private:
    // Borrowed: the document must outlive the writer and stay unchanged during the run, as format
    // indexes serve as cache keys.
    const QTextDocument *m_doc;
    const uint16_t *m_enc;
    std::string m_body;
    // The pictures' hexadecimal texts and where in the body each goes.
    std::vector<std::pair<size_t, QByteArray>> m_pictureTexts;
    // True while the last thing written is a control word that plain text would run into. Code
    // that appends to the body directly has to keep it up to date.
    bool m_needSpace = false;
    int m_defaultSize = 24;
    // Family and charset in index order; a position here is the number written after \f.
    std::vector<std::pair<QString, int>> m_fonts;
    QHash<QString, int> m_fontIndex;
    std::vector<QRgb> m_colors;
    std::unordered_map<QRgb, int> m_colorIndex;
    std::unordered_map<int, CharProps> m_props;
    CharProps m_cur;
    bool m_haveCur = false;
};

} // namespace

// Length of what join() returns: head, body, picture texts and one byte for the final brace. A
// head of 100, a body of 50 and one text of 200 make 351. An empty head marks parts made without a
// document and gives 0.
qsizetype StreamParts::size() const
{
    if (head.empty())
        return 0;
    qsizetype total = qsizetype(head.size() + body.size() + 1);
    for (const auto &[at, text] : pictureTexts)
        total += text.size();
    return total;
}

// Weaves the picture texts into the body, copying each piece once into a buffer of the exact size.
// It needs the offsets in ascending order and within the body, or at - from would wrap around.
QByteArray StreamParts::join() const
{
    if (head.empty())
        return {};
    QByteArray result(size(), Qt::Uninitialized);
    char *r = result.data();
    std::memcpy(r, head.data(), head.size());
    r += head.size();
    size_t from = 0;
    for (const auto &[at, text] : pictureTexts) {
        std::memcpy(r, body.data() + from, at - from);
        r += at - from;
        std::memcpy(r, text.constData(), size_t(text.size()));
        r += text.size();
        from = at;
    }
    std::memcpy(r, body.data() + from, body.size() - from);
    // The brace that closes the {\rtf1 group belongs to neither head nor body; it fills the one
    // byte the copies leave over.
    result[result.size() - 1] = '}';
    return result;
}

// Gives the stream in pieces, so a caller can learn its size or join it later. Without a document
// the parts are empty and the pictures list is left as it was.
StreamParts writeRtfParts(const QTextDocument *doc, std::vector<WrittenPicture> *pictures)
{
    if (!doc)
        return {};
    Writer w(doc);
    w.m_written = pictures;
    return w.run();
}

QByteArray writeRtf(const QTextDocument *doc)
{
    return writeRtfParts(doc, nullptr).join();
}

// Joins the stream and hands it to every picture record, so that a record's `at` can be used as an
// offset into its own `stream`. QByteArray shares its data, so the records hold references to one
// buffer rather than copies.
QByteArray writeRtf(const QTextDocument *doc, std::vector<WrittenPicture> *pictures)
{
    const QByteArray stream = writeRtfParts(doc, pictures).join();
    if (pictures)
        for (WrittenPicture &p : *pictures)
            p.stream = stream;
    return stream;
}

} // namespace rtf
