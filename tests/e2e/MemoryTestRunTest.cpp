// The memory-test groups on eight simulated modules through the USB stack:
// a RAM chosen from the catalogue, its group built from its family file, the
// Test command walking the chips with the rows of the test data buffer, and
// the closing table that tells per module which parts of its chip passed.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "groups/MemoryTestGroups.h"
#include "sim/SimulationFile.h"
#include "tests/e2e/UsbStackFixture.h"
#include "tools/TestFamilies.h"

namespace e2e {
namespace {

// Consecutive rows differ, row 0 is zero and no row is blank.
const std::vector<std::uint8_t> TestRows = {0x00, 0x55, 0xAA, 0x0F, 0xF0, 0x33, 0xCC, 0x01,
                                            0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x7E};

struct RamDevice {
    const char* name;
    sim::ChipModel (*model)();
    std::uint32_t bytes;
    Lines steps;  // result lines of a healthy test before the table
};

const RamDevice Sram = {tools::SampleSramName, &sim::SampleSramModel, tools::SampleSramBytes,
                        {"Test on loop 1 .....", "Test on loop 2 .....", "Test on loop 3 ....."}};
const RamDevice Dram = {tools::SampleDramName, &sim::SampleDramModel, tools::SampleDramBytes,
                        {"Test on loop 1 .....", "Test on loop 2 .....", "Test on loop 3 ....."}};
const RamDevice Paged = {tools::SamplePagedName, &sim::SamplePagedModel, tools::SamplePagedBytes,
                         {"Test on loop 1 .....", "Test on loop 2 .....", "Test on loop 3 ....."}};

// A module's row of the closing table (frame number 4, no identification).
std::string TableRow(int code, int module, const char* parts) {
    char line[128];
    std::snprintf(line, sizeof line, "%02d %x -- %s I I I I I I I I I I I I    I    I", code, module, parts);
    return line;
}

class MemoryTestRun : public UsbStackFixture {
protected:
    TNewMemTestGroup* Build(const RamDevice& device) {
        FillSockets(device.model());
        BuildSample(device.name);
        auto* test = dynamic_cast<TNewMemTestGroup*>(current.get());
        if (test != nullptr) test->TestDataBuffer->Write(TestRows.data(), 0, TestRows.size());
        return test;
    }
    static Lines Healthy(const RamDevice& device) {
        Lines lines = device.steps;
        lines.push_back("Test completed !");
        lines.push_back("RS M -- 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 ManC DevC");
        return lines;
    }
};

class HealthyRam : public MemoryTestRun, public ::testing::WithParamInterface<RamDevice> {};

TEST_P(HealthyRam, EveryModulePassesEveryPart) {
    const RamDevice& device = GetParam();
    TNewMemTestGroup* test = Build(device);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->AddressCount, static_cast<std::int32_t>(device.bytes));

    EXPECT_EQ(test->FunctionTest(), 1);
    EXPECT_EQ(LinesAt(MsgResult), Healthy(device));
    for (const auto& line : LinesAt(MsgError)) ADD_FAILURE() << line;
    for (int m = 0; m < ModuleCount; ++m) {
        SCOPED_TRACE(m);
        EXPECT_TRUE(HasLine(MsgInfo, TableRow(0, m, "O O O O")));
        EXPECT_EQ(test->Results()->ResultCodes[static_cast<std::size_t>(m)], 0);
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive);
        EXPECT_EQ(core->Led(m), LedPassedBit | m);
    }
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 8u);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, 0u);
    EXPECT_TRUE(core->ProtocolErrors().empty()) << core->ProtocolErrors().front();
}

INSTANTIATE_TEST_SUITE_P(Devices, HealthyRam, ::testing::Values(Sram, Dram, Paged),
                         [](const auto& info) { return std::string(info.param.name); });

// A fault in one module's chip; the table names the parts it failed.
struct RamFault {
    const char* name;
    const RamDevice* device;
    sim::FaultPlan plan;
    int module;
    std::string row;        // the module's row of the table
    std::uint8_t status;    // the module's status afterwards
    const char* last;       // the operation's last result line
};

void PrintTo(const RamFault& row, std::ostream* os) {
    *os << row.name;
}

sim::FaultPlan StuckBits(int module, std::uint32_t address, std::uint8_t mask, std::uint8_t level) {
    sim::FaultPlan plan;
    plan.StuckRamBits.push_back({module, address, mask, level});
    return plan;
}
sim::FaultPlan AddressLine(int module, int line, bool high) {
    sim::FaultPlan plan;
    plan.StuckAddressLines.push_back({module, line, high});
    return plan;
}
sim::FaultPlan OverCurrent(int module) {
    sim::FaultPlan plan;
    plan.OverCurrentModules = static_cast<std::uint8_t>(1u << module);
    return plan;
}

class RamFaultTable : public MemoryTestRun, public ::testing::WithParamInterface<RamFault> {};

TEST_P(RamFaultTable, TheFaultyModuleShowsItsFailedPartsAndTheOthersPass) {
    const RamFault& fault = GetParam();
    TNewMemTestGroup* test = Build(*fault.device);
    ASSERT_NE(test, nullptr);
    core->Inject(fault.plan);

    const bool passed = std::string(fault.last) == "Test completed !";
    EXPECT_EQ(test->FunctionTest(), passed ? 1 : 0);
    const Lines results = LinesAt(MsgResult);
    EXPECT_NE(std::find(results.begin(), results.end(), fault.last), results.end());
    EXPECT_TRUE(HasLine(MsgInfo, fault.row)) << fault.row;
    EXPECT_EQ(SystemSettings.ModuleStatus[fault.module], fault.status);
    for (int m = 0; m < ModuleCount; ++m) {
        if (m == fault.module) continue;
        SCOPED_TRACE(m);
        EXPECT_TRUE(HasLine(MsgInfo, TableRow(0, m, "O O O O")));
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive);
    }
    const bool failed = fault.status != ModuleActive;
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, failed ? 1u : 0u);
    EXPECT_EQ(core->Led(fault.module), (failed ? LedFailedBit : LedPassedBit) | fault.module);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RamFaultTable,
    ::testing::Values(
        // A bit that reads 0 shows under the 0x55 row, in the last quarter:
        // the lower half is usable.
        RamFault{"BitStuckLowInTheLastQuarter", &Sram, StuckBits(2, 0x1A00, 0x01, 0x00), 2,
                 TableRow(1, 2, "O O O X"), ModuleActive, "Test completed !"},
        // A bit that reads 1 shows under the zero row, in the first quarter:
        // the upper half is usable.
        RamFault{"BitStuckHighInTheFirstQuarter", &Sram, StuckBits(6, 0x0100, 0x80, 0x80), 6,
                 TableRow(2, 6, "X O O O"), ModuleActive, "Test completed !"},
        // An address line that does not switch folds the chip onto itself:
        // every part fails and the module fails.
        RamFault{"AddressLineStuckLow", &Sram, AddressLine(5, 3, false), 5, TableRow(31, 5, "X X X X"),
                 ModuleFailed, "Test error found !"},
        RamFault{"AddressLineStuckHigh", &Sram, AddressLine(0, 12, true), 0, TableRow(31, 0, "X X X X"),
                 ModuleFailed, "Test error found !"},
        RamFault{"OverCurrent", &Sram, OverCurrent(1), 1, TableRow(31, 1, "X X X X"), ModuleOverCurrent,
                 "Test error found !"},
        RamFault{"DramBitStuckInTheThirdQuarter", &Dram, StuckBits(4, 0x2100, 0x80, 0x80), 4,
                 TableRow(1, 4, "O O X O"), ModuleActive, "Test completed !"},
        RamFault{"DramAddressLine", &Dram, AddressLine(7, 0, false), 7, TableRow(31, 7, "X X X X"), ModuleFailed,
                 "Test error found !"},
        RamFault{"PagedBitStuckInTheLastQuarter", &Paged, StuckBits(3, 0x3050, 0x01, 0x00), 3,
                 TableRow(1, 3, "O O O X"), ModuleActive, "Test completed !"},
        RamFault{"PagedAddressLine", &Paged, AddressLine(2, 9, true), 2, TableRow(31, 2, "X X X X"), ModuleFailed,
                 "Test error found !"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
