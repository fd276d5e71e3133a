#pragma once
// The operation group of memory devices whose address space is a short list
// of segments, each with its own device start address, length and (for some
// devices) place in the buffer. The operator's range counts addresses over
// the segments laid end to end; the read, blank-check and program loops
// walk it segment by segment: for each piece they set the device and buffer
// address variables, run the segment's routine once and stream the piece's
// bytes in blocks. Every other operation is the memory group's.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CoreServices.h"
#include "runtime/BlockLoops.h"
#include "runtime/MemGroup.h"

class CDrvBase;

// Turns a linear range (segments laid end to end) into segment pieces.
class TSegmentTable {
public:
    // The lists are {count, value 1, ..., value count}; bufferAddresses may
    // be null (segments back to back in the buffer). The lists are not owned.
    void Init(const std::int32_t* starts, const std::int32_t* lengths, const std::int32_t* bufferAddresses,
              std::int16_t unitBytes);
    // Starts a walk over first .. last (linear device addresses); returns the
    // bytes of the first piece and sets the address variables. 0 when the
    // range does not start inside the segments.
    std::int32_t SelectRange(std::int32_t first, std::int32_t last);
    // The bytes of the next piece (0 when the range is used up or runs past
    // the last segment) and sets the address variables.
    std::int32_t Next();

    // Whether the lists can be walked: at least one segment, every start
    // and length a whole number of units, every length above 0.
    bool Usable() const;
    // Bytes of all segments laid end to end.
    std::int64_t TotalBytes() const;
    // Whether first .. last lies inside the segments.
    bool Covers(std::int64_t first, std::int64_t last) const;
    // Segment (1-based) holding the linear unit address, 0 when none does.
    int SegmentOf(std::int64_t unitAddress) const;
    std::int32_t Start(int segment) const { return Starts[segment]; }
    std::int32_t Length(int segment) const { return Lengths[segment]; }

    const std::int32_t* Starts = nullptr;
    const std::int32_t* Lengths = nullptr;
    const std::int32_t* BufferAddresses = nullptr;
    // Entry 0 the count word, entry i the linear byte offset of segment i.
    std::vector<std::int32_t> Offsets;
    std::int32_t RangeStart = 0;
    std::int32_t Remaining = 0;
    std::int32_t Chunk = 0;
    std::int16_t Count = 0;
    std::int16_t Current = 0;
    std::int16_t UnitBytes = 1;

    // Where the walk leaves the piece's addresses: the device address (in
    // units) and the buffer byte address. The cells are the group's bindings.
    RuntimeVariable* AddressCell = nullptr;
    RuntimeVariable* BufAddressCell = nullptr;
    std::int64_t PieceDeviceAddress = 0;
    std::int64_t PieceBufferAddress = 0;

private:
    void SetAddresses(std::int64_t device, std::int64_t buffer);
};

class TAddTabMemGroup : public TMemGroup {
public:
    TAddTabMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);
    ~TAddTabMemGroup() override;

    void Release() override;
    void SetOperation(OperationCode operationCode, int clearVariables, std::int32_t startAddress) override;
    bool OptionValuesUsable(const TOptionBlock& options) const override;
    int ReadLoop() override;
    int BlankCheckLoop(std::int32_t start, std::int32_t end) override;
    int ProgramLoop(const char* title, ProgramReport report, ProgramSource source, std::uint8_t fillByte,
                    std::int32_t start, std::int32_t end) override;

    // --- after the memory group's operations ---
    // flag: a ReportedAddress, which the report does not read.
    virtual int ReportSegmentErrors(const char* title, std::uint8_t status, std::int64_t bufferAddress,
                                    std::int64_t deviceAddress, int flag);

    std::unique_ptr<TSegmentTable> Segments;
    // The program-range granules of the device's segment index, or null.
    const std::int32_t* Granules = nullptr;
    RuntimeVariable* BufAddressCell = nullptr;

protected:
    // Whether a walk over first .. last can start: the segment table exists
    // and the range lies inside it. Reports the refusal under the title.
    bool SegmentRangeUsable(const char* title, std::int64_t first, std::int64_t last);
    // The blank check walk; holdStream brackets each report with the
    // programmer's hold and resume commands.
    int SegmentBlankCheck(std::int32_t start, std::int32_t end, bool holdStream);
    // Runs a segment's routine (20 s limit); a routine without a body fails.
    static int RunSegmentRoutine(std::int16_t routine);
    // Walks the segments of first .. last under one progress frame: each
    // piece is opened by the routine, carried by pass (given the piece's
    // blocks and its first device address) and closed by the end of its
    // transfer. A break is logged under breakLabel with the buffer address.
    using SegmentPass = std::function<int(grouploop::BlockPass& blocks, std::int64_t deviceAddress)>;
    // The progress frame counts bytes in blocks of about 1 % of the range,
    // or, where pages are given, pages one by one.
    int WalkSegments(const char* progressTitle, std::int32_t first, std::int32_t last, std::int16_t routine,
                     const char* breakLabel, const SegmentPass& pass, std::int64_t pages = 0);

    // The program-range granules of the device are checked by the options;
    // the page-program groups check whole pages instead.
    bool granuleCheck_ = true;
};

// Registers the constructor under the class name the factory table uses.
void RegisterAddressTableGroupClass();
