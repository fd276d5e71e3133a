/*
 * Tests the device catalogue from bytes assembled by hand, so the stream formats are checked
 * independently of the code that writes them. Small helpers build strings, records, pools and
 * vendor lists, and ResourceBlock joins them into one resource file. The fixture writes that block
 * to a scratch folder, opens it and keeps the vendor list it reads; a vendor's pool is loaded
 * later, when a search or lookup first needs it. Search text, type filter, open file, vendor list
 * and vendor registry are globals shared with the code under test, so they are reset before and
 * after each test. A test must call OpenCatalogue before it asks the fixture for a vendor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Catalogue.h"
#include "foundation/ResourceFile.h"
#include "tests/support/ResourceFileWriter.h"
#include "tests/support/ScratchEnvironment.h"
#include "tests/support/TestBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The left side is taken by value, so appending changes a copy and `b = b + x` works even when
// both sides are the same vector.
Bytes operator+(Bytes a, const Bytes& b) {
    testsupport::Append(a, b);
    return a;
}

// Low byte first: 0x1234 becomes 34 12. The casts drop the higher bits.
Bytes W16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
Bytes W32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}
// A length byte and then the characters, with no terminator. The size is cast to one byte, so text
// of 256 characters or more would get a wrong length.
Bytes Str(const std::string& text) {
    Bytes b = {static_cast<std::uint8_t>(text.size())};
    testsupport::Append(b, text);
    return b;
}
// Opens an object record. The caller adds the body in stream order and then Close; a reader
// expects all three parts.
Bytes Head(const std::string& className) {
    return Bytes{0x02, '['} + Str(className);
}
const Bytes Close = {']'};

// A stream over memory, used both to read prepared bytes and to collect written ones. The buffer
// must be declared before the stream, because members are built in declaration order and the
// stream takes the buffer's address.
struct MemoryStream {
    explicit MemoryStream(const Bytes& bytes = {})
        : buffer(std::string(bytes.begin(), bytes.end()), std::ios::in | std::ios::out | std::ios::binary),
          stream(&buffer) {}
    // Returns the whole buffer, whatever the read position. For a stream built without bytes that
    // is exactly what was written.
    Bytes Written() const {
        const std::string s = buffer.str();
        return Bytes(s.begin(), s.end());
    }
    std::stringbuf buffer;
    iopstream stream;
};

// One pool row as the catalogue stores it: every number a u16 column except
// the two reserved u32 columns.
struct Row {
    std::string name;
    // Values are given as the raw 16 bits on the stream. A field that the device holds as signed
    // is written in two's complement, so a spare of 0xFFFE is read back as -2.
    std::uint16_t family, device, type, manufacturer, id, idName, adapter, note, spare;
    std::uint32_t reserved1, reserved2;
};

// A device pool laid out column by column: n, m, name offsets, the ten u16
// columns in stream order, the two u32 columns, the name area.
Bytes PoolBody(const std::vector<Row>& rows) {
    Bytes names;
    Bytes offsets;
    for (const Row& r : rows) {
        // The offset is taken before the name is appended, so it points at the name's first
        // character. With AM29F010 and AM27C256, each 8 characters and a zero, the first three
        // offsets are 0, 9 and 18.
        offsets = offsets + W16(static_cast<std::uint16_t>(names.size()));
        names.insert(names.end(), r.name.begin(), r.name.end());
        names.push_back(0);
    }
    Bytes b = W16(static_cast<std::uint16_t>(rows.size())) + W16(static_cast<std::uint16_t>(names.size()));
    // A pool without rows ends after its two counts, which is also where the reader stops.
    if (rows.empty()) return b;
    b = b + offsets;
    // The outer loop runs over columns and the inner one over rows, because the pool stores all
    // values of one field together. The order of this list is the stream order; moving an entry
    // would shift every row's values into other fields.
    for (std::uint16_t Row::*column : {&Row::family, &Row::device, &Row::type, &Row::manufacturer, &Row::id,
                                       &Row::idName, &Row::adapter, &Row::note, &Row::spare}) {
        for (const Row& r : rows) b = b + W16(r.*column);
    }
    for (const Row& r : rows) b = b + W32(r.reserved1);
    for (const Row& r : rows) b = b + W32(r.reserved2);
    return b + names;
}

Bytes Pool(const std::vector<Row>& rows) {
    return Head("TDevPool") + PoolBody(rows) + Close;
}

Bytes Vendor(const std::string& name) {
    return Head("TVendor") + Str(name) + Close;
}

// Count, limit and delta come first, then the vendors, then the flag for duplicates, here 0.
// Vendors are written in the order given, so the caller has to pass them sorted by name.
Bytes VendorCollection(const std::vector<Bytes>& vendors) {
    const auto n = static_cast<std::uint32_t>(vendors.size());
    Bytes b = Head("TVendorCollection") + W32(n) + W32(n) + W32(10);
    for (const Bytes& v : vendors) b = b + v;
    return b + W32(0) + Close;
}

// A resource block: header, the objects, and the index sorted by key.
Bytes ResourceBlock(std::vector<std::pair<std::string, Bytes>> objects) {
    // Pairs compare by key first, so this gives the key order the index needs. The objects are a
    // copy, and the caller's order is untouched.
    std::sort(objects.begin(), objects.end());
    Bytes body;
    Bytes entries;
    for (const auto& [key, bytes] : objects) {
        // Positions count from the start of the block, whose header takes 12 bytes: four letters,
        // the size and the index position. The first object therefore starts at 12, and a second
        // one at 12 plus the first one's length.
        entries = entries + W32(static_cast<std::uint32_t>(12 + body.size())) +
                  W32(static_cast<std::uint32_t>(bytes.size())) + Str(key);
        body = body + bytes;
    }
    const auto n = static_cast<std::uint32_t>(objects.size());
    const Bytes index = Head("TResourceCollection") + W32(n) + W32(n) + W32(8) + entries + W32(0) + Close;
    // The index follows the last object. The size leaves out the letters and the size field itself
    // but counts the 4 bytes of the index position. With 100 bytes of objects and 50 of index, the
    // index position is 112, the size 154 and the whole block 162 bytes.
    const auto indexPosition = static_cast<std::uint32_t>(12 + body.size());
    const auto size = static_cast<std::uint32_t>(4 + body.size() + index.size());
    return Bytes{'F', 'B', 'P', 'R'} + W32(size) + W32(indexPosition) + body + index;
}

// The blank in "AT 28C64" matters: the lookup tests need a pool name with a blank in it, and the
// search for AT28 must still find it under this vendor.
const std::vector<Row> AmdRows = {
    {"AM29F010", 0x0002, 0x0010, 2, 0x01, 0x20, 1, 0, 0, 0, 0, 0},
    {"AM27C256", 0x0002, 0x0011, 1, 0x01, 0x10, 1, 0, 0, 0, 0, 0},
    {"AT 28C64", 0x0002, 0x0012, 1, 0x01, 0x11, 1, 0, 0, 0, 0, 0},
};
const std::vector<Row> AtmelRows = {
    {"AT28C64", 0x0066, 0x0020, 1, 0x1F, 0x64, 2, 3, 4, 0, 0, 0},
    {"AT29C256", 0x0066, 0x0021, 2, 0x1F, 0xDC, 2, 0, 0, 0, 0, 0},
    // Adapter and spare are signed on the stream; the note index is not.
    {"AT89C51", 0x7531, 0x0022, 3, 0x1E, 0x51, 3, 0xFFFF, 0x8000, 0xFFFE, 0x11223344, 0x55667788},
};
// The rows are deliberately not in name order, since lists built from a pool are expected in row
// order. D27128 holds a 2 and a later 8, so the search 28 lists it ahead of 28F010.
const std::vector<Row> IntelRows = {
    {"27C256", 0x0002, 0x0030, 1, 0x89, 0x8C, 1, 0, 0, 0, 0, 0},
    {"M27C2564", 0x0002, 0x0031, 1, 0x89, 0x8D, 1, 0, 0, 0, 0, 0},
    {"D27128", 0x0002, 0x0032, 1, 0x89, 0x83, 1, 0, 0, 0, 0, 0},
    {"28F010", 0x0002, 0x0033, 2, 0x89, 0xB4, 1, 0, 0, 0, 0, 0},
};

// A catalogue of six vendors: NOPOOL has no pool, EMPTY a pool without
// devices, BROKEN a pool whose name offset lies outside its name area.
Bytes Catalogue() {
    // One row and a name area of 4 bytes, with the name offset at 9. The record is complete in
    // every other respect, so the offset is what gets it refused, and that happens when this
    // vendor's pool is loaded, not when the file is opened.
    const Bytes broken =
        Head("TDevPool") + W16(1) + W16(4) + W16(9) + Bytes(18, 0) + Bytes(8, 0) + Bytes{'A', 'B', 'C', 0} + Close;
    return ResourceBlock({
        {"AllDevice", VendorCollection({Vendor("AMD"), Vendor("ATMEL"), Vendor("BROKEN"), Vendor("EMPTY"),
                                        Vendor("INTEL"), Vendor("NOPOOL")})},
        {"AMD", Pool(AmdRows)},
        {"ATMEL", Pool(AtmelRows)},
        {"BROKEN", broken},
        {"EMPTY", Pool({})},
        {"INTEL", Pool(IntelRows)},
    });
}

// The list goes before the vendors it points to, so no list is left holding freed vendors. The
// file pointer is merely cleared, because the fixture owns the file.
void ResetCatalogueState() {
    DeleteVendorList();
    DeleteAllVendors();
    CatalogueFile = nullptr;
    DeviceSearchText.clear();
    DeviceTypeFilter = 0;
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reader finds a class by the name in the record, so both registrations must come
        // before any object is read. They run again for every test and must bear repetition.
        RegisterRecordStreamClasses();
        RegisterResourceFileStreamClasses();
        ResetCatalogueState();
    }
    // The list read last is VendorList, which the reset frees.
    void TearDown() override { ResetCatalogueState(); }

    // Opens the catalogue as the device selection does and reads "AllDevice".
    void OpenCatalogue(const Bytes& block = Catalogue()) {
        const std::filesystem::path path = scratch.Path() / "devz9qu.rez";
        ASSERT_TRUE(testsupport::WriteBytesToFile(path, block));
        file = std::make_unique<TResourceFile>(std::make_unique<fpstream>(path, std::ios::in));
        // Vendors load their pools through this global pointer, so it has to stay set for as long
        // as a test may touch a vendor not loaded yet.
        CatalogueFile = file.get();
        vendors = file->Get<TVendorCollection>("AllDevice");
        ASSERT_NE(vendors, nullptr);
    }

    // Compares with case. An unknown name marks the test as failed and returns the first vendor,
    // so that the reference is still valid while the test runs on. Requires an opened catalogue
    // with at least one vendor.
    TVendor& VendorNamed(const std::string& name) {
        for (std::int32_t i = 0; i < vendors->GetCount(); ++i) {
            if (name == vendors->At(i)->name) return *vendors->At(i);
        }
        ADD_FAILURE() << "no vendor " << name;
        return *vendors->At(0);
    }

    // Copies the names in list order without sorting, so a comparison with the result checks the
    // order as well.
    static std::vector<std::string> Names(const TDeviceCollection& list) {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < list.GetCount(); ++i) names.emplace_back(list.At(i)->name);
        return names;
    }

    // Declared before the file so that it is destroyed after it: the stream is closed before the
    // folder object goes.
    testsupport::ScratchFolder scratch;
    std::unique_ptr<TResourceFile> file;
    TVendorCollection* vendors = nullptr;  // the list read, not owned here
};

// ---------------------------------------------------------------------------
// Record formats

TEST_F(CatalogueTest, DeviceFieldsFollowTheStreamOrderAndSignExtend) {
    // The name is followed by 26 bytes: nine 16-bit fields and two of 32 bits. FE FF is the type
    // and gives -2, 01 80 is the adapter index and gives -32767, while 00 90 is the note index,
    // which is unsigned and stays 0x9000.
    const Bytes bytes = Head("TDevice") + Str("AT28C64") +
                        Bytes{0x66, 0x00, 0x20, 0x00, 0xFE, 0xFF, 0x1F, 0x00, 0x64, 0x00, 0x02, 0x00, 0x01,
                              0x80, 0x00, 0x90, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55} +
                        Close;
    MemoryStream in(bytes);
    auto* device = in.stream.ReadObject<TDevice>();
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->name, "AT28C64");
    EXPECT_EQ(device->familyCode, 0x66);
    EXPECT_EQ(device->deviceCode, 0x20);
    EXPECT_EQ(device->type, -2);
    EXPECT_EQ(device->manufacturerIdCode, 0x1F);
    EXPECT_EQ(device->deviceIdCode, 0x64);
    EXPECT_EQ(device->idNameIndex, 2);
    EXPECT_EQ(device->adapterIndex, -32767);
    EXPECT_EQ(device->noteIndex, 0x9000u);
    EXPECT_EQ(device->spare, -1);
    EXPECT_EQ(device->reserved1, 0x11223344u);
    EXPECT_EQ(device->reserved2, 0x55667788u);

    MemoryStream out;
    // Writing the device back must give the same bytes, which also proves that no field lost its
    // sign or its upper half.
    out.stream.WriteObject(device);
    EXPECT_EQ(out.Written(), bytes);
    DestroyObject(device);
}

TEST_F(CatalogueTest, NamesBeyondTheirLimitsAreRefused) {
    // Everything but the name is well formed, with zeros for all 26 bytes of numbers, so the
    // length of the name is the sole reason for the refusal.
    const Bytes device = Head("TDevice") + Str(std::string(28, 'D')) + Bytes(26, 0) + Close;
    const Bytes vendor = Head("TVendor") + Str(std::string(22, 'V')) + Close;
    for (const Bytes& bytes : {device, vendor}) {
        MemoryStream in(bytes);
        EXPECT_EQ(in.stream.ReadObject(), nullptr);
        EXPECT_TRUE(in.stream.bad());
    }
    // The vendor that was built and thrown away left no entry behind.
    EXPECT_TRUE(VendorRegistry.empty());

    // The other side of the limit: 27 characters are accepted and kept whole, one fewer than the
    // refused name above.
    MemoryStream in(Head("TDevice") + Str(std::string(27, 'D')) + Bytes(26, 0) + Close);
    auto* longest = in.stream.ReadObject<TDevice>();
    ASSERT_NE(longest, nullptr);
    EXPECT_EQ(std::string(longest->name), std::string(27, 'D'));
    DestroyObject(longest);
}

TEST_F(CatalogueTest, PoolRowsBecomeDevices) {
    const Bytes bytes = Pool(AtmelRows);
    MemoryStream in(bytes);
    std::unique_ptr<TDevPool> pool(in.stream.ReadObject<TDevPool>());
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->Count(), 3u);
    EXPECT_STREQ(pool->NameAt(1), "AT29C256");

    // Row 2 has the top bit set in adapter, note and spare. Adapter 0xFFFF must become -1 and
    // spare 0xFFFE -2, while note 0x8000 stays positive.
    const std::unique_ptr<TDevice> device = MakeDevice(*pool, 2);
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->name, "AT89C51");
    EXPECT_EQ(device->familyCode, 0x7531);
    EXPECT_EQ(device->deviceCode, 0x22);
    EXPECT_EQ(device->type, DeviceMCU);
    EXPECT_EQ(device->manufacturerIdCode, 0x1E);
    EXPECT_EQ(device->deviceIdCode, 0x51);
    EXPECT_EQ(device->idNameIndex, 3);
    EXPECT_EQ(device->adapterIndex, -1);
    EXPECT_EQ(device->noteIndex, 0x8000u);
    EXPECT_EQ(device->spare, -2);
    EXPECT_EQ(device->reserved1, 0x11223344u);
    EXPECT_EQ(device->reserved2, 0x55667788u);
    // The pool has rows 0 to 2. An index equal to the count gives no device instead of reading
    // past the columns.
    EXPECT_EQ(MakeDevice(*pool, 3), nullptr);

    MemoryStream out;
    out.stream.WriteObject(pool.get());
    EXPECT_EQ(out.Written(), bytes);
}

TEST_F(CatalogueTest, EmptyPoolStoresOnlyItsCounts) {
    // A name area size without devices: nothing follows the two counts.
    MemoryStream in(Head("TDevPool") + W16(0) + W16(5) + Close);
    std::unique_ptr<TDevPool> pool(in.stream.ReadObject<TDevPool>());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->Count(), 0u);
    // An empty search text matches any device, but here there is none to match.
    EXPECT_FALSE(HasMatchingDevice(pool.get(), ""));
}

// Pools whose bytes would make a device from outside the pool: each is
// refused as a whole.
struct BadPoolCase {
    const char* name;
    Bytes body;  // after the class name
};

class BadPool : public CatalogueTest, public ::testing::WithParamInterface<BadPoolCase> {};

TEST_P(BadPool, IsRefused) {
    // Eight more bytes follow the record, so a reader that runs slightly past the pool does not
    // fail merely because the stream ended. The refusal has to come from the checks on the pool
    // itself.
    MemoryStream in(Head("TDevPool") + GetParam().body + Close + Bytes(8, 0));
    EXPECT_EQ(in.stream.ReadObject(), nullptr);
    EXPECT_TRUE(in.stream.bad());
}

// One row: offset, nine u16 columns and two u32 columns of zeros.
Bytes OneRow(std::uint16_t offset) {
    // 28 bytes in all. A pool that claims 0x1000 rows would therefore need 114688 bytes of
    // columns, far more than one such row provides.
    return W16(offset) + Bytes(18, 0) + Bytes(8, 0);
}

// Each case breaks one rule. Offset 4 in an area of 4 bytes is the first position outside it, and
// with no area even offset 0 is outside. A name starting at 1 in 0, A, B, C runs to the end
// without a zero. The 28 N's are terminated and inside the area, but one character too long for a
// device. The last two claim more rows or more name bytes than the stream holds.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, BadPool,
    ::testing::Values(BadPoolCase{"OffsetPastTheNameArea", W16(1) + W16(4) + OneRow(4) + Bytes{'A', 'B', 'C', 0}},
                      BadPoolCase{"NoNameArea", W16(1) + W16(0) + OneRow(0)},
                      BadPoolCase{"NameNotTerminated", W16(1) + W16(4) + OneRow(1) + Bytes{0, 'A', 'B', 'C'}},
                      BadPoolCase{"NameOf28", W16(1) + W16(29) + OneRow(0) + Bytes(28, 'N') + Bytes{0}},
                      BadPoolCase{"RowsBeyondTheStream", W16(0x1000) + W16(4) + OneRow(0)},
                      BadPoolCase{"NameAreaBeyondTheStream", W16(1) + W16(0xFFFF) + OneRow(0) + Bytes{'A', 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Vendors and their owner

TEST_F(CatalogueTest, TheRegistryAloneOwnsTheVendorsRead) {
    OpenCatalogue();
    EXPECT_EQ(VendorList, vendors);
    ASSERT_EQ(vendors->GetCount(), 6);
    // If the list owned its items too, the vendors would be freed twice, once with the list and
    // once with the registry.
    EXPECT_FALSE(vendors->OwnsItems());
    ASSERT_EQ(VendorRegistry.size(), 6u);
    TVendor* amd = vendors->At(0);
    EXPECT_STREQ(amd->name, "AMD");
    EXPECT_EQ(amd->devices.GetLimit(), 30);
    EXPECT_EQ(amd->devices.GetDelta(), 50);
    // Reading the vendor list loads no pool; that waits for the first search or lookup.
    EXPECT_EQ(amd->poolLoaded, 0);
    EXPECT_FALSE(amd->cachedSearch.has_value());

    // Freeing the list leaves the vendors to the registry.
    DestroyObject(vendors);
    // The list is gone, so the fixture's pointer must not be used again. Destroying it also clears
    // VendorList, which keeps the reset in TearDown from freeing it a second time.
    vendors = nullptr;
    EXPECT_EQ(VendorList, nullptr);
    EXPECT_STREQ(VendorRegistry[0]->name, "AMD");
    DeleteAllVendors();
    EXPECT_TRUE(VendorRegistry.empty());
}

TEST_F(CatalogueTest, DeleteVendorListKeepsTheVendors) {
    OpenCatalogue();
    vendors = nullptr;  // DeleteVendorList frees it
    DeleteVendorList();
    EXPECT_EQ(VendorList, nullptr);
    EXPECT_EQ(VendorRegistry.size(), 6u);
    // The registry keeps the order of reading, so the fifth vendor of the list is at index 4.
    EXPECT_STREQ(VendorRegistry[4]->name, "INTEL");
}

TEST_F(CatalogueTest, RegistryHasNoFixedSize) {
    std::vector<Bytes> many;
    // Starting at 10000 gives every name five digits, so the names stay in sorted order; the last
    // one, for i = 1199, is V11199.
    for (int i = 0; i < 1200; ++i) many.push_back(Vendor("V" + std::to_string(10000 + i)));
    MemoryStream in(VendorCollection(many));
    auto* list = in.stream.ReadObject<TVendorCollection>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 1200);
    EXPECT_EQ(VendorRegistry.size(), 1200u);
    EXPECT_STREQ(VendorRegistry[1199]->name, "V11199");
    DestroyObject(list);
}

TEST_F(CatalogueTest, AVendorNamedTwiceIsOneVendor) {
    // The second item is three bytes that refer back to the vendor already read, in place of a
    // full record. Both positions must hold the same pointer, and the registry must count it once,
    // or it would be freed twice.
    MemoryStream in(VendorCollection({Vendor("AMD"), Bytes{0x01, 0x01, 0x00}}));
    auto* list = in.stream.ReadObject<TVendorCollection>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->At(0), list->At(1));
    EXPECT_EQ(VendorRegistry.size(), 1u);
    DestroyObject(list);
}

TEST_F(CatalogueTest, BrokenVendorListLeavesNoVendorBehind) {
    // The second vendor's name is too long: the list is refused, and the
    // first vendor stays with the registry, which frees it.
    MemoryStream in(VendorCollection({Vendor("AMD"), Vendor(std::string(22, 'X'))}));
    EXPECT_EQ(in.stream.ReadObject(), nullptr);
    EXPECT_EQ(VendorList, nullptr);
    ASSERT_EQ(VendorRegistry.size(), 1u);
    EXPECT_STREQ(VendorRegistry[0]->name, "AMD");
}

TEST_F(CatalogueTest, ListsSortByNameWithoutCase) {
    auto* list = new TVendorCollection(4, 4);
    for (const char* name : {"intel", "AMD", "Atmel"}) list->Insert(new TVendor(name));
    auto* again = new TVendor("amd");
    // Returns the index of the equal vendor already there, AMD at 0. The list did not take the new
    // one, so the test has to delete it.
    EXPECT_EQ(list->Insert(again), 0);  // an equal key is not inserted
    delete again;
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_STREQ(list->At(0)->name, "AMD");
    EXPECT_STREQ(list->At(1)->name, "Atmel");
    EXPECT_STREQ(list->At(2)->name, "intel");

    // A copy shares the vendors and leaves them to the list it copies.
    auto* copy = new TVendorCollection(*list);
    EXPECT_FALSE(copy->OwnsItems());
    // The copy does not take over the source's limit and delta of 4: its limit is the number of
    // items, its delta 10.
    EXPECT_EQ(copy->GetLimit(), 3);
    EXPECT_EQ(copy->GetDelta(), 10);
    EXPECT_EQ(copy->At(2), list->At(2));
    // The copy goes first, while the vendors it points to still exist.
    DestroyObject(copy);
    DestroyObject(list);

    TDeviceCollection devices(2, 2);
    for (const char* name : {"m27c256", "AT28C64", "27C512"}) {
        devices.Insert(new TDevice(name, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    }
    EXPECT_EQ(Names(devices), (std::vector<std::string>{"27C512", "AT28C64", "m27c256"}));
    TDeviceCollection shared(devices);
    EXPECT_FALSE(shared.OwnsItems());
    // Empties the copy without freeing the devices, so the original can still read its first name.
    // The release on the original then frees them.
    shared.ReleaseDependents();
    EXPECT_STREQ(devices.At(0)->name, "27C512");
    devices.ReleaseDependents();
}

// ---------------------------------------------------------------------------
// Searches

TEST_F(CatalogueTest, VendorMatchConsumesCharactersInOrder) {
    // The vendor's name is walked once from left to right, and each letter that equals the next
    // search character, whatever its case, consumes it. AT28 against AMD loses the A but finds no
    // T, leaving T28. ML fits ATMEL in order; with LM the L takes the last letter and M is left
    // over. The result is true when nothing is left, so an empty text always matches.
    struct Case {
        const char* text;
        const char* vendor;
        const char* rest;
        bool all;
    };
    for (const Case& c :
         {Case{"AT28", "AMD", "T28", false}, Case{"AT28", "ATMEL", "28", false}, Case{"AT28", "Atmel", "28", false},
          Case{"INTEL", "intel", "", true}, Case{"27C256", "INTEL", "27C256", false}, Case{"", "AMD", "", true},
          Case{"ML", "ATMEL", "", true}, Case{"LM", "ATMEL", "M", false}}) {
        // The view is passed by reference and moves forward; what remains in it is the part the
        // device name still has to match.
        std::string_view cursor = c.text;
        EXPECT_EQ(ConsumeVendorMatch(cursor, c.vendor), c.all) << c.text << " " << c.vendor;
        EXPECT_EQ(cursor, c.rest) << c.text << " " << c.vendor;
    }
}

struct SearchCase {
    const char* name;
    const char* text;
    std::int16_t filter;
    const char* vendor;
    std::vector<std::string> devices;
};

class DeviceSearch : public CatalogueTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(DeviceSearch, ListsTheMatchingDevicesInPoolOrder) {
    OpenCatalogue();
    DeviceSearchText = GetParam().text;
    DeviceTypeFilter = GetParam().filter;
    TVendor& vendor = VendorNamed(GetParam().vendor);
    // Asked before the list is built, so this call has to load the pool on its own. It must agree
    // with the refresh below: a match exactly when the list is not empty.
    EXPECT_EQ(VendorHasMatch(vendor), !GetParam().devices.empty());
    EXPECT_EQ(Names(RefreshDeviceList(vendor)), GetParam().devices);
}

// A filter of 0 lets all types through; otherwise it is the type column plus one, so 2 lists type
// 1, 3 lists type 2 and 4 lists type 3. For AT28 the vendor first takes what it can: AMD leaves
// T28, which fits "AT 28C64" in order, and ATMEL leaves 28, which fits AT28C64 but not AT29C256. A
// vendor with no pool, an empty pool or a refused one gives an empty list, not an error.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, DeviceSearch,
    ::testing::Values(
        SearchCase{"EveryDevice", "", 0, "INTEL", {"27C256", "M27C2564", "D27128", "28F010"}},
        SearchCase{"CharactersInOrder", "27C256", 0, "INTEL", {"27C256", "M27C2564"}},
        SearchCase{"VendorTakesTheA", "AT28", 0, "AMD", {"AT 28C64"}},
        SearchCase{"VendorTakesAT", "AT28", 0, "ATMEL", {"AT28C64"}},
        SearchCase{"FlashOnly", "", 3, "AMD", {"AM29F010"}}, SearchCase{"FlashOnlyAtmel", "", 3, "ATMEL", {"AT29C256"}},
        SearchCase{"FlashOnlyIntel", "", 3, "INTEL", {"28F010"}}, SearchCase{"McuOnly", "", 4, "ATMEL", {"AT89C51"}},
        SearchCase{"EpromWithText", "27", 2, "INTEL", {"27C256", "M27C2564", "D27128"}},
        SearchCase{"GenericNone", "", 1, "INTEL", {}}, SearchCase{"NoMatch", "ZZZ", 0, "INTEL", {}},
        SearchCase{"VendorWithoutPool", "", 0, "NOPOOL", {}}, SearchCase{"PoolWithoutDevices", "", 0, "EMPTY", {}},
        SearchCase{"BrokenPool", "", 0, "BROKEN", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueTest, RefreshRebuildsOnlyWhenTheSearchChanges) {
    OpenCatalogue();
    TVendor& intel = VendorNamed("INTEL");
    DeviceSearchText = "28";
    TDeviceCollection& list = RefreshDeviceList(intel);
    ASSERT_EQ(Names(list), (std::vector<std::string>{"D27128", "28F010"}));
    TDevice* first = list.At(0);
    EXPECT_EQ(intel.cachedSearch, std::optional<std::string>("28"));

    // The reference is to the vendor's own list, so it stays valid through later refreshes. The
    // devices in it do not: a rebuild replaces them, and pointers such as `first` must not be used
    // after that.
    EXPECT_EQ(&RefreshDeviceList(intel), &list);
    EXPECT_EQ(list.At(0), first);  // the same devices, not rebuilt
    EXPECT_TRUE(VendorHasMatch(intel));

    // The text is unchanged, so this shows that a new filter alone also forces a rebuild. D27128
    // is of type 1 and drops out.
    DeviceTypeFilter = 3;
    EXPECT_EQ(Names(RefreshDeviceList(intel)), (std::vector<std::string>{"28F010"}));

    // A search that changed drops the cache, so the next refresh rebuilds.
    DeviceSearchText = "ZZ";
    EXPECT_FALSE(VendorHasMatch(intel));
    EXPECT_FALSE(intel.cachedSearch.has_value());
    EXPECT_EQ(intel.devices.GetCount(), 0);
    DeviceSearchText = "28";
    // The filter is still 3, which is why D27128 does not return with the old text.
    EXPECT_EQ(Names(RefreshDeviceList(intel)), (std::vector<std::string>{"28F010"}));
}

TEST_F(CatalogueTest, PoolsLoadOnceAndStayAfterTheFileCloses) {
    OpenCatalogue();
    TVendor& atmel = VendorNamed("ATMEL");
    RefreshDeviceList(atmel);
    EXPECT_EQ(atmel.poolLoaded, 1);
    // From here on the vendor has just its pool in memory. The search text is new, so the list
    // cannot come from the cache and must be rebuilt from that pool.
    file.reset();
    CatalogueFile = nullptr;
    DeviceSearchText = "AT89";
    EXPECT_EQ(Names(RefreshDeviceList(atmel)), (std::vector<std::string>{"AT89C51"}));
    // A vendor not loaded before the file closed finds nothing.
    EXPECT_EQ(FindVendorDevice(VendorNamed("AMD"), "AM29F010"), nullptr);
}

struct TypeAheadCase {
    const char* name;
    const char* text;
    const char* vendor;
    int mode;
    bool found;
    std::int32_t index;
};

class TypeAhead : public CatalogueTest, public ::testing::WithParamInterface<TypeAheadCase> {};

TEST_P(TypeAhead, FindsTheFirstDeviceStartingWithTheSearch) {
    OpenCatalogue();
    DeviceSearchText = GetParam().text;
    // A value no search can produce: if nothing is found, the index must be left as it was.
    std::int32_t index = -7;
    EXPECT_EQ(FindTypeAheadIndex(VendorNamed(GetParam().vendor), GetParam().mode, index), GetParam().found);
    EXPECT_EQ(index, GetParam().found ? GetParam().index : -7);
}

// The index counts within the filtered list: 28F010 is row 3 of the pool but 1 here. Mode 0
// compares the vendor and device names together, so 28 alone fails and INTEL28 succeeds. Mode 1
// compares from the first digit of the device name, and mode 2 compares the device name from its
// start, using the full search text: AT28 fits AT28C64 although the vendor match already used up
// AT.
INSTANTIATE_TEST_SUITE_P(Catalogue, TypeAhead,
                         ::testing::Values(
                             // INTEL lists D27128 and 28F010 for 28.
                             TypeAheadCase{"FromFirstDigit", "28", "INTEL", 1, true, 1},
                             TypeAheadCase{"DeviceName", "28", "INTEL", 2, true, 1},
                             TypeAheadCase{"VendorAndDeviceNeedsTheVendor", "28", "INTEL", 0, false, 0},
                             TypeAheadCase{"VendorAndDevice", "INTEL28", "INTEL", 0, true, 1},
                             TypeAheadCase{"VendorAndDeviceOfAnotherVendor", "AT28", "ATMEL", 0, false, 0},
                             TypeAheadCase{"DeviceNameAfterVendorConsumedIt", "AT28", "ATMEL", 2, true, 0},
                             TypeAheadCase{"EmptyListFindsNothing", "28", "NOPOOL", 1, false, 0},
                             TypeAheadCase{"UnknownMode", "28", "INTEL", 3, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LookupCase {
    const char* name;
    const char* vendor;
    std::string lookup;
    const char* found;  // null when nothing is found
};

class DeviceLookup : public CatalogueTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(DeviceLookup, MatchesTheNameWithoutBlanks) {
    OpenCatalogue();
    // Loads the vendor's pool if needed and hands the caller a device of its own, so nothing has
    // to be released by hand.
    const std::unique_ptr<TDevice> device = FindVendorDevice(VendorNamed(GetParam().vendor), GetParam().lookup);
    if (GetParam().found == nullptr) {
        EXPECT_EQ(device, nullptr);
    } else {
        ASSERT_NE(device, nullptr);
        // The device keeps the pool's spelling, blanks included, not the spelling that was looked
        // up.
        EXPECT_STREQ(device->name, GetParam().found);
    }
}

// Blanks are dropped from both names, and the rest must be equal in full and in case. A name that
// is empty or all blanks finds nothing. The 300 blanks before AT28C64 still lead to a match, so a
// long name must not be cut to a fixed length before the blanks are removed.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, DeviceLookup,
    ::testing::Values(LookupCase{"BlanksIgnored", "ATMEL", "AT 28C64", "AT28C64"},
                      LookupCase{"CaseMatters", "ATMEL", "at28c64", nullptr},
                      LookupCase{"BlanksInThePool", "AMD", "AT28C64", "AT 28C64"},
                      LookupCase{"BlanksBothSides", "AMD", " AT2 8C6 4 ", "AT 28C64"},
                      LookupCase{"NoPartialMatch", "ATMEL", "AT28C6", nullptr},
                      LookupCase{"EmptyName", "ATMEL", "", nullptr}, LookupCase{"OnlyBlanks", "ATMEL", "   ", nullptr},
                      LookupCase{"LongName", "ATMEL", "AT28C64" + std::string(300, 'X'), nullptr},
                      LookupCase{"LongNameOfBlanks", "ATMEL", std::string(300, ' ') + "AT28C64", "AT28C64"},
                      LookupCase{"VendorWithoutPool", "NOPOOL", "AT28C64", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
