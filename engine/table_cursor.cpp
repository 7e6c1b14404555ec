// engine::Table: the cursor (moves in physical or index order, visibility
// of deleted records), the row mapping for record lists and raw scans.
#include "engine/table_private.h"

#include <future>
#include <thread>

namespace engine {

// Fills the deletion map on first need: one byte per record in s->del, at index recno - 1, and the
// number of marked records in s->delCount. Callers must run it before reading either one.
void Table::Impl::ensureDel() const
{
    if (s->delValid)
        return;
    // The deletion flag leads every record, so the whole table is read: a
    // million records are 600 MB. A large table is read in slices by a few
    // threads at once, each into its own buffer (reading is all they do, and
    // nothing of the table changes meanwhile), which one reader copying the
    // file alone cannot match.
    std::vector<uint8_t> d(n(), 0);
    const size_t rl = s->hdr.recordLength;
    // Records per read, about 1 MiB at a time: with 600-byte records that is 1048576 / 600 = 1747.
    // The lower bound of 1 keeps the loop moving when a single record is longer than 1 MiB.
    const uint32_t per = uint32_t(std::max<size_t>(1, (1u << 20) / rl));
    // Takes an inclusive range of record numbers starting at 1 and returns how many of them are
    // marked deleted. Each call has its own counter and buffer; only the map is shared.
    auto scan = [&](uint32_t first, uint32_t last) {
        uint32_t cnt = 0;
        std::string chunk;
        for (uint32_t r = first; r <= last; r += per) {
            uint32_t k = std::min<uint32_t>(per, last - r + 1);
            chunk.resize(size_t(k) * rl);
            s->dbf->readExact(s->offsetOf(r), chunk.data(), chunk.size(), "records");
            for (uint32_t i = 0; i < k; ++i)
                if (chunk[size_t(i) * rl] == '*') {
                    // Slices write to separate bytes of the same vector, which needs no lock. A
                    // vector<bool> packs its flags into shared words and would make this a data
                    // race.
                    d[r - 1 + i] = 1;
                    ++cnt;
                }
        }
        return cnt;
    };
    const uint64_t bytes = uint64_t(n()) * rl;
    // Below 64 MiB one pass does. hardware_concurrency may return 0 when the number is unknown, so
    // the clamp gives between 1 and 4 slices.
    const unsigned slices = bytes < (64u << 20) ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    uint32_t cnt = 0;
    if (slices == 1) {
        cnt = n() ? scan(1, n()) : 0;
    } else {
        // Declared after the map, so it is destroyed first. Futures from std::async wait in their
        // destructor, so no thread can still be writing to the map when an exception unwinds this
        // function.
        std::vector<std::future<uint32_t>> parts;
        // Rounded up so that no record is left over: 10 records in 4 slices give a share of 3,
        // hence 1-3, 4-6, 7-9 and 10-10.
        const uint32_t share = (n() + slices - 1) / slices;
        for (uint32_t first = 1; first <= n(); first += share)
            parts.push_back(std::async(std::launch::async, scan, first, std::min<uint32_t>(n(), first + share - 1)));
        for (auto &p : parts)
            cnt += p.get(); // a failed read is thrown here, once every slice has ended
    }
    // The shared state changes only after all the reads have succeeded. If one throws, delValid
    // stays false and the next call starts again.
    s->del = std::move(d);
    s->delCount = cnt;
    s->delValid = true;
}

// Puts cur on the current record's entry in the current tag, so that step can walk on from there.
// Returns false when there is no current record or the tag holds no entry for it.
bool Table::Impl::placeCursor()
{
    if (recno == 0)
        return false;
    // The cursor is reused only if it was placed for this record and the table's structure
    // generation has not changed since.
    if (curFor == recno && curGen == s->structGen && cur.valid())
        return true;
    std::string r(s->hdr.recordLength, '\0');
    s->dbf->readExact(s->offsetOf(recno), r.data(), r.size(), "record");
    cur = curSlot->file->cursor(curTag);
    bool ok;
    if (tryDecode(recno, r)) {
        // The key is built from the decoded record, and the record number is given along with it
        // because several records may share one key.
        ok = cur.seekEntry(keyOf(fields(), curExpr(), r), recno);
    } else {
        // A record that fails authentication has no key to look up: its
        // entry, if any, is found by its record number, so moving past it works.
        ok = false;
        for (bool more = cur.first(); more; more = cur.next())
            if (cur.recno() == recno) {
                ok = true;
                break;
            }
    }
    // A failed search stores 0, which can never equal a current record number here, so the next
    // call searches again.
    curFor = ok ? recno : 0;
    curGen = s->structGen;
    return ok;
}

void Table::Impl::toFirst()
{
    if (firstVisible()) {
        // bof is set even though the cursor stands on a record: it reports that the start was
        // reached, not that there is no record.
        bof = true;
        eof = false;
    } else {
        setPhantom();
        bof = true;
    }
}

// Moves to the first visible record in the current order. When it returns false, the unordered
// branch has left recno as it was; toFirst then sets the phantom position.
bool Table::Impl::firstVisible()
{
    if (!ordered()) {
        for (uint32_t r = 1; r <= n(); ++r)
            if (visible(r)) {
                recno = r;
                return true;
            }
        return false;
    }
    return walkOrder([&] {
        cur = curSlot->file->cursor(curTag);
        for (bool ok = cur.first(); ok; ok = cur.next())
            if (cur.recno() >= 1 && cur.recno() <= n() && visible(cur.recno())) {
                fromCursor();
                return true;
            }
        return false;
    });
}

bool Table::Impl::lastVisible()
{
    if (!ordered()) {
        // The counter is unsigned, so the loop must end at 1: after record 1 it becomes 0 and
        // stops. An empty table never enters it.
        for (uint32_t r = n(); r >= 1; --r)
            if (visible(r)) {
                recno = r;
                return true;
            }
        return false;
    }
    return walkOrder([&] {
        cur = curSlot->file->cursor(curTag);
        for (bool ok = cur.last(); ok; ok = cur.prev())
            if (cur.recno() >= 1 && cur.recno() <= n() && visible(cur.recno())) {
                fromCursor();
                return true;
            }
        return false;
    });
}

// Moves one visible record on or back. On false recno is unchanged, so Skip can set eof or bof
// while the cursor stays on the last record it reached.
bool Table::Impl::step(bool forward)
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
            // From record 1 this starts at 0 and the loop is not entered, which gives false.
            for (uint32_t r = recno - 1; r >= 1; --r)
                if (visible(r)) {
                    recno = r;
                    return true;
                }
        }
        return false;
    }
    return walkOrder([&] {
        // A record without an entry in this tag has no neighbours in its order, so no step is
        // possible from it.
        if (!placeCursor())
            return false;
        // The walk uses a copy. If no visible entry follows, cur still stands on the current
        // record's entry and keeps agreeing with curFor.
        IndexFile::Cursor c = cur;
        for (bool ok = forward ? c.next() : c.prev(); ok; ok = forward ? c.next() : c.prev())
            if (c.recno() >= 1 && c.recno() <= n() && visible(c.recno())) {
                cur = c;
                fromCursor();
                return true;
            }
        return false;
    });
}

// Chooses how recNoAt and rowOf translate between list rows and record numbers: by arithmetic
// (Identity), by position in the index (Position), or through a list of record numbers built here
// (Vector). The first two avoid a list with one element per visible record.
void Table::Impl::refreshRows()
{
    requireOpen();
    // The mapping depends on the structure generation, the order and the deleted-records setting.
    // A change in one of them rebuilds it; otherwise this returns at once, which matters because
    // every row lookup passes through here.
    if (rowValid && rowGen == s->structGen && rowSlot == curSlot && rowTag == curTag &&
        rowShow == g_showDeleted)
        return;
    rows.clear();
    inv.clear();
    invValid = false;
    bool allVisible = g_showDeleted;
    if (!allVisible) {
        // The deletion map costs a read of the whole table, so it is asked for only when deleted
        // records are hidden. If none is marked, the cheaper modes still apply.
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
        // Positions can serve as rows only when the tag has as many entries as the table has
        // records. With 1000 records and 990 entries, the list below is built instead.
        rowMode = RowMode::Position;
        rowCur = curSlot->file->cursor(curTag);
    } else {
        rowMode = RowMode::Vector;
        walkOrder([&] {
            // Cleared within the walk as well, so each run of this function starts from an empty
            // list and cannot add the same rows twice.
            rows.clear();
            IndexFile::Cursor c = curSlot->file->cursor(curTag);
            for (bool ok = c.first(); ok; ok = c.next()) {
                uint32_t r = c.recno();
                if (r >= 1 && r <= n() && visible(r))
                    rows.push_back(r);
            }
        });
    }
    rowValid = true;
    rowGen = s->structGen;
    rowSlot = curSlot;
    rowTag = curTag;
    rowShow = g_showDeleted;
}

// ================================================================ cursor ==

void Table::First()
{
    d->requireOpen();
    // A pending edit is posted before the cursor leaves its record; the other moves keep the same
    // order.
    d->postPending();
    d->toFirst();
    d->scrolled();
}

void Table::Last()
{
    d->requireOpen();
    d->postPending();
    if (d->lastVisible()) {
        // eof is set while recno still names the last visible record, just as after a Skip that
        // runs out of records. It therefore does not imply recno == 0.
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

// Returns the number of records actually moved, negative when going back. If fewer are available,
// it stops at the last one reached and sets eof or bof. A count of 0 still posts pending edits and
// calls scrolled.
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
                // Added in 64 bits so a large count cannot wrap the record number. With 10
                // records, Skip(5) from record 8 has target 13: it moves 2, lands on 10 and sets
                // eof.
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
            // Reaching the last record already counts as one step. With 10 visible records in
            // physical order, Skip(-3) from past the end lands on 10, has two steps left, ends on
            // 8 and returns -3.
            moved = -1;
            count += 1;
        }
        d->eof = false;
        d->bof = false;
        if (!d->ordered() && g_showDeleted) {
            int64_t back = -count;
            // Records before the current one. From record 3, Skip(-5) finds 2 of them: it stops on
            // record 1, sets bof and returns -2.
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
    // A record hidden because it is deleted counts as not found, the same as a number outside the
    // table. The range test comes first, so the narrowing to 32 bits loses nothing.
    bool ok = recno >= 1 && recno <= int64_t(d->n()) && d->visible(uint32_t(recno));
    if (ok) {
        d->recno = uint32_t(recno);
        d->bof = d->eof = false;
        // Makes placeCursor search for the new record's index entry on the next ordered step.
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
    // A record being inserted and the position past the end both report one more than the record
    // count; 0 is returned only when no table is open.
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
    // Deleted records are subtracted from the physical count, so the first call with them hidden
    // may read the whole table.
    d->ensureDel();
    return d->n() - d->s->delCount;
}

uint32_t Table::RecCount() const { return d->n(); }

namespace {

// Rows count from 0 and records from 1, so 0 can stand for "no such row". The table must have as
// many records as entries in Position mode, which refreshRows ensures, so n() bounds the rows
// there too.
uint32_t recNoAt(Table::Impl *d, uint64_t row)
{
    d->refreshRows();
    switch (d->rowMode) {
    case Table::Impl::RowMode::Identity:
        return row < d->n() ? uint32_t(row + 1) : 0;
    case Table::Impl::RowMode::Position:
        if (row >= d->n())
            return 0;
        return d->rowCur.seekPosition(row) ? d->rowCur.recno() : 0;
    case Table::Impl::RowMode::Vector:
        return row < d->rows.size() ? d->rows[size_t(row)] : 0;
    }
    return 0;
}

// The inverse of recNoAt: gives the row of a record, or -1 if it has none in the current mapping.
int64_t rowOf(Table::Impl *d, uint32_t recno)
{
    d->refreshRows();
    if (recno == 0 || recno > d->n())
        return -1;
    switch (d->rowMode) {
    case Table::Impl::RowMode::Identity:
        return int64_t(recno) - 1;
    case Table::Impl::RowMode::Position: {
        // An index position is found by key, so the record is read and decoded to compute it.
        std::string r(d->s->hdr.recordLength, '\0');
        d->s->dbf->readExact(d->s->offsetOf(recno), r.data(), r.size(), "record");
        if (!d->tryDecode(recno, r)) {
            // Fails authentication: found by its record number.
            for (bool more = d->rowCur.first(); more; more = d->rowCur.next())
                if (d->rowCur.recno() == recno)
                    return int64_t(d->rowCur.position());
            return -1;
        }
        if (!d->rowCur.seekEntry(keyOf(d->fields(), d->curExpr(), r), recno))
            return -1;
        return int64_t(d->rowCur.position());
    }
    case Table::Impl::RowMode::Vector:
        if (!d->invValid) {
            // Built on the first reverse lookup and kept until refreshRows rebuilds the rows. It
            // stores row + 1, leaving 0 for records without a row: with 5 records and rows {2, 5},
            // record 5 gives 2 - 1 = 1 and record 3 gives 0 - 1 = -1.
            d->inv.assign(d->n(), 0);
            for (size_t i = 0; i < d->rows.size(); ++i)
                d->inv[d->rows[i] - 1] = uint32_t(i + 1);
            d->invValid = true;
        }
        return recno <= d->inv.size() ? int64_t(d->inv[recno - 1]) - 1 : -1;
    }
    return -1;
}

}  // namespace

uint32_t Table::RecNoAt(uint64_t row)
{
    // The refresh and the lookup run inside one walk. refreshRows may start a walk of its own
    // within it, so walkOrder has to allow nesting.
    return d->walkOrder([&] { return recNoAt(d.get(), row); });
}

int64_t Table::RowOf(uint32_t recno)
{
    return d->walkOrder([&] { return rowOf(d.get(), recno); });
}

bool Table::ReadRecord(uint32_t recno, std::string &raw) const
{
    d->requireOpen();
    // An impossible record number returns false and leaves raw untouched.
    if (recno == 0 || recno > d->n())
        return false;
    d->readLogical(recno, raw);
    return true;
}

uint64_t Table::ScanRecords(const std::function<bool(uint32_t, std::string_view)> &fn, uint32_t first,
                            uint32_t last) const
{
    // Not strict: encrypted records that cannot be decoded are left out without notice, so a
    // caller that must know has to watch for gaps in the record numbers, as ReadAll does.
    return d->scanRecords(fn, first, last, false);
}

// Hands records first to last to fn in physical order, deleted ones included, until fn returns
// false. The result counts the records given to fn, including the one that stopped the scan. With
// strict set, no record is skipped here.
uint64_t Table::Impl::scanRecords(const std::function<bool(uint32_t, std::string_view)> &fn, uint32_t first,
                                  uint32_t last, bool strict) const
{
    Table::Impl *d = const_cast<Table::Impl *>(this);
    d->requireOpen();
    d->requireKey();
    if (first < 1)
        first = 1;
    // Lets callers pass UINT32_MAX for "to the end". In an empty table last becomes 0, below
    // first, and nothing is read.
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
                // Decoded in a copy of its own, whose buffer is reused for the next record. The
                // view fn receives is therefore good only during the call.
                tmp.assign(chunk.data() + size_t(i) * rl, rl);
                if (strict) {
                    d->decode(r + i, tmp);
                } else if (!d->tryDecode(r + i, tmp)) {
                    --visited;  // unreadable: skipped
                    continue;
                }
                if (!fn(r + i, tmp))
                    return visited;
            } else if (!fn(r + i, std::string_view(chunk.data() + size_t(i) * rl, L))) {
                return visited;
            }
        }
        // Tested before adding, so r cannot wrap near the largest 32-bit number. With last 10, r 8
        // and k 3, 8 > 7 ends the loop.
        if (r > last - k)
            break;
        r += k;
    }
    return visited;
}

// Reads every record and the memos they point to, and returns the first that cannot be read, or
// nothing if all can. It relies on the scan passing over bad records and finds them as gaps in the
// numbering.
std::optional<Unreadable> Table::ReadAll(const std::function<void(uint64_t, uint64_t)> &progress) const
{
    d->requireOpen();
    d->requireKey();
    const Shared &S = *d->s;
    std::vector<int> blobFields;
    for (size_t i = 0; i < S.hdr.fields.size(); ++i)
        if (isBlobField(S.hdr.fields[i]))
            blobFields.push_back(int(i));
    memo::MemoFile *m = S.memo.get();
    const uint64_t total = S.dbf->size() + (m ? m->size() : 0);
    uint64_t done = S.hdr.headerLength, told = 0;
    const auto tell = [&](bool always) {
        // Progress is reported once at least 1 MiB has been added since the last report, unless
        // the call is forced.
        if (progress && (always || done - told >= (1u << 20))) {
            told = done;
            // Capped because done adds up content lengths and need not agree exactly with the file
            // sizes in total.
            progress(std::min(done, total), total);
        }
    };
    // Memos are read through a window, as a pack reads them.
    struct ReadAhead {
        memo::MemoFile *m;
        explicit ReadAhead(memo::MemoFile *file) : m(file)
        {
            if (m)
                m->setReadAhead(4u << 20);
        }
        // Turns the read-ahead off on every way out, exceptions included. The pointer is null when
        // the table has no blob fields, and then nothing is switched.
        ~ReadAhead()
        {
            if (m)
                m->setReadAhead(0);
        }
    } readAhead(blobFields.empty() ? nullptr : m);

    std::optional<Unreadable> bad;
    const auto unreadable = [&](uint32_t r, int field, const Error &e) { bad = Unreadable{r, field, e.code(), e.what()}; };
    uint32_t expected = 1;
    std::string scratch;
    d->scanRecords([&](uint32_t r, std::string_view raw) {
        // If record 7 cannot be decoded, the scan goes from 6 to 8, so 8 arrives while 7 is
        // expected and 7 is reported. Field 0 means the record as a whole.
        if (r != expected) {
            // Skipped by the scan: it fails authentication.
            bad = Unreadable{expected, 0, ErrorCode::Crypto,
                             "record " + std::to_string(expected) + " of '" + S.path + "' fails authentication"};
            return false;
        }
        ++expected;
        done += S.hdr.recordLength;
        const std::string record(raw);
        for (int fi : blobFields) {
            try {
                const uint32_t b = parsePointer(S.hdr.fields[size_t(fi)], record, S.path);
                // A zero pointer means the field has no memo, so a missing memo file matters only
                // once some record refers to one.
                if (b == 0)
                    continue;
                if (!m)
                    fail(ErrorCode::BadFormat, "memo file missing for '" + S.path + "'");
                if (S.hdr.encrypted)
                    done += d->readMemoAt(b, r, fi).size() + crypto::kSealOverhead;
                else
                    done += m->view(b, scratch).size();
            } catch (const Error &e) {
                // Fields are reported counting from 1, which keeps 0 free for the whole record.
                unreadable(r, fi + 1, e);
                return false;
            }
        }
        tell(false);
        return true;
    }, 1, UINT32_MAX, false);
    // Bad records at the very end have no later record to reveal the gap. If record 10 of 10
    // fails, expected is still 10 here; in an empty table it is 1 against 0, and nothing is
    // reported.
    if (!bad && expected <= d->n())
        bad = Unreadable{expected, 0, ErrorCode::Crypto,
                         "record " + std::to_string(expected) + " of '" + S.path + "' fails authentication"};
    if (!bad) {
        // Raises the estimate to the full size so that the last report shows completion; it is
        // left out when something was unreadable.
        done = total;
        tell(true);
    }
    return bad;
}

}  // namespace engine
