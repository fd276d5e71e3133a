#pragma once
// A printer-port programmer as the parallel-port edition meets it: the
// simulated unit behind the simulated printer port at one base, the port
// driver kit on that port space, the real plug-ins from the build's program
// folder, and the link on top of them.

#include <memory>

#include "link/ProgrammerDetection.h"
#include "lpt/CDrvLPT.h"
#include "lpt/PortSearch.h"
#include "platform/PortKit.h"
#include "platform/PortSpace.h"
#include "sim/PrinterPort.h"
#include "sim/ProgrammerCore.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScratchEnvironment.h"

namespace lpttest {

class LptFixture : public testsupport::CoreFixture {
protected:
    // The port the unit sits on; LPT1 unless a test says otherwise.
    explicit LptFixture(std::uint16_t base = 0x378) : port(core, base) {}

    void SetUp() override {
        CoreFixture::SetUp();
        platform::portkit::SetPlugInFolder(testsupport::ProgramFolder());
        for (int m = 0; m < sim::SimModuleCount; ++m) core.InsertChip(m, sim::Chip());
        std::snprintf(SystemSettings.DataFolder, sizeof SystemSettings.DataFolder, "%s/", scratch.Path().c_str());
        std::snprintf(SystemSettings.LockFilePath, sizeof SystemSettings.LockFilePath, "%s/KSZ9Q.tkn",
                      scratch.Path().c_str());
        lpt::PortSettings = {};
        NoProgrammerIdentified = 1;
        DriverInfoLines[0].clear();
        DriverInfoLines[1].clear();
    }
    void TearDown() override {
        link.reset();
        lpt::ReleaseProgrammerLock();
        lpt::InstallPortDialog(nullptr);
        platform::portkit::SetPlugInFolder({});
        CoreFixture::TearDown();
    }

    // The link opened and connected to the unit, with the step limit most
    // commands use.
    void Connect() {
        link->OpenLink();
        ASSERT_TRUE(link->PlugInsUsable());
        ASSERT_EQ(link->ConnectProgrammer(port.Base()), ModelKestrioZ9Q);
        StartStep(2000);
    }
    static void StartStep(std::uint32_t ms) {
        LinkTimeout.duration = ms;
        LinkTimeout.Restart();
        SystemSettings.LinkErrorFlag = 0;
    }

    testsupport::ScratchFolder scratch;
    sim::ProgrammerCore core;
    sim::PrinterPort port;
    platform::portkit::ScopedPortSpace scopedSpace{port};
    std::unique_ptr<CDrvLPT> link = std::make_unique<CDrvLPT>();
};

}  // namespace lpttest
