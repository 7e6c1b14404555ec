#pragma once
// Private to the table engine: the state the files of engine::Table share
// (Shared, one per open file; Impl, one per handle) and the helpers several
// of them use. Included only by engine/table*.cpp; never by callers.
//  - Shared: one per open file (dev, inode) in the process: the files, the
//    header, the deletion flags cache, the open index files. Handles (Impl)
//    point to it, so every handle sees the others' changes at once.
//  - Impl: one per Table: cursor, edit buffer, key, order, row map, data-set state.
#include "engine/table.h"

#include "engine/collation.h"
#include "engine/crypto.h"
#include "engine/dbfformat.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/memofile.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <strings.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace engine {

namespace detail {

// SetShowDeleted's switch, read by every handle.
inline bool g_showDeleted = true;

inline std::string upperAscii(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return r;
}

inline bool equalsNoCase(std::string_view a, std::string_view b)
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

inline std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

inline std::string_view trimBoth(std::string_view s)
{
    s = trimRight(s);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0'))
        s.remove_prefix(1);
    return s;
}

inline bool isLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Longest prefix of s not longer than limit that does not split a CP949 character.
inline size_t cutCp949(std::string_view s, size_t limit)
{
    if (s.size() <= limit)
        return s.size();  // fits whole: nothing to cut
    size_t i = 0;
    while (i < s.size()) {
        size_t step = (isLead(uint8_t(s[i])) && i + 1 < s.size()) ? 2 : 1;
        if (i + step > limit)
            break;
        i += step;
    }
    return i;
}

inline bool isBlobField(const FieldInfo &f)
{
    return dbf::isMemoType(f.type) && (f.width == 10 || f.width == 4);
}

struct TagExpr {
    std::vector<int> fields;  // 0-based field numbers
    int keyLength = 0;
};

bool parseExpression(const std::vector<FieldInfo> &fields, std::string_view expr, TagExpr &out,
                     std::string &err);

// Rewrites key (the fields of e, one after another, or the beginning of
// them) with its collation key, field by field: a character never spans two
// fields.
inline void collateKey(const std::vector<FieldInfo> &fields, const TagExpr &e, std::string &key)
{
    size_t at = 0;
    for (int fi : e.fields) {
        if (at >= key.size())
            break;
        const size_t w = std::min(size_t(fields[size_t(fi)].width), key.size() - at);
        collation::toKey(key, at, w);
        at += w;
    }
}

// Whether key, the beginning of the fields of e, ends inside a character:
// with the first byte of a two-byte character that its field goes on with.
inline bool endsInsideCharacter(const std::vector<FieldInfo> &fields, const TagExpr &e, std::string_view key)
{
    size_t at = 0;
    for (int fi : e.fields) {
        const size_t w = size_t(fields[size_t(fi)].width);
        if (key.size() < at + w)
            return key.size() > at && collation::endsWithLeadAlone(key.substr(at));
        at += w;
    }
    return false;
}

// The fields of e of record rec, one after another, as they are stored.
inline std::string rawKeyOf(const std::vector<FieldInfo> &fields, const TagExpr &e, std::string_view rec)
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

// Writes the index key of record rec under e, its fields in collation order
// (e.keyLength bytes), to out: an index build puts each record's key
// straight into the tag's entry buffer.
inline void putKey(const std::vector<FieldInfo> &fields, const TagExpr &e, std::string_view rec, uint8_t *out)
{
    for (int fi : e.fields) {
        const FieldInfo &f = fields[size_t(fi)];
        const size_t w = size_t(f.width);
        if (size_t(f.offset) + w <= rec.size())
            std::memcpy(out, rec.data() + f.offset, w);
        else
            std::memset(out, ' ', w);
        collation::toKey(out, w);
        out += w;
    }
}

inline std::string keyOf(const std::vector<FieldInfo> &fields, const TagExpr &e, std::string_view rec)
{
    std::string k(size_t(e.keyLength), ' ');
    putKey(fields, e, rec, reinterpret_cast<uint8_t *>(k.data()));
    return k;
}

struct IndexSlot {
    std::string path;
    std::unique_ptr<IndexFile> file;
    bool production = false;
    int users = 0;               // handles that opened it (not the production index)
    std::vector<TagExpr> exprs;  // parallel to file->tags()
    bool stale = false;          // trees await a rebuild (encrypted table, no key yet)
    uint64_t builtAt = 0;        // Shared::commitSeq when its tags were last built
};

// The writer's role kept by WriterRole objects of this process: an open
// file description that holds the writer's lock of the file, or -1.
int keptWriterDescription(const io::FileId &id);
// Takes the writer's lock of f (open for writing): its own, or, when this
// program keeps the file's writer role, through the role's description.
// False when another program holds it.
bool lockWriterOrKeptRole(io::DataFile &f);
// A file switch puts replacement (open, its writer's lock held) in the
// place of the table identified by replaced: every role kept for that
// table keeps the new one too.
void handOnWriterRoles(const io::FileId &replaced, const io::DataFile &replacement);

// Every open file of the process, by (device, inode).
struct Shared;
inline std::map<io::FileId, std::weak_ptr<Shared>> &registry()
{
    static std::map<io::FileId, std::weak_ptr<Shared>> r;
    return r;
}
// Refuses (Error(Locked)) to write a new table over path while a handle of
// this process has the table there open.
void refuseReplacingOpenTable(const std::string &path);

struct Shared {
    std::string path;            // real path of the .DBF
    io::FileId id{};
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
    // Read-only view of a damaged table: the count its header declares
    // (recCount is what the file holds); 0 when the table is whole.
    uint32_t damagedDeclared = 0;
    uint16_t damagedHeaderLength = 0;  // read-only open: the stored length that did not fit
    bool headerDirty = false;
    uint64_t dataGen = 1;        // any change of records
    uint64_t structGen = 1;      // changes of membership or order (append, delete, key change, pack)
    std::vector<uint8_t> del;    // deletion flags, when delValid
    bool delValid = false;
    uint32_t delCount = 0;
    std::vector<std::shared_ptr<IndexSlot>> slots;  // every open index file of this table
    bool productionChecked = false;  // the production index was looked for (encrypted: needs the key)

    // The last durable state (the last successful Commit, or the open): a
    // failed Post or Commit brings the files and this state back to it.
    // Records of the table up to committedCount that were overwritten since
    // keep their old bytes in undo; index changes since are listed in
    // indexUndo (newest last); everything past committedSize of the table
    // and past the memo mark is new and is cut off.
    uint32_t committedCount = 0;
    uint64_t committedSize = 0;
    memo::MemoFile::Mark committedMemo;
    std::string committedPrefix;     // header bytes 0..31 as on disk then
    uint64_t commitSeq = 1;          // counts commit points (IndexSlot::builtAt)
    std::map<uint32_t, std::string> undo;
    std::string committedTail;       // bytes after the last committed record (end mark)
    bool tailSaved = false;
    struct IndexUndo {
        std::weak_ptr<IndexSlot> slot;
        int tag;
        std::string key;
        uint32_t recno;
        bool inserted;
    };
    std::vector<IndexUndo> indexUndo;
    // Bounds on what the undo lists may hold: past them a long batch of posts
    // is made durable on the way (records), or a failed commit rebuilds the
    // indexes from the records instead of taking their entries back.
    static constexpr size_t kUndoLimit = 16u << 20;
    size_t undoBytes = 0;
    size_t indexUndoBytes = 0;
    bool indexUndoOverflow = false;
    bool indexesChanged = false;     // index entries changed since the indexes were last flushed
    // The state stamp in the header (hdr.stamp) was drawn for changes of the
    // records that no index has been stamped with yet: further changes keep
    // it. Once an index takes the stamp, the next change draws a new one.
    bool stampOpen = false;
    // Records changed since an index last took the stamp, and no new stamp
    // is drawn yet: it is drawn and written before any of them can reach
    // the file where a reader would see it (writeStampIfDue).
    bool stampDue = false;
    // The record count of the header as written to the file (the records a
    // crash could show). Rules of order (a pointer never becomes durable
    // before what it points at):
    //  - a record up to diskCount is overwritten only once the memo blocks
    //    it will point at are synced (Impl::writeRecord);
    //  - the count in the header is raised only once the records below it
    //    and their memos are synced (writeHeaderOrdered);
    //  - an index file is marked clean only once the records its keys name
    //    are synced (flushAll, Impl::syncAll), and marked in use before a
    //    record can reach the disk ahead of its keys (Table::Post);
    //  - a committed record (up to committedCount) is overwritten only once
    //    the journal holding its committed image is synced (journalHeld),
    //    and the journal is ended only once the records are synced.
    uint32_t diskCount = 0;

    // Rollback journal (table_journal.cpp), <NAME>.DBF.~jnl beside the table.
    // Overwrites of committed records are held in memory by the data file
    // (io::DataFile::setHold over the committed records) until it is flushed
    // or synced; then, before they are written, the committed images of
    // every record overwritten since the commit point go to the journal with
    // a hash of the record's new image, and the journal is synced. A commit,
    // once everything is durable, ends the journal without a sync: a journal
    // that survives a power cut although its commit was done is recognised
    // at the next open because every record it names holds its new image.
    std::string jnlPath;
    std::unique_ptr<io::DataFile> jnl;
    bool jnlLive = false;        // it protects overwrites that may not be durable yet
    bool jnlDirSynced = false;   // its name is durable in the folder
    void armHold();              // holds overwrites of the records up to committedCount
    void journalHeld();          // the release hook of the data file
    void journalCommitted() noexcept;  // the records are durable: the journal is ended
    void journalKill();          // durably no journal (before the files are replaced or emptied)
    void journalClose() noexcept;      // at close: the records made durable, the journal removed

    uint64_t offsetOf(uint32_t r) const { return hdr.headerLength + uint64_t(r - 1) * hdr.recordLength; }

    void writeHeaderPrefix()
    {
        if (!writable || !dbf)
            return;
        writeStampIfDue(false);
        hdr.recCount = recCount;
        dbf::stampToday(hdr);
        dbf->write(0, dbf::buildPrefix(hdr));
        diskCount = recCount;
        headerDirty = false;
    }

    // A record changes: unless the stamp in the header was drawn since an
    // index last took it, a new one is due, so that no index stamped before
    // (one not open now included) matches the records from then on.
    void noteRecordChange()
    {
        if (!stampOpen)
            stampDue = true;
    }
    // Draws the due stamp and writes it (unless the caller writes the whole
    // header next): called before changed records can reach the file where
    // a reader sees them (overwrites released from hold, a raised count).
    void writeStampIfDue(bool write = true)
    {
        if (!stampDue || !writable || !dbf)
            return;
        dbf::newStamp(hdr);
        if (write)
            dbf->write(dbf::kStampAt, hdr.stamp.data(), hdr.stamp.size());
        stampDue = false;
        stampOpen = true;
    }

    // Gives an index the table's present stamp: its trees agree with the
    // records as they are now. Its clean mark carries the stamp to disk only
    // after the table's header and records: the callers' flushes sync the
    // table first, or syncTable does it here.
    void stampIndex(IndexFile &f, bool syncTable)
    {
        if (f.readOnly() || !writable) {
            f.setTableStamp(hdr.stamp);
            return;
        }
        writeStampIfDue();
        // A table without a stamp that has not changed since it opened
        // (a change draws one) leaves an index it did not change as it is.
        if (!dbf::stampKnown(hdr.stamp) && !f.pending())
            return;
        if (syncTable) {
            if (memo)
                memo->sync();
            dbf->sync();
        }
        f.setTableStamp(hdr.stamp);
        stampOpen = false;
    }
    bool stampMatches(const IndexFile &f) const
    {
        return dbf::stampKnown(hdr.stamp) && f.tableStamp() == hdr.stamp;
    }

    // The memo and the records reach the disk before the header that counts
    // them or the index that names them (not durable themselves: no sync after).
    void flushOrdered()
    {
        if (!writable || !dbf)
            return;
        // An index takes the table's stamp below: when it changes, the
        // table reaches the disk first as for changed entries.
        const bool indexPending = std::any_of(slots.begin(), slots.end(), [this](auto &sl) {
            return sl->file && (sl->file->pending()
                                || (!sl->file->readOnly() && (stampDue || (dbf::stampKnown(hdr.stamp) && sl->file->tableStamp() != hdr.stamp))));
        });
        if (indexesChanged || indexPending || (headerDirty && recCount > diskCount)) {
            if (memo)
                memo->sync();
            dbf->sync();
        } else if (memo) {
            memo->flush();
        }
        // A stamp still due stands for appended records (overwrites wrote
        // theirs before they were released): it goes with the header.
        writeStampIfDue(!headerDirty);
        if (headerDirty)
            writeHeaderPrefix();
        // Before an index is marked clean, the table it follows is on disk
        // whole, its header included.
        if (indexesChanged || indexPending)
            dbf->sync();
        else
            dbf->flush();
        // An index whose entries changed is synced before its clean mark is
        // written, so that mark never reaches the disk ahead of its pages.
        for (auto &sl : slots)
            if (sl->file && !sl->file->readOnly()) {
                if (!sl->stale && !sl->file->damaged())
                    stampIndex(*sl->file, false);
                sl->file->flush(indexesChanged);
            }
        indexesChanged = false;
    }

    void flushAll() noexcept
    {
        try {
            flushOrdered();
        } catch (...) {
        }
    }

    // Takes the files' present state as the last durable one.
    void setCommitPoint()
    {
        committedCount = recCount;
        committedSize = dbf ? dbf->size() : 0;
        if (memo)
            committedMemo = memo->mark();
        if (dbf)
            committedPrefix = dbf::buildPrefix(hdr);
        undo.clear();
        undoBytes = 0;
        committedTail.clear();
        tailSaved = false;
        indexUndo.clear();
        indexUndoBytes = 0;
        indexUndoOverflow = false;
        freshBlocks.clear();
        ++commitSeq;
        armHold();
    }

    // Before a record up to committedCount is overwritten: its bytes on disk.
    void saveUndo(uint32_t r)
    {
        if (r > committedCount || undo.count(r))
            return;
        std::string old(hdr.recordLength, '\0');
        dbf->readExact(offsetOf(r), old.data(), old.size(), "record");
        undoBytes += old.size() + 64;
        undo.emplace(r, std::move(old));
    }

    ~Shared()
    {
        flushAll();
        journalClose();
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

[[noreturn]] inline void fail(ErrorCode c, const std::string &m) { throw Error(c, m); }

inline std::string memoExtFor(int driver) { return driver == DriverFox ? ".FPT" : ".SMT"; }
inline std::string indexExtFor(int driver) { return driver == DriverFox ? ".CDX" : ".NSX"; }

// ext (".SMT") in the case of the table's own extension: tools on a
// case-sensitive file system look for "name.smt" beside "name.dbf".
inline std::string extLike(const std::string &dbfPath, std::string ext)
{
    size_t slash = dbfPath.rfind('/');
    size_t dot = dbfPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return ext;
    bool lower = false, upper = false;
    for (size_t i = dot + 1; i < dbfPath.size(); ++i) {
        lower |= dbfPath[i] >= 'a' && dbfPath[i] <= 'z';
        upper |= dbfPath[i] >= 'A' && dbfPath[i] <= 'Z';
    }
    if (lower && !upper)
        for (char &c : ext)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
    return ext;
}

// dBASE III and IV tables with memo fields (their memo files are .DBT).
inline bool isDbaseMemoVersion(uint8_t version)
{
    return version == 0x83 || version == 0x8B || version == 0xCB || version == 0x8E;
}

// The memo file extensions open looks for beside a table, in its order.
inline std::vector<std::string> memoExtsInOrder(int driver, bool dbaseFirst)
{
    std::vector<std::string> exts = {memoExtFor(driver), ".SMT", ".FPT", ".DBT"};
    if (dbaseFirst)
        exts.insert(exts.begin(), ".DBT");
    return exts;
}
std::string findMemoFile(const std::string &dbfPath, int driver, bool dbaseFirst = false);
// dBASE memo files (.DBT) keep the layout of the dBASE version that wrote
// them; ours and FoxPro's (.SMT, .FPT) the FoxPro layout.
memo::Kind memoKindOf(const std::string &memoPath, uint8_t version);

inline bool hasDbtExt(const std::string &path)
{
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".DBT") == 0;
}

uint32_t parsePointer(const FieldInfo &f, std::string_view rec, const std::string &path);
void putPointer(const FieldInfo &f, std::string &rec, uint32_t block);

// Fields of foreign tables held as binary numbers (Visual FoxPro integer,
// currency, date-time, double, null flags; dBASE 7 autoincrement, timestamp,
// double): blank is all zero bytes, never spaces.
inline bool isBinaryField(const FieldInfo &f)
{
    return (f.type != 0 && std::strchr("IYT+@O0", f.type) != nullptr) || (f.type == 'B' && f.width == 8);
}

std::string blankRecord(const dbf::Header &h);

// Writes an empty table (header + memo file) at path, replacing existing files.
void writeEmptyTable(const std::string &path, dbf::Header h, int driver, memo::Kind kind = memo::Kind::Fox);

// What the password verifier of an encrypted table holds for besides the key:
// the encryption flag and the key-derivation parameters (salt and limits,
// the key info without the verifier), so a header changed in them refuses
// the password.
inline std::string verifierContext(uint8_t encryptedFlag, const std::string &keyInfo)
{
    return std::string("table ") + char(encryptedFlag) + keyInfo.substr(0, crypto::kSaltBytes + 16);
}

// ------------------------------------------------------------ file switch --
// Replacing several files by new ones: the renames are listed in a marker file
// first, so a crash in the middle is completed at the next open.
inline std::string markerOf(const std::string &dbfPath) { return dbfPath + ".~commit"; }
void writeSmallFile(const std::string &path, const std::string &bytes);
void replaceFiles(const std::string &dbfPath, const std::vector<std::pair<std::string, std::string>> &renames);
// Completes a switch left by a crash (see table_switch.cpp); throws when the
// marker is not the engine's own for this table (BadFormat), when it cannot
// be completed because the folder cannot be written (State) or while another
// program still switches (Locked).
void recoverReplacements(const std::string &dbfPath, bool readOnly);

// ------------------------------------------------------- rollback journal --
inline std::string journalOf(const std::string &dbfPath) { return dbfPath + ".~jnl"; }
// Applies the journal left by a power cut or crash (see table_journal.cpp)
// before the table is read. Writable: the committed images are written back
// and synced, and the journal removed. Read-only: nothing is written; the
// images to read in place of the table's bytes are returned (offset ->
// bytes). A journal another program still holds the table for is left alone.
std::map<uint64_t, std::string> recoverJournal(const std::string &dbfPath, bool readOnly);
// A journal that was not ended lies beside the table: a change of records
// was under way when the program stopped (read before recoverJournal).
bool journalInterrupted(const std::string &dbfPath);

}  // namespace detail

// The table engine's files use the helpers above unqualified.
using namespace detail;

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
    // A memo written ahead (MemoAhead): the place it took, how many bytes
    // were stored there, and the record and field it was sealed for.
    struct AheadWritten {
        std::shared_ptr<memo::Places> places;
        uint64_t id = 0;
        uint32_t block = 0;
        uint64_t length = 0;
        uint32_t recno = 0;
        int field = 0;  // 0-based
    };
    // A pending memo value: its bytes, and what keeps them alive.
    struct PendingBlob {
        std::shared_ptr<const void> keep;
        std::string_view bytes;
        std::optional<AheadWritten> ahead;
        static PendingBlob copyOf(std::string_view b);
    };
    std::map<int, PendingBlob> blobs;  // pending memo values by 0-based field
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
    ErrorCode lastErrorCode = ErrorCode::BadArgument;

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
    // Physical bytes of a record to logical (decrypted) bytes, in place;
    // false when the record fails authentication (b is then unusable).
    bool tryDecode(uint32_t r, std::string &b) const
    {
        if (!s->hdr.encrypted) {
            if (b.size() > size_t(s->hdr.logicalLength))
                b.resize(size_t(s->hdr.logicalLength));
            return true;
        }
        requireKey();
        size_t L = size_t(s->hdr.logicalLength);
        const uint8_t *nonce = reinterpret_cast<const uint8_t *>(b.data()) + L;
        const uint8_t *tag = nonce + crypto::kNonceBytes;
        if (!crypto::openRecord(key, r, uint8_t(b[0]), reinterpret_cast<uint8_t *>(b.data()) + 1, L - 1, nonce, tag))
            return false;
        b.resize(L);
        return true;
    }
    // As tryDecode; a record that fails authentication throws Error(Crypto).
    void decode(uint32_t r, std::string &b) const
    {
        if (!tryDecode(r, b))
            fail(ErrorCode::Crypto, "record " + std::to_string(r) + " of '" + s->path +
                                        "' fails authentication (damaged or wrong key)");
    }
    // ScanRecords; records that fail authentication are skipped, or with
    // strict throw Error(Crypto) (what must not drop a record silently).
    uint64_t scanRecords(const std::function<bool(uint32_t, std::string_view)> &fn, uint32_t first, uint32_t last,
                         bool strict) const;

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

    void ensureDel() const;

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

    void writeRecord(uint32_t r, const std::string &logical);
    // Sets the deletion flag of record r (encrypted: seals the record anew).
    void writeFlag(uint32_t r, char flag);
    // After a failed Post or Commit: the files and the shared state go back
    // to the last commit point; this handle's edit ends.
    void rollback() noexcept;

    // ------------------------------------------------------------- memos --
    // The memo of field fi (0-based) of the record being read (the one
    // being edited, else the current one), whose bytes are record.
    std::string readBlob(int fi, const std::string &record) const;
    // The memo at block, opened (encrypted tables) for record recno's field fi.
    std::string readMemoAt(uint32_t block, uint32_t recno, int fi) const;
    // Writes the memo of field fi of record r (its old memo at oldBlock).
    uint32_t writeBlob(uint32_t r, int fi, uint32_t oldBlock, const PendingBlob &blob);

    // ----------------------------------------------------------- indexes --
    struct OrderRef {
        IndexSlot *slot;
        int tag;
    };
    std::vector<OrderRef> orders() const;
    // The order numbered order (-1: the current one); none for 0 (record
    // order) or a number out of range.
    std::optional<OrderRef> orderAt(int order) const;
    int orderNumber(const IndexSlot *slot, int tag) const;
    bool ordered() const { return curSlot != nullptr && curTag >= 0; }
    const TagExpr &curExpr() const { return curSlot->exprs[size_t(curTag)]; }

    // Builds (key, recno) entries of expression e over all records.
    IndexFile::EntryBuffer buildEntries(const TagExpr &e) const;

    void rebuildSlot(IndexSlot &slot);
    // Builds every tag of the slot's file from the records and flushes it.
    void buildAllTags(IndexSlot &slot);

    // The key index files of this table are sealed with (encrypted tables).
    const crypto::Key *indexKey() const { return s->hdr.encrypted && hasKey ? &key : nullptr; }

    // Writes the index file anew (same tags), encrypted as the table now is.
    void recreateSlot(IndexSlot &slot);
    bool treesHoldTable(IndexSlot &slot);  // every tag holds exactly the table's keys

    // Expressions of an opened file; false when one does not fit this table.
    bool bindSlot(IndexSlot &slot);

    // Runs a walk of the current order. An index found damaged on the way
    // (a loop, keys out of order, a page out of the file) is rebuilt from
    // the records, and the walk runs again on the new trees; it is never
    // walked further.
    template <class F>
    auto walkOrder(F &&fn) -> decltype(fn())
    {
        try {
            return fn();
        } catch (const IndexError &) {
            if (!curSlot || !curSlot->file || !curSlot->file->damaged())
                throw;
        }
        repairSlot(*curSlot);
        return fn();
    }
    // Rebuilds a damaged index file from the records (read-only: in its
    // private copy); cursors and row maps find their places anew.
    void repairSlot(IndexSlot &slot);

    void indexUpdate(uint32_t r, const std::string *oldRec, const std::string *newRec);
    void logIndexChange(IndexSlot &slot, int tag, const std::string &key, uint32_t r, bool inserted);

    // ------------------------------------------------------------ cursor --
    // A read-only handle beside another program's writes: the record
    // count, sizes and cached records taken from the files again (see
    // Table::FollowWriter). always: also when the files look unchanged.
    bool followWriter(bool always);

    void setPhantom()
    {
        recno = 0;
        eof = true;
        curFor = 0;
    }

    // Puts cur on the current record's entry.
    bool placeCursor();
    void fromCursor()
    {
        recno = cur.recno();
        curFor = recno;
        curGen = s->structGen;
    }

    // First visible record in the current order (stays put and returns false when none).
    bool firstVisible();
    // Stands on the first visible record (Bof), or past the end when none.
    void toFirst();
    bool lastVisible();
    // Next/previous visible record after the current one; false (staying) when none.
    bool step(bool forward);

    void postPending()
    {
        if (state == EditState::Edit || state == EditState::Insert)
            q->Post();
    }

    // -------------------------------------------------------- data set --
    void notify(DataEvent e, uint32_t r = 0);
    void scrolled();

    // ------------------------------------------------------- exclusivity --
    // Makes this handle the only user of the file for a maintenance operation
    // for as long as the guard lives; a shared lock it took away is given
    // back when the guard ends, whether the operation finished or threw.
    class SoleAccess {
    public:
        explicit SoleAccess(Impl &impl);
        ~SoleAccess();
        SoleAccess(const SoleAccess &) = delete;
        SoleAccess &operator=(const SoleAccess &) = delete;

    private:
        Impl &impl_;
        bool restoreShared_;
    };

    // -------------------------------------------------------- promises --
    // The promises of table.h checked at the transitions that must keep
    // them (table_invariants.cpp), in builds with assertions only:
    // checkHandle after any state change of this handle, checkCommitted
    // after a Commit, checkRolledBack after a failed write went back,
    // checkSwitched after new files were switched in.
#ifndef NDEBUG
    void checkHandle() const;
    void checkCommitted() const;
    void checkRolledBack() const;
    void checkSwitched() const;
#else
    void checkHandle() const {}
    void checkCommitted() const {}
    void checkRolledBack() const {}
    void checkSwitched() const {}
#endif

    // ---------------------------------------------------------- rewrite --
    // Writes the table (and memo) anew: packing drops deleted records; newKey
    // (when set) encrypts, otherwise the result is plain. Renamed over the old
    // files; the shared state then uses the new ones.
    void rewrite(bool pack, const crypto::Key *newKey, const std::string &keyInfo);

    void openProductionIndex();
    void loadShared(const std::string &path, bool excl, bool ro, int drv);
    void resetDataSetState();
    void releaseIndexes();
    void syncAll();

    // -------------------------------------------------------------- rows --
    void refreshRows();
};

}  // namespace engine
