// engine::Table: reading and setting the values of the current record,
// and reading memos.
#include "engine/table_private.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

// Copies the bytes into a shared string and points the view at that copy, so the pending memo
// stays readable after the caller's buffer is gone. It starts without a place written ahead.
Table::Impl::PendingBlob Table::Impl::PendingBlob::copyOf(std::string_view b)
{
    auto own = std::make_shared<const std::string>(b);
    return {own, *own, std::nullopt};
}

// Looks for the memo among the pending changes first, then follows the block number kept in the
// record's field. Block 0 means an empty memo and reads nothing.
std::string Table::Impl::readBlob(int fi, const std::string &record) const
{
    auto it = blobs.find(fi);
    // Entries in blobs count only during an edit or insert; in any other state the stored memo is
    // read.
    if (it != blobs.end() && (state == EditState::Edit || state == EditState::Insert))
        return std::string(it->second.bytes);
    const FieldInfo &f = fields()[size_t(fi)];
    uint32_t b = parsePointer(f, record, s->path);
    if (b == 0)
        return {};
    // The record number matters for encrypted tables, where it goes into opening the memo: during
    // an edit it must be that of the record being edited.
    return readMemoAt(b, state == EditState::Edit ? editRecno : recno, fi);
}

// Reads one memo by block number. For an encrypted table recno and fi must be those the memo was
// sealed with; otherwise they are not used.
std::string Table::Impl::readMemoAt(uint32_t b, uint32_t recno, int fi) const
{
    if (!s->memo)
        fail(ErrorCode::BadFormat, "memo file missing for '" + s->path + "'");
    std::string data = s->memo->read(b);
    if (!s->hdr.encrypted)
        return data;
    requireKey();
    std::string plain;
    // Fields are numbered from 1 here, as in MemoAhead::Write, while fi counts from 0. Both sides
    // must keep the same numbering, or a memo sealed by one cannot be opened by the other.
    if (!crypto::openMemo(key, b, recno, uint32_t(fi + 1), data, plain))
        fail(ErrorCode::Crypto, "memo block " + std::to_string(b) + " of '" + s->path + "' (record " +
                                    std::to_string(recno) + ", field " + fields()[size_t(fi)].name +
                                    ") fails authentication");
    return plain;
}

// ================================================================ values ==

namespace {

std::string formatField(const FieldInfo &f, std::string_view raw)
{
    // A record too short to hold the field reads as a blank field rather than failing.
    if (size_t(f.offset + f.width) > raw.size())
        return std::string(size_t(f.width), ' ');
    std::string_view v = raw.substr(size_t(f.offset), size_t(f.width));
    switch (f.type) {
    case 'D': {
        bool digits = v.size() == 8;
        for (char c : v)
            if (c < '0' || c > '9')
                digits = false;
        // Eight digits are shown with points: 20240131 becomes 2024.01.31. A blank date becomes
        // ten blanks, the same length, and other content is returned as stored.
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
        // A blank or unknown mark reads as "?", so the caller can tell it from a false value.
        return "?";
    }
    default:
        return std::string(v);
    }
}

// Succeeds only if the whole trimmed text is a number: "12x" fails. Blank text succeeds as 0, so
// callers that treat blank differently must test for it first.
bool parseNumber(std::string_view t, double &out)
{
    t = trimBoth(t);
    if (t.empty()) {
        out = 0;
        return true;
    }
    // from_chars does not accept a leading plus, so one is taken off here.
    if (t.front() == '+')
        t.remove_prefix(1);
    auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

}  // namespace

// Formats a field as GetString does, but from record bytes given by the caller instead of the
// current record. Memo fields give empty text, since the memo itself is not in those bytes.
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

// For a memo field this returns the whole memo, otherwise the field's text at its full width with
// its padding.
std::string Table::GetString(int i) const
{
    int fi = d->needField(i);
    const FieldInfo &f = d->fields()[size_t(fi)];
    const std::string &r = d->current();
    if (isBlobField(f)) {
        // With record number 0 and no edit going on there is no record to take a block number
        // from, so the memo is empty.
        if (d->recno == 0 && d->state == EditState::Browse)
            return {};
        return d->readBlob(fi, r);
    }
    return formatField(f, r);
}
// Looking up a name gives an index from 0, while the numbered overload counts from 1; hence the +
// 1 here and in the other overloads by name.
std::string Table::GetString(std::string_view name) const { return GetString(d->needField(name) + 1); }

std::string Table::GetTrimString(int i) const
{
    int fi = d->needField(i);
    const FieldInfo &f = d->fields()[size_t(fi)];
    std::string s = GetString(i);
    // Memo text is returned untouched, with its blanks at both ends.
    if (isBlobField(f))
        return s;
    return trimmedText(f, s);
}
std::string Table::GetTrimString(std::string_view name) const { return GetTrimString(d->needField(name) + 1); }

// Never fails over the field's content: memo and logical fields, short records and text that does
// not begin with a number give 0. A date gives its digits as one number, 20240131 for instance.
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
        // First takes the run of characters that can occur in a number, then shortens it from the
        // end until parseNumber accepts it. "12-3kg" gives the run "12-3", then "12-" fails and
        // "12" is the result.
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

// Returns the same bytes as GetString does for a memo field, but refuses other fields.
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

// Hands the memo to memory that the caller supplies through into, which is given the size and
// returns where to write. A stored memo that is not encrypted goes there without a string in
// between.
void Table::ReadBlob(std::string_view name, const std::function<char *(size_t)> &into) const
{
    const int fi = d->needField(name);
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (!isBlobField(f))
        fail(ErrorCode::BadArgument, "field '" + f.name + "' is not a memo field");
    const std::string &r = d->current();
    if (d->recno == 0 && d->state == EditState::Browse)
        return;
    const bool edited = d->blobs.count(fi) && (d->state == EditState::Edit || d->state == EditState::Insert);
    if (!edited && !d->s->hdr.encrypted) {
        const uint32_t b = parsePointer(f, r, d->s->path);
        if (b == 0)
            return;
        if (!d->s->memo)
            fail(ErrorCode::BadFormat, "memo file missing for '" + d->s->path + "'");
        d->s->memo->readInto(b, into);
        return;
    }
    // A pending edit's memo is already in memory, and a sealed one is opened
    // into a buffer of its own.
    const std::string bytes = d->readBlob(fi, r);
    // For an empty memo into is not called, so the caller must not count on it having run.
    if (!bytes.empty())
        std::memcpy(into(bytes.size()), bytes.data(), bytes.size());
}

// Gives the memo's size without reading its content. Unlike ReadBlob it does not fail on a field
// of another type or a missing memo file, but returns 0.
uint64_t Table::BlobSize(std::string_view name) const
{
    int fi = d->needField(name);
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (!isBlobField(f))
        return 0;
    auto it = d->blobs.find(fi);
    if (it != d->blobs.end() && (d->state == EditState::Edit || d->state == EditState::Insert))
        return it->second.bytes.size();
    const std::string &r = d->current();
    if (d->recno == 0 && d->state == EditState::Browse)
        return 0;
    uint32_t b = parsePointer(f, r, d->s->path);
    if (b == 0 || !d->s->memo)
        return 0;
    uint64_t len = d->s->memo->length(b);
    // The stored length includes the overhead of sealing, which is taken off to give the size of
    // the text. The comparison keeps a shorter length from wrapping round to a huge unsigned
    // number.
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

// Changes the record held in buf, or the pending memos for a memo field; nothing is written to the
// files here. Each field type has its own rules for what it accepts, and text that fails them
// leaves the field as it was.
void Table::SetString(int i, std::string_view bytes)
{
    int fi = d->needField(i);
    requireEditing(*d);
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (isBlobField(f)) {
        d->blobs[fi] = Impl::PendingBlob::copyOf(bytes);
        return;
    }
    char *p = d->buf.data() + f.offset;
    switch (f.type) {
    case 'N':
    case 'F': {
        double x = 0;
        // Blank text clears the field. This must come before parseNumber, which would turn it into
        // a stored 0.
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
        // Everything but digits is dropped, so "2024-01-31" and "2024.01.31" are both stored as
        // 20240131. Text without digits clears the date; any count other than eight is refused.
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
        // Only the first character counts, so "yes" is stored as T. Anything not recognised, empty
        // text included, is stored as "?".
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
        // Text too long for the field is shortened, not refused. The count k must not exceed the
        // width, since the padding below is computed as width minus k in unsigned arithmetic.
        size_t k = f.type == 'C' ? cutCp949(bytes, size_t(f.width)) : std::min(bytes.size(), size_t(f.width));
        std::memcpy(p, bytes.data(), k);
        std::memset(p + k, ' ', size_t(f.width) - k);
        return;
    }
    }
}
void Table::SetString(std::string_view name, std::string_view bytes) { SetString(d->needField(name) + 1, bytes); }

// Writes the number in fixed notation with the field's decimals, right-aligned in N and F fields
// and left-aligned without decimals in C fields. With width 8 and 2 decimals, 3.14159 is stored as
// four blanks and "3.14".
void Table::SetDouble(int i, double value)
{
    int fi = d->needField(i);
    requireEditing(*d);
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (f.type != 'N' && f.type != 'F' && f.type != 'C')
        fail(ErrorCode::BadArgument, "field '" + f.name + "' does not take numbers");
    // Text such as "inf" or "nan" passes from_chars, so SetString can bring such a value here.
    if (!std::isfinite(value))
        fail(ErrorCode::BadArgument, "not a finite number for field '" + f.name + "'");
    char tmp[400];
    int dec = f.type == 'C' ? 0 : f.decimals;
    // Below this bound the whole part has at most 300 digits, which leaves room in tmp for the
    // sign, the point and the decimals.
    if (std::fabs(value) >= 1e300)
        fail(ErrorCode::BadArgument, "number too large for field '" + f.name + "'");
    auto r = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::fixed, dec);
    std::string s(tmp, r.ptr);
    // Rounding can leave a minus sign on zero: -0.004 with 2 decimals gives "-0.00", which is
    // stored as "0.00". This goes before the width check because it frees a column.
    if (s == "-0" || (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos))
        s.erase(0, 1);
    // The check uses the rounded text: 999.996 with 2 decimals becomes "1000.00", seven
    // characters, and is refused at width 6. Digits are never cut off to make a number fit.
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
    d->blobs[fi] = Impl::PendingBlob::copyOf(bytes);
}
void Table::SetBlob(std::string_view name, std::string_view bytes) { SetBlob(d->needField(name) + 1, bytes); }
// Takes the memo without copying it. The view must point to memory that keep holds alive, because
// the pending entry refers to it until it is replaced or removed.
void Table::SetBlob(std::string_view name, std::string_view bytes, std::shared_ptr<const void> keep)
{
    int fi = d->needField(name);
    requireEditing(*d);
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (!isBlobField(f))
        fail(ErrorCode::BadArgument, "field '" + f.name + "' is not a memo field");
    d->blobs[fi] = Impl::PendingBlob{std::move(keep), bytes, std::nullopt};
}

// Holds everything Write needs as copies or shared objects, so that writing does not touch the
// table again. It owns its file descriptor and the place it has taken.
struct MemoAhead::Impl {
    int fd = -1;
    std::string path;
    uint16_t blockSize = 0;
    std::shared_ptr<memo::Places> places;
    uint32_t recno = 0;   // the record it is for
    int field = 0;        // 0-based
    bool encrypted = false;
    crypto::Key key;
    memo::Places::Place at;  // the place taken by the last Write
    uint64_t length = 0;     // the bytes stored there, once written
    // A place still held goes back when the object ends. An id of 0 means that none is held.
    ~Impl()
    {
        if (places && at.id)
            places->giveBack(at.id);
        if (fd >= 0)
            ::close(fd);
    }
};

MemoAhead::MemoAhead() = default;
MemoAhead::~MemoAhead() = default;
MemoAhead::MemoAhead(MemoAhead &&) noexcept = default;
MemoAhead &MemoAhead::operator=(MemoAhead &&) noexcept = default;

// Also false for an object that was moved from, which has no data behind it.
bool MemoAhead::Written() const { return d && d->length > 0; }

// Takes a place in the memo file, writes the bytes there and records the place only after the
// write succeeded. Where it cannot write ahead it returns quietly, so callers must ask Written.
void MemoAhead::Write(std::string_view bytes)
{
    if (!d || d->fd < 0 || !d->places || bytes.empty())
        return;
    // A place taken by an earlier Write goes back (unless a commit took it).
    if (d->at.id)
        d->places->giveBack(std::exchange(d->at, {}).id);
    d->length = 0;
    // The place must be large enough for the sealed form, and its block number goes into the
    // sealing; so the size is computed first, then the place taken, then the memo sealed.
    const uint64_t stored = d->encrypted ? bytes.size() + crypto::kSealOverhead : bytes.size();
    const memo::Places::Place at = d->places->take(stored, d->blockSize, 8, d->path);
    if (!at.id)
        return;  // the file was closed meanwhile: the post writes the memo
    try {
        if (d->encrypted) {
            const std::string sealed = crypto::sealMemo(d->key, at.block, d->recno, uint32_t(d->field + 1), bytes);
            memo::MemoFile::writeAhead(d->fd, d->path, d->blockSize, at.block, sealed);
        } else {
            memo::MemoFile::writeAhead(d->fd, d->path, d->blockSize, at.block, bytes);
        }
    } catch (...) {
        // The failure is reported to places while at stays empty, so the destructor does not give
        // the same place back again. Written stays false.
        d->places->written(at.id, false);
        throw;
    }
    d->places->written(at.id, true);
    d->at = at;
    d->length = stored;
}

// Prepares an object for writing one memo of record recno before that record is posted. If writing
// ahead is not possible here, the object is still returned, but its Write does nothing.
MemoAhead Table::WriteAhead(std::string_view name, uint32_t recno)
{
    const int fi = d->needField(name);
    d->requireWritable();
    const FieldInfo &f = d->fields()[size_t(fi)];
    if (!isBlobField(f))
        fail(ErrorCode::BadArgument, "field '" + f.name + "' is not a memo field");
    if (!d->s->memo)
        fail(ErrorCode::BadFormat, "memo file missing for '" + d->s->path + "'");
    d->requireKey();
    MemoAhead a;
    a.d = std::make_unique<MemoAhead::Impl>();
    memo::MemoFile &m = *d->s->memo;
    if (m.kind() != memo::Kind::Fox || !m.places())
        return a;
    // Its own descriptor of this very file: the table may close its own
    // meanwhile, and the bytes must never land in another file that took
    // the number or the name. Where none can be had the post writes.
    a.d->fd = ::open(m.path().c_str(), O_WRONLY | O_CLOEXEC);
    struct stat mine {}, table {};
    // Equal device and inode numbers prove that both descriptors refer to the same file, even if
    // the name was reused. Otherwise the descriptor is closed and set to -1, which turns Write
    // off.
    if (a.d->fd >= 0
        && (::fstat(a.d->fd, &mine) != 0 || ::fstat(m.fd(), &table) != 0 || mine.st_dev != table.st_dev
            || mine.st_ino != table.st_ino)) {
        ::close(a.d->fd);
        a.d->fd = -1;
    }
    a.d->path = m.path();
    a.d->blockSize = m.blockSize();
    a.d->places = m.places();
    // A recno of 0 stands for n() + 1. The number is fixed now, since it goes into the sealing and
    // is passed on with the finished memo.
    a.d->recno = recno != 0 ? recno : d->n() + 1;
    a.d->field = fi;
    a.d->encrypted = d->s->hdr.encrypted;
    if (a.d->encrypted)
        a.d->key = d->key;
    return a;
}

void Table::SetBlob(std::string_view name, std::string_view bytes, std::shared_ptr<const void> keep,
                    const MemoAhead &ahead)
{
    // This must come first, because it replaces the pending entry and clears its ahead part. The
    // bytes stay pending as well, next to the note of where they were already written.
    SetBlob(name, bytes, std::move(keep));
    if (!ahead.Written())
        return;
    const MemoAhead::Impl &a = *ahead.d;
    d->blobs[d->needField(name)].ahead = Impl::AheadWritten{a.places, a.at.id, a.at.block, a.length, a.recno, a.field};
}

// The first byte of a record is its deletion mark, an asterisk when deleted. With nothing open or
// an empty record the answer is false.
bool Table::Deleted() const
{
    if (!d->s)
        return false;
    const std::string &r = d->current();
    return !r.empty() && r[0] == '*';
}

}  // namespace engine
