#pragma once
// The group factory: which operation-group class a family code calls for,
// and the one place that replaces the current group after a device change
// or a project load.
//
// The classes register their constructors by class name at start-up
// (RegisterGroupClass); the table below only names them, so the factory
// depends on none of them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "foundation/FamilyRecords.h"
#include "runtime/DeviceSelectionRecord.h"
#include "runtime/ProgramableDevGroup.h"

class TResourceFile;

struct GroupClassRow {
    std::uint32_t familyCode;  // the USB edition's code
    const char* className;
};

inline constexpr std::size_t GroupClassRowCount = 57;
extern const std::array<GroupClassRow, GroupClassRowCount> GroupClassTable;

// The class the family code of the running edition calls for; null when the
// code creates no group.
const char* GroupClassName(std::uint32_t familyCode);

// Builds a group of one class over the opened family file, which it owns.
using GroupConstructor = TProgramableDevGroup* (*)(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

// Registers the constructor of a class of the table; a later registration
// of the same name replaces the earlier one.
void RegisterGroupClass(const char* className, GroupConstructor constructor);
// The constructor every group class registers: the class built over the
// record and the family file.
template <class Group>
TProgramableDevGroup* ConstructGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile) {
    return new Group(record, std::move(familyFile));
}
// Forgets every registration (program exit, test fixtures).
void ClearGroupClasses();
GroupConstructor FindGroupClass(const char* className);

// The long notice of a device by its note index, null when the index has
// none. The device text table's unless a test installs another; nullptr
// restores the table's.
using DeviceNoticeLookup = const char* (*)(std::uint32_t noteIndex);
void InstallDeviceNoticeLookup(DeviceNoticeLookup lookup);

// Opens the family data file of the record's family code, checks its
// version and replaces the current group with a new group of the family's
// class. A missing file, a wrong version or a class that cannot be built
// leave the current group as it was; a family without a group class, or a
// group whose load failed, leaves none. The device's notice is shown unless
// the group is built again for a device the operator already has.
enum class DeviceNotice { Show, Skip };
void CreateDeviceGroup(DeviceSelectionRecord& record, GroupPtr& currentGroup, DeviceNotice notice = DeviceNotice::Show);
