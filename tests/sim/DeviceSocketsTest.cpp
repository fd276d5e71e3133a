// The simulated unit's sockets after a change of device: fresh chips of the
// new device's part where the set-up leaves the socket to the device, the
// file's own sockets untouched, the socket's faults kept for its new chip,
// and the chips' contents kept while the device stays the same.

#include "sim/DeviceSockets.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/ProgrammerCore.h"
#include "sim/SimulationFile.h"

namespace {

class DeviceSocketsTest : public ::testing::Test {
protected:
    void SetUpWith(const std::string& file) {
        std::string error;
        ASSERT_TRUE(sim::ParseSimulationFile(file, setup, error)) << error;
        sim::ApplySimulation(setup, core);
        sockets.Add(core, setup);
    }
    std::string PartAt(int module) {
        const sim::Chip* chip = core.ChipAt(module);
        return chip != nullptr ? chip->Model().Name : "empty";
    }

    sim::SimulationSetup setup;
    sim::ProgrammerCore core;
    sim::DeviceSockets sockets;
};

TEST_F(DeviceSocketsTest, SocketsTheFileLeavesFollowTheDeviceWithTheirFaults) {
    SetUpWith("socket 1 OV62C64\nsocket 2 empty\nprotected 4\nfault wrong-id 3 0x5A 0x00\n");
    sockets.DeviceChosen("OV28C64");
    EXPECT_EQ(PartAt(0), "OV28C64");
    EXPECT_EQ(PartAt(1), "OV62C64");
    EXPECT_EQ(PartAt(2), "empty");
    EXPECT_EQ(PartAt(3), "OV28C64");
    EXPECT_EQ(core.ChipAt(3)->ManufacturerId(), 0x5A);
    EXPECT_EQ(core.ChipAt(3)->DeviceId(), 0x00) << "the socket's wrong codes hold for the new chip";
    EXPECT_EQ(core.ChipAt(0)->DeviceId(), 0x64);
    EXPECT_TRUE(core.ChipAt(4)->Protected());
    EXPECT_FALSE(core.ChipAt(5)->Protected());
}

TEST_F(DeviceSocketsTest, TheSameDeviceKeepsTheChipsAndAnotherBringsFreshOnes) {
    SetUpWith("");
    sockets.DeviceChosen("OV29F020");
    core.ChipAt(6)->Preload(0x10, {0x12});
    sockets.DeviceChosen("OV29F020");
    EXPECT_EQ(core.ChipAt(6)->Read(0x10), 0x12);

    sockets.DeviceChosen("OV29F020@PLCC32");  // the same part through an adapter
    EXPECT_EQ(PartAt(6), "OV29F020");
    EXPECT_EQ(core.ChipAt(6)->Read(0x10), 0xFF);

    core.ChipAt(6)->Preload(0x10, {0x12});
    sockets.DeviceChosen("NO-SUCH-PART");
    EXPECT_EQ(PartAt(6), "OV29F020") << "a device without a simulated part changes nothing";
    EXPECT_EQ(core.ChipAt(6)->Read(0x10), 0x12);
}

}  // namespace
