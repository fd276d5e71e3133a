#pragma once
// The program as it starts on the simulated programmer: the sample world in a
// scratch program folder, the stream classes and built-in tables registered
// in start-up order, the module configuration image of the sample world, the
// default simulated unit (eight modules, an OV29F020 in every socket) behind
// a SimLink as the one link object, and a device chosen from the USB
// catalogue whose group the factory builds from its family file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Catalogue.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "runtime/DefinedNames.h"
#include "runtime/Edition.h"
#include "runtime/FamilyFiles.h"
#include "runtime/GroupFactory.h"
#include "runtime/Kernel.h"
#include "runtime/MemGroup.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/PofReader.h"
#include "sim/Chip.h"
#include "sim/ProgrammerCore.h"
#include "sim/SimLink.h"
#include "sim/SimulationFile.h"
#include "tables/BuiltInTables.h"
#include "tables/OperationOptions.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/ScratchEnvironment.h"
#include "tools/SampleWorld.h"
#include "tools/SampleWorldSession.h"

namespace e2e {

using Lines = std::vector<std::string>;

// The LED code the unit is sent for a module: its number plus one of these
// (neither: dark).
inline constexpr std::uint8_t LedPassedBit = 0x10;
inline constexpr std::uint8_t LedFailedBit = 0x08;

inline std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first index where the two differ, -1 when they are equal (a whole
// chip printed by a failing EXPECT_EQ helps nobody).
inline long FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
    // Most compare equal: the library's block compare answers those at
    // memory speed, the byte search only finds where they differ.
    if (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0) return -1;
    const auto differs = std::mismatch(a.begin(), a.end(), b.begin());
    return differs.first == a.end() ? -1 : static_cast<long>(differs.first - a.begin());
}

// What a chip reads over [first, first + n), taken in one run rather than a
// call per byte: the suites compare whole chips after most operations.
inline std::vector<std::uint8_t> ChipCells(const sim::Chip& chip, std::uint32_t first, std::uint32_t n) {
    std::vector<std::uint8_t> data(n);
    chip.ReadRun(first, data);
    return data;
}

// Registrations and the sample world, without a link: the USB suite puts its
// own link object in place.
class SampleWorldFixture : public testsupport::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // Start-up order: records, resource files, kernel, POF, version, tables.
        RegisterRecordStreamClasses();
        RegisterResourceFileStreamClasses();
        RegisterKernelStreamClass();
        RegisterPofStreamClasses();
        RegisterVersionStreamClass();
        RegisterBuiltInTables();
        RegisterMemGroupClass();
        CurrentEdition = Edition::Usb;
        ASSERT_FALSE(folder.Path().empty());
        tools::InstallSampleWorld(folder.Path(), moduleImage);  // installed as a view: the fixture keeps the bytes
        sound.devices = 1;
    }

    void TearDown() override {
        current.reset();
        CoreFixture::TearDown();
    }

    // The device as the selection dialog takes it from the catalogue of the
    // edition under test.
    void ChooseDevice(const char* deviceName) {
        const std::optional<DeviceSelectionRecord> chosen =
            tools::SampleSelection(folder.Path(), deviceName, CurrentEdition);
        ASSERT_TRUE(chosen) << deviceName;
        selection = *chosen;
    }

    // Chooses the device and builds its group through the factory; module 0
    // is the master and the other seven are selected too.
    void BuildGroup(const char* deviceName) {
        BuildAnyGroup(deviceName);
        group = dynamic_cast<TMemGroup*>(current.get());
        ASSERT_NE(group, nullptr);
    }

    // The same for a device of any group class.
    void BuildAnyGroup(const char* deviceName) {
        ChooseDevice(deviceName);
        CreateDeviceGroup(selection, current);
        ASSERT_TRUE(current) << (shell.boxes.empty() ? std::string() : shell.boxes.front().text);
        SystemSettings.CurrentModule = 0;
        SystemSettings.SocketState[0] = SocketMasterIdle;
        for (int m = 1; m < ModuleCount; ++m) SystemSettings.SocketState[m] = SocketOtherIdle;
        SystemSettings.UsableModuleMask = 0xFF;
        shell.lines.clear();
    }

    TOptionBlock& Options() { return OperationState.DeviceOptions->OperationOptionBlock; }
    void SetProgramOption(std::uint32_t bits) { Options().CheckValues[OptionWordProgram] = bits; }
    void SetEraseOption(std::uint32_t bits) { Options().CheckValues[OptionWordErase] = bits; }

    void LoadBuffer(const std::vector<std::uint8_t>& data) {
        OperationState.MainBuffer->Write(data.data(), 0, data.size());
    }
    std::vector<std::uint8_t> BufferContent() const {
        std::vector<std::uint8_t> data(OperationState.MainBuffer->Size());
        OperationState.MainBuffer->Read(data.data(), 0, data.size());
        return data;
    }

    Lines LinesAt(MessageLevel level) const { return shell.LinesAt(level); }
    bool HasLine(MessageLevel level, const std::string& text) const { return shell.HasLine(level, text); }

    testsupport::ScratchFolder folder;
    std::vector<std::uint8_t> moduleImage;
    DeviceSelectionRecord selection;
    GroupPtr current;
    TMemGroup* group = nullptr;
};

// The sample world on the default simulated unit behind a SimLink.
class SimLinkFixture : public SampleWorldFixture {
protected:
    void SetUp() override {
        SampleWorldFixture::SetUp();
        sim::ApplySimulation(sim::DefaultSimulation(), core);
        ProgrammerLink = &link;
    }

    // The chip content of a module over the first n bytes.
    std::vector<std::uint8_t> ChipContent(int module, std::uint32_t n) { return ChipCells(*core.ChipAt(module), 0, n); }

    sim::ProgrammerCore core;
    sim::SimLink link{core};
};

}  // namespace e2e
