// The simulated USB unit as the bus shows it: the bridge's CPU register and
// firmware records, the alternate settings, the transport commands and the
// injected faults.

#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"
#include "sim/UsbUnit.h"

namespace {

using usbport::Result;

class UsbUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        bench.AddUnit(sim::DefaultUnitIdentity, false, "1-1");
        unit = bench.Stations()[0].unit;
    }

    std::unique_ptr<usbport::Unit> Open() {
        std::unique_ptr<usbport::Unit> handle;
        EXPECT_EQ(bench.Bus().Open(0, handle), Result::Ok);
        return handle;
    }

    Result Cpu(usbport::Unit& u, std::uint8_t value) {
        std::size_t n = 0;
        return u.Control(0x40, 0xA0, 0xE600, 0, std::span<std::uint8_t>(&value, 1), n, 1000);
    }

    // Holds the CPU, loads two records, runs it and enters the session setting.
    void StartFirmware(usbport::Unit& u) {
        ASSERT_EQ(Cpu(u, 1), Result::Ok);
        std::uint8_t record[16] = {0x02, 0x00, 0x10};
        std::size_t n = 0;
        ASSERT_EQ(u.Control(0x40, 0xA0, 0x0000, 0, record, n, 1000), Result::Ok);
        ASSERT_EQ(u.Control(0x40, 0xA0, 0x0010, 0, record, n, 1000), Result::Ok);
        ASSERT_EQ(Cpu(u, 0), Result::Ok);
        ASSERT_EQ(u.SetAltSetting(0, 1), Result::Ok);
    }

    std::vector<std::uint8_t> Command(usbport::Unit& u, std::vector<std::uint8_t> bytes, bool reply = true) {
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

    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    sim::UsbBench bench;
    std::shared_ptr<sim::UsbUnit> unit;
};

TEST_F(UsbUnitTest, DescribesItselfWithBothAlternateSettings) {
    auto u = Open();
    std::uint8_t device[18] = {};
    std::size_t n = 0;
    ASSERT_EQ(u->Control(0x80, 6, 0x0100, 0, device, n, 1000), Result::Ok);
    EXPECT_EQ(n, 18u);
    EXPECT_EQ(device[10] | (device[11] << 8), 0x2005);
    std::uint8_t config[128] = {};
    ASSERT_EQ(u->Control(0x80, 6, 0x0200, 0, config, n, 1000), Result::Ok);
    EXPECT_EQ(n, static_cast<std::size_t>(config[2] | (config[3] << 8)));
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
        ASSERT_GE(reply.size(), c.expectedStart.size());
        EXPECT_TRUE(std::equal(c.expectedStart.begin(), c.expectedStart.end(), reply.begin()))
            << "command " << int(c.command[0]) << "/" << int(c.command.size() > 3 ? c.command[3] : 0);
    }
    EXPECT_EQ(unit->ReadParameter(), 0x4C);
    EXPECT_TRUE(unit->SessionOpen());
    Command(*u, {0x20, 0x34, 0x12}, false);
    EXPECT_EQ(unit->SessionTag(), 0x1234);
}

TEST_F(UsbUnitTest, HighSpeedUnitTakes512BytePackets) {
    auto& fast = bench.AddUnit(sim::DefaultUnitIdentity, true, "1-2");
    std::unique_ptr<usbport::Unit> u;
    ASSERT_EQ(bench.Bus().Open(1, u), Result::Ok);
    StartFirmware(*u);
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
    Command(*u, {0x29, 0xAA, 0x55, 0x00, 0x00});
    EXPECT_EQ(Command(*u, {0x06, 0x01, 0x00})[0], 0x55);
}

TEST_F(UsbUnitTest, HeldUnitIsBusyAndUnpluggedUnitIsGone) {
    unit->faults.heldByOtherProgram = true;
    std::unique_ptr<usbport::Unit> u;
    EXPECT_EQ(bench.Bus().Open(0, u), Result::Busy);
    unit->faults.heldByOtherProgram = false;
    u = Open();
    StartFirmware(*u);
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
    EXPECT_EQ(u->GetAltSetting(0), -1);
}

TEST_F(UsbUnitTest, NoReplyFaultSilencesExactlyThatPacket) {
    auto u = Open();
    StartFirmware(*u);
    unit->faults.noReplyToPacket = unit->LinkPacketCount() + 2;
    EXPECT_FALSE(Command(*u, {0x03}).empty());
    EXPECT_TRUE(Command(*u, {0x03}).empty());
    EXPECT_FALSE(Command(*u, {0x03}).empty());
}

TEST_F(UsbUnitTest, FirmwareRecordFaultStallsThatRecord) {
    auto u = Open();
    unit->faults.stallFirmwareRecord = 2;
    ASSERT_EQ(Cpu(*u, 1), Result::Ok);
    std::uint8_t record[16] = {};
    std::size_t n = 0;
    EXPECT_EQ(u->Control(0x40, 0xA0, 0x0000, 0, record, n, 1000), Result::Ok);
    EXPECT_EQ(u->Control(0x40, 0xA0, 0x0010, 0, record, n, 1000), Result::Stall);
}

}  // namespace

namespace {

TEST(UsbBusChoice, SimulationSettingGivesOneSimulatedUnit) {
    sim::UsbBusChoice simulated("sim");
    ASSERT_NE(simulated.Bench(), nullptr);
    EXPECT_EQ(simulated.Bus().ListUnits().size(), 1u);
    sim::UsbBusChoice fromFile("sim:bench.txt");
    EXPECT_NE(fromFile.Bench(), nullptr);
    sim::UsbBusChoice real(nullptr);
    EXPECT_EQ(real.Bench(), nullptr);
}

}  // namespace
