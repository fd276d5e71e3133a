#pragma once
// A bench of simulated USB programmer units with the host drivers installed
// over it, the program's USB objects and the USB link, for the tests that
// drive the USB layers end to end.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "foundation/SystemSettings.h"
#include "link/CDrvUSB.h"
#include "link/CUsbZ9Q.h"
#include "link/ProgrammerDetection.h"
#include "platform/UsbHost.h"
#include "sim/ImageSeal.h"
#include "sim/UsbUnit.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/ScratchEnvironment.h"

namespace testsupport {

// Three firmware records and the end record, written out by hand, with the
// check value the unit wants in the last four bytes loaded.
inline std::vector<std::uint8_t> TestFirmware() {
    std::vector<std::uint8_t> table;
    auto record = [&](std::uint16_t length, std::uint16_t address, std::uint8_t type, std::uint8_t fill) {
        table.push_back(static_cast<std::uint8_t>(length));
        table.push_back(static_cast<std::uint8_t>(length >> 8));
        table.push_back(static_cast<std::uint8_t>(address));
        table.push_back(static_cast<std::uint8_t>(address >> 8));
        table.push_back(type);
        for (int i = 0; i < 16; ++i) {
            table.push_back(i < length ? static_cast<std::uint8_t>(fill + i) : 0);
        }
        table.push_back(0);
    };
    record(16, 0x0000, 0, 0x02);
    record(16, 0x0010, 0, 0x40);
    record(7, 0x0100, 0, 0x90);
    record(0, 0x0000, 1, 0);
    return sim::SealedFirmwareTable(std::move(table));
}

inline constexpr std::uint8_t SecondIdentity[7] = {'Q', 'B', 0x10, 0x20, 0x30, 0x40, 0x50};

class UsbRig : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        std::snprintf(SystemSettings.LockFilePath, sizeof SystemSettings.LockFilePath, "%s",
                      (scratch.Path() / "KSZ9Q.tkn").c_str());
        SetBridgeFirmware(TestFirmware());
        InterpreterRunState = InterpreterIdle;
        CommandQueue = TCommandQueue{};
        NoProgrammerIdentified = 1;
        ControlLineState = 0xF0;
        ProgrammerLink = &link;
        platform::usbhost::InstallDrivers(&bench.Bus(), &bench.Bus());
    }
    void TearDown() override {
        InstallMachineChooser(nullptr);
        ProgrammerLink = nullptr;
        objects.reset();
        platform::usbhost::InstallDrivers(nullptr, nullptr);
        SetBridgeFirmware({});
        CoreFixture::TearDown();
    }

    sim::UsbUnit& AddUnit(std::span<const std::uint8_t, 7> identity = sim::DefaultUnitIdentity, bool highSpeed = false,
                          std::string location = "") {
        if (location.empty()) {
            location = "1-" + std::to_string(bench.Stations().size() + 1);
        }
        return *bench.AddUnit(identity, highSpeed, location).unit;
    }
    sim::ProgrammerCore& Core(std::size_t i = 0) { return *bench.Stations()[i].core; }
    sim::UsbUnit& Unit(std::size_t i = 0) { return *bench.Stations()[i].unit; }

    // Builds the program's USB objects as the start-up does.
    void StartUsb() { objects.emplace(); }

    // Start-up, transport choice and a working session on the first unit.
    void Connect() {
        StartUsb();
        ASSERT_TRUE(SelectUsbTransport());
        ASSERT_EQ(link.ConnectProgrammer(0), 6);
    }

    ScratchFolder scratch;
    sim::UsbBench bench;
    std::optional<UsbObjects> objects;
    CDrvUSB link;
};

}  // namespace testsupport
