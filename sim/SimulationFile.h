#pragma once
// What sits in the simulated programmer's sockets and what goes wrong: the
// default set-up (eight modules, each holding a chip of the sample world's
// first device) and the simulation file that `ORBELIN_PROGRAMMER=sim:FILE`
// names, which places chips, leaves sockets empty and injects faults. The
// format is written down in sim/README.md.
//
// A simulation file is outside input: its size, line length, names and
// numbers are bounded and checked, and a file that breaks any rule is
// refused as a whole with the number of the offending line.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Chip.h"
#include "sim/FaultPlan.h"
#include "sim/ProgrammerCore.h"

namespace sim {

// The chips of the sample world's devices.
ChipModel SampleFlashModel();  // 256 KB flash, four 64 KB sectors
ChipModel SampleOtpModel();    // 64 KB one-time-programmable memory, no erase
// The parts of the test and logic families (sim/SampleParts.cpp).
ChipModel SampleSramModel();   // 8 KB static RAM
ChipModel SampleDramModel();   // 16 KB dynamic RAM
ChipModel SamplePagedModel();  // 16 KB RAM tested page by page
ChipModel SampleLogicModel();  // four two-input NAND gates
ChipModel SamplePldModel();    // programmable logic device: 256 fuse bytes, erased as a whole
ChipModel SampleExtraModel();  // 8 KB flash, one sector, with extra rows
// Every part a simulation file may name without defining it.
std::vector<ChipModel> KnownChipModels();

inline constexpr std::uint32_t DefaultSwapDelayMs = 1000;
inline constexpr std::uint32_t MaxSwapDelayMs = 60000;

struct SimulationSetup {
    std::array<std::optional<ChipModel>, SimModuleCount> sockets;  // empty: no chip
    // The file's socket lines placed these; the others follow the chosen
    // device (sim/DeviceSockets.h).
    std::array<bool, SimModuleCount> socketGiven{};
    std::array<bool, SimModuleCount> modulePresent{};
    std::array<bool, SimModuleCount> chipProtected{};
    FaultPlan faults;
    // How long the operator takes to pull a worked-on chip during mass
    // production, and again to put a fresh one in; nothing: chips stay put.
    std::optional<std::uint32_t> swapDelayMs = DefaultSwapDelayMs;
    // Further units on the same bus, after the first, by their identity;
    // each holds the default set-up.
    std::vector<std::array<std::uint8_t, 7>> furtherUnits;
};

inline constexpr std::size_t MaxFurtherUnits = 7;

// Eight fitted modules, each holding an unprotected sample flash chip.
SimulationSetup DefaultSimulation();

// Limits of a simulation file.
inline constexpr std::size_t MaxSimulationFileBytes = 64 * 1024;
inline constexpr std::size_t MaxSimulationLineLength = 256;
inline constexpr std::size_t MaxChipNameLength = 27;
inline constexpr std::size_t MaxChipModels = 64;
inline constexpr std::size_t MaxFaultEntries = 1024;
inline constexpr std::uint32_t MaxChipBytes = 16 * 1024 * 1024;
inline constexpr std::size_t MaxIdentificationLength = 64;

// Parses the text over the default set-up. False with "line N: ..." in error
// (and setup unchanged) when any line breaks the format.
bool ParseSimulationFile(std::string_view text, SimulationSetup& setup, std::string& error);
// Reads and parses a file; a missing, unreadable or too large file is refused.
bool LoadSimulationFile(const std::filesystem::path& path, SimulationSetup& setup, std::string& error);

// The set-up an ORBELIN_PROGRAMMER setting of "sim" or "sim:FILE" names. False
// with the reason, naming the setting, in error when it names none.
bool SimulationForSetting(const std::string& setting, SimulationSetup& setup, std::string& error);

// Fits the modules, places or removes the chips and injects the faults.
void ApplySimulation(const SimulationSetup& setup, ProgrammerCore& core);

}  // namespace sim
