// engine::Table: see table.h. Internal layout:
//  - Shared: one per open file (dev, inode) in the process: the files, the
//    header, the deletion flags cache, the open index files. Handles (Impl)
//    point to it, so every handle sees the others' changes at once.
//  - Impl: one per Table: cursor, edit buffer, key, order, row map, data-set state.
#include "engine/table.h"

#include "engine/crypto.h"
#include "engine/dbfformat.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/memofile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <strings.h>
#include <unordered_set>
#include <sys/stat.h>

namespace engine {

namespace {

bool g_showDeleted = true;

std::string upperAscii(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return r;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

std::string_view trimBoth(std::string_view s)
{
    s = trimRight(s);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0'))
        s.remove_prefix(1);
    return s;
}

bool isLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Longest prefix of s not longer than limit that does not split a CP949 character.
size_t cutCp949(std::string_view s, size_t limit)
{
    size_t i = 0;
    while (i < s.size()) {
        size_t step = (isLead(uint8_t(s[i])) && i + 1 < s.size()) ? 2 : 1;
        if (i + step > limit)
            break;
        i += step;
    }
    return i;
}

bool isBlobField(const FieldInfo &f)
{
    return dbf::isMemoType(f.type) && (f.width == 10 || f.width == 4);
}

struct TagExpr {
    std::vector<int> fields;  // 0-based field numbers
    int keyLength = 0;
};

bool parseExpression(const std::vector<FieldInfo> &fields, std::string_view expr, TagExpr &out,
                     std::string &err)
{
    out = TagExpr{};
    size_t start = 0;
    while (true) {
        size_t plus = expr.find('+', start);
        std::string_view part = trimBoth(expr.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (part.empty()) {
            err = "empty name in key expression '" + std::string(expr) + "'";
            return false;
        }
        int found = -1;
        for (size_t i = 0; i < fields.size(); ++i)
            if (equalsNoCase(fields[i].name, part)) {
                found = int(i);
                break;
            }
        if (found < 0) {
            err = "no field '" + std::string(part) + "' for key expression";
            return false;
        }
        if (isBlobField(fields[size_t(found)])) {
            err = "memo field '" + std::string(part) + "' cannot be a key";
            return false;
        }
        out.fields.push_back(found);
        out.keyLength += fields[size_t(found)].width;
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    if (out.keyLength < 1 || out.keyLength > MaxKeyLength) {
        err = "key length " + std::to_string(out.keyLength) + " out of range (1..1270)";
        return false;
    }
    return true;
}

std::string keyOf(const std::vector<FieldInfo> &fields, const TagExpr &e, std::string_view rec)
{
    std::string k;
    k.reserve(size_t(e.keyLength));
    for (int fi : e.fields) {
        const FieldInfo &f = fields[size_t(fi)];
        if (size_t(f.offset + f.width) <= rec.size())
            k.append(rec.data() + f.offset, size_t(f.width));
        else
            k.append(size_t(f.width), ' ');
    }
    return k;
}

struct IndexSlot {
    std::string path;
    std::unique_ptr<IndexFile> file;
    bool production = false;
    int users = 0;               // handles that opened it (not the production index)
    std::vector<TagExpr> exprs;  // parallel to file->tags()
    bool stale = false;          // trees await a rebuild (encrypted table, no key yet)
};

struct Shared;
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Shared>> &registry()
{
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Shared>> r;
    return r;
}

struct Shared {
    std::string path;            // real path of the .DBF
    std::pair<dev_t, ino_t> id{};
    int driver = DriverNsx;
    int refs = 0;
    bool exclusive = false;      // opened exclusively (by its only handle)
    bool writable = true;
    std::unique_ptr<io::DataFile> dbf;
    std::unique_ptr<memo::MemoFile> memo;
    // Memo blocks written since the last durable commit. Only these may be
    // overwritten in place: a block a committed record points at stays as it
    // is until a later commit has made the record point elsewhere, so a crash
    // never leaves a committed record with half of another memo.
    std::unordered_set<uint32_t> freshBlocks;
    dbf::Header hdr;
    uint32_t recCount = 0;
    bool headerDirty = false;
    uint64_t dataGen = 1;        // any change of records
    uint64_t structGen = 1;      // changes of membership or order (append, delete, key change, pack)
    std::vector<uint8_t> del;    // deletion flags, when delValid
    bool delValid = false;
    uint32_t delCount = 0;
    std::vector<std::shared_ptr<IndexSlot>> slots;  // every open index file of this table
    bool productionChecked = false;  // the production index was looked for (encrypted: needs the key)

    uint64_t offsetOf(uint32_t r) const { return hdr.headerLength + uint64_t(r - 1) * hdr.recordLength; }

    void writeHeaderPrefix()
    {
        if (!writable || !dbf)
            return;
        hdr.recCount = recCount;
        dbf::stampToday(hdr);
        dbf->write(0, dbf::buildPrefix(hdr));
        headerDirty = false;
    }

    void flushAll() noexcept
    {
        try {
            if (memo)
                memo->flush();
            if (dbf) {
                if (headerDirty)
                    writeHeaderPrefix();
                // The records reach the disk before an index's clean mark can.
                if (std::any_of(slots.begin(), slots.end(), [](auto &s) { return s->file && s->file->pending(); }))
                    dbf->sync();
                else
                    dbf->flush();
            }
            for (auto &s : slots)
                if (s->file && !s->file->readOnly())
                    s->file->flush(false);
        } catch (...) {
        }
    }

    ~Shared()
    {
        flushAll();
        slots.clear();
        auto &reg = registry();
        auto it = reg.find(id);
        if (it != reg.end() && it->second.expired())
            reg.erase(it);
        if (memo)
            memo->close();
        if (dbf) {
            dbf->unlock();
            dbf->close();
        }
    }
};

// Replacing several files by new ones: the renames are listed in a marker file
// first, so a crash in the middle is completed at the next open.
std::string markerOf(const std::string &dbfPath) { return dbfPath + ".~commit"; }

void writeSmallFile(const std::string &path, const std::string &bytes)
{
    io::DataFile f;
    f.create(path);
    f.write(0, bytes);
    f.sync();
    f.close();
}

void replaceFiles(const std::string &dbfPath, const std::vector<std::pair<std::string, std::string>> &renames)
{
    std::string marker = markerOf(dbfPath);
    std::string list;
    for (auto &[from, to] : renames)
        list += from + '\t' + to + '\n';
    std::string tmp = marker + ".tmp";
    writeSmallFile(tmp, list);
    io::renameFile(tmp, marker);
    io::syncDir(marker);
    for (auto &[from, to] : renames)
        io::renameFile(from, to);
    io::syncDir(dbfPath);
    io::removeFile(marker);
    io::syncDir(dbfPath);
}

void recoverReplacements(const std::string &dbfPath)
{
    std::string marker = markerOf(dbfPath);
    if (io::exists(marker)) {
        std::ifstream in(marker);
        std::string line;
        while (std::getline(in, line)) {
            size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            std::string from = line.substr(0, tab), to = line.substr(tab + 1);
            if (io::exists(from))
                ::rename(from.c_str(), to.c_str());
        }
        io::syncDir(dbfPath);
        io::removeFile(marker);
        io::syncDir(dbfPath);
    }
    io::removeFile(marker + ".tmp");
    io::removeFile(dbfPath + ".~new");
}

[[noreturn]] void fail(ErrorCode c, const std::string &m) { throw Error(c, m); }

std::string memoExtFor(int driver) { return driver == DriverFox ? ".FPT" : ".SMT"; }
std::string indexExtFor(int driver) { return driver == DriverFox ? ".CDX" : ".NSX"; }

// dBASE III and IV tables with memo fields (their memo files are .DBT).
bool isDbaseMemoVersion(uint8_t version)
{
    return version == 0x83 || version == 0x8B || version == 0xCB || version == 0x8E;
}

std::string findMemoFile(const std::string &dbfPath, int driver, bool dbaseFirst = false)
{
    std::vector<std::string> exts = {memoExtFor(driver), ".SMT", ".FPT", ".DBT"};
    if (dbaseFirst)
        exts.insert(exts.begin(), ".DBT");
    for (const std::string &e : exts) {
        std::string p = io::findSibling(dbfPath, e);
        if (!p.empty())
            return p;
    }
    return {};
}

// dBASE memo files (.DBT) keep the layout of the dBASE version that wrote
// them; ours and FoxPro's (.SMT, .FPT) the FoxPro layout.
memo::Kind memoKindOf(const std::string &memoPath, uint8_t version)
{
    std::string ext = memoPath.size() >= 4 ? memoPath.substr(memoPath.size() - 4) : std::string();
    for (char &c : ext)
        c = char(std::toupper(uint8_t(c)));
    if (ext != ".DBT")
        return memo::Kind::Fox;
    if (version == 0x83)
        return memo::Kind::Dbt3;
    return isDbaseMemoVersion(version) ? memo::Kind::Dbt4 : memo::Kind::Fox;
}

bool hasDbtExt(const std::string &path)
{
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".DBT") == 0;
}

uint32_t parsePointer(const FieldInfo &f, std::string_view rec, const std::string &path)
{
    if (size_t(f.offset + f.width) > rec.size())
        return 0;
    std::string_view v = rec.substr(size_t(f.offset), size_t(f.width));
    if (f.width == 4) {
        return uint32_t(uint8_t(v[0])) | (uint32_t(uint8_t(v[1])) << 8) | (uint32_t(uint8_t(v[2])) << 16) |
               (uint32_t(uint8_t(v[3])) << 24);
    }
    v = trimBoth(v);
    if (v.empty())
        return 0;
    uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            fail(ErrorCode::BadFormat, "bad memo pointer '" + std::string(v) + "' in field '" + f.name +
                                           "' of '" + path + "'");
        n = n * 10 + uint64_t(c - '0');
        if (n > 0xFFFFFFFFull)
            fail(ErrorCode::BadFormat, "bad memo pointer in field '" + f.name + "' of '" + path + "'");
    }
    return uint32_t(n);
}

void putPointer(const FieldInfo &f, std::string &rec, uint32_t block)
{
    char *p = rec.data() + f.offset;
    if (f.width == 4) {
        for (int i = 0; i < 4; ++i)
            p[i] = char((block >> (8 * i)) & 0xFF);
        return;
    }
    std::memset(p, ' ', size_t(f.width));
    if (block == 0)
        return;
    std::string s = std::to_string(block);
    std::memcpy(p + f.width - int(s.size()), s.data(), s.size());
}

// Fields of foreign tables held as binary numbers (Visual FoxPro integer,
// currency, date-time, double, null flags; dBASE 7 autoincrement, timestamp,
// double): blank is all zero bytes, never spaces.
bool isBinaryField(const FieldInfo &f)
{
    return (f.type != 0 && std::strchr("IYT+@O0", f.type) != nullptr) || (f.type == 'B' && f.width == 8);
}

std::string blankRecord(const dbf::Header &h)
{
    std::string r(size_t(h.logicalLength), ' ');
    for (const FieldInfo &f : h.fields)
        if ((isBlobField(f) && f.width == 4) || isBinaryField(f))
            std::memset(r.data() + f.offset, 0, size_t(f.width));
    return r;
}

}  // namespace

void SetShowDeleted(bool show) { g_showDeleted = show; }
bool ShowDeleted() { return g_showDeleted; }

void SetKdfLimits(uint64_t opslimit, uint64_t memlimit) { crypto::setDefaultLimits(opslimit, memlimit); }

// ===================================================================== Impl ==

struct Table::Impl {
    Table *q = nullptr;
    std::shared_ptr<Shared> s;
    bool exclusive = false, readOnly = false;
    int driver = DriverNsx;

    bool hasKey = false;
    crypto::Key key;
    std::string password;
    bool passwordSet = false;

    // Cursor: recno 0 = past the last record (phantom).
    uint32_t recno = 0;
    bool bof = true, eof = true;
    mutable std::string rec;
    mutable uint32_t recFor = 0;
    mutable uint64_t recGen = 0;
    std::string blank;

    EditState state = EditState::Inactive;
    std::string buf;
    std::map<int, std::string> blobs;  // pending memo values by 0-based field
    uint32_t editRecno = 0;
    uint32_t savedRecno = 0;
    bool savedBof = false, savedEof = false;

    std::vector<std::shared_ptr<IndexSlot>> mine;  // standalone indexes of this handle
    IndexSlot *curSlot = nullptr;
    int curTag = -1;
    IndexFile::Cursor cur;
    uint32_t curFor = 0;         // the record cur stands on (0 = must be placed)
    uint64_t curGen = 0;

    bool rowValid = false;
    uint64_t rowGen = 0;
    IndexSlot *rowSlot = nullptr;
    int rowTag = -1;
    bool rowShow = true;
    enum class RowMode { Identity, Position, Vector } rowMode = RowMode::Identity;
    std::vector<uint32_t> rows;
    std::vector<uint32_t> inv;
    bool invValid = false;
    IndexFile::Cursor rowCur;

    std::vector<std::pair<int, std::function<void(DataEvent, uint32_t)>>> observers;
    int nextObserver = 1;
    int disabled = 0;
    bool pendingNotify = false;
    std::vector<std::string> labels;
    std::vector<char> visibleFlags;
    std::string lastError;

    bool defining = false;
    std::string defPath;
    int defDriver = DriverNsx;
    std::vector<FieldDef> defFields;
    std::string defError;

    // ------------------------------------------------------------ basics --
    void requireOpen() const
    {
        if (!s)
            fail(ErrorCode::NotOpen, "the table is not open");
    }
    void requireWritable() const
    {
        requireOpen();
        if (readOnly || !s->writable)
            fail(ErrorCode::State, "the table is open read-only '" + s->path + "'");
    }
    uint32_t n() const { return s ? s->recCount : 0; }
    const std::vector<FieldInfo> &fields() const { return s->hdr.fields; }

    int fieldIndex(std::string_view name) const
    {
        if (!s)
            return -1;
        std::string_view t = trimBoth(name);
        const auto &fs = fields();
        for (size_t i = 0; i < fs.size(); ++i)
            if (equalsNoCase(fs[i].name, t))
                return int(i);
        return -1;
    }
    int needField(std::string_view name) const
    {
        requireOpen();
        int i = fieldIndex(name);
        if (i < 0)
            fail(ErrorCode::NoField, "no field '" + std::string(name) + "' in '" + s->path + "'");
        return i;
    }
    int needField(int oneBased) const
    {
        requireOpen();
        if (oneBased < 1 || oneBased > int(fields().size()))
            fail(ErrorCode::NoField, "no field number " + std::to_string(oneBased) + " in '" + s->path + "'");
        return oneBased - 1;
    }

    void requireKey() const
    {
        if (s->hdr.encrypted && !hasKey)
            fail(ErrorCode::Password, "the table is encrypted: password missing or refused '" + s->path + "'");
    }

    // ---------------------------------------------------------- records --
    // Physical bytes of a record to logical (decrypted) bytes, in place.
    void decode(uint32_t r, std::string &b) const
    {
        if (!s->hdr.encrypted) {
            if (b.size() > size_t(s->hdr.logicalLength))
                b.resize(size_t(s->hdr.logicalLength));
            return;
        }
        requireKey();
        size_t L = size_t(s->hdr.logicalLength);
        const uint8_t *nonce = reinterpret_cast<const uint8_t *>(b.data()) + L;
        const uint8_t *tag = nonce + crypto::kNonceBytes;
        if (!crypto::openRecord(key, r, reinterpret_cast<uint8_t *>(b.data()) + 1, L - 1, nonce, tag))
            fail(ErrorCode::Crypto, "record " + std::to_string(r) + " of '" + s->path +
                                        "' fails authentication (damaged or wrong key)");
        b.resize(L);
    }

    void readLogical(uint32_t r, std::string &out) const
    {
        out.resize(s->hdr.recordLength);
        s->dbf->readExact(s->offsetOf(r), out.data(), out.size(), "record");
        decode(r, out);
    }

    // The current values: the edit buffer, the cached record or blanks.
    const std::string &current() const
    {
        if (state == EditState::Edit || state == EditState::Insert)
            return buf;
        if (recno == 0 || recno > n())
            return blank;
        if (recFor != recno || recGen != s->dataGen) {
            readLogical(recno, rec);
            recFor = recno;
            recGen = s->dataGen;
        }
        return rec;
    }

    bool isDeleted(uint32_t r) const
    {
        if (s->delValid)
            return s->del[r - 1] != 0;
        char c = ' ';
        s->dbf->read(s->offsetOf(r), &c, 1);
        return c == '*';
    }
    bool visible(uint32_t r) const { return g_showDeleted || !isDeleted(r); }

    void ensureDel() const
    {
        if (s->delValid)
            return;
        std::vector<uint8_t> d(n(), 0);
        uint32_t cnt = 0;
        const size_t rl = s->hdr.recordLength;
        const uint32_t per = uint32_t(std::max<size_t>(1, (1u << 20) / rl));
        std::string chunk;
        for (uint32_t r = 1; r <= n(); r += per) {
            uint32_t k = std::min<uint32_t>(per, n() - r + 1);
            chunk.resize(size_t(k) * rl);
            s->dbf->readExact(s->offsetOf(r), chunk.data(), chunk.size(), "records");
            for (uint32_t i = 0; i < k; ++i)
                if (chunk[size_t(i) * rl] == '*') {
                    d[r - 1 + i] = 1;
                    ++cnt;
                }
        }
        s->del = std::move(d);
        s->delCount = cnt;
        s->delValid = true;
    }

    void setDelFlag(uint32_t r, bool deleted)
    {
        if (!s->delValid)
            return;
        if (r > s->del.size())
            s->del.resize(r, 0);
        if (bool(s->del[r - 1]) != deleted) {
            s->del[r - 1] = deleted;
            if (deleted)
                ++s->delCount;
            else
                --s->delCount;
        }
    }

    void writeRecord(uint32_t r, const std::string &logical)
    {
        std::string phys = logical;
        phys.resize(size_t(s->hdr.logicalLength), ' ');
        if (s->hdr.encrypted) {
            requireKey();
            size_t L = phys.size();
            phys.resize(L + crypto::kSealOverhead);
            uint8_t *b = reinterpret_cast<uint8_t *>(phys.data());
            crypto::sealRecord(key, r, b + 1, L - 1, b + L, b + L + crypto::kNonceBytes);
        }
        if (s->memo && !s->dbf->beforeWrite) {
            Shared *sh = s.get();
            s->dbf->beforeWrite = [sh] {
                if (sh->memo)
                    sh->memo->flush();
            };
        }
        s->dbf->write(s->offsetOf(r), phys);
        if (r == n() + 1) {
            s->recCount = r;
            char eofMark = 0x1A;
            s->dbf->write(s->offsetOf(r + 1), &eofMark, 1);
            s->headerDirty = true;
            if (s->delValid) {
                s->del.push_back(0);
            }
        }
        setDelFlag(r, !logical.empty() && logical[0] == '*');
        ++s->dataGen;
    }

    // ------------------------------------------------------------- memos --
    std::string readBlob(int fi, const std::string &record) const
    {
        auto it = blobs.find(fi);
        if (it != blobs.end() && (state == EditState::Edit || state == EditState::Insert))
            return it->second;
        const FieldInfo &f = fields()[size_t(fi)];
        uint32_t b = parsePointer(f, record, s->path);
        if (b == 0)
            return {};
        if (!s->memo)
            fail(ErrorCode::BadFormat, "memo file missing for '" + s->path + "'");
        std::string data = s->memo->read(b);
        if (!s->hdr.encrypted)
            return data;
        requireKey();
        std::string plain;
        if (!crypto::openBlob(key, b, data, plain))
            fail(ErrorCode::Crypto, "memo block " + std::to_string(b) + " of '" + s->path +
                                        "' fails authentication");
        return plain;
    }

    uint32_t writeBlob(uint32_t oldBlock, const std::string &plain)
    {
        if (!s->memo)
            fail(ErrorCode::BadFormat, "memo file missing for '" + s->path + "'");
        if (plain.empty())
            return 0;
        if (!s->freshBlocks.count(oldBlock))
            oldBlock = 0;
        uint32_t b;
        if (!s->hdr.encrypted) {
            b = s->memo->write(oldBlock, plain);
        } else {
            requireKey();
            b = s->memo->blockFor(oldBlock, plain.size() + crypto::kSealOverhead);
            s->memo->writeAt(b, crypto::sealBlob(key, b, plain));
        }
        s->freshBlocks.insert(b);
        return b;
    }

    // ----------------------------------------------------------- indexes --
    struct OrderRef {
        IndexSlot *slot;
        int tag;
    };
    std::vector<OrderRef> orders() const
    {
        std::vector<OrderRef> v;
        if (!s)
            return v;
        for (auto &sl : s->slots)
            if (sl->production)
                for (int t = 0; t < int(sl->exprs.size()); ++t)
                    v.push_back({sl.get(), t});
        for (auto &sl : mine)
            for (int t = 0; t < int(sl->exprs.size()); ++t)
                v.push_back({sl.get(), t});
        return v;
    }
    int orderNumber(const IndexSlot *slot, int tag) const
    {
        auto v = orders();
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i].slot == slot && v[i].tag == tag)
                return int(i) + 1;
        return 0;
    }
    bool ordered() const { return curSlot != nullptr && curTag >= 0; }
    const TagExpr &curExpr() const { return curSlot->exprs[size_t(curTag)]; }

    // Builds (key, recno) entries of expression e over all records.
    std::vector<IndexFile::Entry> buildEntries(const TagExpr &e) const
    {
        requireKey();
        std::vector<IndexFile::Entry> v;
        v.reserve(n());
        q->ScanRecords([&](uint32_t r, std::string_view raw) {
            v.emplace_back(keyOf(fields(), e, raw), r);
            return true;
        });
        return v;
    }

    void rebuildSlot(IndexSlot &slot)
    {
        if (s->hdr.encrypted && !hasKey) {
            slot.stale = true;
            return;
        }
        std::vector<IndexTagInfo> tags = slot.file->tags();
        for (size_t t = 0; t < tags.size(); ++t)
            slot.file->buildTag(tags[t], buildEntries(slot.exprs[t]));
        slot.file->flush(true);
        slot.stale = false;
    }

    // The key index files of this table are sealed with (encrypted tables).
    const crypto::Key *indexKey() const { return s->hdr.encrypted && hasKey ? &key : nullptr; }

    // Writes the index file anew (same tags), encrypted as the table now is.
    void recreateSlot(IndexSlot &slot)
    {
        std::vector<IndexTagInfo> tags = slot.file->tags();
        slot.file->restart(indexKey());  // crash-safe: keeps the tag list
        for (size_t t = 0; t < tags.size(); ++t)
            slot.file->buildTag(tags[t], buildEntries(slot.exprs[t]));
        slot.file->flush(true);
        slot.stale = false;
    }

    // Expressions of an opened file; false when one does not fit this table.
    bool bindSlot(IndexSlot &slot)
    {
        slot.exprs.clear();
        for (const IndexTagInfo &t : slot.file->tags()) {
            TagExpr e;
            std::string err;
            if (!parseExpression(fields(), t.expression, e, err) || e.keyLength != t.keyLength)
                return false;
            slot.exprs.push_back(e);
        }
        return true;
    }

    void indexUpdate(uint32_t r, const std::string *oldRec, const std::string *newRec)
    {
        bool changed = false;
        try {
            for (auto &sl : s->slots) {
                if (sl->stale)
                    continue;
                for (size_t t = 0; t < sl->exprs.size(); ++t) {
                    std::string ok, nk;
                    if (oldRec)
                        ok = keyOf(fields(), sl->exprs[t], *oldRec);
                    if (newRec)
                        nk = keyOf(fields(), sl->exprs[t], *newRec);
                    if (oldRec && newRec && ok == nk)
                        continue;
                    if (oldRec)
                        sl->file->erase(int(t), ok, r);
                    if (newRec)
                        sl->file->insert(int(t), nk, r);
                    changed = true;
                }
            }
        } catch (const IndexError &e) {
            fail(ErrorCode::Index, std::string("index update failed: ") + e.what());
        }
        if (changed)
            ++s->structGen;
    }

    // ------------------------------------------------------------ cursor --
    void setPhantom()
    {
        recno = 0;
        eof = true;
        curFor = 0;
    }

    // Puts cur on the current record's entry.
    bool placeCursor()
    {
        if (recno == 0)
            return false;
        if (curFor == recno && curGen == s->structGen && cur.valid())
            return true;
        std::string r;
        readLogical(recno, r);
        cur = curSlot->file->cursor(curTag);
        bool ok = cur.seekEntry(keyOf(fields(), curExpr(), r), recno);
        curFor = ok ? recno : 0;
        curGen = s->structGen;
        return ok;
    }
    void fromCursor()
    {
        recno = cur.recno();
        curFor = recno;
        curGen = s->structGen;
    }

    // First visible record in the current order (stays put and returns false when none).
    bool firstVisible()
    {
        if (!ordered()) {
            for (uint32_t r = 1; r <= n(); ++r)
                if (visible(r)) {
                    recno = r;
                    return true;
                }
            return false;
        }
        cur = curSlot->file->cursor(curTag);
        for (bool ok = cur.first(); ok; ok = cur.next())
            if (cur.recno() >= 1 && cur.recno() <= n() && visible(cur.recno())) {
                fromCursor();
                return true;
            }
        return false;
    }
    bool lastVisible()
    {
        if (!ordered()) {
            for (uint32_t r = n(); r >= 1; --r)
                if (visible(r)) {
                    recno = r;
                    return true;
                }
            return false;
        }
        cur = curSlot->file->cursor(curTag);
        for (bool ok = cur.last(); ok; ok = cur.prev())
            if (cur.recno() >= 1 && cur.recno() <= n() && visible(cur.recno())) {
                fromCursor();
                return true;
            }
        return false;
    }
    // Next/previous visible record after the current one; false (staying) when none.
    bool step(bool forward)
    {
        if (recno == 0)
            return false;
        if (!ordered()) {
            if (forward) {
                for (uint32_t r = recno + 1; r <= n(); ++r)
                    if (visible(r)) {
                        recno = r;
                        return true;
                    }
            } else {
                for (uint32_t r = recno - 1; r >= 1; --r)
                    if (visible(r)) {
                        recno = r;
                        return true;
                    }
            }
            return false;
        }
        if (!placeCursor())
            return false;
        IndexFile::Cursor c = cur;
        for (bool ok = forward ? c.next() : c.prev(); ok; ok = forward ? c.next() : c.prev())
            if (c.recno() >= 1 && c.recno() <= n() && visible(c.recno())) {
                cur = c;
                fromCursor();
                return true;
            }
        return false;
    }

    void postPending()
    {
        if (state == EditState::Edit || state == EditState::Insert)
            q->Post();
    }

    // -------------------------------------------------------- data set --
    void notify(DataEvent e, uint32_t r = 0)
    {
        if (disabled > 0) {
            pendingNotify = true;
            return;
        }
        auto obs = observers;
        for (auto &[id, fn] : obs)
            if (fn)
                fn(e, r);
    }
    void scrolled()
    {
        notify(DataEvent::Scrolled, recno);
        if (q->AfterScroll)
            q->AfterScroll(*q);
    }

    // ------------------------------------------------------- exclusivity --
    // Makes this handle the only user of the file for a maintenance operation.
    // Returns true when a shared lock must be restored afterwards.
    bool takeSole()
    {
        requireWritable();
        if (s->refs > 1)
            fail(ErrorCode::Locked, "the table is open by another handle '" + s->path + "'");
        if (s->exclusive)
            return false;
        if (!s->dbf->lockExclusive())
            fail(ErrorCode::Locked, "another program has the table open '" + s->path + "'");
        return true;
    }
    void releaseSole(bool restore)
    {
        if (restore && s && s->dbf)
            s->dbf->lockShared();
    }

    // ---------------------------------------------------------- rewrite --
    // Writes the table (and memo) anew: packing drops deleted records; newKey
    // (when set) encrypts, otherwise the result is plain. Renamed over the old
    // files; the shared state then uses the new ones.
    void rewrite(bool pack, const crypto::Key *newKey, const std::string &keyInfo);

    void openProductionIndex();
    void loadShared(const std::string &path, bool excl, bool ro, int drv);
    void resetDataSetState()
    {
        labels.clear();
        visibleFlags.clear();
        if (s) {
            for (const FieldInfo &f : fields())
                labels.push_back(f.name);
            visibleFlags.assign(fields().size(), 1);
        }
    }
    void releaseIndexes()
    {
        for (auto &sl : mine) {
            if (--sl->users <= 0 && s) {
                auto &v = s->slots;
                v.erase(std::remove(v.begin(), v.end(), sl), v.end());
            }
        }
        mine.clear();
        curSlot = nullptr;
        curTag = -1;
        cur = IndexFile::Cursor();
        curFor = 0;
        rowValid = false;
    }
    void syncAll()
    {
        if (!s || readOnly || !s->writable)
            return;
        if (s->memo)
            s->memo->sync();
        bool header = s->headerDirty;
        s->dbf->sync();
        if (header) {
            s->writeHeaderPrefix();
            s->dbf->sync();
        }
        s->freshBlocks.clear();
        try {
            for (auto &sl : s->slots)
                if (sl->file && !sl->file->readOnly())
                    sl->file->flush(true);
        } catch (const IndexError &e) {
            fail(ErrorCode::Index, std::string("index flush failed: ") + e.what());
        }
    }

    // -------------------------------------------------------------- rows --
    void refreshRows()
    {
        requireOpen();
        if (rowValid && rowGen == s->structGen && rowSlot == curSlot && rowTag == curTag &&
            rowShow == g_showDeleted)
            return;
        rows.clear();
        inv.clear();
        invValid = false;
        bool allVisible = g_showDeleted;
        if (!allVisible) {
            ensureDel();
            allVisible = s->delCount == 0;
        }
        if (!ordered()) {
            if (allVisible) {
                rowMode = RowMode::Identity;
            } else {
                rowMode = RowMode::Vector;
                rows.reserve(n() - s->delCount);
                for (uint32_t r = 1; r <= n(); ++r)
                    if (!s->del[r - 1])
                        rows.push_back(r);
            }
        } else if (allVisible && curSlot->file->count(curTag) == n()) {
            rowMode = RowMode::Position;
            rowCur = curSlot->file->cursor(curTag);
        } else {
            rowMode = RowMode::Vector;
            IndexFile::Cursor c = curSlot->file->cursor(curTag);
            for (bool ok = c.first(); ok; ok = c.next()) {
                uint32_t r = c.recno();
                if (r >= 1 && r <= n() && visible(r))
                    rows.push_back(r);
            }
        }
        rowValid = true;
        rowGen = s->structGen;
        rowSlot = curSlot;
        rowTag = curTag;
        rowShow = g_showDeleted;
    }
};

// ============================================================ open/close ==

void Table::Impl::openProductionIndex()
{
    // The index of an encrypted table is encrypted too: it waits for the key.
    if (s->hdr.encrypted && !hasKey)
        return;
    s->productionChecked = true;
    std::string ext = indexExtFor(driver);
    std::string p = io::findSibling(s->path, ext);
    bool ro = readOnly || !s->writable;
    if (!ro) {
        io::removeFile(io::changeExt(s->path, ext) + ".~new");
        if (!p.empty())
            io::removeFile(p + ".~new");
    }
    if (p.empty())
        return;
    std::unique_ptr<IndexFile> f;
    try {
        f = IndexFile::open(p, ro, indexKey());
    } catch (const IndexError &) {
        f = nullptr;
    }
    auto slot = std::make_shared<IndexSlot>();
    slot->path = p;
    slot->production = true;
    if (f) {
        slot->file = std::move(f);
        if (!bindSlot(*slot))
            slot->file.reset();
    }
    if (!slot->file) {
        // Foreign or damaged: it is rebuilt by the next IndexTag; remove it so
        // that callers who look for the file see it missing.
        if (!ro)
            io::removeFile(p);
        return;
    }
    // Read-only, the index file rebuilds in a private temporary copy: the
    // table's folder is not written and a lookup never meets an empty tree.
    if (s->hdr.encrypted && !slot->file->encrypted()) {
        // A plain index beside an encrypted table: written anew, encrypted.
        recreateSlot(*slot);
    } else if (slot->file->needsRebuild()) {
        rebuildSlot(*slot);
    }
    s->slots.insert(s->slots.begin(), slot);
}

void Table::Impl::loadShared(const std::string &path, bool excl, bool ro, int drv)
{
    auto sh = std::make_shared<Shared>();
    sh->path = path;
    sh->driver = drv;
    sh->writable = !ro;
    sh->exclusive = excl;
    if (!ro)
        recoverReplacements(path);
    sh->dbf = std::make_unique<io::DataFile>();
    sh->dbf->open(path, !ro);
    if (!(excl ? sh->dbf->lockExclusive() : sh->dbf->lockShared()))
        fail(ErrorCode::Locked, std::string(excl ? "cannot open exclusively" : "cannot open") +
                                    ": the table is in use by another program '" + path + "'");
    struct stat st;
    if (::fstat(sh->dbf->fd(), &st) != 0)
        io::throwErrno("cannot stat", path);
    sh->id = {st.st_dev, st.st_ino};
    uint64_t size = sh->dbf->size();
    std::string head(32, '\0');
    if (size < 32)
        fail(ErrorCode::BadFormat, "not a readable table '" + path + "': truncated header");
    sh->dbf->readExact(0, head.data(), 32, "header");
    uint16_t hl = dbf::headerLengthOf(head);
    if (hl > 32) {
        head.resize(std::min<uint64_t>(hl, size));
        sh->dbf->readExact(0, head.data(), head.size(), "header");
    }
    sh->hdr = dbf::parse(head, size, path);
    uint64_t avail = (size - sh->hdr.headerLength) / sh->hdr.recordLength;
    sh->recCount = uint32_t(std::min<uint64_t>(sh->hdr.recCount, avail));
    if (sh->recCount != sh->hdr.recCount && !ro)
        sh->headerDirty = true;  // repaired at the next flush
    bool needMemo = false;
    for (const FieldInfo &f : sh->hdr.fields)
        if (isBlobField(f))
            needMemo = true;
    if (needMemo) {
        std::string mp = findMemoFile(path, drv, isDbaseMemoVersion(sh->hdr.version));
        if (mp.empty())
            fail(ErrorCode::BadFormat, "memo file missing for '" + path + "'");
        if (!ro) {
            io::removeFile(mp + ".~new");
        }
        sh->memo = std::make_unique<memo::MemoFile>();
        sh->memo->open(mp, !ro, memoKindOf(mp, sh->hdr.version));
    }
    s = sh;
    registry()[sh->id] = sh;
    try {
        openProductionIndex();
    } catch (...) {
        // An index problem never prevents opening the table.
        s->slots.clear();
    }
}

// ================================================================= Table ==

Table::Table() : d(std::make_unique<Impl>()) { d->q = this; }

Table::~Table()
{
    if (d->s) {
        try {
            d->postPending();
        } catch (...) {
        }
        try {
            d->releaseIndexes();
            d->s->refs--;
            d->s.reset();
        } catch (...) {
        }
    }
}

const std::string &Table::LastError() const { return d->lastError; }

bool Table::CreateNew(const std::string &path, int driver, int fieldCount)
{
    d->defining = true;
    d->defPath = path;
    d->defDriver = driver;
    d->defFields.clear();
    d->defFields.reserve(size_t(std::max(0, fieldCount)));
    d->defError.clear();
    if (path.empty()) {
        d->defError = "no file name";
        d->lastError = d->defError;
        return false;
    }
    if (driver != DriverFox && driver != DriverNsx) {
        d->defError = "unknown driver " + std::to_string(driver);
        d->lastError = d->defError;
        return false;
    }
    return true;
}

bool Table::CreateField(const std::string &name, const std::string &type, int width, int decimals)
{
    if (!d->defining) {
        d->lastError = "CreateField without CreateNew";
        return false;
    }
    FieldDef f;
    f.name = name;
    f.type = type.size() == 1 ? char(std::toupper(uint8_t(type[0]))) : '?';
    f.width = width;
    f.decimals = decimals;
    d->defFields.push_back(f);
    std::string err = dbf::validateDefinition({f});
    if (!err.empty() && d->defError.empty())
        d->defError = err;
    if (!err.empty())
        d->lastError = err;
    return err.empty();
}

namespace {

// Writes an empty table (header + memo file) at path, replacing existing files.
void writeEmptyTable(const std::string &path, dbf::Header h, int driver, memo::Kind kind = memo::Kind::Fox)
{
    h.recCount = 0;
    dbf::stampToday(h);
    std::string bytes = dbf::build(h);
    bytes += '\x1A';
    // Stale siblings of an older table of that name.
    std::string oldMemo = findMemoFile(path, driver);
    std::string oldIndex = io::findSibling(path, indexExtFor(driver));
    std::string target = io::findFileNoCase(path);
    if (target.empty())
        target = path;
    std::string tmp = io::tempNameBeside(target);
    try {
        writeSmallFile(tmp, bytes);
        if (h.hasMemo) {
            // dBASE memo files are .DBT; ours and FoxPro's never are.
            const bool dbt = kind != memo::Kind::Fox;
            // (dBASE tools look for the memo file with the case of the table's extension.)
            const bool lowerExt = target.size() >= 4 && target.compare(target.size() - 4, 4, ".dbf") == 0;
            std::string memoPath = !oldMemo.empty() && hasDbtExt(oldMemo) == dbt
                                       ? oldMemo
                                       : io::changeExt(target, !dbt ? memoExtFor(driver) : lowerExt ? ".dbt" : ".DBT");
            std::string mtmp = io::tempNameBeside(memoPath);
            memo::MemoFile m;
            m.create(mtmp, dbt ? 512 : memo::kDefaultBlockSize, kind);
            m.sync();
            m.close();
            io::renameFile(mtmp, memoPath);
            if (!oldMemo.empty() && oldMemo != memoPath)
                io::removeFile(oldMemo);
        } else if (!oldMemo.empty()) {
            io::removeFile(oldMemo);
        }
        if (!oldIndex.empty())
            io::removeFile(oldIndex);
        io::renameFile(tmp, target);
        io::syncDir(target);
    } catch (...) {
        io::removeFile(tmp);
        throw;
    }
}

dbf::Header headerFor(const std::vector<FieldDef> &defs)
{
    dbf::Header h;
    bool memo = false;
    int off = 1;
    for (const FieldDef &f : defs) {
        FieldInfo fi;
        static_cast<FieldDef &>(fi) = f;
        fi.offset = off;
        off += f.width;
        h.fields.push_back(fi);
        if (dbf::isMemoType(f.type))
            memo = true;
    }
    h.version = memo ? dbf::kVersionFoxMemo : dbf::kVersionPlain;
    h.codePage = dbf::kCodePageKorean;
    h.logicalLength = off;
    return h;
}

}  // namespace

bool Table::CreateExec()
{
    if (!d->defining) {
        d->lastError = "CreateExec without CreateNew";
        return false;
    }
    d->defining = false;
    if (!d->defError.empty()) {
        d->lastError = d->defError;
        return false;
    }
    try {
        Create(d->defPath, d->defFields, d->defDriver);
        return true;
    } catch (const std::exception &e) {
        d->lastError = e.what();
        return false;
    }
}

void Table::Create(const std::string &path, const std::vector<FieldDef> &fields, int driver)
{
    std::vector<FieldDef> defs = fields;
    for (FieldDef &f : defs)
        f.type = char(std::toupper(uint8_t(f.type)));
    std::string err = dbf::validateDefinition(defs);
    if (!err.empty())
        fail(err.find("65,535") != std::string::npos || err.find("too many") != std::string::npos
                 ? ErrorCode::TooLarge
                 : ErrorCode::BadArgument,
             "cannot create '" + path + "': " + err);
    if (driver != DriverFox && driver != DriverNsx)
        fail(ErrorCode::BadArgument, "unknown driver " + std::to_string(driver));
    // Refuse to replace a table that is open in this process.
    std::string existing = io::findFileNoCase(path);
    if (!existing.empty()) {
        struct stat st;
        if (::stat(existing.c_str(), &st) == 0) {
            auto it = registry().find({st.st_dev, st.st_ino});
            if (it != registry().end() && !it->second.expired())
                fail(ErrorCode::Locked, "cannot create '" + path + "': the table is open");
        }
    }
    writeEmptyTable(path, headerFor(defs), driver);
}

void Table::Open(const std::string &path, int driver, bool exclusive, bool readOnly)
{
    if (d->s)
        Close();
    std::string real = io::findFileNoCase(path);
    if (real.empty())
        fail(ErrorCode::NotFound, "table not found '" + path + "'");
    struct stat st;
    if (::stat(real.c_str(), &st) != 0)
        io::throwErrno("cannot open", real);
    d->driver = driver;
    d->exclusive = exclusive;
    d->readOnly = readOnly;
    auto &reg = registry();
    auto it = reg.find({st.st_dev, st.st_ino});
    std::shared_ptr<Shared> sh = it != reg.end() ? it->second.lock() : nullptr;
    if (sh) {
        if (exclusive || sh->exclusive)
            fail(ErrorCode::Locked, "the table is already open " +
                                        std::string(sh->exclusive ? "exclusively " : "") + "'" + real + "'");
        if (!readOnly && !sh->writable)
            fail(ErrorCode::Locked, "the table is open read-only by another handle '" + real + "'");
        d->s = sh;
    } else {
        d->loadShared(real, exclusive, readOnly, driver);
    }
    d->s->refs++;
    d->blank = blankRecord(d->s->hdr);
    d->hasKey = false;
    d->state = EditState::Browse;
    d->resetDataSetState();
    d->rowValid = false;
    d->recFor = 0;
    if (d->passwordSet && d->s->hdr.encrypted) {
        try {
            SetPassword(d->password);
        } catch (...) {
        }
    }
    if (d->firstVisible()) {
        d->bof = true;
        d->eof = false;
    } else {
        d->setPhantom();
        d->bof = true;
    }
    d->notify(DataEvent::DataSetChanged);
    if (d->recno != 0 && AfterScroll)
        AfterScroll(*this);
}

void Table::Close()
{
    if (!d->s)
        return;
    if (BeforeClose)
        BeforeClose(*this);
    d->postPending();
    d->releaseIndexes();
    d->s->refs--;
    if (d->s->refs == 0)
        d->s->flushAll();
    d->s.reset();
    d->state = EditState::Inactive;
    d->recno = 0;
    d->bof = d->eof = true;
    d->hasKey = false;
    d->recFor = 0;
    d->blobs.clear();
    d->notify(DataEvent::DataSetChanged);
}

bool Table::IsOpen() const { return d->s != nullptr; }
bool Table::IsExclusive() const { return d->s && d->s->exclusive; }
bool Table::IsReadOnly() const { return d->s && (d->readOnly || !d->s->writable); }
int Table::Driver() const { return d->driver; }
const std::string &Table::Path() const
{
    static const std::string empty;
    return d->s ? d->s->path : empty;
}
std::string Table::MemoPath() const { return d->s && d->s->memo ? d->s->memo->path() : std::string(); }
std::string Table::IndexPath() const
{
    if (!d->s)
        return {};
    std::string p = io::findSibling(d->s->path, indexExtFor(d->driver));
    return p.empty() ? io::changeExt(d->s->path, indexExtFor(d->driver)) : p;
}

// ================================================================ fields ==

int Table::FieldCount() const { return d->s ? int(d->fields().size()) : 0; }
std::string Table::FieldName(int i) const { return d->fields()[size_t(d->needField(i))].name; }
int Table::FieldIndex(std::string_view name) const { return d->fieldIndex(name) + 1; }
std::string Table::FieldType(std::string_view name) const
{
    return std::string(1, d->fields()[size_t(d->needField(name))].type);
}
int Table::FieldWidth(std::string_view name) const { return d->fields()[size_t(d->needField(name))].width; }
int Table::FieldDecimals(std::string_view name) const
{
    return d->fields()[size_t(d->needField(name))].decimals;
}
const std::vector<FieldInfo> &Table::Fields() const
{
    static const std::vector<FieldInfo> none;
    return d->s ? d->fields() : none;
}
int Table::RecordLength() const { return d->s ? d->s->hdr.logicalLength : 0; }
bool Table::HasMemo() const
{
    if (!d->s)
        return false;
    for (const FieldInfo &f : d->fields())
        if (isBlobField(f))
            return true;
    return false;
}

// ================================================================ values ==

namespace {

std::string formatField(const FieldInfo &f, std::string_view raw)
{
    if (size_t(f.offset + f.width) > raw.size())
        return std::string(size_t(f.width), ' ');
    std::string_view v = raw.substr(size_t(f.offset), size_t(f.width));
    switch (f.type) {
    case 'D': {
        bool digits = v.size() == 8;
        for (char c : v)
            if (c < '0' || c > '9')
                digits = false;
        if (digits)
            return std::string(v.substr(0, 4)) + "." + std::string(v.substr(4, 2)) + "." +
                   std::string(v.substr(6, 2));
        if (trimBoth(v).empty())
            return std::string(10, ' ');
        return std::string(v);
    }
    case 'L': {
        char c = v.empty() ? ' ' : v[0];
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y')
            return "T";
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n')
            return "F";
        return "?";
    }
    default:
        return std::string(v);
    }
}

bool parseNumber(std::string_view t, double &out)
{
    t = trimBoth(t);
    if (t.empty()) {
        out = 0;
        return true;
    }
    if (t.front() == '+')
        t.remove_prefix(1);
    auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

}  // namespace

std::string Table::FieldText(int i, std::string_view raw) const
{
    int fi = d->needField(i);
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (isBlobField(f))
        return {};
    return formatField(f, raw);
}

namespace {
// GetTrimString's rule: C fields lose trailing blanks, others both.
std::string trimmedText(const FieldInfo &f, std::string_view s)
{
    return std::string(f.type == 'C' ? trimRight(s) : trimBoth(s));
}
} // namespace

std::string Table::FieldTrimText(int i, std::string_view raw) const
{
    return trimmedText(d->fields()[size_t(d->needField(i))], FieldText(i, raw));
}

std::string Table::GetString(int i) const
{
    int fi = d->needField(i);
    const FieldInfo &f = d->fields()[size_t(fi)];
    const std::string &r = d->current();
    if (isBlobField(f)) {
        if (d->recno == 0 && d->state == EditState::Browse)
            return {};
        return d->readBlob(fi, r);
    }
    return formatField(f, r);
}
std::string Table::GetString(std::string_view name) const { return GetString(d->needField(name) + 1); }

std::string Table::GetTrimString(int i) const
{
    int fi = d->needField(i);
    const FieldInfo &f = d->fields()[size_t(fi)];
    std::string s = GetString(i);
    if (isBlobField(f))
        return s;
    return trimmedText(f, s);
}
std::string Table::GetTrimString(std::string_view name) const { return GetTrimString(d->needField(name) + 1); }

double Table::GetDouble(int i) const
{
    int fi = d->needField(i);
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (isBlobField(f))
        return 0;
    const std::string &r = d->current();
    if (size_t(f.offset + f.width) > r.size())
        return 0;
    std::string_view v(r.data() + f.offset, size_t(f.width));
    double x = 0;
    if (f.type == 'C' || f.type == 'N' || f.type == 'F' || f.type == 'D') {
        std::string_view t = trimBoth(v);
        // Leniently: the longest numeric prefix.
        size_t k = 0;
        while (k < t.size() && (std::isdigit(uint8_t(t[k])) || t[k] == '.' || t[k] == '-' || t[k] == '+' ||
                                t[k] == 'e' || t[k] == 'E'))
            ++k;
        while (k > 0 && !parseNumber(t.substr(0, k), x))
            --k;
        if (k == 0)
            x = 0;
    }
    return x;
}
double Table::GetDouble(std::string_view name) const { return GetDouble(d->needField(name) + 1); }

std::string Table::GetBlob(int i) const
{
    int fi = d->needField(i);
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (!isBlobField(f))
        fail(ErrorCode::BadArgument, "field '" + f.name + "' is not a memo field");
    const std::string &r = d->current();
    if (d->recno == 0 && d->state == EditState::Browse)
        return {};
    return d->readBlob(fi, r);
}
std::string Table::GetBlob(std::string_view name) const { return GetBlob(d->needField(name) + 1); }

uint64_t Table::BlobSize(std::string_view name) const
{
    int fi = d->needField(name);
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (!isBlobField(f))
        return 0;
    auto it = d->blobs.find(fi);
    if (it != d->blobs.end() && (d->state == EditState::Edit || d->state == EditState::Insert))
        return it->second.size();
    const std::string &r = d->current();
    if (d->recno == 0 && d->state == EditState::Browse)
        return 0;
    uint32_t b = parsePointer(f, r, d->s->path);
    if (b == 0 || !d->s->memo)
        return 0;
    uint64_t len = d->s->memo->length(b);
    if (d->s->hdr.encrypted)
        len = len >= crypto::kSealOverhead ? len - crypto::kSealOverhead : 0;
    return len;
}

namespace {
void requireEditing(const Table::Impl &d)
{
    d.requireOpen();
    if (d.state != EditState::Edit && d.state != EditState::Insert)
        fail(ErrorCode::State, "the table is not in edit or append mode");
}
}  // namespace

void Table::SetString(int i, std::string_view bytes)
{
    int fi = d->needField(i);
    requireEditing(*d);
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (isBlobField(f)) {
        d->blobs[fi] = std::string(bytes);
        return;
    }
    char *p = d->buf.data() + f.offset;
    switch (f.type) {
    case 'N':
    case 'F': {
        double x = 0;
        if (trimBoth(bytes).empty()) {
            std::memset(p, ' ', size_t(f.width));
            return;
        }
        if (!parseNumber(bytes, x))
            fail(ErrorCode::BadArgument, "'" + std::string(bytes) + "' is not a number for field '" + f.name + "'");
        SetDouble(i, x);
        return;
    }
    case 'D': {
        std::string digits;
        for (char c : bytes)
            if (c >= '0' && c <= '9')
                digits += c;
        if (!digits.empty() && digits.size() != 8)
            fail(ErrorCode::BadArgument, "'" + std::string(bytes) + "' is not a date for field '" + f.name + "'");
        std::memset(p, ' ', size_t(f.width));
        std::memcpy(p, digits.data(), std::min<size_t>(digits.size(), size_t(f.width)));
        return;
    }
    case 'L': {
        char c = bytes.empty() ? ' ' : bytes[0];
        if (c == 't' || c == 'y' || c == 'Y')
            c = 'T';
        if (c == 'f' || c == 'n' || c == 'N')
            c = 'F';
        std::memset(p, ' ', size_t(f.width));
        p[0] = (c == 'T' || c == 'F') ? c : '?';
        return;
    }
    default: {
        size_t k = f.type == 'C' ? cutCp949(bytes, size_t(f.width)) : std::min(bytes.size(), size_t(f.width));
        std::memcpy(p, bytes.data(), k);
        std::memset(p + k, ' ', size_t(f.width) - k);
        return;
    }
    }
}
void Table::SetString(std::string_view name, std::string_view bytes) { SetString(d->needField(name) + 1, bytes); }

void Table::SetDouble(int i, double value)
{
    int fi = d->needField(i);
    requireEditing(*d);
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (f.type != 'N' && f.type != 'F' && f.type != 'C')
        fail(ErrorCode::BadArgument, "field '" + f.name + "' does not take numbers");
    if (!std::isfinite(value))
        fail(ErrorCode::BadArgument, "not a finite number for field '" + f.name + "'");
    char tmp[400];
    int dec = f.type == 'C' ? 0 : f.decimals;
    if (std::fabs(value) >= 1e300)
        fail(ErrorCode::BadArgument, "number too large for field '" + f.name + "'");
    auto r = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::fixed, dec);
    std::string s(tmp, r.ptr);
    if (s == "-0" || (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos))
        s.erase(0, 1);
    if (s.size() > size_t(f.width))
        fail(ErrorCode::BadArgument, "number " + s + " does not fit field '" + f.name + "' (width " +
                                         std::to_string(f.width) + ")");
    char *p = d->buf.data() + f.offset;
    if (f.type == 'C') {
        std::memset(p, ' ', size_t(f.width));
        std::memcpy(p, s.data(), s.size());
    } else {
        std::memset(p, ' ', size_t(f.width));
        std::memcpy(p + f.width - int(s.size()), s.data(), s.size());
    }
}
void Table::SetDouble(std::string_view name, double value) { SetDouble(d->needField(name) + 1, value); }

void Table::SetBlob(int i, std::string_view bytes)
{
    int fi = d->needField(i);
    requireEditing(*d);
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (!isBlobField(f))
        fail(ErrorCode::BadArgument, "field '" + f.name + "' is not a memo field");
    d->blobs[fi] = std::string(bytes);
}
void Table::SetBlob(std::string_view name, std::string_view bytes) { SetBlob(d->needField(name) + 1, bytes); }

bool Table::Deleted() const
{
    if (!d->s)
        return false;
    const std::string &r = d->current();
    return !r.empty() && r[0] == '*';
}

// ================================================================ cursor ==

void Table::First()
{
    d->requireOpen();
    d->postPending();
    if (d->firstVisible()) {
        d->bof = true;
        d->eof = false;
    } else {
        d->setPhantom();
        d->bof = true;
    }
    d->scrolled();
}

void Table::Last()
{
    d->requireOpen();
    d->postPending();
    if (d->lastVisible()) {
        d->eof = true;
        d->bof = false;
    } else {
        d->setPhantom();
        d->bof = true;
    }
    d->scrolled();
}

void Table::Next() { Skip(1); }
void Table::Prior() { Skip(-1); }

int64_t Table::Skip(int64_t count)
{
    d->requireOpen();
    d->postPending();
    int64_t moved = 0;
    if (count > 0) {
        if (d->recno == 0) {
            d->eof = true;
        } else {
            d->bof = false;
            // Physical order, all visible: jump.
            if (!d->ordered() && g_showDeleted) {
                uint64_t target = uint64_t(d->recno) + uint64_t(count);
                if (target > d->n()) {
                    moved = int64_t(d->n() - d->recno);
                    d->recno = d->n();
                    d->eof = true;
                } else {
                    moved = count;
                    d->recno = uint32_t(target);
                    d->eof = false;
                }
            } else {
                d->eof = false;
                while (moved < count) {
                    if (!d->step(true)) {
                        d->eof = true;
                        break;
                    }
                    ++moved;
                }
            }
        }
    } else if (count < 0) {
        if (d->recno == 0) {
            // From past the end: to the last record, as xBase.
            if (!d->lastVisible()) {
                d->bof = true;
                d->scrolled();
                return 0;
            }
            moved = -1;
            count += 1;
        }
        d->eof = false;
        d->bof = false;
        if (!d->ordered() && g_showDeleted) {
            int64_t back = -count;
            int64_t avail = int64_t(d->recno) - 1;
            if (back > avail) {
                moved -= avail;
                d->recno = 1;
                d->bof = true;
            } else {
                moved -= back;
                d->recno = uint32_t(int64_t(d->recno) - back);
            }
        } else {
            for (int64_t i = 0; i < -count; ++i) {
                if (!d->step(false)) {
                    d->bof = true;
                    break;
                }
                --moved;
            }
        }
    }
    d->scrolled();
    return moved;
}

bool Table::Go(int64_t recno)
{
    d->requireOpen();
    d->postPending();
    bool ok = recno >= 1 && recno <= int64_t(d->n()) && d->visible(uint32_t(recno));
    if (ok) {
        d->recno = uint32_t(recno);
        d->bof = d->eof = false;
        d->curFor = 0;
    } else {
        d->setPhantom();
        d->bof = false;
    }
    d->scrolled();
    return ok;
}

uint32_t Table::RecNo() const
{
    if (!d->s)
        return 0;
    if (d->state == EditState::Insert)
        return d->n() + 1;
    return d->recno == 0 ? d->n() + 1 : d->recno;
}
bool Table::Bof() const { return d->bof; }
bool Table::Eof() const { return d->eof; }

uint64_t Table::Count()
{
    d->requireOpen();
    if (g_showDeleted)
        return d->n();
    d->ensureDel();
    return d->n() - d->s->delCount;
}

uint32_t Table::RecCount() const { return d->n(); }

uint32_t Table::RecNoAt(uint64_t row)
{
    d->refreshRows();
    switch (d->rowMode) {
    case Impl::RowMode::Identity:
        return row < d->n() ? uint32_t(row + 1) : 0;
    case Impl::RowMode::Position:
        if (row >= d->n())
            return 0;
        return d->rowCur.seekPosition(row) ? d->rowCur.recno() : 0;
    case Impl::RowMode::Vector:
        return row < d->rows.size() ? d->rows[size_t(row)] : 0;
    }
    return 0;
}

int64_t Table::RowOf(uint32_t recno)
{
    d->refreshRows();
    if (recno == 0 || recno > d->n())
        return -1;
    switch (d->rowMode) {
    case Impl::RowMode::Identity:
        return int64_t(recno) - 1;
    case Impl::RowMode::Position: {
        std::string r;
        d->readLogical(recno, r);
        if (!d->rowCur.seekEntry(keyOf(d->fields(), d->curExpr(), r), recno))
            return -1;
        return int64_t(d->rowCur.position());
    }
    case Impl::RowMode::Vector:
        if (!d->invValid) {
            d->inv.assign(d->n(), 0);
            for (size_t i = 0; i < d->rows.size(); ++i)
                d->inv[d->rows[i] - 1] = uint32_t(i + 1);
            d->invValid = true;
        }
        return recno <= d->inv.size() ? int64_t(d->inv[recno - 1]) - 1 : -1;
    }
    return -1;
}

bool Table::ReadRecord(uint32_t recno, std::string &raw) const
{
    d->requireOpen();
    if (recno == 0 || recno > d->n())
        return false;
    d->readLogical(recno, raw);
    return true;
}

uint64_t Table::ScanRecords(const std::function<bool(uint32_t, std::string_view)> &fn, uint32_t first,
                            uint32_t last) const
{
    d->requireOpen();
    d->requireKey();
    if (first < 1)
        first = 1;
    last = std::min(last, d->n());
    if (first > last)
        return 0;
    const size_t rl = d->s->hdr.recordLength;
    const size_t L = size_t(d->s->hdr.logicalLength);
    const bool enc = d->s->hdr.encrypted;
    const uint32_t per = uint32_t(std::max<size_t>(1, (1u << 20) / rl));
    std::string chunk, tmp;
    uint64_t visited = 0;
    for (uint32_t r = first; r <= last;) {
        uint32_t k = std::min<uint32_t>(per, last - r + 1);
        chunk.resize(size_t(k) * rl);
        d->s->dbf->readExact(d->s->offsetOf(r), chunk.data(), chunk.size(), "records");
        for (uint32_t i = 0; i < k; ++i) {
            ++visited;
            if (enc) {
                tmp.assign(chunk.data() + size_t(i) * rl, rl);
                d->decode(r + i, tmp);
                if (!fn(r + i, tmp))
                    return visited;
            } else if (!fn(r + i, std::string_view(chunk.data() + size_t(i) * rl, L))) {
                return visited;
            }
        }
        if (r > last - k)
            break;
        r += k;
    }
    return visited;
}

// =============================================================== editing ==

void Table::Append()
{
    d->requireWritable();
    d->postPending();
    d->requireKey();
    d->savedRecno = d->recno;
    d->savedBof = d->bof;
    d->savedEof = d->eof;
    d->buf = d->blank;
    d->blobs.clear();
    d->state = EditState::Insert;
    d->bof = false;
    d->eof = false;
    d->scrolled();
}

void Table::Edit()
{
    d->requireWritable();
    if (d->state == EditState::Edit || d->state == EditState::Insert)
        return;
    if (d->recno == 0)
        fail(ErrorCode::State, "no current record to edit in '" + d->s->path + "'");
    d->buf = d->current();
    d->blobs.clear();
    d->editRecno = d->recno;
    d->state = EditState::Edit;
}

void Table::Post()
{
    d->requireOpen();
    if (d->state != EditState::Edit && d->state != EditState::Insert)
        return;
    bool insert = d->state == EditState::Insert;
    uint32_t r = insert ? d->n() + 1 : d->editRecno;
    std::string old;
    if (!insert)
        d->readLogical(r, old);
    std::string nb = d->buf;
    // The index files are marked in use before the record can reach the disk
    // ahead of its keys (a crash then leaves them to be rebuilt).
    try {
        for (auto &sl : d->s->slots)
            if (!sl->stale && !sl->exprs.empty())
                sl->file->markChanging();
    } catch (const IndexError &e) {
        fail(ErrorCode::Index, std::string("index update failed: ") + e.what());
    }
    for (auto &[fi, data] : d->blobs) {
        const FieldInfo &f = d->fields()[size_t(fi)];
        uint32_t oldPtr = insert ? 0 : parsePointer(f, old, d->s->path);
        uint32_t b = d->writeBlob(oldPtr, data);
        putPointer(f, nb, b);
    }
    if (!insert && nb == old) {
        // Nothing changed on disk.
    } else {
        d->writeRecord(r, nb);
        d->indexUpdate(r, insert ? nullptr : &old, &nb);
    }
    d->blobs.clear();
    d->buf.clear();
    d->state = EditState::Browse;
    d->recFor = 0;
    d->curFor = 0;
    if (insert) {
        ++d->s->structGen;
        d->recno = r;
        d->bof = d->eof = false;
        d->notify(DataEvent::DataSetChanged, r);
    } else {
        d->notify(DataEvent::RecordChanged, r);
    }
    if (AfterPost)
        AfterPost(*this);
}

void Table::Cancel()
{
    d->requireOpen();
    if (d->state != EditState::Edit && d->state != EditState::Insert)
        return;
    bool insert = d->state == EditState::Insert;
    d->state = EditState::Browse;
    d->blobs.clear();
    d->buf.clear();
    if (insert) {
        d->recno = d->savedRecno;
        d->bof = d->savedBof;
        d->eof = d->savedEof;
        d->curFor = 0;
    }
    d->notify(DataEvent::RecordChanged, d->recno);
    if (AfterCancel)
        AfterCancel(*this);
}

void Table::Delete()
{
    d->requireWritable();
    d->postPending();
    if (d->recno == 0)
        fail(ErrorCode::State, "no current record to delete in '" + d->s->path + "'");
    uint32_t r = d->recno;
    char flag = '*';
    d->s->dbf->write(d->s->offsetOf(r), &flag, 1);
    d->setDelFlag(r, true);
    ++d->s->dataGen;
    ++d->s->structGen;
    d->recFor = 0;
    if (!g_showDeleted) {
        if (d->step(true)) {
            d->eof = d->bof = false;
        } else if (d->step(false)) {
            d->eof = d->bof = false;
        } else {
            d->setPhantom();
            d->bof = true;
        }
        d->notify(DataEvent::DataSetChanged, r);
        d->scrolled();
    } else {
        d->notify(DataEvent::RecordChanged, r);
    }
}

void Table::Recall()
{
    d->requireWritable();
    d->postPending();
    if (d->recno == 0)
        return;
    uint32_t r = d->recno;
    char flag = ' ';
    d->s->dbf->write(d->s->offsetOf(r), &flag, 1);
    d->setDelFlag(r, false);
    ++d->s->dataGen;
    ++d->s->structGen;
    d->recFor = 0;
    d->notify(DataEvent::RecordChanged, r);
}

void Table::Commit()
{
    d->requireOpen();
    d->postPending();
    d->syncAll();
}

void Table::Flush()
{
    d->requireOpen();
    if (d->readOnly || !d->s->writable)
        return;
    if (d->s->memo)
        d->s->memo->flush();
    if (d->s->headerDirty)
        d->s->writeHeaderPrefix();
    // The records reach the disk before an index's clean mark can.
    auto &slots = d->s->slots;
    if (std::any_of(slots.begin(), slots.end(), [](auto &s) { return s->file && s->file->pending(); }))
        d->s->dbf->sync();
    else
        d->s->dbf->flush();
    try {
        for (auto &sl : d->s->slots)
            if (sl->file && !sl->file->readOnly())
                sl->file->flush(false);
    } catch (const IndexError &e) {
        fail(ErrorCode::Index, std::string("index flush failed: ") + e.what());
    }
}

void Table::Refresh()
{
    d->requireOpen();
    d->postPending();
    d->recFor = 0;
    d->curFor = 0;
    d->rowValid = false;
    if (d->recno > d->n() || (d->recno != 0 && !d->visible(d->recno))) {
        if (!d->step(true) && !d->step(false))
            d->setPhantom();
    }
    d->notify(DataEvent::DataSetChanged);
}

EditState Table::State() const { return d->s ? d->state : EditState::Inactive; }

// =========================================================== maintenance ==

void Table::Impl::rewrite(bool pack, const crypto::Key *newKey, const std::string &keyInfo)
{
    requireKey();
    const dbf::Header &oh = s->hdr;
    dbf::Header nh = oh;
    nh.encrypted = newKey ? 1 : 0;
    nh.keyInfo = newKey ? keyInfo : std::string();
    if (newKey)
        nh.afterTerminator.clear();
    nh.recCount = 0;
    std::string headerBytes = dbf::build(nh);

    const std::string dbfPath = s->path;
    const std::string tmpDbf = dbfPath + ".~new";
    std::string memoPath = s->memo ? s->memo->path() : std::string();
    std::string tmpMemo = memoPath.empty() ? std::string() : memoPath + ".~new";

    auto out = std::make_unique<io::DataFile>();
    std::unique_ptr<memo::MemoFile> mout;
    std::vector<std::string> tmpIndexes;
    try {
        out->create(tmpDbf);
        out->setStreaming(true);
        out->lockExclusive();
        out->write(0, headerBytes);
        if (s->memo) {
            mout = std::make_unique<memo::MemoFile>();
            mout->create(tmpMemo, s->memo->blockSize(), s->memo->kind());
            mout->setStreaming(true);
        }
        if (s->memo)
            s->memo->setReadAhead(4u << 20);
        struct ReadAheadOff {
            memo::MemoFile *m;
            ~ReadAheadOff()
            {
                if (m)
                    m->setReadAhead(0);
            }
        } readAheadOff{s->memo.get()};
        // Index entries of the new table, per open index file and tag: the
        // index files are written anew and switch together with the table.
        std::vector<std::vector<std::vector<IndexFile::Entry>>> entries(s->slots.size());
        for (size_t i = 0; i < s->slots.size(); ++i) {
            entries[i].resize(s->slots[i]->exprs.size());
            for (auto &v : entries[i])
                v.reserve(n());
        }
        std::vector<int> blobFields;
        for (size_t i = 0; i < oh.fields.size(); ++i)
            if (isBlobField(oh.fields[i]))
                blobFields.push_back(int(i));
        const size_t L = size_t(oh.logicalLength);
        uint32_t nr = 0;
        uint64_t outOff = nh.headerLength;
        std::string phys;
        q->ScanRecords([&](uint32_t r, std::string_view raw) {
            if (pack && !raw.empty() && raw[0] == '*')
                return true;
            ++nr;
            std::string recb(raw);
            recb.resize(L, ' ');
            for (int fi : blobFields) {
                const FieldInfo &f = oh.fields[size_t(fi)];
                uint32_t b = parsePointer(f, recb, s->path);
                uint32_t nb = 0;
                if (b != 0 && s->memo && mout) {
                    std::string data = s->memo->read(b);
                    if (oh.encrypted) {
                        std::string plain;
                        if (!crypto::openBlob(key, b, data, plain))
                            fail(ErrorCode::Crypto, "memo block " + std::to_string(b) + " of '" + s->path +
                                                        "' fails authentication");
                        data.swap(plain);
                    }
                    if (!data.empty()) {
                        if (newKey) {
                            nb = mout->blockFor(0, data.size() + crypto::kSealOverhead);
                            mout->writeAt(nb, crypto::sealBlob(*newKey, nb, data));
                        } else {
                            nb = mout->append(data);
                        }
                    }
                }
                putPointer(f, recb, nb);
            }
            for (size_t i = 0; i < entries.size(); ++i)
                for (size_t t = 0; t < entries[i].size(); ++t)
                    entries[i][t].emplace_back(keyOf(oh.fields, s->slots[i]->exprs[t], recb), nr);
            phys = recb;
            if (newKey) {
                phys.resize(L + crypto::kSealOverhead);
                uint8_t *p = reinterpret_cast<uint8_t *>(phys.data());
                crypto::sealRecord(*newKey, nr, p + 1, L - 1, p + L, p + L + crypto::kNonceBytes);
            }
            out->write(outOff, phys);
            outOff += phys.size();
            return true;
        });
        char eofMark = 0x1A;
        out->write(outOff, &eofMark, 1);
        nh.recCount = nr;
        dbf::stampToday(nh);
        out->write(0, dbf::buildPrefix(nh));
        out->sync();
        if (mout)
            mout->sync();
        for (size_t i = 0; i < s->slots.size(); ++i) {
            IndexSlot &slot = *s->slots[i];
            std::string tmp = slot.path + ".~new";
            tmpIndexes.push_back(tmp);
            std::vector<IndexTagInfo> tags = slot.file->tags();
            auto f = IndexFile::create(tmp, newKey);
            for (size_t t = 0; t < tags.size() && t < entries[i].size(); ++t) {
                f->buildTag(tags[t], std::move(entries[i][t]));
                entries[i][t] = {};
            }
            f->flush(true);
        }
        std::vector<std::pair<std::string, std::string>> renames;
        if (mout)
            renames.push_back({tmpMemo, memoPath});
        for (size_t i = 0; i < s->slots.size(); ++i)
            renames.push_back({tmpIndexes[i], s->slots[i]->path});
        renames.push_back({tmpDbf, dbfPath});
        replaceFiles(dbfPath, renames);
    } catch (const IndexError &e) {
        out->close();
        if (mout)
            mout->close();
        io::removeFile(tmpDbf);
        if (!tmpMemo.empty())
            io::removeFile(tmpMemo);
        for (const std::string &t : tmpIndexes)
            io::removeFile(t);
        fail(ErrorCode::Index, std::string("cannot write the index anew: ") + e.what());
    } catch (...) {
        out->close();
        if (mout)
            mout->close();
        io::removeFile(tmpDbf);
        if (!tmpMemo.empty())
            io::removeFile(tmpMemo);
        for (const std::string &t : tmpIndexes)
            io::removeFile(t);
        throw;
    }
    // Swap the new files in.
    uint32_t newCount = nh.recCount;
    s->dbf->unlock();
    s->dbf->close();
    s->dbf = std::move(out);
    if (mout) {
        s->memo->close();
        mout->close();
        memo::Kind kind = s->memo->kind();
        s->memo = std::make_unique<memo::MemoFile>();
        s->memo->open(memoPath, true, kind);
    }
    s->freshBlocks.clear();
    struct stat st;
    if (::fstat(s->dbf->fd(), &st) == 0) {
        auto &reg = registry();
        reg.erase(s->id);
        s->id = {st.st_dev, st.st_ino};
        reg[s->id] = s;
    }
    // The index files now on disk are the new ones.
    cur = IndexFile::Cursor();
    rowCur = IndexFile::Cursor();
    for (auto &sl : s->slots) {
        sl->file.reset();
        try {
            sl->file = IndexFile::open(sl->path, false, newKey);
        } catch (const IndexError &) {
            sl->file = nullptr;
        }
        sl->stale = false;
    }
    {
        auto &v = s->slots;
        for (auto it = v.begin(); it != v.end();) {
            if ((*it)->file) {
                ++it;
                continue;
            }
            IndexSlot *dead = it->get();
            if (curSlot == dead) {
                curSlot = nullptr;
                curTag = -1;
            }
            mine.erase(std::remove(mine.begin(), mine.end(), *it), mine.end());
            it = v.erase(it);
        }
    }
    s->hdr = nh;
    s->recCount = newCount;
    s->headerDirty = false;
    s->delValid = false;
    s->del.clear();
    s->delCount = 0;
    ++s->dataGen;
    ++s->structGen;
    blank = blankRecord(s->hdr);
    recFor = 0;
    curFor = 0;
    rowValid = false;
}

void Table::Pack()
{
    d->requireOpen();
    d->postPending();
    bool restore = d->takeSole();
    try {
        d->rewrite(true, d->s->hdr.encrypted ? &d->key : nullptr, d->s->hdr.keyInfo);
    } catch (const IndexError &e) {
        d->releaseSole(restore);
        fail(ErrorCode::Index, std::string("index rebuild after pack failed: ") + e.what());
    } catch (...) {
        d->releaseSole(restore);
        throw;
    }
    // rewrite() keeps deleted records only when not packing; packing an
    // encrypted table re-seals under the same key.
    d->releaseSole(restore);
    if (d->firstVisible()) {
        d->bof = true;
        d->eof = false;
    } else {
        d->setPhantom();
        d->bof = true;
    }
    d->notify(DataEvent::DataSetChanged);
    d->scrolled();
}

void Table::Zap()
{
    d->requireOpen();
    d->postPending();
    bool restore = d->takeSole();
    try {
        Shared &s = *d->s;
        for (auto &sl : s.slots)
            sl->file->markChanging();
        s.dbf->truncate(s.hdr.headerLength);
        char eofMark = 0x1A;
        s.dbf->write(s.hdr.headerLength, &eofMark, 1);
        s.recCount = 0;
        s.writeHeaderPrefix();
        if (s.memo)
            s.memo->reset();
        s.freshBlocks.clear();
        for (auto &sl : s.slots) {
            std::vector<IndexTagInfo> tags = sl->file->tags();
            for (const IndexTagInfo &t : tags)
                sl->file->buildTag(t, {});
            sl->stale = false;
        }
        s.del.clear();
        s.delCount = 0;
        s.delValid = true;
        ++s.dataGen;
        ++s.structGen;
        d->syncAll();
    } catch (const IndexError &e) {
        d->releaseSole(restore);
        fail(ErrorCode::Index, std::string("index reset failed: ") + e.what());
    } catch (...) {
        d->releaseSole(restore);
        throw;
    }
    d->releaseSole(restore);
    d->setPhantom();
    d->bof = true;
    d->recFor = 0;
    d->rowValid = false;
    d->notify(DataEvent::DataSetChanged);
    d->scrolled();
}

bool Table::CopyStructure(const std::string &path)
{
    try {
        d->requireOpen();
        dbf::Header h = d->s->hdr;
        h.encrypted = 0;
        h.keyInfo.clear();
        h.recCount = 0;
        bool memo = false;
        for (const FieldInfo &f : h.fields)
            if (isBlobField(f))
                memo = true;
        if (memo && h.version == dbf::kVersionPlain)
            h.version = dbf::kVersionFoxMemo;
        std::string existing = io::findFileNoCase(path);
        if (!existing.empty()) {
            struct stat st;
            if (::stat(existing.c_str(), &st) == 0) {
                auto it = registry().find({st.st_dev, st.st_ino});
                if (it != registry().end() && !it->second.expired())
                    fail(ErrorCode::Locked, "cannot create '" + path + "': the table is open");
            }
        }
        writeEmptyTable(path, h, d->driver, d->s->memo ? d->s->memo->kind() : memo::Kind::Fox);
        return true;
    } catch (const std::exception &e) {
        d->lastError = e.what();
        return false;
    }
}

// ================================================================= index ==

namespace {
std::string tagNameOf(const std::string &file)
{
    std::string b = upperAscii(io::baseName(file));
    if (b.size() > IndexFile::kMaxTagNameLength)
        b.resize(IndexFile::kMaxTagNameLength);
    if (b.empty())
        b = "TAG";
    return b;
}
}  // namespace

int Table::IndexTag(const std::string &file, const std::string &tag, const std::string &expression, int option,
                    bool descending, const std::string &condition)
{
    try {
        d->requireWritable();
        d->postPending();
        if (descending || !trimBoth(condition).empty())
            fail(ErrorCode::BadArgument, "descending or conditional indexes are not supported");
        std::string tname(trimBoth(tag));
        if (tname.empty() || tname.size() > IndexFile::kMaxTagNameLength)
            fail(ErrorCode::BadArgument, "bad tag name '" + tag + "'");
        if (expression.size() > IndexFile::kMaxExpressionLength)
            fail(ErrorCode::BadArgument, "key expression too long");
        TagExpr e;
        std::string err;
        if (!parseExpression(d->fields(), expression, e, err))
            fail(ErrorCode::BadArgument, err);
        std::string prod = d->q->IndexPath();
        bool production = file.empty();
        std::string path = file;
        if (!production) {
            std::string real = io::findFileNoCase(file);
            if (!real.empty())
                path = real;
            std::string rp = io::findFileNoCase(prod);
            production = (!rp.empty() && rp == path) || path == prod;
        }
        std::shared_ptr<IndexSlot> slot;
        if (production) {
            for (auto &sl : d->s->slots)
                if (sl->production)
                    slot = sl;
            if (!slot) {
                slot = std::make_shared<IndexSlot>();
                slot->path = prod;
                slot->production = true;
                slot->file = IndexFile::create(prod, d->indexKey());
                d->s->slots.insert(d->s->slots.begin(), slot);
            }
        } else {
            for (auto &sl : d->mine)
                if (sl->path == path)
                    slot = sl;
            if (!slot) {
                slot = std::make_shared<IndexSlot>();
                slot->path = path;
                slot->file = IndexFile::open(path, false, d->indexKey());
                if (slot->file && (!d->bindSlot(*slot) || slot->file->encrypted() != (d->indexKey() != nullptr)))
                    slot->file.reset();
                if (!slot->file)
                    slot->file = IndexFile::create(path, d->indexKey());
                slot->users = 1;
                d->mine.push_back(slot);
                d->s->slots.push_back(slot);
            }
        }
        IndexTagInfo info{tname, expression, uint16_t(e.keyLength)};
        int t = slot->file->buildTag(info, d->buildEntries(e));
        if (size_t(t) >= slot->exprs.size())
            slot->exprs.resize(size_t(t) + 1);
        slot->exprs[size_t(t)] = e;
        slot->file->flush(true);
        ++d->s->structGen;
        d->curFor = 0;
        return d->orderNumber(slot.get(), t);
    } catch (const IndexError &e) {
        d->lastError = std::string("index: ") + e.what();
        return 0;
    } catch (const Error &e) {
        d->lastError = e.what();
        return 0;
    }
}

int Table::Index(const std::string &file, const std::string &expression, int option, bool descending,
                 const std::string &condition)
{
    try {
        d->requireOpen();
        d->postPending();
        if (descending || !trimBoth(condition).empty())
            fail(ErrorCode::BadArgument, "descending or conditional indexes are not supported");
        if (expression.size() > IndexFile::kMaxExpressionLength)
            fail(ErrorCode::BadArgument, "key expression too long");
        TagExpr e;
        std::string err;
        if (!parseExpression(d->fields(), expression, e, err))
            fail(ErrorCode::BadArgument, err);
        // Close it first when this handle has it open.
        for (auto it = d->mine.begin(); it != d->mine.end(); ++it) {
            if ((*it)->path == file) {
                if (d->curSlot == it->get()) {
                    d->curSlot = nullptr;
                    d->curTag = -1;
                }
                auto sl = *it;
                d->mine.erase(it);
                if (--sl->users <= 0) {
                    auto &v = d->s->slots;
                    v.erase(std::remove(v.begin(), v.end(), sl), v.end());
                }
                break;
            }
        }
        auto slot = std::make_shared<IndexSlot>();
        slot->path = file;
        slot->file = IndexFile::create(file, d->indexKey());
        slot->users = 1;
        IndexTagInfo info{tagNameOf(file), expression, uint16_t(e.keyLength)};
        int t = slot->file->buildTag(info, d->buildEntries(e));
        slot->exprs.assign(size_t(t) + 1, e);
        slot->file->flush(false);
        d->mine.push_back(slot);
        d->s->slots.push_back(slot);
        d->curSlot = slot.get();
        d->curTag = t;
        d->curFor = 0;
        d->rowValid = false;
        ++d->s->structGen;
        if (d->recno != 0 && !d->placeCursor())
            d->curFor = 0;
        d->notify(DataEvent::DataSetChanged);
        return d->orderNumber(slot.get(), t);
    } catch (const IndexError &e) {
        d->lastError = std::string("index: ") + e.what();
        return 0;
    } catch (const Error &e) {
        d->lastError = e.what();
        return 0;
    }
}

bool Table::IndexOpen(const std::string &file)
{
    try {
        d->requireOpen();
        for (auto &sl : d->mine)
            if (sl->path == file)
                return true;
        std::string real = io::findFileNoCase(file);
        if (real.empty()) {
            d->lastError = "index file not found '" + file + "'";
            return false;
        }
        auto slot = std::make_shared<IndexSlot>();
        slot->path = file;
        slot->file = IndexFile::open(real, d->readOnly || !d->s->writable, d->indexKey());
        if (!slot->file || !d->bindSlot(*slot)) {
            d->lastError = "not an index of this table '" + file + "'";
            return false;
        }
        if (slot->file->needsRebuild())
            d->rebuildSlot(*slot);
        slot->users = 1;
        d->mine.push_back(slot);
        d->s->slots.push_back(slot);
        return true;
    } catch (const IndexError &e) {
        d->lastError = std::string("index: ") + e.what();
        return false;
    } catch (const Error &e) {
        d->lastError = e.what();
        return false;
    }
}

int Table::TagArea(const std::string &tag) const
{
    auto v = d->orders();
    for (size_t i = 0; i < v.size(); ++i)
        if (equalsNoCase(v[i].slot->file->tags()[size_t(v[i].tag)].name, trimBoth(tag)))
            return int(i) + 1;
    return 0;
}

int Table::SetOrder(int order)
{
    d->requireOpen();
    int prev = IndexOrd();
    auto v = d->orders();
    if (order < 0 || order > int(v.size()))
        fail(ErrorCode::BadArgument, "no order " + std::to_string(order));
    d->postPending();
    if (order == 0) {
        d->curSlot = nullptr;
        d->curTag = -1;
    } else {
        d->curSlot = v[size_t(order - 1)].slot;
        d->curTag = v[size_t(order - 1)].tag;
    }
    d->curFor = 0;
    d->rowValid = false;
    if (order != prev)
        d->notify(DataEvent::DataSetChanged);
    return prev;
}

int Table::IndexOrd() const { return d->ordered() ? d->orderNumber(d->curSlot, d->curTag) : 0; }
int Table::OrderCount() const { return int(d->orders().size()); }

std::string Table::IndexKey(int order) const
{
    if (order < 0)
        order = IndexOrd();
    auto v = d->orders();
    if (order < 1 || order > int(v.size()))
        return {};
    return v[size_t(order - 1)].slot->file->tags()[size_t(v[size_t(order - 1)].tag)].expression;
}

std::string Table::IndexName(int order) const
{
    if (order < 0)
        order = IndexOrd();
    auto v = d->orders();
    if (order < 1 || order > int(v.size()))
        return {};
    return v[size_t(order - 1)].slot->path;
}

std::string Table::TagName(int order) const
{
    if (order < 0)
        order = IndexOrd();
    auto v = d->orders();
    if (order < 1 || order > int(v.size()))
        return {};
    return v[size_t(order - 1)].slot->file->tags()[size_t(v[size_t(order - 1)].tag)].name;
}

void Table::CloseIndexes()
{
    d->requireOpen();
    d->postPending();
    bool had = d->ordered();
    d->releaseIndexes();
    if (had)
        d->notify(DataEvent::DataSetChanged);
}

bool Table::Seek(std::string_view key)
{
    d->requireOpen();
    d->postPending();
    if (!d->ordered())
        fail(ErrorCode::State, "Seek needs an index order");
    size_t kl = size_t(d->curExpr().keyLength);
    std::string k(key);
    bool possible = true;
    if (k.size() > kl) {
        if (!trimRight(std::string_view(k).substr(kl)).empty())
            possible = false;
        k.resize(kl);
    }
    bool found = false;
    if (possible) {
        try {
            d->cur = d->curSlot->file->cursor(d->curTag);
            bool ok = d->cur.seek(k);
            while (ok && d->cur.valid() && d->cur.key().substr(0, k.size()) == k) {
                uint32_t r = d->cur.recno();
                if (r >= 1 && r <= d->n() && d->visible(r)) {
                    d->fromCursor();
                    found = true;
                    break;
                }
                ok = d->cur.next();
            }
        } catch (const IndexError &e) {
            fail(ErrorCode::Index, std::string("seek failed: ") + e.what());
        }
    }
    if (found) {
        d->bof = d->eof = false;
    } else {
        d->setPhantom();
        d->bof = false;
    }
    d->scrolled();
    return found;
}

std::string Table::CurrentKey() const
{
    if (!d->ordered() || !d->s)
        return {};
    return keyOf(d->fields(), d->curExpr(), d->current());
}

// ============================================================ encryption ==

bool Table::SetPassword(const std::string &password)
{
    d->password = password;
    d->passwordSet = true;
    if (!d->s || !d->s->hdr.encrypted)
        return true;
    d->hasKey = false;
    d->recFor = 0;
    crypto::KdfParams params;
    crypto::Verifier ver;
    if (!crypto::readKeyInfo(reinterpret_cast<const uint8_t *>(d->s->hdr.keyInfo.data()),
                             d->s->hdr.keyInfo.size(), params, ver)) {
        d->lastError = "damaged key information in '" + d->s->path + "'";
        return false;
    }
    // Tables this engine writes use at most the program's limits (3 passes,
    // 64 MiB); far larger ones mean a damaged header and would only stall.
    if (params.opslimit > 8 || params.memlimit > (uint64_t(512) << 20)) {
        d->lastError = "damaged key information in '" + d->s->path + "' (key cost out of range)";
        return false;
    }
    crypto::Key k;
    if (!crypto::deriveKey(password, params, k)) {
        d->lastError = "cannot derive the key (memory?)";
        return false;
    }
    if (!crypto::verify(k, ver)) {
        d->lastError = "wrong password for '" + d->s->path + "'";
        return false;
    }
    d->key = k;
    d->hasKey = true;
    try {
        if (!d->s->productionChecked)
            d->openProductionIndex();
        // Opened before the key: written anew under it (a private copy when
        // read-only), never built plain beside an encrypted table.
        for (auto &sl : d->s->slots)
            if (sl->stale)
                d->recreateSlot(*sl);
    } catch (...) {
    }
    return true;
}

bool Table::IsEncrypted(int) const { return d->s && d->s->hdr.encrypted != 0; }

bool Table::DbfEncrypt()
{
    try {
        d->requireOpen();
        d->postPending();
        if (d->s->hdr.encrypted) {
            d->lastError = "the table is already encrypted";
            return false;
        }
        if (!d->passwordSet || d->password.empty()) {
            d->lastError = "no password given";
            return false;
        }
        if (d->s->memo && d->s->memo->kind() == memo::Kind::Dbt3) {
            d->lastError = "a dBASE III memo file cannot hold encrypted memos";
            return false;
        }
        crypto::KdfParams params = crypto::newKdfParams();
        crypto::Key k;
        if (!crypto::deriveKey(d->password, params, k)) {
            d->lastError = "cannot derive the key";
            return false;
        }
        std::string info(crypto::kKeyInfoBytes, '\0');
        crypto::writeKeyInfo(params, crypto::makeVerifier(k), reinterpret_cast<uint8_t *>(info.data()));
        bool restore = d->takeSole();
        try {
            d->rewrite(false, &k, info);
        } catch (...) {
            d->releaseSole(restore);
            throw;
        }
        d->releaseSole(restore);
        d->key = k;
        d->hasKey = true;
        d->curFor = 0;
        d->notify(DataEvent::DataSetChanged);
        return true;
    } catch (const std::exception &e) {
        d->lastError = e.what();
        return false;
    }
}

bool Table::DbfDecrypt()
{
    try {
        d->requireOpen();
        d->postPending();
        if (!d->s->hdr.encrypted) {
            d->lastError = "the table is not encrypted";
            return false;
        }
        if (!d->hasKey) {
            d->lastError = "no right password given";
            return false;
        }
        bool restore = d->takeSole();
        try {
            d->rewrite(false, nullptr, {});
        } catch (...) {
            d->releaseSole(restore);
            throw;
        }
        d->releaseSole(restore);
        d->hasKey = false;
        d->curFor = 0;
        d->notify(DataEvent::DataSetChanged);
        return true;
    } catch (const std::exception &e) {
        d->lastError = e.what();
        return false;
    }
}

// ============================================================== data set ==

void Table::DisableControls() { ++d->disabled; }

void Table::EnableControls()
{
    if (d->disabled > 0 && --d->disabled == 0 && d->pendingNotify) {
        d->pendingNotify = false;
        d->notify(DataEvent::DataSetChanged);
    }
}

bool Table::ControlsDisabled() const { return d->disabled > 0; }

int Table::AddObserver(std::function<void(DataEvent, uint32_t)> observer)
{
    int id = d->nextObserver++;
    d->observers.emplace_back(id, std::move(observer));
    return id;
}

void Table::RemoveObserver(int id)
{
    auto &v = d->observers;
    v.erase(std::remove_if(v.begin(), v.end(), [id](auto &p) { return p.first == id; }), v.end());
}

std::string Table::DisplayLabel(std::string_view field) const
{
    int i = d->needField(field);
    return size_t(i) < d->labels.size() ? d->labels[size_t(i)] : d->fields()[size_t(i)].name;
}

void Table::SetDisplayLabel(std::string_view field, std::string label)
{
    int i = d->needField(field);
    if (size_t(i) < d->labels.size())
        d->labels[size_t(i)] = std::move(label);
}

bool Table::FieldVisible(std::string_view field) const
{
    int i = d->needField(field);
    return size_t(i) < d->visibleFlags.size() ? d->visibleFlags[size_t(i)] != 0 : true;
}

void Table::SetFieldVisible(std::string_view field, bool visible)
{
    int i = d->needField(field);
    if (size_t(i) < d->visibleFlags.size())
        d->visibleFlags[size_t(i)] = visible;
}

}  // namespace engine
