#pragma once
// The port driver kit: what the parallel-port link, the speaker tone and the
// printer-port plug-ins ask of the driver layer. A Kit object is the opened
// driver device: version query, registration of I/O ranges, byte transfers on
// port registers, sleeps, and the plug-ins opened and called by name. Port
// accesses go to the installed port space (platform/PortSpace.h).
//
// Plug-ins are shared libraries in the program folder, loaded only under one
// of the six names the system ships, and reached through one C entry point.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// --- the interface between the kit and a plug-in (C linkage) ----------------
extern "C" {

// One byte transfer on a port register.
struct KsPortTransfer {
    std::uint32_t Command;  // KsTransferReadByte or KsTransferWriteByte
    std::uint32_t Port;
    std::uint32_t Data;  // the byte to write, or the byte read (low 8 bits)
};

// The services a plug-in may call: port transfers (one or a batch, carried
// out in order) and sleeps in microseconds.
struct KsKitGate {
    std::uint32_t KitVersion;
    int (*Transfer)(KsPortTransfer* records, std::uint32_t count);
    void (*Sleep)(std::uint32_t microseconds);
};

// Filled by the plug-in's entry point.
struct KsPlugInRecord {
    char Name[12];
    // Open data: the bytes the application passes at open. Returns 1 when open.
    std::uint32_t (*Open)(const std::uint8_t* openData, std::uint32_t openSize);
    void (*Close)();
    // One message with its call data block and the buffer the block's offsets
    // refer to. Returns the message result.
    std::uint32_t (*Call)(std::uint32_t message, std::uint8_t* block, std::uint32_t blockSize, std::uint8_t* buffer,
                          std::uint32_t bufferSize);
};

// The entry point every plug-in exports under this name: returns 1 and fills
// the record when it works with the gate's kit version, else 0.
typedef int (*KsPlugInInitFunction)(const KsKitGate* gate, KsPlugInRecord* record);
}

inline constexpr const char* KsPlugInInitSymbol = "KsPlugInInit";
inline constexpr std::uint32_t KsTransferReadByte = 10;
inline constexpr std::uint32_t KsTransferWriteByte = 13;

namespace platform::portkit {

inline constexpr std::uint32_t KitVersion = 505;

// An I/O range of a card registration.
struct IoItem {
    std::uint16_t Port = 0;
    std::uint16_t Bytes = 1;
    bool Sharable = false;
};

// True for the names the system's plug-ins carry: "KSKPE1".."KSKPE3" and
// "KSKPB1".."KSKPB3". Nothing else is ever loaded.
bool ValidPlugInName(std::string_view name);

// Where plug-ins are loaded from: the program folder unless a test or tool
// has pointed the kit at the build's program folder.
std::filesystem::path PlugInFolder();
void SetPlugInFolder(const std::filesystem::path& folder);  // empty: the program folder again

class Kit {
public:
    // The opened driver device; nullptr when no port space is installed.
    static std::unique_ptr<Kit> Open();
    ~Kit();
    Kit(const Kit&) = delete;
    Kit& operator=(const Kit&) = delete;

    std::uint32_t Version() const { return KitVersion; }

    // A card handle (non-zero) when the port space serves every item; 0 else.
    std::uint32_t RegisterCard(std::span<const IoItem> items);
    bool UnregisterCard(std::uint32_t card);

    // One transfer; a read fills record.Data. False when the port does not answer.
    bool Transfer(KsPortTransfer& record);
    // A batch in order; false when one of them failed (the rest still run).
    bool Transfer(std::span<KsPortTransfer> records);
    void Sleep(std::uint32_t microseconds);

    // Opens the plug-in of that name with the open data; a handle (non-zero),
    // or 0 for a name outside the six, a missing or foreign library, or a
    // plug-in that refused the open.
    std::uint32_t OpenPlugIn(std::string_view name, std::span<const std::uint8_t> openData);
    // One call; false when the handle is not open (result then untouched).
    bool CallPlugIn(std::uint32_t handle, std::uint32_t message, std::span<std::uint8_t> block,
                    std::span<std::uint8_t> buffer, std::uint32_t& result);
    void ClosePlugIn(std::uint32_t handle);

private:
    Kit() = default;
    struct OpenPlugInEntry {
        std::uint32_t Handle = 0;
        const KsPlugInRecord* Record = nullptr;
        std::string Name;
    };
    std::vector<std::uint32_t> cards_;
    std::vector<OpenPlugInEntry> plugins_;
    std::uint32_t next_handle_ = 1;
};

}  // namespace platform::portkit
