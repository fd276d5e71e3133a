// The printer-port plug-ins, loaded by the kit from the program folder and
// called the way the parallel-port link calls them, against the simulated
// printer port in front of the simulated programmer.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/ProgrammerCommands.h"
#include "platform/Clock.h"
#include "platform/PortKit.h"
#include "platform/PortSpace.h"
#include "plugins/KsPlugInProtocol.h"
#include "sim/PrinterPort.h"
#include "sim/ProgrammerCore.h"
#include "tests/support/ProgramFolder.h"

namespace {

using namespace ksproto;
using platform::portkit::Kit;

// Forwards to the simulated port and keeps every register access, so a test
// can see the transfers a message made.
class RecordingSpace final : public platform::portkit::PortSpace {
public:
    // Keeps a reference, so the wrapped port must outlive this object.
    explicit RecordingSpace(PortSpace& inner) : inner_(inner) {}
    bool Serves(std::uint16_t first, std::uint16_t count) const override { return inner_.Serves(first, count); }
    // A read is noted without its value, as in R379. It enters the log even when the inner port
    // refuses it.
    bool Read(std::uint16_t port, std::uint8_t& value) override {
        const bool ok = inner_.Read(port, value);
        log.push_back("R" + Hex(port));
        return ok;
    }
    // A write is noted with its value, as in W37A=E4, and before it is passed on.
    bool Write(std::uint16_t port, std::uint8_t value) override {
        log.push_back("W" + Hex(port) + "=" + Hex(value));
        return inner_.Write(port, value);
    }
    // The accesses other than status reads (the ready waits).
    std::vector<std::string> Steps() const {
        // The filter looks for the status register of a port based at 0x378, so it works for tests
        // that open the plug-in there. It also drops status reads that are part of a message;
        // tests that care about those compare the whole log.
        std::vector<std::string> steps;
        for (const auto& s : log)
            if (s != "R379") steps.push_back(s);
        return steps;
    }
    // Public so that a test can clear it after the setup and see just the accesses of the message
    // it sends.
    std::vector<std::string> log;

private:
    // Upper case without leading zeros, so the byte 0x05 is logged as 5. Expected strings in the
    // tests have to follow this form.
    static std::string Hex(unsigned v) {
        char text[8];
        std::snprintf(text, sizeof text, "%X", v);
        return text;
    }
    PortSpace& inner_;
};

// The flag selects the expected register log where the two kinds of plug-in differ.
struct Variant {
    const char* Name;
    bool Epp;
};

// Opens one plug-in over the simulated port and keeps one call block and one buffer for the whole
// test. The plug-in reads its parameters from the block and writes its progress back there, so a
// message that resumes an interrupted one depends on the fields the earlier call left.
class PlugInTest : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        // Reading the clock must not move it, as the wait tests compare exact differences that
        // should come from sleeps alone.
        clock.SetReadStepUs(0);
        for (int m = 0; m < sim::SimModuleCount; ++m) core.InsertChip(m, sim::Chip());
        // Has to be set before a plug-in is opened, because the libraries are looked up in this
        // folder.
        platform::portkit::SetPlugInFolder(testsupport::ProgramFolder());
        kit = Kit::Open();
        ASSERT_TRUE(kit);
        handle = kit->OpenPlugIn(GetParam().Name, KSPPORT_STRUCT{0x378, 20}.Bytes());
        ASSERT_NE(handle, 0u);
        // The port's mode as the plug-in sets it up.
        ASSERT_EQ(Call(KpReinitPorts), KpDone);
        // Drops the accesses of the port setup, so the log starts with the first message of the
        // test.
        space.log.clear();
    }
    void TearDown() override {
        // The kit goes first, while the port space and clock it was used with are still in place.
        kit.reset();
        platform::portkit::SetPlugInFolder({});
    }

    // Two results are kept apart: the kit says whether the plug-in could be called, and the value
    // returned here is the plug-in's own answer.
    std::uint32_t Call(std::uint32_t message) {
        std::uint32_t result = 0;
        EXPECT_TRUE(kit->CallPlugIn(handle, message, block.Bytes(), buffer, result));
        return result;
    }
    // Sets all four byte fields, so the unused ones become zero and keep nothing from an earlier
    // message. Buffer position, count and time-out fields are left alone.
    std::uint32_t Command(std::uint32_t message, std::uint8_t cmd, std::uint8_t d1 = 0, std::uint8_t d2 = 0,
                          std::uint8_t d3 = 0) {
        block.SetU8(offset::CommandByte, cmd);
        block.SetU8(offset::DataByte1, d1);
        block.SetU8(offset::DataByte2, d2);
        block.SetU8(offset::DataByte3, d3);
        return Call(message);
    }
    // The position is an offset into buffer, not a pointer. The count is in bytes for plain block
    // messages and in groups for the group messages, where the group length is set separately.
    void Block(std::uint32_t at, std::uint16_t count) {
        block.SetU32(offset::Buffer, at);
        block.SetU16(offset::Count, count);
    }
    // Program stream at unit address 0, one byte per unit.
    void StartProgramStream() {
        // The order matters: unit size and address come first, and the mode command 0x43 comes
        // last because it opens the stream, after which data bytes are programmed. An assertion
        // that fails in this helper ends the helper, not the test that called it.
        ASSERT_EQ(Command(KpWriteCommand1, sim::DialectSetUnitBytes, 1), KpDone);
        ASSERT_EQ(Command(KpWriteCommand3, sim::DialectSetAddress, 0, 0, 0), KpDone);
        // The address takes four bytes, but a command message carries three at most, so the last
        // byte follows as a single data write.
        ASSERT_EQ(Command(KpWriteData, 0, 0), KpDone);
        ASSERT_EQ(Command(KpWriteCommand3, CmdSetModuleMode, GuardByte1, GuardByte2, 0x43), KpDone);
    }
    // The plug-in sleeps once more than this count before it gives up: 0 gives one sleep and 3
    // gives four.
    void SetTimeout(std::uint32_t count) {
        block.SetU32(offset::ReadyWaitCount, count);
        ASSERT_EQ(Call(KpSetTimeout), KpDone);
    }

    // The members depend on those above them and are destroyed in reverse: the kit goes before the
    // port space it uses, the recorder before the port, and the port before the core.
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    sim::ProgrammerCore core;
    sim::PrinterPort port{core};
    RecordingSpace space{port};
    platform::portkit::ScopedPortSpace scopedSpace{space};
    std::unique_ptr<Kit> kit;
    std::uint32_t handle = 0;
    KS_CMD_3TTL_STR_TRANSFER block;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(256, 0);
};

TEST_P(PlugInTest, EchoReturnsEachByte) {
    // Between them the values put each data line at both levels, so a stuck or swapped half of the
    // byte would show.
    for (std::uint8_t b : {0x55, 0xAA, 0x00, 0xFF}) {
        ASSERT_EQ(Command(KpCommandRead2, CmdEcho, b, 0), KpDone);
        EXPECT_EQ(block.U8(offset::ReadByte), b);
    }
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

TEST_P(PlugInTest, IdentifyReadsLengthThenText) {
    ASSERT_EQ(Command(KpCommandRead3, CmdIdentify, GuardByte1, GuardByte2, 0), KpDone);
    const std::uint8_t length = block.U8(offset::ReadByte);
    ASSERT_EQ(length, std::strlen(sim::DefaultIdentificationText));
    // The first answer byte is the length of the text, which sets the size of the block read.
    // Starting at 10 shows that the bytes go to the position given and not to the start of the
    // buffer.
    Block(10, length);
    ASSERT_EQ(Call(KpBlockRead), KpDone);
    EXPECT_EQ(std::string(buffer.begin() + 10, buffer.begin() + 10 + length), sim::DefaultIdentificationText);
    EXPECT_EQ(block.U32(offset::Buffer), 10u + length);
    // The counter is lowered once more when the loop finds nothing left, so a completed block
    // leaves 0 minus 1, which is 0xFFFF in 16 bits.
    EXPECT_EQ(block.U16(offset::Count), 0xFFFF);
}

TEST_P(PlugInTest, BlockWriteProgramsChipsAndBlockReadReadsThemBack) {
    StartProgramStream();
    const std::vector<std::uint8_t> data{0x12, 0x34, 0x56, 0x78, 0x00, 0xA5};
    std::copy(data.begin(), data.end(), buffer.begin());
    Block(0, static_cast<std::uint16_t>(data.size()));
    ASSERT_EQ(Call(KpBlockWrite), KpDone);
    // Ends the program stream before the chips are examined and before new commands are sent;
    // until then the unit takes bytes as data.
    ASSERT_EQ(Command(KpWriteCommand, CmdEndTransfer), KpDone);
    // One stream programs all modules at once, so each chip must hold the same six bytes.
    for (int m = 0; m < sim::SimModuleCount; ++m)
        for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(core.ChipAt(m)->Read(std::uint32_t(i)), data[i]);

    // The address moved on while writing, so it is set to 0 again before the mode command 0x41
    // starts the reading.
    ASSERT_EQ(Command(KpWriteCommand3, sim::DialectSetAddress, 0, 0, 0), KpDone);
    ASSERT_EQ(Command(KpWriteData, 0, 0), KpDone);
    ASSERT_EQ(Command(KpWriteCommand3, CmdSetModuleMode, GuardByte1, GuardByte2, 0x41), KpDone);
    // Reads into a different part of the buffer, so the bytes compared cannot be the ones that
    // were written from its start.
    Block(100, static_cast<std::uint16_t>(data.size()));
    ASSERT_EQ(Call(KpBlockRead), KpDone);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 100, buffer.begin() + 100 + 6), data);
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

TEST_P(PlugInTest, GroupVerifyStopsAtTheFirstMismatchingGroup) {
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({3, 1});  // module 3 fails the second group
    core.Inject(plan);
    StartProgramStream();
    for (int i = 0; i < 8; ++i) buffer[i] = static_cast<std::uint8_t>(0x10 + i);
    // Four groups of two bytes, of which two are sent. The counter goes from 4 to 3 to 2 and stops
    // there, and the position has moved past both groups to 4.
    Block(0, 4);
    block.SetU16(offset::GroupLength, 2);
    block.SetU8(offset::Expected, 0x00);
    ASSERT_EQ(Call(KpBlockVerify), KpDone);
    EXPECT_EQ(block.U32(offset::Mismatch), 1u);
    // One bit for each module, and a cleared bit means a mismatch: 0xFF without bit 3 is 0xF7,
    // which names module 3.
    EXPECT_EQ(block.U8(offset::ReadBack), 0xF7);
    EXPECT_EQ(block.U16(offset::Count), 2);
    EXPECT_EQ(block.U32(offset::Buffer), 4u);
}

TEST_P(PlugInTest, GroupVerifyOfGoodGroupsClearsTheMismatchFlag) {
    StartProgramStream();
    // A leftover value, so the zero checked below must have been written by the message.
    block.SetU32(offset::Mismatch, 7);
    Block(0, 3);
    block.SetU16(offset::GroupLength, 2);
    ASSERT_EQ(Call(KpBlockVerify), KpDone);
    EXPECT_EQ(block.U32(offset::Mismatch), 0u);
    EXPECT_EQ(block.U8(offset::ReadBack), 0xFF);
}

TEST_P(PlugInTest, GroupVerifyResumesInsideTheInterruptedGroup) {
    StartProgramStream();
    SetTimeout(2);
    for (int i = 0; i < 6; ++i) buffer[i] = static_cast<std::uint8_t>(0xF0 + i);
    sim::PrinterPortFaults faults;
    // Injecting starts a new cycle count, so 2 means the second byte of the group and not a cycle
    // of the stream setup. The following 0 keeps the port busy without end.
    faults.Busy.push_back({2, 0});  // busy after the second byte of the first group
    port.Inject(faults);
    Block(0, 2);
    block.SetU16(offset::GroupLength, 3);
    // Buffer position and count cannot tell how far a group has come, so the position within it is
    // returned as well. It is 1 because a byte whose wait ran out is not counted as finished.
    ASSERT_EQ(Call(KpBlockVerify), 11u);
    EXPECT_EQ(block.U16(offset::ReadByte), 1);  // position within the group
    EXPECT_EQ(block.U32(offset::Buffer), 1u);
    port.Inject({});
    ASSERT_EQ(Call(KpResumeBlockVerify), KpDone);
    EXPECT_EQ(block.U32(offset::Mismatch), 0u);
    EXPECT_EQ(block.U32(offset::Buffer), 6u);
    // All six bytes stand in order, so the resumed message neither repeated the second byte nor
    // skipped the third.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(core.ChipAt(7)->Read(std::uint32_t(i)), 0xF0 + i) << i;
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

TEST_P(PlugInTest, CombinedReadOrderOfDataAndStatus) {
    // Sends the echo command without reading the answer, so the data byte is ready when the
    // combined read asks for it.
    ASSERT_EQ(Command(KpWriteCommand2, CmdEcho, 0x05, 0), KpDone);  // the echo waits to be read
    space.log.clear();
    ASSERT_EQ(Call(KpReadCombined), KpDone);
    // The data byte is shifted up by three and joined with the status part: 0x05 becomes 0x28, and
    // with 0x80 the result is 0xA8. The upper three bits of the data byte do not fit.
    EXPECT_EQ(block.U8(offset::ReadByte), (0x05 << 3) | 0x80);
    // The first R379 in both lists is the ready wait. The other one is the status that goes into
    // the result, after the data here and before it in the list below. The whole log is compared
    // because Steps would hide this.
    const std::vector<std::string> epp{"R379", "W37A=E4", "R37C", "R379"};
    const std::vector<std::string> bidir{"R379", "R379", "W37A=E4", "W37A=E6", "R378", "W37A=E4"};
    EXPECT_EQ(space.log, GetParam().Epp ? epp : bidir);
}

TEST_P(PlugInTest, StatusGroupWriteSendsEveryGroupWhileStatusBit3Holds) {
    StartProgramStream();
    for (int i = 0; i < 4; ++i) buffer[i] = static_cast<std::uint8_t>(0xC0 | i);
    block.SetU32(offset::Mismatch, 1);
    // Two groups of two bytes; both are sent, so the position ends at 4. The mismatch flag was set
    // beforehand to show that the message clears it.
    Block(0, 2);
    block.SetU16(offset::GroupLength, 2);
    ASSERT_EQ(Call(KpStatusGroupWrite), KpDone);
    EXPECT_EQ(block.U32(offset::Mismatch), 0u);
    EXPECT_EQ(block.U32(offset::Buffer), 4u);
    ASSERT_EQ(Command(KpWriteCommand, CmdEndTransfer), KpDone);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(core.ChipAt(2)->Read(std::uint32_t(i)), 0xC0 | i) << i;
}

TEST_P(PlugInTest, CommandBlockReadSendsTheCommandBeforeEachByte) {
    buffer.assign(8, 0x00);
    // Three bytes from position 2, so positions 2 to 4 change and the zeros around them show that
    // nothing was written outside.
    Block(2, 3);
    // Each mismatch report begins with what module 0's empty socket shows.
    ASSERT_EQ(Command(KpCommandBlockRead, CmdReadMismatchData), KpDone);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0}));
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

TEST_P(PlugInTest, BusyProgrammerStopsBeforeTheFirstDataByte) {
    SetTimeout(2);
    sim::PrinterPortFaults faults;
    faults.Busy.push_back({1, 0});  // busy after the address cycle, for ever
    port.Inject(faults);
    // Code 5 stands for three data bytes still to send, with 3 being the code when one is left. A
    // single cycle shows that the message stopped right after the command.
    EXPECT_EQ(Command(KpWriteCommand3, CmdSetModuleMode, GuardByte1, GuardByte2, 0x43), 5u);
    EXPECT_EQ(port.Cycles(), 1u);
    port.Inject({});
    // The continuation sends the three data bytes.
    EXPECT_EQ(Command(KpResumeData3, 0, GuardByte1, GuardByte2, 0x43), KpDone);
    EXPECT_EQ(core.Stream(), sim::StreamMode::Program);
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

// The code a message answers when the programmer stays busy after one of its
// cycles names the wait that ran out, and so the continuation the link sends:
// it counts the steps still to go, from 3 for bytes alone, from 6 before a read.
TEST_P(PlugInTest, EachWaitOfAByteMessageAnswersWithItsOwnCode) {
    // One message and the cycle after which the port goes busy. The command byte is 0 in rows
    // whose message sends data alone.
    struct Row {
        std::uint32_t Message;
        std::uint8_t Cmd, D1, D2, D3;
        std::uint64_t BusyAfterCycle;
        std::uint32_t Code;
    };
    // A message that only writes does not wait after its last byte, so busy after that cycle still
    // gives KpDone. One that reads has to wait there and answers 6. With three data bytes before a
    // read, the codes fall from 9 after the command to 6 after the last byte. Messages that resume
    // use the same codes for the same remaining steps.
    const Row rows[] = {
        {KpWriteCommand, CmdEcho, 0, 0, 0, 1, KpDone},
        {KpWriteCommand1, CmdSetModuleMode, GuardByte1, 0, 0, 1, 3},
        {KpWriteCommand2, CmdEcho, 0x55, 0, 0, 1, 4},
        {KpWriteCommand2, CmdEcho, 0x55, 0, 0, 2, 3},
        {KpWriteCommand3, CmdSetModuleMode, GuardByte1, GuardByte2, 0x40, 2, 4},
        {KpWriteCommand3, CmdSetModuleMode, GuardByte1, GuardByte2, 0x40, 3, 3},
        {KpWriteCommand3, CmdSetModuleMode, GuardByte1, GuardByte2, 0x40, 4, KpDone},
        {KpCommandRead, CmdProbeModule, 0, 0, 0, 1, 6},
        {KpCommandRead1, CmdProbeModule, 0x10, 0, 0, 1, 7},
        {KpCommandRead1, CmdProbeModule, 0x10, 0, 0, 2, 6},
        {KpCommandRead2, CmdEcho, 0x55, 0, 0, 2, 7},
        {KpCommandRead3, CmdIdentify, GuardByte1, GuardByte2, 0, 1, 9},
        {KpCommandRead3, CmdIdentify, GuardByte1, GuardByte2, 0, 2, 8},
        {KpCommandRead3, CmdIdentify, GuardByte1, GuardByte2, 0, 3, 7},
        {KpCommandRead3, CmdIdentify, GuardByte1, GuardByte2, 0, 4, 6},
        {KpWriteData, 0, 0xFF, 0, 0, 1, KpDone},
        {KpDataRead, 0, 0xFF, 0, 0, 1, 6},
        {KpResumeData2, 0, GuardByte1, 0x40, 0, 1, 3},
        {KpResumeData3, 0, GuardByte1, GuardByte2, 0x40, 1, 4},
        {KpResumeData3, 0, GuardByte1, GuardByte2, 0x40, 2, 3},
        {KpResumeDataRead2, 0, 0x55, 0, 0, 1, 7},
        {KpResumeDataRead3, 0, GuardByte1, GuardByte2, 0, 1, 8},
        {KpResumeDataRead3, 0, GuardByte1, GuardByte2, 0, 3, 6},
        {KpCommandReadStatus, CmdCheckAlive, 0, 0, 0, 1, 6},
        {KpDataReadStatus, 0, 0xFF, 0, 0, 1, 6},
    };
    SetTimeout(2);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "message " << row.Message << ", busy after cycle " << row.BusyAfterCycle);
        sim::PrinterPortFaults faults;
        faults.Busy.push_back({row.BusyAfterCycle, 0});
        port.Inject(faults);
        EXPECT_EQ(Command(row.Message, row.Cmd, row.D1, row.D2, row.D3), row.Code);
        // The message stops at the wait: the cycle after it never goes out.
        if (row.Code != KpDone) {
            // Injecting the faults restarted the count, so it covers this message alone.
            EXPECT_EQ(port.Cycles(), row.BusyAfterCycle);
        }
        port.Inject({});
        // A reset clears what the cut message left in the programmer.
        core.ResetUnit();
    }
}

TEST_P(PlugInTest, BlockWriteResumesAfterTheByteWhoseWaitRanOut) {
    StartProgramStream();
    SetTimeout(2);
    buffer[0] = 0x11, buffer[1] = 0x22, buffer[2] = 0x33;
    sim::PrinterPortFaults faults;
    faults.Busy.push_back({2, 0});  // busy after the second byte
    port.Inject(faults);
    Block(0, 3);
    ASSERT_EQ(Call(KpBlockWrite), 10u);
    // Two bytes went out but the position is 1, because it moves on after the wait that follows a
    // byte. The count was already lowered for the second byte, from 3 to 1, so it gives what is
    // still to send.
    EXPECT_EQ(block.U32(offset::Buffer), 1u);
    EXPECT_EQ(block.U16(offset::Count), 1);
    EXPECT_EQ(port.Cycles(), 2u);
    port.Inject({});
    ASSERT_EQ(Call(KpResumeBlockWrite), KpDone);
    // Resuming starts with the wait that ran out and then goes on with the next byte; sending 0x22
    // again would shift the rest of the data on the chip.
    EXPECT_EQ(port.Cycles(), 1u);  // only the third byte
    ASSERT_EQ(Command(KpWriteCommand, CmdEndTransfer), KpDone);
    EXPECT_EQ(core.ChipAt(0)->Read(0), 0x11);
    EXPECT_EQ(core.ChipAt(0)->Read(1), 0x22);
    EXPECT_EQ(core.ChipAt(0)->Read(2), 0x33);
}

TEST_P(PlugInTest, ZeroTimeoutEndsEveryWaitAfterOneSleep) {
    SetTimeout(0);
    port.SetBusy(true);
    const auto reads = port.StatusReads();
    const auto before = clock.Now();
    EXPECT_EQ(Call(KpSync), KpNotReady);
    EXPECT_EQ(port.StatusReads() - reads, 6u);  // one read and five immediate re-reads
    // The clock stands still except for sleeps, so the difference is the number of sleeps.
    EXPECT_EQ(clock.Now() - before, 1u);
}

TEST_P(PlugInTest, WaitReReadsFiveTimesBeforeEachSleep) {
    SetTimeout(3);
    port.SetBusy(true);
    const auto reads = port.StatusReads();
    const auto before = clock.Now();
    EXPECT_EQ(Call(KpSync), KpNotReady);
    // The first read and five re-reads come before the first sleep, and each of the next three
    // sleeps has five more before it: 6 + 15 = 21 reads. The fourth sleep ends the wait without
    // another read.
    EXPECT_EQ(port.StatusReads() - reads, 6u + 3u * 5u);
    EXPECT_EQ(clock.Now() - before, 4u);
}

TEST_P(PlugInTest, UnknownMessagesAnswerAfterTheReadyWait) {
    for (std::uint32_t message : {0u, 28u, 75u, 4096u}) {
        space.log.clear();
        EXPECT_EQ(Call(message), KpUnknownMessage) << message;
        // The single status read is the ready wait, which comes before the message number is
        // looked at. That is why a busy port answers the same unknown number with KpNotReady
        // below.
        EXPECT_EQ(space.log, std::vector<std::string>{"R379"}) << message;
    }
    port.SetBusy(true);
    SetTimeout(0);
    EXPECT_EQ(Call(75), KpNotReady);
}

TEST_P(PlugInTest, VersionRecordCarriesNumberAndText) {
    // The record is written into the buffer at this offset: the number in four bytes, low byte
    // first, and the text from 24 on. The number 163 is the V1.63 of the text.
    block.SetU32(offset::VersionRecord, 20);
    ASSERT_EQ(Call(KpGetVersion), KpDone);
    EXPECT_EQ(platform::GetLe32(&buffer[20]), 163u);
    const std::string text(reinterpret_cast<const char*>(&buffer[24]));
    EXPECT_EQ(text, std::string(GetParam().Name) + " Driver V1.63 for QUARRICK INSTRUMENTS CORP.");
}

TEST_P(PlugInTest, BadCallBlocksAreRefusedWithoutTouchingThePort) {
    std::uint32_t result = 0;
    std::array<std::uint8_t, CallBlockSize - 1> shortBlock{};
    // The kit reports success because the plug-in was called; the refusal is the plug-in's own
    // answer. One byte too few is enough for it.
    ASSERT_TRUE(kit->CallPlugIn(handle, KpSync, shortBlock, buffer, result));
    EXPECT_EQ(result, KpBadBlock);
    ASSERT_TRUE(kit->CallPlugIn(handle, KpSync, {}, buffer, result));
    EXPECT_EQ(result, KpBadBlock);
    // Not even a ready wait was made, so the block is checked before the port is used.
    EXPECT_TRUE(space.log.empty());

    // A version record that would not fit the buffer.
    block.SetU32(offset::VersionRecord, static_cast<std::uint32_t>(buffer.size()) - 20);
    EXPECT_EQ(Call(KpGetVersion), KpBadBlock);
    // Close to the top of 32 bits, where adding the record size would wrap round to a small number
    // and seem to fit.
    block.SetU32(offset::VersionRecord, 0xFFFFFFF0u);
    EXPECT_EQ(Call(KpGetVersion), KpBadBlock);
}

TEST_P(PlugInTest, BlocksReachingPastTheBufferStopThere) {
    StartProgramStream();
    buffer.assign(4, 0x5A);
    space.log.clear();
    // Three bytes fit; the fourth write would read past the buffer.
    Block(1, 4);
    EXPECT_EQ(Call(KpBlockWrite), KpBadBlock);
    EXPECT_EQ(block.U32(offset::Buffer), 4u);
    // A block read past the buffer writes nothing there.
    ASSERT_EQ(Command(KpWriteCommand3, CmdSetModuleMode, GuardByte1, GuardByte2, 0x41), KpDone);
    Block(0xFFFFFFFFu, 2);
    EXPECT_EQ(Call(KpBlockRead), KpBadBlock);
    // The buffer still holds the fill value: neither the write nor the read at the highest offset
    // changed it.
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(4, 0x5A));
}

TEST_P(PlugInTest, ReadLeavesPortReversedAndNextWriteTurnsItForward) {
    ASSERT_EQ(Command(KpCommandRead2, CmdEcho, 0x42, 0), KpDone);
    EXPECT_EQ(port.Control(), 0xE4);
    space.log.clear();
    ASSERT_EQ(Command(KpWriteData, 0, 0x00), KpDone);
    const auto steps = space.Steps();
    ASSERT_FALSE(steps.empty());
    // Turning the port round changes bit 5 of the control register, the direction bit: 0xE4 for
    // reading becomes 0xC4 for writing. It must happen before data is driven, or both ends would
    // drive the lines.
    EXPECT_EQ(steps.front(), "W37A=C4");
}

// Runs the whole set once for each kind of plug-in, so what a message answers must not depend on
// how the bytes are moved.
INSTANTIATE_TEST_SUITE_P(Variants, PlugInTest, ::testing::Values(Variant{"KSKPE1", true}, Variant{"KSKPB1", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- transfers of each variant -----------------------------------------------------------
struct TransferCase {
    const char* PlugIn;
    std::uint32_t Message;
    std::vector<std::string> Steps;  // register accesses other than status reads
};

// Separate from PlugInTest because each row names its own plug-in and just one message is
// examined.
class TransferTableTest : public ::testing::TestWithParam<TransferCase> {};

TEST_P(TransferTableTest, MessageMakesExactlyTheseTransfers) {
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    sim::ProgrammerCore core;
    sim::PrinterPort port{core};
    RecordingSpace space{port};
    platform::portkit::ScopedPortSpace scoped{space};
    platform::portkit::SetPlugInFolder(testsupport::ProgramFolder());
    auto kit = Kit::Open();
    const auto handle = kit->OpenPlugIn(GetParam().PlugIn, KSPPORT_STRUCT{0x378, 5}.Bytes());
    ASSERT_NE(handle, 0u);
    KS_CMD_3TTL_STR_TRANSFER block;
    std::vector<std::uint8_t> buffer(16);
    std::uint32_t result = 0;
    ASSERT_TRUE(kit->CallPlugIn(handle, KpReinitPorts, block.Bytes(), buffer, result));
    // The setup leaves the control register at 0xE4, which is why the write rows begin by turning
    // the port to 0xC4. Rows that test the setup message send it a second time.
    space.log.clear();
    // Different values for command and data, so the log shows which of them a message put on the
    // port.
    block.SetU8(offset::CommandByte, 0x4C);
    block.SetU8(offset::DataByte1, 0x33);
    ASSERT_TRUE(kit->CallPlugIn(handle, GetParam().Message, block.Bytes(), buffer, result));
    EXPECT_EQ(space.Steps(), GetParam().Steps);
    platform::portkit::SetPlugInFolder({});
}

// The E plug-in uses the port's EPP registers, 0x37B for a command and 0x37C for data, where one
// access is a whole cycle. The B plug-in puts the byte on 0x378 and makes the strobe by hand: 0xC4
// to 0xCD and back for a command, to 0xC7 and back for data. The setup value at 0x77A selects the
// matching mode in its top three bits, 100 for EPP and 001 for plain two-way use.
INSTANTIATE_TEST_SUITE_P(
    Steps, TransferTableTest,
    ::testing::Values(TransferCase{"KSKPE1", KpReinitPorts, {"W77A=95", "W37A=E4"}},
                      TransferCase{"KSKPB1", KpReinitPorts, {"W77A=35", "W37A=E4"}},
                      TransferCase{"KSKPE1", KpWriteCommand, {"W37A=C4", "W37B=4C"}},
                      TransferCase{"KSKPB1", KpWriteCommand, {"W37A=C4", "W378=4C", "W37A=CD", "W37A=C4"}},
                      TransferCase{"KSKPE1", KpWriteData, {"W37A=C4", "W37C=33"}},
                      TransferCase{"KSKPB1", KpWriteData, {"W37A=C4", "W378=33", "W37A=C7", "W37A=C4"}},
                      TransferCase{"KSKPE1", KpReadStatus, {}}, TransferCase{"KSKPE1", KpReadNibble, {"R37C"}},
                      TransferCase{"KSKPB1", KpReadNibble, {"W37A=E4", "W37A=E6", "R378", "W37A=E4"}},
                      // The combined read: E takes the data first, B the status first.
                      TransferCase{"KSKPE1", KpReadCombined, {"W37A=E4", "R37C"}},
                      TransferCase{"KSKPB1", KpReadCombined, {"W37A=E4", "W37A=E6", "R378", "W37A=E4"}},
                      TransferCase{"KSKPE1", KpSync, {}}),
    [](const auto& info) { return std::string(info.param.PlugIn) + "_" + std::to_string(info.param.Message); });

// --- loading by name ------------------------------------------------------------------------
class PlugInLoadingTest : public ::testing::Test {
protected:
    void SetUp() override { platform::portkit::SetPlugInFolder(testsupport::ProgramFolder()); }
    void TearDown() override { platform::portkit::SetPlugInFolder({}); }
    sim::ProgrammerCore core;
    sim::PrinterPort port{core};
    // The plain port is enough here, as these tests look at handles and version text and not at
    // register accesses.
    platform::portkit::ScopedPortSpace scoped{port};
};

// The version text begins with the plug-in's own name, so comparing its first six characters shows
// that the library of that name was loaded and not one shared by all.
TEST_F(PlugInLoadingTest, EachOfTheSixNamesLoadsItsOwnInstance) {
    auto kit = Kit::Open();
    for (const char* name : {"KSKPE1", "KSKPE2", "KSKPE3", "KSKPB1", "KSKPB2", "KSKPB3"}) {
        const auto handle = kit->OpenPlugIn(name, KSPPORT_STRUCT{0x278, 5}.Bytes());
        ASSERT_NE(handle, 0u) << name;
        KS_CMD_3TTL_STR_TRANSFER block;
        // Just large enough for the record, which is written at offset 0 because the block is left
        // as constructed.
        std::vector<std::uint8_t> buffer(VersionRecordSize);
        std::uint32_t result = 0;
        ASSERT_TRUE(kit->CallPlugIn(handle, KpGetVersion, block.Bytes(), buffer, result));
        EXPECT_EQ(result, KpDone);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&buffer[4])).substr(0, 6), name);
    }
}

// The name must match exactly: another case, a file ending, a trailing space or a folder part
// gives handle 0. A name therefore cannot lead to a library outside the program folder.
TEST_F(PlugInLoadingTest, OtherNamesAreNeverLoaded) {
    auto kit = Kit::Open();
    for (const char* name :
         {"", "KSKPE4", "KSKPB0", "kskpe1", "KSKPE1.so", "../bin/KSKPE1", "/tmp/KSKPE1", "KSKPE1 ", "libc", "KSKP"}) {
        EXPECT_EQ(kit->OpenPlugIn(name, KSPPORT_STRUCT{0x378, 5}.Bytes()), 0u) << '"' << name << '"';
    }
}

TEST_F(PlugInLoadingTest, MissingLibraryOrShortOpenDataOpensNothing) {
    auto kit = Kit::Open();
    // One byte less than the port structure, with a valid name, so the refusal is due to the data.
    EXPECT_EQ(kit->OpenPlugIn("KSKPE1", std::vector<std::uint8_t>(PortStructSize - 1)), 0u);
    platform::portkit::SetPlugInFolder("/nonexistent-folder");
    // Name and data are both good here, so what fails is finding the library in the folder just
    // set.
    EXPECT_EQ(kit->OpenPlugIn("KSKPE1", KSPPORT_STRUCT{0x378, 5}.Bytes()), 0u);
}

TEST_F(PlugInLoadingTest, ClosedHandleCannotBeCalled) {
    auto kit = Kit::Open();
    const auto handle = kit->OpenPlugIn("KSKPB2", KSPPORT_STRUCT{0x3BC, 5}.Bytes());
    ASSERT_NE(handle, 0u);
    kit->ClosePlugIn(handle);
    KS_CMD_3TTL_STR_TRANSFER block;
    // A value that serves as a marker: when the kit refuses the call, the caller's result must
    // stay untouched.
    std::uint32_t result = 77;
    EXPECT_FALSE(kit->CallPlugIn(handle, KpSync, block.Bytes(), {}, result));
    EXPECT_EQ(result, 77u);
}

}  // namespace
