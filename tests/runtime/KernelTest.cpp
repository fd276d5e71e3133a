// The kernel header, the runtime tables it sizes and what its destruction
// leaves behind.

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/Interpreter.h"
#include "runtime/Kernel.h"
#include "tests/runtime/RuntimeFixture.h"
#include "tests/support/CoreFixture.h"

namespace runtimetest {
namespace {

// Checks that a kernel header read from raw bytes sizes the runtime tables, and that those tables
// and the global pointers to them go away with the kernel. Most tests build a header image, pass
// it to ReadKernel, and then look at the result through RuntimeTables, RuntimeData, OperationState
// and the index accessors. That state is global and outlives a test body, so what a test sets
// outside a kernel has to be put back by hand. The last three tests read no kernel and cover the
// main buffer, the reply bytes and the module flags.
class KernelTest : public testsupport::CoreFixture {};

// A header with counts 2, 3, 1, 4, 5, marked unused bytes, capability word
// 0x00007E01 and a few option values, byte by byte.
std::vector<std::uint8_t> MarkedHeader() {
    // The image is five 16-bit counts at 0-9, unused bytes at 10-25, the capability word at 26-29
    // and the option block from 30 to the end. The last array starts at 30 + 392 = 422 and holds
    // 32 two-byte choices, which gives 422 + 64 = 486.
    std::vector<std::uint8_t> b(486, 0);
    const std::uint8_t counts[10] = {2, 0, 3, 0, 1, 0, 4, 0, 5, 0};
    for (int i = 0; i < 10; ++i) b[static_cast<std::size_t>(i)] = counts[i];
    // Distinct values 0xA0 to 0xAF, so the round trip in the write test notices if these bytes are
    // dropped, zeroed or reordered.
    for (int i = 0; i < 16; ++i) b[static_cast<std::size_t>(10 + i)] = static_cast<std::uint8_t>(0xA0 + i);
    b[26] = 0x01;  // capability word 0x00007E01
    b[27] = 0x7E;
    b[30] = 0x03;        // radio mask 0x3
    b[34] = 0x01;        // number mask 0x1
    b[30 + 264] = 0x78;  // number 0 = 0x12345678
    b[30 + 265] = 0x56;
    b[30 + 266] = 0x34;
    b[30 + 267] = 0x12;
    // Choices are two bytes wide, low byte first, so choice 1 sits at offset 2 and choice 31 at
    // offset 62; its high byte is the last byte of the image.
    b[30 + 392 + 2] = 0x05;  // radio choice 1 = 5
    b[485] = 0x80;           // radio choice 31 = 0x8000
    return b;
}

TEST_F(KernelTest, HeaderFieldsAndTablesFollowTheBytes) {
    auto kernel = ReadKernel(MarkedHeader());
    ASSERT_TRUE(kernel);
    const KernelHeader& h = *kernel->Header();
    EXPECT_EQ(h.ParameterCount, 2);
    EXPECT_EQ(h.VariableCount, 3);
    EXPECT_EQ(h.PinGroupCount, 1);
    EXPECT_EQ(h.PinRoleCount, 4);
    EXPECT_EQ(h.RoutineCount, 5);
    EXPECT_EQ(h.Options.DeviceCapabilities, 0x00007E01u);
    EXPECT_EQ(h.Options.OperationOptionBlock.RadioMask, 0x3u);
    EXPECT_EQ(h.Options.OperationOptionBlock.NumberMask, 0x1u);
    EXPECT_EQ(h.Options.OperationOptionBlock.Numbers[0], 0x12345678);
    EXPECT_EQ(h.Options.OperationOptionBlock.RadioChoices[1], 5);
    EXPECT_EQ(h.Options.OperationOptionBlock.RadioChoices[31], 0x8000);

    // The global header is the kernel's own object and not a copy, so it is valid only as long as
    // the kernel lives.
    EXPECT_EQ(RuntimeData.Header, kernel->Header());
    EXPECT_EQ(RoutineCount(), 5);
    EXPECT_EQ(OperationState.FunctionKinds.size(), 5u);
    EXPECT_EQ(RuntimeData.ParameterTable.size(), 2u);
    EXPECT_EQ(RuntimeTables->Variables.size(), 3u);
    EXPECT_EQ(RuntimeTables->PinGroups.size(), 1u);
    EXPECT_EQ(RuntimeTables->PinRoleTable.size(), 4u);
    // Right after a read each routine has a kind entry holding 0 but no body yet; a null body
    // inside the range is a normal state.
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(FunctionBody(n), nullptr);
        ASSERT_NE(FunctionKind(n), nullptr);
        EXPECT_EQ(*FunctionKind(n), 0);
    }
    for (int v = 0; v < 3; ++v)
        for (std::uint8_t byte : Variable(v)->Bytes) EXPECT_EQ(byte, 0);
}

TEST_F(KernelTest, WriteGivesBackTheBytesRead) {
    const auto bytes = MarkedHeader();
    auto kernel = ReadKernel(bytes);
    ASSERT_TRUE(kernel);
    std::stringbuf out(std::ios::out | std::ios::binary);
    opstream os(&out);
    kernel->Write(os);
    const std::string written = out.str();
    // Whole vectors are compared, so a missing or extra byte fails as well as a changed one.
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), bytes);
}

TEST_F(KernelTest, ReadThroughTheObjectStreamByClassName) {
    RegisterKernelStreamClass();
    // The 7 is the length of the class name that follows; the two must change together. The header
    // bytes come next and the closing bracket ends the object.
    std::vector<std::uint8_t> framed = {0x02, '[', 7, 'T', 'K', 'e', 'r', 'n', 'e', 'l'};
    const auto body = HeaderBytes(1, 1, 0, 0, 1);
    framed.insert(framed.end(), body.begin(), body.end());
    framed.push_back(']');
    std::stringbuf buffer(std::string(framed.begin(), framed.end()), std::ios::in | std::ios::binary);
    ipstream is(&buffer);
    RecordPtr<TKernel> kernel(is.ReadObject<TKernel>());
    ASSERT_TRUE(kernel);
    EXPECT_TRUE(is.good());
    EXPECT_TRUE(kernel->IsCurrent());
    EXPECT_EQ(RoutineCount(), 1);
}

TEST_F(KernelTest, AllCountsZeroIsUsableAndDestroyedCleanly) {
    auto kernel = ReadKernel(HeaderBytes(0, 0, 0, 0, 0));
    ASSERT_TRUE(kernel);
    EXPECT_EQ(RoutineCount(), 0);
    EXPECT_EQ(Variable(0), nullptr);
    EXPECT_EQ(Parameter(0), nullptr);
    EXPECT_EQ(PinGroupAt(0), nullptr);
    EXPECT_EQ(PinRole(0), nullptr);
    ClearVariables();
    // With no routines even index 0 is out of range: the call returns 0 and reports through the
    // shell.
    EXPECT_EQ(RunFunction(0), 0);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Funtion not initialed yet !"));
    kernel.reset();
    EXPECT_EQ(RuntimeTables, nullptr);
    EXPECT_EQ(RuntimeData.Header, nullptr);
}

// A kernel whose counts cannot size its tables is refused, and the kernel
// already loaded stays current.
TEST_F(KernelTest, NegativeCountOrShortHeaderIsRefused) {
    auto current = ReadKernel(HeaderBytes(1, 1, 1, 1, 1));
    ASSERT_TRUE(current);
    // Count n occupies bytes 2n and 2n+1, so field 3 overwrites bytes 6 and 7, the pin role count.
    // Both bytes at 0xFF read as -1 in a signed 16-bit count.
    for (int field = 0; field < 5; ++field) {
        auto bytes = HeaderBytes(1, 1, 1, 1, 1);
        bytes[static_cast<std::size_t>(2 * field)] = 0xFF;  // -1
        bytes[static_cast<std::size_t>(2 * field + 1)] = 0xFF;
        EXPECT_FALSE(ReadKernel(bytes)) << "count field " << field;
    }
    auto shortHeader = HeaderBytes(1, 1, 1, 1, 1);
    shortHeader.pop_back();
    EXPECT_FALSE(ReadKernel(shortHeader));

    EXPECT_TRUE(current->IsCurrent());
    // A refused read must not have replaced the global tables on its way to failing.
    EXPECT_EQ(RuntimeTables, &current->Tables());
    EXPECT_EQ(RuntimeData.ParameterTable.size(), 1u);
}

TEST_F(KernelTest, DestructionLeavesNoTableReachable) {
    auto kernel = ReadKernel(HeaderBytes(2, 2, 2, 2, 2));
    ASSERT_TRUE(kernel);
    RuntimeTables->FunctionBodies[1] = std::make_unique<RoutineBody>(Code({61}));
    RuntimeData.BVarNames.reset(new TBVarName);
    RuntimeData.ConfigBlock = std::make_unique<TOptionBlock>();
    // These two pointers do not own what they point at: one aliases the block held by RuntimeData,
    // the other points into the kernel's header. Destruction has to null both, or they would
    // dangle.
    OperationState.ConfigBlock = RuntimeData.ConfigBlock.get();
    OperationState.DeviceOptions = &kernel->Header()->Options;

    kernel.reset();
    EXPECT_EQ(RuntimeTables, nullptr);
    EXPECT_EQ(RuntimeData.Header, nullptr);
    EXPECT_EQ(RuntimeData.BVarNames, nullptr);
    EXPECT_EQ(RuntimeData.ConfigBlock, nullptr);
    EXPECT_TRUE(RuntimeData.ParameterTable.empty());
    EXPECT_TRUE(OperationState.FunctionKinds.empty());
    EXPECT_EQ(OperationState.ConfigBlock, nullptr);
    EXPECT_EQ(OperationState.DeviceOptions, nullptr);
    // Index 1 held a body a moment ago; with no kernel loaded the accessors must answer null or 0
    // and not touch freed tables.
    EXPECT_EQ(FunctionBody(1), nullptr);
    EXPECT_EQ(Variable(0), nullptr);
    EXPECT_EQ(RoutineCount(), 0);
}

// The next device's kernel may be read before the old one is freed; the old
// one's destruction must not take the new one's tables with it.
TEST_F(KernelTest, FreeingAReplacedKernelKeepsTheCurrentOne) {
    auto old = ReadKernel(HeaderBytes(1, 1, 0, 0, 1));
    auto current = ReadKernel(HeaderBytes(2, 2, 0, 0, 2));
    ASSERT_TRUE(old && current);
    // Set after the second read, so the names belong with the current kernel, and freeing the old
    // one must leave them alone.
    RuntimeData.BVarNames.reset(new TBVarName);
    old.reset();
    EXPECT_EQ(RuntimeTables, &current->Tables());
    EXPECT_EQ(RuntimeData.Header, current->Header());
    EXPECT_NE(RuntimeData.BVarNames, nullptr);
    EXPECT_EQ(RoutineCount(), 2);
}

TEST_F(KernelTest, ClearVariablesClearsAllThirtyTwoBytes) {
    auto kernel = ReadKernel(HeaderBytes(0, 3, 0, 0, 0));
    ASSERT_TRUE(kernel);
    for (int v = 0; v < 3; ++v)
        for (std::size_t k = 0; k < 32; ++k) Variable(v)->Bytes[k] = static_cast<std::uint8_t>(0x80 | k);
    ClearVariables();
    for (int v = 0; v < 3; ++v)
        for (std::size_t k = 0; k < 32; ++k) EXPECT_EQ(Variable(v)->Bytes[k], 0) << v << ":" << k;
}

TEST_F(KernelTest, AccessorsRefuseIndexesOutsideTheirTables) {
    auto kernel = ReadKernel(HeaderBytes(2, 2, 2, 2, 2));
    ASSERT_TRUE(kernel);
    ParameterObject p;
    RuntimeTables->ParameterTable[1] = &p;
    RuntimeData.BVarNames.reset(new TBVarName);
    // One name for two variables: index 1 is a valid variable but has no name, and VariableName
    // answers with an empty string, not null.
    RuntimeData.BVarNames->names = {"ADDR"};

    EXPECT_NE(Variable(1), nullptr);
    EXPECT_EQ(Variable(2), nullptr);
    EXPECT_EQ(Variable(-1), nullptr);
    // Null from Parameter can mean an unbound slot as well as a bad index.
    EXPECT_EQ(Parameter(0), nullptr);  // nothing bound there
    EXPECT_EQ(Parameter(1), &p);
    EXPECT_EQ(Parameter(2), nullptr);
    EXPECT_EQ(FunctionKind(2), nullptr);
    EXPECT_EQ(FunctionKind(-1), nullptr);
    EXPECT_NE(PinGroupAt(1), nullptr);
    EXPECT_EQ(PinGroupAt(2), nullptr);
    EXPECT_NE(PinRole(1), nullptr);
    EXPECT_EQ(PinRole(2), nullptr);
    EXPECT_STREQ(VariableName(0), "ADDR");
    EXPECT_STREQ(VariableName(1), "");
    EXPECT_STREQ(VariableName(-1), "");
}

TEST_F(KernelTest, RuntimeBufferIsTheMainBuffer) {
    OperationState.MainBuffer = std::make_unique<TBuffer>(0x100, 1);
    SetRuntimeBuffer(2);
    EXPECT_EQ(RuntimeData.RuntimeBuffer, OperationState.MainBuffer.get());
    EXPECT_EQ(RuntimeData.BytesPerAddress, 2);
    // RuntimeBuffer only borrows the main buffer, so it is cleared along with it to keep later
    // tests from seeing a freed address.
    OperationState.MainBuffer.reset();
    RuntimeData.RuntimeBuffer = nullptr;
}

TEST_F(KernelTest, ReplyAreaJoinsReplyBytesAndModuleAddressList) {
    EXPECT_EQ(RuntimeData.ReplyByte(0), &RuntimeData.ReplyBytes[0]);
    EXPECT_EQ(RuntimeData.ReplyByte(7), &RuntimeData.ReplyBytes[7]);
    // Index 8 crosses into the second array at 8 - 8 = 0; 15 is the last valid index and 16 gives
    // null.
    EXPECT_EQ(RuntimeData.ReplyByte(8), &RuntimeData.ModuleAddressList[0]);
    EXPECT_EQ(RuntimeData.ReplyByte(15), &RuntimeData.ModuleAddressList[7]);
    EXPECT_EQ(RuntimeData.ReplyByte(16), nullptr);
}

TEST_F(KernelTest, ModuleFlagsFollowTheModuleStatus) {
    struct Row {
        std::array<std::uint8_t, 8> status;
        int error;
        int noneLeft;
    };
    // The rows cover all four flag combinations, so neither flag can be derived from the other.
    // The last row expects ErrorFlag back at 0 after two rows that raised it, which means the
    // update has to clear flags as well as set them.
    const Row rows[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {{1, 0, 4, 4, 4, 4, 4, 4}, 1, 0},
        {{2, 3, 4, 4, 4, 4, 4, 4}, 1, 1},
        {{3, 4, 5, 4, 4, 4, 4, 4}, 0, 1},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < 8; ++i) SystemSettings.ModuleStatus[i] = row.status[static_cast<std::size_t>(i)];
        UpdateModuleFlags();
        EXPECT_EQ(OperationState.ErrorFlag, row.error);
        EXPECT_EQ(OperationState.NoModuleLeftFlag, row.noneLeft);
    }
    OperationState.ErrorFlag = OperationState.NoModuleLeftFlag = 0;
}

}  // namespace
}  // namespace runtimetest
