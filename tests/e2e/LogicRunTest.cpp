// The logic families on eight simulated modules through the USB stack: the
// logic part whose test vectors stream through the function-test family,
// and the programmable logic device programmed from the POF sample, read
// back and verified against what it recorded.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "bufferfiles/GroupFileTransfer.h"
#include "groups/FunctionTestGroup.h"
#include "runtime/LogicGroups.h"
#include "sim/SimulationFile.h"
#include "tests/e2e/UsbStackFixture.h"
#include "tools/TestFamilies.h"

namespace e2e {
namespace {

// The vectors shipped with the sample logic part.
std::vector<std::uint8_t> NandVectors() {
    return tools::SampleLogicVectorData();
}

// Program reports nothing about the answers, so nothing else would notice
// shipped vectors that expect what no NAND part gives.
TEST(ShippedVectors, ExpectWhatFourNandGatesGive) {
    const std::vector<std::uint8_t> vectors = NandVectors();
    ASSERT_EQ(vectors.size(), tools::SampleLogicVectors * 2);
    std::set<unsigned> pairsSeen;
    for (std::size_t v = 0; v < vectors.size(); v += 2) {
        SCOPED_TRACE(v / 2);
        for (unsigned gate = 0; gate < 4; ++gate) {
            const unsigned a = (vectors[v] >> (2 * gate)) & 1u;
            const unsigned b = (vectors[v] >> (2 * gate + 1)) & 1u;
            EXPECT_EQ((vectors[v + 1] >> gate) & 1u, (a & b) ^ 1u) << "gate " << gate;
            pairsSeen.insert(gate * 4 + a * 2 + b);
        }
    }
    EXPECT_EQ(pairsSeen.size(), 16u) << "every gate sees every pair of levels";
}

class LogicRun : public UsbStackFixture {
protected:
    void TearDown() override {
        UninstallGroupFileTransfers();
        UsbStackFixture::TearDown();
    }
    void ExpectPassed(int module) {
        SCOPED_TRACE(module);
        EXPECT_EQ(SystemSettings.ModuleStatus[module], ModuleActive);
        EXPECT_EQ(SystemSettings.SocketState[module], module == 0 ? SocketMasterPassed : SocketOtherPassed);
        EXPECT_EQ(core->Led(module), LedPassedBit | module);
    }
};

// --- the function-test family ------------------------------------------------------------------------

struct VectorFault {
    const char* name;
    sim::FaultPlan plan;
    int module;
};

void PrintTo(const VectorFault& row, std::ostream* os) {
    *os << row.name;
}

sim::FaultPlan StuckOutput(int module, int bit, bool high) {
    sim::FaultPlan plan;
    plan.StuckOutputs.push_back({module, bit, high});
    return plan;
}
sim::FaultPlan FailVector(int module, std::uint32_t vector) {
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({module, vector});
    return plan;
}
sim::FaultPlan MemoryInSocket(int module) {
    sim::FaultPlan plan;
    plan.WrongChips.push_back({module, sim::SampleSramModel()});
    return plan;
}

class VectorRun : public LogicRun, public ::testing::WithParamInterface<VectorFault> {
protected:
    TTestGroup* Build() {
        FillSockets(sim::SampleLogicModel());
        BuildSample(tools::SampleLogicName);
        auto* test = dynamic_cast<TTestGroup*>(current.get());
        if (test != nullptr) LoadBuffer(NandVectors());
        return test;
    }
};

TEST_F(VectorRun, EveryPartAnswersEveryVector) {
    TTestGroup* test = Build();
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->Program(), 1);
    EXPECT_EQ(LinesAt(MsgResult), (Lines{"Programming .....", "Program completed !"}));
    for (const auto& line : LinesAt(MsgError)) ADD_FAILURE() << line;
    for (int m = 0; m < ModuleCount; ++m) ExpectPassed(m);
    // The end of the vector stream has no answer, and Program waits for none.
    EXPECT_EQ(core->UnreadAnswers(), std::vector<std::string>{});
    EXPECT_TRUE(core->ProtocolErrors().empty()) << core->ProtocolErrors().front();
}

// The vector stream carries no status: the unit takes the vectors and the end
// of the transfer, and nothing comes back to report. A part that answers a
// vector wrongly, or a wrong part in the socket, is not named by Program;
// every module ends as passed and the chips are counted as such.
TEST_P(VectorRun, NoModuleIsReportedWhateverThePartsAnswer) {
    const VectorFault& fault = GetParam();
    TTestGroup* test = Build();
    ASSERT_NE(test, nullptr);
    core->Inject(fault.plan);
    if (fault.module < 0) {
        std::vector<std::uint8_t> vectors = NandVectors();
        vectors[2 * 9 + 1] ^= 0x01;  // an expectation no NAND part meets
        LoadBuffer(vectors);
    }

    EXPECT_EQ(test->Program(), 1);
    EXPECT_EQ(LinesAt(MsgResult), (Lines{"Programming .....", "Program completed !"}));
    for (const auto& line : LinesAt(MsgError)) ADD_FAILURE() << line;
    for (int m = 0; m < ModuleCount; ++m) ExpectPassed(m);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 8u);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, 0u);
    EXPECT_EQ(core->UnreadAnswers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Faults, VectorRun,
                         ::testing::Values(VectorFault{"OutputStuckHigh", StuckOutput(3, 2, true), 3},
                                           VectorFault{"OutputStuckLow", StuckOutput(6, 0, false), 6},
                                           VectorFault{"OneVectorFails", FailVector(1, 17), 1},
                                           VectorFault{"MemoryInTheSocket", MemoryInSocket(5), 5},
                                           VectorFault{"WrongExpectationForEveryPart", {}, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the POF family --------------------------------------------------------------------------------------

class PofRun : public LogicRun {
protected:
    TPofGroup* Build() {
        InstallGroupFileTransfers();
        FillSockets(sim::SamplePldModel());
        BuildSample(tools::SamplePldName);
        return dynamic_cast<TPofGroup*>(current.get());
    }
    void LoadSample(TPofGroup& pof) {
        std::ifstream file(folder.Path() / tools::SamplePofFile, std::ios::binary);
        ASSERT_TRUE(file);
        pof.LoadBufferFromStream(file);
    }
    std::vector<std::uint8_t> Fuses(int module) {
        return ChipCells(*core->ChipAt(module), 0, tools::SamplePldFuseBytes);
    }
};

TEST_F(PofRun, TheSampleProgramsVerifiesAndReadsBack) {
    TPofGroup* pof = Build();
    ASSERT_NE(pof, nullptr);
    EXPECT_EQ(pof->PofDataSize, static_cast<std::int32_t>(tools::SamplePldFuseBytes));
    LoadSample(*pof);
    const std::vector<std::uint8_t> fuses = tools::SamplePldFuses();
    ASSERT_EQ(FirstDifference(BufferContent(), fuses), -1);
    // Old fuses in every device, so the erase before programming matters.
    for (int m = 0; m < ModuleCount; ++m) core->ChipAt(m)->Preload(0x80, {0x00, 0x00});

    EXPECT_EQ(pof->Program(), 1);
    EXPECT_EQ(LinesAt(MsgResult), (Lines{"Erasing .....", "Blank Checking .....", "Programming .....",
                                         "Verifying at 4.50V", "Verifying at 5.50V", "Program completed !"}));
    for (const auto& line : LinesAt(MsgError)) ADD_FAILURE() << line;
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_EQ(FirstDifference(Fuses(m), fuses), -1) << m;
        ExpectPassed(m);
    }

    shell.lines.clear();
    EXPECT_EQ(pof->Verify(), 1);
    EXPECT_TRUE(HasLine(MsgResult, "Verify completed !"));

    LoadBuffer(std::vector<std::uint8_t>(tools::SamplePldFuseBytes, 0xFF));
    shell.lines.clear();
    EXPECT_EQ(pof->Read(), 1);
    EXPECT_EQ(LinesAt(MsgResult), (Lines{"Reading .....", "Read completed !"}));
    EXPECT_EQ(FirstDifference(BufferContent(), fuses), -1);

    // A programmed device is not blank; erased, it is.
    shell.lines.clear();
    EXPECT_EQ(pof->BlankCheck(), 0);
    EXPECT_TRUE(HasLine(MsgError, "Blank Checking error on Module 0"));
    shell.lines.clear();
    EXPECT_EQ(pof->Erase(), 1);
    EXPECT_EQ(LinesAt(MsgResult), (Lines{"Erasing .....", "Blank Checking .....", "Erase completed !"}));
    for (int m = 0; m < ModuleCount; ++m) EXPECT_TRUE(core->ChipAt(m)->IsBlank()) << m;
    EXPECT_TRUE(core->ProtocolErrors().empty()) << core->ProtocolErrors().front();
}

// A device that differs from what it was programmed with fails the verify
// at the first fuse byte that differs.
TEST_F(PofRun, VerifyFindsAFuseThatChangedSinceProgramming) {
    TPofGroup* pof = Build();
    ASSERT_NE(pof, nullptr);
    LoadSample(*pof);
    SetProgramOption(logicoption::ProgramProgram);
    ASSERT_EQ(pof->Program(), 1);
    const std::vector<std::uint8_t> fuses = tools::SamplePldFuses();
    core->ChipAt(4)->Preload(0x5C, {static_cast<std::uint8_t>(fuses[0x5C] & 0x0F)});

    shell.lines.clear();
    EXPECT_EQ(pof->Verify(), 0);
    EXPECT_EQ(LinesAt(MsgError), (Lines{"Verifing error on Module 4", "Verify error found !"}));
    for (int m = 0; m < ModuleCount; ++m)
        EXPECT_EQ(SystemSettings.ModuleStatus[m], m == 4 ? ModuleFailed : ModuleActive) << m;
}

struct PofFault {
    const char* name;
    sim::FaultPlan plan;
    int module;
    Lines errors;
    Lines infos;
};

void PrintTo(const PofFault& row, std::ostream* os) {
    *os << row.name;
}

class PofFaultTable : public PofRun, public ::testing::WithParamInterface<PofFault> {};

TEST_P(PofFaultTable, TheFailingDeviceIsReportedAndTheOthersAreProgrammed) {
    const PofFault& fault = GetParam();
    TPofGroup* pof = Build();
    ASSERT_NE(pof, nullptr);
    LoadSample(*pof);
    core->Inject(fault.plan);
    SetEraseOption(0);  // no blank check: the fuses meet the programming as they are

    EXPECT_EQ(pof->Program(), 0);
    EXPECT_EQ(LinesAt(MsgError), fault.errors);
    for (const auto& line : fault.infos) EXPECT_TRUE(HasLine(MsgInfo, line)) << line;
    const std::vector<std::uint8_t> fuses = tools::SamplePldFuses();
    for (int m = 0; m < ModuleCount; ++m) {
        if (m == fault.module) {
            EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleFailed);
            EXPECT_EQ(core->Led(m), LedFailedBit | m);
        } else {
            ExpectPassed(m);
            EXPECT_EQ(FirstDifference(Fuses(m), fuses), -1) << m;
        }
    }
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, 1u);
}

sim::FaultPlan FailFuse(int module, std::uint32_t address) {
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({module, address});
    return plan;
}
sim::FaultPlan StuckFuse(int module, std::uint32_t address, std::uint8_t value) {
    sim::FaultPlan plan;
    plan.Defects.push_back({module, address, value});
    return plan;
}
sim::FaultPlan WrongDevice(int module) {
    sim::FaultPlan plan;
    plan.WrongIdentifications.push_back({module, 0x5A, 0x11});
    return plan;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PofFaultTable,
    ::testing::Values(
        PofFault{"FuseThatDoesNotProgram", FailFuse(2, 0x40), 2,
                 {"Programming error on Module 2", "Program error found !"}, {}},
        PofFault{"FuseStuck", StuckFuse(7, 0xA3, 0x00), 7,
                 {"Programming error on Module 7", "Program error found !"}, {}},
        PofFault{"WrongDevice", WrongDevice(6), 6, {"Program error found !"}, {"Module 6"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
