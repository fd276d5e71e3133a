#pragma once
// The sample devices of the memory-programming group classes: one device per
// class, each in its own family file under the family code the class serves,
// with routines in wave code that drive the simulated unit's page, unit and
// segment commands (sim/README.md). Every family file shares one kernel
// layout, the memory family's names plus the names these classes add.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Edition.h"
#include "tools/RecordBuilders.h"

namespace tools {

// Runtime variables of these families (bound as _BUF_).
enum MemoryGroupVariable : int {
    MgAddress, MgDataIn, MgDataOut, MgMode, MgChipSize, MgIdCnt, MgIdNum, MgManCode, MgDevCode, MgExtCode,
    MgManDev, MgDevDev, MgExtDev, MgSystem, MgModule, MgOffset, MgPageNum, MgEfpMode, MgExitAddress, MgProgVer,
    MgBufAddress, MemoryGroupVariableCount
};
// Parameters (bound as _VAR_).
enum MemoryGroupParameter : int {
    MgVcc, MgVpp, MgProgramTime, MgRetries, MgPage, MgEndAddr, MgEndErase, MemoryGroupParameterCount
};

struct MemoryGroupDevice {
    const char* groupClass;    // the operation-group class the family code selects
    const char* name;          // the device, also the simulated chip's model name
    std::uint16_t familyCode;  // in the USB edition's catalogue
    std::int32_t type;         // catalogue device type
    std::uint8_t deviceId;     // with the sample manufacturer code
};

// One row per class, in the order the classes share most.
const std::vector<MemoryGroupDevice>& MemoryGroupDevices();
// The row of a class; throws BuildError for a class without a sample device.
const MemoryGroupDevice& MemoryGroupDeviceOf(const std::string& groupClass);

// The catalogue entries of the edition (its family codes).
std::vector<CatalogueDevice> MemoryGroupCatalogue(Edition edition);

struct MemoryGroupFamilyFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};
std::vector<MemoryGroupFamilyFile> BuildMemoryGroupFamilyFiles();

}  // namespace tools
