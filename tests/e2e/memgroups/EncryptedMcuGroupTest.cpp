// The encrypted-microcontroller class on its part with a 64-entry array:
// the code goes in plain, the array after it, and from then on the part
// reads back the code XNOR the array, which the group combines away again.

#include <gtest/gtest.h>

#include "groups/EncryptedMcuGroup.h"
#include "tests/e2e/memgroups/MemGroupFixture.h"

namespace e2e {
namespace {

constexpr std::uint32_t Entries = 64;
constexpr std::uint16_t Disable = 0;
constexpr std::uint16_t Enable = 1;
constexpr std::uint16_t Programmed = 2;

class EncryptedMcu : public MemGroupFixture {
protected:
    void SetUp() override {
        MemGroupFixture::SetUp();
        BuildClass("TEncMCUMemGroup");
        enc = dynamic_cast<TEncMCUMemGroup*>(group);
        ASSERT_NE(enc, nullptr);
        ASSERT_EQ(enc->EncryptEntries, Entries);
        key = Pattern(Entries, 0x5C);
        enc->EncryptBuffer->Write(key.data(), 0, key.size());
    }
    // What the pins of a part holding `data` under the array show.
    std::vector<std::uint8_t> Scrambled(const std::vector<std::uint8_t>& data) const {
        std::vector<std::uint8_t> out(data.size());
        for (std::size_t a = 0; a < data.size(); ++a)
            out[a] = static_cast<std::uint8_t>(~(data[a] ^ key[a % Entries]));
        return out;
    }

    TEncMCUMemGroup* enc = nullptr;
    std::vector<std::uint8_t> key;
};

TEST_F(EncryptedMcu, ProgramsCodeThenArrayAndReadsBackThroughIt) {
    *enc->EncryptOption = Enable;
    const auto data = Pattern(chipBytes);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramAutoErase | memoption::ProgramProgram | memoption::ProgramVerify);
    EXPECT_EQ(Run([&] { return group->Program(); }, 1),
              (Lines{"Erasing .....", "Blank Checking .....", "Programming .....", "Programming Encryption Array ....",
                     "Verifing at 4.75V", "Verifing at 5.25V", "Program completed !"}));
    ExpectAllPassed();
    for (int m = 0; m < ModuleCount; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(FirstDifference(Cells(m, 0, chipBytes), data), -1);
        for (std::uint32_t e = 0; e < Entries; ++e) EXPECT_EQ(core->ChipAt(m)->EncryptionEntry(e), key[e]) << e;
        EXPECT_EQ(core->ChipAt(m)->ReadOut(5), Scrambled(data)[5]);
    }

    // Read through the array gives the code; with the option off, what the pins show.
    LoadBuffer(std::vector<std::uint8_t>(chipBytes, 0x00));
    EXPECT_EQ(LastResult([&] { return group->Read(); }, 1), "Read Checksum = " + [&] {
        std::uint32_t sum = 0;
        for (std::uint8_t b : data) sum += b;
        char text[16];
        std::snprintf(text, sizeof text, "%08Xh ", sum);
        return std::string(text);
    }());
    EXPECT_EQ(FirstDifference(BufferContent(), data), -1);
    *enc->EncryptOption = Disable;
    Run([&] { return group->Read(); }, 1);
    EXPECT_EQ(FirstDifference(BufferContent(), Scrambled(data)), -1);

    // "Programmed": the array is in the part, so the verify expects the combined data.
    LoadBuffer(data);
    *enc->EncryptOption = Programmed;
    EXPECT_EQ(LastResult([&] { return group->Verify(); }, 1), "Verify completed !");
    ExpectAllPassed();
}

// Verified as plain data, the scrambled read-back fails on every module at
// the first address where the array changes the byte.
TEST_F(EncryptedMcu, VerifyWithoutTheArrayFailsOnScrambledParts) {
    *enc->EncryptOption = Enable;
    const auto data = Pattern(chipBytes);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);
    ASSERT_EQ(group->Program(), 1);
    *enc->EncryptOption = Disable;
    Run([&] { return group->Verify(); }, 0);
    const Lines errors = LinesAt(MsgError);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Verify error found !");
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleFailed) << m;
}

// A module failing at an address of the code is reported with it and
// dropped before the array pass: its part gets no array, the others the
// whole array.
TEST_F(EncryptedMcu, FailingModuleIsDroppedBeforeTheArray) {
    *enc->EncryptOption = Enable;
    LoadBuffer(Pattern(chipBytes));
    SetProgramOption(memoption::ProgramProgram);
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({6, 0x2A});
    core->Inject(plan);
    Run([&] { return group->Program(); }, 0);
    EXPECT_EQ(LinesAt(MsgError), (Lines{"Programming error on Module 6 Device Address 2ah", "Program error found !"}));
    ExpectOnlyFailed(6, "Program completed !");
    EXPECT_EQ(core->ChipAt(6)->EncryptionEntry(0), 0xFF);
    for (int m = 0; m < ModuleCount; ++m) {
        if (m != 6) {
            EXPECT_EQ(core->ChipAt(m)->EncryptionEntry(Entries - 1), key[Entries - 1]) << m;
        }
    }
}

}  // namespace
}  // namespace e2e
