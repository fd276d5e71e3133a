// Every answer the unit gives is read: the main operations of each sample
// device through both link stacks leave nothing in the unit that the host
// never took. A byte left behind on a real link is taken as the answer to
// the next read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "groups/ExtraLoopGroup.h"
#include "link/ModuleState.h"
#include "runtime/Kernel.h"
#include "runtime/MemGroup.h"
#include "sim/DeviceSockets.h"
#include "tests/e2e/PrinterPortStack.h"
#include "tests/e2e/UsbStackFixture.h"
#include "tools/ConfigurationFamilies.h"
#include "tools/MemoryGroupFamilies.h"
#include "tools/TestFamilies.h"

namespace e2e {
namespace {

// The sample devices with memory operations (the test parts have only the
// function test, the logic part only its vector run).
std::vector<std::string> MemoryDevices() {
    std::vector<std::string> names = {tools::SampleFlashName,        tools::SampleAdaptedFlashName,
                                      tools::SampleOtpName,          tools::SectorProtectedFlashName,
                                      tools::OptionRegisterPartName, tools::SamplePldName,
                                      tools::SampleExtraName};
    for (const tools::MemoryGroupDevice& device : tools::MemoryGroupDevices()) names.emplace_back(device.name);
    return names;
}

struct Operation {
    const char* name;
    // Every bit must be offered; the second Blank Check needs an Erase before it.
    std::uint32_t capabilities;
    int (TProgramableDevGroup::*run)();
};

// In the order an operator tries them on fresh chips: what Program wrote,
// Verify finds and Read brings back; Erase leaves the chips blank again.
const Operation Operations[] = {
    {"Blank Check", CapBlankCheck, &TProgramableDevGroup::BlankCheck},
    {"Program", CapProgram, &TProgramableDevGroup::Program},
    {"Verify", CapVerify, &TProgramableDevGroup::Verify},
    {"Read", CapRead, &TProgramableDevGroup::Read},
    {"Erase", CapErase, &TProgramableDevGroup::Erase},
    {"Blank Check", CapBlankCheck | CapErase, &TProgramableDevGroup::BlankCheck},
};

constexpr std::int32_t PlainRangeEnd = 0x3FFF;

// Row 0 zero, neighbours different: an Extra Buffer the extra-row part takes.
const std::vector<std::uint8_t> ExtraRows = {0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};

template <class Stack>
class AnswersRead : public Stack {
protected:
    virtual sim::ProgrammerCore& Unit() = 0;

    void RunEveryOperation(const std::string& device) {
        SCOPED_TRACE(device);
        const auto part = sim::ChipModelForDevice(device);
        ASSERT_TRUE(part);
        for (int m = 0; m < ModuleCount; ++m) Unit().InsertChip(m, sim::Chip(*part));
        this->BuildAnyGroup(device.c_str());
        ASSERT_TRUE(this->current);
        TBuffer& buffer = *OperationState.MainBuffer;
        std::vector<std::uint8_t> data(buffer.Size());
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9) + 1);
        buffer.Write(data.data(), 0, data.size());
        if (auto* extra = dynamic_cast<TExtraLoopGroup*>(this->current.get()))
            extra->ExtraBuffer->Write(ExtraRows.data(), 0, ExtraRows.size());
        // The plain memory group's loops over the first blocks: every kind of
        // exchange of the whole part, at a fraction of its cost.
        if (typeid(*this->current) == typeid(TMemGroup)) {
            std::int32_t& end = *static_cast<TMemGroup&>(*this->current).ProgramEnd;
            end = std::min<std::int32_t>(end, PlainRangeEnd);
        }

        const std::uint32_t capabilities = OperationState.DeviceOptions->DeviceCapabilities;
        for (const Operation& operation : Operations) {
            if ((capabilities & operation.capabilities) != operation.capabilities) continue;
            SCOPED_TRACE(operation.name);
            this->shell.lines.clear();
            const std::size_t unreadBefore = Unit().UnreadAnswers().size();
            ApplyModuleSelection();
            EXPECT_EQ((this->current.get()->*operation.run)(), 1) << Log();
            EXPECT_TRUE(this->HasLine(MsgResult, std::string(operation.name) + " completed !")) << Log();
            const std::vector<std::string> left(Unit().UnreadAnswers().begin() + unreadBefore,
                                                Unit().UnreadAnswers().end());
            EXPECT_EQ(left, std::vector<std::string>{});
        }
        EXPECT_EQ(Unit().ProtocolErrors(), std::vector<std::string>{});
    }

    std::string Log() const {
        std::string text;
        for (const auto& line : this->shell.lines) text += "\n  " + line.text;
        return text;
    }
};

class UsbAnswersRead : public AnswersRead<UsbStackFixture>, public ::testing::WithParamInterface<std::string> {
protected:
    sim::ProgrammerCore& Unit() override { return *core; }
};

class PrinterPortAnswersRead : public AnswersRead<PrinterPortStack>, public ::testing::WithParamInterface<std::string> {
protected:
    sim::ProgrammerCore& Unit() override { return unit; }
};

TEST_P(UsbAnswersRead, EveryAnswerOfEveryOperationIsRead) {
    RunEveryOperation(GetParam());
}

TEST_P(PrinterPortAnswersRead, EveryAnswerOfEveryOperationIsRead) {
    RunEveryOperation(GetParam());
}

std::string DeviceRowName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '@', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(SampleDevices, UsbAnswersRead, ::testing::ValuesIn(MemoryDevices()), DeviceRowName);
INSTANTIATE_TEST_SUITE_P(SampleDevices, PrinterPortAnswersRead, ::testing::ValuesIn(MemoryDevices()), DeviceRowName);

}  // namespace
}  // namespace e2e
