// engine::Table: its shared helpers, opening and closing, creating tables and
// the field list. The other parts: table_values, table_cursor, table_edit,
// table_maintenance, table_switch, table_index, table_crypto, table_dataset.
#include "engine/table_private.h"

#include <algorithm>

#include <cctype>
#include <cstring>
#include <strings.h>

namespace engine {

namespace detail {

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

std::string findMemoFile(const std::string &dbfPath, int driver, bool dbaseFirst)
{
    for (const std::string &e : memoExtsInOrder(driver, dbaseFirst)) {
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

std::string blankRecord(const dbf::Header &h)
{
    std::string r(size_t(h.logicalLength), ' ');
    for (const FieldInfo &f : h.fields)
        if ((isBlobField(f) && f.width == 4) || isBinaryField(f))
            std::memset(r.data() + f.offset, 0, size_t(f.width));
    return r;
}

void writeEmptyTable(const std::string &path, dbf::Header h, int driver, memo::Kind kind)
{
    h.recCount = 0;
    dbf::stampToday(h);
    dbf::newStamp(h);
    std::string bytes = dbf::build(h);
    bytes += '\x1A';
    // Stale siblings of an older table of that name.
    std::string oldMemo = findMemoFile(path, driver);
    std::string oldIndex = io::findSibling(path, indexExtFor(driver));
    std::string target = io::findFileNoCase(path);
    if (target.empty())
        target = path;
    std::string tmp = io::tempNameBeside(target);
    std::string mtmp;
    try {
        writeSmallFile(tmp, bytes);
        std::string memoPath;
        if (h.hasMemo) {
            // dBASE memo files are .DBT; ours and FoxPro's never are.
            const bool dbt = kind != memo::Kind::Fox;
            memoPath = !oldMemo.empty() && hasDbtExt(oldMemo) == dbt
                           ? oldMemo
                           : io::changeExt(target, extLike(target, dbt ? ".DBT" : memoExtFor(driver)));
            mtmp = io::tempNameBeside(memoPath);
            memo::MemoFile m;
            m.create(mtmp, dbt ? 512 : memo::kDefaultBlockSize, kind);
            m.sync();
            m.close();
        }
        // Each step leaves a table whose pointers lead somewhere: the old
        // index goes first (an old table without it rebuilds it), a memo file
        // nothing points at yet before the table, the empty table before the
        // memo file that the old records point at is replaced.
        if (!oldIndex.empty())
            io::removeFile(oldIndex);
        const bool memoFirst = h.hasMemo && !io::exists(memoPath);
        if (memoFirst) {
            io::renameFile(mtmp, memoPath);
            io::syncDir(memoPath);
        }
        io::renameFile(tmp, target);
        // A journal of the old table never meets the new one's records.
        io::removeFile(journalOf(target));
        io::syncDir(target);
        if (h.hasMemo && !memoFirst) {
            io::renameFile(mtmp, memoPath);
            io::syncDir(memoPath);
        }
        if (!oldMemo.empty() && oldMemo != memoPath) {
            io::removeFile(oldMemo);
            io::syncDir(target);
        }
    } catch (...) {
        io::removeFile(tmp);
        if (!mtmp.empty())
            io::removeFile(mtmp);
        throw;
    }
}

}  // namespace detail

void SetShowDeleted(bool show) { g_showDeleted = show; }
bool ShowDeleted() { return g_showDeleted; }

void SetKdfLimits(uint64_t opslimit, uint64_t memlimit) { crypto::setDefaultLimits(opslimit, memlimit); }

// ============================================================ open/close ==

bool Table::Impl::treesHoldTable(IndexSlot &slot)
{
    try {
        for (size_t t = 0; t < slot.exprs.size(); ++t)
            if (!slot.file->holdsExactly(int(t), buildEntries(slot.exprs[t])))
                return false;
    } catch (const IndexError &) {
        return false;
    }
    return true;
}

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
        io::removeFile(io::changeExt(s->path, extLike(s->path, ext)) + ".~new");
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
    } else if (!s->stampMatches(*slot->file)) {
        // Built for another state of the table (a table and memo file put
        // back beside a newer or older index, or a crash between writing
        // the records and the index): its trees are dropped, its tags built
        // again from the records. A table without a stamp (from another
        // program or an older version, not changed by this engine since)
        // cannot tell: its index is kept, stamp and all, when its trees
        // hold exactly the table's keys, so that opening and closing it
        // writes nothing.
        if (dbf::stampKnown(s->hdr.stamp) || !treesHoldTable(*slot))
            recreateSlot(*slot);
    } else if (slot->file->needsRebuild()) {
        rebuildSlot(*slot);
    }
    s->slots.insert(s->slots.begin(), slot);
}

namespace {

// The table opened for writing with the writer's lock held (through the
// role this program keeps for it, when it keeps one).
std::unique_ptr<io::DataFile> openWriter(const std::string &path)
{
    auto f = std::make_unique<io::DataFile>();
    f->open(path, true);
    if (!detail::lockWriterOrKeptRole(*f))
        fail(ErrorCode::Busy, "another program has the table open for writing '" + path + "'");
    return f;
}

struct KeptFile {
    io::FileId id;
    int fd;
};
std::vector<std::vector<KeptFile> *> &keptRoles()
{
    static std::vector<std::vector<KeptFile> *> roles;
    return roles;
}

// A writable open needs to write the table, its memo file and index, and its
// folder (journal, switch files): one it cannot write opens read-only only.
void refuseReadOnly(const std::string &what)
{
    fail(ErrorCode::ReadOnly, "cannot open for writing: '" + what + "' is read-only");
}

// The table's folder and siblings, once the writer's lock is held: the
// writer of a table switches its files, so only then do they stay put.
void requireWritableFiles(const std::string &path, int driver)
{
    auto refuse = refuseReadOnly;
    if (!io::dirWritable(io::dirOf(path)))
        refuse(io::dirOf(path));
    for (const std::string &ext : {std::string(".SMT"), std::string(".FPT"), std::string(".DBT"), indexExtFor(driver)}) {
        const std::string sibling = io::findSibling(path, ext);
        if (!sibling.empty() && !io::fileWritable(sibling))
            refuse(sibling);
    }
}

}  // namespace

void Table::Impl::loadShared(const std::string &path, bool excl, bool ro, int drv)
{
    auto sh = std::make_shared<Shared>();
    sh->path = path;
    sh->driver = drv;
    sh->writable = !ro;
    sh->exclusive = excl;
    // One writer per table: a writable open takes the writer's lock before
    // it touches anything, so that its recovery never meets another
    // program's work in progress (and what it finds left over is a crash's).
    if (!ro) {
        sh->dbf = openWriter(path);
        requireWritableFiles(path, drv);
    }
    recoverReplacements(path, ro);
    // A change stopped half way may have reached the records ahead of the
    // stamp that stands for it: no index stamped before is trusted.
    const bool interrupted = journalInterrupted(path);
    // Records a power cut may have torn are rolled back (read-only: in the
    // view of this open only).
    const std::map<uint64_t, std::string> oldImages = recoverJournal(path, ro);
    if (ro) {
        sh->dbf = std::make_unique<io::DataFile>();
        sh->dbf->open(path, false);
    } else {
        // A switch completed above put another file in the table's place.
        const std::optional<io::FileId> now = io::idOf(path), held = sh->dbf->id();
        if (!now || !held || *now != *held)
            sh->dbf = openWriter(path);
    }
    for (const auto &[off, bytes] : oldImages)
        sh->dbf->overlay(off, bytes);
    if (!(excl ? sh->dbf->lockExclusive() : sh->dbf->lockShared()))
        fail(ErrorCode::Locked, std::string(excl ? "cannot open exclusively" : "cannot open") +
                                    ": the table is in use by another program '" + path + "'");
    const std::optional<io::FileId> id = sh->dbf->id();
    if (!id)
        io::throwErrno("cannot stat", path);
    sh->id = *id;
    uint64_t size = 0;
    std::string head;
    uint64_t avail = 0;
    auto readHeader = [&] {
        size = sh->dbf->size();
        head.assign(32, '\0');
        if (size < 32)
            fail(ErrorCode::BadFormat, "not a readable table '" + path + "': truncated header");
        sh->dbf->readExact(0, head.data(), 32, "header");
        uint16_t hl = dbf::headerLengthOf(head);
        if (hl > 32) {
            head.resize(std::min<uint64_t>(hl + dbf::kHeaderSlack, size));
            sh->dbf->readExact(0, head.data(), head.size(), "header");
        }
        sh->hdr = dbf::parse(head, size, path);
        avail = (size - sh->hdr.headerLength) / sh->hdr.recordLength;
    };
    readHeader();
    // A reader beside a writer took the file's size before it read the
    // header: records the writer appended and counted in between are on
    // disk (the count is raised only after them), so the size is taken
    // again before the table is called short.
    for (int look = 0; ro && sh->hdr.recCount > avail && look < 8; ++look) {
        const uint64_t before = size;
        sh->dbf->refreshSize();
        if (sh->dbf->size() == before)
            break;
        readHeader();
    }
    if (sh->hdr.recCount > avail || sh->hdr.headerLengthDamaged()) {
        // Records declared that the file does not hold (a cut file or a
        // damaged count), or a header length that does not fit the field
        // list (the records would be read shifted and written over). Writing
        // would settle the loss for good, so a writable open leaves the file
        // as it is and says so; the user may repair it (RepairDamaged),
        // which keeps a copy first. A read-only open shows the whole records
        // that are there, where the field list puts them.
        if (!ro)
            throw DamagedTable(path, sh->hdr.recCount, uint32_t(std::min<uint64_t>(sh->hdr.recCount, avail)),
                               sh->hdr.storedHeaderLength, sh->hdr.headerLength);
        if (sh->hdr.recCount > avail)
            sh->damagedDeclared = sh->hdr.recCount;
        if (sh->hdr.headerLengthDamaged())
            sh->damagedHeaderLength = sh->hdr.storedHeaderLength;
    }
    if (ro && interrupted) {
        sh->hdr.stamp = {};  // matches no index: rebuilt in memory
    } else if (!ro && interrupted) {
        // A change cut short (its journal already put the records back):
        // it takes a new stamp, so that no index stamped before it is
        // trusted. A table that was never stamped (from another program or
        // an older version) keeps its header as it is until its first
        // change draws a stamp; until then no index matches it.
        dbf::newStamp(sh->hdr);
        sh->dbf->write(dbf::kStampAt, sh->hdr.stamp.data(), sh->hdr.stamp.size());
        sh->dbf->sync();
        std::memcpy(head.data() + dbf::kStampAt, sh->hdr.stamp.data(), sh->hdr.stamp.size());
    }
    sh->diskCount = sh->hdr.recCount;
    sh->recCount = uint32_t(std::min<uint64_t>(sh->hdr.recCount, avail));
    if (!ro) {
        // A run stopped while appending leaves bytes of records it never
        // committed where the end mark belongs. They are cut off and the
        // mark written again, so that tools reading up to the mark see the
        // committed records only. A mark in place is left as it is.
        const uint64_t end = sh->offsetOf(sh->recCount + 1);
        char mark = 0;
        if (size > end)
            sh->dbf->readExact(end, &mark, 1, "table end");
        if (size > end && mark != 0x1A) {
            sh->dbf->truncate(end);
            mark = 0x1A;
            sh->dbf->write(end, &mark, 1);
            sh->dbf->sync();
            size = end + 1;
        }
    }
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
    if (!ro) {
        sh->setCommitPoint();
        sh->committedPrefix = head.substr(0, 32);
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

int detail::keptWriterDescription(const io::FileId &id)
{
    for (const std::vector<KeptFile> *files : keptRoles())
        for (const KeptFile &k : *files)
            if (k.id == id)
                return k.fd;
    return -1;
}

bool detail::lockWriterOrKeptRole(io::DataFile &f)
{
    if (f.lockWriter())
        return true;
    const std::optional<io::FileId> id = f.id();
    const int kept = id ? keptWriterDescription(*id) : -1;
    if (kept < 0)
        return false;
    f.shareDescription(kept);
    return f.lockWriter();
}

void detail::handOnWriterRoles(const io::FileId &replaced, const io::DataFile &replacement)
{
    const std::optional<io::FileId> id = replacement.id();
    if (!id)
        return;
    for (std::vector<KeptFile> *files : keptRoles())
        if (std::any_of(files->begin(), files->end(), [&](const KeptFile &k) { return k.id == replaced; }))
            files->push_back({*id, io::duplicateDescription(replacement.fd(), replacement.path())});
}

struct WriterRole::Impl {
    std::vector<KeptFile> files;
    std::string lastError;
    ErrorCode lastErrorCode = ErrorCode::State;
};

WriterRole::WriterRole() : d(std::make_unique<Impl>()) { keptRoles().push_back(&d->files); }

WriterRole::~WriterRole()
{
    Release();
    auto &roles = keptRoles();
    roles.erase(std::remove(roles.begin(), roles.end(), &d->files), roles.end());
}

bool WriterRole::Keep(const std::string &path)
{
    d->lastError.clear();
    try {
        const std::string real = io::findFileNoCase(path);
        if (real.empty())
            fail(ErrorCode::NotFound, "table not found '" + path + "'");
        const std::optional<io::FileId> id = io::idOf(real);
        if (!id)
            io::throwErrno("cannot open", real);
        for (const KeptFile &k : d->files)
            if (k.id == *id)
                return true;
        // This program's own writer, or another role of it: the same open
        // file description holds the lock for both. Else the lock is taken
        // anew.
        int from = keptWriterDescription(*id);
        if (auto it = registry().find(*id); from < 0 && it != registry().end())
            if (auto sh = it->second.lock(); sh && sh->writable && sh->dbf && sh->dbf->isOpen())
                from = sh->dbf->fd();
        io::DataFile fresh;
        io::FileId kept = *id;
        if (from < 0) {
            fresh.open(real, true);
            if (!fresh.lockWriter())
                fail(ErrorCode::Busy, "another program has the table open for writing '" + real + "'");
            from = fresh.fd();
            // The file locked, should another have taken the name meanwhile.
            if (const std::optional<io::FileId> opened = fresh.id())
                kept = *opened;
        }
        d->files.push_back({kept, io::duplicateDescription(from, real)});
        return true;
    } catch (const Error &e) {
        d->lastError = e.what();
        d->lastErrorCode = e.code();
        return false;
    }
}

void WriterRole::Release() noexcept
{
    for (const KeptFile &k : d->files)
        io::closeDescription(k.fd);
    d->files.clear();
}

bool WriterRole::Held() const { return !d->files.empty(); }

const std::string &WriterRole::LastError() const { return d->lastError; }

ErrorCode WriterRole::LastErrorCode() const { return d->lastErrorCode; }

void Table::Impl::resetDataSetState()
{
    labels.clear();
    visibleFlags.clear();
    if (s) {
        for (const FieldInfo &f : fields())
            labels.push_back(f.name);
        visibleFlags.assign(fields().size(), 1);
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
ErrorCode Table::LastErrorCode() const { return d->lastErrorCode; }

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

void detail::refuseReplacingOpenTable(const std::string &path)
{
    const std::string existing = io::findFileNoCase(path);
    if (existing.empty())
        return;
    const std::optional<io::FileId> id = io::idOf(existing);
    if (!id)
        return;
    auto it = registry().find(*id);
    if (it != registry().end() && !it->second.expired())
        fail(ErrorCode::Locked, "cannot create '" + path + "': the table is open");
    if (io::writerLockHeld(existing))
        fail(ErrorCode::Busy, "cannot create '" + path + "': another program has the table open for writing");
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
    refuseReplacingOpenTable(path);
    writeEmptyTable(path, headerFor(defs), driver);
}

void Table::Open(const std::string &path, int driver, bool exclusive, bool readOnly)
{
    if (d->s)
        Close();
    std::string real = io::findFileNoCase(path);
    if (real.empty())
        fail(ErrorCode::NotFound, "table not found '" + path + "'");
    const std::optional<io::FileId> id = io::idOf(real);
    if (!id)
        io::throwErrno("cannot open", real);
    d->driver = driver;
    d->exclusive = exclusive;
    d->readOnly = readOnly;
    auto &reg = registry();
    auto it = reg.find(*id);
    std::shared_ptr<Shared> sh = it != reg.end() ? it->second.lock() : nullptr;
    if (sh) {
        if (exclusive || sh->exclusive)
            fail(ErrorCode::Locked, "the table is already open " +
                                        std::string(sh->exclusive ? "exclusively " : "") + "'" + real + "'");
        if (!readOnly && !sh->writable)
            fail(ErrorCode::Locked, "the table is open read-only by another handle '" + real + "'");
        d->s = sh;
    } else {
        if (!readOnly && !io::fileWritable(real))
            refuseReadOnly(real);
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
    d->toFirst();
    d->checkHandle();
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
    d->checkHandle();
    d->notify(DataEvent::DataSetChanged);
}

bool Table::IsOpen() const { return d->s != nullptr; }
bool Table::IsExclusive() const { return d->s && d->s->exclusive; }
bool Table::IsReadOnly() const { return d->s && (d->readOnly || !d->s->writable); }
uint32_t Table::DamagedDeclaredCount() const { return d->s ? d->s->damagedDeclared : 0; }
uint16_t Table::DamagedHeaderLength() const { return d->s ? d->s->damagedHeaderLength : 0; }
uint16_t Table::HeaderLength() const { return d->s ? d->s->hdr.headerLength : 0; }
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
    return p.empty() ? io::changeExt(d->s->path, extLike(d->s->path, indexExtFor(d->driver))) : p;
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

}  // namespace engine
