/*
 * Turns the option words into the ordered steps of a programming run, and settles small decisions
 * for the other memory operations, such as retry counts, sector flags and whether the chip's ID is
 * read. AddProgramSteps only picks and orders; the work is done by the group's own methods and the
 * callables in the plan. Steps report 0 for failure, and their && chains stop at the first one
 * that fails. VerifyAtEachLevel and StartIdCheck also write shared state in OperationState: the
 * supply value and two flags.
 */
#include "runtime/MemorySteps.h"

#include <algorithm>

#include "platform/ByteOrder.h"

using namespace grouploop;
using namespace memoption;

namespace memsteps {

// --- Program -------------------------------------------------------------------------------

bool ProgramBlankCheckWanted() {
    // The erase option's blank-check bit counts only when this run also erases first. With erase
    // bit 0x4 set but neither auto erase nor program bit 0x2, the result is false.
    const std::uint32_t program = CheckValue(OptionWordProgram);
    const std::uint32_t erase = CheckValue(OptionWordErase);
    return (program & ProgramBlankCheck) != 0 || ((erase & EraseBlankCheck) != 0 && (program & ProgramAutoErase) != 0);
}

namespace {

// A pass over the configuration sectors with the routine of entry, between
// DevInit and DevReset.
int ConfigurationPass(TMemGroup& group, const char* announced, const char* title, OperationCode operationCode,
                      FunctionIndexEntry entry) {
    // Passes no retries and default sector flags, unlike the protection and erase steps, which
    // look theirs up. DevReset is reached only when the loop succeeded.
    return group.DevInit(announced, operationCode, *group.ProgramStart) &&
           group.ConfigSectorLoop(title, 0, FunctionIndexTable[entry], grouploop::SectorFlags{}) &&
           group.DevReset(title, std::nullopt);
}

}  // namespace

void AddProgramSteps(TMemGroup& group, StepSequence& steps, const ProgramStepPlan& plan) {
    const std::uint32_t program = CheckValue(OptionWordProgram);
    const std::uint32_t erase = CheckValue(OptionWordErase);
    const bool blankCheck = ProgramBlankCheckWanted();
    auto blankCheckRange = [&] { return group.BlankCheckRange(*group.ProgramStart, *group.ProgramEnd); };

    if (program & ProgramAutoErase) steps([&] { return group.EraseDevice(); });
    if (blankCheck) steps(blankCheckRange);
    // A device without the routine skips this step silently; it does not fail the run.
    if (plan.configurationPasses && (program & ProgramBlankCheckConfig) && HasEntry(FunBlkChkCfg)) {
        steps([&] {
            return ConfigurationPass(group, "Blank Checking Configuration .....", "Blank Checking Configuration",
                                     OpBlankCheckConfig, FunBlkChkCfg);
        });
    }
    // The second pass hangs on the same bit, so it cannot be added without the program step before
    // it.
    if (program & ProgramProgram) {
        steps(plan.program);
        if (plan.programAndVerify) steps(plan.programAndVerify);
    }
    if (program & ProgramVerify) steps([&] { return group.VerifyDevice(); });
    if (program & ProgramProtect) steps([&] { return group.WriteProtection(Protection::Write); });
    if (plan.configurationPasses && (program & ProgramVerifyConfig) && HasEntry(FunVerifyCfg)) {
        steps([&] {
            return ConfigurationPass(group, "Verifying Configuration .....", "Verifying Configuration", OpVerifyConfig,
                                     FunVerifyCfg);
        });
    }
    // Must stay behind the verify steps, which need the programmed data still in the chip.
    if (program & ProgramEraseAfter) steps([&] { return group.EraseDevice(); });
    // The two rules differ when erase bit 0x4 is set without auto erase or program bit 0x2: the
    // default adds a closing check, closingBlankCheckAsFirst does not.
    const bool closingBlankCheck =
        (program & ProgramEraseAfter) != 0 &&
        (plan.closingBlankCheckAsFirst ? blankCheck
                                       : (program & ProgramBlankCheck) != 0 || (erase & EraseBlankCheck) != 0);
    if (closingBlankCheck) steps(blankCheckRange);
}

// --- verify --------------------------------------------------------------------------------

int VerifyAtEachLevel(TMemGroup& group, VerifyCaption caption, const std::function<int(const char* text)>& pass) {
    // Without a supply value there is nothing to vary, so the verify fails. Zero levels skip the
    // loop and return 1. A raised flag ends the loop without clearing ok, so callers must look at
    // the flags as well as the result.
    std::int32_t* vcc = OperationState.VccValue;
    if (vcc == nullptr) return 0;
    const std::int32_t kept = *vcc;
    const int levels = group.SetVerifyLevels();
    int ok = 1;
    for (int i = 0; i < levels && ok && FlagsClear(); ++i) {
        const std::int32_t level = group.VerifyLevels[static_cast<std::size_t>(i)];
        // Levels are in 1/100 V: 475 gives 4.75V and 1250 gives 12.5V in either style, while 500
        // gives 5.00V fixed or 5V trimmed.
        const double volts = level / 100.0;
        char text[ShortTextSize];
        // Three significant digits, kept (4.75V, 5.00V, 12.0V) or trimmed
        // (4.75V, 5V, 12.5V).
        if (caption.digits == LevelDigits::Trimmed)
            FormatShortText(text, "%s%.3gV", caption.words, volts);
        else if (volts < 10.0)
            FormatShortText(text, "%s%.2fV", caption.words, volts);
        else if (volts < 100.0)
            FormatShortText(text, "%s%.1fV", caption.words, volts);
        else
            FormatShortText(text, "%s%.0fV", caption.words, volts);
        *vcc = level;
        ok = group.DevInit(text, OpVerify, *group.ProgramStart) && pass(text) && group.DevReset(text, std::nullopt);
    }
    *vcc = kept;
    return ok;
}

// --- read, blank check, erase, protection and unlock ---------------------------------------

int SystemRetries(const RuntimeVariable* systemCell, SectorStep step) {
    if (systemCell == nullptr) return 1;
    // Each word is two bytes, low byte first: UnprotectSectors has word 3, so bytes 6 and 7 are
    // read, and 03 00 there means 3 retries.
    const int retries = platform::GetLe16(systemCell->Bytes.data() + 2 * step.retriesWord);
    // A device that asks for no attempt at all still gets one.
    return std::max(retries, 1);
}

grouploop::SectorFlags SectorFlagsOf(SectorStep step) {
    // One bit is tested in four option words; for EraseSectors it is 0x02 in each. The order of
    // the braces must match the members of SectorFlags.
    auto flag = [step](int valueIndex) { return (CheckValue(valueIndex) & step.flagBit) != 0; };
    return {flag(OptionWordSectorRetry), flag(OptionWordSectorRange), flag(OptionWordSectorFirstOnly),
            flag(OptionWordSectorRestart)};
}

bool StartIdCheck(const IdentificationCells& cells, const DeviceSelectionRecord& record, bool erasing) {
    // Done before any early return, so both flags are cleared even when no ID will be read.
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    if (cells.manCode == nullptr || cells.devCode == nullptr || cells.extCode == nullptr || cells.manDev == nullptr ||
        cells.devDev == nullptr || cells.extDev == nullptr)
        return false;  // not a group that binds the identification cells
    // The expected codes are stored and the read-back cells zeroed before the options are
    // consulted, so a skipped check leaves no codes from an earlier chip.
    cells.manCode->SetValue(record.ManufacturerCode);
    cells.devCode->SetValue(record.DeviceIdCode);
    for (RuntimeVariable* cell : {cells.extCode, cells.manDev, cells.devDev, cells.extDev}) cell->Bytes.fill(0);
    if ((CheckValue(OptionWordGeneral) & GeneralDeviceIdCheck) == 0) return false;
    return !erasing || (CheckValue(OptionWordErase) & EraseDeviceIdCheck) != 0;
}

bool ReadsConfiguration(std::int32_t configSectorSize) {
    return HasEntry(FunReadCfg) && SystemSettings.ConfigurationCode != 0 && configSectorSize > 0;
}

}  // namespace memsteps
