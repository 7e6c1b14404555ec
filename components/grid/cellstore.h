#pragma once
// Sparse storage of the string grid: cell texts (CP949 bytes) and optional
// objects, kept only for the rows and cells that were ever written.
//
// TSparsePointerArray  a two-level table of pointers indexed by a 32-bit integer
// TSparseList          a list with a count on top of it
// TStringSparseList    the texts of one grid row, indexed by column
//
// Nothing here knows of Qt or of the grid itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

enum class TSPAQuantum { SPASmall, SPALarge };

// A list index below zero.
class EListError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// An object put on a cell that holds no text.
class EStringSparseListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TSparsePointerArray {
public:
    explicit TSparsePointerArray(TSPAQuantum quantum);
    ~TSparsePointerArray();
    TSparsePointerArray(const TSparsePointerArray &) = delete;
    TSparsePointerArray &operator=(const TSparsePointerArray &) = delete;

    // The item at index, or null. Reads of the same index are served from
    // a one-entry cache.
    void *GetAt(int32_t index) const;
    // The slot of index, creating directory room and the section.
    void **MakeAt(int32_t index);
    void PutAt(int32_t index, void *item);
    // Calls fn for every non-null item in index order; stops at and returns
    // the first non-zero result.
    int ForAll(const std::function<int(int32_t, void *)> &fn) const;
    // The highest index holding a non-null item, -1 when none.
    int32_t HighBound() const { return highBound_; }
    int ItemsPerSection() const { return itemsPerSection_; }

private:
    std::vector<std::unique_ptr<void *[]>> directory_;
    uint32_t indexMask_;
    uint32_t sectionShift_;
    int32_t highBound_ = -1;
    int itemsPerSection_;
    mutable int32_t cachedIndex_ = -1;
    mutable void *cachedItem_ = nullptr;
};

class TSparseList {
public:
    explicit TSparseList(TSPAQuantum quantum);
    TSparseList(const TSparseList &) = delete;
    TSparseList &operator=(const TSparseList &) = delete;

    void *Get(int32_t index) const;
    void Put(int32_t index, void *item);
    int32_t Count() const { return count_; }
    void Delete(int32_t index);
    void Exchange(int32_t index1, int32_t index2);
    void Insert(int32_t index, void *item);
    void Move(int32_t from, int32_t to);
    void Clear();
    int ForAll(const std::function<int(int32_t, void *)> &fn) const;
    TSPAQuantum Quantum() const { return quantum_; }

private:
    static void check(int32_t index);
    std::unique_ptr<TSparsePointerArray> list_;
    int32_t count_ = 0;
    TSPAQuantum quantum_;
};

// A string list whose entries live in a sparse list. An entry exists only
// while it holds text; an object can only be put on an entry with text.
class TStringSparseList {
public:
    explicit TStringSparseList(TSPAQuantum quantum);
    ~TStringSparseList();
    TStringSparseList(const TStringSparseList &) = delete;
    TStringSparseList &operator=(const TStringSparseList &) = delete;

    std::string Get(int32_t index) const;
    int32_t GetCount() const { return list_.Count(); }
    void *GetObject(int32_t index) const;
    void Put(int32_t index, const std::string &s);
    void PutObject(int32_t index, void *object);
    void Delete(int32_t index);
    void Exchange(int32_t index1, int32_t index2);
    void Insert(int32_t index, const std::string &s);
    // Moves the entry at from to to; the entries between shift by one.
    void Move(int32_t from, int32_t to);
    void Clear();
    // True when index holds an entry (text).
    bool HasEntry(int32_t index) const { return list_.Get(index) != nullptr; }
    int ForAll(const std::function<int(int32_t, const std::string &)> &fn) const;

    std::function<void()> OnChange;

private:
    struct Entry {
        void *object = nullptr;
        std::string text;
    };
    void changed();
    TSparseList list_;
};
