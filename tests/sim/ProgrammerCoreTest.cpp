// The simulated programmer at the byte level, driven through SimLink the way
// the system's routines drive a real unit.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "link/ProgrammerCommands.h"
#include "sim/ImageSeal.h"
#include "tests/sim/SimSession.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace {

using simtest::SimSession;

class ProgrammerCoreTest : public SimSession {
protected:
    // Programs count bytes from address 0 and returns the verify outcome.
    struct Pass {
        std::int32_t mismatch = 0;
        std::uint8_t status = 0;
        std::uint16_t after = 0;
    };
    Pass Transfer(sim::StreamMode mode, const std::vector<std::uint8_t>& data, std::uint8_t expected) {
        EXPECT_EQ(SetStream(mode), 1);
        EXPECT_EQ(SetAddress(0), 1);
        Pass pass;
        pass.after = static_cast<std::uint16_t>(data.size());
        EXPECT_EQ(link.BlockVerify(data.data(), 1, &pass.after, &pass.mismatch, &pass.status, expected), 1);
        return pass;
    }
};

TEST_F(ProgrammerCoreTest, ProgramWithoutEraseFailsVerify) {
    FillSockets(0x01);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xFE), 1);
    EXPECT_EQ(Transfer(sim::StreamMode::Program, {0xF0, 0x0F, 0xAA}, 0xFE).mismatch, 0);
    // New data over old without an erase: the second byte needs bits set again.
    const Pass second = Transfer(sim::StreamMode::Program, {0xF0, 0xF0, 0xAA}, 0xFE);
    EXPECT_EQ(second.mismatch, 1);
    EXPECT_EQ(second.status, 0x00);
    EXPECT_EQ(second.after, 1);
    EXPECT_EQ(Transfer(sim::StreamMode::Verify, {0xF0, 0xF0, 0xAA}, 0xFE).mismatch, 1);

    EXPECT_EQ(ChipStatus(sim::DialectChipErase) & 0x01, 0x01);
    EXPECT_EQ(Transfer(sim::StreamMode::Program, {0xF0, 0xF0, 0xAA}, 0xFE).mismatch, 0);
    EXPECT_EQ(Transfer(sim::StreamMode::Verify, {0xF0, 0xF0, 0xAA}, 0xFE).mismatch, 0);
}

TEST_F(ProgrammerCoreTest, MismatchDataGivesEveryModulesCellsModuleZeroFirst) {
    FillSockets(0x05);
    core.ChipAt(2)->Preload(1, {0x5A});
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xFA), 1);
    const Pass pass = Transfer(sim::StreamMode::Verify, {0xFF, 0xFF, 0xFF}, 0xFA);
    ASSERT_EQ(pass.mismatch, 1);
    EXPECT_EQ(pass.status, 0x01);
    std::uint8_t data[8] = {};
    ASSERT_EQ(link.SendCommand(CmdReadMismatchData), 1);
    ASSERT_EQ(link.ReadByte(&data[0]), 1);
    ASSERT_EQ(link.BlockRead(data + 1, 7), 1);
    const std::uint8_t expected[8] = {0xFF, 0xFF, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + 8), std::vector<std::uint8_t>(expected, expected + 8));
}

TEST_F(ProgrammerCoreTest, BlankCheckStopsAtTheFirstDirtyUnit) {
    FillSockets(0x0F);
    sim::FaultPlan plan;
    plan.NotBlank = {{2, 11, 0x00}};  // 2-byte unit 5 of module 2
    core.Inject(plan);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xF0), 1);
    ASSERT_EQ(SetStream(sim::StreamMode::BlankCheck), 1);
    ASSERT_EQ(link.SendCommand1(sim::DialectSetUnitBytes, 2), 1);
    ASSERT_EQ(SetAddress(0), 1);
    const std::uint8_t units[2] = {16, 0};
    ASSERT_EQ(link.BlockWrite(units, 2), 1);
    std::uint8_t status = 0;
    ASSERT_EQ(link.ReadByte(&status), 1);
    EXPECT_EQ(status, 0x0B);
    std::uint8_t left[2] = {};
    ASSERT_EQ(link.BlockRead(left, 2), 1);
    EXPECT_EQ(left[0] | (left[1] << 8), 10);
    // The next pass checks the units behind the failing one.
    EXPECT_EQ(core.BytePosition(), 12u);
    const std::uint8_t rest[2] = {10, 0};
    ASSERT_EQ(link.BlockWrite(rest, 2), 1);
    ASSERT_EQ(link.ReadByte(&status), 1);
    EXPECT_EQ(status | 0xF0, 0xFF);
}

// A block verify checks group after group on every active module and stops
// behind the first group a module outside the expected mask fails: that group
// is still programmed everywhere, the groups after it nowhere.
struct StopCase {
    const char* name;
    sim::StreamMode mode;
    sim::FaultPlan plan;
    std::uint8_t expected;
    int failingGroup;  // -1: the block passes
    std::uint8_t status;
};

class BlockStopTest : public ProgrammerCoreTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(BlockStopTest, StopsBehindTheFirstFailingGroup) {
    const StopCase& c = GetParam();
    constexpr std::uint16_t Group = 4;
    constexpr std::uint16_t Groups = 8;
    FillSockets(0x0F);
    core.ChipAt(3)->Preload(0, std::vector<std::uint8_t>(Group * Groups, 0x00));  // the verify data
    core.Inject(c.plan);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xF0), 1);
    ASSERT_EQ(SetStream(c.mode), 1);
    ASSERT_EQ(link.SendCommand1(sim::DialectSetUnitBytes, 1), 1);
    ASSERT_EQ(SetAddress(Group), 1);  // from group 1 on: units count from the chip's start
    const std::vector<std::uint8_t> data(Group * Groups, 0x00);
    std::uint16_t count = Groups;
    std::int32_t mismatch = -1;
    std::uint8_t status = 0;
    ASSERT_EQ(link.BlockVerify(data.data(), Group, &count, &mismatch, &status, c.expected), 1);

    const int checked = c.failingGroup < 0 ? Groups : c.failingGroup + 1;
    EXPECT_EQ(mismatch, c.failingGroup < 0 ? 0 : 1);
    if (c.failingGroup >= 0) {
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(count, Groups - c.failingGroup - 1);
    }
    EXPECT_EQ(core.BytePosition(), std::uint32_t{Group} * (1 + checked));
    EXPECT_EQ(core.StatusLatch() & 0x0F, c.status);
    if (c.mode == sim::StreamMode::Program) {
        for (int m = 0; m < 3; ++m) {
            const bool works = !(c.plan.AbsentChips & (1u << m));
            for (std::uint32_t a = Group; a < Group * (1u + Groups); ++a) {
                const bool programmed = works && a < Group * (1u + checked);
                const bool stuck = std::any_of(c.plan.Defects.begin(), c.plan.Defects.end(),
                                               [&](const auto& d) { return d.Module == m && d.Address == a; });
                if (stuck) continue;
                EXPECT_EQ(core.ChipAt(m) ? core.ChipAt(m)->Read(a) : 0xFF, programmed ? 0x00 : 0xFF)
                    << "module " << m << " address " << a;
            }
        }
    }
}

sim::FaultPlan FailingUnit(int module, std::uint32_t unit) {
    sim::FaultPlan plan;
    plan.ModuleFailures = {{module, unit}};
    return plan;
}

sim::FaultPlan Defect(int module, std::uint32_t address, std::uint8_t value) {
    sim::FaultPlan plan;
    plan.Defects = {{module, address, value}};
    return plan;
}

sim::FaultPlan NoChip(std::uint8_t modules) {
    sim::FaultPlan plan;
    plan.AbsentChips = modules;
    return plan;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockStopTest,
    ::testing::Values(
        StopCase{"ProgramPasses", sim::StreamMode::Program, {}, 0xF0, -1, 0x0F},
        // Unit 6 of groups of 4 is block group 5 (the block starts at group 1).
        StopCase{"ProgramFaultAtAUnit", sim::StreamMode::Program, FailingUnit(1, 6), 0xF0, 5, 0x0D},
        StopCase{"FaultOfAnExpectedModuleDoesNotStop", sim::StreamMode::Program, FailingUnit(1, 6), 0xF2, -1, 0x0F},
        StopCase{"ProgramStuckCell", sim::StreamMode::Program, Defect(2, 13, 0x01), 0xF0, 2, 0x0B},
        StopCase{"EmptySocketFailsTheFirstGroup", sim::StreamMode::Program, NoChip(0x04), 0xF0, 0, 0x0B},
        StopCase{"VerifyFirstOfTwoFailures", sim::StreamMode::Verify, Defect(3, 30, 0x10), 0xF0, 0, 0x08},
        StopCase{"VerifyStuckCellOfTheMatchingModule", sim::StreamMode::Verify, Defect(3, 21, 0x10), 0xF7, 4, 0x00},
        StopCase{"ExpectedModuleFailedEarlierButPassesTheStopGroup", sim::StreamMode::Program,
                 [] {
                     sim::FaultPlan plan = FailingUnit(1, 2);
                     plan.Defects = {{2, 25, 0x01}};
                     return plan;
                 }(),
                 0xF2, 5, 0x0B}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgrammerCoreTest, BlockWriteStopsEachModuleAtItsFailingByte) {
    FillSockets(0x07);
    sim::FaultPlan plan;
    plan.ModuleFailures = {{1, 5}};  // 2-byte unit 5: bytes 10 and 11
    plan.Defects = {{2, 7, 0xFF}};   // stuck erased
    core.Inject(plan);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xF8), 1);
    ASSERT_EQ(SetStream(sim::StreamMode::Program), 1);
    ASSERT_EQ(link.SendCommand1(sim::DialectSetUnitBytes, 2), 1);
    ASSERT_EQ(SetAddress(2), 1);  // byte 4
    const std::vector<std::uint8_t> data(12, 0x00);
    ASSERT_EQ(link.BlockWrite(data.data(), static_cast<std::int16_t>(data.size())), 1);
    EXPECT_EQ(core.BytePosition(), 16u);
    // The failing byte is still programmed; nothing behind it.
    const std::uint32_t lastProgrammed[3] = {15, 10, 7};
    for (int m = 0; m < 3; ++m)
        for (std::uint32_t a = 0; a < 20; ++a) {
            const bool programmed = a >= 4 && a <= lastProgrammed[m] && !(m == 2 && a == 7);
            EXPECT_EQ(core.ChipAt(m)->Read(a), programmed ? 0x00 : 0xFF) << "module " << m << " address " << a;
        }
    // The end of the transfer answers nothing; the modules that failed a
    // byte of it lose their bit of the latched status.
    ASSERT_EQ(link.SendCommand(CmdEndTransfer), 1);
    EXPECT_FALSE(core.ReplyPending());
    std::uint8_t status = 0;
    ASSERT_EQ(link.DataRead(StatusPollByte, &status), 1);
    EXPECT_EQ(status & 0x07, 0x01);
}

TEST_F(ProgrammerCoreTest, InactiveMaskTakesEffectAtOnce) {
    FillSockets(0xFF);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0x7E), 1);
    EXPECT_EQ(core.ActiveMask(), 0x81);
    EXPECT_EQ(core.Item(VarInactiveModuleMask), std::vector<std::uint8_t>{0x7E});
    ASSERT_EQ(SetStream(sim::StreamMode::Program), 1);
    const std::uint8_t data[1] = {0x00};
    std::uint16_t count = 1;
    std::int32_t mismatch = 0;
    std::uint8_t status = 0;
    ASSERT_EQ(link.BlockVerify(data, 1, &count, &mismatch, &status, 0x00), 1);
    EXPECT_EQ(status, 0x81) << "only the active modules answer";
    EXPECT_EQ(core.ChipAt(1)->Read(0), 0xFF) << "an inactive module is not programmed";
    EXPECT_EQ(core.ChipAt(7)->Read(0), 0x00);
}

TEST_F(ProgrammerCoreTest, ChipOperationsReportOneBitPerModule) {
    FillSockets(0x0F);
    sim::ChipModel other;
    other.ManufacturerId = 0xC2;
    other.DeviceId = 0x4F;
    sim::FaultPlan plan;
    plan.AbsentChips = 0x02;
    plan.WrongChips = {{2, other}};
    plan.WrongIdentifications = {{3, 0x5A, 0xB5}};
    plan.ModuleFailures = {{0, std::nullopt}};
    core.Inject(plan);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xF0), 1);
    std::uint8_t status = 0;
    ASSERT_EQ(link.CommandRead2(sim::DialectCheckId, 0x5A, 0xB4, &status), 1);
    EXPECT_EQ(status & 0x0F, 0x00) << "failing, empty, wrong chip, wrong code";
    std::uint8_t id = 0;
    ASSERT_EQ(link.CommandRead1(sim::DialectReadId, 2, &id), 1);
    EXPECT_EQ(id, 0xC2);
    ASSERT_EQ(link.ReadByte(&id), 1);
    EXPECT_EQ(id, 0x4F);
    ASSERT_EQ(link.CommandRead2(sim::DialectCheckId, 0xC2, 0x4F, &status), 1);
    EXPECT_EQ(status & 0x0F, 0x04);
}

TEST_F(ProgrammerCoreTest, StatusPollKeepsModulesOutsideTheLastRun) {
    FillSockets(0x03);
    core.ChipAt(1)->SetProtected(true);
    core.ChipAt(1)->Preload(0, {0x00});
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xFC), 1);
    EXPECT_EQ(ChipStatus(sim::DialectChipErase) & 0x03, 0x01);
    // A retry on module 1 alone after unprotecting it.
    core.ChipAt(1)->SetProtected(false);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xFD), 1);
    ASSERT_EQ(link.SendCommand(CmdApplyModuleMask), 1);
    EXPECT_EQ(ChipStatus(sim::DialectChipErase) & 0x02, 0x02);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xFC), 1);
    std::uint8_t status = 0;
    ASSERT_EQ(link.DataRead(0xFF, &status), 1);
    EXPECT_EQ(status | 0xFC, 0xFF);
}

TEST_F(ProgrammerCoreTest, OverCurrentShowsOncePoweredAndFailsTheModule) {
    FillSockets(0x0F);
    sim::FaultPlan plan;
    plan.OverCurrentModules = 0x08;
    core.Inject(plan);
    auto state = [&](int module) {
        std::uint8_t byte = 0;
        EXPECT_EQ(link.SendCommand2(CmdReadModuleStatus, 0xE0 | module, ModuleStateItem), 1);
        EXPECT_EQ(link.ReadByte(&byte), 1);
        return byte;
    };
    EXPECT_TRUE(state(3) & ModuleStatePowerGood);
    ASSERT_EQ(link.SendCommand2(CmdModuleSwitch, 0x38, 0x80), 1);  // modules 0-3 on
    EXPECT_FALSE(state(3) & ModuleStatePowerGood);
    EXPECT_TRUE(state(2) & ModuleStatePowerGood);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xF0), 1);
    EXPECT_EQ(ChipStatus(sim::DialectBlankCheckChip) & 0x0F, 0x07);
}

TEST_F(ProgrammerCoreTest, ModuleProbeAndSocketSense) {
    FillSockets(0x0D);
    sim::FaultPlan plan;
    plan.AbsentModules = 0x80;
    plan.PoorContactModules = 0x04;
    core.Inject(plan);
    std::uint8_t reply = 0;
    ASSERT_EQ(link.SendCommand1(CmdProbeModule, 0x10 | 6), 1);
    ASSERT_EQ(link.ReadByte(&reply), 1);
    EXPECT_EQ(reply & 0x0F, 9);
    ASSERT_EQ(link.SendCommand1(CmdProbeModule, 0x10 | 7), 1);
    ASSERT_EQ(link.ReadByte(&reply), 1);
    EXPECT_NE(reply & 0x0F, 9);

    // Module 0 fresh, 1 empty, 2 poorly seated; then module 0 after an operation.
    auto reading = [&](int module) {
        std::uint8_t lines[2] = {};
        EXPECT_EQ(link.SendCommand3(CmdSelectSocketReport, GuardByte1, GuardByte2, module), 1);
        EXPECT_EQ(link.SendCommand3(CmdSelectSocketReport, GuardByte1, GuardByte2, 16 + module), 1);
        EXPECT_EQ(link.BlockRead(lines, 2), 1);
        return ((lines[0] >> module) & 1) + 2 * ((lines[1] >> module) & 1);
    };
    EXPECT_EQ(reading(0), 3);
    EXPECT_EQ(reading(1), 1);
    EXPECT_EQ(reading(2), 2);
    // The codes come through the pins: the badly seated chip gives none, as
    // an empty socket does.
    std::uint8_t codes[2] = {};
    ASSERT_EQ(link.CommandRead1(sim::DialectReadId, 2, &codes[0]), 1);
    ASSERT_EQ(link.ReadByte(&codes[1]), 1);
    EXPECT_EQ(codes[0], 0xFF);
    EXPECT_EQ(codes[1], 0xFF);
    ASSERT_EQ(SetMode(ModeOperationStart | ModulesAll), 1);
    ASSERT_EQ(SetMode(ModeOperationEnd | ModulesAll), 1);
    EXPECT_EQ(reading(0), 0) << "the worked chip waits to be picked up";
    core.InsertChip(0, sim::Chip());
    EXPECT_EQ(reading(0), 3);
}

TEST_F(ProgrammerCoreTest, ResidentRoutineRunsInTheProgrammer) {
    FillSockets(0x01);
    core.ChipAt(0)->Preload(0, {0x00});
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xFE), 1);
    ASSERT_EQ(DownloadItem(0x0120, {sim::DialectChipErase, sim::DialectBlankCheckChip}), 1);
    ResidentCallBlock call;
    call.RoutineId = 0x0120;
    const auto block = call.Bytes();
    std::uint8_t result = 0;
    ASSERT_EQ(link.SendCommand(CmdCallResident), 1);
    ASSERT_EQ(link.BlockWrite(block.data(), static_cast<std::int16_t>(block.size())), 1);
    ASSERT_EQ(link.ReadByte(&result), 1);
    EXPECT_EQ(result & 0x01, 0x01);
    EXPECT_TRUE(core.ChipAt(0)->IsBlank());
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

TEST_F(ProgrammerCoreTest, BrokenResidentRoutinesFailWithoutHanging) {
    const std::vector<std::vector<std::uint8_t>> scripts = {
        {CmdCallResident},               // would call itself
        {CmdDownloadItem},               // needs a block it cannot get
        {sim::DialectSetAddress, 0x01},  // operands cut off
        {0xEE},                          // not a command
        {CmdSetModuleMode, GuardByte1, GuardByte2, ModeConfigDownload},
    };
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        ASSERT_EQ(DownloadItem(0x0200, scripts[i]), 1);
        ResidentCallBlock call;
        call.RoutineId = 0x0200;
        const auto block = call.Bytes();
        std::uint8_t result = 0xEE;
        ASSERT_EQ(link.SendCommand(CmdCallResident), 1);
        ASSERT_EQ(link.BlockWrite(block.data(), static_cast<std::int16_t>(block.size())), 1);
        ASSERT_EQ(link.ReadByte(&result), 1);
        EXPECT_EQ(result, 0x00) << i;
    }
    EXPECT_EQ(core.ProtocolErrors().size(), scripts.size());
}

TEST_F(ProgrammerCoreTest, ModuleConfigurationMustBeWhole) {
    const std::vector<std::uint8_t> image = sim::SealedImage(std::vector<std::uint8_t>(ModuleConfigImageSize, 0x3C));
    ASSERT_EQ(SetMode(ModeConfigDownload), 1);
    ASSERT_EQ(link.BlockWrite(image.data(), 100), 1);
    EXPECT_EQ(core.ConfigDownloads(), 0);
    ASSERT_EQ(SetMode(ModeConfigDownload), 1);
    ASSERT_EQ(link.BlockWrite(image.data(), static_cast<std::int16_t>(image.size())), 1);
    EXPECT_EQ(core.ConfigDownloads(), 1);
    EXPECT_EQ(core.ModuleConfigImage(), image);
    EXPECT_EQ(link.Transcript().back(), "BW[8838] 3C 3C 3C 3C 3C 3C 3C 3C ...");
}

// The modules take a configuration image only when its last four bytes hold
// the check value of the others; a refused image leaves them unconfigured:
// the status says every active module failed, and chip operations fail until
// a good image arrives.
struct ConfigCase {
    const char* name;
    void (*spoil)(std::vector<std::uint8_t>& image);  // applied to a sealed image
    bool taken;
};

class ModuleConfigCheck : public SimSession, public ::testing::WithParamInterface<ConfigCase> {
protected:
    int Download(const std::vector<std::uint8_t>& image) {
        return SetMode(ModeConfigDownload) && link.BlockWrite(image.data(), static_cast<std::int16_t>(image.size()));
    }
    std::uint8_t StatusPoll() {
        std::uint8_t status = 0xEE;
        EXPECT_EQ(link.DataRead(0xFF, &status), 1);
        return status;
    }
};

TEST_P(ModuleConfigCheck, OnlyAnImageWithItsCheckValueConfiguresTheModules) {
    FillSockets(0xFF);
    const auto first = sim::SealedImage(std::vector<std::uint8_t>(ModuleConfigImageSize, 0x11));
    ASSERT_EQ(Download(first), 1);
    std::vector<std::uint8_t> image(ModuleConfigImageSize);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13);
    sim::SealImage(image);
    GetParam().spoil(image);

    ASSERT_EQ(Download(image), 1);
    const bool taken = GetParam().taken;
    EXPECT_EQ(core.ConfigDownloads(), taken ? 2 : 1);
    EXPECT_EQ(core.ConfigRefusals(), taken ? 0 : 1);
    EXPECT_EQ(core.ModuleConfigImage(), taken ? image : first);
    EXPECT_EQ(StatusPoll(), taken ? 0xFF : 0x00);
    EXPECT_EQ(ChipStatus(sim::DialectChipErase), taken ? 0xFF : 0x00);
    std::uint8_t id = 0;
    ASSERT_EQ(link.CommandRead1(sim::DialectReadId, 3, &id), 1);
    EXPECT_EQ(id, taken ? 0x5A : 0xFF);
    EXPECT_TRUE(core.ProtocolErrors().empty());

    // A good image configures them again.
    ASSERT_EQ(Download(first), 1);
    EXPECT_EQ(ChipStatus(sim::DialectChipErase), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ModuleConfigCheck,
    ::testing::Values(ConfigCase{"Sealed", [](std::vector<std::uint8_t>&) {}, true},
                      ConfigCase{"FirstByteChanged", [](std::vector<std::uint8_t>& i) { i[0] ^= 0x01; }, false},
                      ConfigCase{"LastBodyByteChanged", [](std::vector<std::uint8_t>& i) { i[8833] ^= 0x80; }, false},
                      ConfigCase{"CheckByteChanged", [](std::vector<std::uint8_t>& i) { i[8837] ^= 0x10; }, false},
                      ConfigCase{"CheckBigEndian",
                                 [](std::vector<std::uint8_t>& i) {
                                     std::swap(i[8834], i[8837]);
                                     std::swap(i[8835], i[8836]);
                                 },
                                 false},
                      ConfigCase{"NoCheck", [](std::vector<std::uint8_t>& i) { std::fill(i.begin(), i.end(), 0x5A); },
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleConfigCheck, ARefusedImageFailsOnlyTheModulesActiveThen) {
    FillSockets(0xFF);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xF0), 1);
    ASSERT_EQ(Download(std::vector<std::uint8_t>(ModuleConfigImageSize, 0x5A)), 1);
    EXPECT_EQ(StatusPoll(), 0xF0);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0x00), 1);
    EXPECT_EQ(ChipStatus(sim::DialectChipErase), 0xF0);
    for (int m = 0; m < sim::SimModuleCount; ++m) EXPECT_EQ(core.ModuleConfigured(m), m >= 4) << m;
    // The unit's reset forgets the refusal with the rest of its state.
    core.ResetUnit();
    EXPECT_EQ(ChipStatus(sim::DialectChipErase), 0xFF);
}

TEST_F(ProgrammerCoreTest, ItemBodyOfAnotherLengthIsDropped) {
    DownloadItemHeader header;
    header.ItemId = VarInactiveModuleMask;
    header.BodyLength = 1;
    const auto head = header.Bytes();
    const std::uint8_t body[2] = {0x0F, 0x0F};
    ASSERT_EQ(link.SendCommand(CmdDownloadItem), 1);
    ASSERT_EQ(link.BlockWrite(head.data(), 6), 1);
    ASSERT_EQ(link.BlockWrite(body, 2), 1);
    EXPECT_FALSE(core.Item(VarInactiveModuleMask));
    EXPECT_EQ(core.InactiveMask(), 0x00);
    EXPECT_EQ(core.ProtocolErrors().size(), 1u);
}

TEST_F(ProgrammerCoreTest, ReadStreamGivesTheLowestActiveModule) {
    FillSockets(0x0C);
    core.ChipAt(2)->Preload(0x10, {1, 2, 3, 4});
    core.ChipAt(3)->Preload(0x10, {9, 9, 9, 9});
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xF3), 1);
    ASSERT_EQ(SetStream(sim::StreamMode::Read), 1);
    ASSERT_EQ(SetAddress(0x10), 1);
    std::uint8_t data[4] = {};
    ASSERT_EQ(link.BlockRead(data, 4), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(ProgrammerCoreTest, PowerLevelsLedsAndChannels) {
    ASSERT_EQ(link.SendCommand1(CmdSetIoLevel, 0x80 | ModulesHighHalf), 1);
    ASSERT_EQ(link.SendCommand2(CmdGroupPower, 0x20 | ModulesLowHalf, GroupPowerOffLevel), 1);
    ASSERT_EQ(link.SendCommand3(CmdSetModuleChannel, 0xD5, 2, 0xFF), 1);
    ASSERT_EQ(link.SendCommand3(CmdSetModuleChannelScaled, 0xD6, 2, 0x02) && link.SendData(0x01), 1);
    EXPECT_EQ(core.IoLevel(3), 0x00);
    EXPECT_EQ(core.IoLevel(4), 0x80);
    EXPECT_EQ(core.PowerLevel(0), GroupPowerOffLevel);
    EXPECT_EQ(core.ModuleChannel(5, 2), 255u);
    EXPECT_EQ(core.ModuleChannel(6, 2), 258u * 100);

    ASSERT_EQ(link.SendCommand(CmdBeginLedUpdate), 1);
    for (int m = 0; m < 8; ++m) ASSERT_EQ(link.SendData(m == 1 ? (m | 0x10) : m == 2 ? (m | 0x08) : m), 1);
    EXPECT_EQ(core.Led(1), 0x00) << "shown only when the update ends";
    ASSERT_EQ(link.SendCommand(CmdEndLedUpdate), 1);
    EXPECT_EQ(core.Led(1), 0x11);
    EXPECT_EQ(core.Led(2), 0x0A);
}

TEST_F(ProgrammerCoreTest, DelaysPassOnTheClock) {
    clock.SetReadStepUs(0);
    const std::uint64_t before = clock.Now();
    ASSERT_EQ(link.SendCommand1(CmdShortDelay, 200), 1);
    ASSERT_EQ(link.SendCommand2(CmdLongDelay, 0x10, 0x00), 1);  // 16 x 100 us
    EXPECT_EQ(clock.Now() - before, 200u + 1600u);
}

TEST_F(ProgrammerCoreTest, SilentAndUnpluggedExchangesTakeNoEffect) {
    sim::FaultPlan plan;
    plan.SilentExchanges = {3};
    plan.UnplugAtExchange = 7;
    core.Inject(plan);
    EXPECT_EQ(link.SendCommand2(CmdModuleControl, 0xD1, 0xC8), 0);  // exchanges 1-3
    EXPECT_EQ(core.ControlCode(1), 0) << "the lost operand leaves the command waiting";
    EXPECT_EQ(link.SendCommand2(CmdModuleControl, 0xD1, 0xC8), 1);  // 4-6
    EXPECT_EQ(core.ControlCode(1), 0xC8);
    EXPECT_EQ(link.Sync(), 0);
    EXPECT_EQ(link.Sync(), 0);
    EXPECT_EQ(core.ExchangeCount(), 8u);
}

TEST_F(ProgrammerCoreTest, UnitResetForgetsFirmwareStateButNotTheChips) {
    FillSockets(0x01);
    core.ChipAt(0)->Preload(0, {0x12});
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xFE), 1);
    link.HardwareReset();
    EXPECT_EQ(core.InactiveMask(), 0x00);
    EXPECT_FALSE(core.Item(VarInactiveModuleMask));
    EXPECT_EQ(core.ChipAt(0)->Read(0), 0x12);
    EXPECT_EQ(link.Transcript().back(), "SYNC");
}

TEST_F(ProgrammerCoreTest, TranscriptOfAShortSession) {
    FillSockets(0x01);
    ASSERT_EQ(link.SendCommand2(CmdCheckAlive, GuardByte1, GuardByte2), 1);
    std::uint8_t byte = 0;
    ASSERT_EQ(link.ReadByte(&byte), 1);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xFE), 1);
    ASSERT_EQ(SetMode(ModeOperationStart | ModulesAll), 1);
    ASSERT_EQ(SetStream(sim::StreamMode::Program), 1);
    const std::uint8_t data[2] = {0xA5, 0x5A};
    std::uint16_t count = 2;
    std::int32_t mismatch = 0;
    ASSERT_EQ(link.BlockVerify(data, 1, &count, &mismatch, &byte, 0xFE), 1);
    ASSERT_EQ(link.SendCommand(CmdEndTransfer), 1);
    const std::vector<std::string> expected = {
        WireCommand(CmdCheckAlive),
        "D AA",
        "D 55",
        "R 5A",  // CheckLinkAlive
        WireCommand(CmdDownloadItem),
        "BW AA 55 7C 48 01 00",
        "BW FE",  // 0x487C := FE
        WireCommand(CmdSetModuleMode),
        "D AA",
        "D 55",
        "D 2F",  // operation start, all modules
        WireCommand(CmdSetModuleMode),
        "D AA",
        "D 55",
        "D 43",                       // program stream
        "BV 2x1 FE ok",               //
        WireCommand(CmdEndTransfer),  // end of the transfer
    };
    EXPECT_EQ(link.Transcript(), expected);
    EXPECT_TRUE(core.ProtocolErrors().empty());
}

}  // namespace
