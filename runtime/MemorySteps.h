#pragma once
// The steps of the memory operations, written once for the memory group, the
// family groups that replace one loop of it and the memory-test groups: the
// steps of Program chosen by the "Program Option" word, the verify passes at
// each verify level, the steps of Read and Erase, and the blank-check,
// erase, protection and unlock steps. Each group keeps its own loops, cells
// and message levels and hands them in; the order of the steps and their
// texts live here.

#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "runtime/DefinedNames.h"
#include "runtime/GroupHelpers.h"
#include "runtime/MemGroup.h"
#include "runtime/ModuleHelpers.h"
#include "tables/OperationOptions.h"

namespace memsteps {

// --- Program -------------------------------------------------------------------------------

// What a group runs for the steps of Program that differ between the groups.
struct ProgramStepPlan {
    // The program step (bit 0x4).
    std::function<int()> program;
    // A second pass after the program step, run when set.
    std::function<int()> programAndVerify;
    // The configuration blank check (bit 0x80) and verify (bit 0x100), each
    // when the device has its routine.
    bool configurationPasses = true;
    // The blank check after the erase of bit 0x20 runs on bit 0x2 or the
    // "Erase Option" bit 0x4; set, it runs on the first blank check's own
    // condition instead (the program and compare operation). Either way it
    // follows that erase only: a chip just programmed is never blank-checked.
    bool closingBlankCheckAsFirst = false;
};

// Whether Program blank-checks before programming: bit 0x2, or the "Erase
// Option" bit 0x4 together with the auto erase.
bool ProgramBlankCheckWanted();

// The steps of Program between the device ID check and the power-off, as the
// "Program Option" word chooses them: auto erase, blank check, configuration
// blank check, program (and its second pass), verify, protection,
// configuration verify, erase after program and its blank check.
void AddProgramSteps(TMemGroup& group, grouploop::StepSequence& steps, const ProgramStepPlan& plan);

// --- verify --------------------------------------------------------------------------------

// How a verify pass names its level: the words before the volts, and the
// volts in three significant digits kept (5.00V) or trimmed (5V).
enum class LevelDigits { Fixed, Trimmed };
struct VerifyCaption {
    const char* words;
    LevelDigits digits;
};

// The verify pass at each level SetVerifyLevels leaves: _VAR_VCC set to the
// level, the pass (given the caption) between DevInit and DevReset, until a
// pass fails or a flag stops the operation; _VAR_VCC is restored after.
int VerifyAtEachLevel(TMemGroup& group, VerifyCaption caption, const std::function<int(const char* text)>& pass);

// --- read, blank check, erase, protection and unlock ----------------------------------------

// A sector step of the memory operations: the word of the group's
// _BUF_System cell that holds its retries, and its bit in the sector-loop
// check words of the operation options (OptionWordSectorRetry ..).
struct SectorStep {
    int retriesWord;
    std::uint32_t flagBit;
};
inline constexpr SectorStep EraseSectors{0, 0x02};
inline constexpr SectorStep ProtectSectors{1, 0x04};
inline constexpr SectorStep PreUnprotectSectors{2, 0x08};
inline constexpr SectorStep UnprotectSectors{3, 0x10};
inline constexpr SectorStep UnlockSectors{4, 0x20};

// The step's word of the group's _BUF_System cell as a retry count (at least
// 1; 1 without the cell).
int SystemRetries(const RuntimeVariable* systemCell, SectorStep step);
// The step's sector-loop flags.
grouploop::SectorFlags SectorFlagsOf(SectorStep step);

// The identification cells a device ID check writes (the memory group's
// and the memory-test groups' own).
struct IdentificationCells {
    RuntimeVariable* manCode;  // _BUF_ManCode
    RuntimeVariable* devCode;  // _BUF_DevCode
    RuntimeVariable* extCode;  // _BUF_ExtCode
    RuntimeVariable* manDev;   // _BUF_ManDev
    RuntimeVariable* devDev;   // _BUF_DevDev
    RuntimeVariable* extDev;   // _BUF_ExtDev
};

// The start of a device ID check: both flags cleared, the selection's
// manufacturer and device codes into _BUF_ManCode and _BUF_DevCode and the
// codes read back cleared. Whether the ID is read at all: the group binds
// the identification cells, the "General Option" asks for the check and, for
// a step that erases, the "Erase Option" asks for it too.
bool StartIdCheck(const IdentificationCells& cells, const DeviceSelectionRecord& record, bool erasing);
template <typename Group>
bool StartIdCheck(Group& group, const DeviceSelectionRecord& record, bool erasing) {
    return StartIdCheck(
        {group.ManCodeCell, group.DevCodeCell, group.ExtCodeCell, group.ManDevCell, group.DevDevCell, group.ExtDevCell},
        record, erasing);
}

// Whether the read runs its configuration pass: the routine is there, the
// device has a configuration and configuration sectors (the group's
// configuration sector size).
bool ReadsConfiguration(std::int32_t configSectorSize);

// The steps of Read: the configuration read when configPass is set, then the read.
template <typename Group, typename Steps>
void AddReadSteps(Group& group, Steps& steps, bool configPass) {
    if (configPass) {
        steps([&] {
            return group.DevInit("Reading Configuration .....", OpReadConfig, *group.ProgramStart) &&
                   group.ReadConfig() && group.DevReset("Reading Configuration", std::nullopt);
        });
    }
    steps([&] {
        return group.DevInit("Reading .....", OpRead, *group.ProgramStart) && group.ReadLoop() &&
               group.DevReset("Reading", std::nullopt);
    });
}

// The steps of Erase: the erase, then the blank check of the erase range on
// the "Erase Option" bit 0x4.
template <typename Group, typename Steps>
void AddEraseSteps(Group& group, Steps& steps) {
    const bool blankCheck = (grouploop::CheckValue(OptionWordErase) & memoption::EraseBlankCheck) != 0;
    steps([&] { return group.EraseDevice(); });
    if (blankCheck) steps([&] { return group.BlankCheckRange(*group.EraseStart, *group.EraseEnd); });
}

// What the memory group and the memory-test groups do differently in the
// blank-check, erase, protection and unlock steps.
struct MemoryStepStyle {
    // The level of the "Funtion ... not initialed yet" lines.
    MessageLevel missingLevel = MsgError;
    // The group's address cell (_BUF_Address).
    RuntimeVariable* address = nullptr;
    // The pass that runs after the erase step's DevInit when the device has
    // _FUN_DNLDPREERASE; not set: no such pass.
    std::function<int()> preErase;
};

// The blank check of start .. end with the group's pass (given start and
// end) between DevInit and DevReset; it needs _FUN_DNLDBLKCHK.
template <typename Group, typename Pass>
int BlankCheckRangeStep(Group& group, const MemoryStepStyle& style, std::int32_t start, std::int32_t end, Pass pass) {
    if (!grouploop::HasEntry(FunDnldBlkChk)) {
        PrintMessage(style.missingLevel, "Funtion DnLdBlankCheck not initialed yet !");
        return 0;
    }
    return group.DevInit("Blank Checking .....", OpBlankCheck, start) && pass(start, end) &&
           group.DevReset("Blank Checking", std::nullopt);
}

// The unlock routine over the sectors of the whole device, when there is one.
template <typename Group>
int UnlockStep(Group& group, const MemoryStepStyle& style) {
    if (!grouploop::HasEntry(FunUnlock)) return 1;
    if (!group.DevInit("UnLocking .....", OpUnlock, 0)) return 0;
    style.address->SetValue(0);
    return group.SectorLoop("UnLock", SystemRetries(group.SystemCell, UnlockSectors), FunctionIndexTable[FunUnlock],
                            SectorFlagsOf(UnlockSectors), group.AddressCount - 1) &&
           group.DevReset("UnLock", std::nullopt);
}

// Write: the configured protection written over the configuration sectors;
// Remove: the protection removed (pre-unprotect, then unprotect), nothing
// to do without an unprotect routine.
template <typename Group>
int ProtectionStep(Group& group, const MemoryStepStyle& style, Protection step) {
    auto pass = [&group](const char* title, SectorStep sectors, FunctionIndexEntry entry) {
        return group.ConfigSectorLoop(title, SystemRetries(group.SystemCell, sectors), FunctionIndexTable[entry],
                                      SectorFlagsOf(sectors));
    };
    if (step == Protection::Write) {
        if (!grouploop::HasEntry(FunProtect)) {
            PrintMessage(style.missingLevel, "Funtion MemProt not initialed yet or sectorConfig set zero !");
            return 0;
        }
        const char* title = "Writing configured protection option";
        return group.DevInit("Writing configured protection option ...", OpProtect, *group.ProgramStart) &&
               pass(title, ProtectSectors, FunProtect) && group.DevReset(title, std::nullopt);
    }
    if (!grouploop::HasEntry(FunUnprotect)) return 1;
    if (!group.DevInit("UnProtecting .....", OpUnprotect, *group.ProgramStart)) return 0;
    if (grouploop::HasEntry(FunPreUnprotect) && !pass("PreUnProtect", PreUnprotectSectors, FunPreUnprotect)) return 0;
    if (OperationState.NoModuleLeftFlag == 0 && !pass("UnProtect", UnprotectSectors, FunUnprotect)) return 0;
    return group.DevReset("UnProtect", std::nullopt);
}

// Unprotect ("Erase Option" bit 0x2) and unlock first, then the erase
// routine over the sectors of the erase range.
template <typename Group>
int EraseStep(Group& group, const MemoryStepStyle& style) {
    if (!grouploop::HasEntry(FunErase)) {
        PrintMessage(style.missingLevel, "Funtion Erase not initialed yet");
        return 0;
    }
    int ok = 1;
    if ((grouploop::CheckValue(OptionWordErase) & memoption::EraseUnprotect) != 0)
        ok = group.WriteProtection(Protection::Remove);
    if (ok) ok = group.Unlock();
    if (!ok || !grouploop::FlagsClear()) return ok;
    if (!group.DevInit("Erasing .....", OpErase, *group.EraseStart)) return 0;
    if (style.preErase && grouploop::HasEntry(FunDnldPreErase) && !style.preErase()) return 0;
    style.address->SetValue(static_cast<std::uint32_t>(*group.EraseStart));
    return group.SectorLoop("Erase", SystemRetries(group.SystemCell, EraseSectors), FunctionIndexTable[FunErase],
                            SectorFlagsOf(EraseSectors), *group.EraseEnd) &&
           group.DevReset("Erase", std::nullopt);
}

}  // namespace memsteps
