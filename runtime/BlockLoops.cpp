#include "runtime/BlockLoops.h"

#include <algorithm>
#include <vector>

#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"
#include "link/CDrvBase.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"

namespace grouploop {

namespace {

std::int32_t NextBlock(const BlockPass& pass) {
    return static_cast<std::int32_t>(std::min(pass.block, pass.bytes));
}

void Done(BlockPass& pass, std::int64_t bytes) {
    pass.bufferAddress += bytes;
    pass.bytes -= bytes;
    if (pass.frame != nullptr) pass.frame->Advance(bytes);
}

void Poll(const BlockPass& pass) {
    if (pass.frame != nullptr) pass.frame->Poll();
}

}  // namespace

int ReadPass(BlockPass& pass, TBuffer& buffer, std::int16_t seconds) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::max<std::int64_t>(pass.block, 0)));
    while (pass.bytes > 0 && FlagsClear()) {
        const std::int32_t n = NextBlock(pass);
        StartStep(seconds);
        if (!Link().BlockRead(block.data(), static_cast<std::int16_t>(n))) return 0;
        buffer.Write(block.data(), static_cast<BufferAddress>(pass.bufferAddress), static_cast<std::size_t>(n));
        Done(pass, n);
        Poll(pass);
    }
    return 1;
}

int ReadIntoMainBuffer(RuntimeVariable& address, std::int32_t start, std::int64_t total, std::int64_t block,
                       std::int64_t unit, int pinCount, std::int16_t seconds) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return 0;
    BlockPass pass{start * unit, total, block, unit};
    int ok = 1;
    {
        ProgressFrame frame("Reading", pinCount, total, block);
        pass.frame = &frame;
        address.SetValue(static_cast<std::uint32_t>(start));
        ok = ReadPass(pass, *buffer, seconds);
        // A failed transfer keeps LinkErrorFlag for EndOperation.
        if (ok) ok = Link().SendCommand(CmdEndTransfer);
    }
    if (OperationState.UserAbortFlag != 0) LogBreak("User Break Address ", pass.bufferAddress / unit);
    return ok;
}

int BlankCheckPass(BlockPass& pass, std::int16_t seconds, bool holdStream, const UnitFailure& failure) {
    while (pass.bytes > 0 && FlagsClear()) {
        const std::int32_t n = NextBlock(pass);
        const auto units = static_cast<std::uint16_t>(n / pass.unit);
        StartStep(seconds);
        std::uint8_t count[2];
        platform::PutLe16(count, units);
        std::uint8_t status = 0;
        if (!Link().BlockWrite(count, 2) || !Link().ReadByte(&status)) return 0;
        Poll(pass);
        status |= SystemSettings.InactiveModuleMask;
        if (status == 0xFF) {
            Done(pass, n);
            continue;
        }
        std::uint8_t left[2] = {0, 0};
        if (!Link().BlockRead(left, 2)) return 0;
        const std::uint16_t r = platform::GetLe16(left);
        // A failing unit outside the block sent cannot be placed: the
        // modules are reported at the block and the check ends instead of
        // resuming at a guessed address.
        const bool placed = r < units;
        const std::int64_t failing = placed ? pass.bufferAddress + n - (r + 1) * pass.unit : pass.bufferAddress;
        if (holdStream && !Link().SendCommand(CmdHoldStream)) return 0;
        int reported = failure(status, failing, nullptr, placed);
        if (holdStream && reported) reported = Link().SendCommand(CmdResumeStream);
        if (!reported || !placed) return 0;
        // The units after the failing one are checked in the next block.
        Done(pass, n - r * pass.unit);
    }
    return 1;
}

int ProgramPass(BlockPass& pass, const TBuffer* buffer, std::uint8_t fillByte, std::int16_t seconds,
                const UnitFailure& failure) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(pass.unit + std::max<std::int64_t>(pass.block, 0)),
                                    fillByte);
    while (pass.bytes > 0 && FlagsClear()) {
        const std::int32_t n = NextBlock(pass);
        if (buffer != nullptr) {
            const std::size_t got = buffer->Read(block.data(), static_cast<BufferAddress>(pass.bufferAddress),
                                                 static_cast<std::size_t>(n));
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.begin() + n, fillByte);
        }
        StartStep(seconds);
        const auto units = static_cast<std::uint16_t>(n / pass.unit);
        std::uint16_t count = units;
        std::int32_t mismatch = 0;
        std::uint8_t status = 0xFF;
        // Program sends its data with BlockVerify, not BlockWrite: in the program
        // stream the unit programs each group and checks it in the same exchange,
        // and names the first group that did not take.
        if (!Link().BlockVerify(block.data(), static_cast<std::uint16_t>(pass.unit), &count, &mismatch, &status,
                                SystemSettings.InactiveModuleMask))
            return 0;
        std::int64_t done = n;
        if (mismatch != 0) {
            const std::uint16_t r = count;
            // A failing unit outside the block sent: reported at the block,
            // and the pass ends.
            const bool placed = r < units;
            const std::int64_t f = placed ? n - (r + 1) * pass.unit : 0;
            if (!failure(status, pass.bufferAddress + f, block.data() + f, placed) || !placed) return 0;
            done = n - r * pass.unit;
        }
        Done(pass, done);
        Poll(pass);
    }
    return 1;
}

}  // namespace grouploop
