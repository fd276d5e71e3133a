// The USB transport against simulated units: stack choice, probe, identity
// search, reopen and disconnect, on both driver stacks.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/link/UsbTestRig.h"

namespace {

using testsupport::SecondIdentity;
using testsupport::UsbRig;

// The parameter binds only to an array of exactly seven bytes, so an identity of another length
// fails to compile rather than being cut or overread.
ProgrammerIdentityBytes Bytes(const std::uint8_t (&id)[7]) {
    ProgrammerIdentityBytes b{};
    std::copy(id, id + 7, b.begin());
    return b;
}

class UsbTransportTest : public UsbRig {
protected:
    // Add the units before calling this. With no unit on the bus the choice fails and leaves
    // CurrentTransport null, and EXPECT_TRUE does not stop the function before the dereference.
    CUsbZ9Q& Select() {
        StartUsb();
        EXPECT_TRUE(SelectUsbTransport());
        return *CurrentTransport;
    }
};

TEST_F(UsbTransportTest, ProbeReportsTheIdentityAndLeavesTheUnitIdle) {
    AddUnit();
    CUsbZ9Q& t = Select();
    ProgrammerIdentityBytes identity{};
    ASSERT_TRUE(t.ProbeDevice(0, identity));
    EXPECT_EQ(identity, Bytes(sim::DefaultUnitIdentity));
    EXPECT_EQ(Unit().AltSetting(), 0);
    EXPECT_FALSE(Unit().OpenedByHost());
    EXPECT_TRUE(Unit().FirmwareRunning());
    // The sum is the lengths of the three data records in TestFirmware(); the end record has
    // length 0 and adds nothing.
    EXPECT_EQ(Unit().FirmwareBytesLoaded(), 16u + 16u + 7u);
    // A probe leaves its session tag in the unit. The identity search and a disconnect leave
    // 0xFFFF instead.
    EXPECT_EQ(Unit().SessionTag(), 0x1234);
    EXPECT_EQ(UsbPacketSize, 64);
}

TEST_F(UsbTransportTest, HighSpeedUnitNegotiates512BytePackets) {
    AddUnit(sim::DefaultUnitIdentity, true);
    CUsbZ9Q& t = Select();
    ProgrammerIdentityBytes identity{};
    ASSERT_TRUE(t.ProbeDevice(0, identity));
    EXPECT_EQ(HighSpeedBus, 1);
    EXPECT_EQ(UsbPacketSize, 512);
    EXPECT_EQ(Unit().PacketSize(), 512);
}

TEST_F(UsbTransportTest, ProbeRefusesAUnitAnotherSessionHoldsAndLeavesItUntouched) {
    AddUnit();
    CUsbZ9Q& t = Select();
    // Setting 1 is the one a working session holds, so the unit looks taken although nothing has
    // it open. The refusal has to come before the download and before the first packet, or the
    // other session would be disturbed.
    Unit().ForceAltSetting(1);
    ProgrammerIdentityBytes identity{};
    EXPECT_FALSE(t.ProbeDevice(0, identity));
    EXPECT_EQ(Unit().AltSetting(), 1);
    EXPECT_EQ(Unit().FirmwareBytesLoaded(), 0u);
    EXPECT_TRUE(Unit().Packets().empty());
    EXPECT_FALSE(Unit().OpenedByHost());
    EXPECT_EQ(LinkOk, 0);
}

TEST_F(UsbTransportTest, ProbeRefusesAUnitAnotherProgramHasClaimed) {
    AddUnit();
    CUsbZ9Q& t = Select();
    // Set after Select(), so that the stack choice still meets a free unit and only the probe runs
    // into the claim.
    Unit().faults.heldByOtherProgram = true;
    ProgrammerIdentityBytes identity{};
    EXPECT_FALSE(t.ProbeDevice(0, identity));
    EXPECT_TRUE(Unit().Packets().empty());
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The injector is a plain function pointer, so its lambda cannot capture anything.
struct ProbeFault {
    const char* name;
    void (*inject)(sim::UsbUnit&);
};

class ProbeFailure : public UsbTransportTest, public ::testing::WithParamInterface<ProbeFault> {};

// Whatever step fails, the unit is released: idle setting, CPU running,
// closed. Left at the session setting it would look held by another program.
TEST_P(ProbeFailure, FailedProbeStillReleasesTheUnit) {
    AddUnit();
    CUsbZ9Q& t = Select();
    GetParam().inject(Unit());
    ProgrammerIdentityBytes identity{};
    EXPECT_FALSE(t.ProbeDevice(0, identity));
    // The output still holds its initial zeros, so a caller never sees part of an identity from a
    // failed probe.
    EXPECT_EQ(identity, ProgrammerIdentityBytes{});
    EXPECT_EQ(Unit().AltSetting(), 0);
    EXPECT_FALSE(Unit().CpuHeld());
    EXPECT_FALSE(Unit().OpenedByHost());
    // The next probe finds it idle and succeeds.
    Unit().faults = {};
    EXPECT_TRUE(t.ProbeDevice(0, identity));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ProbeFailure,
    ::testing::Values(ProbeFault{"SpeedQuery", [](sim::UsbUnit& u) { u.faults.speedQueryFails = true; }},
                      ProbeFault{"Identity", [](sim::UsbUnit& u) { u.faults.identityFails = true; }},
                      ProbeFault{"FirmwareRecord", [](sim::UsbUnit& u) { u.faults.stallFirmwareRecord = 2; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbTransportTest, FailedSpeedQuerySetsPacketSizeFromTheEarlierBusSpeed) {
    AddUnit();
    CUsbZ9Q& t = Select();
    // The unit runs at full speed, and a query that worked would give 64. Since the query fails,
    // the 1 put here stands and the packet size follows it to 512.
    HighSpeedBus = 1;
    Unit().faults.speedQueryFails = true;
    ProgrammerIdentityBytes identity{};
    EXPECT_FALSE(t.ProbeDevice(0, identity));
    EXPECT_EQ(UsbPacketSize, 512);
}

TEST_F(UsbTransportTest, IdentitySearchFindsTheUnitAndEndsEverySessionItOpened) {
    AddUnit();
    AddUnit(SecondIdentity);
    CUsbZ9Q& t = Select();
    // The wanted unit is the second one, so the search has to open and close the first on its way.
    // That is why the loop below checks both units.
    ASSERT_TRUE(t.FindDeviceByIdentity(Bytes(SecondIdentity)));
    EXPECT_EQ(t.SelectedIndex, 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Unit(i).AltSetting(), 0) << i;
        EXPECT_FALSE(Unit(i).SessionOpen()) << i;
        EXPECT_EQ(Unit(i).SessionTag(), 0xFFFF) << i;
        EXPECT_FALSE(Unit(i).OpenedByHost()) << i;
    }
    EXPECT_EQ(UnitClaimed, 0);
}

TEST_F(UsbTransportTest, IdentitySearchPassesOverHeldUnits) {
    AddUnit();
    AddUnit(SecondIdentity);
    CUsbZ9Q& t = Select();
    Unit(0).ForceAltSetting(1);
    Unit(1).faults.heldByOtherProgram = true;
    // The search asks for the identity that held unit 0 really has, so opening that unit in spite
    // of its setting would show up as a match.
    EXPECT_FALSE(t.FindDeviceByIdentity(Bytes(sim::DefaultUnitIdentity)));
    EXPECT_EQ(t.SelectedIndex, NoUnitIndex);
    EXPECT_EQ(Unit(0).FirmwareBytesLoaded(), 0u);
    EXPECT_EQ(Unit(0).AltSetting(), 1);
    EXPECT_TRUE(Unit(1).Packets().empty());
}

TEST_F(UsbTransportTest, FailingFirmwareDownloadEndsTheIdentitySearch) {
    AddUnit();
    AddUnit(SecondIdentity);
    CUsbZ9Q& t = Select();
    Unit(0).faults.stallFirmwareRecord = 1;
    // Unit 1 has the wanted identity, so a search that carried on after the failed download would
    // return true. Its empty records show that it was not reached.
    EXPECT_FALSE(t.FindDeviceByIdentity(Bytes(SecondIdentity)));
    EXPECT_EQ(Unit(1).FirmwareBytesLoaded(), 0u);
    EXPECT_TRUE(Unit(1).Packets().empty());
    EXPECT_EQ(Unit(0).AltSetting(), 0);
    EXPECT_FALSE(Unit(0).OpenedByHost());
}

TEST_F(UsbTransportTest, StackChoicePrefersTheProgrammerDriver) {
    AddUnit();
    StartUsb();
    ASSERT_TRUE(SelectUsbTransport());
    // Both drivers see the same bus here, so the unit alone does not decide which stack is taken.
    EXPECT_EQ(CurrentTransport, &objects->CY());
    EXPECT_FALSE(Unit().OpenedByHost());

    platform::usbhost::InstallDrivers(nullptr, &bench.Bus());
    ASSERT_TRUE(SelectUsbTransport());
    EXPECT_EQ(CurrentTransport, &objects->Ez());
    EXPECT_FALSE(Unit().OpenedByHost());

    platform::usbhost::InstallDrivers(&bench.Bus(), &bench.Bus());
    // With the bus empty, the failed choice must also clear the pointer left by the successful
    // choice above.
    bench.Bus().Remove(bench.Stations()[0].unit);
    EXPECT_FALSE(SelectUsbTransport());
    EXPECT_EQ(CurrentTransport, nullptr);
}

TEST_F(UsbTransportTest, UnitWithAnotherProductIdIsNotTaken) {
    // Plugged straight into the bus because AddUnit() has no parameter for the product id.
    bench.Bus().Plug(std::make_shared<sim::UsbUnit>(sim::DefaultUnitIdentity, false, nullptr, 0x2004), "1-1");
    StartUsb();
    EXPECT_FALSE(SelectUsbTransport());
}

struct StackCase {
    const char* name;
    bool programmerDriver;
};

class BothStacks : public UsbTransportTest, public ::testing::WithParamInterface<StackCase> {
protected:
    // The base SetUp installs both drivers, so it must run first; the programmer driver is then
    // taken away before a test chooses its stack.
    void SetUp() override {
        UsbTransportTest::SetUp();
        if (!GetParam().programmerDriver) {
            platform::usbhost::InstallDrivers(nullptr, &bench.Bus());
        }
    }
};

TEST_P(BothStacks, WorkingSessionCarriesWholePacketsAndEndsCleanly) {
    AddUnit();
    CUsbZ9Q& t = Select();
    ProgrammerIdentityBytes identity{};
    ASSERT_TRUE(t.ProbeDevice(0, identity));
    t.SelectedIndex = 0;
    ASSERT_TRUE(t.ReopenDevice(0));
    EXPECT_EQ(UnitClaimed, 1);
    EXPECT_TRUE(Unit().SessionOpen());
    EXPECT_EQ(Unit().AltSetting(), 1);

    // A three-byte command goes out as a whole packet with the buffer's older bytes behind it.
    std::fill(std::begin(UsbCommandPacket), std::end(UsbCommandPacket), 0xEE);
    // Drops the packets of the probe and the reopen, so that the count of one below covers
    // BeginSession() alone.
    Unit().ClearRecords();
    ASSERT_TRUE(BeginSession());
    ASSERT_EQ(Unit().Packets().size(), 1u);
    const auto& packet = Unit().Packets()[0];
    ASSERT_EQ(packet.size(), 64u);
    EXPECT_EQ(packet[3], 0x02);
    EXPECT_EQ(packet[4], 0xEE);
    EXPECT_EQ(packet[63], 0xEE);

    ASSERT_TRUE(DisconnectProgrammer());
    EXPECT_EQ(UnitClaimed, 0);
    EXPECT_FALSE(Unit().SessionOpen());
    EXPECT_EQ(Unit().SessionTag(), 0xFFFF);
    EXPECT_EQ(Unit().AltSetting(), 0);
    EXPECT_EQ(Unit().PacketSize(), 64);
    EXPECT_FALSE(Unit().OpenedByHost());
}

// Choosing a stack claims no unit, so the disconnect has nothing to end and still counts as a
// success.
TEST_P(BothStacks, DisconnectWithoutAClaimedUnitSendsNothing) {
    AddUnit();
    Select();
    Unit().ClearRecords();
    EXPECT_TRUE(DisconnectProgrammer());
    EXPECT_TRUE(Unit().Packets().empty());
}

TEST_P(BothStacks, DisconnectOfAnUnpluggedUnitOnlyCloses) {
    AddUnit();
    CUsbZ9Q& t = Select();
    t.SelectedIndex = 0;
    ASSERT_TRUE(t.ReopenDevice(0));
    // The unit goes away while claimed. The disconnect must still succeed and drop the claim, or
    // the program would go on holding a unit that is gone.
    Unit().Unplug();
    EXPECT_TRUE(DisconnectProgrammer());
    EXPECT_EQ(UnitClaimed, 0);
    EXPECT_FALSE(Unit().OpenedByHost());
}

INSTANTIATE_TEST_SUITE_P(Stacks, BothStacks,
                         ::testing::Values(StackCase{"ProgrammerDriver", true}, StackCase{"GeneralDriver", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbTransportTest, GeneralStackReopenOfNoUnitWaitsAndFails) {
    AddUnit();
    // The driver has to be removed before Select(), which picks the stack from the drivers
    // installed at that moment.
    platform::usbhost::InstallDrivers(nullptr, &bench.Bus());
    CUsbZ9Q& t = Select();
    // With a read step of 0, reading the clock does not move it, so the difference is exactly the
    // half second the reopen waits.
    clock.SetReadStepUs(0);
    const auto before = clock.Now();
    EXPECT_FALSE(t.ReopenDevice(NoUnitIndex));
    EXPECT_EQ(clock.Now() - before, 500000u);
}

TEST_F(UsbTransportTest, ShortReplyFailsTheRead) {
    AddUnit();
    CUsbZ9Q& t = Select();
    t.SelectedIndex = 0;
    ASSERT_TRUE(t.ReopenDevice(0));
    // The fault names a packet by its running number. The reopen may already have sent some, so
    // the next packet is the current count plus one.
    Unit().faults.shortReplyToPacket = Unit().LinkPacketCount() + 1;
    UsbCommandPacket[0] = 0x03;
    ASSERT_TRUE(t.SendCommandPacket());
    EXPECT_FALSE(t.ReadReplyPacket());
    EXPECT_EQ(LinkOk, 0);
    // The OR is zero only if both bytes are, so nothing of the short reply is left in the buffer
    // to be taken for an answer.
    EXPECT_EQ(UsbReplyPacket[0] | UsbReplyPacket[1], 0);
}

TEST_F(UsbTransportTest, FirmwareTableEndsAtItsBytesWithoutAnEndRecord) {
    AddUnit();
    auto table = testsupport::TestFirmware();
    table.resize(22 * 2 + 5);  // two records and a cut third, no end record
    // The cut moves the last loaded bytes to the end of the second record, so the table needs
    // sealing again for the unit to accept it. A record takes 22 bytes: two of length, two of
    // address, one of type, 16 of data and one closing byte.
    SetBridgeFirmware(sim::SealedFirmwareTable(table));
    CUsbZ9Q& t = Select();
    ProgrammerIdentityBytes identity{};
    ASSERT_TRUE(t.ProbeDevice(0, identity));
    // Two full records give 16 + 16 = 32; the cut third has its five header bytes but no data, and
    // is not loaded.
    EXPECT_EQ(Unit().FirmwareBytesLoaded(), 32u);
}

}  // namespace
