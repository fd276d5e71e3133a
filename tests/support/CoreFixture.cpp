#include "tests/support/CoreFixture.h"

#include "foundation/SystemSettings.h"

namespace testsupport {
namespace {

// SystemSettings is constant-initialised, so this copy taken during dynamic
// initialisation is the record as the program starts, before any test or
// InitSystemSettings changed it.
const TSystemSettings startSettings = SystemSettings;

}  // namespace

void ResetCoreState() {
    CloseProgressDialog();
    CloseMonitorDialog();
    CloseSelfTestDialog();
    SystemSettings = startSettings;
    LinkTimeout = TickTimer{};
    OperationClock = TickTimer{};
    WaitTimer = TickTimer{};
}

void CoreFixture::SetUp() {
    platform::InstallClock(&clock);
    platform::InstallSound(&sound);
    platform::InstallSpeaker(nullptr);
    ResetCoreState();
    shell.Install();
}

void CoreFixture::TearDown() {
    shell.Uninstall();
    ResetCoreState();
    platform::InstallSpeaker(nullptr);
    platform::InstallSound(nullptr);
    platform::InstallClock(nullptr);
}

void CoreFixture::InstallSpeaker() {
    platform::InstallSpeaker(&speaker);
}

}  // namespace testsupport
