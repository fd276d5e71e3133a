// The block loops, sector loops, retries and reports of the memory group:
// the device range moved between the main buffer and the programmer in
// blocks, the routines run once a sector, failing modules retried where the
// device asks for it, and every failure reported with its module and address.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <optional>
#include <ostream>

#include "foundation/CoreServices.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "runtime/BlockLoops.h"
#include "runtime/DeviceDisplay.h"
#include "runtime/Edition.h"
#include "runtime/GroupDialogs.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/MemGroup.h"
#include "runtime/MemorySteps.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "runtime/SectorLoops.h"
#include "tables/ConfigSets.h"
#include "tables/DeviceTextTable.h"
#include "tables/OperationOptions.h"
#include "tables/engsect.h"

using namespace grouploop;
using namespace memoption;

namespace {

// Time limits of the loops' other programmer steps, in seconds (the block
// passes' own are beside them in BlockLoops.h).
constexpr std::int16_t MismatchSeconds = 3;
// Limit for one plain routine run in RunSector and for the bit-wise configuration read.
constexpr std::int16_t RoutineRunSeconds = 20;
// Limit handed to the sector walks, and set again before a retry in RetryFailedModules so that the
// repeated run doesn't spend what is left of the first one's time.
constexpr std::int16_t SectorSeconds = 30;

}  // namespace

// --- block loops -------------------------------------------------------------------------------

int TMemGroup::ReadLoop() {
    // The range comes from ProgramStart and ProgramEnd through their pointers at the time of the
    // call, so both have to be set before the loop starts.
    const BlockSize size = GetBlockSize(*ProgramStart, *ProgramEnd, UnitBytes);
    return ReadIntoMainBuffer(*MemCells.Address, *ProgramStart, size.total, size.block, UnitBytes, PinCount,
                              ReadBlockSeconds);
}

int TMemGroup::BlankCheckLoop(std::int32_t start, std::int32_t end) {
    return BlankCheckBlocks(start, end, false);
}

// Runs the pass over the range and, if it succeeds, ends the transfer. Modules that aren't blank
// go through ReportModuleErrors, whose result decides whether the pass goes on with the rest.
// holdStream is handed to the pass unchanged; BlankCheckLoop leaves it off.
int TMemGroup::BlankCheckBlocks(std::int32_t start, std::int32_t end, bool holdStream) {
    const BlockSize size = GetBlockSize(start, end, UnitBytes);
    const std::int64_t unit = UnitBytes;
    // Device addresses count units while the pass counts buffer bytes: start 0x100 with 2-byte
    // units begins at byte 0x200. unit is 64 bits wide, so the product can't overflow 32 bits. A
    // negative total becomes an empty pass.
    BlockPass pass{start * unit, std::max<std::int64_t>(size.total, 0), size.block, unit};
    int ok = 1;
    {
        ProgressFrame frame("Blank Checking", PinCount, size.total, size.block);
        pass.frame = &frame;
        SetDeviceAddress(start);
        ok = BlankCheckPass(pass, BlankBlockSeconds, holdStream,
                            [&](std::uint8_t status, std::int64_t failing, const std::uint8_t*, bool) {
                                // The pass gives the failing place in bytes; dividing by unit
                                // turns it back into a device address, so byte 0x205 with 2-byte
                                // units is reported as 0x102.
                                return ReportModuleErrors("Blank checking", status, failing / unit, FailingUnitAddress);
                            });
        // The end command goes out after a successful pass only; after a failed one the 0 is
        // returned as it is.
        if (ok) ok = Link().SendCommand(CmdEndTransfer);
    }
    if (OperationState.UserAbortFlag != 0) LogBreak("User Break On Buffer Address ", pass.bufferAddress);
    return ok;
}

// Programs the range either from the main buffer or with one repeated fill byte. The report kind
// chooses what a failing module produces: a plain error line, or the expected data beside what the
// modules read back.
int TMemGroup::ProgramLoop(const char* title, ProgramReport report, ProgramSource source, std::uint8_t fillByte,
                           std::int32_t start, std::int32_t end) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    // A missing main buffer matters only when the data comes from it; a fill pass runs without
    // one, and a null buffer is what the pass is given then.
    if (buffer == nullptr && source == ProgramSource::Buffer) return 0;
    const char* name = title != nullptr ? title : "";
    const BlockSize size = GetBlockSize(start, end, UnitBytes);
    const std::int64_t unit = UnitBytes;
    BlockPass pass{start * unit, std::max<std::int64_t>(size.total, 0), size.block, unit};
    int ok = 1;
    {
        ProgressFrame frame(name, PinCount, size.total, size.block);
        pass.frame = &frame;
        SetDeviceAddress(start);
        // placed tells whether the failing group lies in the block just sent. Without that there
        // is no sent data to show for the address, so the plain module report is used even when a
        // data mismatch report was asked for.
        ok = ProgramPass(pass, source == ProgramSource::Buffer ? buffer : nullptr, fillByte, ProgramBlockSeconds,
                         [&](std::uint8_t status, std::int64_t failing, const std::uint8_t* sent, bool placed) {
                             // A failing group outside the block is reported at the block.
                             if (report == ProgramReport::ModuleErrors || !placed)
                                 return ReportModuleErrors(name, status, failing / unit, FailingUnitAddress);
                             return ReportDataMismatch(status, failing, failing / unit, sent);
                         });
        if (ok) ok = Link().SendCommand(CmdEndTransfer);
    }
    if (OperationState.UserAbortFlag != 0) LogBreak("User Break Address ", pass.bufferAddress);
    return ok;
}

// Reads the device block by block and compares it with the main buffer on this side of the link.
// It returns 0 for a missing buffer or a link failure; a difference is recorded in the error flag
// and the module status while the result stays 1.
int TMemGroup::CompareLoop(const char* title) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return 0;
    const std::int32_t start = *ProgramStart;
    const BlockSize size = GetBlockSize(start, *ProgramEnd, UnitBytes);
    const std::int64_t unit = UnitBytes;
    // One unit more than a block: the report of a difference prints a whole unit, and this keeps
    // it inside both vectors even when the block ends in the middle of a unit.
    std::vector<std::uint8_t> device(static_cast<std::size_t>(unit + size.block));
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(unit + size.block));
    std::int64_t bufferAddress = start * unit;
    const std::int64_t bufferEnd = bufferAddress + std::max<std::int64_t>(size.total, 0);
    int ok = 1;
    {
        ProgressFrame frame(title != nullptr ? title : "", PinCount, size.total, size.block);
        SetDeviceAddress(start);
        // A set flag ends the loop without clearing ok, so a user break returns 1 as well and
        // callers have to look at the flags.
        while (bufferAddress < bufferEnd && FlagsClear()) {
            // The last block is cut to what is left. The count is passed to the link as a signed
            // 16-bit number, so the block size must not exceed 32767.
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(size.block, bufferEnd - bufferAddress));
            StartStep(ReadBlockSeconds);
            if (!Link().BlockRead(device.data(), static_cast<std::int16_t>(n))) {
                ok = 0;
                break;
            }
            const std::size_t got = buffer->Read(expected.data(), bufferAddress, static_cast<std::size_t>(n));
            // A buffer that ends early counts as blank from there on: with n = 256 and got = 100,
            // bytes 100 to 255 are expected to hold BlankValue.
            std::fill(expected.begin() + static_cast<std::ptrdiff_t>(got), expected.begin() + n, BlankValue);
            const auto diff = std::mismatch(device.begin(), device.begin() + n, expected.begin());
            if (diff.first != device.begin() + n) {
                const std::int64_t i = diff.first - device.begin();
                // Steps back from the differing byte to the start of its unit. With bufferAddress
                // 0x200, 2-byte units and i = 5, l is 0x102, the unit starts at buffer address
                // 0x204 and unitOffset is 4.
                const std::int64_t l = (bufferAddress + i) / unit;
                const std::int64_t unitOffset = l * unit - bufferAddress;
                PrintMessage(MsgError, "Buffer Address %sh", Hex(l * unit).c_str());
                PrintMessage(MsgError, "Device Address %sh", Hex(l).c_str());
                PrintMessage(MsgError, "Expect Data %sh",
                             BytesToHexText(expected.data() + unitOffset, static_cast<std::size_t>(unit)).c_str());
                PrintMessage(MsgError, "Device Data %sh",
                             BytesToHexText(device.data() + unitOffset, static_cast<std::size_t>(unit)).c_str());
                OperationState.ErrorFlag = 1;
                // CurrentModule may lie outside the module range; the status table is left alone
                // then and the error flag alone carries the result.
                if (SystemSettings.CurrentModule < ModuleCount)
                    SystemSettings.ModuleStatus[SystemSettings.CurrentModule] = ModuleFailed;
                // The module's result; the compare of the others goes on.
                break;
            }
            bufferAddress += n;
            frame.Advance(n);
            frame.Poll();
        }
        // A difference leaves ok at 1, so the transfer is closed properly in that case too, even
        // though the loop stopped early.
        if (ok) ok = Link().SendCommand(CmdEndTransfer);
    }
    if (OperationState.UserAbortFlag != 0) LogBreak("User Break Address ", bufferAddress / unit);
    return ok;
}

// Reads the configuration from device address 0 in one of two ways: a single run of the read
// routine, or a walk that sorts the bits into the option block with the help of the check masks.
int TMemGroup::ReadConfig() {
    SetDeviceAddress(0);
    TOptionBlock* config = OperationState.ConfigBlock;
    const TCheckList* masks = ConfigCheckMasks();
    // One run is enough when no bit set is in use, no layout divides the area and one sector
    // covers all AddressCount addresses. Any other device needs the masks and the option block
    // checked below.
    if (SystemSettings.UsesConfigBitSet == 0 && ConfigLayout.empty() && ConfigSectorSize >= AddressCount) {
        StartStep(ReadBlockSeconds);
        return RunRoutine(FunReadCfg);
    }
    if (config == nullptr || masks == nullptr) {
        PrintMessage(MsgError, "The mapped set of configulation not found !");
        return 0;
    }
    return ReadConfigBits(ConfigShape(), *MemCells.Address, *MemCells.DataIn, *masks, *config,
                          FunctionIndexTable[FunReadCfg], RoutineRunSeconds);
}

// The shape points at the group's own layout instead of copying it, so it must not outlive the
// group or a change of that layout. ConfigShape works the same way.
SectorShape TMemGroup::NormalShape() const {
    return {NormalSectorSize, &NormalLayout, UnitBytes, AddressCount};
}

SectorShape TMemGroup::ConfigShape() const {
    return {ConfigSectorSize, &ConfigLayout, UnitBytes, AddressCount};
}

// Runs the routine for the sector at the current device address, in the form the flags ask for.
// next is the address where the following sector begins; it is needed for the range form alone.
int TMemGroup::RunSector(const char* title, int retries, std::int16_t routine, SectorFlags flags, Attempts attempts,
                         std::int64_t next) {
    // The range form polls every address of the sector, so its count is the distance to the next
    // one: from 0x1000 to 0x2000 gives 0x1000 polls. range without retry has no effect.
    if (flags.retry && flags.range)
        return RunRangeWithRetry(title, retries, routine, attempts, flags.restart,
                                 static_cast<std::int32_t>(next - DeviceAddress()));
    if (flags.retry) return RunWithRetry(title, retries, routine, attempts);
    StartStep(RoutineRunSeconds);
    if (!RunFunction(routine)) return 0;
    // A set bit means the module passed. Inactive modules are forced to passed: result 0x0D with
    // inactive mask 0xF0 gives 0xFD, so module 1 alone failed.
    const std::uint8_t status = MemCells.DataIn->Bytes[0] | SystemSettings.InactiveModuleMask;
    if (status == 0xFF) return 1;
    return ReportModuleErrors(title, status, DeviceAddress(), RoutineAddress);
}

// Walks the normal sectors up to end and calls RunSector at each, with the device address as the
// link between them: the walk sets it, and RunSector takes the sector's start from it.
int TMemGroup::SectorLoop(const char* title, int retries, std::int16_t routine, SectorFlags flags, std::int32_t end) {
    const char* name = title != nullptr ? title : "";
    if (NormalSectorSize < 1) {
        // A device without sectors has nothing for a sector routine to do:
        // the step is skipped, said once, and the operation goes on.
        PrintMessage(MsgError, "sectorNormal set zero !");
        return 1;
    }
    bool first = true;
    return WalkSectors(NormalShape(), *MemCells.Address, name, PinCount, end, SectorSeconds,
                       [&](std::int64_t, std::int64_t next) {
                           // With firstOnly the attempts are dealt out at the first sector and
                           // shared by the whole walk. With retries = 3 a module has two repeats;
                           // one used in the first sector leaves one for all the others.
                           const Attempts attempts = first || !flags.firstOnly ? Attempts::Afresh : Attempts::Kept;
                           first = false;
                           return RunSector(name, retries, routine, flags, attempts, next);
                       });
}

// The configuration counterpart of SectorLoop. It walks sector by sector when the tables for that
// are there, and otherwise runs the routine once for the whole area from address 0.
int TMemGroup::ConfigSectorLoop(const char* title, int retries, std::int16_t routine, SectorFlags flags) {
    const char* name = title != nullptr ? title : "";
    SetDeviceAddress(0);
    if (ConfigSectorSize < 1) {
        PrintMessage(MsgError, "sectorConfig set zero !");
        return 1;
    }
    const TCheckList* masks = ConfigCheckMasks();
    const TOptionBlock* config = OperationState.ConfigBlock;
    // Walking needs the descriptors, the masks and the option block together, and a reason to
    // divide the area: a bit set, a layout, or a sector smaller than AddressCount. The null tests
    // also guard the dereferences in the walk below.
    const bool bySector =
        OwnedConfigDescriptors != nullptr && masks != nullptr && config != nullptr &&
        (SystemSettings.UsesConfigBitSet != 0 || !ConfigLayout.empty() || ConfigSectorSize < AddressCount);
    if (!bySector) {
        // FirstRetryRun sets no time limit of its own, so it has to be set before any of the three
        // forms below.
        StartStep(SectorSeconds);
        if (flags.retry && flags.range)
            return RunRangeWithRetry(name, retries, routine, Attempts::Afresh, flags.restart, AddressCount);
        if (flags.retry) return RunWithRetry(name, retries, routine, Attempts::Afresh);
        if (!RunFunction(routine)) return 0;
        const std::uint8_t status = MemCells.DataIn->Bytes[0] | SystemSettings.InactiveModuleMask;
        return status == 0xFF ? 1 : ReportModuleErrors(name, status, DeviceAddress(), RoutineAddress);
    }

    bool first = true;
    return WalkConfigSectors(ConfigShape(), *MemCells.Address, *MemCells.DataOut, *masks, *config, name, SectorSeconds,
                             [&](std::int64_t, std::int64_t next) {
                                 const Attempts attempts =
                                     first || !flags.firstOnly ? Attempts::Afresh : Attempts::Kept;
                                 first = false;
                                 return RunSector(name, retries, routine, flags, attempts, next);
                             });
}

// --- retries -------------------------------------------------------------------------------------

int TMemGroup::FirstRetryRun(const char* title, int retries, std::int16_t routine, Attempts attempts,
                             std::array<std::uint16_t, 8>& counters) {
    if (attempts == Attempts::Afresh) {
        // The first run counts as an attempt: retries = 3 leaves 2 repeats, and 0 or less is taken
        // as 1, leaving none. Inactive modules get 0. Attempts::Kept skips this and carries on
        // with what earlier sectors left.
        const int count = std::max(retries, 1) - 1;
        for (int m = 0; m < ModuleCount; ++m)
            counters[static_cast<std::size_t>(m)] =
                (SystemSettings.ActiveModuleMask & Bit(m)) != 0 ? static_cast<std::uint16_t>(count) : 0;
    }
    int ok = RunFunction(routine);
    if (ok) {
        const std::uint8_t status = MemCells.DataIn->Bytes[0] | SystemSettings.InactiveModuleMask;
        if (status != 0xFF) ok = ReportModuleErrors(title, status, DeviceAddress(), RoutineAddress);
    }
    return ok;
}

// Polls one address until every active module passes, repeating the routine for those that don't.
// It also returns when a flag is set, a link step fails or a report returns 0.
int TMemGroup::RunWithRetry(const char* title, int retries, std::int16_t routine, Attempts attempts) {
    const std::uint32_t kept = DeviceAddress();
    int ok = FirstRetryRun(title, retries, routine, attempts, retryCounters_);
    // Polling has to happen at the address the caller set, whatever the run did to it.
    SetDeviceAddress(kept);
    while (ok && FlagsClear()) {
        std::uint8_t status = 0;
        if (!Link().SendData(StatusPollByte) || !Link().ReadByte(&status)) return 0;
        status |= SystemSettings.InactiveModuleMask;
        // All bits set means that each module has either passed or is inactive.
        if (status == 0xFF) return 1;
        ok = RetryFailedModules(title, retryCounters_, status, routine);
    }
    return ok;
}

// Like RunWithRetry, but polls count addresses in a row, moving on when all modules pass at one.
// It has its own counters, so the attempts of the two forms don't mix.
int TMemGroup::RunRangeWithRetry(const char* title, int retries, std::int16_t routine, Attempts attempts, bool restart,
                                 std::int32_t count) {
    const std::uint32_t kept = DeviceAddress();
    int ok = FirstRetryRun(title, retries, routine, attempts, rangeRetryCounters_);
    SetDeviceAddress(kept);
    std::int32_t polls = count;
    while (ok && polls > 0 && FlagsClear()) {
        std::uint8_t status = 0;
        if (!Link().SendData(StatusPollByte) || !Link().ReadByte(&status)) return 0;
        status |= SystemSettings.InactiveModuleMask;
        if (status == 0xFF) {
            // The address and the polls left move together; changing one without the other would
            // end the range early or run past it.
            SetDeviceAddress(static_cast<std::int64_t>(DeviceAddress()) + 1);
            --polls;
            continue;
        }
        // With restart a repeat begins at the start of the range and all of it is polled again: a
        // failure at the third of 4 addresses sets polls back to 4. Without it the repeat runs at
        // the failing address, which is then polled again.
        if (restart) SetDeviceAddress(kept);
        ok = RetryFailedModules(title, rangeRetryCounters_, status, routine);
        if (restart) polls = count;
    }
    return ok;
}

// Splits the failing modules into those out of attempts, which are reported, and those with some
// left, for which the routine is run again while the others are masked off. A result of 1 tells
// the caller to go on polling, not that the modules passed.
int TMemGroup::RetryFailedModules(const char* title, std::array<std::uint16_t, 8>& counters, std::uint8_t status,
                                  std::int16_t routine) {
    std::uint8_t failed = 0;
    std::uint8_t retrySet = 0;
    for (int m = 0; m < ModuleCount; ++m) {
        // Example: status 0xFA means modules 0 and 2 failed. With counters 0 and 1, failed becomes
        // 0x01 and retrySet 0x04, and the counter of module 2 drops to 0.
        if ((status & Bit(m)) != 0) continue;
        auto& counter = counters[static_cast<std::size_t>(m)];
        if (counter == 0) {
            failed |= Bit(m);
        } else {
            --counter;
            retrySet |= Bit(m);
        }
    }
    if (failed != 0) {
        // Report only the modules out of attempts; those still retrying pass here.
        if (!ReportModuleErrors(title, static_cast<std::uint8_t>(~failed), DeviceAddress(), RoutineAddress)) return 0;
    }
    // Read after the report, so that the repeat stays within the modules active at this point.
    // With none left, or a flag set, there is nothing to run.
    retrySet &= SystemSettings.ActiveModuleMask;
    if (!FlagsClear() || retrySet == 0) return 1;

    const std::uint32_t keptAddress = DeviceAddress();
    // RunFunction and the reports work with these shared masks, so they are narrowed for the
    // repeat and have to be put back before anything else uses them.
    const std::uint8_t keptActive = SystemSettings.ActiveModuleMask;
    const std::uint8_t keptInactive = SystemSettings.InactiveModuleMask;
    const auto retryInactive = static_cast<std::uint8_t>(~retrySet);
    SystemSettings.ActiveModuleMask = retrySet;
    SystemSettings.InactiveModuleMask = retryInactive;
    StartStep(SectorSeconds);
    // The order matters: the modules are switched and the programmer is given its mask before the
    // routine runs. A failing step stops the chain, so the routine can't run on the wrong set.
    int ok = ModuleControlC7(retryInactive, false, SelectActiveInHalf) &&
             WriteProgrammerByte(VarInactiveModuleMask, retryInactive) && Link().SendCommand(CmdApplyModuleMask) &&
             RunFunction(routine);
    // Taken before the commands that switch the modules back, and used below only if all steps
    // succeeded.
    const std::uint8_t g = MemCells.DataIn->Bytes[0];
    // Put back whether or not the repeat worked, and before the report, which then starts from the
    // full set and not from the narrowed one.
    SystemSettings.ActiveModuleMask = keptActive;
    SystemSettings.InactiveModuleMask = keptInactive;
    if (ok)
        ok = ModuleControlC7(keptActive, true, SelectActiveInHalf) &&
             WriteProgrammerByte(VarInactiveModuleMask, keptInactive);
    // Only the repeated modules are judged: with retryInactive 0xFB, every bit but that of module
    // 2 is forced to passed.
    if (ok && static_cast<std::uint8_t>(g | retryInactive) != 0xFF)
        ok = ReportModuleErrors(title, static_cast<std::uint8_t>(g | retryInactive), DeviceAddress(), RoutineAddress);
    SetDeviceAddress(keptAddress);
    return ok;
}

// --- reports -------------------------------------------------------------------------------------

int TMemGroup::ReportModuleErrors(const char* title, std::uint8_t status, std::int64_t deviceAddress, int) {
    const std::string address = Hex(deviceAddress);
    return DropFailingModules(status, [&](int m) {
        PrintMessage(MsgError, "%s error on Module %s Device Address %sh", title != nullptr ? title : "",
                     ModuleDigit(m).c_str(), address.c_str());
    });
}

// Reports a programming mismatch with the expected unit and what the failing modules hold.
// expected must point at a full unit of UnitBytes bytes.
int TMemGroup::ReportDataMismatch(std::uint8_t status, std::int64_t bufferAddress, std::int64_t deviceAddress,
                                  const std::uint8_t* expected) {
    const std::size_t unit = static_cast<std::size_t>(UnitBytes);
    // One unit for each module, in module order: with 2-byte units, module 3 starts at offset 6.
    // The lines printed below take their data from here, so readBack has to fill it before them.
    std::vector<std::uint8_t> data(ModuleCount * unit, 0);
    StartStep(MismatchSeconds);
    // What each module holds at the failing address, module 0 first, and the
    // address with the data it should hold.
    const auto readBack = [&]() -> int {
        StartStep(MismatchSeconds);
        if (!Link().SendCommand(CmdReadMismatchData) || !Link().ReadByte(&data[0])) return 0;
        // The first byte is read singly and the rest as a block; the test avoids a block read of
        // length zero when one byte is all there is.
        if (data.size() > 1 && !Link().BlockRead(data.data() + 1, static_cast<std::int16_t>(data.size() - 1))) return 0;
        PrintMessage(MsgError, "Buffer Address %sh", Hex(bufferAddress).c_str());
        PrintMessage(MsgError, "Device Address %sh", Hex(deviceAddress).c_str());
        PrintMessage(MsgError, "Expect Data %sh", BytesToHexText(expected, unit).c_str());
        return 1;
    };
    return DropFailingModules(
        status,
        [&](int m) {
            PrintMessage(MsgError, "Module %s Device Data %sh", ModuleDigit(m).c_str(),
                         BytesToHexText(data.data() + static_cast<std::size_t>(m) * unit, unit).c_str());
        },
        readBack);
}

// Sets the supply levels for verifying and returns how many are in use: two around the nominal
// value, or the nominal value alone. Callers must go by that count, since the second entry keeps
// its old value when 1 is returned.
int TMemGroup::SetVerifyLevels() {
    const TOptionBlock* options = Options();
    // Without options the choice is 2, which leads to the single nominal level, as does any value
    // other than 0 and 1.
    const int choice = options != nullptr ? options->RadioChoices[VerifyOptionRadio] : 2;
    const double vcc = OperationState.VccValue != nullptr ? *OperationState.VccValue : 0;
    // Rounds to the nearest whole number, so a product that falls just short of one isn't cut
    // down. For a VccValue of 3300, choice 0 gives 3135 and 3465, and choice 1 gives 2970 and
    // 3630.
    auto level = [&](double factor) { return static_cast<std::int32_t>(std::floor(vcc * factor + 0.5)); };
    if (choice == 0 || choice == 1) {
        const double spread = choice == 0 ? 0.05 : 0.10;
        VerifyLevels[0] = level(1.0 - spread);
        VerifyLevels[1] = level(1.0 + spread);
        return 2;
    }
    VerifyLevels[0] = level(1.0);
    return 1;
}
