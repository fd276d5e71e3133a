// A description that would break a limit the program's readers check fails
// the build, not the program.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tools/BuildError.h"
#include "tools/RecordBuilders.h"
#include "tools/ResourceWriter.h"

namespace {

// One refused description. name becomes the end of the generated test's name, so it has to be
// unique in the table and made of letters, digits or underscores; build makes the offending call.
struct LimitCase {
    const char* name;
    // Held as a callable so that the exception is thrown inside the test body, not while the
    // parameter table is being filled.
    std::function<void()> build;
};

class BuilderLimit : public ::testing::TestWithParam<LimitCase> {
protected:
    // Runs before each case, so the registration has to stand being repeated within one process.
    void SetUp() override { tools::RegisterBuilderStreamClasses(); }
};

// Another exception type fails the case just as no exception does.
TEST_P(BuilderLimit, IsRefused) { EXPECT_THROW(GetParam().build(), tools::BuildError); }

// Pin numbers count from zero, so Pins(48) holds 0 to 47.
std::vector<std::uint8_t> Pins(int n) {
    std::vector<std::uint8_t> pins;
    for (int i = 0; i < n; ++i) pins.push_back(static_cast<std::uint8_t>(i));
    return pins;
}

INSTANTIATE_TEST_SUITE_P(
    Records, BuilderLimit,
    ::testing::Values(
        LimitCase{"VariableNameOf15", [] { tools::MakeBVarName({"ABCDEFGHIJKLMNO"}); }},
        LimitCase{"ParameterNameOf15", [] { tools::MakeVarName({"VCC", "ABCDEFGHIJKLMNO"}); }},
        LimitCase{"DefinedNameOf50", [] { tools::MakeDefinedNames({{"_FUN_" + std::string(45, 'X'), 1}}); }},
        LimitCase{"DefinedNameWithoutPrefix", [] { tools::MakeDefinedNames({{"FUN_READ", 1}}); }},
        LimitCase{"DefinedNameTwice", [] { tools::MakeDefinedNames({{"_FUN_READ", 1}, {"_FUN_READ", 2}}); }},
        LimitCase{"PackageOf49Pins", [] { tools::MakePinCode(49, {}, {}); }},
        LimitCase{"GroupOf48Pins", [] { tools::MakePinCode(48, {{0, Pins(48)}}, {}); }},
        LimitCase{"GroupPinOutsidePackage", [] { tools::MakePinCode(28, {{0, {28}}}, {}); }},
        LimitCase{"RolePinOutsidePackage", [] { tools::MakePinCode(28, {}, {{0, 30}}); }},
        LimitCase{"VendorNameOf22", [] { tools::CheckVendorName(std::string(22, 'V')); }},
        LimitCase{"DeviceNameOf28", [] { tools::MakeDevicePool({{std::string(28, 'D'), 2, 1}}); }},
        LimitCase{"DeviceTypeOutsideTable", [] { tools::MakeDevicePool({{"X", 2, 1, 4}}); }},
        LimitCase{"OptionNumberOutsideBlock", [] { tools::OptionBlockBuilder().Number(32, 0); }},
        LimitCase{"CheckedItemNotInGroup", [] { tools::OptionBlockBuilder().Check(0, 0x1, 0x2); }},
        LimitCase{"RadioChoiceOutsideBlock", [] { tools::OptionBlockBuilder().Radio(0, 32); }},
        LimitCase{"TimeUnitOutsideTable", [] { tools::TimeParameter(0, 3, 1); }},
        LimitCase{"NegativeKernelCount", [] { tools::MakeKernelHeader({-1, 0, 0, 0, 0}, 0, {}); }},
        LimitCase{"MoreVariablesThanWaveCodeNames", [] { tools::MakeKernelHeader({0, 257, 0, 0, 0}, 0, {}); }},
        LimitCase{"ResourceKeyTwice",
                  [] {
                      tools::ResourceWriter w;
                      w.Add("Version", TVersion(1200));
                      // The same object is added again under the same key: equal content does not
                      // excuse a repeated key.
                      w.Add("Version", TVersion(1200));
                  }},
        LimitCase{"EmptyResourceKey", [] { tools::ResourceWriter().Add("", TVersion(1200)); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepting side of the limits. Each size is one below a refused one: 14 characters against
// 15, 5 + 44 = 49 against 50, 47 grouped pins against 48, 27 against 28 and 21 against 22.
TEST(BuilderLimits, LongestNamesAreAccepted) {
    // A plain TEST has no fixture, so it registers the stream classes itself.
    tools::RegisterBuilderStreamClasses();
    EXPECT_NO_THROW(tools::MakeBVarName({std::string(14, 'B')}));
    EXPECT_NO_THROW(tools::MakeDefinedNames({{"_BUF_" + std::string(44, 'X'), 0}}));
    // Pins(47) takes pins 0 to 46 and the role takes pin 47, the last one of a 48-pin package.
    EXPECT_NO_THROW(tools::MakePinCode(48, {{0, Pins(47)}}, {{0, 47}}));
    EXPECT_NO_THROW(tools::MakeDevicePool({{std::string(27, 'D'), 2, 1}}));
    EXPECT_NO_THROW(tools::CheckVendorName(std::string(21, 'V')));
}

}  // namespace
