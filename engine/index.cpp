// Compound index files: one paged B+tree per tag.
//
// File layout (all pages kPageSize bytes):
//   pages 0, 1  two copies of the header, written alternately: magic, version,
//             generation, state (clean / in use), page count, free-list head,
//             encryption flag, file id and key verifier, table stamp, key
//             order (collation::kVersion), tag directory (name,
//             expression, key length, root, height, entry count, stale flag),
//             CRC-32 of the page. Header generation g lives in page g % 2; the
//             valid copy with the higher generation is the file's header.
//   page n>1  leaf, internal or free page of kBody bytes: type, entry count,
//             next/prev page, CRC-32, then the entries. In a plain file the
//             rest of the page is zero; in an encrypted one (the index of an
//             encrypted table) the page on disk is nonce | tag | ciphertext
//             of the body, sealed with the page number and file id, so the
//             file holds no key in plain text.
// An entry is the key (keyLength bytes) followed by the record number in
// big-endian order, so two entries compare with one memcmp. Internal pages
// hold child 0 and its entry count, then (separator entry, child, count)
// triples; every entry under child i+1 is >= separator i and every entry under
// child i is below it. Entry counts per child give positions in O(log n).
//
// Rules the file keeps, so that a crash or a power cut at any moment leaves
// a header that is either clean and true or says "in use":
//   1. A header is never written over the newest one: it goes into the other
//      copy, so a write torn by a power cut spoils only itself and open()
//      takes the copy before it (valid by its CRC).
//   2. Before the first page of a change is written, a header saying "in
//      use" is written and synced (beginChange). Pages are changed in place,
//      so from then on the trees on disk are not trusted until a clean header
//      follows; an "in use" file is opened with its tag list and no trees.
//   3. A clean header is written only after every page it points at has been
//      written and synced (flush, also when not asked to be durable), and a
//      durable flush syncs the clean header before it returns. So the copy
//      before a clean header is always the "in use" one of its change (or a
//      clean one with the same trees), and a torn clean header falls back to
//      "in use": rebuilt, never trusted wrongly.
//   4. A new tag is written into the "in use" header (stale) before its tree
//      is built, so a crash while it is built leaves it to be rebuilt rather
//      than forgotten.
//      A file made aside (create(..., aside): a pack's new index under its
//      temporary name) keeps rules 2 to 4 only at its durable flush, since
//      nothing opens it before: a crash leaves a leftover that is removed.
//   5. restart() syncs its emptied header before it cuts the file: the file
//      holds the old trees or the tag list, never neither.
//   6. A damaged page, once found, marks the file "in use" (damaged()) and
//      keeps it so until restart(): the next open rebuilds it.
//   7. Reading never trusts the file to be a tree: a page is checked as a
//      node of its level the first time it is read (type, entry count, keys
//      strictly ascending, children inside the file), a step from one leaf
//      to the next must keep the order of the walk, and a chain of empty
//      leaves ends within the page count. So a loop, keys out of order or a
//      page out of the file is named damage (IndexError, damaged()) at once,
//      and no walk visits more entries than the file holds. A key count
//      beyond what the file's pages can hold is taken as a file stopped
//      while being written (trees dropped, tags kept).
// The header also records the table state the trees were built for (the
// stamp the table keeps in its own header); the table compares the two at
// open and rebuilds an index built for another state. It records the key
// order too (collation::kVersion: the table makes its keys with
// engine/collation); a file of another order is opened with its tags and
// no trees, and rebuilt.
// An index opened read-only that needs a rebuild keeps its tag list and moves
// to a private temporary file (unlinked at once, in TMPDIR, sealed with the
// table's key when encrypted), where the table rebuilds the trees; the file of
// the table's folder is never written.
#include "engine/index.h"

#include "engine/collation.h"
#include "engine/crypto.h"
#include "engine/fileio.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace engine {

namespace {

constexpr uint32_t kPageSize = 8192;
constexpr uint32_t kBody = kPageSize - uint32_t(crypto::kSealOverhead);  // usable bytes of a data page
constexpr char kMagic[8] = {'O', 'R', 'D', 'L', 'I', 'D', 'X', '\x1a'};
constexpr uint32_t kVersion = 2;
constexpr uint32_t kStateClean = 0;
constexpr uint32_t kStateInUse = 1;
constexpr uint32_t kFirstDataPage = 2;  // pages 0 and 1 are the header copies

// Header offsets.
constexpr size_t kHdrVersion = 8, kHdrPageSize = 12, kHdrState = 16, kHdrPageCount = 20, kHdrFreeHead = 24,
                 kHdrTagCount = 28, kHdrFlags = 32, kHdrFileId = 36, kHdrVerifier = 52, kHdrGeneration = 96,
                 kHdrStamp = 104, kHdrKeyOrder = 116, kHdrTags = 128, kTagEntrySize = 256, kHdrCrc = kPageSize - 4;
constexpr uint32_t kFlagEncrypted = 1;
constexpr size_t kFileIdBytes = 16;
static_assert(kHdrVerifier + crypto::kVerifierBytes <= kHdrGeneration && kHdrGeneration + 8 <= kHdrStamp
              && kHdrStamp + sizeof(IndexFile::TableStamp) <= kHdrKeyOrder && kHdrKeyOrder + 4 <= kHdrTags);
// Tag directory entry offsets.
constexpr size_t kTagName = 0, kTagExpr = 32, kTagKeyLen = 232, kTagHeight = 234, kTagRoot = 236, kTagCount = 240,
                 kTagFlags = 248;
static_assert(kHdrTags + IndexFile::kMaxTags * kTagEntrySize <= kHdrCrc);
static_assert(kTagExpr + IndexFile::kMaxExpressionLength <= kTagKeyLen);

// Page offsets.
constexpr uint8_t kLeaf = 1, kInternal = 2, kFree = 3;
constexpr size_t kPgType = 0, kPgCount = 2, kPgNext = 4, kPgPrev = 8, kPgCrc = 12, kPgData = 16;

constexpr size_t kCacheLimitPages = 4096;  // 32 MiB of cached pages

// CRC-32 (the reflected 0xEDB88320 polynomial) eight bytes at a step: table
// k gives the CRC of a byte followed by k zero bytes. Every page written or
// read goes through it, so a page build is not held up by its checksums.
uint32_t crcTable[8][256];
const bool crcReady = [] {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int t = 1; t < 8; ++t)
            crcTable[t][i] = crcTable[0][crcTable[t - 1][i] & 0xFF] ^ (crcTable[t - 1][i] >> 8);
    return true;
}();

uint32_t crc32Table(const uint8_t *p, size_t n, uint32_t c)
{
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t lo = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        c = crcTable[7][lo & 0xFF] ^ crcTable[6][(lo >> 8) & 0xFF] ^ crcTable[5][(lo >> 16) & 0xFF] ^
            crcTable[4][lo >> 24] ^ crcTable[3][p[4]] ^ crcTable[2][p[5]] ^ crcTable[1][p[6]] ^ crcTable[0][p[7]];
    }
    for (; n > 0; --n, ++p)
        c = crcTable[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)
// The same CRC sixteen bytes at a step with carry-less multiplication, where
// the processor has it: the message's polynomial keeps its remainder when a
// block b followed by d bits is replaced by (b x^d mod P), so blocks are
// folded onto the ones d bits on (four kept apart, d = 512, then onto each
// other, d = 128) and the last block and the rest go through the table. A
// 64-bit half of a block is multiplied by a constant x^n mod P; operands are
// bit-reflected (the coefficient of x^k at bit 63 - k), and a product of two
// is one degree short, which the constants make up.
uint64_t reflectedPower(unsigned n)
{
    uint32_t r = 1;  // x^n mod P, the coefficient of x^k at bit k
    for (unsigned i = 0; i < n; ++i)
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    uint64_t k = 0;
    for (int d = 0; d < 32; ++d)
        if (r >> d & 1)
            k |= uint64_t(1) << (63 - d);
    return k;
}

struct FoldConstants {
    uint64_t lo128, hi128, lo512, hi512;  // the low half moves d + 64 bits, the high half d
};
const FoldConstants fold{reflectedPower(128 + 63), reflectedPower(128 - 1), reflectedPower(512 + 63),
                         reflectedPower(512 - 1)};

__attribute__((target("pclmul"))) inline __m128i foldOnto(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul"))) uint32_t crc32Folded(const uint8_t *p, size_t n, uint32_t c)
{
    auto load = [](const uint8_t *q) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q)); };
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(c)));  // the state enters with the first bytes
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    n -= 64;
    const __m128i k512 = _mm_set_epi64x(int64_t(fold.hi512), int64_t(fold.lo512));
    for (; n >= 64; p += 64, n -= 64) {
        x0 = foldOnto(x0, k512, load(p));
        x1 = foldOnto(x1, k512, load(p + 16));
        x2 = foldOnto(x2, k512, load(p + 32));
        x3 = foldOnto(x3, k512, load(p + 48));
    }
    const __m128i k128 = _mm_set_epi64x(int64_t(fold.hi128), int64_t(fold.lo128));
    x3 = foldOnto(foldOnto(foldOnto(x0, k128, x1), k128, x2), k128, x3);
    for (; n >= 16; p += 16, n -= 16)
        x3 = foldOnto(x3, k128, load(p));
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(last), x3);
    return crc32Table(p, n, crc32Table(last, 16, 0));
}

// Used only where it gives the table's results, checked once on lengths
// that take every step of the fold (none, one and two rounds of 64 bytes,
// up to three of 16, every rest).
const bool foldOk = [] {
    if (!__builtin_cpu_supports("pclmul"))
        return false;
    uint8_t probe[208];
    uint32_t v = 12345;
    for (uint8_t &b : probe)
        b = uint8_t((v = v * 1103515245u + 12345u) >> 23);
    for (size_t n = 64; n + 8 <= sizeof probe; ++n)
        for (uint32_t c : {0u, 0xFFFFFFFFu, v})
            if (crc32Folded(probe + n % 8, n, c) != crc32Table(probe + n % 8, n, c))
                return false;
    return true;
}();
#endif

uint32_t crc32(const uint8_t *p, size_t n, uint32_t c = 0xFFFFFFFFu)
{
#if defined(__x86_64__)
    if (n >= 64 && foldOk)
        return crc32Folded(p, n, c);
#endif
    return crc32Table(p, n, c);
}

// CRC of size bytes with the CRC field (at crcAt) taken as zero.
uint32_t pageCrc(const uint8_t *p, size_t crcAt, size_t size)
{
    static const uint8_t zero[4] = {0, 0, 0, 0};
    uint32_t c = crc32(p, crcAt);
    c = crc32(zero, 4, c);
    return ~crc32(p + crcAt + 4, size - crcAt - 4, c);
}

uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t *p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }
void put16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void put32(uint8_t *p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void put64(uint8_t *p, uint64_t v) { put32(p, uint32_t(v)); put32(p + 4, uint32_t(v >> 32)); }
uint32_t getBE32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void putBE32(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

std::string errnoText(const std::string &what, const std::string &path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

struct Page {
    uint8_t data[kPageSize];
    bool dirty = false;
    bool used = false;  // referenced since the last eviction sweep
    uint32_t checkedFor = 0;  // entry size its layout was checked for since it was read (0: not yet)
    uint8_t type() const { return data[kPgType]; }
    uint16_t count() const { return get16(data + kPgCount); }
    void setCount(uint16_t n) { put16(data + kPgCount, n); }
    uint32_t next() const { return get32(data + kPgNext); }
    uint32_t prev() const { return get32(data + kPgPrev); }
    void setNext(uint32_t v) { put32(data + kPgNext, v); }
    void setPrev(uint32_t v) { put32(data + kPgPrev, v); }
};

struct Tag {
    IndexTagInfo info;
    uint32_t root = 0;
    uint16_t height = 0;  // 0: empty, 1: the root is a leaf
    uint64_t count = 0;
    bool stale = false;
    size_t entrySize() const { return size_t(info.keyLength) + 4; }
    size_t leafCapacity() const { return (kBody - kPgData) / entrySize(); }
    size_t internalCapacity() const { return (kBody - kPgData - 8) / (entrySize() + 8); }
};

// Internal page accessors for a given entry size.
struct Node {
    uint8_t *d;
    size_t e;
    uint8_t *slot(size_t i) const { return d + kPgData + 8 + i * (e + 8); }  // separator i
    uint32_t child(size_t i) const { return i == 0 ? get32(d + kPgData) : get32(slot(i - 1) + e); }
    uint32_t childCount(size_t i) const { return i == 0 ? get32(d + kPgData + 4) : get32(slot(i - 1) + e + 4); }
    void setChild(size_t i, uint32_t v) { i == 0 ? put32(d + kPgData, v) : put32(slot(i - 1) + e, v); }
    void setChildCount(size_t i, uint32_t v) { i == 0 ? put32(d + kPgData + 4, v) : put32(slot(i - 1) + e + 4, v); }
    const uint8_t *sep(size_t i) const { return slot(i); }
};

}  // namespace

struct IndexFile::Impl {
    std::string path;
    io::RawFile file;
    bool readOnly = false;
    bool scratch = false;      // read-only file rebuilt in a private temporary file (file)
    bool aside = false;        // a new file under a temporary name until its durable flush (create)
    bool inUseOnDisk = false;  // the newest header on disk says "in use"
    bool headerChanged = false;
    bool synced = true;
    bool broken = false;       // a damaged page was found: never marked clean again
    uint64_t generation = 0;   // of the newest header written (or read)
    uint32_t pageCount = kFirstDataPage;
    uint32_t freeHead = 0;
    std::vector<Tag> tags;
    std::vector<IndexTagInfo> infos;
    std::unique_ptr<crypto::Key> key;  // set for an encrypted file
    uint8_t fileId[kFileIdBytes] = {};
    IndexFile::TableStamp stamp{};  // the state of the table the trees were built for
    std::unordered_map<uint32_t, std::unique_ptr<Page>> cache;
    uint64_t version = 1;

    // ---- raw I/O ----
    void readAt(uint8_t *buf, size_t n, uint64_t off) const
    {
        const ssize_t r = file.readAt(buf, n, off);
        if (r < 0)
            throw IndexError(errnoText("cannot read index", path));
        if (size_t(r) < n)
            throw IndexError("index file " + path + " is truncated");
    }
    void writeAt(const uint8_t *buf, size_t n, uint64_t off)
    {
        if (!file.writeAt(buf, n, off))
            throw IndexError(errnoText("cannot write index", path));
        synced = false;
    }
    void sync()
    {
        if (scratch) {
            synced = true;  // nobody reads it after a crash
            return;
        }
        if (!file.syncData())
            throw IndexError(errnoText("cannot sync index", path));
        synced = true;
    }

    // ---- header ----
    void encodeHeader(uint8_t *h, uint32_t state) const
    {
        std::memset(h, 0, kPageSize);
        std::memcpy(h, kMagic, 8);
        put32(h + kHdrVersion, kVersion);
        put32(h + kHdrPageSize, kPageSize);
        put32(h + kHdrState, state);
        put32(h + kHdrPageCount, pageCount);
        put32(h + kHdrFreeHead, freeHead);
        put32(h + kHdrTagCount, uint32_t(tags.size()));
        put32(h + kHdrFlags, key ? kFlagEncrypted : 0u);
        put64(h + kHdrGeneration, generation);
        std::memcpy(h + kHdrFileId, fileId, kFileIdBytes);
        std::memcpy(h + kHdrStamp, stamp.data(), stamp.size());
        put32(h + kHdrKeyOrder, collation::kVersion);
        if (key) {
            const crypto::Verifier v = crypto::makeVerifier(*key);
            std::memcpy(h + kHdrVerifier, v.data(), v.size());
        }
        for (size_t i = 0; i < tags.size(); ++i) {
            uint8_t *t = h + kHdrTags + i * kTagEntrySize;
            const Tag &tag = tags[i];
            std::memcpy(t + kTagName, tag.info.name.data(), tag.info.name.size());
            std::memcpy(t + kTagExpr, tag.info.expression.data(), tag.info.expression.size());
            put16(t + kTagKeyLen, tag.info.keyLength);
            put16(t + kTagHeight, tag.height);
            put32(t + kTagRoot, tag.root);
            put64(t + kTagCount, tag.count);
            put32(t + kTagFlags, tag.stale ? 1u : 0u);
        }
        put32(h + kHdrCrc, pageCrc(h, kHdrCrc, kPageSize));
    }
    // Into the copy that does not hold the newest header (rule 1).
    void writeHeader(uint32_t state)
    {
        std::vector<uint8_t> h(kPageSize);
        ++generation;
        encodeHeader(h.data(), state);
        writeAt(h.data(), kPageSize, (generation % 2) * kPageSize);
        inUseOnDisk = state == kStateInUse;
        headerChanged = false;
    }
    // A header page of ours, whole (its CRC holds); gives its generation.
    static bool headerIntact(const uint8_t *h, uint64_t &gen)
    {
        if (std::memcmp(h, kMagic, 8) != 0 || get32(h + kHdrVersion) != kVersion
            || get32(h + kHdrPageSize) != kPageSize || get32(h + kHdrCrc) != pageCrc(h, kHdrCrc, kPageSize))
            return false;
        gen = get64(h + kHdrGeneration);
        return true;
    }
    // False when the page is not a header of ours.
    bool decodeHeader(const uint8_t *h, uint32_t &state)
    {
        if (!headerIntact(h, generation))
            return false;
        state = get32(h + kHdrState);
        if (get32(h + kHdrFlags) & ~kFlagEncrypted)
            return false;
        std::memcpy(fileId, h + kHdrFileId, kFileIdBytes);
        std::memcpy(stamp.data(), h + kHdrStamp, stamp.size());
        pageCount = get32(h + kHdrPageCount);
        freeHead = get32(h + kHdrFreeHead);
        const uint32_t n = get32(h + kHdrTagCount);
        if ((state != kStateClean && state != kStateInUse) || pageCount < kFirstDataPage || freeHead >= pageCount
            || (freeHead != 0 && freeHead < kFirstDataPage) || n > kMaxTags)
            return false;
        tags.clear();
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t *t = h + kHdrTags + i * kTagEntrySize;
            Tag tag;
            tag.info.name.assign(reinterpret_cast<const char *>(t + kTagName),
                                 strnlen(reinterpret_cast<const char *>(t + kTagName), kMaxTagNameLength));
            tag.info.expression.assign(reinterpret_cast<const char *>(t + kTagExpr),
                                       strnlen(reinterpret_cast<const char *>(t + kTagExpr), kMaxExpressionLength));
            tag.info.keyLength = get16(t + kTagKeyLen);
            tag.height = get16(t + kTagHeight);
            tag.root = get32(t + kTagRoot);
            tag.count = get64(t + kTagCount);
            tag.stale = get32(t + kTagFlags) & 1;
            if (tag.info.keyLength == 0 || tag.info.keyLength > kMaxKeyLength || tag.root >= pageCount
                || (tag.root != 0 && tag.root < kFirstDataPage) || (tag.root == 0) != (tag.height == 0)
                || (tag.root == 0 && tag.count != 0) || tag.height > 64)
                return false;
            tags.push_back(std::move(tag));
        }
        refreshInfos();
        return true;
    }
    void refreshInfos()
    {
        infos.clear();
        for (const Tag &t : tags)
            infos.push_back(t.info);
    }

    // ---- changes ----
    void beginChange()
    {
        if (readOnly && !scratch)
            throw IndexError("index " + path + " is open read-only");
        trimCache();
        if (!inUseOnDisk && !aside) {
            // Before any page of this change can reach the disk.
            writeHeader(kStateInUse);
            sync();
        }
        headerChanged = true;
        ++version;
    }

    // A damaged page: the file must be rebuilt. It is marked "in use" on disk
    // at once and never marked clean again, so the next open rebuilds it
    // (keeping its tags) instead of meeting the same damage.
    IndexError damaged(const char *what)
    {
        broken = true;
        if (!readOnly && !inUseOnDisk) {
            try {
                writeHeader(kStateInUse);
                sync();
            } catch (const IndexError &) {
            }
        }
        return IndexError("index " + path + " is damaged (" + what + ")");
    }

    // ---- page cache ----
    Page &page(uint32_t no)
    {
        auto it = cache.find(no);
        if (it != cache.end()) {
            it->second->used = true;
            return *it->second;
        }
        if (no < kFirstDataPage || no >= pageCount)
            throw damaged("page number out of range");
        auto p = std::make_unique<Page>();
        readAt(p->data, kPageSize, uint64_t(no) * kPageSize);
        if (key) {
            uint8_t sealed[crypto::kSealOverhead];
            std::memcpy(sealed, p->data, sizeof sealed);
            std::memmove(p->data, p->data + sizeof sealed, kBody);
            if (!crypto::openWith(*key, pageAd(no), p->data, kBody, sealed, sealed + crypto::kNonceBytes))
                throw damaged("page fails authentication");
            std::memset(p->data + kBody, 0, kPageSize - kBody);
        }
        const uint8_t type = p->type();
        if (get32(p->data + kPgCrc) != pageCrc(p->data, kPgCrc, kBody) || (type != kLeaf && type != kInternal && type != kFree))
            throw damaged("bad page");
        p->used = true;
        Page &ref = *p;
        cache.emplace(no, std::move(p));
        return ref;
    }
    // A page as a node of tag: of the type its place in the tree asks for,
    // no more entries than the page holds, its keys strictly ascending and
    // its children inside the file. Checked once per read from disk, so a
    // walk over a damaged file stops at the damage instead of going round
    // a loop or out of the file.
    Page &node(uint32_t no, const Tag &tag, uint8_t type)
    {
        Page &p = page(no);
        const size_t e = tag.entrySize();
        if (p.type() != type)
            throw damaged("tree shape");
        if (p.checkedFor == e)
            return p;
        const size_t n = p.count();
        if (type == kLeaf) {
            if (n > tag.leafCapacity())
                throw damaged("tree shape");
            const uint8_t *at = p.data + kPgData;
            for (size_t i = 1; i < n; ++i)
                if (std::memcmp(at + (i - 1) * e, at + i * e, e) >= 0)
                    throw damaged("keys out of order");
        } else {
            if (n > tag.internalCapacity())
                throw damaged("tree shape");
            Node node{p.data, e};
            for (size_t i = 0; i <= n; ++i) {
                const uint32_t c = node.child(i);
                if (c < kFirstDataPage || c >= pageCount || c == no)
                    throw damaged("page out of the file");
            }
            for (size_t i = 1; i < n; ++i)
                if (std::memcmp(node.sep(i - 1), node.sep(i), e) >= 0)
                    throw damaged("keys out of order");
        }
        p.checkedFor = uint32_t(e);
        return p;
    }
    Page &dirty(uint32_t no)
    {
        Page &p = page(no);
        p.dirty = true;
        return p;
    }
    // Additional data of a sealed page: it opens only at its own place in its own file.
    std::string pageAd(uint32_t no) const
    {
        std::string ad(1 + kFileIdBytes + 4, 'I');
        std::memcpy(ad.data() + 1, fileId, kFileIdBytes);
        put32(reinterpret_cast<uint8_t *>(ad.data()) + 1 + kFileIdBytes, no);
        return ad;
    }
    // The page as it goes to disk.
    void encode(uint32_t no, Page &p, uint8_t *out) const
    {
        put32(p.data + kPgCrc, pageCrc(p.data, kPgCrc, kBody));
        if (!key) {
            std::memcpy(out, p.data, kBody);
            std::memset(out + kBody, 0, kPageSize - kBody);
            return;
        }
        std::memcpy(out + crypto::kSealOverhead, p.data, kBody);
        crypto::sealWith(*key, pageAd(no), out + crypto::kSealOverhead, kBody, out, out + crypto::kNonceBytes);
    }
    void writePage(uint32_t no, Page &p)
    {
        uint8_t out[kPageSize];
        encode(no, p, out);
        writeAt(out, kPageSize, uint64_t(no) * kPageSize);
        p.dirty = false;
    }
    // Called only between operations, when no page reference is held.
    void trimCache()
    {
        if (cache.size() <= kCacheLimitPages)
            return;
        for (int sweep = 0; sweep < 2 && cache.size() > kCacheLimitPages / 2; ++sweep) {
            for (auto it = cache.begin(); it != cache.end() && cache.size() > kCacheLimitPages / 2;) {
                Page &p = *it->second;
                if (p.used) {
                    p.used = false;
                    ++it;
                    continue;
                }
                if (p.dirty)
                    writePage(it->first, p);  // the header already says "in use"
                it = cache.erase(it);
            }
        }
    }
    uint32_t allocPage(uint8_t type)
    {
        uint32_t no;
        if (freeHead != 0) {
            no = freeHead;
            Page &f = page(no);
            if (f.type() != kFree)
                throw damaged("free list");
            freeHead = f.next();
        } else {
            if (pageCount == UINT32_MAX)
                throw IndexError("index " + path + " is full");
            no = pageCount++;
            cache.emplace(no, std::make_unique<Page>());
        }
        Page &p = *cache.at(no);
        std::memset(p.data, 0, kPageSize);
        p.data[kPgType] = type;
        p.dirty = true;
        p.used = true;
        p.checkedFor = 0;
        return no;
    }
    void freePage(uint32_t no)
    {
        Page &p = dirty(no);
        std::memset(p.data, 0, kPageSize);
        p.data[kPgType] = kFree;
        p.checkedFor = 0;
        p.setNext(freeHead);
        freeHead = no;
    }
    // Each page is checked before it is freed, an internal page as a node of
    // its level (its children inside the file), a leaf for its type only (its
    // keys go with it), so a page met twice (freed already) is named damage,
    // never freed again.
    void freeTree(const Tag &tag, uint32_t no, uint16_t height)
    {
        if (no == 0)
            return;
        if (height > 1) {
            std::vector<uint32_t> children;
            {
                Page &p = node(no, tag, kInternal);
                Node n{p.data, tag.entrySize()};
                for (size_t i = 0; i <= p.count(); ++i)
                    children.push_back(n.child(i));
            }
            for (uint32_t c : children)
                freeTree(tag, c, uint16_t(height - 1));
        } else if (page(no).type() != kLeaf) {
            throw damaged("tree shape");
        }
        freePage(no);
    }

    void flush(bool durable)
    {
        if (!file.isOpen() || readOnly || broken)
            return;
        if (inUseOnDisk || headerChanged) {
            std::vector<uint32_t> order;
            for (auto &[no, p] : cache)
                if (p->dirty)
                    order.push_back(no);
            std::sort(order.begin(), order.end());
            for (uint32_t no : order)
                writePage(no, *cache.at(no));
            if (uint64_t(pageCount) * kPageSize > 0) {
                const std::optional<uint64_t> size = file.regularSize();
                if (size && *size > uint64_t(pageCount) * kPageSize)
                    if (!file.truncate(uint64_t(pageCount) * kPageSize))
                        throw IndexError(errnoText("cannot truncate index", path));
            }
            // Rule 3: the pages are on disk before the clean header that
            // points at them, durable or not; only the header's own sync
            // is left out when the caller does not need durability. A file
            // set aside is read by nobody before its durable flush: pages
            // and header are synced together.
            if (!aside)
                sync();
            writeHeader(kStateClean);
        }
        if (durable && !synced)
            sync();
    }

    // Moves a read-only file to a private temporary file, where its trees can
    // be rebuilt without writing the file of the table's folder. The tag list
    // and the seal stay; the pages are copied when keepPages (the trees of
    // the tags that are not stale stay usable), else the caller has dropped
    // the trees.
    void toScratch(bool keepPages)
    {
        const char *dir = std::getenv("TMPDIR");
        std::string where = dir && *dir ? dir : "/tmp";
        io::RawFile t;
        if (!t.createUnnamed(where))
            throw IndexError(errnoText("cannot make a temporary index for", path));
        file.swap(t);  // t now holds the file of the table's folder
        try {
            std::vector<uint8_t> buf(size_t(64) * kPageSize);
            for (uint64_t off = uint64_t(kFirstDataPage) * kPageSize, end = uint64_t(pageCount) * kPageSize;
                 keepPages && off < end;) {
                const size_t n = size_t(std::min<uint64_t>(buf.size(), end - off));
                const ssize_t r = t.readAt(buf.data(), n, off);
                if (r <= 0)
                    throw IndexError(errnoText("cannot read index", path));
                writeAt(buf.data(), size_t(r), off);
                off += uint64_t(r);
            }
        } catch (...) {
            file.swap(t);
            throw;
        }
        scratch = true;
        inUseOnDisk = true;  // no header is ever written to it
    }

    // Drops every tree and page, keeping the tag list (all stale), sealed with
    // newKey from now on (plain without one). The header goes to disk before
    // the pages are cut off, so a crash leaves the old file or the emptied one.
    void restart(const crypto::Key *newKey)
    {
        std::unique_ptr<crypto::Key> k = newKey ? std::make_unique<crypto::Key>(*newKey) : nullptr;
        key = std::move(k);
        if (key)
            crypto::randomBytes(fileId, kFileIdBytes);
        else
            std::memset(fileId, 0, kFileIdBytes);
        for (Tag &t : tags) {
            t.root = 0;
            t.height = 0;
            t.count = 0;
            t.stale = true;
        }
        cache.clear();
        pageCount = kFirstDataPage;
        freeHead = 0;
        broken = false;
        ++version;
        if (readOnly) {
            if (!scratch)
                toScratch(false);
            return;
        }
        writeHeader(kStateClean);  // the stale flags say what is still missing
        sync();
        if (!file.truncate(uint64_t(kFirstDataPage) * kPageSize))
            throw IndexError(errnoText("cannot truncate index", path));
    }

    // ---- searching ----
    struct PathStep {
        uint32_t page;
        size_t child;
    };

    // Descends to the leaf that holds the first entry not below the target
    // (cmp(entry) < 0 means the entry is below it, 0 equal). Returns the leaf
    // and the slot (which may be the leaf's count: the answer then is the
    // first entry of the next leaf). path receives the internal steps.
    template <class Cmp>
    std::pair<uint32_t, size_t> descend(const Tag &tag, Cmp cmp, std::vector<PathStep> *path)
    {
        const size_t e = tag.entrySize();
        uint32_t no = tag.root;
        for (uint16_t level = tag.height; level > 1; --level) {
            Page &p = node(no, tag, kInternal);
            Node node{p.data, e};
            size_t lo = 0, hi = p.count();
            while (lo < hi) {  // number of separators <= target
                size_t mid = (lo + hi) / 2;
                if (cmp(node.sep(mid)) <= 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (path)
                path->push_back({no, lo});
            no = node.child(lo);
        }
        Page &leaf = node(no, tag, kLeaf);
        size_t lo = 0, hi = leaf.count();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (cmp(leaf.data + kPgData + mid * e) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return {no, lo};
    }
    const std::string &path_() const { return path; }

    // ---- insert ----
    void insertEntry(Tag &tag, const uint8_t *entry)
    {
        const size_t e = tag.entrySize();
        if (tag.root == 0) {
            tag.root = allocPage(kLeaf);
            tag.height = 1;
        }
        std::vector<PathStep> path;
        auto cmp = [&](const uint8_t *x) { return std::memcmp(x, entry, e); };
        auto [leafNo, slot] = descend(tag, cmp, &path);
        Page *leaf = &dirty(leafNo);
        if (slot < leaf->count() && cmp(leaf->data + kPgData + slot * e) == 0) {
            leaf->dirty = true;  // harmless
            return;
        }
        ++tag.count;
        for (const PathStep &s : path) {
            Node node{dirty(s.page).data, e};
            node.setChildCount(s.child, node.childCount(s.child) + 1);
        }
        const size_t n = leaf->count();
        const size_t cap = tag.leafCapacity();
        if (n < cap) {
            uint8_t *at = leaf->data + kPgData + slot * e;
            std::memmove(at + e, at, (n - slot) * e);
            std::memcpy(at, entry, e);
            leaf->setCount(uint16_t(n + 1));
            return;
        }
        // Split the leaf. Appending at the right edge keeps the left page full.
        std::vector<uint8_t> all((n + 1) * e);
        std::memcpy(all.data(), leaf->data + kPgData, slot * e);
        std::memcpy(all.data() + slot * e, entry, e);
        std::memcpy(all.data() + (slot + 1) * e, leaf->data + kPgData + slot * e, (n - slot) * e);
        const size_t total = n + 1;
        const size_t leftCount = (slot == n && leaf->next() == 0) ? n : total / 2;
        const uint32_t rightNo = allocPage(kLeaf);
        leaf = &page(leafNo);  // the cache may have grown
        Page &right = *cache.at(rightNo);
        std::memcpy(leaf->data + kPgData, all.data(), leftCount * e);
        leaf->setCount(uint16_t(leftCount));
        std::memcpy(right.data + kPgData, all.data() + leftCount * e, (total - leftCount) * e);
        right.setCount(uint16_t(total - leftCount));
        right.setNext(leaf->next());
        right.setPrev(leafNo);
        if (leaf->next() != 0)
            dirty(leaf->next()).setPrev(rightNo);
        leaf->setNext(rightNo);
        insertSeparator(tag, path, all.data() + leftCount * e, rightNo, uint32_t(leftCount),
                        uint32_t(total - leftCount));
    }

    // After the child at path.back() split into itself (leftCount entries) and
    // rightNo (rightCount), adds separator sep before rightNo in the parent.
    void insertSeparator(Tag &tag, std::vector<PathStep> &path, const uint8_t *sep, uint32_t rightNo,
                         uint32_t leftCount, uint32_t rightCount)
    {
        const size_t e = tag.entrySize();
        std::vector<uint8_t> sepCopy(sep, sep + e);
        while (true) {
            if (path.empty()) {
                // New root over the old one.
                const uint32_t oldRoot = tag.root;
                const uint32_t rootNo = allocPage(kInternal);
                Node node{page(rootNo).data, e};
                node.setChild(0, oldRoot);
                node.setChildCount(0, leftCount);
                std::memcpy(node.slot(0), sepCopy.data(), e);
                node.setChild(1, rightNo);
                node.setChildCount(1, rightCount);
                page(rootNo).setCount(1);
                tag.root = rootNo;
                ++tag.height;
                return;
            }
            const PathStep step = path.back();
            path.pop_back();
            Page &p = dirty(step.page);
            Node node{p.data, e};
            const size_t n = p.count();  // separators; children n+1
            // Gather children, counts and separators, insert, then lay out again.
            std::vector<uint32_t> ch(n + 2), cnt(n + 2);
            std::vector<uint8_t> seps((n + 1) * e);
            for (size_t i = 0; i <= n; ++i) {
                ch[i < step.child + 1 ? i : i + 1] = node.child(i);
                cnt[i < step.child + 1 ? i : i + 1] = node.childCount(i);
            }
            ch[step.child + 1] = rightNo;
            cnt[step.child] = leftCount;
            cnt[step.child + 1] = rightCount;
            for (size_t i = 0, j = 0; i <= n; ++i) {
                if (i == step.child)
                    std::memcpy(seps.data() + i * e, sepCopy.data(), e);
                else
                    std::memcpy(seps.data() + i * e, node.sep(j++), e);
            }
            const size_t total = n + 1;  // separators now
            if (total <= tag.internalCapacity()) {
                layoutInternal(p, e, ch.data(), cnt.data(), seps.data(), total);
                return;
            }
            // Split: left keeps separators [0, mid), separator mid goes up,
            // right gets (mid, total).
            const size_t mid = total / 2;
            const uint32_t newNo = allocPage(kInternal);
            Page &left = page(step.page);
            Page &right = *cache.at(newNo);
            layoutInternal(left, e, ch.data(), cnt.data(), seps.data(), mid);
            layoutInternal(right, e, ch.data() + mid + 1, cnt.data() + mid + 1, seps.data() + (mid + 1) * e,
                           total - mid - 1);
            uint64_t lsum = 0, rsum = 0;
            for (size_t i = 0; i <= mid; ++i)
                lsum += cnt[i];
            for (size_t i = mid + 1; i <= total; ++i)
                rsum += cnt[i];
            sepCopy.assign(seps.data() + mid * e, seps.data() + (mid + 1) * e);
            rightNo = newNo;
            leftCount = uint32_t(lsum);
            rightCount = uint32_t(rsum);
        }
    }

    static void layoutInternal(Page &p, size_t e, const uint32_t *ch, const uint32_t *cnt, const uint8_t *seps,
                               size_t nsep)
    {
        std::memset(p.data + kPgData, 0, kPageSize - kPgData);
        Node node{p.data, e};
        node.setChild(0, ch[0]);
        node.setChildCount(0, cnt[0]);
        for (size_t i = 0; i < nsep; ++i) {
            std::memcpy(node.slot(i), seps + i * e, e);
            node.setChild(i + 1, ch[i + 1]);
            node.setChildCount(i + 1, cnt[i + 1]);
        }
        p.data[kPgType] = kInternal;
        p.setCount(uint16_t(nsep));
        p.dirty = true;
    }

    // ---- erase ----
    bool eraseEntry(Tag &tag, const uint8_t *entry)
    {
        if (tag.root == 0)
            return false;
        const size_t e = tag.entrySize();
        std::vector<PathStep> path;
        auto cmp = [&](const uint8_t *x) { return std::memcmp(x, entry, e); };
        auto [leafNo, slot] = descend(tag, cmp, &path);
        Page &leaf = page(leafNo);
        if (slot >= leaf.count() || cmp(leaf.data + kPgData + slot * e) != 0)
            return false;
        leaf.dirty = true;
        const size_t n = leaf.count();
        uint8_t *at = leaf.data + kPgData + slot * e;
        std::memmove(at, at + e, (n - slot - 1) * e);
        leaf.setCount(uint16_t(n - 1));
        --tag.count;
        for (const PathStep &s : path) {
            Node node{dirty(s.page).data, e};
            node.setChildCount(s.child, node.childCount(s.child) - 1);
        }
        if (n - 1 > 0)
            return true;
        // The leaf is empty: unlink it and remove it from its parents.
        const uint32_t prev = leaf.prev(), next = leaf.next();
        if (prev)
            dirty(prev).setNext(next);
        if (next)
            dirty(next).setPrev(prev);
        freePage(leafNo);
        while (!path.empty()) {
            const PathStep step = path.back();
            path.pop_back();
            Page &p = dirty(step.page);
            const size_t ns = p.count();
            if (ns == 0) {  // its only child went away
                freePage(step.page);
                continue;
            }
            Node node{p.data, e};
            std::vector<uint32_t> ch, cnt;
            std::vector<uint8_t> seps;
            for (size_t i = 0; i <= ns; ++i) {
                if (i == step.child)
                    continue;
                ch.push_back(node.child(i));
                cnt.push_back(node.childCount(i));
            }
            // Removing child i drops separator i-1 (child 0 drops separator 0).
            const size_t dropSep = step.child == 0 ? 0 : step.child - 1;
            for (size_t i = 0; i < ns; ++i)
                if (i != dropSep)
                    seps.insert(seps.end(), node.sep(i), node.sep(i) + e);
            layoutInternal(p, e, ch.data(), cnt.data(), seps.data(), ns - 1);
            collapseRoot(tag);
            return true;
        }
        // Every level went away: the tag is empty.
        tag.root = 0;
        tag.height = 0;
        return true;
    }

    void collapseRoot(Tag &tag)
    {
        while (tag.height > 1) {
            Page &r = page(tag.root);
            if (r.count() != 0)
                return;
            const uint32_t only = Node{r.data, tag.entrySize()}.child(0);
            freePage(tag.root);
            tag.root = only;
            --tag.height;
        }
    }

    // ---- bulk build ----
    // Writes a finished page straight to the file, bypassing the cache.
    struct PageWriter {
        Impl &f;
        std::vector<uint8_t> buf;
        uint32_t first = 0;
        uint32_t n = 0;
        void add(uint32_t no, Page &p)
        {
            f.cache.erase(no);
            if (n && (no != first + n || n == 128))
                done();
            if (n == 0)
                first = no;
            buf.resize(buf.size() + kPageSize);
            f.encode(no, p, buf.data() + buf.size() - kPageSize);
            ++n;
        }
        void done()
        {
            if (n)
                f.writeAt(buf.data(), buf.size(), uint64_t(first) * kPageSize);
            buf.clear();
            n = 0;
        }
    };

    void build(Tag &tag, const uint8_t *flat, const std::vector<uint32_t> &order)
    {
        const size_t e = tag.entrySize();
        const size_t n = order.size();
        if (n == 0) {
            tag.root = 0;
            tag.height = 0;
            tag.count = 0;
            return;
        }
        // Leaves filled to about 90% so that later inserts do not split at once.
        const size_t perLeaf = std::max<size_t>(1, tag.leafCapacity() * 9 / 10);
        const size_t leaves = (n + perLeaf - 1) / perLeaf;
        std::vector<uint32_t> leafNos(leaves);
        for (auto &no : leafNos) {
            no = allocPage(kLeaf);
            cache.erase(no);
        }
        // In file order, so that the leaves go out in long writes: the pages
        // of a replaced tree come off the free list last freed first.
        std::sort(leafNos.begin(), leafNos.end());
        PageWriter w{*this, {}, 0, 0};
        w.buf.reserve(size_t(128) * kPageSize);
        Page pg;
        struct Level {
            std::vector<uint32_t> nos, counts;
            std::vector<uint8_t> firsts;  // first entry of each node
        } level;
        for (size_t l = 0, k = 0; l < leaves; ++l) {
            std::memset(pg.data, 0, kPageSize);
            pg.data[kPgType] = kLeaf;
            const size_t take = std::min(perLeaf, n - k);
            // Spread the remainder so the last leaf is not nearly empty.
            for (size_t i = 0; i < take; ++i)
                std::memcpy(pg.data + kPgData + i * e, flat + size_t(order[k + i]) * e, e);
            level.firsts.insert(level.firsts.end(), pg.data + kPgData, pg.data + kPgData + e);
            pg.setCount(uint16_t(take));
            pg.setPrev(l ? leafNos[l - 1] : 0);
            pg.setNext(l + 1 < leaves ? leafNos[l + 1] : 0);
            level.nos.push_back(leafNos[l]);
            level.counts.push_back(uint32_t(take));
            w.add(leafNos[l], pg);
            k += take;
        }
        uint16_t height = 1;
        const size_t perNode = std::max<size_t>(2, tag.internalCapacity() * 9 / 10 + 1);  // children per node
        while (level.nos.size() > 1) {
            Level up;
            const size_t m = level.nos.size();
            for (size_t i = 0; i < m;) {
                size_t take = std::min(perNode, m - i);
                if (m - i - take == 1)  // never leave a lone child for the last node
                    --take;
                const uint32_t no = allocPage(kInternal);
                cache.erase(no);
                std::memset(pg.data, 0, kPageSize);
                layoutInternal(pg, e, level.nos.data() + i, level.counts.data() + i,
                               level.firsts.data() + (i + 1) * e, take - 1);
                uint64_t sum = 0;
                for (size_t j = 0; j < take; ++j)
                    sum += level.counts[i + j];
                up.nos.push_back(no);
                up.counts.push_back(uint32_t(sum));
                up.firsts.insert(up.firsts.end(), level.firsts.data() + i * e, level.firsts.data() + (i + 1) * e);
                w.add(no, pg);
                i += take;
            }
            level = std::move(up);
            ++height;
        }
        w.done();
        tag.root = level.nos[0];
        tag.height = height;
        tag.count = n;
    }
};

// ----------------------------------------------------------------------------

IndexFile::IndexFile(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

IndexFile::~IndexFile()
{
    try {
        d->flush(false);
    } catch (...) {
        // The file stays "in use" on disk and is rebuilt when next opened.
    }
}

std::unique_ptr<IndexFile> IndexFile::open(const std::string &path, bool readOnly, const crypto::Key *key)
{
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->readOnly = readOnly;
    if (!impl->file.open(path, !readOnly))
        return nullptr;
    const std::optional<uint64_t> fileSize = impl->file.regularSize();
    if (!fileSize || *fileSize < kPageSize)
        return nullptr;
    // The newest intact header copy; the other one when it is torn or damaged.
    std::vector<uint8_t> copies[2];
    uint64_t gens[2] = {0, 0};
    bool intact[2] = {false, false};
    for (int c = 0; c < 2; ++c) {
        if (*fileSize < uint64_t(c + 1) * kPageSize)
            continue;
        copies[c].resize(kPageSize);
        try {
            impl->readAt(copies[c].data(), kPageSize, uint64_t(c) * kPageSize);
        } catch (const IndexError &) {
            continue;
        }
        intact[c] = Impl::headerIntact(copies[c].data(), gens[c]);
    }
    int first = intact[1] && (!intact[0] || gens[1] > gens[0]) ? 1 : 0;
    uint32_t state = 0;
    int chosen = -1;
    for (int c : {first, 1 - first}) {
        if (intact[c] && impl->decodeHeader(copies[c].data(), state)) {
            chosen = c;
            break;
        }
    }
    if (chosen < 0)
        return nullptr;  // not ours, or both copies damaged
    // The next header goes into the other copy, never over the one taken,
    // with a generation above both.
    uint64_t g = std::max(gens[0], gens[1]);
    if (g % 2 != uint64_t(chosen))
        ++g;
    impl->generation = g;
    const uint8_t *h = copies[chosen].data();
    bool keyMismatch = false;
    if (get32(h + kHdrFlags) & kFlagEncrypted) {
        crypto::Verifier stored;
        std::memcpy(stored.data(), h + kHdrVerifier, stored.size());
        if (key && crypto::verify(*key, stored))
            impl->key = std::make_unique<crypto::Key>(*key);
        else
            keyMismatch = true;  // sealed under a key the table no longer has
    }
    const bool cutShort = *fileSize < uint64_t(impl->pageCount) * kPageSize;
    const bool anyStale = std::any_of(impl->tags.begin(), impl->tags.end(), [](const Tag &t) { return t.stale; });
    // More keys than the file's pages can hold: the header is not true to
    // its trees, and a walk trusting the count would never end.
    const bool tooMany = std::any_of(impl->tags.begin(), impl->tags.end(), [&](const Tag &t) {
        return t.count > uint64_t(impl->pageCount - kFirstDataPage) * t.leafCapacity();
    });
    // Keys put in another order (files made before Hangul was collated
    // carry 0 here): the trees would be walked and searched wrongly.
    const bool otherOrder = get32(h + kHdrKeyOrder) != collation::kVersion;
    try {
        if (state == kStateInUse || keyMismatch || cutShort || tooMany || otherOrder) {
            // Stopped while being written, cut short after it was written,
            // counting more keys than it can hold, left over from before
            // the table was encrypted or decrypted, or built under another
            // key order: keep the tag list, drop the trees.
            impl->restart(keyMismatch ? key : impl->key.get());
        } else if (readOnly && anyStale) {
            // A rebuild that did not finish: read-only, the rest of it is
            // done in a private copy.
            impl->toScratch(true);
        }
    } catch (const IndexError &) {
        return nullptr;
    }
    return std::unique_ptr<IndexFile>(new IndexFile(std::move(impl)));
}

std::unique_ptr<IndexFile> IndexFile::create(const std::string &path, const crypto::Key *key, bool aside)
{
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->aside = aside;
    if (key) {
        impl->key = std::make_unique<crypto::Key>(*key);
        crypto::randomBytes(impl->fileId, kFileIdBytes);
    }
    if (!impl->file.create(path))
        throw IndexError(errnoText("cannot create index", path));
    // Both copies, so that the file is whole from the start.
    impl->writeHeader(kStateClean);
    impl->writeHeader(kStateClean);
    return std::unique_ptr<IndexFile>(new IndexFile(std::move(impl)));
}

const std::string &IndexFile::path() const { return d->path; }
bool IndexFile::readOnly() const { return d->readOnly; }
bool IndexFile::encrypted() const { return d->key != nullptr; }

bool IndexFile::needsRebuild() const
{
    return std::any_of(d->tags.begin(), d->tags.end(), [](const Tag &t) { return t.stale; });
}

const std::vector<IndexTagInfo> &IndexFile::tags() const { return d->infos; }

bool IndexFile::damaged() const { return d->broken; }

const IndexFile::TableStamp &IndexFile::tableStamp() const { return d->stamp; }

void IndexFile::setTableStamp(const TableStamp &stamp)
{
    if (stamp == d->stamp)
        return;
    d->stamp = stamp;
    d->headerChanged = true;  // written with the next clean mark
}

int IndexFile::findTag(std::string_view name) const
{
    for (size_t i = 0; i < d->tags.size(); ++i)
        if (equalsIgnoringCase(d->tags[i].info.name, name))
            return int(i);
    return -1;
}

namespace {

void padKey(std::string_view key, uint16_t keyLength, uint32_t recno, uint8_t *out)
{
    if (key.size() > keyLength)
        throw IndexError("index key longer than the tag's key length");
    std::memcpy(out, key.data(), key.size());
    std::memset(out + key.size(), ' ', keyLength - key.size());
    putBE32(out + keyLength, recno);
}

// The order of a bulk build's entries (n of them, e bytes each, one after
// another at base), as the numbers of the distinct ones. Each entry is
// sorted through an item holding its number and eight of its bytes as one
// number (big-endian, so that the numbers compare as the bytes do), so the
// sort seldom goes to the entries themselves. Items are spread by the first
// of those bytes into runs, each run by the next byte, and so on (a byte
// all items of a run share costs one count and no move); a run whose eight
// bytes agree goes on with the entries' next eight, down to the entries'
// end, where what is left of a run is one entry given more than once. A
// short run is ordered by comparing. The work waits on a list, not on the
// call stack, so long keys that agree far into them need no deep recursion.
class EntrySorter {
public:
    EntrySorter(const uint8_t *base, size_t e) : base_(base), e_(e) {}

    std::vector<uint32_t> distinctOrder(size_t n)
    {
        std::vector<Item> items(n), spare(n);
        for (size_t i = 0; i < n; ++i)
            items[i].no = uint32_t(i);
        std::vector<Run> work{{0, n, 0, 56, true}};
        while (!work.empty()) {
            const Run r = work.back();
            work.pop_back();
            sortRun(r, items.data(), spare.data(), work);
        }
        std::vector<Item>().swap(spare);
        std::vector<uint32_t> order;
        order.reserve(n);
        for (const Item &it : items)
            if (!it.repeat)
                order.push_back(it.no);
        return order;
    }

private:
    struct Item {
        uint64_t head = 0;    // eight bytes of the entry, from where its run is being ordered
        uint32_t no = 0;      // the entry's place in the buffer
        uint32_t repeat = 0;  // 1: the same entry as the one before it in order
    };
    // Items [at, at + n), whose entries agree before byte from and whose
    // heads (bytes from .. from + 8) agree above bit shift + 8.
    struct Run {
        size_t at, n, from;
        int shift;        // the head's byte to spread by next; < 0: heads all agree
        bool loadHeads;   // the heads still hold the bytes before from
    };
    static constexpr size_t kShortRun = 16;

    const uint8_t *entry(const Item &it) const { return base_ + size_t(it.no) * e_; }

    // Bytes from .. from + 8 of the entry, past its end as zeros.
    uint64_t word(const uint8_t *p, size_t from) const
    {
        uint64_t h = 0;
        if (std::endian::native == std::endian::little && from + 8 <= e_) {
            std::memcpy(&h, p + from, 8);
            return __builtin_bswap64(h);
        }
        for (size_t k = from; k < from + 8; ++k)
            h = h << 8 | (k < e_ ? p[k] : 0);
        return h;
    }

    void sortRun(const Run &r, Item *all, Item *spare, std::vector<Run> &work)
    {
        if (r.n < 2)
            return;
        Item *items = all + r.at;
        if (r.loadHeads)
            for (size_t i = 0; i < r.n; ++i)
                items[i].head = word(entry(items[i]), r.from);
        if (r.n <= kShortRun) {
            sortShort(items, r.n, r.from);
            return;
        }
        int shift = r.shift;
        while (shift >= 0 && !spread(items, spare + r.at, r.n, shift))
            shift -= 8;
        if (shift < 0) {
            // The heads held the rest of the entries: one entry, given r.n times.
            if (r.from + 8 >= e_) {
                for (size_t i = 1; i < r.n; ++i)
                    items[i].repeat = 1;
            } else {
                work.push_back({r.at, r.n, r.from + 8, 56, true});
            }
            return;
        }
        for (size_t a = 0; a < r.n;) {
            const uint64_t v = items[a].head >> shift & 0xFF;
            size_t b = a + 1;
            while (b < r.n && (items[b].head >> shift & 0xFF) == v)
                ++b;
            if (b - a > 1)
                work.push_back({r.at + a, b - a, r.from, shift - 8, false});
            a = b;
        }
    }

    // Orders the items by the head's byte at shift; false (nothing moved)
    // when they all have the same byte there.
    static bool spread(Item *items, Item *spare, size_t n, int shift)
    {
        uint32_t counts[256] = {};
        for (size_t i = 0; i < n; ++i)
            ++counts[items[i].head >> shift & 0xFF];
        if (counts[items[0].head >> shift & 0xFF] == n)
            return false;
        uint32_t sum = 0;
        for (uint32_t &c : counts)
            sum += std::exchange(c, sum);
        for (size_t i = 0; i < n; ++i)
            spare[counts[items[i].head >> shift & 0xFF]++] = items[i];
        std::memcpy(items, spare, n * sizeof(Item));
        return true;
    }

    void sortShort(Item *items, size_t n, size_t from)
    {
        const size_t restAt = from + 8, rest = restAt < e_ ? e_ - restAt : 0;
        auto compare = [&](const Item &a, const Item &b) {
            if (a.head != b.head)
                return a.head < b.head ? -1 : 1;
            return rest ? std::memcmp(entry(a) + restAt, entry(b) + restAt, rest) : 0;
        };
        for (size_t i = 1; i < n; ++i)
            for (size_t j = i; j > 0 && compare(items[j - 1], items[j]) > 0; --j)
                std::swap(items[j - 1], items[j]);
        for (size_t i = 1; i < n; ++i)
            items[i].repeat = compare(items[i - 1], items[i]) == 0;
    }

    const uint8_t *base_;
    size_t e_;
};

}  // namespace

IndexFile::EntryBuffer::EntryBuffer(uint16_t keyLength, size_t expected)
    : keyLength_(keyLength), capacity_(expected),
      bytes_(std::make_unique_for_overwrite<uint8_t[]>(expected * (size_t(keyLength) + 4)))
{
}

IndexFile::EntryBuffer::EntryBuffer(EntryBuffer &&other) noexcept
    : keyLength_(other.keyLength_), count_(std::exchange(other.count_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), bytes_(std::move(other.bytes_))
{
}

IndexFile::EntryBuffer &IndexFile::EntryBuffer::operator=(EntryBuffer &&other) noexcept
{
    keyLength_ = other.keyLength_;
    count_ = std::exchange(other.count_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    bytes_ = std::move(other.bytes_);
    return *this;
}

void IndexFile::EntryBuffer::grow()
{
    const size_t e = size_t(keyLength_) + 4;
    const size_t more = std::max<size_t>(64, capacity_ * 2);
    auto bigger = std::make_unique_for_overwrite<uint8_t[]>(more * e);
    if (count_)
        std::memcpy(bigger.get(), bytes_.get(), count_ * e);
    bytes_ = std::move(bigger);
    capacity_ = more;
}

void IndexFile::EntryBuffer::add(std::string_view key, uint32_t recno)
{
    if (key.size() > keyLength_)
        throw IndexError("index key longer than the tag's key length");
    std::memcpy(add(recno), key.data(), key.size());
}

int IndexFile::buildTag(const IndexTagInfo &info, const std::vector<Entry> &entries)
{
    EntryBuffer buffer(info.keyLength, entries.size());
    for (const Entry &en : entries)
        buffer.add(en.first, en.second);
    return buildTag(info, std::move(buffer));
}

int IndexFile::buildTag(const IndexTagInfo &info, EntryBuffer entries)
{
    if (info.name.empty() || info.name.size() > kMaxTagNameLength || info.name.find('\0') != std::string::npos)
        throw IndexError("bad index tag name");
    if (info.expression.size() > kMaxExpressionLength || info.expression.find('\0') != std::string::npos)
        throw IndexError("index expression too long");
    if (info.keyLength == 0 || info.keyLength > kMaxKeyLength)
        throw IndexError("bad index key length");
    if (entries.keyLength() != info.keyLength)
        throw IndexError("index entries of another key length");
    int at = findTag(info.name);
    if (at < 0 && d->tags.size() >= kMaxTags)
        throw IndexError("too many tags in index " + d->path);

    const uint8_t *flat = entries.bytes_.get();
    const std::vector<uint32_t> order = EntrySorter(flat, size_t(info.keyLength) + 4).distinctOrder(entries.size());

    d->beginChange();
    if (at >= 0) {
        Tag &old = d->tags[size_t(at)];
        d->freeTree(old, old.root, old.height);
    } else {
        d->tags.emplace_back();
        at = int(d->tags.size() - 1);
        d->tags.back().info = info;
        d->tags.back().stale = true;
        d->refreshInfos();
        if (!d->scratch && !d->aside) {
            // Rule 4: listed on disk before its tree is built.
            d->writeHeader(kStateInUse);
            d->sync();
        }
    }
    Tag &tag = d->tags[size_t(at)];
    tag.info = info;
    tag.stale = false;
    tag.root = 0;
    tag.height = 0;
    d->build(tag, flat, order);
    d->refreshInfos();
    return at;
}

void IndexFile::removeTag(int tag)
{
    if (tag < 0 || size_t(tag) >= d->tags.size())
        throw IndexError("no such index tag");
    d->beginChange();
    Tag &t = d->tags[size_t(tag)];
    d->freeTree(t, t.root, t.height);
    d->tags.erase(d->tags.begin() + tag);
    d->refreshInfos();
}

void IndexFile::insert(int tag, std::string_view key, uint32_t recno)
{
    if (tag < 0 || size_t(tag) >= d->tags.size())
        throw IndexError("no such index tag");
    Tag &t = d->tags[size_t(tag)];
    uint8_t entry[kMaxKeyLength + 4];
    padKey(key, t.info.keyLength, recno, entry);
    if (t.stale)
        return;  // rebuilt as a whole later
    d->beginChange();
    d->insertEntry(t, entry);
}

bool IndexFile::erase(int tag, std::string_view key, uint32_t recno)
{
    if (tag < 0 || size_t(tag) >= d->tags.size())
        throw IndexError("no such index tag");
    Tag &t = d->tags[size_t(tag)];
    uint8_t entry[kMaxKeyLength + 4];
    padKey(key, t.info.keyLength, recno, entry);
    if (t.stale)
        return false;
    d->beginChange();
    return d->eraseEntry(t, entry);
}

bool IndexFile::holdsExactly(int tag, EntryBuffer entries) const
{
    if (tag < 0 || size_t(tag) >= d->tags.size())
        throw IndexError("no such index tag");
    const Tag &t = d->tags[size_t(tag)];
    if (t.stale || entries.keyLength() != t.info.keyLength)
        return false;
    const size_t e = size_t(t.info.keyLength) + 4;
    const uint8_t *flat = entries.bytes_.get();
    const std::vector<uint32_t> order = EntrySorter(flat, e).distinctOrder(entries.size());
    if (order.size() != t.count)
        return false;
    Cursor c = cursor(tag);
    bool on = c.first();
    for (const uint32_t i : order) {
        const uint8_t *want = flat + size_t(i) * e;
        if (!on || std::memcmp(c.key().data(), want, t.info.keyLength) != 0 ||
            c.recno() != getBE32(want + t.info.keyLength))
            return false;
        on = c.next();
    }
    return !on;
}

uint64_t IndexFile::count(int tag) const
{
    if (tag < 0 || size_t(tag) >= d->tags.size())
        throw IndexError("no such index tag");
    return d->tags[size_t(tag)].count;
}

void IndexFile::flush(bool durable) { d->flush(durable); }

bool IndexFile::pending() const { return !d->readOnly && (d->inUseOnDisk || d->headerChanged); }

void IndexFile::markChanging() { d->beginChange(); }

void IndexFile::restart(const crypto::Key *key) { d->restart(key); }

IndexFile::Cursor IndexFile::cursor(int tag) const
{
    if (tag < 0 || size_t(tag) >= d->tags.size())
        throw IndexError("no such index tag");
    return Cursor(this, tag);
}

// ---- cursor ----------------------------------------------------------------

bool IndexFile::Cursor::settle(uint32_t page, int slot, int dir)
{
    Impl &f = *file_->d;
    const Tag &t = f.tags[size_t(tag_)];
    const size_t e = t.entrySize();
    // Normalise: past the end of a leaf means the start of the next one.
    for (uint32_t hops = 0; page != 0; ++hops) {
        if (hops > f.pageCount)
            throw f.damaged("leaf chain");
        Page &p = f.node(page, t, kLeaf);
        if (slot >= 0 && slot < int(p.count())) {
            const uint8_t *at = p.data + kPgData + size_t(slot) * e;
            // Keys inside a leaf were checked when it was read; a step into
            // another leaf must keep going the same way, or the chain loops.
            if (dir != 0 && hops > 0) {
                int c = std::memcmp(at, key_.data(), t.info.keyLength);
                if (c == 0) {
                    const uint32_t r = getBE32(at + t.info.keyLength);
                    c = r < recno_ ? -1 : r > recno_ ? 1 : 0;
                }
                if (dir > 0 ? c <= 0 : c >= 0)
                    throw f.damaged("leaf chain out of order");
            }
            key_.assign(reinterpret_cast<const char *>(at), t.info.keyLength);
            recno_ = getBE32(at + t.info.keyLength);
            page_ = page;
            slot_ = slot;
            version_ = f.version;
            return valid_ = true;
        }
        if (slot < 0) {
            page = p.prev();
            slot = page ? int(f.page(page).count()) - 1 : 0;
        } else {
            page = p.next();
            slot = 0;
        }
    }
    valid_ = false;
    key_.clear();
    recno_ = 0;
    return false;
}

bool IndexFile::Cursor::first()
{
    if (!file_)
        return valid_ = false;
    Impl &f = *file_->d;
    f.trimCache();
    const Tag &t = f.tags.at(size_t(tag_));
    if (t.root == 0)
        return settle(0, 0);
    auto [page, slot] = f.descend(t, [](const uint8_t *) { return 1; }, nullptr);
    return settle(page, int(slot));
}

bool IndexFile::Cursor::last()
{
    if (!file_)
        return valid_ = false;
    Impl &f = *file_->d;
    f.trimCache();
    const Tag &t = f.tags.at(size_t(tag_));
    if (t.root == 0)
        return settle(0, 0);
    auto [page, slot] = f.descend(t, [](const uint8_t *) { return -1; }, nullptr);
    return settle(page, int(slot) - 1);
}

bool IndexFile::Cursor::seek(std::string_view prefix)
{
    if (!file_)
        return valid_ = false;
    Impl &f = *file_->d;
    f.trimCache();
    const Tag &t = f.tags.at(size_t(tag_));
    if (t.root == 0)
        return settle(0, 0);
    const size_t L = t.info.keyLength;
    const size_t m = prefix.size();
    // The target is the prefix followed by nothing: below every key that
    // starts with it, so no entry compares equal.
    auto cmp = [&](const uint8_t *x) {
        const int c = std::memcmp(x, prefix.data(), std::min(m, L));
        if (c != 0)
            return c;
        return m > L ? -1 : 1;
    };
    auto [page, slot] = f.descend(t, cmp, nullptr);
    if (!settle(page, int(slot)))
        return false;
    return m <= L && std::memcmp(key_.data(), prefix.data(), m) == 0;
}

bool IndexFile::Cursor::seekEntry(std::string_view key, uint32_t recno)
{
    if (!file_)
        return valid_ = false;
    Impl &f = *file_->d;
    f.trimCache();
    const Tag &t = f.tags.at(size_t(tag_));
    uint8_t entry[kMaxKeyLength + 4];
    padKey(key, t.info.keyLength, recno, entry);
    if (t.root == 0)
        return settle(0, 0);
    const size_t e = t.entrySize();
    auto [page, slot] = f.descend(t, [&](const uint8_t *x) { return std::memcmp(x, entry, e); }, nullptr);
    if (!settle(page, int(slot)))
        return false;
    return recno_ == recno && std::memcmp(key_.data(), entry, t.info.keyLength) == 0;
}

bool IndexFile::Cursor::seekPosition(uint64_t pos)
{
    if (!file_)
        return valid_ = false;
    Impl &f = *file_->d;
    f.trimCache();
    const Tag &t = f.tags.at(size_t(tag_));
    if (pos >= t.count)
        return settle(0, 0);
    uint32_t no = t.root;
    for (uint16_t level = t.height; level > 1; --level) {
        Page &p = f.node(no, t, kInternal);
        Node node{p.data, t.entrySize()};
        const size_t n = p.count();
        size_t i = 0;
        while (i < n && pos >= node.childCount(i)) {
            pos -= node.childCount(i);
            ++i;
        }
        no = node.child(i);
    }
    return settle(no, int(pos));
}

uint64_t IndexFile::Cursor::position() const
{
    if (!file_ || !valid_)
        return 0;
    Impl &f = *file_->d;
    const Tag &t = f.tags.at(size_t(tag_));
    if (t.root == 0)
        return 0;
    uint8_t entry[kMaxKeyLength + 4];
    padKey(key_, t.info.keyLength, recno_, entry);
    const size_t e = t.entrySize();
    std::vector<Impl::PathStep> path;
    auto [leaf, slot] = f.descend(t, [&](const uint8_t *x) { return std::memcmp(x, entry, e); }, &path);
    uint64_t pos = slot;
    for (const auto &s : path) {
        Node node{f.page(s.page).data, e};
        for (size_t i = 0; i < s.child; ++i)
            pos += node.childCount(i);
    }
    (void)leaf;
    return pos;
}

// Finds the cursor's place again after the tag changed: lands on the first
// entry not below the current one. True when that is still the current entry.
bool IndexFile::Cursor::relocate()
{
    const std::string key = key_;
    const uint32_t recno = recno_;
    return seekEntry(key, recno);
}

bool IndexFile::Cursor::next()
{
    if (!file_ || !valid_)
        return valid_ = false;
    Impl &f = *file_->d;
    if (version_ != f.version) {
        if (!relocate())
            return valid_;  // the entry went away: the one after it is next
    }
    return settle(page_, slot_ + 1, 1);
}

bool IndexFile::Cursor::prev()
{
    if (!file_ || !valid_)
        return valid_ = false;
    Impl &f = *file_->d;
    if (version_ != f.version) {
        if (!relocate() && !valid_)
            return last();  // everything from here on went away
    }
    return settle(page_, slot_ - 1, -1);
}

}  // namespace engine
