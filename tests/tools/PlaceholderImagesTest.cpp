// The placeholder images the build writes are ones the simulated unit takes:
// the bridge firmware comes up after the download the program makes, and the
// module configuration image passes the modules' check.

#include <gtest/gtest.h>

#include "foundation/SystemSettings.h"
#include "link/ProgrammerCommands.h"
#include "sim/SimLink.h"
#include "tests/link/UsbTestRig.h"
#include "tools/PlaceholderImages.h"

namespace {

class PlaceholderImages : public testsupport::UsbRig {};

TEST_F(PlaceholderImages, BridgeFirmwareComesUpAndTheProgrammerIsFound) {
    SetBridgeFirmware(tools::BridgeFirmwareTable());
    AddUnit();
    StartUsb();
    DetectProgrammer();
    EXPECT_EQ(Unit().FirmwareBytesLoaded(), tools::FirmwareDataBytes);
    EXPECT_TRUE(Unit().FirmwareRunning());
    EXPECT_EQ(SystemSettings.ConnectionResult, 6);
}

TEST_F(PlaceholderImages, ModuleConfigurationImageIsTaken) {
    sim::ProgrammerCore core;
    sim::SimLink simLink{core};
    const auto image = tools::ModuleConfigurationImage();
    ASSERT_EQ(simLink.SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, ModeConfigDownload), 1);
    ASSERT_EQ(simLink.BlockWrite(image.data(), static_cast<std::int16_t>(image.size())), 1);
    EXPECT_EQ(core.ConfigDownloads(), 1);
    EXPECT_EQ(core.ConfigRefusals(), 0);
    EXPECT_EQ(core.ModuleConfigImage(), image);
}

}  // namespace
