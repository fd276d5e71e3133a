// The memory group on eight simulated modules: the operation flows with
// their log lines, the block loops with the module status byte, failing
// modules reported once and dropped while the others go on, the operator's
// break, and the block sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "runtime/GroupDialogs.h"
#include "runtime/MemGroup.h"
#include "sim/ProgrammerCore.h"
#include "tables/ConfigSets.h"
#include "tables/OperationOptions.h"
#include "tests/runtime/GroupFixture.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace grouptest {
namespace {

using Lines = std::vector<std::string>;
using runtimetest::Code;

using namespace fakefamily;

// Runtime variables and routines of the test device's kernel.
enum Var : std::uint16_t { VarCount = 16 };
// The first value comes from FirstOwnRoutine and the next four follow it one by one, so inserting
// a name shifts the ones after it. RoutineCount is the table size handed to UseKernel. The
// routines 10 and 11 that later tests add by number also have to stay below it.
enum Routine : std::uint16_t {
    RDnldRead = FirstOwnRoutine,
    RDnldBlkChk,
    RDnldProg,
    RDnldVerify,
    RErase,
    RoutineCount = 16
};

// Addresses run from 0 to 0xFF in four sectors, starting at 0x00, 0x40, 0x80 and 0xC0. Many
// expected numbers below rest on these two values: one percent of 256 bytes gives blocks of 2
// bytes, and erasing everything takes four sector erases.
constexpr std::uint32_t DeviceSize = 0x100;
constexpr std::uint32_t SectorSize = 0x40;

// A memory family as the simulated programmer's dialect drives it: each
// step sets the cell width, the start position and the stream of its
// operation before the block loop runs.
using SimMemGroup = SimGroup<TMemGroup>;

class MemGroupTest : public GroupFixture {
protected:
    // The order matters: the kernel and the device record come first, then the names, then the
    // family file and the group built from it. The routines are filled in afterwards, and the logs
    // are cleared last so that a test sees the lines and traffic of its own operation.
    void SetUp() override {
        GroupFixture::SetUp();
        // A kernel with room for the memory group's cells and routines.
        UseKernel(2, VarCount, RoutineCount);

        // The record is changed in place before the family file is written, because the group is
        // built from that file. The blank value 0xFF is also what the tests expect in a cell that
        // was not programmed.
        auto* dev = static_cast<TMemDev*>(records["D11"].get());
        dev->size = DeviceSize;
        dev->bufferSize = DeviceSize;
        dev->blankValue = 0xFF;
        dev->normalSectorLayout = SectorSize;

        // FunDnldProgVer and FunGetId get no name here. The construction test relies on the first
        // staying at -1, and the identification tests enter a routine for the second by hand.
        DefineNames({
            {"_FUN_DNLDREAD", RDnldRead},
            {"_FUN_DNLDBLKCHK", RDnldBlkChk},
            {"_FUN_DNLDPROG", RDnldProg},
            {"_FUN_DNLDVERIFY", RDnldVerify},
            {"_FUN_ERASE", RErase},
        });

        const auto path = WriteFamilyFile("GA_____");
        RecordPtr<TResourceFile> file(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
        group.reset(new SimMemGroup(selection, std::move(file)));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // group that did not load. TearDown still runs and can reset the pointer in either case.
        ASSERT_TRUE(group->Loaded());
        BindRoutines();
        // Present, run nothing: the block loops do the work.
        for (int n : {RDnldRead, RDnldBlkChk, RDnldProg, RDnldVerify}) SetRoutine(n, 7, Code({0}));
        // Erase the sector at _BUF_Address and leave the status in _BUF_DataIn.
        SetRoutine(RErase, RoutineInterpreted,
                   Code({124, 0x70,     46, VAddress, 0,    46,  VAddress, 1,   46,      VAddress, 2,
                         46,  VAddress, 3,  124,      0x73, 174, 0xFF,     132, VDataIn, 0,        61}));
        // One verify pass at the supply voltage.
        Options().RadioChoices[0] = 2;
        SelectAllModules();
        // Building the group and selecting the modules may leave lines, boxes and traffic behind.
        // Tests that expect an empty transcript or an exact list of error lines depend on this
        // clean start.
        shell.lines.clear();
        shell.boxes.clear();
        link.ClearTranscript();
    }

    // This takes things down in the reverse order of SetUp: the group goes first, while the option
    // tables and the fixture's kernel it was built on still exist.
    void TearDown() override {
        group.reset();
        ResetOperationOptionTables();
        GroupFixture::TearDown();
    }

    // A pattern that differs from cell to cell and is never the erased value.
    static std::vector<std::uint8_t> Pattern() {
        std::vector<std::uint8_t> data(DeviceSize);
        // The mask keeps bit 7 clear, so 0xFF cannot occur. Cell 0 holds 0x03, cell 1 holds 0x0A
        // and cell 0x10 holds 0x73. Since 7 is odd, the first 128 cells take 128 different values,
        // and the second half of the device repeats them.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0x7F);
        return data;
    }
    // Reads the simulated chip directly instead of through the group, so the result does not
    // depend on the Read operation and shows what really reached the cells.
    std::vector<std::uint8_t> ChipContent(int module) {
        std::vector<std::uint8_t> data(DeviceSize);
        for (std::uint32_t a = 0; a < DeviceSize; ++a) data[a] = core.ChipAt(module)->Read(a);
        return data;
    }

    // The custom deleter is part of the pointer's type. The factory tests reset this pointer
    // before they build a group of their own, since both would work on the same global tables such
    // as FunctionIndexTable.
    std::unique_ptr<SimMemGroup, GroupDeleter> group;
};

// --- block sizes -------------------------------------------------------------------------------

TEST(MemGroupBlockSize, AboutOnePercentInWholeUnits) {
    struct Row {
        std::int64_t start, end;
        int unit;
        std::int64_t total;
        std::int32_t block;
    };
    // The total is (end - start + 1) * unit, and the block is a hundredth of it, cut to whole
    // units, with one unit as the least and 8192 bytes as the most. For 0x300000 bytes in 3-byte
    // cells, one percent is 31457, the limit makes it 8192, and 2730 whole cells give 8190. The
    // empty range still gets a block of 1, so a block size is never zero in these rows.
    const Row rows[] = {
        {0, 49, 2, 100, 2},                // 1 % is one byte: one unit
        {0, 0x1FFFFF, 1, 0x200000, 8192},  // 2 MB: the 8192-byte limit
        {0, 0xFF, 1, 0x100, 2},
        {0, 999, 3, 3000, 30},
        {0, 0xFFFFF, 3, 0x300000, 8190},  // the limit in whole 3-byte cells
        {0x10, 0x0F, 1, 0, 1},            // an empty range
    };
    // The end address is printed with a mismatch to tell the rows apart, and EXPECT lets the
    // remaining rows run after a failure.
    for (const Row& row : rows) {
        const BlockSize size = GetBlockSize(row.start, row.end, row.unit);
        EXPECT_EQ(size.total, row.total) << row.end;
        EXPECT_EQ(size.block, row.block) << row.end;
    }
}

// --- construction ----------------------------------------------------------------------------

TEST_F(MemGroupTest, ConstructionTakesTheDeviceGeometryAndBindsItsNames) {
    EXPECT_EQ(group->AddressCount, static_cast<std::int32_t>(DeviceSize));
    EXPECT_EQ(group->UnitBytes, 1);
    EXPECT_EQ(group->NormalSectorSize, static_cast<std::int32_t>(SectorSize));
    EXPECT_TRUE(group->NormalLayout.empty());
    // These members point at option values, so a test can change a range by writing through them.
    // End addresses are inclusive: 0x100 cells end at 0xFF.
    EXPECT_EQ(*group->ProgramStart, 0);
    EXPECT_EQ(*group->ProgramEnd, 0xFF);
    EXPECT_EQ(*group->EraseEnd, 0xFF);
    EXPECT_EQ(*group->BufferSizeOption, 0x100);
    EXPECT_EQ(*group->InsertionSeconds, 5);
    // Comparing addresses instead of values proves that the group is bound to the kernel's own
    // cell. An equal value in some other cell would not pass.
    EXPECT_EQ(MemCells.Address, &RuntimeTables->Variables[VAddress]);
    EXPECT_EQ(MemCells.DataIn, &RuntimeTables->Variables[VDataIn]);
    EXPECT_EQ(group->SystemCell, &RuntimeTables->Variables[VSystem]);
    EXPECT_EQ(FunctionIndexTable[FunErase], RErase);
    EXPECT_EQ(FunctionIndexTable[FunDnldProgVer], -1);
    EXPECT_EQ(OperationState.MainBuffer->Size(), DeviceSize);
    EXPECT_EQ(group->Transfer->TransferSize(), DeviceSize);
    EXPECT_EQ(group->Transfer->ClearMode(), 1);
}

TEST_F(MemGroupTest, FactoryBuildsTheMemoryGroupForAPlainMemoryFamily) {
    group.reset();
    // The class has to be registered before CreateDeviceGroup is called, as the factory has to
    // know it to build it. The result arrives in the fixture's pointer, and the cast then checks
    // which class was chosen.
    RegisterMemGroupClass();
    CreateDeviceGroup(selection, current);
    ASSERT_TRUE(current);
    const auto* memory = dynamic_cast<const TMemGroup*>(current.get());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->AddressCount, static_cast<std::int32_t>(DeviceSize));
    EXPECT_EQ(FunctionIndexTable[FunErase], RErase);
}

// A Read of a device larger than its buffer would drop every byte past the
// buffer; such a record is refused, whatever size its buffer has.
TEST_F(MemGroupTest, FactoryRefusesADeviceLargerThanItsBuffer) {
    group.reset();
    RegisterMemGroupClass();
    struct Row {
        std::uint32_t size;
        std::uint16_t width;
        std::uint32_t buffer;
        bool built;
    };
    // The size counts cells, so it has to be multiplied by the width in bytes before it is
    // compared with the buffer. 0x80 cells of 16 bits fill 0x100 bytes exactly, while 0x81 cells
    // need 0x102. The last two rows repeat this at 0x40000000 bytes, where 0x20000001 cells need
    // two bytes too many.
    const Row rows[] = {
        {0x100, 8, 0x100, true},       {0x101, 8, 0x100, false},     {0x80, 16, 0x100, true},
        {0x81, 16, 0x100, false},      {0x100, 8, 0x40000000, true}, {0x20000000, 16, 0x40000000, true},
        {0x20000001, 16, 0x40000000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        auto* dev = static_cast<TMemDev*>(records["D11"].get());
        dev->size = row.size;
        dev->dataWidth = row.width;
        dev->bufferSize = row.buffer;
        // The file is written anew after the record has changed, because the factory reads the
        // family file. Without this, each row would test the geometry of an earlier one.
        WriteFamilyFile("GA_____");
        shell.boxes.clear();
        // The group of the previous row is released first, so a pointer that is set after the call
        // can only come from this row.
        current.reset();
        CreateDeviceGroup(selection, current);
        EXPECT_EQ(current != nullptr, row.built);
        // (The fixture's family file lacks names the binding asks for; those boxes are not the point.)
        const bool refused = std::any_of(shell.boxes.begin(), shell.boxes.end(), [](const auto& box) {
            return box.text == "The family record 'D11' is missing or damaged !";
        });
        // The pointer alone would not tell why nothing was built. Requiring the damaged-record
        // message exactly in the refused rows ties the refusal to the size check.
        EXPECT_EQ(refused, !row.built);
    }
    current.reset();
}

// --- the main road ----------------------------------------------------------------------------

TEST_F(MemGroupTest, ProgramAndVerifyThenReadBackOnEightModules) {
    const auto data = Pattern();
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramVerify);

    EXPECT_EQ(group->Program(), 1);
    EXPECT_TRUE(HasLine(MsgResult, "Programming ....."));
    EXPECT_TRUE(HasLine(MsgResult, "Verifying at 5.00V"));
    EXPECT_TRUE(HasLine(MsgResult, "Program completed !"));
    EXPECT_TRUE(ErrorLines().empty()) << ErrorLines().front();
    // A module that passes keeps the status ModuleActive; there is no separate passed status in
    // this array. The socket states below tell passed from failed, with a value of its own for the
    // master module, here module 0.
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_EQ(ChipContent(m), data) << "module " << m;
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive) << m;
    }
    EXPECT_EQ(SystemSettings.SocketState[0], SocketMasterPassed);
    EXPECT_EQ(SystemSettings.SocketState[7], SocketOtherPassed);
    // The progress bar moved block by block to the end.
    ASSERT_FALSE(shell.progress.empty());
    // The first dialog belongs to the programming step, even though a verify follows in the same
    // operation. It has to end at 100 percent and be closed.
    EXPECT_EQ(shell.progress.front().title, "Programming");
    EXPECT_EQ(shell.progress.front().percents.back(), 100);
    EXPECT_TRUE(shell.progress.front().destroyed);

    // The buffer is overwritten with 0xFF first. Otherwise it would still hold the pattern from
    // programming, and a Read that transferred nothing would look correct.
    std::vector<std::uint8_t> erased(DeviceSize, 0xFF);
    LoadBuffer(erased);
    shell.lines.clear();
    EXPECT_EQ(group->Read(), 1);
    EXPECT_TRUE(HasLine(MsgResult, "Reading ....."));
    EXPECT_TRUE(HasLine(MsgResult, "Read completed !"));
    std::vector<std::uint8_t> read(DeviceSize);
    OperationState.MainBuffer->Read(read.data(), 0, read.size());
    EXPECT_EQ(read, data);
    // The checksum is the plain 32-bit sum of the bytes. The pattern holds every value from 0 to
    // 127 twice, so the sum is 2 * 8128 = 16256, or 3F80h, printed as eight digits. The space at
    // the end is part of the expected line.
    std::uint32_t sum = 0;
    for (std::uint8_t b : data) sum += b;
    char expected[40];
    std::snprintf(expected, sizeof expected, "Read Checksum = %08Xh ", sum);
    EXPECT_TRUE(HasLine(MsgResult, expected));
}

TEST_F(MemGroupTest, EraseBeforeProgramClearsOldContentSectorBySector) {
    // The old zeros lie at 0x50, inside the second sector. An erase that missed that sector would
    // leave them for the blank check to report, and the step to programming would not be clean.
    for (int m = 0; m < ModuleCount; ++m) core.ChipAt(m)->Preload(0x50, {0x00, 0x00});
    const auto data = Pattern();
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramAutoErase | memoption::ProgramBlankCheck | memoption::ProgramProgram |
                     memoption::ProgramVerify);

    EXPECT_EQ(group->Program(), 1);
    const Lines steps = shell.LinesAt(MsgResult);
    const Lines expectedOrder = {"Erasing .....", "Blank Checking .....", "Programming .....", "Verifying at 5.00V",
                                 "Program completed !"};
    // Each search starts at the place where the previous one ended. Other lines may stand between
    // the steps, but a step logged too early is not found.
    auto at = steps.begin();
    for (const auto& line : expectedOrder) {
        at = std::find(at, steps.end(), line);
        EXPECT_NE(at, steps.end()) << line;
    }
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(ChipContent(m), data) << m;
    // One erase per sector of the range.
    const auto& t = link.Transcript();
    // The expected count is 256 / 64 = 4 and not 32, because one erase command works on all eight
    // modules at once.
    EXPECT_EQ(std::count(t.begin(), t.end(), WireCommand(sim::DialectSectorErase)),
              static_cast<long>(DeviceSize / SectorSize));
}

// The blank check of eight cells as the programmer sees it, from the
// stream set-up of the step to the end of the transfer.
TEST_F(MemGroupTest, BlankCheckTranscriptOfASmallRange) {
    *group->ProgramEnd = 7;  // 1 % is less than a cell: one cell per block
    EXPECT_EQ(group->BlankCheck(), 1);
    const auto& t = link.Transcript();
    // The operation sends other traffic before the part of interest, so the comparison starts at
    // the first unit width command and runs to the first end command after it. Both searches are
    // asserted, since stepping past the end of the transcript would be undefined.
    const auto from = std::find(t.begin(), t.end(), WireCommand(sim::DialectSetUnitBytes));
    ASSERT_NE(from, t.end());
    const auto to = std::find(from, t.end(), WireCommand(CmdEndTransfer));
    ASSERT_NE(to, t.end());
    // The set-up comes in a fixed order: the cell width of one byte, then a start address of four
    // bytes, then the module mode with its three data bytes. The comparison is exact, so an extra
    // or swapped exchange fails the test.
    Lines expected = {WireCommand(sim::DialectSetUnitBytes),
                      "D 01",
                      WireCommand(sim::DialectSetAddress),
                      "D 00",
                      "D 00",
                      "D 00",
                      "D 00",
                      WireCommand(CmdSetModuleMode),
                      "D AA",
                      "D 55",
                      "D 42"};
    // Cells 0 to 7 make eight blocks of one cell. Every block is answered by one status byte with
    // one bit per module, and FF means that all eight passed.
    for (int block = 0; block < 8; ++block) {
        expected.push_back("BW 01 00");
        expected.push_back("R FF");
    }
    expected.push_back(WireCommand(CmdEndTransfer));
    // The range is half open, so one is added to take in the end command itself.
    EXPECT_EQ(Lines(from, to + 1), expected);
    EXPECT_TRUE(HasLine(MsgResult, "Blank Check completed !"));
}

// --- failing modules -------------------------------------------------------------------------------

TEST_F(MemGroupTest, ModuleFailingToProgramIsReportedOnceAndTheOthersGoOn) {
    sim::FaultPlan plan;
    // Module 3 fails at cell 0x40, in the middle of the device, so there is good data before the
    // fault and a long run of blocks after it for the other modules.
    plan.ModuleFailures.push_back({3, 0x40});
    core.Inject(plan);
    const auto data = Pattern();
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);

    group->Program();
    const Lines errors = ErrorLines();
    // The count has to be exactly one. The loop goes on for many blocks after the fault, and a
    // module that was not dropped would be reported again.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Programming error on Module 3 Device Address 40h"), 1);
    EXPECT_TRUE(HasLine(MsgError, "Program error found !"));
    EXPECT_FALSE(HasLine(MsgResult, "Program completed !"));
    EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleFailed);
    EXPECT_EQ(SystemSettings.SocketState[3], SocketOtherFailed);
    for (int m : {0, 1, 2, 4, 5, 6, 7}) {
        EXPECT_EQ(ChipContent(m), data) << m;
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive) << m;
    }
    // Module 3 stopped at the failing cell.
    EXPECT_EQ(core.ChipAt(3)->Read(0x41), 0xFF);
}

TEST_F(MemGroupTest, SocketFaultsFailTheirModuleWhileTheOthersProgram) {
    struct Row {
        const char* name;
        // The rows use lambdas without captures, which convert to this plain function pointer.
        // Each one changes a fresh fault plan.
        void (*inject)(sim::FaultPlan&);
        Lines errors;
        std::uint8_t status;
    };
    // The mask 0x04 is bit 2, so every row hits module 2. Over-current has a message without an
    // address and a status of its own. The other two faults look like a programming error at the
    // first cell.
    const Row rows[] = {
        {"empty socket",
         [](sim::FaultPlan& p) { p.AbsentChips = 0x04; },
         {"Programming error on Module 2 Device Address 0h", "Program error found !"},
         ModuleFailed},
        {"over-current",
         [](sim::FaultPlan& p) { p.OverCurrentModules = 0x04; },
         {"OverCurrent Detected on Module 2", "Program error found !"},
         ModuleOverCurrent},
        {"poor contact",
         [](sim::FaultPlan& p) { p.PoorContactModules = 0x04; },
         {"Programming error on Module 2 Device Address 0h", "Program error found !"},
         ModuleFailed},
    };
    const auto data = Pattern();
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Chips programmed by the previous row would hide a row that programs nothing, so every
        // module gets a new blank chip.
        for (int m = 0; m < ModuleCount; ++m) {
            core.RemoveChip(m);
            core.InsertChip(m, sim::Chip());
        }
        sim::FaultPlan plan;
        row.inject(plan);
        core.Inject(plan);
        // The previous row left module 2 failed. It has to be active again, or the new fault would
        // meet a module that takes no part.
        SelectAllModules();
        shell.lines.clear();

        group->Program();
        EXPECT_EQ(ErrorLines(), row.errors);
        EXPECT_EQ(SystemSettings.ModuleStatus[2], row.status);
        EXPECT_EQ(SystemSettings.SocketState[2], SocketOtherFailed);
        for (int m : {0, 1, 3, 7}) EXPECT_EQ(ChipContent(m), data) << m;
    }
}

TEST_F(MemGroupTest, ChipWithOldDataFailsVerifyWithTheMismatchReport) {
    const auto data = Pattern();
    LoadBuffer(data);
    for (int m = 0; m < ModuleCount; ++m) core.ChipAt(m)->Preload(0, data);
    // The buffer holds 0x73 at this address, so the report has to say that 73h was expected and
    // 00h was found on module 5.
    core.ChipAt(5)->Preload(0x10, {0x00});  // a cell left from the last program: never erased

    group->Verify();
    char expectData[32];
    std::snprintf(expectData, sizeof expectData, "Expect Data %02Xh", data[0x10]);
    // The whole list is compared, order included: the two addresses, the expected byte, the module
    // with its own byte, then the closing line. One bad cell therefore gives one report.
    const Lines expected = {"Buffer Address 10h", "Device Address 10h", expectData, "Module 5 Device Data 00h",
                            "Verify error found !"};
    EXPECT_EQ(ErrorLines(), expected);
    EXPECT_EQ(SystemSettings.ModuleStatus[5], ModuleFailed);
    EXPECT_EQ(SystemSettings.ModuleStatus[4], ModuleActive);
    EXPECT_EQ(SystemSettings.SocketState[5], SocketOtherFailed);
}

TEST_F(MemGroupTest, BlankCheckReportsTheFirstProgrammedCellAndChecksOnAfterIt) {
    // Address 0x21 is the second cell of its 2-byte block, so the report has to name the cell and
    // not the start of the block. The fault on module 6 lies much later and is found only if the
    // check goes on after module 2 has been dropped.
    core.ChipAt(2)->Preload(0x21, {0x5A});
    core.ChipAt(6)->Preload(0xF0, {0x00});

    group->BlankCheck();
    const Lines expected = {"Blank checking error on Module 2 Device Address 21h",
                            "Blank checking error on Module 6 Device Address f0h", "Blank Check error found !"};
    EXPECT_EQ(ErrorLines(), expected);
    EXPECT_EQ(SystemSettings.ModuleStatus[2], ModuleFailed);
    EXPECT_EQ(SystemSettings.ModuleStatus[6], ModuleFailed);
    EXPECT_EQ(SystemSettings.ModuleStatus[0], ModuleActive);
}

TEST_F(MemGroupTest, AllModulesFailingEndsTheLoopEarly) {
    sim::FaultPlan plan;
    // Every module fails at the same cell, so after that block no module is left to work on and
    // both the loop and the verify step have to be given up.
    for (int m = 0; m < ModuleCount; ++m) plan.ModuleFailures.push_back({m, 0x08});
    core.Inject(plan);
    LoadBuffer(Pattern());
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramVerify);

    group->Program();
    EXPECT_EQ(ErrorLines().size(), 9u);  // eight modules, then the closing line
    EXPECT_TRUE(HasLine(MsgError, "Program error found !"));
    // Nothing was left to verify.
    EXPECT_FALSE(HasLine(MsgResult, "Verifying at 5.00V"));
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleFailed);
}

// --- break and link faults ------------------------------------------------------------------------------

TEST_F(MemGroupTest, UserBreakLogsThePlaceReachedAndPassesNothing) {
    // The operations are held as member pointers so that one loop can run all three. The line that
    // names the place differs: the blank check speaks of a buffer address, the others of an
    // address.
    struct Row {
        int (TMemGroup::*operation)();
        const char* breakLine;
        const char* closingLine;
    };
    // Blocks of 2 bytes: the break comes after the third, at byte 6.
    const Row rows[] = {
        {&TMemGroup::BlankCheck, "User Break On Buffer Address 6h", "Blank Check Aborted !"},
        {&TMemGroup::Program, "User Break Address 6h", "Program Aborted !"},
        {&TMemGroup::Read, "User Break Address 6h", "Read Aborted !"},
    };
    LoadBuffer(Pattern());
    SetProgramOption(memoption::ProgramProgram);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.closingLine);
        SelectAllModules();
        shell.lines.clear();
        // The break is tied to the running number of pumps, so the count starts again for every
        // row. One pump per block and 2 bytes per block put the third pump at byte 6.
        shell.totalPumps = 0;
        shell.breakOnPump = 3;
        // The production count is kept before the run and compared afterwards, because a broken
        // operation must not count as a finished device.
        const std::uint32_t counted = SystemSettings.ProductionStatistics.CurrentCount;

        ((*group).*row.operation)();
        EXPECT_EQ(shell.LinesAt(MsgInfo).front(), row.breakLine);
        EXPECT_TRUE(HasLine(MsgWarning, row.closingLine));
        EXPECT_TRUE(shell.LinesAt(MsgError).empty());
        // ModuleActive is what a passed module looks like, so after a break no module may still
        // carry it, even though no error line was logged.
        for (int m = 0; m < ModuleCount; ++m) EXPECT_NE(SystemSettings.ModuleStatus[m], ModuleActive) << m;
        EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, counted);
    }
    // The programming row left bytes 0 to 5 written and byte 6 erased, which agrees with the
    // address in its break line. The Read that follows does not change the chips.
    EXPECT_EQ(core.ChipAt(0)->Read(5), Pattern()[5]);
    EXPECT_EQ(core.ChipAt(0)->Read(6), 0xFF);
}

// A sector routine that loops around saving and restoring the active-module
// mask, talking to the programmer on every turn: Esc in the progress dialog
// ends the routine and the Erase as a break.
TEST_F(MemGroupTest, BreakDuringARoutinesOwnLoopEndsTheOperationAsABreak) {
    // This routine has no end of its own, so the operation can finish only if the interpreter
    // itself notices the break. A check between sectors or blocks would not be reached.
    SetRoutine(RErase, RoutineInterpreted, Code({118, 0, 118, 1, 83, runtimetest::Neg(-5)}));
    shell.totalPumps = 0;
    shell.breakOnPump = 2;
    const std::uint64_t start = clock.Now();

    EXPECT_EQ(group->Erase(), 0);
    // The limit on the clock separates a break that acts at once from a loop that ends because
    // some long wait ran out.
    EXPECT_LT((clock.Now() - start) / 1000, 1000u);
    EXPECT_EQ(OperationState.UserAbortFlag, 1);
    EXPECT_TRUE(HasLine(MsgWarning, "Erase Aborted !"));
    EXPECT_FALSE(HasLine(MsgResult, "Erase completed !"));
}

TEST_F(MemGroupTest, SilentLinkEndsTheOperationWithoutAPass) {
    LoadBuffer(Pattern());
    SetProgramOption(memoption::ProgramProgram);
    sim::FaultPlan plan;
    // The number has to fall inside the traffic of this operation. If it were larger than the
    // whole exchange count, programming would finish before the link went silent.
    plan.UnplugAtExchange = 150;
    core.Inject(plan);

    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(HasLine(MsgError, "System timer time out !"));
    EXPECT_TRUE(HasLine(MsgError, "Program error found !"));
    EXPECT_FALSE(HasLine(MsgResult, "Program completed !"));
    // A dead link sets the same flag as the operator's break, and again no module keeps the status
    // of a passed one. The log lines tell the two cases apart.
    EXPECT_EQ(OperationState.UserAbortFlag, 1);
    for (int m = 0; m < ModuleCount; ++m) EXPECT_NE(SystemSettings.ModuleStatus[m], ModuleActive) << m;
}

// --- refusals ----------------------------------------------------------------------------------------------

TEST_F(MemGroupTest, OperationWithoutItsRoutineRefusesBeforeTalkingToTheProgrammer) {
    struct Row {
        FunctionIndexEntry entry;
        int (TMemGroup::*operation)();
        const char* line;
    };
    const Row rows[] = {
        {FunDnldRead, &TMemGroup::Read, "Funtion DnLdRead not initialed yet !"},
        {FunDnldProg, &TMemGroup::Program, "Funtion DnLdProgram not initialed yet !"},
    };
    for (const Row& row : rows) {
        // The index table is shared by the whole program, so the entry is kept and put back.
        // Otherwise the next row would run with two routines missing instead of one.
        const std::int16_t kept = FunctionIndexTable[row.entry];
        FunctionIndexTable[row.entry] = -1;
        shell.lines.clear();
        EXPECT_EQ(((*group).*row.operation)(), 0) << row.line;
        EXPECT_EQ(ErrorLines(), Lines{row.line});
        // An empty transcript proves that the check comes before the first exchange, so a refused
        // operation leaves the sockets untouched.
        EXPECT_TRUE(link.Transcript().empty()) << row.line;
        FunctionIndexTable[row.entry] = kept;
    }
}

TEST_F(MemGroupTest, UnboundSupplyVoltageRefusesTheOperation) {
    // This stands for a supply voltage that no name in the family was bound to. The operation has
    // to compare against it and refuse before any traffic.
    OperationState.VccValue = SpareParameterValue();
    EXPECT_EQ(group->Program(), 0);
    EXPECT_EQ(ErrorLines(), Lines{"The internal defined name '_VAR_VCC' doesn't exist !"});
    EXPECT_TRUE(link.Transcript().empty());
}

TEST_F(MemGroupTest, EraseWithoutASectorSizeSaysSoAndPassesWithoutErasing) {
    for (int m = 0; m < ModuleCount; ++m) core.ChipAt(m)->Preload(0, {0x00});
    group->NormalSectorSize = 0;
    // The result is 1 although nothing was erased, so a caller cannot learn this from the return
    // value. Only the error line shows it, and the preloaded zeros prove that the cells were not
    // touched.
    EXPECT_EQ(group->Erase(), 1);
    EXPECT_TRUE(HasLine(MsgError, "sectorNormal set zero !"));
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(core.ChipAt(m)->Read(0), 0x00) << m;
}

TEST_F(MemGroupTest, EraseRangeOffSectorBoundariesIsRefusedNotWidened) {
    for (int m = 0; m < ModuleCount; ++m) core.ChipAt(m)->Preload(0, {0x00});
    *group->EraseStart = 0x10;
    // 0x10 lies inside the first sector. Rounding the start down to 0 would also erase cells 0 to
    // 0x0F, which the range leaves out. The zero preloaded at cell 0 would then be lost.
    EXPECT_EQ(group->Erase(), 0);
    EXPECT_FALSE(HasLine(MsgResult, "Erase completed !"));
    const auto& t = link.Transcript();
    EXPECT_EQ(std::count(t.begin(), t.end(), WireCommand(sim::DialectSectorErase)), 0);
    EXPECT_EQ(core.ChipAt(0)->Read(0), 0x00);
}

// --- retries --------------------------------------------------------------------------------------------

// The erase routine starts the sector erase and leaves every module passed;
// the status polls that follow find the module that did not erase. Each
// failing module is run again alone until its retries are used up, then
// reported once.
TEST_F(MemGroupTest, EraseRetriesAFailingModuleAloneUpToItsRetryCount) {
    struct Row {
        int retries;
        long erases;  // sector erase commands over the whole range
    };
    // The retry count is the number of attempts in total, with at least one. Module 4 uses them
    // all up in the first sector and is then dropped, and the other three sectors take one erase
    // each. So 3 retries give 3 + 3 = 6 commands, and 0 and 1 both give 1 + 3 = 4.
    const Row rows[] = {
        {0, 4},  // no retry asked for: one attempt
        {1, 4},
        {2, 5},
        {3, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.retries);
        // The previous row left module 4 failed and the error flag possibly set. Both are put back
        // so that every row starts with eight active modules.
        SelectAllModules();
        OperationState.ErrorFlag = 0;
        // The power-on routine carries the retry count of the row into the system cell, so the
        // count reaches the operation by way of a routine and not by a direct write from the test.
        SetRoutine(RPowerOn, RoutineInterpreted,
                   Code({22, VSystem, 0, 2, static_cast<std::uint16_t>(row.retries), 61}));
        SetRoutine(RErase, RoutineInterpreted,
                   Code({124, 0x70,     46, VAddress, 0,    46, VAddress, 1, 46, VAddress, 2,
                         46,  VAddress, 3,  124,      0x73, 22, VDataIn,  0, 1,  0xFF,     61}));
        Options().CheckValues[3] = 0x2;  // erase with retries
        sim::FaultPlan plan;
        // No address is given, so the module fails wherever it is erased. The report therefore
        // names address 0, the start of the first sector.
        plan.ModuleFailures.push_back({4, std::nullopt});
        core.Inject(plan);
        shell.lines.clear();
        link.ClearTranscript();

        group->Erase();
        // The list is exact: one line for the module however many attempts were made, then the
        // closing line.
        EXPECT_EQ(ErrorLines(), (Lines{"Erase error on Module 4 Device Address 0h", "Erase error found !"}));
        const auto& t = link.Transcript();
        EXPECT_EQ(std::count(t.begin(), t.end(), WireCommand(sim::DialectSectorErase)), row.erases);
        EXPECT_EQ(SystemSettings.ModuleStatus[4], ModuleFailed);
        EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleActive);
    }
}

// --- identification ------------------------------------------------------------------------------------------

TEST_F(MemGroupTest, WrongIdentificationDropsTheModuleBeforeProgramming) {
    constexpr int RGetId = 10;
    // The fixture binds no identification routine, so the entry is set by hand. The option bit
    // below is needed as well, since it is what asks for the check.
    FunctionIndexTable[FunGetId] = RGetId;
    // Check the selection's codes on every module; the status goes to both code cells.
    SetRoutine(RGetId, RoutineInterpreted,
               Code({124, 0x74, 46, VManCode, 0, 46, VDevCode, 0, 174, 0xFF, 132, VManCode, 0, 174, 0xFF, 132, VDevCode,
                     0, 61}));
    selection.ManufacturerCode = 0x1F;
    selection.DeviceIdCode = 0x20;
    Options().CheckValues[OptionWordGeneral] = memoption::GeneralDeviceIdCheck;
    sim::FaultPlan plan;
    plan.WrongIdentifications.push_back({6, 0x01, 0x02});
    core.Inject(plan);
    const auto data = Pattern();
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);

    group->Program();
    EXPECT_TRUE(HasLine(MsgResult, "Device ID Code unmatched !"));
    // The routine puts the pass status into both code cells, not the codes that were read. The
    // line therefore shows 0000 for the failing module and not the 01 and 02 it was given.
    EXPECT_TRUE(HasLine(MsgInfo, "Module 6 ManCode 0000 DevCode 0000"));
    EXPECT_TRUE(HasLine(MsgError, "Program error found !"));
    EXPECT_EQ(SystemSettings.ModuleStatus[6], ModuleFailed);
    EXPECT_EQ(core.ChipAt(6)->Read(0), 0xFF);  // never programmed
    // Module 5 stands for the modules with the right codes, which have to be programmed in full
    // although one module was dropped before the first block.
    EXPECT_EQ(ChipContent(5), data);
}

bool TwoIdList(std::uint16_t index, DeviceIdList& list) {
    // Returning false says that the index has no list. On success the three lists run in parallel:
    // entry i gives the code, the address it is read from and the caption for the log.
    if (index != 3) return false;
    list.Codes = {0x20, 0x20};
    list.Addresses = {0, 0x10};
    list.Captions = {"Main ID", "Boot ID"};
    return true;
}

TEST_F(MemGroupTest, IdListChecksEachCodeAndReportsAModuleOnce) {
    constexpr int RGetId = 10;
    FunctionIndexTable[FunGetId] = RGetId;
    SetRoutine(RGetId, RoutineInterpreted,
               Code({124, 0x74, 46, VManCode, 0, 46, VDevCode, 0, 174, 0xFF, 132, VDevCode, 0, 61}));
    selection.ManufacturerCode = 0x1F;
    selection.IdNameIndex = 3;
    Options().CheckValues[OptionWordGeneral] = memoption::GeneralDeviceIdCheck;
    sim::FaultPlan plan;
    // The manufacturer code is right and only the device code differs, 0x99 where the list wants
    // 0x20, so it is the comparison with the list that fails the module.
    plan.WrongIdentifications.push_back({1, 0x1F, 0x99});
    core.Inject(plan);
    InstallDeviceIdListLookup(&TwoIdList);

    group->BlankCheck();
    // The lookup is set for the whole program, so it is removed straight after the operation,
    // before the checks, and cannot reach the tests that follow.
    InstallDeviceIdListLookup(nullptr);
    EXPECT_EQ(shell.LinesAt(MsgInfo).front(), "Module 1 Main ID 00");
    const Lines info = shell.LinesAt(MsgInfo);
    // The search with position 0 is a test for the beginning of the line. Module 1 would fail both
    // codes of the list, but it is dropped after the first and so gives one line.
    EXPECT_EQ(std::count_if(info.begin(), info.end(), [](const std::string& l) { return l.rfind("Module", 0) == 0; }),
              1);
    EXPECT_EQ(SystemSettings.ModuleStatus[1], ModuleFailed);
    EXPECT_EQ(SystemSettings.ModuleStatus[2], ModuleActive);
    const auto& t = link.Transcript();
    // Both codes are still checked, because the remaining modules have to pass the second one too.
    EXPECT_EQ(std::count(t.begin(), t.end(), WireCommand(sim::DialectCheckId)), 2);
}

TEST_F(MemGroupTest, IdListThatCannotBeFoundFailsTheCheck) {
    constexpr int RGetId = 10;
    FunctionIndexTable[FunGetId] = RGetId;
    // The routine itself reports no trouble here, so the failure can come only from the list that
    // is not found for index 4.
    SetRoutine(RGetId, 7, Code({0}));
    selection.IdNameIndex = 4;
    Options().CheckValues[OptionWordGeneral] = memoption::GeneralDeviceIdCheck;

    group->BlankCheck();
    // Here the unmatched line is logged as an error, while a module with wrong codes gets it as a
    // result line. The missing start line below shows that the block loop was not entered.
    EXPECT_TRUE(HasLine(MsgError, "Device ID Code unmatched !"));
    EXPECT_FALSE(HasLine(MsgResult, "Blank Check completed !"));
    EXPECT_FALSE(HasLine(MsgResult, "Blank Checking ....."));
}

TEST_F(MemGroupTest, EraseSkipsTheIdentificationUnlessTheEraseOptionAsksForIt) {
    constexpr int RGetId = 10;
    FunctionIndexTable[FunGetId] = RGetId;
    SetRoutine(RGetId, RoutineInterpreted, Code({124, 0x74, 174, 0, 174, 0, 61}));  // would fail every module
    Options().CheckValues[OptionWordGeneral] = memoption::GeneralDeviceIdCheck;

    // The general identification option is on and the routine would fail every module, so a result
    // of 1 is possible only if the erase does not run it.
    EXPECT_EQ(group->Erase(), 1);
    EXPECT_TRUE(HasLine(MsgResult, "Erase completed !"));
    const auto& t = link.Transcript();
    EXPECT_EQ(std::count(t.begin(), t.end(), WireCommand(sim::DialectCheckId)), 0);
}

// --- program and compare ---------------------------------------------------------------------------------------

TEST_F(MemGroupTest, ProgramAndCompareReadsEachActiveModuleBackAsMaster) {
    // Module 0 is the master, and the mask 0x25 has bits 0, 2 and 5 set, so these three modules
    // are active.
    SystemSettings.ModuleSelection = {0, 0x25};
    ASSERT_EQ(ApplyModuleSelection(), 1);
    // The compare makes each active module the master in turn. This copy is taken after the
    // selection was applied, so the checks at the end show that the operator's choice was put
    // back.
    const TModuleSelection kept = SystemSettings.ModuleSelection;
    LoadBuffer(Pattern());
    SetProgramOption(memoption::ProgramProgram);
    shell.lines.clear();

    EXPECT_EQ(group->ProgramAndCompare(), 1);
    for (const char* line : {"Compareing Module 0 .....", "Compareing Module 2 .....", "Compareing Module 5 ....."})
        EXPECT_TRUE(HasLine(MsgResult, line)) << line;
    EXPECT_FALSE(HasLine(MsgResult, "Compareing Module 1 ....."));
    EXPECT_TRUE(HasLine(MsgResult, "Compare completed !"));
    EXPECT_EQ(SystemSettings.ModuleSelection.MasterModule, kept.MasterModule);
    EXPECT_EQ(SystemSettings.ModuleSelection.ActiveMask, kept.ActiveMask);
    for (int m : {0, 2, 5}) EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive) << m;
}

// The closing blank check belongs to the erase after programming: with
// only a blank check before programming, the programmed chips are compared,
// not blank-checked again (which would fail every module).
TEST_F(MemGroupTest, ProgramAndCompareBlankChecksOnlyBeforeProgrammingAndAfterTheEraseAfterProgram) {
    struct Row {
        std::uint16_t option;
        int result;
        long blankChecks;
        bool compared;
    };
    // The bit 0x20 in the second row is the erase after programming. It brings the second blank
    // check, and then the compare fails with result 0. The compare is still started in both rows,
    // which is why the last column is true twice.
    const Row rows[] = {
        {0x2 | 0x4 | 0x8, 1, 1, true},
        // Erased after programming: blank-checked again, and the compare
        // finds the erased chips unlike the buffer.
        {0x2 | 0x4 | 0x20, 0, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        // The first row leaves its data in the chips, which would fail the blank check of the
        // second, and the second row's outcome must not depend on a status left by the first.
        for (int m = 0; m < ModuleCount; ++m) {
            core.ChipAt(m)->Preload(0, std::vector<std::uint8_t>(DeviceSize, 0xFF));
            SystemSettings.ModuleStatus[m] = ModuleActive;
        }
        LoadBuffer(Pattern());
        SetProgramOption(row.option);
        shell.lines.clear();

        EXPECT_EQ(group->ProgramAndCompare(), row.result);
        const Lines steps = shell.LinesAt(MsgResult);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "Blank Checking ....."), row.blankChecks);
        EXPECT_EQ(HasLine(MsgResult, "Compareing Module 0 ....."), row.compared);
    }
}

// --- configuration sectors, verify levels, option ranges ---------------------------------------------------

TEST_F(MemGroupTest, ConfigSectorLoopRunsTheSectorsOfEachMaskUpToItsFirstClearBit) {
    // 0x0B is 1011 in binary: bits 0 and 1 are set and bit 2 is clear, so bit 3 is not reached
    // although it is set. The second mask adds one sector, which makes three runs of the routine.
    static const TCheckList masks{0x0B, 0x01};
    TConfigBitSet entry;
    entry.CheckMasks = &masks;
    SystemSettings.UsesConfigBitSet = 1;
    SystemSettings.ConfigBitSetEntry = &entry;
    TOptionBlock config;
    config.CheckValues[0] = 0x2;  // sector 1 selected
    config.CheckValues[1] = 0x1;
    OperationState.ConfigBlock = &config;
    group->OwnedConfigDescriptors = std::make_unique<TOptionDescriptors>();
    group->ConfigSectorSize = 0x10;
    constexpr int RProtect = 11;
    // Hands the selection byte to the programmer and passes every module.
    SetRoutine(RProtect, RoutineInterpreted, Code({124, 0x4E, 46, VDataOut, 0, 22, VDataIn, 0, 1, 0xFF, 61}));
    link.ClearTranscript();

    EXPECT_EQ(group->ConfigSectorLoop("Writing configured protection option", 1, RProtect, {}), 1);
    // Each run sends one data byte that tells whether its sector is selected. The first word, 0x2,
    // gives 00 for bit 0 and 01 for bit 1, and the second word, 0x1, gives 01.
    Lines selections;
    for (const auto& line : link.Transcript())
        if (line.rfind("D ", 0) == 0) selections.push_back(line);
    // Bits 0 and 1 of the first mask (bit 2 is clear), bit 0 of the second.
    EXPECT_EQ(selections, (Lines{"D 00", "D 01", "D 01"}));
    // The address moves on by 0x10 after every sector, across the change of mask, so three sectors
    // leave it at 0x30, one step past the last start.
    EXPECT_EQ(MemCells.Address->Value(), 0x30u);

    // These global pointers refer to local objects of this test. They have to be cleared before
    // the function returns, or the fixture's clean-up and later tests would meet dangling
    // pointers.
    SystemSettings.ConfigBitSetEntry = nullptr;
    SystemSettings.UsesConfigBitSet = 0;
    OperationState.ConfigBlock = nullptr;
}

TEST_F(MemGroupTest, SectorLoopsWithoutASectorSizeSkipTheRoutineAndPass) {
    struct Row {
        const char* line;
        // The loop gets the group by reference, so each row can set its own sector size to zero
        // right before the call.
        std::function<int(TMemGroup&)> loop;
    };
    const Row rows[] = {
        {"sectorNormal set zero !",
         [](TMemGroup& g) {
             g.NormalSectorSize = 0;
             return g.SectorLoop("Erasing", 1, RErase, {}, 0xFF);
         }},
        {"sectorConfig set zero !",
         [](TMemGroup& g) {
             g.ConfigSectorSize = 0;
             return g.ConfigSectorLoop("UnProtect", 1, RErase, {});
         }},
    };
    for (const Row& row : rows) {
        shell.lines.clear();
        link.ClearTranscript();
        // Both loops return 1 without running the routine, as the empty transcript shows, so a
        // missing sector size is reported but does not fail the operation.
        EXPECT_EQ(row.loop(*group), 1) << row.line;
        EXPECT_EQ(ErrorLines(), Lines{row.line});
        EXPECT_TRUE(link.Transcript().empty()) << row.line;
    }
}

TEST_F(MemGroupTest, VerifyLevelsFollowTheVerifyOption) {
    struct Row {
        std::uint16_t choice;
        int count;
        std::int32_t low, high;
    };
    // Levels are in hundredths of a volt around the 5.00 V supply: 5 percent gives 475 and 525, 10
    // percent gives 450 and 550. The third choice verifies once at 500, which is the setting SetUp
    // uses.
    const Row rows[] = {{0, 2, 475, 525}, {1, 2, 450, 550}, {2, 1, 500, 0}};
    for (const Row& row : rows) {
        // The levels are cleared for every row, because with a single level the second one is not
        // written and would otherwise still show the 550 of the row before.
        group->VerifyLevels = {};
        Options().RadioChoices[0] = row.choice;
        EXPECT_EQ(group->SetVerifyLevels(), row.count) << row.choice;
        EXPECT_EQ(group->VerifyLevels[0], row.low) << row.choice;
        EXPECT_EQ(group->VerifyLevels[1], row.high) << row.choice;
    }
}

TEST_F(MemGroupTest, ProjectOptionsOffSectorBoundariesAreRefused) {
    struct Row {
        std::int32_t start, end, eraseStart, eraseEnd;
        int restored;
    };
    // The erase start has to be a multiple of 0x40 and the inclusive erase end one less than a
    // multiple, so 0x7F is accepted and 0x80 is not. The program range may begin and end inside a
    // sector, as the second row shows, but it must not be reversed or reach 0x100.
    const Row rows[] = {
        {0, 0xFF, 0x40, 0x7F, 1}, {0x10, 0x20, 0, 0xFF, 1}, {0, 0xFF, 0x10, 0x7F, 0},  // erase start inside a sector
        {0, 0xFF, 0x40, 0x80, 0},                                                      // erase end inside a sector
        {0x20, 0x10, 0, 0xFF, 0},                                                      // end before start
        {0, 0x100, 0, 0xFF, 0},                                                        // beyond the device
    };
    // A copy is needed because an accepted restore changes the live options. Each project starts
    // from this copy, and the live options are set back to it after every row.
    const TOptionBlock original = Options();
    TOptionBlock config;
    const TransferRecordBytes transfer;
    for (const Row& row : rows) {
        TOptionBlock project = original;
        project.Numbers[MemoryStartAddress] = row.start;
        project.Numbers[MemoryEndAddress] = row.end;
        project.Numbers[MemoryStartErase] = row.eraseStart;
        project.Numbers[MemoryEndErase] = row.eraseEnd;
        EXPECT_EQ(group->RestoreSettings(project, config, transfer), row.restored) << row.eraseStart;
        // An accepted project shows its own erase start, while a refused one has to leave the live
        // value as it was, with no part of the project taken over.
        const std::int32_t expectedStart = row.restored ? row.eraseStart : original.Numbers[MemoryStartErase];
        EXPECT_EQ(*group->EraseStart, expectedStart);
        Options() = original;
    }
}

// The options dialog as an operator fills it: one set of erase ends per showing.
class ScriptedOptionsDialog : public shell::GroupDialogs {
public:
    void RunOptionsDialog(const TOptionDescriptors&, TOptionBlock& block, const char* caption) override {
        captions.push_back(caption);
        // The block is edited in place, as a real dialog would do. When the script has run out,
        // the block is left alone, which acts like an operator who closes the dialog without a
        // change.
        if (shown < eraseEnds.size()) block.Numbers[MemoryEndErase] = eraseEnds[shown];
        ++shown;
    }
    // The operations under test here do not open the remaining dialogs, so these answers only
    // complete the interface.
    void RunConfigurationSheet(const TOptionPageTable&, const TOptionDescriptors&, TOptionBlock&) override {}
    int RunParameterSheet(int, const TVarName*) override { return 0; }

    std::vector<std::int32_t> eraseEnds;
    std::size_t shown = 0;
    Lines captions;
};

TEST_F(MemGroupTest, OptionsDialogAsksAgainUntilTheEraseRangeLiesOnSectors) {
    ScriptedOptionsDialog dialog;
    // The first answer ends at the first cell of a sector and is refused with a message box. The
    // second ends at the last cell of a sector and is accepted, so there are two showings and one
    // box.
    dialog.eraseEnds = {0x80, 0x7F};
    shell::SetGroupDialogs(&dialog);
    *group->ProgramStart = 0x23;

    group->OperationOptions();
    EXPECT_EQ(dialog.captions, (Lines{"Device Operation Option", "Device Operation Option"}));
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "Illegal range of address setting ! Retry again !");
    EXPECT_EQ(*group->EraseEnd, 0x7F);
    // The editor does not open at 0x23 itself but at the rounded address 0x20 below it.
    EXPECT_EQ(group->EditorPosition, 0x20);
}

TEST_F(MemGroupTest, OptionsDialogClosedWithIllegalValuesKeepsTheOldOnes) {
    ScriptedOptionsDialog dialog;
    dialog.eraseEnds = {0x80};  // then the operator changes nothing more
    shell::SetGroupDialogs(&dialog);

    group->OperationOptions();
    // The count is 2 although the script has one entry: the refused value brings the dialog up
    // again, and the unchanged second showing ends it. The illegal 0x80 is dropped and the old end
    // stays.
    EXPECT_EQ(dialog.shown, 2u);
    EXPECT_EQ(*group->EraseEnd, 0xFF);
}

}  // namespace
}  // namespace grouptest
