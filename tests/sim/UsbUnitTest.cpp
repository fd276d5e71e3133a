// The simulated USB unit as the bus shows it: the bridge's CPU register and
// firmware records, the alternate settings, the transport commands and the
// injected faults.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "sim/FaultPlan.h"
#include "sim/ImageSeal.h"
#include "sim/SimulationFile.h"
#include "sim/UsbUnit.h"
#include "tests/support/ScratchEnvironment.h"

namespace {

using usbport::Result;

// Tests drive the unit from the host's side through the handle that Open() returns and look inside
// the simulation through the unit member. A freshly opened unit has no firmware and sits in
// alternate setting 0, so a test that wants replies calls StartFirmware before its first Command.
// GoogleTest builds a new fixture for each test, so faults, counters and virtual time do not carry
// over.
class UsbUnitTest : public ::testing::Test {
protected:
    // The first unit added is index 0 both for Bus().Open and in Stations(), which is why Open()
    // and the unit member reach the same device. The false makes it a full-speed unit; a test that
    // needs high speed adds a second one with true.
    void SetUp() override {
        bench.AddUnit(sim::DefaultUnitIdentity, false, "1-1");
        unit = bench.Stations()[0].unit;
    }

    std::unique_ptr<usbport::Unit> Open() {
        std::unique_ptr<usbport::Unit> handle;
        EXPECT_EQ(bench.Bus().Open(0, handle), Result::Ok);
        return handle;
    }

    // Writes the CPU register at 0xE600 with the same 0xA0 request that loads firmware records: 1
    // holds the CPU, 0 lets it run. The span points at the parameter's own copy, which lives until
    // Control returns.
    Result Cpu(usbport::Unit& u, std::uint8_t value) {
        std::size_t n = 0;
        return u.Control(0x40, 0xA0, 0xE600, 0, std::span<std::uint8_t>(&value, 1), n, 1000);
    }

    // Holds the CPU, loads two records, runs it and enters the session setting.
    void StartFirmware(usbport::Unit& u) {
        // Holding comes first because a record sent to a running CPU is stalled. A failed ASSERT
        // here leaves only this helper, not the test that called it, so the failure is recorded
        // and the test goes on.
        ASSERT_EQ(Cpu(u, 1), Result::Ok);
        std::uint8_t firmware[32] = {0x02, 0x00, 0x10};
        // Sealing replaces the last four of the 32 bytes with the check of the 28 before them. It
        // must come after the content is set and before the records are cut, or the firmware would
        // not come up.
        sim::SealImage(firmware);
        std::size_t n = 0;
        ASSERT_EQ(u.Control(0x40, 0xA0, 0x0000, 0, std::span(firmware).first(16), n, 1000), Result::Ok);
        ASSERT_EQ(u.Control(0x40, 0xA0, 0x0010, 0, std::span(firmware).last(16), n, 1000), Result::Ok);
        ASSERT_EQ(Cpu(u, 0), Result::Ok);
        // The bulk endpoints exist only in alternate setting 1, so without this step each Bulk
        // call would end in NotFound.
        ASSERT_EQ(u.SetAltSetting(0, 1), Result::Ok);
    }

    // Sends one command packet on 0x02 and returns what 0x88 answers, cut to the bytes received.
    // An empty result means that no reply was asked for or that the read failed; the read's
    // failure is not reported as a test failure, so tests of silence can check for empty().
    std::vector<std::uint8_t> Command(usbport::Unit& u, std::vector<std::uint8_t> bytes, bool reply = true) {
        // Short commands are filled up with zeros to 64 bytes, so parameters left out of a command
        // reach the unit as 0.
        bytes.resize(64, 0);
        std::size_t n = 0;
        EXPECT_EQ(u.Bulk(0x02, bytes, n, 1000), Result::Ok);
        std::vector<std::uint8_t> answer(64, 0);
        if (!reply) {
            return {};
        }
        const Result r = u.Bulk(0x88, answer, n, 1000);
        if (r != Result::Ok) {
            return {};
        }
        answer.resize(n);
        return answer;
    }

    // Order matters here: members are destroyed in reverse, so the unit and the bench go first,
    // then scopedClock, and the clock it refers to goes last.
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    sim::UsbBench bench;
    std::shared_ptr<sim::UsbUnit> unit;
};

TEST_F(UsbUnitTest, DescribesItselfWithBothAlternateSettings) {
    auto u = Open();
    std::uint8_t device[18] = {};
    std::size_t n = 0;
    // Standard GET_DESCRIPTOR request: the high byte of 0x0100 asks for the device descriptor,
    // 0x0200 below for the configuration. Bytes 10 and 11 hold the product id, low byte first, so
    // 0x05 and 0x20 read as 0x2005.
    ASSERT_EQ(u->Control(0x80, 6, 0x0100, 0, device, n, 1000), Result::Ok);
    EXPECT_EQ(n, 18u);
    EXPECT_EQ(device[10] | (device[11] << 8), 0x2005);
    std::uint8_t config[128] = {};
    ASSERT_EQ(u->Control(0x80, 6, 0x0200, 0, config, n, 1000), Result::Ok);
    // The buffer is larger than the descriptor, so n is the length the unit really sent. It must
    // equal the total length that the configuration states in its bytes 2 and 3.
    EXPECT_EQ(n, static_cast<std::size_t>(config[2] | (config[3] << 8)));
    // The configuration header takes 9 bytes and so does an interface descriptor. Setting 0 has no
    // endpoint descriptors after it, so the second interface starts at 18. Within each, offset 3
    // is the alternate setting and offset 4 the number of endpoints.
    EXPECT_EQ(config[9 + 3], 0);   // first interface: alternate setting 0
    EXPECT_EQ(config[9 + 4], 0);   // without endpoints
    EXPECT_EQ(config[18 + 3], 1);  // second: alternate setting 1
    EXPECT_EQ(config[18 + 4], 6);
    EXPECT_EQ(u->GetAltSetting(0), 0);
}

TEST_F(UsbUnitTest, FirmwareLoadsOnlyWhileTheCpuIsHeld) {
    auto u = Open();
    std::uint8_t record[16] = {};
    std::size_t n = 0;
    // Nothing has held the CPU yet, so the record is refused. The 32 bytes counted below are the
    // two 16-byte records of StartFirmware alone.
    EXPECT_EQ(u->Control(0x40, 0xA0, 0x0000, 0, record, n, 1000), Result::Stall);
    StartFirmware(*u);
    EXPECT_TRUE(unit->FirmwareRunning());
    EXPECT_EQ(unit->FirmwareBytesLoaded(), 32u);
    EXPECT_FALSE(unit->CpuHeld());
}

TEST_F(UsbUnitTest, WithoutFirmwareTheBulkPipesTimeOut) {
    auto u = Open();
    ASSERT_EQ(u->SetAltSetting(0, 1), Result::Ok);
    std::vector<std::uint8_t> packet(64, 0);
    std::size_t n = 0;
    const auto before = clock.Now();
    EXPECT_EQ(u->Bulk(0x02, packet, n, 700), Result::Timeout);
    // The time-out is given in milliseconds and the clock counts microseconds: 700 becomes 700000.
    // The wait passes in virtual time.
    EXPECT_GE(clock.Now() - before, 700000u);
    ASSERT_EQ(u->SetAltSetting(0, 0), Result::Ok);
    EXPECT_EQ(u->Bulk(0x02, packet, n, 700), Result::NotFound);  // idle setting has no endpoints
}

TEST_F(UsbUnitTest, TransportCommandsAnswerWithStatusAndValues) {
    auto u = Open();
    StartFirmware(*u);
    struct Case {
        std::vector<std::uint8_t> command;
        std::vector<std::uint8_t> expectedStart;
    };
    // The rows run in order on one unit and build on each other. The first sets the packet size to
    // 64 (0x40, 0x00, low byte first), the second asks for 512 (0x00, 0x02) and is refused, and
    // the fourth reads back 64, so the refusal changed nothing. Reply byte 0 is 1 for accepted and
    // 0 for refused.
    const Case cases[] = {
        {{0x11, 0xAA, 0x55, 0x00, 0x40, 0x00}, {1, 0}},
        {{0x11, 0xAA, 0x55, 0x00, 0x00, 0x02}, {0, 0}},  // 512 refused on a full-speed bus
        {{0x11, 0xAA, 0x55, 0x01}, {1, 0, 0x00}},
        {{0x11, 0xAA, 0x55, 0x02}, {1, 0, 64, 0}},
        {{0x29, 0xAA, 0x55, 0x00, 0x4C}, {1, 0}},
        {{0x29, 0xAA, 0x55, 0x01}, {1, 0, 'K', 'Z', 0x01, 0x23, 0x45, 0x67, 0x89}},
        {{0x2A, 0xAA, 0x55, 0x02}, {1, 0}},
        {{0x2A, 0x55, 0xAA, 0x02}, {0, 0}},  // guard bytes swapped
    };
    for (const Case& c : cases) {
        const auto reply = Command(*u, c.command);
        // Only the start of the reply is compared, so extra bytes after the expected ones are
        // allowed. The size check must stop the test first, because std::equal would read past a
        // shorter reply.
        ASSERT_GE(reply.size(), c.expectedStart.size());
        EXPECT_TRUE(std::equal(c.expectedStart.begin(), c.expectedStart.end(), reply.begin()))
            << "command " << int(c.command[0]) << "/" << int(c.command.size() > 3 ? c.command[3] : 0);
    }
    // These values outlive the rows that set them: 0x4C came from the fifth row, and the refused
    // last row did not close the session.
    EXPECT_EQ(unit->ReadParameter(), 0x4C);
    EXPECT_TRUE(unit->SessionOpen());
    // The tag travels low byte first, so 0x34, 0x12 is read as 0x1234. No answer is collected for
    // this command.
    Command(*u, {0x20, 0x34, 0x12}, false);
    EXPECT_EQ(unit->SessionTag(), 0x1234);
}

TEST_F(UsbUnitTest, HighSpeedUnitTakes512BytePackets) {
    auto& fast = bench.AddUnit(sim::DefaultUnitIdentity, true, "1-2");
    std::unique_ptr<usbport::Unit> u;
    ASSERT_EQ(bench.Bus().Open(1, u), Result::Ok);
    StartFirmware(*u);
    // Byte 2 of this answer tells the bus speed: 0x80 here, 0x00 for the full-speed unit. The next
    // command is the same 512-byte request that the full-speed unit refuses.
    EXPECT_EQ(Command(*u, {0x11, 0xAA, 0x55, 0x01})[2], 0x80);
    EXPECT_EQ(Command(*u, {0x11, 0xAA, 0x55, 0x00, 0x00, 0x02})[0], 1);
    EXPECT_EQ(fast.unit->PacketSize(), 512);
}

TEST_F(UsbUnitTest, EchoTravelsToTheProgrammerCore) {
    auto u = Open();
    StartFirmware(*u);
    // 0x4C, 0x55, then the data-and-read of 0 answers the echoed byte.
    EXPECT_EQ(Command(*u, {0x00, 0x4C})[0], 1);
    EXPECT_EQ(Command(*u, {0x01, 0x55})[0], 1);
    // Sets the read parameter to 0, the item the following data-and-read command fetches. That
    // reply carries the echoed byte at index 0, where the commands before it carry their status.
    Command(*u, {0x29, 0xAA, 0x55, 0x00, 0x00});
    EXPECT_EQ(Command(*u, {0x06, 0x01, 0x00})[0], 0x55);
}

// A unit running for a long time keeps only its latest traffic, always the
// newest block whatever its size.
TEST_F(UsbUnitTest, RecordsKeepTheLatestTrafficWithinTheirLimits) {
    auto u = Open();
    StartFirmware(*u);
    // Announces a block and sends it on 0x04. The packet gives the number of full 64-byte packets,
    // low byte first, and a remainder of 0, so length must be a multiple of 64 and below 4 MiB to
    // fit the 16-bit count. For 4096 bytes the count is 64, sent as 0x40, 0x00.
    auto sendBlock = [&](std::size_t length, std::uint8_t tag) {
        Command(*u, {0x44, static_cast<std::uint8_t>(length / 64), static_cast<std::uint8_t>(length / 64 >> 8), 0, 0},
                false);
        std::vector<std::uint8_t> block(length, tag);
        std::size_t n = 0;
        EXPECT_EQ(u->Bulk(0x04, block, n, 1000), Result::Ok);
        return block;
    };
    std::vector<std::uint8_t> last;
    // About 12 MB pass through. The tag wraps at 256, so the last block is filled with 0xB7 (2999
    // - 11 * 256 = 183) and the one before with 0xB6, which lets the comparison below tell the
    // newest block from its neighbour.
    for (int i = 0; i < 3000; ++i) last = sendBlock(4096, static_cast<std::uint8_t>(i));
    std::size_t kept = 0;
    for (const auto& block : unit->BulkData()) kept += block.size();
    // The test allows up to twice the limit, so old records need not be trimmed on each new block.
    EXPECT_LE(kept, 2 * sim::UsbUnit::RecordedBulkBytesLimit);
    ASSERT_FALSE(unit->BulkData().empty());
    EXPECT_EQ(unit->BulkData().back(), last);
    EXPECT_LE(unit->Packets().size(), 2 * sim::UsbUnit::RecordedPacketLimit);
    // The newest block consists of 0xB7 bytes, so finding 0x44 here shows that this record ends
    // with the command packet and not with block data.
    EXPECT_EQ(unit->Packets().back()[0], 0x44);

    // At four times the limit this block alone exceeds even the doubled allowance. It must still
    // be kept whole, with the older blocks dropped to make room.
    const auto large = sendBlock(4 * sim::UsbUnit::RecordedBulkBytesLimit, 0xEE);
    ASSERT_EQ(unit->BulkData().size(), 1u);
    EXPECT_EQ(unit->BulkData().back(), large);
}

TEST_F(UsbUnitTest, HeldUnitIsBusyAndUnpluggedUnitIsGone) {
    unit->faults.heldByOtherProgram = true;
    std::unique_ptr<usbport::Unit> u;
    EXPECT_EQ(bench.Bus().Open(0, u), Result::Busy);
    unit->faults.heldByOtherProgram = false;
    u = Open();
    StartFirmware(*u);
    // The fault takes an absolute packet number, so it is set relative to the current count: the
    // next packet sent, the one on 0x02 below, unplugs the unit. That call's own result is left
    // open; the read after it must find the device gone.
    unit->faults.unplugAtPacket = unit->LinkPacketCount() + 1;
    std::vector<std::uint8_t> packet(64, 0);
    std::size_t n = 0;
    u->Bulk(0x02, packet, n, 1000);
    EXPECT_EQ(u->Bulk(0x88, packet, n, 1000), Result::NoDevice);
    EXPECT_TRUE(bench.Bus().ListUnits().empty());

    // Plugged in elsewhere it starts idle; the old handle stays dead.
    bench.Bus().Replug(unit, "2-1");
    EXPECT_EQ(bench.Bus().ListUnits().at(0).location, "2-1");
    EXPECT_EQ(unit->AltSetting(), 0);
    EXPECT_FALSE(unit->FirmwareRunning());
    // The replugged unit is the same object, yet a handle from before the unplugging does not come
    // back to life and answers -1. A host has to open the unit again.
    EXPECT_EQ(u->GetAltSetting(0), -1);
}

TEST_F(UsbUnitTest, NoReplyFaultSilencesExactlyThatPacket) {
    auto u = Open();
    StartFirmware(*u);
    // Each Command sends one packet, so adding 2 leaves the first answered, silences the second
    // and lets the third through.
    unit->faults.noReplyToPacket = unit->LinkPacketCount() + 2;
    EXPECT_FALSE(Command(*u, {0x03}).empty());
    EXPECT_TRUE(Command(*u, {0x03}).empty());
    EXPECT_FALSE(Command(*u, {0x03}).empty());
}

// A block the programmer does not take (its exchange is silent) is not
// dropped behind the host's back: the bridge keeps its last packet, the
// bulk-out transfer runs into the host's time-out and takes nothing more
// until the host resets the pipe. Then the next block goes through.
struct HeldBlockCase {
    const char* name;
    std::vector<std::uint8_t> packet;  // announces 100 bytes on 0x04
    bool replies;                      // the taken block is answered on 0x88
};

class HeldBlock : public UsbUnitTest, public ::testing::WithParamInterface<HeldBlockCase> {};

TEST_P(HeldBlock, BlockTheProgrammerDoesNotTakeTimesOutUntilThePipeIsReset) {
    const HeldBlockCase& row = GetParam();
    auto u = Open();
    StartFirmware(*u);
    // Faults of the programmer go into the core behind the bridge, not into unit->faults, because
    // here the bridge works and only the programmer's exchange is silent.
    sim::ProgrammerCore& core = *bench.Stations()[0].core;
    sim::FaultPlan plan;
    // Exchanges count from 1. StartFirmware talks only to the bridge and causes none, so the first
    // block below is exchange 1 and the block after the reset is exchange 2.
    plan.SilentExchanges = {1};
    core.Inject(plan);
    std::vector<std::uint8_t> block(100, 0xA5);
    std::size_t n = 0;

    Command(*u, row.packet, false);
    const auto before = clock.Now();
    EXPECT_EQ(u->Bulk(0x04, block, n, 500), Result::Timeout);
    EXPECT_EQ(n, 64u);  // the last packet (36 bytes) stays in the endpoint
    EXPECT_GE(clock.Now() - before, 500'000u);
    // The host goes on where the count stopped: 100 - 64 leaves 36 bytes. The endpoint is still
    // full, so this attempt moves nothing, and the exchange count stays at 1 because nothing new
    // reaches the programmer.
    std::vector<std::uint8_t> rest(block.begin() + 64, block.end());
    EXPECT_EQ(u->Bulk(0x04, rest, n, 500), Result::Timeout);
    EXPECT_EQ(n, 0u);
    std::vector<std::uint8_t> reply(64, 0);
    EXPECT_EQ(u->Bulk(0x88, reply, n, 500), Result::Timeout);
    EXPECT_EQ(core.ExchangeCount(), 1u);

    // Clearing the halt drops the packet held in the endpoint. The whole block is then announced
    // and sent again from its first byte; sending only the rest would not match the 100 bytes
    // announced.
    ASSERT_EQ(u->ClearHalt(0x04), Result::Ok);
    Command(*u, row.packet, false);
    EXPECT_EQ(u->Bulk(0x04, block, n, 500), Result::Ok);
    EXPECT_EQ(n, block.size());
    EXPECT_EQ(core.ExchangeCount(), 2u);
    // A write gives no answer even when it succeeds, so a time-out on 0x88 is the right result for
    // that row. Only the verify row has a reply to read.
    EXPECT_EQ(u->Bulk(0x88, reply, n, 500), row.replies ? Result::Ok : Result::Timeout);
}

// Both packets announce 100 bytes in different forms: the write as 1 full packet of 64 plus a
// remainder of 36, the verify as the plain length 100, low byte first.
INSTANTIATE_TEST_SUITE_P(Blocks, HeldBlock,
                         ::testing::Values(HeldBlockCase{"Write", {0x44, 0x01, 0x00, 36, 0x00}, false},
                                           HeldBlockCase{"Verify", {0x49, 100, 0x00, 0xFF, 0x01, 0x00}, true}),
                         [](const ::testing::TestParamInfo<HeldBlockCase>& info) { return info.param.name; });

TEST_F(UsbUnitTest, FirmwareRecordFaultStallsThatRecord) {
    auto u = Open();
    // Records count from 1, and the write to the CPU register is not among them although it uses
    // the same request: the first record passes and the second stalls.
    unit->faults.stallFirmwareRecord = 2;
    ASSERT_EQ(Cpu(*u, 1), Result::Ok);
    std::uint8_t record[16] = {};
    std::size_t n = 0;
    EXPECT_EQ(u->Control(0x40, 0xA0, 0x0000, 0, record, n, 1000), Result::Ok);
    EXPECT_EQ(u->Control(0x40, 0xA0, 0x0010, 0, record, n, 1000), Result::Stall);
}

// The firmware runs only when the bytes loaded, taken in rising address
// order, end in the check value of the bytes before them. The order of the
// records does not matter; a byte loaded twice counts with its last value.
struct FirmwareRecord {
    std::uint16_t address;
    std::vector<std::uint8_t> bytes;
};
// The records member is a plain function pointer, so the lambdas in the table must not capture
// anything. Each gets the same sealed image and returns the downloads in the order to send them.
struct FirmwareCase {
    const char* name;
    // The records sent, made from 40 sealed bytes for 0x0000-0x0027.
    std::vector<FirmwareRecord> (*records)(const std::vector<std::uint8_t>& sealed);
    bool runs;
};

// Copies the half-open range from..to, so Bytes(f, 32, 40) gives the eight bytes 32 to 39. The
// caller keeps from <= to <= v.size(); nothing here checks it.
std::vector<std::uint8_t> Bytes(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t to) {
    return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to)};
}

class FirmwareCheck : public UsbUnitTest, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwareCheck, OnlyFirmwareWithAMatchingCheckComesUp) {
    std::vector<std::uint8_t> sealed(40);
    // A step of 7 gives 40 different byte values, so a piece loaded out of place cannot pass for
    // another. Sealing then overwrites bytes 36 to 39 with the check of bytes 0 to 35.
    for (std::size_t i = 0; i < sealed.size(); ++i) sealed[i] = static_cast<std::uint8_t>(0x30 + 7 * i);
    sim::SealImage(sealed);
    auto u = Open();
    ASSERT_EQ(Cpu(*u, 1), Result::Ok);
    for (FirmwareRecord& record : GetParam().records(sealed)) {
        std::size_t n = 0;
        ASSERT_EQ(u->Control(0x40, 0xA0, record.address, 0, record.bytes, n, 1000), Result::Ok);
    }
    ASSERT_EQ(Cpu(*u, 0), Result::Ok);
    EXPECT_EQ(unit->FirmwareRunning(), GetParam().runs);
    // The CPU is released whether or not the check matches, so CpuHeld() does not tell a host that
    // the firmware was refused; the silent pipes do.
    EXPECT_FALSE(unit->CpuHeld());

    // The host sees it on the bulk pipes: a unit that did not come up answers nothing.
    ASSERT_EQ(u->SetAltSetting(0, 1), Result::Ok);
    std::vector<std::uint8_t> packet{0x29, 0xAA, 0x55, 0x01};
    packet.resize(64, 0);
    std::size_t n = 0;
    const Result sent = u->Bulk(0x02, packet, n, 500);
    EXPECT_EQ(sent, GetParam().runs ? Result::Ok : Result::Timeout);
    if (GetParam().runs) {
        EXPECT_EQ(u->Bulk(0x88, packet, n, 500), Result::Ok);
        // The packet buffer is reused for the reply. Two status bytes come first, so index 2 is
        // the first character of the identity.
        EXPECT_EQ(packet[2], 'K');
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, FirmwareCheck,
    ::testing::Values(
        FirmwareCase{"InAddressOrder",
                     [](const std::vector<std::uint8_t>& f) {
                         return std::vector<FirmwareRecord>{
                             {0x00, Bytes(f, 0, 16)}, {0x10, Bytes(f, 16, 32)}, {0x20, Bytes(f, 32, 40)}};
                     },
                     true},
        FirmwareCase{"Reversed",
                     [](const std::vector<std::uint8_t>& f) {
                         return std::vector<FirmwareRecord>{
                             {0x20, Bytes(f, 32, 40)}, {0x10, Bytes(f, 16, 32)}, {0x00, Bytes(f, 0, 16)}};
                     },
                     true},
        FirmwareCase{"JunkOverwritten",
                     [](const std::vector<std::uint8_t>& f) {
                         // The second record covers all 16 junk bytes, so none of them counts in
                         // the check.
                         return std::vector<FirmwareRecord>{{0x00, std::vector<std::uint8_t>(16, 0xEE)},
                                                            {0x00, Bytes(f, 0, 16)},
                                                            {0x10, Bytes(f, 16, 40)}};
                     },
                     true},
        FirmwareCase{"OverwrittenWithJunk",
                     [](const std::vector<std::uint8_t>& f) {
                         // The junk arrives last and replaces the bytes at 0x08 and 0x09, which
                         // were 0x68 and 0x6F. The check no longer fits, although the complete
                         // image was loaded before.
                         return std::vector<FirmwareRecord>{{0x00, Bytes(f, 0, 40)},
                                                            {0x08, std::vector<std::uint8_t>(2, 0xEE)}};
                     },
                     false},
        FirmwareCase{"DataByteChanged",
                     [](const std::vector<std::uint8_t>& f) {
                         auto bytes = Bytes(f, 0, 40);
                         bytes[3] ^= 0x01;
                         return std::vector<FirmwareRecord>{{0x00, bytes}};
                     },
                     false},
        FirmwareCase{"CheckByteChanged",
                     [](const std::vector<std::uint8_t>& f) {
                         auto bytes = Bytes(f, 0, 40);
                         // Byte 39 is the highest byte of the little-endian check. The 36 data
                         // bytes are intact here, so this row shows that the stored check itself
                         // is compared in full.
                         bytes[39] ^= 0x80;
                         return std::vector<FirmwareRecord>{{0x00, bytes}};
                     },
                     false},
        FirmwareCase{"RecordLeftOut",
                     [](const std::vector<std::uint8_t>& f) {
                         // Without 0x10-0x1F only 24 bytes are loaded. Their last four are still
                         // the check of the full 36 data bytes, not of the 20 that now precede
                         // them.
                         return std::vector<FirmwareRecord>{{0x00, Bytes(f, 0, 16)}, {0x20, Bytes(f, 32, 40)}};
                     },
                     false},
        FirmwareCase{"GapBeforeTheCheck",  // the same bytes, the last record loaded one address higher
                     [](const std::vector<std::uint8_t>& f) {
                         // The last record lands on 0x21-0x28 and leaves 0x20 unloaded. The gap
                         // adds no byte to the check, so the same 40 values in the same order
                         // still match.
                         return std::vector<FirmwareRecord>{{0x00, Bytes(f, 0, 32)}, {0x21, Bytes(f, 32, 40)}};
                     },
                     true},
        FirmwareCase{"CheckOfNothing",  // four zero bytes are the check of no bytes, but no firmware
                     [](const std::vector<std::uint8_t>&) {
                         return std::vector<FirmwareRecord>{{0x00, std::vector<std::uint8_t>(4, 0)}};
                     },
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbUnitTest, GoodFirmwareAfterARefusedOneComesUp) {
    auto u = Open();
    ASSERT_EQ(Cpu(*u, 1), Result::Ok);
    // The last four of these 16 bytes are zero, which is not the check of the 12 before them, so
    // the unit stays down after the CPU is released.
    std::uint8_t bad[16] = {0x02};
    std::size_t n = 0;
    ASSERT_EQ(u->Control(0x40, 0xA0, 0x0000, 0, bad, n, 1000), Result::Ok);
    ASSERT_EQ(Cpu(*u, 0), Result::Ok);
    ASSERT_FALSE(unit->FirmwareRunning());
    // A fresh download starts from nothing: the bad bytes are not part of the next check.
    StartFirmware(*u);
    EXPECT_TRUE(unit->FirmwareRunning());
}

TEST(ImageCheck, IsTheCrc32OfTheBytes) {
    const std::string text = "123456789";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // 0xCBF43926 is the well-known CRC-32 result for the digits 1 to 9, so a wrong polynomial, bit
    // order or final inversion would show here.
    EXPECT_EQ(sim::ImageCheck(bytes), 0xCBF43926u);
    EXPECT_EQ(sim::ImageCheck({}), 0x00000000u);
    std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
    // Makes room for the check: 9 text bytes plus 4. SealImage writes into the last four bytes and
    // does not lengthen the image itself.
    image.resize(13);
    sim::SealImage(image);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 9, image.end()),
              (std::vector<std::uint8_t>{0x26, 0x39, 0xF4, 0xCB}));  // little-endian
    EXPECT_TRUE(sim::ImageSealed(image));
}

TEST(ImageCheck, SealingAFirmwareTableWritesTheFourHighestAddressesLoaded) {
    // Records {length, address, type, 16 data bytes, pad}, the highest
    // addresses in the first record, a record after the end record ignored.
    auto record = [](std::uint16_t length, std::uint16_t address, std::uint8_t type, std::uint8_t fill) {
        std::vector<std::uint8_t> r(sim::FirmwareRecordBytes, 0);
        r[0] = static_cast<std::uint8_t>(length);
        r[2] = static_cast<std::uint8_t>(address);
        r[3] = static_cast<std::uint8_t>(address >> 8);
        r[4] = type;
        for (std::size_t k = 0; k < 16; ++k) r[5 + k] = static_cast<std::uint8_t>(fill + k);
        return r;
    };
    std::vector<std::uint8_t> table;
    // The third record has type 1 and ends the table. The one after it has the highest address,
    // 0x0300, so a sealer that read past the end record would put the check there.
    for (const auto& r : {record(6, 0x0200, 0, 0x10), record(16, 0x0000, 0, 0x40), record(0, 0, 1, 0),
                          record(16, 0x0300, 0, 0x70)})
        table.insert(table.end(), r.begin(), r.end());
    const std::vector<std::uint8_t> sealed = sim::SealedFirmwareTable(table);

    // The loaded bytes by address: 16 at 0x0000 (second record), 6 at 0x0200 (first record).
    std::vector<std::uint8_t> loaded(sealed.begin() + 22 + 5, sealed.begin() + 22 + 21);
    loaded.insert(loaded.end(), sealed.begin() + 5, sealed.begin() + 11);
    EXPECT_TRUE(sim::ImageSealed(loaded));
    // Only the last four bytes of the first record changed.
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The highest loaded addresses are 0x0202 to 0x0205, data bytes 2 to 5 of the first
        // record. With the 5 header bytes in front they are table bytes 7 to 10, the only ones
        // that may differ.
        if (i < 7 || i > 10) {
            EXPECT_EQ(sealed[i], table[i]) << i;
        }
    }
}

}  // namespace

namespace {

TEST(UsbBusChoice, SimulationSettingGivesOneSimulatedUnit) {
    sim::UsbBusChoice simulated("sim");
    ASSERT_NE(simulated.Bench(), nullptr);
    EXPECT_EQ(simulated.Bus().ListUnits().size(), 1u);
    // A bench exists as soon as the setting asks for simulation, even if the named file cannot be
    // read; Error() tells the difference. With a null setting there is no bench, so callers must
    // check Bench() before using it.
    sim::UsbBusChoice fromFile("sim:bench.txt");
    EXPECT_NE(fromFile.Bench(), nullptr);
    sim::UsbBusChoice real(nullptr);
    EXPECT_EQ(real.Bench(), nullptr);
}

}  // namespace

namespace {

TEST(UsbBusChoice, SimulationSettingHoldsTheSampleFlashInEverySocket) {
    sim::UsbBusChoice choice("sim");
    EXPECT_EQ(choice.Error(), "");
    ASSERT_NE(choice.Bench(), nullptr);
    ASSERT_EQ(choice.Bench()->Stations().size(), 1u);
    sim::ProgrammerCore& core = *choice.Bench()->Stations()[0].core;
    const sim::ChipModel flash = sim::SampleFlashModel();
    for (int m = 0; m < sim::SimModuleCount; ++m) {
        // An ASSERT, because the lines below dereference the chip: an empty socket must end the
        // test here.
        ASSERT_NE(core.ChipAt(m), nullptr) << m;
        EXPECT_EQ(core.ChipAt(m)->Model().Name, flash.Name) << m;
        EXPECT_EQ(core.ChipAt(m)->ManufacturerId(), flash.ManufacturerId) << m;
        EXPECT_EQ(core.ChipAt(m)->DeviceId(), flash.DeviceId) << m;
        EXPECT_TRUE(core.ModulePresent(m)) << m;
    }
}

// A chip made without a model is the sample flash, so a core filled by hand
// and the default simulation agree with the sample device.
TEST(DefaultSimulation, AChipMadeWithoutAModelIsTheSampleFlash) {
    const sim::Chip chip;
    const sim::ChipModel flash = sim::SampleFlashModel();
    EXPECT_EQ(chip.Model().Name, "OV29F020");
    EXPECT_EQ(chip.ManufacturerId(), 0x5A);
    EXPECT_EQ(chip.DeviceId(), 0xB4);
    EXPECT_EQ(chip.Size(), 0x40000u);
    EXPECT_EQ(chip.Model().SectorBytes, 0x10000u);
    EXPECT_EQ(flash.Name, chip.Model().Name);
    EXPECT_EQ(flash.SizeBytes, chip.Size());
}

// One setting that must be refused. An empty fileText means that the file is not created at all,
// which is how the Missing row gets its unreadable path.
struct BadSetting {
    const char* name;
    std::string setting;      // "FILE" stands for the scratch file's path
    std::string fileText;     // written to the scratch file when not empty
    std::string errorPart;    // the error names this
};

class UsbBusChoiceRefusal : public ::testing::TestWithParam<BadSetting> {
protected:
    testsupport::ScratchFolder scratch;
};

TEST_P(UsbBusChoiceRefusal, LeavesTheBenchEmptyAndSaysWhy) {
    const std::string path = (scratch.Path() / "bench.txt").string();
    if (!GetParam().fileText.empty()) {
        std::ofstream(path) << GetParam().fileText;
    }
    std::string setting = GetParam().setting;
    // The path is known only at run time, so the four letters of the placeholder are replaced
    // here. The error must quote the setting after this replacement.
    if (const auto at = setting.find("FILE"); at != std::string::npos) setting.replace(at, 4, path);

    sim::UsbBusChoice choice(setting.c_str());
    ASSERT_NE(choice.Bench(), nullptr);
    // Refusal is all or nothing: in the Malformed row the first line is valid, yet no unit is left
    // on the bus.
    EXPECT_TRUE(choice.Bus().ListUnits().empty());
    // rfind with position 0 matches only at the start of the text, so the message must begin with
    // the variable's name and the quoted setting, followed by the reason.
    EXPECT_EQ(choice.Error().rfind("ORBELIN_PROGRAMMER=\"" + setting + "\": ", 0), 0u) << choice.Error();
    EXPECT_NE(choice.Error().find(GetParam().errorPart), std::string::npos) << choice.Error();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UsbBusChoiceRefusal,
    ::testing::Values(BadSetting{"Malformed", "sim:FILE", "socket 1 empty\nsocket 9 empty\n", "line 2: module '9'"},
                      BadSetting{"UnknownChip", "sim:FILE", "# placed\nsocket 0 OV99\n", "line 2: unknown chip"},
                      BadSetting{"Missing", "sim:FILE", "", "cannot read"},
                      BadSetting{"NoFileNamed", "sim:", "", "no simulation file named"},
                      BadSetting{"OtherWord", "simulator", "", "not \"sim\" or \"sim:FILE\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
