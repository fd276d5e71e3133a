// The part bookkeeping and the test loops of the memory-test groups: which
// parts of the device a range covers, the modules that failed in each, and
// the loops that run the test routine over the parts in blocks.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/CoreServices.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "groups/MemoryTestGroups.h"
#include "groups/MemoryTestSupport.h"
#include "link/LinkBreak.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "runtime/DefinedNames.h"
#include "runtime/DeviceDisplay.h"
#include "runtime/Edition.h"
#include "runtime/GroupFactory.h"
#include "runtime/Interpreter.h"
#include "runtime/MemorySteps.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "runtime/RuntimeTexts.h"
#include "tables/OperationOptions.h"
#include "tables/engsect.h"

using namespace memtest;

namespace {

// SetTestRange fills PartEnds up to this many entries. It also divides by PartCount() and takes
// the entry before it as the last part, so PartCount() has to be at least 1.
constexpr int MaxParts = 16;
// Limit in bytes for one hundredth of the range. TestBlockSize can still go above it when a single
// page is larger.
constexpr std::int64_t MaxTestBlock = 16384;

// Switches the modules off: power switch, then the data lines.
int SwitchModulesOff(std::uint8_t modules) {
    const std::uint8_t off = RestrictToActiveHalf(modules);
    // Each of the two commands gets a time limit of its own. When the power switch fails, the data
    // lines are left as they are and the caller gets 0.
    StartStep(CommandSeconds);
    if (!ModuleSwitch(off, false, SelectEachActiveInHalf)) return 0;
    StartStep(CommandSeconds);
    return ModuleControlDF(off, false, SelectActiveInHalf);
}

}  // namespace

// --- part bookkeeping ----------------------------------------------------------------------------

void TNewMemTestGroup::SetTestRange(std::int64_t first, std::int64_t last) {
    // Addresses are bytes here, and last is the address of the last unit, so the range holds
    // UnitBytes + last - first bytes. An entry of PartEnds is the first address after its part.
    // With first 0, last 99, one-byte units and 8 parts, c is 12 and the ends run 12, 24 and on to
    // 84.
    const int n = PartCount();
    const std::int64_t c = (UnitBytes + last - first) / n;
    std::int64_t end = first;
    for (int i = 0; i < n; ++i) {
        end += c;
        PartEnds[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(end);
    }
    // The division drops a remainder, so the last part is set to the true end and takes it: in the
    // example it runs from 84 to 100, 16 bytes instead of 12.
    PartEnds[static_cast<std::size_t>(n - 1)] = static_cast<std::int32_t>(last + UnitBytes);
    for (int i = n; i < MaxParts; ++i)
        PartEnds[static_cast<std::size_t>(i)] = PartEnds[static_cast<std::size_t>(n - 1)];

    IdRead = 0;
    IdMatchMask = SystemSettings.ActiveModuleMask;
    // The modules active at this moment are the starting set of each part; one that is inactive
    // now joins none. AppliedMask starts equal, so SelectPart resets the modules only once a mask
    // really differs.
    PartMasks.fill(SystemSettings.ActiveModuleMask);
    UsableMask = AppliedMask = SystemSettings.ActiveModuleMask;
    CurrentPart = 0;
    CurrentEnd = PartEnds[0];
    UnstableMask = 0;
    // Failures of an earlier range must not mix with those of the new one. A list may not have
    // been created, hence the null tests.
    for (TValuePairList* list : {LoopFailures.get(), PreviousLoopFailures.get(), UnstableFailures.get()})
        if (list != nullptr) list->Empty();
    for (auto& list : RowFailures)
        if (list) list->Empty();
}

void TPageMemTestGroup::SetTestRange(std::int64_t first, std::int64_t last) {
    TNewMemTestGroup::SetTestRange(first, last);
    // A page never spans two parts: the part ends before the last go down
    // to the page boundary (the last part takes what they give up).
    const std::int64_t page = (HasPage() ? (*TestCells.PageValue & 0xFFFF) : 0) * static_cast<std::int64_t>(UnitBytes);
    if (page <= 0) return;
    const int n = PartCount();
    for (int i = 0; i + 1 < n; ++i) {
        auto& end = PartEnds[static_cast<std::size_t>(i)];
        // Whole pages are counted from first, not from address zero. With first 0, ends 250, 500,
        // 750, 1000 and a page of 128 bytes, the ends become 128, 384, 640, 1000. A part smaller
        // than a page can end up empty; SelectPart steps over it because the address has already
        // reached its end.
        end = static_cast<std::int32_t>(first + (end - first) / page * page);
    }
    // The base class took CurrentEnd from the end before it was rounded.
    CurrentEnd = PartEnds[0];
}

// Finds the part holding the byte address, cuts count so that it stays inside that part, and
// activates the modules still good there. The search goes forward from CurrentPart, so addresses
// must rise from call to call; a loop that starts over sets CurrentPart to 0 first.
int TNewMemTestGroup::SelectPart(std::int64_t address, std::int64_t& count, int) {
    const int n = PartCount();
    int part = std::clamp<int>(CurrentPart, 0, n - 1);
    while (part < n - 1 && address >= PartEnds[static_cast<std::size_t>(part)]) ++part;
    CurrentPart = static_cast<std::int16_t>(part);
    const std::int64_t end = PartEnds[static_cast<std::size_t>(part)];
    // At address 10 with count 5 and a part end of 12, count becomes 2 and the next call starts in
    // the next part.
    if (address + count > end && end > address) count = end - address;
    CurrentEnd = static_cast<std::int32_t>(address + count);
    SetActive(static_cast<std::uint8_t>(PartMasks[static_cast<std::size_t>(part)] & UsableMask));
    if (SystemSettings.ActiveModuleMask == AppliedMask) return 1;
    return ResetModules();
}

// For a step that covers several parts at once: a module takes part if it is still good in at
// least one of them. The count of 0 gives SelectPart nothing to cut, and CurrentEnd is then set to
// the real end, which DropFailedModules uses to see which parts were covered.
int TNewMemTestGroup::SelectParts(std::int64_t address, std::int64_t end, int flag) {
    std::int64_t count = 0;
    SelectPart(address, count, flag);
    CurrentEnd = static_cast<std::int32_t>(end);
    const int n = PartCount();
    std::uint8_t mask = 0;
    for (int i = CurrentPart; i < n; ++i) {
        mask |= PartMasks[static_cast<std::size_t>(i)];
        if (PartEnds[static_cast<std::size_t>(i)] >= CurrentEnd) break;
    }
    SetActive(static_cast<std::uint8_t>(mask & UsableMask));
    if (SystemSettings.ActiveModuleMask == AppliedMask) return 1;
    return ResetModules();
}

int TNewMemTestGroup::ResetModules() {
    const int ok = ParkModules();
    // AppliedMask changes only after success, so after a failed reset it still names the set that
    // was last applied.
    if (ok) AppliedMask = SystemSettings.ActiveModuleMask;
    return ok;
}

// Takes modules without the power-good bit out of UsableMask and out of the active set. Modules
// that are already inactive count as good, so they get no over-current status here. With
// InactiveModuleMask 0xF0 and good 0x0B, ch is 0xFB and module 2 drops out.
int TNewMemTestGroup::CheckModuleOverCurrent() {
    std::array<std::uint8_t, 8> states;
    // A module whose byte could not be read is not taken for over-current.
    states.fill(0xFF);
    const int read = ReadModuleStatus(states);
    std::uint8_t good = 0;
    for (int m = 0; m < ModuleCount; ++m)
        if ((states[static_cast<std::size_t>(m)] & ModuleStatePowerGood) != 0) good |= Bit(m);
    const auto ch = static_cast<std::uint8_t>(SystemSettings.InactiveModuleMask | good);
    UsableMask &= ch;
    SetActive(static_cast<std::uint8_t>(SystemSettings.ActiveModuleMask & ch));
    for (int m = 0; m < ModuleCount; ++m)
        if ((ch & Bit(m)) == 0) SystemSettings.ModuleStatus[m] = ModuleOverCurrent;
    if (ch == 0xFF) return read;
    return read && ResetModules();
}

// A set bit in status means passed. Status 0xFB with inactive modules 0xF0 gives f = 0x04, a
// failure of module 2. The failure is stored in the list that fits the mode, then the module is
// dropped for the current part. The entry is made even when the over-current check failed on the
// link; the drop is not.
int TNewMemTestGroup::RecordFailures(std::uint8_t status, std::int64_t address, int) {
    const int ok = CheckModuleOverCurrent();
    const auto f = static_cast<std::uint8_t>(~(status | SystemSettings.InactiveModuleMask));
    const auto at = static_cast<std::int32_t>(address);
    switch (ModeVariable->Value()) {
        case OpBlankCheck:
        case OpErase:
            LoopFailures->Add(at, f);
            break;
        case OpFunctionTest:
            if (UnstableRun != 0) {
                UnstableFailures->Add(at, f);
            } else {
                // The row comes from a variable the device code can write.
                const std::uint32_t row = TestCells.TestLoop->Value();
                if (row < RowFailures.size()) RowFailures[row]->Add(at, f);
            }
            break;
        default:
            break;
    }
    SetActive(
        static_cast<std::uint8_t>(SystemSettings.ActiveModuleMask & (status | SystemSettings.InactiveModuleMask)));
    return ok && DropFailedModules();
}

// The same as RecordFailures for a caller that has no address to store: the failing modules are
// dropped, but no list gets an entry.
int TNewMemTestGroup::ApplyFailures(std::uint8_t status, int) {
    const int ok = CheckModuleOverCurrent();
    SetActive(
        static_cast<std::uint8_t>(SystemSettings.ActiveModuleMask & (status | SystemSettings.InactiveModuleMask)));
    return ok && DropFailedModules();
}

// Writes the active set back as the mask of the parts just tested, then switches off the modules
// that have no part left. A module that failed in one part stays powered while another part still
// has it.
int TNewMemTestGroup::DropFailedModules() {
    const int n = PartCount();
    const int part = std::clamp<int>(CurrentPart, 0, n - 1);
    PartMasks[static_cast<std::size_t>(part)] = SystemSettings.ActiveModuleMask;
    // Later parts take the new mask only if the tested range reached their end, which happens
    // after SelectParts; SelectPart keeps the range within one part.
    for (int i = part + 1; i < n; ++i)
        if (PartEnds[static_cast<std::size_t>(i)] <= CurrentEnd)
            PartMasks[static_cast<std::size_t>(i)] = SystemSettings.ActiveModuleMask;

    std::uint8_t any = 0;
    for (int i = 0; i < n; ++i) any |= PartMasks[static_cast<std::size_t>(i)];
    // With two parts, masks 0x0B and 0x0F give any = 0x0F and nothing is removed. Once both are
    // 0x0B, a UsableMask of 0x0F gives removed = 0x04.
    const auto removed = static_cast<std::uint8_t>(UsableMask & ~any);
    if (removed != 0) {
        for (int m = 0; m < ModuleCount; ++m) {
            if ((removed & Bit(m)) == 0) continue;
            // Over-current is the more exact reason and is not overwritten by the general failure.
            if (SystemSettings.ModuleStatus[m] != ModuleOverCurrent) SystemSettings.ModuleStatus[m] = ModuleFailed;
        }
        UsableMask &= static_cast<std::uint8_t>(~removed);
        if (!SwitchModulesOff(removed)) {
            UpdateModuleFlags();
            return 0;
        }
    }
    UpdateModuleFlags();
    return ResetModules();
}

// Finds modules whose failures differ between two runs and drops them as unstable. Bits 0x04 in x
// and 0x06 in y at one address give 0x02: module 1 failed in only one run. The walk follows the
// addresses of x, so an entry held by y alone shows up when the lists are passed the other way
// round.
int TNewMemTestGroup::CompareFailureLists(const TValuePairList& x, const TValuePairList& y) {
    std::uint8_t d = 0;
    for (int i = 0; i < x.Count && i < TValuePairList::Capacity; ++i) {
        const std::int32_t a = x.Addresses[static_cast<std::size_t>(i)];
        d |= static_cast<std::uint8_t>(x.BitsAt(a) ^ y.BitsAt(a));
    }
    // A module that was already dropped could not take part in both runs, so its differences do
    // not count.
    d &= UsableMask;
    if (d == 0) return 1;
    for (int m = 0; m < ModuleCount; ++m)
        if ((d & Bit(m)) != 0 && SystemSettings.ModuleStatus[m] != ModuleOverCurrent)
            SystemSettings.ModuleStatus[m] = ModuleFailed;
    UnstableMask |= d;
    UsableMask &= static_cast<std::uint8_t>(~d);
    SetActive(UsableMask);
    // Differences only drop modules; a link that fails while they are
    // switched off fails the step.
    return SwitchModulesOff(d) && ResetModules();
}

// --- the test loops ------------------------------------------------------------------------------

std::int64_t TNewMemTestGroup::TestBlockSize(std::int64_t first, std::int64_t last) const {
    // first and last are units here, while the result is in bytes. A range of 100000 one-byte
    // units gives 1000, which a page of 128 cuts to 896, seven whole pages.
    const std::int64_t unit = std::max<std::int16_t>(UnitBytes, 1);
    const std::int64_t total = (last - first + 1) * unit;
    std::int64_t block = total / 100;
    // Whole units, also at the limit: a block never ends inside a cell.
    if (block > MaxTestBlock) block = MaxTestBlock;
    block -= block % unit;
    if (block < unit) block = unit;
    if (HasPage()) {
        const std::int64_t page = (*TestCells.PageValue & 0xFFFF) * unit;
        if (page > 0) {
            block -= block % page;
            if (block < page) block = page;
        }
    }
    return block;
}

// Sends address and unit count for each block and reads one status byte. After a failure the
// programmer also returns how many units it had left, and the loop goes on just behind the failing
// unit. first and last are units, x and rest are bytes. A user break still returns 1, so the
// caller has to look at the flags.
int TNewMemTestGroup::TestLoop(const char* title, std::int32_t first, std::int32_t last) {
    const std::int64_t unit = UnitBytes;
    const std::int64_t total = (static_cast<std::int64_t>(last) - first + 1) * unit;
    const std::int64_t block = TestBlockSize(first, last);
    std::int64_t x = static_cast<std::int64_t>(first) * unit;
    int ok = 1;
    {
        ProgressFrame frame(title != nullptr ? title : "", PinCount, total, block);
        TestCells.Address->SetValue(static_cast<std::uint32_t>(first));
        CurrentPart = 0;
        std::int64_t rest = total;
        // Keeps the progress display, the rest, x and the address cell in step; the next block is
        // sent from that cell.
        auto advance = [&](std::int64_t bytes) {
            frame.Advance(bytes);
            rest -= bytes;
            x += bytes;
            TestCells.Address->SetValue(static_cast<std::uint32_t>(x / unit));
        };
        while (rest > 0 && ok && FlagsClear()) {
            std::int64_t n = std::min(block, rest);
            if (!SelectPart(x, n, PartFlagClear)) {
                ok = 0;
                break;
            }
            // No module is good in this part, so there is nothing to send, but a later part may
            // still have modules to test.
            if (SystemSettings.ActiveModuleMask == 0) {
                advance(n);
                continue;
            }
            StartStep(BlockSeconds);
            // Fits 16 bits: a block is at most MaxTestBlock bytes or one page, and the page size
            // is masked to 16 bits.
            const auto units = static_cast<std::uint16_t>(n / unit);
            frame.Poll();
            std::uint8_t count[2];
            platform::PutLe16(count, units);
            std::uint8_t status = 0;
            if (!Link().BlockWrite(TestCells.Address->Bytes.data(), 3) || !Link().BlockWrite(count, 2) ||
                !Link().ReadByte(&status)) {
                ok = 0;
                break;
            }
            status |= SystemSettings.InactiveModuleMask;
            if (status == 0xFF) {
                advance(n);
                continue;
            }
            std::uint8_t left[2] = {0, 0};
            if (!Link().BlockRead(left, 2)) {
                ok = 0;
                break;
            }
            const std::uint16_t k = platform::GetLe16(left);
            // k must stay below units. Otherwise the failing address would lie before the block
            // and the advance would be zero or negative, so the loop would not move on.
            if (k >= units) {
                // The programmer names a unit outside the block it was sent:
                // the failure is recorded at the block's first unit and the
                // loop ends, it is not resumed at a guessed place.
                for (int m = 0; m < ModuleCount; ++m)
                    if ((status & Bit(m)) == 0)
                        PrintMessage(MsgError, "%s error on Module %x Device Address %sh",
                                     title != nullptr ? title : "", static_cast<unsigned>(m), Hex(x / unit).c_str());
                RecordFailures(status, x / unit, PartFlagClear);
                ok = 0;
                break;
            }
            // The failing unit is the one before the k left over. For x 0x1000, n 256, k 55 and
            // one-byte units it is 0x10C8, and the loop resumes at 0x10C9. With k at units - 1 the
            // first unit failed and the loop still moves one unit on.
            if (!RecordFailures(status, (x + n - (k + 1) * unit) / unit, PartFlagClear)) {
                ok = 0;
                break;
            }
            advance(n - k * unit);
        }
        // After a user break ok is still 1, so the transfer is closed then too. After a link
        // failure nothing more is sent.
        if (ok) ok = Link().SendCommand(CmdEndTransfer);
    }
    if (OperationState.UserAbortFlag != 0) LogBreak("User Break On Buffer Address ", x);
    return ok;
}

// Starts FunTest anew for each page, unlike the block loop, which makes no RunEntry call. No rest
// count comes back, so a failure is recorded at the first address of the page.
int TPageMemTestGroup::TestLoop(const char* title, std::int32_t first, std::int32_t last) {
    const std::int64_t p = HasPage() ? (*TestCells.PageValue & 0xFFFF) : 0;
    if (p <= 0) {
        // Without a page size there is no page to test, and nothing passes untested.
        PrintMessage(MsgError, "%s error : page size set zero !", title != nullptr ? title : "");
        return 0;
    }
    const std::int64_t unit = UnitBytes;
    const std::int64_t pageBytes = p * unit;
    std::int64_t pages = (static_cast<std::int64_t>(last) - first + 1) / p;
    std::int64_t x = static_cast<std::int64_t>(first) * unit;
    int ok = 1;
    {
        ProgressFrame frame(title != nullptr ? title : "", PinCount, pages, 1);
        TestCells.Address->SetValue(static_cast<std::uint32_t>(first));
        CurrentPart = 0;
        while (pages > 0 && ok && FlagsClear()) {
            // The count sent below is p even if SelectPart cuts n. The two agree because
            // SetTestRange puts the inner part ends on whole pages counted from first.
            std::int64_t n = pageBytes;
            if (!SelectPart(x, n, PartFlagClear)) {
                ok = 0;
                break;
            }
            if (SystemSettings.ActiveModuleMask != 0) {
                StartStep(BlockSeconds);
                frame.Poll();
                std::uint8_t count[2];
                platform::PutLe16(count, static_cast<std::uint16_t>(p));
                std::uint8_t status = 0;
                if (!RunEntry(FunTest) || !Link().BlockWrite(TestCells.Address->Bytes.data(), 3) ||
                    !Link().BlockWrite(count, 2) || !Link().ReadByte(&status)) {
                    ok = 0;
                    break;
                }
                if (static_cast<std::uint8_t>(status | SystemSettings.InactiveModuleMask) != 0xFF &&
                    !RecordFailures(status, TestCells.Address->Value(), PartFlagClear)) {
                    ok = 0;
                    break;
                }
            }
            frame.Advance(1);
            x += pageBytes;
            TestCells.Address->SetValue(static_cast<std::uint32_t>(TestCells.Address->Value() + p));
            --pages;
        }
        if (ok) ok = Link().SendCommand(CmdEndTransfer);
    }
    if (OperationState.UserAbortFlag != 0) LogBreak("User Break On Buffer Address ", x);
    return ok;
}
