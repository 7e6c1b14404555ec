// engine::Table: the promises of table.h checked where they must hold, in
// builds with assertions (NDEBUG not defined), so that a broken promise
// fails at the transition that broke it rather than at a later read.
// Release builds compile none of this (the checks are empty inline calls).
#include "engine/table_private.h"

#ifndef NDEBUG

#include <cassert>

namespace engine {

void Table::Impl::checkHandle() const
{
    // A handle is Inactive exactly when it has no table.
    assert((s == nullptr) == (state == EditState::Inactive));
    if (!s)
        return;
    // A table open for writing is whole: its header length fits its fields
    // and it holds the records it declares (a damaged one opens read-only).
    assert(!s->writable || (!s->hdr.headerLengthDamaged() && s->damagedDeclared == 0));
    // Browsing, the cursor stands on a record of the table or past the
    // last one (RecNo 0 here, Eof).
    if (state == EditState::Browse) {
        assert(recno <= n());
        assert(recno != 0 || eof);
        // Memo values wait only in an edit.
        assert(blobs.empty());
    }
}

void Table::Impl::checkCommitted() const
{
    checkHandle();
    if (readOnly || !s->writable)
        return;
    // 1 and 3: a Commit leaves nothing pending: the header counts what is
    // on disk, the journal is ended, the indexes are flushed, and the
    // commit point is this state (nothing left to undo).
    assert(state == EditState::Browse);
    assert(!s->headerDirty);
    assert(!s->jnlLive);
    assert(!s->indexesChanged);
    assert(s->committedCount == s->recCount);
    assert(s->undo.empty() && s->indexUndo.empty());
}

void Table::Impl::checkRolledBack() const
{
    checkHandle();
    // 2: a failed write goes back to the last commit point: its record
    // count, nothing left to undo, the edit ended.
    assert(state == EditState::Browse);
    assert(s->recCount == s->committedCount);
    assert(s->undo.empty() && s->indexUndo.empty());
    assert(!s->headerDirty);
}

void Table::Impl::checkSwitched() const
{
    checkHandle();
    // 4: once the new files are in place, no switch is left half done.
    assert(!io::exists(markerOf(s->path)));
    assert(!io::exists(s->path + ".~new"));
}

}  // namespace engine

#endif
