// engine::Table: the rollback journal, so that a record overwritten in place
// is never left half old and half new by a power cut.
//
// A record is rewritten where it stands, and a power cut while the disk
// writes it may keep some of its 512-byte sectors old and others new. So the
// committed images of the records overwritten since the last commit point
// are kept in <NAME>.DBF.~jnl (named by file name in the table's folder, so
// the folder may be moved or copied), and that file is synced before any of
// the overwrites is handed to the kernel (the data file holds them in memory
// until then). The journal is one block:
//   0   8  magic "ORDLJNL1"
//   8   4  header length of the table      (little-endian)
//  12   4  record length of the table (physical, seal included)
//  16   4  number of entries n
//  20   4  zero
//  24   n  entries: record number (4), committed image (record length),
//          BLAKE2b-128 of the record's new image (16)
//  end 32  BLAKE2b-256 of everything before it
// (bytes after it, left from a longer journal before, are not read).
// A journal whose hash does not hold was torn while being written: nothing
// it was to protect had been written yet, so it is dropped. A whole one is
// rolled back (the committed images written back) unless every record it
// names holds its new image: then the overwrites it protected all reached the
// disk whole (the commit that followed was done, or the power cut came after
// the last of them), and it is dropped. That check is what lets a commit end
// the journal without a sync of its own (it overwrites the magic): a journal
// that survives its end is recognised as done.
//
// Records appended past the committed count need no journal (the header's
// count, raised only once they are synced, protects them), nor do memos
// (never overwritten in place while a committed record points at them). The
// header's first 32 bytes (record count, date) lie in one sector and are
// rewritten whole. A table's files replaced or emptied (pack, encryption,
// zap, create) remove the journal for good first, so that an old journal
// never meets other records.
#include "engine/table_private.h"

#include <sodium.h>

namespace engine {

namespace detail {

namespace {

constexpr char kMagic[8] = {'O', 'R', 'D', 'L', 'J', 'N', 'L', '1'};
constexpr size_t kHeadBytes = 24, kNewHashBytes = 16, kSumBytes = 32;

void put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

uint32_t get32(const char *p)
{
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}

std::string newHash(std::string_view image)
{
    unsigned char h[kNewHashBytes];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char *>(image.data()), image.size(), nullptr, 0);
    return std::string(reinterpret_cast<char *>(h), sizeof h);
}

std::string sumOf(std::string_view bytes)
{
    unsigned char h[kSumBytes];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), nullptr, 0);
    return std::string(reinterpret_cast<char *>(h), sizeof h);
}

struct Entry {
    uint32_t recno;
    std::string_view old, hash;
};

// The entries of a whole journal; false when it is torn or not a journal.
bool parseJournal(const std::string &j, uint32_t &headerLength, uint32_t &recordLength, std::vector<Entry> &out)
{
    if (j.size() < kHeadBytes + kSumBytes || std::memcmp(j.data(), kMagic, sizeof kMagic) != 0)
        return false;
    headerLength = get32(j.data() + 8);
    recordLength = get32(j.data() + 12);
    const uint64_t n = get32(j.data() + 16);
    if (recordLength == 0 || recordLength > 0x20000)
        return false;
    const uint64_t body = n * (4 + uint64_t(recordLength) + kNewHashBytes);
    if (j.size() < kHeadBytes + body + kSumBytes)
        return false;
    const size_t end = size_t(kHeadBytes + body);
    if (sumOf(std::string_view(j.data(), end)) != std::string_view(j.data() + end, kSumBytes))
        return false;
    const char *p = j.data() + kHeadBytes;
    for (uint64_t i = 0; i < n; ++i) {
        Entry e{get32(p), std::string_view(p + 4, recordLength), std::string_view(p + 4 + recordLength, kNewHashBytes)};
        if (e.recno == 0)
            return false;
        out.push_back(e);
        p += 4 + recordLength + kNewHashBytes;
    }
    return true;
}

}  // namespace

bool journalInterrupted(const std::string &dbfPath)
{
    const std::string head = io::readFileBytes(journalOf(dbfPath), sizeof kMagic).value_or(std::string());
    return head.size() == sizeof kMagic && std::memcmp(head.data(), kMagic, sizeof kMagic) == 0;
}

std::map<uint64_t, std::string> recoverJournal(const std::string &dbfPath, bool readOnly)
{
    std::map<uint64_t, std::string> images;
    const std::string jp = journalOf(dbfPath);
    if (!io::exists(jp))
        return images;
    // The journal belongs to the table's writer. A writable open holds the
    // writer's lock already, so one it finds is a crash's; a read-only open
    // beside a writer at work leaves the writer's journal alone.
    if (readOnly && io::writerLockHeld(dbfPath))
        return images;
    io::RawFile table;
    if (!table.open(dbfPath, false))
        io::throwErrno("cannot open", dbfPath);
    const std::string j = io::readFileBytes(jp).value_or(std::string());
    uint32_t hl = 0, rl = 0;
    std::vector<Entry> entries;
    bool rollBack = false;
    if (parseJournal(j, hl, rl, entries)) {
        // It must fit this table as it is now; one left beside a table that
        // was since made anew (its removal lost) is not this table's.
        char head[12];
        const std::optional<uint64_t> size = table.regularSize();
        bool fits = table.readAt(head, sizeof head, 0) == ssize_t(sizeof head) && size &&
                    (uint8_t(head[8]) | uint32_t(uint8_t(head[9])) << 8) == hl &&
                    (uint8_t(head[10]) | uint32_t(uint8_t(head[11])) << 8) == rl;
        std::string disk(rl, '\0');
        for (const Entry &e : entries) {
            if (!fits)
                break;
            const uint64_t off = hl + uint64_t(e.recno - 1) * rl;
            if (off + rl > *size || table.readAt(disk.data(), rl, off) != ssize_t(rl)) {
                fits = false;
                break;
            }
            if (newHash(disk) != e.hash)
                rollBack = true;
        }
        if (!fits)
            rollBack = false;
    }
    if (!rollBack) {
        // Torn (nothing it protects was written yet) or done: dropped.
        if (!readOnly)
            io::removeFile(jp);
        return images;
    }
    for (const Entry &e : entries)
        images.emplace(hl + uint64_t(e.recno - 1) * rl, std::string(e.old));
    if (readOnly)
        return images;
    io::DataFile f;
    f.open(dbfPath, true);
    for (auto &[off, bytes] : images)
        f.write(off, bytes);
    f.sync();
    f.close();
    io::removeFile(jp);
    io::syncDir(jp);
    return {};
}

}  // namespace detail

void Shared::armHold()
{
    if (!writable || !dbf)
        return;
    if (jnlPath.empty())
        jnlPath = journalOf(path);
    dbf->setReleaseHook([this](const io::DataFile::Held &) { journalHeld(); });
    dbf->setHold(hdr.headerLength, offsetOf(committedCount + 1));
}

void Shared::journalHeld()
{
    // The memo blocks the records will point at first.
    if (memo)
        memo->sync();
    // The header's new stamp before the records it stands for.
    writeStampIfDue();
    // What a live journal protects is made durable before it is replaced.
    if (jnlLive)
        dbf->syncWritten();
    const uint32_t rl = hdr.recordLength;
    std::string j(kMagic, sizeof kMagic);
    put32(j, hdr.headerLength);
    put32(j, rl);
    put32(j, uint32_t(undo.size()));
    put32(j, 0);
    j.reserve(kHeadBytes + undo.size() * (4 + rl + kNewHashBytes) + kSumBytes);
    std::string now(rl, '\0');
    uint32_t count = 0;
    for (auto &[r, old] : undo) {
        if (offsetOf(r) + rl > dbf->size())
            continue;  // cut off since (nothing to restore there)
        ++count;
        put32(j, r);
        j += old;
        dbf->readExact(offsetOf(r), now.data(), rl, "record");  // as it will be once written
        j += newHash(now);
    }
    for (int i = 0; i < 4; ++i)
        j[16 + i] = char((count >> (8 * i)) & 0xFF);
    j += sumOf(j);
    if (!jnl) {
        jnl = std::make_unique<io::DataFile>();
        jnl->create(jnlPath);
    }
    // Written over the blocks of the last one (bytes past its end are not
    // read): a sync that allocates nothing is a cheap one.
    jnl->write(0, j);
    jnl->sync();
    if (!jnlDirSynced) {
        io::syncDir(jnlPath);
        jnlDirSynced = true;
    }
    jnlLive = true;
}

void Shared::journalCommitted() noexcept
{
    if (!jnlLive || !jnl)
        return;
    try {
        // Its mark overwritten (not synced, and the file keeps its blocks
        // for the next one): should the disk keep the old mark, the records
        // all hold their new images, so the next open drops it anyway.
        jnl->write(0, std::string(sizeof kMagic, '\0'));
        jnl->flush();
    } catch (...) {
        // Left whole: recognised as done at the next open.
    }
    jnlLive = false;
}

void Shared::journalKill()
{
    if (jnlPath.empty())
        jnlPath = journalOf(path);
    // What a live journal protects is made durable first: from here on no
    // journal covers it.
    if (jnlLive && dbf)
        dbf->syncWritten();
    if (jnl) {
        jnl->truncate(0);
        jnl->sync();
        if (!jnlDirSynced) {
            io::syncDir(jnlPath);
            jnlDirSynced = true;
        }
    } else {
        io::removeFile(jnlPath);
        io::syncDir(jnlPath);
    }
    jnlLive = false;
}

void Shared::journalClose() noexcept
{
    if (!writable)
        return;
    try {
        if (dbf)
            dbf->dropHeld();  // a release that failed: never written without its journal
        if (jnlLive && dbf)
            dbf->syncWritten();
        jnlLive = false;
        if (jnl) {
            // Only a journal of this handle's making: another program's
            // table it protects is not ours to drop.
            jnl->close();
            jnl.reset();
            io::removeFile(jnlPath);
        }
    } catch (...) {
        // The journal stays: applied or dropped at the next open.
    }
}

}  // namespace engine
