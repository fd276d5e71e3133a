#include "groups/EfpGroup.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "groups/PageGroups.h"
#include "link/CDrvBase.h"
#include "link/ProgrammerCommands.h"
#include "runtime/GroupDialogs.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "tables/OperationOptions.h"
#include "tables/engsect.h"

using namespace grouploop;
using namespace memoption;

namespace {

// Seconds the link gives one streamed block of a sector.
constexpr std::int16_t SectorBlockSeconds = 60;

}  // namespace

TEfpCells EfpCells = {SpareVariable(), SpareVariable()};

void ResetEfpCells() {
    EfpCells = {SpareVariable(), SpareVariable()};
}

// --- construction ------------------------------------------------------------------------------

TEFPMemGroup::TEFPMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TMemGroup(record, std::move(familyFile)) {
    if (Loaded() && FamilyInRange(DeviceRecord->FamilyCode, 3002, 3002)) BindEfpNames();
}

TEFPMemGroup::~TEFPMemGroup() {
    if (GroupKernel && GroupKernel->IsCurrent()) ResetEfpCells();
}

void TEFPMemGroup::Release() {
    if (GroupKernel && GroupKernel->IsCurrent()) ResetEfpCells();
    TMemGroup::Release();
}

void TEFPMemGroup::BindEfpNames() {
    MemoryNameBinding binding;
    binding.dnldProgVer = false;
    binding.reportMissingVpp = true;
    binding.afterIdNumber = [](const TDNCol* names) {
        EfpCells.Mode = BindBufferName(names, "_BUF_EFPMode");
        EfpCells.ExitAddress = BindBufferName(names, "_BUF_ExitAddress");
    };
    BindMemoryGroupNames(*this, binding);
}

// --- sectors -----------------------------------------------------------------------------------

bool TEFPMemGroup::HasLayout() const {
    // {N, L1, ..., LN+1, 0}: boundaries at indexes 1 to N + 1.
    return !NormalLayout.empty() && NormalLayout[0] >= 1 &&
           static_cast<std::size_t>(NormalLayout[0]) + 2 <= NormalLayout.size();
}

int TEFPMemGroup::BoundaryAt(std::int64_t byteAddress) const {
    if (!HasLayout()) return 0;
    int found = 0;
    for (int i = 1; i <= NormalLayout[0] + 1; ++i)
        if (NormalLayout[static_cast<std::size_t>(i)] == byteAddress) found = i;
    return found;
}

bool TEFPMemGroup::SectorAligned(std::int64_t start, std::int64_t end) const {
    if (start < 0 || end < start) return false;
    const std::int64_t unit = std::max<std::int64_t>(UnitBytes, 1);
    if (HasLayout()) return BoundaryAt(start * unit) > 0 && BoundaryAt((end + 1) * unit) > 0;
    // A layout key whose layout is missing has been reported at
    // construction; such a device, like one without a sector size, has no
    // sectors to align to.
    if (NormalSectorSize < 1 || NormalSectorSize >= FirstSectorLayoutKey) return true;
    return start % NormalSectorSize == 0 && (end + 1) % NormalSectorSize == 0;
}

std::int64_t TEFPMemGroup::SectorBytes(int& sector, std::int64_t address, std::int64_t end) const {
    const std::int64_t unit = std::max<std::int64_t>(UnitBytes, 1);
    const std::int64_t first = address * unit;
    const std::int64_t endByte = (end + 1) * unit;
    std::int64_t next = endByte;
    if (HasLayout()) {
        const int count = NormalLayout[0];
        // The device's last sector ends with the range; past the layout the
        // rest of the range is one sector, so the walk never leaves it.
        if (sector >= 1 && sector < count) next = NormalLayout[static_cast<std::size_t>(sector) + 1];
        ++sector;
    } else {
        next = first + static_cast<std::int64_t>(NormalSectorSize) * unit;
    }
    next = std::min(next, endByte);
    // Whole device addresses only, so the buffer and the device address stay in step.
    return (next / unit - address) * unit;
}

int TEFPMemGroup::ProgramSectors(const char* title, std::int16_t routine, int) {
    const char* name = title != nullptr ? title : "";
    const std::int64_t start = *ProgramStart;
    const std::int64_t end = *ProgramEnd;
    SetDeviceAddress(start);
    EfpCells.ExitAddress->SetValue(static_cast<std::uint32_t>(start));
    if (NormalSectorSize < 1) {
        // A device without sectors has nothing to program sector by sector:
        // said once, and the step passes untouched.
        PrintMessage(MsgError, "sectorNormal set zero !");
        return 1;
    }
    if (NormalSectorSize >= FirstSectorLayoutKey && !HasLayout()) {
        // A layout key whose layout is missing (reported at construction)
        // leaves the sectors unknown; programming blind must not pass.
        PrintMessage(MsgError, "sectorNormal set zero !");
        return 0;
    }
    if (!SectorAligned(start, end)) {
        // A range from a project need not lie on sectors; a sector cut
        // short or widened would program cells outside the range.
        PrintMessage(MsgError, "%s error : address range %sh - %sh not on sector boundaries !", name,
                     Hex(start).c_str(), Hex(end).c_str());
        return 0;
    }

    const std::int64_t unit = std::max<std::int64_t>(UnitBytes, 1);
    const BlockSize size = GetBlockSize(start, end, static_cast<int>(unit));
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size.block + unit), BlankValue);
    const TBuffer* buffer = OperationState.MainBuffer.get();
    int sector = HasLayout() ? std::max(BoundaryAt(start * unit), 1) : 0;
    if (HasLayout() && sector > NormalLayout[0]) sector = NormalLayout[0];

    std::int64_t address = start;
    std::int64_t sectorByte = start * unit;
    std::int64_t left = size.total;
    int ok = 1;

    // One routine run with the step code; the status byte it leaves is
    // checked after the first and the last run of a sector.
    auto run = [&](std::uint32_t mode, bool checkStatus) {
        EfpCells.Mode->SetValue(mode);
        if (!RunFunction(routine)) {
            LogStepFailure(name, "Device Address", address);
            return 0;
        }
        if (!checkStatus) return 1;
        const auto status = static_cast<std::uint8_t>(MemCells.DataIn->Bytes[0] | SystemSettings.InactiveModuleMask);
        return status == 0xFF ? 1 : ReportModuleErrors(name, status, address, RoutineAddress);
    };

    {
        ProgressDialogScope progress(name, PinCount);
        SetProgressRange(static_cast<long>(size.total), size.block);
        while (left > 0 && FlagsClear()) {
            const std::int64_t bytes = std::min(SectorBytes(sector, address, end), left);
            if (bytes <= 0) continue;  // a sector without cells: nothing to program in it
            const std::int64_t next = address + bytes / unit;
            sectorByte = address * unit;
            EfpCells.ExitAddress->SetValue(static_cast<std::uint32_t>(next));

            // A failed run, transfer or report ends the sector and the loop:
            // its data did not reach the device whole, and the closing
            // command would tell the programmer otherwise.
            ok = run(EfpBeforeData, true);
            if (ok && OperationState.NoModuleLeftFlag == 0) {
                std::int64_t byteAddress = sectorByte;
                for (std::int64_t r = bytes; r > 0 && ok && FlagsClear();) {
                    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size.block, r));
                    std::size_t got = 0;
                    if (buffer != nullptr) got = buffer->Read(block.data(), static_cast<BufferAddress>(byteAddress), n);
                    // Beyond the end of the buffer the device gets erased cells.
                    std::fill(block.begin() + static_cast<std::ptrdiff_t>(got),
                              block.begin() + static_cast<std::ptrdiff_t>(n), BlankValue);
                    SetLinkTimeout(SectorBlockSeconds);
                    SystemSettings.LinkErrorFlag = 0;
                    if (!Link().BlockWrite(block.data(), static_cast<std::int16_t>(n))) {
                        LogStepFailure(name, "Device Address", byteAddress / unit);
                        ok = 0;
                        break;
                    }
                    byteAddress += static_cast<std::int64_t>(n);
                    r -= static_cast<std::int64_t>(n);
                    if (PumpMessages()) OperationState.UserAbortFlag = 1;
                }
                // After a break the sector is still finished: the loop ends
                // at its boundary.
                if (ok) ok = run(EfpAfterData, false);
            }
            if (ok && OperationState.NoModuleLeftFlag == 0) ok = run(EfpFinishSector, true);

            AdvanceProgress(static_cast<long>(bytes));
            left -= bytes;
            address = next;
            SetDeviceAddress(address);
            if (!ok) break;
        }
        if (ok) ok = Link().SendCommand(CmdEndTransfer) ? 1 : 0;
    }
    if (OperationState.UserAbortFlag != 0) LogHexValue("User Break Address ", static_cast<std::uint32_t>(sectorByte));
    return ok;
}

// --- operations --------------------------------------------------------------------------------

int TEFPMemGroup::Program() {
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    if (!RequireRoutines({FunProg, FunDnldProg}, MsgError, "Funtion Program or DnLdProgram not initialed yet !"))
        return 0;
    // Without its cells the routine would never learn the step or the
    // sector's end.
    if (!MemoryCellsBound() || !CellBound(EfpCells.Mode, "_BUF_EFPMode") ||
        !CellBound(EfpCells.ExitAddress, "_BUF_ExitAddress"))
        return 0;
    return RunProgramFlow(*this, [this] { return ProgramStep(); });
}

int TEFPMemGroup::ProgramStep() {
    return Unlock() && DevInit("Programming .....", OpProgram, *ProgramStart) &&
           ProgramSectors("Programming", FunctionIndexTable[FunProg], 1) && DevReset("Programming", std::nullopt);
}

void TEFPMemGroup::OperationOptions() {
    // Both ranges must lie on sectors.
    if (!EditMemoryOptions(OptionSet, [this](const TOptionBlock& edited) {
            return OptionValuesUsable(edited) &&
                           SectorAligned(edited.Numbers[MemoryStartAddress], edited.Numbers[MemoryEndAddress])
                       ? nullptr
                       : IllegalRangeText;
        }))
        return;
    EditorPosition = (*ProgramStart * UnitBytes) & ~0xF;
}

void RegisterEfpGroupClass() {
    RegisterGroupClass("TEFPMemGroup", &ConstructGroup<TEFPMemGroup>);
}
