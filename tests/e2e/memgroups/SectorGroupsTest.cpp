// The sector-programmed class and the block-programmed class on their
// flash parts.

#include <gtest/gtest.h>

#include "tests/e2e/memgroups/MemGroupFixture.h"

namespace e2e {
namespace {

class SectorPart : public MemGroupFixture {
protected:
    void SetUp() override {
        // Must come first: it creates the simulated unit that BuildClass puts the chips into.
        MemGroupFixture::SetUp();
        BuildClass("TEFPMemGroup");
    }
};

TEST_F(SectorPart, EveryOperationOnEightModulesReadsBackEqual) {
    ASSERT_NE(group, nullptr);
    // The chips start with 00h and 11h at 123h, so the blank check after the erase passes only if
    // the erase really cleared them.
    MainRoad({"Erasing .....", "Blank Checking .....", "Programming .....", "Verifying at 4.75V",
              "Verifying at 5.25V", "Program completed !"});
}

class BlockPart : public MemGroupFixture {
protected:
    void SetUp() override {
        MemGroupFixture::SetUp();
        BuildClass("TNewMemGroup");
    }
};

TEST_F(BlockPart, EveryOperationOnEightModulesReadsBackEqual) {
    ASSERT_NE(group, nullptr);
    // MainRoad compares these lines exactly and in order, so the spelling "Verifing", unlike the
    // sector class's, has to stay as the group reports it.
    MainRoad({"Erasing .....", "Blank Checking .....", "Programming .....", "Verifing at 4.75V", "Verifing at 5.25V",
              "Program completed !"});
}

}  // namespace
}  // namespace e2e
