#pragma once
// The sample world: a catalogue for each edition, the family data files and
// the placeholder images, written at build time into the program folder so
// the programs and the tests run against the simulated programmer without the
// real data files. Everything here is a fixed description; building it twice
// gives the same bytes.
//
// The plain memory family (family code 2, one lower in the parallel-port
// edition; family file "GA_____.rez") holds two devices: a 256 KB flash with
// four 64 KB sectors, identification, erase and protection, and a 64 KB
// one-time-programmable memory without erase. Their routines speak only wave
// commands and the simulated unit's dialect (sim/README.md).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/DeviceSelectionRecord.h"
#include "runtime/Edition.h"
#include "tables/OptionBlock.h"

namespace tools {

inline constexpr const char* SampleVendorName = "Orvane";
inline constexpr const char* SampleFlashName = "OV29F020";
inline constexpr const char* SampleOtpName = "OV27C512";
// The sample flash through a socket adapter; its rows of the device text table.
inline constexpr const char* SampleAdaptedFlashName = "OV29F020@PLCC32";
inline constexpr std::uint16_t SampleAdaptedFlashIdList = 1;  // "Man. ID" 5Ah at 0, "Dev ID1" B4h at 1
inline constexpr std::int32_t SampleAdaptedFlashAdapter = 3;  // "AD-PLCC32"
inline constexpr std::uint32_t SampleAdaptedFlashNote = 1;    // "This device requires an adapter."
inline constexpr std::uint16_t MemoryFamilyCode = 2;          // USB edition
inline constexpr const char* MemoryFamilyStem = "GA_____";
inline constexpr std::uint16_t SampleFlashDeviceCode = 1;
inline constexpr std::uint16_t SampleOtpDeviceCode = 2;
inline constexpr std::uint16_t SampleManufacturerId = 0x5A;
inline constexpr std::uint16_t SampleFlashDeviceId = 0xB4;
inline constexpr std::uint16_t SampleOtpDeviceId = 0x3D;

// Runtime variables of the memory family (the names it binds as _BUF_).
enum SampleVariable : int {
    VarAddress,
    VarDataIn,
    VarDataOut,
    VarMode,
    VarChipSize,
    VarIdCnt,
    VarIdNum,
    VarManCode,
    VarDevCode,
    VarExtCode,
    VarManDev,
    VarDevDev,
    VarExtDev,
    VarSystem,
    VarModule,
    VarOffset,
    SampleVariableCount
};
// Parameters (bound as _VAR_).
enum SampleParameter : int { ParVcc, ParVpp, ParProgramTime, ParRetries, SampleParameterCount };

// The routine index of every _FUN_ name of the memory family, in this order.
extern const std::vector<std::string> MemoryRoutineNames;
// The routine index of a _FUN_ name; -1 when the family has none.
int MemoryRoutine(const std::string& name);

// The family code of the memory family in an edition's catalogue.
std::uint16_t EditionFamilyCode(Edition edition, std::uint16_t usbCode);

struct SampleFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

class WaveAssembler;
class ResourceWriter;
struct WaveLimits;

// A routine of the memory family: its _FUN_ name, raw flag and wave bytes.
struct MemoryFamilyRoutine {
    const char* name;
    std::uint16_t rawFlag;
    std::vector<std::uint8_t> bytes;
};
// What the family files that share the memory family's kernel layout take
// from it: the limits its routines are written for, the routines every one
// of its devices has (power, init and reset, identification, the streams),
// its version and kernel records, and its pin codes and names.
WaveLimits MemoryLimits();
std::vector<MemoryFamilyRoutine> MemoryFamilyCommonRoutines();
void AddMemoryFamilyKernel(ResourceWriter& file, std::uint32_t capabilities, const TOptionBlock& options);
void AddMemoryFamilyNames(ResourceWriter& file);
// A byte-wide memory device record whose buffer is the part, under "D" + code.
struct MemoryDeviceShape {
    std::uint16_t deviceCode;
    std::uint16_t famKey;
    std::uint16_t pinKey;
    std::uint32_t sizeBytes;
    std::uint32_t sectorBytes;        // a uniform sector size or a layout key
    std::uint32_t configSectorBytes;  // the same for the protection sectors
};
void AddMemoryDevice(ResourceWriter& file, const MemoryDeviceShape& shape);

// The variables the memory families' identification works on.
struct IdentificationVars {
    int manCode, devCode, module, offset, manDev, devDev;
};
// The memory families' identification: the unit checks the expected codes on
// every module (the pass mask lands in ManCode and DevCode); then each
// module's codes go into its 4-byte slot of ManDev and DevDev.
void AssembleIdentificationOfEachModule(WaveAssembler& w, const IdentificationVars& v);

std::vector<std::uint8_t> BuildCatalogue(Edition edition);
std::vector<std::uint8_t> BuildMemoryFamilyFile();
// Every file of the sample world, in a fixed order.
std::vector<SampleFile> BuildSampleWorld();
// Writes every file into the folder (each through a temporary file).
void WriteSampleWorld(const std::filesystem::path& folder);

inline constexpr const char* CatalogueFileUsb = "devz9qu.rez";
inline constexpr const char* CatalogueFileParallel = "devz9q.rez";
inline constexpr const char* BridgeFirmwareFile = "z9qbridge.bin";
inline constexpr const char* ModuleImageFile = "z9qmodule.bin";

// A device of the sample vendor as the device selection takes it from the
// edition's catalogue written into the folder; nothing when the catalogue
// lacks it.
std::optional<DeviceSelectionRecord> SampleSelection(const std::filesystem::path& folder, const char* deviceName,
                                                     Edition edition = Edition::Usb);

}  // namespace tools
