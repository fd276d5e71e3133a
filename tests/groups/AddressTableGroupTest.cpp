// The address-table group: the segment walk over a linear range, and the
// read, blank-check and program loops on eight simulated modules, each
// segment at its own device start and buffer place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "groups/AddressTableGroup.h"
#include "link/ProgrammerCommands.h"
#include "tests/groups/SegmentGroupFixture.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace segtest {
namespace {

// --- the segment walk ---------------------------------------------------------------------

struct Piece {
    // Size of the piece in bytes, also where a device address counts larger units.
    std::int32_t bytes;
    std::int64_t device;
    std::int64_t buffer;
    bool operator==(const Piece&) const = default;
};

// Collects a range the way the group's loops meet it: SelectRange returns the size of the first
// piece, Next that of the following one, and zero ends the walk. The table's two address members
// describe the current piece, so they are read before Next moves on.
std::vector<Piece> Walk(TSegmentTable& table, std::int32_t first, std::int32_t last) {
    std::vector<Piece> pieces;
    for (std::int32_t n = table.SelectRange(first, last); n > 0; n = table.Next())
        pieces.push_back({n, table.PieceDeviceAddress, table.PieceBufferAddress});
    return pieces;
}

// Element 0 is the number of segments and the values start at index 1. The three segments join
// into one linear range of 0x1000 + 0x1000 + 0x800 addresses, 0 to 0x27FF, although their device
// starts leave gaps.
constexpr std::int32_t Starts[] = {3, 0, 0x3000, 0x10000};
constexpr std::int32_t Lengths[] = {3, 0x1000, 0x1000, 0x800};
constexpr std::int32_t Buffers[] = {3, 0, 0x3000, 0x4000};
// Two segments that share device start 0; only their place in the linear range and in the buffer
// tells them apart.
constexpr std::int32_t SameStarts[] = {2, 0, 0};
constexpr std::int32_t SameLengths[] = {2, 0x200, 0x100};

TEST(SegmentTable, WalksALinearRangeAsSegmentPieces) {
    struct Row {
        const char* name;
        const std::int32_t* buffers;
        std::int32_t first, last;
        std::vector<Piece> pieces;
    };
    // The ranges are linear and the pieces give device and buffer places. Linear 0x2010 lies 0x10
    // into segment 3, which begins at linear 0x2000, so its piece is device 0x10010 and buffer
    // 0x4010. Without a buffer list the buffer place is the linear address itself.
    const Row rows[] = {
        {"whole range", Buffers, 0, 0x27FF, {{0x1000, 0, 0}, {0x1000, 0x3000, 0x3000}, {0x800, 0x10000, 0x4000}}},
        {"starts at a segment boundary", Buffers, 0x1000, 0x10FF, {{0x100, 0x3000, 0x3000}}},
        {"starts one byte before it", Buffers, 0xFFF, 0x1001, {{1, 0xFFF, 0xFFF}, {2, 0x3000, 0x3000}}},
        {"inside one segment", Buffers, 0x2010, 0x201F, {{0x10, 0x10010, 0x4010}}},
        {"no buffer places: back to back", nullptr, 0x1FF0, 0x200F, {{0x10, 0x3FF0, 0x1FF0}, {0x10, 0x10000, 0x2000}}},
        {"starts behind the last segment", Buffers, 0x2800, 0x2810, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TSegmentTable table;
        table.Init(Starts, Lengths, row.buffers, 1);
        // Offsets keeps the count in element 0 like the other lists, then the linear start of each
        // segment: the sum of the lengths before it.
        EXPECT_EQ(table.Offsets, (std::vector<std::int32_t>{3, 0, 0x1000, 0x2000}));
        EXPECT_EQ(Walk(table, row.first, row.last), row.pieces);
    }
}

TEST(SegmentTable, TwoSegmentsAtTheSameDeviceStartAreTwoPieces) {
    // The last Init argument is the number of bytes per device address. Linear 0 to 0x17F is 0x180
    // addresses or 0x300 bytes, which the walk splits into the segment lengths 0x200 and 0x100.
    TSegmentTable table;
    table.Init(SameStarts, SameLengths, nullptr, 2);
    // Device addresses count 2-byte units; buffer places are bytes.
    EXPECT_EQ(Walk(table, 0, 0x17F), (std::vector<Piece>{{0x200, 0, 0}, {0x100, 0, 0x200}}));
}

TEST(SegmentTable, ARangeRunningPastTheLastSegmentStopsThere) {
    TSegmentTable table;
    table.Init(Starts, Lengths, Buffers, 1);
    // The last linear address is 0x27FF and the end of a range is inclusive, so 0x2800 is the
    // first end that is not covered.
    EXPECT_FALSE(table.Covers(0x2000, 0x2800));
    EXPECT_TRUE(table.Covers(0x2000, 0x27FF));
    // The walk hands out what exists and never reads behind the lists.
    EXPECT_EQ(Walk(table, 0x2000, 0x3000), (std::vector<Piece>{{0x800, 0x10000, 0x4000}}));
}

// --- the group on simulated modules -----------------------------------------------------------

class AddressTableGroupTest : public SegmentGroupFixture {
protected:
    // The group takes its segments and range from the device when it is built, so the device is
    // written first. A failed ASSERT here keeps the test body from running on a group that did not
    // load.
    void SetUp() override {
        SegmentGroupFixture::SetUp();
        WriteDevice(setup);
        group = Build<TAddTabMemGroup>();
        ASSERT_TRUE(group->Loaded());
    }
    void TearDown() override {
        // The group is destroyed before the base fixture takes down what the group was built on.
        group.reset();
        SegmentGroupFixture::TearDown();
    }

    // Tests that need another device change a field here, write the device and build the group
    // again; changing the field alone has no effect on a built group.
    DeviceSetup setup;
    std::unique_ptr<SimGroup<TAddTabMemGroup>, GroupDeleter> group;
};

// The names a routine uses must resolve to the cells of the runtime tables, since the group passes
// addresses to the routines through these pointers. An entry of -1 in FunctionIndexTable means
// that there is no routine for that step.
TEST_F(AddressTableGroupTest, ConstructionBindsTheSegmentNamesAndTheTable) {
    ASSERT_TRUE(group->Segments);
    EXPECT_EQ(group->Segments->Count, 3);
    EXPECT_EQ(group->BufAddressCell, &RuntimeTables->Variables[VBufAddress]);
    EXPECT_EQ(MemCells.Address, &RuntimeTables->Variables[VAddress]);
    EXPECT_EQ(FunctionIndexTable[FunRead], RRead);
    EXPECT_EQ(FunctionIndexTable[FunProgVerify], RProgVerify);
    // The memory group's program-and-verify pass never runs for this group.
    EXPECT_EQ(FunctionIndexTable[FunDnldProgVer], -1);
    // The default end is the last linear address, 0x1000 + 0x1000 + 0x800 - 1, not a device
    // address.
    EXPECT_EQ(*group->ProgramEnd, 0x27FF);
}

TEST_F(AddressTableGroupTest, TheDevicesEndAddressParameterSetsTheProgramRange) {
    // The old group is released before the device changes, and the new one reads the parameter
    // while it is built.
    group.reset();
    setup.endAddress = 0x1FFF;
    WriteDevice(setup);
    group = Build<TAddTabMemGroup>();
    EXPECT_EQ(*group->ProgramEnd, 0x1FFF);
    EXPECT_EQ(FunctionIndexTable[ModeRoutine], RRead);

    // A value outside the device is not taken over.
    group.reset();
    // 0x2800 is one past the last linear address, the smallest value that must be ignored; the end
    // then stays at the whole device.
    setup.endAddress = 0x2800;
    WriteDevice(setup);
    group = Build<TAddTabMemGroup>();
    EXPECT_EQ(*group->ProgramEnd, 0x27FF);
}

// SetOperation stores the chosen routine in the ModeRoutine slot and the mode in the variable the
// routines read. Erase shares the program routine and reading the configuration shares the read
// routine, so there the mode value is what differs.
TEST_F(AddressTableGroupTest, EachOperationModeRunsItsOwnSegmentRoutine) {
    const struct {
        OperationCode mode;
        int routine;
    } rows[] = {{OpBlankCheck, RBlkChk}, {OpRead, RRead},  {OpProgram, RProg},   {OpProgramVerify, RProgVerify},
                {OpVerify, RVerify},     {OpErase, RProg}, {OpReadConfig, RRead}};
    for (const auto& row : rows) {
        group->SetOperation(row.mode, VariablesKept, 0);
        EXPECT_EQ(FunctionIndexTable[ModeRoutine], row.routine) << row.mode;
        EXPECT_EQ(ModeVariable->Value(), static_cast<std::uint32_t>(row.mode));
    }
}

TEST_F(AddressTableGroupTest, ProgramVerifyAndReadBackPutEachSegmentInItsPlace) {
    // 0x4800 bytes reach to the end of segment 3 in the buffer, 0x4000 + 0x800. That is more than
    // the 0x2800 bytes programmed, because the buffer has a gap behind segment 1.
    LoadPattern(0x4800);
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramVerify);

    EXPECT_EQ(group->Program(), 1);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(ErrorLines().empty()) << ErrorLines().front();
    EXPECT_TRUE(HasLine(MsgResult, "Program completed !"));
    for (int m = 0; m < ModuleCount; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(ChipBytes(m, 0, 0x1000), Expected(0, 0x1000));
        EXPECT_EQ(ChipBytes(m, 0x3000, 0x1000), Expected(0x3000, 0x1000));
        EXPECT_EQ(ChipBytes(m, 0x10000, 0x800), Expected(0x4000, 0x800));
        // Nothing between the segments was touched.
        EXPECT_EQ(ChipBytes(m, 0x1000, 1), std::vector<std::uint8_t>{0xFF});
    }
    // One transfer end per segment and pass.
    EXPECT_GE(CountCommand(WireCommand(CmdEndTransfer)), 6);

    // With the buffer back at 0xFF, data found there after the read can only have come from the
    // modules, and the gap at 0x1000 shows whether the read wrote outside the segments.
    std::vector<std::uint8_t> erased(0x4800, 0xFF);
    OperationState.MainBuffer->Write(erased.data(), 0, erased.size());
    shell.lines.clear();
    EXPECT_EQ(group->Read(), 1);
    EXPECT_TRUE(HasLine(MsgResult, "Read completed !"));
    EXPECT_EQ(BufferBytes(0, 0x1000), Expected(0, 0x1000));
    EXPECT_EQ(BufferBytes(0x3000, 0x1000), Expected(0x3000, 0x1000));
    EXPECT_EQ(BufferBytes(0x4000, 0x800), Expected(0x4000, 0x800));
    EXPECT_EQ(BufferBytes(0x1000, 1), std::vector<std::uint8_t>{0xFF});
}

TEST_F(AddressTableGroupTest, ModuleFailingToProgramIsReportedWithBufferAndDeviceAddress) {
    sim::FaultPlan plan;
    // Device 0x10010 is 0x10 into segment 3, whose buffer place is 0x4000, hence BufAddress 4010h
    // in the message.
    plan.ModuleFailures.push_back({3, 0x10010});
    core.Inject(plan);
    LoadPattern(0x4800);
    SetProgramOption(memoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 0);
    EXPECT_EQ(ErrorLines(),
              (Lines{"Programming error on Module 3 BufAddress 4010h DevAddress 10010h", "Program error found !"}));
    EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleFailed);
    EXPECT_EQ(SystemSettings.ModuleStatus[4], ModuleActive);
    // The others went on to the end of the last segment.
    EXPECT_EQ(ChipBytes(4, 0x10000, 0x800), Expected(0x4000, 0x800));
    // The cell after the failing one is still erased: a failed module takes no further data, while
    // module 4 is programmed to the end.
    EXPECT_EQ(ChipBytes(3, 0x10011, 1), std::vector<std::uint8_t>{0xFF});
}

TEST_F(AddressTableGroupTest, VerifyMismatchNamesTheSegmentsBufferAndDevicePlace) {
    LoadPattern(0x4800);
    // The chips are filled directly, without the program step, so a mismatch can come only from
    // the one byte changed below.
    for (int m = 0; m < ModuleCount; ++m) {
        core.ChipAt(m)->Preload(0, Expected(0, 0x1000));
        core.ChipAt(m)->Preload(0x3000, Expected(0x3000, 0x1000));
        core.ChipAt(m)->Preload(0x10000, Expected(0x4000, 0x800));
    }
    // Goes in after the matching data, which would otherwise overwrite it. The test needs a
    // pattern byte other than 0 at buffer 0x4020.
    core.ChipAt(1)->Preload(0x10020, {0x00});

    EXPECT_EQ(group->Verify(), 0);
    char expect[32];
    std::snprintf(expect, sizeof expect, "Expect Data %02Xh", pattern[0x4020]);
    EXPECT_EQ(ErrorLines(), (Lines{"Buffer Address 4020h", "Device Address 10020h", expect, "Module 1 Device Data 00h",
                                   "Verify error found !"}));
    EXPECT_EQ(SystemSettings.ModuleStatus[1], ModuleFailed);
    EXPECT_EQ(SystemSettings.ModuleStatus[2], ModuleActive);
}

TEST_F(AddressTableGroupTest, AFailingUnitNamedOutsideTheBlockEndsTheStep) {
    sim::FaultPlan plan;
    // The failing cell 0x30 lies in the first block, but the overridden count points outside that
    // block. The position can't be worked out from it, so the report falls back to address 0.
    plan.ModuleFailures.push_back({2, 0x30});
    core.Inject(plan);
    statusLink.groupsLeftOverride = 1;  // more units left than were sent
    LoadPattern(0x4800);
    SetProgramOption(memoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 0);
    // Reported at the block's first cell (blocks of 0x66 bytes), and nothing after it goes out.
    EXPECT_EQ(ErrorLines(),
              (Lines{"Programming error on Module 2 BufAddress 0h DevAddress 0h", "Program error found !"}));
    // 0x66 is the first cell of the second block. Module 0 has no fault, so an erased cell here
    // means that the whole step ended, not just module 2.
    EXPECT_EQ(ChipBytes(0, 0x66, 1), std::vector<std::uint8_t>{0xFF});
}

// The two bad cells are neighbours in the linear range, 0xFFF and 0x2000 apart from the blank
// segment 2 between them. Resuming too early would report module 5 twice, and losing the position
// at a segment end would miss module 6.
TEST_F(AddressTableGroupTest, BlankCheckResumesRightAfterTheFailingCell) {
    core.ChipAt(5)->Preload(0x0FFF, {0x00});   // last cell of segment 1
    core.ChipAt(6)->Preload(0x10000, {0x00});  // first cell of segment 3
    group->BlankCheck();
    EXPECT_EQ(ErrorLines(), (Lines{"Blank checking error on Module 5 BufAddress fffh DevAddress fffh",
                                   "Blank checking error on Module 6 BufAddress 4000h DevAddress 10000h",
                                   "Blank Check error found !"}));
    EXPECT_EQ(SystemSettings.ModuleStatus[0], ModuleActive);
}

TEST_F(AddressTableGroupTest, ARangeOutsideTheSegmentsIsRefusedNotWalked) {
    TOptionBlock options = Options();
    options.Numbers[MemoryEndAddress] = 0x27FF;
    EXPECT_TRUE(group->OptionValuesUsable(options));
    options.Numbers[MemoryEndAddress] = 0x2800;
    EXPECT_FALSE(group->OptionValuesUsable(options));

    // Values that reached the options some other way fail the step.
    *group->ProgramEnd = 0x2900;
    // The step checks the range again before it walks it. Without that, the walk would stop at
    // 0x27FF and the read would be announced as completed although part of the range does not
    // exist.
    EXPECT_EQ(group->Read(), 0);
    EXPECT_TRUE(HasLine(MsgError, "Reading error : Address 0h to 2900h outside the address segments !"));
    EXPECT_FALSE(HasLine(MsgResult, "Read completed !"));
}

TEST_F(AddressTableGroupTest, GranulesBoundTheProgramRangeBySegment) {
    // Segment 1 in granules of 0x80 addresses, segment 2 of 0x18.
    static constexpr std::int32_t granules[] = {3, 0x80, 0x18, 0x80};
    // The list is static because the group still refers to it after the test body, until TearDown
    // releases the group.
    group->Granules = granules;
    struct Row {
        std::int32_t start, end;
        bool legal;
    };
    // Granules are counted from the start of the segment an address lies in. Segment 2 starts at
    // linear 0x1000, so its first granule is 0x1000 to 0x1017 and its second 0x1018 to 0x102F; an
    // end of 0x1018 takes one address of the second.
    const Row rows[] = {
        {0, 0xFFF, true},        // start 0, end the last address of segment 1
        {0, 0x1017, true},       // one granule into segment 2
        {0, 0x1018, false},      // not a whole granule of segment 2
        {0x40, 0xFFF, false},    // start inside a granule of segment 1
        {0x80, 0x80, false},     // start equal to end
        {0x1018, 0x102F, true},  // inside segment 2
    };
    for (const Row& row : rows) {
        TOptionBlock options = Options();
        options.Numbers[MemoryStartAddress] = row.start;
        options.Numbers[MemoryEndAddress] = row.end;
        EXPECT_EQ(group->OptionValuesUsable(options), row.legal) << std::hex << row.start << ".." << row.end;
    }
}

TEST_F(AddressTableGroupTest, OptionsDialogRepeatsUntilTheRangeLiesInTheSegments) {
    struct Dialogs : shell::GroupDialogs {
        int shown = 0;
        void RunOptionsDialog(const TOptionDescriptors&, TOptionBlock& block, const char*) override {
            // The first answer ends past 0x27FF and is refused with one message box; the second is
            // legal and ends the loop.
            block.Numbers[MemoryEndAddress] = ++shown == 1 ? 0x2FFF : 0x1FFF;
        }
        void RunConfigurationSheet(const TOptionPageTable&, const TOptionDescriptors&, TOptionBlock&) override {}
        int RunParameterSheet(int, const TVarName*) override { return 0; }
    } dialogs;
    shell::SetGroupDialogs(&dialogs);
    group->OperationOptions();
    // The dialogs object is local, so the pointer is withdrawn before the object goes out of
    // scope.
    shell::SetGroupDialogs(nullptr);
    EXPECT_EQ(dialogs.shown, 2);
    EXPECT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(*group->ProgramEnd, 0x1FFF);
}

TEST_F(AddressTableGroupTest, SegmentRoutineWithoutABodyFailsTheOperation) {
    // The index entry stays valid and just the body is gone, so the lookup succeeds and the run
    // itself has to fail.
    RuntimeTables->FunctionBodies[RRead].reset();
    EXPECT_EQ(group->Read(), 0);
    EXPECT_TRUE(HasLine(MsgResult, "Funtion not initialed yet !"));
    EXPECT_FALSE(HasLine(MsgResult, "Read completed !"));
    // No block was read.
    const auto& t = statusLink.Transcript();
    // rfind with position 0 tests whether the line begins with "BR".
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& l) { return l.rfind("BR", 0) == 0; }), 0);
}

TEST_F(AddressTableGroupTest, UserBreakLogsTheBufferAddressReached) {
    // A block is 0x2800 / 100 = 102 bytes, so three blocks end at 306 = 0x132, the address in the
    // message.
    shell.breakOnPump = 3;
    group->Read();
    // Blocks of 0x66 bytes (1 % of 0x2800): the break comes after the third.
    EXPECT_EQ(shell.LinesAt(MsgInfo).front(), "User Break On Buffer Address 132h");
    EXPECT_TRUE(HasLine(MsgWarning, "Read Aborted !"));
}

TEST_F(AddressTableGroupTest, DeviceWithoutSegmentListsIsReportedAndRunsNothing) {
    group.reset();
    setup.segmentIndex = 3;  // an index without lists
    WriteDevice(setup);
    shell.boxes.clear();
    group = Build<TAddTabMemGroup>();
    // Without segments no address is covered, so even the default range is refused and the chips
    // stay erased.
    EXPECT_FALSE(group->Segments);
    LoadPattern(0x4800);
    SetProgramOption(memoption::ProgramProgram);
    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(HasLine(MsgError, "Programming error : Address 0h to 27ffh outside the address segments !"));
    EXPECT_FALSE(HasLine(MsgResult, "Program completed !"));
    EXPECT_EQ(ChipBytes(0, 0, 1), std::vector<std::uint8_t>{0xFF});
}

TEST_F(AddressTableGroupTest, TheParallelPortEditionBindsForItsOwnFamilyCode) {
    group.reset();
    // The edition and the family code are both set before the group is built, since the binding is
    // chosen during construction.
    CurrentEdition = Edition::ParallelPort;
    setup.family = 1001;
    WriteDevice(setup);
    group = Build<TAddTabMemGroup>();
    EXPECT_EQ(group->BufAddressCell, &RuntimeTables->Variables[VBufAddress]);
    EXPECT_EQ(FunctionIndexTable[FunProgVerify], RProgVerify);
}

TEST_F(AddressTableGroupTest, FactoryBuildsTheGroupForItsFamily) {
    group.reset();
    RegisterAddressTableGroupClass();
    CreateDeviceGroup(selection, current);
    ASSERT_TRUE(current);
    // The factory returns a base pointer; the cast shows which class it really built.
    EXPECT_NE(dynamic_cast<TAddTabMemGroup*>(current.get()), nullptr);
}

}  // namespace
}  // namespace segtest
