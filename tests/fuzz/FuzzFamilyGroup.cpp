// A family data file built into a device group: the file stands in the
// program folder in place of a sample family's own file, and the group
// factory opens it, checks its version, translates its routines and binds
// the device, as a device choice does. The first byte picks the device
// whose file it replaces.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/Utilities.h"
#include "groups/FamilyGroups.h"
#include "runtime/FamilyFiles.h"
#include "runtime/GroupFactory.h"
#include "runtime/LogicGroups.h"
#include "runtime/MemGroup.h"
#include "runtime/StartUp.h"
#include "tables/BuiltInTables.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tools/SampleWorld.h"
#include "tools/SampleWorldSession.h"

namespace {

struct Families {
    std::filesystem::path folder;
    std::vector<std::uint8_t> moduleImage;
    std::vector<DeviceSelectionRecord> devices;

    Families() {
        folder = fuzzsupport::ScratchFolder() / "world";
        std::filesystem::create_directories(folder);
        RegisterBuiltInTables();
        RegisterMemGroupClass();
        RegisterLogicGroupClasses();
        RegisterFamilyGroupClasses();
        tools::InstallSampleWorld(folder, moduleImage);
        for (const char* name : {tools::SampleFlashName, "OV45DB64", "OV87C11", "OV22V10P"})
            if (const auto record = tools::SampleSelection(folder, name)) devices.push_back(*record);
    }
};

Families& TheFamilies() {
    static Families families;
    return families;
}

}  // namespace

// The world is set up before the first input, so no input's time limit pays for it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::BeginInput();
    TheFamilies();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    Families& families = TheFamilies();
    if (size < 1 || families.devices.empty()) return 0;
    DeviceSelectionRecord record = families.devices[data[0] % families.devices.size()];
    const std::string stem = LookupGroupName(record.FamilyCode).second;
    fuzzsupport::WriteScratch(("world/" + stem + ".rez").c_str(), std::span<const std::uint8_t>(data + 1, size - 1));
    // The program folder is the sample world's for every input.
    ProgramFolder = families.folder;
    GroupPtr group;
    CreateDeviceGroup(record, group, DeviceNotice::Skip);
    group.reset();
    return 0;
}
