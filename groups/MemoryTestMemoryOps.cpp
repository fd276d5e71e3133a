// The memory operations of the memory-test groups: read, blank check, erase,
// protection and the sector loops, run through the memory group's shared
// block passes and sector walks on the test groups' cells and recording
// failures per part, plus the buffer files, the editor, the options and the
// project image.

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/FamilyRecords.h"
#include "foundation/SystemSettings.h"
#include "groups/ExtraLoopGroup.h"
#include "groups/MemoryTestGroups.h"
#include "groups/MemoryTestSupport.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "runtime/BlockLoops.h"
#include "runtime/DefinedNames.h"
#include "runtime/GroupDialogs.h"
#include "runtime/Interpreter.h"
#include "runtime/MemGroup.h"
#include "runtime/MemorySteps.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/SectorLoops.h"
#include "tables/ConfigSets.h"
#include "tables/OperationOptions.h"

using namespace memtest;

namespace {

// Copies the whole buffer out, so that EditExtraBuffer can tell by comparison whether an editing
// round changed any byte.
std::vector<std::uint8_t> Snapshot(const TBuffer& buffer) {
    std::vector<std::uint8_t> bytes(buffer.Size());
    buffer.Read(bytes.data(), 0, bytes.size());
    return bytes;
}

}  // namespace

// --- helpers -------------------------------------------------------------------------------------

bool TNewMemTestGroup::CellsBound() const {
    // Read, BlankCheck, Erase and ProgramProtection ask this first and return 0 before the
    // operation frame is entered, so a group with a missing cell neither begins nor ends an
    // operation. BlankState, VppValue and PageValue are left out of the list, so a device lacking
    // them is not refused here.
    return NamedCellsBound({{TestCells.Address, "_BUF_Address"},
                            {TestCells.DataIn, "_BUF_DataIn"},
                            {TestCells.DataOut, "_BUF_DataOut"},
                            {ModeVariable, "_BUF_Mode"},
                            {TestCells.ChipSize, "_BUF_ChipSize"},
                            {TestCells.TestLoop, "_BUF_TestLoop"},
                            {TestCells.TestData, "_BUF_TestData"}});
}

// The width comes from the device definition when that is a memory-test one. The cast also gives
// null for a null Definition, and then the addressing unit decides: UnitBytes 2 gives 16 bits.
int TNewMemTestGroup::DataWidthBits() const {
    const auto* test = dynamic_cast<const TMemDevTest*>(Definition);
    return test != nullptr ? test->dataWidth : UnitBytes * 8;
}

bool TNewMemTestGroup::EraseRangeOnSectors(std::int64_t eraseStart, std::int64_t eraseEnd) const {
    return RangeOnSectors(NormalShape(), eraseStart, eraseEnd);
}

// The shape holds a pointer to NormalLayout rather than a copy, so it is built afresh for each use
// and must not outlive the group.
SectorShape TNewMemTestGroup::NormalShape() const {
    return {NormalSectorSize, &NormalLayout, UnitBytes, AddressCount};
}

SectorShape TNewMemTestGroup::ConfigShape() const {
    return {ConfigSectorSize, &ConfigLayout, UnitBytes, AddressCount};
}

// --- operation frame -----------------------------------------------------------------------------

template <typename Steps>
int TNewMemTestGroup::RunOperation(OperationCode operationCode, const char* name, bool setRange, std::int32_t first,
                                   std::int32_t last, Steps steps) {
    // Cleared before the operation starts: a break during the insertion
    // test must still stop it.
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    // When this fails, every step and the power-off are skipped, but EndOperation still runs with
    // 0, so each operation that enters the frame also leaves through it.
    int ok = BeginOperation(operationCode, FirstModuleImage);
    if (ok) {
        // The options count in units while SetTestRange takes bytes, hence the scaling: with
        // UnitBytes 2, units 0x100 to 0x1FF become 0x200 and 0x3FE, the latter being the first
        // byte of the last unit. The cast comes before the multiplication so that a large address
        // cannot overflow 32 bits. Without a range no parts are set up, and both masks simply
        // start from the active modules.
        if (setRange)
            SetTestRange(static_cast<std::int64_t>(first) * UnitBytes, static_cast<std::int64_t>(last) * UnitBytes);
        else
            UsableMask = AppliedMask = SystemSettings.ActiveModuleMask;
        StartOperationClock();
        // Runs a step only while all earlier ones succeeded and the stop flags are clear. A step
        // skipped because of a flag leaves ok as it was; only a step that really ran can turn it
        // to 0.
        auto step = [&](auto run) {
            if (ok && FlagsClear()) ok = run() ? 1 : 0;
        };
        step([&] { return PowerOn(); });
        step([&] { return CheckDeviceID(operationCode); });
        // The operation's own steps go through the same guard, so they follow power-on and the ID
        // check and stop under the same conditions.
        steps(step);
        // After a failure the closing of the operation powers the group
        // down; the device's own power-off would only talk to a unit that
        // already failed to answer.
        ok = ok && PowerOff();
        LogElapsedTime();
    }
    return EndOperation(name, ok);
}

// --- operations ----------------------------------------------------------------------------------

int TNewMemTestGroup::Read() {
    // Checked ahead of the cells and the frame, so a device without the download routine gets the
    // message without being powered.
    if (!HasEntry(FunDnldRead)) {
        PrintMessage(MsgResult, "Funtion DnLdRead not initialed yet !");
        return 0;
    }
    if (!CellsBound()) return 0;
    // With setRange false the two zeros are ignored: a read does not divide the range into parts.
    const int result = RunOperation(OpRead, "Read", false, 0, 0, [&](auto& step) {
        memsteps::AddReadSteps(*this, step, memsteps::ReadsConfiguration(ConfigSectorSize));
    });
    // Done whatever the result, because a read that stopped halfway may already have changed the
    // buffer.
    RefreshChecksum(false);
    RefreshDeviceView();
    return result;
}

int TNewMemTestGroup::BlankCheck() {
    if (!CellsBound()) return 0;
    // The range is read here for SetTestRange and again inside the lambda, so the step uses the
    // values that hold when it runs.
    return RunOperation(OpBlankCheck, "Blank Check", true, *ProgramStart, *ProgramEnd,
                        [&](auto& step) { step([&] { return BlankCheckRange(*ProgramStart, *ProgramEnd); }); });
}

int TNewMemTestGroup::Erase() {
    if (!CellsBound()) return 0;
    // The parts are laid over the erase range here, not over the program range as in the other
    // operations that set one.
    return RunOperation(OpErase, "Erase", true, *EraseStart, *EraseEnd,
                        [&](auto& step) { memsteps::AddEraseSteps(*this, step); });
}

int TNewMemTestGroup::ProgramProtection() {
    if (!CellsBound()) return 0;
    return RunOperation(OpProtect, "Writing configured protection option", true, *ProgramStart, *ProgramEnd,
                        [&](auto& step) {
                            // The old protection has to come off before the configured one is
                            // written; if the removal fails, the write is not attempted.
                            step([&] { return WriteProtection(Protection::Remove); });
                            step([&] { return WriteProtection(Protection::Write); });
                        });
}

// --- steps -----------------------------------------------------------------------------------------

memsteps::MemoryStepStyle TNewMemTestGroup::StepStyle() {
    // The test groups name a missing routine at level 2 and have no
    // pre-erase pass.
    return {MsgResult, TestCells.Address, {}};
}

int TNewMemTestGroup::BlankCheckRange(std::int32_t start, std::int32_t end) {
    // TestLoop is virtual, so for page devices this callback reaches the TPageMemTestGroup
    // override.
    return memsteps::BlankCheckRangeStep(*this, StepStyle(), start, end, [this](std::int32_t first, std::int32_t last) {
        return TestLoop("Blank Checking .....", first, last);
    });
}

int TNewMemTestGroup::EraseDevice() {
    return memsteps::EraseStep(*this, StepStyle());
}

int TNewMemTestGroup::WriteProtection(Protection step) {
    return memsteps::ProtectionStep(*this, StepStyle(), step);
}

int TNewMemTestGroup::Unlock() {
    return memsteps::UnlockStep(*this, StepStyle());
}

int TNewMemTestGroup::ReadLoop() {
    const std::int32_t start = *ProgramStart;
    // ProgramEnd is inclusive, hence the + 1: start 0, end 0x7FFF and UnitBytes 2 give 0x10000
    // bytes. The sum is done in 64 bits so that a full range cannot overflow.
    const std::int64_t total = (static_cast<std::int64_t>(*ProgramEnd) - start + 1) * UnitBytes;
    return ReadIntoMainBuffer(*TestCells.Address, start, total, TestBlockSize(start, *ProgramEnd), UnitBytes, PinCount,
                              CommandSeconds);
}

int TNewMemTestGroup::ReadConfig() {
    TestCells.Address->SetValue(0);
    TOptionBlock* config = OperationState.ConfigBlock;
    const TCheckList* masks = ConfigCheckMasks();
    // Reading bit by bit needs the flag, the option block and the masks together. If one is
    // missing, the device's own routine runs once instead. Either way the transfer is closed only
    // after the reading succeeded.
    if (SystemSettings.UsesConfigBitSet == 0 || config == nullptr || masks == nullptr) {
        StartStep(CommandSeconds);
        StartStep(RoutineSeconds);
        return RunEntry(FunReadCfg) && Link().SendCommand(CmdEndTransfer);
    }
    return ReadConfigBits(ConfigShape(), *TestCells.Address, *TestCells.DataIn, *masks, *config,
                          FunctionIndexTable[FunReadCfg], RoutineSeconds) &&
           Link().SendCommand(CmdEndTransfer);
}

// --- sector loops ------------------------------------------------------------------------------------

int TNewMemTestGroup::SectorLoop(const char* title, int, std::int16_t routine, SectorFlags flags, std::int32_t end) {
    const char* name = title != nullptr ? title : "";
    // Each walk goes through the range from its beginning, so the part position left by an earlier
    // loop must not carry over.
    CurrentPart = 0;
    if (NormalSectorSize < 1) {
        // A device without sectors has nothing for a sector routine to do:
        // the step is skipped, said once, and the operation goes on.
        PrintMessage(MsgResult, "sectorNormal set zero !");
        return 1;
    }
    return WalkSectors(NormalShape(), *TestCells.Address, name, PinCount, end, SectorSeconds,
                       [&](std::int64_t address, std::int64_t next) {
                           return RunPartsSector(routine, flags.retry, address, next, true);
                       });
}

int TNewMemTestGroup::RunPartsSector(std::int16_t routine, bool skip, std::int64_t address, std::int64_t next,
                                     bool recordByAddress) {
    const std::int64_t unit = UnitBytes;
    // Sector addresses count in units and SelectParts takes bytes; next is exclusive. With
    // UnitBytes 2 the sector 0x1000 to 0x2000 selects the parts of bytes 0x2000 to 0x4000. This
    // must precede the mask test below, since the selection decides which modules are active for
    // this sector.
    int ok = SelectParts(address * unit, next * unit, PartFlagClear);
    // With no module active, or with skip set, the result of the selection is returned unchanged,
    // so the walk goes on to later sectors, whose parts may still have passing modules.
    if (ok && SystemSettings.ActiveModuleMask != 0 && !skip) {
        ok = RunFunction(routine);
        // A clear bit means a failing module. Inactive modules are forced to 1 so that they are
        // not recorded as new failures: with inactive mask 0xF0, a reply of 0x0D becomes 0xFD and
        // reports the module of bit 1, while 0x0F becomes 0xFF and reports nothing.
        const auto status = static_cast<std::uint8_t>(TestCells.DataIn->Bytes[0] | SystemSettings.InactiveModuleMask);
        if (ok && status != 0xFF)
            ok =
                recordByAddress ? RecordFailures(status, address, PartFlagClear) : ApplyFailures(status, PartFlagClear);
    }
    return ok;
}

int TNewMemTestGroup::ConfigSectorLoop(const char* title, int, std::int16_t routine, SectorFlags flags) {
    const char* name = title != nullptr ? title : "";
    TestCells.Address->SetValue(0);
    CurrentPart = 0;
    // As with the normal sectors, a device without configuration sectors counts as a success, so
    // the operation continues.
    if (ConfigSectorSize < 1) {
        PrintMessage(MsgResult, "sectorConfig set zero !");
        return 1;
    }
    const TCheckList* masks = ConfigCheckMasks();
    const TOptionBlock* config = OperationState.ConfigBlock;
    const std::int64_t unit = UnitBytes;
    // Without complete configuration data there are no sectors to walk. The routine then runs
    // once, with the parts of the whole program range selected.
    if (SystemSettings.UsesConfigBitSet == 0 || OwnedConfigDescriptors == nullptr || masks == nullptr ||
        config == nullptr) {
        StartStep(SectorSeconds);
        // The end is exclusive, so the inclusive ProgramEnd is raised by one before scaling: 0 to
        // 0x7FFF with UnitBytes 2 selects bytes 0 to 0x10000.
        int ok = SelectParts(static_cast<std::int64_t>(*ProgramStart) * unit,
                             (static_cast<std::int64_t>(*ProgramEnd) + 1) * unit, PartFlagClear);
        if (ok && !flags.retry) {
            ok = RunFunction(routine);
            const auto status =
                static_cast<std::uint8_t>(TestCells.DataIn->Bytes[0] | SystemSettings.InactiveModuleMask);
            // One run stands for the whole range, so a failure has no address of its own and is
            // applied to the parts instead of being recorded.
            if (ok && status != 0xFF) ok = ApplyFailures(status, PartFlagClear);
        }
        return ok;
    }

    return WalkConfigSectors(ConfigShape(), *TestCells.Address, *TestCells.DataOut, *masks, *config, name,
                             SectorSeconds, [&](std::int64_t address, std::int64_t next) {
                                 return RunPartsSector(routine, flags.retry, address, next, false);
                             });
}

// --- options ----------------------------------------------------------------------------------------

bool TNewMemTestGroup::OptionValuesUsable(const TOptionBlock& options) const {
    if (!TProgramableDevGroup::OptionValuesUsable(options)) return false;
    const std::int64_t start = options.Numbers[TestStartAddress];
    const std::int64_t end = options.Numbers[TestEndAddress];
    const std::int64_t eraseStart = options.Numbers[TestStartErase];
    const std::int64_t eraseEnd = options.Numbers[TestEndErase];
    if (end < start || eraseEnd < eraseStart) return false;
    // Both ends are inclusive, so the highest one accepted is AddressCount - 1: with 0x8000
    // addresses, 0x7FFF passes and 0x8000 is refused.
    if (start < 0 || eraseStart < 0 || end >= AddressCount || eraseEnd >= AddressCount) return false;
    if (!EraseRangeOnSectors(eraseStart, eraseEnd)) return false;
    if (HasPage()) {
        // Only the low 16 bits hold the page size. Testing p first keeps a zero from reaching the
        // remainders. The range must cover whole pages: with p = 64, 128 to 255 passes, while 128
        // to 254 fails because 255 is no multiple of 64. A range of a single address is refused
        // too.
        const std::int64_t p = *TestCells.PageValue & 0xFFFF;
        if (p <= 0 || start >= end || start % p != 0 || (end + 1) % p != 0) return false;
    }
    return true;
}

void TNewMemTestGroup::OperationOptions() {
    // The callback returns the text of the objection, or null to accept the values. The ranges are
    // judged first, so the loop counts are compared only for a usable range; equal counts are
    // accepted.
    if (!EditMemoryOptions(OptionSet, [this](const TOptionBlock& edited) -> const char* {
            if (!OptionValuesUsable(edited)) return IllegalRangeText;
            if (edited.Numbers[TestUnstableLoop] > edited.Numbers[TestTestLoop])
                return "Unstable Loop must less than Test Loop!";
            return nullptr;
        }))
        return;
    // Places the editor on the 16-byte row holding the first tested byte: start 0x123 with
    // UnitBytes 2 is byte 0x246, which gives 0x240.
    EditorPosition = (*ProgramStart * UnitBytes) & ~0xF;
}

// --- buffer files ------------------------------------------------------------------------------------

int TNewMemTestGroup::MemoryFileStep(FileStep step, TBuffer* buffer, TransferRecordBytes* record, int recentIndex,
                                     bool show) {
    // The dialog and recent-file entry points all come through here and differ only in the step.
    // The inner callback does the transfer with this group's blank value and data width; the last
    // one refreshes the group's display.
    return RunFileStep(
        buffer, record,
        [&](TBuffer& data, TransferRecordBytes& settings, std::string& fileName) {
            return TransferMemoryFile(step, data, settings, BlankValue, DataWidthBits(), recentIndex, show, fileName);
        },
        [this](const TBuffer&) { RefreshAfterFileStep(*this); });
}

int TNewMemTestGroup::LoadFile(int fromRecentList, int recentIndex) {
    return LoadChosenBuffer(*this, SecondBufferFiles(), fromRecentList, recentIndex);
}

int TNewMemTestGroup::LoadFileDialog(TBuffer* buffer, TransferRecordBytes* record) {
    return MemoryFileStep(FileStep::LoadWithDialog, buffer, record, 0, false);
}

int TNewMemTestGroup::LoadRecentFile(TBuffer* buffer, TransferRecordBytes* record, int recentIndex, int show) {
    return MemoryFileStep(FileStep::LoadRecent, buffer, record, recentIndex, show != 0);
}

void TNewMemTestGroup::SaveFile() {
    SaveChosenBuffer(*this, SecondBufferFiles());
}

void TNewMemTestGroup::SaveFileDialog(TBuffer* buffer, TransferRecordBytes* record) {
    MemoryFileStep(FileStep::SaveWithDialog, buffer, record, 0, false);
}

SecondBuffer TNewMemTestGroup::SecondBufferFiles() {
    // The buffers stay owned by the group; only raw pointers are handed out. The address of
    // TestDataChecked goes along so that the shared file code can reset it when new data arrive.
    return {"Test Buffer", TestDataBuffer.get(), TestDataTransfer.get(), TestDataRows != 0, &TestDataChecked};
}

int TSramTestGroup::LoadFile(int fromRecentList, int recentIndex) {
    return LoadBufferFile(*this, SecondBufferFiles(), true, fromRecentList, recentIndex);
}

void TSramTestGroup::SaveFile() {
    // No chooser is asked: for this group the file to save is always the test data.
    SaveFileDialog(TestDataBuffer.get(), TestDataTransfer.get());
}

// --- editor --------------------------------------------------------------------------------------------

void TNewMemTestGroup::EditBuffer() {
    EditMainBuffer(*this, BlankValue, EditRefresh::None);
}

void TNewMemTestGroup::EditExtraBuffer() {
    if (!TestDataBuffer) return;
    for (;;) {
        // Taken anew in each round, so the comparison below sees only what the latest editing
        // changed, not the changes of earlier rounds.
        const std::vector<std::uint8_t> before = Snapshot(*TestDataBuffer);
        std::int32_t position = 0;
        RunBufferEditor(&position, *TestDataBuffer, BlankValue, false, &TestDataSelection);
        RefreshDeviceView();
        // The check is virtual, so the SRAM group applies its own rules here. Data it refuses
        // bring the editor up again.
        if (CheckTestData()) return;
        // An editor closed without a change would be opened again forever;
        // the data stay unchecked and the test refuses to start.
        if (Snapshot(*TestDataBuffer) == before) return;
    }
}

// --- project image -------------------------------------------------------------------------------------

bool TNewMemTestGroup::LoadBufferFromStream(std::istream& stream) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    // The main image comes first in the stream and the test data second, the same order
    // SaveBufferToStream writes; changing one side alone makes stored projects unreadable. If the
    // main image fails, the second is not tried, as the stream position would no longer be known.
    if (buffer == nullptr || !ReadBufferImage(stream, *buffer, static_cast<std::uint32_t>(*BufferSizeOption)))
        return false;
    RefreshChecksum(false);
    RefreshDeviceView();
    return ReadSecondImage(stream, SecondBufferFiles());
}

void TNewMemTestGroup::SaveBufferToStream(std::ostream& stream) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    // The second image is written only behind a complete main image, because the loader finds it
    // by position.
    if (buffer == nullptr || !WriteBufferImage(stream, *buffer, static_cast<std::uint32_t>(*BufferSizeOption))) return;
    WriteSecondImage(stream, SecondBufferFiles());
}

// The SRAM test's project image is the test data alone.
bool TSramTestGroup::LoadBufferFromStream(std::istream& stream) {
    if (!TestDataBuffer || shell::CurrentMemoryFileTransfer() == nullptr) return false;
    // Cleared before the read, so that even a load that fails partway leaves the data marked as
    // unchecked.
    TestDataChecked = 0;
    return ReadBufferImage(stream, *TestDataBuffer, static_cast<std::uint32_t>(TestDataBuffer->Size()));
}

void TSramTestGroup::SaveBufferToStream(std::ostream& stream) {
    // The size is that of the whole test buffer, as in the load above, and not BufferSizeOption,
    // which sizes the main buffer.
    if (TestDataBuffer) WriteBufferImage(stream, *TestDataBuffer, static_cast<std::uint32_t>(TestDataBuffer->Size()));
}
