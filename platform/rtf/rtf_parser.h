#pragma once
// The RTF walker shared by the plain-text extraction and the document
// reader: groups, destinations, fonts and their code pages, colours, \uN
// with \ucN, pictures and objects. It decodes the text and hands it, with
// the group state in force, to a sink:
//
//   void text(const char16_t *s, size_t n, const State &st);
//   void par(const State &st);            // end of a paragraph
//   void embedded();                      // a picture or an object starts here
//   void picture(Picture &pic, const State &st, bool inObject);
//   void object(const ObjectInfo &obj, const State &st);
//   void end(const State &st);
//   static constexpr bool wantPictures;   // false: pictures and objects skipped
//
// Limits keep hostile input cheap: group depth, table sizes, picture sizes
// and numbers are bounded; nothing here recurses.

#include "platform/rtf/rtf_codepage.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rtf::detail {

constexpr int kMaxDepth = 400;
constexpr size_t kMaxPictureBytes = 64u << 20;
constexpr int kMaxTableEntries = 4096;
constexpr int kMaxTabs = 32;

enum class Dest : uint8_t {
    Text,       // document text
    Skip,       // ignored with everything inside
    FontTable,
    ColorTable,
    Pict,
    Object,     // inside \object, outside \result
    ObjClass,
    ObjResult,  // text ignored, the picture becomes the object's
    Pn,         // old-style bullet definition
    ListTable,  // \listtable: how each list numbers its first level
    ListOverrides, // \listoverridetable: \ls numbers to lists
};

enum class Blip : uint8_t { None, Png, Jpeg, Dib, Wmf, Emf, Other };

struct CharState {
    int32_t font = -1;
    int32_t size = 24; // half-points
    int32_t fg = 0;    // colour table index, 0 = automatic
    int32_t bg = 0;
    // Associated properties (\af, \afs, \ab, \ai) given for double-byte
    // runs: word processors put the bold of Korean text there.
    int32_t afont = -1, asize = -1;
    uint8_t bold = 0, italic = 0, underline = 0, strike = 0;
    int8_t valign = 0; // 1 super, -1 sub
    int8_t abold = -1, aitalic = -1;
    uint8_t dbch = 0;   // text is a double-byte run (\dbch)
    uint8_t target = 0; // what associated properties are for: 1 \dbch, 2 \rtlch
    uint8_t pad[3] = {0, 0, 0};
    bool operator==(const CharState &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }

    // The properties in force for the text, associated ones folded in.
    CharState effective() const
    {
        CharState e = *this;
        if (dbch) {
            if (abold >= 0) e.bold = uint8_t(abold);
            if (aitalic >= 0) e.italic = uint8_t(aitalic);
            if (afont >= 0) e.font = afont;
            if (asize > 0) e.size = asize;
        }
        e.afont = e.asize = -1;
        e.abold = e.aitalic = -1;
        e.dbch = e.target = 0;
        return e;
    }
};
static_assert(sizeof(CharState) == 36, "CharState is compared byte by byte");

struct Tab {
    int32_t pos;  // twips
    uint8_t kind; // 0 left, 1 centre, 2 right, 3 decimal
};

enum class ListKind : uint8_t { None, Bullet, Decimal, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman };

struct ParState {
    uint8_t align = 0; // 0 left, 1 centre, 2 right, 3 justify
    ListKind list = ListKind::None;
    uint8_t pendingTabKind = 0;
    uint8_t tabCount = 0;
    int32_t fi = 0, li = 0, ri = 0, sb = 0, sa = 0;
    int32_t pnIndent = 0;
    Tab tabs[kMaxTabs];
};

struct State {
    Dest dest = Dest::Text;
    uint8_t uc = 1;
    bool hidden = false; // \v: hidden text is not shown and not kept
    int32_t cp = 949; // code page of the text bytes
    size_t groupStart = 0;
    CharState ch;
    ParState par;
};

struct Picture {
    Blip blip = Blip::None;
    int32_t picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
    bool tooBig = false;
    int nibble = -1; // high half of a byte whose low half is still to come
    QByteArray data;
};

struct ObjectInfo {
    QByteArray raw;
    QString objClass;
    int32_t objw = 0, objh = 0, scalex = 100, scaley = 100;
    bool hasPicture = false;
    Picture picture;
};

struct FontEntry {
    QString name;
    int32_t charset = -1;
    int32_t cpg = 0;
};

enum Kw : uint16_t {
    K_unknown,
    // destinations
    K_fonttbl, K_colortbl, K_pict, K_object, K_objclass, K_objdata, K_result, K_pn, K_pntext,
    K_listtext, K_fldinst, K_shppict, K_nonshppict, K_stylesheet, K_info, K_header, K_footer,
    K_headerl, K_headerr, K_headerf, K_footerl, K_footerr, K_footerf, K_footnote, K_pntxta,
    K_pntxtb, K_listtable, K_listoverridetable, K_rsidtbl, K_generator, K_xmlnstbl,
    K_filetbl, K_revtbl, K_themedata, K_colorschememapping, K_latentstyles, K_datastore,
    K_objname, K_objtime, K_bkmkstart, K_bkmkend, K_template, K_userprops, K_pgdsctbl,
    K_field_unused,
    // header
    K_ansicpg, K_deff, K_f, K_fcharset, K_cpg, K_uc, K_u, K_bin,
    K_red, K_green, K_blue,
    // text
    K_par, K_line, K_tab, K_sect, K_cell, K_nestcell, K_row, K_nestrow, K_emdash, K_endash,
    K_bullet, K_lquote, K_rquote, K_ldblquote, K_rdblquote, K_emspace, K_enspace, K_qmspace,
    // character
    K_plain, K_fs, K_b, K_i, K_ul, K_ulnone, K_uld, K_uldb, K_ulw, K_ulwave, K_uldash, K_ulth,
    K_ulhwave, K_uldashd, K_uldashdd, K_ulthd, K_strike, K_striked, K_cf, K_cb, K_highlight,
    K_super, K_sub, K_nosupersub, K_up, K_dn, K_v, K_loch, K_hich, K_dbch, K_rtlch, K_ab, K_ai, K_af, K_afs,
    // paragraph
    K_pard, K_ql, K_qc, K_qr, K_qj, K_fi, K_li, K_ri, K_sb, K_sa, K_tx, K_tqc, K_tqr, K_tqdec,
    K_ls, K_pnlvlblt, K_pnlvlbody, K_pnlvlcont, K_pndec, K_pnlcltr, K_pnucltr, K_pnlcrm, K_pnucrm,
    K_pnindent, K_list, K_listlevel, K_levelnfc, K_levelnfcn, K_listid,
    // pictures and objects
    K_pngblip, K_jpegblip, K_dibitmap, K_wmetafile, K_emfblip, K_macpict, K_wbitmap,
    K_picw, K_pich, K_picwgoal, K_pichgoal, K_picscalex, K_picscaley, K_objw, K_objh,
    K_objscalex, K_objscaley,
};

inline Kw lookup(std::string_view w)
{
    static const std::unordered_map<std::string_view, Kw> table = {
        {"fonttbl", K_fonttbl}, {"colortbl", K_colortbl}, {"pict", K_pict}, {"object", K_object},
        {"objclass", K_objclass}, {"objdata", K_objdata}, {"result", K_result}, {"pn", K_pn},
        {"pntext", K_pntext}, {"listtext", K_listtext}, {"fldinst", K_fldinst},
        {"shppict", K_shppict}, {"nonshppict", K_nonshppict}, {"stylesheet", K_stylesheet},
        {"info", K_info}, {"header", K_header}, {"footer", K_footer}, {"headerl", K_headerl},
        {"headerr", K_headerr}, {"headerf", K_headerf}, {"footerl", K_footerl},
        {"footerr", K_footerr}, {"footerf", K_footerf}, {"footnote", K_footnote},
        {"pntxta", K_pntxta}, {"pntxtb", K_pntxtb}, {"listtable", K_listtable},
        {"listoverridetable", K_listoverridetable}, {"rsidtbl", K_rsidtbl},
        {"generator", K_generator}, {"xmlnstbl", K_xmlnstbl}, {"filetbl", K_filetbl},
        {"revtbl", K_revtbl}, {"themedata", K_themedata},
        {"colorschememapping", K_colorschememapping}, {"latentstyles", K_latentstyles},
        {"datastore", K_datastore}, {"objname", K_objname}, {"objtime", K_objtime},
        {"bkmkstart", K_bkmkstart}, {"bkmkend", K_bkmkend}, {"template", K_template},
        {"userprops", K_userprops}, {"pgdsctbl", K_pgdsctbl},
        {"ansicpg", K_ansicpg}, {"deff", K_deff}, {"f", K_f}, {"fcharset", K_fcharset},
        {"cpg", K_cpg}, {"uc", K_uc}, {"u", K_u}, {"bin", K_bin}, {"red", K_red},
        {"green", K_green}, {"blue", K_blue},
        {"par", K_par}, {"line", K_line}, {"tab", K_tab}, {"sect", K_sect}, {"cell", K_cell},
        {"nestcell", K_nestcell}, {"row", K_row}, {"nestrow", K_nestrow}, {"emdash", K_emdash},
        {"endash", K_endash}, {"bullet", K_bullet}, {"lquote", K_lquote}, {"rquote", K_rquote},
        {"ldblquote", K_ldblquote}, {"rdblquote", K_rdblquote}, {"emspace", K_emspace},
        {"enspace", K_enspace}, {"qmspace", K_qmspace},
        {"plain", K_plain}, {"fs", K_fs}, {"b", K_b}, {"i", K_i}, {"ul", K_ul},
        {"ulnone", K_ulnone}, {"uld", K_uld}, {"uldb", K_uldb}, {"ulw", K_ulw},
        {"ulwave", K_ulwave}, {"uldash", K_uldash}, {"ulth", K_ulth}, {"ulhwave", K_ulhwave},
        {"uldashd", K_uldashd}, {"uldashdd", K_uldashdd}, {"ulthd", K_ulthd},
        {"strike", K_strike}, {"striked", K_striked}, {"cf", K_cf}, {"cb", K_cb},
        {"highlight", K_highlight}, {"super", K_super}, {"sub", K_sub},
        {"nosupersub", K_nosupersub}, {"up", K_up}, {"dn", K_dn}, {"v", K_v}, {"loch", K_loch},
        {"hich", K_hich}, {"dbch", K_dbch}, {"rtlch", K_rtlch}, {"ab", K_ab}, {"ai", K_ai},
        {"af", K_af}, {"afs", K_afs},
        {"pard", K_pard}, {"ql", K_ql}, {"qc", K_qc}, {"qr", K_qr}, {"qj", K_qj}, {"fi", K_fi},
        {"li", K_li}, {"ri", K_ri}, {"sb", K_sb}, {"sa", K_sa}, {"tx", K_tx}, {"tqc", K_tqc},
        {"tqr", K_tqr}, {"tqdec", K_tqdec}, {"ls", K_ls}, {"pnlvlblt", K_pnlvlblt},
        {"pnlvlbody", K_pnlvlbody}, {"pnlvlcont", K_pnlvlcont}, {"pndec", K_pndec},
        {"pnlcltr", K_pnlcltr}, {"pnucltr", K_pnucltr}, {"pnlcrm", K_pnlcrm},
        {"pnucrm", K_pnucrm}, {"pnindent", K_pnindent},
        {"list", K_list}, {"listlevel", K_listlevel}, {"levelnfc", K_levelnfc},
        {"levelnfcn", K_levelnfcn}, {"listid", K_listid},
        {"pngblip", K_pngblip}, {"jpegblip", K_jpegblip}, {"dibitmap", K_dibitmap},
        {"wmetafile", K_wmetafile}, {"emfblip", K_emfblip}, {"macpict", K_macpict},
        {"wbitmap", K_wbitmap}, {"picw", K_picw}, {"pich", K_pich}, {"picwgoal", K_picwgoal},
        {"pichgoal", K_pichgoal}, {"picscalex", K_picscalex}, {"picscaley", K_picscaley},
        {"objw", K_objw}, {"objh", K_objh}, {"objscalex", K_objscalex},
        {"objscaley", K_objscaley},
    };
    auto it = table.find(w);
    return it == table.end() ? K_unknown : it->second;
}

// The value of a hex digit, -1 for any other byte: a table, since Korean
// text arrives as a long run of \'hh escapes.
inline constexpr std::array<int8_t, 256> kHexValue = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = int8_t(c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1);
    return t;
}();

inline int hexValue(unsigned char c) { return kHexValue[c]; }

template <class Sink>
class Walker
{
public:
    Walker(const QByteArray &input, Sink &sink)
        : m_begin(reinterpret_cast<const unsigned char *>(input.constData())),
          m_p(m_begin), m_end(m_begin + input.size()), m_sink(sink)
    {
        m_stack.reserve(64);
    }

    const std::unordered_map<int, FontEntry> &fonts() const { return m_fonts; }
    const std::vector<QColor> &colors() const { return m_colors; }
    int defaultFont() const { return m_deff; }

    // Pictures whose hexadecimal text is known: a picture whose digits in
    // the stream are exactly one of these texts takes its bytes as they
    // are, without the digits being read one by one (for a photograph, tens
    // of megabytes). A text known to stand at offset `at` of this very
    // stream is taken there without being compared. The list must outlive
    // the walker.
    struct KnownText {
        QByteArray text;
        QByteArray bytes;
        int64_t at = -1;
    };
    void knowPictureTexts(const std::vector<KnownText> *known) { m_knownTexts = known; }

    void run()
    {
        while (!readSome(size_t(m_end - m_begin)))
            ;
        finish();
    }

    // Reads on until at least `budget` more input bytes are consumed (a
    // token is never cut) or the document group ends; true when nothing is
    // left to read. Text read so far may still wait in the walker for the
    // next token: only finish() hands over the last of it.
    bool readSome(size_t budget)
    {
        if (!m_begun) {
            // Text before the first group is not RTF; start at the first '{'.
            while (m_p < m_end && *m_p != '{')
                ++m_p;
            m_begun = true;
        }
        const unsigned char *stop = size_t(m_end - m_p) > budget ? m_p + budget : m_end;
        while (m_p < stop) {
            if (m_started && m_stack.empty() && m_overflow == 0) {
                m_p = m_end; // end of the document group
                break;
            }
            const unsigned char c = *m_p;
            if (c == '{') {
                flushText();
                ++m_p;
                openGroup();
                m_started = true;
            } else if (c == '}') {
                flushText();
                ++m_p;
                closeGroup();
            } else if (c == '\\') {
                controlWord();
            } else if (c == '\r' || c == '\n') {
                ++m_p;
            } else {
                textRun();
            }
        }
        return m_p >= m_end || (m_started && m_stack.empty() && m_overflow == 0);
    }

    // Ends the stream once readSome() said it is read.
    void finish()
    {
        flushText(true);
        // Unclosed groups: finish destinations that are still open (an
        // object cut short is dropped: its bytes could not be written back).
        m_eof = true;
        m_overflow = 0;
        while (!m_stack.empty())
            closeGroup();
        m_sink.end(m_st);
    }

    // Input bytes read so far and in all.
    size_t consumed() const { return m_dropped + size_t(m_p - m_begin); }
    size_t total() const { return m_dropped + size_t(m_end - m_begin); }

    // Whether the bytes read so far may be let go: none is wanted again
    // unless an object group, which is kept byte for byte, is being read.
    bool canDropConsumed() const { return m_objectDepth == 0; }
    // Goes on in `rest`, the input less the bytes read so far (canDropConsumed).
    void continueIn(const QByteArray &rest)
    {
        m_dropped += size_t(m_p - m_begin);
        m_begin = reinterpret_cast<const unsigned char *>(rest.constData());
        m_p = m_begin;
        m_end = m_begin + rest.size();
    }

private:
    // ---- groups --------------------------------------------------------
    void openGroup()
    {
        m_skipChars = 0;
        m_starred = false; // \* marks only a word of its own group
        if (m_overflow || int(m_stack.size()) >= kMaxDepth) {
            ++m_overflow;
            // Too deep: everything inside is skipped.
            skipRestOfGroup();
            return;
        }
        m_stack.push_back(m_st);
        m_st.groupStart = consumed() - 1;
        m_atGroupStart = true;
        if (m_st.dest == Dest::Skip)
            skipRestOfGroup();
    }

    void closeGroup()
    {
        m_skipChars = 0;
        m_starred = false;
        m_atGroupStart = false;
        if (m_overflow) {
            --m_overflow;
            return;
        }
        if (m_stack.empty())
            return;
        State child = m_st;
        m_st = m_stack.back();
        m_stack.pop_back();
        if (child.dest == Dest::FontTable)
            commitFont();
        if (child.dest != m_st.dest || m_stack.size() < m_objectDepth || m_stack.size() < m_pictDepth)
            endDestination(child);
    }

    // Skips to the '}' that closes the current group and closes it.
    void skipRestOfGroup()
    {
        int depth = 0;
        while (m_p < m_end) {
            const unsigned char c = *m_p++;
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                if (depth == 0) {
                    closeGroup();
                    return;
                }
                --depth;
            } else if (c == '\\' && m_p < m_end) {
                if (*m_p == 'b' && m_end - m_p > 3 && m_p[1] == 'i' && m_p[2] == 'n'
                    && (m_p[3] == '-' || (m_p[3] >= '0' && m_p[3] <= '9'))) {
                    m_p += 3;
                    int32_t n = number();
                    if (m_p < m_end && *m_p == ' ')
                        ++m_p;
                    skipBytes(n);
                } else {
                    ++m_p;
                }
            }
        }
        // Input ended inside the skipped group: the caller unwinds.
    }

    void skipBytes(int32_t n)
    {
        if (n < 0)
            n = 0;
        m_p += std::min<ptrdiff_t>(n, m_end - m_p);
    }

    // ---- control words ---------------------------------------------------
    int32_t number()
    {
        bool neg = false;
        if (m_p < m_end && *m_p == '-') {
            neg = true;
            ++m_p;
        }
        int64_t v = 0;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
            if (v < 0x7FFFFFFF)
                v = v * 10 + (*m_p - '0');
            ++m_p;
        }
        if (v > 0x7FFFFFFF)
            v = 0x7FFFFFFF;
        return int32_t(neg ? -v : v);
    }

    void controlWord()
    {
        ++m_p; // backslash
        if (m_p >= m_end)
            return;
        const unsigned char c = *m_p;
        const bool groupStart = m_atGroupStart;
        m_atGroupStart = false;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            ++m_p;
            controlSymbol(c, groupStart);
            return;
        }
        const unsigned char *w = m_p;
        while (m_p < m_end && ((*m_p >= 'a' && *m_p <= 'z') || (*m_p >= 'A' && *m_p <= 'Z')) && m_p - w < 32)
            ++m_p;
        std::string_view word(reinterpret_cast<const char *>(w), size_t(m_p - w));
        // Over-long words: swallow the rest of the letters.
        while (m_p < m_end && ((*m_p >= 'a' && *m_p <= 'z') || (*m_p >= 'A' && *m_p <= 'Z')))
            ++m_p;
        bool hasParam = false;
        int32_t param = 0;
        if (m_p < m_end && (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))) {
            hasParam = true;
            param = number();
        }
        if (m_p < m_end && *m_p == ' ')
            ++m_p;
        const bool starred = m_starred;
        m_starred = false;
        handleWord(lookup(word), hasParam, param, starred, groupStart);
    }

    void controlSymbol(unsigned char c, bool groupStart)
    {
        switch (c) {
        case '\'': {
            int hi = m_p < m_end ? hexValue(*m_p) : -1;
            int lo = m_p + 1 < m_end ? hexValue(m_p[1]) : -1;
            if (hi < 0 || lo < 0) {
                // Broken escape: drop it.
                if (hi >= 0)
                    ++m_p;
                return;
            }
            m_p += 2;
            if (m_st.dest == Dest::Text && !m_st.hidden && m_skipChars == 0) {
                textEscapes((unsigned char)(hi * 16 + lo));
                return;
            }
            textByte((unsigned char)(hi * 16 + lo));
            return;
        }
        case '*':
            m_starred = true;
            m_atGroupStart = groupStart;
            return;
        case '\\': case '{': case '}':
            textByte(c);
            return;
        case '~':
            special(0x00A0);
            return;
        case '_':
            special(0x2011);
            return;
        case '\r': case '\n':
            handleWord(K_par, false, 0, false, false);
            return;
        case '\t':
            special('\t');
            return;
        default: // \- \: \| and anything else: nothing to show
            consumeSkip();
            return;
        }
    }

    // ---- text ------------------------------------------------------------
    void consumeSkip()
    {
        if (m_skipChars > 0)
            --m_skipChars;
    }

    void textByte(unsigned char b)
    {
        m_atGroupStart = false;
        if (m_skipChars > 0) {
            --m_skipChars;
            return;
        }
        switch (m_st.dest) {
        case Dest::Text:
            if (m_st.hidden)
                break;
            m_bytes.push_back(char(b));
            m_bytesCp = m_st.cp;
            break;
        case Dest::FontTable:
            if (b == ';')
                commitFont();
            else
                m_fontName.push_back(char(b));
            break;
        case Dest::ColorTable:
            if (b == ';') {
                if (int(m_colors.size()) < kMaxTableEntries)
                    m_colors.push_back(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
                m_colorSet = false;
                m_red = m_green = m_blue = 0;
            }
            break;
        case Dest::ObjClass:
            if (m_object.objClass.size() < 256)
                m_object.objClass.append(QChar(b));
            break;
        case Dest::Pict:
            pictHex(&b, 1);
            break;
        default:
            break;
        }
    }

    // A \'hh byte of shown text and the escapes that follow it directly,
    // taken in one go: each pair of a Korean character is two of them.
    void textEscapes(unsigned char first)
    {
        // As in textRun: what waits under another code page goes first.
        if (!m_bytes.empty() && m_bytesCp != m_st.cp)
            decodeBytes();
        m_bytesCp = m_st.cp;
        m_bytes.push_back(char(first));
        const unsigned char *p = m_p;
        while (m_end - p >= 4 && p[0] == '\\' && p[1] == '\'') {
            const int hi = kHexValue[p[2]], lo = kHexValue[p[3]];
            if ((hi | lo) < 0)
                break; // a broken escape: the walker drops it as usual
            m_bytes.push_back(char(hi * 16 + lo));
            p += 4;
        }
        m_p = p;
    }

    // A run of ordinary bytes.
    void textRun()
    {
        m_atGroupStart = false;
        const unsigned char *s = m_p;
        while (m_p < m_end) {
            const unsigned char c = *m_p;
            if (c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n')
                break;
            ++m_p;
        }
        const unsigned char *e = m_p;
        if (m_st.dest == Dest::Pict && m_skipChars == 0) {
            if (knownPictureText(s))
                return;
            pictHex(s, size_t(e - s));
            return;
        }
        if (m_st.dest == Dest::Text && m_skipChars == 0 && !m_st.hidden) {
            // Fast path: plain bytes straight into the pending buffer.
            if (!m_bytes.empty() && m_bytesCp != m_st.cp)
                decodeBytes();
            m_bytesCp = m_st.cp;
            // Control bytes are not text: whole stretches between them are
            // appended at once.
            const unsigned char *q = s;
            while (q < e) {
                const unsigned char *r = q;
                while (r < e && (*r >= 0x20 || *r == '\t'))
                    ++r;
                m_bytes.append(reinterpret_cast<const char *>(q), size_t(r - q));
                q = r < e ? r + 1 : r;
            }
            return;
        }
        for (const unsigned char *q = s; q < e; ++q) {
            if (*q < 0x20 && *q != '\t') {
                continue;
            }
            textByte(*q);
        }
    }

    void decodeBytes()
    {
        if (m_bytes.empty())
            return;
        if (m_highSurrogate) {
            m_chars.push_back(0xFFFD);
            m_highSurrogate = false;
        }
        const size_t before = m_chars.size();
        cp::decode(m_bytesCp == 0 ? m_ansiCp : m_bytesCp,
                   reinterpret_cast<const unsigned char *>(m_bytes.data()), m_bytes.size(), m_chars);
        // Object replacement characters are ours; a literal one is not kept.
        for (size_t i = before; i < m_chars.size(); ++i)
            if (m_chars[i] == 0xFFFC || m_chars[i] == 0 || (m_chars[i] < 0x20 && m_chars[i] != '\t'))
                m_chars[i] = 0xFFFD;
        m_bytes.clear();
    }

    void appendUnit(char32_t u)
    {
        decodeBytes();
        if (u == 0xFFFC || u == 0 || (u < 0x20 && u != '\t' ) || u > 0x10FFFF)
            u = 0xFFFD;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (m_highSurrogate)
                m_chars.push_back(0xFFFD);
            m_highSurrogate = char16_t(u);
            return;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
            if (m_highSurrogate) {
                m_chars.push_back(m_highSurrogate);
                m_chars.push_back(char16_t(u));
                m_highSurrogate = 0;
            } else {
                m_chars.push_back(0xFFFD);
            }
            return;
        }
        if (m_highSurrogate) {
            m_chars.push_back(0xFFFD);
            m_highSurrogate = 0;
        }
        if (u > 0xFFFF) {
            u -= 0x10000;
            m_chars.push_back(char16_t(0xD800 + (u >> 10)));
            m_chars.push_back(char16_t(0xDC00 + (u & 0x3FF)));
        } else {
            m_chars.push_back(char16_t(u));
        }
    }

    // A character given by a control word or symbol.
    void special(char32_t u)
    {
        if (m_skipChars > 0) {
            --m_skipChars;
            return;
        }
        if (m_st.dest == Dest::Text && !m_st.hidden)
            appendUnit(u);
    }

    // Hands the text so far to the sink. A high surrogate waits for its low
    // half, which may come after other control words (\uc1 between them).
    void flushText(bool final = false)
    {
        decodeBytes();
        if (final && m_highSurrogate) {
            m_chars.push_back(0xFFFD);
            m_highSurrogate = 0;
        }
        if (!m_chars.empty()) {
            m_sink.text(m_chars.data(), m_chars.size(), m_st);
            m_chars.clear();
        }
    }

    // ---- destinations ----------------------------------------------------
    void setDest(Dest d)
    {
        flushText();
        m_st.dest = d;
        if (d == Dest::Skip)
            skipRestOfGroup();
    }

    void endDestination(const State &child)
    {
        if (m_pictDepth && m_stack.size() < m_pictDepth) {
            m_pictDepth = 0;
            if (m_pictInObject) {
                if (!m_object.hasPicture) {
                    m_object.hasPicture = true;
                    m_object.picture = std::move(m_pict);
                }
            } else {
                m_sink.picture(m_pict, m_st, false);
            }
            m_pict = Picture();
        }
        if (m_objectDepth && m_stack.size() < m_objectDepth) {
            m_objectDepth = 0;
            const size_t start = m_objectStart;
            const size_t stop = consumed();
            m_object.raw = QByteArray(reinterpret_cast<const char *>(m_begin + (start - m_dropped)),
                                      qsizetype(stop - start));
            if (!m_eof)
                m_sink.object(m_object, m_st);
            m_object = ObjectInfo();
        }
        if (child.dest == Dest::FontTable && m_st.dest == Dest::Text)
            m_st.cp = fontCodePage(m_st.ch.font >= 0 ? m_st.ch.font : m_deff);
        if (child.dest == Dest::Pn && m_st.dest == Dest::Text) {
            // The bullet definition belongs to the paragraph around it.
            m_st.par.list = child.par.list;
            m_st.par.pnIndent = child.par.pnIndent;
        }
    }

    void commitFont()
    {
        if (m_fontNum >= 0 && (m_fonts.size() < size_t(kMaxTableEntries) || m_fonts.count(m_fontNum))) {
            FontEntry &f = m_fonts[m_fontNum];
            f.charset = m_fontCharset;
            f.cpg = m_fontCpg;
            int cp = m_fontCpg ? m_fontCpg : cp::codePageOfCharset(m_fontCharset);
            std::u16string name;
            cp::decode(cp == 0 ? m_ansiCp : cp, reinterpret_cast<const unsigned char *>(m_fontName.data()),
                       m_fontName.size(), name);
            f.name = QString::fromUtf16(name.data(), qsizetype(name.size())).trimmed();
        }
        m_fontNum = -1;
        m_fontCharset = -1;
        m_fontCpg = 0;
        m_fontName.clear();
    }

    int fontCodePage(int font) const
    {
        auto it = m_fonts.find(font);
        if (it == m_fonts.end())
            return m_ansiCp;
        int cp = it->second.cpg ? it->second.cpg : cp::codePageOfCharset(it->second.charset);
        return cp == 0 ? m_ansiCp : cp;
    }

    // The list kind of paragraphs with \ls n, by how the list numbers its
    // first level (bullets when the tables do not say).
    ListKind listKindOf(int ls) const
    {
        auto it = m_lsNumbering.find(ls);
        if (it == m_lsNumbering.end())
            return ListKind::Bullet;
        switch (it->second) {
        case 0: case 5: case 22: return ListKind::Decimal;
        case 1: return ListKind::UpperRoman;
        case 2: return ListKind::LowerRoman;
        case 3: return ListKind::UpperAlpha;
        case 4: return ListKind::LowerAlpha;
        case 23: case -1: return ListKind::Bullet;
        case 255: return ListKind::None; // a list without labels
        default: return ListKind::Decimal; // other numberings (Korean ones too) as digits
        }
    }

    void startPict()
    {
        const bool inObject = m_objectDepth && m_st.dest == Dest::ObjResult;
        if (m_pictDepth || (m_st.dest != Dest::Text && !inObject) || !Sink::wantPictures) {
            if (m_st.dest == Dest::Text && !m_pictDepth)
                m_sink.embedded();
            setDest(Dest::Skip);
            return;
        }
        flushText();
        if (!inObject)
            m_sink.embedded();
        m_pict = Picture();
        m_pictInObject = inObject;
        m_pictDepth = m_stack.size();
        m_st.dest = Dest::Pict;
    }

    // The digits of the picture begin at s: when they are a known text and
    // the group ends right after it, the picture takes that text's bytes
    // and the walker goes on after the text.
    bool knownPictureText(const unsigned char *s)
    {
        if (!m_knownTexts || !m_pict.data.isEmpty() || m_pict.nibble >= 0 || m_pict.tooBig)
            return false;
        const int64_t offset = int64_t(m_dropped + size_t(s - m_begin));
        for (const KnownText &k : *m_knownTexts) {
            const size_t n = size_t(k.text.size());
            if (n == 0 || size_t(m_end - s) <= n || s[n] != '}' || size_t(k.bytes.size()) > kMaxPictureBytes)
                continue;
            if (k.at >= 0 ? k.at != offset : std::memcmp(s, k.text.constData(), n) != 0)
                continue;
            m_pict.data = k.bytes;
            m_p = s + n;
            return true;
        }
        return false;
    }

    void pictHex(const unsigned char *s, size_t n)
    {
        static const auto table = [] {
            std::array<int8_t, 256> t{};
            for (int c = 0; c < 256; ++c)
                t[c] = int8_t(hexValue((unsigned char)c));
            return t;
        }();
        Picture &p = m_pict;
        if (p.tooBig)
            return;
        if (p.data.size() + qsizetype(n / 2) + 1 > qsizetype(kMaxPictureBytes)) {
            p.tooBig = true;
            p.data.clear();
            return;
        }
        const qsizetype old = p.data.size();
        p.data.resize(old + qsizetype(n / 2) + 1);
        char *out = p.data.data() + old;
        int high = p.nibble;
        for (size_t i = 0; i < n; ++i) {
            const int v = table[s[i]];
            if (v < 0)
                continue;
            if (high < 0) {
                high = v;
            } else {
                *out++ = char(high << 4 | v);
                high = -1;
            }
        }
        p.nibble = high;
        p.data.resize(out - p.data.data());
    }

    void handleWord(Kw kw, bool hasParam, int32_t param, bool starred, bool groupStart)
    {
        // \bin: binary data follows, whatever the destination.
        if (kw == K_bin) {
            const int32_t n = std::max<int32_t>(0, std::min<ptrdiff_t>(param, m_end - m_p));
            if (m_st.dest == Dest::Pict && !m_pict.tooBig) {
                if (m_pict.data.size() + n > qsizetype(kMaxPictureBytes)) {
                    m_pict.tooBig = true;
                    m_pict.data.clear();
                } else {
                    m_pict.data.append(reinterpret_cast<const char *>(m_p), n);
                }
            }
            m_p += n;
            return;
        }
        if (kw == K_u) {
            if (m_skipChars > 0) {
                --m_skipChars;
                return;
            }
            int32_t v = param;
            if (v < 0)
                v += 65536;
            if (m_st.dest == Dest::Text && !m_st.hidden)
                appendUnit(char32_t(v < 0 ? 0xFFFD : v));
            else if (m_st.dest == Dest::FontTable && v > 0 && v < 0x80)
                m_fontName.push_back(char(v));
            m_skipChars = m_st.uc;
            return;
        }
        // Characters given by words keep the text run going.
        switch (kw) {
        case K_tab: case K_cell: case K_nestcell: special('\t'); return;
        case K_line: special(0x2028); return;
        case K_emdash: special(0x2014); return;
        case K_endash: special(0x2013); return;
        case K_bullet: special(0x2022); return;
        case K_lquote: special(0x2018); return;
        case K_rquote: special(0x2019); return;
        case K_ldblquote: special(0x201C); return;
        case K_rdblquote: special(0x201D); return;
        case K_emspace: case K_enspace: case K_qmspace: special(' '); return;
        default: break;
        }
        consumeSkip();
        flushText();
        State &st = m_st;
        switch (kw) {
        // destinations
        // The tables count only in the text, never inside a picture or
        // another destination (where the plain-text pass skips them).
        case K_fonttbl: setDest(st.dest == Dest::Text ? Dest::FontTable : Dest::Skip); return;
        case K_colortbl:
            setDest(st.dest == Dest::Text ? Dest::ColorTable : Dest::Skip);
            m_colorSet = false;
            m_red = m_green = m_blue = 0;
            return;
        case K_pict: startPict(); return;
        case K_object:
            // Only as the first word of its own group: the object's bytes
            // are that group.
            if (!groupStart || m_stack.size() < 2)
                return;
            if (m_objectDepth || st.dest != Dest::Text || !Sink::wantPictures) {
                if (st.dest == Dest::Text && !m_objectDepth)
                    m_sink.embedded();
                setDest(Dest::Skip);
                return;
            }
            m_sink.embedded();
            m_object = ObjectInfo();
            m_objectStart = st.groupStart;
            m_objectDepth = m_stack.size();
            st.dest = Dest::Object;
            return;
        case K_objclass:
            setDest(st.dest == Dest::Object ? Dest::ObjClass : Dest::Skip);
            return;
        case K_result:
            setDest(st.dest == Dest::Object ? Dest::ObjResult : Dest::Skip);
            return;
        case K_pn:
            if (st.dest == Dest::Text) {
                st.dest = Dest::Pn;
                st.par.list = ListKind::Bullet;
            } else {
                setDest(Dest::Skip);
            }
            return;
        case K_shppict:
            return; // its picture is the one to show
        case K_pntext: case K_listtext: case K_fldinst: case K_nonshppict: case K_stylesheet:
        case K_info: case K_header: case K_footer: case K_headerl: case K_headerr: case K_headerf:
        case K_footerl: case K_footerr: case K_footerf: case K_footnote: case K_pntxta:
        case K_listtable:
            setDest(st.dest == Dest::Text ? Dest::ListTable : Dest::Skip);
            return;
        case K_listoverridetable:
            setDest(st.dest == Dest::Text ? Dest::ListOverrides : Dest::Skip);
            return;
        case K_pntxtb: case K_rsidtbl:
        case K_generator: case K_xmlnstbl: case K_filetbl: case K_revtbl: case K_themedata:
        case K_colorschememapping: case K_latentstyles: case K_datastore: case K_objname:
        case K_objtime: case K_bkmkstart: case K_bkmkend: case K_template: case K_userprops:
        case K_pgdsctbl: case K_objdata:
            setDest(Dest::Skip);
            return;
        case K_unknown:
            // Unknown destinations: starred ones anywhere, and any group
            // inside an object other than those we read.
            if (starred || (groupStart && st.dest == Dest::Object))
                setDest(Dest::Skip);
            return;
        default:
            break;
        }
        if (starred && st.dest != Dest::Pn && st.dest != Dest::Pict) {
            // A starred word we know but did not expect as a destination.
            setDest(Dest::Skip);
            return;
        }

        switch (st.dest) {
        case Dest::FontTable:
            switch (kw) {
            case K_f:
                if (m_fontNum >= 0 && !m_fontName.empty())
                    commitFont();
                m_fontNum = param;
                break;
            case K_fcharset: m_fontCharset = param; break;
            case K_cpg: m_fontCpg = param; break;
            default: break;
            }
            return;
        case Dest::ColorTable:
            switch (kw) {
            case K_red: m_red = std::clamp(param, 0, 255); m_colorSet = true; break;
            case K_green: m_green = std::clamp(param, 0, 255); m_colorSet = true; break;
            case K_blue: m_blue = std::clamp(param, 0, 255); m_colorSet = true; break;
            default: break;
            }
            return;
        case Dest::Pict:
            switch (kw) {
            case K_pngblip: m_pict.blip = Blip::Png; break;
            case K_jpegblip: m_pict.blip = Blip::Jpeg; break;
            case K_dibitmap: m_pict.blip = Blip::Dib; break;
            case K_wmetafile: m_pict.blip = Blip::Wmf; break;
            case K_emfblip: m_pict.blip = Blip::Emf; break;
            case K_macpict: case K_wbitmap: m_pict.blip = Blip::Other; break;
            case K_picw: m_pict.picw = param; break;
            case K_pich: m_pict.pich = param; break;
            case K_picwgoal: m_pict.goalw = param; break;
            case K_pichgoal: m_pict.goalh = param; break;
            case K_picscalex: m_pict.scalex = param; break;
            case K_picscaley: m_pict.scaley = param; break;
            default: break;
            }
            return;
        case Dest::Object:
            switch (kw) {
            case K_objw: m_object.objw = param; break;
            case K_objh: m_object.objh = param; break;
            case K_objscalex: m_object.scalex = param; break;
            case K_objscaley: m_object.scaley = param; break;
            default: break;
            }
            return;
        case Dest::Pn:
            switch (kw) {
            case K_pnlvlblt: st.par.list = ListKind::Bullet; break;
            case K_pnlvlbody: case K_pnlvlcont:
                if (st.par.list == ListKind::Bullet)
                    st.par.list = ListKind::Decimal;
                break;
            case K_pndec: st.par.list = ListKind::Decimal; break;
            case K_pnlcltr: st.par.list = ListKind::LowerAlpha; break;
            case K_pnucltr: st.par.list = ListKind::UpperAlpha; break;
            case K_pnlcrm: st.par.list = ListKind::LowerRoman; break;
            case K_pnucrm: st.par.list = ListKind::UpperRoman; break;
            case K_pnindent: st.par.pnIndent = std::clamp(param, -31680, 31680); break;
            default: break;
            }
            return;
        case Dest::ListTable:
            switch (kw) {
            case K_list: m_listLevel = 0; m_listNfc = -1; break;
            case K_listlevel: ++m_listLevel; break;
            case K_levelnfc: case K_levelnfcn:
                if (m_listLevel == 1)
                    m_listNfc = param;
                break;
            case K_listid:
                if (m_listNumbering.size() < size_t(kMaxTableEntries))
                    m_listNumbering[param] = m_listNfc;
                break;
            default: break;
            }
            return;
        case Dest::ListOverrides:
            switch (kw) {
            case K_listid: m_overrideList = param; break;
            case K_ls:
                if (m_lsNumbering.size() < size_t(kMaxTableEntries)) {
                    auto it = m_listNumbering.find(m_overrideList);
                    m_lsNumbering[param] = it == m_listNumbering.end() ? 23 : it->second;
                }
                break;
            default: break;
            }
            return;
        case Dest::Text:
            break;
        default:
            return;
        }

        // Document text: header words, character and paragraph formats.
        CharState &ch = st.ch;
        ParState &par = st.par;
        const bool on = !hasParam || param != 0;
        switch (kw) {
        case K_ansicpg:
            if (param > 0 && param < 100000) {
                m_ansiCp = param;
                if (ch.font < 0)
                    st.cp = fontCodePage(m_deff);
            }
            break;
        case K_deff:
            m_deff = param;
            if (ch.font < 0)
                st.cp = fontCodePage(param);
            break;
        case K_uc: st.uc = uint8_t(std::clamp(param, 0, 16)); break;
        case K_f:
            ch.font = param;
            st.cp = fontCodePage(param);
            break;
        case K_par: case K_sect: case K_row: case K_nestrow:
            m_sink.par(st);
            break;
        case K_plain:
            st.hidden = false;
            ch = CharState();
            ch.font = m_deff;
            st.cp = fontCodePage(m_deff);
            break;
        case K_fs: ch.size = hasParam ? std::clamp(param, 2, 3276) : 24; break;
        case K_b: ch.bold = on; break;
        case K_i: ch.italic = on; break;
        case K_ul: case K_uld: case K_uldb: case K_ulw: case K_ulwave: case K_uldash: case K_ulth:
        case K_ulhwave: case K_uldashd: case K_uldashdd: case K_ulthd:
            ch.underline = on;
            break;
        case K_ulnone: ch.underline = 0; break;
        case K_strike: case K_striked: ch.strike = on; break;
        case K_cf: ch.fg = std::clamp(param, 0, kMaxTableEntries); break;
        case K_cb: case K_highlight: ch.bg = std::clamp(param, 0, kMaxTableEntries); break;
        case K_super: ch.valign = 1; break;
        case K_sub: ch.valign = -1; break;
        case K_nosupersub: ch.valign = 0; break;
        case K_v: st.hidden = on; break;
        case K_loch: case K_hich: ch.dbch = 0; ch.target = 0; break;
        case K_dbch: ch.dbch = 1; ch.target = 1; break;
        case K_rtlch: ch.target = 2; break;
        case K_ab: if (ch.target == 1) ch.abold = on; break;
        case K_ai: if (ch.target == 1) ch.aitalic = on; break;
        case K_af: if (ch.target == 1) ch.afont = param; break;
        case K_afs: if (ch.target == 1 && hasParam) ch.asize = std::clamp(param, 2, 3276); break;
        case K_up: ch.valign = (hasParam && param == 0) ? 0 : 1; break;
        case K_dn: ch.valign = (hasParam && param == 0) ? 0 : -1; break;
        case K_pard: par = ParState(); break;
        case K_ql: par.align = 0; break;
        case K_qc: par.align = 1; break;
        case K_qr: par.align = 2; break;
        case K_qj: par.align = 3; break;
        case K_fi: par.fi = std::clamp(param, -31680, 31680); break;
        case K_li: par.li = std::clamp(param, -31680, 31680); break;
        case K_ri: par.ri = std::clamp(param, -31680, 31680); break;
        case K_sb: par.sb = std::clamp(param, 0, 31680); break;
        case K_sa: par.sa = std::clamp(param, 0, 31680); break;
        case K_tqc: par.pendingTabKind = 1; break;
        case K_tqr: par.pendingTabKind = 2; break;
        case K_tqdec: par.pendingTabKind = 3; break;
        case K_tx:
            if (par.tabCount < kMaxTabs && param >= 0 && param <= 31680)
                par.tabs[par.tabCount++] = Tab{param, par.pendingTabKind};
            par.pendingTabKind = 0;
            break;
        case K_ls:
            par.list = param > 0 ? listKindOf(param) : ListKind::None;
            break;
        default:
            break;
        }
    }

    const unsigned char *m_begin, *m_p, *m_end;
    size_t m_dropped = 0; // bytes read and let go before m_begin (continueIn)
    Sink &m_sink;
    State m_st;
    std::vector<State> m_stack;
    int m_overflow = 0;
    bool m_eof = false;
    bool m_begun = false;   // the text before the first group is skipped
    bool m_started = false; // the document group was opened
    bool m_atGroupStart = false;
    bool m_starred = false;
    int m_skipChars = 0;
    int m_ansiCp = 949;
    int m_deff = 0;

    std::string m_bytes;
    int m_bytesCp = 949;
    std::u16string m_chars;
    char16_t m_highSurrogate = 0;

    std::unordered_map<int, FontEntry> m_fonts;
    int m_fontNum = -1, m_fontCharset = -1, m_fontCpg = 0;
    std::string m_fontName;

    std::vector<QColor> m_colors;
    bool m_colorSet = false;
    int m_red = 0, m_green = 0, m_blue = 0;

    Picture m_pict;
    const std::vector<KnownText> *m_knownTexts = nullptr;
    size_t m_pictDepth = 0; // stack size when the picture started, 0 = none
    bool m_pictInObject = false;

    int m_listLevel = 0, m_listNfc = -1, m_overrideList = 0;
    std::unordered_map<int, int> m_listNumbering; // \listid -> numbering of its first level
    std::unordered_map<int, int> m_lsNumbering;   // \ls -> numbering

    ObjectInfo m_object;
    size_t m_objectDepth = 0;
    size_t m_objectStart = 0;
};

} // namespace rtf::detail
