#pragma once
// engine::Table — the table engine: a table's work area and its data set,
// merged into one object.
// No Qt. Bytes are std::string (CP949, never transcoded). Single-threaded:
// one Table is used from one thread; several Tables of one process may be open
// on the same file (they share one in-memory state per file, so a change made
// through one handle is seen at once by the others).
//
// ---------------------------------------------------------------- files ----
// A table is a dBASE file with a FoxPro-2-style header (version 0x03, or 0xF5
// when memo fields exist; code page mark 0x79 = Korean Windows; header byte 15
// = 1 when encrypted). Memo fields live in a FoxPro memo file (512-byte header,
// big-endian next-free block and block size, blocks of 64 bytes; each memo
// block starts with type 1 and big-endian length), so a memo holds any bytes.
// Drivers choose the sibling extensions (case ignored when looking up):
//   DriverNsx (3, card files, layout table): memo <NAME>.SMT, index <NAME>.NSX
//   DriverFox (2, search results, postal table): memo <NAME>.FPT, index <NAME>.CDX
// New siblings take the case of the table's extension (name.dbf: name.smt,
// name.nsx), as dBASE tools on case-sensitive file systems look for them.
// When opening, an existing memo file with any of .SMT/.FPT/.DBT is accepted.
// A table whose record length does not match its fields is refused (BadFormat).
// The production index (<NAME>.NSX / <NAME>.CDX) is opened with the table when
// it exists and is in our format; a missing one is simply absent (no error), a
// foreign or unreadable one (both of its header copies damaged) is deleted
// (when the table is writable) so that callers see it missing and build it
// again with IndexTag; one found unclean (crash), cut short or with a torn
// header copy keeps its tags and is rebuilt from the table. A read-only open
// rebuilds it too, in a private temporary file (TMPDIR): the table's folder is
// not written and Seek never meets an empty tree. An index is marked clean
// only once its pages and the table's records are on disk, so a power cut
// leaves it clean and true, or to be rebuilt. The index files of an encrypted
// table are encrypted with its key, so its production index opens only once
// SetPassword gave the right password (TagArea finds nothing before).
//
// Several processes: one writer at a time, any number of readers. Every
// writable open takes the table's writer lock (an open-file-description lock
// on one byte far past the table's end, released at Close and when the
// process dies) before it reads or repairs anything; a writable open, or a
// Create over the table, while another program holds it fails with
// Error(Busy) at once, and a read-only open is never refused for it (but
// while the writer switches the table's files: see 4 below). A
// writable open of a table whose file, memo file, index or folder cannot be
// written (permissions, read-only file system; write bits cleared count even
// for root) fails with Error(ReadOnly) and writes nothing: open it read-only.
// Pack and the encryption rewrite hand the lock to the new files before they
// take the old ones' place; a program that closes its table to open it
// again (or to switch its files) keeps the lock meanwhile with a
// WriterRole. Besides, shared opens take a shared flock and
// exclusive ones an exclusive flock (see exclusivity below). A read-only
// open beside a writer sees the table as the writer's commits had left it
// when it opened, and what the writer commits later once FollowWriter (or
// Refresh) took it in; a memo saved later is read at once. The order of
// writes below never shows a record before what it points at.
//
// ---------------------------------------------------------- crash promises --
// 1. Commit returns only when the record, its memos, the header and the open
//    indexes are durable (and a new index file is named durably in its
//    folder: IndexTag and Index sync the folder once the file is whole; a
//    new production index is built under a temporary name and renamed into
//    place only then, so a crash leaves the table without it or with it
//    whole, and the next writable open removes the leftover). A
//    crash (or power loss) at any moment leaves every committed record with
//    its committed contents and memos; only changes not yet committed may be
//    lost. A record rewritten in place is never left half old and half new
//    (a power cut keeps some of its 512-byte sectors and loses others): see 5.
// 2. A Post or Commit that fails in writing (disk full, I/O error: Error(Io)
//    or Error(Index)) leaves the table, its memo file and its indexes exactly
//    as the last successful Commit (or the open) left them: record count,
//    records, memos, index keys. Records posted since are dropped with it, the
//    edit ends (State() is Browse) and the handle stays usable: Append or Edit
//    again and Commit once there is room. A value the file cannot take (a
//    Post that throws BadArgument or TooLarge before writing) keeps the edit.
//    The committed bytes of overwritten records are kept in memory for this;
//    a batch that overwrites more than 16 MiB of them without Commit is made
//    durable on the way, and a failure goes back to that point.
// 3. Order of writes, so that no pointer becomes durable before what it
//    points at: a record that a crash could show is overwritten only after
//    the memo blocks it points at are synced; the header's record count is
//    raised only after the records and memos below it are synced; an index is
//    marked in use before a record can reach the disk ahead of its keys and
//    marked clean only after the records and its own pages are synced. Flush
//    and Close keep this order (syncing what is pointed at when pointers
//    changed) without syncing the header at the end. Creating a table over an
//    existing one replaces its files in an order that leaves, at every step,
//    a table whose memo pointers lead to a memo file of their own.
// 4. Pack, DbfEncrypt and DbfDecrypt write new table, memo and index files
//    beside the old ones (<file>.~new, synced) and switch them with one set of
//    renames listed in a marker file, <NAME>.DBF.~commit, holding lines
//    "<file>.~new<TAB><file>" with bare file names (no folder), so the folder
//    may be moved, copied or opened from anywhere after a crash. An open that
//    can write the folder (writable or read-only) completes an interrupted
//    switch, so the old or the new set is found, never a mix; only the
//    table's writer does so, or a read-only open while no program writes
//    the table (it holds the writer's lock against writers meanwhile): a
//    read-only open that meets the marker of a writer at work (one that
//    keeps its role through the switch) fails with Error(Locked) and
//    touches nothing, and never stands in the writer's way. The marker comes
//    with the files and is not trusted: it is replayed only when every entry
//    renames one of these temporary names over the table's own table, memo
//    file or production index in the same folder; otherwise nothing is renamed
//    and the open fails with BadSwitchMarker (errors.h) naming it. A read-only
//    open where the folder cannot be written fails with Error(State) rather
//    than show a half-switched table. Standalone indexes are renamed right
//    after the switch; meanwhile they are marked in use, so a crash leaves
//    them to be rebuilt.
// 5. Rollback journal, <NAME>.DBF.~jnl beside the table (bare file name, so
//    it travels with the folder like the marker). Overwrites of committed
//    records are held in memory until the table is flushed, synced or
//    closed; before the first of them reaches the file, the committed image
//    of every record overwritten since the last Commit is written to the
//    journal with a hash of the record's new image, and the journal is
//    synced (its folder too, when the file is new); a live journal is
//    replaced only once the overwrites it covers are synced. Commit ends the
//    journal (overwrites its mark) once data, memos, header and indexes are
//    durable, without a sync of its own (a durable edit costs one sync more,
//    the journal's): a journal that survives its end is recognised because
//    every record it names holds its new image. A writable open (it holds the
//    writer lock, see above) reads a journal it finds, and so does a
//    read-only open while no program writes the table: one whose checksum fails was torn
//    while written, before anything it covers was overwritten, and is
//    dropped; a whole one is dropped when every record it names holds its
//    new image, else every such record is set back to its committed image
//    (synced), then the journal is removed. A read-only open writes nothing:
//    it reads the committed images in place of the table's bytes and leaves
//    the journal to the next writable open. So after a power cut every
//    record holds its last committed contents, or, only when every
//    overwrite since the last Commit reached the disk whole, the contents of
//    those overwrites (as after a Flush). Records appended past the committed
//    count need no journal (the header's count protects them), nor do memos
//    (never overwritten while a committed record points at them); the
//    header's first 32 bytes (record count, date) lie in one sector. Pack,
//    DbfEncrypt, DbfDecrypt, Zap and creating a table over an existing one
//    remove the journal durably before the records are replaced. Close
//    removes it (syncing the records first when overwrites were flushed
//    without a Commit).
//
// -------------------------------------------------------------- records ----
// RecNo is physical and 1-based. The global switch SetShowDeleted(false)
// hides deleted records from every navigation,
// from Count and from the row mapping; Go(n) onto a hidden record goes to Eof.
// At Eof RecNo() is RecCount() + 1.
//
// Values: C fields are raw bytes, blank padded (GetString) or trimmed
// (GetTrimString); assignment cuts to the width at a CP949 character boundary
// and pads with blanks. N/F: SetDouble writes the number right-aligned with
// the field's decimals; GetString gives the stored text, GetTrimString the
// trimmed digits. D is shown as "YYYY.MM.DD" (ANSI with century; blanks when
// empty), L as "T"/"F"/"?". M and B are blobs (GetBlob/SetBlob: any bytes,
// zeros included, tens of MB fine); GetString of a memo field gives its whole
// contents too.
//
// Editing: Edit/Append start an edit of the current/new record in a record
// buffer; Set* change the buffer; Post writes it to the file (not yet durable);
// Commit posts and makes data, memo, header and open indexes durable (fsync)
// before it returns (a failure: see the crash promises above). Bulk work: many
// Posts, then one Commit (or Close, which flushes in the order of the crash
// promises but does not make the header durable). Any operation that moves
// the cursor, and Close, posts a pending edit first (never cancels it
// silently). Delete marks the current record (posting a pending edit first).
//
// --------------------------------------------------------------- orders ----
// Order 0 is physical order. Orders 1..n are the tags of the open index files:
// the production index first (its tags in file order), then standalone indexes
// in the order they were opened by Index(). Keys are the concatenation of the
// fields of the expression ("NAME" or "NAME+CITY+...", up to five C/N/D/L
// fields; names ignore case), padded to the field widths, compared in
// collation order (engine/collation.h: Latin in byte order, Hangul in the
// order of its syllables, whether of the common or of the extended CP949
// set), equal keys in record-number order. Every open index of a file follows
// appends, edits, deletes, pack and zap made through any handle.
//
// ------------------------------------------------------------ encryption ---
// IsEncrypted() reads the header flag without a password. An encrypted table
// opens without a password (fields and RecCount are readable) but every record
// value access throws Error(Password) until SetPassword() gave the right one.
// SetPassword() returns false and keeps no key when the password is refused by
// the verifier. DbfEncrypt()/DbfDecrypt() rewrite the table and memo file as
// new files renamed over the old ones (the handle stays open on the result).
// Keys: Argon2id (libsodium) with a salt in the header; records and memos use
// XChaCha20-Poly1305 with a fresh nonce on every write.
// What is bound: the password verifier holds only for the header's encryption
// flag and key-derivation parameters (salt, limits): a header changed in them
// refuses the password, and a table whose flag was cleared is refused when
// opened (its record length no longer matches its fields, and its key
// information remains). A record's seal covers its field bytes, its record
// number and its deletion flag (kept in plain text so that deleted records
// can be counted without the key): Delete and Recall seal the record anew, and
// a flag changed behind the engine's back makes the record fail with
// Error(Crypto) when read. Delete and Recall therefore need the password. A
// memo's seal covers its place: its block number, the record that points at
// it and its field, so that a memo read through another record, field or
// block fails with Error(Crypto) rather than show another memo. Memos
// sealed by earlier versions cover their block number alone; they are read
// as they are, and sealed with their place when written again (an edit,
// Pack, DbfEncrypt). Earlier versions cannot read memos sealed with their
// place. What no seal can catch: a record (or
// memo) rolled back to an older sealed copy of itself, in the same slot, from
// an earlier state of the same file.
// A record that fails authentication (damaged) fails alone: reading its
// values (Get*, ReadRecord, Edit, Delete, Recall) throws Error(Crypto), but
// First/Next/Prior/Skip/Go/Count move over it and count it like any other
// record, in physical and index order (its deletion flag is plain text);
// ScanRecords skips it (fn never sees it; it is not counted as visited), so
// an index built or rebuilt leaves it out; Pack, DbfEncrypt and DbfDecrypt
// refuse with Error(Crypto) rather than drop it.
//
// ------------------------------------------------------------ exclusivity --
// Open(..., exclusive=true) fails with Error(Locked) at once (never waits)
// when the file is open elsewhere (another handle of this process, or another
// process: advisory flock). Pack, Zap, DbfEncrypt and DbfDecrypt need this
// handle to be the only one on the file; a shared open is upgraded for the
// time of the operation when possible, else Error(Locked).

#include "engine/errors.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

constexpr int DriverFox = 2;  // ttSXFOX: .FPT memo, .CDX index
constexpr int DriverNsx = 3;  // ttSXNSX: .SMT memo, .NSX index

// Limits.
constexpr int MaxFieldNameLength = 10;
constexpr int MaxRecordLength = 65535;  // the deletion flag included
constexpr int MaxKeyLength = 1270;

// Global "show deleted records" switch (default true, as xBase SET DELETED OFF).
// Takes effect at once for every open table (cursor, Count, row mapping).
void SetShowDeleted(bool show);
bool ShowDeleted();

// Key-derivation cost for tables encrypted from now on (DbfEncrypt). The
// defaults are the program's (opslimit 3, memlimit 64 MiB); tests lower them
// to libsodium's minimum so they stay fast. Existing tables keep the limits
// stored in their header.
void SetKdfLimits(uint64_t opslimit, uint64_t memlimit);

struct FieldDef {
    std::string name;   // up to 10 ASCII characters
    char type = 'C';    // 'C','N','M' created; 'D','L','F','B' read (and copied)
    int width = 0;
    int decimals = 0;
};

struct FieldInfo : FieldDef {
    int offset = 0;     // byte offset of the field inside the record (the flag is at 0)
};

enum class EditState { Inactive, Browse, Edit, Insert };

// What Table::ReadAll could not read: the record (1-based), its memo field
// (1-based; 0: the record itself), the kind of failure and the engine's words.
struct Unreadable {
    uint32_t recno = 0;
    int field = 0;
    ErrorCode code = ErrorCode::BadFormat;
    std::string message;
};

// What a data-set observer (a record-list model) is told. Observers get no
// calls while DisableControls is in effect; the outermost EnableControls sends
// one DataSetChanged when anything happened meanwhile.
enum class DataEvent {
    Scrolled,        // the cursor moved (RecNo() is the new record)
    RecordChanged,   // the record with the given recno was written (post of an edit)
    DataSetChanged,  // records added/removed, order changed, refresh, pack, zap, open, close
};

// A long memo written before the edit that points at it, away from the
// table's thread: Table::WriteAhead (on the table's thread) readies it for
// a field of a record; Write (on any one thread; it touches nothing of the
// table, only its own descriptor of the memo file and the memo file's
// account of its places) takes a place at the memo file's end, past every
// memo and every place taken so far, writes the bytes there (sealed for
// that place, record and field when the table is encrypted) and makes them
// durable; SetBlob with it, once Write has returned, sets the edit's memo
// to those bytes, and the post takes them as written without writing them
// again. The place is the writer's alone, whatever comes between: memos
// committed meanwhile (through this or any handle of this program), other
// memos written ahead, a failed commit that does not reach it, all take
// places past it. It is given back when the MemoAhead goes (or Write is
// called again) without a commit having taken it, and when the memo file
// is closed (its last handle closes: a Write still running is waited for,
// and one called later writes nothing), emptied (Zap), replaced (Pack,
// encryption) or cut back past it by a failed commit; then, or when the
// memo is set on another record or field than it was written for, or
// Write failed, the post writes the bytes as SetBlob without it would. A
// place given back is space past the file's free mark, which the next memo
// written takes again (or, after the file is closed, skips).
// Foreign memo files (dBASE .DBT) write at Post only.
class MemoAhead {
public:
    MemoAhead();
    ~MemoAhead();
    MemoAhead(MemoAhead &&) noexcept;
    MemoAhead &operator=(MemoAhead &&) noexcept;
    MemoAhead(const MemoAhead &) = delete;
    MemoAhead &operator=(const MemoAhead &) = delete;

    void Write(std::string_view bytes);  // throws Error(Io / TooLarge)
    bool Written() const;

    struct Impl;

private:
    friend class Table;
    std::unique_ptr<Impl> d;
};

class Table {
public:
    Table();
    ~Table();                       // closes without events (BeforeClose does not run),
                                    // posting a pending edit; errors swallowed
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // ------------------------------------------------------------- create --
    // CreateNew starts a definition (path of the .DBF; driver 2 or 3; expected
    // field count, only a hint); CreateField adds a field; CreateExec writes the
    // table (and its memo file when memo fields exist) over any existing files
    // of that name, deleting a stale memo file and production index. The table is
    // not opened. Types accepted: C (1..254, dec 0), N (1..20, dec 0..15 < width),
    // M (width 10). Anything else makes CreateExec return false (LastError() tells).
    bool CreateNew(const std::string &path, int driver = DriverNsx, int fieldCount = 0);
    bool CreateField(const std::string &name, const std::string &type, int width, int decimals = 0);
    bool CreateExec();
    // One-call form; throws Error on failure.
    static void Create(const std::string &path, const std::vector<FieldDef> &fields,
                       int driver = DriverNsx);
    // The message of the last false result of any bool operation of this handle.
    const std::string &LastError() const;
    // The kind of failure behind the last false result of DbfEncrypt or
    // DbfDecrypt (Locked: another handle or program has the table open);
    // BadArgument when it was refused for what was asked (no password,
    // already encrypted ...).
    ErrorCode LastErrorCode() const;

    // --------------------------------------------------------------- open --
    // Opens path (the .DBF; case of name and extension ignored when the exact
    // name does not exist). Positions on the first record of physical order.
    // Throws Error (NotFound, BadFormat, Locked, Io). Never reads the whole file.
    void Open(const std::string &path, int driver = DriverNsx, bool exclusive = false,
              bool readOnly = false);
    //
    // A table whose header declares more records than the file holds (cut
    // short, or a damaged count), or whose header length does not fit its
    // field list (32 bytes a field, the terminator, and the key information
    // of an encrypted table or another program's backlink area), is
    // damaged: a writable open throws DamagedTable and writes nothing; a
    // read-only open shows the whole records that are there, where the
    // field list puts them, and DamagedDeclaredCount() and
    // DamagedHeaderLength() give what the header says. RepairDamaged()
    // keeps a copy of the damaged files and then makes the header match
    // the field list and the records.
    //
    // A memo file whose header names a next free block past the file's
    // end is damaged as well, but opens (read-only or writable) without a
    // word and needs no repair: new memos are written where the file ends,
    // never at the block the header names, and the header takes the true
    // value with the next memo written.
    //
    // Opening and closing without a change writes nothing: a table that
    // has no state stamp yet takes one with its first change.
    void Close();                  // BeforeClose runs first; pending edit posted; flushes
    bool IsOpen() const;
    bool IsExclusive() const;
    bool IsReadOnly() const;
    uint32_t DamagedDeclaredCount() const;  // 0 unless a read-only open of a table with a damaged count
    uint16_t DamagedHeaderLength() const;   // the stored header length when it does not fit, else 0
    uint16_t HeaderLength() const;          // where the records begin, by the field list
    // Repairs the damaged table at path (closed): copies the table and its
    // memo file beside them as NAME.DBF.damaged (NAME.DBF.damaged2, ...
    // when taken) and durably, then cuts a half last record off, sets the
    // header's length to the one the field list takes and its count to the
    // whole records (no record moves), draws a new state stamp (no index
    // of the damaged view matches) and writes the end mark. Returns
    // the copies' paths. A table that is not damaged is left alone (no
    // copies). Throws Error (NotFound, BadFormat, Locked, Io); a failed copy
    // leaves the table untouched. The memo file is not changed: a next free
    // block past its end is dealt with by every open (see above).
    static std::vector<std::string> RepairDamaged(const std::string &path, int driver = DriverNsx);
    int Driver() const;
    const std::string &Path() const;      // the real path of the .DBF
    std::string MemoPath() const;         // the memo file, empty when the table has none
    std::string IndexPath() const;        // the production index path (may not exist)

    // ------------------------------------------------------------- fields --
    int FieldCount() const;
    std::string FieldName(int i) const;            // 1-based; throws NoField
    int FieldIndex(std::string_view name) const;   // 1-based, ignoring ASCII case; 0 when absent
    std::string FieldType(std::string_view name) const;  // "C", "N", "M", "B", "D", ...; throws NoField
    int FieldWidth(std::string_view name) const;
    int FieldDecimals(std::string_view name) const;
    const std::vector<FieldInfo> &Fields() const;  // 0-based
    int RecordLength() const;      // logical record length (flag + field bytes)
    bool HasMemo() const;          // the table has M/B fields

    // ------------------------------------------------------------- values --
    // Of the current record (or the pending edit buffer). At Eof: blanks/empty.
    std::string GetString(std::string_view name) const;
    std::string GetString(int i) const;            // 1-based field number
    std::string GetTrimString(std::string_view name) const;   // trailing (and for N, leading) blanks off
    std::string GetTrimString(int i) const;
    double GetDouble(std::string_view name) const; // N/F parsed; C parsed leniently; 0 when blank
    double GetDouble(int i) const;
    std::string GetBlob(std::string_view name) const;  // M/B: the whole memo, "" when none
    std::string GetBlob(int i) const;
    // The same memo written into the buffer that `into` gives for its length
    // (not called when the memo is empty): a long memo read for a caller's
    // own container is then not held twice on the way.
    void ReadBlob(std::string_view name, const std::function<char *(size_t)> &into) const;
    uint64_t BlobSize(std::string_view name) const;
    // Need an edit (Edit/Append); throw State otherwise.
    void SetString(std::string_view name, std::string_view bytes);  // C: cut+pad; N: parsed; M/B: whole blob
    void SetString(int i, std::string_view bytes);
    void SetDouble(std::string_view name, double value);
    void SetDouble(int i, double value);
    void SetBlob(std::string_view name, std::string_view bytes);
    void SetBlob(int i, std::string_view bytes);
    // The same without a copy of the bytes: they are read where they lie
    // until the edit ends, and keep (which owns them) is held until then.
    void SetBlob(std::string_view name, std::string_view bytes, std::shared_ptr<const void> keep);
    // A memo of field name of record recno written ahead (see MemoAhead);
    // recno 0: the record the next Append adds (RecCount() + 1 now).
    // Needs a writable table; no edit is needed yet.
    MemoAhead WriteAhead(std::string_view name, uint32_t recno);
    // The same bytes as given to ahead.Write, taken as written there.
    void SetBlob(std::string_view name, std::string_view bytes, std::shared_ptr<const void> keep,
                 const MemoAhead &ahead);
    bool Deleted() const;          // the current record is marked deleted

    // ------------------------------------------------------------- cursor --
    // Moving never leaves the records: Next on the last record sets Eof and
    // stays on it; Prior on the first sets Bof and stays on it; Skip(n) moves |n| steps forward or
    // back and stops the same way. Go() to an invalid record and a missed
    // Seek stand past the last record (xBase): Eof, RecNo() = RecCount()+1,
    // values blank. An empty table (or one whose records are all hidden) is
    // Bof and Eof at once.
    void First();
    void Last();
    void Next();
    void Prior();
    int64_t Skip(int64_t n = 1);   // in the current order; returns how far it moved (signed)
    bool Go(int64_t recno);        // physical; 0, out of range or hidden deleted: Eof, false
    uint32_t RecNo() const;
    bool Bof() const;
    bool Eof() const;
    uint64_t Count();              // visible records in the current order (cached)
    uint32_t RecCount() const;     // physical records
    // Bookmarks are record numbers.
    uint32_t Bookmark() const { return RecNo(); }
    bool GotoBookmark(uint32_t b) { return Go(b); }

    // Row mapping for record lists: row (0-based) of the current order, over
    // the visible records, to its RecNo (0 when out of range), and back (-1
    // when not visible). O(1) after a lazy O(n) pass over the order (cached
    // until the data set changes); the cursor does not move.
    uint32_t RecNoAt(uint64_t row);
    int64_t RowOf(uint32_t recno);

    // Reading without moving the cursor: the raw bytes of a physical record
    // (flag at 0, fields at FieldInfo::offset; decrypted). False when out of range.
    bool ReadRecord(uint32_t recno, std::string &raw) const;
    // GetString semantics applied to field i (1-based) of a raw record ("" for
    // memo fields: their contents are not read).
    std::string FieldText(int i, std::string_view raw) const;
    // GetTrimString semantics applied to field i (1-based) of a raw record.
    std::string FieldTrimText(int i, std::string_view raw) const;
    bool RawDeleted(std::string_view raw) const { return !raw.empty() && raw[0] == '*'; }

    // Fast scan over raw record bytes in physical order, records first..last
    // (clamped), in large sequential blocks with bounded memory; fn gets the
    // record number and the raw record (as ReadRecord; valid during the call
    // only) and returns false to stop. Deleted records are included (test
    // RawDeleted). The cursor does not move. Returns the number of records visited.
    uint64_t ScanRecords(const std::function<bool(uint32_t recno, std::string_view raw)> &fn,
                         uint32_t first = 1, uint32_t last = UINT32_MAX) const;

    // Reads every record and every memo a record points at, as reading
    // each of them would (a record or memo that fails authentication, a
    // memo pointer that leads to no memo of a known type inside the memo
    // file), deleted records too, in physical order with bounded memory;
    // the cursor does not move. progress (may be empty) is told now and
    // then the bytes read so far out of the table's and memo file's sizes
    // together. Returns the first thing that cannot be read, none when all
    // of it reads. Throws Error when nothing can be read (Password: an
    // encrypted table without its password; Io).
    std::optional<Unreadable> ReadAll(const std::function<void(uint64_t done, uint64_t total)> &progress = {}) const;

    // ------------------------------------------------------------ editing --
    void Append();                 // new blank record buffer (posts a pending edit first)
    void Edit();                   // edit the current record (not at Eof)
    void Post();                   // writes the buffer; AfterPost runs; no fsync
    void Cancel();                 // drops the buffer; AfterCancel runs
    void Delete();                 // marks the current record deleted; when deleted records
                                   // are hidden the cursor moves to the next visible one
                                   // (else the prior one, else Eof)
    void Recall();                 // unmarks the current record
    void Commit();                 // Post + durable (fsync data, memo, header, indexes)
    void Flush();                  // writes buffered data and the header; syncs only what a
                                   // raised record count or changed index entries point at
    void Refresh();                // re-reads the current record; observers get DataSetChanged
                                   // (read-only: after FollowWriter's reading, done always)
    // A handle opened read-only while another program writes the table:
    // takes the record count, the files' sizes and the records again from
    // the files when they changed since (what that program committed:
    // records appended, edited, deleted; memos saved), drops what was
    // cached of them and tells observers (DataSetChanged). True when
    // anything changed. A handle that writes sees its own changes and
    // returns false. Reading a memo saved after the open needs no call.
    bool FollowWriter();
    EditState State() const;

    // -------------------------------------------------------- maintenance --
    // Pack: removes deleted records for good, keeps the order of the others,
    // compacts the memo file, rebuilds the open indexes; new files renamed over
    // the old ones. Zap: removes all records (memo file emptied, indexes emptied).
    void Pack();
    void Zap();
    // An empty table with this table's fields (all types copied unchanged) and
    // a memo file when memo fields exist; driver as this table. True = created.
    bool CopyStructure(const std::string &path);

    // -------------------------------------------------------------- index --
    // IndexTag adds (or replaces) tag `tag` on `expression` in `file` (empty:
    // the production index, created when missing), builds it and returns its
    // order number (> 0); 0 on failure (LastError). Needs no other handle
    // building at the same time; posts a pending edit first. The current order
    // is not changed. option, descending and condition are accepted for the
    // usual signature: only option 0, ascending, no condition are supported.
    int IndexTag(const std::string &file, const std::string &tag, const std::string &expression,
                 int option = 0, bool descending = false, const std::string &condition = "");
    // Builds a standalone index file (one tag named after the file) on
    // expression, overwriting `file`, opens it and makes it the current order.
    // Returns its order number, 0 on failure.
    int Index(const std::string &file, const std::string &expression, int option = 0,
              bool descending = false, const std::string &condition = "");
    // Opens an existing standalone index file (rebuilt when foreign or unclean
    // is not possible without an expression: then false).
    bool IndexOpen(const std::string &file);
    int TagArea(const std::string &tag) const;  // order number of tag (case ignored), 0 when absent
    int SetOrder(int order);       // 0 = physical; returns the previous order; the record stays
    int IndexOrd() const;          // current order number
    int OrderCount() const;
    std::string IndexKey(int order = -1) const;   // key expression (-1: current order; "" for 0)
    std::string IndexName(int order = -1) const;  // path of the index file holding the order
    std::string TagName(int order = -1) const;    // the tag name of the order
    void CloseIndexes();           // closes standalone indexes, current order 0. The
                                   // production index stays open and maintained.
    // Seek in the current order (needs order > 0): a key shorter than the key
    // length matches as a prefix; lands on the first visible matching record
    // and returns true; on a miss goes to Eof and returns false. Orders put
    // text in collation order (engine/collation.h: Hangul in the order of
    // its syllables); the key is given as stored, in CP949. A key that ends
    // with the first byte of a character finds the records whose stored key
    // begins with those bytes.
    bool Seek(std::string_view key);
    // The current record's fields of the current order, as stored (CP949).
    std::string CurrentKey() const;

    // --------------------------------------------------------- encryption --
    // See above; also keeps the password for DbfEncrypt (and for the next Open
    // of this handle). False also when the key information of the header asks
    // for an absurd key-derivation cost (damaged header: it would only stall).
    bool SetPassword(const std::string &password);
    bool IsEncrypted(int reserved = 0) const;
    bool DbfEncrypt();             // with the password of SetPassword; false on failure
    bool DbfDecrypt();             // needs the right password; false on failure

    // ----------------------------------------------------------- data set --
    // Events (std::function, empty = none). BeforeClose before Close does
    // anything (an exception thrown by it stops the close); AfterPost after
    // Post (also the implicit one); AfterCancel after Cancel; AfterScroll after
    // Open (when a record is current) and any cursor move: First, Last, Next,
    // Prior, Skip, Go, Seek, Append (to the new record), Delete's move when
    // deleted records are hidden, Pack, Zap. Events fire also while controls
    // are disabled: DisableControls holds back only the observers' data-set
    // notifications, never these events. An exception thrown by an event
    // propagates.
    std::function<void(Table &)> BeforeClose;
    std::function<void(Table &)> AfterPost;
    std::function<void(Table &)> AfterCancel;
    std::function<void(Table &)> AfterScroll;

    void DisableControls();        // nests
    void EnableControls();
    bool ControlsDisabled() const;
    // Observers (record-list models): called with the event and, for
    // RecordChanged, the record number. Returns an id for RemoveObserver.
    int AddObserver(std::function<void(DataEvent, uint32_t recno)> observer);
    void RemoveObserver(int id);

    // Display labels (CP949 bytes; default the field name) and visibility in
    // record lists (default true), per handle; Open resets them.
    std::string DisplayLabel(std::string_view field) const;
    void SetDisplayLabel(std::string_view field, std::string label);
    bool FieldVisible(std::string_view field) const;
    void SetFieldVisible(std::string_view field, bool visible);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The writer's role of a table kept by this program while no handle of it
// has the table open: a whole-file command closes the card file and opens
// it again (or opens new files put in its place), and no other program may
// become the writer in between. While a role is kept, a writable Open of
// this program takes the writer's lock through it, and a file switch
// (SwitchFileSet) hands it on to the table it puts in place. Other
// programs meet the table as written by this one (Error(Busy)).
class WriterRole {
public:
    WriterRole();
    ~WriterRole();                 // gives the role up
    WriterRole(const WriterRole &) = delete;
    WriterRole &operator=(const WriterRole &) = delete;

    // Keeps the role for the table at path (a .DBF; case ignored as by
    // Open): from this program's writable handle on it, a role already
    // kept for it, or by taking the writer's lock anew. Several tables may
    // be kept at once (the old one and the one that will replace it).
    // False when another program has the table open for writing, or it
    // cannot be opened for writing (LastError tells).
    bool Keep(const std::string &path);
    void Release() noexcept;       // gives every kept table up
    bool Held() const;
    const std::string &LastError() const;
    // The kind of the last failure of Keep (Busy: another program has the
    // table open for writing).
    ErrorCode LastErrorCode() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace engine
