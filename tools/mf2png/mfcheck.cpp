/*
 * Decides whether the input is an EMF or a WMF metafile and rebuilds it as a new byte string
 * holding only records whose lengths, counts, offsets and handles fit. kindOf tells the two
 * formats apart, and check then runs EmfChecker or WmfChecker, which walks the records once in
 * file order. A record that fails its kind's rule is left out, but if it would have made an object
 * an empty brush takes its place, so that later references still find the right object. Once the
 * records are done, the checker writes the end record and header anew to match what was kept. Both
 * formats share the bitmap rules of dibSizes, which dibIsWhole also offers to callers outside.
 */
#include "tools/mf2png/mfcheck.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace mf {
namespace {

// Reads a little-endian value byte by byte, so p needs no alignment and the result does not depend
// on the machine. The caller must have made sure that four bytes are there; no reader here checks
// that itself.
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// Appends v at the end, low byte first, so records and headers are built field by field in file
// order. set32 and set16 instead overwrite a field already in the string.
void put32(std::string &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(char((v >> (8 * i)) & 0xFF));
}

void put16(std::string &b, uint16_t v)
{
    b.push_back(char(v & 0xFF));
    b.push_back(char(v >> 8));
}

// Overwrites four bytes in place. The string must already reach at + 4, because operator[] does
// not check; the EMF header meets this, as it is at least 88 bytes and the highest field set is at
// 92 only when it has 100 or more.
void set32(std::string &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void set16(std::string &b, size_t at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// len bytes at off lie inside a record of size bytes.
bool inside(uint64_t off, uint64_t len, uint64_t size)
{
    // The subtraction comes after off <= size, so it cannot wrap, and off + len is not formed at
    // all. With size 100 and off 28, a len of 72 fits and a len of 80 does not.
    return off <= size && len <= size - off;
}

// The first four bytes of a WMF that has a 22-byte placeable header in front of its ordinary one.
// kindOf and WmfChecker::run must agree on that length, since both skip it to find the ordinary
// header.
constexpr uint32_t PlaceableKey = 0x9AC6CDD7u;

// ---- Bitmaps ---------------------------------------------------------------------

struct Dib {
    uint64_t headerAndTable = 0; // bytes of header and colour table
    uint64_t pixels = 0;         // bytes of pixels it needs
};

// The sizes of the DIB at p; false when its header is not one a library
// reads safely.
bool dibSizes(const uint8_t *p, size_t avail, Dib *out)
{
    // Twelve bytes are the smaller of the two header forms, and all that the reads of that branch
    // touch. The larger form is compared with avail again once its own size is known.
    if (avail < 12)
        return false;
    const uint32_t headerSize = le32(p);
    // Held in 64 bits so that the products of 16-bit and 32-bit fields from the file cannot wrap
    // before they are compared with a limit.
    uint64_t width, height, bpp, colours, entry;
    uint32_t compression = 0;
    if (headerSize == 12) {
        width = le16(p + 4);
        height = le16(p + 6);
        if (le16(p + 8) != 1)
            return false;
        bpp = le16(p + 10);
        // The 12-byte header has no colour count, so the table is full for its depth, at three
        // bytes an entry. At 4 bits a pixel that is 16 entries, and 12 + 48 = 60 bytes of header
        // and table.
        colours = bpp <= 8 ? uint64_t(1) << bpp : 0;
        entry = 3;
    } else {
        if (headerSize < 40 || headerSize > 124 || headerSize > avail)
            return false;
        // Width and height are signed here. A negative height means rows stored from the top down
        // and only its magnitude matters for the size; INT32_MIN is refused because its magnitude
        // does not fit in a signed 32-bit number.
        const int32_t w = int32_t(le32(p + 4)), h = int32_t(le32(p + 8));
        if (w <= 0 || h == 0 || h == INT32_MIN)
            return false;
        width = uint64_t(w);
        height = uint64_t(h < 0 ? -int64_t(h) : int64_t(h));
        if (le16(p + 12) != 1)
            return false;
        bpp = le16(p + 14);
        compression = le32(p + 16);
        const uint32_t used = le32(p + 32);
        // Up to 8 bits a pixel the table is indexed by the pixels: a count of zero means a full
        // table, and more entries than the depth can name are refused. Above 8 bits the table is
        // optional, so the count is taken as it stands, up to 256.
        if (bpp <= 8) {
            if (used > (uint32_t(1) << bpp))
                return false;
            colours = used ? used : uint64_t(1) << bpp;
        } else {
            if (used > 256)
                return false;
            colours = used;
        }
        entry = 4;
        // Uncompressed or with colour masks only: run-length and embedded
        // JPEG or PNG pixels are read by decoders that do not check them.
        if (compression == 3) {
            if (bpp != 16 && bpp != 32)
                return false;
            // With a 40-byte header the masks follow it and take room before the pixels, 12 bytes
            // in all, counted here as three more entries of four bytes. Longer headers are counted
            // without this addition.
            if (headerSize == 40)
                colours += 3; // the three masks
        } else if (compression != 0) {
            return false;
        }
    }
    // Depths such as 0 or 2 get through the table arithmetic above and are stopped here, before
    // the row size is worked out from them.
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    if (width == 0 || height == 0 || width > 65535 || height > 65535 || width * height > kMaxBitmapPixels)
        return false;
    out->headerAndTable = headerSize + colours * entry;
    // Each row is padded to a multiple of four bytes. A row of 5 pixels at 24 bits is 120 bits,
    // (120 + 31) / 32 = 4 words, so 16 bytes rather than 15.
    out->pixels = (width * bpp + 31) / 32 * 4 * height;
    // Only the header and table are measured against avail. The pixels may lie elsewhere, as in
    // EMF records with their own pixel offset, so each caller must compare out->pixels with the
    // room it knows of.
    return out->headerAndTable <= avail;
}

// ---- EMF ---------------------------------------------------------------------------

enum EmfType : uint32_t {
    // Kinds named here are those with variable parts or handles; the fixed-size ones appear as
    // plain numbers in emfFixedSize. EMR_HEADER has no rule in EmfChecker::check, so a second
    // header among the records is dropped.
    EMR_HEADER = 1, EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6, EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_EOF = 14,
    EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40,
    EMR_SELECTPALETTE = 48, EMR_CREATEPALETTE = 49, EMR_SETPALETTEENTRIES = 50, EMR_RESIZEPALETTE = 51,
    EMR_POLYDRAW = 56, EMR_GDICOMMENT = 70, EMR_FILLRGN = 71, EMR_FRAMERGN = 72, EMR_INVERTRGN = 73,
    EMR_PAINTRGN = 74, EMR_EXTSELECTCLIPRGN = 75, EMR_BITBLT = 76, EMR_STRETCHBLT = 77, EMR_MASKBLT = 78,
    EMR_PLGBLT = 79, EMR_SETDIBITSTODEVICE = 80, EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTA = 83, EMR_EXTTEXTOUTW = 84, EMR_POLYBEZIER16 = 85, EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87, EMR_POLYBEZIERTO16 = 88, EMR_POLYLINETO16 = 89, EMR_POLYPOLYLINE16 = 90,
    EMR_POLYPOLYGON16 = 91, EMR_POLYDRAW16 = 92, EMR_CREATEMONOBRUSH = 93, EMR_CREATEDIBPATTERNBRUSHPT = 94,
    EMR_EXTCREATEPEN = 95, EMR_POLYTEXTOUTA = 96, EMR_POLYTEXTOUTW = 97, EMR_SETCOLORSPACE = 100,
    EMR_DELETECOLORSPACE = 101, EMR_SMALLTEXTOUT = 108, EMR_SETICMPROFILEA = 112, EMR_SETICMPROFILEW = 113,
    EMR_ALPHABLEND = 114, EMR_TRANSPARENTBLT = 116, EMR_GRADIENTFILL = 118, EMR_COLORMATCHTOTARGETW = 121,
};

// The least size of each record kind that has only fields of fixed size;
// 0 for the kinds checked by their own rule or not known.
uint32_t emfFixedSize(uint32_t type)
{
    // A number returned here settles the record by its size alone: EmfChecker::check looks no
    // further. A kind that holds a count, an offset or a table handle must therefore stay out of
    // this list, or those fields would go unchecked.
    switch (type) {
    case 9: case 10: case 11: case 12: case 13: return 16;   // extents, origins, brush origin
    case 15: return 20;                                       // SETPIXELV
    case 16: case 17: case 18: case 19: case 20: case 21: case 22: return 12;
    case 23: return 32;                                       // SETCOLORADJUSTMENT
    case 24: case 25: return 12;                              // text and back colours
    case 26: case 27: return 16;                              // OFFSETCLIPRGN, MOVETOEX
    case 28: return 8;                                        // SETMETARGN
    case 29: case 30: return 24;                              // clip rectangles
    case 31: case 32: return 24;                              // scale extents
    case 33: return 8;                                        // SAVEDC
    case 34: return 12;                                       // RESTOREDC
    case 35: return 32;                                       // SETWORLDTRANSFORM
    case 36: return 36;                                       // MODIFYWORLDTRANSFORM
    case 41: return 28;                                       // ANGLEARC
    case 42: case 43: return 24;                              // ELLIPSE, RECTANGLE
    case 44: return 32;                                       // ROUNDRECT
    case 45: case 46: case 47: return 40;                     // ARC, CHORD, PIE
    case 52: return 8;                                        // REALIZEPALETTE
    case 53: return 24;                                       // EXTFLOODFILL
    case 54: return 16;                                       // LINETO
    case 55: return 40;                                       // ARCTO
    case 57: case 58: return 12;                              // arc direction, miter limit
    case 59: case 60: case 61: return 8;                      // paths
    case 62: case 63: case 64: return 24;
    case 65: case 66: return 8;
    case 67: return 12;                                       // SELECTCLIPPATH
    case 68: return 8;                                        // ABORTPATH
    case 98: return 12;                                       // SETICMMODE
    case 109: return 16;                                      // FORCEUFIMAPPING
    case 115: return 12;                                      // SETLAYOUT
    case 120: return 16;                                      // SETTEXTJUSTIFICATION
    default: return 0;
    }
}

// Where a bitmap record keeps its bitmap's offsets: header offset, header
// size, pixels offset, pixels size, each the position of a 32-bit field.
struct BitmapFields {
    // Must reach past the last position in fields, since check compares the record's size with it
    // once and then reads those positions. For EMR_MASKBLT the last field is at 124 and ends at
    // 128, which is the least size given.
    uint32_t fixed;     // least size of the record
    uint32_t fields[2][4];
    int count;          // bitmaps (1, or 2 with a mask)
};

// Fills f and returns true for the kinds that carry bitmaps; otherwise f is left unset and must
// not be read. The second row of fields has meaning only when count is 2, for the mask.
bool bitmapFields(uint32_t type, BitmapFields *f)
{
    switch (type) {
    case EMR_BITBLT: *f = {100, {{84, 88, 92, 96}}, 1}; return true;
    case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
        *f = {108, {{84, 88, 92, 96}}, 1};
        return true;
    case EMR_MASKBLT: *f = {128, {{84, 88, 92, 96}, {112, 116, 120, 124}}, 2}; return true;
    case EMR_PLGBLT: *f = {140, {{96, 100, 104, 108}, {124, 128, 132, 136}}, 2}; return true;
    case EMR_SETDIBITSTODEVICE: *f = {76, {{48, 52, 56, 60}}, 1}; return true;
    case EMR_STRETCHDIBITS: *f = {80, {{48, 52, 56, 60}}, 1}; return true;
    case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT: *f = {32, {{16, 20, 24, 28}}, 1}; return true;
    case EMR_EXTCREATEPEN: *f = {52, {{12, 16, 20, 24}}, 1}; return true;
    default: return false;
    }
}

// A region's data (RGNDATA) of rgnSize bytes at off of the record.
bool regionWhole(const uint8_t *r, uint32_t size, uint32_t off, uint32_t rgnSize)
{
    // A region is a 32-byte header followed by rectangles of 16 bytes, with their count at byte 8.
    // A region of 64 bytes can hold at most two. The test against 32 comes first, so that rgnSize
    // - 32 cannot wrap.
    if (!inside(off, rgnSize, size) || rgnSize < 32)
        return false;
    const uint32_t headerSize = le32(r + off);
    const uint32_t count = le32(r + off + 8);
    return headerSize == 32 && uint64_t(count) * 16 <= rgnSize - 32;
}

// A text record's characters and spacings (EMRTEXT at `at`).
bool emrTextWhole(const uint8_t *r, uint32_t size, uint32_t at, bool wide)
{
    // The first 24 bytes are enough to read the options, which tell how long the structure is.
    // With a rectangle it is 40 bytes and the spacing offset is at 36; option 0x100 means there is
    // none, so it is 24 bytes with that offset at 20.
    if (!inside(at, 24, size))
        return false;
    const uint32_t chars = le32(r + at + 8);
    const uint32_t offString = le32(r + at + 12);
    const uint32_t options = le32(r + at + 16);
    const bool noRect = options & 0x100;
    if (!inside(at, noRect ? 24 : 40, size))
        return false;
    const uint32_t offDx = le32(r + at + (noRect ? 20 : 36));
    if (chars == 0)
        return true;
    // Both offsets count from the start of the record, not from `at`. Ten wide characters need 20
    // bytes at offString and, when offDx is not zero, 40 bytes of spacings, or 80 with two a
    // character.
    if (!inside(offString, uint64_t(chars) * (wide ? 2 : 1), size))
        return false;
    // Spacings are optional; when there, one (or two, ETO_PDY) a character.
    if (offDx != 0 && !inside(offDx, uint64_t(chars) * ((options & 0x2000) ? 8 : 4), size))
        return false;
    return true;
}

// The EMF+ records of a comment, each whole inside it.
bool emfPlusWhole(const uint8_t *data, uint32_t size)
{
    uint32_t at = 0;
    while (at < size) {
        // The 12 bytes hold the record's type, size and data size. As recSize must be at least 12
        // and no more than what is left, each turn moves forward and `at` cannot pass size. A
        // comment with no records in it counts as whole.
        if (size - at < 12)
            return false;
        const uint32_t recSize = le32(data + at + 4);
        const uint32_t dataSize = le32(data + at + 8);
        if (recSize < 12 || recSize % 4 != 0 || recSize > size - at || dataSize > recSize - 12)
            return false;
        at += recSize;
    }
    return true;
}

// Checks one EMF and builds its replacement. An object serves for one call of run, as the count of
// kept records is not reset. It reads the caller's bytes without copying them first, so they must
// stay in place until run returns.
class EmfChecker
{
public:
    EmfChecker(const uint8_t *d, size_t n, size_t maxRecords) : m_d(d), m_n(n), m_max(maxRecords) {}

    // Walks the records after the header, copying those that pass to body, then puts together
    // header, body and end record. It reads the fixed header fields without a size test, relying
    // on kindOf having seen at least 88 bytes.
    Checked run()
    {
        Checked c;
        c.kind = Kind::Emf;
        const uint32_t headerSize = le32(m_d + 4);
        if (headerSize < 88 || headerSize % 4 != 0 || headerSize > m_n) {
            c.status = Status::Damaged;
            return c;
        }
        // Taken before the first record is checked, because every test of a table handle compares
        // with it. EMF records name their handle outright, so the table is only a range here, not
        // a list of what has been made.
        m_handles = le16(m_d + 56);
        std::string body;
        size_t at = headerSize;
        bool ended = false;
        while (at < m_n) {
            if (m_n - at < 8) {
                c.cut = true;
                break;
            }
            const uint8_t *r = m_d + at;
            const uint32_t type = le32(r), size = le32(r + 4);
            // Without a believable size the next record cannot be found, so the walk stops here
            // and what was kept so far is still used. A size below 8 would not cover the type and
            // size fields, and zero would never move on.
            if (size < 8 || size % 4 != 0 || size > m_n - at) {
                c.cut = true;
                break;
            }
            // Counts each record read, kept or not, the end record included, so the limit bounds
            // the work as well as the output. Going past it returns with no bytes at all. The
            // count is replaced below by that of the records written.
            if (++c.records > m_max) {
                c.status = Status::TooManyRecords;
                return c;
            }
            if (type == EMR_EOF) {
                ended = true;
                // Leaves `at` on the end record, which is read again after the loop. Anything that
                // follows it in the file is ignored.
                break;
            }
            if (keep(r, type, size)) {
                body.append(reinterpret_cast<const char *>(r), size);
            } else {
                ++c.dropped;
                // An object the records after it name stands as an empty one.
                if (const uint32_t ih = createdHandle(r, type, size); ih != 0 && ih < m_handles) {
                    put32(body, EMR_CREATEBRUSHINDIRECT);
                    put32(body, 24);
                    put32(body, ih);
                    put32(body, 1); // BS_NULL
                    put32(body, 0);
                    put32(body, 0);
                    ++m_kept;
                }
            }
            at += size;
        }
        if (!ended)
            c.cut = true;
        // The end record: its palette when that is whole, else none.
        std::string eof;
        const uint8_t *r = m_d + at;
        // `ended` has to be tested first: without an end record, `at` may be at the very end of
        // the input, where nothing can be read. Twenty bytes are the end record with no palette.
        if (ended && le32(r + 4) >= 20) {
            const uint32_t size = le32(r + 4);
            const uint32_t entries = le32(r + 8), offset = le32(r + 12);
            // The palette must start after the four fixed fields and stop before the last four
            // bytes, which repeat the record's size. With size 28 and offset 16, two entries of
            // four bytes fit exactly: 16 + 8 = 24.
            if (entries == 0 || (offset >= 16 && inside(offset, uint64_t(entries) * 4, size - 4)))
                eof.assign(reinterpret_cast<const char *>(r), size);
        }
        if (eof.empty()) {
            put32(eof, EMR_EOF);
            put32(eof, 20);
            put32(eof, 0);
            put32(eof, 16);
            put32(eof, 20);
        }
        // The closing size is written again even on a copied record, where it may have disagreed
        // with the size at the start.
        set32(eof, eof.size() - 4, uint32_t(eof.size()));

        std::string header(reinterpret_cast<const char *>(m_d), headerSize);
        // The description and the pixel format only where they are whole.
        const uint32_t nDesc = le32(m_d + 60), offDesc = le32(m_d + 64);
        // The description is 16-bit characters inside the header, past its 88 fixed bytes. When it
        // does not fit, count and offset are both cleared, which says there is none, and the
        // header keeps its length.
        if (nDesc != 0 && !(offDesc >= 88 && inside(offDesc, uint64_t(nDesc) * 2, headerSize))) {
            set32(header, 60, 0);
            set32(header, 64, 0);
        }
        // The pixel format's size and offset, at 88 and 92, exist only in a header of 100 bytes or
        // more. In a shorter one those positions are already past the fixed fields.
        if (headerSize >= 100) {
            const uint32_t cb = le32(m_d + 88), off = le32(m_d + 92);
            if (cb != 0 && !(off >= 88 && inside(off, cb, headerSize))) {
                set32(header, 88, 0);
                set32(header, 92, 0);
            }
        }
        c.records = m_kept + 2; // header and end
        // Total bytes, record count and handle count must describe the rebuilt file, not the one
        // read, so they are set only after body and eof are final. At least one handle is
        // declared, since handle 0 stands for the metafile itself.
        set32(header, 48, uint32_t(header.size() + body.size() + eof.size()));
        set32(header, 52, uint32_t(c.records));
        set16(header, 56, uint16_t(std::max<uint32_t>(m_handles, 1)));
        set32(header, 68, 0); // the palette, if any, is the end record's
        // An end record longer than 20 bytes was copied from the input, so its own entry count is
        // repeated in the header. The built one has no palette and leaves the zero set above.
        if (eof.size() > 20)
            set32(header, 68, le32(reinterpret_cast<const uint8_t *>(eof.data()) + 8));
        c.bytes = header + body + eof;
        return c;
    }

private:
    // The handle a record makes an object under (0 when it makes none).
    static uint32_t createdHandle(const uint8_t *r, uint32_t type, uint32_t size)
    {
        // Types 99 and 122 have no rule in check and are dropped whenever they occur; listing them
        // here gives their handle an empty brush, so that later records can still name it. A
        // record too short to hold a handle yields 0.
        switch (type) {
        case EMR_CREATEPEN: case EMR_CREATEBRUSHINDIRECT: case EMR_CREATEPALETTE:
        case EMR_EXTCREATEFONTINDIRECTW: case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT:
        case EMR_EXTCREATEPEN: case 99: case 122:
            return size >= 12 ? le32(r + 8) : 0;
        default:
            return 0;
        }
    }

    // A handle a record names: a stock object, or one of the table.
    bool handleOk(uint32_t ih) const
    {
        // Tests the range only, not whether a record has made the object. The high bit marks a
        // stock object, which has no place in the table and so is not compared with its size.
        return (ih & 0x80000000u) || ih < m_handles;
    }

    bool keep(const uint8_t *r, uint32_t type, uint32_t size)
    {
        const bool ok = check(r, type, size);
        if (ok)
            ++m_kept;
        return ok;
    }

    // Tries three rules in turn: a fixed least size, the bitmap layout, then a rule for the single
    // kind. In each, the size is tested before a field is read, so the order of the && terms
    // matters. It changes nothing; keep does the counting.
    bool check(const uint8_t *r, uint32_t type, uint32_t size)
    {
        if (const uint32_t fixed = emfFixedSize(type))
            return size >= fixed;
        BitmapFields bf;
        if (bitmapFields(type, &bf)) {
            if (size < bf.fixed)
                return false;
            for (int i = 0; i < bf.count; ++i) {
                const uint32_t offBmi = le32(r + bf.fields[i][0]), cbBmi = le32(r + bf.fields[i][1]);
                const uint32_t offBits = le32(r + bf.fields[i][2]), cbBits = le32(r + bf.fields[i][3]);
                // With no header size there is no bitmap, so the other three fields are not looked
                // at, whatever they hold. For a record with a mask, each of the two bitmaps is
                // judged this way by itself.
                if (cbBmi == 0)
                    continue; // no bitmap: a pattern or a plain fill
                if (!inside(offBmi, cbBmi, size) || !inside(offBits, cbBits, size))
                    return false;
                Dib dib;
                // The header may read no further than cbBmi, and the pixels it calls for must fit
                // in cbBits. A header asking for 16 bytes a row and 10 rows is refused when cbBits
                // is 159.
                if (!dibSizes(r + offBmi, cbBmi, &dib) || dib.pixels > cbBits)
                    return false;
            }
            if (type == EMR_EXTCREATEPEN) {
                // The pen's dash lengths follow its 52 fixed bytes, four bytes each. Their count
                // is apart from the bitmap fields, so the loop above has not covered it.
                const uint32_t entries = le32(r + 48);
                if (!inside(52, uint64_t(entries) * 4, size))
                    return false;
            }
            if (type == EMR_CREATEMONOBRUSH || type == EMR_CREATEDIBPATTERNBRUSHPT || type == EMR_EXTCREATEPEN)
                return createOk(r);
            return true;
        }
        switch (type) {
        case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
            // The points start at 28, after the bounds and the count, at eight bytes each; three
            // points need 28 + 24 = 52 bytes. The 16-bit kinds below take four bytes a point, so
            // the same three need 40.
            return size >= 28 && inside(28, uint64_t(le32(r + 24)) * 8, size);
        case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
        case EMR_POLYLINETO16:
            return size >= 28 && inside(28, uint64_t(le32(r + 24)) * 4, size);
        case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: {
            if (size < 32)
                return false;
            const uint64_t polys = le32(r + 24), points = le32(r + 28);
            const uint64_t pointSize = (type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16) ? 4 : 8;
            if (!inside(32, polys * 4 + points * pointSize, size))
                return false;
            // The counts of the single polygons must add up to the stated total, or a reader
            // following them would run past the points. Two polygons of 3 and 4 points need a
            // total of 7. The size test above also keeps this loop within the record.
            uint64_t sum = 0;
            for (uint64_t i = 0; i < polys; ++i)
                sum += le32(r + 32 + 4 * i);
            return sum == points;
        }
        case EMR_POLYDRAW:
            // Nine bytes a point: eight for the coordinates and one for its type, the types
            // standing in an array after the points. The 16-bit kind has four and one.
            return size >= 28 && inside(28, uint64_t(le32(r + 24)) * 9, size);
        case EMR_POLYDRAW16:
            return size >= 28 && inside(28, uint64_t(le32(r + 24)) * 5, size);
        case EMR_EOF:
            return false;
        case EMR_SELECTOBJECT: case EMR_DELETEOBJECT: case EMR_SELECTPALETTE: case EMR_SETCOLORSPACE:
        case EMR_DELETECOLORSPACE:
            return size >= 12 && handleOk(le32(r + 8));
        case EMR_CREATEPEN:
            return size >= 28 && createOk(r);
        case EMR_CREATEBRUSHINDIRECT:
            return size >= 24 && createOk(r);
        case EMR_EXTCREATEFONTINDIRECTW:
            return size >= 104 && createOk(r);
        case EMR_CREATEPALETTE:
            return size >= 16 && inside(16, uint64_t(le16(r + 14)) * 4, size) && createOk(r);
        case EMR_SETPALETTEENTRIES:
            return size >= 20 && handleOk(le32(r + 8)) && inside(20, uint64_t(le32(r + 16)) * 4, size);
        case EMR_RESIZEPALETTE:
            return size >= 16 && handleOk(le32(r + 8));
        case EMR_GDICOMMENT: {
            if (size < 12)
                return false;
            const uint32_t cb = le32(r + 8);
            if (!inside(12, cb, size))
                return false;
            // A comment shorter than four bytes has no identifier and is kept as it is. The
            // identifiers are compared as little-endian numbers, so 0x2B464D45 is the bytes 45 4D
            // 46 2B in the file.
            if (cb >= 4) {
                const uint32_t id = le32(r + 12);
                if (id == 0x2B464D45u) // "EMF+": its records must be whole
                    return emfPlusWhole(r + 16, cb - 4);
                if (id == 0x43494447u) // "GDIC": groups and other formats, nothing drawn
                    return false;
            }
            return true;
        }
        case EMR_FILLRGN:
            return size >= 32 && handleOk(le32(r + 28)) && regionWhole(r, size, 32, le32(r + 24));
        case EMR_FRAMERGN:
            return size >= 40 && handleOk(le32(r + 28)) && regionWhole(r, size, 40, le32(r + 24));
        case EMR_INVERTRGN: case EMR_PAINTRGN:
            return size >= 28 && regionWhole(r, size, 28, le32(r + 24));
        case EMR_EXTSELECTCLIPRGN: {
            if (size < 16)
                return false;
            const uint32_t cb = le32(r + 8);
            // A size of zero means the record gives no region, which is allowed here though not in
            // the fill and paint kinds. Otherwise the region data starts after the 16 fixed bytes.
            return cb == 0 || regionWhole(r, size, 16, cb);
        }
        case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW:
            return size >= 60 && emrTextWhole(r, size, 36, type == EMR_EXTTEXTOUTW);
        case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: {
            if (size < 40)
                return false;
            const uint64_t n = le32(r + 36);
            // Each string has a 40-byte entry in an array at byte 40. Once the whole array is
            // known to fit, 40 + 40 * i is below the record's 32-bit size, so the cast loses
            // nothing.
            if (!inside(40, n * 40, size))
                return false;
            for (uint64_t i = 0; i < n; ++i)
                if (!emrTextWhole(r, size, uint32_t(40 + 40 * i), type == EMR_POLYTEXTOUTW))
                    return false;
            return true;
        }
        case EMR_SMALLTEXTOUT: {
            if (size < 36)
                return false;
            const uint32_t chars = le32(r + 16), options = le32(r + 20);
            // The text follows the fixed fields directly, or after a 16-byte rectangle unless
            // option 0x100 leaves it out. Option 0x200 means one byte a character. Ten such
            // characters with no rectangle end at byte 46.
            const uint32_t text = (options & 0x100) ? 36 : 52;
            return inside(text, uint64_t(chars) * ((options & 0x200) ? 1 : 2), size);
        }
        case EMR_GRADIENTFILL: {
            if (size < 36)
                return false;
            const uint64_t vertices = le32(r + 24), shapes = le32(r + 28);
            const uint32_t mode = le32(r + 32);
            const uint64_t corners = mode == 2 ? 3 : 2; // triangles, else rectangles
            if (mode > 2 || !inside(36, vertices * 16 + shapes * corners * 4, size))
                return false;
            // The shapes are lists of vertex numbers after the 16-byte vertices, two or three to a
            // shape. Each number must be below the vertex count, since a reader uses it as an
            // index. With four vertices, 3 is the last one allowed.
            const uint8_t *shape = r + 36 + vertices * 16;
            for (uint64_t i = 0; i < shapes * corners; ++i)
                if (le32(shape + 4 * i) >= vertices)
                    return false;
            return true;
        }
        case EMR_SETICMPROFILEA: case EMR_SETICMPROFILEW:
            // The name and the profile data are two lengths added together. The first is widened
            // before the sum, so that two large 32-bit values cannot wrap round to a small one.
            return size >= 20 && inside(20, uint64_t(le32(r + 12)) + le32(r + 16), size);
        case EMR_COLORMATCHTOTARGETW:
            return size >= 24 && inside(24, uint64_t(le32(r + 16)) + le32(r + 20), size);
        default:
            // Escapes, OpenGL records, colour spaces, unknown kinds: not
            // drawn here.
            return false;
        }
    }

    // An object made under a handle of the table (never 0, the metafile's own).
    bool createOk(const uint8_t *r) const
    {
        const uint32_t ih = le32(r + 8);
        return ih != 0 && ih < m_handles;
    }

    const uint8_t *m_d;
    size_t m_n;
    size_t m_max;
    // Size of the handle table as the header gives it, handle 0 included; usable handles run from
    // 1 to m_handles - 1.
    uint32_t m_handles = 0;
    // Records written to body, the empty brushes included, but not the header or the end record;
    // run adds those two.
    size_t m_kept = 0;
};

// ---- WMF ---------------------------------------------------------------------------

// What a WMF record does with the object table.
enum class Objects { None, Creates, Names, NamesTwo };

// minWords is more than a first filter: wmfParamsOk and objectsOk read their leading parameters
// without a size test of their own, so it must cover them. SELECTOBJECT reads one word after the
// three header words, hence 4; FILLREGION reads two, hence 5.
struct WmfRule {
    uint16_t function;
    uint16_t minWords; // header words included
    Objects objects;
};

// Records of fixed parameters, and the least size of the others.
constexpr WmfRule kWmfRules[] = {
    {0x001E, 3, Objects::None},     // SAVEDC
    {0x0035, 3, Objects::None},     // REALIZEPALETTE
    {0x0037, 5, Objects::None},     // SETPALENTRIES
    {0x00F7, 5, Objects::Creates},  // CREATEPALETTE
    {0x0102, 4, Objects::None},     // SETBKMODE
    {0x0103, 4, Objects::None},     // SETMAPMODE
    {0x0104, 4, Objects::None},     // SETROP2
    {0x0105, 3, Objects::None},     // SETRELABS
    {0x0106, 4, Objects::None},     // SETPOLYFILLMODE
    {0x0107, 4, Objects::None},     // SETSTRETCHBLTMODE
    {0x0108, 4, Objects::None},     // SETTEXTCHAREXTRA
    {0x0127, 4, Objects::None},     // RESTOREDC
    {0x012A, 4, Objects::Names},    // INVERTREGION
    {0x012B, 4, Objects::Names},    // PAINTREGION
    {0x012C, 4, Objects::Names},    // SELECTCLIPREGION
    {0x012D, 4, Objects::Names},    // SELECTOBJECT
    {0x012E, 4, Objects::None},     // SETTEXTALIGN
    {0x0139, 4, Objects::None},     // RESIZEPALETTE
    {0x0142, 5, Objects::Creates},  // DIBCREATEPATTERNBRUSH
    {0x014C, 5, Objects::None},     // SETLAYOUT
    {0x01F0, 4, Objects::Names},    // DELETEOBJECT
    {0x0201, 5, Objects::None},     // SETBKCOLOR
    {0x0209, 5, Objects::None},     // SETTEXTCOLOR
    {0x020A, 5, Objects::None},     // SETTEXTJUSTIFICATION
    {0x020B, 5, Objects::None},     // SETWINDOWORG
    {0x020C, 5, Objects::None},     // SETWINDOWEXT
    {0x020D, 5, Objects::None},     // SETVIEWPORTORG
    {0x020E, 5, Objects::None},     // SETVIEWPORTEXT
    {0x020F, 5, Objects::None},     // OFFSETWINDOWORG
    {0x0211, 5, Objects::None},     // OFFSETVIEWPORTORG
    {0x0213, 5, Objects::None},     // LINETO
    {0x0214, 5, Objects::None},     // MOVETO
    {0x0220, 5, Objects::None},     // OFFSETCLIPRGN
    {0x0228, 5, Objects::NamesTwo}, // FILLREGION
    {0x0231, 5, Objects::None},     // SETMAPPERFLAGS
    {0x0234, 4, Objects::Names},    // SELECTPALETTE
    {0x02FA, 8, Objects::Creates},  // CREATEPENINDIRECT
    {0x02FB, 12, Objects::Creates}, // CREATEFONTINDIRECT
    {0x02FC, 7, Objects::Creates},  // CREATEBRUSHINDIRECT
    {0x0324, 4, Objects::None},     // POLYGON
    {0x0325, 4, Objects::None},     // POLYLINE
    {0x0410, 7, Objects::None},     // SCALEWINDOWEXT
    {0x0412, 7, Objects::None},     // SCALEVIEWPORTEXT
    {0x0415, 7, Objects::None},     // EXCLUDECLIPRECT
    {0x0416, 7, Objects::None},     // INTERSECTCLIPRECT
    {0x0418, 7, Objects::None},     // ELLIPSE
    {0x0419, 7, Objects::None},     // FLOODFILL
    {0x041B, 7, Objects::None},     // RECTANGLE
    {0x041F, 7, Objects::None},     // SETPIXEL
    {0x0429, 7, Objects::NamesTwo}, // FRAMEREGION
    {0x0436, 5, Objects::None},     // ANIMATEPALETTE
    {0x0521, 6, Objects::None},     // TEXTOUT
    {0x0538, 4, Objects::None},     // POLYPOLYGON
    {0x0548, 8, Objects::None},     // EXTFLOODFILL
    {0x061C, 9, Objects::None},     // ROUNDRECT
    {0x061D, 9, Objects::None},     // PATBLT
    {0x0626, 5, Objects::None},     // ESCAPE
    {0x06FF, 3, Objects::Creates},  // CREATEREGION
    {0x0817, 11, Objects::None},    // ARC
    {0x081A, 11, Objects::None},    // PIE
    {0x0830, 11, Objects::None},    // CHORD
    {0x0922, 12, Objects::None},    // BITBLT
    {0x0940, 11, Objects::None},    // DIBBITBLT
    {0x0A32, 7, Objects::None},     // EXTTEXTOUT
    {0x0B23, 14, Objects::None},    // STRETCHBLT
    {0x0B41, 13, Objects::None},    // DIBSTRETCHBLT
    {0x0D33, 12, Objects::None},    // SETDIBTODEV
    {0x0F43, 14, Objects::None},    // STRETCHDIB
    {0x01F9, 3, Objects::Creates},  // CREATEPATTERNBRUSH
};

// Null means a function that is not in the table. WmfChecker::run then drops the record and, not
// knowing it to make an object, puts nothing in its place.
const WmfRule *wmfRule(uint16_t function)
{
    for (const WmfRule &r : kWmfRules)
        if (r.function == function)
            return &r;
    return nullptr;
}

// The parameters of a record (after its six header bytes) are whole for
// its kind.
bool wmfParamsOk(uint16_t function, const uint8_t *p, uint64_t n)
{
    // A bitmap record: with a bitmap unless it is exactly the size of the
    // form without one.
    auto dibAt = [&](uint64_t at) {
        if (at > n)
            return false;
        Dib dib;
        // The pixels follow straight after the header and table in a WMF record, so both together
        // are measured against the bytes left from `at`.
        return dibSizes(p + at, size_t(n - at), &dib) && dib.headerAndTable + dib.pixels <= n - at;
    };
    // The high byte of the function number gives the parameter words of the form without a bitmap.
    // For 0x0940 that is 9 words, so 18 bytes; a record of another size must hold a whole bitmap
    // at byte 16.
    const uint64_t withoutBitmap = uint64_t(function >> 8) * 2; // parameter bytes of that form
    switch (function) {
    case 0x0037: case 0x0436: case 0x00F7: // start (or version), count, entries
        return inside(4, uint64_t(le16(p + 2)) * 4, n);
    case 0x0324: case 0x0325:
        return inside(2, uint64_t(le16(p)) * 4, n);
    case 0x0538: {
        const uint64_t polys = le16(p);
        if (!inside(2, polys * 2, n))
            return false;
        uint64_t points = 0;
        for (uint64_t i = 0; i < polys; ++i)
            points += le16(p + 2 + 2 * i);
        // Counts first, then four bytes for each point of all the polygons. Two polygons of 3 and
        // 4 points take 2 + 4 + 28 = 34 parameter bytes.
        return inside(2 + polys * 2, points * 4, n);
    }
    case 0x0521: // count, text (to a whole word), y, x
        // Text of odd length is padded to a whole word, and y and x come after it. Five characters
        // take 6 bytes, so 2 + 6 + 4 = 12 parameter bytes are needed.
        return inside(2, (uint64_t(le16(p)) + 1) / 2 * 2 + 4, n);
    case 0x0A32: { // y, x, count, options, [rectangle], text
        const uint64_t count = le16(p + 4);
        // Either of the two option bits means that an 8-byte rectangle stands before the text and
        // moves it from byte 8 to byte 16.
        const uint64_t rect = (le16(p + 6) & 0x0006) ? 8 : 0;
        return inside(8 + rect, count, n);
    }
    case 0x0626:
        return inside(4, le16(p + 2), n);
    case 0x0142: // style, colour use, then a DIB (a pattern of style 3 holds another bitmap kind)
        return le16(p) != 3 && dibAt(4);
    case 0x0940:
        return n == withoutBitmap || dibAt(16);
    case 0x0B41:
        return n == withoutBitmap || dibAt(20);
    case 0x0D33:
        return dibAt(18);
    case 0x0F43:
        return dibAt(22);
    case 0x0922: case 0x0B23: // device-dependent bitmaps are not read
        return n == withoutBitmap;
    // Both kinds make an object, so refusing them still takes a place in the table: run writes an
    // empty brush for each.
    case 0x06FF: case 0x01F9: // regions and old pattern bitmaps are not read
        return false;
    default:
        return true;
    }
}

// Checks one WMF and builds its replacement. WMF records that make an object do not say which
// place it gets, so the checker has to follow the object table itself, step by step as a player
// fills it. An object serves for one call of run.
class WmfChecker
{
public:
    WmfChecker(const uint8_t *d, size_t n, size_t maxRecords) : m_d(d), m_n(n), m_max(maxRecords) {}

    Checked run()
    {
        Checked c;
        c.kind = Kind::Wmf;
        // kindOf has made sure that the 18-byte header is there after the 22 bytes, if any, so the
        // header fields are read without another test.
        const size_t base = le32(m_d) == PlaceableKey ? 22 : 0;
        const uint8_t *h = m_d + base;
        m_capacity = le16(h + 10);
        // At the start each place the header declares is free; creating records then take them
        // from the lowest up.
        for (uint32_t i = 0; i < m_capacity; ++i)
            m_free.insert(i);
        std::string body;
        // Longest record in words, which the header must state. It starts at 3 because the end
        // record, written whatever else is kept, has that length.
        uint32_t largest = 3;
        size_t at = base + 18;
        bool ended = false;
        while (at < m_n) {
            if (m_n - at < 6) {
                c.cut = true;
                break;
            }
            const uint8_t *r = m_d + at;
            const uint64_t words = le32(r);
            const uint16_t function = le16(r + 4);
            // The size is in 16-bit words and includes the three of the record header. Being 64
            // bits wide, words * 2 cannot wrap, so a size of 0x80000000 words is seen as too large
            // and not as 0.
            if (words < 3 || words * 2 > m_n - at) {
                c.cut = true;
                break;
            }
            if (++c.records > m_max) {
                c.status = Status::TooManyRecords;
                return c;
            }
            if (function == 0) {
                ended = true;
                break;
            }
            const WmfRule *rule = wmfRule(function);
            // objectsOk must come last, as it changes the object table. A creating record that
            // failed an earlier test has taken no place yet, and the branch below takes it once.
            const bool ok = rule && words >= rule->minWords && wmfParamsOk(function, r + 6, words * 2 - 6)
                            && objectsOk(*rule, r);
            if (ok) {
                body.append(reinterpret_cast<const char *>(r), size_t(words * 2));
                largest = std::max(largest, uint32_t(words));
            } else {
                ++c.dropped;
                // An object the records after it name stands as an empty
                // brush, so that they still find theirs where it was.
                if (rule && rule->objects == Objects::Creates) {
                    // If the table can grow no more, the numbers of later objects can no longer be
                    // kept in step, so the whole file is given up instead of the one record.
                    if (!take()) {
                        c.status = Status::Damaged;
                        return c;
                    }
                    // Seven words: two for the size, one for the function, and four for the style,
                    // colour and hatch of the brush.
                    put32(body, 7);
                    put16(body, 0x02FC);
                    put16(body, 1); // BS_NULL
                    put32(body, 0);
                    put16(body, 0);
                    largest = std::max(largest, 7u);
                }
            }
            at += size_t(words * 2);
        }
        if (!ended)
            c.cut = true;
        // The end record is written here in all cases, whether the input had one or was cut short;
        // the input's own is not copied.
        put32(body, 3);
        put16(body, 0);
        std::string out(reinterpret_cast<const char *>(m_d), base);
        // The 18-byte header is written anew, with the type and version brought to values it may
        // have. A placeable header before it is copied unchanged.
        put16(out, le16(h) == 2 ? 2 : 1);
        put16(out, 9);
        put16(out, le16(h + 4) == 0x0100 ? 0x0100 : 0x0300);
        // Length in words of this header and the records, the placeable header not counted. A body
        // of 20 bytes gives (18 + 20) / 2 = 19.
        put32(out, uint32_t((18 + body.size()) / 2));
        // The table's size after all records, which may be more than the input declared. take
        // keeps it within 0xFFFF, so it fits the 16-bit field.
        put16(out, uint16_t(m_capacity));
        put32(out, largest);
        put16(out, 0);
        c.records = m_kept + 1;
        c.bytes = out + body;
        return c;
    }

private:
    // The lowest free place of the object table, which grows when full.
    bool take()
    {
        // The set is ordered, so its first element is the lowest free place. With places 0 to 2 in
        // use and 1 deleted, the next object goes to 1, and the one after that makes the table
        // grow to a place 3.
        if (m_free.empty()) {
            if (m_capacity >= 0xFFFF)
                return false;
            m_free.insert(m_capacity++);
        }
        m_free.erase(m_free.begin());
        return true;
    }

    bool named(uint16_t index) const { return index < m_capacity; }

    // Applies the record's effect on the table and counts it as kept when its object numbers fit.
    // It is to be called once for each record, in file order, or the places would no longer match
    // those a player gives.
    bool objectsOk(const WmfRule &rule, const uint8_t *r)
    {
        switch (rule.objects) {
        case Objects::Creates:
            if (!take())
                return false;
            break;
        case Objects::Names:
            // The range is tested before the place is freed, so that no number beyond the table
            // enters the free set. Freeing a place that is already free changes nothing, as a set
            // holds each number once.
            if (!named(le16(r + 6)))
                return false;
            if (rule.function == 0x01F0) // DELETEOBJECT frees its place
                m_free.insert(le16(r + 6));
            break;
        case Objects::NamesTwo:
            if (!named(le16(r + 6)) || !named(le16(r + 8)))
                return false;
            break;
        case Objects::None:
            break;
        }
        ++m_kept;
        return true;
    }

    const uint8_t *m_d;
    size_t m_n;
    size_t m_max;
    uint32_t m_capacity = 0;
    // Places of the table that hold no object, each below m_capacity.
    std::set<uint32_t> m_free;
    size_t m_kept = 0;
};

} // namespace

// The texts are string literals, so the pointer stays valid and the caller frees nothing. A value
// outside the enumeration gives an empty string rather than null, which can still be printed.
const char *statusText(Status status)
{
    switch (status) {
    case Status::Ok: return "drawn";
    case Status::Usage: return "usage: mf2png [--max-records N] [--max-memory MB] < METAFILE > PNG";
    case Status::NotMetafile: return "not a Windows metafile";
    case Status::Damaged: return "the metafile's records cannot be read";
    case Status::TooManyRecords: return "too many records";
    case Status::TooLarge: return "the picture is larger than one is drawn";
    case Status::NothingDrawn: return "nothing to draw";
    case Status::TooComplex: return "the drawing is larger than one is drawn";
    case Status::OutOfMemory: return "out of the memory allowed";
    case Status::WriteFailed: return "the picture cannot be written";
    case Status::TooLong: return "the file is larger than a picture is read from";
    }
    return "";
}

// Looks only at the header, and its size tests are what the checkers rely on: 88 bytes for an EMF,
// 18 after any placeable header for a WMF. Loosening them would let run read past the end. Short
// or empty input gives Kind::None.
Kind kindOf(const uint8_t *data, size_t size)
{
    if (size >= 88 && le32(data) == 1 && std::memcmp(data + 40, " EMF", 4) == 0)
        return Kind::Emf;
    const size_t at = size >= 4 && le32(data) == PlaceableKey ? 22 : 0;
    if (size >= at + 18 && (le16(data + at) == 1 || le16(data + at) == 2) && le16(data + at + 2) == 9)
        return Kind::Wmf;
    return Kind::None;
}

// The size limit comes first, before a byte is looked at. On success the result's bytes are a
// rebuilt metafile of its own, so the caller may let go of data afterwards; on failure status
// tells why and bytes is not filled.
Checked check(const uint8_t *data, size_t size, size_t maxRecords)
{
    Checked c;
    if (size > kMaxBytes) {
        c.status = Status::TooLong;
        return c;
    }
    switch (kindOf(data, size)) {
    case Kind::Emf:
        return EmfChecker(data, size, maxRecords).run();
    case Kind::Wmf:
        return WmfChecker(data, size, maxRecords).run();
    case Kind::None:
        break;
    }
    c.status = Status::NotMetafile;
    return c;
}

// With bits null the pixels must follow the header and table within avail. Otherwise they are in a
// buffer of their own, *bits bytes long, and avail covers the header and table alone.
bool dibIsWhole(const uint8_t *dib, size_t avail, const size_t *bits)
{
    Dib d;
    if (!dibSizes(dib, avail, &d))
        return false;
    return bits ? d.pixels <= *bits : d.headerAndTable + d.pixels <= avail;
}

} // namespace mf
