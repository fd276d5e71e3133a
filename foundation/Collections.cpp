/*
 * Keeps untyped item pointers in one heap array and adds binary search and stream loading on top
 * of it. Insertion goes through InsertAt, which asks SetCapacity for room and then shifts the
 * tail; the sorted form first picks the index with FindKey. Loading bypasses that search: Read
 * appends elements in stream order, so FindKey works on a loaded collection only if it was written
 * sorted. Derived classes supply CompareKeys, ItemKey, ReadElement, WriteElement and DeleteItem,
 * and the base code reaches them through virtual calls.
 */
#include "foundation/Collections.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void CollectionIndexError(const char* what) {
    std::fputs("Collection index error: ", stderr);
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers and need not flush streams, hence the explicit
    // flush before it.
    std::_Exit(CollectionIndexErrorExitCode);
}

// --- TNSCollection ---------------------------------------------------------

TNSCollection::TNSCollection(std::int32_t aLimit, std::int32_t aDelta) : delta(aDelta) {
    SetCapacity(aLimit);
}

TNSCollection::TNSCollection(StreamableInit) {}

TNSCollection::~TNSCollection() {
    delete[] items;
}

// The count has to reach 0 before SetCapacity(0), because SetCapacity never goes below the count
// and would otherwise keep the array.
void TNSCollection::ReleaseDependents() {
    if (ownsItems != 0) {
        DeleteAllItems();
    } else {
        ForgetAllItems();
    }
    SetCapacity(0);
}

void* TNSCollection::ItemAt(std::int32_t index) const {
    if (index < 0 || index >= count) return nullptr;
    return items[index];
}

void TNSCollection::InsertAt(std::int32_t index, void* item) {
    // An index equal to count is allowed and appends.
    if (index < 0 || index > count) CollectionIndexError("InsertAt outside the collection");
    if (count == limit) {
        // A delta of 0 (or less) would leave a full array full; grow by one.
        const std::int64_t step = delta > 0 ? delta : 1;
        const std::int64_t wanted = std::min<std::int64_t>(std::int64_t{count} + step, MaxCollectionSize);
        SetCapacity(static_cast<std::int32_t>(wanted));
        // At MaxCollectionSize SetCapacity cannot raise the limit; stopping here prevents a write
        // past the end of the array.
        if (count >= limit) CollectionIndexError("collection full");
    }
    std::memmove(items + index + 1, items + index, static_cast<std::size_t>(count - index) * sizeof(void*));
    items[index] = item;
    ++count;
}

std::int32_t TNSCollection::IndexOf(const void* item) const {
    for (std::int32_t i = 0; i < count; ++i) {
        if (items[i] == item) return i;
    }
    CollectionIndexError("IndexOf an item that is not in the collection");
}

std::int32_t TNSCollection::Insert(void* item) {
    const std::int32_t at = count;
    InsertAt(at, item);
    return at;
}

// Clamping to the count means a small or negative n trims spare slots but never loses items. With
// 5 items and a limit of 8, SetCapacity(2) gives a limit of 5. The new array is allocated before
// the old one is freed, so a throwing new leaves the collection as it was.
void TNSCollection::SetCapacity(std::int32_t n) {
    const std::int32_t newLimit = std::min(std::max(n, count), MaxCollectionSize);
    if (newLimit == limit) return;
    void** newItems = nullptr;
    if (newLimit > 0) {
        newItems = new void*[static_cast<std::size_t>(newLimit)];
        if (count > 0) std::memcpy(newItems, items, static_cast<std::size_t>(count) * sizeof(void*));
    }
    delete[] items;
    items = newItems;
    limit = newLimit;
}

void TNSCollection::DeleteItem(void* item) {
    ::operator delete(item);
}

void TNSCollection::DeleteAllItems() {
    for (std::int32_t i = 0; i < count; ++i) DeleteItem(items[i]);
    count = 0;
}

// --- TNSSortedCollection ---------------------------------------------------

TNSSortedCollection::TNSSortedCollection(std::int32_t aLimit, std::int32_t aDelta) : TNSCollection(aLimit, aDelta) {}

TNSSortedCollection::TNSSortedCollection(StreamableInit) : TNSCollection(streamableInit) {}

// Items must already be in CompareKeys order. Without duplicates a match sets lo to mid, above hi,
// which ends the loop at that item. With duplicates the search goes on to the left: for keys A B B
// C and key B, mid 1 matches, hi becomes 0, A compares lower, and lo ends at 1, the first B.
bool TNSSortedCollection::FindKey(const void* key, std::int32_t& index) const {
    std::int32_t lo = 0;
    std::int32_t hi = count - 1;
    bool found = false;
    while (lo <= hi) {
        // The sum cannot overflow: both indexes stay below MaxCollectionSize, which is under 2^30.
        const std::int32_t mid = (lo + hi) >> 1;
        const int c = CompareKeys(ItemKey(items[mid]), key);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (duplicates == 0) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

const void* TNSSortedCollection::ItemKey(const void* item) const {
    return item;
}

// Without duplicates the match is by key alone, so a different item with an equal key also yields
// an index. With duplicates the scan starts at the first equal key and compares pointers.
std::int32_t TNSSortedCollection::IndexOf(const void* item) const {
    std::int32_t at = 0;
    if (!FindKey(ItemKey(item), at)) return -1;
    if (duplicates == 0) return at;
    for (std::int32_t i = at; i < count; ++i) {
        if (items[i] == item) return i;
    }
    return -1;
}

// A new duplicate goes in front of its equals. When an equal key turns the item away, the
// collection does not take it, and the returned index alone does not tell the caller so.
std::int32_t TNSSortedCollection::Insert(void* item) {
    std::int32_t at = 0;
    if (FindKey(ItemKey(item), at) && duplicates == 0) return at;
    InsertAt(at, item);
    return at;
}

// --- TCollection -----------------------------------------------------------

namespace {

// Spare slots a stored limit may always ask for, whatever the bytes left.
constexpr std::uint64_t MaxSpareSlotsFromStream = 0x10000;

}  // namespace

TCollection::TCollection(std::int32_t aLimit, std::int32_t aDelta) : TNSCollection(aLimit, aDelta) {}

TCollection::TCollection(StreamableInit) : TNSCollection(streamableInit) {}

TStreamable* TCollection::Read(ipstream& is) {
    const std::uint32_t storedCount = is.ReadLong();
    const std::uint32_t storedLimit = is.ReadLong();
    const std::uint32_t storedDelta = is.ReadLong();
    if (!is.good()) return nullptr;

    // Every element takes at least one byte, so a count the rest of the
    // stream cannot hold is a broken body; so are the negative numbers.
    const std::uint64_t left = is.BytesLeft();
    if (storedCount > static_cast<std::uint32_t>(MaxCollectionSize) || storedCount > left ||
        storedDelta > 0x7FFFFFFFu) {
        is.setstate(pstream::badbit);
        return nullptr;
    }
    // Old items are released only after the header has passed its checks, so a broken header
    // leaves the previous contents in place.
    if (count > 0) ReleaseDependents();

    // The stored limit is only the array the writer happened to have; keep
    // it, but do not let a broken one reserve more spare slots than the rest
    // of the stream (or a generous floor) could ever fill.
    const std::uint64_t spare = std::max<std::uint64_t>(left, MaxSpareSlotsFromStream);
    // For example, a count of 10, a stored limit of 0xFFFFFFFF and 100 bytes left give 10 + 65536
    // = 65546 slots. The 64-bit arithmetic keeps the sum from wrapping, and the result is never
    // below the stored count.
    std::uint64_t capacity = std::max<std::uint64_t>(storedLimit, storedCount);
    capacity = std::min<std::uint64_t>(capacity, std::uint64_t{storedCount} + spare);
    capacity = std::min<std::uint64_t>(capacity, static_cast<std::uint64_t>(MaxCollectionSize));
    delta = static_cast<std::int32_t>(storedDelta);
    SetCapacity(static_cast<std::int32_t>(capacity));

    for (std::uint32_t i = 0; i < storedCount; ++i) {
        void* item = ReadElement(is);
        // An item made before the stream broke is kept so that
        // ReleaseDependents frees it with the rest.
        if (item != nullptr || is.good()) InsertAt(count, item);
        // The items read so far stay in the collection, so a null result can leave it partly
        // filled.
        if (!is.good()) return nullptr;
    }
    return this;
}

// The field order must match what Read expects.
void TCollection::Write(opstream& os) const {
    os.WriteLong(static_cast<std::uint32_t>(count));
    os.WriteLong(static_cast<std::uint32_t>(limit));
    os.WriteLong(static_cast<std::uint32_t>(delta));
    for (std::int32_t i = 0; i < count; ++i) WriteElement(os, items[i]);
}

// --- TSortedCollection -----------------------------------------------------

TSortedCollection::TSortedCollection(std::int32_t aLimit, std::int32_t aDelta)
    : TNSCollection(aLimit, aDelta), TNSSortedCollection(aLimit, aDelta), TCollection(aLimit, aDelta) {}

// The virtual base is built once, from the initializer named here; the arguments both parents pass
// to it are ignored.
TSortedCollection::TSortedCollection(StreamableInit)
    : TNSCollection(streamableInit), TNSSortedCollection(streamableInit), TCollection(streamableInit) {}

TStreamable* TSortedCollection::Read(ipstream& is) {
    if (TCollection::Read(is) == nullptr) return nullptr;
    // The flag follows the elements on the stream, so it is not yet known while they are being
    // loaded.
    const std::uint32_t storedDuplicates = is.ReadLong();
    if (!is.good()) return nullptr;
    duplicates = static_cast<std::int32_t>(storedDuplicates);
    return this;
}

void TSortedCollection::Write(opstream& os) const {
    TCollection::Write(os);
    os.WriteLong(static_cast<std::uint32_t>(duplicates));
}

// --- TStringCollection -----------------------------------------------------

TStringCollection::TStringCollection() : TNSCollection(0, 8), TSortedCollection(0, 8) {}

TStringCollection::TStringCollection(StreamableInit)
    : TNSCollection(streamableInit), TSortedCollection(streamableInit) {}

int TStringCollection::CompareKeys(const void* itemKey, const void* key) const {
    // A stored null string has no characters; it sorts first instead of
    // being read through.
    if (itemKey == nullptr || key == nullptr) return (itemKey != nullptr) - (key != nullptr);
    return std::strcmp(static_cast<const char*>(itemKey), static_cast<const char*>(key));
}

void* TStringCollection::ReadElement(ipstream& is) {
    return is.ReadString();
}

void TStringCollection::WriteElement(opstream& os, void* item) const {
    os.WriteString(static_cast<const char*>(item));
}

// The strings are char arrays, so they need delete[] instead of the base class's plain operator
// delete; a stored null string is harmless here.
void TStringCollection::DeleteItem(void* item) {
    delete[] static_cast<char*>(item);
}
