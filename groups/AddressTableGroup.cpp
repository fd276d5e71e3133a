/*
 * Runs the read, blank-check and program loops for devices whose addresses are spread over
 * separate segments. The constructor fetches the device's segment lists into a TSegmentTable;
 * without them the table stays null and the range checks refuse to start a walk. Each loop first
 * calls SegmentRangeUsable, which also gives the table the variables to write, and then
 * WalkSegments, which takes pieces from SelectRange and Next, runs the opening routine, hands the
 * piece to the loop's own block callback and ends the transfer. SetOperation has to come before
 * ProgramLoop, because it chooses the routine that opens the programmed segments.
 */
#include "groups/AddressTableGroup.h"

#include <algorithm>
#include <cstdio>

#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "runtime/BlockLoops.h"
#include "runtime/FamilyFiles.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "tables/OperationOptions.h"
#include "tables/engsect.h"

using namespace grouploop;

namespace {

// The constructor binds the variable names for this family code alone; the derived groups bind
// theirs under their own codes.
constexpr std::uint16_t AddressTableFamily = 1002;

}  // namespace

// --- segment table ------------------------------------------------------------------------

void TSegmentTable::Init(const std::int32_t* starts, const std::int32_t* lengths, const std::int32_t* bufferAddresses,
                         std::int16_t unitBytes) {
    Starts = starts;
    Lengths = lengths;
    BufferAddresses = bufferAddresses;
    UnitBytes = std::max<std::int16_t>(unitBytes, 1);
    const std::int32_t countWord = starts != nullptr ? starts[0] : 0;
    // The low 16 bits of entry 0 are the count. One that reads as negative, or a missing length
    // list, gives an empty table, which Usable rejects.
    Count = static_cast<std::int16_t>(countWord & 0xFFFF);
    if (Count < 0 || lengths == nullptr) Count = 0;
    Offsets.assign(static_cast<std::size_t>(Count) + 1, 0);
    Offsets[0] = countWord;
    std::int64_t sum = 0;
    // Running sum of the lengths, stored before the segment's own length is added: lengths {3,
    // 4000h, 2000h, 8000h} give the offsets 0, 4000h and 6000h for segments 1 to 3.
    for (int i = 1; i <= Count; ++i) {
        Offsets[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(sum);
        sum += lengths[i];
    }
    Current = Count;
    RangeStart = Remaining = Chunk = 0;
}

// The walk divides starts and piece lengths by UnitBytes, so whole units here mean that no odd
// bytes are lost there. Entry 0 is the count, hence the loop from 1.
bool TSegmentTable::Usable() const {
    if (Count < 1 || Starts == nullptr || Lengths == nullptr) return false;
    for (int i = 1; i <= Count; ++i)
        if (Lengths[i] <= 0 || Lengths[i] % UnitBytes != 0 || Starts[i] < 0 || Starts[i] % UnitBytes != 0) return false;
    return true;
}

std::int64_t TSegmentTable::TotalBytes() const {
    if (Count < 1) return 0;
    return static_cast<std::int64_t>(Offsets[static_cast<std::size_t>(Count)]) + Lengths[Count];
}

// Both ends are unit addresses and last is inclusive, so one past last is compared in bytes. With
// 2-byte units and 6000h bytes in all, the highest last that passes is 2FFFh, as 3000h * 2 =
// 6000h.
bool TSegmentTable::Covers(std::int64_t first, std::int64_t last) const {
    return Usable() && first >= 0 && last >= first && (last + 1) * UnitBytes <= TotalBytes();
}

// A segment takes in its offset but not its end, so an address on a border belongs to the segment
// that begins there.
int TSegmentTable::SegmentOf(std::int64_t unitAddress) const {
    const std::int64_t d = unitAddress * UnitBytes;
    for (int i = 1; i <= Count; ++i) {
        const std::int64_t offset = Offsets[static_cast<std::size_t>(i)];
        if (d >= offset && d < offset + Lengths[i]) return i;
    }
    return 0;
}

// Null cells are skipped, so a copy of the table can be walked without changing the variables; the
// Piece fields are set either way.
void TSegmentTable::SetAddresses(std::int64_t device, std::int64_t buffer) {
    PieceDeviceAddress = device;
    PieceBufferAddress = buffer;
    if (AddressCell != nullptr) AddressCell->SetValue(static_cast<std::uint32_t>(device));
    if (BufAddressCell != nullptr) BufAddressCell->SetValue(static_cast<std::uint32_t>(buffer));
}

// Finds the segment by the first offset at or behind the start. With 1-byte units, offsets 0,
// 4000h, 6000h and range 5000h to 6FFFh, segment 3 is the first at or behind 5000h, so the walk
// starts in segment 2, 1000h bytes in. The first piece is the 1000h bytes left there; Next then
// gives 1000h bytes of segment 3, and after that 0.
std::int32_t TSegmentTable::SelectRange(std::int32_t first, std::int32_t last) {
    const std::int64_t d = static_cast<std::int64_t>(first) * UnitBytes;
    RangeStart = static_cast<std::int32_t>(d);
    Remaining = static_cast<std::int32_t>((static_cast<std::int64_t>(last) - first + 1) * UnitBytes);
    Chunk = 0;
    // Stays so when no offset reaches d: the range then starts in the last segment or past its
    // end, which the length test below tells apart.
    Current = Count;
    for (int i = 1; i <= Count; ++i) {
        if (Offsets[static_cast<std::size_t>(i)] >= d) {
            Current = static_cast<std::int16_t>(Offsets[static_cast<std::size_t>(i)] == d ? i : i - 1);
            break;
        }
    }
    // A range that starts before the first or behind the last segment has
    // no piece to hand out.
    if (Current < 1 || Remaining <= 0) return 0;
    const std::int64_t e = d - Offsets[static_cast<std::size_t>(Current)];
    if (e >= Lengths[Current]) return 0;
    // Starts holds byte addresses: with 2-byte units, start 10000h and e = 100h the device address
    // is 8080h. The buffer address stays in bytes and, without a buffer list, is the linear offset
    // itself.
    SetAddresses((Starts[Current] + e) / UnitBytes, BufferAddresses != nullptr ? BufferAddresses[Current] + e : d);
    Chunk = static_cast<std::int32_t>(std::min<std::int64_t>(Remaining, Lengths[Current] - e));
    return Chunk;
}

// Books off the piece handed out last, so it is called once per piece and only after SelectRange.
// A later piece starts at the beginning of its segment; only its end can be cut short by the
// range.
std::int32_t TSegmentTable::Next() {
    Remaining -= Chunk;
    Chunk = 0;
    if (Remaining <= 0) {
        Remaining = 0;
        return 0;
    }
    // A range running past the last segment ends there.
    if (Current >= Count) return 0;
    ++Current;
    SetAddresses(Starts[Current] / UnitBytes,
                 BufferAddresses != nullptr ? BufferAddresses[Current] : Offsets[static_cast<std::size_t>(Current)]);
    Chunk = std::min(Lengths[Current], Remaining);
    return Chunk;
}

// --- defined names -------------------------------------------------------------------------

// --- the group -------------------------------------------------------------------------------

TAddTabMemGroup::TAddTabMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TMemGroup(record, std::move(familyFile)) {
    if (!Loaded()) return;
    if (UsbFamilyCode(DeviceRecord->FamilyCode) == AddressTableFamily) {
        MemoryNameBinding binding;
        binding.bufAddress = true;
        binding.modeRoutine = true;
        binding.progVerify = true;
        binding.dnldProgVer = false;
        binding.endAddresses = true;
        BufAddressCell = BindMemoryGroupNames(*this, binding).bufAddress;
    }
    // A definition of another type leaves device null and takes the same error path as an index
    // without lists.
    const auto* device = dynamic_cast<const TAddTabMemDev*>(Definition);
    const std::uint32_t index = device != nullptr ? device->segmentListIndex : 0;
    TSegmentLists lists;
    if (device == nullptr || !GetSegmentLists(index, &lists)) {
        // Without its segments the device has no address space to walk;
        // the loops refuse to run rather than guess one.
        ShowErrorBox("Segment item %u not found ! Check engsect & h", static_cast<unsigned>(index));
        return;
    }
    Segments = std::make_unique<TSegmentTable>();
    Segments->Init(lists.Starts, lists.Lengths, lists.BufferAddresses, UnitBytes);
    Granules = lists.Granules;
}

TAddTabMemGroup::~TAddTabMemGroup() {
    Segments.reset();
}

// With the table gone SegmentRangeUsable refuses, so no later walk writes through the variable
// pointers the table held.
void TAddTabMemGroup::Release() {
    Segments.reset();
    Granules = nullptr;
    BufAddressCell = nullptr;
    TMemGroup::Release();
}

// Copies the routine index of the operation into the ModeRoutine slot, which ProgramLoop runs for
// each segment. An operation not listed gets the read routine; the read and blank-check loops take
// their own entries and do not depend on the slot.
void TAddTabMemGroup::SetOperation(OperationCode operationCode, int clearVariables, std::int32_t startAddress) {
    TMemGroup::SetOperation(operationCode, clearVariables, startAddress);
    FunctionIndexEntry entry = FunRead;
    switch (operationCode) {
        case OpBlankCheck:
            entry = FunBlkChk;
            break;
        case OpProgram:
        case OpErase:  // the pre-erase pass programs each segment
            entry = FunProg;
            break;
        case OpProgramVerify:
            entry = FunProgVerify;
            break;
        case OpVerify:
            entry = FunVerify;
            break;
        default:
            break;
    }
    FunctionIndexTable[ModeRoutine] = FunctionIndexTable[entry];
}

bool TAddTabMemGroup::OptionValuesUsable(const TOptionBlock& options) const {
    if (!TMemGroup::OptionValuesUsable(options)) return false;
    const std::int64_t start = options.Numbers[MemoryStartAddress];
    const std::int64_t end = options.Numbers[MemoryEndAddress];
    // A range beyond the last segment has no segment to walk.
    if (!Segments || !Segments->Covers(start, end)) return false;
    // Without granules, or with the check switched off by a derived group, lying inside the
    // segments is enough.
    if (Granules == nullptr || !granuleCheck_) return true;
    if (end <= start) return false;
    const int first = Segments->SegmentOf(start);
    const int last = Segments->SegmentOf(end);
    if (first < 1 || last < 1) return false;
    const std::int64_t unit = Segments->UnitBytes;
    const std::int64_t gs = Granules[first] / unit;
    const std::int64_t ge = Granules[last] / unit;
    // A granule smaller than one unit divides to 0, which must not reach the remainders below.
    if (gs <= 0 || ge <= 0) return false;
    const std::int64_t bs = Segments->Offsets[static_cast<std::size_t>(first)] / unit;
    const std::int64_t be = Segments->Offsets[static_cast<std::size_t>(last)] / unit;
    // Each end is measured from its own segment's start in that segment's granule. With 1-byte
    // units, granule 100h in segment 1 and 80h in segment 2 at offset 4000h, 100h to 407Fh passes,
    // since 80h % 80h and 100h % 100h are 0; an end of 4080h leaves 1 and is refused.
    return (end - be + 1) % ge == 0 && (start - bs) % gs == 0;
}

// Has to precede WalkSegments, which uses Segments unchecked and relies on the cells set here. A
// group that bound no buffer address variable writes to a spare one instead.
bool TAddTabMemGroup::SegmentRangeUsable(const char* title, std::int64_t first, std::int64_t last) {
    if (Segments && Segments->Covers(first, last)) {
        Segments->AddressCell = MemCells.Address;
        Segments->BufAddressCell = BufAddressCell != nullptr ? BufAddressCell : SpareVariable();
        return true;
    }
    PrintMessage(MsgError, "%s error : Address %sh to %sh outside the address segments !",
                 title != nullptr ? title : "", Hex(first).c_str(), Hex(last).c_str());
    return false;
}

int TAddTabMemGroup::RunSegmentRoutine(std::int16_t routine) {
    // RunFunction restarts the routine time-out and reports a routine
    // without a body.
    return RunFunction(routine);
}

// The order within a piece is fixed: the table sets the address variables, the routine runs with
// them, the pass streams the data, and the transfer is ended before the next piece changes the
// addresses.
int TAddTabMemGroup::WalkSegments(const char* progressTitle, std::int32_t first, std::int32_t last,
                                  std::int16_t routine, const char* breakLabel, const SegmentPass& pass,
                                  std::int64_t pages) {
    const BlockSize size = GetBlockSize(first, last, UnitBytes);
    std::int64_t bufferAddress = 0;
    int ok = 1;
    {
        ProgressFrame progress(progressTitle, PinCount, pages > 0 ? pages : size.total, pages > 0 ? 1 : size.block);
        std::int64_t piece = Segments->SelectRange(first, last);
        std::int64_t rest = size.total;
        bufferAddress = Segments->PieceBufferAddress;
        while (rest > 0 && FlagsClear()) {
            bufferAddress = Segments->PieceBufferAddress;
            const std::int64_t deviceAddress = Segments->PieceDeviceAddress;
            // An empty piece while bytes are still due is a failure, so a range that was only
            // partly covered does not end as a success.
            if (piece <= 0 || !RunSegmentRoutine(routine)) {
                ok = 0;
                break;
            }
            rest -= piece;
            BlockPass blocks{bufferAddress, piece, size.block, UnitBytes, &progress};
            ok = pass(blocks, deviceAddress);
            // The pass moves its own copy of the address forward; taking it back lets the break
            // message name where the data stopped.
            bufferAddress = blocks.bufferAddress;
            // A failed block ends the walk at once; its link error stays for
            // the operation's closing step.
            if (!ok) break;
            // Also sent when a break made the pass stop early but return 1.
            if (!Link().SendCommand(CmdEndTransfer)) {
                ok = 0;
                break;
            }
            if (rest > 0) piece = Segments->Next();
        }
    }
    // A break alone leaves ok at 1, so the abort flag, not the result, tells that the walk was cut
    // short.
    if (OperationState.UserAbortFlag != 0) LogBreak(breakLabel, bufferAddress);
    return ok;
}

int TAddTabMemGroup::ReadLoop() {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return 0;
    const std::int32_t first = *ProgramStart;
    const std::int32_t last = *ProgramEnd;
    if (!SegmentRangeUsable("Reading", first, last)) return 0;
    return WalkSegments("Reading", first, last, FunctionIndexTable[FunRead], "User Break On Buffer Address ",
                        [&](BlockPass& blocks, std::int64_t) { return ReadPass(blocks, *buffer, ReadBlockSeconds); });
}

int TAddTabMemGroup::BlankCheckLoop(std::int32_t start, std::int32_t end) {
    return SegmentBlankCheck(start, end, false);
}

int TAddTabMemGroup::SegmentBlankCheck(std::int32_t start, std::int32_t end, bool holdStream) {
    const char* title = "Blank checking";
    if (!SegmentRangeUsable(title, start, end)) return 0;
    return WalkSegments("Blank Checking", start, end, FunctionIndexTable[FunBlkChk], "User Break On Buffer Address ",
                        [&](BlockPass& blocks, std::int64_t deviceAddress) {
                            // Kept before the pass can move the address, because a failing buffer
                            // address is turned into a device address by its distance from the
                            // piece's start: with 2-byte units, a piece at buffer 4000h and device
                            // 8000h, and a failure at 4010h, the device address is 8008h.
                            const std::int64_t pieceStart = blocks.bufferAddress;
                            return BlankCheckPass(
                                blocks, BlankBlockSeconds, holdStream,
                                [&](std::uint8_t status, std::int64_t failing, const std::uint8_t*, bool) {
                                    return ReportSegmentErrors(title, status, failing,
                                                               deviceAddress + (failing - pieceStart) / UnitBytes,
                                                               FailingUnitAddress);
                                });
                        });
}

// A fill pass needs no main buffer and hands ProgramPass a null one; only a pass with the buffer
// as its source fails without it.
int TAddTabMemGroup::ProgramLoop(const char* title, ProgramReport report, ProgramSource source, std::uint8_t fillByte,
                                 std::int32_t start, std::int32_t end) {
    const char* name = title != nullptr ? title : "";
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr && source == ProgramSource::Buffer) return 0;
    if (!SegmentRangeUsable(name, start, end)) return 0;
    return WalkSegments(name, start, end, FunctionIndexTable[ModeRoutine], "User Break Address ",
                        [&](BlockPass& blocks, std::int64_t deviceAddress) {
                            const std::int64_t pieceStart = blocks.bufferAddress;
                            return ProgramPass(
                                blocks, source == ProgramSource::Buffer ? buffer : nullptr, fillByte,
                                ProgramBlockSeconds,
                                [&](std::uint8_t status, std::int64_t failing, const std::uint8_t* sent, bool) {
                                    const std::int64_t device = deviceAddress + (failing - pieceStart) / UnitBytes;
                                    // Both reports get the device address worked out from the
                                    // piece; only the data comparison also needs the bytes that
                                    // were sent.
                                    return report == ProgramReport::ModuleErrors
                                               ? ReportSegmentErrors(name, status, failing, device, FailingUnitAddress)
                                               : ReportDataMismatch(status, failing, device, sent);
                                });
                        });
}

// The addresses are formatted once, as the callback may run for several modules. The result of
// DropFailingModules goes back to the pass.
int TAddTabMemGroup::ReportSegmentErrors(const char* title, std::uint8_t status, std::int64_t bufferAddress,
                                         std::int64_t deviceAddress, int) {
    const std::string buffer = Hex(bufferAddress);
    const std::string device = Hex(deviceAddress);
    return DropFailingModules(status, [&](int m) {
        PrintMessage(MsgError, "%s error on Module %s BufAddress %sh DevAddress %sh", title != nullptr ? title : "",
                     ModuleDigit(m).c_str(), buffer.c_str(), device.c_str());
    });
}

// --- registration ------------------------------------------------------------------------------

void RegisterAddressTableGroupClass() {
    RegisterGroupClass("TAddTabMemGroup", &ConstructGroup<TAddTabMemGroup>);
}
