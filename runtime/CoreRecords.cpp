#include "runtime/CoreRecords.h"

#include <algorithm>

#include "foundation/CoreServices.h"
#include "foundation/FolderFallbackReport.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "link/CDrvBase.h"
#include "link/CDrvUSB.h"
#include "link/LinkBreak.h"
#include "runtime/DefinedNames.h"
#include "runtime/Edition.h"
#include "runtime/GroupDialogs.h"
#include "runtime/GroupFactory.h"
#include "runtime/Kernel.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "tables/OperationOptions.h"

void ResetCoreRecords() {
    // The dialogs first: they may still report to the records below.
    CloseProgressDialog();
    CloseMonitorDialog();
    CloseSelfTestDialog();

    // What a device choice and its operations leave.
    OperationState.MainBuffer.reset();
    OperationState.VccValue = nullptr;
    OperationState.ErrorFlag = OperationState.NoModuleLeftFlag = OperationState.UserAbortFlag = 0;
    RuntimeData.RuntimeBuffer = nullptr;
    RuntimeData.BytesPerAddress = 0;
    RuntimeData.CurrentFamilyFile = nullptr;
    RuntimeData.ConfigDescriptors.reset();
    std::fill(std::begin(RuntimeData.ReplyBytes), std::end(RuntimeData.ReplyBytes), 0);
    std::fill(std::begin(RuntimeData.ModuleAddressList), std::end(RuntimeData.ModuleAddressList), 0);
    ResetFunctionIndexTable();
    ResetOperationOptionTables();
    ClearGroupClasses();
    InstallModuleConfigImage({});
    InstallDeviceNoticeLookup(nullptr);
    shell::SetGroupDialogs(nullptr);

    // The link the program chose and what it reported.
    ProgrammerLink = nullptr;
    InterpreterRunState = InterpreterIdle;
    SetLinkBreakPoll(nullptr);
    LinkBrokenOff = 0;
    MarkOperationRunning(false);

    // The records as the program starts.
    ResetSystemSettings();
    LinkTimeout = TickTimer{};
    OperationClock = TickTimer{};
    WaitTimer = TickTimer{};
    ProgramFolder.clear();
    // A program object of the printer-port edition names its edition for the
    // whole process; the next start is the USB program's until told otherwise.
    CurrentEdition = Edition::Usb;
    ForgetFolderFallbackReport();
}
