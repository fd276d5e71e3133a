#pragma once
// The sample world behind the whole USB link stack: the simulated unit on the
// simulated bus behind the host drivers, the program's USB objects, the
// bridge firmware of the sample world downloaded by detection, and the USB
// link as the one link object.

#include <cstdio>
#include <optional>
#include <vector>

#include "link/CDrvUSB.h"
#include "link/CUsbZ9Q.h"
#include "link/ProgrammerDetection.h"
#include "platform/UsbHost.h"
#include "runtime/Interpreter.h"
#include "sim/UsbUnit.h"
#include "tests/e2e/E2eFixture.h"

namespace e2e {

class UsbStackFixture : public SampleWorldFixture {
protected:
    void SetUp() override {
        SampleWorldFixture::SetUp();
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

    sim::UsbUnit& Unit() { return *bench.Stations().front().unit; }

    std::vector<std::uint8_t> firmware;
    sim::UsbBench bench;
    sim::ProgrammerCore* core = nullptr;
    std::optional<UsbObjects> objects;
};

}  // namespace e2e
