// The module state routines against the simulated programmer: module probe,
// selection applied to the modules present, socket sensing, LEDs and the
// production-limit warnings. Transcripts are matched where the byte order
// is what the programmer relies on.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "link/ProgrammerDetection.h"
#include "runtime/CoreRecords.h"
#include "sim/ProgrammerCore.h"
#include "sim/SimLink.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace {

using States = std::array<std::uint8_t, ModuleCount>;
using Lines = std::vector<std::string>;

// A link whose byte reads come back with extra high bits, as a unit with
// other flags in its reply would send them.
class NoisyReadLink final : public sim::SimLink {
public:
    using SimLink::SimLink;
    std::uint8_t extraBits = 0;
    int ReadByte(std::uint8_t* out) override {
        const int ok = SimLink::ReadByte(out);
        // The bits are added only to a byte that was really read, so a failed read leaves the
        // caller's value as SimLink left it.
        if (ok && out) *out |= extraBits;
        return ok;
    }
};

class ModuleStateTest : public testsupport::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // The routines under test take no link argument and reach the programmer through this
        // global. NoProgrammerIdentified must be 0 as well, or applying a selection sends nothing.
        ProgrammerLink = &link;
        NoProgrammerIdentified = 0;
    }
    void TearDown() override {
        // The link is a member of the fixture and dies with it, so the global pointer must be
        // cleared before then. The flag goes back to 1 for the tests that follow.
        ProgrammerLink = nullptr;
        NoProgrammerIdentified = 1;
        CoreFixture::TearDown();
    }

    void SetAbsent(std::uint8_t absent) {
        // A set bit takes the module out: 0x81 removes modules 0 and 7 and leaves 0x7E fitted.
        // Modules with a clear bit are put back, so the helper can be called again with another
        // mask.
        for (int m = 0; m < ModuleCount; ++m) core.SetModulePresent(m, !(absent & (1u << m)));
    }
    // From here on the exchange with this number (counted from 1) gets no reply.
    void SilenceExchange(std::uint64_t n) {
        sim::FaultPlan plan;
        plan.SilentExchanges = {n};
        core.Inject(plan);
        link.ClearTranscript();
    }
    int Count(const std::string& line) const {
        const auto& t = link.Transcript();
        // Compares whole lines. A command that got no reply is recorded with " no reply" behind it
        // and is not counted under its plain text, which lets tests tell the failed step from the
        // ones that went through.
        return static_cast<int>(std::count(t.begin(), t.end(), line));
    }
    // The module control commands of the transcript as "address code".
    Lines ControlCommands() const {
        Lines out;
        const auto& t = link.Transcript();
        // A control command takes three lines: the command, the address and the code. The bound i
        // + 2 keeps a command cut off at the end of the transcript from reading past it, and
        // substr(2) drops the leading "D ".
        for (std::size_t i = 0; i + 2 < t.size(); ++i)
            if (t[i] == WireCommand(CmdModuleControl)) out.push_back(t[i + 1].substr(2) + " " + t[i + 2].substr(2));
        return out;
    }

    // Declared before the link, which is built on it. Members are constructed in this order and
    // destroyed in reverse, so the link does not outlive its core.
    sim::ProgrammerCore core;
    NoisyReadLink link{core};
};

// --- mask helpers ------------------------------------------------------------------

TEST(RestrictToActiveHalf, CutsOnlyDuringConcurrentMassProduction) {
    struct Case {
        int running, concurrent, programmingHalf;
        std::uint8_t expected;
    };
    // Both flags must be set before the mask is cut. Half 1 then keeps the low four modules, 0xA5
    // to 0x05, and half 0 the high four, 0xA5 to 0xA0.
    const Case cases[] = {
        {0, 0, 1, 0xA5}, {1, 0, 1, 0xA5}, {0, 1, 1, 0xA5}, {1, 1, 1, 0x05}, {1, 1, 0, 0xA0},
    };
    ResetCoreRecords();
    for (const auto& c : cases) {
        SystemSettings.MassProductionRunning = c.running;
        SystemSettings.ConcurrentMode = c.concurrent;
        SystemSettings.ProgrammingHalf = c.programmingHalf;
        EXPECT_EQ(RestrictToActiveHalf(0xA5), c.expected) << c.running << c.concurrent << c.programmingHalf;
    }
    ResetCoreRecords();
}

TEST(MaskOfModulesInState, SetsTheBitOfEveryMatchingModule) {
    const States states = {0, 4, 4, 8, 1, 4, 8, 0};
    // State 4 stands at modules 1, 2 and 5, which gives 0x02 + 0x04 + 0x20 = 0x26. A state that no
    // module has gives an empty mask.
    EXPECT_EQ(MaskOfModulesInState(states, 4), 0x26);
    EXPECT_EQ(MaskOfModulesInState(states, 0), 0x81);
    EXPECT_EQ(MaskOfModulesInState(states, 8), 0x48);
    EXPECT_EQ(MaskOfModulesInState(states, 2), 0x00);
}

// --- module probe and alive check ------------------------------------------------

TEST_F(ModuleStateTest, ProbeSendsTheProbeSettingBeforeEachModuleFromSevenDown) {
    std::uint16_t present = 0xFFFF;
    ASSERT_EQ(DetectPresentModules(present), 1);
    // Six exchanges for a module: three download the two-byte probe setting, with item number
    // 0x48A3 low byte first, then come the probe command, 0x10 plus the module number, and the
    // reply. Eight modules make 48 lines, and the data byte of module 0 is the last but one.
    const Lines firstModule = {
        WireCommand(CmdDownloadItem), "BW AA 55 A3 48 02 00", "BW 00 E7", WireCommand(CmdProbeModule), "D 17", "R 09"};
    const auto& t = link.Transcript();
    ASSERT_EQ(t.size(), 6u * ModuleCount);
    EXPECT_EQ(Lines(t.begin(), t.begin() + 6), firstModule);
    EXPECT_EQ(t[6 * ModuleCount - 2], "D 10") << "module 0 is probed last";
    EXPECT_EQ(LinkTimeout.duration, 2000u) << "the last step ran under the download's limit";
}

TEST_F(ModuleStateTest, ProbeFindsTheFittedModules) {
    struct Case {
        std::uint8_t absent;
        std::uint8_t replyExtraBits;  // other flags in the probe reply's high nibble
        std::uint16_t expected;
    };
    const Case cases[] = {
        {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0x00}, {0x81, 0x00, 0x7E},
        {0x24, 0xF0, 0xDB}, {0x24, 0x10, 0xDB}, {0xFF, 0x30, 0x00},
    };
    for (const auto& c : cases) {
        SetAbsent(c.absent);
        link.extraBits = c.replyExtraBits;
        // Starts with the bits all set, so a missing module must be cleared actively, and so must
        // the high byte. The extra bits in the reply must not count: with 0xFF absent and 0x30
        // added, the result is still 0.
        std::uint16_t present = 0xFFFF;
        EXPECT_EQ(DetectPresentModules(present), 1);
        EXPECT_EQ(present, c.expected) << std::hex << "absent " << +c.absent << " extra " << +c.replyExtraBits;
    }
}

TEST_F(ModuleStateTest, ProbeStopsAtTheFirstSilentStep) {
    // Modules 7, 6 and 5 take 18 exchanges and the download for module 4 takes three more, so
    // number 22 is its probe command. That accounts for the four downloads counted below.
    SilenceExchange(6 * 3 + 4);  // the probe command of module 4
    std::uint16_t present = 0;
    EXPECT_EQ(DetectPresentModules(present), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_EQ(Count(WireCommand(CmdProbeModule) + " no reply"), 1);
    EXPECT_EQ(Count(WireCommand(CmdDownloadItem)), 4) << "no module after the failing one is probed";
    // The data byte still follows the silent command, so the transcript ends with it. The read is
    // left out.
    EXPECT_EQ(link.Transcript().back().substr(0, 1), "D") << "no reply byte is read after the failure";
}

TEST_F(ModuleStateTest, AliveCheckReadsOneByteAfterTheGuardedCommand) {
    EXPECT_EQ(CheckLinkAlive(), 1);
    EXPECT_EQ(link.Transcript(), (Lines{WireCommand(CmdCheckAlive), "D AA", "D 55", "R 5A"}));
    EXPECT_EQ(LinkTimeout.duration, 1000u);

    // The check is a command, two guard bytes and a read, so the fourth exchange is the reply
    // itself.
    SilenceExchange(4);
    EXPECT_EQ(CheckLinkAlive(), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

TEST_F(ModuleStateTest, EveryStepFailsWithoutALinkObject) {
    // Without a link object the routines must report failure and set the error flag instead of
    // going through the null pointer.
    ProgrammerLink = nullptr;
    std::uint16_t present = 0;
    States readings{};
    EXPECT_EQ(DetectPresentModules(present), 0);
    EXPECT_EQ(CheckLinkAlive(), 0);
    EXPECT_EQ(ReadSocketStates(0x01, 0, readings), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    UpdateModuleLeds();  // must not crash
}

// --- applying the module selection -------------------------------------------------

struct SelectionCase {
    const char* name;
    std::uint16_t selected;
    std::uint16_t master;
    std::uint8_t absent;
    int noProgrammer;
    // expected
    std::uint16_t selectedAfter;
    std::uint16_t masterAfter;
    // State 0 marks the master, 4 another module that takes part and 8 a module not in use.
    States states;
    // One command opens and one closes the sequence. A half whose four modules are alike takes a
    // single group command, a mixed half takes four. Mask 0x0D has a mixed low half and an empty
    // high half: 1 + 4 + 1 + 1 = 7. Mask 0x32 is mixed in both: 1 + 4 + 4 + 1 = 10. When the whole
    // set is alike, one command covers it, giving 3.
    int talks;  // module control commands sent
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplySelection : public ModuleStateTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(ApplySelection, FitsTheSelectionToTheModulesPresent) {
    const SelectionCase& c = GetParam();
    SetAbsent(c.absent);
    NoProgrammerIdentified = c.noProgrammer;
    // The record takes the master first and the mask second, the reverse of their order in
    // SelectionCase.
    SystemSettings.ModuleSelection = {c.master, c.selected};

    EXPECT_EQ(ApplyModuleSelection(), 1);

    const std::uint8_t active = static_cast<std::uint8_t>(c.selectedAfter);
    EXPECT_EQ(SystemSettings.ModuleSelection.ActiveMask, c.selectedAfter);
    EXPECT_EQ(SystemSettings.ModuleSelection.MasterModule, c.masterAfter);
    EXPECT_EQ(SystemSettings.ActiveModuleMask, active);
    EXPECT_EQ(SystemSettings.InactiveModuleMask, static_cast<std::uint8_t>(~active));
    EXPECT_EQ(SystemSettings.CurrentModule, c.masterAfter);
    States states;
    std::copy_n(SystemSettings.SocketState, ModuleCount, states.begin());
    EXPECT_EQ(states, c.states);
    // Usable means not in state 8, so the mask follows from the socket states.
    EXPECT_EQ(SystemSettings.UsableModuleMask, static_cast<std::uint8_t>(~MaskOfModulesInState(c.states, 8)));
    EXPECT_EQ(Count(WireCommand(CmdModuleControl)), c.talks);
    if (c.noProgrammer) {
        EXPECT_TRUE(link.Transcript().empty());
    }
    // With an empty selection the master is left as it was and may well be a missing module, as in
    // NoModulePresent, so the check applies only when something is still selected.
    if (c.selectedAfter != 0 && !c.noProgrammer) {
        EXPECT_FALSE(c.absent & (1u << c.masterAfter)) << "the master is a fitted module";
    }
    EXPECT_EQ(shell.repaints, 1);

    // Every command applies the selection again: the unit is the same, so
    // nothing changes, and a module the operator left out never joins.
    EXPECT_EQ(ApplyModuleSelection(), 1);
    EXPECT_EQ(SystemSettings.ModuleSelection.ActiveMask, c.selectedAfter);
    EXPECT_EQ(SystemSettings.ModuleSelection.MasterModule, c.masterAfter);
    EXPECT_EQ(SystemSettings.ActiveModuleMask, active);
    std::copy_n(SystemSettings.SocketState, ModuleCount, states.begin());
    EXPECT_EQ(states, c.states);
}

// Missing modules leave the mask first. 0x3C without modules 0 and 2 is 0x38, and since master 2
// is gone, the lowest remaining module, 3, takes over. A fitted master outside the mask is added
// instead: 0x30 with master 1 becomes 0x32. A master number beyond the last module is treated like
// a missing one, so 9 gives way to 4. Without a programmer nothing is probed, and an empty
// selection with an impossible master ends as module 0 alone.
INSTANTIATE_TEST_SUITE_P(
    ModuleState, ApplySelection,
    ::testing::Values(
        SelectionCase{"AllPresent", 0xFF, 0, 0x00, 0, 0xFF, 0, {0, 4, 4, 4, 4, 4, 4, 4}, 3},
        SelectionCase{"AbsentModuleLeavesTheMask", 0x0F, 2, 0x02, 0, 0x0D, 2, {4, 8, 0, 4, 8, 8, 8, 8}, 7},
        SelectionCase{"PresentMasterOutsideTheMaskJoinsIt", 0x30, 1, 0x00, 0, 0x32, 1, {8, 0, 8, 8, 4, 4, 8, 8}, 10},
        // Module 1 is fitted but not selected: the master goes to the lowest
        // module that is both selected and fitted, never to module 1.
        SelectionCase{"AbsentMasterGivesWayToLowestSelected", 0x3C, 2, 0x05, 0, 0x38, 3, {8, 8, 8, 0, 4, 4, 8, 8}, 10},
        SelectionCase{"AbsentMasterOfLowHalf", 0xF1, 0, 0x01, 0, 0xF0, 4, {8, 8, 8, 8, 0, 4, 4, 4}, 4},
        // None of the chosen modules is fitted: the master stays, so module
        // 2, fitted but left out, takes no part now or at the next apply.
        SelectionCase{"NoSelectedModulePresent", 0x03, 0, 0x03, 0, 0x00, 0, {8, 8, 8, 8, 8, 8, 8, 8}, 3},
        SelectionCase{"OnlyTheAbsentMasterSelected", 0x01, 0, 0x01, 0, 0x00, 0, {8, 8, 8, 8, 8, 8, 8, 8}, 3},
        SelectionCase{"NoModulePresent", 0x21, 5, 0xFF, 0, 0x00, 5, {8, 8, 8, 8, 8, 8, 8, 8}, 3},
        SelectionCase{"MasterOutOfRangeFromAProject", 0x30, 9, 0x00, 0, 0x30, 4, {8, 8, 8, 8, 0, 4, 8, 8}, 7},
        SelectionCase{"MasterFarOutOfRange", 0x00, 0xFFFF, 0x00, 1, 0x01, 0, {0, 8, 8, 8, 8, 8, 8, 8}, 0},
        SelectionCase{"NoProgrammerOnlyAddsTheMaster", 0x30, 1, 0xFF, 1, 0x32, 1, {8, 0, 8, 8, 4, 4, 8, 8}, 0}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

TEST_F(ModuleStateTest, SelectionSetsTheIndicatorsOfActiveAndInactiveModules) {
    SystemSettings.ModuleSelection = {0, 0x3F};
    ASSERT_EQ(ApplyModuleSelection(), 1);
    // Address DF reaches all modules and D8 the low half. Modules 0 to 3 are active together and
    // share one command, while the high half is mixed, so 4 to 7 are addressed one by one: C9 for
    // active, C0 for inactive. C7 comes first and CF last.
    EXPECT_EQ(ControlCommands(), (Lines{"DF C7", "D8 C9", "D4 C9", "D5 C9", "D6 C0", "D7 C0", "DF CF"}));
}

TEST_F(ModuleStateTest, FailedProbeKeepsTheSelectionAndSendsNoControl) {
    SystemSettings.ModuleSelection = {1, 0x0E};
    // Filled with a value that applying a selection does not produce, so the states checked below
    // must have been written by this call.
    std::fill_n(SystemSettings.SocketState, ModuleCount, std::uint8_t{6});
    // Modules 7 and 6 use 12 exchanges, so number 15 is the third one of module 5. The probe
    // result is then unknown, and the masks and states are worked out from the selection as it
    // stood: master 1 gets 0, modules 2 and 3 get 4, the rest 8.
    SilenceExchange(6 * 2 + 3);  // the probe setting body of module 5
    EXPECT_EQ(ApplyModuleSelection(), 0);
    EXPECT_EQ(SystemSettings.ModuleSelection.ActiveMask, 0x0E);
    EXPECT_EQ(SystemSettings.ModuleSelection.MasterModule, 1);
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0x0E);
    EXPECT_EQ(SystemSettings.InactiveModuleMask, 0xF1);
    EXPECT_EQ(Count(WireCommand(CmdModuleControl)), 0);
    const States expected = {8, 0, 4, 4, 8, 8, 8, 8};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), SystemSettings.SocketState));
    EXPECT_EQ(SystemSettings.UsableModuleMask, 0x0E);
}

TEST_F(ModuleStateTest, FailedControlStepEndsTheSelectionWithZero) {
    SystemSettings.ModuleSelection = {0, 0x03};
    // The probe of eight modules takes 48 exchanges, so number 49 is the first control command. By
    // then the masks and socket states are already stored, and they stay in place when the sending
    // fails.
    SilenceExchange(6 * 8 + 1);  // the first module control command
    EXPECT_EQ(ApplyModuleSelection(), 0);
    EXPECT_EQ(Count(WireCommand(CmdModuleControl) + " no reply"), 1);
    EXPECT_EQ(Count(WireCommand(CmdModuleControl)), 0) << "nothing is sent after the failed step";
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0x03);
    EXPECT_EQ(SystemSettings.SocketState[0], 0);
}

// --- socket sensing --------------------------------------------------------------------

// Sockets: 0 empty, 1 fresh chip, 2 poor contact, 3 a chip already worked
// on, 4 absent module, 5 to 7 fresh chips.
class SocketSense : public ModuleStateTest {
protected:
    void SetUp() override {
        ModuleStateTest::SetUp();
        for (int m = 1; m < ModuleCount; ++m) core.InsertChip(m, sim::Chip());
        core.SetModulePresent(4, false);
        sim::FaultPlan plan;
        plan.PoorContactModules = 0x04;
        core.Inject(plan);
        // Starting and ending an operation on module 3 marks its chip as worked on. The chips must
        // be inserted before this, and the transcript is cleared afterwards so that the exchange
        // numbers in the tests start with the routine under test.
        link.SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, ModeOperationStart | 3);
        link.SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, ModeOperationEnd | 3);
        link.ClearTranscript();
        SystemSettings.SocketSetting = 0x05;
    }
    // An empty socket reads 1, poor contact 2 and a fresh chip 3. The chip already worked on and
    // the missing module both read 0, so the reading alone cannot tell those two apart.
    static constexpr States AllReadings = {1, 3, 2, 0, 0, 3, 3, 3};
    static States Only(std::uint8_t mask) {
        States s;
        // Modules outside the mask must hold SocketNotAsked and not an old value, which is why the
        // tests fill the array with 0xEE first.
        for (int m = 0; m < ModuleCount; ++m) s[m] = (mask & (1u << m)) ? AllReadings[m] : SocketNotAsked;
        return s;
    }
    States readings{};
};

TEST_F(SocketSense, ReadsEachModuleOfTheMasksUnderItsSetting) {
    struct Case {
        std::uint8_t first, second;
        std::uint8_t lastSetting;  // programmer variable 0x4866 afterwards
    };
    // The first mask is read under the plain setting 0x05, the second under 0x05 + 0x08 = 0x0D. An
    // empty mask sends no setting of its own, so the last value shows whether the second pass ran.
    // In the third case modules 2 and 3 are in both masks, and the result covers the union 0x3F.
    const Case cases[] = {{0xFF, 0x00, 0x05}, {0x00, 0x2A, 0x0D}, {0x0F, 0x3C, 0x0D}, {0x01, 0x80, 0x0D}};
    for (const auto& c : cases) {
        readings.fill(0xEE);
        EXPECT_EQ(ReadSocketStates(c.first, c.second, readings), 1);
        EXPECT_EQ(readings, Only(c.first | c.second)) << std::hex << +c.first << " " << +c.second;
        EXPECT_EQ(core.Item(VarSocketSetting), std::vector<std::uint8_t>{c.lastSetting});
    }
}

TEST_F(SocketSense, OneModuleIsTwoReportsAndOneTwoByteRead) {
    ASSERT_EQ(ReadSocketStates(0x02, 0, readings), 1);
    // Three exchanges download the setting, then the two reports, 0x01 and 0x10 + 0x01, take four
    // each before one block read fetches both bytes. That is 3 for the setting and 9 for a module,
    // the numbers behind the failing exchange in the next test.
    EXPECT_EQ(link.Transcript(), (Lines{WireCommand(CmdDownloadItem), "BW AA 55 66 48 01 00", "BW 05",  //
                                        WireCommand(CmdSelectSocketReport), "D AA", "D 55", "D 01",     //
                                        WireCommand(CmdSelectSocketReport), "D AA", "D 55", "D 11",     //
                                        "BR 02 02"}));
}

TEST_F(SocketSense, AFailedExchangeLeavesTheRestUnaskedAndTheErrorSet) {
    SilenceExchange(3 + 9 + 5);  // the second report of module 1
    EXPECT_EQ(ReadSocketStates(0xFF, 0xF0, readings), 0);
    // Module 0 was finished before the failure and keeps its reading. Module 1 had just one of its
    // two reports selected, so it counts as not asked.
    EXPECT_EQ(readings, Only(0x01));
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1) << "the caller must see the failed link step";
    EXPECT_EQ(Count("D 02"), 0) << "no module after the failing one is asked";
    EXPECT_EQ(Count(WireCommand(CmdDownloadItem)), 1) << "the second setting is not sent";
}

TEST_F(SocketSense, GroupReadPicksTheSelectorOfTheHalvesInTheMask) {
    struct Case {
        std::uint8_t mask;
        const char* selector;
    };
    // Selector 0x18 covers the low half, 0x1C the high half and 0x1F both. Mask 0x20 names a
    // single module, yet its whole half is selected; the results are then trimmed to the mask.
    // Mask 0x11 touches both halves and so needs 0x1F.
    const Case cases[] = {{0xF0, "D 1C"}, {0x20, "D 1C"}, {0x0F, "D 18"},
                          {0x04, "D 18"}, {0x11, "D 1F"}, {0xFF, "D 1F"}};
    for (const auto& c : cases) {
        link.ClearTranscript();
        readings.fill(0xEE);
        EXPECT_EQ(ReadGroupSocketStates(c.mask, readings), 1);
        ASSERT_EQ(link.Transcript().size(), 5u);
        EXPECT_EQ(link.Transcript()[3], c.selector) << std::hex << +c.mask;
        EXPECT_EQ(readings, Only(c.mask)) << std::hex << +c.mask;
    }
}

TEST_F(SocketSense, FailedGroupReadKeepsTheErrorForTheCaller) {
    // Four exchanges select the group and the fifth brings the data for all modules at once, so a
    // failure here leaves no reading at all.
    SilenceExchange(5);  // the block read
    readings.fill(0xEE);
    EXPECT_EQ(ReadGroupSocketStates(0xFF, readings), 0);
    EXPECT_EQ(readings, Only(0x00));
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_EQ(LinkTimeout.duration, 2000u);
}

TEST_F(SocketSense, ArmingSetsIndicatorsFromTheSocketStatesThenAsksEachSocket) {
    // Module 0 master passed, 1 other failed, 2 other idle, 3 master-skipped,
    // 4 not in use, 5 other passed, 6 not in use, 7 other skipped.
    const States states = {1, 6, 4, 3, 8, 5, 8, 7};
    std::copy(states.begin(), states.end(), SystemSettings.SocketState);
    ASSERT_EQ(ArmInsertionDetection(0x5B, 0x80), 1);
    // First mask 0x5B: modules 0, 1, 3, 4, 6. The other-module states count
    // whether or not they are in the first mask.
    EXPECT_EQ(ControlCommands(), (Lines{"D0 C7", "D1 C7", "D3 C7", "D4 C7", "D6 C7",  // on to the first mask
                                        "D2 C9",                                      // state 0 or 4
                                        "D0 C9", "D5 C9",                             // 1 or 5
                                        "D1 C8",                                      // 2 or 6
                                        "D3 C0", "D7 C0",                             // 3 or 7
                                        "D4 C0", "D6 C0"}));                          // 8
    const auto& t = link.Transcript();
    // The last 27 lines are five reports of four lines for the first mask, three lines for the
    // second setting and four for module 7. Arming sends one report for a module, without the
    // second one at 0x10 plus its number that a reading needs.
    const Lines tail(t.end() - 27, t.end());
    EXPECT_EQ(tail, (Lines{WireCommand(CmdSelectSocketReport),
                           "D AA",
                           "D 55",
                           "D 00",
                           WireCommand(CmdSelectSocketReport),
                           "D AA",
                           "D 55",
                           "D 01",
                           WireCommand(CmdSelectSocketReport),
                           "D AA",
                           "D 55",
                           "D 03",
                           WireCommand(CmdSelectSocketReport),
                           "D AA",
                           "D 55",
                           "D 04",
                           WireCommand(CmdSelectSocketReport),
                           "D AA",
                           "D 55",
                           "D 06",  //
                           WireCommand(CmdDownloadItem),
                           "BW AA 55 66 48 01 00",
                           "BW 0D",  //
                           WireCommand(CmdSelectSocketReport),
                           "D AA",
                           "D 55",
                           "D 07"}));
    EXPECT_EQ(Count("BR 02 00"), 0) << "arming reads nothing";
}

TEST_F(SocketSense, ArmingWithOnlyASecondMaskSendsNoIndicators) {
    // With an empty first mask neither its setting nor the indicators are sent. The first thing to
    // go out is the setting 0x0D for the second mask, followed by one report each for modules 0
    // and 1.
    ASSERT_EQ(ArmInsertionDetection(0, 0x03), 1);
    EXPECT_TRUE(ControlCommands().empty());
    EXPECT_EQ(core.Item(VarSocketSetting), std::vector<std::uint8_t>{0x0D});
    EXPECT_EQ(Count(WireCommand(CmdSelectSocketReport)), 2);
}

TEST_F(SocketSense, ArmingStopsAtTheFirstFailedStep) {
    // The download of the first setting takes three exchanges, so the fourth is the first
    // indicator command. A failure there must stop the sequence before a socket is armed.
    SilenceExchange(4);  // the first module control command
    EXPECT_EQ(ArmInsertionDetection(0xFF, 0xFF), 0);
    EXPECT_EQ(Count(WireCommand(CmdSelectSocketReport)), 0);
    EXPECT_EQ(Count(WireCommand(CmdDownloadItem)), 1);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

TEST_F(ModuleStateTest, PinMasksGoOutAsThreeBytesEachThenTheSetting) {
    SystemSettings.SocketPinMasks[0] = 0x00123456;
    SystemSettings.SocketPinMasks[1] = 0xFFABCDEF;
    SystemSettings.SocketPinMasks[2] = 0x00000001;
    SystemSettings.SocketPinMasks[3] = 0x00FFFFFF;
    SystemSettings.SocketSetting = 0x03;
    // Three bytes of each mask are sent, low byte first, and the top byte is dropped: 0xFFABCDEF
    // becomes EF CD AB. With the setting behind them the item is 4 * 3 + 1 = 13 bytes long, the 0D
    // in the header checked below.
    const std::vector<std::uint8_t> masks = {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    for (int flag : {0, 1}) {
        ASSERT_EQ(SendSocketPinMasks(flag), 1);
        auto expected = masks;
        // Flag 1 sends the setting as it is, flag 0 sends it with bit 0x08 added: 0x03 becomes
        // 0x0B.
        expected.push_back(flag ? 0x03 : 0x0B);
        EXPECT_EQ(core.Item(VarSocketPinMasks), expected) << "flag " << flag;
    }
    EXPECT_EQ(link.Transcript()[1], "BW AA 55 5A 48 0D 00");
}

TEST_F(ModuleStateTest, ProgrammerByteIsAFiveByteItem) {
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xF3), 1);
    // The header holds the item number 0x487C with the low byte first and a body length of 1. The
    // value follows as a block of its own, and the core then reports it as its inactive mask.
    EXPECT_EQ(link.Transcript(), (Lines{WireCommand(CmdDownloadItem), "BW AA 55 7C 48 01 00", "BW F3"}));
    EXPECT_EQ(core.InactiveMask(), 0xF3);
}

// --- LEDs ----------------------------------------------------------------------------

TEST_F(ModuleStateTest, LedsShowPassedAndFailedModulesInTenBytes) {
    const States states = {0, 1, 2, 3, 5, 6, 7, 8};
    std::copy(states.begin(), states.end(), SystemSettings.SocketState);
    UpdateModuleLeds();
    EXPECT_EQ(link.Transcript(), (Lines{WireCommand(CmdBeginLedUpdate), "D 00", "D 11", "D 0A", "D 03", "D 14", "D 0D",
                                        "D 06", "D 07", WireCommand(CmdEndLedUpdate)}));
    // The low three bits are the module number. States 1 and 5, passed, add 0x10, and states 2 and
    // 6, failed, add 0x08; the others add nothing. Module 4 in state 5 therefore gives 0x14, and
    // module 5 in state 6 gives 0x0D.
    const States leds = {0x00, 0x11, 0x0A, 0x03, 0x14, 0x0D, 0x06, 0x07};
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(core.Led(m), leds[m]) << m;
}

TEST_F(ModuleStateTest, LedsSendEveryByteEvenAfterAFailure) {
    // The silent exchange is the first LED byte. The update carries on regardless, so the command
    // that ends it is still sent.
    SilenceExchange(2);
    UpdateModuleLeds();
    EXPECT_EQ(link.Transcript().size(), 10u);
}

// --- production limits -------------------------------------------------------------------

TEST_F(ModuleStateTest, ProductionLimitWarnings) {
    struct Case {
        std::uint16_t alarm;
        std::uint32_t target, current, maxFailures, failures;
        Lines boxes;
    };
    const std::string maxFail = "Maximum fail setting reached or exceeded !";
    const std::string reached = "Target quantity reached or exceeded !";
    // Nothing is shown with the alarm off. Eight or fewer devices left bring the warning, so 92 of
    // 100 warns and 91 does not. The failure box comes before the target box. In the row with
    // target 0x7FFFFFFF and current 0xFFFFFFFE, which is -2 when signed, the distance is
    // 2147483649: that does not fit a signed 32-bit number, and a wrapped result must not pass for
    // a small one.
    const Case cases[] = {
        {0, 100, 100, 1, 5, {}},
        {1, 100, 95, 10, 0, {"Only 5 devices left to reach Target quantity !"}},
        {1, 100, 92, 10, 0, {"Only 8 devices left to reach Target quantity !"}},
        {1, 100, 91, 10, 0, {}},
        {1, 100, 100, 10, 0, {reached}},
        {1, 100, 150, 10, 0, {reached}},
        {1, 100, 50, 3, 3, {maxFail}},
        {1, 100, 100, 3, 4, {maxFail, reached}},
        {1, 100, 99, 3, 3, {maxFail, "Only 1 devices left to reach Target quantity !"}},
        // Signed counters: a negative target is already reached.
        {1, 0xFFFFFFFF, 0, 10, 0, {reached}},
        // Counters far apart in signed terms are not "a few left".
        {1, 0x7FFFFFFF, 0xFFFFFFFE, 10, 0, {}},
        {1, 0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 0, {}},
    };
    for (const auto& c : cases) {
        shell.boxes.clear();
        SystemSettings.ProductionStatistics = {c.target, c.current, c.maxFailures, c.failures, c.alarm};
        CheckProductionLimits();
        Lines texts;
        for (const auto& box : shell.boxes) {
            texts.push_back(box.text);
            EXPECT_EQ(box.caption, "Orbelin-Vantu");
            EXPECT_EQ(box.style, BoxOkWarning);
        }
        EXPECT_EQ(texts, c.boxes) << "target " << c.target << " current " << c.current;
    }
    // The limits are worked out from the stored statistics alone, so the check must not talk to
    // the programmer.
    EXPECT_TRUE(link.Transcript().empty());
}

}  // namespace
