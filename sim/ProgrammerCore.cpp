/*
 * Plays the programmer unit behind a host link. Each host call first passes Exchange, which
 * applies the planned faults; then a command gathers operands through Data until Dispatch can run
 * it, or sets expect_ so that the next BlockWrite is taken as its block. Answers queue in reply_,
 * which ReadByte and BlockRead drain before they turn to the read stream. Chip work runs from
 * position_ over the active modules and yields one pass bit per module. Misuse by the host is
 * noted as a protocol error, and mostly the exchange itself still succeeds.
 */
#include "sim/ProgrammerCore.h"

#include <algorithm>
#include <cstdio>

#include "link/LinkBlocks.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "sim/ImageSeal.h"

namespace sim {

// Asks the programmer's own command table first, then the dialect's. A negative result means
// unknown. Command, Data and RunResident all frame bytes by this count, so a wrong number here
// makes operands run as commands or commands vanish as operands.
int CommandOperands(std::uint8_t cmd) {
    const int own = CommandOperandCount(cmd);
    if (own >= 0) return own;
    switch (cmd) {
        case DialectChipErase:
        case DialectSectorErase:
        case DialectProtect:
        case DialectUnprotect:
        case DialectBlankCheckChip:
        case DialectReadCell:
            return 0;
        case DialectSetUnitBytes:
        case DialectReadId:
        case DialectProgramCell:
        case DialectCompareCell:
            return 1;
        case DialectCheckId:
            return 2;
        case DialectSetAddress:
        case DialectSetPattern:
            return 4;
        // The memory dialect is asked first; the configuration dialect has the last word, and its
        // negative result stands.
        default: {
            const int memory = MemoryDialectOperands(cmd);
            return memory >= 0 ? memory : ConfigurationDialectOperands(cmd);
        }
    }
}

namespace {

// Caps protocol_errors_ and unread_answers_ alike. The first entries stay and later ones are
// dropped, so a host looping on a mistake cannot grow the lists without end.
constexpr std::size_t MaxProtocolErrors = 1000;
// The identification is sent behind a single length byte, which cannot express more than 255.
constexpr std::size_t MaxIdentificationLength = 255;

// The modules a module address (or group code) names by its low nibble.
std::uint8_t ModulesOf(std::uint8_t address) {
    // The high nibble is ignored because some commands carry a value there, such as the level of
    // CmdSetIoLevel. For 0x23 the low nibble is 3 and the mask 0x08. A low nibble that names
    // nothing gives 0, which ForModules reports.
    const std::uint8_t low = address & 0x0F;
    if (low < 8) return static_cast<std::uint8_t>(1u << low);
    if (low == ModulesLowHalf) return 0x0F;
    if (low == ModulesHighHalf) return 0xF0;
    if (low == ModulesAll) return 0xFF;
    return 0;
}

// The size is tested first so that short operands are never indexed. Only the first two bytes are
// the guard; what follows, such as a selector or mode, belongs to the command.
bool Guarded(const std::vector<std::uint8_t>& operands) {
    return operands.size() >= 2 && operands[0] == GuardByte1 && operands[1] == GuardByte2;
}

// An empty mask gives -1, which callers must test before they index modules_ with the result.
int LowestModule(std::uint8_t mask) {
    for (int m = 0; m < SimModuleCount; ++m)
        if (mask & (1u << m)) return m;
    return -1;
}

// The operators widen to int, hence the casts. With 0x05, switching bit 1 on gives 0x07 and
// switching bit 0 off gives 0x04.
void SetBit(std::uint8_t& byte, int bit, bool on) {
    if (on)
        byte = static_cast<std::uint8_t>(byte | (1u << bit));
    else
        byte = static_cast<std::uint8_t>(byte & ~(1u << bit));
}

}  // namespace

ProgrammerCore::ProgrammerCore() = default;

// --- exchanges ---------------------------------------------------------------

bool ProgrammerCore::Exchange() {
    // The operator's hands go on while the host is away; what the exchange
    // finds in the sockets is what the clock has left there.
    if (hands_.moving) MoveHands();
    // Counted before the plan is consulted, so the first exchange is number 1. With
    // UnplugAtExchange at 5, exchanges 1 to 4 go through and the fifth and all later ones fail,
    // whereas a silent exchange fails alone.
    ++exchanges_;
    if (plan_.UnplugAtExchange && exchanges_ >= *plan_.UnplugAtExchange) return false;
    if (std::find(plan_.SilentExchanges.begin(), plan_.SilentExchanges.end(), exchanges_) ==
        plan_.SilentExchanges.end())
        return true;
    // Keeps the moment of the first silence; later silent exchanges do not move it.
    if (!silent_since_us_) silent_since_us_ = platform::CurrentClock().Microseconds();
    return false;
}

// Notes the misuse and changes nothing else, so the caller still decides whether its exchange
// succeeds.
void ProgrammerCore::ProtocolError(std::string text) {
    if (protocol_errors_.size() < MaxProtocolErrors) protocol_errors_.push_back(std::move(text));
}

// Replaces the whole queue, so bytes left from an earlier answer cannot be read in front of this
// one.
void ProgrammerCore::Reply(std::initializer_list<std::uint8_t> bytes) {
    reply_.assign(bytes.begin(), bytes.end());
}

// A new command ends whatever the last one left open: missing operands, an awaited block and
// unread reply bytes are each noted and dropped. The result is false only if the exchange failed;
// an unknown command is noted but still returns true.
bool ProgrammerCore::Command(std::uint8_t cmd) {
    if (!Exchange()) return false;
    char text[96];
    if (pending_cmd_) {
        std::snprintf(text, sizeof text, "command %02X abandoned after %zu operand bytes", *pending_cmd_,
                      operands_.size());
        ProtocolError(text);
        pending_cmd_.reset();
    }
    if (expect_ != Expect::None) {
        std::snprintf(text, sizeof text, "command %02X while a block was expected", cmd);
        ProtocolError(text);
        expect_ = Expect::None;
    }
    // In the page streams the page's status stays across the end of the
    // transfer: the page loops that end each page with it read the status
    // behind it.
    const bool keepPageStatus =
        cmd == CmdEndTransfer && (stream_ == StreamMode::PageProgram || stream_ == StreamMode::PageVerify);
    if (!keepPageStatus) {
        // A reply the host did not read is put down to last_command_, which still names the
        // command that produced it, so this must run before last_command_ is updated.
        if (!reply_.empty() && unread_answers_.size() < MaxProtocolErrors) {
            std::snprintf(text, sizeof text, "%zu bytes after command %02X", reply_.size(), last_command_);
            unread_answers_.emplace_back(text);
        }
        reply_.clear();
    }
    last_command_ = cmd;
    const int count = CommandOperands(cmd);
    // An unknown command leaves nothing pending, so the data bytes behind it are not gathered as
    // operands.
    if (count < 0) {
        std::snprintf(text, sizeof text, "unknown command %02X", cmd);
        ProtocolError(text);
    } else if (count == 0) {
        Dispatch(cmd, {});
    } else {
        pending_cmd_ = cmd;
        // Cleared here rather than when a command ends, because an abandoned command may have left
        // operands behind.
        operands_.clear();
    }
    return true;
}

bool ProgrammerCore::Data(std::uint8_t value) {
    if (!Exchange()) return false;
    // The pending command is tested before the poll value, so an operand that happens to equal
    // StatusPollByte is still taken as an operand.
    if (pending_cmd_) {
        operands_.push_back(value);
        if (static_cast<int>(operands_.size()) == CommandOperands(*pending_cmd_)) {
            // The code is copied out because reset() discards it. Clearing it before Dispatch
            // means the unit no longer gathers operands while the command runs.
            const std::uint8_t cmd = *pending_cmd_;
            pending_cmd_.reset();
            Dispatch(cmd, operands_);
        }
    } else if (value == StatusPollByte) {
        // The status poll after a routine that leaves a status pending.
        Reply({status_latch_});
    }
    // Any other stray data byte only clocks out the next reply byte.
    return true;
}

// Queued reply bytes come first, even in the read stream. With no reply and no read stream the
// call fails, and PrinterPort::ReadCycle then treats the unit as not having answered.
bool ProgrammerCore::ReadByte(std::uint8_t& out) {
    if (!Exchange()) return false;
    if (!reply_.empty()) {
        out = reply_.front();
        reply_.pop_front();
        return true;
    }
    if (stream_ == StreamMode::Read) {
        // One module alone serves the read stream. Without an active module or a chip the host
        // sees 0xFF, and position_ moves on all the same so that addresses stay in step with the
        // host.
        const int module = ReadModule();
        out = module >= 0 && modules_[module].chip ? modules_[module].chip->Read(position_) : 0xFF;
        ++position_;
        return true;
    }
    ProtocolError("byte read with nothing to send");
    return false;
}

// Costs one exchange of the plan's count like any other access, and does nothing further.
bool ProgrammerCore::Sync() {
    return Exchange();
}

// PrinterPort::DataCycle compares its run with this after each byte and hands the block over when
// they are equal. A result of 0 means the length is not known here, so a read or the next command
// has to end the block. An awaited block outranks the stream, in the same order BlockWrite
// follows.
std::size_t ProgrammerCore::ExpectedBlockLength() const {
    switch (expect_) {
        case Expect::ItemHeader:
            return DownloadItemHeader::Size;
        case Expect::ItemBody:
            return pending_item_length_;
        case Expect::ConfigImage:
            return ModuleConfigImageSize;
        case Expect::Ramp:
            return RampRecord::Size;
        case Expect::ResidentCall:
            return ResidentCallBlock::Size;
        case Expect::None:
            break;
    }
    switch (stream_) {
        case StreamMode::BlankCheck:
        case StreamMode::ExtraRows:
            // The unit count of each step.
            return 2;
        case StreamMode::Test:
            // Each step: the unit address, then the unit count.
            return test_address_due_ ? 3 : 2;
        case StreamMode::FramedPage:
            if (frame_ == Frame::Size) return 2;
            // A data frame holds whole units: 128 units of 2 bytes make 256. A blank check sends
            // no data, so it gets 0 below.
            if (frame_ == Frame::Data && frame_operation_ != FrameOperation::BlankCheck)
                return std::size_t{frame_units_} * unit_bytes_;
            return 0;
        default:
            return 0;
    }
}

bool ProgrammerCore::BlockWrite(std::span<const std::uint8_t> block) {
    if (!Exchange()) return false;
    // An answer to something earlier must not be read as the answer to this block.
    reply_.clear();
    char text[96];
    const Expect expected = expect_;
    // Cleared before the switch, so a block is awaited once and a bad one does not leave the unit
    // waiting. The item header case sets it again for the body, which is why the old value is kept
    // in expected.
    expect_ = Expect::None;
    switch (expected) {
        case Expect::ItemHeader: {
            auto header = DownloadItemHeader::Parse(block);
            if (!header) {
                ProtocolError("bad download item header");
            } else if (header->BodyLength == 0) {
                // A length of zero announces no body block, so the empty item is stored now
                // instead of waiting for one.
                StoreItem(header->ItemId, {});
            } else {
                pending_item_id_ = header->ItemId;
                pending_item_length_ = header->BodyLength;
                expect_ = Expect::ItemBody;
            }
            break;
        }
        case Expect::ItemBody:
            // A body of the wrong size is dropped whole, and an item already stored under that id
            // keeps its old content.
            if (block.size() != pending_item_length_) {
                std::snprintf(text, sizeof text, "item %04X body of %zu bytes, header announced %u",
                              pending_item_id_.value_or(0), block.size(), pending_item_length_);
                ProtocolError(text);
            } else if (pending_item_id_) {
                StoreItem(*pending_item_id_, std::vector<std::uint8_t>(block.begin(), block.end()));
            }
            pending_item_id_.reset();
            break;
        case Expect::ConfigImage:
            if (block.size() != ModuleConfigImageSize) {
                std::snprintf(text, sizeof text, "module configuration of %zu bytes", block.size());
                ProtocolError(text);
            } else if (!ImageSealed(block)) {
                // The modules refuse an image whose check does not match and
                // stay unconfigured: every active module reports the failure
                // and fails each chip operation until a good image arrives.
                KeepPassedInTransfer(LatchActiveModules([&](int m) {
                    // A refused image marks the active modules only, while a good one below clears
                    // the mark on every module.
                    modules_[m].unconfigured = true;
                    return false;
                }));
                ++config_refusals_;
            } else {
                config_image_.assign(block.begin(), block.end());
                ++config_downloads_;
                for (auto& module : modules_) module.unconfigured = false;
            }
            break;
        case Expect::Ramp:
            if (auto ramp = RampRecord::Parse(block))
                last_ramp_ = ramp->Bytes();
            else
                ProtocolError("bad ramp record");
            break;
        case Expect::ResidentCall:
            // RunResident empties the reply queue before it returns, so its result byte is the
            // only answer the host finds.
            if (auto call = ResidentCallBlock::Parse(block))
                Reply({RunResident(call->RoutineId)});
            else
                ProtocolError("bad resident call block");
            break;
        case Expect::None:
            // The memory streams get the first look at a block no command asked for. The order
            // matters because a two-byte block means a unit count in the blank check stream but
            // two data bytes in the program stream.
            if (MemoryStreamBlock(block)) break;
            if (stream_ == StreamMode::BlankCheck && block.size() == 2) {
                // The count comes low byte first: 00 01 is 256 units.
                BlankCheckUnits(platform::GetLe16(block.data()));
            } else if (stream_ == StreamMode::Program) {
                ProgramBytes(block);
            } else if (!TestStreamBlock(block)) {
                std::snprintf(text, sizeof text, "block write of %zu bytes that nothing expects", block.size());
                ProtocolError(text);
            }
            break;
    }
    // A block that was refused still counts as exchanged; the host learns of a failure through the
    // status, not through this result.
    return true;
}

// Gives the whole block or fails. A reply that is too short is neither partly consumed nor filled
// up from the read stream, so the queue is unchanged after the error.
bool ProgrammerCore::BlockRead(std::span<std::uint8_t> block) {
    if (!Exchange()) return false;
    if (block.empty()) return true;
    if (reply_.size() >= block.size()) {
        for (auto& byte : block) {
            byte = reply_.front();
            reply_.pop_front();
        }
        return true;
    }
    if (reply_.empty() && stream_ == StreamMode::Read) {
        const int module = ReadModule();
        if (module >= 0 && modules_[module].chip)
            modules_[module].chip->ReadRun(position_, block);
        else
            std::fill(block.begin(), block.end(), 0xFF);
        position_ += static_cast<std::uint32_t>(block.size());
        return true;
    }
    char text[96];
    std::snprintf(text, sizeof text, "block read of %zu bytes with %zu to send", block.size(), reply_.size());
    ProtocolError(text);
    return false;
}

bool ProgrammerCore::BlockVerify(std::span<const std::uint8_t> data, std::uint16_t groupLength, std::uint16_t count,
                                 std::uint8_t expected, VerifyOutcome& outcome) {
    if (!Exchange()) return false;
    reply_.clear();
    // Reset before the early returns below, so they report no mismatch instead of the caller's old
    // values.
    outcome = VerifyOutcome{};
    if (groupLength == 0 || count == 0) return true;
    std::size_t groups = count;
    // With 300 bytes, groups of 128 and a count of 3, only 2 whole groups can be checked; the 44
    // bytes left over are ignored.
    if (data.size() / groupLength < groups) {
        groups = data.size() / groupLength;
        ProtocolError("block verify with fewer bytes than its groups");
    }
    if (groups == 0) return true;
    // The unit checks group after group on every active module and stops
    // behind the first group a module outside `expected` fails. Worked out a
    // whole block per module: the first group each module fails, the group
    // the unit stops at, then the cells programmed up to it.
    const std::uint8_t active = ActiveMask();
    // The same check serves two streams: the program stream writes the cells before judging them,
    // the verify stream only compares.
    const bool program = stream_ == StreamMode::Program;
    const std::uint32_t start = position_;
    const auto block = data.first(groups * groupLength);
    std::array<std::size_t, SimModuleCount> firstFailing{};
    std::size_t stop = groups;  // the group the unit stops at; groups: none
    for (int m = 0; m < SimModuleCount; ++m) {
        const auto i = static_cast<std::size_t>(m);
        if (!(active & (1u << m)) || !ModuleWorks(m)) {
            // An inactive or unusable module fails at group 0. For inactive ones the caller has to
            // set their bits in expected, as PrinterPort does with InactiveMask(), or the unit
            // would stop at once.
            firstFailing[i] = 0;
        } else {
            const Chip& chip = *modules_[m].chip;
            // Asked before any cell is programmed, so in the program stream this foretells which
            // byte would not take its value.
            const std::size_t cell = program ? chip.FirstNotHeld(start, block) : chip.FirstMismatch(start, block);
            // The byte offset becomes a group number: offset 300 in groups of 128 is group 2.
            // Planned faults are counted in groups here, not in units of unit_bytes_.
            firstFailing[i] = std::min(cell / groupLength, FirstFailingUnit(m, start / groupLength, groups));
        }
        if (!(expected & (1u << m))) stop = std::min(stop, firstFailing[i]);
    }
    // The failing group counts as checked: a stop at group 2 makes 3 groups.
    const std::size_t checked = stop < groups ? stop + 1 : groups;
    // The status is the one of the last group checked; a module the
    // expected mask covers may have failed an earlier group and pass this one.
    const std::size_t last = checked - 1;
    const std::uint32_t lastStart = start + static_cast<std::uint32_t>(last * groupLength);
    const std::uint8_t status = LatchActiveModules([&](int m) {
        if (!ModuleWorks(m)) return false;
        Chip& chip = *modules_[m].chip;
        // Programs up to and including the failing group. Cells behind it stay as they were, since
        // the unit did not get that far.
        if (program) chip.ProgramRun(start, block.first(checked * groupLength));
        // Programmed cells hold when they read back as programmed.
        const auto group = block.subspan(last * groupLength, groupLength);
        // Either the module failed nothing so far, or it failed an earlier group that expected let
        // pass and now holds the last one with no planned fault on it.
        return firstFailing[static_cast<std::size_t>(m)] >= checked ||
               (FirstFailingUnit(m, lastStart / groupLength, 1) != 0 &&
                chip.FirstMismatch(lastStart, group) == groupLength);
    });
    // Stands behind the failing group, so the host can go on with the next one without setting the
    // address again.
    position_ += static_cast<std::uint32_t>(checked * groupLength);
    if (stop < groups) {
        outcome.Mismatch = true;
        outcome.Status = status;
        // With a count of 8 and a stop at group 2, groups 3 to 7 are left, which makes 5. The
        // host's own count is used, not the shortened one.
        outcome.GroupsAfterFailing = static_cast<std::uint16_t>(count - stop - 1);
        // Remembered for CmdReadMismatchData, which the host may send later, when position_ is
        // already past this group.
        mismatch_position_ = start + static_cast<std::uint32_t>(stop * groupLength);
        mismatch_length_ = groupLength;
        KeepPassedInTransfer(status);
    }
    return true;
}

// Brings the unit back to its power-up state: items, stream, levels, pins and modes. The chips,
// their used marks, the exchange count and the noted errors belong to the bench and stay.
void ProgrammerCore::ResetUnit() {
    DropExchange();
    items_.clear();
    config_image_.clear();
    // A set bit switches a module off, so 0 makes every present module active.
    inactive_mask_ = 0;
    last_mode_ = 0;
    stream_ = StreamMode::Idle;
    unit_bytes_ = 1;
    position_ = 0;
    // Both statuses start with all bits set, meaning no failure yet; the end of a transfer only
    // takes bits away.
    status_latch_ = 0xFF;
    transfer_status_ = 0xFF;
    frame_ = Frame::Closed;
    frame_data_.clear();
    test_address_due_ = true;
    pattern_ = {};
    vector_inputs_ = 0;
    leds_ = {};
    led_pending_ = {};
    channel_dac_ = {};
    last_ramp_.reset();
    for (auto& module : modules_) {
        // A module is barred only after a refused image, not for lack of one, so chip operations
        // can run after a reset without a configuration.
        module.unconfigured = false;
        module.switched_on = false;
        module.in_operation = false;
        module.power_level = 0;
        module.io_level = 0;
        module.control_code = 0;
        module.channels.clear();
        module.items.clear();
        module.pins.Reset();
    }
}

// Forgets the half-finished exchange but keeps stream, position and items. PrinterPort::Wake uses
// it alone after a silence, and ResetUnit as its first step.
void ProgrammerCore::DropExchange() {
    pending_cmd_.reset();
    operands_.clear();
    expect_ = Expect::None;
    pending_item_id_.reset();
    reply_.clear();
}

// --- what tests look at ------------------------------------------------------------

std::uint8_t ProgrammerCore::ActiveMask() const {
    std::uint8_t present = 0;
    for (int m = 0; m < SimModuleCount; ++m)
        if (modules_[m].present) present = static_cast<std::uint8_t>(present | (1u << m));
    // With modules 0 to 3 present (0x0F) and 0x03 inactive the result is 0x0C. Inactive bits of
    // absent modules have no effect.
    return static_cast<std::uint8_t>(~inactive_mask_ & present);
}

// Returns a copy. No value means the item was not downloaded, which differs from an item stored
// with an empty body.
std::optional<std::vector<std::uint8_t>> ProgrammerCore::Item(std::uint16_t id) const {
    auto it = items_.find(id);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::uint8_t ProgrammerCore::StateByte(int module) const {
    if (!ModulePresent(module)) return 0x00;
    const Module& m = modules_[module];
    std::uint8_t state = 0;
    if (m.switched_on) state |= ModuleStateSwitchedOn;
    if (m.chip) state |= ModuleStateChipPresent;
    // Power counts as good unless the module is switched on with a chip that draws too much; an
    // empty or switched-off socket still shows it.
    if (!(m.switched_on && m.chip && m.chip->OverCurrent())) state |= ModuleStatePowerGood;
    return state;
}

std::uint32_t ProgrammerCore::ModuleChannel(int module, std::uint8_t channel) const {
    if (!Valid(module)) return 0;
    // A channel that was not set reads 0, the same as one set to 0.
    auto it = modules_[module].channels.find(channel);
    return it == modules_[module].channels.end() ? 0 : it->second;
}

// Two bits that the socket report spreads over its two lines: 1 for an empty socket, 2 for poor
// contact, 3 for a fresh chip and 0 for a used one. An absent module also reads 0. Contact is
// judged before use, so a badly seated used chip still gives 2.
std::uint8_t ProgrammerCore::SocketReading(int module) const {
    if (!ModulePresent(module)) return 0;
    const Module& m = modules_[module];
    if (!m.chip) return 1;
    if (m.poor_contact) return 2;
    return m.used ? 0 : 3;
}

// --- firmware ------------------------------------------------------------------------

bool ProgrammerCore::ModuleWorks(int module) const {
    // Does not look at the inactive mask; callers settle that themselves. A true result also
    // guarantees a chip, so callers dereference modules_[m].chip without another test.
    if (!ModulePresent(module)) return false;
    const Module& m = modules_[module];
    if (!m.chip || m.chip->OverCurrent() || m.poor_contact || m.unconfigured) return false;
    return !(failing_modules_ & (1u << module));
}

std::size_t ProgrammerCore::FirstFailingUnit(int module, std::uint32_t firstUnit, std::size_t count) const {
    const auto& units = failing_units_[static_cast<std::size_t>(module)];
    // The list must be sorted for this search. The result is relative to firstUnit, and count
    // means none: with faults at 5 and 9, starting at 6 for 4 units gives 3, while for 3 units it
    // gives 3 as well, which there means no fault.
    const auto it = std::lower_bound(units.begin(), units.end(), firstUnit);
    if (it == units.end() || *it - firstUnit >= count) return count;
    return *it - firstUnit;
}

std::size_t ProgrammerCore::FirstFailingByte(int module, std::uint32_t address, std::size_t count) const {
    // The byte count serves as the unit count. Since a unit has at least one byte, that many units
    // always cover the range.
    const std::size_t unit = FirstFailingUnit(module, address / unit_bytes_, count);
    if (unit >= count) return count;
    // For address 6, units of 4 bytes and a fault in unit 2, the search starts at unit 1 and finds
    // 1, so the unit starts at byte 8 and the offset is 2. The sum is done in 64 bits so that it
    // does not wrap near the top of the address range.
    const std::uint64_t unitStart = (std::uint64_t{address} / unit_bytes_ + unit) * unit_bytes_;
    // A range that begins inside the failing unit fails at its first byte.
    const std::uint64_t offset = unitStart > address ? unitStart - address : 0;
    return offset < count ? static_cast<std::size_t>(offset) : count;
}

int ProgrammerCore::ReadModule() const {
    // Reads cannot merge several modules, so the lowest active one answers; -1 when none is
    // active.
    return LowestModule(ActiveMask());
}

bool ProgrammerCore::ModuleAnswers(int module) const {
    // A mute module fails the probe and the sense reads, but ModuleWorks does not ask for this, so
    // its chip operations still run.
    return ModulePresent(module) && !(plan_.MuteModules & (1u << module));
}

void ProgrammerCore::StoreItem(std::uint16_t id, std::vector<std::uint8_t> body) {
    // The inactive-module mask rules every later transfer at once; CmdApplyModuleMask only confirms it.
    if (id == VarInactiveModuleMask && !body.empty()) inactive_mask_ = body[0];
    // Must follow the mask test above, since the move empties body. An item with the same id is
    // replaced.
    items_[id] = std::move(body);
}

template <typename Action>
void ProgrammerCore::ForModules(std::uint8_t cmd, std::uint8_t address, Action action) {
    // An address that names nothing is reported, and the loop then finds no bit to act on. Named
    // modules are changed whether they are present or not.
    const std::uint8_t mask = ModulesOf(address);
    if (mask == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "command %02X names no module (%02X)", cmd, address);
        ProtocolError(text);
    }
    for (int m = 0; m < SimModuleCount; ++m)
        if (mask & (1u << m)) action(modules_[m]);
}

// Callers skip their action and send no reply when this is false, yet the command still counts as
// handled.
bool ProgrammerCore::GuardOk(std::uint8_t cmd, const std::vector<std::uint8_t>& ops) {
    if (Guarded(ops)) return true;
    char text[96];
    std::snprintf(text, sizeof text, "command %02X without its guard bytes", cmd);
    ProtocolError(text);
    return false;
}

// A command with all its operands, through the one family that knows it; a
// byte of no family here is a cell or chip command of the dialect.
void ProgrammerCore::Dispatch(std::uint8_t cmd, const std::vector<std::uint8_t>& ops) {
    // Frame commands are asked before all families, so a code they accept does not reach the chip.
    if (FrameCommand(cmd)) return;
    using Family = bool (ProgrammerCore::*)(std::uint8_t, const std::vector<std::uint8_t>&);
    // Tried in this order, and the first that returns true ends the search. True means the code
    // was recognised, even if its operands were refused, so a refusal does not slip on to the chip
    // operations.
    for (const Family family :
         {&ProgrammerCore::TransferCommand, &ProgrammerCore::ModuleSetupCommand, &ProgrammerCore::ReportCommand,
          &ProgrammerCore::ModeCommand, &ProgrammerCore::PositionCommand, &ProgrammerCore::CellCommand}) {
        if ((this->*family)(cmd, ops)) return;
    }
    RunChipOperation(cmd, ops);
}

// Transfers, the blocks that follow a command, and pacing.
bool ProgrammerCore::TransferCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& ops) {
    switch (cmd) {
        case CmdEndTransfer:
            // The command answers nothing: the block loops read nothing
            // after it. A module that failed a block of the transfer loses
            // its bit of the latched status, where a status poll finds it.
            status_latch_ &= static_cast<std::uint8_t>(transfer_status_ | ~ActiveMask());
            // The next transfer starts with no failure held against any module.
            transfer_status_ = 0xFF;
            break;
        case CmdApplyModuleMask:
        case CmdResumeStream:
        case CmdHoldStream:
            break;
        case CmdReadMismatchData:
            // The answer holds mismatch_length_ bytes for each module in turn, absent ones
            // included as 0xFF, so the host finds a module's data at a fixed offset.
            reply_.clear();
            for (int m = 0; m < SimModuleCount; ++m)
                for (std::uint32_t k = 0; k < mismatch_length_; ++k)
                    // What the module reads through the pins there, as the
                    // failed check saw it: a locked or encrypted part does not
                    // show its cells.
                    reply_.push_back(modules_[m].chip ? modules_[m].chip->ReadOut(mismatch_position_ + k) : 0xFF);
            break;
        case CmdRampChannel:
            // The command has done its part; BlockWrite takes the record when it arrives.
            expect_ = Expect::Ramp;
            break;
        case CmdDownloadItem:
            expect_ = Expect::ItemHeader;
            break;
        case CmdCallResident:
            expect_ = Expect::ResidentCall;
            break;
        case CmdShortDelay:
            platform::CurrentClock().SleepUs(ops[0]);
            break;
        case CmdLongDelay:
            // Low byte first, in steps of 100 us: 10 27 is 10000 steps, or one second. The product
            // is formed in 64 bits.
            platform::CurrentClock().SleepUs(std::uint64_t{static_cast<std::uint16_t>(ops[0] | (ops[1] << 8))} * 100);
            break;
        default:
            return false;
    }
    return true;
}

// What the host sets in the modules: channels, levels, power, switches, LEDs, control codes and items.
bool ProgrammerCore::ModuleSetupCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& ops) {
    switch (cmd) {
        case CmdSetChannel:
            // The mask keeps the index between 0 and 15.
            channel_dac_[ops[0] & 0x0F] = ops[1];
            break;
        case CmdSetIoLevel:
            // One byte carries both parts: 0x53 sets level 0x50 in module 3.
            ForModules(cmd, ops[0], [&](Module& m) { m.io_level = ops[0] & 0xF0; });
            break;
        case CmdSetModuleChannel:
            ForModules(cmd, ops[0], [&](Module& m) { m.channels[ops[1]] = ops[2]; });
            break;
        case CmdSetModuleChannelScaled:
            // A 16-bit value, low byte first, in hundreds: 2C 01 is 300 and stores 30000. It
            // shares the map with the unscaled command, so the later of the two wins.
            ForModules(cmd, ops[0], [&](Module& m) { m.channels[ops[1]] = (ops[2] | (ops[3] << 8)) * 100u; });
            break;
        case CmdGroupPower:
            ForModules(cmd, ops[0], [&](Module& m) { m.power_level = ops[1]; });
            break;
        case CmdModuleSwitch:
            ForModules(cmd, ops[0], [&](Module& m) { m.switched_on = (ops[1] & ModuleSwitchOn) != 0; });
            break;
        case CmdSelectTestPin:
            test_pin_ = ops[0];
            break;
        case CmdEndLedUpdate:
            // The new LED states show all at once here; until then they wait in led_pending_.
            leds_ = led_pending_;
            break;
        case CmdBeginLedUpdate:
            // Takes SimModuleCount operands, so the command's operand count must not be smaller
            // than that.
            std::copy_n(ops.begin(), SimModuleCount, led_pending_.begin());
            break;
        case CmdModuleControl:
            ForModules(cmd, ops[0], [&](Module& m) {
                m.control_code = ops[1];
                // The code is both kept for inspection and passed to the pin model, whose sense
                // levels CmdReadModuleStatus reads back.
                m.pins.Control(ops[1]);
            });
            break;
        case CmdByte56:
            byte56_ = ops[0];
            break;
        case CmdWriteModuleItem:
            ForModules(cmd, ops[0], [&](Module& m) { m.items[ops[1]] = ops[2]; });
            break;
        default:
            return false;
    }
    return true;
}

// What the unit reports about itself and its modules.
bool ProgrammerCore::ReportCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& ops) {
    char text[96];
    switch (cmd) {
        case CmdProbeModule: {
            const int module = ops[0] & 0x0F;
            // A missing or mute module still gets an answer, 0x00, so the probe itself does not
            // run into a time-out.
            Reply({static_cast<std::uint8_t>(ModuleAnswers(module) ? ProbeReplyPresent : 0x00)});
            break;
        }
        case CmdSelectSocketReport: {
            if (!GuardOk(cmd, ops)) break;
            const std::uint8_t selector = ops[2];
            std::uint8_t mask = 0;
            if (selector < SimModuleCount)
                mask = static_cast<std::uint8_t>(1u << selector);
            else if (selector >= SocketSelectorSecondReport && selector < SocketSelectorSecondReport + SimModuleCount)
                mask = static_cast<std::uint8_t>(1u << (selector - SocketSelectorSecondReport));
            else if (selector == SocketSelectorLowHalf)
                mask = 0x0F;
            else if (selector == SocketSelectorHighHalf)
                mask = 0xF0;
            else if (selector == SocketSelectorAll)
                mask = 0xFF;
            else {
                std::snprintf(text, sizeof text, "socket report selector %u", selector);
                ProtocolError(text);
                break;
            }
            // Only a selector that names a single socket cues the operator's hand; the half and
            // full group selectors do not.
            if (selector < SimModuleCount)
                CueHand(selector);
            else if (selector >= SocketSelectorSecondReport && selector < SocketSelectorSecondReport + SimModuleCount)
                CueHand(selector - SocketSelectorSecondReport);
            std::uint8_t lineA = 0, lineB = 0;
            for (int m = 0; m < SimModuleCount; ++m) {
                // Sockets not asked for stay 0 on both lines, which looks the same as a used chip,
                // so the host has to mask them.
                if (!(mask & (1u << m))) continue;
                const std::uint8_t reading = SocketReading(m);
                // The low bit goes to the first line and the high bit to the second: an empty
                // socket 2 reads 1, giving 0x04 and 0x00.
                SetBit(lineA, m, reading & 1);
                SetBit(lineB, m, reading & 2);
            }
            Reply({lineA, lineB});
            break;
        }
        case CmdTestRam:
            if (GuardOk(cmd, ops)) {
                const auto ram = plan_.RamReply.value_or(RamTestReply);
                Reply({ram[0], ram[1], ram[2]});
            }
            break;
        case CmdEcho:
            Reply({ops[0]});
            break;
        case CmdEndSelfTest:
            // Checked only so that a missing guard is noted; the command answers nothing.
            GuardOk(cmd, ops);
            break;
        case CmdIdentify: {
            if (!GuardOk(cmd, ops)) break;
            std::string id = plan_.IdentificationText.value_or(DefaultIdentificationText);
            // Shortened before the length byte is formed, so that the byte always matches the text
            // behind it.
            if (id.size() > MaxIdentificationLength) id.resize(MaxIdentificationLength);
            reply_.clear();
            reply_.push_back(static_cast<std::uint8_t>(id.size()));
            for (char c : id) reply_.push_back(static_cast<std::uint8_t>(c));
            break;
        }
        case CmdReadModuleStatus: {
            // A group address reads its lowest module, since the answer is a single byte.
            const int module = LowestModule(ModulesOf(ops[0]));
            std::uint8_t value = 0;
            if (module >= 0) {
                // The item number picks the source: the state byte, then stored items below
                // ModuleLevelItemBase, then the sense banks from there on. Whatever was not
                // written, or does not exist, reads 0.
                if (ops[1] == ModuleStateItem) {
                    value = StateByte(module);
                } else if (ops[1] < ModuleLevelItemBase) {
                    auto it = modules_[module].items.find(ops[1]);
                    if (it != modules_[module].items.end()) value = it->second;
                } else if (ops[1] < ModuleLevelItemBase + SenseBankCount && ModuleAnswers(module)) {
                    value = modules_[module].pins.SenseByte(ops[1] - ModuleLevelItemBase);
                }
            }
            Reply({value});
            break;
        }
        case CmdCheckAlive:
            if (GuardOk(cmd, ops)) Reply({CheckAliveReply});
            break;
        default:
            return false;
    }
    return true;
}

// Module modes: the configuration download, operation start and end, and the streams.
bool ProgrammerCore::ModeCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& ops) {
    switch (cmd) {
        case CmdSetModuleMode: {
            if (!GuardOk(cmd, ops)) break;
            const std::uint8_t mode = ops[2];
            // Kept before the mode is interpreted, so a mode that no branch below knows still
            // shows up here and has no other effect.
            last_mode_ = mode;
            if (MemoryStreamMode(mode)) break;
            if (mode == ModeConfigDownload) {
                expect_ = Expect::ConfigImage;
            } else if ((mode & 0xF0) == ModeOperationStart) {
                // The high nibble is the action, and the low nibble names the modules.
                ForModules(cmd, mode, [](Module& m) { m.in_operation = true; });
                stream_ = StreamMode::Idle;
                transfer_status_ = 0xFF;
            } else if ((mode & 0xF0) == ModeOperationEnd) {
                ForModules(cmd, mode, [](Module& m) {
                    // A chip counts as used only if an operation was started while its module is
                    // now ending it; an end without a start leaves the mark alone. SocketReading
                    // then reports 0 until the mark is cleared.
                    if (m.in_operation && m.chip) m.used = true;
                    m.in_operation = false;
                });
                stream_ = StreamMode::Idle;
            } else if ((mode >= static_cast<std::uint8_t>(StreamMode::Idle) &&
                        mode <= static_cast<std::uint8_t>(StreamMode::Verify)) ||
                       (mode >= static_cast<std::uint8_t>(StreamMode::Test) &&
                        mode <= static_cast<std::uint8_t>(StreamMode::ExtraRows))) {
                stream_ = static_cast<StreamMode>(mode);
                // A new stream must not inherit failures of the one before, and a test stream
                // begins with an address.
                transfer_status_ = 0xFF;
                test_address_due_ = true;
            }
            break;
        }
        default:
            return false;
    }
    return true;
}

// The position and unit size of the chip commands.
bool ProgrammerCore::PositionCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& ops) {
    char text[96];
    switch (cmd) {
        case DialectSetAddress:
            // The host addresses units and position_ counts bytes: 00 01 00 00 with 2-byte units
            // is 512. The unit size must be set first, because a later change does not rescale
            // position_. The top byte is widened to unsigned so that its shift cannot reach a sign
            // bit.
            position_ = (ops[0] | (ops[1] << 8) | (ops[2] << 16) | (static_cast<std::uint32_t>(ops[3]) << 24)) *
                        static_cast<std::uint32_t>(unit_bytes_);
            break;
        case DialectSetUnitBytes:
            // A size out of range keeps the old one. Zero must not get in, since unit_bytes_ is a
            // divisor in the fault and blank checks.
            if (ops[0] >= 1 && ops[0] <= 4) {
                unit_bytes_ = ops[0];
            } else {
                std::snprintf(text, sizeof text, "unit of %u bytes", ops[0]);
                ProtocolError(text);
            }
            break;
        default:
            return false;
    }
    return true;
}

void ProgrammerCore::RunChipOperation(std::uint8_t cmd, const std::vector<std::uint8_t>& ops) {
    if (MemoryCommand(cmd, ops) || ConfigurationCommand(cmd, ops)) return;
    // Answers for the one module the operand names, active or not, and leaves status_latch_ as it
    // was.
    if (cmd == DialectReadId) {
        // The codes come through the socket's pins: a chip that sits badly
        // reaches none of them, and the module reads what an empty socket
        // gives, as the identification check (0x74) fails it too.
        const Module* m = ModulePresent(ops[0]) ? &modules_[ops[0]] : nullptr;
        const Chip* chip = m && !m->unconfigured && !m->poor_contact ? m->chip.get() : nullptr;
        if (chip)
            Reply({chip->ManufacturerId(), chip->DeviceId()});
        else
            Reply({0xFF, 0xFF});
        return;
    }
    // All other codes run on each active module, and the host gets one byte with a bit for each
    // module that passed.
    LatchActiveModules([&](int m) {
        if (!ModuleWorks(m)) return false;
        Chip& chip = *modules_[m].chip;
        switch (cmd) {
            case DialectChipErase:
                return chip.EraseAll();
            case DialectSectorErase:
                return chip.EraseSector(position_);
            case DialectCheckId:
                return chip.ManufacturerId() == ops[0] && chip.DeviceId() == ops[1];
            case DialectProtect:
                chip.SetProtected(true);
                return true;
            case DialectUnprotect:
                chip.SetProtected(false);
                // Both the chip-wide protection and that of single sectors have to go before the
                // whole chip can be written.
                chip.UnprotectSectors();
                return true;
            case DialectBlankCheckChip:
                return chip.IsBlank();
            // A code none of the cases knows passes on no module.
            default:
                return false;
        }
    });
    Reply({status_latch_});
}

std::uint8_t ProgrammerCore::RunResident(std::uint16_t id) {
    char text[96];
    auto it = items_.find(id);
    // Also refuses a call made while a routine runs, so routines cannot nest.
    if (it == items_.end() || running_resident_) {
        std::snprintf(text, sizeof text, "call of resident routine %04X that is not there", id);
        ProtocolError(text);
        return 0x00;
    }
    // A copy: a routine may download items itself and so change the map.
    const std::vector<std::uint8_t> script = it->second;
    running_resident_ = true;
    std::uint8_t result = 0x00;
    std::size_t i = 0;
    bool ok = true;
    // The script is a plain row of command bytes, each followed by its operands. An empty script
    // runs to its end at once and returns the status as it stands.
    while (ok && i < script.size()) {
        const std::uint8_t cmd = script[i++];
        const int count = CommandOperands(cmd);
        // Commands that need a block are refused because a block comes from the host, not from the
        // script. The last test stops operands running past the end: with 5 bytes, i at 4 and 2
        // operands, 6 exceeds 5. The negative count is ruled out first, before its cast to an
        // unsigned type.
        if (count < 0 || cmd == CmdRampChannel || cmd == CmdDownloadItem || cmd == CmdCallResident ||
            i + static_cast<std::size_t>(count) > script.size()) {
            std::snprintf(text, sizeof text, "resident routine %04X: command %02X cannot run there", id, cmd);
            ProtocolError(text);
            ok = false;
            break;
        }
        const std::vector<std::uint8_t> operands(script.begin() + static_cast<std::ptrdiff_t>(i),
                                                 script.begin() + static_cast<std::ptrdiff_t>(i) + count);
        i += static_cast<std::size_t>(count);
        Dispatch(cmd, operands);
        // Catches what the list above cannot, such as a mode command that opens a configuration
        // download. The expectation is dropped so the host's next block is not taken for it.
        if (expect_ != Expect::None) {
            std::snprintf(text, sizeof text, "resident routine %04X waits for a block", id);
            ProtocolError(text);
            expect_ = Expect::None;
            ok = false;
        }
    }
    // A routine that broke off returns 0x00, which reads as every module failed.
    if (ok) result = status_latch_;
    // Replies of the script's own commands are not for the host; the caller queues the result
    // alone.
    reply_.clear();
    running_resident_ = false;
    return result;
}

void ProgrammerCore::BlankCheckUnits(std::uint16_t units) {
    // Unit after unit on every active module, stopping behind the first unit
    // a module fails; worked out a whole run per module. A block that passed
    // answers its status alone: the host asks for the units left only
    // behind a failing status.
    const std::uint8_t active = ActiveMask();
    if (units == 0) {
        // Nothing to check passes on all active modules, and position_ stays.
        Reply({active});
        return;
    }
    const std::uint32_t start = position_;
    const std::size_t length = std::size_t{units} * unit_bytes_;
    std::array<std::size_t, SimModuleCount> firstFailing{};
    std::size_t stop = units;
    for (int m = 0; m < SimModuleCount; ++m) {
        // Inactive modules are left out altogether, so they cannot stop the run.
        if (!(active & (1u << m))) continue;
        // A module that does not work fails at the first unit.
        std::size_t failing = 0;
        if (ModuleWorks(m)) {
            // The byte offset becomes a unit number: byte 7 in 2-byte units lies in unit 3.
            failing = std::min(modules_[m].chip->FirstNotBlank(start, length) / unit_bytes_,
                               FirstFailingUnit(m, start / unit_bytes_, units));
        }
        firstFailing[static_cast<std::size_t>(m)] = failing;
        stop = std::min(stop, failing);
    }
    const std::size_t checked = stop < units ? stop + 1 : units;
    const std::uint8_t status =
        LatchActiveModules([&](int m) { return firstFailing[static_cast<std::size_t>(m)] >= checked; });
    position_ += static_cast<std::uint32_t>(checked * unit_bytes_);
    if (stop < units) {
        std::uint8_t left[2];
        // With 100 units and a failure at unit 30 there are 69 left, sent as 45 00.
        platform::PutLe16(left, static_cast<std::uint16_t>(units - stop - 1));
        Reply({status, left[0], left[1]});
        KeepPassedInTransfer(status);
        return;
    }
    Reply({active});
}

void ProgrammerCore::ProgramBytes(std::span<const std::uint8_t> bytes) {
    // A module stops at the first byte that does not hold or that a fault
    // names; that byte is still programmed.
    KeepPassedInTransfer(LatchActiveModules([&](int m) {
        if (!ModuleWorks(m)) return false;
        Chip& chip = *modules_[m].chip;
        // Worked out before ProgramRun changes the cells. The earlier of this and the planned
        // fault is where the module stops.
        const std::size_t notHeld = chip.FirstNotHeld(position_, bytes);
        const std::size_t named = FirstFailingByte(m, position_, bytes.size());
        const std::size_t failing = std::min(notHeld, named);
        // A failure at byte 5 of 16 programs 6 bytes. Without a failure the sum would be 17, so
        // the minimum keeps it within the block.
        chip.ProgramRun(position_, bytes.first(std::min(failing + 1, bytes.size())));
        return failing >= bytes.size();
    }));
    // Moves by the whole block even if a module stopped early, so all modules take the next block
    // from the same address.
    position_ += static_cast<std::uint32_t>(bytes.size());
}

}  // namespace sim
