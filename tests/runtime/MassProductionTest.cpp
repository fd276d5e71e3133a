// Mass production on eight simulated modules: the monitor codes, the choice
// of the working half, the insertion test against scripted socket sensing
// (chips put in and taken out between the monitor's polls) and whole runs in
// standard and concurrent mode until the operator, a link time-out or the
// target count ends them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "tests/runtime/GroupFixture.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace grouptest {
namespace {

using Lines = std::vector<std::string>;
using Bytes = std::array<std::uint8_t, ModuleCount>;

// A family group whose Program is the bare operation frame; a test hooks in
// where the block loops would run and after each cycle.
class ProductionGroup : public TestGroup {
public:
    using TestGroup::TestGroup;

    int InsertionTest(const char* title, std::uint8_t first, std::uint8_t second, std::uint8_t third,
                      int setUp) override {
        return TProgramableDevGroup::InsertionTest(title, first, second, third, setUp);
    }

    int Program() override {
        ++programs;
        // Refuses before anything is started, as a group without its routines.
        if (refuseToStart) return 0;
        OperationState.NoModuleLeftFlag = 0;
        OperationState.UserAbortFlag = 0;
        const int started = BeginOperation(OpProgram, FirstModuleImage);
        if (started && OperationState.UserAbortFlag == 0) {
            worked.push_back(SystemSettings.ActiveModuleMask);
            if (duringCycle) duringCycle(programs);
        }
        const int result = EndOperation("Program", started);
        if (afterCycle) afterCycle(programs);
        return result;
    }

    int programs = 0;
    bool refuseToStart = false;
    std::vector<std::uint8_t> worked;  // the active modules of each cycle that ran
    std::function<void(int cycle)> duringCycle;
    std::function<void(int cycle)> afterCycle;
};

class MassProductionTest : public GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        const auto path = WriteFamilyFile("GA_____");
        RecordPtr<TResourceFile> file(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
        group.reset(new ProductionGroup(selection, std::move(file)));
        ASSERT_TRUE(group->Loaded());
        BindRoutines();
        SelectAllModules();
        group->InsertionSeconds = &seconds;
        shell.lines.clear();
        link.ClearTranscript();
    }
    void TearDown() override {
        group.reset();
        GroupFixture::TearDown();
    }

    void Fresh(std::uint8_t mask) {
        for (int m = 0; m < ModuleCount; ++m)
            if (mask & (1u << m)) core.InsertChip(m, sim::Chip());
    }
    void Empty(std::uint8_t mask) {
        for (int m = 0; m < ModuleCount; ++m)
            if (mask & (1u << m)) core.RemoveChip(m);
    }
    void AllStatuses(std::uint8_t status) { std::fill_n(SystemSettings.ModuleStatus, ModuleCount, status); }
    static Bytes Statuses() {
        Bytes b{};
        std::copy_n(SystemSettings.ModuleStatus, ModuleCount, b.begin());
        return b;
    }
    static Bytes Readings() {
        Bytes b{};
        std::copy_n(SystemSettings.InsertionStates, ModuleCount, b.begin());
        return b;
    }
    std::vector<std::string> MonitorTitles() const {
        std::vector<std::string> titles;
        for (const auto& m : shell.monitors) titles.push_back(m.title);
        return titles;
    }
    // The mode bytes of every CmdSetModuleMode sent.
    std::vector<std::string> ModeBytes() const {
        std::vector<std::string> modes;
        const auto& t = link.Transcript();
        for (std::size_t i = 0; i + 3 < t.size(); ++i)
            if (t[i] == WireCommand(CmdSetModuleMode)) modes.push_back(t[i + 3].substr(2));
        return modes;
    }

    // The module control messages ("42 <address> <code>") after the last
    // CmdSetModuleMode.
    Lines ControlMessagesAfterLastModeByte() const {
        const auto& t = link.Transcript();
        std::size_t from = 0;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i] == WireCommand(CmdSetModuleMode)) from = i + 4;
        Lines messages;
        for (std::size_t i = from; i + 2 < t.size(); ++i)
            if (t[i] == WireCommand(CmdModuleControl))
                messages.push_back("42 " + t[i + 1].substr(2) + " " + t[i + 2].substr(2));
        return messages;
    }

    std::unique_ptr<ProductionGroup, GroupDeleter> group;
    std::int32_t seconds = 5;
};

// --- monitor codes -----------------------------------------------------------------------

TEST_F(MassProductionTest, MonitorCodesFollowStatusAndReading) {
    struct Row {
        std::uint8_t status;
        std::uint8_t reading;
        std::uint8_t code;
    };
    const Row rows[] = {
        {ModuleActive, 0, 10},     {ModuleActive, 1, 8},    {ModuleActive, 2, 7},  {ModuleActive, 3, 6},
        {ModuleActive, 4, 5},      {ModuleActive, 0x7F, 5}, {ModuleIdle, 3, 9},    {ModuleFailed, 3, 5},
        {ModuleOverCurrent, 0, 5}, {ModuleAbsent, 3, 5},    {ModuleSkipped, 1, 5},
    };
    for (const Row& r : rows) {
        std::fill_n(SystemSettings.MonitorModuleCodes, ModuleCount, 0xEE);
        AllStatuses(ModuleActive);
        std::fill_n(SystemSettings.InsertionStates, ModuleCount, 3);
        SystemSettings.ModuleStatus[5] = r.status;
        SystemSettings.InsertionStates[5] = r.reading;
        group->SetMonitorCodes();
        EXPECT_EQ(SystemSettings.MonitorModuleCodes[5], r.code) << int(r.status) << "/" << int(r.reading);
        EXPECT_EQ(SystemSettings.MonitorModuleCodes[4], 6);
    }
}

// --- choice of the working half ------------------------------------------------------------

TEST_F(MassProductionTest, PickWorkingHalfProgramsTheHalfWithFewerSocketsWaiting) {
    struct Row {
        const char* name;
        Bytes readings;
        std::int32_t halfBefore;
        std::int32_t forceStartAll;
        std::uint8_t usable;
        std::uint8_t cycleBefore;
        std::int32_t half;
        std::uint8_t armFirst;
        std::uint8_t armSecond;
        std::uint8_t cycle;
    };
    const Row rows[] = {
        // Two sockets waiting in each half: the halves take turns.
        {"tie after 0-3", {3, 1, 1, 3, 3, 0, 2, 3}, 1, 0, 0xFF, 0xFF, 0, 0x00, 0x0F, 0xD0},
        {"tie after 4-7", {3, 1, 1, 3, 3, 0, 2, 3}, 0, 0, 0xFF, 0xFF, 1, 0x20, 0xD0, 0x0F},
        {"0-3 ready", {3, 3, 3, 3, 0, 0, 1, 3}, 1, 0, 0xFF, 0xFF, 1, 0x30, 0xC0, 0x0F},
        {"4-7 ready, worked chip dropped", {0, 1, 3, 3, 3, 3, 3, 3}, 1, 0, 0xFF, 0xFF, 0, 0x01, 0x0E, 0xF0},
        {"unused modules do not wait", {4, 4, 4, 4, 3, 1, 3, 3}, 0, 0, 0xF0, 0xF0, 1, 0x00, 0xF0, 0x00},
        {"worked chips of the working half leave the cycle",
         {0, 3, 0, 3, 1, 1, 1, 3},
         0,
         0,
         0xFF,
         0xFF,
         1,
         0x00,
         0xF0,
         0x0A},
        {"ignore takes the whole working half", {0, 3, 0, 3, 1, 1, 1, 3}, 0, 1, 0x7F, 0x00, 1, 0x00, 0xF0, 0x0F},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::copy(r.readings.begin(), r.readings.end(), SystemSettings.InsertionStates);
        AllStatuses(ModuleActive);
        SystemSettings.ModuleStatus[7] = ModuleAbsent;
        SystemSettings.ProgrammingHalf = r.halfBefore;
        SystemSettings.ForceStartAll = r.forceStartAll;
        SystemSettings.UsableModuleMask = r.usable;
        SystemSettings.CycleModuleMask = r.cycleBefore;

        group->PickWorkingHalf();

        EXPECT_EQ(SystemSettings.ProgrammingHalf, r.half);
        EXPECT_EQ(group->ArmMaskFirst, r.armFirst);
        EXPECT_EQ(group->ArmMaskSecond, r.armSecond);
        EXPECT_EQ(group->IdleHalfMask, r.armFirst | r.armSecond);
        EXPECT_EQ(SystemSettings.CycleModuleMask, r.cycle);
        // The idle half waits; an absent module stays absent.
        const std::uint8_t idle = r.half ? 0xF0 : 0x0F;
        for (int m = 0; m < ModuleCount; ++m) {
            const std::uint8_t expected = m == 7 ? ModuleAbsent : ((idle >> m) & 1u) ? ModuleIdle : ModuleActive;
            EXPECT_EQ(SystemSettings.ModuleStatus[m], expected) << m;
        }
    }
}

// --- insertion test ------------------------------------------------------------------------------

TEST_F(MassProductionTest, ReadySocketsStartAtOnceWithoutTheMonitor) {
    AllStatuses(ModuleActive);
    EXPECT_EQ(group->InsertionTest("Insertion Test Report", 0, 0, 0xFF, 1), 1);
    EXPECT_TRUE(shell.monitors.empty());
    EXPECT_EQ(Readings(), (Bytes{3, 3, 3, 3, 3, 3, 3, 3}));
    // The set-up goes first: I/O level for the whole gang, the socket pin
    // masks, then the operation end.
    const auto commands = Commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "15");
    EXPECT_EQ(commands[1], "39");
    EXPECT_EQ(ModeBytes().front(), "3F");
    EXPECT_EQ(OperationState.UserAbortFlag, 0);
}

TEST_F(MassProductionTest, TheWaitEndsWhenTheSocketsStayReady) {
    AllStatuses(ModuleActive);
    Empty(0x0C);
    shell.onMonitorPoll = [&](int poll) {
        if (poll == 3) Fresh(0x0C);
    };
    EXPECT_EQ(group->InsertionTest("Insertion Test Report", 0, 0, 0xFF, 0), 1);
    ASSERT_EQ(shell.monitors.size(), 1u);
    const testsupport::MonitorRecord& monitor = shell.monitors[0];
    EXPECT_EQ(monitor.title, "Insertion Test Report");
    EXPECT_EQ(monitor.insertionSeconds, 5);
    EXPECT_EQ(monitor.pinCount, group->PinCount);
    EXPECT_TRUE(monitor.destroyed);
    // Inserted after the second pass, then ready on three passes in a row.
    EXPECT_EQ(monitor.polls, 6);
    EXPECT_EQ(monitor.clears, 1);
    EXPECT_EQ(Statuses(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SystemSettings.MonitorModuleCodes[2], 6);
}

TEST_F(MassProductionTest, OperatorDecisionsAtTheMonitor) {
    struct Row {
        const char* name;
        std::function<void(testsupport::FakeShell&)> press;
        int result;
        std::int32_t abort;
        std::int32_t forceStartAll;
        Bytes statuses;
        std::uint8_t cycle;
    };
    // Module 0 ready, 1 poor pin, 2 empty, 3 worked on, 4-7 not watched.
    const Row rows[] = {
        {"abort", [](auto& s) { s.monitorAbort = true; }, 1, 1, 0, {5, 5, 5, 5, 5, 5, 5, 5}, 0x00},
        {"ignore", [](auto& s) { s.monitorIgnore = true; }, 1, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0xFF},
        {"continue", [](auto& s) { s.monitorContinue = true; }, 1, 0, 0, {0, 5, 5, 5, 0, 0, 0, 0}, 0xFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        shell.monitors.clear();
        OperationState.UserAbortFlag = 0;
        SystemSettings.CycleModuleMask = 0xFF;
        AllStatuses(ModuleActive);
        Fresh(0xFF);
        // An operation start and end on the whole gang: every chip reads as
        // worked on until it is replaced.
        link.SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, ModeOperationStart | ModulesAll);
        link.SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, ModeOperationEnd | ModulesAll);
        Fresh(0x01);
        Empty(0x04);
        sim::FaultPlan plan;
        plan.PoorContactModules = 0x02;
        core.Inject(plan);
        shell.onMonitorPoll = [&](int poll) {
            if (poll == 2) r.press(shell);
        };
        EXPECT_EQ(group->InsertionTest("Insertion Test Report", 0, 0, 0x0F, 0), r.result);
        EXPECT_EQ(OperationState.UserAbortFlag, r.abort);
        EXPECT_EQ(SystemSettings.ForceStartAll, r.forceStartAll);
        EXPECT_EQ(Statuses(), r.statuses);
        EXPECT_EQ(SystemSettings.CycleModuleMask, r.cycle);
        ASSERT_EQ(shell.monitors.size(), 1u);
        EXPECT_TRUE(shell.monitors[0].destroyed);
        EXPECT_EQ(shell.monitors[0].polls, 2);
    }
}

TEST_F(MassProductionTest, ContinueWaitsForAReadySocket) {
    AllStatuses(ModuleActive);
    Empty(0xFF);
    shell.onMonitorPoll = [&](int poll) {
        if (poll == 2) shell.monitorContinue = true;  // nothing ready yet: no start
        if (poll == 4) Fresh(0x01);
    };
    EXPECT_EQ(group->InsertionTest("Insertion Test Report", 0, 0, 0xFF, 0), 1);
    // The chip is sensed on the pass after poll 4 and starts the cycle there.
    EXPECT_EQ(shell.monitors[0].polls, 5);
    EXPECT_EQ(Statuses(), (Bytes{0, 5, 5, 5, 5, 5, 5, 5}));
}

TEST_F(MassProductionTest, TheInsertionTimerStartsAReadySocketAfterTheCountDown) {
    SystemSettings.InsertionTimerEnabled = 1;
    AllStatuses(ModuleActive);
    Empty(0xFE);
    shell.onMonitorPoll = [&](int poll) {
        if (poll >= 2) clock.AdvanceMs(1001);
        if (poll == 3) Fresh(0x02);  // a change restarts the count-down
    };
    EXPECT_EQ(group->InsertionTest("Insertion Test Report", 0, 0, 0xFF, 0), 1);
    ASSERT_EQ(shell.monitors.size(), 1u);
    EXPECT_TRUE(shell.monitors[0].insertionTimer);
    EXPECT_EQ(shell.monitors[0].countdowns, (Lines{"4", "3", "5", "4", "3", "2", "1", "0"}));
    EXPECT_EQ(Statuses(), (Bytes{0, 0, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(OperationState.UserAbortFlag, 0);
}

TEST_F(MassProductionTest, WithoutTheTimerTheCountDownNeverStarts) {
    SystemSettings.InsertionTimerEnabled = 0;
    AllStatuses(ModuleActive);
    Empty(0xFE);
    shell.onMonitorPoll = [&](int poll) {
        clock.AdvanceMs(1001);
        if (poll == 12) shell.monitorAbort = true;
    };
    EXPECT_EQ(group->InsertionTest("Insertion Test Report", 0, 0, 0xFF, 0), 1);
    EXPECT_TRUE(shell.monitors[0].countdowns.empty());
    EXPECT_EQ(shell.monitors[0].polls, 12);
    EXPECT_EQ(OperationState.UserAbortFlag, 1);
}

TEST_F(MassProductionTest, ASilentLinkEndsTheWaitAndClosesTheMonitor) {
    AllStatuses(ModuleActive);
    Empty(0xFF);
    shell.onMonitorPoll = [&](int poll) {
        if (poll == 3) {
            sim::FaultPlan plan;
            plan.UnplugAtExchange = 1;
            core.Inject(plan);
        }
    };
    EXPECT_EQ(group->InsertionTest("Insertion Test Report", 0, 0, 0xFF, 0), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    ASSERT_EQ(shell.monitors.size(), 1u);
    EXPECT_TRUE(shell.monitors[0].destroyed);
}

TEST_F(MassProductionTest, WithoutAMonitorTheWaitIsAbandoned) {
    shell.failWindows = true;
    AllStatuses(ModuleActive);
    Empty(0x01);
    EXPECT_EQ(group->InsertionTest("Insertion Test Report", 0, 0, 0xFF, 0), 0);
    EXPECT_EQ(OperationState.UserAbortFlag, 1);
    EXPECT_EQ(Statuses(), (Bytes{5, 5, 5, 5, 5, 5, 5, 5}));
    ASSERT_EQ(shell.monitors.size(), 1u);
    EXPECT_TRUE(shell.monitors[0].destroyed);
}

// --- insertion step of a standard run ----------------------------------------------------------

TEST_F(MassProductionTest, StandardInsertionCyclesTheModulesHoldingFreshChips) {
    struct Row {
        const char* name;
        std::function<void()> atPoll2;
        std::int32_t linkError;
        Bytes statuses;
        std::uint8_t cycle;
    };
    const auto unplug = [&] {
        sim::FaultPlan plan;
        plan.UnplugAtExchange = 1;
        core.Inject(plan);
    };
    // Modules 0 and 1 hold fresh chips, 2-7 the chips of the last cycle.
    const Row rows[] = {
        {"continue", [&] { shell.monitorContinue = true; }, 0, {0, 0, 5, 5, 5, 5, 5, 5}, 0x03},
        {"ignore", [&] { shell.monitorIgnore = true; }, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0xFF},
        // The readings are lost ("not asked"); the cycle goes on and the
        // silent link ends it at its next step.
        {"silent link", unplug, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0xFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        core.Inject(sim::FaultPlan{});
        Fresh(0xFF);
        link.SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, ModeOperationStart | ModulesAll);
        link.SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, ModeOperationEnd | ModulesAll);
        Fresh(0x03);
        SystemSettings.MassProductionRunning = 1;
        SystemSettings.ConcurrentMode = 0;
        SystemSettings.FirstCycle = 0;
        SystemSettings.CycleModuleMask = 0xFF;
        AllStatuses(ModuleActive);
        shell.onMonitorPoll = [&](int poll) {
            if (poll == 2) r.atPoll2();
        };

        EXPECT_EQ(group->ConcurrentInsertion(), 1);

        EXPECT_EQ(SystemSettings.LinkErrorFlag, r.linkError);
        EXPECT_EQ(Statuses(), r.statuses);
        EXPECT_EQ(SystemSettings.CycleModuleMask, r.cycle);
        EXPECT_EQ(shell.monitors.back().title, "Standard Mass Production Mode");
        EXPECT_TRUE(shell.monitors.back().destroyed);
    }
}

// --- the loop ------------------------------------------------------------------------------------

// The operator's run in standard mode: three cycles, each after the chips
// were swapped at the monitor, then Abort.
TEST_F(MassProductionTest, StandardModeRunsCycleAfterCycleUntilAbort) {
    SystemSettings.ConcurrentMode = 0;
    shell.onMonitorPoll = [&](int poll) {
        if (shell.monitors.size() == 3 && poll == 2) {
            shell.monitorAbort = true;
            return;
        }
        // The operator takes the programmed chips out, then puts fresh ones in.
        if (poll == 2) Empty(0xFF);
        if (poll == 3) Fresh(0xFF);
    };

    EXPECT_EQ(group->MassProductionLoop(0), 1);

    EXPECT_EQ(group->programs, 4);
    EXPECT_EQ(group->worked, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
    // The first cycle found fresh chips and showed no monitor.
    EXPECT_EQ(MonitorTitles(), (Lines{"Standard Mass Production Mode", "Standard Mass Production Mode",
                                      "Standard Mass Production Mode"}));
    EXPECT_EQ(shell.LinesAt(MsgResult), (Lines{"Program completed !", "Program completed !", "Program completed !"}));
    EXPECT_EQ(shell.LinesAt(MsgWarning), Lines{"Program Aborted !"});
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 24u);
    EXPECT_EQ(SystemSettings.MassProductionRunning, 0);
    EXPECT_EQ(SystemSettings.FirstCycle, 0);
    // Nothing of the aborted cycle counts as passed.
    EXPECT_EQ(SystemSettings.SocketState[0], SocketMasterPassed);
    // The gang is parked: operation end for all modules.
    EXPECT_EQ(ModeBytes().back(), "3F");
    EXPECT_EQ(ControlMessagesAfterLastModeByte(), (Lines{"42 DF C7", "42 DF C9", "42 DF CF"}));
}

TEST_F(MassProductionTest, ConcurrentModeProgramsOneHalfWhileTheOtherIsFilled) {
    SystemSettings.ConcurrentMode = 1;
    group->duringCycle = [&](int cycle) {
        // While 0-3 work in the second cycle, the operator refills 4-7.
        if (cycle == 2) {
            Empty(0xF0);
            Fresh(0xF0);
        }
    };
    shell.onMonitorPoll = [&](int poll) {
        if (shell.monitors.size() == 1 && poll == 2) Fresh(0x0F);
        if (shell.monitors.size() == 2 && poll == 2) shell.monitorAbort = true;
    };

    EXPECT_EQ(group->MassProductionLoop(0), 1);

    // First 4-7 (a tie after 0-3), then 0-3 whose chips were still fresh,
    // then 4-7 that were refilled meanwhile; then 0-3 again, refilled at the
    // monitor, while 4-7 wait.
    EXPECT_EQ(group->worked, (std::vector<std::uint8_t>{0xF0, 0x0F, 0xF0, 0x0F}));
    EXPECT_EQ(MonitorTitles(), (Lines{"Concurrent Mass Production Mode", "Concurrent Mass Production Mode"}));
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 16u);
    EXPECT_EQ(shell.LinesAt(MsgWarning), Lines{"Program Aborted !"});
    // Operation start and end for the working half only (2C/3C or 28/38),
    // and the idle half handed back to the socket watch.
    const auto modes = ModeBytes();
    EXPECT_NE(std::find(modes.begin(), modes.end(), "2C"), modes.end());
    EXPECT_NE(std::find(modes.begin(), modes.end(), "28"), modes.end());
    EXPECT_EQ(modes.back(), "3F");
    EXPECT_EQ(SystemSettings.MassProductionRunning, 0);
}

TEST_F(MassProductionTest, ConcurrentModeWithAnEmptyHalfFallsBackToStandard) {
    for (int m = 0; m < 4; ++m) SystemSettings.SocketState[m] = SocketNotInUse;
    SystemSettings.CurrentModule = 4;
    SystemSettings.SocketState[4] = SocketMasterIdle;
    SystemSettings.UsableModuleMask = 0xF0;
    SystemSettings.ConcurrentMode = 1;
    TOptionBlock& options = OperationState.DeviceOptions->OperationOptionBlock;
    options.RadioChoices[2] = 1;
    group->duringCycle = [&](int) { OperationState.UserAbortFlag = 1; };  // a break in the progress dialog

    EXPECT_EQ(group->MassProductionLoop(0), 1);

    EXPECT_EQ(SystemSettings.ConcurrentMode, 0);
    EXPECT_EQ(options.RadioChoices[2], 0);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text,
              "Only standard mode available now ,Since Group0 <Module 0-3> or Group1 <module 4-7> contain no actived "
              "module !");
    EXPECT_EQ(group->worked, (std::vector<std::uint8_t>{0xF0}));
    EXPECT_EQ(group->programs, 1);
}

TEST_F(MassProductionTest, ALinkTimeOutEndsTheRun) {
    struct Row {
        const char* name;
        std::int32_t concurrent;
        bool unplugAtMonitor;  // else right after the first cycle
    };
    const Row rows[] = {{"standard, at the monitor", 0, true}, {"concurrent, before the socket report", 1, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        core.Inject(sim::FaultPlan{});
        core.ResetUnit();
        Fresh(0xFF);
        SelectAllModules();
        shell.lines.clear();
        shell.monitors.clear();
        group->programs = 0;
        SystemSettings.ConcurrentMode = r.concurrent;
        const auto unplug = [&] {
            sim::FaultPlan plan;
            plan.UnplugAtExchange = 1;
            core.Inject(plan);
        };
        shell.onMonitorPoll = [&](int poll) {
            if (r.unplugAtMonitor && poll == 2) unplug();
        };
        group->afterCycle = [&](int cycle) {
            if (!r.unplugAtMonitor && cycle == 1) unplug();
        };

        EXPECT_EQ(group->MassProductionLoop(0), 0);  // the gang could not be parked

        EXPECT_EQ(group->programs, 2);
        EXPECT_TRUE(shell.HasLine(MsgError, "System timer time out !"));
        EXPECT_EQ(shell.LinesAt(MsgResult), Lines{"Program completed !"});
        EXPECT_EQ(OperationState.UserAbortFlag, 1);
        EXPECT_EQ(SystemSettings.MassProductionRunning, 0);
        for (const auto& monitor : shell.monitors) EXPECT_TRUE(monitor.destroyed);
    }
}

TEST_F(MassProductionTest, AProgramThatRefusesToStartEndsTheRun) {
    group->refuseToStart = true;
    AllStatuses(ModuleIdle);
    EXPECT_EQ(group->MassProductionLoop(0), 1);
    EXPECT_EQ(group->programs, 1);
    EXPECT_EQ(Statuses(), (Bytes{3, 3, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(SystemSettings.MassProductionRunning, 0);
}

// With no module taking part there is nothing to wait for: every insertion
// test would find its empty set of sockets ready, and the run would go round
// without a window that could take the operator's Esc.
TEST_F(MassProductionTest, NoModuleTakingPartEndsTheRun) {
    struct Case {
        const char* name;
        int loopMode;
        int lastCycle;  // the cycle after which no module takes part; 0: none from the start
        int programs;
    };
    const Case cases[] = {
        {"not started", 0, 0, 0},
        {"not started in loop mode", 1, 0, 0},
        {"a later cycle finds none", 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectAllModules();
        SystemSettings.ProductionStatistics = {};
        group->programs = 0;
        group->worked.clear();
        group->afterCycle = [&](int cycle) {
            if (cycle == c.lastCycle) std::fill_n(SystemSettings.SocketState, ModuleCount, SocketNotInUse);
        };
        if (c.lastCycle == 0) std::fill_n(SystemSettings.SocketState, ModuleCount, SocketNotInUse);
        shell.lines.clear();
        link.ClearTranscript();

        const int parked = group->MassProductionLoop(c.loopMode);

        EXPECT_EQ(group->programs, c.programs);
        EXPECT_EQ(group->worked.size(), static_cast<std::size_t>(c.lastCycle));
        EXPECT_EQ(shell.LinesAt(MsgError), Lines{"No selected module is fitted !"});
        EXPECT_EQ(SystemSettings.MassProductionRunning, 0);
        if (c.lastCycle == 0) {
            EXPECT_EQ(parked, 0);
            EXPECT_TRUE(link.Transcript().empty()) << "a run that never started parks nothing";
        } else {
            EXPECT_EQ(parked, 1) << "the gang is parked after the cycles that ran";
        }
    }
}

TEST_F(MassProductionTest, LoopModeRunsWithoutInsertionUntilTheTarget) {
    SystemSettings.ConcurrentMode = 1;
    SystemSettings.ProductionStatistics = {};
    SystemSettings.ProductionStatistics.AlarmEnable = 1;
    SystemSettings.ProductionStatistics.TargetCount = 20;
    SystemSettings.ProductionStatistics.MaximumFailures = 100;

    EXPECT_EQ(group->MassProductionLoop(1), 1);

    // 8, 16, 24: the third cycle reaches the target.
    EXPECT_EQ(group->programs, 3);
    EXPECT_EQ(SystemSettings.ConcurrentMode, 0);
    EXPECT_EQ(group->worked, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(shell.monitors.empty());
    EXPECT_EQ(SystemSettings.MassProductionLoopMode, 1);
}

}  // namespace
}  // namespace grouptest
