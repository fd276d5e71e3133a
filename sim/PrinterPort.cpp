#include "sim/PrinterPort.h"

#include <algorithm>
#include <limits>

#include "link/ProgrammerCommands.h"
#include "platform/Clock.h"

namespace sim {

using namespace platform::pcport;
namespace pcport = platform::pcport;

namespace {

constexpr std::uint64_t ForEver = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t SilenceQuietUs = std::uint64_t{LptSilenceQuietMs} * 1000;

// The speaker's ports, which the space serves beside the printer port.
bool SpeakerPort(std::uint32_t port) {
    return port == TimerChannel2 || port == TimerControl || port == pcport::SystemControl;
}

bool Rose(std::uint8_t before, std::uint8_t after, std::uint8_t bit) {
    return (before & bit) == 0 && (after & bit) != 0;
}

}  // namespace

PrinterPort::PrinterPort(ProgrammerCore& core, std::uint16_t base) : core_(core), base_(base) {}

bool PrinterPort::Serves(std::uint16_t first, std::uint16_t count) const {
    for (std::uint32_t port = first; port < std::uint32_t{first} + count; ++port) {
        const bool lpt = (port >= base_ && port <= std::uint32_t{base_} + EppDataRegister) ||
                         port == std::uint32_t{base_} + EcrRegister;
        if (!lpt && !SpeakerPort(port)) return false;
    }
    return true;
}

void PrinterPort::Inject(const PrinterPortFaults& faults) {
    faults_ = faults;
    cycles_ = 0;
    busy_reads_left_ = 0;
    spells_started_.assign(faults_.Busy.size(), false);
    StartSpells();
}

PrinterPort::Mode PrinterPort::PortMode() const {
    switch (ecr_ >> EcrModeShift) {
        case EcrModeStandard:
            return Mode::Standard;
        case EcrModePs2:
            return Mode::Ps2;
        case EcrModeEpp:
            return Mode::Epp;
        default:
            return Mode::Other;
    }
}

bool PrinterPort::Reverse() const {
    return (control_ & ControlReverse) != 0 && PortMode() != Mode::Standard;
}

// Counts a host cycle and starts the busy spells due after it.
void PrinterPort::Cycle() {
    ++cycles_;
    StartSpells();
}

void PrinterPort::StartSpells() {
    for (std::size_t i = 0; i < faults_.Busy.size(); ++i) {
        if (spells_started_[i] || faults_.Busy[i].AfterCycle != cycles_) continue;
        spells_started_[i] = true;
        busy_reads_left_ = faults_.Busy[i].StatusReads == 0 ? ForEver : faults_.Busy[i].StatusReads;
    }
}

std::uint8_t PrinterPort::Status() {
    ++status_reads_;
    bool ready = !held_busy_;
    if (busy_reads_left_ > 0) {
        ready = false;
        if (busy_reads_left_ != ForEver) --busy_reads_left_;
    }
    if (Silent()) ready = false;
    if (PortMode() == Mode::Standard) {
        return static_cast<std::uint8_t>((ready ? StatusNotBusy : 0x00) |
                                         ((nibble_ & StatusNibbleMask) << StatusNibbleShift));
    }
    std::uint8_t status = ready ? LptStatusReady : LptStatusBusy;
    if (epp_timeout_) status |= StatusEppTimeout;
    return status;
}

// A programmer that does not answer an exchange never raises its ready line
// for it: the host's wait for the next byte runs out, and so does every
// retry, until the host gives the step up. A byte the unit did not take must
// never look like a byte it took while busy.
void PrinterPort::Answered(bool replied) {
    if (replied) return;
    silent_ = true;
    host_seen_us_ = platform::CurrentClock().Microseconds();
    if (PortMode() == Mode::Epp) epp_timeout_ = true;
}

bool PrinterPort::Silent() {
    if (!silent_) return false;
    const std::uint64_t now = platform::CurrentClock().Microseconds();
    if (now - host_seen_us_ >= SilenceQuietUs) {
        Wake();
        return false;
    }
    host_seen_us_ = now;
    return true;
}

// Back from a silence the unit starts afresh: the half-framed command or
// block and the exchange it missed are gone, so the next run finds it as a
// run after a clean one does.
void PrinterPort::Wake() {
    silent_ = false;
    run_.clear();
    operands_left_ = 0;
    core_.DropExchange();
}

void PrinterPort::ResetUnit() {
    core_.ResetUnit();
    ++resets_;
    run_.clear();
    operands_left_ = 0;
    silent_ = false;
    epp_timeout_ = false;
}

void PrinterPort::FlushRun() {
    if (run_.empty()) return;
    const std::vector<std::uint8_t> block = std::move(run_);
    run_.clear();
    Answered(core_.BlockWrite(block));
}

// A cycle the silent unit does not take (in EPP mode the port times it out).
bool PrinterPort::CycleRefused() {
    if (!Silent()) return false;
    if (PortMode() == Mode::Epp) epp_timeout_ = true;
    return true;
}

void PrinterPort::AddressCycle(std::uint8_t value) {
    Cycle();
    if (CycleRefused()) return;
    FlushRun();
    Answered(core_.Command(value));
    // The interface counts a command's operands so that it knows where a
    // block begins; the data bytes after an unknown command form a block.
    operands_left_ = std::max(0, CommandOperands(value));
}

void PrinterPort::DataCycle(std::uint8_t value) {
    Cycle();
    if (CycleRefused()) return;
    if (operands_left_ > 0) {
        --operands_left_;
        Answered(core_.Data(value));
    } else {
        run_.push_back(value);
        // A block the unit waits for ends with its last byte; what follows
        // (a read of the reply, the next block) is not part of it.
        if (run_.size() == core_.ExpectedBlockLength()) FlushRun();
    }
}

std::uint8_t PrinterPort::ReadCycle() {
    Cycle();
    // The data lines float high when nobody drives them.
    if (CycleRefused()) return 0xFF;
    if (!run_.empty()) {
        std::vector<std::uint8_t> run = std::move(run_);
        run_.clear();
        const StreamMode stream = core_.Stream();
        // In the program and verify streams a read ends a group of a block
        // verify, and in the page streams a page, unless the unit has a
        // reply to give (the mismatch data after a failed group): then the
        // byte before the read only clocks the next reply byte out, as in
        // any other stream.
        if ((stream == StreamMode::Program || stream == StreamMode::Verify) && !core_.ReplyPending()) {
            // A group of a block verify: the read gives the group's status.
            VerifyOutcome outcome;
            const bool replied =
                core_.BlockVerify(run, static_cast<std::uint16_t>(run.size()), 1, core_.InactiveMask(), outcome);
            Answered(replied);
            if (!replied) return 0xFF;
            return outcome.Mismatch ? outcome.Status : 0xFF;
        }
        if ((stream == StreamMode::PageProgram || stream == StreamMode::PageVerify) && !core_.ReplyPending()) {
            // The read gives the page's status.
            const bool replied = core_.BlockWrite(run);
            Answered(replied);
            if (!replied) return 0xFF;
        } else {
            // The last data byte clocks out the reply; the bytes before it were a block.
            if (run.size() > 1) {
                const bool replied = core_.BlockWrite(std::span<const std::uint8_t>(run.data(), run.size() - 1));
                Answered(replied);
                if (!replied) return 0xFF;
            }
            const bool replied = core_.Data(run.back());
            Answered(replied);
            if (!replied) return 0xFF;
        }
    }
    std::uint8_t value = 0xFF;
    const bool replied = core_.ReadByte(value);
    Answered(replied);
    return replied ? value : 0xFF;
}

void PrinterPort::ControlChanged(std::uint8_t before, std::uint8_t after) {
    // nInit pulled low while nSelectIn is asserted resets the unit (the
    // reset train of the EPP and bidirectional modes).
    if ((before & ControlInit) != 0 && (after & ControlInit) == 0 && (after & ControlSelectIn) != 0) {
        ResetUnit();
        return;
    }
    switch (PortMode()) {
        case Mode::Ps2:
            // EPP cycles carried out in software.
            if (Rose(before, after, ControlStrobe) && (after & ControlReverse) == 0) {
                if ((after & ControlSelectIn) != 0) {
                    AddressCycle(data_out_);
                } else if ((after & ControlAutoFeed) != 0) {
                    DataCycle(data_out_);
                }
            } else if (Rose(before, after, ControlAutoFeed) && (after & ControlStrobe) == 0 &&
                       (after & ControlReverse) != 0) {
                data_in_ = ReadCycle();
            }
            break;
        case Mode::Standard:
            if (Rose(before, after, ControlStrobe)) {
                if ((after & ControlInit) == 0) {
                    AddressCycle(data_out_);
                } else {
                    DataCycle(data_out_);
                }
            } else if (Rose(before, after, ControlSelectIn) && (after & ControlStrobe) == 0) {
                nibble_byte_ = ReadCycle();
                nibble_ = static_cast<std::uint8_t>(nibble_byte_ >> 4);
            } else if ((before & ControlSelectIn) != 0 && (after & ControlSelectIn) == 0) {
                nibble_ = static_cast<std::uint8_t>(nibble_byte_ & 0x0F);
            }
            break;
        default:
            break;
    }
}

bool PrinterPort::Read(std::uint16_t port, std::uint8_t& value) {
    value = 0xFF;
    if (SpeakerPort(port)) {
        if (port == pcport::SystemControl) value = system_control_;
        speaker_log_.push_back({port, value, false});
        return true;
    }
    if (port < base_) return false;
    switch (port - base_) {
        case DataRegister:
            value = Reverse() ? data_in_ : data_out_;
            return true;
        case StatusRegister:
            value = Status();
            return true;
        case ControlRegister:
            value = control_;
            return true;
        case EppAddressRegister:
            // The unit has no address reads; the cycle ends in a time-out.
            if (PortMode() == Mode::Epp) epp_timeout_ = true;
            return true;
        case EppDataRegister:
            if (PortMode() != Mode::Epp) return true;
            if (epp_timeout_) return true;
            value = ReadCycle();
            return true;
        case EcrRegister:
            value = static_cast<std::uint8_t>(ecr_ | EcrFifoEmpty);
            return true;
        default:
            return false;
    }
}

bool PrinterPort::Write(std::uint16_t port, std::uint8_t value) {
    if (SpeakerPort(port)) {
        if (port == pcport::SystemControl) system_control_ = value;
        speaker_log_.push_back({port, value, true});
        return true;
    }
    if (port < base_) return false;
    switch (port - base_) {
        case DataRegister:
            data_out_ = value;
            return true;
        case StatusRegister:
            // Writing 1 to bit 0 clears the EPP time-out; the port then runs
            // cycles again (a silent unit still does not take them).
            if ((value & StatusEppTimeout) != 0) epp_timeout_ = false;
            return true;
        case ControlRegister: {
            const std::uint8_t before = control_;
            control_ = value;
            ControlChanged(before, value);
            return true;
        }
        case EppAddressRegister:
        case EppDataRegister:
            // A cycle the unit cannot take while a time-out stands.
            if (PortMode() != Mode::Epp) return true;
            if (epp_timeout_) return true;
            if (port - base_ == EppAddressRegister) {
                AddressCycle(value);
            } else {
                DataCycle(value);
            }
            return true;
        case EcrRegister:
            ecr_ = value;
            return true;
        default:
            return false;
    }
}

}  // namespace sim
