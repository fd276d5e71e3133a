// The main road on the sample devices and eight simulated modules: a device
// chosen from the catalogue, its group built by the factory from the family
// file, and every operation run through the sample routines against the
// simulated unit, with what the operator sees afterwards: the log, module
// and socket states, the LEDs and the production counters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "link/ProgrammerCommands.h"
#include "sim/ProgrammerCore.h"
#include "tests/e2e/E2eFixture.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace e2e {
namespace {

constexpr std::uint32_t FlashBytes = 0x40000;
constexpr std::uint32_t OtpBytes = 0x10000;

std::vector<std::uint8_t> Pattern(std::uint32_t n) {
    std::vector<std::uint8_t> data(n);
    for (std::uint32_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8) + 3) & 0xFF);
    return data;
}

std::string ChecksumLine(const std::vector<std::uint8_t>& data) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : data) sum += b;
    char text[48];
    std::snprintf(text, sizeof text, "Read Checksum = %08Xh ", sum);
    return text;
}

class MemoryRoad : public SimLinkFixture {
protected:
    // Every module passed: status, socket, LED.
    void ExpectAllPassed() {
        for (int m = 0; m < ModuleCount; ++m) {
            SCOPED_TRACE(m);
            EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive);
            EXPECT_EQ(SystemSettings.SocketState[m], m == 0 ? SocketMasterPassed : SocketOtherPassed);
            EXPECT_EQ(core.Led(m), LedPassedBit | m);
        }
    }
    // Runs an operation with a clean log; the lines at result level.
    Lines Run(const std::function<int()>& operation, int expected) {
        shell.lines.clear();
        EXPECT_EQ(operation(), expected);
        return LinesAt(MsgResult);
    }
};

TEST_F(MemoryRoad, EraseBlankCheckProgramVerifyThenReadBackEqual) {
    BuildGroup(tools::SampleFlashName);
    ASSERT_NE(group, nullptr);
    // Old content in every chip, so the erase has something to do.
    for (int m = 0; m < ModuleCount; ++m) core.ChipAt(m)->Preload(0x12345, {0x00, 0x11});
    const auto data = Pattern(FlashBytes);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramVerify);

    struct Step {
        const char* name;
        std::function<int()> operation;
        Lines lines;
    };
    const Step steps[] = {
        {"erase", [&] { return group->Erase(); }, {"Erasing .....", "Blank Checking .....", "Erase completed !"}},
        {"blank check", [&] { return group->BlankCheck(); }, {"Blank Checking .....", "Blank Check completed !"}},
        {"program",
         [&] { return group->Program(); },
         {"Programming .....", "Verifying at 4.75V", "Verifying at 5.25V", "Program completed !"}},
        {"verify", [&] { return group->Verify(); }, {"Verifying at 4.75V", "Verifying at 5.25V", "Verify completed !"}},
    };
    std::uint32_t count = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(Run(step.operation, 1), step.lines);
        for (const auto& line : LinesAt(MsgError)) ADD_FAILURE() << line;
        ExpectAllPassed();
        count += ModuleCount;
        EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, count);
        EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, 0u);
        if (step.name == std::string("erase")) {
            for (int m = 0; m < ModuleCount; ++m) EXPECT_TRUE(core.ChipAt(m)->IsBlank(0x12345)) << m;
        }
    }
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(FirstDifference(ChipContent(m, FlashBytes), data), -1) << m;

    LoadBuffer(std::vector<std::uint8_t>(FlashBytes, 0xFF));
    EXPECT_EQ(Run([&] { return group->Read(); }, 1), (Lines{"Reading .....", "Read completed !", ChecksumLine(data)}));
    EXPECT_EQ(FirstDifference(BufferContent(), data), -1);
    // Only the master module reads; the others sit idle and keep the
    // socket state and LED of the verify before.
    EXPECT_EQ(SystemSettings.ModuleStatus[0], ModuleActive);
    EXPECT_EQ(SystemSettings.SocketState[0], SocketMasterPassed);
    EXPECT_EQ(core.Led(0), LedPassedBit | 0);
    for (int m = 1; m < ModuleCount; ++m) {
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleIdle) << m;
        EXPECT_EQ(SystemSettings.SocketState[m], SocketOtherPassed) << m;
        EXPECT_EQ(core.Led(m), LedPassedBit | m) << m;
    }
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, count + 1);
    ASSERT_FALSE(sound.played.empty());
    EXPECT_EQ(sound.played.back().filename(), "Ding.wav");
}

TEST_F(MemoryRoad, OtpDeviceProgramsButRefusesErase) {
    for (int m = 0; m < ModuleCount; ++m) core.InsertChip(m, sim::Chip(sim::SampleOtpModel()));
    BuildGroup(tools::SampleOtpName);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->AddressCount, static_cast<std::int32_t>(OtpBytes));
    const auto data = Pattern(OtpBytes);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramVerify);
    EXPECT_EQ(Run([&] { return group->Program(); }, 1).back(), "Program completed !");
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(FirstDifference(ChipContent(m, OtpBytes), data), -1) << m;

    const auto before = SystemSettings.ProductionStatistics;
    const Lines lines = Run([&] { return group->Erase(); }, 0);
    for (const auto& line : lines) EXPECT_EQ(line.find("completed"), std::string::npos) << line;
    EXPECT_TRUE(HasLine(MsgError, "Funtion Erase not initialed yet"));
    // Nothing was erased and no module counts as passed.
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_EQ(FirstDifference(ChipContent(m, OtpBytes), data), -1) << m;
        EXPECT_NE(SystemSettings.SocketState[m], m == 0 ? SocketMasterPassed : SocketOtherPassed) << m;
    }
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures - before.CurrentFailures,
              SystemSettings.ProductionStatistics.CurrentCount - before.CurrentCount);
}

TEST_F(MemoryRoad, ProtectedChipsEraseOnlyWithUnprotect) {
    BuildGroup(tools::SampleFlashName);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Run([&] { return group->ProgramProtection(); }, 1),
              (Lines{"UnProtecting .....", "Writing configured protection option ...",
                     "Writing configured protection option completed !"}));
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_TRUE(core.ChipAt(m)->Protected()) << m;
        core.ChipAt(m)->Preload(0x20000, {0x00});
    }

    // Without the unprotect item the protected sectors stay as they are.
    SetEraseOption(0x4);
    Run([&] { return group->Erase(); }, 0);
    EXPECT_TRUE(HasLine(MsgError, "Erase error on Module 0 Device Address 0h"));
    EXPECT_TRUE(HasLine(MsgError, "Erase error on Module 7 Device Address 0h"));
    EXPECT_TRUE(HasLine(MsgError, "Erase error found !"));
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleFailed) << m;
        EXPECT_EQ(core.Led(m), LedFailedBit | m) << m;
        EXPECT_FALSE(core.ChipAt(m)->IsBlank(0x20000)) << m;
    }

    SetEraseOption(0x2 | 0x4);
    EXPECT_EQ(Run([&] { return group->Erase(); }, 1),
              (Lines{"UnProtecting .....", "Erasing .....", "Blank Checking .....", "Erase completed !"}));
    ExpectAllPassed();
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_FALSE(core.ChipAt(m)->Protected()) << m;
        EXPECT_TRUE(core.ChipAt(m)->IsBlank(0x20000)) << m;
    }
}

// The operator breaks while programming: the operation is aborted, the
// address reached is logged, every module is skipped and nothing counts.
TEST_F(MemoryRoad, OperatorBreakWhileProgramming) {
    BuildGroup(tools::SampleFlashName);
    ASSERT_NE(group, nullptr);
    const auto data = Pattern(FlashBytes);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);
    shell.breakOnPump = 30;

    EXPECT_EQ(Run([&] { return group->Program(); }, 0), (Lines{"Programming ....."}));
    EXPECT_TRUE(HasLine(MsgWarning, "Program Aborted !"));
    EXPECT_TRUE(LinesAt(MsgError).empty());
    const Lines infos = LinesAt(MsgInfo);
    const auto breakLine = std::find_if(
        infos.begin(), infos.end(), [](const std::string& line) { return line.starts_with("User Break Address "); });
    ASSERT_NE(breakLine, infos.end());
    const std::uint32_t reached = static_cast<std::uint32_t>(std::stoul(breakLine->substr(19), nullptr, 16));
    EXPECT_GT(reached, 0u);
    EXPECT_LT(reached, FlashBytes);
    for (int m = 0; m < ModuleCount; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleSkipped);
        EXPECT_EQ(SystemSettings.SocketState[m], m == 0 ? SocketMasterSkipped : SocketOtherSkipped);
        EXPECT_EQ(core.Led(m), m);
        // Programmed up to the address reached, nothing after it.
        EXPECT_EQ(core.ChipAt(m)->Read(reached - 1), data[reached - 1]);
        EXPECT_TRUE(core.ChipAt(m)->IsBlank(FlashBytes - 1));
    }
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 0u);
}

// The parallel-port edition numbers the family one lower in its catalogue;
// the device still gets the memory group of the same family file.
TEST_F(MemoryRoad, ParallelPortCatalogueBuildsTheSameGroup) {
    CurrentEdition = Edition::ParallelPort;
    TResourceFile catalogue(std::make_unique<fpstream>(folder.Path() / tools::CatalogueFileParallel, std::ios::in));
    std::unique_ptr<TDevPool> pool(catalogue.Get<TDevPool>(tools::SampleVendorName));
    ASSERT_TRUE(pool);
    const auto device = FindDeviceByName(pool.get(), tools::SampleFlashName);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->familyCode, tools::MemoryFamilyCode - 1);
    selection.FamilyCode = device->familyCode;
    selection.DeviceCode = device->deviceCode;
    CreateDeviceGroup(selection, current);
    ASSERT_TRUE(current);
    const auto* memory = dynamic_cast<const TMemGroup*>(current.get());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->AddressCount, static_cast<std::int32_t>(FlashBytes));
    EXPECT_TRUE(shell.boxes.empty());
}

// The commands of one blank-check step on a range of eight cells, from the
// call of the step's resident routine to the stream back at idle.
TEST_F(MemoryRoad, BlankCheckStepTranscript) {
    BuildGroup(tools::SampleFlashName);
    ASSERT_NE(group, nullptr);
    *group->ProgramEnd = 7;  // 1 % is less than a cell: one cell per block
    link.ClearTranscript();
    EXPECT_EQ(group->BlankCheck(), 1);
    const Lines& t = link.Transcript();
    const auto from = std::find(t.begin(), t.end(), WireCommand(CmdCallResident));
    ASSERT_NE(from, t.end());
    Lines expected = {
        WireCommand(CmdCallResident),
        "BW AA 55 02 01 00",
        "R FF",  // resident routine 0x0102: blank-check stream
        WireCommand(sim::DialectSetUnitBytes),
        "D 01",
        WireCommand(sim::DialectSetAddress),
        "D 00",
        "D 00",
        "D 00",
        "D 00",  // one byte per unit, from address 0
    };
    for (int block = 0; block < 8; ++block) {
        expected.push_back("BW 01 00");  // check one unit
        expected.push_back("R FF");      // every module blank
    }
    // End, stream idle.
    expected.insert(expected.end(),
                    {WireCommand(CmdEndTransfer), WireCommand(CmdSetModuleMode), "D AA", "D 55", "D 40"});
    ASSERT_GE(t.end() - from, static_cast<long>(expected.size()));
    EXPECT_EQ(Lines(from, from + static_cast<long>(expected.size())), expected);
    // The run closes with the LEDs of eight passed modules.
    const Lines leds = {WireCommand(CmdBeginLedUpdate), "D 10", "D 11", "D 12", "D 13", "D 14", "D 15", "D 16", "D 17",
                        WireCommand(CmdEndLedUpdate)};
    ASSERT_GE(t.size(), leds.size());
    EXPECT_EQ(Lines(t.end() - static_cast<long>(leds.size()), t.end()), leds);
}

}  // namespace
}  // namespace e2e
