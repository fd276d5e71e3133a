#pragma once
// A memory-programming group class on its sample device: the device chosen
// from the USB catalogue, its group built by the factory from its family
// file, the device's chip in all eight sockets of the simulated unit, and
// the whole USB link stack in between.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "groups/FamilyGroups.h"
#include "sim/MemoryChipModels.h"
#include "tests/e2e/UsbStackFixture.h"
#include "tools/MemoryGroupFamilies.h"

namespace e2e {

// Where a device's cells lie in the buffer: one area for a plain part, one
// per segment for a part with an address table.
struct Area {
    std::uint32_t buffer;
    std::uint32_t chip;
    std::uint32_t bytes;
};

class MemGroupFixture : public UsbStackFixture {
protected:
    void SetUp() override {
        UsbStackFixture::SetUp();
        RegisterFamilyGroupClasses();
        ASSERT_EQ(NoProgrammerIdentified, 0);
    }
    // The family's routines speak the unit's dialect as it is written down.
    void TearDown() override {
        for (const auto& error : core->ProtocolErrors()) ADD_FAILURE() << "unit: " << error;
        UsbStackFixture::TearDown();
    }

    // Fresh chips of the class's device in every socket, then its group.
    void BuildClass(const char* groupClass) {
        device = &tools::MemoryGroupDeviceOf(groupClass);
        const auto model = sim::FindMemoryGroupChipModel(device->name);
        ASSERT_TRUE(model) << device->name;
        chipBytes = model->SizeBytes;
        areas = {{0, 0, chipBytes}};
        for (int m = 0; m < ModuleCount; ++m) core->InsertChip(m, sim::Chip(*model));
        BuildGroup(device->name);
    }

    static std::vector<std::uint8_t> Pattern(std::uint32_t n, std::uint32_t seed = 0) {
        std::vector<std::uint8_t> data(n);
        for (std::uint32_t i = 0; i < n; ++i)
            data[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8) + 3 + seed) & 0xFF);
        return data;
    }

    // What the chip's cells hold over [first, first + n).
    std::vector<std::uint8_t> Cells(int module, std::uint32_t first, std::uint32_t n) {
        return ChipCells(*core->ChipAt(module), first, n);
    }

    // Runs an operation with a clean log; the lines at result level.
    Lines Run(const std::function<int()>& operation, int expected) {
        shell.lines.clear();
        EXPECT_EQ(operation(), expected) << Log();
        return LinesAt(MsgResult);
    }
    // The last line at result level, empty when there is none.
    std::string LastResult(const std::function<int()>& operation, int expected) {
        const Lines lines = Run(operation, expected);
        return lines.empty() ? std::string() : lines.back();
    }
    std::string Log() const {
        std::string text;
        for (const auto& line : shell.lines) text += std::to_string(static_cast<int>(line.level)) + " " + line.text + "\n";
        return text;
    }

    void ExpectAllPassed() {
        for (const auto& line : LinesAt(MsgError)) ADD_FAILURE() << line;
        for (int m = 0; m < ModuleCount; ++m) {
            SCOPED_TRACE(m);
            EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive);
            EXPECT_EQ(SystemSettings.SocketState[m], m == 0 ? SocketMasterPassed : SocketOtherPassed);
        }
    }

    // Only `module` failed, the others passed; nothing reported success.
    void ExpectOnlyFailed(int module, const std::string& completed) {
        for (int m = 0; m < ModuleCount; ++m) {
            SCOPED_TRACE(m);
            EXPECT_EQ(SystemSettings.ModuleStatus[m], m == module ? ModuleFailed : ModuleActive);
        }
        EXPECT_FALSE(HasLine(MsgResult, completed));
    }

    std::uint32_t BufferBytes() const { return static_cast<std::uint32_t>(OperationState.MainBuffer->Size()); }

    // The pattern in the device's areas, erased elsewhere.
    std::vector<std::uint8_t> AreaPattern(std::uint32_t seed = 0) const {
        const auto pattern = Pattern(BufferBytes(), seed);
        std::vector<std::uint8_t> data(pattern.size(), 0xFF);
        for (const Area& a : areas)
            std::copy_n(pattern.begin() + a.buffer, a.bytes, data.begin() + a.buffer);
        return data;
    }

    // What a module's chip holds, laid out as the buffer holds it.
    std::vector<std::uint8_t> ChipImage(int module) {
        std::vector<std::uint8_t> image(BufferBytes(), 0xFF);
        for (const Area& a : areas) {
            const auto cells = Cells(module, a.chip, a.bytes);
            std::copy(cells.begin(), cells.end(), image.begin() + a.buffer);
        }
        return image;
    }

    // The main road on eight modules: old content erased, the buffer
    // programmed and verified (`program`: the lines the Program operation
    // shows), verified again, read back equal through the master module,
    // then erased and blank-checked.
    void MainRoad(const Lines& program) {
        for (int m = 0; m < ModuleCount; ++m) core->ChipAt(m)->Preload(0x123, {0x00, 0x11});
        const auto data = AreaPattern();
        LoadBuffer(data);
        SetProgramOption(memoption::ProgramAutoErase | memoption::ProgramProgram | memoption::ProgramVerify);
        EXPECT_EQ(Run([&] { return group->Program(); }, 1), program);
        ExpectAllPassed();
        for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(FirstDifference(ChipImage(m), data), -1) << m;
        EXPECT_EQ(LastResult([&] { return group->Verify(); }, 1), "Verify completed !");
        ExpectAllPassed();

        LoadBuffer(std::vector<std::uint8_t>(data.size(), 0xFF));
        const Lines read = Run([&] { return group->Read(); }, 1);
        EXPECT_TRUE(std::find(read.begin(), read.end(), "Read completed !") != read.end());
        EXPECT_EQ(FirstDifference(BufferContent(), data), -1);

        EXPECT_EQ(LastResult([&] { return group->Erase(); }, 1), "Erase completed !");
        EXPECT_EQ(LastResult([&] { return group->BlankCheck(); }, 1), "Blank Check completed !");
        ExpectAllPassed();
        for (int m = 0; m < ModuleCount; ++m) EXPECT_TRUE(core->ChipAt(m)->IsBlank()) << m;
    }

    const tools::MemoryGroupDevice* device = nullptr;
    std::uint32_t chipBytes = 0;
    std::vector<Area> areas;
};

}  // namespace e2e
