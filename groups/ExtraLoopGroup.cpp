/*
 * Programs a device and then, if the option asks for it, runs extra passes over an address range,
 * each driven by one row of the extra buffer. Program first makes sure the buffer is legal, runs
 * the normal steps, loads a second image into the modules for the passes and puts the first one
 * back afterwards. For each pass RunExtraLoops places the row and its number in two device-code
 * variables, and ExtraLoopPass then feeds unit counts to the programmer and handles its answers.
 * CheckExtraBuffer, EditExtraBuffer, the file commands and Program share the ExtraChecked flag,
 * which tells whether the rows still need checking.
 */
#include "groups/ExtraLoopGroup.h"

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "groups/FunctionTestGroup.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "runtime/DefinedNames.h"
#include "runtime/Edition.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/MemorySteps.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "tables/OperationOptions.h"

using namespace grouploop;
using namespace memoption;

namespace {

constexpr std::uint16_t UsbFamilyCode = 30002;
// Written into the option at each construction with a loaded record, replacing the number that
// stood there. PassCount still limits it, so a device with two rows gets two passes.
constexpr std::int32_t DefaultPasses = 3;
// Handed to StartStep anew for each block, so it applies to one block and not to the whole pass.
constexpr std::int16_t PassBlockSeconds = 10;

}  // namespace

// --- construction ----------------------------------------------------------------------------

TExtraLoopGroup::TExtraLoopGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TMemGroup(record, std::move(familyFile)) {
    TOptionBlock* options = Loaded() ? Options() : nullptr;
    // Without an option block the count lives in a spare member, so LoopCount can be written and
    // read in both cases.
    LoopCount = options != nullptr ? &options->Numbers[MemoryExtraLoop] : &spareLoopCount_;
    // Leaves the extra buffer null. RowsUsable then says no, and the checks and passes do nothing.
    if (!Loaded()) return;

    const std::uint16_t family = DeviceRecord->FamilyCode;
    // The USB edition binds the names for family 30002, any other edition for 30001. For another
    // family the extra-loop cells and routines stay unbound, and Program refuses to start.
    if (family == (CurrentEdition == Edition::Usb ? UsbFamilyCode : UsbFamilyCode - 1)) BindExtraLoopNames();
    *LoopCount = DefaultPasses;

    if (const auto* device = dynamic_cast<const TExtraLoopDev*>(Definition)) {
        // Bits are rounded up to whole bytes: a width of 8 gives 1 byte, 12 gives 2.
        const int rowBytes = (device->rowWidth + 7) / 8;
        // Held in 64 bits so that the product with the row size cannot wrap below the limit.
        const std::int64_t rows = device->rows;
        if (rowBytes < 1 || rowBytes > MaxRowBytes) {
            // The device code takes a row through one 32-byte variable.
            ShowErrorBox("Extra buffer row of %d bits not supported !", static_cast<int>(device->rowWidth));
        } else if (rows * rowBytes > MaxExtraBufferBytes) {
            ShowErrorBox("Extra buffer of %lld rows not supported !", static_cast<long long>(rows));
        } else {
            // Both are set together and only after both checks, so the buffer size below is not
            // computed from a half-accepted record.
            RowBytes = static_cast<std::int16_t>(rowBytes);
            Rows = static_cast<std::int32_t>(rows);
        }
        // The field is signed: a length of 0x80000000 would turn negative, so it is cut to the
        // largest positive value.
        ExtraRangeLength = static_cast<std::int32_t>(std::min<std::uint32_t>(device->rangeLength, 0x7FFFFFFF));
    } else {
        ShowErrorBox("The device record of %s is not an extra-loop device !", SelectionDeviceName(record).c_str());
    }

    const std::size_t size = static_cast<std::size_t>(Rows) * static_cast<std::size_t>(RowBytes);
    // New pages are erased: the whole buffer starts at 0xFF.
    ExtraBuffer = std::make_unique<TBuffer>(size, 1);
    // With no rows the range runs from 0 to -1, which is empty. The buffer is given a pointer to
    // this member, so Release takes it back first.
    ExtraSelection = {0, static_cast<std::int32_t>(size) - 1, 0};
    ExtraBuffer->SetSelection(&ExtraSelection);
    // Each pass needs its own row, so the option may not ask for more passes than there are rows.
    MemoryOperationNumbers[MemoryExtraLoop].Maximum = Rows;

    ExtraTransfer = std::make_unique<TransferRecordBytes>();
    ExtraTransfer->SetTransferSize(static_cast<std::uint32_t>(size));
    ExtraTransfer->SetClearMode(1);
}

void TExtraLoopGroup::BindExtraLoopNames() {
    MemoryNameBinding binding;
    // Runs inside BindMemoryGroupNames, which supplies the name table. It captures this because it
    // sets members, while the routine binder below needs no capture.
    binding.afterChipSize = [this](const TDNCol* names) {
        ExtraLoopCell = BindBufferName(names, "_BUF_ExtraLoop");
        ExtraLoopOrderCell = BindBufferName(names, "_BUF_ExtraLoopOrder");
    };
    // No configuration blank check or verify, no program-and-verify pass,
    // no pre-unprotect and no unlock: those entries stay unset.
    binding.routines = [](const TDNCol* names) {
        for (FunctionIndexEntry entry : {FunPowerOn, FunPowerOff, FunDevInit, FunDevReset, FunGetId, FunRead,
                                         FunReadCfg, FunBlkChk, FunProg, FunVerify, FunErase, FunProtect, FunUnprotect})
            BindFunctionEntry(names, entry);
        BindConfigAndEditorRoutines(names);
        // FunDnldProg and FunDnldExtraLoop are the two entries Program insists on. Dropping either
        // from this list would make it refuse every device.
        BindRoutineNames(names, {FunDnldProg, FunDnldVerify, FunDnldPreErase, FunDnldExtraLoop});
        RequireDownloadNames(names);
        BindRoutineNames(names, {FunXC5204Data, FunSecXC5204Data});
    };
    BindMemoryGroupNames(*this, binding);
}

void TExtraLoopGroup::Release() {
    if (ExtraBuffer) ExtraBuffer->SetSelection(nullptr);
    ExtraBuffer.reset();
    ExtraTransfer.reset();
    // The cells are borrowed, so they are cleared and not deleted.
    ExtraLoopCell = ExtraLoopOrderCell = nullptr;
    TMemGroup::Release();
}

bool TExtraLoopGroup::RowsUsable() const {
    // The lower limit keeps the divisions by the row size valid, the upper one keeps a row within
    // the variable that takes it. The number of rows is not tested: zero rows are usable and
    // simply give no pass.
    return RowBytes >= 1 && RowBytes <= MaxRowBytes && ExtraBuffer != nullptr;
}

std::int32_t TExtraLoopGroup::PassCount() const {
    // A count from a project may exceed the rows the buffer holds.
    const std::int32_t count = LoopCount != nullptr ? *LoopCount : 0;
    // With 3 rows a count of 5 gives 3, and a negative count gives 0.
    return std::clamp(count, 0, Rows);
}

// --- Program ------------------------------------------------------------------------------------

int TExtraLoopGroup::Program() {
    const bool extra = (CheckValue(OptionWordProgram) & ProgramExtraLoop) != 0;
    if (extra) {
        if (!RowsUsable()) {
            PrintMessage(MsgError, "Extra Loop error : the device has no usable extra buffer !");
            return 0;
        }
        // Done before any step touches the device, so an illegal buffer cannot leave it programmed
        // without its passes. A buffer never filled in holds 0xFF, fails the zero test on row 0
        // and brings up the editor here. EditExtraBuffer checks again and sets the flag itself.
        if (ExtraChecked == 0 && !CheckExtraBuffer()) {
            EditExtraBuffer();
            // The operator left the editor with the buffer still illegal.
            if (ExtraChecked == 0) {
                PrintMessage(MsgError, "Extra Loop error : the extra buffer is not legal, Program not started !");
                return 0;
            }
        }
    }
    // Both routines are required even when the extra passes are switched off.
    if (!HasRoutine(FunDnldProg) || !HasRoutine(FunDnldExtraLoop)) {
        PrintMessage(MsgResult, "Funtion DnLdProgram or DnLdExtraLoop not initialed yet !");
        return 0;
    }
    if (!CellsBound()) return 0;
    memsteps::ProgramStepPlan plan;
    plan.program = [this] { return ProgramRange(); };
    plan.configurationPasses = false;
    return RunMemoryOperation(
        *this, OpProgram, "Program",
        [&](StepSequence& s) {
            // Power comes first because the ID has to be read from the running device. The
            // programming steps follow only behind the ID check.
            s([&] { return PowerOn(); })([&] { return CheckDeviceID(OpProgram); });
            memsteps::AddProgramSteps(*this, s, plan);
        },
        [&](int result) {
            // The passes build on a programmed device, so they are left out after a failure or a
            // stop.
            if (result && extra && FlagsClear()) {
                result = PrepareModules(OpExtraLoop, SecondModuleImage);
                // From here on the modules hold the image of the passes; they get
                // their normal image back whatever the passes did, so the next
                // operation does not start on the wrong one.
                if (result) result = PowerOn() && RunExtraLoops() && PowerOff();
                // Reached also when PrepareModules failed, since a broken download may have left
                // the modules with the wrong image. After a link error no download is tried and
                // the operation counts as failed.
                const int restored = SystemSettings.LinkErrorFlag == 0 ? LoadFpgaImage() : 0;
                // A failed restore fails the whole operation, even if all passes went well.
                result = result && restored;
            }
            return result;
        });
}

// --- the passes ---------------------------------------------------------------------------------------

int TExtraLoopGroup::PrepareModules(OperationCode mode, int imageFlag) {
    // A stop is not an error here, hence the 1. RunExtraLoops tests the same flags and then runs
    // no pass.
    if (!FlagsClear()) return 1;
    SetOperation(mode, VariablesKept, 0);
    const std::uint8_t all = RestrictToActiveHalf(0xFF);
    // The modules are switched off and lose power before their image is replaced. If one of these
    // steps fails, the download is not begun and the failure flag keeps its value.
    if (!ModuleControlDF(all, false, SelectActiveInHalf) || !ModuleControlC7(all, false, SelectActiveInHalf) ||
        !GroupPowerOff())
        return 0;
    if (!DownloadFpgaImage(imageFlag)) {
        ModuleImageDownloadFailed = 1;
        return 0;
    }
    ModuleImageDownloadFailed = 0;
    // The passes' image is in: the modules are set up as at an operation's
    // start.
    return SetUpModules();
}

int TExtraLoopGroup::LoadFpgaImage() {
    const int ok = DownloadFpgaImage(FirstModuleImage);
    // Set either way, so a good restore clears the flag that a failed PrepareModules left behind.
    ModuleImageDownloadFailed = ok ? 0 : 1;
    return ok;
}

int TExtraLoopGroup::RunExtraLoops() {
    if (!HasRoutine(FunDnldExtraLoop)) {
        PrintMessage(MsgResult, "Funtion DnLdExtraLoop not initialed yet !");
        return 0;
    }
    // A pass whose row never reached the device code would apply whatever the
    // variable held before.
    if (!RowsUsable() || !CellBound(ExtraLoopCell, "_BUF_ExtraLoop") ||
        !CellBound(ExtraLoopOrderCell, "_BUF_ExtraLoopOrder"))
        return 0;
    // Taken once, so a change of the option during the run has no effect. Zero passes count as
    // success.
    const std::int32_t passes = PassCount();
    int ok = 1;
    for (std::int32_t i = 0; i < passes && ok && FlagsClear(); ++i) {
        // Row i starts at byte i x RowBytes: with 4-byte rows pass 2 takes bytes 8 to 11. The
        // factor is widened before the multiplication.
        ExtraBuffer->Read(ExtraLoopCell->Bytes.data(), static_cast<BufferAddress>(i) * RowBytes,
                          static_cast<std::size_t>(RowBytes));
        ExtraLoopOrderCell->SetValue(static_cast<std::uint32_t>(i));
        // Both variables are filled before DevInit, so the device code starts with the row and
        // number of this pass. The first failing step ends the loop.
        ok = DevInit("Extra Loop .....", OpExtraLoop, 0) && ExtraLoopPass() && DevReset("Extra Loop", std::nullopt);
    }
    return ok;
}

int TExtraLoopGroup::ExtraLoopPass() {
    // Repeated here because the row size is the divisor below and the method does not rely on its
    // caller.
    if (!RowsUsable()) return 0;
    const std::int64_t unit = RowBytes;
    const BlockSize size = GetBlockSize(0, static_cast<std::int64_t>(ExtraRangeLength) - 1, RowBytes);
    // An empty range gives no blocks, but the end of the transfer is still announced.
    const std::int64_t total = std::max<std::int64_t>(size.total, 0);
    std::int64_t position = 0;
    int ok = 1;
    {
        // The inner braces close the dialog before the break message is printed.
        ProgressDialogScope dialog("Extra Loop", PinCount);
        SetProgressRange(static_cast<long>(total), size.block);
        SetDeviceAddress(0);
        while (position < total && FlagsClear()) {
            // The last block may be shorter: 600 bytes in blocks of 256 go as 256, 256 and 88,
            // with 4-byte rows 64, 64 and 22 units.
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(size.block, total - position));
            const auto units = static_cast<std::uint16_t>(n / unit);
            StartStep(PassBlockSeconds);
            std::uint8_t count[2];
            // The programmer takes the count low byte first: 300 units go out as 0x2C 0x01.
            platform::PutLe16(count, units);
            std::uint8_t status = 0;
            if (!RuntimeLink().BlockWrite(count, 2) || !RuntimeLink().ReadByte(&status)) {
                ok = 0;
                break;
            }
            // Only noted here. The answer to the current block is still read to its end, which
            // keeps both sides of the link in step, and the loop condition stops before the next
            // block.
            if (PumpMessages()) OperationState.UserAbortFlag = 1;
            // Inactive modules count as good, so 0xFF means that no active module failed.
            status |= SystemSettings.InactiveModuleMask;
            if (status == 0xFF) {
                position += n;
                AdvanceProgress(n);
                continue;
            }
            std::uint8_t leftBytes[2] = {0, 0};
            if (!RuntimeLink().BlockRead(leftBytes, 2)) {
                ok = 0;
                break;
            }
            // The number of units left behind the failing one. With 16 units of 4 bytes and k = 5,
            // unit 10 of the block failed, at byte 64 - 6 x 4 = 40.
            const std::uint16_t k = platform::GetLe16(leftBytes);
            if (k >= units) {
                // The programmer names an address outside the block it was
                // given: the modules are reported at the block and the pass
                // ends rather than resume at a guessed place.
                ReportModuleErrors("Extra Loop", status, position / unit, FailingUnitAddress);
                ok = 0;
                break;
            }
            if (!ReportModuleErrors("Extra Loop", status, (position + n - (k + 1) * unit) / unit, FailingUnitAddress)) {
                ok = 0;
                break;
            }
            // The failing unit counts as done. In the same example 64 - 20 = 44 bytes are done and
            // the next block starts at unit 11. As k is below units, at least one unit is passed
            // each time and the loop cannot stand still.
            const std::int64_t done = n - k * unit;
            position += done;
            AdvanceProgress(static_cast<long>(done));
        }
        // Sent after a user break too, because that leaves ok at 1, but not after a link error or
        // a refused report.
        if (ok) ok = RuntimeLink().SendCommand(CmdEndTransfer);
    }
    // The break is told to the operator but not returned as a failure, so callers must look at the
    // flags. The position counts bytes, not units.
    if (OperationState.UserAbortFlag != 0) {
        char where[ShortTextSize];
        FormatShortText(where, "%llx", static_cast<unsigned long long>(position));
        PrintMessage(MsgInfo, "%s%sh", "User Break On Buffer Address ", where);
    }
    return ok;
}

// --- the Extra Buffer -----------------------------------------------------------------------------------

int TExtraLoopGroup::CheckExtraBuffer() {
    // Looks at all rows, not just those the pass count will use, so two neighbouring rows left at
    // 0xFF are refused as well.
    if (!RowsUsable()) return 0;
    const std::size_t size = ExtraBuffer->Size();
    const auto row = static_cast<std::size_t>(RowBytes);
    std::vector<std::uint8_t> bytes(size);
    ExtraBuffer->Read(bytes.data(), 0, size);

    // Row 0 is the state before the first pass.
    for (std::size_t b = 0; b < std::min(row, size); ++b) {
        if (bytes[b] != 0) {
            ShowInfoBox("The extra buffer value on address %#Xh must be zero !", static_cast<unsigned>(b));
            return 0;
        }
    }
    const std::size_t rows = size / row;
    // Starts at 1 because each row is compared with the one before it. Only neighbours must
    // differ: rows A, B, A are legal.
    for (std::size_t r = 1; r < rows; ++r) {
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(r * row);
        if (std::equal(from, from + static_cast<std::ptrdiff_t>(row), from - static_cast<std::ptrdiff_t>(row))) {
            // Names the last byte of the second of the two equal rows: with 4-byte rows and r = 2
            // that is 3 x 4 - 1 = 11.
            ShowInfoBox("Cannt set same data on two continous extra buffer address (Please check %#Xh) !",
                        static_cast<unsigned>((r + 1) * row - 1));
            return 0;
        }
    }
    // The one place here that sets the flag. Later Program runs skip the check until it is cleared
    // again.
    ExtraChecked = 1;
    return 1;
}

void TExtraLoopGroup::EditExtraBuffer() {
    if (!ExtraBuffer) return;
    // Cleared before the editor opens, since any edit may break a buffer that was legal.
    ExtraChecked = 0;
    for (;;) {
        // Reset in each round, so that IsModified below tells whether the operator changed
        // something in this round and not in an earlier one.
        ExtraBuffer->SetModified(false);
        std::int32_t position = 0;
        RunBufferEditor(&position, *ExtraBuffer, BlankValue, false, &ExtraSelection);
        RefreshDeviceView();
        if (CheckExtraBuffer()) return;
        // Opening the editor again on an unchanged illegal buffer would never
        // end when the operator gives up (or no editor can be shown): the
        // buffer stays unchecked and Program refuses to start.
        if (!ExtraBuffer->IsModified()) return;
    }
}

// --- files and projects -------------------------------------------------------------------------------------

SecondBuffer TExtraLoopGroup::SecondBufferFiles() {
    // The file code gets the address of the checked flag, so it can have newly loaded rows checked
    // again before they are used. Without rows the extra buffer is not offered.
    return {"Extra Buffer", ExtraBuffer.get(), ExtraTransfer.get(), Rows != 0, &ExtraChecked};
}

int TExtraLoopGroup::LoadFile(int fromRecentList, int recentIndex) {
    return LoadChosenBuffer(*this, SecondBufferFiles(), fromRecentList, recentIndex);
}

void TExtraLoopGroup::SaveFile() {
    SaveChosenBuffer(*this, SecondBufferFiles());
}

bool TExtraLoopGroup::LoadBufferFromStream(std::istream& stream) {
    // Reads in the order SaveBufferToStream writes. A failed main image stops here, since the
    // extra rows would be read from the wrong place.
    return TMemGroup::LoadBufferFromStream(stream) && ReadSecondImage(stream, SecondBufferFiles());
}

void TExtraLoopGroup::SaveBufferToStream(std::ostream& stream) {
    TMemGroup::SaveBufferToStream(stream);
    WriteSecondImage(stream, SecondBufferFiles());
}

// --- registration ---------------------------------------------------------------------------------------------

void RegisterExtraLoopGroupClass() {
    RegisterGroupClass("TExtraLoopGroup", &ConstructGroup<TExtraLoopGroup>);
}
