#include "tools/SampleWorldSession.h"

#include <fstream>
#include <iterator>

#include "foundation/CoreServices.h"
#include "foundation/Utilities.h"
#include "runtime/DefinedNames.h"
#include "runtime/GroupFactory.h"
#include "runtime/Kernel.h"
#include "runtime/ModuleHelpers.h"
#include "tables/OperationOptions.h"
#include "tools/SampleWorld.h"

namespace tools {

void InstallSampleWorld(const std::filesystem::path& folder, std::vector<std::uint8_t>& image) {
    WriteSampleWorld(folder);
    ProgramFolder = folder;
    std::ifstream in(folder / ModuleImageFile, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    InstallModuleConfigImage(image);
}

void ReleaseCoreRecords() {
    OperationState.MainBuffer.reset();
    OperationState.VccValue = nullptr;
    OperationState.ErrorFlag = OperationState.NoModuleLeftFlag = OperationState.UserAbortFlag = 0;
    RuntimeData.RuntimeBuffer = nullptr;
    RuntimeData.CurrentFamilyFile = nullptr;
    RuntimeData.ConfigDescriptors.reset();
    ResetFunctionIndexTable();
    ResetOperationOptionTables();
    ClearGroupClasses();
    InstallModuleConfigImage({});
}

}  // namespace tools
