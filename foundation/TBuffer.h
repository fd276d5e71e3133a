#pragma once
// The device data buffer: the bytes programmed into the chips, read back from
// them, loaded from and saved to files and edited by the operator.
//
// The buffer is paged so that it can grow without moving its contents and so
// that a large buffer never needs one large allocation. Every byte starts in
// the erased state 0xFF. A page costs memory only once something other than
// erased bytes is written into it: until then it reads as erased, so a
// device with a large buffer costs only what is used of it. Addresses are signed: a negative address lies
// outside the buffer just like one at or beyond the size, so a caller's
// address arithmetic that goes below 0 reads and writes nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TBuffer;

// A byte address into a buffer. Wide enough that no address arithmetic of a
// caller (size - 1 of an empty buffer, from + count) wraps around.
using BufferAddress = std::int64_t;

inline constexpr std::uint8_t ErasedByte = 0xFF;

// One page of a buffer. A new page is erased.
struct BufferPage {
    BufferPage(TBuffer* owner, std::size_t base, std::size_t pageSize);

    TBuffer* owner;
    std::size_t base;  // index x page size
    std::vector<std::uint8_t> data;
};

// The selection that limits UpdateChecksum. The ends may come in either order.
struct BufferSelection {
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::uint32_t flags = 0;  // bit 0: the selection is active

    static constexpr std::uint32_t Active = 0x1;
    bool IsActive() const { return (flags & Active) != 0; }
};

// Range argument of CopyBlock and ReverseGroups. from and to may come in
// either order; the operation orders them and writes the ordered pair back.
struct BufferRange {
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::int32_t third = 0;  // destination for CopyBlock, group size for ReverseGroups
};

// Range argument of Fill; ordered and written back like BufferRange.
struct BufferFill {
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::uint8_t value = ErasedByte;
};

// Filled by the buffer editor's search dialog.
struct BufferSearch {
    static constexpr std::size_t PatternCapacity = 50;

    std::int32_t direction = 1;    // 0 backward, any other value forward
    std::int32_t position = 0;     // where the search starts; replaced by the result
    std::int32_t length = 0;       // pattern bytes in use, 1 to PatternCapacity
    std::int32_t dialogWord1 = 0;  // kept for the search dialog; the search does not read them
    std::int32_t dialogWord2 = 0;
    std::uint8_t pattern[PatternCapacity] = {};
};

// Orders the pair (smaller first) and returns larger - smaller + 1.
BufferAddress OrderRange(std::int32_t& first, std::int32_t& second);

class TBuffer {
public:
    // Makes room for size / page size + 1 erased pages. A page size of 0 KB
    // is taken as 1 KB.
    TBuffer(std::size_t size, std::size_t pageSizeKB);
    virtual ~TBuffer();

    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    // Sets the size; appends erased pages when more are needed, never frees
    // any. Bytes beyond a shrunk size keep their contents. Returns the page
    // count.
    std::size_t Resize(std::size_t newSize);

    // Copy bytes out of / into the buffer; the count is clipped at the size.
    // Return the number of bytes copied.
    std::size_t Read(std::uint8_t* destination, BufferAddress address, std::size_t count) const;
    std::size_t Write(const std::uint8_t* source, BufferAddress address, std::size_t count);

    // The byte at an address; 0xFF for an address outside the buffer.
    std::uint8_t GetByte(BufferAddress address) const;

    // Returns 1 when the pattern was found (position updated), else 0.
    int Search(BufferSearch& search) const;

    void CopyBlock(BufferRange& range);
    void Fill(BufferFill& fill);

    // 32-bit sum of the bytes between the two addresses (either order,
    // inclusive, clipped into the buffer); stored and returned.
    std::uint32_t Checksum(BufferAddress first, BufferAddress second);
    // Checksum over the active selection, else over the whole buffer.
    std::uint32_t UpdateChecksum();

    // Reverses the bytes inside each group of range.third bytes from the
    // smaller address on; a short last group is reversed among its own bytes.
    // A group size below 2 changes nothing.
    void ReverseGroups(BufferRange& range);

    std::size_t Size() const { return size_; }
    std::size_t PageSize() const { return pageSize_; }
    std::size_t PageCount() const { return pages_.size(); }
    // Pages that hold written bytes; the others read as erased.
    std::size_t AllocatedPages() const;

    bool IsModified() const { return modified_ != 0; }
    void SetModified(bool modified) { modified_ = modified ? 1 : 0; }

    BufferSelection* Selection() const { return selection_; }
    void SetSelection(BufferSelection* selection) { selection_ = selection; }

    std::uint32_t LastChecksum() const { return checksum_; }

private:
    // [begin, end) of a range clipped into the buffer; begin >= end when empty.
    struct Span {
        BufferAddress begin;
        BufferAddress end;
        bool Empty() const { return begin >= end; }
        std::size_t Length() const { return Empty() ? 0 : static_cast<std::size_t>(end - begin); }
    };
    Span Clip(BufferAddress first, BufferAddress last) const;

    void AppendPages(std::size_t pageCount);
    void CopyOut(std::uint8_t* destination, std::size_t address, std::size_t count) const;
    void CopyIn(const std::uint8_t* source, std::size_t address, std::size_t count);
    std::uint8_t& ByteForWrite(std::size_t address);
    bool SearchForward(BufferSearch& search) const;
    bool SearchBackward(BufferSearch& search) const;

    BufferSelection* selection_ = nullptr;  // not owned
    std::int32_t modified_ = 0;
    std::size_t size_ = 0;
    std::size_t pageSize_ = 0;
    std::vector<std::unique_ptr<BufferPage>> pages_;  // null: never written, all erased
    std::uint32_t checksum_ = 0;
};

// An array of fixed-size records kept inside a TBuffer; record i occupies the
// bytes i x record size to (i + 1) x record size - 1.
class RecordArray {
public:
    static constexpr std::size_t InitialCapacity = 500;
    static constexpr std::size_t CapacityStep = 100;

    RecordArray(std::uint16_t recordSize, TBuffer& buffer);

    void Reset(std::uint16_t recordSize);
    void AppendSlot();
    // Adds a slot and writes the record (record size bytes) at the index,
    // moving the records from the index on up by one. False, with nothing
    // changed, for a negative index.
    bool InsertRecord(BufferAddress index, const std::uint8_t* record);
    // Reads one record and a terminating zero byte into the destination,
    // which holds record size + 1 bytes. False, with the destination an empty
    // text, when the record would lie outside the buffer.
    bool GetRecord(BufferAddress index, std::uint8_t* destination) const;

    std::uint16_t RecordSize() const { return recordSize_; }
    std::size_t Count() const { return count_; }
    std::size_t Capacity() const { return capacity_; }
    TBuffer& Buffer() const { return *buffer_; }

private:
    std::uint16_t recordSize_;
    TBuffer* buffer_;  // not owned
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
};
