/*
 * Puts process-wide state back by running a fixed list of core resets and then the functions that
 * suites have registered. Registration and reset share one list, which lives as long as the
 * process and is not cleared by a reset.
 */
#include "tests/support/ProcessState.h"

#include <vector>

#include "platform/Clock.h"
#include "platform/PortSpace.h"
#include "platform/Sound.h"
#include "platform/Speaker.h"
#include "platform/UsbHost.h"
#include "runtime/CoreRecords.h"
#include "tests/support/FakeShell.h"

namespace testsupport {
namespace {

// A static inside a function is built at its first use, so a suite may register from a
// namespace-scope initialiser in another source file, whatever order those run in.
std::vector<void (*)()>& SuiteResets() {
    static std::vector<void (*)()> resets;
    return resets;
}

}  // namespace

void ResetProcessState() {
    ResetCoreRecords();
    ClearShellInterfaces();
    platform::InstallSpeaker(nullptr);
    platform::InstallSound(nullptr);
    platform::portkit::InstallPortSpace(nullptr);
    platform::usbhost::InstallDrivers(nullptr, nullptr);
    platform::usbhost::SetProgrammerDriverVersion(platform::usbhost::DefaultProgrammerDriverVersion);
    platform::InstallClock(nullptr);
    for (void (*reset)() : SuiteResets()) reset();
}

bool AddProcessStateReset(void (*reset)()) {
    SuiteResets().push_back(reset);
    return true;
}

}  // namespace testsupport
