#pragma once
// The device catalogue: the vendor list ("AllDevice") and, per vendor, a
// device pool stored under the vendor's name, a column store from which
// device records are made on demand. Also the searches the device selection
// and the project loader run on it.
//
// The vendors read from a catalogue belong to VendorRegistry alone; every
// vendor list, the one read from the stream included, only refers to them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Collections.h"
#include "foundation/ObjectStream.h"

class TResourceFile;

// Longest device and vendor names a catalogue stream holds.
inline constexpr std::size_t MaxDeviceNameLength = 27;
inline constexpr std::size_t MaxVendorNameLength = 21;

enum DeviceType : std::int32_t {
    DeviceGeneric = 0,
    DeviceEPROM = 1,
    DeviceFlash = 2,
    DeviceMCU = 3,
};

class TDevice : public TStreamable, public TObject {
public:
    TDevice(const char* name, std::uint16_t familyCode, std::uint16_t deviceCode, std::int32_t type,
            std::uint16_t manufacturerIdCode, std::uint16_t deviceIdCode, std::uint16_t idNameIndex,
            std::int32_t adapterIndex, std::uint32_t noteIndex, std::int32_t spare, std::uint32_t reserved1,
            std::uint32_t reserved2);
    explicit TDevice(StreamableInit) {}

    const char* ClassName() const override { return "TDevice"; }
    // Name, family code, device code, type, manufacturer ID, device ID,
    // ID-name index, adapter, note, spare (u16 each), two u32. Type, adapter
    // and spare are signed 16-bit on the stream; a name of more than 27
    // characters makes the record unreadable.
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::uint16_t familyCode = 0;
    std::uint16_t deviceCode = 0;
    std::uint16_t manufacturerIdCode = 0;
    std::uint16_t deviceIdCode = 0;
    std::uint16_t idNameIndex = 0;
    std::int32_t type = 0;  // DeviceType
    std::int32_t adapterIndex = 0;
    std::uint32_t noteIndex = 0;
    std::int32_t spare = 0;
    std::uint32_t reserved1 = 0;
    std::uint32_t reserved2 = 0;
    char name[29] = {};
};

// A vendor's devices as stored: one column per field, the names in one area.
class TDevPool : public TStreamable {
public:
    TDevPool() = default;
    explicit TDevPool(StreamableInit) {}

    const char* ClassName() const override { return "TDevPool"; }
    // A pool whose name offsets leave the name area, whose names are not
    // terminated inside it or are longer than a device name, or whose columns
    // the stream cannot hold, is refused as a whole.
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::size_t Count() const { return familyCodes.size(); }
    // The name of row i (i below Count()).
    const char* NameAt(std::size_t i) const { return nameArea.data() + nameOffsets[i]; }

    std::vector<std::uint16_t> nameOffsets;
    std::vector<std::uint16_t> familyCodes;
    std::vector<std::uint16_t> deviceCodes;
    std::vector<std::uint16_t> types;
    std::vector<std::uint16_t> manufacturerIdCodes;
    std::vector<std::uint16_t> deviceIdCodes;
    std::vector<std::uint16_t> idNameIndexes;
    std::vector<std::uint16_t> adapterIndexes;
    std::vector<std::uint16_t> noteIndexes;
    std::vector<std::uint16_t> spares;
    std::vector<std::uint32_t> reserved1;
    std::vector<std::uint32_t> reserved2;
    std::vector<char> nameArea;  // NUL-terminated names
};

// Devices sorted by name (case-insensitive). Owns its devices unless it is a
// copy of another list.
class TDeviceCollection : public TSortedCollection {
public:
    TDeviceCollection(std::int32_t limit, std::int32_t delta);
    explicit TDeviceCollection(StreamableInit);
    // A copy that shares the source's devices and does not own them.
    explicit TDeviceCollection(const TDeviceCollection& source);

    const char* ClassName() const override { return "TDeviceCollection"; }
    const void* ItemKey(const void* item) const override;
    int CompareKeys(const void* itemKey, const void* key) const override;
    void* ReadElement(ipstream& is) override;
    void WriteElement(opstream& os, void* item) const override;
    void DeleteItem(void* item) override;
    // At the end, without sorting.
    void Append(TDevice* device) { InsertAt(count, device); }

    TDevice* At(std::int32_t index) const { return static_cast<TDevice*>(ItemAt(index)); }

    static TStreamable* Build();
    static const StreamClassRecord Record;
};

class TVendor : public TStreamable, public TObject {
public:
    explicit TVendor(const char* name);
    explicit TVendor(StreamableInit) {}
    // Frees the pool, the device list and the cached search, and takes the
    // vendor out of VendorRegistry.
    ~TVendor() override;
    TVendor(const TVendor&) = delete;
    TVendor& operator=(const TVendor&) = delete;

    const char* ClassName() const override { return "TVendor"; }
    // The name; more than 21 characters make the record unreadable.
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    // Records the new vendor in VendorRegistry.
    static TStreamable* Build();
    static const StreamClassRecord Record;

    TDeviceCollection devices{30, 50};  // the devices matching the cached search
    std::unique_ptr<TDevPool> pool;
    char name[23] = {};
    std::int32_t poolLoaded = 0;
    std::optional<std::string> cachedSearch;  // a copy of DeviceSearchText
    std::int16_t cachedTypeFilter = 0;
};

// Vendors sorted by name (case-insensitive). A list built in memory owns its
// vendors; a list read from a stream and every copy only refer to them.
class TVendorCollection : public TSortedCollection {
public:
    TVendorCollection(std::int32_t limit, std::int32_t delta);
    explicit TVendorCollection(StreamableInit);
    // A copy that shares the source's vendors and does not own them.
    explicit TVendorCollection(const TVendorCollection& source);
    // Clears VendorList when it names this list.
    ~TVendorCollection() override;

    const char* ClassName() const override { return "TVendorCollection"; }
    // The vendors read belong to VendorRegistry: the list does not own them.
    TStreamable* Read(ipstream& is) override;
    const void* ItemKey(const void* item) const override;
    int CompareKeys(const void* itemKey, const void* key) const override;
    void* ReadElement(ipstream& is) override;
    void WriteElement(opstream& os, void* item) const override;
    void DeleteItem(void* item) override;
    void Append(TVendor* vendor) { InsertAt(count, vendor); }

    TVendor* At(std::int32_t index) const { return static_cast<TVendor*>(ItemAt(index)); }

    // Sets VendorList to the new list.
    static TStreamable* Build();
    static const StreamClassRecord Record;
};

// The open catalogue, from which vendor pools are loaded; not owned.
extern TResourceFile* CatalogueFile;
// The last vendor list read from a stream.
extern TVendorCollection* VendorList;
// Every vendor read from a catalogue; this registry owns them.
extern std::vector<TVendor*> VendorRegistry;
// The search text of the device selection: upper case, no blanks.
extern std::string DeviceSearchText;
// 0 all types, k the devices of DeviceType k - 1.
extern std::int16_t DeviceTypeFilter;

// A new device from row i of the pool; null when there is no such row.
std::unique_ptr<TDevice> MakeDevice(const TDevPool& pool, std::size_t i);
// Appends a device for every row that passes DeviceTypeFilter and whose name
// holds the characters of the text in order.
void FillMatchingDevices(const TDevPool* pool, std::string_view text, TDeviceCollection& list);
bool HasMatchingDevice(const TDevPool* pool, std::string_view text);
// The first row whose name equals the name once blanks are removed from
// both (case matters); null when none does or the name is empty.
std::unique_ptr<TDevice> FindDeviceByName(const TDevPool* pool, std::string_view name);
// Moves the cursor past the longest beginning of the text whose characters
// occur in order in the upper-cased vendor name; true when it consumed all.
bool ConsumeVendorMatch(std::string_view& text, const char* vendorName);
// Gets the vendor's pool from CatalogueFile and marks it loaded. Without an
// open catalogue nothing happens.
void LoadVendorPool(TVendor& vendor);
// The vendor's devices that match DeviceSearchText and DeviceTypeFilter,
// rebuilt only when either changed since the last call.
TDeviceCollection& RefreshDeviceList(TVendor& vendor);
bool VendorHasMatch(TVendor& vendor);
// The index in the vendor's refreshed device list of the first device whose
// text starts with the vendor's cached search: mode 0 vendor and device name,
// mode 1 the device name from its first digit, mode 2 the device name.
bool FindTypeAheadIndex(TVendor& vendor, int mode, std::int32_t& index);
std::unique_ptr<TDevice> FindVendorDevice(TVendor& vendor, std::string_view name);
// Deletes every vendor of VendorRegistry.
void DeleteAllVendors();
// Deletes VendorList without its vendors.
void DeleteVendorList();

// Registers the catalogue record classes with the stream registry.
void RegisterCatalogueStreamClasses();
// Registers the family and catalogue record classes, in that order: the
// records' part of the start-up registrations.
void RegisterRecordStreamClasses();
