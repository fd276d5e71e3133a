// The memory families' parts and the unit commands that drive them: what a
// locked or encrypted part shows at its pins, unequal sectors, the serial
// register, and a framed page sent out of order.

#include <gtest/gtest.h>

#include "sim/MemoryChipModels.h"
#include "tests/sim/SimSession.h"

namespace {

using simtest::SimSession;

sim::Chip Part(const char* name) {
    const auto model = sim::FindMemoryGroupChipModel(name);
    EXPECT_TRUE(model) << name;
    return sim::Chip(model.value_or(sim::ChipModel{}));
}

TEST(MemoryChips, EncryptedPartShowsCellsXnorTheArrayUntilErased) {
    sim::Chip chip = Part("OV87C11E");
    ASSERT_TRUE(chip.Program(0x41, 0x3C));
    EXPECT_EQ(chip.ReadOut(0x41), 0x3C);  // an erased array leaves the cell as it is
    ASSERT_TRUE(chip.ProgramEncryption(1, 0x0F));
    EXPECT_FALSE(chip.ProgramEncryption(64, 0x00));  // beyond the array
    EXPECT_EQ(chip.ReadOut(0x41), static_cast<std::uint8_t>(~(0x3C ^ 0x0F)));  // entry 0x41 mod 64
    EXPECT_EQ(chip.Read(0x41), 0x3C);

    chip.SetProtected(true);  // the lock bit
    EXPECT_EQ(chip.ReadOut(0x41), 0x00);
    EXPECT_FALSE(chip.Program(0x42, 0x00));
    ASSERT_TRUE(chip.EraseAll());
    EXPECT_FALSE(chip.Protected());
    EXPECT_EQ(chip.EncryptionEntry(1), 0xFF);
    EXPECT_EQ(chip.ReadOut(0x41), 0xFF);
}

TEST(MemoryChips, UnequalSectorsEraseOneAtATime) {
    sim::Chip chip = Part("OV28F036");
    chip.Preload(0x7FFF, {0x00, 0x00});
    chip.Preload(0x8FFF, {0x00});
    ASSERT_TRUE(chip.EraseSector(0x8FFF));  // the 4 KB sector from 0x8000
    EXPECT_TRUE(chip.IsBlank(0x8000));
    EXPECT_TRUE(chip.IsBlank(0x8FFF));
    EXPECT_FALSE(chip.IsBlank(0x7FFF));
    ASSERT_TRUE(chip.EraseSector(0));
    EXPECT_TRUE(chip.IsBlank());
}

TEST(MemoryChips, SerialRegisterIsWrittenOnce) {
    sim::Chip chip = Part("OV28C64S");
    EXPECT_FALSE(chip.Serial());
    EXPECT_TRUE(chip.WriteSerial(7));
    EXPECT_TRUE(chip.WriteSerial(8));
    EXPECT_EQ(chip.Serial(), 7u);
    sim::Chip plain = Part("OV28C64");
    EXPECT_FALSE(plain.WriteSerial(7));
}

class MemoryDialectTest : public SimSession {};

// A frame closed before its size and data writes nothing and answers with
// no module passed; the next frame in order works.
TEST_F(MemoryDialectTest, FramedPageOutOfOrderIsRefused) {
    FillSockets(0x01);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xFE), 1);
    ASSERT_EQ(SetStream(sim::StreamMode::FramedPage), 1);
    ASSERT_TRUE(link.SendCommand(sim::DialectFrameOperation) && link.SendData(2));
    ASSERT_EQ(SetAddress(0), 1);
    std::uint8_t status = 0xFF;
    ASSERT_TRUE(link.SendCommand(CmdResumeStream) && link.SendCommand(CmdHoldStream) && link.ReadByte(&status));
    EXPECT_EQ(status, 0x00);
    EXPECT_FALSE(core.ProtocolErrors().empty());

    const std::uint8_t size[2] = {4, 0};
    std::uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(link.SendCommand(CmdResumeStream) && link.BlockWrite(size, 2) && link.BlockWrite(data, 4) &&
                link.SendCommand(CmdHoldStream) && link.ReadByte(&status));
    EXPECT_EQ(status, 0x01);
    EXPECT_EQ(core.ChipAt(0)->Read(3), 4);
}

}  // namespace
