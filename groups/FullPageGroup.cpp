/*
 * Reads, blank-checks, programs and verifies one page at a time over a shared loop, PageLoop,
 * which cuts the address range into pages, publishes the page number and device address, and calls
 * a step for each page. The checking steps go through CheckedPage and TransferPage, which exchange
 * a page for a status byte and drop the modules whose bit is clear; the read step takes its data
 * directly. Operations check that their routines exist before they touch the device. The loops
 * stop on flags in OperationState, so Read and Program clear two of them before anything else.
 */
#include "groups/FullPageGroup.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/MemorySteps.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"

using namespace grouploop;

namespace {

// Has to run once new data is in the buffer and before LastChecksum is printed; without a main
// buffer it does nothing.
void RefreshBufferChecksum() {
    if (TBuffer* buffer = OperationState.MainBuffer.get()) ShowChecksum(buffer->UpdateChecksum());
}

}  // namespace

// EndOperation runs even when BeginOperation refused, then with result 0, and its return value
// rather than result goes back to the caller.
int RunReadFlow(TMemGroup& group, bool configPass) {
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    int result = 0;
    if (group.BeginOperation(OpRead, FirstModuleImage)) {
        StartOperationClock();
        StepSequence steps;
        // The device needs power before its ID can be checked, and the read steps are added only
        // after both.
        steps([&] { return group.PowerOn(); })([&] { return group.CheckDeviceID(OpRead); });
        memsteps::AddReadSteps(group, steps, configPass);
        // Powered down also after a break, so long as nothing failed.
        result = steps.Result() && group.PowerOff() ? 1 : 0;
        // Done after a failed step too, because the pages read before the failure are already in
        // the buffer.
        RefreshBufferChecksum();
        RefreshDeviceView();
        LogElapsedTime();
    }
    const int ended = group.EndOperation("Read", result);
    // A read that never started has read nothing to give a checksum of.
    if (TBuffer* buffer = OperationState.MainBuffer.get(); buffer != nullptr && !group.StartRefused())
        PrintMessage(MsgResult, "Read Checksum = %s ", FormatChecksum(buffer->LastChecksum()).c_str());
    return ended;
}

// --- construction --------------------------------------------------------------------------------

TFullPageGroup::TFullPageGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TMemGroup(record, std::move(familyFile)) {
    // Loaded is tested first because DeviceRecord is dereferenced next. Both bounds are 2402, so
    // no other family code gets the page names bound here.
    if (Loaded() && FamilyInRange(DeviceRecord->FamilyCode, 2402, 2402)) BindPageGroupNames(*this, true);
}

// The page cells are reset only while this group's kernel is the current one, so a group destroyed
// after another kernel took over leaves them alone.
TFullPageGroup::~TFullPageGroup() {
    if (GroupKernel && GroupKernel->IsCurrent()) ResetPageCells();
}

// The reset comes before the base class releases its part, since the test depends on GroupKernel.
void TFullPageGroup::Release() {
    if (GroupKernel && GroupKernel->IsCurrent()) ResetPageCells();
    TMemGroup::Release();
}

// Gives 0 while the page-size cell is unbound, so callers need no null test of their own.
std::int64_t TFullPageGroup::PageSize() const {
    return PageCells.PageSize != nullptr ? *PageCells.PageSize : 0;
}

// --- operations ------------------------------------------------------------------------------------

int TFullPageGroup::Read() {
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    if (!RequireRoutines({FunRead, FunDnldRead}, MsgError, "Funtion DnLdRead not initialed yet !")) return 0;
    if (!MemoryCellsBound()) return 0;
    return RunReadFlow(*this, memsteps::ReadsConfiguration(ConfigSectorSize));
}

int TFullPageGroup::Program() {
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    if (!RequireRoutines({FunProg, FunDnldProg}, MsgError, "Funtion DnLdProgram not initialed yet !")) return 0;
    if (!MemoryCellsBound()) return 0;
    // The chain stops at the first failure, so DevReset is skipped after a failed loop. A user
    // break is not a failure: ProgramLoop then still returns 1 and the device is reset.
    return RunProgramFlow(*this, [this] {
        return Unlock() && DevInit("Programming .....", OpProgram, *ProgramStart) &&
               ProgramLoop("Programming", ProgramReport::ModuleErrors, ProgramSource::Buffer, BlankValue, *ProgramStart,
                           *ProgramEnd) &&
               DevReset("Programming", std::nullopt);
    });
}

void TFullPageGroup::OperationOptions() {
    PageRangeOptions(*this, PageSize());
}

// Works on the range the caller names, not on ProgramStart to ProgramEnd, and hands the same start
// to DevInit and to the page loop.
int TFullPageGroup::BlankCheckRange(std::int32_t start, std::int32_t end) {
    if (!RequireRoutines({FunBlkChk, FunDnldBlkChk}, MsgError, "Funtion DnLdBlankCheck not initialed yet !")) return 0;
    return DevInit("Blank Checking .....", OpBlankCheck, start) && BlankCheckPages("Blank Checking", start, end) &&
           DevReset("Blank Checking", std::nullopt);
}

int TFullPageGroup::VerifyDevice() {
    if (!RequireRoutines({FunVerify, FunDnldVerify}, MsgError, "Funtion DnLdVerify not initialed yet !")) return 0;
    return memsteps::VerifyAtEachLevel(*this, {"Verifying at ", memsteps::LevelDigits::Trimmed},
                                       [this](const char* text) {
                                           // Verifying sends the buffer's pages again through
                                           // ProgramLoop, which picks the verify routine from
                                           // ModeVariable, so the mode must be OpVerify when this
                                           // step runs.
                                           return ProgramLoop(text, ProgramReport::ModuleErrors, ProgramSource::Buffer,
                                                              BlankValue, *ProgramStart, *ProgramEnd);
                                       });
}

// --- page loops --------------------------------------------------------------------------------------

int TFullPageGroup::TransferPage(std::int16_t routine, const PageRange& pages, const std::uint8_t* data,
                                 std::uint8_t& status) {
    // The size goes out low byte first and counts device addresses, not bytes: 0x0100 is sent as
    // 00 01.
    std::uint8_t size[2];
    platform::PutLe16(size, static_cast<std::uint16_t>(pages.pageSize));
    // The order is the protocol: the routine starts first, size and data travel between resume and
    // hold, and the status byte is read last. With null data only the size is sent. Status is
    // meaningful only when 1 is returned.
    return RunFunction(routine) && Link().SendCommand(CmdResumeStream) && Link().BlockWrite(size, 2) &&
                   (data == nullptr || Link().BlockWrite(data, static_cast<std::int16_t>(pages.pageBytes))) &&
                   Link().SendCommand(CmdHoldStream) && Link().ReadByte(&status)
               ? 1
               : 0;
}

int TFullPageGroup::CheckedPage(const char* name, std::int16_t routine, const PageRange& pages,
                                const std::uint8_t* data, std::int64_t page) {
    std::uint8_t status = 0;
    if (!TransferPage(routine, pages, data, status)) {
        LogStepFailure(name, "Page", page);
        return 0;
    }
    // Inactive modules count as passed. With inactive mask 0xF0, status 0x0F gives 0xFF and the
    // page is good, while 0x0D gives 0xFD and module 1 is reported.
    if (static_cast<std::uint8_t>(status | SystemSettings.InactiveModuleMask) == 0xFF) return 1;
    return ReportPageErrors(name, status, page);
}

int TFullPageGroup::EndPageStream(int ok) {
    // The closing command leaves the loop's result as it is; a link that has
    // already failed is not asked again, so its failure stays on record.
    if (SystemSettings.LinkErrorFlag == 0) Link().SendCommand(CmdEndTransfer);
    return ok;
}

// The step gets the page layout, the page number and the byte offset in the buffer, and returns 0
// to end the loop. The result is the last step's value, so it stays 1 after a user break.
template <typename PageStep>
int TFullPageGroup::PageLoop(const char* title, std::int32_t start, std::int32_t end, bool readPolls,
                             PageStep pageStep) {
    PageRange pages;
    if (!CutIntoPages(title, PageSize(), UnitBytes, start, end, pages)) return 0;
    std::int64_t k = pages.firstPage;
    // Device addresses count units but buffer offsets count bytes: start 0x100 with 2-byte units
    // begins at buffer byte 0x200.
    std::int64_t bufferAddress = static_cast<std::int64_t>(start) * pages.unitBytes;
    std::int64_t deviceAddress = start;
    int ok = 1;
    {
        ProgressDialogScope progress(title, PinCount);
        SetProgressRange(static_cast<long>(pages.count), 1);
        // Address and page number are set before the first step because the routine it runs works
        // on them; after each page they are moved on to the next.
        SetDeviceAddress(deviceAddress);
        PageCells.PageNumber->SetValue(static_cast<std::uint32_t>(k));
        for (std::int64_t left = pages.count; left > 0 && ok && FlagsClear(); --left) {
            ok = pageStep(pages, k, bufferAddress);
            ++k;
            PageCells.PageNumber->SetValue(static_cast<std::uint32_t>(k));
            bufferAddress += pages.pageBytes;
            deviceAddress += pages.pageSize;
            SetDeviceAddress(deviceAddress);
            if (readPolls) {
                // The read loop polls on both sides of the progress step; the
                // second poll decides.
                PumpMessages();
                AdvanceProgress(1);
                if (PumpMessages()) OperationState.UserAbortFlag = 1;
            } else {
                if (PumpMessages()) OperationState.UserAbortFlag = 1;
                AdvanceProgress(1);
            }
        }
    }
    // By now k is one past the last page handled: a break during page 4 is logged as page 5.
    if (OperationState.UserAbortFlag != 0) LogHexValue("User Break Page ", static_cast<std::uint32_t>(k));
    return ok;
}

int TFullPageGroup::ReadLoop() {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return 0;
    std::vector<std::uint8_t> page;
    return PageLoop("Reading", *ProgramStart, *ProgramEnd, true,
                    [&](const PageRange& pages, std::int64_t k, std::int64_t bufferAddress) {
                        const auto bytes = static_cast<std::size_t>(pages.pageBytes);
                        // The extra unit at the end is spare room; only pageBytes bytes are
                        // received and copied to the buffer.
                        page.resize(bytes + static_cast<std::size_t>(pages.unitBytes));
                        // Each page closes its own transfer here and no status byte is read, so
                        // this loop neither drops modules nor needs EndPageStream.
                        if (!RunFunction(FunctionIndexTable[FunRead]) ||
                            !Link().BlockRead(page.data(), static_cast<std::int16_t>(pages.pageBytes)) ||
                            !Link().SendCommand(CmdEndTransfer)) {
                            LogStepFailure("Reading", "Page", k);
                            return 0;
                        }
                        // Reached only after the whole exchange succeeded, so a failed page leaves
                        // its part of the buffer as it was.
                        buffer->Write(page.data(), static_cast<BufferAddress>(bufferAddress), bytes);
                        return 1;
                    });
}

int TFullPageGroup::BlankCheckPages(const char* title, std::int32_t start, std::int32_t end) {
    const char* name = title != nullptr ? title : "";
    // Null data makes TransferPage send the page size alone; the verdict comes back in the status
    // byte.
    const int ok = PageLoop(name, start, end, false, [&](const PageRange& pages, std::int64_t k, std::int64_t) {
        return CheckedPage(name, FunctionIndexTable[FunBlkChk], pages, nullptr, k);
    });
    return EndPageStream(ok);
}

int TFullPageGroup::ProgramLoop(const char* title, ProgramReport, ProgramSource source, std::uint8_t fillByte,
                                std::int32_t start, std::int32_t end) {
    const char* name = title != nullptr ? title : "";
    // Chosen once before the loop, so all pages of a run use the same routine.
    const std::int16_t routine = FunctionIndexTable[ModeVariable->Value() == OpVerify ? FunVerify : FunProg];
    std::vector<std::uint8_t> page;
    const int ok =
        PageLoop(name, start, end, false, [&](const PageRange& pages, std::int64_t k, std::int64_t bufferAddress) {
            const auto bytes = static_cast<std::size_t>(pages.pageBytes);
            // The fill value reaches only elements that resize adds, that is, on the first page;
            // later pages depend on the explicit fill below.
            page.resize(bytes + static_cast<std::size_t>(pages.unitBytes), fillByte);
            // The part of a page beyond the main buffer carries the fill byte,
            // never what an earlier page left in the page buffer.
            std::size_t got = 0;
            const TBuffer* buffer = OperationState.MainBuffer.get();
            // For another source, or without a buffer, got stays 0 and the whole page is filled.
            // If a 256-byte page finds 100 bytes left in the buffer, bytes 100 to 255 are filled.
            if (source == ProgramSource::Buffer && buffer != nullptr)
                got = buffer->Read(page.data(), static_cast<BufferAddress>(bufferAddress), bytes);
            std::fill(page.begin() + static_cast<std::ptrdiff_t>(got),
                      page.begin() + static_cast<std::ptrdiff_t>(bytes), fillByte);
            return CheckedPage(name, routine, pages, page.data(), k);
        });
    return EndPageStream(ok);
}

// The result of DropFailingModules travels back through CheckedPage to PageLoop, where 0 ends the
// loop. The page text is built once because the callback may run for several modules.
int TFullPageGroup::ReportPageErrors(const char* title, std::uint8_t status, std::int64_t page) {
    const std::string pageText = Hex(page);
    return DropFailingModules(status, [&](int m) {
        PrintMessage(MsgError, "%s error on Module %s Page %sh", title != nullptr ? title : "", Hex(m).c_str(),
                     pageText.c_str());
    });
}

// The string is the key the factory looks up, so it must stay equal to the name in its table.
void RegisterFullPageGroupClass() {
    RegisterGroupClass("TFullPageGroup", &ConstructGroup<TFullPageGroup>);
}
