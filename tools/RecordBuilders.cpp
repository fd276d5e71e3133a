/*
 * Turns plain C++ values into the stored records of a family file or device catalogue: kernel
 * header, option block, pin code, parameters, name lists, wave code and device pool. Builders test
 * their arguments through Require, which throws BuildError, so a bad value stops the build instead
 * of being cut to fit its field. OptionBlockBuilder gathers settings over chained calls, while
 * MakeKernelHeader and MakeDeviceOptionBytes each take a whole option block. AddFamilyNames runs
 * the name builders and hands their records to a ResourceWriter. Positions in the name lists
 * become the stored numbers, so RoutineRow agrees with them only if it gets the same routine list.
 */
#include "tools/RecordBuilders.h"

#include <algorithm>
#include <limits>

#include "foundation/ResourceFile.h"
#include "platform/ByteOrder.h"
#include "runtime/PofReader.h"
#include "tables/OperationOptions.h"
#include "tools/BuildError.h"
#include "tools/ResourceWriter.h"

namespace tools {

namespace {

// The message is an argument, so it is built even when the condition holds; an expression used in
// it must be valid in both cases.
void Require(bool condition, const std::string& what) {
    if (!condition) throw BuildError(what);
}

// Takes an int so that a count that is too large arrives whole and is refused: 32767 passes, 32768
// throws, and neither wraps to a negative 16-bit number.
std::int16_t Count16(int value, const char* what) {
    Require(value >= 0 && value <= std::numeric_limits<std::int16_t>::max(),
            std::string("kernel ") + what + " count " + std::to_string(value) + " cannot be stored");
    return static_cast<std::int16_t>(value);
}

// The limits are inclusive, and an empty list or an empty name passes. The list argument only
// labels the message.
void CheckNames(const std::vector<std::string>& names, const char* list) {
    Require(names.size() <= std::numeric_limits<std::uint16_t>::max(), std::string(list) + ": too many names");
    for (const std::string& name : names) {
        Require(name.size() <= MaxVariableNameLength,
                std::string(list) + ": name '" + name + "' longer than " + std::to_string(MaxVariableNameLength));
    }
}

}  // namespace

// --- stream classes -------------------------------------------------------------

void RegisterBuilderStreamClasses() {
    RegisterRecordStreamClasses();
    RegisterKernelStreamClass();
    RegisterPofStreamClasses();
    RegisterVersionStreamClass();
    RegisterResourceFileStreamClasses();
}

// The header goes out as one block of KernelHeader::Size bytes. The array starts zeroed, so a byte
// that Store does not set is written as 0.
void KernelImage::Write(opstream& os) const {
    std::array<std::uint8_t, KernelHeader::Size> bytes{};
    header_.Store(bytes);
    os.WriteBytes(bytes.data(), bytes.size());
}

// --- kernel header and options ------------------------------------------------------

KernelHeader MakeKernelHeader(const KernelCounts& counts, std::uint32_t capabilities, const TOptionBlock& options) {
    // The five counts go through Count16 first, then variables and parameters meet a tighter
    // limit. 256 is still accepted there because the indexes then run from 0 to 255, which fits
    // one byte.
    KernelHeader header;
    header.ParameterCount = Count16(counts.parameters, "parameter");
    header.VariableCount = Count16(counts.variables, "variable");
    header.PinGroupCount = Count16(counts.pinGroups, "pin-group");
    header.PinRoleCount = Count16(counts.pinRoles, "pin-role");
    header.RoutineCount = Count16(counts.routines, "routine");
    // Wave code names variables, parameters and routines by one byte.
    Require(counts.variables <= 256 && counts.parameters <= 256, "more variables or parameters than wave code names");
    header.Options.DeviceCapabilities = capabilities;
    header.Options.OperationOptionBlock = options;
    return header;
}

// Shared by number, check and radio slots. It must run before the index is used, since the index
// serves both as an array position and as a shift count.
void OptionBlockBuilder::CheckSlot(int index, const char* what) {
    Require(index >= 0 && index < static_cast<int>(OptionSlotCount),
            std::string("option ") + what + " " + std::to_string(index) + " outside the block");
}

OptionBlockBuilder& OptionBlockBuilder::Number(int index, std::int32_t value) {
    CheckSlot(index, "number");
    // The mask bit marks the slot as given, which tells a stored 0 from a slot never set. Index 3
    // sets bit 0x8. A second call for the same index replaces the value and leaves the bit set.
    block_.NumberMask |= 1u << index;
    block_.Numbers[index] = value;
    return *this;
}

OptionBlockBuilder& OptionBlockBuilder::MemoryRange(std::uint32_t lastAddress, std::uint32_t lastErase,
                                                    std::uint32_t bufferBytes) {
    // The first two arguments are last addresses, not sizes, while the third is a size: a 512 KB
    // chip has lastAddress 0x7FFFF. Both ranges start at 0. The casts keep the 32-bit pattern, so
    // a value above 0x7FFFFFFF is stored as a negative number.
    return Number(MemoryStartAddress, 0)
        .Number(MemoryEndAddress, static_cast<std::int32_t>(lastAddress))
        .Number(MemoryStartErase, 0)
        .Number(MemoryEndErase, static_cast<std::int32_t>(lastErase))
        .Number(MemoryBufferSize, static_cast<std::int32_t>(bufferBytes))
        .Number(MemoryInsertionTimer, 5);
}

OptionBlockBuilder& OptionBlockBuilder::Check(int word, std::uint32_t items, std::uint32_t checked) {
    CheckSlot(word, "check group");
    // Each bit is one item of the group, and a checked item must exist. Items 0x7 with checked 0x5
    // pass; checked 0x8 leaves 0x8 after the masking and throws. A repeated call replaces the
    // whole group rather than adding to it.
    Require((checked & ~items) == 0, "option check group " + std::to_string(word) + " checks an item it does not have");
    block_.CheckMasks[word] = items;
    block_.CheckValues[word] = checked;
    return *this;
}

OptionBlockBuilder& OptionBlockBuilder::Radio(int group, std::uint16_t choice) {
    CheckSlot(group, "radio group");
    // The choice has the same bound as the slot index but is stored as a number, not as a bit.
    // Choice 0 is valid, and the mask bit set below tells it from a group without a choice.
    Require(choice < OptionSlotCount, "option radio choice outside 0 to 31");
    block_.RadioMask |= 1u << group;
    block_.RadioChoices[group] = choice;
    return *this;
}

std::array<std::uint8_t, FamilyOptionBlockSize> MakeDeviceOptionBytes(std::uint32_t capabilities,
                                                                     const TOptionBlock& options) {
    std::array<std::uint8_t, FamilyOptionBlockSize> bytes{};
    DeviceOptionPart part;
    part.DeviceCapabilities = capabilities;
    part.OperationOptionBlock = options;
    // A fixed-size span accepts only an array of exactly its own length, so this line compiles
    // only while DeviceOptionPart::Size equals FamilyOptionBlockSize.
    part.Store(std::span<std::uint8_t, DeviceOptionPart::Size>(bytes));
    return bytes;
}

// --- pin codes ------------------------------------------------------------------------

RecordPtr<TPinCode> MakePinCode(int packagePins, const std::vector<PinGroupSpec>& groups,
                                const std::vector<PinRoleSpec>& roles) {
    // Pins are counted from 0 throughout, so a 32-pin package accepts pins 0 to 31. A pin may
    // stand in several groups and also have a role; repeats are not refused.
    Require(packagePins > 0 && packagePins <= SocketPinCount,
            "a package of " + std::to_string(packagePins) + " pins does not fit the 48-pin socket");
    Require(groups.size() <= MaxPinGroups, "more than 127 pin groups");
    Require(roles.size() <= MaxPinPairs, "more than 127 pin roles");
    RecordPtr<TPinCode> code(new TPinCode());
    code->packagePinCount = static_cast<std::uint8_t>(packagePins);
    for (const PinGroupSpec& group : groups) {
        Require(group.pins.size() <= MaxPinGroupPins, "pin group " + std::to_string(group.id) + " has more than 47 pins");
        for (std::uint8_t pin : group.pins) {
            Require(pin < packagePins, "pin group " + std::to_string(group.id) + " names pin " + std::to_string(pin) +
                                           " outside the package");
        }
        code->groups.push_back({group.id, group.pins});
    }
    for (const PinRoleSpec& role : roles) {
        Require(role.pin < packagePins, "pin role " + std::to_string(role.role) + " names a pin outside the package");
        code->pairs.push_back({role.role, role.pin});
    }
    return code;
}

// --- parameters -----------------------------------------------------------------------

namespace {

// Common start of the parameter builders. Kind and index are kept twice, in the fields and as
// little-endian words at bytes 0 and 2 of streamBytes, and the two must agree. The callers add
// their own values from byte 4 on.
ParameterObject Item(int index, ParameterKind kind) {
    Require(index >= 0 && index <= std::numeric_limits<std::int16_t>::max(), "parameter index outside the table");
    ParameterObject item;
    item.kind = kind;
    item.tableIndex = static_cast<std::int16_t>(index);
    platform::PutLe16(item.streamBytes.data(), static_cast<std::uint16_t>(kind));
    platform::PutLe16(item.streamBytes.data() + 2, static_cast<std::uint16_t>(index));
    return item;
}

}  // namespace

ParameterObject VoltageParameter(int index, int centivolts, int channel, int offset) {
    Require(centivolts >= 0 && centivolts <= std::numeric_limits<std::int16_t>::max(), "voltage outside 0 to 327.67 V");
    Require(channel >= -128 && channel <= 127 && offset >= -128 && offset <= 127, "channel or offset outside a byte");
    ParameterObject item = Item(index, ParameterVoltage);
    // The voltage is in hundredths of a volt: 12.50 V is 1250, or 0x04E2, stored as E2 04. Channel
    // and offset are signed bytes in two's complement, so an offset of -3 is stored as FD.
    platform::PutLe16(item.streamBytes.data() + 8, static_cast<std::uint16_t>(centivolts));
    item.streamBytes[10] = static_cast<std::uint8_t>(channel);
    item.streamBytes[11] = static_cast<std::uint8_t>(offset);
    return item;
}

ParameterObject TimeParameter(int index, int unit, int value) {
    Require(unit >= 0 && unit <= 2, "time unit outside 0 to 2");
    Require(value >= 0 && value <= 0xFFFF, "time value outside 16 bits");
    ParameterObject item = Item(index, ParameterTime);
    // The unit is a 16-bit word at byte 8, with the value in the next word, so bytes 8 to 11 are
    // laid out differently from those of a voltage.
    platform::PutLe16(item.streamBytes.data() + 8, static_cast<std::uint16_t>(unit));
    platform::PutLe16(item.streamBytes.data() + 10, static_cast<std::uint16_t>(value));
    return item;
}

ParameterObject CountParameter(int index, std::uint32_t value, bool zeroMeansOne) {
    ParameterObject item = Item(index, ParameterCount);
    // Only the flag is recorded here. A value of 0 is still stored as 0, even with zeroMeansOne
    // set.
    platform::PutLe16(item.streamBytes.data() + 4, zeroMeansOne ? 1 : 0);
    platform::PutLe32(item.streamBytes.data() + 8, value);
    return item;
}

// --- names ------------------------------------------------------------------------------

RecordPtr<TVarName> MakeVarName(const std::vector<std::string>& names) {
    CheckNames(names, "VarName");
    RecordPtr<TVarName> list(new TVarName());
    list->names = names;
    return list;
}

RecordPtr<TBVarName> MakeBVarName(const std::vector<std::string>& names) {
    CheckNames(names, "BVarName");
    RecordPtr<TBVarName> list(new TBVarName());
    list->names = names;
    return list;
}

RecordPtr<TDNCol> MakeDefinedNames(const std::vector<std::pair<std::string, std::uint16_t>>& names) {
    RecordPtr<TDNCol> collection(new TDNCol(static_cast<std::int32_t>(names.size()), 8));
    for (const auto& [name, number] : names) {
        // The length limit covers the prefix too, so a five-character prefix such as _BUF_ leaves
        // 44 characters for the name itself.
        Require(name.size() <= MaxDefinedNameLength, "defined name '" + name + "' longer than 49 characters");
        Require(name.starts_with("_FUN_") || name.starts_with("_BUF_") || name.starts_with("_VAR_"),
                "defined name '" + name + "' without a _FUN_, _BUF_ or _VAR_ prefix");
        std::int32_t at = 0;
        // Looked up before the insertion, so a repeated name stops the build even if both entries
        // carry the same number. The same name under two different prefixes is not a repeat.
        Require(!collection->FindKey(name.c_str(), at), "defined name '" + name + "' given twice");
        collection->Insert(new TDN(name, number));
    }
    return collection;
}

RecordPtr<TWaveCode> MakeWaveCode(std::uint16_t rawFlag, std::vector<std::uint8_t> bytes) {
    Require(bytes.size() <= std::numeric_limits<std::uint16_t>::max(), "wave code longer than 65535 bytes");
    RecordPtr<TWaveCode> code(new TWaveCode());
    code->rawFlag = rawFlag;
    code->bytes = std::move(bytes);
    return code;
}

std::vector<std::uint8_t> ResidentItem(std::uint16_t id, std::span<const std::uint8_t> body) {
    // The 4 is the header of id and length, so the whole item stays within 65535 bytes. The stored
    // length counts the body alone: id 7 with a 3-byte body gives 07 00 03 00 and then the body, 7
    // bytes in all.
    Require(body.size() <= std::numeric_limits<std::uint16_t>::max() - 4, "resident routine too long");
    std::vector<std::uint8_t> item(4 + body.size());
    platform::PutLe16(item.data(), id);
    platform::PutLe16(item.data() + 2, static_cast<std::uint16_t>(body.size()));
    std::copy(body.begin(), body.end(), item.begin() + 4);
    return item;
}

// --- catalogue ---------------------------------------------------------------------------

void CheckVendorName(const std::string& name) {
    Require(!name.empty() && name.size() <= MaxVendorNameLength,
            "vendor name '" + name + "' empty or longer than " + std::to_string(MaxVendorNameLength));
}

// The pool is a set of parallel arrays in which position n describes device n, so each pass must
// append one entry to every array. Names lie end to end in nameArea, each closed by a zero byte:
// "AB" and "CDE" get offsets 0 and 3 and take 7 bytes.
TDevPool MakeDevicePool(const std::vector<CatalogueDevice>& devices) {
    Require(devices.size() <= std::numeric_limits<std::uint16_t>::max(), "too many devices in one pool");
    TDevPool pool;
    for (const CatalogueDevice& device : devices) {
        Require(!device.name.empty() && device.name.size() <= MaxDeviceNameLength,
                "device name '" + device.name + "' empty or longer than " + std::to_string(MaxDeviceNameLength));
        Require(device.type >= DeviceGeneric && device.type <= DeviceMCU, "device type outside the type table");
        // Tests where this name starts, before that offset is cut to 16 bits. The check after the
        // loop covers the end of the last name.
        Require(pool.nameArea.size() <= std::numeric_limits<std::uint16_t>::max(), "device names too long");
        pool.nameOffsets.push_back(static_cast<std::uint16_t>(pool.nameArea.size()));
        pool.nameArea.insert(pool.nameArea.end(), device.name.begin(), device.name.end());
        pool.nameArea.push_back('\0');
        pool.familyCodes.push_back(device.familyCode);
        pool.deviceCodes.push_back(device.deviceCode);
        pool.types.push_back(static_cast<std::uint16_t>(device.type));
        pool.manufacturerIdCodes.push_back(device.manufacturerId);
        pool.deviceIdCodes.push_back(device.deviceId);
        pool.idNameIndexes.push_back(device.idNameIndex);
        pool.adapterIndexes.push_back(static_cast<std::uint16_t>(device.adapterIndex));
        pool.noteIndexes.push_back(static_cast<std::uint16_t>(device.noteIndex));
        pool.spares.push_back(0);
        pool.reserved1.push_back(0);
        pool.reserved2.push_back(0);
    }
    Require(pool.nameArea.size() <= std::numeric_limits<std::uint16_t>::max(), "device names too long");
    return pool;
}

RecordPtr<TPinCode> MakeMemoryPinCode32() {
    // Pin 15 and pins 27 to 29 appear both in a group and in a role, pin 31 has only a role, and
    // pin 30 has neither.
    return MakePinCode(32,
                       {{0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18}},
                        {1, {19, 20, 21, 22, 23, 24, 25, 26}},
                        {2, {27, 28, 29}},
                        {3, {15}}},
                       {{0, 31}, {1, 15}, {2, 27}, {3, 28}, {4, 29}});
}

void AddFamilyNames(ResourceWriter& file, const std::vector<std::string>& variables,
                    const std::vector<std::string>& parameters, const std::vector<std::string>& routines) {
    // The records are crossed against what their names suggest: parameters go into VarName and
    // variables into BVarName.
    file.Add("VarName", *MakeVarName(parameters));
    file.Add("BVarName", *MakeBVarName(variables));
    std::vector<std::pair<std::string, std::uint16_t>> names;
    for (std::size_t v = 0; v < variables.size(); ++v) {
        names.emplace_back("_BUF_" + variables[v], static_cast<std::uint16_t>(v));
    }
    for (std::size_t p = 0; p < parameters.size(); ++p) {
        names.emplace_back("_VAR_" + parameters[p], static_cast<std::uint16_t>(p));
    }
    for (std::size_t r = 0; r < routines.size(); ++r) {
        // Unlike the two lists above, routines get no prefix here. Their names must already carry
        // one, or MakeDefinedNames throws. Each list numbers from 0, so reordering a list changes
        // the numbers stored.
        names.emplace_back(routines[r], static_cast<std::uint16_t>(r));
    }
    file.Add("DefineName", *MakeDefinedNames(names));
}

// Returns the first match, counted from 0, which is the number AddFamilyNames stores for that
// routine. An unknown name throws, so no caller has to handle a "not found" value.
int RoutineRow(const std::vector<std::string>& routines, const std::string& name) {
    const auto it = std::find(routines.begin(), routines.end(), name);
    if (it == routines.end()) throw BuildError("no routine " + name);
    return static_cast<int>(it - routines.begin());
}

}  // namespace tools
