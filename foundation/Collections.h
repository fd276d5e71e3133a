#pragma once
// Growable arrays of item pointers, their sorted forms with binary search,
// and the streamable forms that the catalogue and family files hold.
//
// Items are untyped pointers; a collection frees them (DeleteItem) only when
// it owns them, and only in ReleaseDependents: the destructor frees the
// pointer array alone, so persistent collections are freed with
// DestroyObject.
//
// TNSCollection is a virtual base: TSortedCollection is both a sorted and a
// streamable collection over one array. Its constructors must therefore be
// named by the most derived class, e.g.
//   TDNCol(int l, int d) : TNSCollection(l, d), TSortedCollection(l, d) {}
// There is deliberately no default constructor, so forgetting it does not
// compile instead of silently building a collection with no growth step.

#include <cstdint>

#include "foundation/ObjectStream.h"

// Exit code of the program when a collection meets an index error.
inline constexpr int CollectionIndexErrorExitCode = 211;

// An index error is a programming error, never a data error: the program ends
// with exit code 211 after a line on stderr.
[[noreturn]] void CollectionIndexError(const char* what);

class TNSCollection : public TObject {
public:
    // Largest number of item pointers a collection holds.
    static constexpr std::int32_t MaxCollectionSize = 0x3FFFFFFB;

    // Count 0, the given delta, owns its items; then SetCapacity (limit).
    TNSCollection(std::int32_t limit, std::int32_t delta);
    // Everything 0, owns its items; the Read that follows fills it.
    explicit TNSCollection(StreamableInit);
    // Frees the pointer array only.
    ~TNSCollection() override;
    TNSCollection(const TNSCollection&) = delete;
    TNSCollection& operator=(const TNSCollection&) = delete;

    // Frees the items when they are owned, else forgets them; no array left.
    void ReleaseDependents() override;

    // The item, or null when the index is outside 0 to count - 1.
    void* ItemAt(std::int32_t index) const;
    // Index error when index is negative or above count. Grows by delta when
    // full, by at least one even when delta is 0.
    void InsertAt(std::int32_t index, void* item);
    // By pointer; a missing item is an index error here (sorted collections
    // give -1 instead).
    virtual std::int32_t IndexOf(const void* item) const;
    // At the end; returns the index.
    virtual std::int32_t Insert(void* item);
    // New limit = max(n, count), at most MaxCollectionSize.
    virtual void SetCapacity(std::int32_t n);
    // Frees a plain record item (one made with new of a type without a
    // destructor). Collections of objects or strings override it.
    virtual void DeleteItem(void* item);
    void DeleteAllItems();
    void ForgetAllItems() { count = 0; }

    std::int32_t GetCount() const { return count; }
    std::int32_t GetLimit() const { return limit; }
    std::int32_t GetDelta() const { return delta; }
    bool OwnsItems() const { return ownsItems != 0; }
    // Copies that share another collection's items must not free them.
    void SetOwnsItems(bool owns) { ownsItems = owns ? 1 : 0; }

protected:
    void** items = nullptr;
    std::int32_t count = 0;
    std::int32_t limit = 0;
    std::int32_t delta = 0;
    std::int32_t ownsItems = 1;
};

class TNSSortedCollection : public virtual TNSCollection {
public:
    TNSSortedCollection(std::int32_t limit, std::int32_t delta);
    explicit TNSSortedCollection(StreamableInit);

    // Binary search. Returns whether an equal key exists; index is that
    // item (the first of equal items when duplicates are allowed) or the
    // place the key would be inserted at.
    virtual bool FindKey(const void* key, std::int32_t& index) const;
    // The key of an item; the item itself by default.
    virtual const void* ItemKey(const void* item) const;
    // Negative, 0 or positive.
    virtual int CompareKeys(const void* itemKey, const void* key) const = 0;

    // -1 when the item is not there (no index error).
    std::int32_t IndexOf(const void* item) const override;
    // Keeps the collection sorted. Without duplicates an item whose key is
    // already there is not inserted: the existing item's index is returned.
    std::int32_t Insert(void* item) override;

    bool Duplicates() const { return duplicates != 0; }
    void SetDuplicates(bool allowed) { duplicates = allowed ? 1 : 0; }

protected:
    std::int32_t duplicates = 0;
};

// A streamable collection: u32 count, u32 limit, u32 delta, then each element
// as WriteElement writes it.
class TCollection : public virtual TNSCollection, public TStreamable {
public:
    TCollection(std::int32_t limit, std::int32_t delta);
    explicit TCollection(StreamableInit);

    const char* ClassName() const override { return "TCollection"; }
    // Items are stored in stream order. A count that the bytes left cannot
    // hold, or a negative count or delta, makes the stream bad.
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    // One element; a failed read leaves the stream bad (the item is dropped).
    virtual void* ReadElement(ipstream& is) = 0;
    virtual void WriteElement(opstream& os, void* item) const = 0;
};

// A streamable sorted collection: the collection body, then u32 duplicates.
// A stream is taken in its stored order, not sorted again.
class TSortedCollection : public TNSSortedCollection, public TCollection {
public:
    TSortedCollection(std::int32_t limit, std::int32_t delta);
    explicit TSortedCollection(StreamableInit);

    const char* ClassName() const override { return "TSortedCollection"; }
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;
};

// Sorted C strings (char arrays made with new[]), compared byte by byte as
// unsigned characters; a null string sorts before every other string.
class TStringCollection : public TSortedCollection {
public:
    // Limit 0, delta 8.
    TStringCollection();
    explicit TStringCollection(StreamableInit);

    const char* ClassName() const override { return "TStringCollection"; }
    int CompareKeys(const void* itemKey, const void* key) const override;
    void* ReadElement(ipstream& is) override;
    void WriteElement(opstream& os, void* item) const override;
    void DeleteItem(void* item) override;
};
