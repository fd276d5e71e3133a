// The full-page class on its page-addressed flash: every step goes page by
// page, framed by the stream commands, with one status byte per page.

#include <gtest/gtest.h>

#include "tests/e2e/memgroups/MemGroupFixture.h"

namespace e2e {
namespace {

constexpr std::uint32_t PageBytes = 256;

class FullPage : public MemGroupFixture {
protected:
    void SetUp() override {
        MemGroupFixture::SetUp();
        BuildClass("TFullPageGroup");
    }
};

TEST_F(FullPage, EveryOperationOnEightModulesReadsBackEqual) {
    ASSERT_NE(group, nullptr);
    MainRoad({"Erasing .....", "Blank Checking .....", "Programming .....", "Verifying at 4.75V",
              "Verifying at 5.25V", "Program completed !"});
}

// A blank check of programmed parts fails on every module at the first page.
TEST_F(FullPage, BlankCheckOfProgrammedPartsFailsAtTheFirstPage) {
    for (int m = 0; m < ModuleCount; ++m) core->ChipAt(m)->Preload(0x10, {0x00});
    EXPECT_EQ(LastResult([&] { return group->BlankCheck(); }, 0), "Blank Checking .....");
    for (int m = 0; m < ModuleCount; ++m)
        EXPECT_TRUE(HasLine(MsgError, "Blank Checking error on Module " + std::to_string(m) + " Page 0h")) << m;
}

struct FaultRow {
    const char* name;
    sim::FaultPlan plan;
    std::uint32_t programOption;
    bool programmedFirst;  // program the chips cleanly before the fault
    int module;
    Lines errors;
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

sim::FaultPlan FailAt(int module, std::uint32_t unit) {
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({module, unit});
    return plan;
}
sim::FaultPlan Stuck(int module, std::uint32_t address, std::uint8_t value) {
    sim::FaultPlan plan;
    plan.Defects.push_back({module, address, value});
    return plan;
}

class FullPageFaults : public FullPage, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(FullPageFaults, FailingModuleIsReportedWithItsPageAndDropped) {
    const FaultRow& row = GetParam();
    const auto data = Pattern(chipBytes);
    LoadBuffer(data);
    if (row.programmedFirst) {
        SetProgramOption(0x4);
        ASSERT_EQ(group->Program(), 1);
    }
    core->Inject(row.plan);
    SetProgramOption(row.programOption);
    Run([&] { return row.programOption == 0 ? group->Verify() : group->Program(); }, 0);
    EXPECT_EQ(LinesAt(MsgError), row.errors);
    ExpectOnlyFailed(row.module, "Program completed !");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FullPageFaults,
    ::testing::Values(
        FaultRow{"program", FailAt(3, 5 * PageBytes + 17), 0x4, false, 3,
                 {"Programming error on Module 3 Page 5h", "Program error found !"}},
        FaultRow{"verify", Stuck(2, 3 * PageBytes + 1, 0x00), 0, true, 2,
                 {"Verifying at 4.75V error on Module 2 Page 3h", "Verify error found !"}},
        FaultRow{"blank check", Stuck(6, 31 * PageBytes, 0x7E), 0x2 | 0x4, false, 6,
                 {"Blank Checking error on Module 6 Page 1fh", "Program error found !"}}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
}  // namespace e2e
