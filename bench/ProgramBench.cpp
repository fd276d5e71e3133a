// Program and verify of the sample flash (256 KB) on one and on eight
// modules, through SimLink and through the whole USB stack; and the memory
// the simulated unit holds after a hundred such runs against after one.

#include <benchmark/benchmark.h>

#include <optional>

#include "bench/BenchWorld.h"
#include "runtime/GroupFactory.h"

namespace bench {
namespace {

// Sums over all iterations of one benchmark; Report turns them into figures per run.
struct Totals {
    std::uint64_t exchanges = 0;
    std::uint64_t transfers = 0;
    std::uint64_t bytes = 0;
    int failed = 0;
};

void Report(benchmark::State& state, const Totals& totals) {
    // The library divides such a counter by the number of iterations: 3 runs of 100 exchanges each
    // add up to 300 and are shown as 100.
    const auto perRun = benchmark::Counter::kAvgIterations;
    state.counters["exchanges"] = benchmark::Counter(static_cast<double>(totals.exchanges), perRun);
    state.counters["usb_transfers"] = benchmark::Counter(static_cast<double>(totals.transfers), perRun);
    state.counters["usb_bytes"] = benchmark::Counter(static_cast<double>(totals.bytes), perRun);
    // A single failed run marks the whole benchmark as failed, because its time would not be that
    // of a full operation.
    if (totals.failed != 0) state.SkipWithError("the program and verify failed");
}

}  // namespace

void ProgramRuns(benchmark::State& state, sim::ProgrammerCore& core, CountingBus* bus, TProgramableDevGroup& group) {
    // Only a return of 1 counts as passed; any other value is a failure.
    ProgramRuns(state, core, bus, group, [&group] { return group.Program() == 1; });
}

void ProgramRuns(benchmark::State& state, sim::ProgrammerCore& core, CountingBus* bus, TProgramableDevGroup& group,
                 const std::function<bool()>& operation) {
    const int modules = static_cast<int>(state.range(0));
    Totals totals;
    for (auto _ : state) {
        state.PauseTiming();
        // All sockets get a new chip, not just those in use, so nothing programmed by the previous
        // run is left. This and the filling of the buffer happen with the timer paused.
        for (int m = 0; m < sim::SimModuleCount; ++m) core.InsertChip(m, sim::Chip());
        ReadyForProgram(group, modules);
        // The counters run on for the life of the core and the bus. Taking the difference around
        // the operation leaves out what detection and earlier runs added.
        const std::uint64_t exchanges = core.ExchangeCount();
        const std::uint64_t transfers = bus ? bus->transfers : 0;
        const std::uint64_t bytes = bus ? bus->bytes : 0;
        state.ResumeTiming();
        if (!operation()) ++totals.failed;
        state.PauseTiming();
        totals.exchanges += core.ExchangeCount() - exchanges;
        if (bus) {
            totals.transfers += bus->transfers - transfers;
            totals.bytes += bus->bytes - bytes;
        }
        // The timer must be running again when the loop goes round, since the next iteration
        // begins by pausing it.
        state.ResumeTiming();
    }
    Report(state, totals);
}

namespace {

void BM_ProgramVerifySimLink(benchmark::State& state) {
    CoreWorld world;
    SimLinkStation station;
    DeviceSelectionRecord selection = world.SampleFlash();
    // Declared after the world and the station, so the group is destroyed first, while the link
    // and the core still exist.
    GroupPtr group;
    CreateDeviceGroup(selection, group);
    // No bus is involved here, so the two USB counters are reported as zero.
    ProgramRuns(state, station.core, nullptr, *group);
}
BENCHMARK(BM_ProgramVerifySimLink)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProgramVerifyUsb(benchmark::State& state) {
    CoreWorld world;
    // Detection and the firmware download happen in this constructor, outside the timed loop.
    UsbStation station(world);
    DeviceSelectionRecord selection = world.SampleFlash();
    GroupPtr group;
    CreateDeviceGroup(selection, group);
    ProgramRuns(state, station.unit.core, &station.unit.bus, *group);
}
BENCHMARK(BM_ProgramVerifyUsb)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Heap growth between the first and the hundredth program and verify on
// eight modules through the USB stack, the unit kept throughout.
void BM_UnitMemoryOver100Runs(benchmark::State& state) {
    for (auto _ : state) {
        // Everything is built inside the single timed iteration, so the time shown also covers the
        // set-up. The growth counter is the figure of interest.
        CoreWorld world;
        UsbStation station(world);
        DeviceSelectionRecord selection = world.SampleFlash();
        GroupPtr group;
        CreateDeviceGroup(selection, group);
        std::size_t afterOne = 0;
        int failed = 0;
        for (int run = 1; run <= 100; ++run) {
            station.unit.FreshChips();
            ReadyForProgram(*group, 8);
            if (group->Program() != 1) ++failed;
            // The baseline is taken after the first run and not before it, so that memory
            // allocated once and then kept does not count as growth.
            if (run == 1) afterOne = HeapInUse();
        }
        const std::size_t afterHundred = HeapInUse();
        // Both figures become floating point before the subtraction, as unsigned values would wrap
        // if the heap had shrunk: from 2048 to 1024 bytes gives -1 KB.
        state.counters["growth_kb"] =
            (static_cast<double>(afterHundred) - static_cast<double>(afterOne)) / 1024.0;
        if (failed != 0) state.SkipWithError("the program and verify failed");
    }
}
BENCHMARK(BM_UnitMemoryOver100Runs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bench
