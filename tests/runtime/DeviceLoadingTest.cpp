// Device definition loading from a small family file, the socket pin map,
// and the defined names with their bindings.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Catalogue.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "runtime/DefinedNames.h"
#include "runtime/DeviceLoading.h"
#include "runtime/Kernel.h"
#include "tables/BuiltInTables.h"
#include "tests/runtime/RuntimeFixture.h"
#include "tests/support/CaseNames.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/FakeMemoryFamily.h"
#include "tests/support/ResourceFileWriter.h"
#include "tests/support/ScratchEnvironment.h"

namespace runtimetest {
namespace {

using Masks = std::array<std::uint32_t, 4>;

// Copies the four global mask words into a std::array, so a check can compare all of them with one
// EXPECT_EQ and print them together on failure.
Masks SocketMasks() {
    Masks m{};
    for (int i = 0; i < 4; ++i) m[static_cast<std::size_t>(i)] = SystemSettings.SocketPinMasks[i];
    return m;
}

// Returns just the first Count entries of the group's pins, because the storage behind them can be
// longer than what is in use. The caller must pass an id the kernel has a group for, since g
// indexes PinGroups directly.
std::vector<std::uint8_t> GroupPins(int g) {
    const PinGroup& group = RuntimeTables->PinGroups[static_cast<std::size_t>(g)];
    return {group.Pins.begin(), group.Pins.begin() + group.Count};
}

using fakefamily::CountParameter;
using fakefamily::VoltageParameter;
using testsupport::Record;

// Holds one complete, valid set of family records in memory. A case alters the records first and
// then calls Load, which writes them to a scratch file and loads the device from there. Changes
// made to records after Load never reach the kernel.
class DeviceLoadingTest : public testsupport::CoreFixture {
protected:
    // The stream classes are registered before anything is read back, because records in a
    // resource file are recreated by their class. The kernel comes next, with 4 entries in each
    // table, which sets the limits that the out-of-range cases rely on.
    void SetUp() override {
        CoreFixture::SetUp();
        RegisterRecordStreamClasses();
        RegisterResourceFileStreamClasses();
        RegisterBuiltInTables();
        kernel = ReadKernel(HeaderBytes(4, 4, 4, 4, 4));
        ASSERT_TRUE(kernel);
        BuildRecords();
    }

    // The kernel is released while the built-in tables still exist, and the base fixture is torn
    // down last, in the reverse of SetUp.
    void TearDown() override {
        file.reset();
        kernel.reset();
        FreeBuiltInTables();
        CoreFixture::TearDown();
    }

    // Device 0x11: a 28-pin memory device with pin code 0x31 and family
    // code 0x21, whose two routines are wave codes 0x41 (translated) and
    // 0x42 (resident).
    void BuildRecords() {
        auto* dev = new TMemDev;
        // Keys link the records: the resource name is a letter followed by the key in hexadecimal.
        // 0x21 therefore leads to "M21" and 0x31 to "P31".
        dev->familyCodeKey = 0x21;
        dev->pinCodeKey = 0x31;
        records["D11"].reset(dev);

        auto* pins = new TPinCode;
        pins->packagePinCount = 28;  // socket offset 10
        // Each group is an id and its package pins, counted from 0. A 28-pin package is centred in
        // the 48-pin socket, so its offset is (48 - 28) / 2 = 10 and pins 0 and 1 of group 0
        // become socket pins 10 and 11.
        pins->groups = {{0, {0, 1}}, {1, {20}}, {3, {3}}};
        // Each pair is a role and a package pin: role 0 lands at 3 + 10 = 13 and role 1 at 27 + 10
        // = 37.
        pins->pairs = {{0, 3}, {1, 27}};
        records["P31"].reset(pins);

        auto* fam = new TFamCode;
        // Slot 0 holds a voltage of 500, meaning 5.00 V, and slot 2 a plain count of 7. Slot 1 is
        // left out on purpose, so the load must leave it unbound.
        fam->parameters = {VoltageParameter(0, 500), CountParameter(2, 7)};
        fam->waves.resize(2);
        // routineRow picks the kernel routine that receives the code, and waveCodeKey names the
        // "W" record it comes from.
        fam->waves[0].routineRow = 0;
        fam->waves[0].waveCodeKey = 0x41;
        fam->waves[1].routineRow = 1;
        fam->waves[1].waveCodeKey = 0x42;
        std::array<std::uint8_t, FamilyOptionBlockSize> block{};
        block[0] = 0x00;  // capability word 0x00001E00
        block[1] = 0x1E;
        fam->block = block;
        records["M21"].reset(fam);

        auto* w41 = new TWaveCode;
        w41->bytes = {102, 1, 108, 0x00, 52};  // pin code of role 1, ground the group, return
        records["W41"].reset(w41);
        auto* w42 = new TWaveCode;
        // The raw flag becomes the routine's kind, which is how the load is seen to tell this code
        // from the translated one.
        w42->rawFlag = 4;
        w42->bytes = {0x10, 0x00, 0x01, 0x00, 0x5A};
        records["W42"].reset(w42);

        auto* names = new TBVarName;
        names->names = {"Addr", "Data"};
        records["BVarName"].reset(names);
    }

    // Valid only while "M21" still holds a TFamCode. It refers to the record in memory, so edits
    // made through it count only before Load.
    TFamCode& Fam() { return *dynamic_cast<TFamCode*>(records["M21"].get()); }

    // Goes through a real file, so the cases cover the stream reading as well as the linking of
    // records. The file object is kept in the fixture because RuntimeData.CurrentFamilyFile points
    // at it after a successful load.
    bool Load(std::uint16_t deviceCode = 0x11) {
        testsupport::ResourceFileWriter writer;
        // The key is printed on failure, which tells a record that could not be written apart from
        // one the load refused.
        for (const auto& [key, record] : records) EXPECT_TRUE(writer.Add(key, *record)) << key;
        const auto path = folder.Path() / "family.rez";
        EXPECT_TRUE(writer.WriteFile(path));
        file = std::make_unique<TResourceFile>(std::make_unique<fpstream>(path, std::ios::in));
        return LoadDeviceDefinition(*kernel, deviceCode, *file);
    }

    // Gives the message texts in the order they were shown, so one comparison checks wording,
    // order and number of boxes.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : shell.boxes) texts.push_back(box.text);
        return texts;
    }

    // Declared first and so destroyed last: the file below is closed before its folder goes away.
    testsupport::ScratchFolder folder;
    std::map<std::string, Record> records;
    RecordPtr<TKernel> kernel;
    std::unique_ptr<TResourceFile> file;
};

TEST_F(DeviceLoadingTest, LoadsTheDefinitionAndWhatItNames) {
    ASSERT_TRUE(Load());
    EXPECT_TRUE(shell.boxes.empty());
    EXPECT_EQ(RuntimeData.CurrentFamilyFile, file.get());

    // The kernel owns the definition, and the definition in turn reaches its pin code, family code
    // and wave codes. The keys must all have been replaced by loaded records here.
    auto* dev = dynamic_cast<TMemDev*>(kernel->definition.get());
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(dev->pinCode);
    ASSERT_TRUE(dev->famCode);
    for (const FamilyWaveItem& item : dev->famCode->waves) EXPECT_TRUE(item.waveCode);

    // The 28-pin package sits at socket pins 10 to 37.
    EXPECT_EQ(RuntimeTables->PinRoleTable[0], 13);
    // Package pin 27 plus offset 10.
    EXPECT_EQ(RuntimeTables->PinRoleTable[1], 37);
    EXPECT_EQ(SystemSettings.SocketSetting, 4);
    EXPECT_EQ(GroupPins(0), (std::vector<std::uint8_t>{10, 11}));
    EXPECT_EQ(GroupPins(1), (std::vector<std::uint8_t>{30}));
    EXPECT_EQ(GroupPins(3), (std::vector<std::uint8_t>{13}));
    // Words 0 and 1 hold socket pins 0 to 23 and 24 to 47 for group 0; words 2 and 3 do the same
    // for group 1 and the positions outside the package. Pins 10 and 11 give 0xC00, positions 0 to
    // 9 give 0x3FF, and pin 30 adds bit 6 (0x40) to the 0xFFC000 of positions 38 to 47.
    EXPECT_EQ(SocketMasks(), (Masks{0xC00, 0, 0x3FF, 0xFFC040}));

    // 5.00 V on channel 0 is DAC code 157; the count keeps its value.
    ASSERT_NE(Parameter(0), nullptr);
    EXPECT_EQ(Parameter(0)->computedValue, 157);
    ASSERT_NE(Parameter(2), nullptr);
    EXPECT_EQ(Parameter(2)->value, 7);
    // No record named slot 1, so it stays null instead of holding a default object.
    EXPECT_EQ(Parameter(1), nullptr);

    // The routines were translated against the pin map just built.
    ASSERT_NE(FunctionBody(0), nullptr);
    // The operand 1 in the source code was a role; it comes out as that role's socket pin, 37,
    // shifted left by two. This fails if routines are translated before the pin map is built.
    EXPECT_EQ(*FunctionBody(0), Code({174, 37 << 2, 144, 0x1E, 0x20, 1, 0, 61}));
    ASSERT_NE(FunctionBody(1), nullptr);
    // A resident routine keeps its five bytes unchanged and gets two 0xFF bytes after them.
    EXPECT_EQ(*FunctionBody(1), (RoutineBody{0x10, 0x00, 0x01, 0x00, 0x5A, 0xFF, 0xFF}));
    EXPECT_EQ(*FunctionKind(1), 4);

    // Bytes 0x00 and 0x1E of the option block are read low byte first. The block overwrites the
    // options in the kernel's own header.
    EXPECT_EQ(kernel->Header()->Options.DeviceCapabilities, 0x1E00u);
    ASSERT_TRUE(RuntimeData.BVarNames);
    EXPECT_STREQ(VariableName(1), "Data");
    // The family code in this set is given no configuration code, so no configuration block is
    // built. DeviceConfigurationTest covers the other side.
    EXPECT_FALSE(RuntimeData.ConfigBlock);
}

// The option block is optional. A marker value is put in the header before the load, and it must
// survive when there is no block to copy over it.
TEST_F(DeviceLoadingTest, FamilyCodeWithoutBlockKeepsTheKernelOptions) {
    Fam().block.reset();
    kernel->Header()->Options.DeviceCapabilities = 0x8200;
    ASSERT_TRUE(Load());
    EXPECT_EQ(kernel->Header()->Options.DeviceCapabilities, 0x8200u);
}

// A configuration code and the flag the load must derive from it.
struct ConfigurationCase {
    std::uint16_t code;
    std::int32_t usesBitSet;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter, instead of
// dumping the raw bytes of the struct.
void PrintTo(const ConfigurationCase& c, std::ostream* os) {
    *os << "code " << c.code;
}

// Adds the parameter to the plain fixture by a second base, so DeviceLoadingTest itself can still
// serve the TEST_F cases.
class DeviceConfigurationTest : public DeviceLoadingTest, public ::testing::WithParamInterface<ConfigurationCase> {};

// The code itself is stored unchanged whichever set it selects, and both the block and its
// descriptors must exist afterwards. An empty box list shows that the choice was made without a
// complaint.
TEST_P(DeviceConfigurationTest, ConfigurationCodeSelectsTheSet) {
    Fam().configurationCode = GetParam().code;
    ASSERT_TRUE(Load());
    EXPECT_EQ(SystemSettings.ConfigurationCode, GetParam().code);
    EXPECT_EQ(SystemSettings.UsesConfigBitSet, GetParam().usesBitSet);
    EXPECT_TRUE(RuntimeData.ConfigBlock);
    EXPECT_TRUE(RuntimeData.ConfigDescriptors);
    EXPECT_TRUE(shell.boxes.empty());
}

// One code from each side of the choice: 1 uses the bit set, 10001 does not.
INSTANTIATE_TEST_SUITE_P(Codes, DeviceConfigurationTest,
                         ::testing::Values(ConfigurationCase{1, 1}, ConfigurationCase{10001, 0}),
                         testsupport::PrintedName{});

// --- refused loads ----------------------------------------------------------------

struct RefusalCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    // Spoils the good records in place before they are written to the file.
    std::function<void(std::map<std::string, Record>&)> damage;
    const char* key;
};

class DeviceRefusalTest : public DeviceLoadingTest, public ::testing::WithParamInterface<RefusalCase> {};

// One error naming the key; the kernel keeps no definition and nothing in
// its tables points at the records that were read.
TEST_P(DeviceRefusalTest, RefusesWithOneErrorNamingTheKey) {
    // The damage has to come before Load, which copies the records to disk. The writing still
    // succeeds; it is the reading that must refuse.
    GetParam().damage(records);
    EXPECT_FALSE(Load());
    // Comparing with a list of one element also proves that a failed load does not report a second
    // error on its way out.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string("The family record '") + GetParam().key +
                                                   "' is missing or damaged !"});
    EXPECT_EQ(shell.boxes.back().style, BoxOkError);
    EXPECT_FALSE(kernel->definition);
    // A load can fail after some parameters or routines were already bound, so every slot is
    // checked and not just the one that was damaged.
    for (ParameterObject* p : RuntimeTables->ParameterTable) EXPECT_EQ(p, nullptr);
    for (int n = 0; n < RoutineCount(); ++n) EXPECT_EQ(FunctionBody(n), nullptr);
}

// Wraps a new object in its owning handle, so the lambdas below can assign it over the record that
// was there.
Record Make(TStreamable* record) {
    return Record(record);
}

// The cases follow the load from the definition down to the parameters. A record of the wrong
// class gives the same message as one that is absent. In PinOutsideSocket, package pin 38 plus
// offset 10 is 48, one past the last socket pin, 47. WaveCodeMissing drops the second wave code,
// so the first routine must not remain either. In the last case slot 9 lies outside a table of 4.
const RefusalCase RefusalCases[] = {
    {"DefinitionMissing", [](auto& r) { r.erase("D11"); }, "D11"},
    {"DefinitionOfWrongClass", [](auto& r) { r["D11"] = Make(new TWaveCode); }, "D11"},
    {"PinCodeMissing", [](auto& r) { r.erase("P31"); }, "P31"},
    {"PinCodeOfWrongClass", [](auto& r) { r["P31"] = Make(new TFamCode); }, "P31"},
    {"PackageLargerThanSocket", [](auto& r) { dynamic_cast<TPinCode&>(*r["P31"]).packagePinCount = 50; }, "P31"},
    {"PinOutsideSocket", [](auto& r) { dynamic_cast<TPinCode&>(*r["P31"]).groups[0].pins.push_back(38); }, "P31"},
    {"FamilyCodeMissing", [](auto& r) { r.erase("M21"); }, "M21"},
    {"FamilyCodeOfWrongClass", [](auto& r) { r["M21"] = Make(new TPinCode); }, "M21"},
    {"WaveCodeMissing", [](auto& r) { r.erase("W42"); }, "W42"},
    {"WaveCodeOfWrongClass", [](auto& r) { r["W41"] = Make(new TBVarName); }, "W41"},
    // The first parameter is bound before the second is found outside the
    // kernel's table; it must not stay pointing into the freed record.
    {"ParameterOutsideKernel", [](auto& r) { dynamic_cast<TFamCode&>(*r["M21"]).parameters[1] = CountParameter(9, 1); },
     "M21"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, DeviceRefusalTest, ::testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The device code also appears in hexadecimal in the message: 0x12 asks for 'D12'.
TEST_F(DeviceLoadingTest, UnknownDeviceCodeIsRefused) {
    EXPECT_FALSE(Load(0x12));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The family record 'D12' is missing or damaged !"});
}

// The variable names are the one record here that a load can do without. VariableName then answers
// with an empty string, not null, so callers can print the result directly.
TEST_F(DeviceLoadingTest, MissingVariableNamesLeaveNone) {
    records.erase("BVarName");
    ASSERT_TRUE(Load());
    EXPECT_FALSE(RuntimeData.BVarNames);
    EXPECT_STREQ(VariableName(0), "");
}

// --- socket pin map -------------------------------------------------------------------

struct PinMapCase {
    const char* name;
    std::uint8_t packagePins;
    std::vector<PinCodeGroup> groups;
    // Expected words in the order group 0 low, group 0 high, group 1 low, group 1 high, with 24
    // socket pins to a word.
    Masks masks;
};

class SocketPinMapTest : public DeviceLoadingTest, public ::testing::WithParamInterface<PinMapCase> {};

// Calls BuildSocketPinMap directly with a pin code on the stack, so no file or definition takes
// part.
TEST_P(SocketPinMapTest, SetsTheMaskBits) {
    TPinCode pins;
    pins.packagePinCount = GetParam().packagePins;
    pins.groups = GetParam().groups;
    for (std::uint32_t& m : SystemSettings.SocketPinMasks) m = 0xFFFFFFFF;  // cleared first
    ASSERT_TRUE(BuildSocketPinMap(pins));
    EXPECT_EQ(SocketMasks(), GetParam().masks);
}

// A socket pin p sets bit p % 24 in the low or high word of its pair: pin 30 gives bit 6, 0x40, in
// a high word. With 47 pins the offset (48 - 47) / 2 rounds down to 0 and no outside bit is set.
// With 40 pins the offset is 4, so group 2's pin 0 sets bit 4 on top of the outside bits 0 to 3,
// making 0x1F.
const PinMapCase PinMapCases[] = {
    // Outside positions 0 to 9 and 38 to 47.
    {"TwentyEightPins", 28, {}, {0, 0, 0x3FF, 0xFFC000}},
    {"FortyEightPins", 48, {}, {0, 0, 0, 0}},
    {"FortySevenPins", 47, {}, {0, 0, 0, 0}},
    {"GroupOneAtSocketPin30", 48, {{1, {30}}}, {0, 0, 0, 0x40}},
    {"GroupOneAtSocketPin5", 48, {{1, {5}}}, {0, 0, 0x20, 0}},
    {"GroupZeroIsPairA", 48, {{0, {0, 23, 24, 47}}}, {0x800001, 0x800001, 0, 0}},
    {"GroupTwoIsPairB", 40, {{2, {0}}}, {0, 0, 0x1F, 0xF00000}},
    {"GroundGroupSetsNoBit", 48, {{3, {1, 2}}}, {0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Masks, SocketPinMapTest, ::testing::ValuesIn(PinMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceLoadingTest, RolePairPlacesThePackagePin) {
    TPinCode pins;
    pins.packagePinCount = 28;
    // Offset 10 applies to roles as it does to groups: 3 becomes 13, and package pin 0 becomes 10.
    pins.pairs = {{0, 3}, {2, 0}};
    ASSERT_TRUE(BuildSocketPinMap(pins));
    EXPECT_EQ(RuntimeTables->PinRoleTable[0], 13);
    EXPECT_EQ(RuntimeTables->PinRoleTable[2], 10);
    EXPECT_EQ(SystemSettings.SocketSetting, 4);
}

// The kernel has 4 roles and 4 groups: what lies beyond has no place and is
// left out; the group's mask bits still follow its id.
TEST_F(DeviceLoadingTest, RolesAndGroupsBeyondTheKernelAreLeftOut) {
    TPinCode pins;
    pins.packagePinCount = 48;
    // Role 4 is the first one past the end and 200 is far beyond it. Neither may be written, and
    // neither makes the call fail.
    pins.pairs = {{4, 7}, {200, 8}};
    pins.groups = {{4, {9}}, {1, {2}}};
    ASSERT_TRUE(BuildSocketPinMap(pins));
    for (std::uint8_t role : RuntimeTables->PinRoleTable) EXPECT_EQ(role, 0);
    EXPECT_EQ(GroupPins(1), (std::vector<std::uint8_t>{2}));
    // Only group 1's pin 2 shows up, as bit 2. Group 4 sets no bit.
    EXPECT_EQ(SocketMasks(), (Masks{0, 0, 0x4, 0}));
}

// The whole pin code is checked before any table is written, so a refused one cannot leave a
// half-built map. The marker 0x123 in each word would reveal even the clearing step.
TEST_F(DeviceLoadingTest, PinCodeThatDoesNotFitChangesNothing) {
    for (std::uint32_t& m : SystemSettings.SocketPinMasks) m = 0x123;
    TPinCode tooLarge;
    tooLarge.packagePinCount = 49;
    EXPECT_FALSE(BuildSocketPinMap(tooLarge));
    TPinCode pinBeyond;
    pinBeyond.packagePinCount = 40;  // offset 4
    // 44 + 4 = 48, just past the socket, although the package itself fits.
    pinBeyond.pairs = {{0, 44}};
    EXPECT_FALSE(BuildSocketPinMap(pinBeyond));
    EXPECT_EQ(SocketMasks(), (Masks{0x123, 0x123, 0x123, 0x123}));
    EXPECT_EQ(RuntimeTables->PinRoleTable[0], 0);
}

// --- defined names ----------------------------------------------------------------------

class DefinedNamesTest : public testsupport::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        kernel = ReadKernel(HeaderBytes(4, 4, 0, 0, 4));
        ASSERT_TRUE(kernel);
        // The only parameter slot that is bound. The kernel borrows this fixture member and does
        // not own it.
        RuntimeTables->ParameterTable[1] = &vcc;
        // Inserted out of order: the collection keeps them sorted by name.
        for (const auto& [name, number] : {std::pair<const char*, int>{"_VAR_VCC", 1},
                                           {"_FUN_READ", 3},
                                           {"_BUF_Address", 2},
                                           {"_VAR_VPP", 2},
                                           {"_FUN_PROG", 40},
                                           {"_BUF_Far", 4}})
            names->Insert(new TDN(name, static_cast<std::uint16_t>(number)));
        // The index table is global, so each case starts from an unbound one whatever ran before.
        ResetFunctionIndexTable();
    }

    void TearDown() override {
        names.reset();
        // Unbinds first, because the mode cell may still point at one of the kernel's variables,
        // which go away with the kernel on the next line.
        ResetFunctionIndexTable();
        kernel.reset();
        CoreFixture::TearDown();
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : shell.boxes) texts.push_back(box.text);
        return texts;
    }

    RecordPtr<TKernel> kernel;
    ParameterObject vcc{};
    RecordPtr<TDNCol> names{new TDNCol(8, 4)};
};

// The near misses are a shorter name, a different case and a longer name. None may match, so
// neither a prefix search nor a comparison that ignores case would do.
TEST_F(DefinedNamesTest, LookupFindsTheExactName) {
    EXPECT_EQ(LookupDefinedName(*names, "_FUN_READ"), 3);
    EXPECT_EQ(LookupDefinedName(*names, "_BUF_Address"), 2);
    EXPECT_EQ(LookupDefinedName(*names, "_FUN_REA"), std::nullopt);
    EXPECT_EQ(LookupDefinedName(*names, "_fun_read"), std::nullopt);
    EXPECT_EQ(LookupDefinedName(*names, "_FUN_READX"), std::nullopt);
}

// The number found means something different for each prefix: a routine number stored as it is, an
// index giving the address of a variable, or an index to a parameter, whose value field is then
// addressed.
TEST_F(DefinedNamesTest, BindsEachPrefixToItsTable) {
    BindFunctionEntry(names.get(), FunRead);
    EXPECT_EQ(FunctionIndexTable[FunRead], 3);
    EXPECT_EQ(BindBufferName(names.get(), "_BUF_Address"), &RuntimeTables->Variables[2]);
    EXPECT_EQ(BindParameterName(names.get(), "_VAR_VCC"), &vcc.value);
    EXPECT_TRUE(shell.boxes.empty());
}

// A name that is missing, or whose number indexes nothing, gets one error
// box and a binding that cannot reach into the kernel.
TEST_F(DefinedNamesTest, MissingNamesAreReportedAndBoundToNothing) {
    // This name is not in the collection at all, while _FUN_PROG below is there with a number that
    // is too high. Both end as -1 and give the same message.
    BindFunctionEntry(names.get(), FunErase);
    EXPECT_EQ(FunctionIndexTable[FunErase], -1);
    BindFunctionEntry(names.get(), FunProg);  // routine 40 of 4
    EXPECT_EQ(FunctionIndexTable[FunProg], -1);
    // The spare cell gives callers a valid address to read and write, so they need no null check
    // after a failed binding.
    EXPECT_EQ(BindBufferName(names.get(), "_BUF_DataIn"), SpareVariable());
    EXPECT_EQ(BindBufferName(names.get(), "_BUF_Far"), SpareVariable());           // variable 4 of 4
    EXPECT_EQ(BindParameterName(names.get(), "_VAR_VPP"), SpareParameterValue());  // nothing bound there
    EXPECT_FALSE(RequireDefinedName(names.get(), "_FUN_ENGINEER"));
    // One message for each failed call, in call order.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "The internal defined name '_FUN_ERASE' doesn't exist !",
                              "The internal defined name '_FUN_PROG' doesn't exist !",
                              "The internal defined name '_BUF_DataIn' doesn't exist !",
                              "The internal defined name '_BUF_Far' doesn't exist !",
                              "The internal defined name '_VAR_VPP' doesn't exist !",
                              "The internal defined name '_FUN_ENGINEER' doesn't exist !",
                          }));
    for (const auto& box : shell.boxes) EXPECT_EQ(box.style, BoxOkError);
}

// A null collection is accepted and treated like an empty one.
TEST_F(DefinedNamesTest, WithoutCollectionEveryNameIsMissing) {
    EXPECT_EQ(BindFunctionName(nullptr, "_FUN_READ"), -1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The internal defined name '_FUN_READ' doesn't exist !"});
}

// The mode cell is a pointer and goes back to the spare variable, while the routine entries go
// back to -1.
TEST_F(DefinedNamesTest, ResetUnbindsEveryEntryAndTheModeCell) {
    BindFunctionEntry(names.get(), FunRead);
    ModeVariable = BindBufferName(names.get(), "_BUF_Address");
    ResetFunctionIndexTable();
    for (std::int16_t entry : FunctionIndexTable) EXPECT_EQ(entry, -1);
    EXPECT_EQ(ModeVariable, SpareVariable());
}

// The enumerators index both the number table and the name table, so inserting an entry in one
// place only would shift every later name. Samples from start, middle and end catch that.
TEST_F(DefinedNamesTest, TableOrderFollowsTheRoutineNames) {
    EXPECT_EQ(FunctionIndexTable.size(), 35u);
    EXPECT_STREQ(FunctionIndexNames[FunPowerOn], "_FUN_POWERON");
    EXPECT_STREQ(FunctionIndexNames[FunDnldExtraLoop], "_FUN_DNLDEXTRALOOP");
    // The slot for the mode routine has no fixed name, so code that walks the names must expect a
    // null here.
    EXPECT_EQ(FunctionIndexNames[ModeRoutine], nullptr);
    EXPECT_STREQ(FunctionIndexNames[FunDnldTest], "_FUN_DNLDTEST");
    EXPECT_STREQ(FunctionIndexNames[FunSecXC5204Data], "_FUN_SECXC5204Data");
}

}  // namespace
}  // namespace runtimetest
