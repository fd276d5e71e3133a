// The main road on the sample devices and eight simulated modules: a device
// chosen from the catalogue, its group built by the factory from the family
// file, and every operation run through the sample routines against the
// simulated unit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace {

constexpr std::uint32_t FlashBytes = 0x40000;

std::vector<std::uint8_t> Pattern(std::uint32_t n) {
    std::vector<std::uint8_t> data(n);
    for (std::uint32_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8) + 3) & 0xFF);
    return data;
}

class MemoryRoad : public SimLinkFixture {};

TEST_F(MemoryRoad, EraseBlankCheckProgramVerifyThenReadBack) {
    BuildGroup(tools::SampleFlashName);
    ASSERT_NE(group, nullptr);
    // Old content in every chip, so the erase has something to do.
    for (int m = 0; m < ModuleCount; ++m) core.ChipAt(m)->Preload(0x12345, {0x00, 0x11});
    const auto data = Pattern(FlashBytes);
    LoadBuffer(data);

    EXPECT_EQ(group->Erase(), 1);
    EXPECT_EQ(group->BlankCheck(), 1);
    SetProgramOption(0x4 | 0x8);
    EXPECT_EQ(group->Program(), 1);
    EXPECT_EQ(group->Verify(), 1);
    for (const auto& line : LinesAt(MsgError)) ADD_FAILURE() << line;
    for (const auto& line : LinesAt(MsgResult)) std::printf("%s\n", line.c_str());
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(ChipContent(m, FlashBytes), data) << m;

    LoadBuffer(std::vector<std::uint8_t>(FlashBytes, 0xFF));
    EXPECT_EQ(group->Read(), 1);
    EXPECT_EQ(BufferContent(), data);
}

}  // namespace
}  // namespace e2e
