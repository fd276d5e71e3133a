/*
 * Builds the operation group for a chosen device and makes it the current one. CreateDeviceGroup
 * opens the family file, checks its version, maps the family code to a class name and the name to
 * a registered constructor, and then replaces the current group. Constructors have to be
 * registered by name before a device is chosen. Failures found before the replacement leave the
 * current group in place, while a later one leaves none.
 */
#include "runtime/GroupFactory.h"

#include <cstring>
#include <map>
#include <string>

#include "foundation/CoreServices.h"
#include "foundation/ResourceFile.h"
#include "runtime/FamilyFiles.h"
#include "tables/DeviceTextTable.h"

namespace {

// The map is created at its first use, so registration also works from static initialisers in
// other source files.
std::map<std::string, GroupConstructor>& Registry() {
    static std::map<std::string, GroupConstructor> registry;
    return registry;
}

// The notices of the device text table; row 0 and rows it lacks have none.
const char* TableNotice(std::uint32_t noteIndex) {
    // Indexes too large for a positive int are sent to row 0, which has no notice, instead of
    // turning negative in the cast.
    const std::string_view notice = DeviceNoticeText(noteIndex > 0x7FFFFFFF ? 0 : static_cast<int>(noteIndex));
    return notice.empty() ? nullptr : notice.data();
}

DeviceNoticeLookup noticeLookup = &TableNotice;

}  // namespace

// Some families with a data file, such as 1602 and 30302, have no row here. Choosing one ends with
// no current group and without an error box.
const std::array<GroupClassRow, GroupClassRowCount> GroupClassTable = {{
    {2, "TMemGroup"},
    {102, "TMemGroup"},
    {112, "TMemGroup"},
    {202, "TMemGroup"},
    {302, "TMemGroup"},
    {402, "TMemGroup"},
    {412, "TMemGroup"},
    {502, "TMemGroup"},
    {512, "TMemGroup"},
    {522, "TMemGroup"},
    {532, "TMemGroup"},
    {542, "TMemGroup"},
    {802, "TMemGroup"},
    {602, "TPageMemGroup"},
    {612, "TPageMemGroup"},
    {702, "TMCUMemGroup"},
    {712, "TMCUMemGroup"},
    {722, "TMCUMemGroup"},
    {902, "TEncMCUMemGroup"},
    {1002, "TAddTabMemGroup"},
    {1102, "TSmallPageGroup"},
    {1112, "TSmallPageGroup"},
    {1202, "TNewMemGroup"},
    {1212, "TNewMemGroup"},
    {1222, "TNewMemGroup"},
    {1232, "TNewMemGroup"},
    {1242, "TNewMemGroup"},
    {1252, "TNewMemGroup"},
    {1302, "TNewMemGroup"},
    {1312, "TNewMemGroup"},
    {1322, "TNewMemGroup"},
    {1402, "TNewMemGroup"},
    {1412, "TNewMemGroup"},
    {1502, "TNewAddTabGroup"},
    {1512, "TNewAddTabGroup"},
    {2102, "TPageMemSNGroup"},
    {2112, "TPageMemSNGroup"},
    {2202, "TSmallPageSNGroup"},
    {2212, "TSmallPageSNGroup"},
    {2402, "TFullPageGroup"},
    {2502, "TTMMSMemGroup"},
    {2602, "TMCUMemSNGroup"},
    {2612, "TMCUMemSNGroup"},
    {2622, "TMCUMemSNGroup"},
    {3002, "TEFPMemGroup"},
    {5002, "TPofGroup"},
    {30002, "TExtraLoopGroup"},
    {30402, "TNewMemTestGroup"},
    {30412, "TNewMemTestGroup"},
    {30502, "TNewMemTestGroup"},
    {30512, "TNewMemTestGroup"},
    {30802, "TNewMemTestGroup"},
    {30812, "TNewMemTestGroup"},
    {30602, "TSramTestGroup"},
    {30702, "TPageMemTestGroup"},
    {30712, "TPageMemTestGroup"},
    {31002, "TTestGroup"},
}};

const char* GroupClassName(std::uint32_t familyCode) {
    const std::uint32_t usbCode = UsbFamilyCode(familyCode);
    for (const GroupClassRow& row : GroupClassTable)
        if (row.familyCode == usbCode) return row.className;
    return nullptr;
}

// A second registration under the same name replaces the first. A null constructor is stored, but
// the lookup then answers as if the class were not registered.
void RegisterGroupClass(const char* className, GroupConstructor constructor) {
    if (className == nullptr) return;
    Registry()[className] = constructor;
}

void ClearGroupClasses() {
    Registry().clear();
}

// Names are compared by their text, not by pointer. The null test comes first because a
// std::string cannot be made from a null pointer, and GroupClassName gives null for a family
// without a class.
GroupConstructor FindGroupClass(const char* className) {
    if (className == nullptr) return nullptr;
    const auto it = Registry().find(className);
    return it != Registry().end() ? it->second : nullptr;
}

void InstallDeviceNoticeLookup(DeviceNoticeLookup lookup) {
    // Null brings back the built-in table.
    noticeLookup = lookup != nullptr ? lookup : &TableNotice;
}

void CreateDeviceGroup(DeviceSelectionRecord& record, GroupPtr& currentGroup, DeviceNotice notice) {
    RecordPtr<TResourceFile> file;
    if (!OpenFamilyFile(record.FamilyCode, file)) return;

    RecordPtr<TVersion> version(file->Get<TVersion>("Version"));
    // A file without its version record is no family file of this version.
    if (!version || version->version != RequiredFamilyFileVersion) {
        ShowErrorBox("Data file version unmatched !");
        return;
    }

    const char* className = GroupClassName(record.FamilyCode);
    GroupConstructor construct = FindGroupClass(className);
    if (className != nullptr && construct == nullptr) {
        // The family names a class this program was built without; the
        // device cannot be run, and the current one stays.
        ShowErrorBox("The operation group %s is not available !", className);
        return;
    }

    // The old group goes before the new one is constructed, because groups fill shared runtime
    // tables and a later teardown would act on the new group's state.
    currentGroup.reset();
    if (construct != nullptr) {
        // The constructor takes over the open file, so the file's lifetime is no longer managed
        // here, even if the group is then rejected.
        GroupPtr group(construct(record, std::move(file)));
        // A group whose device could not be loaded has reported why; it is
        // taken down again so that no half-built group stays current.
        if (group && group->Loaded()) currentGroup = std::move(group);
    }

    // The notice belongs to the device, not to the group, so it also appears when no group could
    // be built. The early returns above skip it.
    if (notice == DeviceNotice::Show && record.NoteIndex > 0 && noticeLookup != nullptr) {
        // The text is passed as an argument of "%s", so percent signs in a notice are shown as
        // they are.
        if (const char* notice = noticeLookup(record.NoteIndex)) ShowMessageBox(BoxOkInformation, "%s", notice);
    }
}
