// The simulated printer port at the register level: the cycles of each port
// mode reach the programmer core, and its faults show on the status register.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "link/LinkBlocks.h"
#include "link/ProgrammerCommands.h"
#include "platform/Clock.h"
#include "platform/PcPorts.h"
#include "sim/PrinterPort.h"
#include "sim/ProgrammerCore.h"

namespace {

using namespace platform::pcport;
using sim::PrinterPort;
constexpr std::uint16_t B = 0x378;

class PrinterPortTest : public ::testing::Test {
protected:
    void W(std::uint16_t offset, std::uint8_t v) { ASSERT_TRUE(port.Write(B + offset, v)); }
    std::uint8_t R(std::uint16_t offset) {
        std::uint8_t v = 0;
        EXPECT_TRUE(port.Read(B + offset, v));
        return v;
    }

    // The host side of each mode, as the link and the plug-ins drive it.
    void EppAddress(std::uint8_t b) { W(ControlRegister, 0xC4), W(EppAddressRegister, b); }
    void EppData(std::uint8_t b) { W(ControlRegister, 0xC4), W(EppDataRegister, b); }
    std::uint8_t EppRead() {
        W(ControlRegister, 0xE4);
        return R(EppDataRegister);
    }
    void BidirWrite(std::uint8_t b, std::uint8_t strobe) {
        W(ControlRegister, 0xC4), W(DataRegister, b), W(ControlRegister, strobe), W(ControlRegister, 0xC4);
    }
    std::uint8_t BidirRead() {
        W(ControlRegister, 0xE4), W(ControlRegister, 0xE6);
        const std::uint8_t v = R(DataRegister);
        W(ControlRegister, 0xE4);
        return v;
    }
    void NibbleWrite(std::uint8_t b, std::uint8_t idle) {
        W(ControlRegister, idle), W(DataRegister, b), W(ControlRegister, idle | 1), W(ControlRegister, idle);
    }
    std::uint8_t NibbleRead() {
        W(ControlRegister, 0x0C);
        const std::uint8_t high = R(StatusRegister);
        W(ControlRegister, 0x04);
        const std::uint8_t low = R(StatusRegister);
        return static_cast<std::uint8_t>((((high >> 3) & 0x0F) << 4) | ((low >> 3) & 0x0F));
    }

    // The unit's silence after a missed exchange ends by the clock.
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    sim::ProgrammerCore core;
    PrinterPort port{core};
};

struct ModeCase {
    const char* Name;
    std::uint8_t Ecr;
    std::uint8_t ReadyMask;  // status bits that tell ready in this mode
};

class PrinterPortModeTest : public PrinterPortTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    std::uint8_t Echo(std::uint8_t b) {
        const std::string mode = GetParam().Name;
        if (mode == "epp") {
            EppAddress(CmdEcho), EppData(b), EppData(0);
            return EppRead();
        }
        if (mode == "bidir") {
            BidirWrite(CmdEcho, 0xCD), BidirWrite(b, 0xC7), BidirWrite(0, 0xC7);
            return BidirRead();
        }
        NibbleWrite(CmdEcho, 0x00), NibbleWrite(b, 0x04), NibbleWrite(0, 0x04);
        return NibbleRead();
    }
};

TEST_P(PrinterPortModeTest, EchoReachesTheCoreAndComesBack) {
    W(EcrRegister, GetParam().Ecr);
    for (std::uint8_t b : {0x55, 0xAA, 0x00, 0xFF, 0x3C}) EXPECT_EQ(Echo(b), b);
    EXPECT_EQ(core.ExchangeCount(), 5u * 4u);
    EXPECT_TRUE(core.ProtocolErrors().empty());
    EXPECT_EQ(R(StatusRegister) & GetParam().ReadyMask, GetParam().ReadyMask);
}

TEST_P(PrinterPortModeTest, EchoFailsInTheWrongMode) {
    // EPP cycles need EPP mode, software strobes a PS/2 port, nibbles standard mode.
    const std::uint8_t other = GetParam().Ecr == 0x94 ? 0x35 : (GetParam().Ecr == 0x35 ? 0x14 : 0x94);
    W(EcrRegister, other);
    EXPECT_NE(Echo(0x5A), 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Modes, PrinterPortModeTest,
                         ::testing::Values(ModeCase{"epp", 0x94, 0xA0}, ModeCase{"bidir", 0x35, 0xA0},
                                           ModeCase{"nibble", 0x14, 0x80}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PrinterPortTest, ServesItsRegistersAndTheSpeakerPortsOnly) {
    EXPECT_TRUE(port.Serves(B, 5));
    EXPECT_TRUE(port.Serves(B + 0x402, 1));
    EXPECT_TRUE(port.Serves(0x42, 2));
    EXPECT_TRUE(port.Serves(0x61, 1));
    EXPECT_FALSE(port.Serves(B, 6));
    EXPECT_FALSE(port.Serves(0x278, 3));
    EXPECT_FALSE(port.Serves(0x44, 1));
    std::uint8_t v = 0;
    EXPECT_FALSE(port.Read(0x278, v));
    EXPECT_FALSE(port.Write(B + 5, 0));
}

TEST_F(PrinterPortTest, EcrKeepsTheModeAndReadsFifoEmpty) {
    W(EcrRegister, 0x94);
    EXPECT_EQ(R(EcrRegister), 0x95);
    EXPECT_EQ(port.Ecr(), 0x94);
}

TEST_F(PrinterPortTest, ResetTrainResetsTheUnitOnlyWithSelectIn) {
    W(EcrRegister, 0x94);
    EppAddress(CmdSetModuleMode), EppData(GuardByte1), EppData(GuardByte2), EppData(0x43);
    ASSERT_EQ(core.Stream(), sim::StreamMode::Program);
    // The standard-port train never asserts select-in.
    for (std::uint8_t c : {0x00, 0x02, 0x00}) W(ControlRegister, c);
    EXPECT_EQ(port.Resets(), 0);
    for (std::uint8_t c : {0xE4, 0xEE, 0xEA, 0xEE, 0xE4}) W(ControlRegister, c);
    EXPECT_EQ(port.Resets(), 1);
    EXPECT_EQ(core.Stream(), sim::StreamMode::Idle);
}

TEST_F(PrinterPortTest, LostEppExchangeTimesOutEveryCycleUntilTheUnitIsBack) {
    W(EcrRegister, 0x94);
    sim::FaultPlan plan;
    plan.SilentExchanges = {1};
    core.Inject(plan);
    EppAddress(CmdEcho);
    EXPECT_EQ(R(StatusRegister), sim::LptStatusBusy | 0x01);
    // Cycles are not taken while the time-out stands.
    EppData(0x11);
    EXPECT_EQ(core.ExchangeCount(), 1u);
    // Clearing the time-out does not bring the unit back: the next cycle
    // times out again and the ready line stays low.
    W(StatusRegister, 0x01);
    EXPECT_EQ(R(StatusRegister), sim::LptStatusBusy);
    EppData(0x11);
    EXPECT_EQ(core.ExchangeCount(), 1u);
    EXPECT_EQ(R(StatusRegister), sim::LptStatusBusy | 0x01);
    // A reset train ends the silence at once.
    for (std::uint8_t c : {0xE4, 0xEE, 0xEA, 0xEE, 0xE4}) W(ControlRegister, c);
    EXPECT_EQ(R(StatusRegister), sim::LptStatusReady);
    EppAddress(CmdEcho), EppData(0x11), EppData(0);
    EXPECT_EQ(EppRead(), 0x11);
}

// The unit misses the first data byte of an echo: however long the host
// keeps polling, the ready line never rises and no later byte is taken in
// its place; once the port has rested, an echo goes through as on a unit
// that never missed anything.
TEST_P(PrinterPortModeTest, MissedExchangeHoldsReadyLowUntilThePortRests) {
    W(EcrRegister, GetParam().Ecr);
    const std::uint8_t mask = GetParam().ReadyMask;
    sim::FaultPlan plan;
    plan.SilentExchanges = {2};
    core.Inject(plan);
    EXPECT_NE(Echo(0x5A), 0x5A);
    const auto taken = core.ExchangeCount();
    EXPECT_EQ(taken, 2u);
    for (int i = 0; i < 200; ++i) {
        clock.AdvanceMs(sim::LptSilenceQuietMs / 4);
        ASSERT_NE(R(StatusRegister) & mask, mask) << "ready after " << i << " polls";
    }
    EXPECT_NE(Echo(0x5A), 0x5A);
    EXPECT_EQ(core.ExchangeCount(), taken);

    clock.AdvanceMs(sim::LptSilenceQuietMs);
    EXPECT_EQ(R(StatusRegister) & mask, mask);
    W(StatusRegister, 0x01);  // the EPP time-out the refused cycles left
    EXPECT_EQ(Echo(0x3C), 0x3C);
    EXPECT_TRUE(core.ProtocolErrors().empty());
    EXPECT_EQ(R(StatusRegister) & (mask | 0x01), mask);
}

// In the verify stream "data, read" is a group of a block verify, but after
// a failed group the same pair fetches the mismatch data: those reads must
// neither verify the dummy byte nor move the unit past the failing group.
TEST_F(PrinterPortTest, MismatchDataAfterAFailedGroupIsReadNotVerified) {
    const std::vector<std::uint8_t> cells{0x11, 0x22, 0x33};
    for (int m = 0; m < sim::SimModuleCount; ++m) {
        sim::Chip chip;
        chip.Preload(0, cells);
        if (m == 2) chip.Preload(1, {0x00});
        core.InsertChip(m, std::move(chip));
    }
    W(EcrRegister, 0x94);
    EppAddress(sim::DialectSetUnitBytes), EppData(1);
    EppAddress(sim::DialectSetAddress), EppData(0), EppData(0), EppData(0), EppData(0);
    EppAddress(CmdSetModuleMode), EppData(GuardByte1), EppData(GuardByte2), EppData(0x44);
    ASSERT_EQ(core.Stream(), sim::StreamMode::Verify);

    EppData(0x11);
    EXPECT_EQ(EppRead(), 0xFF);
    EppData(0x22);
    EXPECT_EQ(EppRead(), 0xFB);  // module 2 failed the group
    EppAddress(CmdReadMismatchData);
    std::vector<std::uint8_t> shown{EppRead()};
    for (int m = 1; m < sim::SimModuleCount; ++m) {
        EppData(0);
        shown.push_back(EppRead());
    }
    EXPECT_EQ(shown, (std::vector<std::uint8_t>{0x22, 0x22, 0x00, 0x22, 0x22, 0x22, 0x22, 0x22}));
    // The unit goes on behind the failing group.
    EppData(0x33);
    EXPECT_EQ(EppRead(), 0xFF);
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

TEST_F(PrinterPortTest, ByteReadWithNothingToSendGivesFFAndNoReply) {
    W(EcrRegister, 0x94);
    EXPECT_EQ(EppRead(), 0xFF);
    EXPECT_EQ(R(StatusRegister) & 0x01, 0x01);
}

TEST_F(PrinterPortTest, BusySpellStartsAfterItsCycleAndLastsItsReads) {
    W(EcrRegister, 0x94);
    sim::PrinterPortFaults faults;
    faults.Busy.push_back({2, 3});
    port.Inject(faults);
    EppAddress(CmdEcho);
    EXPECT_EQ(R(StatusRegister), sim::LptStatusReady);
    EppData(0x22);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(R(StatusRegister), sim::LptStatusBusy) << i;
    EXPECT_EQ(R(StatusRegister), sim::LptStatusReady);
    port.SetBusy(true);
    EXPECT_EQ(R(StatusRegister), sim::LptStatusBusy);
    port.SetBusy(false);
    EppData(0);
    EXPECT_EQ(EppRead(), 0x22);
}

TEST_F(PrinterPortTest, DataRunBeforeAReadIsABlockAndItsLastByteClocksTheReply) {
    // Program stream: a plain block write programs at the position; the
    // following command ends the run.
    for (int m = 0; m < sim::SimModuleCount; ++m) core.InsertChip(m, sim::Chip());
    W(EcrRegister, 0x94);
    EppAddress(sim::DialectSetUnitBytes), EppData(1);
    EppAddress(CmdSetModuleMode), EppData(GuardByte1), EppData(GuardByte2), EppData(0x43);
    for (std::uint8_t b : {0x01, 0x02, 0x03}) EppData(b);
    EXPECT_EQ(core.ChipAt(0)->Read(0), 0xFF);  // not handed over yet
    EppAddress(CmdEndTransfer);
    EXPECT_EQ(core.ChipAt(5)->Read(2), 0x03);
    EppData(StatusPollByte);
    EXPECT_EQ(EppRead(), 0xFF);  // the status poll: every module passed
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

// The printer port carries no block boundaries: a block the unit waits for
// is handed over at its last byte, so the next block or a read that follows
// at once is not taken for part of it.
TEST_F(PrinterPortTest, BlocksTheUnitWaitsForEndAtTheirLastByte) {
    for (int m = 0; m < sim::SimModuleCount; ++m) core.InsertChip(m, sim::Chip());
    W(EcrRegister, 0x94);
    // An item header and its body back to back, then the result read of a
    // call of something that is not there: the read still gets its answer.
    DownloadItemHeader header;
    header.ItemId = 0x0102;
    header.BodyLength = 3;
    EppAddress(CmdDownloadItem);
    for (std::uint8_t b : header.Bytes()) EppData(b);
    for (std::uint8_t b : {0x11, 0x22, 0x33}) EppData(b);
    EXPECT_EQ(core.Item(0x0102), (std::vector<std::uint8_t>{0x11, 0x22, 0x33}));

    // Blank-check steps: the unit count, then the status read of the step.
    EppAddress(sim::DialectSetUnitBytes), EppData(1);
    EppAddress(CmdSetModuleMode), EppData(GuardByte1), EppData(GuardByte2),
        EppData(static_cast<std::uint8_t>(sim::StreamMode::BlankCheck));
    EppData(0x01), EppData(0x00);
    EXPECT_EQ(EppRead(), 0xFF);  // every module blank
    ASSERT_TRUE(core.ChipAt(3)->Program(1, 0x00));
    EppData(0x01), EppData(0x00);
    EXPECT_EQ(EppRead(), 0xF7);  // module 3 is not blank at the second unit
    EXPECT_TRUE(core.ProtocolErrors().empty()) << core.ProtocolErrors().front();
}

// The steps of the streams that answer each step: the unit takes a step's
// blocks by the lengths it knows (a framed page's size and then its data, a
// test step's unit address and then its unit count, an extra-row step's
// count) and a page of a page stream as everything up to the status read, so
// the read that follows at once gives the step's answer.
class StreamStepTest : public PrinterPortTest {
protected:
    void SetUp() override {
        for (int m = 0; m < sim::SimModuleCount; ++m) core.InsertChip(m, sim::Chip());
        W(EcrRegister, 0x94);
        EppAddress(sim::DialectSetUnitBytes), EppData(1);
    }
    void Stream(sim::StreamMode mode) {
        EppAddress(CmdSetModuleMode), EppData(GuardByte1), EppData(GuardByte2),
            EppData(static_cast<std::uint8_t>(mode));
    }
    void Position(std::uint8_t address) {
        EppAddress(sim::DialectSetAddress), EppData(address), EppData(0), EppData(0), EppData(0);
    }
    void Data(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) EppData(b);
    }
    void ExpectNoProtocolError() { EXPECT_TRUE(core.ProtocolErrors().empty()) << core.ProtocolErrors().front(); }
};

TEST_F(StreamStepTest, FramedPageTakesItsSizeThenItsData) {
    Stream(sim::StreamMode::FramedPage);
    EppAddress(sim::DialectFrameOperation), EppData(static_cast<std::uint8_t>(sim::FrameOperation::Program));
    Position(0x20);
    for (std::uint8_t page : {0, 1}) {
        const auto first = static_cast<std::uint8_t>(page * 4);
        EppAddress(CmdResumeStream);
        Data({4, 0});
        Data({first, static_cast<std::uint8_t>(first + 1), static_cast<std::uint8_t>(first + 2),
              static_cast<std::uint8_t>(first + 3)});
        EppAddress(CmdHoldStream);
        EXPECT_EQ(EppRead(), 0xFF) << "page " << int{page};
    }
    for (std::uint32_t k = 0; k < 8; ++k) EXPECT_EQ(core.ChipAt(6)->Read(0x20 + k), k) << k;
    ExpectNoProtocolError();
}

TEST_F(StreamStepTest, TestStepTakesItsUnitAddressThenItsCount) {
    sim::FaultPlan plan;
    plan.ModuleFailures = {{2, 0x1A}};
    core.Inject(plan);
    EppAddress(sim::DialectSetPattern), Data({0x55, 0, 0, 0});
    Stream(sim::StreamMode::Test);
    Data({0x10, 0, 0}), Data({8, 0});
    EXPECT_EQ(EppRead(), 0xFF);  // units 0x10 to 0x17 hold on every module
    Data({0x18, 0, 0}), Data({8, 0});
    EXPECT_EQ(EppRead(), 0xFB);  // module 2 fails unit 0x1A
    // The units left after the failing one, fetched as a block read.
    EppData(0);
    EXPECT_EQ(EppRead(), 5);
    EppData(0);
    EXPECT_EQ(EppRead(), 0);
    Data({0x20, 0, 0}), Data({1, 0});
    EXPECT_EQ(EppRead(), 0xFF);
    ExpectNoProtocolError();
}

TEST_F(StreamStepTest, ExtraRowStepTakesItsCount) {
    EppAddress(sim::DialectSetPattern), Data({0xA5, 0, 0, 0});
    Stream(sim::StreamMode::ExtraRows);
    Position(3);
    Data({2, 0});
    EXPECT_EQ(EppRead(), 0xFF);
    EXPECT_EQ(core.ChipAt(0)->ExtraRow(4), std::vector<std::uint8_t>{0xA5});
    ExpectNoProtocolError();
}

TEST_F(StreamStepTest, PageOfAPageStreamIsEverythingBeforeTheStatusRead) {
    Stream(sim::StreamMode::PageProgram);
    Position(0x40);
    Data({0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(EppRead(), 0xFF);
    EXPECT_EQ(core.ChipAt(1)->Read(0x43), 0x44);  // the last byte is the page's too

    Stream(sim::StreamMode::PageVerify);
    Position(0x40);
    Data({0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(EppRead(), 0xFF);
    Position(0x40);
    Data({0x11, 0x22, 0x33, 0x45});
    EXPECT_EQ(EppRead(), 0x00);  // no module holds that page
    ExpectNoProtocolError();
}

// The port frames a command's data bytes by the unit's own operand counts:
// the dialect's cell and unit commands take theirs as operands too, not as a
// block, so they act on their last operand byte as they do over USB.
TEST_F(PrinterPortTest, DialectCommandsTakeTheirOperandsNotABlock) {
    for (int m = 0; m < sim::SimModuleCount; ++m) core.InsertChip(m, sim::Chip());
    W(EcrRegister, 0x94);
    EppAddress(sim::DialectSetUnitBytes), EppData(1);
    EppAddress(sim::DialectSetAddress), EppData(0x10), EppData(0), EppData(0), EppData(0);
    EppAddress(sim::DialectProgramUnit), EppData(0x5A), EppData(0), EppData(0), EppData(0);
    EXPECT_EQ(EppRead(), 0xFF);  // the unit's status: every module took it
    EXPECT_EQ(core.ChipAt(7)->Read(0x10), 0x5A);
    EppAddress(sim::DialectProgramCell), EppData(0x0F);
    EXPECT_EQ(core.ChipAt(2)->Read(0x11), 0x0F);
    EXPECT_TRUE(core.ProtocolErrors().empty()) << core.ProtocolErrors().front();
}

TEST_F(PrinterPortTest, SpeakerPortsAreRecorded) {
    port.SetSystemControl(0xA4);
    std::uint8_t v = 0;
    ASSERT_TRUE(port.Write(0x43, 0xB6));
    ASSERT_TRUE(port.Read(0x61, v));
    EXPECT_EQ(v, 0xA4);
    ASSERT_TRUE(port.Write(0x61, 0xA7));
    EXPECT_EQ(port.SystemControl(), 0xA7);
    const std::vector<PrinterPort::PortAccess> expected{{0x43, 0xB6, true}, {0x61, 0xA4, false}, {0x61, 0xA7, true}};
    EXPECT_EQ(port.SpeakerAccesses(), expected);
}

}  // namespace
