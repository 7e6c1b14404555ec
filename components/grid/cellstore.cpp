/*
 * Stores pointers by index in sections that are allocated on first use, so widely spaced cells
 * cost little memory. The pointer array handles sections and the highest used index; the list
 * above it adds a count, shifting inserts and deletes, and bounds checks. The string list on top
 * owns one heap entry per defined position, holding a text and an object pointer. The lower layers
 * never free what the pointers refer to, so the string list must delete an entry before or after
 * unlinking it. A null slot means undefined at every level.
 */
#include "components/grid/cellstore.h"

#include <algorithm>
#include <string>

// ---------------------------------------------------------------------------
// TSparsePointerArray

TSparsePointerArray::TSparsePointerArray(TSPAQuantum quantum)
{
    // The three values must agree: the section size is 1 << shift and the mask is that size minus
    // 1.
    if (quantum == TSPAQuantum::SPALarge) {
        indexMask_ = 255;
        sectionShift_ = 8;
        itemsPerSection_ = 256;
    } else {
        indexMask_ = 15;
        sectionShift_ = 4;
        itemsPerSection_ = 16;
    }
}

TSparsePointerArray::~TSparsePointerArray() = default;

// The upper bits pick the section and the lower bits the slot: with sections of 16, index 37 is
// section 2, slot 5. The last lookup is remembered, including a null result, so repeated reads of
// one cell skip the directory.
void *TSparsePointerArray::GetAt(int32_t index) const
{
    if (index < 0)
        return nullptr;
    if (index == cachedIndex_)
        return cachedItem_;
    const uint32_t section = static_cast<uint32_t>(index) >> sectionShift_;
    void *item = nullptr;
    if (section < directory_.size() && directory_[section])
        item = directory_[section][static_cast<uint32_t>(index) & indexMask_];
    cachedIndex_ = index;
    cachedItem_ = item;
    return item;
}

void **TSparsePointerArray::MakeAt(int32_t index)
{
    const uint32_t section = static_cast<uint32_t>(index) >> sectionShift_;
    if (section >= directory_.size())
        directory_.resize(section + 1);
    if (!directory_[section])
        directory_[section] = std::make_unique<void *[]>(itemsPerSection_); // zero-filled
    if (index > highBound_)
        highBound_ = index;
    // The caller writes through the returned pointer, which could make the remembered lookup
    // stale, so it is dropped here.
    cachedIndex_ = -1;
    return &directory_[section][static_cast<uint32_t>(index) & indexMask_];
}

void TSparsePointerArray::PutAt(int32_t index, void *item)
{
    if (index < 0)
        return;
    // Clearing an undefined slot must not allocate a section or raise the high bound.
    if (!item && !GetAt(index))
        return;
    *MakeAt(index) = item;
    // The cleared slot is already null, so the walk skips it. With items at 2 and 5, clearing 5
    // lowers the bound to 2; clearing the last remaining item gives -1.
    if (!item) {
        // Walk the items up to the old high bound; the last one seen is the
        // new high bound.
        const int32_t oldHigh = highBound_;
        int32_t last = -1;
        ForAll([&](int32_t i, void *) {
            if (i > oldHigh)
                return 1;
            last = i;
            return 0;
        });
        highBound_ = last;
    }
}

// Visits non-null items in ascending index order. The first non-zero result from fn stops the walk
// and is returned.
int TSparsePointerArray::ForAll(const std::function<int(int32_t, void *)> &fn) const
{
    for (size_t s = 0; s < directory_.size(); ++s) {
        if (!directory_[s])
            continue;
        for (int k = 0; k < itemsPerSection_; ++k) {
            void *item = directory_[s][k];
            if (!item)
                continue;
            const int32_t index = static_cast<int32_t>((s << sectionShift_) + k);
            if (int r = fn(index, item))
                return r;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// TSparseList

TSparseList::TSparseList(TSPAQuantum quantum)
    : list_(std::make_unique<TSparsePointerArray>(quantum)), quantum_(quantum)
{
}

void TSparseList::check(int32_t index)
{
    if (index < 0)
        throw EListError("List index out of bounds (%d)");
}

void *TSparseList::Get(int32_t index) const
{
    check(index);
    return list_->GetAt(index);
}

void TSparseList::Put(int32_t index, void *item)
{
    check(index);
    list_->PutAt(index, item);
    // The count follows the highest defined item, so storing null in the last position can shrink
    // the list by more than one.
    count_ = list_->HighBound() + 1;
}

void TSparseList::Delete(int32_t index)
{
    if (index < 0 || index >= count_)
        return;
    const int32_t oldCount = count_;
    // Each slot takes its upper neighbour, holes included, working upwards so that no value is
    // overwritten before it is moved. The old last slot is then cleared.
    for (int32_t i = index; i < oldCount - 1; ++i)
        list_->PutAt(i, list_->GetAt(i + 1));
    list_->PutAt(oldCount - 1, nullptr);
    count_ = oldCount - 1;
}

void TSparseList::Exchange(int32_t index1, int32_t index2)
{
    check(index1);
    check(index2);
    void *a = list_->GetAt(index1);
    void *b = list_->GetAt(index2);
    list_->PutAt(index1, b);
    list_->PutAt(index2, a);
    count_ = std::max(count_, list_->HighBound() + 1);
}

void TSparseList::Insert(int32_t index, void *item)
{
    check(index);
    const int32_t oldCount = count_;
    // Shifting starts at the top for the same reason. An index past the end moves nothing and
    // extends the list: with a count of 3, inserting at 5 gives a count of 6.
    for (int32_t i = oldCount; i > index; --i)
        list_->PutAt(i, list_->GetAt(i - 1));
    list_->PutAt(index, item);
    count_ = std::max(oldCount, index) + 1;
}

// The target index applies after the removal: moving 1 to 3 in A B C D first leaves A C D, then
// gives A C D B.
void TSparseList::Move(int32_t from, int32_t to)
{
    if (from == to)
        return;
    void *item = Get(from);
    Delete(from);
    Insert(to, item);
}

void TSparseList::Clear()
{
    list_ = std::make_unique<TSparsePointerArray>(quantum_);
    count_ = 0;
}

int TSparseList::ForAll(const std::function<int(int32_t, void *)> &fn) const
{
    return list_->ForAll(fn);
}

// ---------------------------------------------------------------------------
// TStringSparseList

TStringSparseList::TStringSparseList(TSPAQuantum quantum) : list_(quantum) {}

TStringSparseList::~TStringSparseList()
{
    // Drops the handler first so that Clear does not call back into an owner during destruction.
    OnChange = nullptr;
    Clear();
}

void TStringSparseList::changed()
{
    if (OnChange)
        OnChange();
}

std::string TStringSparseList::Get(int32_t index) const
{
    auto *e = static_cast<Entry *>(list_.Get(index));
    return e ? e->text : std::string();
}

void *TStringSparseList::GetObject(int32_t index) const
{
    auto *e = static_cast<Entry *>(list_.Get(index));
    return e ? e->object : nullptr;
}

// An empty string makes the position undefined and discards its object pointer; other text keeps
// the object already there. The old entry is deleted only after the new one is stored, so an
// exception leaves the old one in place.
void TStringSparseList::Put(int32_t index, const std::string &s)
{
    auto *old = static_cast<Entry *>(list_.Get(index));
    Entry *entry = nullptr;
    if (!s.empty())
        entry = new Entry{old ? old->object : nullptr, s};
    try {
        list_.Put(index, entry);
    } catch (...) {
        delete entry;
        throw;
    }
    delete old;
    changed();
}

void TStringSparseList::PutObject(int32_t index, void *object)
{
    auto *e = static_cast<Entry *>(list_.Get(index));
    // An object needs an existing entry to hold it. Setting null on an undefined position is
    // accepted because there is nothing to clear.
    if (e)
        e->object = object;
    else if (object)
        throw EStringSparseListError("PutObject to undefined item");
    changed();
}

void TStringSparseList::Delete(int32_t index)
{
    if (index < 0 || index >= list_.Count())
        return;
    // The entry must go first, since the shift below overwrites its slot and the pointer would be
    // lost.
    delete static_cast<Entry *>(list_.Get(index));
    list_.Delete(index);
    changed();
}

void TStringSparseList::Exchange(int32_t index1, int32_t index2)
{
    list_.Exchange(index1, index2);
}

void TStringSparseList::Insert(int32_t index, const std::string &s)
{
    // Unlike Put, an empty string gets an entry here, so the position counts as defined and ForAll
    // visits it.
    auto *entry = new Entry{nullptr, s};
    try {
        list_.Insert(index, entry);
    } catch (...) {
        delete entry;
        throw;
    }
    changed();
}

void TStringSparseList::Move(int32_t from, int32_t to)
{
    list_.Move(from, to);
}

void TStringSparseList::Clear()
{
    // Clearing the inner list drops only pointers, so the entries are freed while they can still
    // be reached.
    list_.ForAll([](int32_t, void *item) {
        delete static_cast<Entry *>(item);
        return 0;
    });
    list_.Clear();
    changed();
}

int TStringSparseList::ForAll(const std::function<int(int32_t, const std::string &)> &fn) const
{
    return list_.ForAll([&](int32_t i, void *item) { return fn(i, static_cast<Entry *>(item)->text); });
}
