// The memory families' part of the unit's dialect: page streams (a page per
// block write, answered by its status byte), framed pages (size and data
// between CmdResumeStream and CmdHoldStream), commands that work on one unit
// at the position (the microcontroller families' routines run once per
// address), the encryption array and the serial-number register.

#include <algorithm>
#include <cstdio>

#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "sim/ProgrammerCore.h"

namespace sim {

// Runs page, unit and serial-number operations on the chips of the active modules and answers with
// a mask in which bit m is set when module m passed. Page and unit operations start at the shared
// position_ and move it on afterwards, pass or fail, so successive commands walk through the chip.
// For framed pages the order matters: MemoryStreamMode selects the stream, DialectFrameOperation
// picks the operation, CmdResumeStream opens the frame, a size block and a data block follow, and
// CmdHoldStream runs it through RunPage.
int MemoryDialectOperands(std::uint8_t cmd) {
    switch (cmd) {
        case DialectWriteSerial:
        case DialectReadUnit:
            return 0;
        case DialectFrameOperation:
        case DialectReadSerial:
            return 1;
        case DialectProgramUnit:
        case DialectVerifyUnit:
        case DialectProgramEncryption:
            return 4;
        default:
            return -1;
    }
}

bool ProgrammerCore::MemoryStreamMode(std::uint8_t mode) {
    // The range test relies on the page modes being neighbours in StreamMode. A mode outside it
    // returns false before any stream state is touched.
    if (mode < static_cast<std::uint8_t>(StreamMode::PageProgram) ||
        mode > static_cast<std::uint8_t>(StreamMode::FramedPage))
        return false;
    stream_ = static_cast<StreamMode>(mode);
    transfer_status_ = 0xFF;
    frame_ = Frame::Closed;
    return true;
}

std::uint8_t ProgrammerCore::RunPage(FrameOperation operation, std::span<const std::uint8_t> data,
                                     std::uint32_t bytes) {
    const std::uint32_t base = position_;
    const std::uint8_t status = LatchActiveModules([&](int m) {
        // At least one unit is looked up, so a page shorter than a unit still meets a planted
        // failure: 1 byte with 2-byte units gives 0, raised to 1. One failing unit in the page
        // fails the module before its chip is touched.
        const std::size_t units = std::max<std::size_t>(bytes / unit_bytes_, 1);
        if (!ModuleWorks(m) || FirstFailingUnit(m, base / unit_bytes_, units) < units) return false;
        Chip& chip = *modules_[m].chip;
        bool ok = true;
        switch (operation) {
            case FrameOperation::BlankCheck:
                ok = chip.RangeErased(base, bytes);
                break;
            case FrameOperation::Program:
                // A page-mode part takes a page only when the page is erased.
                ok = chip.RangeErased(base, bytes);
                // Stops at the first byte that does not take; the bytes before it have already
                // been programmed.
                for (std::uint32_t k = 0; ok && k < bytes; ++k) ok = chip.Program(base + k, data[k]);
                break;
            case FrameOperation::Verify:
                for (std::uint32_t k = 0; ok && k < bytes; ++k) ok = chip.ReadOut(base + k) == data[k];
                break;
        }
        return ok;
    });
    KeepPassedInTransfer(status);
    position_ += bytes;
    return status;
}

bool ProgrammerCore::MemoryStreamBlock(std::span<const std::uint8_t> block) {
    switch (stream_) {
        case StreamMode::PageProgram:
            Reply({RunPage(FrameOperation::Program, block, static_cast<std::uint32_t>(block.size()))});
            return true;
        case StreamMode::PageVerify:
            Reply({RunPage(FrameOperation::Verify, block, static_cast<std::uint32_t>(block.size()))});
            return true;
        case StreamMode::FramedPage:
            break;
        default:
            return false;
    }
    // The size is a little-endian count of units, not bytes: 40 00 means 64 units. A block that
    // arrives in another state is reported and leaves the frame as it was.
    if (frame_ == Frame::Size && block.size() == 2) {
        frame_units_ = platform::GetLe16(block.data());
        frame_ = Frame::Data;
    } else if (frame_ == Frame::Data) {
        frame_data_.assign(block.begin(), block.end());
        frame_ = Frame::Full;
    } else {
        char text[96];
        std::snprintf(text, sizeof text, "page frame block of %zu bytes out of order", block.size());
        ProtocolError(text);
    }
    return true;
}

bool ProgrammerCore::FrameCommand(std::uint8_t cmd) {
    if (stream_ != StreamMode::FramedPage || (cmd != CmdResumeStream && cmd != CmdHoldStream)) return false;
    if (cmd == CmdResumeStream) {
        // Resuming starts afresh even when a frame is half received, and dropping the old data
        // keeps it from being run under a new size.
        frame_ = Frame::Size;
        frame_data_.clear();
        return true;
    }
    const std::uint32_t bytes = std::uint32_t{frame_units_} * unit_bytes_;
    const bool needsData = frame_operation_ != FrameOperation::BlankCheck;
    // With 64 units of 2 bytes, 127 data bytes are refused and 128 accepted; surplus bytes are
    // ignored. A blank check needs only the size. A refused frame answers that no module passed
    // and leaves position_ alone.
    if (frame_ == Frame::Closed || frame_ == Frame::Size || (needsData && frame_data_.size() < bytes)) {
        ProtocolError("page frame closed before its size and data");
        frame_ = Frame::Closed;
        Reply({0x00});
        return true;
    }
    Reply({RunPage(frame_operation_, frame_data_, bytes)});
    frame_ = Frame::Closed;
    return true;
}

// The check gets the chip, the byte's address and its offset in the unit, and the first false ends
// that module's unit.
template <typename Check>
std::uint8_t ProgrammerCore::RunUnit(Check check) {
    const std::uint8_t active = ActiveMask();
    const std::uint8_t status = LatchActiveModules([&](int m) {
        bool ok = ModuleWorks(m) && FirstFailingUnit(m, position_ / unit_bytes_, 1) >= 1;
        for (std::uint32_t k = 0; ok && k < unit_bytes_; ++k) ok = check(*modules_[m].chip, position_ + k, k);
        return ok;
    });
    KeepPassedInTransfer(status);
    // Must come before position_ moves on, or the mismatch would point at the next unit. With
    // active 0x0F, a status of 0x0D means module 1 failed.
    if (status != active) {
        // What each module holds there, for CmdReadMismatchData.
        mismatch_position_ = position_;
        mismatch_length_ = unit_bytes_;
    }
    position_ += unit_bytes_;
    return status;
}

bool ProgrammerCore::MemoryCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& ops) {
    switch (cmd) {
        case DialectFrameOperation:
            // An unknown operation is reported and the previous one stays in force.
            if (const auto operation = static_cast<FrameOperation>(ops[0]); operation == FrameOperation::BlankCheck ||
                                                                            operation == FrameOperation::Program ||
                                                                            operation == FrameOperation::Verify) {
                frame_operation_ = operation;
            } else {
                char text[64];
                std::snprintf(text, sizeof text, "page frame operation %u", ops[0]);
                ProtocolError(text);
            }
            return true;
        case DialectProgramUnit:
            // Four operands arrive whatever the unit size; only the first unit_bytes_ are used, so
            // a unit may not exceed 4 bytes.
            Reply({RunUnit([&](Chip& chip, std::uint32_t a, std::uint32_t k) { return chip.Program(a, ops[k]); })});
            return true;
        case DialectVerifyUnit:
            Reply({RunUnit([&](Chip& chip, std::uint32_t a, std::uint32_t k) { return chip.ReadOut(a) == ops[k]; })});
            return true;
        case DialectProgramEncryption:
            Reply({RunUnit(
                [&](Chip& chip, std::uint32_t a, std::uint32_t k) { return chip.ProgramEncryption(a, ops[k]); })});
            return true;
        case DialectReadUnit: {
            const int module = ReadModule();
            reply_.clear();
            for (std::uint32_t k = 0; k < unit_bytes_; ++k)
                reply_.push_back(module >= 0 && modules_[module].chip ? modules_[module].chip->ReadOut(position_ + k)
                                                                      : 0xFF);
            position_ += unit_bytes_;
            return true;
        }
        case DialectWriteSerial: {
            LatchActiveModules([&](int m) {
                Chip* chip = modules_[m].chip.get();
                // Asked before the write, because afterwards the chip has a serial either way.
                // From 100, two fresh chips that accept get 100 and 101, leaving 102 next; a chip
                // that already had a number uses none up.
                const bool fresh = chip != nullptr && !chip->Serial();
                const bool ok = ModuleWorks(m) && chip->WriteSerial(next_serial_);
                // The number advances with every chip that takes it.
                if (ok && fresh) ++next_serial_;
                return ok;
            });
            Reply({status_latch_});
            return true;
        }
        case DialectReadSerial: {
            // Only the low four bits choose the module, so 0x13 reads module 3.
            const int module = ops[0] & 0x0F;
            const Chip* chip = module < SimModuleCount && ModulePresent(module) ? modules_[module].chip.get() : nullptr;
            std::uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
            if (chip != nullptr && chip->Serial()) platform::PutLe32(bytes, *chip->Serial());
            Reply({bytes[0], bytes[1], bytes[2], bytes[3]});
            return true;
        }
        default:
            return false;
    }
}

}  // namespace sim
