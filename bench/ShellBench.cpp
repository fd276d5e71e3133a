// What the operator waits for in the USB program: start-up up to the loaded
// device catalogue, a device change (family file to a ready group), and
// program and verify run inside the program with its windows against the
// same run without them; and the processor time the program takes of the
// wall time of a program and verify on the real clock.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <memory>

#include "app/Application.h"
#include "app/MainFrame.h"
#include "bench/BenchWorld.h"
#include "foundation/Catalogue.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "runtime/GroupFactory.h"
#include "tools/SampleWorld.h"

namespace bench {
namespace {

StartOptions Options(const CoreWorld& world, bool windows) {
    StartOptions options;
    options.showSplash = false;
    options.shellWindows = windows;
    options.programFolder = world.Folder().string();
    return options;
}

void BM_StartUpToCatalogue(benchmark::State& state) {
    CoreWorld world;
    for (auto _ : state) {
        SimUnit unit;
        CWKSZ9QUApp app;
        if (!app.InitInstance(unit.bus, Options(world, true))) state.SkipWithError("the start-up failed");
        TResourceFile catalogue(std::make_unique<fpstream>(world.Folder() / tools::CatalogueFileUsb, std::ios::in));
        std::unique_ptr<TDevPool> pool(catalogue.Get<TDevPool>(tools::SampleVendorName));
        if (!pool) state.SkipWithError("no catalogue");
        QApplication::processEvents();
        state.PauseTiming();
        app.ExitInstance();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeviceChange(benchmark::State& state) {
    CoreWorld world;
    SimLinkStation station;
    DeviceSelectionRecord selection = world.SampleFlash();
    GroupPtr group;
    for (auto _ : state) {
        group.reset();
        CreateDeviceGroup(selection, group);
        if (!group) state.SkipWithError("no group");
    }
}
BENCHMARK(BM_DeviceChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// The operator reaches the Program command in a main window that is on
// screen: the program has taken its events since its start, so the window
// was shown and painted before the first command, as it is in use.
void TakeEventsUntilOnScreen(QWidget* frame) {
    QElapsedTimer waited;
    waited.start();
    while (frame != nullptr && frame->windowHandle() != nullptr && !frame->windowHandle()->isExposed() &&
           waited.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    QApplication::processEvents();
}

// Program and verify on eight modules in the started USB program, run as the
// operator runs it: from the Program command of the main window (programmer
// check, module selection, then the group's program and verify). With
// windows the progress dialog and the message log show it; without them the
// program was started with no shell windows, so the pair differs only in
// what is shown.
void BM_ProgramVerifyInProgram(benchmark::State& state, bool windows) {
    CoreWorld world;
    SimUnit unit;
    CWKSZ9QUApp app;
    if (!app.InitInstance(unit.bus, Options(world, windows))) {
        state.SkipWithError("the start-up failed");
        return;
    }
    app.ChangeDevice(world.SampleFlash());
    TakeEventsUntilOnScreen(app.MainFrame());
    if (!app.CurrentGroup) {
        state.SkipWithError("no group");
    } else if (QAction* program = app.MainFrame() ? app.MainFrame()->Action(ID_PROGRAM) : nullptr) {
        // The command reports no result: every module counted and none
        // failed is a pass.
        TProductionStatistics& counts = SystemSettings.ProductionStatistics;
        const int modules = static_cast<int>(state.range(0));
        ProgramRuns(state, unit.core, &unit.bus, *app.CurrentGroup, [&] {
            const TProductionStatistics before = counts;
            program->trigger();
            return counts.CurrentFailures == before.CurrentFailures &&
                   counts.CurrentCount == before.CurrentCount + static_cast<std::uint32_t>(modules);
        });
    } else {
        state.SkipWithError("no Program command");
    }
    app.ExitInstance();
}
BENCHMARK_CAPTURE(BM_ProgramVerifyInProgram, NoWindows, false)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ProgramVerifyInProgram, Windows, true)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Program and verify on eight modules in the started USB program (without
// windows) on the real clock, as the operator's program runs: the program's
// own processor time over the operation's wall time. The simulated unit does
// its work on the program's thread, inside the transfers; that time is taken
// out. What is left is the program's work and whatever waits it spins
// through; waits that sleep cost no processor time.
//
// Reading a thread's processor time is a system call, and on a virtual
// machine a costly one: taken twice around each of some 1,800 transfers it
// can cost more than the program's own work. Each read costs the same, so
// it is measured once beforehand and taken out: the time between the two
// reads around a transfer holds one read's cost beside the unit's work, and
// the operation's total holds two. own_cpu_pct is the program's own share
// so corrected; raw_own_cpu_pct the share with the reads' cost left in.
std::uint64_t ThreadCpuReadNs() {
    constexpr int Reads = 20000;
    const std::uint64_t start = ThreadCpuNs();
    std::uint64_t last = start;
    for (int i = 0; i < Reads; ++i) last = ThreadCpuNs();
    return (last - start) / Reads;
}

void BM_ProgramOnRealClock(benchmark::State& state) {
    CoreWorld world;
    SimUnit unit;
    CWKSZ9QUApp app;
    if (!app.InitInstance(unit.bus, Options(world, false))) {
        state.SkipWithError("the start-up failed");
        return;
    }
    app.ChangeDevice(world.SampleFlash());
    QAction* program = app.MainFrame() ? app.MainFrame()->Action(ID_PROGRAM) : nullptr;
    if (!app.CurrentGroup || program == nullptr) {
        state.SkipWithError("no group or no Program command");
        app.ExitInstance();
        return;
    }
    const int modules = static_cast<int>(state.range(0));
    TProductionStatistics& counts = SystemSettings.ProductionStatistics;
    std::uint64_t wallNs = 0;
    std::uint64_t ownCpuNs = 0;  // with the reads' cost left in
    std::uint64_t unitCpuNs = 0;
    std::uint64_t reads = 0;  // reads of the processor time around the transfers
    int failed = 0;
    const std::uint64_t readNs = ThreadCpuReadNs();
    platform::InstallClock(nullptr);
    unit.bus.timeUnit = true;
    for (auto _ : state) {
        state.PauseTiming();
        unit.FreshChips();
        ReadyForProgram(*app.CurrentGroup, modules);
        const TProductionStatistics before = counts;
        const std::uint64_t unitBefore = unit.bus.unitCpuNs;
        const std::uint64_t transfersBefore = unit.bus.transfers;
        state.ResumeTiming();
        const auto wallStart = std::chrono::steady_clock::now();
        const std::uint64_t cpuStart = ThreadCpuNs();
        program->trigger();
        const std::uint64_t cpu = ThreadCpuNs() - cpuStart;
        const auto wall = std::chrono::steady_clock::now() - wallStart;
        state.PauseTiming();
        const std::uint64_t inUnit = unit.bus.unitCpuNs - unitBefore;
        reads += 2 * (unit.bus.transfers - transfersBefore);
        wallNs += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count());
        unitCpuNs += inUnit;
        ownCpuNs += cpu > inUnit ? cpu - inUnit : 0;
        if (counts.CurrentFailures != before.CurrentFailures ||
            counts.CurrentCount != before.CurrentCount + static_cast<std::uint32_t>(modules))
            ++failed;
        state.ResumeTiming();
    }
    unit.bus.timeUnit = false;
    platform::InstallClock(&world.clock);
    if (wallNs > 0) {
        // Per transfer: one read's cost in the unit's share, two in the total.
        const double readsCost = static_cast<double>(readNs) * static_cast<double>(reads / 2);
        const double wall = static_cast<double>(wallNs);
        state.counters["raw_own_cpu_pct"] = 100.0 * static_cast<double>(ownCpuNs) / wall;
        state.counters["own_cpu_pct"] = std::max(0.0, 100.0 * (static_cast<double>(ownCpuNs) - readsCost) / wall);
        state.counters["unit_cpu_pct"] = std::max(0.0, 100.0 * (static_cast<double>(unitCpuNs) - readsCost) / wall);
        state.counters["cpu_read_ns"] = static_cast<double>(readNs);
    }
    if (failed != 0) state.SkipWithError("the program and verify failed");
    app.ExitInstance();
}
BENCHMARK(BM_ProgramOnRealClock)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bench
