#pragma once
// Faults injected into the simulated programmer, all deterministic: the same
// plan on the same session fails at the same byte every time.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/Chip.h"

namespace sim {

struct FaultPlan {
    // The module fails every check of that unit (program, verify, blank
    // check); without a unit it fails every chip operation.
    struct ModuleFailure {
        int Module = 0;
        std::optional<std::uint32_t> Unit;
    };
    // A cell of the chip in the module's socket (byte address).
    struct Cell {
        int Module = 0;
        std::uint32_t Address = 0;
        std::uint8_t Value = 0;
    };
    struct WrongChip {
        int Module = 0;
        ChipModel Model;
    };
    struct WrongIdentification {
        int Module = 0;
        std::uint8_t Manufacturer = 0;
        std::uint8_t Device = 0;
    };

    // Bits of a RAM cell that keep their level (mask, level).
    struct StuckBits {
        int Module = 0;
        std::uint32_t Address = 0;
        std::uint8_t Mask = 0;
        std::uint8_t Level = 0;
    };
    // An address line of the part held at a level; also a logic part's
    // output (Line = the output bit) held at a level.
    struct StuckLine {
        int Module = 0;
        int Line = 0;
        bool High = false;
    };

    std::vector<ModuleFailure> ModuleFailures;
    std::vector<StuckBits> StuckRamBits;
    std::vector<StuckLine> StuckAddressLines;
    std::vector<StuckLine> StuckOutputs;
    std::vector<Cell> NotBlank;           // the chip comes with this cell programmed
    std::vector<Cell> Defects;            // the cell is stuck at the value
    std::uint8_t OverCurrentModules = 0;  // the chips there draw over-current once powered
    std::uint8_t AbsentChips = 0;         // those sockets are emptied
    std::uint8_t AbsentModules = 0;       // those modules are not fitted
    std::uint8_t PoorContactModules = 0;  // the chips there sit badly in the socket
    std::vector<WrongChip> WrongChips;    // another part sits in the socket
    std::vector<WrongIdentification> WrongIdentifications;
    // A socket pin of a module whose driver or sense line is broken.
    struct PinFault {
        enum class Kind : std::uint8_t {
            Open,   // the pin never follows its driver: it always senses high
            Short,  // the pin is shorted to ground: it always senses low
        };
        int Module = 0;
        int Pin = 0;  // 0 to 47
        Kind Fault = Kind::Open;
    };
    std::vector<PinFault> PinFaults;
    // The three bytes the RAM test (0x34) answers; a healthy unit sends A5 5A FF.
    std::optional<std::array<std::uint8_t, 3>> RamReply;
    // Those modules are fitted but their controller does not answer: the
    // presence probe and every pin sense read 0.
    std::uint8_t MuteModules = 0;
    // Exchanges (counted from 1 after the plan was injected) that get no reply.
    std::vector<std::uint64_t> SilentExchanges;
    // From this exchange on nothing replies: the unit was unplugged.
    std::optional<std::uint64_t> UnplugAtExchange;
    // The programmer's own identification text, for another model or a corrupt reply.
    std::optional<std::string> IdentificationText;
};

}  // namespace sim
