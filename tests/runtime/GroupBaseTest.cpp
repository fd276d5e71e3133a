// The operation-group base: construction and release, the start and end of
// an operation on eight simulated modules, power, init and reset around a
// step, failing modules, the module helpers and the project settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "runtime/RuntimeTexts.h"
#include "tables/OperationOptions.h"
#include "tests/runtime/GroupFixture.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace grouptest {
namespace {

using Lines = std::vector<std::string>;

// Fixture for the tests that need a loaded group. It starts them with all modules selected and
// with an empty log and link transcript, so a test can compare whole lists instead of searching
// for its own entries.
class GroupBaseTest : public GroupFixture {
protected:
    // The assertion on Loaded stops here when the family file can't be loaded, and the test body
    // is then not run. Both recordings are cleared last, because building the group logs a line of
    // its own and selecting modules must not count either.
    void SetUp() override {
        GroupFixture::SetUp();
        group = MakeGroup();
        ASSERT_TRUE(group->Loaded());
        SelectAllModules();
        shell.lines.clear();
        link.ClearTranscript();
    }
    // The group is destroyed while the fixture it was built on still stands. This also runs the
    // destructor on groups that a test has already released.
    void TearDown() override {
        group.reset();
        GroupFixture::TearDown();
    }

    // Runs the start of an operation and the step results the test gives.
    void RunOperation(OperationCode code, std::uint8_t failing = 0) {
        // A failed ASSERT leaves this helper only, not the calling test, so the test goes on with
        // its own checks after the failure is recorded.
        ASSERT_EQ(group->BeginOperation(code, FirstModuleImage), 1);
        // Bit m of failing stands for module m: 0x08 marks module 3 alone and leaves the other
        // statuses as the start set them.
        for (int m = 0; m < ModuleCount; ++m)
            if (failing & (1u << m)) SystemSettings.ModuleStatus[m] = ModuleFailed;
        // The masks and flags are derived from ModuleStatus, so both updates have to come after
        // the loop. Without them the end of the operation would work with the masks from the
        // start.
        UpdateActiveMask();
        UpdateModuleFlags();
    }

    // The module control messages ("42 <address> <code>") after the last
    // operation end mark.
    Lines ControlMessagesAfterEndMark() const {
        // Transcript entries are single bytes as text, and data bytes carry a "D " prefix that the
        // two substr(2) calls strip. With no end mark in the transcript the search starts at 0 and
        // returns every module control message.
        const auto& t = link.Transcript();
        std::size_t from = 0;
        // The loop doesn't stop at the first match, so the last end mark wins. The bound i + 3
        // keeps the look-ahead to the mark's final byte inside the transcript.
        for (std::size_t i = 0; i + 3 < t.size(); ++i)
            if (t[i] == WireCommand(CmdSetModuleMode) && t[i + 3] == "D 3F") from = i + 4;
        Lines messages;
        for (std::size_t i = from; i + 2 < t.size(); ++i)
            if (t[i] == WireCommand(CmdModuleControl))
                messages.push_back("42 " + t[i + 1].substr(2) + " " + t[i + 2].substr(2));
        return messages;
    }

    // Owns the group through its own deleter. Tests that need a different group reset it first or
    // build a second one beside it.
    std::unique_ptr<TestGroup, GroupDeleter> group;
};

// --- construction and release ----------------------------------------------------------

TEST_F(GroupBaseTest, ConstructionLoadsTheDeviceAndLogsItsName) {
    // Built in SetUp; build a second one to see its line.
    group.reset();
    // SetUp cleared the log after building the first group, so the name line checked next can only
    // come from this construction.
    auto second = MakeGroup();
    EXPECT_EQ(shell.LinesAt(MsgResult), Lines{"Simtek SIM29F010"});
    ASSERT_NE(second->Definition, nullptr);
    EXPECT_EQ(dynamic_cast<TMemDev*>(second->Definition)->bufferSize, 0x100u);
    ASSERT_TRUE(second->VarNames);
    EXPECT_EQ(second->VarNames->names.size(), 2u);
    // The global runtime state points into objects the group owns. That is why Release has to
    // clear these pointers again.
    EXPECT_EQ(RuntimeData.CurrentFamilyFile, second->FamilyFile.get());
    EXPECT_EQ(OperationState.DeviceOptions, &RuntimeData.Header->Options);
    ASSERT_TRUE(second->Transfer);
    for (std::uint8_t b : second->Transfer->Bytes) ASSERT_EQ(b, 0);
    EXPECT_EQ(*second->InsertionSeconds, 10);
    EXPECT_EQ(second->TestDevice, 0);
    ASSERT_TRUE(OperationState.MainBuffer);
    // The main buffer is far larger than the device's 0x100 bytes. Its last byte, at 0x3FFFF, is
    // read to show that the fill with 0xFF reaches the end.
    EXPECT_EQ(OperationState.MainBuffer->Size(), 0x40000u);
    EXPECT_EQ(OperationState.MainBuffer->GetByte(0x3FFFF), 0xFF);
}

// The buffer is shared state that outlives a change of group: a constructor finding one keeps it
// with its contents, and a destructor frees it even while another group exists.
TEST_F(GroupBaseTest, ASecondGroupKeepsTheBufferOnlyTheDestructorFreesIt) {
    const std::uint8_t data[] = {0x12, 0x34};
    OperationState.MainBuffer->Write(data, 0x100, 2);
    TBuffer* before = OperationState.MainBuffer.get();
    auto second = MakeGroup();  // as a project load would, while the first still exists
    // Comparing the pointer rules out a new buffer with copied contents, and the byte at 0x101,
    // the second one written, rules out a refill.
    EXPECT_EQ(OperationState.MainBuffer.get(), before);
    EXPECT_EQ(OperationState.MainBuffer->GetByte(0x101), 0x34);
    second.reset();
    EXPECT_FALSE(OperationState.MainBuffer);
}

// Release and delete are separate steps. Release drops the family file, the kernel and the
// transfer record along with the globals that pointed into them, while the main buffer survives
// until the destructor runs.
TEST_F(GroupBaseTest, ReleaseLeavesNoBindingIntoTheFreedKernel) {
    group->Release();
    EXPECT_FALSE(group->FamilyFile);
    EXPECT_FALSE(group->GroupKernel);
    EXPECT_FALSE(group->Transfer);
    EXPECT_EQ(RuntimeData.CurrentFamilyFile, nullptr);
    EXPECT_EQ(RuntimeTables, nullptr);
    EXPECT_EQ(OperationState.VccValue, nullptr);
    EXPECT_EQ(OperationState.DeviceOptions, nullptr);
    // An entry of -1 means that no routine is bound. Any other value would be an index into tables
    // that went with the kernel.
    for (std::int16_t entry : FunctionIndexTable) EXPECT_EQ(entry, -1);
    EXPECT_TRUE(OperationState.MainBuffer);  // the buffer goes with the delete
}

// Construction can't return a result, so a damaged family file shows through Loaded and one
// message box. Callers have to ask Loaded before they use the group.
TEST_F(GroupBaseTest, AGroupWithoutKernelIsNotLoaded) {
    group.reset();
    // The record must be removed before WriteFamilyFile, which writes the file from the remaining
    // records.
    records.erase("Kernel");
    const auto path = WriteFamilyFile("GA_____");
    RecordPtr<TResourceFile> file(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
    std::unique_ptr<TestGroup, GroupDeleter> broken(new TestGroup(selection, std::move(file)));
    EXPECT_FALSE(broken->Loaded());
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "The family record 'Kernel' is missing or damaged !");
}

// --- operation start ----------------------------------------------------------------------

TEST_F(GroupBaseTest, BeginOperationPreparesEveryActiveModule) {
    EXPECT_EQ(group->BeginOperation(OpProgram, FirstModuleImage), 1);

    ASSERT_EQ(group->operations.size(), 1u);
    // OpProgram is recorded as code 2, and the start asks for a clear. A step begun by DevInit
    // records clear as 0 instead.
    EXPECT_EQ(group->operations[0].code, 2);
    EXPECT_EQ(group->operations[0].clear, 1);
    EXPECT_EQ(SystemSettings.CycleModuleMask, 0xFF);
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0xFF);
    EXPECT_EQ(core.ConfigDownloads(), 1);
    EXPECT_EQ(core.ModuleConfigImage(), image);
    // The inactive mask is the complement of the active one: with 0xFF active it is 0x00. The
    // current module is 0, so its bit value is 0x01.
    EXPECT_EQ(core.Item(VarInactiveModuleMask), std::vector<std::uint8_t>{0x00});
    EXPECT_EQ(core.Item(VarCurrentModule), std::vector<std::uint8_t>{0x00});
    EXPECT_EQ(core.Item(VarCurrentModuleBit), std::vector<std::uint8_t>{0x01});
    EXPECT_EQ(core.Item(VarModuleGroupCode), std::vector<std::uint8_t>{0x0F});
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_TRUE(core.ModuleSwitchedOn(m)) << m;
        EXPECT_TRUE(core.InOperation(m)) << m;
        // This is the highest of the four levels IoLevelCode gives, which belongs to a supply
        // above 400 centivolts.
        EXPECT_EQ(core.IoLevel(m), 0xA0) << m;
        EXPECT_EQ(core.ControlCode(m), ControlC7On) << m;
    }
    // The command bytes in their order: configuration download, operation
    // start, the four programmer bytes, module control, switches, I/O level.
    const Lines expected = {"38", "38", "39", "39", "39", "39", "42", "42", "42", "1F",
                            "1F", "1F", "1F", "1F", "1F", "1F", "1F", "42", "15"};
    // Comparing the whole list fixes the order as well as the set of commands, so an extra or
    // moved exchange fails here. The eight 1F commands match the eight active modules.
    EXPECT_EQ(Commands(), expected);
}

// The status for the next cycle comes from the socket state and the operation. For code 1, the
// read, socket state 0 gives the active status 0 and state 4 gives the idle status 3. State 8, out
// of use, gives status 4 for both operations.
TEST_F(GroupBaseTest, AReadRunsOnTheMasterModuleOnly) {
    SystemSettings.CurrentModule = 2;
    SystemSettings.SocketState[0] = 4;
    SystemSettings.SocketState[2] = 0;
    SystemSettings.SocketState[7] = 8;
    SystemSettings.CurrentOperation = 1;
    StatusFromSocketStates();
    const std::array<std::uint8_t, 8> expected = {3, 3, 0, 3, 3, 3, 3, 4};
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(SystemSettings.ModuleStatus[m], expected[m]) << m;
    // Under code 2 the same socket states make modules 0 to 6 active, since modules other than the
    // master now take part as well.
    SystemSettings.CurrentOperation = 2;
    StatusFromSocketStates();
    for (int m = 0; m < 7; ++m) EXPECT_EQ(SystemSettings.ModuleStatus[m], 0) << m;
    EXPECT_EQ(SystemSettings.ModuleStatus[7], 4);
}

// The insertion test gets the mask of modules that take part. Socket state 8 takes module 6 out,
// which clears bit 6 of 0xFF and leaves 0xBF.
TEST_F(GroupBaseTest, TheInsertionTestOptionRunsTheTestOnTheActiveModules) {
    SystemSettings.SocketState[6] = 8;
    OperationState.DeviceOptions->OperationOptionBlock.CheckValues[OptionWordGeneral] = GeneralInsertionTest;
    EXPECT_EQ(group->BeginOperation(OpProgram, FirstModuleImage), 1);
    ASSERT_EQ(group->insertionCalls.size(), 1u);
    const auto& call = group->insertionCalls[0];
    EXPECT_EQ(call.title, "Insertion Test Report");
    EXPECT_EQ(call.first, 0);
    EXPECT_EQ(call.second, 0);
    EXPECT_EQ(call.third, 0xBF);
    EXPECT_EQ(call.setUp, 1);
}

// The insertion test comes before the configuration download. A result of 0 from it ends the start
// at once, and the unit receives nothing.
TEST_F(GroupBaseTest, AFailedInsertionStepReturnsBeforeAnyDownload) {
    OperationState.DeviceOptions->OperationOptionBlock.CheckValues[OptionWordGeneral] = GeneralInsertionTest;
    group->insertionResult = 0;
    EXPECT_EQ(group->BeginOperation(OpProgram, FirstModuleImage), 0);
    EXPECT_TRUE(link.Transcript().empty());
    EXPECT_EQ(core.ConfigDownloads(), 0);
}

TEST_F(GroupBaseTest, ABreakDuringTheInsertionTestSendsNothingAndEndsAborted) {
    OperationState.DeviceOptions->OperationOptionBlock.CheckValues[OptionWordGeneral] = GeneralInsertionTest;
    group->operatorBreaks = true;
    SystemSettings.ProductionStatistics.CurrentCount = 7;
    // A break is not a failed start: the call still returns 1 and leaves the abort in
    // UserAbortFlag. EndOperation reads that flag, so the caller must still call it to get the
    // closing line and the sound.
    EXPECT_EQ(group->BeginOperation(OpProgram, FirstModuleImage), 1);
    EXPECT_EQ(OperationState.UserAbortFlag, 1);
    EXPECT_TRUE(link.Transcript().empty());

    EXPECT_EQ(group->EndOperation("Program", 0), 0);
    EXPECT_EQ(shell.LinesAt(MsgWarning), Lines{"Program Aborted !"});
    // An aborted operation isn't counted, so the 7 from before stays, and no module is added to
    // the failures.
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 7u);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, 0u);
    EXPECT_EQ(Played(), Lines{"Chord.wav"});
}

// No chosen module fitted, or none fitted at all: every socket is out of use.
// The operation ends before it starts, as a refused command: one line, the
// fail sound, not a word to the unit, nothing counted or recorded.
TEST_F(GroupBaseTest, AnOperationNoModuleTakesPartInEndsBeforeItStarts) {
    // The refusal has to be the same for each of these operations, so the recordings and the count
    // are set afresh on each pass.
    for (OperationCode code : {OpProgram, OpRead, OpErase, OpBlankCheck, OpVerify, OpFunctionTest}) {
        SCOPED_TRACE(code);
        std::fill_n(SystemSettings.SocketState, ModuleCount, SocketNotInUse);
        SystemSettings.UsableModuleMask = 0;
        SystemSettings.ProductionStatistics.CurrentCount = 7;
        shell.lines.clear();
        sound.played.clear();
        link.ClearTranscript();

        EXPECT_EQ(group->BeginOperation(code, FirstModuleImage), 0);
        // BeginOperation returns 0 for other failures too. StartRefused tells this case apart, and
        // it is what lets the following EndOperation return without a second message or sound.
        EXPECT_TRUE(group->StartRefused());
        EXPECT_EQ(group->EndOperation("Program", 0), 0);

        EXPECT_EQ(shell.LinesAt(MsgError), Lines{"No selected module is fitted !"});
        EXPECT_EQ(shell.lines.size(), 1u) << "no closing line";
        // The list covers both the start and the end, so it also proves that the sound is played
        // once and not by each of them.
        EXPECT_EQ(Played(), Lines{"Chord.wav"});
        EXPECT_TRUE(link.Transcript().empty());
        EXPECT_EQ(core.ConfigDownloads(), 0);
        EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 7u);
        for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(SystemSettings.SocketState[m], SocketNotInUse) << m;
    }

    // With a module chosen again the next operation runs and closes as ever.
    SelectAllModules();
    // Cleared again so that the refusal line from the last pass can't be mixed with the lines of
    // the next operation.
    shell.lines.clear();
    EXPECT_EQ(group->BeginOperation(OpProgram, FirstModuleImage), 1);
    // A successful start takes the refusal back. If it stayed set, this operation's end would be
    // swallowed like the refused ones.
    EXPECT_FALSE(group->StartRefused());
    EXPECT_EQ(group->EndOperation("Program", 1), 1);
    EXPECT_EQ(shell.LinesAt(MsgResult), Lines{"Program completed !"});
}

// A start inside a running operation (a compare pass) that finds no module
// is refused, but the end still closes the operation that runs.
TEST_F(GroupBaseTest, ARefusedStartInsideARunningOperationLeavesItsEndToClose) {
    // This outer operation switches the modules on, so it is the one that EndOperation must later
    // undo.
    ASSERT_EQ(group->BeginOperation(OpProgram, FirstModuleImage), 1);
    const std::array<std::uint8_t, ModuleCount> kept = {0, 4, 4, 4, 4, 4, 4, 4};
    std::fill_n(SystemSettings.SocketState, ModuleCount, SocketNotInUse);
    EXPECT_EQ(group->BeginOperation(OpRead, FirstModuleImage), 0);
    // The inner start fails with 0, but StartRefused stays false because an operation is already
    // running. Were it true, the end would return early and leave the modules powered.
    EXPECT_FALSE(group->StartRefused());
    // The socket states go back to module 0 as master and the others taking part, so the end finds
    // the modules of the running operation again.
    std::copy(kept.begin(), kept.end(), SystemSettings.SocketState);

    group->EndOperation("Compare", 0);
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_FALSE(core.ModuleSwitchedOn(m)) << m;
        EXPECT_FALSE(core.InOperation(m)) << m;
    }
}

TEST_F(GroupBaseTest, WithoutAModuleConfigurationImageTheStartIsRefused) {
    // An empty image stands for missing configuration data. The length is checked before the first
    // command, so the start fails with the byte count in the message and nothing is sent.
    InstallModuleConfigImage({});
    EXPECT_EQ(group->BeginOperation(OpProgram, FirstModuleImage), 0);
    EXPECT_EQ(core.ConfigDownloads(), 0);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(shell.LinesAt(MsgError), Lines{"Module configuration data of 0 bytes is too short !"});
}

TEST_F(GroupBaseTest, TheDevicesOwnImageTakesThePlaceOfTheBuiltInOne) {
    // The image has the full size and is sealed by the simulator's helper, so it can pass as a
    // complete one. The 0xC3 fill makes it differ from the built-in image.
    const std::vector<std::uint8_t> own = sim::SealedImage(std::vector<std::uint8_t>(ModuleConfigImageSize, 0xC3));
    RuntimeTables->FunctionKinds[5] = 7;
    RuntimeTables->FunctionBodies[5] = std::make_unique<RoutineBody>(own);
    // A device routine is found in two steps: the function's entry gives a slot, and the slot
    // holds the kind and the body. Slot 5 must be filled before the entry points to it.
    FunctionIndexTable[FunXC5204Data] = 5;
    EXPECT_EQ(group->BeginOperation(OpProgram, FirstModuleImage), 1);
    EXPECT_EQ(core.ModuleConfigImage(), own);
    // The other choice has no image of its own and takes the built-in one.
    EXPECT_EQ(group->BeginOperation(OpProgram, SecondModuleImage), 1);
    EXPECT_EQ(core.ModuleConfigImage(), image);
}

// --- I/O level ------------------------------------------------------------------------------

TEST(IoLevelCodeTest, SupplyVoltageSelectsTheLevel) {
    struct Row {
        std::int32_t centivolts;
        std::uint8_t code;
    };
    // Each limit is tested on both sides, and the limit itself belongs to the lower level: 220
    // still gives 0x50 while 221 gives 0x60, and 400 gives 0x80 while 401 gives 0xA0.
    const Row rows[] = {{0, 0x50},   {220, 0x50}, {221, 0x60}, {280, 0x60},
                        {281, 0x80}, {400, 0x80}, {401, 0xA0}, {1250, 0xA0}};
    for (const Row& row : rows) EXPECT_EQ(IoLevelCode(row.centivolts), row.code) << row.centivolts;
}

TEST_F(GroupBaseTest, SetIoLevelSendsTheLevelWithTheGroupCode) {
    // The level and the group code share one byte: 221 centivolts gives 0x60, and with the group
    // code 0x0F the byte sent is 0x6F.
    vcc = 221;
    EXPECT_EQ(SetIoLevel(0x0F), 1);
    EXPECT_EQ(link.Transcript(), (Lines{WireCommand(CmdSetIoLevel), "D 6F"}));
}

TEST_F(GroupBaseTest, SetIoLevelWithoutSupplyValueSendsNothing) {
    // A null pointer and the spare parameter cell both mean that the device defines no supply
    // voltage. Neither may be read as a voltage, since a value of 0 would select the lowest level.
    for (std::int32_t* cell : {static_cast<std::int32_t*>(nullptr), SpareParameterValue()}) {
        shell.lines.clear();
        OperationState.VccValue = cell;
        EXPECT_EQ(SetIoLevel(0x0F), 0);
        EXPECT_TRUE(link.Transcript().empty());
        EXPECT_EQ(shell.LinesAt(MsgError), Lines{"The internal defined name '_VAR_VCC' doesn't exist !"});
    }
}

// --- operation end ---------------------------------------------------------------------------

struct EndCase {
    const char* name;
    // The step result handed to EndOperation. It is not the final word: a failed module or a break
    // turns a 1 into a returned 0.
    int success;
    // Bit m stands for module m.
    std::uint8_t failing;  // modules whose step failed
    bool userBreak;
    Lines resultLines;   // level 2
    Lines warningLines;  // level 3
    Lines errorLines;    // level 5
    int result;
    const char* sound;
    // The modules added to the production count: all eight for an operation that ran to its end,
    // none for one that was broken off.
    std::uint32_t counted;
    std::uint32_t failures;
};

TEST_F(GroupBaseTest, EndOperationClosingLinesSoundsAndCounters) {
    // In the second case the caller reports success, yet 0x08 fails module 3, so the result is 0
    // with one failure among eight counted. In the last case no module is marked, but the failed
    // step makes all eight failures.
    const EndCase cases[] = {
        {"all passed", 1, 0x00, false, {"Program completed !"}, {}, {}, 1, "Ding.wav", 8, 0},
        // A failing module makes the operation a failure, not only its log line.
        {"one failed", 1, 0x08, false, {}, {}, {"Program error found !"}, 0, "Chord.wav", 8, 1},
        {"break", 0, 0x00, true, {}, {"Program Aborted !"}, {}, 0, "Chord.wav", 0, 0},
        // A break whose steps so far all went well is still no pass.
        {"break after good steps", 1, 0x00, true, {}, {"Program Aborted !"}, {}, 0, "Chord.wav", 0, 0},
        // A failed operation leaves no module passed: the modules it did not
        // finish count as failed.
        {"failed step", 0, 0x00, false, {}, {}, {}, 0, "Chord.wav", 8, 8},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one group and one set of globals. Socket states, recordings, abort flag
        // and counters are put back here so that no case depends on the one before it.
        SelectAllModules();
        shell.lines.clear();
        sound.played.clear();
        OperationState.UserAbortFlag = 0;
        SystemSettings.ProductionStatistics.CurrentCount = 0;
        SystemSettings.ProductionStatistics.CurrentFailures = 0;
        RunOperation(OpProgram, c.failing);
        // The break is raised after the start, so the modules are already powered and in operation
        // when the end has to deal with it.
        if (c.userBreak) OperationState.UserAbortFlag = 1;
        shell.lines.clear();

        EXPECT_EQ(group->EndOperation("Program", c.success), c.result);
        EXPECT_EQ(shell.LinesAt(MsgResult), c.resultLines);
        EXPECT_EQ(shell.LinesAt(MsgWarning), c.warningLines);
        EXPECT_EQ(shell.LinesAt(MsgError), c.errorLines);
        EXPECT_EQ(Played(), Lines{c.sound});
        EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, c.counted);
        EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, c.failures);
        // Whatever the outcome, the end must leave each module switched off and out of operation,
        // also after a break.
        for (int m = 0; m < ModuleCount; ++m) {
            EXPECT_FALSE(core.ModuleSwitchedOn(m)) << m;
            EXPECT_FALSE(core.InOperation(m)) << m;
        }
    }
}

TEST_F(GroupBaseTest, ResultsReachSocketStatesControlCodesAndLeds) {
    RunOperation(OpProgram, 0x08);  // module 3, not the master, fails
    // The caller passes 1, and the failed module alone turns the result into 0.
    ASSERT_EQ(group->EndOperation("Program", 1), 0);
    // Socket states keep the master apart from the other modules, so a pass on module 0 and a pass
    // on module 5 are stored as different values.
    EXPECT_EQ(SystemSettings.SocketState[0], SocketMasterPassed);
    EXPECT_EQ(SystemSettings.SocketState[3], SocketOtherFailed);
    EXPECT_EQ(SystemSettings.SocketState[5], SocketOtherPassed);
    // After the end mark: indicators on, pass to the passed modules (4-7
    // addressed as their half), fail to module 3, indicators off.
    const Lines expected = {"42 DF C7", "42 DC C9", "42 D0 C9", "42 D1 C9", "42 D2 C9", "42 D3 C8", "42 DF CF"};
    // The whole list is compared because the order matters here: indicators on first, then the
    // results, then indicators off.
    EXPECT_EQ(ControlMessagesAfterEndMark(), expected);
    // The mask 0x18 picks the two result bits of the indicator: 0x08 shows on the failed module
    // and 0x10 on the passed one.
    EXPECT_EQ(core.Led(3) & 0x18, 0x08);
    EXPECT_EQ(core.Led(5) & 0x18, 0x10);

    // The next operation starts with the failed module taking part again,
    // or idle when it is a read.
    SystemSettings.CurrentOperation = 2;
    // A failure isn't carried over. The next statuses are worked out from the stored socket state
    // and the operation alone.
    StatusFromSocketStates();
    EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleActive);
    SystemSettings.CurrentOperation = 1;
    StatusFromSocketStates();
    EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleIdle);
}

TEST_F(GroupBaseTest, ALinkTimeOutEndsTheRunWithNothingPassed) {
    RunOperation(OpProgram);
    // A count other than zero shows that the end leaves the counter alone, rather than resetting
    // it.
    SystemSettings.ProductionStatistics.CurrentCount = 3;
    sim::FaultPlan plan;
    plan.UnplugAtExchange = 1;
    core.Inject(plan);
    // The routine returns 1 although the link is unplugged, because it exchanges nothing. A good
    // step result therefore proves nothing about the link, and the end has to look at
    // LinkErrorFlag.
    ASSERT_EQ(RunFunction(FunctionIndexTable[FunDevInit]), 1);  // a step that ends without link traffic
    // The step before the end was the one that timed out.
    SystemSettings.LinkErrorFlag = 1;

    EXPECT_EQ(group->EndOperation("Program", 1), 0);
    EXPECT_EQ(shell.LinesAt(MsgError), (Lines{"System timer time out !", "Program error found !"}));
    EXPECT_TRUE(shell.LinesAt(MsgResult).empty());
    // The time-out raises the same flag as an operator's break, though nobody pressed one.
    EXPECT_EQ(OperationState.UserAbortFlag, 1);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 3u);
    EXPECT_EQ(Played(), Lines{"Chord.wav"});
    // No module is taken for passed: each was skipped.
    EXPECT_EQ(SystemSettings.SocketState[0], SocketMasterSkipped);
    for (int m = 1; m < ModuleCount; ++m) EXPECT_EQ(SystemSettings.SocketState[m], SocketOtherSkipped) << m;
}

TEST_F(GroupBaseTest, PendingMessagesAreLoggedOnceAndNeverAsFormats) {
    struct Row {
        std::int16_t pending;
        Lines errors;
    };
    // Message 6 is a fixed text, while message 2 has the number of the over-current module put in.
    // 99 and -1 lie outside the known messages on either side and must log nothing.
    const Row rows[] = {
        {6, {"Device code unmatched !"}},
        {2, {"Over current detected on module 5 !"}},
        {99, {}},
        {-1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pending);
        SelectAllModules();
        RunOperation(OpProgram);
        // Gives message 2 its module number. The masks are refreshed afterwards, as with any
        // direct change to ModuleStatus.
        SystemSettings.ModuleStatus[5] = ModuleOverCurrent;
        UpdateActiveMask();
        UpdateModuleFlags();
        // Otherwise the dropped module could add the closing error line to the list compared
        // below.
        OperationState.ErrorFlag = 0;  // only the message lines matter here
        SystemSettings.PendingMessage = row.pending;
        shell.lines.clear();
        group->EndOperation("Program", 1);
        EXPECT_EQ(shell.LinesAt(MsgError), row.errors);
        // The pending number is cleared for unknown values too, so a message can't turn up again
        // at the end of the next operation.
        EXPECT_EQ(SystemSettings.PendingMessage, 0);
    }
}

TEST_F(GroupBaseTest, LoopModeWaitsMoreThan300MsAfterEachCycle) {
    SystemSettings.MassProductionRunning = 1;
    SystemSettings.MassProductionLoopMode = 1;
    RunOperation(OpProgram);
    // The clock is the fixture's own and counts microseconds, so 300000 is the 300 ms and the test
    // can measure the wait exactly.
    const std::uint64_t before = clock.Now();
    group->EndOperation("Program", 1);
    EXPECT_GT(clock.Now() - before, 300000u);
}

// --- power, init and reset ---------------------------------------------------------------------

TEST_F(GroupBaseTest, DevInitLogsTheStepAndRunsTheInitRoutine) {
    EXPECT_EQ(group->DevInit("Programming .....", OpProgram, 0x40), 1);
    EXPECT_EQ(shell.LinesAt(MsgResult), Lines{"Programming ....."});
    ASSERT_EQ(group->operations.size(), 1u);
    // DevInit starts a step inside an operation, so unlike BeginOperation it asks for no clear.
    // The start value 0x40 is handed on unchanged.
    EXPECT_EQ(group->operations[0].clear, 0);
    EXPECT_EQ(group->operations[0].start, 0x40);
    EXPECT_EQ(Commands(), Lines{"66"});  // the link is checked before the routine
}

TEST_F(GroupBaseTest, UnboundRoutinesFailTheirStep) {
    // Unbinds every routine at once. Each of the three calls must then return 0 and log one line,
    // instead of using -1 as an index.
    FunctionIndexTable.fill(-1);
    EXPECT_EQ(group->PowerOn(), 0);
    EXPECT_EQ(group->PowerOff(), 0);
    EXPECT_EQ(group->DevReset("Verify", std::nullopt), 0);
    EXPECT_EQ(shell.LinesAt(MsgResult), Lines(3, "Funtion not initialed yet !"));
}

TEST_F(GroupBaseTest, PowerOnChecksTheLink) {
    EXPECT_EQ(group->PowerOn(), 1);
    EXPECT_EQ(Commands(), Lines{"66"});
    sim::FaultPlan plan;
    // The first exchange after Inject fails, and that is the link check at the beginning of
    // PowerOn.
    plan.UnplugAtExchange = 1;
    core.Inject(plan);
    EXPECT_EQ(group->PowerOn(), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

TEST_F(GroupBaseTest, DevResetReportsTheModulesMissingFromThePassMask) {
    RunOperation(OpProgram);
    shell.lines.clear();
    // No mask at all and a full mask mean the same here: no module is missing, so nothing is
    // logged and all stay active.
    for (std::optional<std::uint8_t> mask : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{0xFF}}) {
        EXPECT_EQ(group->DevReset("Program", mask), 1);
        EXPECT_TRUE(shell.LinesAt(MsgError).empty());
        EXPECT_EQ(SystemSettings.ActiveModuleMask, 0xFF);
    }
    // 0xF7 lacks bit 3, so module 3 is dropped. The call still returns 1, because a failing module
    // is not a failed step while the rest can go on.
    EXPECT_EQ(group->DevReset("Program", 0xF7), 1);
    EXPECT_EQ(shell.LinesAt(MsgError), Lines{"Program error on Module 3"});
    EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleFailed);
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0xF7);
    EXPECT_EQ(SystemSettings.InactiveModuleMask, 0x08);
    EXPECT_EQ(OperationState.ErrorFlag, 1);
    EXPECT_EQ(OperationState.NoModuleLeftFlag, 0);
    // Dropping a module reaches the unit as well: module 3 loses its power at once, its neighbour
    // keeps it, and the unit receives the new inactive mask 0x08.
    EXPECT_FALSE(core.ModuleSwitchedOn(3));
    EXPECT_TRUE(core.ModuleSwitchedOn(2));
    EXPECT_EQ(core.InactiveMask(), 0x08);
}

TEST_F(GroupBaseTest, AFailingModuleIsReportedOnceAtLevelFive) {
    RunOperation(OpProgram);
    // Set directly, as if an earlier step had dropped it. UpdateActiveMask has to follow, because
    // the report skips modules by the active mask.
    SystemSettings.ModuleStatus[1] = ModuleFailed;  // dropped by an earlier step
    UpdateActiveMask();
    core.ChipAt(5)->SetOverCurrent(true);
    shell.lines.clear();

    // A pass mask of 0x00 means that no module passed. The over-current check comes first and
    // takes module 5 out, so the loop over the remaining modules doesn't name it a second time.
    EXPECT_EQ(group->ReportFailingModules("Verify", 0x00), 1);
    // The over-current module is reported by the check alone; the module
    // already dropped is not reported again.
    const Lines expected = {"OverCurrent Detected on Module 5", "Verify error on Module 0", "Verify error on Module 2",
                            "Verify error on Module 3",         "Verify error on Module 4", "Verify error on Module 6",
                            "Verify error on Module 7"};
    EXPECT_EQ(shell.LinesAt(MsgError), expected);
    EXPECT_EQ(SystemSettings.ModuleStatus[5], ModuleOverCurrent);
    EXPECT_EQ(SystemSettings.ModuleStatus[0], ModuleFailed);
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0x00);
    // With the last active module gone, this flag tells the caller that there is nothing left to
    // work on. In the DevReset test it stays 0, as seven modules remain.
    EXPECT_EQ(OperationState.NoModuleLeftFlag, 1);
    for (int m = 0; m < ModuleCount; ++m) EXPECT_FALSE(core.ModuleSwitchedOn(m)) << m;

    shell.lines.clear();
    // The same call again logs nothing, since a module is reported only while it is active and
    // none is now.
    EXPECT_EQ(group->ReportFailingModules("Verify", 0x00), 1);
    EXPECT_TRUE(shell.LinesAt(MsgError).empty());
}

// --- module helpers ---------------------------------------------------------------------------------

TEST_F(GroupBaseTest, SocketStatesFollowTheStatusesOfTheCycle) {
    struct Row {
        std::uint8_t oldState;
        std::uint8_t status;
        std::uint8_t newState;
    };
    // Columns are old state, status and new state. States 0 to 3 belong to the master and 4 to 7
    // to the others, and a module keeps its group: status 0 turns 0 into 1 but 4 into 5. Status 4
    // gives 8 for both.
    const Row rows[] = {
        {0, 0, 1}, {2, 1, 2}, {1, 2, 2}, {3, 3, 0}, {0, 5, 3}, {0, 4, 8},
        {4, 0, 5}, {7, 1, 6}, {5, 2, 6}, {6, 3, 4}, {4, 5, 7}, {4, 4, 8},
    };
    for (const Row& row : rows) {
        // Only module 0 is in the cycle. Module 1 has a status that would change its state, so its
        // unchanged 4 shows that the mask is respected.
        SystemSettings.CycleModuleMask = 0x01;
        SystemSettings.SocketState[0] = row.oldState;
        SystemSettings.ModuleStatus[0] = row.status;
        SystemSettings.SocketState[1] = 4;
        SystemSettings.ModuleStatus[1] = 1;
        UpdateSocketStates();
        EXPECT_EQ(SystemSettings.SocketState[0], row.newState) << int(row.oldState) << "/" << int(row.status);
        EXPECT_EQ(SystemSettings.SocketState[1], 4);  // outside the cycle
    }
}

TEST_F(GroupBaseTest, MasksCountsAndViewCodes) {
    const std::array<std::uint8_t, 8> statuses = {0, 1, 2, 3, 4, 5, 0, 1};
    const std::array<std::uint8_t, 8> states = {0, 1, 2, 3, 4, 7, 8, 200};
    for (int m = 0; m < ModuleCount; ++m) {
        SystemSettings.ModuleStatus[m] = statuses[m];
        SystemSettings.SocketState[m] = states[m];
    }
    // Bit m is set where module m has the status: status 0 sits on modules 0 and 6, which gives
    // 0x41, and status 1 on modules 1 and 7, which gives 0x82.
    EXPECT_EQ(ModuleStatusMask(0), 0x41);
    EXPECT_EQ(ModuleStatusMask(1), 0x82);
    EXPECT_EQ(SocketStateMask(8), 0x40);
    EXPECT_EQ(CountPassedModules(), 2);
    EXPECT_EQ(CountFailedModules(), 3);
    UpdateActiveMask();
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0x41);
    // The two masks are complements: 0x41 and 0xBE together make 0xFF, so every module not active
    // counts as inactive, whatever its status.
    EXPECT_EQ(SystemSettings.InactiveModuleMask, 0xBE);
    UpdateViewStates();
    // The view code is the socket state plus 9, up to 17 for state 8. The out-of-range state 200
    // is held at 17 too, so it can't pick a code beyond the last one.
    const std::array<std::uint8_t, 8> codes = {9, 10, 11, 12, 13, 16, 17, 17};
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(SystemSettings.ViewModuleCodes[m], codes[m]) << m;
}

TEST_F(GroupBaseTest, ConcurrentProductionWorksOnOneHalf) {
    SystemSettings.MassProductionRunning = 1;
    SystemSettings.ConcurrentMode = 1;
    SystemSettings.ProgrammingHalf = 1;
    // With ProgrammingHalf at 1 the work goes to modules 0 to 3, mask 0x0F and group code 8. With
    // 0 it goes to modules 4 to 7, mask 0xF0 and group code 12.
    EXPECT_EQ(CurrentModuleGroupCode(), 8);
    EXPECT_EQ(WorkingHalfMask(), 0x0F);
    SystemSettings.ProgrammingHalf = 0;
    EXPECT_EQ(CurrentModuleGroupCode(), 12);
    EXPECT_EQ(WorkingHalfMask(), 0xF0);
    EXPECT_EQ(GroupPowerOff(), 1);
    EXPECT_EQ(Commands(), (Lines{"1F", "1F", "1F", "1F", "1E", "1F", "1F", "1F", "1F"}));
    const auto& t = link.Transcript();
    const auto power = std::find(t.begin(), t.end(), WireCommand(CmdGroupPower));
    // The search must have found the command before the two bytes behind it are read, so this has
    // to be an ASSERT.
    ASSERT_NE(power, t.end());
    EXPECT_EQ(*(power + 1), "D 2C");
    EXPECT_EQ(*(power + 2), "D 40");
}

TEST(FormatShortTextTest, CutsToThirtyBytes) {
    char text[ShortTextSize];
    FormatShortText(text, "%08Xh", 0x1234u);
    EXPECT_STREQ(text, "00001234h");
    FormatShortText(text, "%s", std::string(40, 'x').c_str());
    // The thirty bytes include the terminating zero, so 29 of the 40 characters remain and the
    // text is still a proper string.
    EXPECT_EQ(std::string(text), std::string(29, 'x'));
}

// --- project settings ---------------------------------------------------------------------------------

class SettingsTest : public GroupBaseTest {
protected:
    void SetUp() override {
        GroupBaseTest::SetUp();
        TOptionBlock& options = Options();
        // The masks describe which options the block has, and RestoreSettings compares them with
        // those of the saved block. The tests start from copies of this block, so they match
        // unless a test changes them.
        options.NumberMask = 0x7F;
        options.RadioMask = 0x0F;
        options.CheckMasks[0] = 0x3;
        options.Numbers[4] = 0x100;
        options.Numbers[6] = 5;
        group->OptionSet = &MemoryOperationOptions;
        // A marker: after a restore, 'a' shows that the transfer record was left alone and 'b'
        // that it was replaced.
        group->Transfer->Bytes[0] = 'a';
    }
};

TEST_F(SettingsTest, RestoreRefusesOptionsOfAnotherLayout) {
    TOptionBlock values = Options();
    // The mask 0x3 becomes 0x7, so the saved block describes a check box that this device doesn't
    // have.
    values.CheckMasks[0] ^= 0x4;  // one bit more
    values.Numbers[6] = 9;
    TransferRecordBytes transfer;
    transfer.Bytes[0] = 'b';
    const TOptionBlock before = Options();
    EXPECT_EQ(group->RestoreSettings(values, TOptionBlock{}, transfer), 0);
    // A refusal is complete. Neither the new number 9 nor the transfer record gets in, so the
    // settings are never half restored.
    EXPECT_EQ(Options(), before);
    EXPECT_EQ(group->Transfer->Bytes[0], 'a');
}

TEST_F(SettingsTest, RestoreRefusesValuesTheOptionsDialogWouldNotTake) {
    TOptionBlock values = Options();
    values.Numbers[6] = 1000;  // "Insertion Timer" 1 to 999
    EXPECT_EQ(group->RestoreSettings(values, TOptionBlock{}, TransferRecordBytes{}), 0);
    // Back to a valid number, so that the second refusal can only come from the radio choice.
    values.Numbers[6] = 5;
    // Choices count from 0, so with two of them 1 is the highest index and 2 is just past the end.
    values.RadioChoices[2] = 2;  // "Mass Production" has two choices
    EXPECT_EQ(group->RestoreSettings(values, TOptionBlock{}, TransferRecordBytes{}), 0);
    EXPECT_EQ(Options().RadioChoices[2], 0);
}

TEST_F(SettingsTest, RestoreTakesMatchingValues) {
    TOptionBlock values = Options();
    values.CheckValues[0] = 0x1;
    values.Numbers[6] = 7;
    values.RadioChoices[2] = 1;
    values.RadioChoices[3] = 1;
    TransferRecordBytes transfer;
    transfer.Bytes[0] = 'b';
    EXPECT_EQ(group->RestoreSettings(values, TOptionBlock{}, transfer), 1);
    EXPECT_EQ(Options(), values);
    // Restoring does more than copy the block: the settings that depend on the options are brought
    // up to date in SystemSettings as well.
    EXPECT_EQ(SystemSettings.ConcurrentMode, 1);
    EXPECT_EQ(SystemSettings.InsertionTimerEnabled, 1);
    EXPECT_EQ(group->Transfer->Bytes[0], 'b');
}

TEST_F(SettingsTest, SaveWritesOneRecordPerParameterAndTheBufferSize) {
    ParameterObject voltage;
    voltage.kind = ParameterVoltage;
    voltage.tableIndex = 0;
    voltage.flagWord = 0x10001;
    voltage.value = 500;
    voltage.computedValue = 0x8C;
    voltage.channel = 0x102;
    voltage.offset = 3;
    voltage.timeUnit = 2;  // not kept for a voltage
    // The table now points to a local object. It is set back to null right after the save, so that
    // nothing reaches the object once the test has ended.
    RuntimeTables->ParameterTable[0] = &voltage;

    TOptionBlock options, configuration;
    configuration.Numbers[0] = 77;  // no configuration: the caller's bytes stay
    TransferRecordBytes transfer;
    std::vector<ProjectParameterRecord> parameters;
    group->SaveSettings(options, configuration, transfer, parameters);
    RuntimeTables->ParameterTable[0] = nullptr;

    EXPECT_EQ(options, Options());
    EXPECT_EQ(configuration.Numbers[0], 77);
    // The size is the 0x100 bytes of the device's buffer, not the size of the main buffer.
    EXPECT_EQ(transfer.TransferSize(), 0x100u);
    EXPECT_EQ(transfer.Bytes[0], 'a');
    ASSERT_EQ(parameters.size(), static_cast<std::size_t>(KernelParameters));
    // Numbers are stored low byte first: the value 500 is 0x1F4 and appears as F4 01. Of the
    // channel 0x102 only the low byte 02 is kept, followed by the offset 03, and the time unit 2
    // appears nowhere.
    const std::array<std::uint8_t, 20> first = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,
                                                0x03, 0x00, 0xF4, 0x01, 0x00, 0x00, 0x8C, 0x00, 0x00, 0x00};
    EXPECT_EQ(parameters[0].ToBytes(), first);
    // A parameter without an object still gets its record, filled with zeros, so a record's place
    // in the list remains the parameter's index.
    EXPECT_EQ(parameters[1].ToBytes(), (std::array<std::uint8_t, 20>{}));  // no parameter object
}

TEST_F(SettingsTest, TheProjectValueIsTheBufferSelection) {
    // The 64-bit value carries two 32-bit numbers, 0x10 in the low half and 0xFF in the high half.
    // They come back as the first two of three words, low byte first, with the 2 as the third.
    group->SetProjectValue((std::uint64_t{0xFF} << 32) | 0x10, 2);
    const std::array<std::uint8_t, 12> expected = {0x10, 0, 0, 0, 0xFF, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(group->GetProjectValue(), expected);
}

TEST(TransferRecordBytesTest, SizeAndClearModeSitAtTheirPlaces) {
    TransferRecordBytes record;
    record.SetTransferSize(0x12345678);
    record.SetClearMode(1);
    // The size is stored low byte first at 1032 to 1035, so 0x78 comes first and 0x12 last. These
    // places are part of the record's layout and must not move.
    EXPECT_EQ(record.Bytes[1032], 0x78);
    EXPECT_EQ(record.Bytes[1035], 0x12);
    EXPECT_EQ(record.Bytes[1042], 0x01);
    EXPECT_EQ(record.TransferSize(), 0x12345678u);
    EXPECT_EQ(record.ClearMode(), 1);
}

// --- configuration and parameters ------------------------------------------------------------------

class FakeGroupDialogs : public shell::GroupDialogs {
public:
    void RunOptionsDialog(const TOptionDescriptors&, TOptionBlock& block, const char* caption) override {
        calls.push_back(std::string("options ") + caption);
        // Changes the block it is given, so a test can see that the dialog worked on the live
        // configuration and not on a copy.
        block.Numbers[0] = 42;
    }
    void RunConfigurationSheet(const TOptionPageTable&, const TOptionDescriptors&, TOptionBlock&) override {
        calls.push_back("sheet");
    }
    int RunParameterSheet(int count, const TVarName* names) override {
        // Notes the name count as 0 when no table is passed, so the fake can be called without
        // one.
        calls.push_back("parameters " + std::to_string(count) + " " + std::to_string(names ? names->names.size() : 0));
        return 1;
    }
    std::vector<std::string> calls;
};

TEST_F(GroupBaseTest, ConfigureShowsTheConfigurationAndRecomputesTheChecksum) {
    FakeGroupDialogs dialogs;
    shell::SetGroupDialogs(&dialogs);
    group->Configure();  // the device has no configuration
    EXPECT_TRUE(dialogs.calls.empty());

    TOptionBlock config;
    TOptionDescriptors descriptors;
    // These settings describe a device with one plain configuration block, which leads Configure
    // to the options dialog and not to the sheet.
    SystemSettings.HasConfiguration = 1;
    SystemSettings.UsesConfigBitSet = 0;
    SystemSettings.ConfigSetEntry = nullptr;
    OperationState.ConfigBlock = &config;
    group->OwnedConfigDescriptors = std::make_unique<TOptionDescriptors>(descriptors);
    RuntimeTables->FunctionKinds[6] = 7;
    RuntimeTables->FunctionBodies[6] = std::make_unique<RoutineBody>(runtimetest::Code({0}));
    // Binds the routine that belongs to the configuration, using slot 6 in the same way as the
    // image test uses slot 5.
    FunctionIndexTable[FunPostConfig] = 6;
    const std::uint8_t data[] = {1, 2, 3};
    OperationState.MainBuffer->Write(data, 0xFE, 3);  // the last byte lies beyond the device's buffer
    shell.edited = true;

    group->Configure();
    // The block is a local variable, so the global pointer must be cleared before the test ends.
    OperationState.ConfigBlock = nullptr;
    EXPECT_EQ(dialogs.calls, Lines{"options Configuration"});
    EXPECT_EQ(config.Numbers[0], 42);
    // The sum covers the device's 0x100 bytes only: 254 bytes of 0xFF make 64770, and 1 and 2 at
    // 0xFE and 0xFF bring it to 64773, or 0xFD05. The 3 at 0x100 is left out.
    const std::uint32_t expected = 0xFE * 0xFF + 1 + 2;
    EXPECT_EQ(shell.checksum, expected);
    EXPECT_EQ(shell.checksumText, "0000FD05h");
    EXPECT_EQ(shell.savedChecksum, expected);
    // The new checksum is saved as the reference too, so the buffer no longer counts as edited.
    EXPECT_FALSE(shell.edited);
}

TEST_F(GroupBaseTest, EditParametersRunsTheSheetOverTheKernelsParameters) {
    EXPECT_EQ(group->EditParameters(), 0);  // no sheet to show
    FakeGroupDialogs dialogs;
    shell::SetGroupDialogs(&dialogs);
    EXPECT_EQ(group->EditParameters(), 1);
    // Two parameters and two names: the sheet gets the kernel's count together with the group's
    // own name table.
    EXPECT_EQ(dialogs.calls, Lines{"parameters 2 2"});
}

}  // namespace
}  // namespace grouptest
