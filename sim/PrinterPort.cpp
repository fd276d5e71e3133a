#include "sim/PrinterPort.h"

#include <algorithm>
#include <limits>

#include "link/ProgrammerCommands.h"

namespace sim {
namespace {

constexpr std::uint64_t ForEver = std::numeric_limits<std::uint64_t>::max();
// After an exchange the unit did not answer, its ready line stays low for
// this many status reads (in EPP mode the time-out bit stays set until the
// host clears it).
constexpr std::uint64_t LostExchangeReads = 16;

constexpr std::uint16_t TimerData = 0x42;
constexpr std::uint16_t TimerControl = 0x43;
constexpr std::uint16_t SystemControlPort = 0x61;

// Control register bits.
constexpr std::uint8_t CtrlStrobe = 0x01;    // EPP nWrite
constexpr std::uint8_t CtrlAutoFeed = 0x02;  // EPP nDataStrobe
constexpr std::uint8_t CtrlInit = 0x04;      // low: reset request
constexpr std::uint8_t CtrlSelectIn = 0x08;  // EPP nAddrStrobe; standard mode: nibble select
constexpr std::uint8_t CtrlReverse = 0x20;

// The mode field of the ECR (bits 7-5).
constexpr int EcrModeShift = 5;
constexpr std::uint8_t EcrModeStandard = 0;
constexpr std::uint8_t EcrModePs2 = 1;
constexpr std::uint8_t EcrModeEpp = 4;
constexpr std::uint8_t EcrFifoEmpty = 0x01;
constexpr std::uint8_t StatusEppTimeout = 0x01;
constexpr std::uint8_t StatusNibbleReady = 0x80;  // standard mode; bits 3-6 carry the nibble

bool Rose(std::uint8_t before, std::uint8_t after, std::uint8_t bit) {
    return (before & bit) == 0 && (after & bit) != 0;
}

}  // namespace

PrinterPort::PrinterPort(ProgrammerCore& core, std::uint16_t base) : core_(core), base_(base) {}

bool PrinterPort::Serves(std::uint16_t first, std::uint16_t count) const {
    for (std::uint32_t port = first; port < std::uint32_t{first} + count; ++port) {
        const bool lpt =
            (port >= base_ && port <= std::uint32_t{base_} + LptEppData) || port == std::uint32_t{base_} + LptEcr;
        const bool speaker = port == TimerData || port == TimerControl || port == SystemControlPort;
        if (!lpt && !speaker) return false;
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
    return (control_ & CtrlReverse) != 0 && PortMode() != Mode::Standard;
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
    if (hung_reads_ > 0) {
        ready = false;
        --hung_reads_;
    }
    if (PortMode() == Mode::Standard) {
        return static_cast<std::uint8_t>((ready ? StatusNibbleReady : 0x00) | ((nibble_ & 0x0F) << 3));
    }
    std::uint8_t status = ready ? LptStatusReady : LptStatusBusy;
    if (epp_timeout_) status |= StatusEppTimeout;
    return status;
}

void PrinterPort::Answered(bool replied) {
    if (replied) return;
    hung_reads_ = LostExchangeReads;
    if (PortMode() == Mode::Epp) epp_timeout_ = true;
}

void PrinterPort::ResetUnit() {
    core_.ResetUnit();
    ++resets_;
    run_.clear();
    operands_left_ = 0;
    hung_reads_ = 0;
    epp_timeout_ = false;
}

void PrinterPort::FlushRun() {
    if (run_.empty()) return;
    const std::vector<std::uint8_t> block = std::move(run_);
    run_.clear();
    Answered(core_.BlockWrite(block));
}

void PrinterPort::AddressCycle(std::uint8_t value) {
    Cycle();
    FlushRun();
    Answered(core_.Command(value));
    // The interface counts a command's operands so that it knows where a
    // block begins; the data bytes after an unknown command form a block.
    operands_left_ = std::max(0, CommandOperands(value));
}

void PrinterPort::DataCycle(std::uint8_t value) {
    Cycle();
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
    if (!run_.empty()) {
        std::vector<std::uint8_t> run = std::move(run_);
        run_.clear();
        const StreamMode stream = core_.Stream();
        if (stream == StreamMode::Program || stream == StreamMode::Verify) {
            // A group of a block verify: the read gives the group's status.
            VerifyOutcome outcome;
            const bool replied =
                core_.BlockVerify(run, static_cast<std::uint16_t>(run.size()), 1, core_.InactiveMask(), outcome);
            Answered(replied);
            if (!replied) return 0xFF;
            return outcome.Mismatch ? outcome.Status : 0xFF;
        }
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
    std::uint8_t value = 0xFF;
    const bool replied = core_.ReadByte(value);
    Answered(replied);
    return replied ? value : 0xFF;
}

void PrinterPort::ControlChanged(std::uint8_t before, std::uint8_t after) {
    // nInit pulled low while nSelectIn is asserted resets the unit (the
    // reset train of the EPP and bidirectional modes).
    if ((before & CtrlInit) != 0 && (after & CtrlInit) == 0 && (after & CtrlSelectIn) != 0) {
        ResetUnit();
        return;
    }
    switch (PortMode()) {
        case Mode::Ps2:
            // EPP cycles carried out in software.
            if (Rose(before, after, CtrlStrobe) && (after & CtrlReverse) == 0) {
                if ((after & CtrlSelectIn) != 0) {
                    AddressCycle(data_out_);
                } else if ((after & CtrlAutoFeed) != 0) {
                    DataCycle(data_out_);
                }
            } else if (Rose(before, after, CtrlAutoFeed) && (after & CtrlStrobe) == 0 && (after & CtrlReverse) != 0) {
                data_in_ = ReadCycle();
            }
            break;
        case Mode::Standard:
            if (Rose(before, after, CtrlStrobe)) {
                if ((after & CtrlInit) == 0) {
                    AddressCycle(data_out_);
                } else {
                    DataCycle(data_out_);
                }
            } else if (Rose(before, after, CtrlSelectIn) && (after & CtrlStrobe) == 0) {
                nibble_byte_ = ReadCycle();
                nibble_ = static_cast<std::uint8_t>(nibble_byte_ >> 4);
            } else if ((before & CtrlSelectIn) != 0 && (after & CtrlSelectIn) == 0) {
                nibble_ = static_cast<std::uint8_t>(nibble_byte_ & 0x0F);
            }
            break;
        default:
            break;
    }
}

bool PrinterPort::Read(std::uint16_t port, std::uint8_t& value) {
    value = 0xFF;
    if (port == TimerData || port == TimerControl || port == SystemControlPort) {
        if (port == SystemControlPort) value = system_control_;
        speaker_log_.push_back({port, value, false});
        return true;
    }
    if (port < base_) return false;
    switch (port - base_) {
        case LptData:
            value = Reverse() ? data_in_ : data_out_;
            return true;
        case LptStatus:
            value = Status();
            return true;
        case LptControl:
            value = control_;
            return true;
        case LptEppAddress:
            // The unit has no address reads; the cycle ends in a time-out.
            if (PortMode() == Mode::Epp) epp_timeout_ = true;
            return true;
        case LptEppData:
            if (PortMode() != Mode::Epp) return true;
            if (epp_timeout_) return true;
            value = ReadCycle();
            return true;
        case LptEcr:
            value = static_cast<std::uint8_t>(ecr_ | EcrFifoEmpty);
            return true;
        default:
            return false;
    }
}

bool PrinterPort::Write(std::uint16_t port, std::uint8_t value) {
    if (port == TimerData || port == TimerControl || port == SystemControlPort) {
        if (port == SystemControlPort) system_control_ = value;
        speaker_log_.push_back({port, value, true});
        return true;
    }
    if (port < base_) return false;
    switch (port - base_) {
        case LptData:
            data_out_ = value;
            return true;
        case LptStatus:
            // Writing 1 to bit 0 clears the EPP time-out; the unit then takes
            // cycles again.
            if ((value & StatusEppTimeout) != 0) {
                epp_timeout_ = false;
                hung_reads_ = 0;
            }
            return true;
        case LptControl: {
            const std::uint8_t before = control_;
            control_ = value;
            ControlChanged(before, value);
            return true;
        }
        case LptEppAddress:
        case LptEppData:
            // A cycle the unit cannot take while a time-out stands.
            if (PortMode() != Mode::Epp) return true;
            if (epp_timeout_) return true;
            if (port - base_ == LptEppAddress) {
                AddressCycle(value);
            } else {
                DataCycle(value);
            }
            return true;
        case LptEcr:
            ecr_ = value;
            return true;
        default:
            return false;
    }
}

}  // namespace sim
