#pragma once
// Base fixture for tests of core code: a virtual clock (it keeps its small
// read step so that busy waits on the tick count end; a test that checks
// exact times sets clock.SetReadStepUs(0)), the fake shell with every window present,
// a silent sound output with no device and an absent speaker, and the core's
// records back at their start values (ResetCoreRecords), at set-up and again
// at tear-down. Everything is removed at tear-down.

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "tests/support/FakeShell.h"

namespace testsupport {

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    platform::VirtualClock clock;
    FakeShell shell;
    FakeSound sound;
    FakeSpeaker speaker;  // not installed: the default speaker is absent

    // Installs `speaker` (present unless the test says otherwise).
    void InstallSpeaker();
};

}  // namespace testsupport
