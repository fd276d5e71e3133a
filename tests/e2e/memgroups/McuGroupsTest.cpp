// The microcontroller classes on their parts: a routine per address, the
// unit's data handed over in DataOut and its status or data taken from
// DataIn; the part's lock bit makes reads show nothing but zeros until an
// erase clears it.

#include <gtest/gtest.h>

#include "tests/e2e/memgroups/MemGroupFixture.h"

namespace e2e {
namespace {

struct McuClass {
    const char* groupClass;
    int unitBytes;
    bool programVerifyPass;  // the class runs the family's program-and-verify routine
};

void PrintTo(const McuClass& c, std::ostream* os) {
    *os << c.groupClass;
}

class McuGroups : public MemGroupFixture, public ::testing::WithParamInterface<McuClass> {
protected:
    void SetUp() override {
        MemGroupFixture::SetUp();
        BuildClass(GetParam().groupClass);
    }
};

TEST_P(McuGroups, EveryOperationOnEightModulesReadsBackEqual) {
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->UnitBytes, GetParam().unitBytes);
    Lines program = {"Erasing .....", "Blank Checking .....", "Programming ....."};
    if (GetParam().programVerifyPass) program.push_back("Programming and Verifying .....");
    for (const char* line : {"Verifing at 4.75V", "Verifing at 5.25V", "Program completed !"}) program.push_back(line);
    MainRoad(program);
}

// The lock bit written with the program: the parts read back nothing but
// zeros, so the verify fails on every module at the first address whose data
// is not zero; an erase clears the lock and the parts read blank again.
TEST_P(McuGroups, LockBitHidesTheCodeUntilErased) {
    ASSERT_NE(group, nullptr);
    const auto data = Pattern(chipBytes);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramProtect);
    EXPECT_EQ(LastResult([&] { return group->Program(); }, 1), "Program completed !");
    for (int m = 0; m < ModuleCount; ++m) EXPECT_TRUE(core->ChipAt(m)->Protected()) << m;

    Run([&] { return group->Verify(); }, 0);
    const Lines errors = LinesAt(MsgError);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Verify error found !");
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleFailed) << m;

    LoadBuffer(std::vector<std::uint8_t>(chipBytes, 0x55));
    Run([&] { return group->Read(); }, 1);
    EXPECT_EQ(BufferContent(), std::vector<std::uint8_t>(chipBytes, 0x00));

    EXPECT_EQ(LastResult([&] { return group->Erase(); }, 1), "Erase completed !");
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_FALSE(core->ChipAt(m)->Protected()) << m;
        EXPECT_TRUE(core->ChipAt(m)->IsBlank()) << m;
    }
}

// A module failing at one address is reported with it and dropped; the
// others program every address.
TEST_P(McuGroups, FailingModuleIsReportedWithItsAddress) {
    ASSERT_NE(group, nullptr);
    const auto data = Pattern(chipBytes);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({4, 0x123});
    core->Inject(plan);
    Run([&] { return group->Program(); }, 0);
    EXPECT_EQ(LinesAt(MsgError), (Lines{"Programming error on Module 4 Device Address 123h", "Program error found !"}));
    ExpectOnlyFailed(4, "Program completed !");
    for (int m = 0; m < ModuleCount; ++m)
        if (m != 4) {
            EXPECT_EQ(FirstDifference(Cells(m, 0, chipBytes), data), -1) << m;
        }
}

INSTANTIATE_TEST_SUITE_P(Classes, McuGroups,
                         ::testing::Values(McuClass{"TMCUMemGroup", 1, true}, McuClass{"TMCUMemSNGroup", 2, false}),
                         [](const auto& info) { return std::string(info.param.groupClass); });

}  // namespace
}  // namespace e2e
