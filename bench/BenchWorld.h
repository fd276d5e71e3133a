#pragma once
// What every benchmark stands on: the core started as the program starts it
// (registrations, the sample world in a scratch program folder, the module
// configuration image), on a virtual clock so that the simulated unit's
// waits cost no wall time and only the work is measured; the sample flash
// chosen from the USB catalogue; and the two ways to the simulated unit the
// programs use, SimLink and the whole USB stack, with counters of what went
// over them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "link/CUsbZ9Q.h"
#include "platform/Clock.h"
#include "platform/UsbPortBus.h"
#include "runtime/DeviceSelectionRecord.h"
#include "runtime/ProgramableDevGroup.h"
#include "sim/ProgrammerCore.h"
#include "sim/SimLink.h"
#include "sim/UsbUnit.h"

namespace bench {

inline constexpr std::uint32_t FlashBytes = 0x40000;

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The core with the sample world; one at a time.
class CoreWorld {
public:
    CoreWorld();
    ~CoreWorld();
    CoreWorld(const CoreWorld&) = delete;
    CoreWorld& operator=(const CoreWorld&) = delete;

    const std::filesystem::path& Folder() const { return folder_.Path(); }
    // The sample flash as the device selection takes it from the catalogue.
    DeviceSelectionRecord SampleFlash() const;
    const std::vector<std::uint8_t>& BridgeFirmware() const { return firmware_; }

    platform::VirtualClock clock;

private:
    ScratchFolder folder_;
    std::vector<std::uint8_t> moduleImage_;
    std::vector<std::uint8_t> firmware_;
};

// Transfers and bytes over a bus, counted for every unit opened through it.
class CountingBus final : public usbport::Bus {
public:
    explicit CountingBus(usbport::Bus& inner) : inner_(inner) {}
    std::vector<usbport::UnitInfo> ListUnits() override { return inner_.ListUnits(); }
    usbport::Result Open(std::size_t index, std::unique_ptr<usbport::Unit>& unit) override;

    std::uint64_t transfers = 0;
    std::uint64_t bytes = 0;
    // With timeUnit set, unitCpuNs sums the processor time of the calling
    // thread spent inside the units' transfers: the simulated unit's own
    // work, which runs on the program's thread. Off by default, for the
    // clock reads cost more than some transfers.
    bool timeUnit = false;
    std::uint64_t unitCpuNs = 0;

private:
    usbport::Bus& inner_;
};

// The simulated unit of the programs (eight modules, the sample flash in
// every socket).
struct SimUnit {
    SimUnit();
    sim::UsbBench usb;
    sim::ProgrammerCore& core;
    CountingBus bus{usb.Bus()};
    // Fresh chips in every socket.
    void FreshChips();
};

// The one link object over SimLink.
class SimLinkStation {
public:
    SimLinkStation();
    ~SimLinkStation();
    sim::ProgrammerCore core;
    sim::SimLink link{core};
};

// The one link object over the whole USB stack, the unit detected and its
// firmware downloaded as at connection.
class UsbStation {
public:
    explicit UsbStation(const CoreWorld& world);
    ~UsbStation();
    SimUnit unit;

private:
    std::optional<UsbObjects> objects_;
};

// Readies the group's modules as detection does for modules 0 .. count - 1,
// sets program and verify, fills the buffer with a pattern.
void ReadyForProgram(TProgramableDevGroup& group, int moduleCount);
std::vector<std::uint8_t> Pattern(std::size_t n);

// Program and verify with the group once per iteration, on fresh chips
// in modules 0 .. state.range(0) - 1; counts the exchanges of the core and
// the transfers over bus (when given). Only the operation is timed.
void ProgramRuns(benchmark::State& state, sim::ProgrammerCore& core, CountingBus* bus, TProgramableDevGroup& group);
// The same, with the operation run by operation (true when it passed).
void ProgramRuns(benchmark::State& state, sim::ProgrammerCore& core, CountingBus* bus, TProgramableDevGroup& group,
                 const std::function<bool()>& operation);

// Bytes of the heap in use.
std::size_t HeapInUse();

// Processor time of the calling thread, in ns.
std::uint64_t ThreadCpuNs();

}  // namespace bench
