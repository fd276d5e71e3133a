// The parallel-port link through the real plug-ins, the port driver kit and
// the simulated printer port, as the program drives a real unit.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/LinkBreak.h"
#include "link/ProgrammerCommands.h"
#include "platform/PcPorts.h"
#include "tests/lpt/LptFixture.h"
#include "tests/support/CaseNames.h"

namespace lpttest {
namespace {

class LinkTest : public LptFixture {
protected:
    // Program stream at unit address 0, one byte per unit.
    void StartStream(std::uint8_t mode) {
        ASSERT_EQ(link->SendCommand1(sim::DialectSetUnitBytes, 1), 1);
        ASSERT_EQ(link->SendCommand3(sim::DialectSetAddress, 0, 0, 0), 1);
        ASSERT_EQ(link->SendData(0), 1);
        ASSERT_EQ(link->SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, mode), 1);
    }
};

TEST_F(LinkTest, OpenLinkFindsKitPortAndPlugIns) {
    link->OpenLink();
    EXPECT_TRUE(link->PlugInsUsable());
    EXPECT_TRUE(link->Registered());
    EXPECT_EQ(link->BasePort(), 0x378);
    EXPECT_EQ(link->QueryPlugInVersion(), 163);
    EXPECT_EQ(DriverInfoLines[0], "KSKPE1 Driver V1.63");
    EXPECT_EQ(DriverInfoLines[1], "KSKPB1 Driver V1.63");
}

TEST_F(LinkTest, ConnectFindsEppModeAndTheProgrammer) {
    Connect();
    EXPECT_EQ(link->PortMode(), PortModeEpp);
    EXPECT_EQ(link->ModelCode(), ModelKestrioZ9Q);
    EXPECT_EQ(port.Ecr(), 0x94);
    EXPECT_GE(port.Resets(), 1);
}

TEST_F(LinkTest, EchoAndIdentifyGoThroughThePlugIn) {
    Connect();
    EXPECT_EQ(link->EchoTest(), 1);
    EXPECT_EQ(link->Identify(), 1);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
    EXPECT_EQ(link->ShowIdentification(), 1);
    EXPECT_TRUE(shell.HasLine(MsgInfo, "Orbelin-Vantu V3.10 SIM"));
    EXPECT_TRUE(lpt::CheckProgrammer(*link));
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

TEST_F(LinkTest, BlockWriteThenBlockReadReturnsTheData) {
    Connect();
    StartStream(0x43);
    const std::vector<std::uint8_t> data{0x12, 0x34, 0x56, 0x78, 0x00, 0xA5, 0x5A};
    ASSERT_EQ(link->BlockWrite(data.data(), static_cast<std::int16_t>(data.size())), 1);
    ASSERT_EQ(link->SendCommand(CmdEndTransfer), 1);
    for (int m = 0; m < sim::SimModuleCount; ++m)
        for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(core.ChipAt(m)->Read(std::uint32_t(i)), data[i]);

    ASSERT_EQ(link->SendCommand3(sim::DialectSetAddress, 0, 0, 0), 1);
    ASSERT_EQ(link->SendData(0), 1);
    ASSERT_EQ(link->SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, 0x41), 1);
    std::vector<std::uint8_t> back(data.size() + 2, 0xEE);
    ASSERT_EQ(link->BlockRead(back.data(), static_cast<std::int16_t>(data.size())), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 7), data);
    EXPECT_EQ(back[7], 0xEE);  // nothing past the length
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

TEST_F(LinkTest, BlockVerifyReportsTheFirstFailingGroup) {
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({5, 2});  // module 5 fails the third group
    core.Inject(plan);
    Connect();
    StartStream(0x43);
    std::vector<std::uint8_t> groups(10);
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i] = static_cast<std::uint8_t>(0x40 + i);
    std::uint16_t count = 5;
    std::int32_t mismatch = 7;
    std::uint8_t readback = 0;
    ASSERT_EQ(link->BlockVerify(groups.data(), 2, &count, &mismatch, &readback, 0x00), 1);
    EXPECT_EQ(mismatch, 1);
    EXPECT_EQ(readback, 0xDF);
    EXPECT_EQ(count, 2);  // the groups after the failing one

    // With module 5 counted as inactive the same status passes.
    StartStream(0x43);
    count = 5;
    ASSERT_EQ(link->BlockVerify(groups.data(), 2, &count, &mismatch, &readback, 0x20), 1);
    EXPECT_EQ(mismatch, 0);
}

// --- a read whose last byte the unit never sends ----------------------------

// What a step that ends in a read hands back: its result and the bytes it
// filled in (outputs start at 0xEE, so bytes it did not touch show).
struct ReadOutcome {
    int result = 0;
    std::vector<std::uint8_t> bytes;
};

constexpr std::uint8_t Untouched = 0xEE;

// The unit at address 0 of its read, blank-check or program stream.
void StartStreamAtZero(CDrvLPT& link, std::uint8_t mode) {
    ASSERT_EQ(link.SendCommand1(sim::DialectSetUnitBytes, 1), 1);
    ASSERT_EQ(link.SendCommand3(sim::DialectSetAddress, 0, 0, 0), 1);
    ASSERT_EQ(link.SendData(0), 1);
    ASSERT_EQ(link.SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, mode), 1);
}

// 21 bytes that differ from the floating data lines' 0xFF, the last 0x4D.
std::vector<std::uint8_t> ReadPattern() {
    std::vector<std::uint8_t> data(21);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x39 + i);
    return data;
}

sim::FaultPlan FirstGroupFailsOn(int module) {
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({module, 0});
    return plan;
}

struct SilencedReadCase {
    const char* name;
    sim::FaultPlan faults;  // the unit's faults beside the silence
    // What comes before the step, answered by the unit.
    void (*prepare)(CDrvLPT&, sim::ProgrammerCore&);
    ReadOutcome (*step)(CDrvLPT&);
    std::vector<std::uint8_t> clean;  // what the step reads from a unit that answers
};

void PrintTo(const SilencedReadCase& c, std::ostream* os) {
    *os << c.name;
}

const SilencedReadCase SilencedReadCases[] = {
    {"block read of 21 bytes",
     {},
     [](CDrvLPT& link, sim::ProgrammerCore& core) {
         for (int m = 0; m < sim::SimModuleCount; ++m) core.ChipAt(m)->Preload(0, ReadPattern());
         StartStreamAtZero(link, 0x41);
     },
     [](CDrvLPT& link) {
         ReadOutcome out{0, std::vector<std::uint8_t>(21, Untouched)};
         out.result = link.BlockRead(out.bytes.data(), 21);
         return out;
     },
     ReadPattern()},
    // The status of a blank check: bit m set when module m passed.
    {"blank check status",
     {},
     [](CDrvLPT& link, sim::ProgrammerCore& core) {
         core.ChipAt(3)->Preload(2, {0x00});
         StartStreamAtZero(link, 0x42);
         const std::uint8_t units[2] = {4, 0};
         ASSERT_EQ(link.BlockWrite(units, 2), 1);
     },
     [](CDrvLPT& link) {
         ReadOutcome out{0, {Untouched}};
         out.result = link.ReadByte(out.bytes.data());
         return out;
     },
     {0xF7}},
    {"command read (echo)",
     {},
     [](CDrvLPT&, sim::ProgrammerCore&) {},
     [](CDrvLPT& link) {
         ReadOutcome out{0, {Untouched}};
         out.result = link.CommandRead2(CmdEcho, 0x3C, 0, out.bytes.data());
         return out;
     },
     {0x3C}},
    // The read-back of a block verify's group: module 5 fails the first one.
    {"block verify group status",
     FirstGroupFailsOn(5),
     [](CDrvLPT& link, sim::ProgrammerCore&) { StartStreamAtZero(link, 0x43); },
     [](CDrvLPT& link) {
         const std::uint8_t group[2] = {0x40, 0x41};
         std::uint16_t count = 1;
         std::int32_t mismatch = Untouched;
         std::uint8_t readback = Untouched;
         ReadOutcome out;
         out.result = link.BlockVerify(group, 2, &count, &mismatch, &readback, 0x00);
         out.bytes = {readback, static_cast<std::uint8_t>(mismatch)};
         return out;
     },
     {0xDF, 1}},
};

// Each row: a step that ends in a read, run on a unit that answers, then
// with the unit silent from that read on (in EPP mode the port times the
// cycle out and the data lines float high), then again after the operator's
// pause. The silenced step fails as a link error at once, without sending
// the read again, hands back nothing and leaves the port's time-out clear;
// the next run reads as the first did.
class SilencedReadTest : public LinkTest, public ::testing::WithParamInterface<SilencedReadCase> {
protected:
    struct Run {
        ReadOutcome outcome;
        std::uint64_t exchanges = 0;  // the unit's exchanges of the step
        std::uint64_t cycles = 0;     // the host's port cycles of the step
    };
    Run RunStep(std::optional<std::uint64_t> silentAt) {
        const SilencedReadCase& row = GetParam();
        core.Inject(row.faults);
        StartStep(2000);
        row.prepare(*link, core);
        sim::FaultPlan plan = row.faults;
        if (silentAt) plan.SilentExchanges = {*silentAt};
        core.Inject(plan);
        const std::uint64_t cycles = port.Cycles();
        StartStep(2000);
        Run run;
        run.outcome = row.step(*link);
        run.exchanges = core.ExchangeCount();
        run.cycles = port.Cycles() - cycles;
        return run;
    }
    bool PortTimedOut() {
        std::uint8_t status = 0;
        port.Read(static_cast<std::uint16_t>(port.Base() + platform::pcport::StatusRegister), status);
        return (status & platform::pcport::StatusEppTimeout) != 0;
    }
};

TEST_P(SilencedReadTest, FailsAsALinkErrorAndHandsBackNothing) {
    const SilencedReadCase& row = GetParam();
    Connect();
    ASSERT_EQ(link->PortMode(), PortModeEpp);

    const Run clean = RunStep(std::nullopt);
    ASSERT_EQ(clean.outcome.result, 1);
    EXPECT_EQ(clean.outcome.bytes, row.clean);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);

    clock.AdvanceMs(sim::LptSilenceQuietMs);
    const Run silenced = RunStep(clean.exchanges);
    EXPECT_EQ(silenced.outcome.result, 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_EQ(silenced.outcome.bytes, std::vector<std::uint8_t>(row.clean.size(), Untouched));
    EXPECT_EQ(silenced.cycles, clean.cycles) << "the read was sent again";
    EXPECT_FALSE(PortTimedOut());

    clock.AdvanceMs(sim::LptSilenceQuietMs);
    const Run after = RunStep(std::nullopt);
    EXPECT_EQ(after.outcome.result, 1);
    EXPECT_EQ(after.outcome.bytes, row.clean);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
}

INSTANTIATE_TEST_SUITE_P(ReadSteps, SilencedReadTest, ::testing::ValuesIn(SilencedReadCases),
                         testsupport::PrintedName{});

// The port search's own read cycle, which drives the port without a plug-in.
TEST_F(LinkTest, DirectEppReadTheUnitDoesNotAnswerFails) {
    Connect();
    auto echo = [&](std::uint8_t pattern) {
        return link->EppWriteAddress(CmdEcho) == 1 && link->EppWriteData(pattern) == 1 && link->EppWriteData(0) == 1 &&
               link->EppReadData(0) == 1;
    };
    ASSERT_TRUE(echo(0x3C));
    EXPECT_EQ(link->LastPortRead(), 0x3C);

    sim::FaultPlan plan;
    plan.SilentExchanges = {4};  // the read
    core.Inject(plan);
    EXPECT_FALSE(echo(0xFF)) << "the floating data lines passed for the echo";
    EXPECT_EQ(link->LastPortRead(), 0x3C);
    std::uint8_t status = 0;
    port.Read(static_cast<std::uint16_t>(port.Base() + platform::pcport::StatusRegister), status);
    EXPECT_EQ(status & platform::pcport::StatusEppTimeout, 0);
}

// Each row: the unit turns busy after this host cycle of the exchange, for
// longer than two ready waits. The step still succeeds, every byte reaches the
// unit once and in its place (the guard bytes would not pass otherwise).
class BusyStepTest : public LinkTest, public ::testing::WithParamInterface<std::uint64_t> {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        Connect();
        link->SetPlugInTimeout(2);  // a wait runs out after 16 status reads
        sim::PrinterPortFaults faults;
        faults.Busy.push_back({GetParam(), 40});
        port.Inject(faults);
    }
};

TEST_P(BusyStepTest, CommandWithThreeDataBytesIsContinued) {
    ASSERT_EQ(link->SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, 0x43), 1);
    EXPECT_EQ(port.Cycles(), 4u) << "one command byte and three data bytes, none twice";
    EXPECT_EQ(core.Stream(), sim::StreamMode::Program);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

TEST_P(BusyStepTest, CommandReadWithThreeDataBytesIsContinued) {
    std::uint8_t length = 0;
    ASSERT_EQ(link->CommandRead3(CmdIdentify, GuardByte1, GuardByte2, 0x00, &length), 1);
    EXPECT_EQ(length, std::strlen(sim::DefaultIdentificationText));
    EXPECT_EQ(port.Cycles(), 5u);
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

TEST_P(BusyStepTest, CommandWithTwoDataBytesIsContinued) {
    ASSERT_EQ(link->SendCommand2(CmdCheckAlive, GuardByte1, GuardByte2), 1);
    EXPECT_EQ(port.Cycles(), 3u);
    port.Inject({});
    std::uint8_t reply = 0;
    ASSERT_EQ(link->ReadByte(&reply), 1);
    EXPECT_EQ(reply, 0x5A);
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

TEST_P(BusyStepTest, EchoReturnsTheByteSent) {
    std::uint8_t reply = 0;
    ASSERT_EQ(link->CommandRead2(CmdEcho, 0x3C, 0, &reply), 1);
    EXPECT_EQ(reply, 0x3C);
    EXPECT_EQ(port.Cycles(), 4u);
}

INSTANTIATE_TEST_SUITE_P(AfterCycle, BusyStepTest, ::testing::Values(0u, 1u, 2u, 3u, 4u), testsupport::PrintedName{});

TEST_F(LinkTest, BlockWriteResumesBehindTheByteWhoseWaitRanOut) {
    Connect();
    StartStream(0x43);
    link->SetPlugInTimeout(2);
    sim::PrinterPortFaults faults;
    faults.Busy.push_back({3, 40});  // busy after the third byte
    port.Inject(faults);
    const std::vector<std::uint8_t> data{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    ASSERT_EQ(link->BlockWrite(data.data(), static_cast<std::int16_t>(data.size())), 1);
    EXPECT_EQ(port.Cycles(), data.size());
    ASSERT_EQ(link->SendCommand(CmdEndTransfer), 1);
    for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(core.ChipAt(3)->Read(std::uint32_t(i)), data[i]) << i;
}

TEST_F(LinkTest, ProgrammerThatStaysBusyFailsTheStepOnceLinkTimeoutRunsOut) {
    Connect();
    link->SetPlugInTimeout(1000);
    StartStep(50);
    sim::PrinterPortFaults faults;
    faults.Busy.push_back({1, 0});  // ready for the command byte, never again
    port.Inject(faults);
    EXPECT_EQ(link->SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, 0x43), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_EQ(port.Cycles(), 1u);  // the continuation never found the unit ready
    EXPECT_NE(LinkTimeout.expired, 0);
}

TEST_F(LinkTest, NoReplyFailsReadsAndLeavesTheOutputAlone) {
    Connect();
    link->SetPlugInTimeout(1000);
    StartStep(50);
    port.SetBusy(true);
    std::uint8_t out = 0x77;
    EXPECT_EQ(link->CommandRead(CmdCheckAlive, &out), 0);
    EXPECT_EQ(out, 0x77);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_FALSE(lpt::CheckProgrammer(*link));
    port.SetBusy(false);
    StartStep(2000);
    EXPECT_TRUE(lpt::CheckProgrammer(*link));
}

TEST_F(LinkTest, PlugInTimeoutAlsoHoldsAfterTheLinkMovesPorts) {
    Connect();
    ASSERT_EQ(link->SetPlugInTimeout(2), 1);
    ASSERT_EQ(link->ConnectProgrammer(0x378), ModelKestrioZ9Q);  // reopens the plug-ins
    StartStep(0);
    port.SetBusy(true);
    const auto reads = port.StatusReads();
    EXPECT_EQ(link->Sync(), 0);
    // A wait of two sleeps is 16 status reads; with the start count one
    // call alone would take 100006.
    const auto taken = port.StatusReads() - reads;
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(taken % 16u, 0u);
    EXPECT_LT(taken, 1000u);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

TEST_F(LinkTest, HardwareResetResetsTheUnitAndSyncs) {
    Connect();
    const int resets = port.Resets();
    SystemSettings.LinkErrorFlag = 1;
    link->HardwareReset();
    EXPECT_EQ(port.Resets(), resets + 1);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
    StartStep(2000);
    EXPECT_EQ(link->EchoTest(), 1);
}

TEST_F(LinkTest, NegativeBlockLengthIsRefused) {
    Connect();
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(link->BlockWrite(buffer, -1), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_EQ(link->BlockRead(buffer, -2), 0);
}

TEST_F(LinkTest, OperationsWithoutAnOpenLinkFail) {
    std::uint8_t out = 0;
    SystemSettings.LinkErrorFlag = 0;
    EXPECT_EQ(link->SendCommand(CmdEndTransfer), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_EQ(link->ReadByte(&out), 0);
    EXPECT_EQ(link->EchoTest(), 0);
    EXPECT_EQ(link->ConnectProgrammer(0x378), 0);
}

TEST_F(LinkTest, CloseLinkRestoresThePortRegisters) {
    const auto control = port.Control();
    const auto ecr = port.Ecr();
    Connect();
    ASSERT_NE(port.Ecr(), ecr);
    link->CloseLink();
    EXPECT_EQ(port.Control(), control);
    EXPECT_EQ(port.Ecr(), ecr);
    EXPECT_FALSE(link->PlugInsUsable());
}

TEST_F(LinkTest, MissingPlugInsLeaveTheLinkUnusableAndSaySo) {
    platform::portkit::SetPlugInFolder(scratch.Path());
    link->OpenLink();
    EXPECT_FALSE(link->PlugInsUsable());
    EXPECT_TRUE(shell.HasLine(MsgError, "Printer-port plug-in KSKPE1 cannot be opened for I/O Port 378h"));
}

TEST(LinkWithoutKitTest, NoPortSpaceMeansNoKitAndAnErrorBox) {
    testsupport::FakeShell shell;
    shell.Install();
    CDrvLPT link;
    link.OpenLink();
    EXPECT_FALSE(link.PlugInsUsable());
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "The WinDriver can't be opened");
    shell.Uninstall();
}

TEST_F(LinkTest, PortThatAnswersNoEchoIsNoProgrammer) {
    link->OpenLink();
    sim::FaultPlan plan;
    plan.UnplugAtExchange = 1;
    core.Inject(plan);
    EXPECT_EQ(link->ConnectProgrammer(0x378), 0);
    EXPECT_EQ(link->ModelCode(), ModelUnknown);
}

// --- ports without EPP --------------------------------------------------------

// A printer port whose ECR does not take some modes: a write of such a mode
// selects the fallback instead, as on a port that lacks the mode.
class LimitedPort final : public platform::portkit::PortSpace {
public:
    LimitedPort(sim::PrinterPort& inner, std::uint8_t eppBecomes, std::uint8_t ps2Becomes)
        : inner_(inner), epp_(eppBecomes), ps2_(ps2Becomes) {}
    bool Serves(std::uint16_t first, std::uint16_t count) const override { return inner_.Serves(first, count); }
    bool Read(std::uint16_t port, std::uint8_t& value) override { return inner_.Read(port, value); }
    bool Write(std::uint16_t port, std::uint8_t value) override {
        if (port == inner_.Base() + platform::pcport::EcrRegister) {
            if ((value >> 5) == 4) value = epp_;
            if ((value >> 5) == 1) value = ps2_;
        }
        return inner_.Write(port, value);
    }

private:
    sim::PrinterPort& inner_;
    std::uint8_t epp_;
    std::uint8_t ps2_;
};

class BidirectionalPortTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        platform::portkit::InstallPortSpace(&limited);
    }
    LimitedPort limited{port, 0x35, 0x35};
};

TEST_F(BidirectionalPortTest, PortWithoutEppIsDrivenThroughTheBidirectionalPlugIn) {
    link->OpenLink();
    ASSERT_EQ(link->ConnectProgrammer(0x378), ModelKestrioZ9Q);
    EXPECT_EQ(link->PortMode(), PortModeBidirectional);
    EXPECT_EQ(port.Ecr(), 0x35);
    const std::size_t errorsAtConnect = core.ProtocolErrors().size();
    StartStep(2000);
    EXPECT_EQ(link->EchoTest(), 1);
    EXPECT_EQ(link->Identify(), 1);
    StartStream(0x43);
    const std::vector<std::uint8_t> data{0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(link->BlockWrite(data.data(), 4), 1);
    ASSERT_EQ(link->SendCommand(CmdEndTransfer), 1);
    for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(core.ChipAt(6)->Read(std::uint32_t(i)), data[i]);
    // The reset trains strobe a read in PS/2 mode before the reset itself;
    // nothing after the connection may trouble the unit.
    EXPECT_EQ(core.ProtocolErrors().size(), errorsAtConnect);
}

class StandardPortTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        platform::portkit::InstallPortSpace(&limited);
    }
    LimitedPort limited{port, 0x14, 0x14};
};

// In standard mode only the older models are told apart, and this system's
// programmer answers to the shorter name of its predecessor.
TEST_F(StandardPortTest, StandardPortFindsTheOlderModelName) {
    link->OpenLink();
    EXPECT_EQ(link->ConnectProgrammer(0x378), ModelKestrioZ9);
    EXPECT_EQ(link->PortMode(), PortModeStandard);
    shell.boxAnswers = {IDCANCEL};
    lpt::PortSettings.FixedPort = 1;
    EXPECT_EQ(lpt::SearchProgrammer(*link), 0);
    EXPECT_TRUE(shell.HasLine(MsgError, "Hardware incompatible error!"));
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text,
              "You need to upgrade the hardware to Orbelin-Vantu. Please contact your local distributor to purchase "
              "upgrade kit.");
    EXPECT_EQ(NoProgrammerIdentified, 1);
}

// The operator's break as the resend loop sees it: the poll answers yes from
// its second question on, or never.
int breakPolls = 0;
bool BreakOnSecondPoll() {
    return ++breakPolls >= 2;
}
bool NoBreak() {
    ++breakPolls;
    return false;
}

// A unit that holds its ready line low. A break ends the resends within a
// second, as a break; the steps the operation sends after it fail at once
// while the unit stays busy, without a plug-in call; the first step the unit
// is ready for again goes through and ends the break.
TEST_F(LinkTest, BreakEndsTheWaitOnABusyUnitAndStandsUntilTheUnitIsReady) {
    Connect();
    StartStep(20000);
    breakPolls = 0;
    SetLinkBreakPoll(&BreakOnSecondPoll);
    port.SetBusy(true);
    std::uint64_t start = clock.Now();
    EXPECT_EQ(link->Sync(), 0);
    EXPECT_LT(clock.Now() - start, 1'000'000u);
    EXPECT_EQ(breakPolls, 2);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_EQ(LinkBrokenOff, 1);

    // Less than one ready wait of the plug-in (20000 sleeps of 1 us).
    const std::uint64_t cycles = port.Cycles();
    start = clock.Now();
    EXPECT_EQ(link->SendCommand1(sim::DialectSetUnitBytes, 1), 0);
    EXPECT_LT(clock.Now() - start, 20'000u);
    EXPECT_EQ(breakPolls, 2);
    EXPECT_EQ(LinkBrokenOff, 1);
    EXPECT_EQ(port.Cycles(), cycles);

    port.SetBusy(false);
    EXPECT_EQ(link->SendCommand1(sim::DialectSetUnitBytes, 1), 1);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
    EXPECT_EQ(LinkBrokenOff, 0);
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

// Without a break the resends run to the step's limit, asking all along, and
// the step fails as a time-out.
TEST_F(LinkTest, WithoutABreakTheWaitOnABusyUnitRunsToTheStepLimit) {
    Connect();
    StartStep(2000);
    breakPolls = 0;
    SetLinkBreakPoll(&NoBreak);
    port.SetBusy(true);
    const std::uint64_t start = clock.Now();
    EXPECT_EQ(link->Sync(), 0);
    EXPECT_GE(clock.Now() - start, 2'000'000u);
    EXPECT_LT(clock.Now() - start, 2'500'000u);
    EXPECT_GE(breakPolls, 4);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_EQ(LinkBrokenOff, 0);
}

}  // namespace
}  // namespace lpttest
