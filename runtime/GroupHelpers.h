#pragma once
// Small helpers every operation group uses: the operation flags, the option
// words, the programmer steps, the routines of the function index, the texts
// of the message log and the progress frame of a loop.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "foundation/CoreServices.h"
#include "runtime/DefinedNames.h"
#include "tables/OptionBlock.h"

class CDrvBase;
struct RuntimeVariable;
struct TCheckList;

namespace grouploop {

// Neither the no-module-left flag nor the operator's break is set.
bool FlagsClear();
// The operation options of the current device (null without a device).
TOptionBlock* Options();
// Check word k of the operation options (0 without options or outside them).
std::uint32_t CheckValue(int word);
// Restarts the link time-out with the step's limit and clears the link error.
void StartStep(std::int16_t seconds);
CDrvBase& Link();
// The closing command of a block transfer, as its own programmer step.
int EndTransfer(std::int16_t seconds);

std::uint8_t Bit(int module);
// Makes mask the active modules and the rest inactive.
void SetActive(std::uint8_t mask);

// Lower-case hexadecimal, and a module number as one hexadecimal digit.
std::string Hex(std::int64_t value);
std::string ModuleDigit(int module);
// "User Break Address 1a0h" and its kin, at level 1.
void LogBreak(const char* label, std::int64_t where);
// A loop step that failed in the link or in its routine, not in a module:
// "<title> error on <place> <value>h" at level 5, where place is "Page" or
// "Device Address". Nothing else names where the loop stopped. After the
// operator's break the loop's break line says where it stopped, and the
// step did not fail.
void LogStepFailure(const char* title, const char* place, std::int64_t value);

// A routine of the function index that the device's code binds and fills.
bool HasEntry(FunctionIndexEntry entry);
int RunEntry(FunctionIndexEntry entry);
// A defined name the device's code binds; a missing one is reported.
bool CellBound(const RuntimeVariable* cell, const char* name);

// A defined name's cell, as a group checks it before an operation.
struct NamedCell {
    const RuntimeVariable* cell;
    const char* name;
};
// Whether every cell is bound, and _VAR_VCC with them; the first that is
// not is reported.
bool NamedCellsBound(std::initializer_list<NamedCell> cells);

// The check-mask list of the device's configuration entry (null without one),
// and the number of its words the option block can hold.
const TCheckList* ConfigCheckMasks();
int CheckListCount(const TCheckList& list);

// The module control codes that show each module's result, cut to the
// working half: 0xC9 for idle and passed, 0xC8 for failed, 0xC0 for skipped
// and unused modules.
int SendResultCodes();
// The system message the device's code left for the operator, if any, at
// the level the ending operation gives it.
void LogPendingMessage(MessageLevel level);

// The progress dialog of one loop: opened with the loop, moved by the bytes
// done, polled once per block for the operator's break, closed on every way
// out of the loop.
class ProgressFrame {
public:
    ProgressFrame(const char* title, int pinCount, std::int64_t total, std::int64_t step);
    ProgressFrame(const ProgressFrame&) = delete;
    ProgressFrame& operator=(const ProgressFrame&) = delete;
    void Advance(std::int64_t bytes);
    void MoveTo(std::int64_t position);
    // One message of the dialog; a break request stops the loop before its
    // next block.
    void Poll();

private:
    ProgressDialogScope scope_;
};

// The steps of an operation: each runs only while no flag stopped the
// operation, a skipped step counts as passed, a failed one skips the rest.
class StepSequence {
public:
    template <typename Step>
    StepSequence& operator()(Step step) {
        if (ok_ && FlagsClear()) ok_ = step() ? 1 : 0;
        return *this;
    }
    int Result() const { return ok_; }

private:
    int ok_ = 1;
};

}  // namespace grouploop
