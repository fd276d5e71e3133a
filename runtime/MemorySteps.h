#pragma once
// The steps of the memory operations, written once for the memory group, the
// family groups that replace one loop of it and the memory-test groups: the
// steps of Program chosen by the "Program Option" word, the verify passes at
// each verify level, and the read, blank-check, erase, protection and unlock
// steps. Each group keeps its own loops, cells and message levels and hands
// them in; the order of the steps and their texts live here.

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
    // "Erase Option" bit 0x4; set, it runs instead whenever the first blank
    // check of the operation ran, with or without that erase (the program
    // and compare operation).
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

// --- read, blank check, erase, protection and unlock ---------------------------------------

// What the memory group and the memory-test groups do differently in the
// shared steps below.
struct MemoryStepStyle {
    // The level of the "Funtion ... not initialed yet" lines.
    MessageLevel missingLevel = MsgError;
    // The group's address cell (_BUF_Address).
    RuntimeVariable* address = nullptr;
    // The pass that runs after the erase step's DevInit when the device has
    // _FUN_DNLDPREERASE; not set: no such pass.
    std::function<int()> preErase;
};

// Word k of _BUF_System as a retry count (at least 1; 1 without the cell).
int SystemRetries(const TMemoryFields& fields, int word);
// Bit of check values 3 to 6 of the operation options: the retry, range,
// first-only and restart flags of a sector loop.
struct SectorFlags {
    int retry;
    int range;
    int firstOnly;
    int restart;
};
SectorFlags SectorFlagsOf(std::uint32_t bit);

// Whether the read runs its configuration pass: the routine is there, the
// device has a configuration and configuration sectors.
bool ReadsConfiguration(const TMemoryFields& fields);

// The steps of Read: the configuration read when there is one, then the read.
template <typename Group, typename Steps>
void AddReadSteps(Group& group, Steps& steps) {
    if (ReadsConfiguration(group)) {
        steps([&] {
            return group.DevInit("Reading Configuration .....", 10, *group.ProgramStart) && group.ReadConfig() &&
                   group.DevReset("Reading Configuration", std::nullopt);
        });
    }
    steps([&] {
        return group.DevInit("Reading .....", 1, *group.ProgramStart) && group.ReadLoop() &&
               group.DevReset("Reading", std::nullopt);
    });
}

// The blank check of start .. end with the group's loop between DevInit and
// DevReset; it needs _FUN_DNLDBLKCHK.
template <typename Group, typename Loop>
int BlankCheckRange(Group& group, const MemoryStepStyle& style, std::int32_t start, Loop loop) {
    if (!grouploop::HasEntry(FunDnldBlkChk)) {
        PrintMessage(style.missingLevel, "Funtion DnLdBlankCheck not initialed yet !");
        return 0;
    }
    return group.DevInit("Blank Checking .....", 0, start) && loop() && group.DevReset("Blank Checking", std::nullopt);
}

// The erase step: unprotect ("Erase Option" bit 0x2) and unlock first, then
// the erase routine over the sectors of the erase range.
template <typename Group>
int EraseDevice(Group& group, const MemoryStepStyle& style) {
    if (!grouploop::HasEntry(FunErase)) {
        PrintMessage(style.missingLevel, "Funtion Erase not initialed yet");
        return 0;
    }
    int ok = 1;
    if ((grouploop::CheckValue(OptionWordErase) & memoption::EraseUnprotect) != 0) ok = group.WriteProtection(0);
    if (ok) ok = group.Unlock();
    if (!ok || !grouploop::FlagsClear()) return ok;
    if (!group.DevInit("Erasing .....", 7, *group.EraseStart)) return 0;
    if (style.preErase && grouploop::HasEntry(FunDnldPreErase) && !style.preErase()) return 0;
    style.address->SetValue(static_cast<std::uint32_t>(*group.EraseStart));
    const SectorFlags f = SectorFlagsOf(0x2);
    return group.SectorLoop("Erase", SystemRetries(group, 0), FunctionIndexTable[FunErase], f.retry, f.range,
                            f.firstOnly, f.restart, *group.EraseEnd) &&
           group.DevReset("Erase", std::nullopt);
}

// One configuration-sector pass of a protection step.
template <typename Group>
int ConfigSectorPass(Group& group, const char* title, int word, FunctionIndexEntry routine, std::uint32_t bit) {
    const SectorFlags f = SectorFlagsOf(bit);
    return group.ConfigSectorLoop(title, SystemRetries(group, word), FunctionIndexTable[routine], f.retry, f.range,
                                  f.firstOnly, f.restart);
}

// write 1: the configured protection written over the configuration
// sectors; write 0: the protection removed (pre-unprotect, then unprotect),
// nothing to do without an unprotect routine.
template <typename Group>
int WriteProtection(Group& group, const MemoryStepStyle& style, int write) {
    if (write != 0) {
        if (!grouploop::HasEntry(FunProtect)) {
            PrintMessage(style.missingLevel, "Funtion MemProt not initialed yet or sectorConfig set zero !");
            return 0;
        }
        const char* title = "Writing configured protection option";
        return group.DevInit("Writing configured protection option ...", 8, *group.ProgramStart) &&
               ConfigSectorPass(group, title, 1, FunProtect, 0x4) && group.DevReset(title, std::nullopt);
    }
    if (!grouploop::HasEntry(FunUnprotect)) return 1;
    if (!group.DevInit("UnProtecting .....", 11, *group.ProgramStart)) return 0;
    if (grouploop::HasEntry(FunPreUnprotect) && !ConfigSectorPass(group, "PreUnProtect", 2, FunPreUnprotect, 0x8))
        return 0;
    if (OperationState.NoModuleLeftFlag == 0 && !ConfigSectorPass(group, "UnProtect", 3, FunUnprotect, 0x10)) return 0;
    return group.DevReset("UnProtect", std::nullopt);
}

// The unlock routine over the sectors of the whole device, when there is one.
template <typename Group>
int Unlock(Group& group, const MemoryStepStyle& style) {
    if (!grouploop::HasEntry(FunUnlock)) return 1;
    if (!group.DevInit("UnLocking .....", 14, 0)) return 0;
    style.address->SetValue(0);
    const SectorFlags f = SectorFlagsOf(0x20);
    return group.SectorLoop("UnLock", SystemRetries(group, 4), FunctionIndexTable[FunUnlock], f.retry, f.range,
                            f.firstOnly, f.restart, group.AddressCount - 1) &&
           group.DevReset("UnLock", std::nullopt);
}

// The steps of Erase: the erase, then the blank check of the erase range on
// the "Erase Option" bit 0x4.
template <typename Group, typename Steps>
void AddEraseSteps(Group& group, Steps& steps) {
    const bool blankCheck = (grouploop::CheckValue(OptionWordErase) & memoption::EraseBlankCheck) != 0;
    steps([&] { return group.EraseDevice(); });
    if (blankCheck) steps([&] { return group.BlankCheckRange(*group.EraseStart, *group.EraseEnd); });
}

}  // namespace memsteps
