#include "groups/UnitLoops.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"
#include "groups/PageGroups.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/MemorySteps.h"
#include "runtime/ModuleHelpers.h"

using namespace grouploop;

namespace {

// Seconds the closing command of a loop may take.
constexpr std::int16_t EndTransferSeconds = 2;
// The cell's window of _BUF_DataOut.
constexpr std::size_t DataOutBytes = 4;

std::size_t UnitOf(const TMemGroup& group) {
    return static_cast<std::size_t>(std::max<int>(group.UnitBytes, 1));
}

std::int64_t Address() {
    return MemCells.Address->Value();
}

void MoveTo(std::int64_t address) {
    MemCells.Address->SetValue(static_cast<std::uint32_t>(address));
}

}  // namespace

int RunUnitLoop(TMemGroup& group, const UnitLoop& loop) {
    const std::size_t unit = UnitOf(group);
    const BlockSize size = GetBlockSize(loop.start, loop.end, static_cast<int>(unit));
    std::int64_t position = static_cast<std::int64_t>(loop.start) * static_cast<std::int64_t>(unit);
    int ok = 1;
    {
        ProgressFrame frame(loop.title, group.PinCount, size.total, size.block);
        MoveTo(loop.start);
        for (std::int64_t left = size.total; left > 0 && ok && FlagsClear();) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size.block, left));
            if (loop.load) loop.load(position, n);
            std::size_t done = 0;
            while (done < n && (!loop.untilNoModule || OperationState.NoModuleLeftFlag == 0)) {
                ok = loop.cell(done);
                if (!ok) break;
                done += unit;
            }
            if (loop.store) loop.store(position, done);
            if (!ok) break;
            frame.Advance(static_cast<std::int64_t>(n));
            frame.Poll();
            position += static_cast<std::int64_t>(n);
            left -= static_cast<std::int64_t>(n);
        }
        // After a failed routine the transfer is left as it is; its failure
        // stays on record for the operation's end.
        if (ok && (!loop.closeTransfer || loop.closeTransfer())) ok = EndTransfer(EndTransferSeconds);
    }
    if (OperationState.UserAbortFlag != 0)
        LogHexValue("User Break On Buffer Address ", static_cast<std::uint32_t>(position));
    return ok;
}

int ReadUnits(TMemGroup& group, const std::function<void(std::uint8_t* data)>& transform) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return 0;
    const std::size_t unit = UnitOf(group);
    const BlockSize size = GetBlockSize(*group.ProgramStart, *group.ProgramEnd, static_cast<int>(unit));
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size.block) + unit, group.BlankValue);
    UnitLoop loop;
    loop.title = "Reading";
    loop.start = *group.ProgramStart;
    loop.end = *group.ProgramEnd;
    loop.untilNoModule = false;
    loop.cell = [&](std::size_t offset) {
        if (!RunFunction(FunctionIndexTable[FunRead])) {
            LogStepFailure("Reading", "Device Address", Address());
            return 0;
        }
        if (transform) transform(MemCells.DataIn->Bytes.data());
        std::memcpy(block.data() + offset, MemCells.DataIn->Bytes.data(), unit);
        MoveTo(Address() + 1);
        return 1;
    };
    // After a failed routine the rest of the block keeps what the buffer held.
    loop.store = [&](std::int64_t position, std::size_t done) { buffer->Write(block.data(), position, done); };
    return RunUnitLoop(group, loop);
}

int RunAddressPass(TMemGroup& group, const AddressPass& pass) {
    const char* name = pass.title != nullptr ? pass.title : "";
    const std::uint32_t mode = ModeVariable->Value();
    if (pass.routine < 0 || FunctionBody(pass.routine) == nullptr) {
        // A mode the device code wrote itself, or a pass whose routine is
        // missing: nothing to run, and nothing may pass unchecked.
        PrintMessage(MsgError, "%s error : no routine for mode %u !", name, static_cast<unsigned>(mode));
        return 0;
    }
    const std::size_t unit = UnitOf(group);
    const BlockSize size = GetBlockSize(pass.start, pass.end, static_cast<int>(unit));
    // Spare bytes behind the block: the last unit's four-byte window of _BUF_DataOut.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size.block) + DataOutBytes, group.BlankValue);
    const TBuffer* buffer = OperationState.MainBuffer.get();
    UnitLoop loop;
    loop.title = name;
    loop.start = pass.start;
    loop.end = pass.end;
    loop.closeTransfer = pass.closeTransfer;
    loop.load = [&](std::int64_t position, std::size_t n) {
        // A blank check keeps the blank-filled block: the device code gets
        // the blank value as the expected data. Elsewhere the part beyond
        // the main buffer, and the window behind the block's data, carry
        // the blank value, never what an earlier block left there.
        std::size_t got = 0;
        if (mode != OpBlankCheck && buffer != nullptr && position >= 0) got = buffer->Read(block.data(), position, n);
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), group.BlankValue);
    };
    loop.cell = [&](std::size_t offset) {
        std::copy_n(block.data() + offset, DataOutBytes, MemCells.DataOut->Bytes.data());
        if (pass.prepare) pass.prepare(block.data() + offset);
        if (!RunFunction(pass.routine)) {
            LogStepFailure(name, "Device Address", Address());
            return 0;
        }
        int ok = 1;
        // Modules already dropped take no part.
        const std::uint8_t status = MemCells.DataIn->Bytes[0];
        if (static_cast<std::uint8_t>(status | SystemSettings.InactiveModuleMask) != 0xFF) {
            const std::int64_t address = Address();
            const std::uint32_t now = ModeVariable->Value();
            if (now == OpVerify)
                ok = group.ReportDataMismatch(status, address * static_cast<std::int64_t>(unit), address,
                                              MemCells.DataOut->Bytes.data());
            else
                // Whatever the mode, a cleared bit is a failing module: it
                // is reported and dropped, never passed.
                ok = group.ReportModuleErrors(pass.reportTitle ? pass.reportTitle(now) : name, status, address, FailingUnitAddress);
        }
        MoveTo(Address() + 1);
        return ok;
    };
    return RunUnitLoop(group, loop);
}

int UnitBlankCheck(TMemGroup& group, MessageLevel level, std::int32_t start, std::int32_t end,
                   const AddressLoopStep& loop) {
    if (!RequireRoutines({FunBlkChk}, level, "Funtion BlankCheck not initialed yet !")) return 0;
    return group.DevInit("Blank Checking .....", OpBlankCheck, start) && loop("Blank Checking", start, end) &&
           group.DevReset("Blank Checking", std::nullopt);
}

int UnitVerify(TMemGroup& group, MessageLevel level, const AddressLoopStep& loop) {
    if (!RequireRoutines({FunVerify}, level, "Funtion Verify not initialed yet !")) return 0;
    return memsteps::VerifyAtEachLevel(group, {"Verifing at ", memsteps::LevelDigits::Trimmed}, [&](const char* text) {
        return loop(text, *group.ProgramStart, *group.ProgramEnd);
    });
}
