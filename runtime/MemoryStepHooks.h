#pragma once
// The fields and the erase, protection, unlock and blank-check steps the
// memory groups and the memory-test groups share. The test groups do not
// derive from the memory group, so both mix this in: each hands over its own
// sector loops, blank-check pass, address cell and message level, and a
// family group may still replace a single step.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/CoreServices.h"
#include "runtime/SectorLoops.h"

struct RuntimeVariable;
class TProgramableDevGroup;

// The ranges, sectors and identification cells of the memory groups and
// the memory-test groups.
struct TMemoryFields {
    std::int32_t NormalSectorSize = 0;
    std::int32_t ConfigSectorSize = 0;
    // Expanded layouts: {N, 0, e1, ..., eN, 0}; empty when the device has
    // fixed sectors of the size above.
    std::vector<std::int32_t> NormalLayout;
    std::vector<std::int32_t> ConfigLayout;
    std::int32_t* ProgramStart = nullptr;
    std::int32_t* ProgramEnd = nullptr;
    std::int32_t* EraseStart = nullptr;
    std::int32_t* EraseEnd = nullptr;
    std::int32_t* BufferSizeOption = nullptr;
    RuntimeVariable* ManCodeCell = nullptr;
    RuntimeVariable* DevCodeCell = nullptr;
    RuntimeVariable* ExtCodeCell = nullptr;
    RuntimeVariable* ManDevCell = nullptr;
    RuntimeVariable* DevDevCell = nullptr;
    RuntimeVariable* ExtDevCell = nullptr;
    RuntimeVariable* SystemCell = nullptr;
};

// What a protection step does: write the configured protection, or
// remove it.
enum class Protection { Remove, Write };

namespace memsteps {

// What the memory group and the memory-test groups do differently in the
// shared steps.
struct MemoryStepStyle {
    // The level of the "Funtion ... not initialed yet" lines.
    MessageLevel missingLevel = MsgError;
    // The group's address cell (_BUF_Address).
    RuntimeVariable* address = nullptr;
    // The pass that runs after the erase step's DevInit when the device has
    // _FUN_DNLDPREERASE; not set: no such pass.
    std::function<int()> preErase;
};

}  // namespace memsteps

class TMemoryStepHooks : public TMemoryFields {
public:
    // group: the group this is mixed into, whose DevInit and DevReset
    // announce and close each step.
    explicit TMemoryStepHooks(TProgramableDevGroup& group) : group_(group) {}
    virtual ~TMemoryStepHooks() = default;
    TMemoryStepHooks(const TMemoryStepHooks&) = delete;
    TMemoryStepHooks& operator=(const TMemoryStepHooks&) = delete;

    // The unlock routine over the sectors of the whole device, when there is one.
    virtual int Unlock();
    // The blank check of start .. end with the group's pass between DevInit
    // and DevReset; it needs _FUN_DNLDBLKCHK.
    virtual int BlankCheckRange(std::int32_t start, std::int32_t end);
    // Unprotect ("Erase Option" bit 0x2) and unlock first, then the erase
    // routine over the sectors of the erase range.
    virtual int EraseDevice();
    // Write: the configured protection written over the configuration
    // sectors; Remove: the protection removed (pre-unprotect, then
    // unprotect), nothing to do without an unprotect routine.
    virtual int WriteProtection(Protection step);

    // The group's sector loops the steps run their routines through.
    virtual int SectorLoop(const char* title, int retries, std::int16_t routine, grouploop::SectorFlags flags,
                           std::int32_t end) = 0;
    virtual int ConfigSectorLoop(const char* title, int retries, std::int16_t routine,
                                 grouploop::SectorFlags flags) = 0;

protected:
    // The group's level, address cell and pre-erase pass.
    virtual memsteps::MemoryStepStyle StepStyle() = 0;
    // The group's blank-check pass over start .. end.
    virtual int BlankCheckRun(std::int32_t start, std::int32_t end) = 0;

private:
    // One configuration-sector pass of a protection step: the retries of
    // word k of _BUF_System and the sector-loop flags of bit.
    int ConfigSectorPass(const char* title, int word, std::int16_t routine, std::uint32_t bit);

    TProgramableDevGroup& group_;
};
