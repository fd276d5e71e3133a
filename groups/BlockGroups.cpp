/*
 * Programs and verifies devices page by page, several pages to a transfer, for one linear address
 * range or for a list of segments. Program and VerifyDevice of the groups pass their ProgramBlocks
 * to the shared pageblock functions, which wrap it in the power, unlock and reset steps or in the
 * verify levels. ProgramBlocks checks that the range is whole pages, copies data from the main
 * buffer and sends it through VerifiedTransfer, which reports a failing page and tells the loop
 * where to go on. The segmented groups do this inside WalkSegments; the last group replaces only
 * the inner page loop with single page writes, each answered by a status byte.
 */
#include "groups/BlockGroups.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "runtime/BlockLoops.h"
#include "runtime/FamilyFiles.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/MemorySteps.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "tables/OperationOptions.h"

using namespace grouploop;
using namespace memoption;

namespace {

// Codes as UsbFamilyCode returns them, not as the device record holds them. The page variable is
// bound only for these, and the page checks refuse a null or zero page cell.
constexpr std::array<std::uint16_t, 11> NewMemFamilies = {1202, 1212, 1222, 1232, 1242, 1252,
                                                          1302, 1312, 1322, 1402, 1412};
constexpr std::array<std::uint16_t, 2> NewAddTabFamilies = {1502, 1512};
constexpr std::uint16_t TmmsFamily = 2502;

// Limits a transfer of several pages only: a single page may be longer, up to MaxPageBytes,
// because PagesPerTransfer never goes below one page.
constexpr std::int64_t MaxTransferBytes = 8192;
// Pages are counted in 16 bits and the page length travels as a 16-bit
// group length: larger pages are outside what these transfers carry.
constexpr std::int64_t MaxPageBytes = 32767;

template <std::size_t N>
bool FamilyIn(std::uint16_t editionCode, const std::array<std::uint16_t, N>& codes) {
    const std::uint32_t usb = UsbFamilyCode(editionCode);
    return std::find(codes.begin(), codes.end(), usb) != codes.end();
}

// Reads count bytes of the main buffer at address; cells beyond the buffer
// go out as the erased value.
void CopyFromBuffer(TBuffer& buffer, std::vector<std::uint8_t>& block, std::int64_t address, std::int64_t count,
                    std::uint8_t blank) {
    // Read may return fewer bytes than asked for; the rest is filled, so bytes of an earlier
    // transfer left in the reused block are not sent again.
    const std::size_t got =
        buffer.Read(block.data(), static_cast<BufferAddress>(address), static_cast<std::size_t>(count));
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.begin() + static_cast<std::ptrdiff_t>(count),
              blank);
}

}  // namespace

// --- shared page streaming --------------------------------------------------------------------

namespace pageblock {

// A missing cell and a negative value both become 0, which the callers test before they divide by
// the page length.
std::int64_t PageAddresses(const std::int32_t* pageCell) {
    if (pageCell == nullptr) return 0;
    return std::max<std::int64_t>(*pageCell, 0);
}

// About one hundredth of the pages, cut to the byte limit and at least 1. With 256-byte pages,
// 2048 pages give 20 (5120 bytes), 8192 pages give 81, cut to 8192 / 256 = 32, and 50 pages give
// 0, raised to 1.
std::int64_t PagesPerTransfer(std::int64_t pages, std::int64_t pageBytes) {
    std::int64_t h = pages / 100;
    if (h * pageBytes > MaxTransferBytes) h = MaxTransferBytes / pageBytes;
    if (h == 0) h = 1;
    return h;
}

bool PageRangeUsable(const TMemGroup& group, const std::int32_t* pageCell, const char* title, std::int64_t first,
                     std::int64_t last) {
    const std::int64_t p = PageAddresses(pageCell);
    const std::int64_t c = p * group.UnitBytes;
    // The page length is tested first, so the remainders never divide by 0. With 80h addresses a
    // page, 100h to 1FFh passes: 100h and 200h are both multiples of 80h.
    if (p > 0 && c <= MaxPageBytes && first >= 0 && last >= first && first % p == 0 && (last + 1) % p == 0) return true;
    // A range that is not whole pages would leave its tail unsent while
    // the step reports success.
    PrintMessage(MsgError, "%s error : Address %sh to %sh is not a range of whole pages of %sh addresses !",
                 title != nullptr ? title : "", Hex(first).c_str(), Hex(last).c_str(), Hex(p).c_str());
    return false;
}

// The page test for values still in the option block, without a message. Unlike PageRangeUsable it
// wants end above start, so a range of one address is refused even where a page is one address.
bool PageOptionsUsable(const TMemGroup& group, const std::int32_t* pageCell, const TOptionBlock& options) {
    const std::int64_t p = PageAddresses(pageCell);
    if (p <= 0 || p * group.UnitBytes > MaxPageBytes) return false;
    const std::int64_t start = options.Numbers[MemoryStartAddress];
    const std::int64_t end = options.Numbers[MemoryEndAddress];
    return start < end && start % p == 0 && (end + 1) % p == 0;
}

// Pages count from address 0, not from the start of the range: page 3 of 80h addresses is reported
// as 180 to 1FF.
int ReportPageErrors(TMemGroup& group, const std::int32_t* pageCell, const char* title, std::uint8_t status,
                     std::int64_t page) {
    const std::int64_t p = PageAddresses(pageCell);
    const std::string first = Hex(page * p);
    const std::string last = Hex((page + 1) * p - 1);
    return group.DropFailingModules(status, [&](int m) {
        PrintMessage(MsgError, "%s error on Module %s Address %s to %s", title != nullptr ? title : "",
                     ModuleDigit(m).c_str(), first.c_str(), last.c_str());
    });
}

// Returns how many pages are finished, a reported failing page included, or -1 when the loop has
// to end. The caller moves on by that count, which may be less than it sent, and sends the pages
// behind the failing one again.
std::int64_t VerifiedTransfer(const PageReport& report, const std::uint8_t* data, std::int64_t pageBytes,
                              std::int64_t pages, std::int64_t firstPage) {
    StartStep(ProgramBlockSeconds);
    // Fits in 16 bits, since PagesPerTransfer allows either a single page or at most 8192 bytes.
    std::uint16_t left = static_cast<std::uint16_t>(pages);
    std::int32_t mismatch = 0;
    std::uint8_t status = 0xFF;
    // Programs and checks the pages in one exchange (see CDrvBase::BlockVerify).
    if (!Link().BlockVerify(data, static_cast<std::uint16_t>(pageBytes), &left, &mismatch, &status,
                            SystemSettings.InactiveModuleMask))
        return -1;
    if (mismatch == 0) return pages;
    // A failing page outside the transfer cannot be placed: the modules are
    // reported at its first page and the loop ends instead of resuming at a
    // guessed page.
    const bool placed = left < pages;
    // left counts the pages behind the failing one. Of 8 pages from page 16 with left = 5, the
    // failing page is 16 + 8 - 5 - 1 = 18; 3 pages are returned as done and the loop goes on at
    // page 19.
    const std::int64_t failing = placed ? firstPage + pages - left - 1 : firstPage;
    // The stream is held while the modules are reported and resumed afterwards. The placed test
    // comes last, so the resume command goes out even when the loop is about to end.
    if (!Link().SendCommand(CmdHoldStream) || !report(status, failing) || !Link().SendCommand(CmdResumeStream) ||
        !placed)
        return -1;
    return pages - left;
}

// Stops before any device step when the download routine is missing or the cells are not bound.
// Each step in the plan is a chain that ends at the first part that fails, so a failed unlock or
// init sends no pages.
int Program(TMemGroup& group, bool programAndVerifyStep, const PageProgram& programBlocks) {
    if (!HasEntry(FunDnldProg)) {
        PrintMessage(MsgResult, "Funtion DnLdProgram not initialed yet !");
        return 0;
    }
    if (!group.CellsBound()) return 0;
    memsteps::ProgramStepPlan plan;
    plan.program = [&] {
        return group.Unlock() && group.DevInit("Programming .....", OpProgram, *group.ProgramStart) &&
               programBlocks("Programming") && group.DevReset("Programming", std::nullopt);
    };
    // The combined step is offered only if the group asks for it and the routine exists; otherwise
    // the plan holds the plain program step alone.
    if (programAndVerifyStep && HasEntry(FunDnldProgVer)) {
        // The programmer verifies as it programs in the same stream mode as
        // the program step.
        plan.programAndVerify = [&] {
            return group.Unlock() && group.DevInit("Programming and Verifying ...", OpProgram, *group.ProgramStart) &&
                   programBlocks("Programming and Verifying") &&
                   group.DevReset("Programming and Verifying", std::nullopt);
        };
    }
    return RunMemoryOperation(group, OpProgram, "Program", [&](StepSequence& s) {
        s([&] { return group.PowerOn(); })([&] { return group.CheckDeviceID(OpProgram); });
        memsteps::AddProgramSteps(group, s, plan);
    });
}

// Verifying sends the same pages through the same loop as programming. It runs at the levels
// VerifyAtEachLevel goes through, under one title whatever the level, as the callback ignores its
// argument.
int VerifyDevice(TMemGroup& group, const PageProgram& programBlocks) {
    if (!HasEntry(FunDnldVerify)) {
        PrintMessage(MsgResult, "Funtion DnLdVerify not initialed yet !");
        return 0;
    }
    return memsteps::VerifyAtEachLevel(group, {"Verifing at ", memsteps::LevelDigits::Fixed},
                                       [&](const char*) { return programBlocks("Verifying"); });
}

}  // namespace pageblock

// --- TNewMemGroup ------------------------------------------------------------------------------

TNewMemGroup::TNewMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TMemGroup(record, std::move(familyFile)) {
    // For a family outside the list no page variable is bound here.
    if (!Loaded() || !FamilyIn(DeviceRecord->FamilyCode, NewMemFamilies)) return;
    MemoryNameBinding binding;
    binding.page = true;
    PageCell = BindMemoryGroupNames(*this, binding).page;
}

int TNewMemGroup::Program() {
    return pageblock::Program(*this, true, [this](const char* title) { return ProgramBlocks(title); });
}

int TNewMemGroup::VerifyDevice() {
    return pageblock::VerifyDevice(*this, [this](const char* title) { return ProgramBlocks(title); });
}

// The memory group's own checks come first; the whole-page test only narrows what they accept.
bool TNewMemGroup::OptionValuesUsable(const TOptionBlock& options) const {
    return TMemGroup::OptionValuesUsable(options) && pageblock::PageOptionsUsable(*this, PageCell, options);
}

int TNewMemGroup::ReportRangeErrors(const char* title, std::uint8_t status, std::int64_t page) {
    return pageblock::ReportPageErrors(*this, PageCell, title, status, page);
}

// Sends the range as one stream: the device address is set once, before the first page, and the
// transfer is ended once, after the last.
int TNewMemGroup::ProgramBlocks(const char* title) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return 0;
    const std::int64_t start = *ProgramStart;
    const std::int64_t end = *ProgramEnd;
    if (!pageblock::PageRangeUsable(*this, PageCell, title, start, end)) return 0;
    const std::int64_t p = pageblock::PageAddresses(PageCell);
    const std::int64_t c = p * UnitBytes;
    // With 2-byte units, 80h addresses a page and the range 1000h to 1FFFh, c is 100h bytes, pages
    // is 32 and h is 1; the loop starts at page 20h and buffer byte 2000h.
    const std::int64_t pages = (end - start + 1) / p;
    const std::int64_t h = PagesPerTransfer(pages, c);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(h * c + UnitBytes));
    std::int64_t page = start / p;
    std::int64_t b = start * UnitBytes;
    SetDeviceAddress(start);
    int ok = 1;
    {
        ProgressFrame progress(title, PinCount, static_cast<long>(pages), 1);
        std::int64_t left = pages;
        while (left > 0 && FlagsClear()) {
            const std::int64_t sent = std::min(h, left);
            // The block is filled anew on each round, because after a failing page the next
            // transfer starts in the middle of the last one.
            CopyFromBuffer(*buffer, block, b, sent * c, BlankValue);
            const std::int64_t done = pageblock::VerifiedTransfer(
                [&](std::uint8_t status, std::int64_t failing) { return ReportRangeErrors(title, status, failing); },
                block.data(), c, sent, page);
            if (done < 0) {
                ok = 0;
                break;
            }
            progress.Advance(static_cast<long>(done));
            // Address, page number and pages left move by done, not by sent, so they stay in step
            // when a transfer stopped early.
            b += done * c;
            page += done;
            left -= done;
            progress.Poll();
        }
        // Skipped after a failure, but sent when the loop ended because FlagsClear turned false.
        if (ok) ok = Link().SendCommand(CmdEndTransfer);
    }
    if (OperationState.UserAbortFlag != 0) LogBreak("User Break On Buffer Address ", b);
    return ok;
}

int TNewMemGroup::BlankCheckLoop(std::int32_t start, std::int32_t end) {
    return BlankCheckBlocks(start, end, true);
}

// --- TNewAddTabGroup -------------------------------------------------------------------------

TNewAddTabGroup::TNewAddTabGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TAddTabMemGroup(record, std::move(familyFile)) {
    // The base check then asks only that the range lies inside the segments; OptionValuesUsable
    // adds the whole-page test in place of the granules.
    granuleCheck_ = false;
    if (Loaded() && FamilyIn(DeviceRecord->FamilyCode, NewAddTabFamilies)) BindNames();
}

// Passes false, so programming and verifying stay separate steps; BindNames likewise leaves the
// combined routine out.
int TNewAddTabGroup::Program() {
    return pageblock::Program(*this, false, [this](const char* title) { return ProgramBlocks(title); });
}

int TNewAddTabGroup::VerifyDevice() {
    return pageblock::VerifyDevice(*this, [this](const char* title) { return ProgramBlocks(title); });
}

bool TNewAddTabGroup::OptionValuesUsable(const TOptionBlock& options) const {
    return TAddTabMemGroup::OptionValuesUsable(options) && pageblock::PageOptionsUsable(*this, PageCell, options);
}

int TNewAddTabGroup::ReportRangeErrors(const char* title, std::uint8_t status, std::int64_t page) {
    return pageblock::ReportPageErrors(*this, PageCell, title, status, page);
}

// Keeps both cells for later: SegmentRangeUsable gives BufAddressCell to the segment table, and
// the page checks read PageCell. A derived group calls it for its own family code.
void TNewAddTabGroup::BindNames() {
    MemoryNameBinding binding;
    binding.bufAddress = true;
    binding.page = true;
    binding.endAddresses = true;
    binding.dnldProgVer = false;
    const MemoryNameCells cells = BindMemoryGroupNames(*this, binding);
    BufAddressCell = cells.bufAddress;
    PageCell = cells.page;
}

int TNewAddTabGroup::BlankCheckLoop(std::int32_t start, std::int32_t end) {
    return SegmentBlankCheck(start, end, true);
}

// A range of whole pages can still cross a segment that is not. With 100h-byte pages and segments
// of 180h and 280h bytes, all 400h bytes make 4 pages, but the first piece leaves 80h over and is
// refused. ProgramPagePiece counts on this, as less than a page left in a piece would give it a
// transfer of 0 pages. Segments must have passed SegmentRangeUsable first.
bool TNewAddTabGroup::PiecesWholePages(const char* title, std::int32_t first, std::int32_t last,
                                       std::int64_t pageBytes) const {
    // A dry walk on a copy: the address variables stay as they are.
    TSegmentTable walk = *Segments;
    // The copy took the cell pointers over with it; clearing them keeps the dry walk from writing
    // the group's variables.
    walk.AddressCell = walk.BufAddressCell = nullptr;
    std::int64_t piece = walk.SelectRange(first, last);
    std::int64_t rest = (static_cast<std::int64_t>(last) - first + 1) * UnitBytes;
    while (rest > 0) {
        if (piece <= 0 || piece % pageBytes != 0) {
            PrintMessage(MsgError, "%s error : segment %d at DevAddress %sh is not whole pages !",
                         title != nullptr ? title : "", static_cast<int>(walk.Current),
                         Hex(walk.PieceDeviceAddress).c_str());
            return false;
        }
        rest -= piece;
        piece = walk.Next();
    }
    return true;
}

int TNewAddTabGroup::ProgramBlocks(const char* title) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return 0;
    const std::int32_t start = *ProgramStart;
    const std::int32_t end = *ProgramEnd;
    // SegmentRangeUsable has to succeed before PiecesWholePages, which uses the segment table
    // unchecked; a refusal at any of the three tests comes before data is sent.
    if (!pageblock::PageRangeUsable(*this, PageCell, title, start, end) || !SegmentRangeUsable(title, start, end))
        return 0;
    const std::int64_t p = pageblock::PageAddresses(PageCell);
    const std::int64_t c = p * UnitBytes;
    if (!PiecesWholePages(title, start, end, c)) return 0;
    const std::int64_t pages = (static_cast<std::int64_t>(end) - start + 1) / p;
    const std::int64_t h = pageblock::PagesPerTransfer(pages, c);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(h * c + UnitBytes));
    std::int64_t page = start / p;
    // page is captured by reference and runs on from piece to piece, so the reported page
    // addresses are linear ones over all segments. Passing pages makes the progress frame count
    // pages instead of bytes.
    return WalkSegments(
        title, start, end, FunctionIndexTable[ModeRoutine], "User Break On Buffer Address ",
        [&](BlockPass& blocks, std::int64_t) { return ProgramPagePiece(title, blocks, block, c, h, page); }, pages);
}

int TNewAddTabGroup::ProgramPagePiece(const char* title, BlockPass& blocks, std::vector<std::uint8_t>& block,
                                      std::int64_t pageBytes, std::int64_t perTransfer, std::int64_t& page) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return 0;
    while (blocks.bytes > 0 && FlagsClear()) {
        // Limited to the pages left in the piece, so a transfer never crosses into the next
        // segment, whose addresses are not yet set.
        const std::int64_t sent = std::min(perTransfer, blocks.bytes / pageBytes);
        CopyFromBuffer(*buffer, block, blocks.bufferAddress, sent * pageBytes, BlankValue);
        const std::int64_t done = pageblock::VerifiedTransfer(
            [&](std::uint8_t status, std::int64_t failing) { return ReportRangeErrors(title, status, failing); },
            block.data(), pageBytes, sent, page);
        // A 0 ends the segment walk at once. A loop left because of a break returns 1, and
        // WalkSegments then still ends the transfer.
        if (done < 0) return 0;
        blocks.frame->Advance(done);
        blocks.bufferAddress += done * pageBytes;
        page += done;
        blocks.bytes -= done * pageBytes;
        blocks.frame->Poll();
    }
    return 1;
}

// --- TTMMSMemGroup ---------------------------------------------------------------------------

TTMMSMemGroup::TTMMSMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TNewAddTabGroup(record, std::move(familyFile)) {
    // The base constructor binds nothing for this code, as it is not in that group's list, but it
    // has already switched the granule check off.
    if (Loaded() && UsbFamilyCode(DeviceRecord->FamilyCode) == TmmsFamily) BindNames();
}

// Writes one page at a time and reads a status byte after each, so the failing page is known
// directly and no pages are sent again. The pages are still copied in groups, which share one
// StartStep.
int TTMMSMemGroup::ProgramPagePiece(const char* title, BlockPass& blocks, std::vector<std::uint8_t>& block,
                                    std::int64_t pageBytes, std::int64_t perTransfer, std::int64_t& page) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return 0;
    while (blocks.bytes > 0 && FlagsClear()) {
        const std::int64_t w = std::min(perTransfer, blocks.bytes / pageBytes);
        CopyFromBuffer(*buffer, block, blocks.bufferAddress, w * pageBytes, BlankValue);
        StartStep(ProgramBlockSeconds);
        // Within a group of pages only the loss of the last module stops the loop; other breaks
        // take effect between groups, through FlagsClear.
        for (std::int64_t k = 0; k < w && OperationState.NoModuleLeftFlag == 0; ++k) {
            std::uint8_t status = 0;
            if (!Link().BlockWrite(block.data() + k * pageBytes, static_cast<std::int16_t>(pageBytes)) ||
                !Link().ReadByte(&status))
                return 0;
            // A clear bit marks a failing module, and inactive modules are masked to 1. With mask
            // F0h, status 0Fh gives FFh and passes, while 0Dh gives FDh and is reported. page
            // still names the page just written, as it is raised only afterwards.
            if (static_cast<std::uint8_t>(status | SystemSettings.InactiveModuleMask) != 0xFF &&
                (!Link().SendCommand(CmdHoldStream) || !ReportRangeErrors(title, status, page) ||
                 !Link().SendCommand(CmdResumeStream)))
                return 0;
            ++page;
        }
        blocks.frame->Poll();
        blocks.frame->Advance(w);
        blocks.bufferAddress += w * pageBytes;
        blocks.bytes -= w * pageBytes;
    }
    return 1;
}

// --- registration ----------------------------------------------------------------------------

void RegisterBlockGroupClasses() {
    // The string is the key the group is registered under and does not follow the C++ class name,
    // so renaming the class must leave it unchanged.
    RegisterGroupClass("TNewMemGroup", &ConstructGroup<TNewMemGroup>);
    RegisterGroupClass("TNewAddTabGroup", &ConstructGroup<TNewAddTabGroup>);
    RegisterGroupClass("TTMMSMemGroup", &ConstructGroup<TTMMSMemGroup>);
}
