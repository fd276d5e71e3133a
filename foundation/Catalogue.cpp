/*
 * Keeps the device catalogue in memory and answers searches in it. Vendors come from a stream by
 * name only; a vendor's TDevPool, a table of device rows held as parallel columns, is fetched from
 * CatalogueFile when a search first needs it. Searches read the globals DeviceSearchText and
 * DeviceTypeFilter, and RefreshDeviceList turns the matching rows into TDevice objects that it
 * caches in the vendor. VendorRegistry owns the vendors built from a stream, while VendorList only
 * refers to them, so the two are torn down by separate functions.
 */
#include "foundation/Catalogue.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"

TResourceFile* CatalogueFile = nullptr;
// Set when a list is built from a stream and cleared by that list's destructor. It doesn't own the
// vendors in it.
TVendorCollection* VendorList = nullptr;
// TVendor::Build adds each vendor it makes and the destructor takes it out again, so the entries
// are live vendors.
std::vector<TVendor*> VendorRegistry;
// Must be upper case: names are raised to upper case before they are compared with it, but this
// text is used as it stands.
std::string DeviceSearchText;
// 0 lets every type through; any other value n selects the devices whose type is n - 1.
std::int16_t DeviceTypeFilter = 0;

namespace {

// Sorting compares only this many characters of a name.
constexpr std::size_t DeviceKeyLength = 28;
constexpr std::size_t VendorKeyLength = 22;
// Longest text the type-ahead compares in its vendor-and-device mode.
constexpr std::size_t TypeAheadTextLength = 50;

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = UpperAscii(c);
    return out;
}

// Stops at the limit even when no terminator comes before it. Null counts as empty text.
std::string_view Bounded(const char* text, std::size_t limit) {
    if (text == nullptr) return {};
    return std::string_view(text, strnlen(text, limit));
}

// Orders without regard to ASCII case, and a name that is the beginning of another sorts first.
// Names that differ only after the limit compare as equal.
int CompareUpper(const char* a, const char* b, std::size_t limit) {
    const std::string ua = Upper(Bounded(a, limit));
    const std::string ub = Upper(Bounded(b, limit));
    const std::size_t n = std::min(ua.size(), ub.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes above 0x7F sort after the ASCII letters whatever the sign
        // of char.
        const auto ca = static_cast<unsigned char>(ua[i]);
        const auto cb = static_cast<unsigned char>(ub[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (ua.size() == ub.size()) return 0;
    return ua.size() < ub.size() ? -1 : 1;
}

// Clearing the whole field first keeps the name terminated and leaves no old bytes behind it. A
// longer name is cut to fieldSize - 1 characters, and null gives an empty name.
void CopyName(char* field, std::size_t fieldSize, const char* name) {
    std::memset(field, 0, fieldSize);
    if (name != nullptr) std::memcpy(field, name, strnlen(name, fieldSize - 1));
}

// The characters of the text occur in the upper-cased name in this order.
bool IsSubsequence(std::string_view text, const char* name) {
    // Counts the characters found so far. For "C64" in "27c64" the 2 and 7 are passed over, then
    // C, 6 and 4 match and the count reaches 3. An empty text matches every name.
    std::size_t at = 0;
    for (const char* p = name; *p != '\0' && at < text.size(); ++p) {
        if (UpperAscii(*p) == text[at]) ++at;
    }
    return at == text.size();
}

bool PassesTypeFilter(std::uint16_t storedType) {
    // Stored types are signed 16-bit values: 0xFFFF becomes -1, so such a row passes when no
    // filter is set, and a filter of 1 or more never selects it.
    const std::int32_t type = static_cast<std::int16_t>(storedType);
    return DeviceTypeFilter == 0 || DeviceTypeFilter == type + 1;
}

bool RowMatches(const TDevPool& pool, std::size_t i, std::string_view text) {
    return PassesTypeFilter(pool.types[i]) && IsSubsequence(text, pool.NameAt(i));
}

std::string WithoutBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != ' ') out.push_back(c);
    }
    return out;
}

// Marks the stream bad as well as returning null, so later good() checks also see that the data
// was rejected.
TStreamable* Refuse(ipstream& is) {
    is.setstate(pstream::badbit);
    return nullptr;
}

// The element type decides the width in the stream, two or four bytes, so changing a column's type
// changes the stored format. WriteColumn follows the same rule.
template <class T>
void ReadColumn(ipstream& is, std::vector<T>& column, std::size_t n) {
    column.assign(n, 0);
    for (T& value : column) {
        if constexpr (sizeof(T) == 2) {
            value = is.ReadWord();
        } else {
            value = is.ReadLong();
        }
    }
}

template <class T>
void WriteColumn(opstream& os, const std::vector<T>& column) {
    for (const T value : column) {
        if constexpr (sizeof(T) == 2) {
            os.WriteWord(value);
        } else {
            os.WriteLong(value);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// TDevice

TDevice::TDevice(const char* aName, std::uint16_t aFamilyCode, std::uint16_t aDeviceCode, std::int32_t aType,
                 std::uint16_t aManufacturerIdCode, std::uint16_t aDeviceIdCode, std::uint16_t anIdNameIndex,
                 std::int32_t anAdapterIndex, std::uint32_t aNoteIndex, std::int32_t aSpare, std::uint32_t aReserved1,
                 std::uint32_t aReserved2)
    : familyCode(aFamilyCode),
      deviceCode(aDeviceCode),
      manufacturerIdCode(aManufacturerIdCode),
      deviceIdCode(aDeviceIdCode),
      idNameIndex(anIdNameIndex),
      type(aType),
      adapterIndex(anAdapterIndex),
      noteIndex(aNoteIndex),
      spare(aSpare),
      reserved1(aReserved1),
      reserved2(aReserved2) {
    CopyName(name, sizeof name, aName);
}

// The fields are read in exactly the order in which Write puts them out. When the stream fails the
// result is null, though the fields have already been overwritten.
TStreamable* TDevice::Read(ipstream& is) {
    char text[MaxDeviceNameLength + 1];
    const char* read = is.ReadString(text, sizeof text);
    CopyName(name, sizeof name, read);
    familyCode = is.ReadWord();
    deviceCode = is.ReadWord();
    // Type, adapterIndex and spare are widened with their sign, so a stored 0xFFFF reads back as
    // -1. noteIndex stays unsigned, and the same bits read as 65535.
    type = static_cast<std::int16_t>(is.ReadWord());
    manufacturerIdCode = is.ReadWord();
    deviceIdCode = is.ReadWord();
    idNameIndex = is.ReadWord();
    adapterIndex = static_cast<std::int16_t>(is.ReadWord());
    noteIndex = is.ReadWord();
    spare = static_cast<std::int16_t>(is.ReadWord());
    reserved1 = is.ReadLong();
    reserved2 = is.ReadLong();
    return is.good() ? this : nullptr;
}

void TDevice::Write(opstream& os) const {
    os.WriteString(name);
    os.WriteWord(familyCode);
    os.WriteWord(deviceCode);
    os.WriteWord(static_cast<std::uint16_t>(type));
    os.WriteWord(manufacturerIdCode);
    os.WriteWord(deviceIdCode);
    os.WriteWord(idNameIndex);
    os.WriteWord(static_cast<std::uint16_t>(adapterIndex));
    os.WriteWord(static_cast<std::uint16_t>(noteIndex));
    os.WriteWord(static_cast<std::uint16_t>(spare));
    os.WriteLong(reserved1);
    os.WriteLong(reserved2);
}

// ---------------------------------------------------------------------------
// TDevPool

TStreamable* TDevPool::Read(ipstream& is) {
    // The row count, followed by the size of the name area in bytes.
    const std::uint16_t n = is.ReadWord();
    const std::uint16_t m = is.ReadWord();
    if (!is.good()) return nullptr;

    // The old rows go before the empty-pool return, so a reused pool doesn't keep them.
    for (auto* column : {&nameOffsets, &familyCodes, &deviceCodes, &types, &manufacturerIdCodes, &deviceIdCodes,
                         &idNameIndexes, &adapterIndexes, &noteIndexes, &spares}) {
        column->clear();
    }
    reserved1.clear();
    reserved2.clear();
    nameArea.clear();
    // An empty pool stores nothing after the two counts.
    if (n == 0) return this;

    // Ten u16 columns, two u32 columns and the name area.
    if (std::uint64_t{n} * 28 + m > is.BytesLeft()) return Refuse(is);
    // The size check above comes first so that a false count is refused before any column is
    // allocated: 3 rows and 40 name bytes need 3 * 28 + 40 = 124 bytes in the stream. The columns
    // follow in the order of Write.
    ReadColumn(is, nameOffsets, n);
    ReadColumn(is, familyCodes, n);
    ReadColumn(is, deviceCodes, n);
    ReadColumn(is, types, n);
    ReadColumn(is, manufacturerIdCodes, n);
    ReadColumn(is, deviceIdCodes, n);
    ReadColumn(is, idNameIndexes, n);
    ReadColumn(is, adapterIndexes, n);
    ReadColumn(is, noteIndexes, n);
    ReadColumn(is, spares, n);
    ReadColumn(is, reserved1, n);
    ReadColumn(is, reserved2, n);
    nameArea.assign(m, '\0');
    is.ReadBytes(nameArea.data(), nameArea.size());
    if (!is.good()) return nullptr;

    // Every name must start and end inside the area and fit a device record.
    for (const std::uint16_t offset : nameOffsets) {
        // Offsets count from the start of the name area, so one equal to m already lies outside.
        // Passing this check leaves at least one byte of room.
        if (offset >= m) return Refuse(is);
        const char* start = nameArea.data() + offset;
        const std::size_t room = m - offset;
        const std::size_t length = strnlen(start, room);
        // A length equal to the room means that no terminator was found. With m = 10 and offset 7
        // the room is 3: two characters and a zero pass, three characters are refused. NameAt can
        // then be read as ordinary C strings.
        if (length == room || length > MaxDeviceNameLength) return Refuse(is);
    }
    return this;
}

// Both counts are stored in 16 bits, so a pool to be written can hold up to 65535 rows and 65535
// name bytes.
void TDevPool::Write(opstream& os) const {
    os.WriteWord(static_cast<std::uint16_t>(Count()));
    os.WriteWord(static_cast<std::uint16_t>(nameArea.size()));
    if (Count() == 0) return;
    WriteColumn(os, nameOffsets);
    WriteColumn(os, familyCodes);
    WriteColumn(os, deviceCodes);
    WriteColumn(os, types);
    WriteColumn(os, manufacturerIdCodes);
    WriteColumn(os, deviceIdCodes);
    WriteColumn(os, idNameIndexes);
    WriteColumn(os, adapterIndexes);
    WriteColumn(os, noteIndexes);
    WriteColumn(os, spares);
    WriteColumn(os, reserved1);
    WriteColumn(os, reserved2);
    os.WriteBytes(nameArea.data(), nameArea.size());
}

// ---------------------------------------------------------------------------
// TDeviceCollection

TDeviceCollection::TDeviceCollection(std::int32_t limit, std::int32_t delta)
    : TNSCollection(limit, delta), TSortedCollection(limit, delta) {}

TDeviceCollection::TDeviceCollection(StreamableInit)
    : TNSCollection(streamableInit), TSortedCollection(streamableInit) {}

// The copy borrows the source's devices and doesn't free them, so it must not be used after the
// source has destroyed them. Inserting at the end keeps the source's order without comparing
// names.
TDeviceCollection::TDeviceCollection(const TDeviceCollection& source)
    : TNSCollection(source.GetCount(), 10), TSortedCollection(source.GetCount(), 10) {
    SetOwnsItems(false);
    for (std::int32_t i = 0; i < source.GetCount(); ++i) InsertAt(count, source.ItemAt(i));
}

const void* TDeviceCollection::ItemKey(const void* item) const {
    return static_cast<const TDevice*>(item)->name;
}

int TDeviceCollection::CompareKeys(const void* itemKey, const void* key) const {
    return CompareUpper(static_cast<const char*>(itemKey), static_cast<const char*>(key), DeviceKeyLength);
}

void* TDeviceCollection::ReadElement(ipstream& is) {
    // The list frees its devices, so each must be a device of its own.
    TDevice* device = is.ReadOwnedObject<TDevice>();
    // A missing element fails the whole stream, so a null device isn't taken for a good one.
    if (device == nullptr) is.setstate(pstream::badbit);
    return device;
}

void TDeviceCollection::WriteElement(opstream& os, void* item) const {
    os.WriteObject(static_cast<TDevice*>(item));
}

void TDeviceCollection::DeleteItem(void* item) {
    DestroyObject(static_cast<TDevice*>(item));
}

// ---------------------------------------------------------------------------
// TVendor

TVendor::TVendor(const char* aName) {
    CopyName(name, sizeof name, aName);
}

TVendor::~TVendor() {
    devices.ReleaseDependents();
    // Leaves no dangling entry when a vendor dies by another way than DeleteAllVendors.
    std::erase(VendorRegistry, this);
}

// The name is all that is stored. It is also the key under which LoadVendorPool later looks up the
// devices.
TStreamable* TVendor::Read(ipstream& is) {
    char text[MaxVendorNameLength + 1];
    CopyName(name, sizeof name, is.ReadString(text, sizeof text));
    return is.good() ? this : nullptr;
}

void TVendor::Write(opstream& os) const {
    os.WriteString(name);
}

// ---------------------------------------------------------------------------
// TVendorCollection

TVendorCollection::TVendorCollection(std::int32_t limit, std::int32_t delta)
    : TNSCollection(limit, delta), TSortedCollection(limit, delta) {}

TVendorCollection::TVendorCollection(StreamableInit)
    : TNSCollection(streamableInit), TSortedCollection(streamableInit) {
    SetOwnsItems(false);
}

TVendorCollection::TVendorCollection(const TVendorCollection& source)
    : TNSCollection(source.GetCount(), 10), TSortedCollection(source.GetCount(), 10) {
    SetOwnsItems(false);
    for (std::int32_t i = 0; i < source.GetCount(); ++i) InsertAt(count, source.ItemAt(i));
}

TVendorCollection::~TVendorCollection() {
    // Only the list that is published clears the global; a copy can be destroyed without
    // disturbing it.
    if (VendorList == this) VendorList = nullptr;
}

TStreamable* TVendorCollection::Read(ipstream& is) {
    // Switched off before the elements come in, because the vendors belong to VendorRegistry and
    // must not be freed with the list.
    SetOwnsItems(false);
    return TSortedCollection::Read(is);
}

const void* TVendorCollection::ItemKey(const void* item) const {
    return static_cast<const TVendor*>(item)->name;
}

int TVendorCollection::CompareKeys(const void* itemKey, const void* key) const {
    return CompareUpper(static_cast<const char*>(itemKey), static_cast<const char*>(key), VendorKeyLength);
}

void* TVendorCollection::ReadElement(ipstream& is) {
    TVendor* vendor = is.ReadObject<TVendor>();
    if (vendor == nullptr) is.setstate(pstream::badbit);
    return vendor;
}

void TVendorCollection::WriteElement(opstream& os, void* item) const {
    os.WriteObject(static_cast<TVendor*>(item));
}

void TVendorCollection::DeleteItem(void* item) {
    DestroyObject(static_cast<TVendor*>(item));
}

// ---------------------------------------------------------------------------
// Searches

std::unique_ptr<TDevice> MakeDevice(const TDevPool& pool, std::size_t i) {
    if (i >= pool.Count()) return nullptr;
    return std::make_unique<TDevice>(pool.NameAt(i), pool.familyCodes[i], pool.deviceCodes[i],
                                     static_cast<std::int16_t>(pool.types[i]), pool.manufacturerIdCodes[i],
                                     pool.deviceIdCodes[i], pool.idNameIndexes[i],
                                     static_cast<std::int16_t>(pool.adapterIndexes[i]), pool.noteIndexes[i],
                                     static_cast<std::int16_t>(pool.spares[i]), pool.reserved1[i], pool.reserved2[i]);
}

// Adds to whatever the list already holds; RefreshDeviceList empties it first. The release hands
// each new device over to the list, so the list must be one that owns its items.
void FillMatchingDevices(const TDevPool* pool, std::string_view text, TDeviceCollection& list) {
    if (pool == nullptr) return;
    for (std::size_t i = 0; i < pool->Count(); ++i) {
        if (RowMatches(*pool, i, text)) list.Append(MakeDevice(*pool, i).release());
    }
}

bool HasMatchingDevice(const TDevPool* pool, std::string_view text) {
    if (pool == nullptr || pool->Count() == 0) return false;
    for (std::size_t i = 0; i < pool->Count(); ++i) {
        if (RowMatches(*pool, i, text)) return true;
    }
    return false;
}

// Blanks are ignored on both sides, so "X 27C64" finds "X27C64", but case counts. The first match
// in pool order wins, and the type filter plays no part.
std::unique_ptr<TDevice> FindDeviceByName(const TDevPool* pool, std::string_view name) {
    if (pool == nullptr || name.empty()) return nullptr;
    const std::string wanted = WithoutBlanks(name);
    for (std::size_t i = 0; i < pool->Count(); ++i) {
        if (WithoutBlanks(pool->NameAt(i)) == wanted) return MakeDevice(*pool, i);
    }
    return nullptr;
}

// Takes characters off the front of the text as they turn up in order in the vendor's name. With
// "Acme" the search "AC27" loses A and C, and "27" remains for the device names. The result is
// true only when nothing remains, but the refresh and match functions use just the shortened text.
bool ConsumeVendorMatch(std::string_view& text, const char* vendorName) {
    for (const char* p = vendorName; p != nullptr && *p != '\0' && !text.empty(); ++p) {
        if (text.front() == UpperAscii(*p)) text.remove_prefix(1);
    }
    return text.empty();
}

void LoadVendorPool(TVendor& vendor) {
    // Without a catalogue poolLoaded stays 0, so a later search tries again. Once a catalogue has
    // been asked the flag is set even when it gave no pool, and the lookup isn't repeated.
    if (CatalogueFile == nullptr) return;
    // A vendor without a pool in the catalogue simply has no devices.
    vendor.pool.reset(CatalogueFile->Get<TDevPool>(vendor.name));
    vendor.poolLoaded = 1;
}

// Rebuilds the list only when the search text or the type filter has changed since the last call.
// A rebuild destroys the devices of the old list, so pointers taken from it must not be kept
// across a change of search.
TDeviceCollection& RefreshDeviceList(TVendor& vendor) {
    if (vendor.cachedSearch.has_value() && *vendor.cachedSearch == DeviceSearchText &&
        vendor.cachedTypeFilter == DeviceTypeFilter) {
        return vendor.devices;
    }
    vendor.cachedSearch = DeviceSearchText;
    vendor.cachedTypeFilter = DeviceTypeFilter;
    if (vendor.poolLoaded == 0) LoadVendorPool(vendor);
    vendor.devices.DeleteAllItems();
    // This view points into cachedSearch, so the cached text must not change until the filling is
    // done.
    std::string_view rest = *vendor.cachedSearch;
    ConsumeVendorMatch(rest, vendor.name);
    FillMatchingDevices(vendor.pool.get(), rest, vendor.devices);
    return vendor.devices;
}

// Answers without building the list: it stops at the first matching row. When the search has
// changed it still empties vendor.devices, and so must forget the cached text; otherwise going
// back to the earlier search would count the emptied list as a valid answer.
bool VendorHasMatch(TVendor& vendor) {
    if (vendor.cachedSearch.has_value() && *vendor.cachedSearch == DeviceSearchText &&
        vendor.cachedTypeFilter == DeviceTypeFilter) {
        return vendor.devices.GetCount() != 0;
    }
    // The list no longer answers the cached search: the next refresh rebuilds it.
    vendor.cachedSearch.reset();
    if (vendor.poolLoaded == 0) LoadVendorPool(vendor);
    vendor.devices.DeleteAllItems();
    std::string_view rest = DeviceSearchText;
    ConsumeVendorMatch(rest, vendor.name);
    return HasMatchingDevice(vendor.pool.get(), rest);
}

// Finds the first listed device that begins with the whole search text, which is stricter than the
// in-order match that filled the list. For vendor "Acme" and device "X27C64" the compared text is
// "ACMEX27C64" in mode 0, "27C64" in mode 1 and "X27C64" in mode 2. When the result is false,
// index is left alone.
bool FindTypeAheadIndex(TVendor& vendor, int mode, std::int32_t& index) {
    const TDeviceCollection& list = RefreshDeviceList(vendor);
    if (list.GetCount() == 0 || mode < 0 || mode > 2) return false;
    const std::string& search = *vendor.cachedSearch;
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        const std::string deviceName = Upper(list.At(i)->name);
        std::string text;
        if (mode == 0) {
            text = Upper(vendor.name) + deviceName;
            if (text.size() > TypeAheadTextLength) text.resize(TypeAheadTextLength);
        } else if (mode == 1) {
            const std::size_t digit = deviceName.find_first_of("0123456789");
            // A name without a digit leaves the text empty, which matches only an empty search.
            if (digit != std::string::npos) text = deviceName.substr(digit);
        } else {
            text = deviceName;
        }
        if (text.starts_with(search)) {
            index = i;
            return true;
        }
    }
    return false;
}

// Looks through the whole pool, so a device hidden by the current search is still found, and the
// cached list isn't touched.
std::unique_ptr<TDevice> FindVendorDevice(TVendor& vendor, std::string_view name) {
    if (vendor.poolLoaded == 0) LoadVendorPool(vendor);
    return FindDeviceByName(vendor.pool.get(), name);
}

void DeleteAllVendors() {
    std::vector<TVendor*> vendors;
    // Each destructor erases its vendor from VendorRegistry. Swapping the entries out first keeps
    // that from changing the vector this loop walks over.
    vendors.swap(VendorRegistry);
    for (TVendor* vendor : vendors) DestroyObject(vendor);
}

void DeleteVendorList() {
    TVendorCollection* list = VendorList;
    VendorList = nullptr;
    if (list == nullptr) return;
    // Its vendors belong to VendorRegistry.
    list->ForgetAllItems();
    DestroyObject(list);
}

// ---------------------------------------------------------------------------
// Registration

TStreamable* TDevice::Build() {
    return new TDevice(streamableInit);
}
const StreamClassRecord TDevice::Record = {"TDevice", &TDevice::Build};

TStreamable* TDevPool::Build() {
    return new TDevPool(streamableInit);
}
const StreamClassRecord TDevPool::Record = {"TDevPool", &TDevPool::Build};

TStreamable* TVendor::Build() {
    auto* vendor = new TVendor(streamableInit);
    // Registered when built, before its name is read, so even a vendor whose reading fails has an
    // entry here until it is destroyed.
    VendorRegistry.push_back(vendor);
    return vendor;
}
const StreamClassRecord TVendor::Record = {"TVendor", &TVendor::Build};

TStreamable* TDeviceCollection::Build() {
    return new TDeviceCollection(streamableInit);
}
const StreamClassRecord TDeviceCollection::Record = {"TDeviceCollection", &TDeviceCollection::Build};

TStreamable* TVendorCollection::Build() {
    auto* list = new TVendorCollection(streamableInit);
    // Published before its elements are read; a list built later takes over the pointer.
    VendorList = list;
    return list;
}
const StreamClassRecord TVendorCollection::Record = {"TVendorCollection", &TVendorCollection::Build};

void RegisterCatalogueStreamClasses() {
    for (const StreamClassRecord* record : {&TDevice::Record, &TDevPool::Record, &TVendor::Record,
                                            &TDeviceCollection::Record, &TVendorCollection::Record}) {
        RegisterStreamClass(*record);
    }
}

void RegisterRecordStreamClasses() {
    RegisterFamilyRecordStreamClasses();
    RegisterCatalogueStreamClasses();
}
