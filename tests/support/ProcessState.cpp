#include "tests/support/ProcessState.h"

#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/FolderFallbackReport.h"
#include "link/LinkBreak.h"
#include "platform/Clock.h"
#include "platform/PortSpace.h"
#include "platform/Sound.h"
#include "platform/Speaker.h"
#include "platform/UsbHost.h"
#include "runtime/Edition.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/FakeShell.h"

namespace testsupport {
namespace {

std::vector<void (*)()>& SuiteResets() {
    static std::vector<void (*)()> resets;
    return resets;
}

}  // namespace

void ResetProcessState() {
    ResetCoreState();
    // A program object of the printer-port edition names its edition for the
    // whole process; each case starts as the USB program does.
    CurrentEdition = Edition::Usb;
    ForgetFolderFallbackReport();
    ClearShellInterfaces();
    SetLinkBreakPoll(nullptr);
    LinkBrokenOff = 0;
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
