// The port driver kit over a small port space of the test's own.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/Clock.h"
#include "platform/PortKit.h"
#include "platform/PortSpace.h"
#include "platform/PpdevPortSpace.h"

namespace {

using platform::portkit::IoItem;
using platform::portkit::Kit;

// Ports 0x300-0x30F; everything else is not there.
class SmallSpace final : public platform::portkit::PortSpace {
public:
    // The sum is taken in 32 bits: port 0xFFFF with count 2 gives 0x10001 and is refused instead
    // of wrapping round. The end is exclusive, so 0x30F with count 1 gives 0x310 and is still
    // served.
    bool Serves(std::uint16_t first, std::uint16_t count) const override {
        return first >= 0x300 && std::uint32_t{first} + count <= 0x310;
    }
    bool Read(std::uint16_t port, std::uint8_t& value) override {
        // The value is set before the range check, so a refused read also leaves 0xFF. A served
        // port that was never written reads 0, because the map creates its entry on first use.
        value = 0xFF;
        if (!Serves(port, 1)) return false;
        value = ports[port];
        return true;
    }
    bool Write(std::uint16_t port, std::uint8_t value) override {
        if (!Serves(port, 1)) return false;
        ports[port] = value;
        // Reached by accepted writes alone, so order lists what really got to the ports, in
        // sequence.
        order.push_back(port);
        return true;
    }
    std::map<std::uint16_t, std::uint8_t> ports;
    std::vector<std::uint16_t> order;
};

TEST(PortKitTest, NoKitWithoutAPortSpace) {
    EXPECT_EQ(Kit::Open(), nullptr);
}

class KitTest : public ::testing::Test {
protected:
    // The order of these members matters: the space must exist before it is installed, and it must
    // be installed before Kit::Open(), which returns null without one. Destruction runs the other
    // way round.
    SmallSpace space;
    platform::portkit::ScopedPortSpace scoped{space};
    std::unique_ptr<Kit> kit = Kit::Open();
};

TEST_F(KitTest, ReportsVersion505) {
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->Version(), 505u);
}

TEST_F(KitTest, RegistersOnlyRangesTheSpaceServes) {
    // The second range ends exactly at the last served port. In the next list one good range
    // stands beside a bad one, and the whole registration must fail.
    const IoItem inside[] = {{0x300, 3, false}, {0x30F, 1, false}};
    const IoItem outside[] = {{0x300, 3, false}, {0x378, 3, false}};
    const IoItem wrapping[] = {{0xFFFF, 2, false}};
    const IoItem empty[] = {{0x300, 0, false}};
    // A card number of 0 means refusal, so a successful registration has to give something else.
    // Once unregistered, the number is no longer accepted.
    const auto card = kit->RegisterCard(inside);
    EXPECT_NE(card, 0u);
    EXPECT_EQ(kit->RegisterCard(outside), 0u);
    EXPECT_EQ(kit->RegisterCard(wrapping), 0u);
    EXPECT_EQ(kit->RegisterCard(empty), 0u);
    EXPECT_EQ(kit->RegisterCard({}), 0u);
    EXPECT_TRUE(kit->UnregisterCard(card));
    EXPECT_FALSE(kit->UnregisterCard(card));
}

TEST_F(KitTest, TransfersReadAndWriteBytes) {
    KsPortTransfer write{KsTransferWriteByte, 0x302, 0x1A5};  // only the low byte goes out
    ASSERT_TRUE(kit->Transfer(write));
    KsPortTransfer read{KsTransferReadByte, 0x302, 0};
    ASSERT_TRUE(kit->Transfer(read));
    EXPECT_EQ(read.Data, 0xA5u);
}

TEST_F(KitTest, BatchRunsInOrderAndReportsAFailedRecord) {
    KsPortTransfer batch[] = {{KsTransferWriteByte, 0x301, 1},
                              {KsTransferWriteByte, 0x400, 2},  // not in the space
                              {KsTransferReadByte, 0x301, 0},
                              {99, 0x301, 0},  // no such command
                              {KsTransferWriteByte, 0x10000, 0}};
    // A failed record makes the result false but does not stop the batch: the third record still
    // runs and reads back the 1 written by the first. Port 0x10000 does not fit in 16 bits and
    // must not be cut down to a port number.
    EXPECT_FALSE(kit->Transfer(batch));
    EXPECT_EQ(batch[2].Data, 1u);
    EXPECT_EQ(space.order, std::vector<std::uint16_t>{0x301});
    KsPortTransfer good[] = {{KsTransferWriteByte, 0x303, 7}, {KsTransferWriteByte, 0x304, 8}};
    EXPECT_TRUE(kit->Transfer(good));
    // The space outlives both batches, so the 0x301 from the first one is still at the front.
    EXPECT_EQ((std::vector<std::uint16_t>{0x301, 0x303, 0x304}), space.order);
}

TEST_F(KitTest, ReadOfAMissingPortGivesFF) {
    KsPortTransfer read{KsTransferReadByte, 0x500, 0};
    EXPECT_FALSE(kit->Transfer(read));
    EXPECT_EQ(read.Data, 0xFFu);
}

TEST_F(KitTest, SleepRunsOnTheInstalledClock) {
    platform::VirtualClock clock;
    // With no step for readings, the 250 on the clock can come only from Sleep, which therefore
    // counts in microseconds.
    clock.SetReadStepUs(0);
    platform::ScopedClock scopedClock{clock};
    kit->Sleep(250);
    EXPECT_EQ(clock.Now(), 250u);
}

TEST(PlugInNameTest, OnlyTheSixNamesAreValid) {
    for (const char* name : {"KSKPE1", "KSKPE2", "KSKPE3", "KSKPB1", "KSKPB2", "KSKPB3"})
        EXPECT_TRUE(platform::portkit::ValidPlugInName(name)) << name;
    for (const char* name :
         {"", "KSKPE0", "KSKPE4", "KSKPB", "kskpb1", "KSKPB1.so", "./KSKPB1", "KSKPB1/..", "KSKPB1\n", "KSKPX1"})
        EXPECT_FALSE(platform::portkit::ValidPlugInName(name)) << name;
    // The length is given explicitly so that the view keeps the zero byte and the x after it.
    // Taken as a C string it would end at the zero and look like a valid name.
    EXPECT_FALSE(platform::portkit::ValidPlugInName(std::string_view("KSKPE1\0x", 8)));
}

TEST_F(KitTest, InvalidNameIsRefusedBeforeAnyFileIsLookedAt) {
    // The folder setting belongs to the program and not to the kit, so it is cleared again at the
    // end to keep it from reaching later tests.
    platform::portkit::SetPlugInFolder("/");
    EXPECT_EQ(kit->OpenPlugIn("../lib/libc", {}), 0u);
    EXPECT_EQ(kit->OpenPlugIn("KSKPE1", {}), 0u);  // no such file in that folder
    platform::portkit::SetPlugInFolder({});
}

TEST(PpdevPortSpaceTest, MissingDeviceGivesNoSpace) {
    EXPECT_EQ(platform::portkit::PpdevPortSpace::Open("/nonexistent/parport9", 0x378), nullptr);
    // A file that is not a parallel port cannot be claimed.
    EXPECT_EQ(platform::portkit::PpdevPortSpace::Open("/dev/null", 0x378), nullptr);
}

}  // namespace

namespace {

TEST(RawPortSpaceTest, OpensOnlyWithRangesAndServesOnlyThem) {
    EXPECT_EQ(platform::portkit::RawPortSpace::Open({}), nullptr);
    const platform::portkit::RawPortSpace::Range ranges[] = {{0x378, 5}, {0x61, 1}};
    auto space = platform::portkit::RawPortSpace::Open(ranges);
    // Opening raw ports needs a privilege the test run may lack, and then there is nothing to
    // check. The first range covers 0x378 to 0x37C, so a count of 6 reaches one port too far.
    if (!space) GTEST_SKIP() << "no I/O privilege here";
    // Only what was asked for; nothing outside is ever touched.
    EXPECT_TRUE(space->Serves(0x378, 5));
    EXPECT_TRUE(space->Serves(0x61, 1));
    EXPECT_FALSE(space->Serves(0x378, 6));
    EXPECT_FALSE(space->Write(0x80, 0));
}

}  // namespace
