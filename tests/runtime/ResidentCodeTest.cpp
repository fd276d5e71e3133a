// Downloads, resident calls, masks, channels, ramps, module control and the
// over-current check against the simulated programmer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/ProgrammerCommands.h"
#include "runtime/Interpreter.h"
#include "runtime/ResidentCode.h"
#include "sim/FaultPlan.h"
#include "sim/ImageSeal.h"
#include "tests/runtime/RuntimeFixture.h"
#include "tests/support/CountingClock.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace runtimetest {
namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// These tests call runtime functions directly or reach them through opcodes run by
// ExecuteRuntimeCode, then check what went over the link and what the simulated core made of it.
// SystemSettings, RuntimeTables and the fixture's parameters are the shared inputs, so they are
// set before the call. The transcript records traffic in order and keeps growing, so a test whose
// preparation also sends something clears it before the part it checks. Fault plans injected into
// the core silence a numbered exchange or make chosen modules report over-current.
class ResidentCodeTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        // Runs after the base set-up. The over-current tests compare against this starting state
        // to tell a changed status from an untouched one.
        for (auto& status : SystemSettings.ModuleStatus) status = ModuleActive;
    }

    // Both flags are set together. ProgrammingHalf is 1 for modules 0 to 3 and 0 for modules 4 to
    // 7.
    void Concurrent(bool lowHalf) {
        SystemSettings.MassProductionRunning = 1;
        SystemSettings.ConcurrentMode = 1;
        SystemSettings.ProgrammingHalf = lowHalf ? 1 : 0;
    }
};

// --- downloads and resident calls --------------------------------------------------------

TEST_F(ResidentCodeTest, DownloadItemSendsHeaderAndBody) {
    // The row is address, length, body, with both words low byte first: 0x1234, then 3, then 0A 0B
    // 0C. The trailing 0xEE lies beyond the length and must not be sent.
    EXPECT_EQ(DownloadItem(Bytes{0x34, 0x12, 0x03, 0x00, 0x0A, 0x0B, 0x0C, 0xEE}), 1);
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdDownloadItem), "BW AA 55 34 12 03 00", "BW 0A 0B 0C"}));
    EXPECT_EQ(core.Item(0x1234), (Bytes{0x0A, 0x0B, 0x0C}));
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

TEST_F(ResidentCodeTest, DownloadItemNeverSendsMoreThanTheRowHolds) {
    // The rows are an empty item, a header one byte short, a length of 3 with only two body bytes,
    // and a length of 0x8000 with no body. That last length would be negative as a signed 16-bit
    // number, so it also catches a size check done with the wrong sign.
    for (const Bytes& item :
         {Bytes{}, Bytes{0x34, 0x12, 0x03}, Bytes{0x34, 0x12, 0x03, 0x00, 0x0A, 0x0B}, Bytes{0x34, 0x12, 0x00, 0x80}}) {
        shell.lines.clear();
        EXPECT_EQ(DownloadItem(item), 0);
        EXPECT_EQ(LinesAt(MsgError).size(), 1u);
    }
    // The transcript was not cleared between rows, so this covers all four: the refusal comes
    // before even the command byte goes out.
    EXPECT_TRUE(Transcript().empty());
}

TEST_F(ResidentCodeTest, ProgrammerVariableIsAOneByteItem) {
    // The variable's address travels low byte first, so 7C 48 is 0x487C. The length word 01 00 and
    // the single value byte follow.
    EXPECT_EQ(DownloadProgrammerByte(VarInactiveModuleMask, 0x5A), 1);
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdDownloadItem), "BW AA 55 7C 48 01 00", "BW 5A"}));
    EXPECT_EQ(core.InactiveMask(), 0x5A);
}

TEST_F(ResidentCodeTest, ResidentRoutinesDownloadInIndexOrder) {
    // Routine 0 is interpreted and is skipped. Routine 2 is sent before routine 5 although its
    // address, 0x2002, is the higher one, so the order comes from the index and not from the
    // address.
    SetRoutine(0, RoutineInterpreted, Code({61}));
    SetRoutine(2, RoutineResident, Bytes{0x02, 0x20, 0x01, 0x00, 0x24});
    SetRoutine(5, RoutineResident, Bytes{0x01, 0x20, 0x02, 0x00, 0x42, 0xD0});
    RuntimeTables->FunctionKinds[6] = RoutineResident;  // no body: nothing to send
    EXPECT_EQ(DownloadResidentFunctions(), 1);
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdDownloadItem), "BW AA 55 02 20 01 00", "BW 24",
                                   WireCommand(CmdDownloadItem), "BW AA 55 01 20 02 00", "BW 42 D0"}));
}

TEST_F(ResidentCodeTest, ResidentDownloadStopsAtTheFirstFailure) {
    SetRoutine(1, RoutineResident, Bytes{0x02, 0x20, 0x01, 0x00, 0x24});
    SetRoutine(2, RoutineResident, Bytes{0x03, 0x20, 0x01, 0x00, 0x24});
    sim::FaultPlan plan;
    // Exchange 1 is the command byte and exchange 2 the header block. With the header unanswered,
    // neither the body of routine 1 nor anything of routine 2 may follow.
    plan.SilentExchanges = {2};
    core.Inject(plan);
    EXPECT_EQ(DownloadResidentFunctions(), 0);
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdDownloadItem), "BW AA 55 02 20 01 00 no reply"}));
}

TEST_F(ResidentCodeTest, NoResidentRoutineSendsNothing) {
    SetRoutine(0, RoutineInterpreted, Code({61}));
    // Having nothing to download counts as success, so a kernel with interpreted routines only
    // does not fail here.
    EXPECT_EQ(DownloadResidentFunctions(), 1);
    EXPECT_TRUE(Transcript().empty());
}

TEST_F(ResidentCodeTest, ResidentCallRunsTheRoutineOnTheProgrammer) {
    // A resident routine that sets module 3's control code.
    ASSERT_EQ(DownloadItem(Bytes{0x10, 0x20, 0x03, 0x00, CmdModuleControl, 0xD3, 0xC9}), 1);
    link.ClearTranscript();
    std::uint8_t argument = 0x07;
    // Only the address is taken from the item's header; the length is not sent. The argument works
    // both ways: 0x07 goes out after the address, and the programmer's status replaces it on
    // return.
    EXPECT_EQ(CallResidentFunction(Bytes{0x10, 0x20, 0x03, 0x00}, &argument), 1);
    EXPECT_EQ(Transcript().size(), 3u);
    EXPECT_EQ(Transcript()[0], WireCommand(CmdCallResident));
    EXPECT_EQ(Transcript()[1], "BW AA 55 10 20 07");
    EXPECT_EQ(argument, core.StatusLatch());
    EXPECT_EQ(core.ControlCode(3), 0xC9);
    EXPECT_EQ(LinkTimeout.duration, 3000u);
}

TEST_F(ResidentCodeTest, RunFunctionCallsAResidentRoutineWithArgumentZero) {
    SetRoutine(4, RoutineResident, Bytes{0x11, 0x20, 0x01, 0x00, CmdApplyModuleMask});
    // The call itself sends just an address and an argument, so the body has to be on the
    // programmer first.
    ASSERT_EQ(DownloadResidentFunctions(), 1);
    link.ClearTranscript();
    EXPECT_EQ(RunFunction(4), 1);
    EXPECT_EQ(Transcript()[1], "BW AA 55 11 20 00");
}

// --- configuration image and operation marks --------------------------------------------------

TEST_F(ResidentCodeTest, ConfigurationImageDownload) {
    Bytes image(ModuleConfigImageSize, 0x5C);
    image[0] = 0xC1;
    sim::SealImage(image);
    EXPECT_EQ(DownloadFpgaData(image, ModeConfigDownload), 1);
    // The mode byte goes out after AA 55 and ahead of the image. The block line gives the size and
    // the first eight bytes only, so the full content is compared through the core below.
    EXPECT_EQ(Transcript(),
              (Lines{WireCommand(CmdSetModuleMode), "D AA", "D 55", "D 10", "BW[8838] C1 5C 5C 5C 5C 5C 5C 5C ..."}));
    EXPECT_EQ(core.ConfigDownloads(), 1);
    EXPECT_EQ(core.ModuleConfigImage(), image);
}

TEST_F(ResidentCodeTest, ShortConfigurationImageIsRefused) {
    // One byte too few is enough for a refusal, and it happens before the command is sent.
    EXPECT_EQ(DownloadFpgaData(Bytes(ModuleConfigImageSize - 1, 0), ModeConfigDownload), 0);
    EXPECT_TRUE(Transcript().empty());
    EXPECT_EQ(LinesAt(MsgError).size(), 1u);
}

// One row gives the settings and the two bytes they must lead to: fpgaMode from DownloadFpgaData
// and markMode from SendOperationMark.
struct ModeCase {
    bool concurrent;
    bool lowHalf;
    int mode;
    int flag;  // other half (SendOperationMark)
    std::uint8_t fpgaMode;
    std::uint8_t markMode;
};

TEST_F(ResidentCodeTest, ModeBytesFollowTheModuleGroup) {
    // In both bytes the low digit is F without concurrent mode, 8 for the low half and C for the
    // high half. Mode 1 swaps the half for the image download, while for the mark only the flag
    // does. The mark's high digit is 2 for mode 0 and 3 for mode 1. So low half, mode 1, flag 1
    // gives 0x0C and 0x3C. Mode 0x41 passes through unchanged.
    const ModeCase rows[] = {
        {false, false, 0, 0, 0x0F, 0x2F}, {false, false, 1, 1, 0x0F, 0x3F},    {true, true, 0, 0, 0x08, 0x28},
        {true, true, 1, 1, 0x0C, 0x3C},   {true, false, 0, 0, 0x0C, 0x2C},     {true, false, 1, 0, 0x08, 0x3C},
        {true, false, 0, 1, 0x0C, 0x28},  {false, false, 0x41, 0, 0x41, 0x41},
    };
    const Bytes image(ModuleConfigImageSize, 0);
    for (const ModeCase& r : rows) {
        SystemSettings.MassProductionRunning = SystemSettings.ConcurrentMode = r.concurrent;
        SystemSettings.ProgrammingHalf = r.lowHalf;
        link.ClearTranscript();
        // The result is not checked, since the row is only about the mode byte, which is the
        // fourth transcript line after the command, AA and 55.
        DownloadFpgaData(image, r.mode);
        // Guards the index below: a download that stopped early would otherwise read past the end
        // of the transcript.
        ASSERT_GE(Transcript().size(), 4u);
        char expected[8];
        std::snprintf(expected, sizeof expected, "D %02X", r.fpgaMode);
        EXPECT_EQ(Transcript()[3], expected) << r.concurrent << r.lowHalf << r.mode;

        EXPECT_EQ(SendOperationMark(r.mode, r.flag), 1);
        EXPECT_EQ(core.GroupModeByte(), r.markMode) << r.concurrent << r.lowHalf << r.mode << r.flag;
    }
}

TEST_F(ResidentCodeTest, OpcodesForImageAndMark) {
    SetRoutine(3, RoutineResident, sim::SealedImage(Bytes(ModuleConfigImageSize, 0x11)));
    // Opcode 149 takes a routine index and a mode and sends that routine's body as the image.
    // Opcode 150 with mode 1 gives 0x3F, the mark for all modules outside concurrent mode.
    EXPECT_EQ(ExecuteRuntimeCode(Code({149, 3, ModeConfigDownload, 150, 1})), 1);
    EXPECT_EQ(core.ConfigDownloads(), 1);
    EXPECT_EQ(core.GroupModeByte(), 0x3F);
}

// --- masks and logging --------------------------------------------------------------------------

TEST_F(ResidentCodeTest, SavedMaskIsRestoredAndItsComplementSent) {
    SystemSettings.ActiveModuleMask = 0x3C;
    SystemSettings.InactiveModuleMask = 0xC3;
    EXPECT_EQ(ExecuteRuntimeCode(Code({118, 0})), 1);
    EXPECT_EQ(SystemSettings.SavedActiveMask, 0x3C);
    // Both masks are overwritten so that the restore has something to undo. Without this, a
    // restore that did nothing would pass.
    SystemSettings.ActiveModuleMask = 0x01;
    SystemSettings.InactiveModuleMask = 0xFE;
    EXPECT_EQ(SaveRestoreActiveMask(1), 1);
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0x3C);
    EXPECT_EQ(SystemSettings.InactiveModuleMask, 0xC3);
    EXPECT_EQ(core.InactiveMask(), 0xC3);
    EXPECT_EQ(SaveRestoreActiveMask(7), 1);  // no mask changes, the variable is still written
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0x3C);
}

TEST_F(ResidentCodeTest, ActiveMaskFromAVariable) {
    struct Row {
        int type;
        std::uint8_t before;
        std::uint8_t b;
        std::uint8_t after;
    };
    // Type 0 copies the variable, type 1 takes its complement (0x12 gives 0xED) and type 2 keeps
    // the common bits (0x0F and 0x3C give 0x0C). Type 3 leaves the mask alone; joining the bits
    // would have given 0x3F.
    const Row rows[] = {{0, 0xFF, 0x12, 0x12}, {1, 0xFF, 0x12, 0xED}, {2, 0x0F, 0x3C, 0x0C}, {3, 0x0F, 0x3C, 0x0F}};
    for (const Row& r : rows) {
        SystemSettings.ActiveModuleMask = r.before;
        SystemSettings.InactiveModuleMask = static_cast<std::uint8_t>(~r.before);
        Var(4).SetValue(r.b);
        EXPECT_EQ(ExecuteRuntimeCode(Code({119, static_cast<std::uint16_t>(r.type), 4})), 1);
        EXPECT_EQ(SystemSettings.ActiveModuleMask, r.after) << r.type;
        EXPECT_EQ(SystemSettings.InactiveModuleMask, static_cast<std::uint8_t>(~r.after));
        EXPECT_EQ(core.InactiveMask(), static_cast<std::uint8_t>(~r.after));
    }
    // The fixture's kernel has 8 variables, so index 99 is refused.
    EXPECT_EQ(SetActiveMaskFromVar(0, 99), 0);
}

TEST_F(ResidentCodeTest, VariableBytesAreLoggedHighestFirst) {
    RuntimeData.BVarNames.reset(new TBVarName);
    RuntimeData.BVarNames->names = {"DATA", "ID"};
    Var(1).Bytes = {0x01, 0x02, 0x03, 0x04, 0xAB};
    // Set after the assignment above, which fills the rest of the variable with zeros and would
    // wipe it.
    Var(1).Bytes[31] = 0xEF;
    Var(2).SetValue(1);
    // Opcode 160 takes variable, count and offset as plain numbers: bytes 3 down to 0. Opcode 161
    // reads its offset from a variable instead; variable 2 holds 1, so two bytes from offset 1
    // print as 03 02.
    EXPECT_EQ(ExecuteRuntimeCode(Code({160, 1, 4, 0, 161, 1, 2, 2})), 1);
    EXPECT_EQ(LinesAt(MsgInfo), (Lines{"ID : 04 03 02 01 ", "ID : 03 02 "}));
    shell.lines.clear();
    // Bytes 30 to 33 are asked for, but the variable ends at 31, so two are printed.
    LogVariableBytes(1, 4, 30);  // only bytes inside the variable
    LogVariableBytes(7, 1, 0);   // no name
    EXPECT_EQ(LinesAt(MsgInfo), (Lines{"ID : ef 00 ", " : 00 "}));
}

// --- channels and ramps ------------------------------------------------------------------------

TEST_F(ResidentCodeTest, ChannelValuesPerModule) {
    struct Row {
        std::int32_t value;
        Lines transcript;
        std::uint32_t stored;
    };
    // Values up to 256 use the one-byte command, with 256 held at FF. Above that, the scaled
    // command carries the value divided by 100 as a 16-bit word, low byte first, and the remainder
    // is lost: 257 sends 2 and is stored as 200, and 6553599 sends 65535 and is stored as 6553500.
    const Row rows[] = {
        {0,
         {WireCommand(CmdSetModuleChannel), "D D0", "D 02", "D 00", WireCommand(CmdSetModuleChannel), "D D2", "D 02",
          "D 00"},
         0},
        {256,
         {WireCommand(CmdSetModuleChannel), "D D0", "D 02", "D FF", WireCommand(CmdSetModuleChannel), "D D2", "D 02",
          "D FF"},
         0xFF},
        {257,
         {WireCommand(CmdSetModuleChannelScaled), "D D0", "D 02", "D 02", "D 00",
          WireCommand(CmdSetModuleChannelScaled), "D D2", "D 02", "D 02", "D 00"},
         200},
        {6553599,
         {WireCommand(CmdSetModuleChannelScaled), "D D0", "D 02", "D FF", "D FF",
          WireCommand(CmdSetModuleChannelScaled), "D D2", "D 02", "D FF", "D FF"},
         6553500},
    };
    // Bits 0 and 2 select the modules addressed as D0 and D2, so each row expects its command
    // twice.
    SystemSettings.ActiveModuleMask = 0x05;
    for (const Row& r : rows) {
        link.ClearTranscript();
        EXPECT_EQ(SetModuleChannel(0x0A, 2, Count(1, r.value)), 1) << r.value;
        EXPECT_EQ(Transcript(), r.transcript) << r.value;
        EXPECT_EQ(core.ModuleChannel(2, 2), r.stored);
        EXPECT_EQ(LinkTimeout.duration, 10000u);
    }
}

TEST_F(ResidentCodeTest, ChannelValueOutOfRangeSendsNothing) {
    // 6553600 is the first value too large: divided by 100 it is 65536, which no longer fits in 16
    // bits. Negative values are refused as well.
    for (std::int32_t value : {-1, -300, 6553600, 0x7FFFFFFF}) {
        shell.lines.clear();
        EXPECT_EQ(SetModuleChannel(0x0A, 2, Count(1, value)), 0) << value;
        EXPECT_EQ(LinesAt(MsgError).size(), 1u);
    }
    EXPECT_TRUE(Transcript().empty());
}

TEST_F(ResidentCodeTest, ChannelOpcodeAddsOffsetToTheBaseChannel) {
    SystemSettings.ActiveModuleMask = 0x00;
    EXPECT_EQ(ExecuteRuntimeCode(Code({45, 0x0A, 3, 1, 2})), 1);  // empty list: nothing sent, success
    EXPECT_TRUE(Transcript().empty());
    SystemSettings.ActiveModuleMask = 0x80;
    Count(1, 40);
    // Base channel 3 plus offset 2 gives channel 5. The value comes from parameter 1, so 40 goes
    // out as 28, and mask 0x80 addresses module 7 as D7.
    EXPECT_EQ(ExecuteRuntimeCode(Code({45, 0x0A, 3, 1, 2})), 1);
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdSetModuleChannel), "D D7", "D 05", "D 28"}));
}

// The record holds channel, start level, end level, a byte that is 1 in these rows, and a 16-bit
// step time, low byte first. For opcode 170, p1 to p3 are start, end and total time; for 171 and
// 172 they are one level and the time, and p3 is unused.
struct RampCase {
    const char* name;
    std::vector<std::uint16_t> code;
    std::int16_t channel;
    std::int32_t p1, p2, p3;
    std::array<std::uint8_t, 6> record;
};

class Ramps : public ResidentCodeTest, public ::testing::WithParamInterface<RampCase> {};

TEST_P(Ramps, RecordFollowsTheParameters) {
    const RampCase& c = GetParam();
    // The ramp opcodes name no channel; it comes from the parameter that gives the first level.
    params[1].channel = c.channel;
    Count(1, c.p1);
    Count(2, c.p2);
    Count(3, c.p3);
    RoutineBody body;
    // Builds the same layout as Code(), a count word and then the words, from a list known only at
    // run time. The high bytes can be zero because the words in the table are below 256.
    body.push_back(static_cast<std::uint8_t>(c.code.size()));
    body.push_back(0);
    for (std::uint16_t w : c.code) {
        body.push_back(static_cast<std::uint8_t>(w));
        body.push_back(0);
    }
    EXPECT_EQ(ExecuteRuntimeCode(body), 1);
    ASSERT_TRUE(core.LastRamp());
    EXPECT_EQ(*core.LastRamp(), c.record);
    EXPECT_EQ(Transcript().front(), WireCommand(CmdRampChannel));
}

// The step times fit twice the total time divided by the distance, cut to a whole number: 200 / 64
// gives 3, and 400 / 100 gives 4. Equal ends, zero time and negative time all give 1, and the top
// is 65535. Opcode 171 starts channel 2 at 64 and rises to the given level, while 172 takes
// channel 0 from the given level down to 51.
INSTANTIATE_TEST_SUITE_P(
    Runtime, Ramps,
    ::testing::Values(RampCase{"Up", {170, 1, 2, 3}, 1, 0x40, 0x80, 100, {1, 0x40, 0x80, 1, 3, 0}},
                      RampCase{"Down", {170, 1, 2, 3}, 1, 0x80, 0x40, 100, {1, 0x80, 0x40, 1, 3, 0}},
                      RampCase{"EqualEnds", {170, 1, 2, 3}, 0, 0x40, 0x40, 100, {0, 0x40, 0x40, 1, 1, 0}},
                      RampCase{"NoTime", {170, 1, 2, 3}, 0, 0x40, 0x80, 0, {0, 0x40, 0x80, 1, 1, 0}},
                      RampCase{"NegativeTime", {170, 1, 2, 3}, 0, 0x40, 0x80, -50, {0, 0x40, 0x80, 1, 1, 0}},
                      RampCase{"StepHeldAt65535", {170, 1, 2, 3}, 0, 0x00, 0x01, 0x7FFFFFFF, {0, 0, 1, 1, 0xFF, 0xFF}},
                      RampCase{"RestUpOtherChannel", {171, 1, 2}, 2, 0xA4, 60, 0, {2, 64, 0xA4, 1, 1, 0}},
                      RampCase{"RestDownChannelZero", {172, 1, 2}, 0, 0x97, 200, 0, {0, 0x97, 51, 1, 4, 0}}),
    [](const ::testing::TestParamInfo<RampCase>& info) { return std::string(info.param.name); });

// --- module control --------------------------------------------------------------------------------

TEST_F(ResidentCodeTest, ModuleControlPerAddress) {
    // A last argument of 10 addresses the modules one by one. With 9, a mask that covers a group
    // uses one group address: DF for all eight, or 38 for modules 0 to 3 in the switch command.
    // ModuleControlCode groups too, so 0x3F becomes D8, D4 and D5, and an empty mask succeeds
    // without sending.
    EXPECT_EQ(ModuleControlC7(0x05, true, 10), 1);
    EXPECT_EQ(ModuleControlC7(0x01, false, 10), 1);
    EXPECT_EQ(ModuleControlDF(0xFF, true, 9), 1);
    EXPECT_EQ(ModuleControlDF(0x80, false, 10), 1);
    EXPECT_EQ(ModuleSwitch(0x82, true, 10), 1);
    EXPECT_EQ(ModuleSwitch(0x0F, false, 9), 1);
    EXPECT_EQ(ModuleControlCode(0x3F, 0xC8), 1);
    EXPECT_EQ(ModuleControlCode(0x00, 0xC8), 1);
    EXPECT_EQ(Transcript(),
              (Lines{WireCommand(CmdModuleControl), "D D0", "D C7", WireCommand(CmdModuleControl), "D D2", "D C7",
                     WireCommand(CmdModuleControl), "D D0", "D CF", WireCommand(CmdModuleControl), "D DF", "D DF",
                     WireCommand(CmdModuleControl), "D D7", "D D7", WireCommand(CmdModuleSwitch),  "D 31", "D 80",
                     WireCommand(CmdModuleSwitch),  "D 37", "D 80", WireCommand(CmdModuleSwitch),  "D 38", "D 00",
                     WireCommand(CmdModuleControl), "D D8", "D C8", WireCommand(CmdModuleControl), "D D4", "D C8",
                     WireCommand(CmdModuleControl), "D D5", "D C8"}));
    // Module 7 was switched on by mask 0x82, and the later switch-off of modules 0 to 3 must leave
    // it on.
    EXPECT_TRUE(core.ModuleSwitchedOn(7));
    EXPECT_FALSE(core.ModuleSwitchedOn(0));
}

TEST_F(ResidentCodeTest, ModuleControlStopsAtTheFirstFailure) {
    sim::FaultPlan plan;
    plan.SilentExchanges = {2};
    core.Inject(plan);
    EXPECT_EQ(ModuleControlC7(0x0F, true, 10), 0);
    // The module address gets no reply. The code byte of that same command still goes out, but
    // modules 1 to 3 are not attempted.
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdModuleControl), "D D0 no reply", "D C7"}));
}

// --- over-current -----------------------------------------------------------------------------------

TEST_F(ResidentCodeTest, HealthyModulesChangeNothing) {
    for (int m = 0; m < 8; ++m) core.InsertChip(m, sim::Chip());
    ASSERT_EQ(ModuleSwitch(0xFF, true, 9), 1);
    link.ClearTranscript();
    EXPECT_EQ(CheckOverCurrent(MsgError), 1);
    // Four lines for each of the eight modules. Nothing follows them, so healthy modules are not
    // parked.
    EXPECT_EQ(Transcript().size(), 32u);
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0xFF);
    for (int m = 0; m < 8; ++m) EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive);
    EXPECT_TRUE(LinesAt(MsgError).empty());
}

TEST_F(ResidentCodeTest, OverCurrentModuleIsMarkedDroppedAndParked) {
    for (int m = 0; m < 8; ++m) core.InsertChip(m, sim::Chip());
    sim::FaultPlan plan;
    plan.OverCurrentModules = 0x08;
    core.Inject(plan);
    ASSERT_EQ(ModuleSwitch(0xFF, true, 9), 1);
    SystemSettings.ActiveModuleMask = 0x0F;
    SystemSettings.InactiveModuleMask = 0xF0;
    link.ClearTranscript();

    // Finding an over-current module is a result, not a failure, so the check still returns 1. Bit
    // 3 leaves the active mask (0x0F becomes 0x07) and joins the inactive one (0xF0 becomes 0xF8).
    EXPECT_EQ(CheckOverCurrent(MsgError), 1);
    EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleOverCurrent);
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0x07);
    EXPECT_EQ(SystemSettings.InactiveModuleMask, 0xF8);
    EXPECT_EQ(LinesAt(MsgError), (Lines{"OverCurrent Detected on Module 3"}));
    // Parked: 0xCF to the inactive modules, 0xC7 to the active ones, the mask, then CmdApplyModuleMask.
    const Lines tail(Transcript().begin() + 32, Transcript().end());
    // Inactive mask 0xF8 is sent as DC, the group address of modules 4 to 7, and then D3 for the
    // module just dropped.
    EXPECT_EQ(tail, (Lines{WireCommand(CmdModuleControl), "D DC", "D CF", WireCommand(CmdModuleControl), "D D3", "D CF",
                           WireCommand(CmdModuleControl), "D D0", "D C7", WireCommand(CmdModuleControl), "D D1", "D C7",
                           WireCommand(CmdModuleControl), "D D2", "D C7", WireCommand(CmdDownloadItem),
                           "BW AA 55 7C 48 01 00", "BW F8", WireCommand(CmdApplyModuleMask)}));
    EXPECT_EQ(core.InactiveMask(), 0xF8);
    EXPECT_EQ(core.ControlCode(3), ControlC7Off);
}

TEST_F(ResidentCodeTest, StatusReadFailingPartWayMarksNoModule) {
    for (int m = 0; m < 8; ++m) core.InsertChip(m, sim::Chip());
    sim::FaultPlan plan;
    plan.OverCurrentModules = 0x01;
    core.Inject(plan);
    ASSERT_EQ(ModuleSwitch(0xFF, true, 9), 1);
    plan.SilentExchanges = {12};  // the read of module 2's state byte
    core.Inject(plan);
    // Module 0's over-current state has already been read when module 2 fails. Nothing may be
    // marked from an incomplete round, so statuses and masks change only after all modules have
    // answered.
    EXPECT_EQ(CheckOverCurrent(MsgError), 0);
    EXPECT_EQ(SystemSettings.ActiveModuleMask, 0xFF);
    for (int m = 0; m < 8; ++m) EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive);
    EXPECT_TRUE(LinesAt(MsgError).empty());
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

TEST_F(ResidentCodeTest, ParkingCutsToTheWorkingHalf) {
    Concurrent(false);  // modules 4 to 7 are being programmed
    SystemSettings.ActiveModuleMask = 0x70;
    SystemSettings.InactiveModuleMask = 0x8F;
    EXPECT_EQ(ParkModules(), 1);
    // Mask 0x8F also names modules 0 to 3, but they belong to the other half and get no control
    // code; only module 7 does. The downloaded mask variable is still the whole 0x8F.
    EXPECT_EQ(Transcript(),
              (Lines{WireCommand(CmdModuleControl), "D D7", "D CF", WireCommand(CmdModuleControl), "D D4", "D C7",
                     WireCommand(CmdModuleControl), "D D5", "D C7", WireCommand(CmdModuleControl), "D D6", "D C7",
                     WireCommand(CmdDownloadItem), "BW AA 55 7C 48 01 00", "BW 8F", WireCommand(CmdApplyModuleMask)}));
}

// The modules' settle wait after the parking sleeps to the first tick past
// its millisecond instead of spinning on the tick count.
TEST_F(ResidentCodeTest, ParkingSettlesAsleep) {
    // Starts in the middle of a millisecond, so a wait that simply added a full period would miss
    // the tick boundary checked below.
    clock.SetMicroseconds(5400);
    testsupport::CountingClock counting(clock);
    EXPECT_EQ(ParkModules(), 1);
    // Read only after the call, because the parking starts this timer itself.
    const std::uint32_t settleStart = WaitTimer.start;
    // With a start tick of 5, the wait must end between 7000 and 7300 microseconds: more than one
    // whole tick has to pass, and the sleep may overshoot only slightly.
    EXPECT_GE(clock.Now(), (settleStart + 2) * 1000ull);
    EXPECT_LE(clock.Now(), (settleStart + 2) * 1000ull + 300);
    EXPECT_EQ(counting.sleeps, 1);
    EXPECT_TRUE(WaitTimerExpired());
}

TEST_F(ResidentCodeTest, NoLinkFailsEveryStep) {
    // A null link must give a plain failure both from a direct call and from running code, with
    // the link error flag set.
    ProgrammerLink = nullptr;
    EXPECT_EQ(DownloadProgrammerByte(VarInactiveModuleMask, 0), 0);
    EXPECT_EQ(ExecuteRuntimeCode(Code({124, 0x24})), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

}  // namespace
}  // namespace runtimetest
