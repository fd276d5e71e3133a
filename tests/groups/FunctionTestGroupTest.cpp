// The function-test group on eight simulated modules: Program as plain
// block writes, one powered run of the device code, the power-on routine in
// a loop under a progress window, and the socket-contact test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "groups/FunctionTestGroup.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "tables/OperationOptions.h"
#include "tests/runtime/GroupFixture.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace grouptest {
namespace {

using Lines = std::vector<std::string>;
using runtimetest::Code;

using namespace fakefamily;

enum Var : std::uint16_t { VarCount = 16 };
// RErase has a body and a name in the family file, so a test can tell a routine the group doesn't
// bind from one that doesn't exist.
enum Routine : std::uint16_t { RDnldRead = FirstOwnRoutine, RDnldProg, RErase, RoutineCount = 16 };

constexpr std::uint16_t TestFamily = 31002;
constexpr std::uint32_t DeviceSize = 0x100;
// The power-on routine of the test device sends this harmless command once
// per run, so the runs can be counted in the transcript.
const std::string PowerOnMark = WireCommand(CmdEndLedUpdate);

// The routines of the test family have empty bodies, so nothing would put the simulated unit into
// its stream. This wrapper does that in DevInit, and the rest of the group runs unchanged.
class SimTestGroup : public TTestGroup {
public:
    using TTestGroup::TTestGroup;

    int DevInit(const char* message, OperationCode operationCode, std::int32_t startAddress) override {
        // The group's own DevInit goes first, and if it fails no stream is started. Operation code
        // 2 gets the program stream; any other code leaves the unit idle.
        if (!TTestGroup::DevInit(message, operationCode, startAddress)) return 0;
        return StartStep(*ProgrammerLink, 1, static_cast<std::uint32_t>(startAddress),
                         operationCode == 2 ? sim::StreamMode::Program : sim::StreamMode::Idle);
    }
};

class FunctionTestGroupTest : public GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        UseKernel(2, VarCount, RoutineCount);

        // The record is changed before WriteFamilyFile, because the group reads its device data
        // from that file and not from the record.
        auto* dev = static_cast<TMemDev*>(records["D11"].get());
        dev->size = DeviceSize;
        dev->bufferSize = DeviceSize;
        dev->blankValue = 0xFF;
        dev->normalSectorLayout = 0x40;

        DefineNames({
            {"_FUN_DNLDREAD", RDnldRead},
            {"_FUN_DNLDPROG", RDnldProg},
            // In the family file, never bound by this group.
            {"_FUN_ERASE", RErase},
        });
        // Set before the group is built, since the constructor receives the selection.
        selection.FamilyCode = TestFamily;

        const auto path = WriteFamilyFile("GTEST__");
        RecordPtr<TResourceFile> file(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
        group.reset(new SimTestGroup(selection, std::move(file)));
        ASSERT_TRUE(group->Loaded());
        BindRoutines();
        for (int n : {RDnldRead, RDnldProg, RErase}) SetRoutine(n, 7, Code({0}));
        // The only routine here that sends something: one command for each run, which leaves the
        // line PowerOnMark in the transcript.
        SetRoutine(RPowerOn, RoutineInterpreted, Code({124, 0x24, 61}));
        SelectAllModules();
        shell.lines.clear();
        shell.boxes.clear();
        // Drops the traffic of construction, so the counts in a test start with the call it makes.
        link.ClearTranscript();
    }

    void TearDown() override {
        // The group goes before the base class takes its tables down, as its cells point into
        // RuntimeTables. The option tables are shared as well and are reset, because tests change
        // the loop count and the step bits.
        group.reset();
        ResetOperationOptionTables();
        GroupFixture::TearDown();
    }

    // Counts whole lines that are equal, not lines with a common beginning.
    long Count(const std::string& line) const {
        const auto& t = link.Transcript();
        return std::count(t.begin(), t.end(), line);
    }
    // The mode bytes sent with CmdSetModuleMode, in order.
    Lines ModeBytes() const {
        const auto& t = link.Transcript();
        Lines modes;
        // A mode change is a sequence of four lines: the command, AA, 55 and the mode. The bound i
        // + 3 keeps the last access inside the transcript, and an incomplete sequence at the end
        // isn't counted.
        for (std::size_t i = 0; i + 3 < t.size(); ++i)
            if (t[i] == WireCommand(CmdSetModuleMode) && t[i + 1] == "D AA" && t[i + 2] == "D 55")
                modes.push_back(t[i + 3]);
        return modes;
    }

    std::unique_ptr<SimTestGroup, GroupDeleter> group;
};

TEST_F(FunctionTestGroupTest, ConstructionSetsTheLoopCountAndBindsOnlyItsNames) {
    EXPECT_EQ(Options().Numbers[MemoryFunLoop], TTestGroup::DefaultFunctionLoops);
    EXPECT_EQ(FunctionIndexTable[FunPowerOn], RPowerOn);
    EXPECT_EQ(FunctionIndexTable[FunDnldProg], RDnldProg);
    EXPECT_EQ(FunctionIndexTable[FunDnldRead], RDnldRead);
    // The family file does define _FUN_ERASE, so -1 shows that the group doesn't bind it.
    EXPECT_EQ(FunctionIndexTable[FunErase], -1);
    // The cells are pointers to the runtime variables themselves, not copies, so they're valid
    // only as long as those tables exist.
    EXPECT_EQ(MemCells.Address, &RuntimeTables->Variables[VAddress]);
    EXPECT_EQ(group->SystemCell, &RuntimeTables->Variables[VSystem]);
}

TEST_F(FunctionTestGroupTest, FactoryBuildsTheGroupForItsFamilyCode) {
    // The bindings are global, so the fixture's group is released before the factory builds
    // another one over them.
    group.reset();
    RegisterTestGroupClass();
    CreateDeviceGroup(selection, current);
    ASSERT_TRUE(current);
    EXPECT_NE(dynamic_cast<const TTestGroup*>(current.get()), nullptr);
}

// --- Program ---------------------------------------------------------------------------------------------

TEST_F(FunctionTestGroupTest, ProgramStreamsTheBufferWithPlainBlockWrites) {
    std::vector<std::uint8_t> data(DeviceSize);
    // XOR with 0x5A gives each of the 256 addresses its own value, 0x5A at address 0 and 0x5B at
    // 1, so a block written to the wrong place would show.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    OperationState.MainBuffer->Write(data.data(), 0, data.size());
    // Selects the programming step alone, without the erase that bit 0x1 asks for.
    Options().CheckValues[OptionWordProgram] = 0x4;

    EXPECT_EQ(group->Program(), 1);
    EXPECT_TRUE(HasLine(MsgResult, "Programming ....."));
    EXPECT_TRUE(HasLine(MsgResult, "Program completed !"));
    const auto& t = link.Transcript();
    // From the program stream set-up to the end of the transfer: only block
    // writes, 1 % of 256 bytes (2 bytes) each.
    const auto from = std::find(t.begin(), t.end(), "D 43");
    ASSERT_NE(from, t.end());
    const auto to = std::find(from, t.end(), WireCommand(CmdEndTransfer));
    ASSERT_NE(to, t.end());
    // 256 bytes in blocks of two make 128 writes between the set-up and the end; one line more or
    // less would mean another block size or other traffic in the stream.
    EXPECT_EQ(to - from - 1, static_cast<long>(DeviceSize / 2));
    EXPECT_TRUE(std::all_of(from + 1, to, [](const std::string& l) { return l.rfind("BW ", 0) == 0; }));
    // The end of the transfer has no status byte to wait for.
    ASSERT_NE(to + 1, t.end());
    // The line after the end of the transfer must not be the reading of a reply. The assert before
    // it makes sure that such a line exists.
    EXPECT_NE(to[1].substr(0, 2), "R ") << to[1];
    for (int m = 0; m < ModuleCount; ++m)
        for (std::uint32_t a = 0; a < DeviceSize; ++a) ASSERT_EQ(core.ChipAt(m)->Read(a), data[a]) << m;
    ASSERT_FALSE(shell.progress.empty());
    EXPECT_EQ(shell.progress.back().title, "Programming");
}

TEST_F(FunctionTestGroupTest, ProgramStepsWithoutTheirRoutinesFail) {
    // Erase is asked for together with programming. Its index isn't bound, so the operation fails
    // there, and the missing end of transfer shows that programming didn't follow.
    Options().CheckValues[OptionWordProgram] = 0x1 | 0x4;
    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(HasLine(MsgError, "Funtion Erase not initialed yet"));
    EXPECT_FALSE(HasLine(MsgResult, "Program completed !"));
    EXPECT_EQ(Count(WireCommand(CmdEndTransfer)), 0);
}

TEST_F(FunctionTestGroupTest, TheOperatorsBreakEndsTheStreamWithTheAddressReached) {
    Options().CheckValues[OptionWordProgram] = 0x4;
    // The operator is polled once for each block here, so the fourth poll comes after 4 * 2 = 8
    // bytes, the address in the message.
    shell.breakOnPump = 4;
    EXPECT_EQ(group->Program(), 0);
    // Four blocks of two bytes went out before the break.
    EXPECT_TRUE(HasLine(MsgInfo, "User Break Address 8h"));
    EXPECT_TRUE(HasLine(MsgWarning, "Program Aborted !"));
}

// --- function tests ---------------------------------------------------------------------------------------

TEST_F(FunctionTestGroupTest, PrepareFunctionTestRunsTheDeviceCodeOnceBetweenStartAndEndMarks) {
    EXPECT_EQ(group->PrepareFunctionTest(), 1);
    EXPECT_EQ(ModuleImageDownloadFailed, 0);
    // The device code must run exactly once, although the operation also sends the configuration
    // image and the start and end marks around it.
    EXPECT_EQ(Count(PowerOnMark), 1);
    // The configuration image, the start of the operation, its end.
    EXPECT_EQ(ModeBytes(), (Lines{"D 10", "D 2F", "D 3F"}));
    EXPECT_EQ(SystemSettings.CurrentOperation, 12);
    // The simulated unit accepted the configuration image without refusing any of it.
    EXPECT_EQ(core.ConfigRefusals(), 0);
}

TEST_F(FunctionTestGroupTest, PrepareFunctionTestWithoutAModuleImageStopsBeforeTheModules) {
    // An empty image makes the download fail. The failure flag is set and the call returns before
    // any mode byte, so the modules are neither started nor run.
    InstallModuleConfigImage({});
    EXPECT_EQ(group->PrepareFunctionTest(), 0);
    EXPECT_EQ(ModuleImageDownloadFailed, 1);
    EXPECT_EQ(Count(PowerOnMark), 0);
    EXPECT_TRUE(ModeBytes().empty());
}

TEST_F(FunctionTestGroupTest, AFailedRunStillSwitchesTheModulesOff) {
    // Without a body the power-on routine can't run. The end mark D 3F must still be the last mode
    // sent, or the modules would stay powered after the failure.
    RuntimeTables->FunctionBodies[RPowerOn].reset();
    EXPECT_EQ(group->PrepareFunctionTest(), 0);
    EXPECT_TRUE(HasLine(MsgResult, "Funtion not initialed yet !"));
    EXPECT_EQ(ModeBytes().back(), "D 3F");
}

TEST_F(FunctionTestGroupTest, FunctionLoopRunsThePowerOnRoutineFunLoopTimes) {
    struct Row {
        const char* name;
        std::int32_t loops;
        int breakOnPump;
        long runs;
    };
    // A break ends the loop early but isn't a failure: with five loops asked for and a break at
    // the second poll, two runs are counted and FunctionLoop still returns 1.
    const Row rows[] = {
        {"no loop", 0, 0, 0},
        {"five loops", 5, 0, 5},
        {"break after the second run", 5, 2, 2},
    };
    // -1 means that there is no reference yet. The first row, with no runs, sets it to the switch
    // commands of one on and off; the later rows must match it, so the runs themselves don't
    // switch the modules.
    long switchCommands = -1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        link.ClearTranscript();
        shell.progress.clear();
        shell.breakOnPump = row.breakOnPump;
        // The rows share one shell. Polls are counted anew for each row, so that the break in the
        // last row falls on its own second poll.
        shell.totalPumps = 0;
        Options().Numbers[MemoryFunLoop] = row.loops;
        EXPECT_EQ(group->FunctionLoop(), 1);
        EXPECT_EQ(Count(PowerOnMark), row.runs);
        // Switched on before the runs and off after them, whatever the count.
        if (switchCommands < 0) switchCommands = Count(WireCommand(CmdModuleSwitch));
        EXPECT_GT(switchCommands, 0);
        EXPECT_EQ(Count(WireCommand(CmdModuleSwitch)), switchCommands);
        ASSERT_EQ(shell.progress.size(), 1u);
        EXPECT_EQ(shell.progress[0].title, "Funtion Loop");
        EXPECT_TRUE(shell.progress[0].gangForm);
        EXPECT_TRUE(shell.progress[0].destroyed);
        // The loop leaves the operation's abort flag alone.
        EXPECT_EQ(OperationState.UserAbortFlag, 0);
    }
}

TEST_F(FunctionTestGroupTest, FunctionLoopEndsAtTheFirstFailedRunAndSwitchesOff) {
    // A loop of zero runs gives the number of switch commands for one on and off, the reference
    // for the failing loop below.
    Options().Numbers[MemoryFunLoop] = 0;
    EXPECT_EQ(group->FunctionLoop(), 1);
    const long switchCommands = Count(WireCommand(CmdModuleSwitch));
    link.ClearTranscript();

    RuntimeTables->FunctionBodies[RPowerOn].reset();
    Options().Numbers[MemoryFunLoop] = 3;
    EXPECT_EQ(group->FunctionLoop(), 0);
    EXPECT_TRUE(HasLine(MsgResult, "Funtion not initialed yet !"));
    // The same number as without any run: the failed first run ends the loop but doesn't skip
    // switching off.
    EXPECT_EQ(Count(WireCommand(CmdModuleSwitch)), switchCommands);
}

TEST_F(FunctionTestGroupTest, PoorPinTestShowsItsBoxAndLogsTheReadings) {
    EXPECT_EQ(group->PoorPinTest(0), 1);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "Poor pins contact testing ...!");
    EXPECT_TRUE(HasLine(MsgInfo, "assPull fe"));
    EXPECT_TRUE(HasLine(MsgInfo, "assInsert 1"));
    const Lines info = shell.LinesAt(MsgInfo);
    // The readings come in two lines, modules 0, 2, 4, 6 behind (M0) and 1, 3, 5, 7 behind (M1),
    // so both beginnings are looked for.
    EXPECT_TRUE(std::any_of(info.begin(), info.end(), [](const std::string& l) { return l.rfind("(M0)", 0) == 0; }));
    EXPECT_TRUE(std::any_of(info.begin(), info.end(), [](const std::string& l) { return l.rfind("(M1)", 0) == 0; }));
    // The contact test sends no configuration image and no start mark; the only mode byte is the
    // one that ends an operation.
    EXPECT_EQ(ModeBytes(), (Lines{"D 3F"}));
}

TEST_F(FunctionTestGroupTest, PoorPinTestOnADeadLinkStillTellsTheOperator) {
    sim::FaultPlan plan;
    // The link is dead from the first exchange on, so no module can give a reading.
    plan.UnplugAtExchange = 1;
    core.Inject(plan);
    EXPECT_EQ(group->PoorPinTest(0), 0);
    // The box and both lines of readings must appear although the test returns 0, so the operator
    // isn't left without an answer.
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "Poor pins contact testing ...!");
    EXPECT_TRUE(HasLine(MsgInfo, "(M0)4 (M2)4 (M4)4 (M6)4"));
    EXPECT_TRUE(HasLine(MsgInfo, "(M1)4 (M3)4 (M5)4 (M7)4"));
}

}  // namespace
}  // namespace grouptest
