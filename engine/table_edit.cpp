// engine::Table: editing: the edit buffer, writing records and memos,
// Post, Delete/Recall and Commit's durability.
#include "engine/table_private.h"

namespace engine {

void Table::Impl::writeRecord(uint32_t r, const std::string &logical)
{
    std::string phys = logical;
    phys.resize(size_t(s->hdr.logicalLength), ' ');
    if (s->hdr.encrypted) {
        requireKey();
        size_t L = phys.size();
        phys.resize(L + crypto::kSealOverhead);
        uint8_t *b = reinterpret_cast<uint8_t *>(phys.data());
        crypto::sealRecord(key, r, b[0], b + 1, L - 1, b + L, b + L + crypto::kNonceBytes);
    }
    const bool append = r == n() + 1;
    if (append && !s->tailSaved) {
        // The bytes after the last committed record (the end mark) are
        // overwritten by the first new record: kept for a failed commit.
        s->tailSaved = true;
        uint64_t at = s->offsetOf(r);
        if (at < s->committedSize) {
            s->committedTail.resize(size_t(s->committedSize - at));
            s->dbf->readExact(at, s->committedTail.data(), s->committedTail.size(), "table end");
        }
    }
    if (!append) {
        // Overwriting a record a crash could show: the memos it will point at
        // are made durable first, and its committed bytes are kept for a
        // failed commit (and, held by the data file until then, written to
        // the journal before the record reaches the file).
        if (r <= s->diskCount && s->memo)
            s->memo->sync();
        s->saveUndo(r);
    }
    s->dbf->write(s->offsetOf(r), phys);
    if (append) {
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

void Table::Impl::writeFlag(uint32_t r, char flag)
{
    if (s->hdr.encrypted) {
        // The flag is sealed with the record: the record is sealed anew.
        std::string rec;
        readLogical(r, rec);
        rec[0] = flag;
        writeRecord(r, rec);
        return;
    }
    s->saveUndo(r);
    s->dbf->write(s->offsetOf(r), &flag, 1);
    setDelFlag(r, flag == '*');
    ++s->dataGen;
}

void Table::Impl::rollback() noexcept
{
    Shared &S = *s;
    const bool insert = state == EditState::Insert;
    state = EditState::Browse;
    buf.clear();
    blobs.clear();
    // Index entries back first (in memory), so that the flush below writes
    // the committed trees; a tag built since the commit point is built anew
    // from the committed records once they are back.
    for (auto it = S.indexUndo.rbegin(); it != S.indexUndo.rend(); ++it) {
        auto sl = it->slot.lock();
        if (!sl || !sl->file || sl->stale || sl->builtAt == S.commitSeq || S.indexUndoOverflow)
            continue;
        try {
            if (it->inserted)
                sl->file->erase(it->tag, it->key, it->recno);
            else
                sl->file->insert(it->tag, it->key, it->recno);
        } catch (...) {
            sl->stale = true;
        }
    }
    // Overwrites still held never reach the file; those already written are
    // written back (the journal, when live, holds these same images).
    S.dbf->dropHeld();
    S.dbf->setHold(0, 0);
    try {
        for (auto &[r, bytes] : S.undo)
            S.dbf->write(S.offsetOf(r), bytes);
        S.dbf->truncate(S.committedSize);
        if (!S.committedTail.empty())
            S.dbf->write(S.offsetOf(S.committedCount + 1), S.committedTail);
        S.dbf->write(0, S.committedPrefix);
        S.dbf->sync();
        S.journalCommitted();
    } catch (...) {
    }
    // The committed stamp is back with the committed records.
    std::memcpy(S.hdr.stamp.data(), S.committedPrefix.data() + dbf::kStampAt, S.hdr.stamp.size());
    S.stampOpen = false;
    S.stampDue = false;
    S.armHold();
    try {
        if (S.memo) {
            S.memo->rollback(S.committedMemo);
            S.memo->sync();
        }
    } catch (...) {
    }
    S.recCount = S.committedCount;
    S.diskCount = S.committedCount;
    S.headerDirty = false;
    S.undo.clear();
    S.undoBytes = 0;
    S.committedTail.clear();
    S.tailSaved = false;
    S.indexUndo.clear();
    S.freshBlocks.clear();
    S.delValid = false;
    S.del.clear();
    S.delCount = 0;
    ++S.dataGen;
    ++S.structGen;
    for (auto &sl : S.slots) {
        if (!sl->file || sl->file->readOnly())
            continue;
        try {
            if (sl->builtAt == S.commitSeq || sl->stale || S.indexUndoOverflow)
                rebuildSlot(*sl);
            if (!sl->stale)
                S.stampIndex(*sl->file, false);
            sl->file->flush(true);
        } catch (...) {
            // Left marked in use on disk: rebuilt at the next open.
        }
    }
    S.indexesChanged = false;
    S.indexUndo.clear();
    S.indexUndoBytes = 0;
    S.indexUndoOverflow = false;
    recFor = 0;
    curFor = 0;
    rowValid = false;
    if (insert) {
        recno = savedRecno;
        bof = savedBof;
        eof = savedEof;
    }
    if (recno > n())
        setPhantom();
    try {
        notify(DataEvent::DataSetChanged);
    } catch (...) {
    }
}

uint32_t Table::Impl::writeBlob(uint32_t r, int fi, uint32_t oldBlock, const PendingBlob &blob)
{
    if (!s->memo)
        fail(ErrorCode::BadFormat, "memo file missing for '" + s->path + "'");
    const std::string_view plain = blob.bytes;
    if (plain.empty())
        return 0;
    const std::optional<AheadWritten> &a = blob.ahead;
    if (a && a->recno == r && a->field == fi && s->memo->adopt(a->places.get(), a->id, a->block, a->length)) {
        // Written and synced already, at a place nothing else was given.
        s->freshBlocks.insert(a->block);
        return a->block;
    }
    if (!s->freshBlocks.count(oldBlock))
        oldBlock = 0;
    uint32_t b;
    if (!s->hdr.encrypted) {
        b = s->memo->write(oldBlock, plain);
    } else {
        requireKey();
        b = s->memo->place(oldBlock, plain.size() + crypto::kSealOverhead);
        s->memo->writeAt(b, crypto::sealMemo(key, b, r, uint32_t(fi + 1), plain));
    }
    s->freshBlocks.insert(b);
    return b;
}

void Table::Impl::syncAll()
{
    if (!s || readOnly || !s->writable)
        return;
    // Memo, then records, then the header that counts them (and the stamp
    // of the new state), then the indexes that name them.
    if (s->memo)
        s->memo->sync();
    s->dbf->sync();
    const bool stampWritten = s->stampDue && !s->headerDirty;
    s->writeStampIfDue(!s->headerDirty);
    if (s->headerDirty || stampWritten) {
        if (s->headerDirty)
            s->writeHeaderPrefix();
        s->dbf->sync();
    }
    try {
        for (auto &sl : s->slots)
            if (sl->file && !sl->file->readOnly()) {
                if (!sl->stale)
                    s->stampIndex(*sl->file, false);
                sl->file->flush(true);
            }
    } catch (const IndexError &e) {
        fail(ErrorCode::Index, std::string("index flush failed: ") + e.what());
    }
    s->indexesChanged = false;
    s->journalCommitted();
    s->setCommitPoint();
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
    d->checkHandle();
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
    // Where the memo file ended before this post's memos: a memo refused
    // for the file's size limit leaves nothing of them behind.
    const std::optional<memo::MemoFile::Mark> memoBefore =
        d->s->memo ? std::optional(d->s->memo->mark()) : std::nullopt;
    if (d->s->undoBytes > Shared::kUndoLimit) {
        // A long batch of edits: what it overwrote so far is made durable
        // rather than kept in memory for a failed commit.
        try {
            d->syncAll();
        } catch (...) {
            d->rollback();
            throw;
        }
    }
    try {
        // The index files are marked in use before the record can reach the
        // disk ahead of its keys (a crash then leaves them to be rebuilt).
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
            uint32_t b = d->writeBlob(r, fi, oldPtr, data);
            putPointer(f, nb, b);
        }
        if (!insert && nb == old) {
            // Nothing changed on disk.
        } else {
            d->s->noteRecordChange();
            // A record the header counts but no hold keeps back is written
            // through at once: its stamp goes first.
            if (!insert && r > d->s->committedCount && r <= d->s->diskCount)
                d->s->writeStampIfDue();
            d->writeRecord(r, nb);
            d->indexUpdate(r, insert ? nullptr : &old, &nb);
        }
    } catch (const Error &e) {
        // A value the file cannot take (found before anything of the record
        // is written) leaves the edit open to be corrected. A write that
        // failed: not saved, so nothing of it (nor of the other posts since
        // the last commit) may reach the file later.
        if (e.code() == ErrorCode::Io || e.code() == ErrorCode::Index) {
            d->rollback();
            d->checkRolledBack();
        } else if (e.code() == ErrorCode::TooLarge && memoBefore && d->s->memo->mark().size != memoBefore->size) {
            try {
                d->s->memo->rollback(*memoBefore);
            } catch (const Error &) {
                // Left as it is: every open still takes it (nothing lies past the limit).
            }
        }
        throw;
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
    d->checkHandle();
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
    d->checkHandle();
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
    d->writeFlag(r, '*');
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
    d->writeFlag(r, ' ');
    ++d->s->structGen;
    d->recFor = 0;
    d->notify(DataEvent::RecordChanged, r);
}

void Table::Commit()
{
    d->requireOpen();
    d->postPending();  // a failed post has rolled back already
    try {
        d->syncAll();
    } catch (...) {
        if (!d->readOnly && d->s->writable) {
            d->rollback();
            d->checkRolledBack();
        }
        throw;
    }
    d->checkCommitted();
}

void Table::Flush()
{
    d->requireOpen();
    if (d->readOnly || !d->s->writable)
        return;
    try {
        d->s->flushOrdered();
    } catch (const IndexError &e) {
        fail(ErrorCode::Index, std::string("index flush failed: ") + e.what());
    }
}

bool Table::Impl::followWriter(bool always)
{
    Shared &S = *s;
    // A handle of the program that writes shares the writer's state.
    if (S.writable || state == EditState::Edit || state == EditState::Insert)
        return false;
    const bool tableChanged = S.dbf->refreshSize();
    const bool memoChanged = S.memo && S.memo->followWriter();
    if (!tableChanged && !memoChanged && !always)
        return false;
    unsigned char head[32];
    S.dbf->readExact(0, head, sizeof head, "header");
    const uint32_t declared =
        uint32_t(head[4]) | (uint32_t(head[5]) << 8) | (uint32_t(head[6]) << 16) | (uint32_t(head[7]) << 24);
    const uint64_t size = S.dbf->size();
    const uint64_t avail = size > S.hdr.headerLength ? (size - S.hdr.headerLength) / S.hdr.recordLength : 0;
    // The writer raises the count only once the records below it are on
    // disk; a count past the file's end is a damaged header, as at open.
    const uint32_t count = uint32_t(std::min<uint64_t>(declared, avail));
    const bool changed = tableChanged || memoChanged || count != S.recCount;
    S.hdr.recCount = declared;
    S.damagedDeclared = declared > avail ? declared : 0;
    S.recCount = count;
    S.diskCount = declared;
    // Records may have changed in place (edits, deletions): nothing cached
    // of them is kept.
    S.delValid = false;
    S.del.clear();
    S.delCount = 0;
    ++S.dataGen;
    ++S.structGen;
    recFor = 0;
    curFor = 0;
    rowValid = false;
    // A sort order of this handle's own (a standalone index it built) is
    // built again over the records as they are now. The production index
    // is the writer's file, which the writer keeps in step itself (should
    // a lookup meet it half written, it is rebuilt in a private copy).
    if (changed && ordered() && curSlot->file && !curSlot->production)
        repairSlot(*curSlot);
    return true;
}

bool Table::FollowWriter()
{
    d->requireOpen();
    if (!d->followWriter(false))
        return false;
    if (d->recno > d->n() || (d->recno != 0 && !d->visible(d->recno))) {
        if (!d->step(true) && !d->step(false))
            d->setPhantom();
    }
    d->notify(DataEvent::DataSetChanged);
    return true;
}

void Table::Refresh()
{
    d->requireOpen();
    d->postPending();
    d->followWriter(true);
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

}  // namespace engine
