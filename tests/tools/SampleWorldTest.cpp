// The sample world reads back through the program's own readers into the
// records it was built from, loads through the device-loading path, and its
// routines drive the simulated programmer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Catalogue.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/CDrvUSB.h"
#include "platform/ByteOrder.h"
#include "runtime/DefinedNames.h"
#include "runtime/DeviceLoading.h"
#include "runtime/FamilyFiles.h"
#include "runtime/GroupFactory.h"
#include "runtime/Interpreter.h"
#include "runtime/Kernel.h"
#include "sim/ProgrammerCore.h"
#include "sim/SimLink.h"
#include "sim/SimulationFile.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/WireCommand.h"
#include "tools/ConfigurationFamilies.h"
#include "tools/MemoryGroupFamilies.h"
#include "tools/PlaceholderImages.h"
#include "tools/RecordBuilders.h"
#include "tools/SampleWorld.h"
#include "tools/TestFamilies.h"

using testsupport::WireCommand;

namespace {

namespace fs = std::filesystem;

// The sample world written into a scratch folder, opened file by file.
class SampleWorldFiles : public testsupport::CoreFixture {
protected:
    // The stream classes have to be registered before WriteSampleWorld streams its records. The
    // whole world is written anew for each test, so no test sees another's changes.
    void SetUp() override {
        CoreFixture::SetUp();
        tools::RegisterBuilderStreamClasses();
        // The process id keeps test processes that run side by side out of each other's folder.
        folder = fs::temp_directory_path() / ("s1_sample_world_" + std::to_string(::getpid()));
        tools::WriteSampleWorld(folder);
    }
    // Undoes SetUp in reverse order: the fixture's own state goes first and the base class's last.
    void TearDown() override {
        DeleteAllVendors();
        fs::remove_all(folder);
        CoreFixture::TearDown();
    }
    // Each call opens its own stream and gives it to the resource file, so the caller decides when
    // the file is closed by dropping the result.
    std::unique_ptr<TResourceFile> Open(const std::string& name) {
        return std::make_unique<TResourceFile>(std::make_unique<fpstream>(folder / name, std::ios::in));
    }

    fs::path folder;
};

// The build must depend on nothing that changes between calls, such as time, addresses or
// uninitialised bytes. Files are compared position by position, so their order has to be stable as
// well.
TEST_F(SampleWorldFiles, BuildingTwiceGivesTheSameBytes) {
    const auto first = tools::BuildSampleWorld();
    const auto second = tools::BuildSampleWorld();
    // Has to stop the test on a mismatch, because the loop indexes the second list by the size of
    // the first.
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].name, second[i].name);
        EXPECT_EQ(first[i].bytes, second[i].bytes) << first[i].name;
    }
}

TEST_F(SampleWorldFiles, CataloguesCarryEachEditionsFamilyCode) {
    struct Case {
        const char* file;
        std::uint16_t family;
    };
    // The USB catalogue carries family 2 and the parallel-port one family 1; the checks below
    // derive their expected codes from that number.
    for (const Case c : {Case{"devz9qu.rez", 2}, Case{"devz9q.rez", 1}}) {
        SCOPED_TRACE(c.file);
        auto file = Open(c.file);
        std::unique_ptr<TVendorCollection> vendors(file->Get<TVendorCollection>("AllDevice"));
        ASSERT_TRUE(vendors);
        ASSERT_EQ(vendors->GetCount(), 1);
        EXPECT_STREQ(vendors->At(0)->name, tools::SampleVendorName);
        std::unique_ptr<TDevPool> pool(file->Get<TDevPool>(tools::SampleVendorName));
        ASSERT_TRUE(pool);
        // Three devices are the flash, the one-time part and the adapted flash; six are the test
        // and logic devices listed further down. The configuration part count is taken from the
        // USB edition for both files, so both editions have to list equally many. A device added
        // to the sample world has to be counted here.
        ASSERT_EQ(pool->Count(), 3u + tools::MemoryGroupDevices().size() +
                                     tools::ConfigurationCatalogue(Edition::Usb).size() + 6u);
        for (const char* name : {tools::SectorProtectedFlashName, tools::OptionRegisterPartName}) {
            auto configured = FindDeviceByName(pool.get(), name);
            ASSERT_TRUE(configured) << name;
            EXPECT_EQ(configured->familyCode, 100 + c.family) << name;  // the configuration family, 102 on USB
        }
        auto flash = FindDeviceByName(pool.get(), tools::SampleFlashName);
        auto otp = FindDeviceByName(pool.get(), tools::SampleOtpName);
        // Stops before the pointers are used: a name the pool lacks would otherwise be followed as
        // null.
        ASSERT_TRUE(flash && otp);
        EXPECT_EQ(flash->familyCode, c.family);
        EXPECT_EQ(otp->familyCode, c.family);
        EXPECT_EQ(flash->deviceCode, tools::SampleFlashDeviceCode);
        EXPECT_EQ(flash->manufacturerIdCode, tools::SampleManufacturerId);
        EXPECT_EQ(flash->deviceIdCode, tools::SampleFlashDeviceId);
        EXPECT_EQ(flash->type, DeviceFlash);
        EXPECT_EQ(otp->deviceIdCode, tools::SampleOtpDeviceId);
        EXPECT_EQ(otp->type, DeviceEPROM);
        // The adapted flash is the flash's chip with its note, adapter and ID list.
        auto adapted = FindDeviceByName(pool.get(), tools::SampleAdaptedFlashName);
        ASSERT_TRUE(adapted);
        EXPECT_EQ(adapted->familyCode, c.family);
        EXPECT_EQ(adapted->deviceCode, tools::SampleFlashDeviceCode);
        EXPECT_EQ(adapted->idNameIndex, tools::SampleAdaptedFlashIdList);
        EXPECT_EQ(adapted->adapterIndex, tools::SampleAdaptedFlashAdapter);
        EXPECT_EQ(adapted->noteIndex, tools::SampleAdaptedFlashNote);
        EXPECT_EQ(flash->noteIndex, 0u);  // no notice when the plain flash is chosen
        // The test and logic devices carry the codes of their group classes,
        // one lower in the parallel-port catalogue.
        const std::uint16_t lower = c.family == 2 ? 0 : 1;
        // The table holds the USB codes. SampleSramName, for example, is expected as 30602 in
        // devz9qu.rez and as 30602 - 1 = 30601 in devz9q.rez.
        const std::pair<const char*, std::uint16_t> families[] = {
            {tools::SampleSramName, 30602},  {tools::SampleDramName, 30402}, {tools::SamplePagedName, 30702},
            {tools::SampleLogicName, 31002}, {tools::SamplePldName, 5002},   {tools::SampleExtraName, 30002},
        };
        for (const auto& [name, usbFamily] : families) {
            auto device = FindDeviceByName(pool.get(), name);
            ASSERT_TRUE(device) << name;
            EXPECT_EQ(device->familyCode, usbFamily - lower) << name;
        }
        vendors->ReleaseDependents();
    }
}

// Each memory-programming class has its device in both catalogues under a
// family code the factory maps to that class, and the family file that code
// names is in the program folder.
TEST_F(SampleWorldFiles, EveryMemoryGroupClassHasItsDeviceAndFamilyFile) {
    for (const auto& d : tools::MemoryGroupDevices()) {
        SCOPED_TRACE(d.groupClass);
        // The class table is searched with the USB code whatever the edition; only the catalogue
        // entries below are converted by EditionFamilyCode.
        const auto row = std::find_if(GroupClassTable.begin(), GroupClassTable.end(),
                                      [&](const GroupClassRow& r) { return r.familyCode == d.familyCode; });
        // row is dereferenced next, so a code missing from the table has to end the test here.
        ASSERT_NE(row, GroupClassTable.end());
        EXPECT_STREQ(row->className, d.groupClass);
        for (const Edition edition : {Edition::Usb, Edition::ParallelPort}) {
            auto file = Open(edition == Edition::Usb ? tools::CatalogueFileUsb : tools::CatalogueFileParallel);
            std::unique_ptr<TDevPool> pool(file->Get<TDevPool>(tools::SampleVendorName));
            ASSERT_TRUE(pool);
            const auto device = FindDeviceByName(pool.get(), d.name);
            ASSERT_TRUE(device);
            EXPECT_EQ(device->familyCode, tools::EditionFamilyCode(edition, d.familyCode));
            EXPECT_EQ(device->deviceIdCode, d.deviceId);
        }
        // Searched once, outside the edition loop, because both editions share the family file.
        // Only its existence is checked, not its records.
        const auto stem = std::find_if(FamilyFileTable.begin(), FamilyFileTable.end(),
                                       [&](const FamilyFileRow& r) { return r.familyCode == d.familyCode; });
        ASSERT_NE(stem, FamilyFileTable.end());
        EXPECT_TRUE(fs::exists(folder / (std::string(stem->stem) + ".rez")));
    }
}

TEST_F(SampleWorldFiles, FamilyFileRecordsReadBack) {
    auto file = Open("GA_____.rez");
    std::unique_ptr<TVersion> version(file->Get<TVersion>("Version"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->version, 1200);

    // The walk starts at the two device records and follows the keys stored in them: device to
    // family code, family code to wave codes. A wrong key at any step shows as a null record.
    RecordPtr<TMemDev> flash(file->Get<TMemDev>("D1"));
    RecordPtr<TMemDev> otp(file->Get<TMemDev>("D2"));
    ASSERT_TRUE(flash && otp);
    EXPECT_EQ(flash->size, 0x40000u);
    EXPECT_EQ(flash->normalSectorLayout, 0x10000u);
    EXPECT_EQ(flash->blankValue, 0xFF);
    EXPECT_EQ(otp->size, 0x10000u);

    RecordPtr<TFamCode> fam(file->Get<TFamCode>(ResourceKey(KindFamCode, flash->familyCodeKey)));
    ASSERT_TRUE(fam);
    ASSERT_EQ(fam->parameters.size(), 4u);
    // Compares the encoded bytes with a freshly built parameter of 5.00 V, so the test need not
    // repeat the byte layout.
    EXPECT_EQ(fam->parameters[0].streamBytes, tools::VoltageParameter(0, 500, 0).streamBytes);
    // The option block is optional in a family record, so it has to be there before it is
    // dereferenced.
    ASSERT_TRUE(fam->block.has_value());
    // The span has a fixed extent, so the block has to be exactly 460 bytes: the kernel header's
    // 486 without its first 26.
    const DeviceOptionPart options = DeviceOptionPart::Parse(std::span<const std::uint8_t, 460>(*fam->block));
    EXPECT_NE(options.DeviceCapabilities & CapErase, 0u);
    // 0x3FFFF is the last address of the flash: its size 0x40000 less one.
    EXPECT_EQ(options.OperationOptionBlock.Numbers[1], 0x3FFFF);
    // Each wave item names its record by key; a key without a record gives null and is printed.
    for (const FamilyWaveItem& item : fam->waves) {
        RecordPtr<TWaveCode> wave(file->Get<TWaveCode>(ResourceKey(KindWaveCode, item.waveCodeKey)));
        EXPECT_TRUE(wave) << item.waveCodeKey;
    }

    RecordPtr<TFamCode> otpFam(file->Get<TFamCode>(ResourceKey(KindFamCode, otp->familyCodeKey)));
    ASSERT_TRUE(otpFam && otpFam->block);
    const DeviceOptionPart otpOptions = DeviceOptionPart::Parse(std::span<const std::uint8_t, 460>(*otpFam->block));
    // The one-time part must be without erasing in two places that have to agree: the capability
    // bit is clear here, and no wave item below belongs to the erase routine.
    EXPECT_EQ(otpOptions.DeviceCapabilities & CapErase, 0u);
    for (const FamilyWaveItem& item : otpFam->waves) EXPECT_NE(item.routineRow, tools::MemoryRoutine("_FUN_ERASE"));

    RecordPtr<TPinCode> pins(file->Get<TPinCode>("P1"));
    ASSERT_TRUE(pins);
    EXPECT_EQ(pins->packagePinCount, 32);
    RecordPtr<TBVarName> variables(file->Get<TBVarName>("BVarName"));
    ASSERT_TRUE(variables);
    // The tests reach variables by number through constants such as VarManCode, so the name list
    // must be as long as the constants assume.
    EXPECT_EQ(variables->names.size(), static_cast<std::size_t>(tools::SampleVariableCount));
    RecordPtr<TVarName> parameters(file->Get<TVarName>("VarName"));
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->names[0], "VCC");
}

// Every name the memory group binds or looks up is in "DefineName".
TEST_F(SampleWorldFiles, EveryMemoryGroupNameIsDefined) {
    auto file = Open("GA_____.rez");
    RecordPtr<TDNCol> names(file->Get<TDNCol>("DefineName"));
    ASSERT_TRUE(names);
    const char* cells[] = {"_BUF_Address",  "_BUF_DataIn",  "_BUF_DataOut", "_BUF_Mode",
                           "_BUF_ChipSize", "_BUF_IDCnt",   "_BUF_IDNum",   "_VAR_VCC",
                           "_VAR_VPP",      "_BUF_ManCode", "_BUF_DevCode", "_BUF_ExtCode",
                           "_BUF_ManDev",   "_BUF_DevDev",  "_BUF_ExtDev",  "_BUF_System"};
    // For the cells only the presence of the name is checked; for the routines below the number
    // has to match too.
    for (const char* name : cells) EXPECT_TRUE(LookupDefinedName(*names, name)) << name;
    for (const std::string& name : tools::MemoryRoutineNames) {
        const auto number = LookupDefinedName(*names, name.c_str());
        ASSERT_TRUE(number) << name;
        // The device tests start routines by the number MemoryRoutine gives, so the record in the
        // file has to hold the same one.
        EXPECT_EQ(*number, tools::MemoryRoutine(name));
    }
}

TEST_F(SampleWorldFiles, BridgeFirmwareTableLayout) {
    // 311 records of 22 bytes: a 16-bit length, a 16-bit address, a type byte and up to 16 data
    // bytes from offset 5. The first 310 carry data and the last one ends the table.
    const auto table = tools::BridgeFirmwareTable();
    ASSERT_EQ(table.size(), 311u * 22u);
    std::vector<std::uint8_t> loaded;
    // The address just past the previous record. Starting at 0, it makes a first record above
    // address 0 count as a gap.
    std::uint32_t next = 0;
    int gaps = 0;
    for (std::size_t r = 0; r < 310; ++r) {
        const std::uint8_t* rec = table.data() + r * 22;
        const std::uint16_t length = platform::GetLe16(rec);
        const std::uint16_t address = platform::GetLe16(rec + 2);
        // The length is checked before the data is copied, since a longer one would run out of the
        // 22-byte record.
        ASSERT_GE(length, 1);
        ASSERT_LE(length, 16);
        EXPECT_EQ(rec[4], 0);
        // Records have to rise in address without overlapping; touching is allowed and is not a
        // gap.
        ASSERT_GE(address, next) << "record " << r;
        if (address > next) ++gaps;
        loaded.insert(loaded.end(), rec + 5, rec + 5 + length);
        next = address + length;
    }
    EXPECT_EQ(gaps, 2);
    // The last loaded address is 0x14C6, so 5319 addresses are spanned. With 4813 bytes loaded,
    // the two gaps leave out 506.
    EXPECT_EQ(next - 1, 0x14C6u);
    EXPECT_EQ(loaded.size(), 4813u);
    // The closing record has length 0 and type 1, where data records have type 0.
    const std::uint8_t* end = table.data() + 310 * 22;
    EXPECT_EQ(platform::GetLe16(end), 0);
    EXPECT_EQ(end[4], 1);
    // The last four loaded bytes hold the check, low byte first, over the 4809 bytes before them.
    // Gaps are left out of it, because loaded contains only bytes that records carry.
    const std::uint32_t check = platform::GetLe32(loaded.data() + loaded.size() - 4);
    EXPECT_EQ(tools::ImageCheck(std::span<const std::uint8_t>(loaded.data(), loaded.size() - 4)), check);
}

TEST_F(SampleWorldFiles, ModuleImageCarriesItsCheck) {
    const auto image = tools::ModuleConfigurationImage();
    ASSERT_EQ(image.size(), 8838u);
    // The check covers the first 8834 bytes and fills the remaining four, 8838 in all.
    EXPECT_EQ(tools::ImageCheck(std::span<const std::uint8_t>(image.data(), 8834)), platform::GetLe32(&image[8834]));
    // The check itself: the CRC-32 of "123456789" is CBF43926.
    const std::string text = "123456789";
    EXPECT_EQ(tools::ImageCheck(
                  std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
              0xCBF43926u);
}

// Loading a sample device the way a group constructor does, then running its
// routines against eight simulated modules.
class SampleDeviceRun : public SampleWorldFiles {
protected:
    // The base writes the files first. Then the global link is pointed at this fixture's simulated
    // one, the default chips are placed, and all eight module bits are marked active, so a run
    // reaches every module unless a test changes the setup.
    void SetUp() override {
        SampleWorldFiles::SetUp();
        ProgrammerLink = &link;
        InterpreterRunState = InterpreterIdle;
        sim::ApplySimulation(sim::DefaultSimulation(), core);
        SystemSettings.ActiveModuleMask = 0xFF;
        SystemSettings.InactiveModuleMask = 0x00;
    }
    // The kernel goes before the file it was read from, and the globals are cleared while the
    // objects they point to still exist. The base runs last because it deletes the folder, which
    // the open file should no longer be using.
    void TearDown() override {
        kernel.reset();
        family.reset();
        RuntimeData.CurrentFamilyFile = nullptr;
        ProgrammerLink = nullptr;
        SampleWorldFiles::TearDown();
    }

    // Opens the family file, reads the kernel from it and fills the kernel with the device's
    // definition. A failed ASSERT here leaves only this function, so the calling test goes on.
    void Load(std::uint16_t deviceCode) {
        family = Open("GA_____.rez");
        kernel.reset(family->Get<TKernel>("Kernel"));
        ASSERT_TRUE(kernel);
        ASSERT_TRUE(LoadDeviceDefinition(*kernel, deviceCode, *family));
    }
    // Follows the pointer without a check, so v has to be the number of an existing variable.
    RuntimeVariable& Var(int v) { return *Variable(v); }

    // link refers to core, so core has to be declared first: members are built in this order and
    // destroyed in reverse.
    sim::ProgrammerCore core;
    sim::SimLink link{core};
    std::unique_ptr<TResourceFile> family;
    RecordPtr<TKernel> kernel;
};

TEST_F(SampleDeviceRun, EverySampleDeviceTranslatesWithoutAWarning) {
    for (std::uint16_t code : {tools::SampleFlashDeviceCode, tools::SampleOtpDeviceCode}) {
        SCOPED_TRACE(code);
        Load(code);
        // The message is evaluated only when the check fails, so front() is not reached on an
        // empty list.
        EXPECT_TRUE(shell.boxes.empty()) << shell.boxes.front().text;
        for (const char* name : {"_FUN_POWERON", "_FUN_GETID", "_FUN_DNLDREAD", "_FUN_DNLDPROG"}) {
            EXPECT_NE(FunctionBody(tools::MemoryRoutine(name)), nullptr) << name;
        }
        const bool erasable = code == tools::SampleFlashDeviceCode;
        // Of the two parts only the flash has an erase routine; for the other one the body has to
        // be null.
        EXPECT_EQ(FunctionBody(tools::MemoryRoutine("_FUN_ERASE")) != nullptr, erasable);
        EXPECT_EQ(*FunctionKind(tools::MemoryRoutine("_FUN_DNLDREAD")), RoutineResident);
        // Drops the kernel before the next Load replaces the family file it came from.
        kernel.reset();
    }
}

TEST_F(SampleDeviceRun, PowerOnAndIdentificationOnEightModules) {
    Load(tools::SampleFlashDeviceCode);
    ASSERT_TRUE(shell.boxes.empty());

    // 1 is the result of a routine that ran to its end without failure.
    ASSERT_EQ(RunFunction(static_cast<std::int16_t>(tools::MemoryRoutine("_FUN_POWERON"))), 1);
    for (int m = 0; m < 8; ++m) EXPECT_TRUE(core.ModuleSwitchedOn(m)) << m;

    // Removes the power-on traffic, so the transcript compared below starts with the
    // identification.
    link.ClearTranscript();
    // These two variables serve both ways: they hold the expected codes before the run, and
    // afterwards their first byte is a mask with one bit for each module whose chip matched.
    Var(tools::VarManCode).SetValue(tools::SampleManufacturerId);
    Var(tools::VarDevCode).SetValue(tools::SampleFlashDeviceId);
    ASSERT_EQ(RunFunction(static_cast<std::int16_t>(tools::MemoryRoutine("_FUN_GETID"))), 1);
    EXPECT_EQ(Var(tools::VarManCode).Bytes[0], 0xFF);
    EXPECT_EQ(Var(tools::VarDevCode).Bytes[0], 0xFF);
    for (int m = 0; m < 8; ++m) {
        // The codes read back take four bytes per module, so module m starts at byte 4 * m; module
        // 7, for example, is at 28.
        EXPECT_EQ(Var(tools::VarManDev).Bytes[static_cast<std::size_t>(4 * m)], 0x5A) << m;
        EXPECT_EQ(Var(tools::VarDevDev).Bytes[static_cast<std::size_t>(4 * m)], 0xB4) << m;
    }
    // The order on the wire matters: the check command goes out with both expected codes, 5A and
    // B4, and its result is read before the command that reads the codes themselves.
    const std::vector<std::string> start(link.Transcript().begin(), link.Transcript().begin() + 6);
    EXPECT_EQ(start, (std::vector<std::string>{WireCommand(sim::DialectCheckId), "D 5A", "D B4", "D FF", "R FF",
                                               WireCommand(sim::DialectReadId)}));
}

TEST_F(SampleDeviceRun, IdentificationReportsTheModuleWithAnotherChip) {
    sim::SimulationSetup setup;
    std::string error;
    ASSERT_TRUE(sim::ParseSimulationFile("socket 3 OV27C512\nsocket 6 empty\n", setup, error)) << error;
    // Replaces the default chips from SetUp, and has to come before the routines run so that they
    // meet the changed sockets.
    sim::ApplySimulation(setup, core);
    Load(tools::SampleFlashDeviceCode);
    ASSERT_EQ(RunFunction(static_cast<std::int16_t>(tools::MemoryRoutine("_FUN_POWERON"))), 1);
    Var(tools::VarManCode).SetValue(tools::SampleManufacturerId);
    Var(tools::VarDevCode).SetValue(tools::SampleFlashDeviceId);
    ASSERT_EQ(RunFunction(static_cast<std::int16_t>(tools::MemoryRoutine("_FUN_GETID"))), 1);
    // Bits 3 and 6 are cleared for the other chip and the empty socket: 0xFF - 0x08 - 0x40 = 0xB7.
    EXPECT_EQ(Var(tools::VarManCode).Bytes[0], 0xFF & ~0x08 & ~0x40);
    // Byte 12 is 4 * 3, the device code read from the other chip in socket 3.
    EXPECT_EQ(Var(tools::VarDevDev).Bytes[12], 0x3D);
    // Byte 24 is 4 * 6: with no chip in socket 6 the read gives 0xFF.
    EXPECT_EQ(Var(tools::VarManDev).Bytes[24], 0xFF);
}

}  // namespace
