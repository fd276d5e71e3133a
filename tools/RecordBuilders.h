#pragma once
// Builders for the records of the catalogue and the family data files. Each
// refuses (BuildError) what a reader of the program would refuse or misread:
// names longer than their fields, a package of more than 48 pins, a pin
// outside its package, indexes outside the tables they address.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "foundation/Catalogue.h"
#include "foundation/FamilyRecords.h"
#include "runtime/FamilyFiles.h"
#include "runtime/Kernel.h"
#include "tables/OptionBlock.h"

namespace tools {

// Registers every class the builder writes: the record classes, the kernel,
// the resource index and the version record.
void RegisterBuilderStreamClasses();

// The "Kernel" object as stored: the 486 header bytes and nothing else. The
// program's TKernel becomes the current kernel when it is read, so the
// builder writes its own object under the same class name.
class KernelImage : public TStreamable {
public:
    explicit KernelImage(const KernelHeader& header) : header_(header) {}
    const char* ClassName() const override { return "TKernel"; }
    TStreamable* Read(ipstream&) override { return nullptr; }
    void Write(opstream& os) const override;

private:
    KernelHeader header_;
};

// The version the program requires of a family file.
inline constexpr std::uint16_t FamilyFileVersion = 1200;

// A kernel header; the counts must be usable and the routine table must hold
// every routine a defined name or wave row names (checked by the family
// builder).
struct KernelCounts {
    int parameters = 0;
    int variables = 0;
    int pinGroups = 0;
    int pinRoles = 0;
    int routines = 0;
};
KernelHeader MakeKernelHeader(const KernelCounts& counts, std::uint32_t capabilities, const TOptionBlock& options);

// An operation option block, item by item; an index outside the block's 32
// slots is refused.
class OptionBlockBuilder {
public:
    OptionBlockBuilder& Number(int index, std::int32_t value);
    // The numbers of a memory part: the address and erase ranges from 0 to
    // their last addresses, the buffer size and an insertion timer of 5.
    OptionBlockBuilder& MemoryRange(std::uint32_t lastAddress, std::uint32_t lastErase, std::uint32_t bufferBytes);
    // Check group `word`: the items it has and those checked.
    OptionBlockBuilder& Check(int word, std::uint32_t items, std::uint32_t checked);
    OptionBlockBuilder& Radio(int group, std::uint16_t choice);
    const TOptionBlock& Block() const { return block_; }

private:
    static void CheckSlot(int index, const char* what);
    TOptionBlock block_;
};

// The 460 bytes a family code carries: capability word and option block.
std::array<std::uint8_t, FamilyOptionBlockSize> MakeDeviceOptionBytes(std::uint32_t capabilities,
                                                                     const TOptionBlock& options);

// A package pin code. Groups and pairs name package pins (0 to count - 1).
struct PinGroupSpec {
    std::uint16_t id;
    std::vector<std::uint8_t> pins;
};
struct PinRoleSpec {
    std::uint16_t role;
    std::uint16_t pin;
};
RecordPtr<TPinCode> MakePinCode(int packagePins, const std::vector<PinGroupSpec>& groups,
                                const std::vector<PinRoleSpec>& roles);
// The 32-pin memory package of the sample families, centred in the socket:
// address, data, control and ground groups; supply, ground, chip, output and
// write enable pins.
RecordPtr<TPinCode> MakeMemoryPinCode32();

// Family parameter items (12 stored bytes each).
ParameterObject VoltageParameter(int index, int centivolts, int channel, int offset = 0);
ParameterObject TimeParameter(int index, int unit, int value);
ParameterObject CountParameter(int index, std::uint32_t value, bool zeroMeansOne = false);

RecordPtr<TVarName> MakeVarName(const std::vector<std::string>& names);
RecordPtr<TBVarName> MakeBVarName(const std::vector<std::string>& names);

// A defined-name collection; a name without one of the three prefixes, a
// name longer than 49 characters and a name given twice are refused.
RecordPtr<TDNCol> MakeDefinedNames(const std::vector<std::pair<std::string, std::uint16_t>>& names);

class ResourceWriter;
// A family file's names: "VarName" (the parameters), "BVarName" (the
// variables) and "DefineName", which binds every variable as _BUF_, every
// parameter as _VAR_ and every routine under its own name, each to its row.
void AddFamilyNames(ResourceWriter& file, const std::vector<std::string>& variables,
                    const std::vector<std::string>& parameters, const std::vector<std::string>& routines);

// The row of a routine in a family's routine list; a routine the family lacks
// is refused.
int RoutineRow(const std::vector<std::string>& routines, const std::string& name);

RecordPtr<TWaveCode> MakeWaveCode(std::uint16_t rawFlag, std::vector<std::uint8_t> bytes);

// A programmer-resident routine as a kind-4 wave row holds it: the download
// item {u16 id, u16 length, body}.
std::vector<std::uint8_t> ResidentItem(std::uint16_t id, std::span<const std::uint8_t> body);

// A vendor and its device pool; names longer than the catalogue's fields are
// refused.
struct CatalogueDevice {
    std::string name;
    std::uint16_t familyCode = 0;
    std::uint16_t deviceCode = 0;
    std::int32_t type = DeviceGeneric;
    std::uint16_t manufacturerId = 0;
    std::uint16_t deviceId = 0;
    std::uint16_t idNameIndex = 0;
    std::int32_t adapterIndex = 0;
    std::uint32_t noteIndex = 0;
};
TDevPool MakeDevicePool(const std::vector<CatalogueDevice>& devices);
void CheckVendorName(const std::string& name);

}  // namespace tools
