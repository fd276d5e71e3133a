#pragma once
// The printer-port stack under the program: the parallel-port link, the real
// plug-ins from the build's program folder and the port driver kit on the
// simulated printer port, in front of the default simulated unit; the
// programmer found by the port search, as at start-up. Every group class is
// registered, so any sample device can be chosen.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "groups/FamilyGroups.h"
#include "link/ProgrammerDetection.h"
#include "lpt/CDrvLPT.h"
#include "lpt/PortSearch.h"
#include "platform/PortKit.h"
#include "platform/PortSpace.h"
#include "runtime/Edition.h"
#include "runtime/LogicGroups.h"
#include "sim/PrinterPort.h"
#include "sim/SimulationFile.h"
#include "tests/e2e/E2eFixture.h"
#include "tests/support/ProgramFolder.h"

namespace e2e {

class PrinterPortStack : public SampleWorldFixture {
protected:
    void SetUp() override {
        SampleWorldFixture::SetUp();
        RegisterLogicGroupClasses();
        RegisterFamilyGroupClasses();
        CurrentEdition = Edition::ParallelPort;
        BeforeSearch();
        platform::portkit::SetPlugInFolder(testsupport::ProgramFolder());
        std::snprintf(SystemSettings.LockFilePath, sizeof SystemSettings.LockFilePath, "%s",
                      (folder.Path() / "KSZ9Q.tkn").c_str());
        sim::ApplySimulation(sim::DefaultSimulation(), unit);
        lpt::PortSettings = {};
        NoProgrammerIdentified = 1;
        link = new CDrvLPT;
        ProgrammerLink = link;
        link->OpenLink();
        ASSERT_TRUE(link->PlugInsUsable());
        ASSERT_EQ(lpt::SearchProgrammer(*link), 1);
        AfterSearch();
        if (HasFatalFailure()) return;
        shell.lines.clear();
    }
    void TearDown() override {
        current.reset();
        ProgrammerLink = nullptr;
        delete link;
        link = nullptr;
        lpt::ReleaseProgrammerLock();
        lpt::PortSettings = {};
        platform::portkit::SetPlugInFolder({});
        DriverInfoLines[0].clear();
        DriverInfoLines[1].clear();
        SampleWorldFixture::TearDown();
    }

    // What a suite tunes before the port search (the clock's pace, say) and
    // after it (the plug-ins' waits).
    virtual void BeforeSearch() {}
    virtual void AfterSearch() {}

    sim::ProgrammerCore unit;
    sim::PrinterPort port{unit};
    platform::portkit::ScopedPortSpace scopedSpace{port};
    CDrvLPT* link = nullptr;
};

}  // namespace e2e
