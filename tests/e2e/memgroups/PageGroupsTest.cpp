// The four page-program classes on their page-mode sample parts: pages go
// out one routine per page or streamed back to back, each answered by its
// status byte; a page programs only when it is erased, and the serial-number
// classes give every chip that came through programming the next number.

#include <gtest/gtest.h>

#include "tests/e2e/memgroups/MemGroupFixture.h"

namespace e2e {
namespace {

struct PageClass {
    const char* groupClass;
    bool serialNumbers;
};

void PrintTo(const PageClass& c, std::ostream* os) {
    *os << c.groupClass;
}

class PageGroups : public MemGroupFixture, public ::testing::WithParamInterface<PageClass> {};

TEST_P(PageGroups, EveryOperationOnEightModulesReadsBackEqual) {
    BuildClass(GetParam().groupClass);
    ASSERT_NE(group, nullptr);
    MainRoad({"Erasing .....", "Blank Checking .....", "Programming .....", "Verifying at 4.75V",
              "Verifying at 5.25V", "Program completed !"});
}

// Programming again without the erase: the pages are not erased, so no
// module takes the first page and each is reported with it.
TEST_P(PageGroups, PagesProgramOnlyWhenErased) {
    BuildClass(GetParam().groupClass);
    ASSERT_NE(group, nullptr);
    LoadBuffer(Pattern(chipBytes));
    for (int m = 0; m < ModuleCount; ++m) core->ChipAt(m)->Preload(0, {0x00});
    SetProgramOption(memoption::ProgramProgram);
    Run([&] { return group->Program(); }, 0);
    Lines expected;
    for (int m = 0; m < ModuleCount; ++m) expected.push_back("Programming error on Module " + std::to_string(m) + " Page 0h");
    expected.push_back("Program error found !");
    EXPECT_EQ(LinesAt(MsgError), expected);
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleFailed) << m;
        EXPECT_EQ(core->ChipAt(m)->Read(1), 0xFF) << m;  // nothing of the page was written
    }
}

// A module failing in the middle of the range is dropped with its page;
// the others finish every page.
TEST_P(PageGroups, FailingModuleIsDroppedWithItsPage) {
    BuildClass(GetParam().groupClass);
    ASSERT_NE(group, nullptr);
    const auto data = Pattern(chipBytes);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);
    const std::uint32_t page = GetParam().groupClass == std::string("TPageMemGroup") ||
                                       GetParam().groupClass == std::string("TPageMemSNGroup")
                                   ? 64
                                   : 32;
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({5, 26 * page + 3});
    core->Inject(plan);

    Run([&] { return group->Program(); }, 0);
    EXPECT_EQ(LinesAt(MsgError), (Lines{"Programming error on Module 5 Page 1ah", "Program error found !"}));
    ExpectOnlyFailed(5, "Program completed !");
    for (int m = 0; m < ModuleCount; ++m) {
        if (m == 5) continue;
        EXPECT_EQ(FirstDifference(Cells(m, 0, chipBytes), data), -1) << m;
    }
    EXPECT_EQ(FirstDifference(Cells(5, 0, 26 * page), std::vector<std::uint8_t>(data.begin(), data.begin() + 26 * page)), -1);
    EXPECT_TRUE(core->ChipAt(5)->IsBlank(27 * page));
}

TEST_P(PageGroups, SerialNumbersAdvancePerChip) {
    BuildClass(GetParam().groupClass);
    ASSERT_NE(group, nullptr);
    LoadBuffer(Pattern(chipBytes));
    SetProgramOption(memoption::ProgramProgram);
    core->SetNextSerial(0x1000);
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({2, 0});
    core->Inject(plan);
    Run([&] { return group->Program(); }, 0);
    std::uint32_t next = 0x1000;
    for (int m = 0; m < ModuleCount; ++m) {
        SCOPED_TRACE(m);
        const auto serial = core->ChipAt(m)->Serial();
        if (!GetParam().serialNumbers || m == 2) {
            EXPECT_FALSE(serial);
        } else {
            ASSERT_TRUE(serial);
            EXPECT_EQ(*serial, next++);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, PageGroups,
                         ::testing::Values(PageClass{"TPageMemGroup", false}, PageClass{"TSmallPageGroup", false},
                                           PageClass{"TPageMemSNGroup", true}, PageClass{"TSmallPageSNGroup", true}),
                         [](const auto& info) { return std::string(info.param.groupClass); });

}  // namespace
}  // namespace e2e
