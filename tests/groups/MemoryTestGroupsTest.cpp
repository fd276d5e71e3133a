// The memory-test groups on eight simulated modules: the parts a range is
// split into, the per-part bookkeeping of failing modules, the result codes
// and the closing table, unstable chips found by the extra loops, the test
// data checks, and the memory operations recording their failures per part.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "groups/ExtraLoopGroup.h"
#include "groups/MemoryTestGroups.h"
#include "runtime/GroupDialogs.h"
#include "runtime/MemGroup.h"
#include "tables/OperationOptions.h"
#include "tests/runtime/GroupFixture.h"
#include "tests/support/RawFileTransfer.h"

namespace grouptest {
namespace {

using runtimetest::Code;

using namespace fakefamily;

// The cells count on from FirstOwnCell, while VarCount is fixed at 20 and handed to UseKernel in
// SetUp. A new cell goes before VarCount, must stay below 20, and needs its name added to the
// DefineNames list.
enum Var : std::uint16_t { VBlankState = FirstOwnCell, VTestLoop, VTestData, VarCount = 20 };
// Same scheme as the cells: numbers follow FirstOwnRoutine and must stay below the fixed 16.
// Prepare gives each of these a body, so a new routine needs a name in SetUp and code in Prepare.
enum Routine : std::uint16_t {
    RDnldRead = FirstOwnRoutine,
    RDnldBlkChk,
    RDnldTest,
    RErase,
    RGetId,
    RTest,
    RoutineCount = 16
};

// With the four parts the record asks for, a part is 0x100 / 4 = 0x40 cells and so coincides with
// one sector. The addresses given to Spoil rely on this: 0x90 / 0x40 = 2, so cell 0x90 lies in
// part 2.
constexpr std::uint32_t DeviceSize = 0x100;
constexpr std::uint32_t SectorSize = 0x40;

// The simulated unit takes a test block's start as a position command; the
// blank-check stream then checks the block on every active module.
class TestLink : public sim::SimLink {
public:
    using sim::SimLink::SimLink;
    // Only a write of exactly three bytes is taken as a block start; every other length goes to
    // the base link untouched. A failed command or data byte makes the whole write return 0.
    int BlockWrite(const std::uint8_t* buffer, std::int16_t length) override {
        if (length != 3) return sim::SimLink::BlockWrite(buffer, length);
        if (!SendCommand(0x70)) return 0;
        for (int k = 0; k < 3; ++k)
            if (!SendData(buffer[k])) return 0;
        // Command 0x70 is followed by four address bytes, as in the erase routine that Prepare
        // sets up. The caller supplies three, so the top one is filled with zero.
        return SendData(0);
    }
    // When set, the units-left reply of a failing block is replaced.
    std::optional<std::uint16_t> forcedUnitsLeft;
    // Replaces the content of two-byte replies, low byte first: 0x4000 is handed out as 0x00,
    // 0x40. While the value is set, it applies to each successful two-byte read.
    int BlockRead(std::uint8_t* buffer, std::int16_t length) override {
        const int ok = sim::SimLink::BlockRead(buffer, length);
        // A read that failed keeps its failure; the forced value changes what a reply says, not
        // whether it arrived.
        if (ok && length == 2 && forcedUnitsLeft) {
            buffer[0] = static_cast<std::uint8_t>(*forcedUnitsLeft & 0xFF);
            buffer[1] = static_cast<std::uint8_t>(*forcedUnitsLeft >> 8);
        }
        return ok;
    }
};

// A test family as the simulated programmer's dialect drives it: a test
// step and a blank-check step both check the cells against the erased value.
template <typename Base>
class Sim : public Base {
public:
    using Base::Base;
    // Base's own initialisation runs first, and if it refuses, no simulated step is started.
    // Otherwise the operation code picks the stream: 0 and 12 compare cells with the erased value,
    // 1 reads them, and the rest stay idle.
    int DevInit(const char* message, OperationCode operationCode, std::int32_t startAddress) override {
        if (!Base::DevInit(message, operationCode, startAddress)) return 0;
        // The hook has to run before StartStep, so that a cell spoiled or a fault injected by a
        // test is already in place when this same step streams its cells.
        if (onTestStep && operationCode == 12) onTestStep(*this);
        using sim::StreamMode;
        const StreamMode stream = operationCode == 0 || operationCode == 12 ? StreamMode::BlankCheck
                                  : operationCode == 1                      ? StreamMode::Read
                                                                            : StreamMode::Idle;
        return StartStep(*ProgrammerLink, 1, static_cast<std::uint32_t>(startAddress), stream);
    }
    // Called for each DevInit with operation code 12, with the group itself, so a test can look at
    // the loop state or change the chips between loops. Left empty, it does nothing.
    std::function<void(Base&)> onTestStep;
};
using SimTestGroup = Sim<TNewMemTestGroup>;
using SimSramGroup = Sim<TSramTestGroup>;
using SimPageGroup = Sim<TPageMemTestGroup>;

// Sets up one device record, the name table and the link, but builds no group. Tests change the
// record or the selection first and then construct the group, which takes both in its constructor.
class MemoryTestGroupTest : public GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        // testLink works on the same core whose chips Spoil changes, so a spoiled cell is what the
        // next stream over the link sees.
        ProgrammerLink = &testLink;
        UseKernel(2, VarCount, RoutineCount);

        // The record table owns the record after the reset below; dev is only a handle for filling
        // it in. A test that needs other values fetches it from records["D11"] again before making
        // its group.
        auto* dev = new TMemDevTest;
        dev->familyCodeKey = 0x21;
        dev->pinCodeKey = 0x31;
        dev->size = DeviceSize;
        dev->dataWidth = 8;
        dev->bufferSize = DeviceSize;
        dev->blankValue = 0xFF;
        dev->normalSectorLayout = SectorSize;
        // Becomes the group's frame number, and so the number of parts a range is split into.
        dev->testOption = 4;
        records["D11"].reset(dev);

        DefineNames(
            {
                {"_BUF_BlankState", VBlankState},
                {"_BUF_TestLoop", VTestLoop},
                {"_BUF_TestData", VTestData},
                {"_FUN_DNLDREAD", RDnldRead},
                {"_FUN_DNLDBLKCHK", RDnldBlkChk},
                {"_FUN_DNLDTEST", RDnldTest},
                {"_FUN_ERASE", RErase},
                {"_FUN_GETID", RGetId},
                {"_FUN_TEST", RTest},
            },
            {"_BUF_IDCnt", "_BUF_IDNum"});
        // Suits the test and SRAM groups made here; the page device test puts in its own family
        // code before it constructs its group.
        selection.FamilyCode = 30402;
        SelectAllModules();
    }

    // Groups go first, while the option tables and the base fixture still exist. The dialogs and
    // transfers a test installs are locals of its body, so the shell's pointers to them are
    // cleared before another test can follow them.
    void TearDown() override {
        group.reset();
        sram.reset();
        paged.reset();
        ResetOperationOptionTables();
        shell::SetGroupDialogs(nullptr);
        shell::SetMemoryFileTransfer(nullptr);
        GroupFixture::TearDown();
    }

    // Writes the family file afresh and opens it for reading. The resource file takes over the
    // stream, and the caller passes the record on to the group's constructor.
    RecordPtr<TResourceFile> OpenFamilyFile() {
        const auto path = WriteFamilyFile("GT_____");
        return RecordPtr<TResourceFile>(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
    }

    // The routines every operation needs; test data that the checks accept.
    void Prepare(TNewMemTestGroup& g) {
        // The ASSERT macros work only in functions returning void, so this is a void helper. A
        // failure here ends Prepare alone, not the test that called it.
        ASSERT_TRUE(g.Loaded());
        BindRoutines();
        // A one-number body is enough for these five, because the test, blank-check and read
        // streams are started by Sim's DevInit. Only the erase routine below is interpreted and
        // talks to the unit itself.
        for (int n : {RDnldRead, RDnldBlkChk, RDnldTest, RGetId, RTest}) SetRoutine(n, 7, Code({0}));
        // Erase the sector at _BUF_Address and leave the status in _BUF_DataIn.
        SetRoutine(RErase, RoutineInterpreted,
                   Code({124, 0x70,     46, VAddress, 0,    46,  VAddress, 1,   46,      VAddress, 2,
                         46,  VAddress, 3,  124,      0x73, 174, 0xFF,     132, VDataIn, 0,        61}));
        // Row r holds 0x10 + r, so the rows run from 0x10 to 0x1F. None is the blank 0xFF and no
        // two are equal, and the first byte of a pattern tells which row a loop used.
        for (int r = 0; r < 16; ++r) {
            const std::uint8_t value = static_cast<std::uint8_t>(0x10 + r);
            g.TestDataBuffer->Write(&value, r, 1);
        }
        // The result is not looked at, because Prepare also serves the SRAM group, which wants
        // zero in row 0 and gets 0x10. Any message box this raises is dropped with the other
        // traces below.
        g.CheckTestData();
        Options().CheckValues[OptionWordGeneral] = 0;
        Options().CheckValues[OptionWordProgram] = 0x04;  // Test
        // From here on lines, boxes and link transcript belong to the test alone. Checks such as
        // an empty transcript, or the first box having a given text, depend on this.
        shell.lines.clear();
        shell.boxes.clear();
        testLink.ClearTranscript();
    }

    // May be called more than once in a test. The fixture owns the group, and a second call
    // deletes the earlier one, so references from before must not be used again.
    SimTestGroup& MakeTestGroup() {
        group.reset(new SimTestGroup(selection, OpenFamilyFile()));
        Prepare(*group);
        return *group;
    }

    // A cell that no longer reads blank on one module.
    void Spoil(int module, std::uint32_t address) { core.ChipAt(module)->Program(address, 0x00); }

    // Picks the module rows out of the information lines by their shape: two digits of result
    // code, a space, the module number, then " -- " from index 4. The table header has the same
    // shape but is logged at the result level, so it does not turn up here.
    std::vector<std::string> ResultLines() const {
        std::vector<std::string> lines;
        // The length test comes first because substr throws when its start lies beyond the end of
        // the string.
        for (const std::string& line : shell.LinesAt(MsgInfo))
            if (line.size() > 6 && line.substr(4, 4) == " -- ") lines.push_back(line);
        return lines;
    }

    // Built on the fixture's core and declared before the groups, so it outlives them. A test
    // fills just one of the three group pointers.
    TestLink testLink{core};
    std::unique_ptr<SimTestGroup, GroupDeleter> group;
    std::unique_ptr<SimSramGroup, GroupDeleter> sram;
    std::unique_ptr<SimPageGroup, GroupDeleter> paged;
};

TEST_F(MemoryTestGroupTest, ConstructionTakesTheFrameNumberFromTheRecordAndStartsWithBlankTestData) {
    group.reset(new SimTestGroup(selection, OpenFamilyFile()));
    ASSERT_TRUE(group->Loaded());
    EXPECT_EQ(group->TestDevice, 1);
    EXPECT_EQ(*group->FrameNumber, 4);
    EXPECT_EQ(*group->TestLoopCount, 2);
    EXPECT_EQ(*group->UnstableLoopCount, 1);
    // The end address is the last cell itself, 0xFF, whereas a part end is the first address after
    // the part. That is why PartEnds[3] below is 0x100.
    EXPECT_EQ(*group->ProgramEnd, static_cast<std::int32_t>(DeviceSize - 1));
    ASSERT_EQ(group->TestDataBuffer->Size(), 16u);
    // Fresh test data equal the device's blank value, and TestDataChecked is 0, so a new group has
    // no accepted data yet.
    EXPECT_EQ(group->TestDataBuffer->GetByte(15), 0xFF);
    EXPECT_EQ(group->TestDataChecked, 0);
    EXPECT_EQ(group->PartEnds[3], static_cast<std::int32_t>(DeviceSize));
}

// --- result codes ------------------------------------------------------------------------------

TEST_F(MemoryTestGroupTest, ResultCodeNamesTheUsableAlignedBlock) {
    auto& g = MakeTestGroup();
    struct Row {
        int frames;
        std::uint16_t passBits;
        int code;
    };
    // Parts are spread over sixteen columns, and the largest aligned block that passes gives the
    // code: 0 for all, 1-2 halves, 3-6 quarters, 7-14 eighths, 15-30 single columns, 31 for none.
    // Among equal blocks the lowest wins. With 8 parts and bits 0x0A, parts 1 and 3 pass; part 1
    // is the second eighth, so 7 + 1 = 8. Part counts of 0 and 3 give 32.
    const Row rows[] = {
        {1, 0x1, 0},      {1, 0x0, 31},     {3, 0x7, 32},     {0, 0x0, 32},
        {2, 0x3, 0},      {2, 0x1, 1},      {2, 0x2, 2},      {4, 0xB, 1},  // part 2 failed: lower half passes
        {4, 0x6, 4},                                                        // parts 0 and 3 failed: quarter 4-7
        {4, 0x8, 6},      {4, 0x4, 5},      {4, 0x9, 3},                    // quarter 0-3 before 12-15
        {8, 0x01, 7},     {8, 0x80, 14},    {8, 0x02, 8},     {8, 0x40, 13},
        {8, 0x0A, 8},     {16, 0x0020, 20},  // only column 5
        {16, 0x0001, 15}, {16, 0x8000, 30}, {16, 0x4000, 29}, {16, 0x0000, 31},
        {16, 0xFFFF, 0},  {16, 0x0F00, 5},  {16, 0x00F0, 4},
    };
    for (const Row& row : rows) {
        *g.FrameNumber = row.frames;
        EXPECT_EQ(g.ResultCode(row.passBits), row.code) << row.frames << " parts, pass bits " << row.passBits;
    }
}

// --- parts ---------------------------------------------------------------------------------------

TEST_F(MemoryTestGroupTest, RangeSplitsIntoPartsAndTheLastTakesTheRemainder) {
    auto& g = MakeTestGroup();
    struct Row {
        int frames;
        std::int64_t first, last;
        std::vector<std::int32_t> ends;
    };
    // Ends are exclusive. In the second row 0x10003 cells over four parts give 0x4000 each with 3
    // left over, and those go to the last part, which ends at 0x10003 instead of 0x10000.
    const Row rows[] = {
        {4, 0, 0xFFFF, {0x4000, 0x8000, 0xC000, 0x10000}},
        {4, 0, 0x10002, {0x4000, 0x8000, 0xC000, 0x10003}},
        {1, 0x10, 0x1F, {0x20}},
        {2, 0x100, 0x1FF, {0x180, 0x200}},
        // A frame number out of range from a project: the tables hold sixteen parts.
        {40, 0, 0xFF, std::vector<std::int32_t>(16, 0)},
    };
    for (const Row& row : rows) {
        *g.FrameNumber = row.frames;
        g.SetTestRange(row.first, row.last);
        // The zeros in the out-of-range row are placeholders and are not compared. What counts is
        // that the sixteenth part, the last the table holds, still reaches the end of the range at
        // 0x100.
        if (row.frames > 16) {
            EXPECT_EQ(g.PartEnds[15], 0x100);
            continue;
        }
        for (std::size_t i = 0; i < row.ends.size(); ++i) EXPECT_EQ(g.PartEnds[i], row.ends[i]) << i;
        // Splitting a range also puts the position back to its first part, so an operation that
        // follows starts there.
        EXPECT_EQ(g.CurrentPart, 0);
        EXPECT_EQ(g.CurrentEnd, row.ends[0]);
    }
}

TEST_F(MemoryTestGroupTest, BlockCrossingAPartEndIsShortenedToEndThere) {
    auto& g = MakeTestGroup();
    // No operation has been begun here, so the module masks it would have set up are filled in by
    // hand.
    SystemSettings.ActiveModuleMask = 0xFF;
    SystemSettings.InactiveModuleMask = 0;
    g.SetTestRange(0, DeviceSize - 1);  // four parts of 0x40
    // Bit m stands for module m, so only modules 4 to 7 still pass part 1.
    g.PartMasks[1] = 0xF0;
    std::int64_t n = 0x20;
    // 0x30 + 0x20 would reach 0x50, past the end of part 0 at 0x40, so the block is cut to 0x10
    // cells. The length is changed through the reference, and a caller must go on with the
    // shortened value.
    ASSERT_TRUE(g.SelectPart(0x30, n, PartFlagClear));
    EXPECT_EQ(n, 0x10);
    EXPECT_EQ(g.CurrentEnd, 0x40);
    n = 0x20;
    // An address equal to a part's end belongs to the next part. 0x40 + 0x20 = 0x60 stays inside
    // part 1, so the length is left alone while the active modules shrink to that part's mask.
    ASSERT_TRUE(g.SelectPart(0x40, n, PartFlagClear));
    EXPECT_EQ(g.CurrentPart, 1);
    EXPECT_EQ(n, 0x20);
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0xF0);
    EXPECT_EQ(g.AppliedMask, 0xF0);
    // A sector over parts 1 and 2 runs on every module that still passes either.
    g.PartMasks[2] = 0x0F;
    // The masks of the parts touched are joined: 0xF0 for part 1 and 0x0F for part 2 give 0xFF.
    ASSERT_TRUE(g.SelectParts(0x40, 0xC0, PartFlagClear));
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0xFF);
}

// Add reports 1 for a stored pair and 0 for one it had no room for. A refused pair leaves the
// count as it was, and asking for its bits gives 0.
TEST(MemoryTestValuePairList, FullListDropsFurtherPairs) {
    TValuePairList list;
    for (int i = 0; i < TValuePairList::Capacity; ++i) ASSERT_EQ(list.Add(i, 1), 1);
    EXPECT_EQ(list.Add(999, 0x80), 0);
    EXPECT_EQ(list.Count, TValuePairList::Capacity);
    EXPECT_EQ(list.BitsAt(999), 0);
    list.Add(5, 0);
    list.Empty();
    // Position 5 held bit 0x01 before Empty, so reading back 0x02 alone shows that the old bits
    // went with the old count.
    EXPECT_EQ(list.Add(5, 0x02), 1);
    EXPECT_EQ(list.BitsAt(5), 0x02);
}

// --- the Test command --------------------------------------------------------------------------

TEST_F(MemoryTestGroupTest, ModulesFailingSomePartsKeepTheOthersAndGetTheirBlockCode) {
    auto& g = MakeTestGroup();
    Spoil(3, 0x90);  // part 2
    Spoil(6, 0x10);  // part 0
    Spoil(6, 0xF0);  // part 3
    // No module fails all four parts, so the test as a whole still passes; the failures show only
    // in the codes and columns.
    EXPECT_EQ(g.FunctionTest(), 1);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Test completed !"));
    // Two test loops and one unstable loop are counted through, which makes the last one loop 3.
    EXPECT_TRUE(shell.HasLine(MsgResult, "Test on loop 3 ....."));
    EXPECT_TRUE(shell.HasLine(MsgResult, "RS M -- 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 ManC DevC"));
    // Columns beyond the four parts show I. Module 3 passes parts 0, 1 and 3, so its lower half is
    // usable and the code is 01. Module 6 passes only parts 1 and 2, no complete half, so it gets
    // 04 for the second quarter.
    const std::vector<std::string> expected = {
        "00 0 -- O O O O I I I I I I I I I I I I    I    I", "00 1 -- O O O O I I I I I I I I I I I I    I    I",
        "00 2 -- O O O O I I I I I I I I I I I I    I    I", "01 3 -- O O X O I I I I I I I I I I I I    I    I",
        "00 4 -- O O O O I I I I I I I I I I I I    I    I", "00 5 -- O O O O I I I I I I I I I I I I    I    I",
        "04 6 -- X O O X I I I I I I I I I I I I    I    I", "00 7 -- O O O O I I I I I I I I I I I I    I    I",
    };
    EXPECT_EQ(ResultLines(), expected);
    const auto* table = g.Results();
    ASSERT_NE(table, nullptr);
    // Failed parts are kept one bit each: parts 0 and 3 make 0x1 + 0x8 = 0x9.
    EXPECT_EQ(table->FailedPartBits[6], 0x9);
    EXPECT_EQ(g.TestResults, table);
}

// With a single part, one bad cell leaves nothing usable, so the module gets code 31 and status
// ModuleFailed, and the whole test returns 0.
TEST_F(MemoryTestGroupTest, ModuleFailingEveryPartFailsAndTheOthersGoOn) {
    auto& g = MakeTestGroup();
    *g.FrameNumber = 1;
    Spoil(2, 0x80);
    EXPECT_EQ(g.FunctionTest(), 0);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Test error found !"));
    EXPECT_EQ(SystemSettings.ModuleStatus[2], ModuleFailed);
    const auto lines = ResultLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[2], "31 2 -- X I I I I I I I I I I I I I I I    I    I");
    EXPECT_EQ(lines[1], "00 1 -- O I I I I I I I I I I I I I I I    I    I");
}

TEST_F(MemoryTestGroupTest, FailuresThatDifferInAnUnstableLoopMarkTheModuleUnstable) {
    auto& g = MakeTestGroup();
    *g.TestLoopCount = 2;
    *g.UnstableLoopCount = 1;
    // The chip of module 5 starts failing only in the unstable loop (row 0 again).
    g.onTestStep = [&](TNewMemTestGroup& t) {
        // UnstableRun is zero during the ordinary loops, so module 5 passes those and fails only
        // when the same data are run again.
        if (t.UnstableRun != 0) Spoil(5, 0x20);
    };
    EXPECT_EQ(g.FunctionTest(), 0);
    // One failed part would normally leave a module active. Being unstable fails it outright, with
    // code 33 in place of a block code, and bit 5 (0x20) is set in UnstableMask.
    EXPECT_EQ(SystemSettings.ModuleStatus[5], ModuleFailed);
    EXPECT_EQ(g.UnstableMask, 0x20);
    const auto lines = ResultLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5].substr(0, 2), "33");
    EXPECT_EQ(lines[4].substr(0, 2), "00");
}

TEST_F(MemoryTestGroupTest, LoopsRunTheRowsAgainInTheUnstableLoops) {
    auto& g = MakeTestGroup();
    *g.TestLoopCount = 3;
    *g.UnstableLoopCount = 2;
    std::vector<int> patterns;
    // Notes the first data byte as each test step starts. The list below has one entry per loop,
    // so a step is started once for the range, not once per part.
    g.onTestStep = [&](TNewMemTestGroup& t) { patterns.push_back(t.TestCells.TestData->Bytes[0]); };
    EXPECT_EQ(g.FunctionTest(), 1);
    // Three test loops use rows 0 to 2, then the two unstable loops begin again at row 0: 0x10,
    // 0x11, 0x12, 0x10, 0x11.
    EXPECT_EQ(patterns, (std::vector<int>{0x10, 0x11, 0x12, 0x10, 0x11}));
}

TEST_F(MemoryTestGroupTest, TestWithoutItsDownloadRoutineTouchesNoModule) {
    auto& g = MakeTestGroup();
    // An index of -1 means that the family has no such routine.
    FunctionIndexTable[FunDnldTest] = -1;
    EXPECT_EQ(g.FunctionTest(), 0);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Funtion DnLdTest not initialed yet !"));
    // The refusal has to come before any command is sent, and the emptied transcript proves that
    // it does.
    EXPECT_TRUE(testLink.Transcript().empty());
}

TEST_F(MemoryTestGroupTest, BlankTestDataOpenTheEditorAndAnUnchangedEditorEndsTheTest) {
    auto& g = MakeTestGroup();
    const std::uint8_t blank = 0xFF;
    g.TestDataBuffer->Write(&blank, 3, 1);
    // Prepare has already had the data accepted. Clearing the flag makes the test check them again
    // and find the blank in row 3.
    g.TestDataChecked = 0;
    EXPECT_EQ(g.FunctionTest(), 0);
    // No editor action is set yet, so the editor opens once, changes nothing, and the test gives
    // up without any traffic on the link.
    EXPECT_EQ(shell.editorRuns, 1);
    ASSERT_FALSE(shell.boxes.empty());
    EXPECT_EQ(shell.boxes[0].text, "Cannt set Blank State on test data buffer address (Please check 0X3h) !");
    EXPECT_TRUE(testLink.Transcript().empty());

    // An operator who mends the row in the editor gets the test.
    shell.editorAction = [](TBuffer& buffer) {
        // 0x33 is neither the blank value nor equal to the rows on either side, so the repeated
        // check accepts it and sets TestDataChecked.
        const std::uint8_t value = 0x33;
        buffer.Write(&value, 3, 1);
    };
    EXPECT_EQ(g.FunctionTest(), 1);
    EXPECT_EQ(g.TestDataChecked, 1);
}

TEST_F(MemoryTestGroupTest, ProgrammerNamingAUnitOutsideTheBlockFailsTheTest) {
    auto& g = MakeTestGroup();
    Spoil(1, 0x08);
    // The whole device has only 0x100 cells, so a reply of 0x4000 units left cannot fit any block.
    testLink.forcedUnitsLeft = 0x4000;
    EXPECT_EQ(g.FunctionTest(), 0);
    EXPECT_TRUE(shell.HasLine(MsgError, "Test on loop 1 ..... error on Module 1 Device Address 8h"));
    // Exactly one error line: the step is given up at the first impossible reply.
    EXPECT_EQ(shell.LinesAt(MsgError).size(), 1u);
    // The module still passes the other parts: the failed step is no failed
    // module, and the test ends without a closing line.
    EXPECT_FALSE(shell.HasLine(MsgResult, "Test completed !"));
    EXPECT_FALSE(shell.HasLine(MsgResult, "Test error found !"));
}

TEST_F(MemoryTestGroupTest, OperatorBreakIsLoggedWithTheBufferAddress) {
    auto& g = MakeTestGroup();
    shell.breakOnPump = 3;
    EXPECT_EQ(g.FunctionTest(), 0);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Test Aborted !"));
    bool logged = false;
    // rfind with position 0 matches only at the start of the line. The address after the text is
    // left open, since the test does not fix where the break falls.
    for (const std::string& line : shell.LinesAt(MsgInfo))
        if (line.rfind("User Break On Buffer Address ", 0) == 0) logged = true;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(ResultLines().empty());  // no table after a break
}

TEST_F(MemoryTestGroupTest, ManufacturerMismatchOnlyShowsWhileDeviceMismatchDropsTheModule) {
    // The code reads as one bit per module here: 0xF7 lacks bit 3 and 0xFB lacks bit 2. Both must
    // be set before the group is made, because it takes the selection in its constructor.
    selection.ManufacturerCode = 0xF7;  // module 3 reads another maker
    selection.DeviceIdCode = 0xFB;      // module 2 reads another device
    auto& g = MakeTestGroup();
    // Has to follow MakeTestGroup, which sets this word to zero.
    Options().CheckValues[OptionWordGeneral] = 0x02;  // Device ID Check
    EXPECT_EQ(g.FunctionTest(), 0);
    EXPECT_EQ(SystemSettings.ModuleStatus[2], ModuleFailed);
    EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleActive);
    const auto lines = ResultLines();
    ASSERT_EQ(lines.size(), 8u);
    // A dropped module shows X in all its parts and code 31. A mismatch in either code puts
    // figures in both ID columns, so module 3 has them too although it passes; matching modules
    // show O there.
    EXPECT_EQ(lines[2], "31 2 -- X X X X I I I I I I I I I I I I 0000 0000");
    EXPECT_EQ(lines[3], "00 3 -- O O O O I I I I I I I I I I I I 0000 0000");
    EXPECT_EQ(lines[4], "00 4 -- O O O O I I I I I I I I I I I I    O    O");
}

TEST_F(MemoryTestGroupTest, OverCurrentModuleLeavesTheTestWithItsOwnStatus) {
    auto& g = MakeTestGroup();
    core.ChipAt(4)->SetOverCurrent(true);
    EXPECT_EQ(g.FunctionTest(), 0);
    // The status keeps the reason apart from an ordinary failure, while the table gives the same
    // code 31 as for a module with no usable part.
    EXPECT_EQ(SystemSettings.ModuleStatus[4], ModuleOverCurrent);
    const auto lines = ResultLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4].substr(0, 2), "31");
    EXPECT_EQ(lines[5].substr(0, 2), "00");
}

TEST_F(MemoryTestGroupTest, PageDeviceTestsPageByPageAndKeepsPartsOnPageBoundaries) {
    selection.FamilyCode = 30702;
    paged.reset(new SimPageGroup(selection, OpenFamilyFile()));
    Prepare(*paged);
    // The group keeps only a pointer to this local, so the page size is valid no longer than this
    // test body.
    std::int32_t page = 0x10;
    paged->TestCells.PageValue = &page;
    *paged->ProgramEnd = 0xEF;  // fifteen pages in four parts
    paged->SetTestRange(0, 0xEF);
    // Even quarters of 0xF0 would end at 0x3C, 0x78, 0xB4 and 0xF0. Each end lies on the page
    // boundary at or below that, so the first part has three pages and the others four.
    EXPECT_EQ(paged->PartEnds[0], 0x30);
    EXPECT_EQ(paged->PartEnds[1], 0x70);
    EXPECT_EQ(paged->PartEnds[2], 0xB0);
    EXPECT_EQ(paged->PartEnds[3], 0xF0);

    Spoil(2, 0x55);  // part 1 of the four over the range
    EXPECT_EQ(paged->FunctionTest(), 1);
    const auto lines = ResultLines();
    ASSERT_EQ(lines.size(), 8u);
    // Cell 0x55 lies between 0x30 and 0x70, in part 1. Parts 2 and 3 both pass, so the upper half
    // is usable and the code is 02.
    EXPECT_EQ(lines[2], "02 2 -- O X O O I I I I I I I I I I I I    I    I");
    EXPECT_EQ(lines[1].substr(0, 2), "00");
}

TEST_F(MemoryTestGroupTest, MassProductionEndsWhenTheTestRefusesToStart) {
    auto& g = MakeTestGroup();
    FunctionIndexTable[FunDnldTest] = -1;
    // No break is scripted, so the loop must end by itself on the refused start. It returns 1 all
    // the same, and the running flag is down afterwards.
    EXPECT_EQ(g.MassProductionLoop(1), 1);
    EXPECT_EQ(SystemSettings.MassProductionRunning, 0);
}

// --- test data checks ---------------------------------------------------------------------------

TEST_F(MemoryTestGroupTest, SramTestDataStartWithZeroAndChangeFromRowToRow) {
    sram.reset(new SimSramGroup(selection, OpenFamilyFile()));
    Prepare(*sram);
    // SRAM groups start with other loop defaults than the test group: three test loops and no
    // unstable loop.
    EXPECT_EQ(*sram->TestLoopCount, 3);
    EXPECT_EQ(*sram->UnstableLoopCount, 0);
    struct Row {
        std::vector<std::uint8_t> data;
        const char* box;
    };
    // Only neighbouring rows are compared: the first set holds 0x01 and 0x02 twice, but apart, and
    // is accepted. In the last set rows 2 and 3 are both 0x02, and the message names the second of
    // them.
    const Row rows[] = {
        {{0x00, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D}, nullptr},
        {{0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
         "The test data buffer value on address 0h must be zero !"},
        {{0x00, 0x01, 0x02, 0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
         "Cannt set same data on two continous test data buffer address (Please check 0X3h) !"},
    };
    for (const Row& row : rows) {
        shell.boxes.clear();
        // Cleared for every set, so that the 1 expected after an accepted set can come only from
        // this check.
        sram->TestDataChecked = 0;
        sram->TestDataBuffer->Write(row.data.data(), 0, row.data.size());
        EXPECT_EQ(sram->CheckTestData(), row.box == nullptr ? 1 : 0);
        if (row.box == nullptr) {
            EXPECT_TRUE(shell.boxes.empty());
            EXPECT_EQ(sram->TestDataChecked, 1);
        } else {
            ASSERT_EQ(shell.boxes.size(), 1u);
            EXPECT_EQ(shell.boxes[0].text, row.box);
        }
    }
}

// --- memory operations ----------------------------------------------------------------------------

TEST_F(MemoryTestGroupTest, BlankCheckRecordsFailuresPerPartInTheClosingTable) {
    auto& g = MakeTestGroup();
    Spoil(2, 0x50);  // part 1
    // The check passes as long as each module has a good part left. Module 2 loses only part 1, so
    // its upper half gives code 02.
    EXPECT_EQ(g.BlankCheck(), 1);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Blank Checking ....."));
    const auto lines = ResultLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[2], "02 2 -- O X O O I I I I I I I I I I I I    I    I");
    EXPECT_EQ(lines[0].substr(0, 2), "00");
}

TEST_F(MemoryTestGroupTest, EraseRunsEverySectorAndLeavesTheChipsBlank) {
    auto& g = MakeTestGroup();
    // The cell is in the second sector, 0x40 to 0x7F, so erasing the first sector alone would not
    // clear it, and the blank check after the erase would find it.
    Spoil(4, 0x44);
    Options().CheckValues[OptionWordErase] = 0x04;  // blank check after erase
    EXPECT_EQ(g.Erase(), 1);
    EXPECT_TRUE(core.ChipAt(4)->IsBlank(0x44));
    EXPECT_TRUE(shell.HasLine(MsgResult, "Erase completed !"));
}

TEST_F(MemoryTestGroupTest, MissingSectorSizeSkipsTheEraseRoutineAndPasses) {
    auto* dev = static_cast<TMemDevTest*>(records["D11"].get());
    // Changed before the group is made, so that it is built from a record without a sector size.
    dev->normalSectorLayout = 0;
    auto& g = MakeTestGroup();
    Spoil(4, 0x44);
    // Success here means that nothing went wrong, not that anything was erased; the spoiled cell
    // still holds its value below.
    EXPECT_EQ(g.Erase(), 1);
    EXPECT_TRUE(shell.HasLine(MsgResult, "sectorNormal set zero !"));
    EXPECT_FALSE(core.ChipAt(4)->IsBlank(0x44));
}

TEST_F(MemoryTestGroupTest, ReadFillsTheMainBufferAndShowsNoResultTable) {
    auto& g = MakeTestGroup();
    std::vector<std::uint8_t> pattern(DeviceSize);
    // Five is odd, so the 256 values are all different and a misplaced byte would show. They wrap
    // at 256: address 51 gives 51 * 5 + 1 = 256, stored as 0.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 5 + 1);
    core.ChipAt(0)->Preload(0, pattern);
    EXPECT_EQ(g.Read(), 1);
    std::vector<std::uint8_t> read(DeviceSize);
    OperationState.MainBuffer->Read(read.data(), 0, read.size());
    EXPECT_EQ(read, pattern);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Read completed !"));
    EXPECT_TRUE(ResultLines().empty());
}

TEST_F(MemoryTestGroupTest, UnitUnpluggedDuringTheTestEndsItWithoutAPass) {
    auto& g = MakeTestGroup();
    // Injected while the first step is being started, so the link is lost with the test already
    // under way and not during the preparation.
    g.onTestStep = [&](TNewMemTestGroup&) {
        sim::FaultPlan plan;
        plan.UnplugAtExchange = 6;
        core.Inject(plan);
    };
    EXPECT_EQ(g.FunctionTest(), 0);
    EXPECT_TRUE(shell.HasLine(MsgError, "System timer time out !"));
    EXPECT_FALSE(shell.HasLine(MsgResult, "Test completed !"));
    // No module has shown a bad cell, yet none may count as passed, because the test did not run
    // to its end.
    EXPECT_EQ(CountPassedModules(), 0);
    EXPECT_EQ(OperationState.UserAbortFlag, 1);  // also ends a running mass production
}

// The end of a test: every closing line at the result level, the device
// code's message among them; "error found" only for a failed closing or a
// failed module; the modules counted unless the operator broke off.
TEST_F(MemoryTestGroupTest, EndOfTheTestLogsCountsAndReportsByHowItEnded) {
    using Lines = std::vector<std::string>;
    constexpr std::uint8_t None = 0x00;
    constexpr std::uint8_t Module3 = 0x08;
    enum Stop { Ran, Break, LinkFailed };
    struct Row {
        const char* name;
        int success;
        std::uint8_t failing;  // modules failed during the run
        std::int16_t pending;  // the device code's message
        Stop stop;
        Lines results;  // level 2, the result table aside
        std::uint32_t counted;
        std::uint32_t failures;
    };
    // Each row gives what the operation reported and how it stopped, then the lines in their order
    // and the statistics. A reported success does not outweigh a failed module, as the third row
    // shows.
    const Row rows[] = {
        {"passed", 1, None, 0, Ran, {"Test completed !"}, 8, 0},
        {"device message", 1, None, 6, Ran, {"Device code unmatched !", "Test completed !"}, 8, 0},
        {"failed module", 1, Module3, 0, Ran, {"Test error found !"}, 8, 1},
        // A step that failed without failing a module: no closing line, and
        // the modules it did not finish count as failed.
        {"failed step", 0, None, 0, Ran, {}, 8, 8},
        {"break", 0, None, 0, Break, {"Test Aborted !"}, 0, 0},
        {"break after a failed module", 0, Module3, 0, Break, {"Test Aborted !", "Test error found !"}, 0, 0},
        // The modules finished before the link failed count; the others
        // were set aside.
        {"link failure", 0, Module3, 0, LinkFailed, {"Test error found !"}, 1, 1},
        {"link failure, nothing failed", 0, None, 0, LinkFailed, {}, 0, 0},
    };
    const std::string tableHeader = "RS M -- 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 ManC DevC";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto& g = MakeTestGroup();
        // Module states, the abort flag and the statistics are global and survive a new group, so
        // each row has to reset what the row before left behind.
        SelectAllModules();
        OperationState.UserAbortFlag = 0;
        SystemSettings.ProductionStatistics.CurrentCount = 0;
        SystemSettings.ProductionStatistics.CurrentFailures = 0;
        ASSERT_EQ(g.BeginOperation(OpFunctionTest, FirstModuleImage), 1);
        for (int m = 0; m < ModuleCount; ++m)
            if ((row.failing & (1u << m)) != 0) SystemSettings.ModuleStatus[m] = ModuleFailed;
        // The masks and flags are worked out from ModuleStatus, so they are refreshed after the
        // statuses were changed by hand; otherwise the closing would work with the modules as
        // BeginOperation left them.
        UpdateActiveMask();
        UpdateModuleFlags();
        SystemSettings.PendingMessage = row.pending;
        if (row.stop == Break) OperationState.UserAbortFlag = 1;
        if (row.stop == LinkFailed) SystemSettings.LinkErrorFlag = 1;
        // Cleared after BeginOperation, so that the lines and sounds compared below come from
        // EndOperation alone.
        shell.lines.clear();
        sound.played.clear();

        // A pass needs both: the operation reported success and no module failed.
        const int passed = row.success != 0 && row.failing == None ? 1 : 0;
        EXPECT_EQ(g.EndOperation("Test", row.success), passed);
        Lines results = shell.LinesAt(MsgResult);
        const auto header = std::find(results.begin(), results.end(), tableHeader);
        // No result table after a break.
        EXPECT_EQ(header != results.end(), row.stop != Break);
        // The header goes out once its presence has been checked, so the rest can be compared line
        // by line, order included.
        if (header != results.end()) results.erase(header);
        EXPECT_EQ(results, row.results);
        EXPECT_EQ(shell.LinesAt(MsgError), row.stop == LinkFailed ? Lines{"System timer time out !"} : Lines{});
        EXPECT_EQ(Played(), Lines{passed != 0 ? "Ding.wav" : "Chord.wav"});
        EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, row.counted);
        EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, row.failures);
        // The message is consumed by the closing and cannot be logged again by the next operation.
        EXPECT_EQ(SystemSettings.PendingMessage, 0);
        // A failed link ends a running mass production as a break does.
        EXPECT_EQ(OperationState.UserAbortFlag, row.stop != Ran ? 1 : 0);
    }
}

TEST_F(MemoryTestGroupTest, ProtectionWithoutItsRoutineFailsAndSaysSo) {
    auto& g = MakeTestGroup();
    // SetUp defines no protection routine, so nothing has to be unset here, unlike in the tests
    // that take a download routine away.
    EXPECT_EQ(g.ProgramProtection(), 0);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Funtion MemProt not initialed yet or sectorConfig set zero !"));
    EXPECT_FALSE(shell.HasLine(MsgResult, "Writing configured protection option completed !"));
}

TEST_F(MemoryTestGroupTest, ReadWithoutItsRoutineSaysSoAtLevelTwo) {
    auto& g = MakeTestGroup();
    FunctionIndexTable[FunDnldRead] = -1;
    EXPECT_EQ(g.Read(), 0);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Funtion DnLdRead not initialed yet !"));
}

// --- options ------------------------------------------------------------------------------------

class ScriptedOptions : public shell::GroupDialogs {
public:
    // Each opening of the dialog applies the next scripted edit. Once they are used up the block
    // is left as it is, but the call still counts, so an unexpected reopening shows in calls.
    void RunOptionsDialog(const TOptionDescriptors&, TOptionBlock& block, const char*) override {
        if (calls < static_cast<int>(edits.size())) edits[static_cast<std::size_t>(calls)](block);
        ++calls;
    }
    void RunConfigurationSheet(const TOptionPageTable&, const TOptionDescriptors&, TOptionBlock&) override {}
    int RunParameterSheet(int, const TVarName*) override { return 0; }
    std::vector<std::function<void(TOptionBlock&)>> edits;
    int calls = 0;
};

TEST_F(MemoryTestGroupTest, UnstableLoopsMayEqualTheTestLoopsButNotExceedThem) {
    auto& g = MakeTestGroup();
    ScriptedOptions dialogs;
    shell::SetGroupDialogs(&dialogs);
    dialogs.edits = {
        [](TOptionBlock& b) {
            b.Numbers[TestTestLoop] = 2;
            b.Numbers[TestUnstableLoop] = 3;
        },
        [](TOptionBlock& b) { b.Numbers[TestUnstableLoop] = 2; },
    };
    // The first edit asks for 3 unstable loops with 2 test loops, which brings the box and opens
    // the dialog again. The second lowers them to 2, and despite the wording of the message an
    // equal number is accepted.
    g.OperationOptions();
    EXPECT_EQ(dialogs.calls, 2);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "Unstable Loop must less than Test Loop!");
    EXPECT_EQ(*g.UnstableLoopCount, 2);
    EXPECT_EQ(*g.TestLoopCount, 2);
}

TEST_F(MemoryTestGroupTest, RangesWithoutAPageNeedOnlyOrderAndErasedSectors) {
    auto& g = MakeTestGroup();
    struct Row {
        std::int32_t start, end, eraseStart, eraseEnd;
        bool usable;
    };
    // Ends are inclusive, so a start equal to its end is one cell and 0x100 is one past the last.
    // An erase range must cover whole sectors: 0x40 to 0xBF is exactly two, while a start at 0x10
    // lies inside the first.
    const Row rows[] = {
        {0x13, 0x13, 0x00, 0x3F, true},                                     // a single cell
        {0x13, 0x77, 0x40, 0xBF, true},   {0x20, 0x1F, 0x00, 0xFF, false},  // end before start
        {0x00, 0xFF, 0x10, 0x3F, false},                                    // erase off a sector boundary
        {0x00, 0x100, 0x00, 0xFF, false},                                   // beyond the chip
    };
    for (const Row& row : rows) {
        // Works on a copy, so each row starts from the same options and the group's own values are
        // not touched.
        TOptionBlock block = Options();
        block.Numbers[TestStartAddress] = row.start;
        block.Numbers[TestEndAddress] = row.end;
        block.Numbers[TestStartErase] = row.eraseStart;
        block.Numbers[TestEndErase] = row.eraseEnd;
        EXPECT_EQ(g.OptionValuesUsable(block), row.usable) << row.start << ".." << row.end;
    }
}

// --- project image -------------------------------------------------------------------------------

TEST_F(MemoryTestGroupTest, SramProjectRestoresOnlyTheTestDataAndAsksForACheck) {
    testsupport::RawFileTransfer images;
    shell::SetMemoryFileTransfer(&images);
    sram.reset(new SimSramGroup(selection, OpenFamilyFile()));
    Prepare(*sram);
    std::ostringstream saved;
    sram->SaveBufferToStream(saved);
    // Only the sixteen rows of test data are saved for an SRAM; the main buffer is not part of its
    // project.
    EXPECT_EQ(saved.str().size(), 16u);

    const std::uint8_t kept = 0x5C;
    // Both buffers are changed after saving. The test data must go back to 0x10, while the main
    // buffer must keep 0x5C, which shows that loading left it alone.
    OperationState.MainBuffer->Write(&kept, 0, 1);
    const std::uint8_t changed = 0x77;
    sram->TestDataBuffer->Write(&changed, 0, 1);
    std::istringstream restore(saved.str());
    sram->LoadBufferFromStream(restore);
    EXPECT_EQ(sram->TestDataBuffer->GetByte(0), 0x10);
    EXPECT_EQ(OperationState.MainBuffer->GetByte(0), kept);
    EXPECT_EQ(sram->TestDataChecked, 0);
}

TEST_F(MemoryTestGroupTest, ProjectOfATestDeviceCarriesMainBufferThenTestData) {
    testsupport::RawFileTransfer images;
    shell::SetMemoryFileTransfer(&images);
    auto& g = MakeTestGroup();
    std::ostringstream saved;
    g.SaveBufferToStream(saved);
    // 0x100 cells of the main buffer and sixteen test rows, 272 bytes in all. The byte at
    // DeviceSize + 1 is row 1, 0x11, which fixes the order of the two.
    ASSERT_EQ(saved.str().size(), DeviceSize + 16);
    EXPECT_EQ(static_cast<std::uint8_t>(saved.str()[DeviceSize + 1]), 0x11);
}

class ScriptedChoice : public shell::BufferChoiceDialog {
public:
    // Answers with whatever the test last put in answer, which starts as Cancelled, and keeps each
    // caption, so the list also counts how often the question was asked.
    int ChooseBuffer(const char* caption) override {
        captions.push_back(caption);
        return answer;
    }
    int answer = Cancelled;
    std::vector<std::string> captions;
};

TEST_F(MemoryTestGroupTest, ChooserSendsAFileToTheMainOrTheTestDataBuffer) {
    testsupport::RawFileTransfer files;
    // A file of one byte, so a look at address 0 of each buffer tells where it was loaded.
    files.fileBytes = {0x21};
    ScriptedChoice chooser;
    shell::SetMemoryFileTransfer(&files);
    shell::SetBufferChoiceDialog(&chooser);
    auto& g = MakeTestGroup();

    EXPECT_EQ(g.LoadFile(0, 0), 1);  // cancelled: nothing loaded, nothing failed
    EXPECT_TRUE(files.loadedRecords.empty());

    chooser.answer = shell::BufferChoiceDialog::SecondBuffer;
    EXPECT_EQ(g.LoadFile(0, 0), 1);
    EXPECT_EQ(g.TestDataBuffer->GetByte(0), 0x21);
    EXPECT_EQ(g.TestDataChecked, 0);  // new test data are checked before the next test

    chooser.answer = shell::BufferChoiceDialog::MainBuffer;
    EXPECT_EQ(g.LoadFile(0, 0), 1);
    EXPECT_EQ(OperationState.MainBuffer->GetByte(0), 0x21);
    // Three captions for three loads: the question is put each time, and an earlier answer is not
    // remembered.
    EXPECT_EQ(chooser.captions, (std::vector<std::string>{"Test Buffer", "Test Buffer", "Test Buffer"}));
    // The chooser is a local of this test and TearDown does not reset this dialog, so it is taken
    // out here.
    shell::SetBufferChoiceDialog(nullptr);
}

// --- factory -------------------------------------------------------------------------------------------

TEST_F(MemoryTestGroupTest, ClassesRegisterUnderTheFactoryNames) {
    // The names are looked up as text, so a renamed class must keep its registered name or the
    // lookup returns null.
    RegisterMemoryTestGroupClasses();
    for (const char* name : {"TNewMemTestGroup", "TSramTestGroup", "TPageMemTestGroup"})
        EXPECT_NE(FindGroupClass(name), nullptr) << name;
}

}  // namespace
}  // namespace grouptest
