#pragma once
// A small family data file on disk (one memory device with its kernel, pin
// code, family code and name lists), the simulated programmer with a chip in
// every socket behind a SimLink, and a group class for the tests that stands
// in for a device family: it records the operation code and scripts the
// insertion test. The group tests build their families on it: the kernel,
// the defined names of the fake memory family (tests/support) with their
// own, and the routines, options and buffer a test sets.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Catalogue.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "link/CDrvBase.h"
#include "link/ProgrammerCommands.h"
#include "runtime/DefinedNames.h"
#include "runtime/Edition.h"
#include "runtime/FamilyFiles.h"
#include "runtime/GroupDialogs.h"
#include "runtime/GroupFactory.h"
#include "runtime/Interpreter.h"
#include "runtime/Kernel.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ProgramableDevGroup.h"
#include "sim/ImageSeal.h"
#include "sim/ProgrammerCore.h"
#include "sim/SimLink.h"
#include "tables/OperationOptions.h"
#include "tests/runtime/RuntimeFixture.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/FakeMemoryFamily.h"
#include "tests/support/ResourceFileWriter.h"
#include "tests/support/ScratchEnvironment.h"

namespace grouptest {

inline constexpr std::uint16_t TestDeviceCode = 0x11;
inline constexpr int KernelParameters = 2;
inline constexpr int KernelRoutines = 8;

// Routine numbers the tests bind the base's entries to.
inline constexpr int RoutinePowerOn = fakefamily::RPowerOn;
inline constexpr int RoutinePowerOff = fakefamily::RPowerOff;
inline constexpr int RoutineDevInit = fakefamily::RDevInit;
inline constexpr int RoutineDevReset = fakefamily::RDevReset;

using testsupport::Record;

// A record written as given bytes under a registered class name.
class RawRecord : public TStreamable, public TObject {
public:
    RawRecord(const char* name, std::string bytes) : name_(name), bytes_(std::move(bytes)) {}
    const char* ClassName() const override { return name_; }
    TStreamable* Read(ipstream&) override { return nullptr; }
    void Write(opstream& os) const override { os.WriteBytes(bytes_.data(), bytes_.size()); }

private:
    const char* name_;
    std::string bytes_;
};

// A group as a device family would derive it.
class TestGroup : public TProgramableDevGroup {
public:
    using TProgramableDevGroup::TProgramableDevGroup;

    void SetOperation(OperationCode operationCode, int clearVariables, std::int32_t startAddress) override {
        SystemSettings.CurrentOperation = static_cast<std::int16_t>(operationCode);
        operations.push_back({operationCode, clearVariables, startAddress});
    }

    int InsertionTest(const char* title, std::uint8_t first, std::uint8_t second, std::uint8_t third,
                      int setUp) override {
        insertionCalls.push_back({title, first, second, third, setUp});
        if (operatorBreaks) {
            OperationState.UserAbortFlag = 1;
            for (int m = 0; m < ModuleCount; ++m)
                if (SystemSettings.ModuleStatus[m] == ModuleActive) SystemSettings.ModuleStatus[m] = ModuleSkipped;
            SystemSettings.CycleModuleMask = 0;
        }
        return insertionResult;
    }

    struct OperationCall {
        int code;
        int clear;
        std::int32_t start;
    };
    struct InsertionCall {
        std::string title;
        std::uint8_t first;
        std::uint8_t second;
        std::uint8_t third;
        int setUp;
    };
    std::vector<OperationCall> operations;
    std::vector<InsertionCall> insertionCalls;
    bool operatorBreaks = false;
    int insertionResult = 1;
};

inline TProgramableDevGroup* ConstructTestGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> file) {
    return new TestGroup(record, std::move(file));
}

class GroupFixture : public testsupport::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        RegisterRecordStreamClasses();
        RegisterResourceFileStreamClasses();
        RegisterKernelStreamClass();
        RegisterVersionStreamClass();
        CurrentEdition = Edition::Usb;
        ProgramFolder = folder.Path();
        ProgrammerLink = &link;
        image.assign(ModuleConfigImageSize, 0x5A);
        sim::SealImage(image);  // the unit refuses an image without its check value
        InstallModuleConfigImage(image);
        sound.devices = 1;  // the sounds show up as the files played
        // The sockets hold the fixture's own part (128 KB, 16 KB sectors, codes 1F 20).
        const sim::ChipModel part{"SIM29F010", 0x1F, 0x20, 0x20000, 0x4000};
        for (int m = 0; m < sim::SimModuleCount; ++m) core.InsertChip(m, sim::Chip(part));
        std::snprintf(selection.VendorName, sizeof selection.VendorName, "%s", "Simtek");
        std::snprintf(selection.DeviceName, sizeof selection.DeviceName, "%s", "SIM29F010");
        selection.FamilyCode = 2;
        selection.DeviceCode = TestDeviceCode;
        BuildRecords();
    }

    // The group goes first; the core's records follow with the fixture's.
    void TearDown() override {
        current.reset();
        CoreFixture::TearDown();
    }

    // The records of the family file, by key; a test changes or removes
    // some before writing the file.
    void BuildRecords() {
        records.clear();
        records["Version"].reset(new TVersion(RequiredFamilyFileVersion));
        UseKernel(KernelParameters, 4, KernelRoutines);
        auto* dev = new TMemDev;
        dev->familyCodeKey = 0x21;
        dev->pinCodeKey = 0x31;
        dev->size = 0x100;
        dev->dataWidth = 8;
        dev->bufferSize = 0x100;
        records["D11"].reset(dev);
        auto* pins = new TPinCode;
        pins->packagePinCount = 32;
        records["P31"].reset(pins);
        auto* fam = new TFamCode;
        records["M21"].reset(fam);
        auto* varNames = new TVarName;
        varNames->names = {"VCC", "Loops"};
        records["VarName"].reset(varNames);
        auto* bvarNames = new TBVarName;
        bvarNames->names = {"Addr"};
        records["BVarName"].reset(bvarNames);
    }

    // The kernel of the family file, with room for the family's parameters,
    // cells and routines.
    void UseKernel(int parameters, int cells, int routines) {
        records["Kernel"].reset(new RawRecord("TKernel", fakefamily::KernelBytes(parameters, cells, routines)));
    }

    // The family file's defined names: the common ones and the family's own,
    // less those a test leaves out.
    void DefineNames(const std::vector<fakefamily::Name>& own, const std::vector<std::string>& leaveOut = {}) {
        records["DefineName"].reset(fakefamily::DefinedNames(own, leaveOut));
    }

    std::filesystem::path WriteFamilyFile(const std::string& stem) {
        testsupport::ResourceFileWriter writer;
        for (const auto& [key, record] : records) EXPECT_TRUE(writer.Add(key, *record)) << key;
        const auto path = folder.Path() / (stem + ".rez");
        EXPECT_TRUE(writer.WriteFile(path));
        return path;
    }

    // The test group over a freshly written family file, with the four
    // base routines bound to bodies that succeed without a word to the
    // programmer and a supply voltage of 5 V.
    std::unique_ptr<TestGroup, GroupDeleter> MakeGroup() {
        const auto path = WriteFamilyFile("GA_____");
        RecordPtr<TResourceFile> file(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
        std::unique_ptr<TestGroup, GroupDeleter> group(new TestGroup(selection, std::move(file)));
        EXPECT_TRUE(group->Loaded());
        if (group->Loaded()) BindRoutines();
        return group;
    }

    void BindRoutines() {
        // Kind 7 runs nothing and succeeds.
        for (int n : {RoutinePowerOn, RoutinePowerOff, RoutineDevInit, RoutineDevReset})
            SetRoutine(n, 7, runtimetest::Code({0}));
        FunctionIndexTable[FunPowerOn] = RoutinePowerOn;
        FunctionIndexTable[FunPowerOff] = RoutinePowerOff;
        FunctionIndexTable[FunDevInit] = RoutineDevInit;
        FunctionIndexTable[FunDevReset] = RoutineDevReset;
        OperationState.VccValue = &vcc;
    }

    void SetRoutine(int n, std::int32_t kind, RoutineBody body) {
        RuntimeTables->FunctionKinds[static_cast<std::size_t>(n)] = kind;
        RuntimeTables->FunctionBodies[static_cast<std::size_t>(n)] = std::make_unique<RoutineBody>(std::move(body));
    }
    // The same body for several routines (the family's own routine numbers
    // and the common ones mix in one list).
    void SetRoutines(std::initializer_list<int> routines, std::int32_t kind, const RoutineBody& body) {
        for (int n : routines) SetRoutine(n, kind, body);
    }
    void RemoveRoutine(int n) { RuntimeTables->FunctionBodies[static_cast<std::size_t>(n)].reset(); }

    TOptionBlock& Options() { return OperationState.DeviceOptions->OperationOptionBlock; }
    void SetProgramOption(std::uint32_t bits) { Options().CheckValues[OptionWordProgram] = bits; }

    void LoadBuffer(const std::vector<std::uint8_t>& data) {
        OperationState.MainBuffer->Write(data.data(), 0, data.size());
    }
    bool HasLine(MessageLevel level, const std::string& text) const { return shell.HasLine(level, text); }
    std::vector<std::string> ErrorLines() const { return shell.LinesAt(MsgError); }

    // Module 0 the master, the other seven selected too.
    void SelectAllModules() {
        SystemSettings.CurrentModule = 0;
        SystemSettings.SocketState[0] = 0;
        for (int m = 1; m < ModuleCount; ++m) SystemSettings.SocketState[m] = 4;
        SystemSettings.UsableModuleMask = 0xFF;
    }

    std::vector<std::string> Commands() const {
        std::vector<std::string> commands;
        for (const auto& line : link.Transcript())
            if (line.rfind("C ", 0) == 0) commands.push_back(line.substr(2));
        return commands;
    }

    std::vector<std::string> Played() const {
        std::vector<std::string> names;
        for (const auto& path : sound.played) names.push_back(path.filename().string());
        return names;
    }

    testsupport::ScratchFolder folder;
    sim::ProgrammerCore core;
    sim::SimLink link{core};
    std::vector<std::uint8_t> image;
    std::map<std::string, Record> records;
    DeviceSelectionRecord selection;
    GroupPtr current;
    std::int32_t vcc = 500;
};

}  // namespace grouptest
