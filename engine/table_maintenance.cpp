// engine::Table: whole-file maintenance: Pack and the encryption rewrite
// (new files switched in together), Zap and CopyStructure.
#include "engine/table_private.h"

namespace engine {

Table::Impl::SoleAccess::SoleAccess(Impl &impl) : impl_(impl), restoreShared_(false)
{
    impl.requireWritable();
    Shared &s = *impl.s;
    if (s.refs > 1)
        fail(ErrorCode::Locked, "the table is open by another handle '" + s.path + "'");
    if (s.exclusive)
        return;
    if (!s.dbf->lockExclusive())
        fail(ErrorCode::Locked, "another program has the table open '" + s.path + "'");
    restoreShared_ = true;
}

Table::Impl::SoleAccess::~SoleAccess()
{
    if (restoreShared_ && impl_.s && impl_.s->dbf)
        impl_.s->dbf->lockShared();
}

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
    dbf::newStamp(nh);  // other records: no index of the old ones matches
    std::string headerBytes = dbf::build(nh);

    const std::string dbfPath = s->path;
    const std::string tmpDbf = dbfPath + ".~new";
    std::string memoPath = s->memo ? s->memo->path() : std::string();
    std::string tmpMemo = memoPath.empty() ? std::string() : memoPath + ".~new";

    auto out = std::make_unique<io::DataFile>();
    std::unique_ptr<memo::MemoFile> mout;
    std::vector<std::string> tmpIndexes;
    io::ReplacedFiles oldFiles;
    try {
        out->create(tmpDbf);
        out->setStreaming(true);
        out->lockExclusive();
        // The new table keeps the writer's lock once it stands in the old
        // one's place: no other program can open it for writing meanwhile.
        if (!out->lockWriter())
            fail(ErrorCode::Busy, "cannot lock the new table '" + tmpDbf + "'");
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
        std::vector<std::vector<IndexFile::EntryBuffer>> entries(s->slots.size());
        for (size_t i = 0; i < s->slots.size(); ++i)
            for (const TagExpr &e : s->slots[i]->exprs)
                entries[i].emplace_back(uint16_t(e.keyLength), n());
        std::vector<int> blobFields;
        for (size_t i = 0; i < oh.fields.size(); ++i)
            if (isBlobField(oh.fields[i]))
                blobFields.push_back(int(i));
        const size_t L = size_t(oh.logicalLength);
        uint32_t nr = 0;
        uint64_t outOff = nh.headerLength;
        std::string recb, phys;  // reused: no allocation per record
        std::string memoScratch;
        scanRecords([&](uint32_t r, std::string_view raw) {
            if (pack && !raw.empty() && raw[0] == '*')
                return true;
            ++nr;
            recb.assign(raw.data(), raw.size());
            recb.resize(L, ' ');
            for (int fi : blobFields) {
                const FieldInfo &f = oh.fields[size_t(fi)];
                uint32_t b = parsePointer(f, recb, s->path);
                uint32_t nb = 0;
                if (b != 0 && s->memo && mout && !oh.encrypted && !newKey) {
                    // Plain to plain: the bytes go from the read-ahead
                    // window straight to the new file's buffer.
                    nb = mout->append(s->memo->view(b, memoScratch));
                } else if (b != 0 && s->memo && mout) {
                    std::string data = oh.encrypted ? readMemoAt(b, r, fi) : s->memo->read(b);
                    if (!data.empty()) {
                        if (newKey) {
                            // Sealed for its new place: the record's new number.
                            nb = mout->place(0, data.size() + crypto::kSealOverhead);
                            mout->writeAt(nb, crypto::sealMemo(*newKey, nb, nr, uint32_t(fi + 1), data));
                        } else {
                            nb = mout->append(data);
                        }
                    }
                }
                putPointer(f, recb, nb);
            }
            for (size_t i = 0; i < entries.size(); ++i)
                for (size_t t = 0; t < entries[i].size(); ++t)
                    putKey(oh.fields, s->slots[i]->exprs[t], recb, entries[i][t].add(nr));
            const std::string *rec = &recb;
            if (newKey) {
                phys = recb;
                phys.resize(L + crypto::kSealOverhead);
                uint8_t *p = reinterpret_cast<uint8_t *>(phys.data());
                crypto::sealRecord(*newKey, nr, p[0], p + 1, L - 1, p + L, p + L + crypto::kNonceBytes);
                rec = &phys;
            }
            out->write(outOff, *rec);
            outOff += rec->size();
            return true;
        }, 1, UINT32_MAX, true);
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
            auto f = IndexFile::create(tmp, newKey, true);  // renamed in only by the switch below
            for (size_t t = 0; t < tags.size() && t < entries[i].size(); ++t)
                f->buildTag(tags[t], std::move(entries[i][t]));  // its buffer is freed as the tag is built
            f->setTableStamp(nh.stamp);  // the new table is synced above
            f->flush(true);
        }
        // The switch renames only the table's own files. A standalone index
        // (anywhere) follows right after it; until then it is marked in use,
        // so a crash in between leaves it to be rebuilt, never trusted.
        std::vector<std::pair<std::string, std::string>> renames;
        if (mout)
            renames.push_back({tmpMemo, memoPath});
        for (size_t i = 0; i < s->slots.size(); ++i) {
            if (s->slots[i]->production)
                renames.push_back({tmpIndexes[i], s->slots[i]->path});
            else
                s->slots[i]->file->markChanging();
        }
        renames.push_back({tmpDbf, dbfPath});
        // The journal of the old records never meets the new ones. One this
        // handle wrote is emptied durably (what it protected made durable
        // first); a leftover name goes with the folder sync of the switch.
        if (s->jnl || s->jnlLive)
            s->journalKill();
        else
            io::removeFile(journalOf(dbfPath));
        oldFiles.keep(s->dbf->fd());
        if (s->memo)
            oldFiles.keep(s->memo->fd());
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
    for (size_t i = 0; i < s->slots.size(); ++i) {
        if (s->slots[i]->production)
            continue;
        try {
            io::renameFile(tmpIndexes[i], s->slots[i]->path);
            io::syncDir(s->slots[i]->path);
        } catch (...) {
            io::removeFile(tmpIndexes[i]);  // the old file, marked in use, is rebuilt when opened
        }
    }
    // Swap the new files in.
    uint32_t newCount = nh.recCount;
    s->dbf->dropHeld();  // in the new files already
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
    oldFiles.release();
    s->freshBlocks.clear();
    if (const std::optional<io::FileId> id = s->dbf->id()) {
        auto &reg = registry();
        reg.erase(s->id);
        s->id = *id;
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
    s->stampOpen = false;
    s->stampDue = false;
    s->recCount = newCount;
    s->diskCount = newCount;
    s->headerDirty = false;
    s->indexesChanged = false;
    s->setCommitPoint();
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
    {
        Impl::SoleAccess sole(*d);
        // rewrite() keeps deleted records only when not packing; packing an
        // encrypted table re-seals under the same key.
        try {
            d->rewrite(true, d->s->hdr.encrypted ? &d->key : nullptr, d->s->hdr.keyInfo);
        } catch (const IndexError &e) {
            fail(ErrorCode::Index, std::string("index rebuild after pack failed: ") + e.what());
        }
    }
    d->toFirst();
    d->checkSwitched();   // with the cursor back on a record of the packed table
    d->notify(DataEvent::DataSetChanged);
    d->scrolled();
}

void Table::Zap()
{
    d->requireOpen();
    d->postPending();
    {
        Impl::SoleAccess sole(*d);
        try {
            Shared &s = *d->s;
            for (auto &sl : s.slots)
                sl->file->markChanging();
            // No record is counted any more before records and memos go.
            s.noteRecordChange();
            s.recCount = 0;
            s.writeHeaderPrefix();
            s.dbf->sync();
            s.journalKill();
            // From here on nothing is overwritten in place: the records go.
            s.dbf->setHold(0, 0);
            s.undo.clear();
            s.undoBytes = 0;
            s.dbf->truncate(s.hdr.headerLength);
            char eofMark = 0x1A;
            s.dbf->write(s.hdr.headerLength, &eofMark, 1);
            if (s.memo)
                s.memo->reset();
            s.freshBlocks.clear();
            for (auto &sl : s.slots) {
                // The trees are dropped whole, not freed page by page: nothing
                // of them is read, damaged or not.
                sl->file->restart(d->indexKey());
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
            fail(ErrorCode::Index, std::string("index reset failed: ") + e.what());
        }
    }
    d->setPhantom();
    d->bof = true;
    d->recFor = 0;
    d->rowValid = false;
    d->checkCommitted();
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
        refuseReplacingOpenTable(path);
        writeEmptyTable(path, h, d->driver, d->s->memo ? d->s->memo->kind() : memo::Kind::Fox);
        return true;
    } catch (const std::exception &e) {
        d->lastError = e.what();
        return false;
    }
}


// ============================================================== repair ==

namespace {

// A durable copy of from under the first free name of from + ".damaged",
// from + ".damaged2", ...
std::string keepCopy(const std::string &from)
{
    std::string to = from + ".damaged";
    for (int n = 2; io::exists(to); ++n)
        to = from + ".damaged" + std::to_string(n);
    io::DataFile in;
    in.open(from, false);
    const std::string part = io::tempNameBeside(to);
    try {
        io::DataFile out;
        out.create(part);
        std::string buf(size_t(1) << 20, '\0');
        for (uint64_t off = 0; off < in.size();) {
            const size_t n = in.read(off, buf.data(), buf.size());
            if (n == 0)
                fail(ErrorCode::Io, "cannot read '" + from + "' to copy it");
            out.write(off, buf.data(), n);
            off += n;
        }
        out.sync();
        out.close();
        io::renameFile(part, to);
    } catch (...) {
        io::removeFile(part);
        throw;
    }
    io::syncDir(to);
    return to;
}

} // namespace

std::vector<std::string> Table::RepairDamaged(const std::string &path, int driver)
{
    std::string real = io::findFileNoCase(path);
    if (real.empty() || !io::exists(real))
        fail(ErrorCode::NotFound, "table not found '" + path + "'");
    io::DataFile dbf;
    dbf.open(real, true);
    if (!dbf.lockExclusive())
        fail(ErrorCode::Locked, "the table is in use by another program '" + real + "'");
    const uint64_t size = dbf.size();
    if (size < 32)
        fail(ErrorCode::BadFormat, "not a readable table '" + real + "': truncated header");
    std::string head(32, '\0');
    dbf.readExact(0, head.data(), 32, "header");
    const uint16_t hl = dbf::headerLengthOf(head);
    if (hl > 32) {
        head.resize(std::min<uint64_t>(hl + dbf::kHeaderSlack, size));
        dbf.readExact(0, head.data(), head.size(), "header");
    }
    dbf::Header h = dbf::parse(head, size, real);
    const uint64_t avail = (size - h.headerLength) / h.recordLength;
    if (h.recCount <= avail && !h.headerLengthDamaged())
        return {};

    // Copies first: until both are durable, nothing of the table changes.
    std::vector<std::string> copies{keepCopy(real)};
    bool needMemo = false;
    for (const FieldInfo &f : h.fields)
        if (isBlobField(f))
            needMemo = true;
    if (needMemo) {
        const std::string mp = findMemoFile(real, driver, isDbaseMemoVersion(h.version));
        if (!mp.empty())
            copies.push_back(keepCopy(mp));
    }

    // The half record goes, the end mark follows the last whole one, and
    // only then does the header declare what is there: the records stay
    // where the field list puts them, the header length is set to match.
    const uint32_t n = uint32_t(std::min<uint64_t>(h.recCount, avail));
    const uint64_t end = h.headerLength + uint64_t(n) * h.recordLength;
    dbf.truncate(end);
    const char mark = 0x1A;
    dbf.write(end, &mark, 1);
    dbf.sync();
    const unsigned char countAndLength[6] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24),
                                             uint8_t(h.headerLength), uint8_t(h.headerLength >> 8)};
    dbf.write(4, countAndLength, 6);
    // Another view of the records: no index built for the damaged one matches.
    dbf::newStamp(h);
    dbf.write(dbf::kStampAt, h.stamp.data(), h.stamp.size());
    dbf.sync();
    dbf.close();
    return copies;
}

}  // namespace engine
