// What the shell keeps for the program's life, put back before every case
// with the core's records: the device-selection history, the option pages'
// numbering and where the progress and self-test windows last stood.

#include "app/DeviceSelectDialog.h"
#include "app/OptionDialogs.h"
#include "app/SelfTestDialog.h"
#include "app/WorkDialog.h"
#include "tests/support/ProcessState.h"

namespace {

void ResetShellState() {
    DeviceSelectionHistory.clear();
    OptionPageCounter = 0;
    CWorkDialog::ForgetPlacement();
    CSTestDlg::ForgetPlacement();
}

const bool registered = testsupport::AddProcessStateReset(ResetShellState);

}  // namespace
