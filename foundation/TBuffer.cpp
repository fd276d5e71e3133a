/*
 * Holds a byte buffer as a row of page slots, where a slot without a page reads as ErasedByte and
 * costs no page memory. The range operations order and clip what the caller gives and then move
 * bytes through CopyOut and CopyIn in pieces of about a page, so large ranges need little scratch
 * space. Changes set modified_, while checksum_ is refreshed only by a checksum call. RecordArray
 * lays fixed-size records end to end in a TBuffer it is handed, growing it with Resize and opening
 * gaps with CopyBlock.
 */
#include "foundation/TBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Kept in the address type, so limit checks are done in wide arithmetic before a value is narrowed
// to 32 bits.
constexpr BufferAddress Int32Max = std::numeric_limits<std::int32_t>::max();

}  // namespace

// A new page starts out erased, so a write into part of it leaves the other bytes reading just as
// they did without a page.
BufferPage::BufferPage(TBuffer* owner_, std::size_t base_, std::size_t pageSize)
    : owner(owner_), base(base_), data(pageSize, ErasedByte) {}

// Swaps the caller's own variables and returns the length with both ends counted: 9 and 4 become 4
// and 9, giving 6. One end is widened before the subtraction so that distant ends do not overflow
// 32 bits.
BufferAddress OrderRange(std::int32_t& first, std::int32_t& second) {
    if (second < first) {
        std::swap(first, second);
    }
    return static_cast<BufferAddress>(second) - first + 1;
}

// ---------------------------------------------------------------------------
// TBuffer

TBuffer::TBuffer(std::size_t size, std::size_t pageSizeKB)
    : size_(size), pageSize_(std::max<std::size_t>(pageSizeKB, 1) * 1024) {
    // One page more than the size needs when the size is a multiple of the
    // page size: Resize keeps the same rule, so growing by a little never
    // needs a new page right away.
    AppendPages(size_ / pageSize_ + 1);
    // Gives checksum_ a value from the start without allocating a page. For size 0 the range 0 to
    // -1 is swapped and clipped to nothing, so the sum is 0.
    Checksum(0, static_cast<BufferAddress>(size_) - 1);
}

TBuffer::~TBuffer() = default;

// Only ever adds slots. Pages hang on pointers, so a page stays at its address when the slot
// vector is moved.
void TBuffer::AppendPages(std::size_t pageCount) {
    // The slots only: a page is allocated by the first write into it.
    if (pageCount > pages_.size()) pages_.resize(pageCount);
}

// Can go down as well as up, because CopyIn drops a page that is overwritten whole with erased
// bytes.
std::size_t TBuffer::AllocatedPages() const {
    return static_cast<std::size_t>(std::count_if(pages_.begin(), pages_.end(), [](const auto& p) { return p != nullptr; }));
}

// Returns the number of page slots, not bytes. Shrinking only lowers size_: slots and pages stay,
// and growing again brings their old bytes back into reach. checksum_ is not recomputed here.
std::size_t TBuffer::Resize(std::size_t newSize) {
    const std::size_t needed = newSize / pageSize_ + 1;
    if (needed > pages_.size()) {
        AppendPages(needed);
    }
    size_ = newSize;
    modified_ = 1;
    return pages_.size();
}

// Turns two inclusive ends, in either order, into a begin and an end one past the last byte. With
// size 100, 90 to 120 becomes 90 to 100, ten bytes. A range wholly outside comes back with begin
// not below end (150 to 200 gives 150 and 100), so callers test Empty() before they use the
// length.
TBuffer::Span TBuffer::Clip(BufferAddress first, BufferAddress last) const {
    if (last < first) {
        std::swap(first, last);
    }
    const BufferAddress size = static_cast<BufferAddress>(size_);
    Span span{std::max<BufferAddress>(first, 0), std::min<BufferAddress>(last, size - 1) + 1};
    return span;
}

// Both copies below take ranges already clipped to the pages.
void TBuffer::CopyOut(std::uint8_t* destination, std::size_t address, std::size_t count) const {
    // Only the first piece can start inside a page. With 1024-byte pages, 100 bytes from address
    // 1000 are 24 bytes of page 0 and 76 of page 1. A count of 0 touches no slot.
    std::size_t index = address / pageSize_;
    std::size_t offset = address % pageSize_;
    while (count > 0) {
        const std::size_t piece = std::min(count, pageSize_ - offset);
        if (const BufferPage* page = pages_[index].get())
            std::memcpy(destination, page->data.data() + offset, piece);
        else
            std::memset(destination, ErasedByte, piece);
        destination += piece;
        count -= piece;
        ++index;
        offset = 0;
    }
}

// The counterpart of CopyOut, which also decides when pages come and go. It leaves modified_ to
// its callers.
void TBuffer::CopyIn(const std::uint8_t* source, std::size_t address, std::size_t count) {
    std::size_t index = address / pageSize_;
    std::size_t offset = address % pageSize_;
    while (count > 0) {
        const std::size_t piece = std::min(count, pageSize_ - offset);
        // A reference to the slot itself, so that allocating or dropping the page below changes
        // pages_.
        std::unique_ptr<BufferPage>& page = pages_[index];
        // Checked before allocating, so erased bytes written where no page exists leave the slot
        // empty. A page that becomes erased through several smaller writes stays allocated, as
        // only a piece of full page size drops it.
        const bool erased = std::all_of(source, source + piece, [](std::uint8_t b) { return b == ErasedByte; });
        if (page == nullptr && !erased) page = std::make_unique<BufferPage>(this, index * pageSize_, pageSize_);
        if (erased && piece == pageSize_) {
            // A whole page of erased bytes is what an untouched page reads as.
            page.reset();
        } else if (page != nullptr) {
            std::memcpy(page->data.data() + offset, source, piece);
        }
        source += piece;
        count -= piece;
        ++index;
        offset = 0;
    }
}

// Returns how many bytes were copied, fewer than asked at the end of the buffer: with size 100, 20
// bytes from 90 give 10. The rest of the destination is left untouched.
std::size_t TBuffer::Read(std::uint8_t* destination, BufferAddress address, std::size_t count) const {
    if (address < 0 || static_cast<std::size_t>(address) >= size_) {
        return 0;
    }
    const std::size_t start = static_cast<std::size_t>(address);
    count = std::min(count, size_ - start);
    CopyOut(destination, start, count);
    return count;
}

std::size_t TBuffer::Write(const std::uint8_t* source, BufferAddress address, std::size_t count) {
    // An address exactly at the size is a write of nothing: it still marks
    // the buffer modified, as a write at any address inside it does.
    if (address < 0 || static_cast<std::size_t>(address) > size_) {
        return 0;
    }
    const std::size_t start = static_cast<std::size_t>(address);
    // The write is cut at the size and never grows the buffer; a caller that needs more room calls
    // Resize first. The address check above keeps this subtraction from wrapping.
    count = std::min(count, size_ - start);
    CopyIn(source, start, count);
    modified_ = 1;
    return count;
}

// An address outside the buffer gives ErasedByte, so the result alone does not tell it from an
// erased byte inside.
std::uint8_t TBuffer::GetByte(BufferAddress address) const {
    if (address < 0 || static_cast<std::size_t>(address) >= size_) {
        return ErasedByte;
    }
    const std::size_t at = static_cast<std::size_t>(address);
    const BufferPage* page = pages_[at / pageSize_].get();
    return page != nullptr ? page->data[at % pageSize_] : ErasedByte;
}

// Allocates the page even if the byte stored turns out to be erased. There is no range check, so
// the address must already be clipped. With 1024-byte pages, address 2500 lies in slot 2, whose
// base is 2048.
std::uint8_t& TBuffer::ByteForWrite(std::size_t address) {
    std::unique_ptr<BufferPage>& page = pages_[address / pageSize_];
    if (page == nullptr) page = std::make_unique<BufferPage>(this, address / pageSize_ * pageSize_, pageSize_);
    return page->data[address % pageSize_];
}

// Adds the bytes modulo 2^32 and keeps the result in checksum_, so summing a part of the buffer
// replaces the value kept for the whole.
std::uint32_t TBuffer::Checksum(BufferAddress first, BufferAddress second) {
    const Span span = Clip(first, second);
    std::uint32_t sum = 0;
    if (!span.Empty()) {
        std::size_t address = static_cast<std::size_t>(span.begin);
        std::size_t count = span.Length();
        while (count > 0) {
            const BufferPage* page = pages_[address / pageSize_].get();
            const std::size_t offset = address % pageSize_;
            const std::size_t piece = std::min(count, pageSize_ - offset);
            if (page == nullptr) {
                // A missing page is summed by multiplication, with the same wrapped result as
                // adding its erased bytes one by one.
                sum += static_cast<std::uint32_t>(piece) * ErasedByte;
            } else {
                for (std::size_t i = 0; i < piece; ++i) {
                    sum += page->data[offset + i];
                }
            }
            address += piece;
            count -= piece;
        }
    }
    checksum_ = sum;
    return sum;
}

// An active selection narrows the sum to its range; its ends may be in either order, since Clip
// sorts them.
std::uint32_t TBuffer::UpdateChecksum() {
    if (selection_ != nullptr && selection_->IsActive()) {
        return Checksum(selection_->start, selection_->end);
    }
    return Checksum(0, static_cast<BufferAddress>(size_) - 1);
}

// The caller's ends come back ordered but not clipped. Filling with ErasedByte drops whole pages
// in CopyIn when the range starts on a page boundary, because only then do the pieces line up with
// pages. The buffer counts as modified even if the range lies outside it.
void TBuffer::Fill(BufferFill& fill) {
    OrderRange(fill.from, fill.to);
    const Span span = Clip(fill.from, fill.to);
    if (!span.Empty()) {
        const std::vector<std::uint8_t> piece(std::min(pageSize_, span.Length()), fill.value);
        std::size_t address = static_cast<std::size_t>(span.begin);
        std::size_t count = span.Length();
        while (count > 0) {
            const std::size_t n = std::min(count, piece.size());
            CopyIn(piece.data(), address, n);
            address += n;
            count -= n;
        }
    }
    modified_ = 1;
}

// Copies the bytes from..to so that they start at third; the two areas may overlap. Copying a
// block onto itself returns early and does not mark the buffer modified.
void TBuffer::CopyBlock(BufferRange& range) {
    OrderRange(range.from, range.to);
    BufferAddress from = range.from;
    BufferAddress destination = range.third;
    if (from == destination) {
        return;
    }
    BufferAddress count = static_cast<BufferAddress>(range.to) - from + 1;
    // Keep both source and destination inside the buffer; cutting the front
    // of one cuts the same bytes from the other so the copy stays aligned.
    if (from < 0) {
        // For example, -5 to 10 copied to 20 starts as 16 bytes and becomes 11 bytes from 0 to 25.
        destination -= from;
        count += from;
        from = 0;
    }
    if (destination < 0) {
        // For example, 10 to 19 copied to -4 becomes 6 bytes from 14 to 0.
        from -= destination;
        count += destination;
        destination = 0;
    }
    const BufferAddress size = static_cast<BufferAddress>(size_);
    // Goes to zero or below when either side starts at or past the end; the test that follows
    // keeps such a count from being cast to an unsigned size.
    count = std::min({count, size - from, size - destination});

    if (count > 0) {
        std::vector<std::uint8_t> scratch(std::min<std::size_t>(pageSize_, static_cast<std::size_t>(count)));
        const BufferAddress pieceMax = static_cast<BufferAddress>(scratch.size());
        // Each piece is read whole into scratch before it is written, so overlap matters only
        // between pieces. Going upwards, a write lands below the source bytes still to be read.
        if (destination < from) {
            BufferAddress source = from;
            BufferAddress target = destination;
            BufferAddress left = count;
            while (left > 0) {
                const BufferAddress piece = std::min(pieceMax, left);
                CopyOut(scratch.data(), static_cast<std::size_t>(source), static_cast<std::size_t>(piece));
                CopyIn(scratch.data(), static_cast<std::size_t>(target), static_cast<std::size_t>(piece));
                source += piece;
                target += piece;
                left -= piece;
            }
        } else {
            // The destination lies above the source: copy from the back so no
            // source byte is overwritten before it has been read.
            BufferAddress source = from + count;
            BufferAddress target = destination + count;
            BufferAddress left = count;
            while (left > 0) {
                const BufferAddress piece = std::min(pieceMax, left);
                source -= piece;
                target -= piece;
                CopyOut(scratch.data(), static_cast<std::size_t>(source), static_cast<std::size_t>(piece));
                CopyIn(scratch.data(), static_cast<std::size_t>(target), static_cast<std::size_t>(piece));
                left -= piece;
            }
        }
    }
    modified_ = 1;
}

// Reverses the byte order within each group of third bytes: with groups of 2, 1 2 3 4 5 becomes 2
// 1 4 3 5. Groups are counted from the clipped start, so a range that begins below 0 has its first
// group at 0.
void TBuffer::ReverseGroups(BufferRange& range) {
    OrderRange(range.from, range.to);
    const BufferAddress group = range.third;
    if (group <= 1) {
        // A group of one byte is its own reverse; a group of none is nothing.
        return;
    }
    const Span span = Clip(range.from, range.to);
    if (span.Empty()) {
        return;
    }
    const std::size_t n = static_cast<std::size_t>(group);
    const std::size_t begin = static_cast<std::size_t>(span.begin);
    const std::size_t end = static_cast<std::size_t>(span.end);

    // With 1024-byte pages and groups of 3, a full piece is 1023 bytes. A group no larger than a
    // page makes that at least one group, so the loop always advances.
    if (n <= pageSize_) {
        // Whole groups per piece, so no group is split between two pieces.
        std::vector<std::uint8_t> scratch(std::min(pageSize_ / n * n, end - begin));
        for (std::size_t at = begin; at < end;) {
            const std::size_t piece = std::min(scratch.size(), end - at);
            CopyOut(scratch.data(), at, piece);
            for (std::size_t g = 0; g < piece; g += n) {
                // A short last group is reversed among its own bytes.
                std::reverse(scratch.begin() + static_cast<std::ptrdiff_t>(g),
                             scratch.begin() + static_cast<std::ptrdiff_t>(std::min(g + n, piece)));
            }
            CopyIn(scratch.data(), at, piece);
            at += piece;
        }
    } else {
        // Groups larger than a page: swap byte pairs in place.
        auto at = [this](std::size_t address) -> std::uint8_t& { return ByteForWrite(address); };
        // The step is cut to what is left, so the last one lands exactly on end however large the
        // group is.
        for (std::size_t g = begin; g < end; g += std::min(n, end - g)) {
            std::size_t low = g;
            std::size_t high = std::min(g + n, end) - 1;
            while (low < high) {
                // Both calls may allocate a page. That fills a slot without moving any other page,
                // so the first reference stays valid during the swap.
                std::swap(at(low), at(high));
                ++low;
                --high;
            }
        }
    }
    modified_ = 1;
}

// Any direction other than 0 searches forward. The position is changed only on a hit, so a failed
// search leaves the caller's place as it was.
int TBuffer::Search(BufferSearch& search) const {
    if (search.length <= 0 || static_cast<std::size_t>(search.length) > BufferSearch::PatternCapacity) {
        return 0;
    }
    const bool found = search.direction != 0 ? SearchForward(search) : SearchBackward(search);
    return found ? 1 : 0;
}

bool TBuffer::SearchForward(BufferSearch& search) const {
    const BufferAddress length = search.length;
    // The result position is a 32-bit address; a match it cannot name is out of reach.
    const BufferAddress size = std::min(static_cast<BufferAddress>(size_), Int32Max);
    // Negative when the pattern is longer than the buffer; the check below then rejects every
    // position.
    const BufferAddress lastStart = size - length;
    const BufferAddress first = search.position;
    if (first < 0 || first > lastStart) {
        return false;
    }
    const BufferAddress startsPerPiece = static_cast<BufferAddress>(pageSize_);
    // With 1024-byte pages and a 4-byte pattern the window is 1027 bytes: 1024 start addresses and
    // the 3 bytes more that a match at the last one needs. A match across two pieces is therefore
    // found, and each start is tried once.
    std::vector<std::uint8_t> window(pageSize_ + static_cast<std::size_t>(length) - 1);
    const std::uint8_t* pattern = search.pattern;
    for (BufferAddress at = first; at <= lastStart; at += startsPerPiece) {
        // Every start address of this piece, with the bytes a match starting
        // at its last address needs.
        const BufferAddress starts = std::min(startsPerPiece, lastStart - at + 1);
        const std::size_t n = static_cast<std::size_t>(starts + length - 1);
        CopyOut(window.data(), static_cast<std::size_t>(at), n);
        const auto hit =
            std::search(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(n), pattern, pattern + length);
        if (hit != window.begin() + static_cast<std::ptrdiff_t>(n)) {
            const BufferAddress match = at + (hit - window.begin());
            // The next search goes on after this match, so repeated searches do not return
            // overlapping matches. The sum is at most the capped size and fits 32 bits.
            search.position = static_cast<std::int32_t>(match + length);
            return true;
        }
    }
    return false;
}

// Here the position is the last byte a match may cover, not its start.
bool TBuffer::SearchBackward(BufferSearch& search) const {
    const BufferAddress length = search.length;
    const BufferAddress size = std::min(static_cast<BufferAddress>(size_), Int32Max);
    const BufferAddress position = search.position;
    if (position < 0) {
        return false;
    }
    // The highest start address that fits both the position and the buffer: position 9 with a
    // 4-byte pattern gives 6. It is negative when no match fits, and the loop is then skipped.
    BufferAddress high = std::min(position - length + 1, size - length);
    const BufferAddress startsPerPiece = static_cast<BufferAddress>(pageSize_);
    std::vector<std::uint8_t> window(pageSize_ + static_cast<std::size_t>(length) - 1);
    const std::uint8_t* pattern = search.pattern;
    while (high >= 0) {
        const BufferAddress low = std::max<BufferAddress>(0, high - startsPerPiece + 1);
        const std::size_t n = static_cast<std::size_t>(high - low + length);
        CopyOut(window.data(), static_cast<std::size_t>(low), n);
        const auto end = window.begin() + static_cast<std::ptrdiff_t>(n);
        // Takes the last match in the window, the one nearest to the position; windows are visited
        // from high addresses to low for the same reason.
        const auto hit = std::find_end(window.begin(), end, pattern, pattern + length);
        if (hit != end) {
            const BufferAddress match = low + (hit - window.begin());
            // The next backward search ends just before this match. A match at address 0 leaves
            // -1, which the check at the top turns into "not found".
            search.position = static_cast<std::int32_t>(match - 1);
            return true;
        }
        high = low - 1;
    }
    return false;
}

// ---------------------------------------------------------------------------
// RecordArray

RecordArray::RecordArray(std::uint16_t recordSize, TBuffer& buffer) : recordSize_(recordSize), buffer_(&buffer) {
    // Resizes the buffer handed in, whatever size it had. Only a pointer to it is kept, so the
    // buffer must outlive this object.
    Reset(recordSize);
}

// Forgets the records by their count alone; the bytes in the buffer are not cleared. The buffer's
// size follows the capacity, not the number of records.
void RecordArray::Reset(std::uint16_t recordSize) {
    recordSize_ = recordSize;
    count_ = 0;
    capacity_ = InitialCapacity;
    buffer_->Resize(capacity_ * recordSize_);
}

// The count rises by one at a time, so a single capacity step is always enough.
void RecordArray::AppendSlot() {
    ++count_;
    if (count_ > capacity_) {
        capacity_ += CapacityStep;
        buffer_->Resize(capacity_ * recordSize_);
    }
}

// Inserts before the record at index, moving that one and those after it up by one. False means
// nothing was changed.
bool RecordArray::InsertRecord(BufferAddress index, const std::uint8_t* record) {
    const BufferAddress size = recordSize_;
    // The move below takes 32-bit addresses; a record beyond them has no place.
    if (index < 0 || index > Int32Max || (index + 2) * size - 1 > Int32Max ||
        static_cast<BufferAddress>(count_ + 1) * size - 1 > Int32Max) {
        return false;
    }
    const BufferAddress oldCount = static_cast<BufferAddress>(count_);
    // The room must exist before the move, because CopyBlock cuts its copy at the buffer's size
    // and would otherwise drop the last record when the buffer is full. Records of size 0 are
    // counted but store nothing.
    AppendSlot();
    if (size == 0) {
        return true;
    }
    if (index < oldCount) {
        // With 4-byte records, inserting at 1 of 3 moves bytes 4 to 11 to address 8.
        BufferRange move{static_cast<std::int32_t>(index * size), static_cast<std::int32_t>(oldCount * size - 1),
                         static_cast<std::int32_t>((index + 1) * size)};
        buffer_->CopyBlock(move);
    }
    buffer_->Write(record, index * size, recordSize_);
    return true;
}

// The destination needs recordSize_ + 1 bytes, as a zero is put after the record. On failure only
// its first byte is set. The limit is the buffer's size, not count_, so an unused slot within the
// capacity also returns true.
bool RecordArray::GetRecord(BufferAddress index, std::uint8_t* destination) const {
    const BufferAddress size = recordSize_;
    // The plain index is compared first, which keeps the product on the next line from overflowing
    // for a huge index.
    if (index < 0 || index > static_cast<BufferAddress>(buffer_->Size()) ||
        (index + 1) * size > static_cast<BufferAddress>(buffer_->Size())) {
        destination[0] = 0;
        return false;
    }
    buffer_->Read(destination, index * size, recordSize_);
    destination[recordSize_] = 0;
    return true;
}
