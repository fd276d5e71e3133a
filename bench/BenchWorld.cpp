/*
 * Builds and takes down the process-wide state the benchmarks run on, and takes their
 * measurements. A CoreWorld comes first: it fills a scratch folder with the sample world, points
 * the settings at it and reads the bridge firmware, which a UsbStation then installs before it
 * detects the unit. SimLinkStation and UsbStation both set the global ProgrammerLink and null it
 * at the end, so only one of them may exist at a time. Units opened through a CountingBus are
 * wrapped, so that their transfers add to the totals of that bus.
 */
#include "bench/BenchWorld.h"

#include <malloc.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "foundation/Catalogue.h"
#include "foundation/CoreServices.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "link/CDrvUSB.h"
#include "link/ModuleState.h"
#include "link/ProgrammerDetection.h"
#include "platform/UsbHost.h"
#include "runtime/DefinedNames.h"
#include "runtime/Edition.h"
#include "runtime/GroupFactory.h"
#include "runtime/Kernel.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/StartUp.h"
#include "sim/SimulationFile.h"
#include "tables/OperationOptions.h"
#include "tools/SampleWorld.h"
#if __has_include("runtime/CoreRecords.h")
#include "runtime/CoreRecords.h"
#endif

namespace bench {

namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Passes each call on to the unit it owns and counts the control and bulk transfers, failed ones
// included, with the bytes reported as transferred. The setting, halt and abort calls go through
// uncounted. It keeps a reference to the bus, which must outlive the units opened through it.
class CountingUnit final : public usbport::Unit {
public:
    CountingUnit(std::unique_ptr<usbport::Unit> inner, CountingBus& bus) : inner_(std::move(inner)), bus_(bus) {}
    usbport::Result Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            std::span<std::uint8_t> data, std::size_t& transferred, std::uint32_t timeoutMs) override {
        // Zero stands for not timed. The flag must not be switched on while a transfer runs, or
        // the whole processor time of the thread so far would be added instead of a difference.
        const std::uint64_t before = bus_.timeUnit ? ThreadCpuNs() : 0;
        const auto result = inner_->Control(requestType, request, value, index, data, transferred, timeoutMs);
        if (bus_.timeUnit) bus_.unitCpuNs += ThreadCpuNs() - before;
        Count(transferred);
        return result;
    }
    usbport::Result Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, std::size_t& transferred,
                         std::uint32_t timeoutMs) override {
        const std::uint64_t before = bus_.timeUnit ? ThreadCpuNs() : 0;
        const auto result = inner_->Bulk(endpoint, data, transferred, timeoutMs);
        if (bus_.timeUnit) bus_.unitCpuNs += ThreadCpuNs() - before;
        Count(transferred);
        return result;
    }
    usbport::Result SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alt) override {
        return inner_->SetAltSetting(interfaceNumber, alt);
    }
    int GetAltSetting(std::uint8_t interfaceNumber) override { return inner_->GetAltSetting(interfaceNumber); }
    usbport::Result ClearHalt(std::uint8_t endpoint) override { return inner_->ClearHalt(endpoint); }
    void Abort(std::uint8_t endpoint) override { inner_->Abort(endpoint); }

private:
    void Count(std::size_t n) {
        ++bus_.transfers;
        bus_.bytes += n;
    }
    std::unique_ptr<usbport::Unit> inner_;
    CountingBus& bus_;
};

}  // namespace

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orbelin_bench_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern then holds the real name. On
    // failure the path stays empty, and the destructor then removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code error;
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
}

namespace {
// The record as the program starts, for putting it back after each benchmark.
const TSystemSettings startSettings = SystemSettings;
}  // namespace

// The benchmark sources are also built against the baseline tree, so the
// world is installed and released here with what every tree has, not through
// the sample-world session of the tests.
CoreWorld::CoreWorld() {
    // The settings are global, so each world begins from the start record whatever ran before it.
    // The folder and lock file paths are written further down and must stay after this.
    SystemSettings = startSettings;
    platform::InstallClock(&clock);
    RunCoreStartUp();
    CurrentEdition = Edition::Usb;
    tools::WriteSampleWorld(Folder());
    ProgramFolder = Folder();
    const std::string data = Folder().string() + "/";
    std::snprintf(SystemSettings.DataFolder, sizeof SystemSettings.DataFolder, "%s", data.c_str());
    std::snprintf(SystemSettings.LockFilePath, sizeof SystemSettings.LockFilePath, "%s",
                  (Folder() / "KSZ9Q.tkn").c_str());
    moduleImage_ = ReadWholeFile(Folder() / tools::ModuleImageFile);
    firmware_ = ReadWholeFile(Folder() / tools::BridgeFirmwareFile);
    InstallModuleConfigImage(moduleImage_);
}

CoreWorld::~CoreWorld() {
#if __has_include("runtime/CoreRecords.h")
    ResetCoreRecords();
    // The clock is a member of this object. It is uninstalled in the destructor body, before the
    // members go, so that no pointer to it is left behind.
    platform::InstallClock(nullptr);
#else
    // The baseline trees predate the core's one reset: the records are put
    // back here with what those trees have.
    CloseProgressDialog();
    OperationState.MainBuffer.reset();
    OperationState.VccValue = nullptr;
    OperationState.ErrorFlag = OperationState.NoModuleLeftFlag = OperationState.UserAbortFlag = 0;
    RuntimeData.RuntimeBuffer = nullptr;
    RuntimeData.CurrentFamilyFile = nullptr;
    RuntimeData.ConfigDescriptors.reset();
    ResetFunctionIndexTable();
    ResetOperationOptionTables();
    ClearGroupClasses();
    InstallModuleConfigImage({});
    ProgramFolder.clear();
    SystemSettings = startSettings;
    platform::InstallClock(nullptr);
#endif
}

// The benchmark sources are also built against the baseline tree, which has
// no shared sample-device lookup: the selection is taken from the catalogue
// here, with what every tree has.
DeviceSelectionRecord CoreWorld::SampleFlash() const {
    TResourceFile catalogue(std::make_unique<fpstream>(Folder() / tools::CatalogueFileUsb, std::ios::in));
    std::unique_ptr<TDevPool> pool(catalogue.Get<TDevPool>(tools::SampleVendorName));
    // A missing vendor leaves the pool null, and the lookup is then skipped. Both misses end in
    // the abort below, since no benchmark can run without the device.
    const std::unique_ptr<TDevice> device = pool ? FindDeviceByName(pool.get(), tools::SampleFlashName) : nullptr;
    if (!device) {
        std::fprintf(stderr, "the sample catalogue holds no %s\n", tools::SampleFlashName);
        std::abort();
    }
    // Starts zeroed, so fields not set below stay zero. The names are copied as text, because the
    // device and its pool are freed on return.
    DeviceSelectionRecord selection{};
    std::snprintf(selection.VendorName, sizeof selection.VendorName, "%s", tools::SampleVendorName);
    std::snprintf(selection.DeviceName, sizeof selection.DeviceName, "%s", device->name);
    selection.FamilyCode = device->familyCode;
    selection.DeviceCode = device->deviceCode;
    selection.ManufacturerCode = device->manufacturerIdCode;
    selection.DeviceIdCode = device->deviceIdCode;
    selection.IdNameIndex = device->idNameIndex;
    selection.Type = device->type;
    selection.AdapterIndex = device->adapterIndex;
    return selection;
}

usbport::Result CountingBus::Open(std::size_t index, std::unique_ptr<usbport::Unit>& unit) {
    const usbport::Result result = inner_.Open(index, unit);
    // Wrapped only when the inner bus handed out a unit; otherwise the pointer stays null and the
    // caller sees the inner result unchanged.
    if (unit) unit = std::make_unique<CountingUnit>(std::move(unit), *this);
    return result;
}

// The core is a reference into the unit that AddUnit creates on the bench. This relies on the
// bench being declared before the core in the struct, so that it is constructed first and
// destroyed last.
SimUnit::SimUnit() : core(*usb.AddUnit(sim::DefaultUnitIdentity, true, "1-1").core) {
    sim::ApplySimulation(sim::DefaultSimulation(), core);
}

void SimUnit::FreshChips() {
    for (int m = 0; m < sim::SimModuleCount; ++m) core.InsertChip(m, sim::Chip());
}

SimLinkStation::SimLinkStation() {
    sim::ApplySimulation(sim::DefaultSimulation(), core);
    // The global points at a member of this object, which is why the destructor nulls it before
    // the link is destroyed.
    ProgrammerLink = &link;
}

SimLinkStation::~SimLinkStation() {
    ProgrammerLink = nullptr;
}

// The order matters: the firmware, the cleared global state and the drivers must be in place
// before the link object is created and detection runs over it.
UsbStation::UsbStation(const CoreWorld& world) {
    SetBridgeFirmware(world.BridgeFirmware());
    InterpreterRunState = InterpreterIdle;
    CommandQueue = TCommandQueue{};
    // Set to not identified beforehand, so that a zero after DetectProgrammer can only come from
    // this detection and not from an earlier station.
    NoProgrammerIdentified = 1;
    ControlLineState = 0xF0;
    // The same counting bus is given for both arguments, so traffic by either way lands in one set
    // of totals.
    platform::usbhost::InstallDrivers(&unit.bus, &unit.bus);
    objects_.emplace();
    ProgrammerLink = new CDrvUSB;
    DetectProgrammer();
    if (NoProgrammerIdentified != 0) {
        std::fprintf(stderr, "the simulated USB unit was not detected\n");
        std::abort();
    }
}

// Undoes the constructor in reverse: first the link, then the USB objects, then the drivers. The
// unit with its bus is a member and is destroyed only after this body, so it is still there
// throughout.
UsbStation::~UsbStation() {
    delete ProgrammerLink;
    ProgrammerLink = nullptr;
    objects_.reset();
    platform::usbhost::InstallDrivers(nullptr, nullptr);
    SetBridgeFirmware({});
}

std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> data(n);
    // Mixing in the higher address bits makes neighbouring 256-byte pages differ: offset 0 gives 1
    // and offset 1 gives 6, while offset 256 gives 257 * 5 + 1 = 1286, cut to 6. Each full page
    // holds every byte value once, and the sequence repeats after 64 KB.
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>((i ^ (i >> 8)) * 5 + 1);
    return data;
}

// Works through the global records and not through the group, so the device options and the main
// buffer must exist before the call. With a count of 3, socket 0 becomes the master, 1 and 2 are
// idle and the rest are not in use.
void ReadyForProgram(TProgramableDevGroup&, int moduleCount) {
    SystemSettings.CurrentModule = 0;
    for (int m = 0; m < ModuleCount; ++m) {
        SystemSettings.SocketState[m] =
            m == 0 ? SocketMasterIdle : (m < moduleCount ? SocketOtherIdle : SocketNotInUse);
    }
    // One bit per module from bit 0: a count of 3 gives 0x07, and 8 gives 0xFF, the most the byte
    // can hold.
    SystemSettings.UsableModuleMask = static_cast<std::uint8_t>((1u << moduleCount) - 1);
    OperationState.DeviceOptions->OperationOptionBlock.CheckValues[OptionWordProgram] = 0x4 | 0x8;
    const auto data = Pattern(FlashBytes);
    OperationState.MainBuffer->Write(data.data(), 0, data.size());
}

std::size_t HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    // Large blocks are mapped separately by malloc and are missing from the first figure, so the
    // mapped bytes are added.
    return info.uordblks + info.hblkhd;
}

std::uint64_t ThreadCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Joins seconds and nanoseconds: 2 s and 5 ns give 2000000005. The clock stands still while
    // the thread sleeps or waits, so only differences between two readings on the same thread mean
    // anything.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace bench
