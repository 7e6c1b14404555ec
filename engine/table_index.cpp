// engine::Table: index orders: keeping the open index files in step with
// the records, building tags, choosing the order and seeking.
#include "engine/table_private.h"

namespace engine {

// Builds the numbering that SetOrder, TagArea and IndexKey share: an order's number is its place
// here plus one. Production tags come first, then those of this handle's own files in the order
// they were opened; with 3 production tags, the first tag of an own file is order 4. The shared
// slot list also holds files other handles opened, so only its production slot is taken from
// there.
std::vector<Table::Impl::OrderRef> Table::Impl::orders() const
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

// Returns 0, the number for no index order, when the pair is not in this handle's list.
int Table::Impl::orderNumber(const IndexSlot *slot, int tag) const
{
    auto v = orders();
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].slot == slot && v[i].tag == tag)
            return int(i) + 1;
    return 0;
}

// Scans the table once and writes each key straight into the place that add hands out for its
// record. The buffer is set up for n() entries, and the key is demanded first because encrypted
// records cannot be read without it.
IndexFile::EntryBuffer Table::Impl::buildEntries(const TagExpr &e) const
{
    requireKey();
    IndexFile::EntryBuffer v(uint16_t(e.keyLength), n());
    const std::vector<FieldInfo> &f = fields();
    q->ScanRecords([&](uint32_t r, std::string_view raw) {
        putKey(f, e, raw, v.add(r));
        return true;
    });
    return v;
}

// Without the key of an encrypted table the records cannot be read, so the slot is only marked
// stale; indexUpdate then skips it and syncAll does not stamp it.
void Table::Impl::rebuildSlot(IndexSlot &slot)
{
    if (s->hdr.encrypted && !hasKey) {
        slot.stale = true;
        return;
    }
    buildAllTags(slot);
}

// Unlike rebuildSlot, drops the file's trees before building, for a file that is damaged or
// belongs to another state of the table.
void Table::Impl::recreateSlot(IndexSlot &slot)
{
    slot.file->restart(indexKey());  // crash-safe: keeps the tag list
    buildAllTags(slot);
}

// Relies on slot.exprs running parallel to the file's tags, as bindSlot and IndexTag keep them:
// tag t is built from expression t.
void Table::Impl::buildAllTags(IndexSlot &slot)
{
    const std::vector<IndexTagInfo> tags = slot.file->tags();
    for (size_t t = 0; t < tags.size(); ++t)
        slot.file->buildTag(tags[t], buildEntries(slot.exprs[t]));
    s->stampIndex(*slot.file, true);
    slot.file->flush(true);
    // Cleared only after the flush, so a build that throws leaves a stale slot stale.
    slot.stale = false;
    // Tells rollback that these trees were built since the commit point and may hold uncommitted
    // records: it then builds the slot anew instead of undoing single entries.
    slot.builtAt = s->commitSeq;
}

// The cursors go because they stand in trees that no longer exist; with curFor and rowValid reset,
// positions in the order have to be found again.
void Table::Impl::repairSlot(IndexSlot &slot)
{
    recreateSlot(slot);
    ++s->structGen;
    cur = IndexFile::Cursor();
    rowCur = IndexFile::Cursor();
    curFor = 0;
    rowValid = false;
}

// Ties each tag of the file to this table's fields. A tag whose expression does not parse, or
// gives another key length than the file records, means the file does not fit; exprs is then only
// partly filled and the slot must not be used.
bool Table::Impl::bindSlot(IndexSlot &slot)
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

// Records what was done to the tree. Rollback walks the log backwards and does the opposite: it
// erases what was inserted and inserts what was erased.
void Table::Impl::logIndexChange(IndexSlot &slot, int tag, const std::string &key, uint32_t r, bool inserted)
{
    if (s->indexUndoOverflow)
        return;
    // A 10-byte key counts as 74 bytes towards kUndoLimit.
    s->indexUndoBytes += key.size() + 64;
    if (s->indexUndoBytes > Shared::kUndoLimit) {
        // Too long a batch to take back entry by entry: a failed commit
        // rebuilds the indexes from the records instead.
        s->indexUndoOverflow = true;
        // Swapping with an empty vector gives the memory back, which clear() would not have to do.
        std::vector<Shared::IndexUndo>().swap(s->indexUndo);
        return;
    }
    // The shared pointer is looked up because rollback locks the log's reference and passes over a
    // slot that was closed in the meantime.
    for (auto &sl : s->slots)
        if (sl.get() == &slot)
            s->indexUndo.push_back({sl, tag, key, r, inserted});
}

// Called after the record is written, with a null oldRec for a new record. A null newRec would
// only take keys out. Setting or clearing the deletion flag does not come through here, so a
// deleted record keeps its keys and lookups must check visibility.
void Table::Impl::indexUpdate(uint32_t r, const std::string *oldRec, const std::string *newRec)
{
    bool changed = false;
    try {
        for (auto &sl : s->slots) {
            if (sl->stale)
                continue;
            try {
                for (size_t t = 0; t < sl->exprs.size(); ++t) {
                    std::string ok, nk;
                    if (oldRec)
                        ok = keyOf(fields(), sl->exprs[t], *oldRec);
                    if (newRec)
                        nk = keyOf(fields(), sl->exprs[t], *newRec);
                    // An entry holds just the key and the record number, so an edit that leaves
                    // the key alone needs no change in this tag.
                    if (oldRec && newRec && ok == nk)
                        continue;
                    // Logged for a failed commit, which takes them back.
                    if (oldRec && sl->file->erase(int(t), ok, r))
                        logIndexChange(*sl, int(t), ok, r, false);
                    if (newRec) {
                        // Logged before the insert, so that one which fails midway is still taken
                        // back by rollback. The erase above is logged only once it reports that an
                        // entry was removed.
                        logIndexChange(*sl, int(t), nk, r, true);
                        sl->file->insert(int(t), nk, r);
                    }
                    changed = true;
                    s->indexesChanged = true;
                }
            } catch (const IndexError &) {
                // Errors other than damage leave as ErrorCode::Index through the outer catch, on
                // which Post rolls back.
                if (!sl->file->damaged())
                    throw;
                // Damage met on the way: the index is built again from the
                // records, the one just written included.
                recreateSlot(*sl);
                // The rebuild covered the slot's remaining tags too, so the loop goes on with the
                // next slot.
                changed = true;
            }
        }
    } catch (const IndexError &e) {
        fail(ErrorCode::Index, std::string("index update failed: ") + e.what());
    }
    if (changed)
        ++s->structGen;
}

// Drops this handle's hold on its own files; a slot leaves the shared list with its last user. The
// production slot is not in mine and stays open, but the current order is cleared even if it was a
// production tag.
void Table::Impl::releaseIndexes()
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

// ================================================================= index ==

namespace {
// Cuts the upper-cased base name to the longest tag name allowed, and falls back to TAG so that
// the name is never empty.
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

// Adds or rebuilds one tag and returns its order number, or 0 with the reason in lastError. An
// empty file name means the production index. The current order stays as it was; SetOrder selects
// the new one.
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
            // Naming the production file explicitly counts as production too. The names found on
            // disk are compared first; the plain comparison covers a file that does not exist yet.
            production = (!rp.empty() && rp == path) || path == prod;
        }
        std::shared_ptr<IndexSlot> slot;
        bool created = false;  // a new file: its name is synced into its folder once whole
        // A new production index is built whole under its temporary name and
        // renamed into place once synced: until then the table has none, so a
        // crash leaves it as it was (and the next writable open removes the
        // leftover), and the build needs no in-use marks of its own.
        std::string aside;
        struct AsideLeftover {
            Impl &d;
            std::shared_ptr<IndexSlot> slot;
            std::string path;
            // Runs on every way out, but acts only while slot is set, which the success path
            // clears. The file object is released before the file is removed.
            ~AsideLeftover()
            {
                if (!slot)
                    return;
                auto &v = d.s->slots;
                v.erase(std::remove(v.begin(), v.end(), slot), v.end());
                slot->file.reset();
                io::removeFile(path);
            }
        } leftover{*d, nullptr, {}};
        if (production) {
            for (auto &sl : d->s->slots)
                if (sl->production)
                    slot = sl;
            if (!slot) {
                slot = std::make_shared<IndexSlot>();
                slot->path = prod;
                slot->production = true;
                aside = prod + ".~new";
                slot->file = IndexFile::create(aside, d->indexKey(), true);
                created = true;
                // The production slot belongs to the table, not to one handle, so it goes into the
                // shared list alone and its users are not counted.
                d->s->slots.insert(d->s->slots.begin(), slot);
                leftover.slot = slot;
                leftover.path = aside;
            }
        } else {
            for (auto &sl : d->mine)
                if (sl->path == path)
                    slot = sl;
            if (!slot) {
                slot = std::make_shared<IndexSlot>();
                slot->path = path;
                slot->file = IndexFile::open(path, false, d->indexKey());
                // A file whose tags do not fit the table, or which is encrypted when the table has
                // no index key (or the reverse), is let go, and a new one is created at that path.
                if (slot->file && (!d->bindSlot(*slot) || slot->file->encrypted() != (d->indexKey() != nullptr)))
                    slot->file.reset();
                if (!slot->file) {
                    slot->file = IndexFile::create(path, d->indexKey());
                    created = true;
                } else if (slot->file->needsRebuild() || !d->s->stampMatches(*slot->file)) {
                    // Its other tags were built for another state of the table.
                    d->recreateSlot(*slot);
                }
                slot->users = 1;
                d->mine.push_back(slot);
                d->s->slots.push_back(slot);
            }
        }
        IndexTagInfo info{tname, expression, uint16_t(e.keyLength)};
        int t;
        try {
            t = slot->file->buildTag(info, d->buildEntries(e));
        } catch (const IndexError &) {
            // Only damage is worth a second try, and only one is made: an error from the repeated
            // build reaches the outer catch.
            if (!slot->file->damaged())
                throw;
            // The old tree of that tag is damaged: the file's trees are
            // dropped and built again, that tag with them.
            d->recreateSlot(*slot);
            t = slot->file->buildTag(info, d->buildEntries(e));
        }
        slot->builtAt = d->s->commitSeq;
        // A new tag is numbered after the existing ones: with three tags, t is 3 and the list
        // grows to 4. Building an existing tag replaces its expression in place.
        if (size_t(t) >= slot->exprs.size())
            slot->exprs.resize(size_t(t) + 1);
        slot->exprs[size_t(t)] = e;
        d->s->stampIndex(*slot->file, true);
        slot->file->flush(true);
        // Renamed only after the flush, so the final name never stands for a half-built file. It
        // is then opened again so that the slot works on the file under its final name.
        if (!aside.empty()) {
            io::renameFile(aside, slot->path);
            leftover.path = slot->path;  // in place: a failure from here on takes it away again
            slot->file = IndexFile::open(slot->path, false, d->indexKey());
            if (!slot->file)
                fail(ErrorCode::Index, "cannot open the new index '" + slot->path + "'");
        }
        if (created)
            io::syncDir(slot->path);
        // Disarms the cleanup: from here on the new index stays.
        leftover.slot = nullptr;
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

// Builds a one-tag file, makes it the current order and returns its number, or 0 with lastError
// set. Unlike IndexTag it asks only for an open table, not a writable one.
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
                // This copy keeps the slot alive while both lists let go of it. For the last user
                // it is freed at the end of this block, before the file is created again below.
                auto sl = *it;
                d->mine.erase(it);
                if (--sl->users <= 0) {
                    auto &v = d->s->slots;
                    v.erase(std::remove(v.begin(), v.end(), sl), v.end());
                }
                // The erase has invalidated the iterator, so the loop must not go on.
                break;
            }
        }
        // The slot joins no list until its file is built, flushed and synced; a failure before
        // that leaves no half-made order behind.
        auto slot = std::make_shared<IndexSlot>();
        slot->path = file;
        slot->file = IndexFile::create(file, d->indexKey());
        slot->users = 1;
        IndexTagInfo info{tagNameOf(file), expression, uint16_t(e.keyLength)};
        int t = slot->file->buildTag(info, d->buildEntries(e));
        slot->builtAt = d->s->commitSeq;
        slot->exprs.assign(size_t(t) + 1, e);
        d->s->stampIndex(*slot->file, true);
        slot->file->flush(true);  // its pages before its clean mark
        io::syncDir(file);        // and its name in its folder
        d->mine.push_back(slot);
        d->s->slots.push_back(slot);
        d->curSlot = slot.get();
        d->curTag = t;
        d->curFor = 0;
        d->rowValid = false;
        ++d->s->structGen;
        // Looks up the current record in the new order. If it is not found, curFor stays 0 and the
        // cursor counts as not placed.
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

// Adds the file's tags to this handle's orders without selecting one. A file already open under
// the same name counts as success.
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
        // The name is kept as the caller gave it, not as found on disk, because Index and the
        // check above compare it in that form.
        slot->path = file;
        slot->file = IndexFile::open(real, d->readOnly || !d->s->writable, d->indexKey());
        if (!slot->file || !d->bindSlot(*slot)) {
            d->lastError = "not an index of this table '" + file + "'";
            return false;
        }
        // The stamp is tested first: a mismatch calls for dropping the trees, while a file that
        // fits but was left in need of a rebuild goes through rebuildSlot, which puts up with a
        // missing key by marking it stale.
        if (!d->s->stampMatches(*slot->file))
            d->recreateSlot(*slot);  // built for another state of the table
        else if (slot->file->needsRebuild())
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

// Case and surrounding blanks do not matter. The first match wins, so a production tag hides one
// of the same name in an own file. Returns 0 when there is none.
int Table::TagArea(const std::string &tag) const
{
    auto v = d->orders();
    for (size_t i = 0; i < v.size(); ++i)
        if (equalsNoCase(v[i].slot->file->tags()[size_t(v[i].tag)].name, trimBoth(tag)))
            return int(i) + 1;
    return 0;
}

// Returns the order that was current before; 0 selects no index. With 4 orders, 5 or -1 fails
// before the pending edit is posted. The record number is not touched here, only the cursor state
// tied to the old order.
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

// A negative number stands for the current order. If there is none it becomes 0, which is out of
// range, so the callers return an empty string.
std::optional<Table::Impl::OrderRef> Table::Impl::orderAt(int order) const
{
    if (order < 0)
        order = q->IndexOrd();
    auto v = orders();
    if (order < 1 || order > int(v.size()))
        return std::nullopt;
    return v[size_t(order - 1)];
}

std::string Table::IndexKey(int order) const
{
    auto o = d->orderAt(order);
    return o ? o->slot->file->tags()[size_t(o->tag)].expression : std::string();
}

std::string Table::IndexName(int order) const
{
    auto o = d->orderAt(order);
    return o ? o->slot->path : std::string();
}

std::string Table::TagName(int order) const
{
    auto o = d->orderAt(order);
    return o ? o->slot->file->tags()[size_t(o->tag)].name : std::string();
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

// Finds the first visible record, in the current order, whose key begins with the given one, so
// "SM" can stop at "SMITH". The key is fitted to the tag's length, put into collated form and then
// walked forward from the first candidate.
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
        // Surplus blanks do no harm, other surplus text cannot match: for a key length of 5,
        // "SMITH " is cut to "SMITH", while "SMITHS" is not looked up at all.
        if (!trimRight(std::string_view(k).substr(kl)).empty())
            possible = false;
        k.resize(kl);
    }
    // A key cut after the first byte of a character: the keys of the
    // characters that begin with it are not one run of the order, but lie
    // inside one range, which is walked.
    const bool cut = endsInsideCharacter(d->fields(), d->curExpr(), k);
    // The incomplete last byte is taken off before collation, so k holds whole characters only,
    // and the byte is tested by itself during the walk.
    const uint8_t lead = cut ? uint8_t(k.back()) : 0;
    if (cut)
        k.pop_back();
    collateKey(d->fields(), d->curExpr(), k);
    const collation::LeadRange range = collation::leadRange(lead);
    bool found = false;
    if (possible) {
        try {
            found = d->walkOrder([&] {
                // Taken inside the callback, so that each run of it starts with a new cursor.
                d->cur = d->curSlot->file->cursor(d->curTag);
                bool ok = true;
                if (cut) {
                    // The lower bound is added as two bytes, high byte first, to match the order
                    // of the keys. An exact hit is not needed here, so only valid() is asked.
                    d->cur.seek(k + char(range.low >> 8) + char(range.low & 0xFF));
                    ok = d->cur.valid();
                } else {
                    ok = d->cur.seek(k);
                }
                // Several entries may share the prefix, and the first may name a hidden record, so
                // the walk goes on until the prefix ends.
                while (ok && d->cur.valid() && d->cur.key().substr(0, k.size()) == k) {
                    if (cut) {
                        const std::string_view rest = d->cur.key().substr(k.size());
                        const auto *b = reinterpret_cast<const uint8_t *>(rest.data());
                        // The next two key bytes are read as one number, a missing second byte as
                        // 0: a lone 0x41 gives 0x4100. Past range.high no later key can match.
                        if (rest.empty() || (unsigned(b[0]) << 8 | (rest.size() > 1 ? b[1] : 0)) > range.high)
                            break;
                        // Other characters can sort inside the range, so a key that does not begin
                        // with the wanted byte is stepped over rather than ending the search.
                        if (!collation::beginsWith(b, rest.size(), lead)) {
                            ok = d->cur.next();
                            continue;
                        }
                    }
                    uint32_t r = d->cur.recno();
                    // Deleted records keep their entries, and the number is checked against the
                    // record count before the record is looked at.
                    if (r >= 1 && r <= d->n() && d->visible(r)) {
                        d->fromCursor();
                        return true;
                    }
                    ok = d->cur.next();
                }
                return false;
            });
        } catch (const IndexError &e) {
            fail(ErrorCode::Index, std::string("seek failed: ") + e.what());
        }
    }
    if (found) {
        d->bof = d->eof = false;
    } else {
        // A failed search does not keep the old position: the table is left without a current
        // record.
        d->setPhantom();
        d->bof = false;
    }
    // Sent whether or not a record was found, since the position has changed in both cases.
    d->scrolled();
    return found;
}

// Worked out from the record's fields, not read from the index file; empty when no order is
// selected.
std::string Table::CurrentKey() const
{
    if (!d->ordered() || !d->s)
        return {};
    return rawKeyOf(d->fields(), d->curExpr(), d->current());
}

}  // namespace engine
