#pragma once
// The sample devices of the chips that are tested rather than programmed, and
// of the logic parts: a static RAM, a dynamic RAM and a paged RAM under the
// memory test, a logic part whose test vectors run through the function-test
// family, a programmable logic device programmed from a POF file, and a flash
// with an extra buffer for the extra-loop passes. Each family file speaks only
// wave commands and the simulated unit's dialect (sim/README.md); the POF
// sample is written here from the POF layout, packet by packet.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Edition.h"
#include "tools/RecordBuilders.h"

namespace tools {

struct SampleFile;

inline constexpr const char* SampleSramName = "OV62C64";    // 8 KB static RAM
inline constexpr const char* SampleDramName = "OV41C128";   // 16 KB dynamic RAM
inline constexpr const char* SamplePagedName = "OV62P128";  // 16 KB RAM tested page by page
inline constexpr const char* SampleLogicName = "OV74F00";   // four two-input NAND gates
inline constexpr const char* SamplePldName = "OV22V10P";    // programmable logic, 256 fuse bytes
inline constexpr const char* SampleExtraName = "OV28X064";  // 8 KB flash with extra rows
inline constexpr const char* SamplePofFile = "OV22V10P.pof";
// The data the test and extra-loop samples need, shipped beside them in the
// program folder as binary files for File > Load File: the sixteen rows of
// a test pattern (one byte each) for the memory-test devices' test data
// buffer, the vectors of the logic part for its buffer, and the rows of the
// extra-loop flash's Extra Buffer.
inline constexpr const char* SampleTestPatternFile = "testpattern.bin";
inline constexpr const char* SampleVectorFile = "OV74F00vec.bin";
inline constexpr const char* SampleExtraRowsFile = "OV28X064rows.bin";

// USB family codes (one lower in the parallel-port edition).
inline constexpr std::uint16_t SramTestFamilyCode = 30602;
inline constexpr std::uint16_t DramTestFamilyCode = 30402;
inline constexpr std::uint16_t PagedTestFamilyCode = 30702;
inline constexpr std::uint16_t LogicTestFamilyCode = 31002;
inline constexpr std::uint16_t PofFamilyCode = 5002;
inline constexpr std::uint16_t ExtraLoopFamilyCode = 30002;

inline constexpr std::uint32_t SampleSramBytes = 0x2000;
inline constexpr std::uint32_t SampleDramBytes = 0x4000;
inline constexpr std::uint32_t SamplePagedBytes = 0x4000;
inline constexpr std::uint32_t SamplePageUnits = 0x100;
inline constexpr std::uint32_t SampleLogicVectors = 32;  // two bytes each: inputs, expected outputs
inline constexpr std::uint32_t SamplePldFuseBytes = 0x100;
inline constexpr std::uint32_t SampleExtraBytes = 0x2000;
inline constexpr std::uint32_t SampleExtraRows = 4;
inline constexpr std::uint32_t SampleExtraRowBits = 16;
inline constexpr std::uint32_t SampleExtraRange = 64;  // addresses of one extra pass
inline constexpr std::uint8_t SampleTestManufacturerId = 0x5A;
inline constexpr std::uint8_t SamplePldDeviceId = 0xC2;
inline constexpr std::uint8_t SampleExtraDeviceId = 0x8E;

// The devices of these families in an edition's catalogue.
std::vector<CatalogueDevice> TestFamilyCatalogueDevices(Edition edition);
// The family files and the POF sample, in a fixed order.
std::vector<SampleFile> BuildTestFamilyFiles();

// The POF sample: a text packet naming the device, a security packet, one
// logical-data packet (tag 17) holding the fuse bytes from address 0, and
// the terminator.
std::vector<std::uint8_t> BuildSamplePof();
// The fuse bytes the sample carries.
std::vector<std::uint8_t> SamplePldFuses();
// The shipped data files' contents.
std::vector<std::uint8_t> SampleTestPattern();
std::vector<std::uint8_t> SampleLogicVectorData();
std::vector<std::uint8_t> SampleExtraRowData();

}  // namespace tools
