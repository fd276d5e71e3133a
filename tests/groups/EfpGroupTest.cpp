// The sector-programmed (EFP) group on eight simulated modules: per sector
// the program routine runs with the step codes 0, 2 and 4, the sector's
// data streamed between the first two runs, _BUF_ExitAddress naming the
// sector's end; sectors from a layout or of a plain size, failing modules,
// failing transfers, the operator's break, ranges off the sectors, devices
// without sectors, and the sector-aligned options dialog.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "groups/EfpGroup.h"
#include "groups/PageGroups.h"
#include "link/ProgrammerCommands.h"
#include "runtime/GroupDialogs.h"
#include "runtime/GroupFactory.h"
#include "sim/ProgrammerCore.h"
#include "tables/OperationOptions.h"
#include "tables/TableRegistry.h"
#include "tables/engsect.h"
#include "tests/groups/GroupsFixture.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace efptest {
namespace {

using runtimetest::Code;
using namespace pagetest;

// The two sector cells take variable indexes 16 and 17. EfpVarCount is handed to UseKernel in
// SetUp as the number of variables, so it has to stay one above the highest index; a further cell
// would move it to 19.
constexpr std::uint16_t VEfpMode = 16;
constexpr std::uint16_t VExit = 17;
constexpr std::uint16_t EfpVarCount = 18;

// The built-in layout of two sectors, 32768 and 4096 bytes.
constexpr std::uint32_t TwoSectorLayout = 0x600000D9;

// A layout with a sector of no bytes between two of 4096: boundaries 0,
// 4096, 4096 and 8192.
constexpr std::uint32_t HollowLayout = 0x6000EF01;
// Each run is a sector count and a size in bytes, and the 3 in Hollow must match the number of
// runs here. The empty middle run makes two boundaries fall on 4096, so the loop has to step over
// a sector whose start equals its end.
constexpr TSectorRun HollowRuns[] = {{1, 4096}, {1, 0}, {1, 4096}};
constexpr TSectorLayout Hollow{3, HollowRuns};
TSectorLayoutEntry hollowEntry;

// The program routine as the family's device code has it: the step code
// and the low 16 bits of the exit address as operands of harmless delays
// (so the transcript shows them), the position from _BUF_Address, then the
// status poll into _BUF_DataIn.
RoutineBody EfpRoutine() {
    // Events() recognises a run by exactly this order of operands: the step code, the exit address
    // low byte then high byte, then the four position bytes, lowest first. Reordering, adding or
    // dropping an operand here means changing the offsets there as well.
    return Code({124,      0x4E,  46, VEfpMode, 0,    124, 0x4E,     46,  VExit,   0,        124, 0x4E,
                 46,       VExit, 1,  124,      0x70, 46,  VAddress, 0,   46,      VAddress, 1,   46,
                 VAddress, 2,     46, VAddress, 3,    174, 0xFF,     132, VDataIn, 0,        61});
}

// The usual order in a test is SetEfpDevice, when the default device does not fit, then MakeGroup,
// then SetRange and Program. MakeGroup sizes its pattern from deviceBytes, so a device changed
// after it would no longer match the buffer or the expected data.
class EfpGroupTest : public PageFixture {
protected:
    using Group = std::unique_ptr<TEFPMemGroup, GroupDeleter>;

    // The registries are emptied first so that the built-in layouts and the hollow one are entered
    // afresh for each test. The default device has 0x9000 addresses of 8 bits, which is 36864
    // bytes and exactly the 32768 + 4096 of TwoSectorLayout.
    void SetUp() override {
        PageFixture::SetUp();
        FreeTableRegistries();
        RegisterSectorLayouts();
        RegisterSectorLayout(hollowEntry, HollowLayout, &Hollow);
        UseKernel(pagetest::ParamCount, EfpVarCount, pagetest::RoutineCount);
        DefineEfpNames();
        SetEfpDevice(0x9000, 8, TwoSectorLayout);
    }

    // The bound cells and the table registries live outside the fixture object, so they are
    // cleared here; otherwise a binding made by one test could satisfy the checks of the next.
    void TearDown() override {
        ResetEfpCells();
        FreeTableRegistries();
        PageFixture::TearDown();
    }

    // Device size in addresses, cell width in bits and the normal sector field.
    void SetEfpDevice(std::uint32_t size, std::uint16_t width, std::uint32_t sectorField) {
        SetDevice(size, 64);
        // Sizes and ranges count addresses while buffers and chips count bytes. With 0x4000
        // addresses of 16 bits this gives 0x4000 * 2 = 0x8000 bytes; with 8-bit cells both figures
        // are equal.
        const std::uint32_t bytes = size * (width / 8u);
        auto* dev = static_cast<TMemDev*>(records["D11"].get());
        dev->dataWidth = width;
        dev->bufferSize = bytes;
        dev->normalSectorLayout = sectorField;
        const sim::ChipModel part{"SIMEFP", 0x1F, 0x20, bytes, 0x1000};
        // Each module gets a new chip of the new size, so a test that loops over devices does not
        // compare against contents programmed in an earlier row.
        for (int m = 0; m < sim::SimModuleCount; ++m) core.InsertChip(m, sim::Chip(part));
        deviceBytes = bytes;
    }

    // The EFP family's names: the page groups' list with the two sector
    // cells, without _VAR_Page, _BUF_PageNum and _FUN_DNLDPROGVER.
    void DefineEfpNames(std::vector<std::string> leaveOut = {}) {
        // The list is taken by value, so adding to it leaves the caller's list alone. A test that
        // passes {"_BUF_EFPMode"} ends up with that name and _FUN_DNLDPROGVER both undefined.
        leaveOut.push_back("_FUN_DNLDPROGVER");
        DefinePageGroupNames({{"_BUF_EFPMode", VEfpMode}, {"_BUF_ExitAddress", VExit}}, leaveOut);
    }

    // The group of family 3002 with the sector routine, the buffer holding a
    // pattern over the whole device, program only.
    Group MakeGroup(std::uint16_t family = 3002) {
        // Ownership moves from the pointer returned by Build to one that destroys the group
        // through GroupDeleter.
        Group group(Build<Sim<TEFPMemGroup>>(family).release());
        // A group that did not load is returned as it is, without routine, pattern or options, so
        // a caller that cannot rule this out checks Loaded() before going on.
        if (!group->Loaded()) return group;
        SetRoutine(RProg, RoutineInterpreted, EfpRoutine());
        // The pattern is kept in data as well as loaded into the buffer, because the tests later
        // compare the chips against it.
        data = Pattern(deviceBytes);
        LoadBuffer(data);
        SetProgramOption(memoption::ProgramProgram);
        return group;
    }

    // Both bounds are addresses, not bytes, and the end is the last address included: the whole
    // default device is 0 to 0x8FFF, and its first sector is 0 to 0x7FFF.
    void SetRange(std::int32_t start, std::int32_t end) {
        Options().Numbers[MemoryStartAddress] = start;
        Options().Numbers[MemoryEndAddress] = end;
    }

    // Skips the two characters in front of the operand and reads the rest as hexadecimal. It
    // expects a transcript entry that is an operand; std::stoi throws if no hex digit follows.
    static int HexByte(const std::string& line) { return std::stoi(line.substr(2), nullptr, 16); }

    // From the first routine run on: each run as "m<step> x<exit> a<address>"
    // (exit in its low 16 bits), the blocks streamed between runs as
    // "data <bytes>/<blocks>" (blocks of about 1 % of the range), and the
    // closing command as "end".
    Lines Events() const {
        const auto& t = pageLink.transcript;
        Lines events;
        long bytes = 0;
        int blocks = 0;
        // Closes the data collected since the last event. Nothing is added when no block was
        // counted, so two runs that follow each other directly, such as steps 2 and 4, have no
        // data entry between them.
        auto flush = [&] {
            if (blocks > 0) events.push_back("data " + std::to_string(bytes) + "/" + std::to_string(blocks));
            bytes = 0;
            blocks = 0;
        };
        // Traffic before the first routine run, such as powering on, is left out of the events;
        // block writes and end commands count only once this is set.
        bool started = false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            // A run fills eleven transcript entries: command and operand three times for step and
            // exit address, then the set-address command and its four bytes. The bound i + 10
            // keeps the reads below inside the transcript, and a run whose set-address entry does
            // not match exactly is not listed.
            if (t[i] == WireCommand(CmdShortDelay) && i + 10 < t.size() && t[i + 2] == WireCommand(CmdShortDelay) &&
                t[i + 6] == WireCommand(sim::DialectSetAddress)) {
                flush();
                started = true;
                // The low byte comes first and the shift binds tighter than the or: bytes 00 and
                // 80 give 0x8000. With only 16 bits shown, an exit address of 0x10000 would appear
                // as x0.
                const int exit = HexByte(t[i + 3]) | HexByte(t[i + 5]) << 8;
                long address = 0;
                for (int k = 0; k < 4; ++k) address |= static_cast<long>(HexByte(t[i + 7 + k])) << (8 * k);
                char text[48];
                std::snprintf(text, sizeof text, "m%d x%x a%lx", HexByte(t[i + 1]), exit, address);
                events.push_back(text);
                // Together with the loop's own increment this moves past all eleven entries, so
                // the second delay of the same run is not taken for the start of another.
                i += 10;
            } else if (started && t[i].rfind("BW[", 0) == 0 && t[i].find("no reply") == std::string::npos) {
                // Module variables travel as short block writes too; the
                // sector data here comes in blocks of 40 bytes and more.
                const long n = std::stol(t[i].substr(3));
                if (n < 16) continue;
                bytes += n;
                ++blocks;
            } else if (started && t[i] == WireCommand(CmdEndTransfer)) {
                flush();
                events.push_back("end");
            }
        }
        // Needed when the transcript stops in the middle of a sector: after a failing third block
        // there is neither a further run nor a closing command, and this call still reports the
        // "data 736/2" already sent.
        flush();
        return events;
    }

    std::uint32_t deviceBytes = 0;
    std::vector<std::uint8_t> data;
};

// --- binding ------------------------------------------------------------------------------------

TEST_F(EfpGroupTest, BindsOnlyForItsFamilyCodeInEachEdition) {
    struct Row {
        std::uint16_t family;
        Edition edition;
        bool binds;
    };
    // The sector routine and cells bind for 3002 in the USB edition and 3001 in the parallel port
    // edition; the other combinations still load, but without them. The last three rows also show
    // that cells bound by an earlier row's group do not linger.
    const Row rows[] = {
        {3002, Edition::Usb, true},  {3001, Edition::ParallelPort, true},  {3003, Edition::Usb, false},
        {3001, Edition::Usb, false}, {3002, Edition::ParallelPort, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family);
        // The edition has to be set before the group is built, since binding happens during
        // construction. It is put back to Usb at the end of the row because it outlives the group.
        CurrentEdition = row.edition;
        Group group = MakeGroup(row.family);
        ASSERT_TRUE(group->Loaded());
        EXPECT_EQ(FunctionIndexTable[FunProg] == RProg, row.binds);
        EXPECT_EQ(EfpCells.Mode == Variable(VEfpMode), row.binds);
        EXPECT_EQ(EfpCells.ExitAddress == Variable(VExit), row.binds);
        // The family never binds the program-and-verify download.
        EXPECT_EQ(FunctionIndexTable[FunDnldProgVer], -1);
        group.reset();
        CurrentEdition = Edition::Usb;
    }
}

TEST_F(EfpGroupTest, CompleteFamilyFileBindsWithoutComplaint) {
    // No _VAR_Page, no _BUF_PageNum, no _FUN_DNLDPROGVER: none is asked for.
    Group group = MakeGroup();
    // A name that cannot be found opens a message box while the group is built, so an empty list
    // shows that every name the group asked for was there.
    EXPECT_TRUE(shell.boxes.empty());
    EXPECT_EQ(MemCells.Address, Variable(VAddress));
    EXPECT_EQ(FunctionIndexTable[FunDnldProg], RDnldProg);
}

TEST_F(EfpGroupTest, MissingSectorCellIsReportedAndRefusesToProgram) {
    for (const char* name : {"_BUF_EFPMode", "_BUF_ExitAddress"}) {
        SCOPED_TRACE(name);
        DefineEfpNames({name});
        selection.FamilyCode = 3002;
        const auto path = WriteFamilyFile("GB_____");
        RecordPtr<TResourceFile> file(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
        // Cleared just before construction so that the single box expected below can only come
        // from the group's constructor.
        shell.boxes.clear();
        Group group(new Sim<TEFPMemGroup>(selection, std::move(file)));
        ASSERT_EQ(shell.boxes.size(), 1u);
        EXPECT_EQ(shell.boxes[0].text, "The internal defined name '" + std::string(name) + "' doesn't exist !");
        SetRoutines({RPowerOn, RPowerOff, RDevInit, RDevReset, RDnldProg}, 7, Code({0}));
        SetRoutine(RProg, RoutineInterpreted, EfpRoutine());
        SelectAllModules();
        SetProgramOption(memoption::ProgramProgram);
        pageLink.transcript.clear();

        // The missing cell is noticed a second time here, now as an error line instead of a box,
        // and the empty Events() shows that the program routine was not run.
        EXPECT_EQ(group->Program(), 0);
        EXPECT_TRUE(shell.HasLine(MsgError, "The internal defined name '" + std::string(name) + "' doesn't exist !"));
        EXPECT_TRUE(Events().empty());
        group.reset();
    }
}

TEST_F(EfpGroupTest, RegistersItsClassName) {
    RegisterEfpGroupClass();
    EXPECT_NE(FindGroupClass("TEFPMemGroup"), nullptr);
}

TEST_F(EfpGroupTest, MissingProgramRoutineIsReportedBeforeAnythingStarts) {
    for (int missing : {RProg, RDnldProg}) {
        Group group = MakeGroup();
        RemoveRoutine(missing);
        EXPECT_EQ(group->Program(), 0);
        EXPECT_EQ(shell.LinesAt(MsgError), (Lines{"Funtion Program or DnLdProgram not initialed yet !"}));
        // The whole transcript is checked rather than Events(), so not even a power-on command may
        // have gone out before the missing routine was noticed.
        EXPECT_TRUE(pageLink.transcript.empty());
        group.reset();
    }
}

// --- the sector loop ----------------------------------------------------------------------------

TEST_F(EfpGroupTest, EachSectorRunsItsThreeStepsAroundItsData) {
    struct Row {
        const char* name;
        std::uint32_t size;  // addresses
        std::uint16_t width;
        std::uint32_t sectorField;
        std::int32_t start, end;
        Lines events;
    };
    // Exit addresses are the first address past a sector, and blocks are about a hundredth of the
    // range in bytes. For the whole default device 36864 / 100 gives 368, so 32768 bytes take 90
    // blocks and 4096 take 12. Starting at 0x8000 leaves a range of 4096 bytes, blocks of 40 and
    // 103 of them. On 16-bit cells a sector of 0x1000 addresses carries 8192 bytes, while starts
    // and exits still count addresses.
    const Row rows[] = {
        {"layout of 32768 and 4096 bytes",
         0x9000,
         8,
         TwoSectorLayout,
         0,
         0x8FFF,
         {"m0 x8000 a0", "data 32768/90", "m2 x8000 a0", "m4 x8000 a0", "m0 x9000 a8000", "data 4096/12",
          "m2 x9000 a8000", "m4 x9000 a8000", "end"}},
        {"range starting at the second sector",
         0x9000,
         8,
         TwoSectorLayout,
         0x8000,
         0x8FFF,
         {"m0 x9000 a8000", "data 4096/103", "m2 x9000 a8000", "m4 x9000 a8000", "end"}},
        {"a sector without bytes is passed over",
         0x2000,
         8,
         HollowLayout,
         0,
         0x1FFF,
         {"m0 x1000 a0", "data 4096/51", "m2 x1000 a0", "m4 x1000 a0", "m0 x2000 a1000", "data 4096/51",
          "m2 x2000 a1000", "m4 x2000 a1000", "end"}},
        {"plain sectors of 0x1000 addresses on 16-bit cells",
         0x4000,
         16,
         0x1000,
         0,
         0x3FFF,
         {"m0 x1000 a0", "data 8192/26", "m2 x1000 a0", "m4 x1000 a0", "m0 x2000 a1000", "data 8192/26",
          "m2 x2000 a1000", "m4 x2000 a1000", "m0 x3000 a2000", "data 8192/26", "m2 x3000 a2000", "m4 x3000 a2000",
          "m0 x4000 a3000", "data 8192/26", "m2 x4000 a3000", "m4 x4000 a3000", "end"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetEfpDevice(row.size, row.width, row.sectorField);
        Group group = MakeGroup();
        SetRange(row.start, row.end);

        EXPECT_EQ(group->Program(), 1);
        EXPECT_TRUE(shell.HasLine(MsgResult, "Program completed !"));
        EXPECT_EQ(Events(), row.events);
        const std::uint32_t unit = row.width / 8u;
        for (int m = 0; m < ModuleCount; ++m) {
            const auto chip = ChipContent(m, deviceBytes);
            // Addresses are scaled to byte offsets, and end + 1 turns the inclusive last address
            // into the end of the compared span: 0x8000 to 0x8FFF on 8-bit cells compares bytes
            // 0x8000 up to but not including 0x9000.
            EXPECT_TRUE(std::equal(chip.begin() + row.start * unit, chip.begin() + (row.end + 1) * unit,
                                   data.begin() + row.start * unit))
                << m;
            // Nothing outside the range was touched.
            for (std::uint32_t a = 0; a < row.start * unit; ++a) ASSERT_EQ(chip[a], 0xFF) << m;
        }
        group.reset();
    }
}

TEST_F(EfpGroupTest, LargeRangeStreamsASectorInBlocksOf8192Bytes) {
    SetEfpDevice(0x100000, 8, 0x8000);
    Group group = MakeGroup();
    // Calls the sector loop directly instead of going through Program(). One hundredth of 0x100000
    // bytes would be 10485, so here the block size is held at its limit of 8192.
    ASSERT_EQ(group->ProgramSectors("Programming", FunctionIndexTable[FunProg], 1), 1);
    const Lines events = Events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(Lines(events.begin(), events.begin() + 4),
              (Lines{"m0 x8000 a0", "data 32768/4", "m2 x8000 a0", "m4 x8000 a0"}));
    // The device has 0x100000 / 0x8000 = 32 sectors with four events each, plus the closing "end".
    // At 32768 / 8192 = 4 blocks a sector, the transcript must hold 128 full blocks.
    EXPECT_EQ(events.size(), 32u * 4 + 1);
    EXPECT_EQ(std::count(pageLink.transcript.begin(), pageLink.transcript.end(), "BW[8192]"), 128);
}

TEST_F(EfpGroupTest, ModuleFailingASectorIsReportedAtItsStartAndTheOthersGoOn) {
    Group group = MakeGroup();
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({3, 0x8FFF});  // the last block of the second sector
    core.Inject(plan);

    EXPECT_EQ(group->Program(), 0);
    const Lines errors = ErrorLines();
    // The failure lies at 0x8FFF, yet the report names 8000h, the start of the sector. The count
    // of 1 makes sure that the module is not reported again by a later run.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Programming error on Module 3 Device Address 8000h"), 1);
    EXPECT_TRUE(shell.HasLine(MsgError, "Program error found !"));
    EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleFailed);
    for (int m : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(ChipContent(m, deviceBytes), data) << m;
    // The others went on to the end, closed by the end of transfer.
    EXPECT_EQ(Events().back(), "end");
}

TEST_F(EfpGroupTest, LosingTheLastModuleEndsTheLoopAtTheSectorBoundary) {
    Group group = MakeGroup();
    // Only modules 0 to 3 take part, so failing these four leaves no module to go on with. The
    // sector still gets its step 4 run and the end of transfer, unlike a failing transfer, which
    // stops at once.
    SelectLowHalf();
    sim::FaultPlan plan;
    for (int m = 0; m < 4; ++m) plan.ModuleFailures.push_back({m, 0x7FFF});  // the first sector's last block
    core.Inject(plan);

    EXPECT_EQ(group->Program(), 0);
    for (int m = 0; m < 4; ++m) {
        EXPECT_TRUE(shell.HasLine(MsgError, "Programming error on Module " + std::to_string(m) + " Device Address 0h"));
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleFailed);
    }
    EXPECT_FALSE(shell.HasLine(MsgResult, "Program completed !"));
    // The second sector is never started.
    EXPECT_EQ(Events(), (Lines{"m0 x8000 a0", "data 32768/90", "m2 x8000 a0", "m4 x8000 a0", "end"}));
}

TEST_F(EfpGroupTest, FailingTransferOrRunEndsTheLoopNamingTheAddressAndNeverPasses) {
    struct Row {
        std::string kind;
        int at;
        const char* line;
        Lines events;
    };
    // The second field says which matching command fails. Two good blocks of 368 bytes make 736 =
    // 0x2e0, the address named for the third block. Runs are counted three to a sector, so run 2
    // is step 2 of the first sector and run 4 is step 0 of the second; errors in a run name the
    // sector's start.
    const Row rows[] = {
        // The third block of the first sector (blocks of 368 bytes).
        {"BW[368]", 3, "Programming error on Device Address 2e0h", {"m0 x8000 a0", "data 736/2"}},
        // The step-2 run of the first sector.
        {WireCommand(sim::DialectSetAddress),
         2,
         "Programming error on Device Address 0h",
         {"m0 x8000 a0", "data 32768/90"}},
        // The step-0 run of the second sector.
        {WireCommand(sim::DialectSetAddress),
         4,
         "Programming error on Device Address 8000h",
         {"m0 x8000 a0", "data 32768/90", "m2 x8000 a0", "m4 x8000 a0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        Group group = MakeGroup();
        pageLink.FailAt(row.kind, row.at, WireCommand(CmdShortDelay));

        EXPECT_EQ(group->Program(), 0);
        EXPECT_TRUE(shell.HasLine(MsgError, row.line));
        EXPECT_FALSE(shell.HasLine(MsgResult, "Program completed !"));
        // No further run, no closing command.
        EXPECT_EQ(Events(), row.events);
        pageLink.FailAt("", 0);
        group.reset();
    }
}

TEST_F(EfpGroupTest, BreakWhileStreamingFinishesTheSectorAndEndsAtItsBoundary) {
    struct Row {
        int pump;
        const char* line;
        Lines events;  // the data of the sector broken off is cut short
    };
    // Pump 3 falls into the first sector's data and pump 100 into the second's, which follows the
    // 90 blocks of the first. The broken sector still gets its step 2 and step 4 runs before the
    // transfer is ended.
    const Row rows[] = {
        {3, "User Break Address 0h", {"m0 x8000 a0", "data", "m2 x8000 a0", "m4 x8000 a0", "end"}},
        {100,
         "User Break Address 8000h",
         {"m0 x8000 a0", "data 32768/90", "m2 x8000 a0", "m4 x8000 a0", "m0 x9000 a8000", "data", "m2 x9000 a8000",
          "m4 x9000 a8000", "end"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        Group group = MakeGroup();
        shell.breakOnPump = row.pump;

        group->Program();
        EXPECT_TRUE(shell.HasLine(MsgInfo, row.line));
        EXPECT_TRUE(shell.HasLine(MsgWarning, "Program Aborted !"));
        Lines events = Events();
        long cut = 0;
        for (auto& e : events) {
            // Where exactly the break cuts the data is not fixed, so a data entry that is not
            // expected literally is reduced to "data" and its byte count kept. In the second row
            // the complete "data 32768/90" is in the expected list and stays as it is.
            if (e.rfind("data", 0) != 0 || std::find(row.events.begin(), row.events.end(), e) != row.events.end())
                continue;
            cut = std::stol(e.substr(5));
            e = "data";
        }
        EXPECT_EQ(events, row.events);
        EXPECT_GT(cut, 0);
        // The count must be below the size of the sector that was broken off. This also catches a
        // first sector streamed in full, which the loop above would have reduced to "data" as
        // well.
        EXPECT_LT(cut, row.pump == 3 ? 32768 : 4096);
        shell.breakOnPump = 0;
        group.reset();
    }
}

TEST_F(EfpGroupTest, RangeOffTheSectorsIsRefusedWithoutTouchingTheDevice) {
    // As a project may have stored it; the options dialog would not take it.
    const std::pair<std::int32_t, std::int32_t> ranges[] = {{0x100, 0x8FFF}, {0, 0x8FFE}, {0, 0x7000}};
    for (const auto& [start, end] : ranges) {
        SCOPED_TRACE(start);
        Group group = MakeGroup();
        SetRange(start, end);

        EXPECT_EQ(group->Program(), 0);
        char line[96];
        std::snprintf(line, sizeof line, "Programming error : address range %xh - %xh not on sector boundaries !",
                      start, end);
        EXPECT_TRUE(shell.HasLine(MsgError, line));
        EXPECT_TRUE(Events().empty());
        // Address 0x100 belongs to all three ranges, so one read per module is enough to notice
        // programming.
        for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(core.ChipAt(m)->Read(0x100), 0xFF);
        group.reset();
    }
}

TEST_F(EfpGroupTest, DeviceWithoutSectorsSaysSoAndPassesWithoutProgramming) {
    SetEfpDevice(0x9000, 8, 0);
    Group group = MakeGroup();

    // The result is 1 although an error line was written and the chips stay at 0xFF, so a caller
    // cannot conclude from the result alone that data was programmed.
    EXPECT_EQ(group->Program(), 1);
    EXPECT_TRUE(shell.HasLine(MsgError, "sectorNormal set zero !"));
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(core.ChipAt(0)->Read(0), 0xFF);
}

// --- the options dialog -------------------------------------------------------------------------

class ScriptedRangeDialog : public shell::GroupDialogs {
public:
    struct Ranges {
        std::int32_t start, end, eraseStart, eraseEnd;
    };
    // Answers the n-th call with the n-th entry of ranges, as if the operator had typed it. Once
    // the script is used up the block is left unchanged, but the call is still counted and its
    // caption kept, so a test notices being asked too often.
    void RunOptionsDialog(const TOptionDescriptors&, TOptionBlock& block, const char* caption) override {
        captions.push_back(caption);
        if (shown < ranges.size()) {
            block.Numbers[MemoryStartAddress] = ranges[shown].start;
            block.Numbers[MemoryEndAddress] = ranges[shown].end;
            block.Numbers[MemoryStartErase] = ranges[shown].eraseStart;
            block.Numbers[MemoryEndErase] = ranges[shown].eraseEnd;
        }
        ++shown;
    }
    void RunConfigurationSheet(const TOptionPageTable&, const TOptionDescriptors&, TOptionBlock&) override {}
    int RunParameterSheet(int, const TVarName*) override { return 0; }

    std::vector<Ranges> ranges;
    std::size_t shown = 0;
    Lines captions;
};

TEST_F(EfpGroupTest, OptionsDialogAsksAgainUntilBothRangesLieOnSectors) {
    using R = ScriptedRangeDialog::Ranges;
    struct Row {
        const char* name;
        std::uint32_t size;
        std::uint16_t width;
        std::uint32_t sectorField;
        R refused, accepted;
    };
    // Each refused entry has a single bound off the sectors, so every check is exercised by
    // itself. An end of 0x8000 fails because 0x8001 is no boundary; with plain sectors 0x800 is no
    // multiple of 0x1000, and 0x10FF + 1 = 0x1100 is not one either.
    const Row rows[] = {
        {"erase range ending inside a sector",
         0x9000,
         8,
         TwoSectorLayout,
         {0, 0x7FFF, 0, 0x8FFE},
         {0, 0x7FFF, 0x8000, 0x8FFF}},
        {"program range ending inside a sector",
         0x9000,
         8,
         TwoSectorLayout,
         {0, 0x8000, 0, 0x8FFF},
         {0x8000, 0x8FFF, 0, 0x8FFF}},
        {"program range starting inside a sector",
         0x9000,
         8,
         TwoSectorLayout,
         {0x10, 0x7FFF, 0, 0x8FFF},
         {0, 0x7FFF, 0, 0x8FFF}},
        {"plain sectors: program range off them",
         0x4000,
         16,
         0x1000,
         {0x800, 0x1FFF, 0, 0x3FFF},
         {0x1000, 0x1FFF, 0x2000, 0x3FFF}},
        {"plain sectors: erase range off them",
         0x4000,
         16,
         0x1000,
         {0, 0x3FFF, 0x1000, 0x10FF},
         {0, 0x3FFF, 0x1000, 0x1FFF}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetEfpDevice(row.size, row.width, row.sectorField);
        Group group = MakeGroup();
        ScriptedRangeDialog dialog;
        dialog.ranges = {row.refused, row.accepted};
        // The dialog is a local object, so the pointer has to be set back to null before the row
        // ends and the object goes away.
        shell::SetGroupDialogs(&dialog);

        group->OperationOptions();
        // Two captions and one box together show the sequence: asked, refused with a message,
        // asked again and accepted.
        EXPECT_EQ(dialog.captions, (Lines{"Device Operation Option", "Device Operation Option"}));
        ASSERT_EQ(shell.boxes.size(), 1u);
        EXPECT_EQ(shell.boxes[0].text, "Illegal range of address setting ! Retry again !");
        EXPECT_EQ(*group->ProgramStart, row.accepted.start);
        EXPECT_EQ(*group->ProgramEnd, row.accepted.end);
        EXPECT_EQ(*group->EraseStart, row.accepted.eraseStart);
        EXPECT_EQ(*group->EraseEnd, row.accepted.eraseEnd);
        // The editor moves to the start of the program range as a byte offset, rounded down to a
        // multiple of 16. For a start of 0x1000 on 16-bit cells that is 0x1000 * 2 = 0x2000.
        EXPECT_EQ(group->EditorPosition, (row.accepted.start * (row.width / 8)) & ~0xF);
        shell::SetGroupDialogs(nullptr);
        group.reset();
    }
}

TEST_F(EfpGroupTest, OptionsDialogOfADeviceWithoutSectorsTakesAnyOrderedRange) {
    SetEfpDevice(0x9000, 8, 0);
    Group group = MakeGroup();
    ScriptedRangeDialog dialog;
    // None of these bounds would fit a sector grid, and each start is below its end. With a sector
    // field of 0 the first answer is taken, so the dialog is shown once and no box appears.
    dialog.ranges = {{0x10, 0x123, 0x7, 0x99}};
    shell::SetGroupDialogs(&dialog);

    group->OperationOptions();
    EXPECT_EQ(dialog.shown, 1u);
    EXPECT_TRUE(shell.boxes.empty());
    EXPECT_EQ(*group->ProgramStart, 0x10);
    EXPECT_EQ(*group->ProgramEnd, 0x123);
    shell::SetGroupDialogs(nullptr);
}

}  // namespace
}  // namespace efptest
