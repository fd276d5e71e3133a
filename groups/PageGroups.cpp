/*
 * Programs devices page by page from the main buffer, filling what lies beyond the buffer with the
 * erased value. Program checks the needed routines and variables, then RunProgramFlow powers the
 * modules, checks the device ID, runs the program step and powers down. One kind of group starts a
 * routine for each page; the other streams the pages in groups and closes the stream once. Both
 * cut the range with CutIntoPages and drop failing modules while the rest go on. The page size is
 * read through the shared PageCells, which the constructors bind for their own family codes and
 * the current group resets on release.
 */
#include "groups/PageGroups.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "runtime/Edition.h"
#include "runtime/GroupDialogs.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/MemorySteps.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "tables/OperationOptions.h"

using namespace grouploop;
using namespace memoption;

namespace {

// Target of PageCells.PageSize while no parameter is bound. Its zero is refused by CutIntoPages
// and PageRangeAligned, so an unbound page size cannot start a transfer.
std::int32_t sparePageSize = 0;

// Seconds the link gives one transfer group of streamed pages.
constexpr std::int16_t PageGroupSeconds = 60;
// Limit in bytes for one group of streamed pages; a single larger page still goes out as a group
// of one.
constexpr std::int64_t MaxGroupBytes = 8192;

// A page buffer filled from the main buffer; the part beyond the end of the
// main buffer gets the erased value, never what an earlier page left there.
void CopyPages(std::vector<std::uint8_t>& pages, std::int64_t bufferAddress, std::size_t count, std::uint8_t blank) {
    // Stays 0 without a main buffer or with a negative address, so the whole block is filled with
    // blank. If Read delivers 100 of 256 bytes, bytes 100 to 255 are filled. The vector is not
    // resized here: count must not exceed its size.
    std::size_t got = 0;
    if (const TBuffer* buffer = OperationState.MainBuffer.get(); buffer != nullptr && bufferAddress >= 0)
        got = buffer->Read(pages.data(), static_cast<BufferAddress>(bufferAddress), count);
    std::fill(pages.begin() + static_cast<std::ptrdiff_t>(got), pages.begin() + static_cast<std::ptrdiff_t>(count),
              blank);
}

}  // namespace

// One set of cells for all page groups, so the group bound last decides what they point to.
TPageCells PageCells = {&sparePageSize, SpareVariable()};

// Points the cells back at spare storage, so that PageSize does not go on pointing into a
// parameter of a group that is being released.
void ResetPageCells() {
    sparePageSize = 0;
    PageCells = {&sparePageSize, SpareVariable()};
}

// --- shared helpers ----------------------------------------------------------------------------

bool FamilyInRange(std::uint32_t familyCode, std::uint32_t usbFirst, std::uint32_t usbLast) {
    // The limits are given in the numbering of the Usb edition; the other editions count one
    // lower. The range 602 to 612 is then tested as 601 to 611.
    const std::uint32_t shift = CurrentEdition == Edition::Usb ? 0 : 1;
    return familyCode >= usbFirst - shift && familyCode <= usbLast - shift;
}

bool RoutinePresent(FunctionIndexEntry entry) {
    return HasEntry(entry);
}

// Stops at the first missing routine, so the text appears once even if several are missing.
bool RequireRoutines(std::initializer_list<FunctionIndexEntry> entries, MessageLevel level, const char* missingText) {
    for (FunctionIndexEntry entry : entries) {
        if (!RoutinePresent(entry)) {
            PrintMessage(level, "%s", missingText);
            return false;
        }
    }
    return true;
}

// Asked before the operation begins, so an unbound variable ends Program before the modules are
// powered.
bool MemoryCellsBound() {
    return NamedCellsBound({{MemCells.Address, "_BUF_Address"},
                            {MemCells.DataIn, "_BUF_DataIn"},
                            {MemCells.DataOut, "_BUF_DataOut"},
                            {ModeVariable, "_BUF_Mode"},
                            {MemCells.ChipSize, "_BUF_ChipSize"}});
}

// The two callbacks run inside BindMemoryGroupNames, which sets their order relative to the ID
// cells. Without withPageNumber the page number cell is left as it was; the groups here pass
// false.
void BindPageGroupNames(TMemGroup& group, bool withPageNumber) {
    MemoryNameBinding binding;
    binding.dnldProgVer = false;
    binding.reportMissingVpp = true;
    binding.afterIdNumber = [withPageNumber](const TDNCol* names) {
        if (withPageNumber) PageCells.PageNumber = BindBufferName(names, "_BUF_PageNum");
    };
    binding.beforeIdCells = [](const TDNCol* names) {
        // The page size is the parameter's computed value, in device addresses.
        std::optional<std::uint16_t> page;
        if (names != nullptr) page = LookupDefinedName(*names, "_VAR_Page");
        ParameterObject* pageParameter = page ? Parameter(*page) : nullptr;
        if (pageParameter == nullptr) {
            ReportMissingDefinedName("_VAR_Page");
            PageCells.PageSize = &sparePageSize;
        } else {
            // Keeps a pointer, not a copy, so PageSize() sees the value the parameter has at the
            // time of the call. A name without a parameter behind it is reported like a missing
            // name.
            PageCells.PageSize = &pageParameter->computedValue;
        }
    };
    BindMemoryGroupNames(group, binding);
}

// Checks the page size and the unit range and fills pages only on success. With pages of 64, start
// 0x40 and end 0xFF, it gives count 3 and firstPage 1.
bool CutIntoPages(const char* title, std::int64_t pageSize, int unitBytes, std::int64_t start, std::int64_t end,
                  PageRange& pages) {
    const char* name = title != nullptr ? title : "";
    const std::int64_t unit = std::max(unitBytes, 1);
    // The extra unit matches the page buffers, which are one unit longer than their pages.
    // Refusing sizes below 1 here also protects the divisions below from a zero divisor.
    if (pageSize < 1 || unit * (pageSize + 1) > MaxPageTransferBytes) {
        PrintMessage(MsgError, "%s error : page size %lld not supported !", name, static_cast<long long>(pageSize));
        return false;
    }
    // Less than one page leaves no page to write: the step sends nothing but
    // its closing command and passes.
    const bool lessThanAPage = start >= 0 && end >= start && end - start + 1 < pageSize;
    if (!lessThanAPage && (start < 0 || end < start || start % pageSize != 0 || (end + 1) % pageSize != 0)) {
        PrintMessage(MsgError, "%s error : address range %sh - %sh not on page boundaries !", name, Hex(start).c_str(),
                     Hex(end).c_str());
        return false;
    }
    pages.pageSize = static_cast<std::int32_t>(pageSize);
    pages.unitBytes = static_cast<std::int32_t>(unit);
    pages.pageBytes = static_cast<std::int32_t>(pageSize * unit);
    // A range shorter than a page divides to 0, so the page loops do not run at all.
    pages.count = (end - start + 1) / pageSize;
    pages.firstPage = start / pageSize;
    return true;
}

// The frame around a program step: begin, power and ID check, the planned steps, power off,
// result. EndOperation is called even when BeginOperation failed, so both ways out give their
// result through it.
int RunProgramFlow(TMemGroup& group, const std::function<int()>& programStep) {
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    if (!group.BeginOperation(OpProgram, FirstModuleImage)) return group.EndOperation("Program", 0);
    StartOperationClock();
    StepSequence steps;
    steps([&] { return group.PowerOn() && group.CheckDeviceID(OpProgram); });
    memsteps::ProgramStepPlan plan;
    plan.program = programStep;
    memsteps::AddProgramSteps(group, steps, plan);
    // The modules are powered down also after a break, so long as nothing failed.
    const int passed = steps.Result() && group.PowerOff() ? 1 : 0;
    LogElapsedTime();
    return group.EndOperation("Program", passed);
}

// Stricter than CutIntoPages: the range must hold more than one address, and one shorter than a
// page is refused. Pages of 64 accept 0 to 63 but not 0 to 62.
bool PageRangeAligned(const TOptionBlock& options, std::int64_t pageSize) {
    const std::int64_t start = options.Numbers[MemoryStartAddress];
    const std::int64_t end = options.Numbers[MemoryEndAddress];
    if (pageSize < 1) return false;
    return start < end && (end + 1) % pageSize == 0 && start % pageSize == 0;
}

void PageRangeOptions(TMemGroup& group, std::int64_t pageSize) {
    // The check returns nullptr to accept the edited values or the text to show. Only accepted
    // options move the editor.
    if (!EditMemoryOptions(group.OptionSet, [&](const TOptionBlock& edited) {
            return group.OptionValuesUsable(edited) && PageRangeAligned(edited, pageSize) ? nullptr : IllegalRangeText;
        }))
        return;
    // Turns the start unit into a byte address and rounds it down to a multiple of 16: start 0x123
    // with two-byte units gives 0x246, then 0x240.
    group.EditorPosition = (*group.ProgramStart * group.UnitBytes) & ~0xF;
}

// --- TPageMemGroup ---------------------------------------------------------------------------------

TPageMemGroup::TPageMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TMemGroup(record, std::move(familyFile)) {
    // Derived groups run this constructor too, but their family codes lie outside this range, so
    // the names are bound once, by the constructor that fits.
    if (Loaded() && FamilyInRange(DeviceRecord->FamilyCode, 602, 612)) BindPageGroupNames(*this, false);
}

TPageMemGroup::~TPageMemGroup() {
    // The cells are shared, so a group whose kernel is not the current one leaves them alone: they
    // may already serve another group.
    if (GroupKernel && GroupKernel->IsCurrent()) ResetPageCells();
}

void TPageMemGroup::Release() {
    // Done before the base class releases its part, while this group's kernel can still be asked.
    if (GroupKernel && GroupKernel->IsCurrent()) ResetPageCells();
    TMemGroup::Release();
}

std::int64_t TPageMemGroup::PageSize() const {
    // The page transfers carry 16-bit sizes; a larger value is refused, not cut.
    return PageCells.PageSize != nullptr ? *PageCells.PageSize : 0;
}

int TPageMemGroup::Program() {
    // Cleared before the checks, so that an early return does not leave the flags of an earlier
    // operation standing.
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    if (!RequireRoutines({FunProg, FunDnldProg}, MsgResult, "Funtion Program or DnLdProgram not initialed yet !"))
        return 0;
    if (!MemoryCellsBound()) return 0;
    return RunProgramFlow(*this, [this] { return ProgramStep(); });
}

// Each call runs only if the one before it succeeded, so a failed page also skips DevReset.
int TPageMemGroup::ProgramStep() {
    return Unlock() && DevInit("Programming .....", OpProgram, *ProgramStart) && ProgramPages("Programming") &&
           DevReset("Programming", std::nullopt);
}

void TPageMemGroup::OperationOptions() {
    PageRangeOptions(*this, PageSize());
}

// Sends one page per routine call. A link failure ends the loop, while a page error drops only the
// modules that reported it and the loop goes on as long as ReportPageErrors allows.
int TPageMemGroup::ProgramPages(const char* title) {
    const char* name = title != nullptr ? title : "";
    const std::int64_t start = *ProgramStart;
    PageRange pages;
    if (!CutIntoPages(name, PageSize(), UnitBytes, start, *ProgramEnd, pages)) return 0;
    const auto pageBytes = static_cast<std::size_t>(pages.pageBytes);
    std::vector<std::uint8_t> page(pageBytes + static_cast<std::size_t>(pages.unitBytes), BlankValue);
    std::int64_t k = pages.firstPage;
    // The main buffer is addressed in bytes and the device in units, so the two advance by
    // pageBytes and pageSize. Start 0x100 with two-byte units reads the buffer from 0x200.
    std::int64_t bufferAddress = start * pages.unitBytes;
    std::int64_t deviceAddress = start;
    int ok = 1;
    {
        ProgressDialogScope progress(name, PinCount);
        SetProgressRange(static_cast<long>(pages.count), 1);
        SetDeviceAddress(deviceAddress);
        for (std::int64_t left = pages.count; left > 0 && ok && FlagsClear(); --left) {
            CopyPages(page, bufferAddress, pageBytes, BlankValue);
            // RunFunction gives the page's routine and its transfer one 20 s window.
            std::uint8_t status = 0;
            // The order is fixed by the transfer: start the routine, send the data, close the
            // transfer, then read the status. The 16-bit length relies on the size limit checked
            // in CutIntoPages.
            if (!RunFunction(FunctionIndexTable[FunProg]) ||
                !Link().BlockWrite(page.data(), static_cast<std::int16_t>(pages.pageBytes)) ||
                !Link().SendCommand(CmdEndTransfer) || !Link().ReadByte(&status)) {
                LogStepFailure(name, "Page", k);
                ok = 0;
            } else if (static_cast<std::uint8_t>(status | SystemSettings.InactiveModuleMask) != 0xFF) {
                ok = ReportPageErrors(status, k);
            }
            ++k;
            bufferAddress += pages.pageBytes;
            deviceAddress += pages.pageSize;
            SetDeviceAddress(deviceAddress);
            // A break is noted only after the page is complete, so no page is left half sent.
            if (PumpMessages()) OperationState.UserAbortFlag = 1;
            AdvanceProgress(1);
        }
    }
    // k has already moved on, so the log names the first page that was not sent.
    if (OperationState.UserAbortFlag != 0) LogHexValue("User Break Page ", static_cast<std::uint32_t>(k));
    return ok;
}

// Prints one message for each failing module and returns the result of DropFailingModules; a 0
// ends the caller's page loop.
int TPageMemGroup::ReportPageErrors(std::uint8_t status, std::int64_t page) {
    const std::string pageText = Hex(page);
    return DropFailingModules(status, [&](int m) {
        PrintMessage(MsgError, "Programming error on Module %s Page %sh", Hex(m).c_str(), pageText.c_str());
    });
}

// --- TSmallPageGroup -------------------------------------------------------------------------------

TSmallPageGroup::TSmallPageGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TPageMemGroup(record, std::move(familyFile)) {
    if (Loaded() && FamilyInRange(DeviceRecord->FamilyCode, 1102, 1112)) BindPageGroupNames(*this, false);
}

int TSmallPageGroup::Program() {
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    // FunProg is not needed, because the pages are streamed without a routine call for each.
    if (!RequireRoutines({FunDnldProg}, MsgResult, "Funtion DnLdProgram not initialed yet !")) return 0;
    if (!MemoryCellsBound()) return 0;
    return RunProgramFlow(*this, [this] { return ProgramStep(); });
}

// Streams the pages one after another, with a status byte after each but no address or closing
// command between them. The grouping only sets how often the buffer is filled, the timeout renewed
// and a break noticed.
int TSmallPageGroup::ProgramPages(const char* title) {
    const char* name = title != nullptr ? title : "";
    const std::int64_t start = *ProgramStart;
    PageRange pages;
    if (!CutIntoPages(name, PageSize(), UnitBytes, start, *ProgramEnd, pages)) return 0;
    const std::int64_t pageBytes = pages.pageBytes;
    // About one hundredth of the pages per transfer group, at most 8192
    // bytes of them, at least one page.
    std::int64_t perGroup = pages.count / 100;
    // For 4096 pages of 512 bytes, one hundredth is 40 pages or 20480 bytes, which is cut to 16
    // pages.
    if (perGroup * pageBytes > MaxGroupBytes) perGroup = MaxGroupBytes / pageBytes;
    // Must come after the limit: fewer than 100 pages, or a page above 8192 bytes, gives 0. A
    // group of 0 pages would leave the loop below running without end.
    if (perGroup == 0) perGroup = 1;
    std::vector<std::uint8_t> group(static_cast<std::size_t>(perGroup * pageBytes + pages.unitBytes));
    std::int64_t k = pages.firstPage;
    std::int64_t bufferAddress = start * pages.unitBytes;
    int ok = 1;
    {
        ProgressDialogScope progress(name, PinCount);
        SetProgressRange(static_cast<long>(pages.count), 1);
        // The programmer keeps its own place in the stream after DevInit.
        SetDeviceAddress(start);
        std::int64_t left = pages.count;
        // A failed page stops the stream at once; a break or the loss of the
        // last module stops it before the next group.
        while (left > 0 && ok && FlagsClear()) {
            // The last group may be shorter than the others.
            const std::int64_t n = std::min(perGroup, left);
            CopyPages(group, bufferAddress, static_cast<std::size_t>(n * pageBytes), BlankValue);
            SetLinkTimeout(PageGroupSeconds);
            SystemSettings.LinkErrorFlag = 0;
            // Checks for lost modules before each page but not for a user break, which waits until
            // the group is through.
            for (std::int64_t i = 0; i < n && ok && OperationState.NoModuleLeftFlag == 0; ++i) {
                std::uint8_t status = 0;
                if (!Link().BlockWrite(group.data() + i * pageBytes, static_cast<std::int16_t>(pageBytes)) ||
                    !Link().ReadByte(&status)) {
                    LogStepFailure(name, "Page", k);
                    ok = 0;
                } else if (static_cast<std::uint8_t>(status | SystemSettings.InactiveModuleMask) != 0xFF) {
                    ok = ReportPageErrors(status, k);
                }
                // Counted by page, not by group, so that messages name the exact page.
                ++k;
            }
            if (PumpMessages()) OperationState.UserAbortFlag = 1;
            AdvanceProgress(static_cast<long>(n));
            bufferAddress += n * pageBytes;
            left -= n;
        }
        // A failed page leaves the stream broken; only a whole stream is closed.
        if (ok) ok = Link().SendCommand(CmdEndTransfer) ? 1 : 0;
    }
    // A break is seen only between groups, so k is the first page of the group that was not sent.
    if (OperationState.UserAbortFlag != 0) LogHexValue("User Break Page ", static_cast<std::uint32_t>(k));
    return ok;
}

// --- the SN variants -------------------------------------------------------------------------------

TPageMemSNGroup::TPageMemSNGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TPageMemGroup(record, std::move(familyFile)) {
    // The base constructor has skipped this family range, so the names are bound here for the
    // first time.
    if (Loaded() && FamilyInRange(DeviceRecord->FamilyCode, 2102, 2112)) BindPageGroupNames(*this, false);
}

TSmallPageSNGroup::TSmallPageSNGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TSmallPageGroup(record, std::move(familyFile)) {
    // Neither base constructor covers these family codes, so this group binds its names itself.
    if (Loaded() && FamilyInRange(DeviceRecord->FamilyCode, 2202, 2212)) BindPageGroupNames(*this, false);
}

// Ties each class name to the function that constructs it. The strings are the keys, so they must
// stay the same if a C++ class is renamed.
void RegisterPageGroupClasses() {
    RegisterGroupClass("TPageMemGroup", &ConstructGroup<TPageMemGroup>);
    RegisterGroupClass("TSmallPageGroup", &ConstructGroup<TSmallPageGroup>);
    RegisterGroupClass("TPageMemSNGroup", &ConstructGroup<TPageMemSNGroup>);
    RegisterGroupClass("TSmallPageSNGroup", &ConstructGroup<TSmallPageSNGroup>);
}
