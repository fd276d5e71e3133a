// The full-page class on its page-addressed flash: every step goes page by
// page, framed by the stream commands, with one status byte per page.

#include <gtest/gtest.h>

#include "tests/e2e/memgroups/MemGroupFixture.h"

namespace e2e {
namespace {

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

}  // namespace
}  // namespace e2e
