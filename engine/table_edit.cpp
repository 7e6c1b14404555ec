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

uint32_t Table::Impl::writeBlob(uint32_t oldBlock, const std::string &plain)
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

void Table::Impl::syncAll()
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

}  // namespace engine
