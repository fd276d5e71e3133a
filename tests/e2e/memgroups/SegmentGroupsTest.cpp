// The classes of parts whose address space is a list of segments: each
// segment step starts at the segment's device address and streams its
// bytes, in blocks of units, of pages in verified transfers, or page by page
// with a status byte each; failures name the buffer and the device address,
// or the page's addresses.

#include <gtest/gtest.h>

#include "tests/e2e/memgroups/MemGroupFixture.h"

namespace e2e {
namespace {

struct SegmentClass {
    const char* groupClass;
    std::vector<Area> areas;
    Lines program;  // what Program shows with erase, program and verify
};

void PrintTo(const SegmentClass& c, std::ostream* os) {
    *os << c.groupClass;
}

const Lines MemoryProgramLines = {"Erasing .....", "Blank Checking .....", "Programming .....",
                                  "Verifying at 4.75V", "Verifying at 5.25V", "Program completed !"};
const Lines BlockProgramLines = {"Erasing .....", "Blank Checking .....", "Programming .....",
                                 "Verifing at 4.75V", "Verifing at 5.25V", "Program completed !"};

class SegmentGroups : public MemGroupFixture, public ::testing::WithParamInterface<SegmentClass> {
protected:
    void SetUp() override {
        MemGroupFixture::SetUp();
        BuildClass(GetParam().groupClass);
        areas = GetParam().areas;
    }
};

TEST_P(SegmentGroups, EveryOperationOnEightModulesReadsBackEqual) {
    ASSERT_NE(group, nullptr);
    MainRoad(GetParam().program);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, SegmentGroups,
    ::testing::Values(SegmentClass{"TAddTabMemGroup", {{0, 0, 0x400}, {0xFC00, 0xFC00, 0x80}}, MemoryProgramLines},
                      SegmentClass{"TNewAddTabGroup",
                                   {{0, 0, 0x1000}, {0x3000, 0x3000, 0x1000}, {0x4000, 0x10000, 0x800}},
                                   BlockProgramLines},
                      SegmentClass{"TTMMSMemGroup", {{0, 0, 0x400}, {0xFC00, 0xFC00, 0x80}}, BlockProgramLines}),
    [](const auto& info) { return std::string(info.param.groupClass); });

}  // namespace
}  // namespace e2e
