// The MCU address-loop groups on eight simulated modules: one routine run per
// device address with the address in _BUF_Address, the unit's data in
// _BUF_DataOut and the status (or the read data) in _BUF_DataIn; blocks of
// about 1 % of the range; the program-and-verify pass and its closing
// command; failing modules reported by device address; failed routines,
// breaks and missing routines.

#include <gtest/gtest.h>

#include "groups/McuGroups.h"
#include "link/ProgrammerCommands.h"
#include "runtime/GroupFactory.h"
#include "tests/groups/McuGroupsFixture.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace mcutest {
namespace {

// Drives real group objects against simulated chips and judges them by three traces: the unit
// exchanges and closing commands McuLink records, the lines and boxes the shell collects, and the
// chips' contents. In the recorded units mode 0 is a blank check, 1 a read, 2 programming, 3
// program-and-verify and 4 a verify. Make and MakeSN clear the link's records and install every
// unit routine, so a test removes routines or injects failures after them. Tests that widen the
// units call SetUnitBytes first, which also puts in fresh chips.
class McuGroupsTest : public McuFixture {
protected:
    // Build installs only the power, init and reset routines, so the unit routines are added here;
    // without them an operation would stop at its missing-routine message. The call also sets the
    // link back to units without _BUF_ProgVer, seven operand bytes each.
    std::unique_ptr<TMCUMemGroup, GroupDeleter> Make(std::uint16_t family = 702) {
        auto group = Build<TMCUMemGroup>(family);
        UseUnitRoutines();
        return group;
    }
    // Returned through the base class pointer, so one table can run either class. The
    // program-and-verify routine is installed here too, which means that its absence from an SN
    // run comes from the class and not from the family.
    std::unique_ptr<TMCUMemGroup, GroupDeleter> MakeSN() {
        auto group = Build<TMCUMemSNGroup>(2602);
        UseUnitRoutines();
        return group;
    }
};

// A family code binds only in its matching edition: 722 binds under Usb but not under
// ParallelPort. A mismatch is silent, leaving the tables without the family's routines and raising
// no box.
TEST_F(McuGroupsTest, EachClassBindsItsNamesForItsOwnFamilyCodes) {
    struct Row {
        bool sn;
        std::uint16_t family;
        Edition edition;
        bool binds;
    };
    const Row rows[] = {
        {false, 702, Edition::Usb, true},          {false, 722, Edition::Usb, true},
        {false, 701, Edition::ParallelPort, true}, {false, 721, Edition::ParallelPort, true},
        {false, 723, Edition::Usb, false},         {false, 722, Edition::ParallelPort, false},
        {true, 2602, Edition::Usb, true},          {true, 2622, Edition::Usb, true},
        {true, 2621, Edition::ParallelPort, true}, {true, 2622, Edition::ParallelPort, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.family << (row.sn ? " SN" : ""));
        // Must be set before Build, because the group binds its names while it is constructed. The
        // loop's last line puts Usb back for whatever runs next.
        CurrentEdition = row.edition;
        shell.boxes.clear();
        if (row.sn) {
            auto group = Build<TMCUMemSNGroup>(row.family);
            // Compares two truth values, so a row that must not bind fails if the program routine
            // turns up in the table after all.
            EXPECT_EQ(FunctionIndexTable[FunProg] == RProg, row.binds);
            // The SN list has no program-and-verify routine.
            EXPECT_EQ(FunctionIndexTable[FunProgVerify], -1);
        } else {
            auto group = Build<TMCUMemGroup>(row.family);
            EXPECT_EQ(FunctionIndexTable[FunProg] == RProg, row.binds);
            EXPECT_EQ(FunctionIndexTable[FunProgVerify] == RProgVerify, row.binds);
            EXPECT_EQ(MemCells.DataOut == Variable(VDataOut), row.binds);
        }
        // Left out of both lists whatever the family file defines.
        EXPECT_EQ(FunctionIndexTable[FunPreUnprotect], -1);
        EXPECT_EQ(FunctionIndexTable[FunUnlock], -1);
        EXPECT_EQ(FunctionIndexTable[FunDnldProgVer], -1);
        EXPECT_TRUE(shell.boxes.empty());
        CurrentEdition = Edition::Usb;
    }
    RegisterMcuGroupClasses();
    EXPECT_NE(FindGroupClass("TMCUMemGroup"), nullptr);
    EXPECT_NE(FindGroupClass("TMCUMemSNGroup"), nullptr);
}

// The same missing name can matter to one class and not to the other: _FUN_PROGVERIFY raises a box
// for TMCUMemGroup and none for TMCUMemSNGroup, which never looks it up.
TEST_F(McuGroupsTest, AMissingNameIsReportedOnlyByTheClassThatLooksItUp) {
    struct Row {
        const char* leftOut;
        bool sn;
        bool reported;
    };
    const Row rows[] = {
        {"_FUN_PROGVERIFY", false, true},  {"_FUN_PROGVERIFY", true, false}, {"_FUN_ENGINEER", false, true},
        {"_FUN_DNLDERASE", true, true},    {"_VAR_VPP", false, true},        {"_FUN_UNLOCK", false, false},
        {"_FUN_DNLDPROGVER", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.leftOut);
        // The names have to be redefined before Build, which writes the family file and constructs
        // the group from it. Each row leaves out just its own name.
        DefineMcuNames({row.leftOut});
        // Build clears the shell's lines but keeps its boxes, so they are emptied here, before the
        // constructor can add the ones this row counts.
        shell.boxes.clear();
        if (row.sn)
            Build<TMCUMemSNGroup>(2612);
        else
            Build<TMCUMemGroup>(712);
        const std::string text = std::string("The internal defined name '") + row.leftOut + "' doesn't exist !";
        int seen = 0;
        for (const auto& box : shell.boxes) seen += box.text == text ? 1 : 0;
        EXPECT_EQ(seen, row.reported ? 1 : 0);
        // The total catches what the text match cannot: a box about some other name. For
        // _FUN_UNLOCK both counts must be 0.
        EXPECT_EQ(shell.boxes.size(), row.reported ? 1u : 0u);
    }
}

TEST_F(McuGroupsTest, MissingNamesAreReportedInLookupOrder) {
    // Listed in exactly the reverse of the expected order, so the boxes can only match if their
    // order comes from the class's own lookups, with _BUF_Address ahead of the routines.
    DefineMcuNames({"_FUN_XC5204Data", "_FUN_DNLDPREERASE", "_FUN_PROGVERIFY", "_BUF_Address"});
    shell.boxes.clear();
    Build<TMCUMemGroup>(702);
    Lines missing;
    for (const auto& box : shell.boxes) missing.push_back(box.text);
    EXPECT_EQ(missing, (Lines{"The internal defined name '_BUF_Address' doesn't exist !",
                              "The internal defined name '_FUN_PROGVERIFY' doesn't exist !",
                              "The internal defined name '_FUN_DNLDPREERASE' doesn't exist !",
                              "The internal defined name '_FUN_XC5204Data' doesn't exist !"}));
}

TEST_F(McuGroupsTest, ProgramRunsTheRoutineOncePerAddressInBlocksOfAHundredth) {
    auto group = Make();
    const auto data = Pattern(DeviceSize);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);
    // Without this a program-and-verify pass would follow and write the same data again in mode 3,
    // and the chip contents would no longer show what the mode 2 pass did alone.
    RemoveRoutine(RProgVerify);

    EXPECT_EQ(group->Program(), 1);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Program completed !"));
    // The units keep the order in which they were exchanged, so comparing index with address below
    // also proves an ascending walk with no address skipped or repeated.
    const auto units = UnitsOfMode(2);
    ASSERT_EQ(units.size(), DeviceSize);
    for (std::uint32_t a = 0; a < DeviceSize; ++a) {
        ASSERT_EQ(units[a].address, a);
        ASSERT_EQ(units[a].data[0], data[a]) << a;
    }
    // 0 to 3FFh: blocks of 10 bytes, 102 full ones and one of 4: one poll each.
    const testsupport::ProgressRecord* loop = ProgressTitled("Programming");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->pumps, 103);
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(ChipContent(m, DeviceSize), data) << m;
    // One closing command for the whole operation, not one per block or address.
    EXPECT_EQ(mcuLink.Ends(), 1);
}

// The closing command belongs to the last pass of the operation. If a program-and-verify pass
// follows, the mode 2 pass leaves the transfer open and only the mode 3 pass closes it.
TEST_F(McuGroupsTest, TheProgramPassIsClosedOnlyWhenNoProgramAndVerifyPassFollows) {
    struct Row {
        const char* name;
        bool progVerify;
        bool sn;
        std::uint32_t option;
        std::vector<std::string> events;
    };
    const Row rows[] = {
        {"no program-and-verify routine", false, false, 0x4, {"units 2", WireCommand(CmdEndTransfer)}},
        {"program-and-verify follows", true, false, 0x4, {"units 2", "units 3", WireCommand(CmdEndTransfer)}},
        {"the SN group never runs it", true, true, 0x4, {"units 2", WireCommand(CmdEndTransfer)}},
        // Programming was not asked for: neither pass programs the device.
        {"no program bit", true, false, 0x8, {"units 4", WireCommand(CmdEndTransfer)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto group = row.sn ? MakeSN() : Make();
        if (!row.progVerify) RemoveRoutine(RProgVerify);
        LoadBuffer(Pattern(DeviceSize));
        SetProgramOption(row.option);
        mcuLink.events.clear();
        // With option 0x8 nothing is programmed, so the mode 4 units compare the pattern with
        // blank cells and the operation fails.
        EXPECT_EQ(group->Program(), row.option == 0x8 ? 0 : 1);
        // Runs of units in one mode are folded into one line, but closing commands are not, so a
        // second one in a row would still show.
        EXPECT_EQ(CollapsedEvents(), row.events);
        group.reset();
        // The last row needs blank chips: cells still holding the pattern from an earlier row
        // would match in mode 4 and its expected failure would not occur.
        ResetChips();
    }
}

TEST_F(McuGroupsTest, AProgramPassStoppedByABreakIsClosedEvenWhenAProgramAndVerifyPassWasDue) {
    auto group = Make();
    LoadBuffer(Pattern(DeviceSize));
    SetProgramOption(memoption::ProgramProgram);
    // Polls come once per block of 10 addresses, so the fifth one stops the loop after 50 units.
    // The break line names the next address, 50 or 32h.
    shell.breakOnPump = 5;

    EXPECT_EQ(group->Program(), 0);
    // Make left the program-and-verify routine in place, yet no mode 3 unit appears. The stopped
    // pass therefore has to send the closing command itself, as no later pass will.
    EXPECT_EQ(CollapsedEvents(), (Lines{"units 2", WireCommand(CmdEndTransfer)}));
    EXPECT_EQ(UnitsOfMode(2).size(), 50u);
    EXPECT_TRUE(shell.HasLine(MsgInfo, "User Break On Buffer Address 32h"));
}

TEST_F(McuGroupsTest, SixteenBitUnitsGetTheirTwoBytesAndTheTwoThatFollowInTheBlock) {
    // 0x1000 addresses of two bytes make 0x2000 bytes of data, which is why the pattern and the
    // chip comparison use the larger size.
    SetUnitBytes(2, 0x1000);
    auto group = Make();
    const auto data = Pattern(0x2000);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);
    RemoveRoutine(RProgVerify);

    EXPECT_EQ(group->Program(), 1);
    const auto units = UnitsOfMode(2);
    ASSERT_EQ(units.size(), 0x1000u);
    // Blocks of 80 bytes: unit 39 is the last of the first block, its window
    // runs into the spare bytes behind the block.
    for (std::size_t j : {std::size_t{0}, std::size_t{1}, std::size_t{40}, std::size_t{0x800}}) {
        SCOPED_TRACE(j);
        EXPECT_EQ(units[j].address, j);
        // Each exchange carries four bytes whatever the unit's width. Unit 40 opens the second
        // block and gets bytes 80 to 83, of which 80 and 81 are its own and the other two belong
        // to unit 41.
        EXPECT_EQ(units[j].data,
                  (std::array<std::uint8_t, 4>{data[2 * j], data[2 * j + 1], data[2 * j + 2], data[2 * j + 3]}));
    }
    // Its own bytes are 78 and 79. The next two are FFh and not data[80] and data[81], because the
    // window is filled from the current block only.
    EXPECT_EQ(units[39].data, (std::array<std::uint8_t, 4>{data[78], data[79], 0xFF, 0xFF}));
    // 102 full blocks cover 8160 bytes and the remaining 32 form the last one.
    EXPECT_EQ(ProgressTitled("Programming")->pumps, 103);  // 8192 bytes in blocks of 80
    EXPECT_EQ(ChipContent(4, 0x2000), data);
}

TEST_F(McuGroupsTest, BlankCheckHandsTheBlankValueToEveryAddressAndReportsTheModuleThatFails) {
    auto group = Make();
    LoadBuffer(Pattern(DeviceSize));  // a blank check never looks at the buffer
    // One written cell is enough: module 3 reads 12h where FFh is expected, so its bit is missing
    // from the status of unit 40h while the other modules pass.
    core.ChipAt(3)->Program(0x40, 0x12);

    EXPECT_EQ(group->BlankCheck(), 0);
    const auto units = UnitsOfMode(0);
    // The failure does not cut the loop short; the addresses after 40h are still checked for the
    // remaining modules.
    ASSERT_EQ(units.size(), DeviceSize);
    for (const auto& unit : units) ASSERT_EQ(unit.data, (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ErrorLines(),
              (Lines{"Blank Checking error on Module 3 Device Address 40h", "Blank Check error found !"}));
    EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleFailed);
    EXPECT_EQ(mcuLink.Ends(), 1);
}

TEST_F(McuGroupsTest, AModuleFailingAtOneAddressIsReportedOnceAndTheOthersGoOn) {
    auto group = Make();
    const auto data = Pattern(DeviceSize);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);
    RemoveRoutine(RProgVerify);
    // For this unit the emulator skips the write on module 2 and leaves its status bit clear, so
    // with eight active modules the reply is FBh instead of FFh.
    mcuLink.failing = {{2, 0x123}};

    EXPECT_EQ(group->Program(), 0);
    EXPECT_EQ(ErrorLines(), (Lines{"Programming error on Module 2 Device Address 123h", "Program error found !"}));
    EXPECT_EQ(UnitsOfMode(2).size(), DeviceSize);
    EXPECT_EQ(SystemSettings.ModuleStatus[2], ModuleFailed);
    EXPECT_EQ(ChipContent(1, DeviceSize), data);
    EXPECT_EQ(ChipContent(7, DeviceSize), data);
    EXPECT_NE(ChipContent(2, DeviceSize), data);
}

TEST_F(McuGroupsTest, VerifyReportsTheMismatchWithBufferAndDeviceAddressAndTheData) {
    auto group = Make();
    const auto data = Pattern(DeviceSize);
    LoadBuffer(data);
    // The chips are filled directly, so the verify runs without a program pass before it and the
    // link records only its own units.
    for (int m = 0; m < ModuleCount; ++m)
        for (std::uint32_t a = 0; a < DeviceSize; ++a) core.ChipAt(m)->Program(a, data[a]);
    core.ChipAt(5)->Program(0x10, 0x00);
    *OperationState.VccValue = 450;

    EXPECT_EQ(group->Verify(), 0);
    // The supply value of 450 set above is shown as 4.5V, so it counts hundredths of a volt.
    EXPECT_TRUE(shell.HasLine(MsgResult, "Verifing at 4.5V"));
    char expect[32];
    std::snprintf(expect, sizeof expect, "Expect Data %02Xh", data[0x10]);
    // The device byte comes from a second exchange: after the failed unit the link answers the
    // mismatch command with the cells of all eight modules, and only the failing module gets a
    // line.
    EXPECT_EQ(ErrorLines(), (Lines{"Buffer Address 10h", "Device Address 10h", expect, "Module 5 Device Data 00h",
                                   "Verify error found !"}));
    EXPECT_EQ(SystemSettings.ModuleStatus[5], ModuleFailed);
    // Build selects a single verify pass, so each address appears once; a further pass would add
    // another 0x400 units.
    EXPECT_EQ(UnitsOfMode(4).size(), DeviceSize);
}

TEST_F(McuGroupsTest, ReadCopiesEachUnitFromDataInIntoTheBuffer) {
    SetUnitBytes(2, 0x200);
    auto group = Make();
    const auto data = Pattern(0x400);
    // A read reply carries the cells of the first active module only. All chips get the same data,
    // so the result does not depend on which one answers.
    for (int m = 0; m < ModuleCount; ++m)
        for (std::uint32_t a = 0; a < data.size(); ++a) core.ChipAt(m)->Program(a, data[a]);

    EXPECT_EQ(group->Read(), 1);
    std::vector<std::uint8_t> read(data.size());
    OperationState.MainBuffer->Read(read.data(), 0, read.size());
    EXPECT_EQ(read, data);
    // One exchange per device address, not per byte: 0x200 units deliver 0x400 bytes.
    EXPECT_EQ(UnitsOfMode(1).size(), 0x200u);
    EXPECT_EQ(mcuLink.Ends(), 1);
}

TEST_F(McuGroupsTest, AFailedRoutineEndsTheLoopWithoutTheClosingCommandAndNamesTheAddress) {
    struct Row {
        const char* name;
        int operation;  // 0 program, 1 read
        const char* line;
    };
    const Row rows[] = {
        {"program", 0, "Programming error on Device Address 14h"},
        {"read", 1, "Reading error on Device Address 14h"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto group = Make();
        const auto data = Pattern(DeviceSize);
        std::vector<std::uint8_t> kept(DeviceSize, 0x5A);
        // A read starts from a buffer full of 5Ah, so bytes that the loop never delivered can be
        // told from those it did.
        LoadBuffer(row.operation == 1 ? kept : data);
        for (int m = 0; m < ModuleCount && row.operation == 1; ++m)
            for (std::uint32_t a = 0; a < DeviceSize; ++a) core.ChipAt(m)->Program(a, data[a]);
        SetProgramOption(memoption::ProgramProgram);
        // The count starts at 1 and the addresses at 0, so exchange 21 is address 20, the 14h in
        // the expected lines.
        mcuLink.failUnit = 0x15;  // the 21st unit exchange gets no answer

        EXPECT_EQ(row.operation == 1 ? group->Read() : group->Program(), 0);
        EXPECT_TRUE(shell.HasLine(MsgError, row.line));
        EXPECT_EQ(mcuLink.Ends(), 0);
        EXPECT_FALSE(shell.HasLine(MsgResult, row.operation == 1 ? "Read completed !" : "Program completed !"));
        if (row.operation == 1) {
            // The units read before the failure arrive; the failing block's
            // rest keeps what the buffer held.
            std::vector<std::uint8_t> read(DeviceSize);
            OperationState.MainBuffer->Read(read.data(), 0, read.size());
            // With blocks of 10 addresses, 14h opens the third block, so the 20 bytes checked here
            // are two complete blocks.
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + 0x14, read.begin()));
            EXPECT_TRUE(std::all_of(read.begin() + 0x14, read.end(), [](std::uint8_t b) { return b == 0x5A; }));
        }
        group.reset();
        ResetChips();
        // Clear restarts the exchange count but keeps failUnit, so it is switched off by hand.
        mcuLink.failUnit = 0;
        shell.lines.clear();
    }
}

// The operator breaking off the wait for a unit: the break line names where
// the loop stopped, and no address is called failed.
TEST_F(McuGroupsTest, AUnitTheOperatorBreaksOffIsNamedByTheBreakLineAlone) {
    auto group = Make();
    LoadBuffer(Pattern(DeviceSize));
    SetProgramOption(memoption::ProgramProgram);
    mcuLink.failUnit = 0x15;
    // The unit goes unanswered just as in a plain failure, but the emulator also signals the
    // operator's break, and that alone turns the error line into a break line and a warning.
    mcuLink.breakOff = true;

    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(shell.HasLine(MsgInfo, "User Break On Buffer Address 14h"));
    EXPECT_TRUE(shell.HasLine(MsgWarning, "Program Aborted !"));
    for (const std::string& line : shell.LinesAt(MsgError))
        EXPECT_EQ(line.find(" error on Device Address "), std::string::npos) << line;
}

TEST_F(McuGroupsTest, MissingRoutinesStopTheOperationBeforeTheProgrammerIsTouched) {
    // The helper builds a fresh group for each row and removes the routine afterwards, so a
    // routine taken out for one row is back for the next.
    RunWithoutRoutines(
        {
            {RRead, &TProgramableDevGroup::Read, "Funtion Read not initialed yet !"},
            {RProg, &TProgramableDevGroup::Program, "Funtion Program or not initialed yet !"},
            {RBlkChk, &TProgramableDevGroup::BlankCheck, "Funtion BlankCheck not initialed yet !"},
            {RVerify, &TProgramableDevGroup::Verify, "Funtion Verify not initialed yet !"},
        },
        MsgError, [this] { return Make(); },
        [this](const MissingRoutine& row) {
            // The link logs both units and closing commands here, so an empty list means that
            // neither was sent.
            EXPECT_TRUE(mcuLink.events.empty());
            if (row.operation == &TProgramableDevGroup::BlankCheck || row.operation == &TProgramableDevGroup::Verify) {
                EXPECT_FALSE(shell.HasLine(MsgResult, "Blank Check completed !"));
                EXPECT_FALSE(shell.HasLine(MsgResult, "Verify completed !"));
            }
        });
}

TEST_F(McuGroupsTest, AModeWithoutARoutineFailsTheLoopInsteadOfPassingIt) {
    auto group = Make();
    // The mode is set by hand and the loop called directly, since the public operations choose
    // modes that have a routine.
    ModeVariable->SetValue(9);
    EXPECT_EQ(group->AddressLoop("Programming", 0, 0xF), 0);
    // Not even a closing command may appear, as no unit was ever started.
    EXPECT_TRUE(mcuLink.events.empty());
    EXPECT_EQ(ErrorLines(), (Lines{"Programming error : no routine for mode 9 !"}));
}

}  // namespace
}  // namespace mcutest
