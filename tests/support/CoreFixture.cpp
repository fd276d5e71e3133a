/*
 * Sets up the core's surroundings for each test and removes them in reverse: the shell goes first,
 * closing dialogs the core still holds before its records are reset.
 */
#include "tests/support/CoreFixture.h"

#include "runtime/CoreRecords.h"

namespace testsupport {

void CoreFixture::SetUp() {
    platform::InstallClock(&clock);
    platform::InstallSound(&sound);
    platform::InstallSpeaker(nullptr);
    ResetCoreRecords();
    shell.Install();
}

void CoreFixture::TearDown() {
    shell.Uninstall();
    ResetCoreRecords();
    platform::InstallSpeaker(nullptr);
    platform::InstallSound(nullptr);
    platform::InstallClock(nullptr);
}

void CoreFixture::InstallSpeaker() {
    platform::InstallSpeaker(&speaker);
}

}  // namespace testsupport
