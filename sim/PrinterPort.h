#pragma once
// The printer-port peripheral of the simulated programmer: the port's
// registers (data, status, control, EPP address and data, extended control
// register) as a port space, with the unit's printer-port interface behind
// them feeding sim::ProgrammerCore. It answers EPP cycles (in EPP mode),
// software-strobed bidirectional cycles (in PS/2 mode) and nibble cycles (in
// standard mode), as written down in sim/README.md. The PC's speaker ports
// (timer 0x42, 0x43 and system control 0x61) belong to the same space so the
// speaker tone can be heard by a test: every access to them is recorded.

#include <cstdint>
#include <vector>

#include "platform/PcPorts.h"
#include "platform/PortSpace.h"
#include "sim/ProgrammerCore.h"

namespace sim {

// Status register values the peripheral shows outside standard mode (its
// registers: platform/PcPorts.h): every line high when ready, not-busy and
// paper-end low while busy, and the EPP time-out on top.
inline constexpr std::uint8_t LptStatusBusy =
    platform::pcport::StatusAck | platform::pcport::StatusSelect | platform::pcport::StatusNoError;  // 0x58
inline constexpr std::uint8_t LptStatusReady =
    LptStatusBusy | platform::pcport::StatusNotBusy | platform::pcport::StatusPaperEnd;  // 0xF8

// A unit that missed an exchange keeps its ready line low (and takes no
// cycle) until the host has left the port alone for this long; then it drops
// what it had half taken and waits for a new command.
inline constexpr std::uint32_t LptSilenceQuietMs = 1000;

// Deterministic faults of the port. Cycles count the host's address, data and
// read cycles from the injection, starting at 1.
struct PrinterPortFaults {
    struct BusySpell {
        std::uint64_t AfterCycle = 0;   // 0: at once
        std::uint64_t StatusReads = 0;  // 0: for ever
    };
    std::vector<BusySpell> Busy;
};

class PrinterPort final : public platform::portkit::PortSpace {
public:
    explicit PrinterPort(ProgrammerCore& core, std::uint16_t base = 0x378);

    bool Serves(std::uint16_t first, std::uint16_t count) const override;
    bool Read(std::uint16_t port, std::uint8_t& value) override;
    bool Write(std::uint16_t port, std::uint8_t value) override;

    // Replaces the standing faults; cycles count from here.
    void Inject(const PrinterPortFaults& faults);
    // Holds the ready line low until released.
    void SetBusy(bool busy) { held_busy_ = busy; }

    std::uint16_t Base() const { return base_; }
    std::uint8_t Control() const { return control_; }
    std::uint8_t Ecr() const { return ecr_; }
    std::uint64_t Cycles() const { return cycles_; }
    std::uint64_t StatusReads() const { return status_reads_; }
    int Resets() const { return resets_; }

    // The speaker ports.
    struct PortAccess {
        std::uint16_t Port = 0;
        std::uint8_t Value = 0;
        bool Write = false;
        bool operator==(const PortAccess&) const = default;
    };
    const std::vector<PortAccess>& SpeakerAccesses() const { return speaker_log_; }
    void SetSystemControl(std::uint8_t value) { system_control_ = value; }
    std::uint8_t SystemControl() const { return system_control_; }

private:
    enum class Mode { Standard, Ps2, Epp, Other };
    Mode PortMode() const;
    bool Reverse() const;
    std::uint8_t Status();
    void ControlChanged(std::uint8_t before, std::uint8_t after);

    // The unit's interface: one host cycle each.
    void AddressCycle(std::uint8_t value);
    void DataCycle(std::uint8_t value);
    std::uint8_t ReadCycle();
    void Cycle();
    void StartSpells();
    void FlushRun();
    void Answered(bool replied);
    // True while the unit is silent after a missed exchange; each call is a
    // host access that keeps it so, unless the port rested long enough.
    bool Silent();
    void Wake();
    bool CycleRefused();
    void ResetUnit();

    ProgrammerCore& core_;
    std::uint16_t base_;
    std::uint8_t data_out_ = 0;
    std::uint8_t data_in_ = 0xFF;
    std::uint8_t control_ = 0xC4;
    std::uint8_t ecr_ = 0x15;
    std::uint8_t nibble_ = 0x0F;  // standard mode: the nibble on status bits 3-6
    std::uint8_t nibble_byte_ = 0xFF;
    bool epp_timeout_ = false;
    bool silent_ = false;             // a missed exchange holds the ready line low
    std::uint64_t host_seen_us_ = 0;  // the host's last access while silent
    bool held_busy_ = false;

    // Framing of data bytes: the operands a command still takes, and the run
    // of further data bytes (a block) not yet handed to the unit.
    int operands_left_ = 0;
    std::vector<std::uint8_t> run_;

    PrinterPortFaults faults_;
    std::uint64_t cycles_ = 0;
    std::uint64_t status_reads_ = 0;
    std::uint64_t busy_reads_left_ = 0;  // of the running busy spell; UINT64_MAX: for ever
    std::vector<bool> spells_started_;
    int resets_ = 0;

    std::uint8_t system_control_ = 0x30;
    std::vector<PortAccess> speaker_log_;
};

}  // namespace sim
