/*
 * Carries port transfers, sleeps and plug-in calls from a Kit to the installed port space, the
 * current clock and the loaded libraries. A plug-in gets the same transfer and sleep functions
 * through a gate struct, so accesses made through it take the same path as the kit's own.
 * Libraries are shared by all kits through one map that counts opens, while each kit keeps its own
 * handles. The map and the folder override are plain globals without a lock, so calls from several
 * threads need outside ordering.
 */
#include "platform/PortKit.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PortSpace.h"

namespace platform::portkit {
namespace {

constexpr std::array<std::string_view, 6> PlugInNames{"KSKPE1", "KSKPE2", "KSKPE3", "KSKPB1", "KSKPB2", "KSKPB3"};

std::filesystem::path plugInFolderOverride;

// Serves both the kit and the plug-ins. The space is looked up once per batch, and null records
// fail even with a count of zero.
int GateTransfer(KsPortTransfer* records, std::uint32_t count) {
    PortSpace* space = CurrentPortSpace();
    if (space == nullptr || records == nullptr) return 0;
    int ok = 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        KsPortTransfer& record = records[i];
        // Ports are 16 bits wide; without this check the cast would turn 0x10378 into 0x378 and
        // reach another register.
        if (record.Port > 0xFFFF) {
            ok = 0;
            continue;
        }
        const auto port = static_cast<std::uint16_t>(record.Port);
        if (record.Command == KsTransferReadByte) {
            std::uint8_t value = 0xFF;
            if (!space->Read(port, value)) ok = 0;
            record.Data = value;
        } else if (record.Command == KsTransferWriteByte) {
            if (!space->Write(port, static_cast<std::uint8_t>(record.Data))) ok = 0;
        } else {
            ok = 0;
        }
    }
    return ok;
}

void GateSleep(std::uint32_t microseconds) {
    CurrentClock().SleepUs(microseconds);
}

// Plug-ins receive a pointer to this object, so it has static lifetime and outlives the init call.
const KsKitGate kitGate{KitVersion, &GateTransfer, &GateSleep};

// A plug-in library stays loaded while any kit has it open; its entry point
// runs once per load, as a driver's initialisation does.
struct LoadedPlugIn {
    void* Library = nullptr;
    KsPlugInRecord Record{};
    int Opens = 0;
};
// Map nodes do not move on insert, so the Record pointers held by kits stay valid until the entry
// is erased. std::less<> allows lookup by string_view.
std::map<std::string, LoadedPlugIn, std::less<>> loadedPlugIns;

// Returns the loaded entry without counting the open; the caller must raise Opens, and
// ReleasePlugIn undoes that.
LoadedPlugIn* LoadPlugIn(std::string_view name) {
    if (auto it = loadedPlugIns.find(name); it != loadedPlugIns.end()) return &it->second;
    const std::filesystem::path path = PlugInFolder() / (std::string(name) + ".so");
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    // RTLD_NOW makes unresolved symbols fail here rather than in a later call; RTLD_LOCAL keeps
    // the plug-ins' symbols apart, as they all export the same entry point name.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    auto init = reinterpret_cast<KsPlugInInitFunction>(::dlsym(library, KsPlugInInitSymbol));
    LoadedPlugIn loaded;
    loaded.Library = library;
    // A library that lacks the entry point, refuses the kit, or calls itself
    // by another name is not one of ours.
    if (init == nullptr || init(&kitGate, &loaded.Record) != 1 || loaded.Record.Open == nullptr ||
        loaded.Record.Close == nullptr || loaded.Record.Call == nullptr ||
        std::string_view(loaded.Record.Name, strnlen(loaded.Record.Name, sizeof loaded.Record.Name)) != name) {
        ::dlclose(library);
        return nullptr;
    }
    return &loadedPlugIns.emplace(std::string(name), loaded).first->second;
}

void ReleasePlugIn(const std::string& name) {
    auto it = loadedPlugIns.find(name);
    if (it == loadedPlugIns.end()) return;
    if (--it->second.Opens > 0) return;
    ::dlclose(it->second.Library);
    loadedPlugIns.erase(it);
}

}  // namespace

bool ValidPlugInName(std::string_view name) {
    return std::find(PlugInNames.begin(), PlugInNames.end(), name) != PlugInNames.end();
}

std::filesystem::path PlugInFolder() {
    return plugInFolderOverride.empty() ? ExecutableFolder() : plugInFolderOverride;
}

void SetPlugInFolder(const std::filesystem::path& folder) {
    plugInFolderOverride = folder;
}

std::unique_ptr<Kit> Kit::Open() {
    if (CurrentPortSpace() == nullptr) return nullptr;
    return std::unique_ptr<Kit>(new Kit());
}

Kit::~Kit() {
    while (!plugins_.empty()) ClosePlugIn(plugins_.back().Handle);
}

std::uint32_t Kit::RegisterCard(std::span<const IoItem> items) {
    PortSpace* space = CurrentPortSpace();
    if (space == nullptr || items.empty()) return 0;
    for (const IoItem& item : items) {
        // The sum is 32 bits wide: port 0xFFFF with 1 byte gives 0x10000 and passes, with 2 bytes
        // it gives 0x10001 and is refused.
        if (item.Bytes == 0 || std::uint32_t{item.Port} + item.Bytes > 0x10000) return 0;
        if (!space->Serves(item.Port, item.Bytes)) return 0;
    }
    const std::uint32_t card = next_handle_++;
    cards_.push_back(card);
    return card;
}

bool Kit::UnregisterCard(std::uint32_t card) {
    auto it = std::find(cards_.begin(), cards_.end(), card);
    if (it == cards_.end()) return false;
    cards_.erase(it);
    return true;
}

bool Kit::Transfer(KsPortTransfer& record) {
    return GateTransfer(&record, 1) == 1;
}

bool Kit::Transfer(std::span<KsPortTransfer> records) {
    return GateTransfer(records.data(), static_cast<std::uint32_t>(records.size())) == 1;
}

void Kit::Sleep(std::uint32_t microseconds) {
    GateSleep(microseconds);
}

std::uint32_t Kit::OpenPlugIn(std::string_view name, std::span<const std::uint8_t> openData) {
    if (!ValidPlugInName(name)) return 0;
    LoadedPlugIn* loaded = LoadPlugIn(name);
    if (loaded == nullptr) return 0;
    // Counted before the call so that a refused open can be undone by ReleasePlugIn, which unloads
    // the library if nobody else has it open.
    ++loaded->Opens;
    if (loaded->Record.Open(openData.data(), static_cast<std::uint32_t>(openData.size())) != 1) {
        ReleasePlugIn(std::string(name));
        return 0;
    }
    const std::uint32_t handle = next_handle_++;
    plugins_.push_back(OpenPlugInEntry{handle, &loaded->Record, std::string(name)});
    return handle;
}

bool Kit::CallPlugIn(std::uint32_t handle, std::uint32_t message, std::span<std::uint8_t> block,
                     std::span<std::uint8_t> buffer, std::uint32_t& result) {
    auto it = std::find_if(plugins_.begin(), plugins_.end(), [&](const auto& p) { return p.Handle == handle; });
    if (it == plugins_.end() || handle == 0) return false;
    result = it->Record->Call(message, block.data(), static_cast<std::uint32_t>(block.size()), buffer.data(),
                              static_cast<std::uint32_t>(buffer.size()));
    return true;
}

void Kit::ClosePlugIn(std::uint32_t handle) {
    auto it = std::find_if(plugins_.begin(), plugins_.end(), [&](const auto& p) { return p.Handle == handle; });
    if (it == plugins_.end() || handle == 0) return;
    // The erase below destroys the entry, so the name is copied first. Close must run before the
    // release, which may unload the code it lives in.
    const std::string name = it->Name;
    it->Record->Close();
    plugins_.erase(it);
    ReleasePlugIn(name);
}

}  // namespace platform::portkit
