#pragma once
// The whole USB link stack under the program: the simulated unit on the
// simulated bus behind the host drivers, the program's USB objects, the
// bridge firmware of the sample world downloaded by detection, and the USB
// link as the one link object. Every group class is registered, as at
// start-up, so any sample device can be chosen.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "groups/FamilyGroups.h"
#include "link/CDrvUSB.h"
#include "link/CUsbZ9Q.h"
#include "link/ProgrammerDetection.h"
#include "platform/UsbHost.h"
#include "runtime/Interpreter.h"
#include "runtime/LogicGroups.h"
#include "sim/FaultPlan.h"
#include "sim/UsbUnit.h"
#include "tests/e2e/E2eFixture.h"

namespace e2e {

class UsbStackFixture : public SampleWorldFixture {
protected:
    void SetUp() override {
        SampleWorldFixture::SetUp();
        RegisterLogicGroupClasses();
        RegisterFamilyGroupClasses();
        std::snprintf(SystemSettings.LockFilePath, sizeof SystemSettings.LockFilePath, "%s",
                      (folder.Path() / "KSZ9Q.tkn").c_str());
        firmware = ReadWholeFile(folder.Path() / tools::BridgeFirmwareFile);
        SetBridgeFirmware(firmware);  // kept as a view
        InterpreterRunState = InterpreterIdle;
        CommandQueue = TCommandQueue{};
        NoProgrammerIdentified = 1;
        ControlLineState = 0xF0;
        core = bench.AddUnit(sim::DefaultUnitIdentity, false, "1-1").core.get();
        sim::ApplySimulation(sim::DefaultSimulation(), *core);
        platform::usbhost::InstallDrivers(&bench.Bus(), &bench.Bus());
        objects.emplace();
        ProgrammerLink = new CDrvUSB;
        DetectProgrammer();
    }
    void TearDown() override {
        current.reset();
        delete ProgrammerLink;
        ProgrammerLink = nullptr;
        objects.reset();
        platform::usbhost::InstallDrivers(nullptr, nullptr);
        SetBridgeFirmware({});
        SampleWorldFixture::TearDown();
    }

    // Builds the sample device's group; its family file binds every name the
    // group looks for and translates without a complaint.
    void BuildSample(const char* deviceName) {
        BuildAnyGroup(deviceName);
        for (const auto& box : shell.boxes) ADD_FAILURE() << deviceName << ": " << box.text;
    }

    // Every socket holds a fresh chip of the part.
    void FillSockets(const sim::ChipModel& model) {
        for (int m = 0; m < ModuleCount; ++m) core->InsertChip(m, sim::Chip(model));
    }
    sim::UsbUnit& Unit() { return *bench.Stations().front().unit; }

    std::vector<std::uint8_t> firmware;
    sim::UsbBench bench;
    sim::ProgrammerCore* core = nullptr;
    std::optional<UsbObjects> objects;
};

}  // namespace e2e
