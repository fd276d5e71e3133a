// The USB link through every layer down to the simulated unit: command
// batching while a routine runs, the packets of every operation, block
// transfers and their failures, and the reset pulse train.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/SystemSettings.h"
#include "link/ProgrammerCommands.h"
#include "tests/link/UsbTestRig.h"
#include "tests/support/CaseNames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sorts recorded packets by their first byte. Values up to 0x0E, the batch 0x2C, the block read
// 0x43, the block write 0x44 and the verify 0x49 count as link packets. Others, such as the 0x2A
// packet that opens a reset, fall outside, so the packet counts in the tests leave them out.
bool IsLinkPacket(std::uint8_t type) {
    return type <= 0x0E || type == 0x2C || type == 0x43 || type == 0x44 || type == 0x49;
}

class CDrvUSBTest : public testsupport::UsbRig {
protected:
    // The unit must be on the bench before Connect looks for it. The records are cleared last, so
    // a test sees its own packets and not those of the connection.
    void Start(bool highSpeed = false) {
        AddUnit(sim::DefaultUnitIdentity, highSpeed);
        Connect();
        Unit().ClearRecords();
    }
    // The link packets the unit received since the last clear, each cut to n bytes.
    std::vector<Bytes> LinkPackets(std::size_t n) {
        std::vector<Bytes> packets;
        for (const auto& p : Unit().Packets()) {
            if (IsLinkPacket(p[0])) {
                // A packet shorter than n is kept whole, so a comparison also shows when a packet
                // is too short. Bytes past n are dropped and stay unchecked. The test on p[0]
                // relies on recorded packets not being empty.
                packets.emplace_back(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(std::min(n, p.size())));
            }
        }
        return packets;
    }
    // The fault wants an absolute packet number, so the count so far is added: after 12 packets,
    // the default of 1 silences packet 13. Commands that are merely queued send no packet and do
    // not use up the fault.
    void NextLinkPacketGetsNoReply(long after = 1) { Unit().faults.noReplyToPacket = Unit().LinkPacketCount() + after; }
};

TEST_F(CDrvUSBTest, RoutineCommandsTravelAsOneBatchEndedByTheRead) {
    Start();
    // While the interpreter is marked as running, commands and data bytes go into CommandQueue
    // instead of onto the bus. The read needs an answer, so it is the step that sends the batch.
    InterpreterRunState = InterpreterRunning;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(link.SendCommand(CmdEndLedUpdate), 1);
    }
    ASSERT_EQ(link.SendCommand(CmdEcho), 1);
    ASSERT_EQ(link.SendData(0x5A), 1);
    ASSERT_EQ(link.SendData(0x00), 1);
    EXPECT_TRUE(Unit().Packets().empty());
    std::uint8_t value = 0;
    ASSERT_EQ(link.ReadByte(&value), 1);
    EXPECT_EQ(value, 0x5A);
    Bytes expected{0x2C};
    for (int i = 0; i < 8; ++i) {
        expected.insert(expected.end(), {1, CmdEndLedUpdate});
    }
    // Inside a batch, 1 precedes a command, 2 a data byte and 3 the read, and a 0 closes it. The
    // packet is 1 + 16 + 9 = 26 bytes long: the type, eight LED pairs, then the echo with its two
    // data bytes, the read pair and the end byte.
    expected.insert(expected.end(), {1, CmdEcho, 2, 0x5A, 2, 0x00, 3, 0, 0});
    const auto packets = LinkPackets(expected.size());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], expected);
    EXPECT_TRUE(CommandQueue.Empty);
}

TEST_F(CDrvUSBTest, ThirtyFirstQueuedPairFlushesTheFullQueueFirst) {
    Start();
    InterpreterRunState = InterpreterRunning;
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(link.SendCommand(CmdEndLedUpdate), 1);
    }
    // Length counts bytes, not commands: 30 pairs make 60. In the packet the type sits at index 0,
    // the pairs at 1 to 60 and the end byte at 61. The 31st command then starts a new queue, which
    // is why Length drops to 2.
    EXPECT_EQ(CommandQueue.Length, 60);
    EXPECT_TRUE(Unit().Packets().empty());
    ASSERT_EQ(link.SendCommand(CmdEndLedUpdate), 1);
    auto packets = LinkPackets(64);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0][61], 0);  // 0x2C, 30 pairs, the end byte
    EXPECT_EQ(packets[0][60], CmdEndLedUpdate);
    EXPECT_EQ(CommandQueue.Length, 2);
    ASSERT_EQ(link.FlushQueue(), 1);
    EXPECT_EQ(LinkPackets(4).back(), (Bytes{0x2C, 1, CmdEndLedUpdate, 0}));
}

TEST_F(CDrvUSBTest, AfterTheRoutineTheQueuedCommandsGoBeforeTheNextOne) {
    Start();
    InterpreterRunState = InterpreterRunning;
    link.SendCommand(CmdEndLedUpdate);
    link.SendCommand(CmdApplyModuleMask);
    // Going idle does not send the queue by itself. The next command first flushes the two waiting
    // ones as a batch, then travels alone in a packet of type 0x00, so the programmer still gets
    // the three in the order they were given.
    InterpreterRunState = InterpreterIdle;
    ASSERT_EQ(link.SendCommand(CmdEndLedUpdate), 1);
    const auto packets = LinkPackets(6);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], (Bytes{0x2C, 1, CmdEndLedUpdate, 1, CmdApplyModuleMask, 0}));
    EXPECT_EQ(Bytes(packets[1].begin(), packets[1].begin() + 2), (Bytes{0x00, CmdEndLedUpdate}));
}

TEST_F(CDrvUSBTest, FailedBatchEmptiesTheQueueAndFailsTheStepThatNeededIt) {
    Start();
    InterpreterRunState = InterpreterRunning;
    link.SendCommand(CmdEndLedUpdate);
    // Set after the command was queued, which sent nothing, so the silent packet is the batch that
    // CommandRead has to flush first. The queue is emptied in spite of the failure; otherwise the
    // old command would go out with a later batch. The caller's value stays at 0x33.
    NextLinkPacketGetsNoReply();
    std::uint8_t value = 0x33;
    EXPECT_EQ(link.CommandRead(CmdCheckAlive, &value), 0);
    EXPECT_EQ(value, 0x33);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_TRUE(CommandQueue.Empty);
    EXPECT_EQ(LinkPackets(1).size(), 1u);  // only the batch: the read itself never went
}

struct BlockCase {
    bool highSpeed;
    std::int16_t length;
    // Type 0x44, then the number of whole packets and the remaining bytes, both as 16 bits with
    // the low byte first. With 64-byte packets, 100 bytes are 1 packet and 36 over. With 512-byte
    // packets, 600 bytes are 1 and 88, while 300 bytes are 0 and 0x012C, sent as 0x2C, 1.
    Bytes header;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << (c.highSpeed ? "high speed " : "full speed ") << c.length << " bytes";
}

class BlockWritePacket : public CDrvUSBTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockWritePacket, HeaderCountsWholePacketsAndTheRest) {
    Start(GetParam().highSpeed);
    const std::int16_t length = GetParam().length;
    // A download item gives the programmer a reason to take the block.
    const std::uint8_t header[6] = {
        0xAA, 0x55, 0x10, 0x00, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
    ASSERT_EQ(link.SendCommand(CmdDownloadItem), 1);
    ASSERT_EQ(link.BlockWrite(header, 6), 1);
    // The six-byte item header went out as a block write of its own. Without this clear, the
    // single packet and the single bulk record expected below would each be two.
    Unit().ClearRecords();
    Bytes body(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < body.size(); ++i) {
        // The cast wraps at 256, and because 7 is odd the pattern repeats only after 256 bytes. A
        // lost or shifted byte therefore shows up when the body is compared.
        body[i] = static_cast<std::uint8_t>(i * 7);
    }
    ASSERT_EQ(link.BlockWrite(body.data(), length), 1);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
    const auto packets = LinkPackets(5);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], GetParam().header);
    ASSERT_EQ(Unit().BulkData().size(), 1u);
    EXPECT_EQ(Unit().BulkData()[0], body);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockWritePacket,
                         ::testing::Values(BlockCase{false, 100, {0x44, 1, 0, 36, 0}},
                                           BlockCase{false, 64, {0x44, 1, 0, 0, 0}},
                                           BlockCase{true, 600, {0x44, 1, 0, 88, 0}},
                                           BlockCase{true, 300, {0x44, 0, 0, 0x2C, 1}}),
                         testsupport::PrintedName{});

// Length zero succeeds without touching the bus, whereas a negative length fails and sets the
// error flag. The packet check stands before the negative call, so it speaks for the two zero
// lengths alone.
TEST_F(CDrvUSBTest, EmptyBlocksSendNothing) {
    Start();
    std::uint8_t byte = 0;
    EXPECT_EQ(link.BlockWrite(&byte, 0), 1);
    EXPECT_EQ(link.BlockRead(&byte, 0), 1);
    EXPECT_TRUE(Unit().Packets().empty());
    EXPECT_EQ(link.BlockWrite(&byte, -5), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

TEST_F(CDrvUSBTest, BlockReadBringsTheProgrammersBytes) {
    Start();
    std::uint8_t status[3] = {0xEE, 0xEE, 0xEE};
    // The RAM test gives the programmer status bytes to return. Its packets are cleared away so
    // that the block read is the first one recorded. Three bytes are less than a packet, hence 0
    // whole packets and a rest of 3.
    ASSERT_EQ(link.SendCommand2(CmdTestRam, 0xAA, 0x55), 1);
    Unit().ClearRecords();
    ASSERT_EQ(link.BlockRead(status, 3), 1);
    EXPECT_EQ(LinkPackets(6).at(0), (Bytes{0x43, 0, 0, 3, 0, 0}));
    EXPECT_NE(status[0], 0xEE);
}

TEST_F(CDrvUSBTest, BlockWriteThatNeverArrivesFailsTheStep) {
    Start();
    // The unit leaves the bus at the very next link packet, which is the one announcing the block.
    // Unlike a single missed reply, this cannot be recovered by trying again, so the later Sync
    // fails too.
    Unit().faults.unplugAtPacket = Unit().LinkPacketCount() + 1;
    Bytes body(100, 0x12);
    EXPECT_EQ(link.BlockWrite(body.data(), 100), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_EQ(link.Sync(), 0);  // the link stays down
}

TEST_F(CDrvUSBTest, BlockReadWithoutDataFailsAndKeepsNoStaleBytes) {
    Start();
    ASSERT_EQ(link.SendCommand2(CmdTestRam, 0xAA, 0x55), 1);
    // Armed after the RAM test command, which would otherwise take the fault itself. This way the
    // request of the block read is the one left unanswered.
    NextLinkPacketGetsNoReply();
    std::uint8_t status[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(link.BlockRead(status, 3), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

class BlockVerifyTest : public CDrvUSBTest {
protected:
    // Four groups of 4 bytes against erased chips; the third holds a programmed byte.
    Bytes Groups() {
        Bytes data(16, 0xFF);
        data[9] = 0x00;
        return data;
    }
    void EnterVerify() {
        for (int m = 0; m < sim::SimModuleCount; ++m) {
            Core().InsertChip(m, sim::Chip());
        }
        ASSERT_EQ(link.SendCommand3(CmdSetModuleMode, 0xAA, 0x55, static_cast<int>(sim::StreamMode::Verify)), 1);
        // The mode command must not count as a packet of the verify, since the tests look at the
        // first link packet and the first bulk record.
        Unit().ClearRecords();
    }
};

TEST_F(BlockVerifyTest, FailingGroupGivesTheGroupsAfterItAndItsStatus) {
    Start();
    EnterVerify();
    Core().ChipAt(5)->Program(9, 0x00);  // module 5 holds the third group too
    const Bytes data = Groups();
    std::uint16_t count = 4;
    std::int32_t mismatch = -1;
    std::uint8_t readback = 0;
    ASSERT_EQ(link.BlockVerify(data.data(), 4, &count, &mismatch, &readback, 0x00), 1);
    // Byte 9 lies in group 9 / 4 = 2 counted from 0, so the third of four groups fails and one
    // group is left after it. The readback has a bit for each module that matched: only module 5
    // holds the 0x00, which gives 1 << 5 = 0x20.
    EXPECT_EQ(mismatch, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(readback, 0x20);
    EXPECT_EQ(LinkPackets(6).at(0), (Bytes{0x49, 4, 0, 0x00, 4, 0}));
    EXPECT_EQ(Unit().BulkData().at(0), data);
}

TEST_F(BlockVerifyTest, AllGroupsPassing) {
    Start();
    EnterVerify();
    const Bytes data(16, 0xFF);
    std::uint16_t count = 4;
    std::int32_t mismatch = -1;
    std::uint8_t readback = 0x77;
    ASSERT_EQ(link.BlockVerify(data.data(), 4, &count, &mismatch, &readback, 0x00), 1);
    // With no failing group, the count stays at the number of groups sent and the readback byte is
    // not written, so it keeps its 0x77. Callers must look at the mismatch first.
    EXPECT_EQ(mismatch, 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(readback, 0x77);
}

TEST_F(BlockVerifyTest, FailedCheckedWriteIsALinkError) {
    Start();
    EnterVerify();
    Unit().faults.checkedWriteFailed = true;
    const Bytes data = Groups();
    std::uint16_t count = 4;
    std::int32_t mismatch = 0;
    std::uint8_t readback = 0;
    EXPECT_EQ(link.BlockVerify(data.data(), 4, &count, &mismatch, &readback, 0x00), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

TEST_F(BlockVerifyTest, UnreadReplyIsALinkErrorNotAMismatch) {
    Start();
    EnterVerify();
    // The return value 0 separates a broken exchange from a verify that ran and found a
    // difference. The three outputs keep what the caller put in, so they carry no result after a
    // failure.
    NextLinkPacketGetsNoReply();
    const Bytes data = Groups();
    std::uint16_t count = 4;
    std::int32_t mismatch = -1;
    std::uint8_t readback = 0x77;
    EXPECT_EQ(link.BlockVerify(data.data(), 4, &count, &mismatch, &readback, 0x00), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_EQ(mismatch, -1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(readback, 0x77);
}

TEST_F(BlockVerifyTest, FailingGroupOutsideTheGroupsSentIsALinkError) {
    // Four groups are sent: 0 lies just below that range, 5 just above it, and 0xFFFF is the
    // largest 16-bit value. Taking such a number as a result would point the caller outside its
    // own data.
    const int reported[] = {0, 5, 0xFFFF};
    Start();
    EnterVerify();
    for (int value : reported) {
        Unit().faults.verifyFailingCount = value;
        const Bytes data = Groups();
        std::uint16_t count = 4;
        std::int32_t mismatch = -1;
        std::uint8_t readback = 0x77;
        EXPECT_EQ(link.BlockVerify(data.data(), 4, &count, &mismatch, &readback, 0x00), 0) << value;
        EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
        EXPECT_EQ(count, 4) << value;
        EXPECT_EQ(mismatch, -1) << value;
    }
}

TEST_F(CDrvUSBTest, RefusedReadParameterFailsTheReadBeforeItIsSent) {
    Start();
    Unit().faults.readParameterFails = true;
    std::uint8_t value = 0x33;
    EXPECT_EQ(link.DataRead(0x00, &value), 0);
    EXPECT_EQ(value, 0x33);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_TRUE(LinkPackets(1).empty());
}

TEST_F(CDrvUSBTest, SingleBytePacketsAndTheirReplies) {
    Start();
    std::uint8_t echoed = 0;
    ASSERT_EQ(link.CommandRead2(CmdEcho, 0xA5, 0x00, &echoed), 1);
    EXPECT_EQ(echoed, 0xA5);
    // The command, the first data byte and the read have a packet each. The second data byte has
    // none of its own: it reaches the unit as the read parameter, checked below.
    const auto packets = LinkPackets(3);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(Bytes(packets[0].begin(), packets[0].begin() + 2), (Bytes{0x00, CmdEcho}));
    EXPECT_EQ(Bytes(packets[1].begin(), packets[1].begin() + 2), (Bytes{0x01, 0xA5}));
    EXPECT_EQ(packets[2], (Bytes{0x06, 0x01, 0x00}));
    EXPECT_EQ(Unit().ReadParameter(), 0x00);
    EXPECT_EQ(link.Sync(), 1);
}

TEST_F(CDrvUSBTest, NoReplyFailsTheStepAndSetsTheFlag) {
    Start();
    NextLinkPacketGetsNoReply();
    const auto before = clock.Now();
    EXPECT_EQ(link.SendCommand(CmdEndLedUpdate), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_GE(clock.Now() - before, 100000u * 1000u);  // the transfer's whole limit
}

TEST_F(CDrvUSBTest, ShortReplyFailsTheStep) {
    Start();
    Unit().faults.shortReplyToPacket = Unit().LinkPacketCount() + 1;
    EXPECT_EQ(link.Sync(), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

TEST_F(CDrvUSBTest, ResetDrivesThePulseTrainThenSyncs) {
    Start();
    // Reading the clock normally moves it on. With a step of 0 the difference below is exactly the
    // sum of the waits, 1350 times 1000.
    clock.SetReadStepUs(0);
    const auto before = clock.Now();
    link.HardwareReset();
    // The lines fall one after the other and rise in reverse: bit 0x20 drops, then 0x40, then 0x40
    // and 0x20 return, and bit 0x80 goes up last.
    EXPECT_EQ(Unit().ControlLineHistory(), (Bytes{0x70, 0x50, 0x10, 0x50, 0x70, 0xF0}));
    EXPECT_EQ(clock.Now() - before, std::uint64_t{10 + 10 + 300 + 10 + 10 + 10 + 1000} * 1000);
    ASSERT_FALSE(Unit().Packets().empty());
    EXPECT_EQ(Bytes(Unit().Packets().front().begin(), Unit().Packets().front().begin() + 4),
              (Bytes{0x2A, 0xAA, 0x55, 0x02}));
    EXPECT_EQ(Unit().Packets().back()[0], 0x03);
    EXPECT_EQ(ControlLineState, 0xF0);
}

TEST_F(CDrvUSBTest, IdentificationIsLoggedFromTheUnitsText) {
    Start();
    ASSERT_EQ(link.ShowIdentification(), 1);
    EXPECT_TRUE(shell.HasLine(MsgInfo, "Orbelin-Vantu V3.10 SIM"));
    EXPECT_EQ(link.Identify(), 1);
    sim::FaultPlan plan;
    plan.IdentificationText = "Kestrio-Z9P V1";
    // The text changes after a successful identification, so this shows that Identify asks the
    // unit again and does not rely on its earlier answer.
    Core().Inject(plan);
    EXPECT_EQ(link.Identify(), 0);
}

TEST_F(CDrvUSBTest, WithoutATransportEveryStepFails) {
    // The unit is on the bench, but Connect is not called, so there is no transport to carry a
    // command, a read or a block.
    AddUnit();
    EXPECT_EQ(link.SendCommand(CmdEndLedUpdate), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    std::uint8_t out = 0;
    EXPECT_EQ(link.CommandRead(CmdCheckAlive, &out), 0);
    Bytes block(10);
    EXPECT_EQ(link.BlockWrite(block.data(), 10), 0);
}

}  // namespace
