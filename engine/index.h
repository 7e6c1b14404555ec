// Compound index files of the table engine.
//
// One file holds several tags. Each tag is a B+tree of (key, recno) entries:
// keys have a fixed length per tag (1..kMaxKeyLength bytes, padded with blanks),
// entries are unique and ordered by the key's unsigned bytes, then by record
// number. The table hands in collation keys (engine/collation.h), so byte
// order here is the text's collation order; the header records which
// collation, and a file of another is opened with its tags and no trees
// (needsRebuild()), as one stopped while being written. The file format is our own (paged, magic and version in two header
// copies written alternately), so any index can be rebuilt from its table at
// any time.
//
// Use from the table:
//  - open() returns nullptr when the file is missing, is not in our format or
//    both header copies are damaged: the table builds the index afresh
//    (create() and buildTag() per tag it knows). One torn or damaged header
//    copy costs nothing but, at worst, a rebuild: the other copy is used.
//  - When open() succeeds but needsRebuild() is true, the file was being
//    written when the program stopped (it was not flushed cleanly after its last
//    change), or it is shorter than its header says. tags() still lists every
//    tag with its expression, but the trees must not be trusted: the table
//    rebuilds each tag with buildTag() before it uses it (until then the tag
//    reads as empty).
//  - Read-only, such a file keeps its tag list and moves to a private
//    temporary file (unlinked, in TMPDIR, sealed with the table's key when
//    encrypted): buildTag() then works on it and readOnly() stays true; the
//    file at path() is never written. flush() writes nothing there.
//  - The first change after open() or flush() marks the file "in use" on disk
//    (synced) before anything else is written; flush() writes every changed
//    page, syncs them and only then marks the file clean again; flush(true)
//    also syncs the clean mark before it returns. A crash or power cut at any
//    moment leaves either a clean, complete index or one that needsRebuild(),
//    and a new tag is on the list on disk before its tree is built.
//  - The index of an encrypted table is encrypted with the table's key (pass it
//    to create() and open()): keys never reach the disk in plain text. When an
//    encrypted file is opened with no key or another key (it was left from
//    before the table was decrypted or encrypted anew, or the password is
//    not known yet), open() keeps its tag list, drops its trees and goes on
//    plain (or under the given key): every tag needsRebuild(). A plain file
//    opened with a key stays plain (encrypted() is false): the table calls
//    restart(key) and rebuilds the tags, as it does for a file opened before
//    the password once it has the key. Use restart() rather than create() to re-encrypt an existing index:
//    create() truncates at once, so a crash before the rebuild would lose the
//    tag list.
//  - Keep one IndexFile object per file in a process and share it between the
//    handles of a table: each object caches pages of its own.
//  - The header records the state of the table the trees agree with
//    (tableStamp()); the table sets it before each flush and rebuilds an
//    index whose stamp is not its own when it opens it.
//  - Reading checks the trees as it goes: a loop in the leaf chain, keys
//    out of order or a page out of the file throws IndexError and sets
//    damaged(), so no walk goes on forever; the table then rebuilds the file.
//  - Errors (I/O failures, a page found damaged while reading, changes to a
//    read-only file not moved to a private copy, a key longer than the tag's
//    key length) throw IndexError.
//    A damaged page means the index must be rebuilt: the file is marked "in
//    use" when one is found and is not marked clean again, so the next open
//    finds it needsRebuild() with its tags.
//
// Cursors copy the entry they stand on, so key() stays valid until the cursor
// moves; a cursor stays usable across insert/erase on its tag (it finds its
// place again by its current entry). A cursor must not outlive its IndexFile.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

namespace crypto {
struct Key;
}

class IndexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct IndexTagInfo {
    std::string name;        // at most kMaxTagNameLength bytes, looked up ignoring ASCII case
    std::string expression;  // stored as given, at most kMaxExpressionLength bytes
    uint16_t keyLength = 0;  // 1..kMaxKeyLength
};

class IndexFile {
public:
    static constexpr uint16_t kMaxKeyLength = 1270;
    static constexpr size_t kMaxTagNameLength = 32;
    static constexpr size_t kMaxExpressionLength = 200;
    static constexpr size_t kMaxTags = 30;

    using Entry = std::pair<std::string, uint32_t>;
    // Which state of its table an index was built for: the table keeps the
    // same bytes in its header and draws new ones when its records change.
    using TableStamp = std::array<uint8_t, 12>;

    // nullptr: missing, unreadable, not our format, or both header copies damaged.
    static std::unique_ptr<IndexFile> open(const std::string &path, bool readOnly,
                                           const crypto::Key *key = nullptr);
    // A new empty index (no tags), replacing any file of that name; encrypted
    // with key when one is given. Throws IndexError. aside: the file is made
    // under a temporary name and takes its place only after flush(true) (the
    // new files of a pack): nobody reads it before, so its changes write no
    // "in use" marks and its flush syncs pages and header once.
    static std::unique_ptr<IndexFile> create(const std::string &path, const crypto::Key *key = nullptr,
                                             bool aside = false);

    ~IndexFile();  // flushes (not durably) when changed; never throws
    IndexFile(const IndexFile &) = delete;
    IndexFile &operator=(const IndexFile &) = delete;

    const std::string &path() const;
    bool readOnly() const;
    bool encrypted() const;
    bool needsRebuild() const;  // true while some tag awaits buildTag() (see above)
    // A damaged page was met (IndexError thrown): the trees must be rebuilt
    // (restart() and buildTag() per tag) before the file is read again.
    bool damaged() const;

    // The table state recorded in the header (all zero in a file that never
    // had one). setTableStamp() changes it in memory; the next flush()
    // writes it with the clean mark, so call it only once the table's
    // header holding the same stamp and the records the trees name are on
    // disk.
    const TableStamp &tableStamp() const;
    void setTableStamp(const TableStamp &stamp);

    const std::vector<IndexTagInfo> &tags() const;
    int findTag(std::string_view name) const;  // ignoring ASCII case; -1 when absent

    // The entries of a tag being built, in the form its pages hold them:
    // keyLength bytes of key, then the record number (big-endian), one after
    // another in one buffer, so that a table hands in the keys of all its
    // records without a string for each.
    class EntryBuffer {
    public:
        explicit EntryBuffer(uint16_t keyLength, size_t expected = 0);
        EntryBuffer(EntryBuffer &&other) noexcept;
        EntryBuffer &operator=(EntryBuffer &&other) noexcept;
        // Room for the key of the next entry (keyLength bytes, blanks until
        // the caller writes them).
        uint8_t *add(uint32_t recno)
        {
            if (count_ == capacity_)
                grow();
            uint8_t *p = bytes_.get() + count_++ * (size_t(keyLength_) + 4);
            std::memset(p, ' ', keyLength_);
            for (int i = 0; i < 4; ++i)
                p[keyLength_ + i] = uint8_t(recno >> (24 - 8 * i));
            return p;
        }
        // A key shorter than keyLength is padded with blanks; a longer one
        // throws IndexError.
        void add(std::string_view key, uint32_t recno);
        uint16_t keyLength() const { return keyLength_; }
        size_t size() const { return count_; }

    private:
        friend class IndexFile;
        void grow();
        uint16_t keyLength_;
        size_t count_ = 0, capacity_ = 0;   // entries
        std::unique_ptr<uint8_t[]> bytes_;  // room for capacity_ entries
    };

    // Builds a tag from unsorted entries (their key length must be the tag's;
    // duplicates of the same (key, recno) are kept once). Replaces a tag of
    // the same name, else adds one. Returns the tag's number.
    int buildTag(const IndexTagInfo &info, EntryBuffer entries);
    // The same from (key, recno) pairs; keys shorter than keyLength are
    // padded with blanks.
    int buildTag(const IndexTagInfo &info, const std::vector<Entry> &entries);
    void removeTag(int tag);  // later tags move down by one
    // Whether the tag's tree holds exactly these entries (unsorted, as for
    // buildTag): an index whose stamp cannot tell is checked against its
    // table this way instead of being rebuilt. Throws IndexError on a
    // damaged page.
    bool holdsExactly(int tag, EntryBuffer entries) const;

    // Insert is a no-op if the entry exists; erase returns false if it did not.
    void insert(int tag, std::string_view key, uint32_t recno);
    bool erase(int tag, std::string_view key, uint32_t recno);
    uint64_t count(int tag) const;

    // Writes all changes, syncs them and marks the file clean; durable: the
    // clean mark is synced too before it returns. A no-op when read-only.
    // The clean mark says the index agrees with its table: the table makes
    // its records durable first whenever pending() (see Table's flushes).
    void flush(bool durable);
    // True when flush() has something to write: a change, or the "in use"
    // mark, since the last flush. Always false when read-only.
    bool pending() const;

    // Marks the file "in use" on disk at once (synced), as the first change
    // after a flush does. Call it before the table under the index changes in
    // a way the index does not follow by itself yet: before pack or zap rename
    // or cut the table's files, before a record is written ahead of its keys.
    // A crash before the next flush() then leaves an index that needsRebuild()
    // rather than a clean one that disagrees with its table. Cheap when the
    // file is already marked.
    void markChanging();

    // Drops every tree, keeping the tag list (each tag needsRebuild() until
    // buildTag), and seals the file with key from now on (plain when null).
    // Crash-safe: the file holds either the old trees or the tag list.
    // Read-only: the file moves to a private temporary copy (see above).
    void restart(const crypto::Key *key);

    class Cursor {
    public:
        Cursor() = default;
        // Lands on the first entry whose key starts with prefix; false (cursor
        // on the first entry after it, or invalid at the end) when none does.
        bool seek(std::string_view prefix);
        // Lands on the first entry >= (key, recno); true when it is that entry.
        bool seekEntry(std::string_view key, uint32_t recno);
        // Lands on the entry at 0-based position pos in tag order (O(log n)).
        bool seekPosition(uint64_t pos);
        bool first();
        bool last();
        bool next();  // false and invalid past the last entry
        bool prev();  // false and invalid before the first entry
        bool valid() const { return valid_; }
        uint32_t recno() const { return recno_; }
        std::string_view key() const { return key_; }
        uint64_t position() const;  // 0-based position of the current entry (O(log n))

    private:
        friend class IndexFile;
        Cursor(const IndexFile *file, int tag) : file_(file), tag_(tag) {}
        // Lands on slot of page, following the leaf chain past either end;
        // dir (+1 next, -1 prev, 0 a fresh landing) is the way from the
        // current entry, which the landing entry must keep.
        bool settle(uint32_t page, int slot, int dir = 0);
        bool relocate();
        const IndexFile *file_ = nullptr;
        int tag_ = -1;
        bool valid_ = false;
        uint32_t page_ = 0;
        int slot_ = 0;
        uint64_t version_ = 0;
        std::string key_;
        uint32_t recno_ = 0;
    };
    Cursor cursor(int tag) const;

private:
    struct Impl;
    explicit IndexFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

}  // namespace engine
