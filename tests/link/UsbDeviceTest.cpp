// The USB device access layer over the programmer driver stand-in and the
// simulated unit: opening and describing a device, the descriptor walk with
// its bounds, alternate settings, endpoint transfers and the status texts.

#include <gtest/gtest.h>

#include <algorithm>

#include "link/CUsbDevice.h"
#include "link/UsbPackets.h"
#include "platform/UsbBytes.h"
#include "tests/link/UsbTestRig.h"
#include "tests/support/CaseNames.h"

namespace {

using testsupport::UsbRig;

class UsbDeviceTest : public UsbRig {
protected:
    // Loads firmware through the control endpoint so the bulk pipes answer.
    void StartFirmware(CUsbDevice& device) {
        CUsbControlEndpoint& control = *device.ControlEndpoint;
        control.Target = 0;
        // Type 2 becomes 0x40 in the request byte, as the header test further down shows. The
        // recipient, type, request and index set here serve all three transfers; just the value,
        // length and data change between them.
        control.RequestType = 2;
        control.Request = 0xA0;
        control.Index = 0;
        std::uint8_t value = 1;
        std::uint32_t length = 1;
        // The byte at 0xE600 is written as 1 before the record is loaded and as 0 after it. The
        // record itself goes out between the two with value 0, so the three transfers must keep
        // this order.
        control.Value = 0xE600;
        ASSERT_TRUE(control.TransferOut(&value, length));
        std::uint8_t record[16] = {0x02};
        // The record has to be sealed after its contents are set and before it is sent, because
        // the unit doesn't run firmware that fails its check.
        sim::SealImage(record);
        length = 16;
        control.Value = 0;
        ASSERT_TRUE(control.TransferOut(record, length));
        value = 0;
        length = 1;
        control.Value = 0xE600;
        ASSERT_TRUE(control.TransferOut(&value, length));
        // The bulk endpoints belong to alternate setting 1; in setting 0 endpoint 0 is the only
        // one.
        ASSERT_TRUE(device.SelectAltSetting(1));
    }
};

TEST_F(UsbDeviceTest, OpenReadsDescriptorsAndBuildsOneObjectPerAlternateSetting) {
    AddUnit();
    // The final true opens the first device during construction. With false the object is left
    // unopened, and OpenDevice does it later.
    CUsbDevice device(nullptr, usbhost::ProgrammerDriverGuid, true);
    ASSERT_TRUE(device.IsOpen());
    EXPECT_EQ(device.Summary.ProductId, 0x2005);
    EXPECT_EQ(device.Summary.VendorId, usbport::ProgrammerVendorId());
    EXPECT_EQ(device.LanguageId, 1033u);
    EXPECT_EQ(device.ProductText[0], 'G');
    ASSERT_NE(device.Configs[0], nullptr);
    // Alternate settings count as objects of their own, so one interface with two settings fills
    // two entries.
    EXPECT_EQ(device.Configs[0]->InterfaceObjectCount, 2);
    EXPECT_EQ(device.Configs[0]->Interfaces[1]->AltSettingCount, 2);
    EXPECT_EQ(device.GetAltSetting(), 0);
    EXPECT_EQ(device.EndpointCount(), 1);  // endpoint 0 only while idle

    ASSERT_TRUE(device.SelectAltSetting(1));
    EXPECT_EQ(Unit().AltSetting(), 1);
    // Endpoint 0 plus the six of the alternate setting. Index 0 is always the control endpoint, so
    // the setting's own endpoints start at 1.
    ASSERT_EQ(device.EndpointCount(), 7);
    EXPECT_EQ(device.CurrentEndpoints[0], device.ControlEndpoint);
    EXPECT_EQ(device.CurrentEndpoints[3]->Address, 0x02);
    EXPECT_EQ(device.CurrentEndpoints[6]->Address, 0x88);
    EXPECT_EQ(device.DefaultEndpoints[2]->Address, 0x81);  // first bulk IN
    EXPECT_EQ(device.DefaultEndpoints[3]->Address, 0x01);  // first bulk OUT
    EXPECT_TRUE(device.SelectAltSetting(1));               // already in force
    EXPECT_FALSE(device.SelectAltSetting(5));              // no such object
}

TEST_F(UsbDeviceTest, CountAndOpenBeyondTheLastDevice) {
    AddUnit();
    AddUnit();
    CUsbDevice device(nullptr, usbhost::ProgrammerDriverGuid, false);
    EXPECT_EQ(device.CountDevices(), 2);
    // Device numbers start at 0, so with two units 1 is the last valid number.
    EXPECT_TRUE(device.OpenDevice(1));
    EXPECT_EQ(device.DeviceNumber, 1);
    // A failed open doesn't fall back to the device held before: device 1 is closed, the number
    // returns to 0 and the endpoint list is emptied.
    EXPECT_FALSE(device.OpenDevice(2));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.DeviceNumber, 0);
    EXPECT_EQ(device.EndpointCount(), 0);
}

// A driver version and the DirectFlag a bulk endpoint should then have. The two cases sit on
// either side of the limit: 0x010504FF gives 0 and 0x01050500, the next value, gives 1.
struct DirectCase {
    std::uint32_t driverVersion;
    std::uint32_t expectedDirect;
};

void PrintTo(const DirectCase& c, std::ostream* os) {
    *os << "driver " << std::hex << std::uppercase << c.driverVersion;
}

class UsbDeviceDirect : public UsbDeviceTest, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(UsbDeviceDirect, BulkTransfersMoveTheSameBytesByEitherDriverPath) {
    AddUnit();
    // Set before the device is constructed, because opening is when the driver is met.
    platform::usbhost::SetProgrammerDriverVersion(GetParam().driverVersion);
    CUsbDevice device(nullptr, usbhost::ProgrammerDriverGuid, true);
    StartFirmware(device);
    CUsbEndpoint* out = device.FindEndpoint(0x02);
    CUsbEndpoint* in = device.FindEndpoint(0x88);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->DirectFlag, GetParam().expectedDirect);
    // The control endpoint keeps 0 for both versions; the flag differs only for the bulk endpoint.
    EXPECT_EQ(device.ControlEndpoint->DirectFlag, 0u);

    std::uint8_t packet[64] = {0x29, 0xAA, 0x55, 0x01};
    std::uint32_t length = 64;
    ASSERT_TRUE(out->Transfer(packet, length));
    EXPECT_EQ(length, 64u);
    // Asked for more than the unit sends: the count is what came, never more.
    std::uint8_t reply[128] = {};
    // The length goes in as the room available, 128, and comes back as the count received, 64.
    length = 128;
    ASSERT_TRUE(in->Transfer(reply, length));
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(in->BytesTransferred, 64u);
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(reply[2], 'K');
    EXPECT_EQ(reply[8], 0x89);
}

INSTANTIATE_TEST_SUITE_P(DriverVersions, UsbDeviceDirect,
                         ::testing::Values(DirectCase{0x010504FF, 0}, DirectCase{0x01050500, 1}),
                         testsupport::PrintedName{});

TEST_F(UsbDeviceTest, TransferNotCompletedInTimeIsAbortedAndFails) {
    AddUnit();
    CUsbDevice device(nullptr, usbhost::ProgrammerDriverGuid, true);
    StartFirmware(device);
    CUsbEndpoint* in = device.FindEndpoint(0x88);
    // No command has been sent, so the unit has nothing to deliver on this endpoint and the read
    // can end only by its timeout of 300 ms.
    in->TimeOut = 300;
    std::uint8_t reply[64];
    std::uint32_t length = 64;
    const auto before = clock.Now();
    EXPECT_FALSE(in->Transfer(reply, length));
    EXPECT_EQ(length, 0u);
    // The wait after the abort is bounded too.
    EXPECT_LT(clock.Now() - before, std::uint64_t{(300 + AbortedRequestWaitMs) * 1000 + 100000});
}

// A command packet on an endpoint with no open device behind it, one never
// opened or one whose device was closed since, fails as an invalid handle
// and not a byte of it reaches the unit on the bus.
TEST_F(UsbDeviceTest, TransferOnAClosedDeviceIssuesNothing) {
    AddUnit();
    CUsbDevice device(nullptr, usbhost::ProgrammerDriverGuid, true);
    StartFirmware(device);
    CUsbEndpoint* opened = device.FindEndpoint(EndpointCommandOut);
    // The pointer is used again after CloseDevice, so closing must leave the endpoint objects in
    // existence.
    ASSERT_NE(opened, nullptr);
    std::uint8_t packet[64] = {0x55};
    std::uint32_t length = sizeof packet;
    // The same packet through the open device does reach the unit.
    Unit().ClearRecords();
    ASSERT_TRUE(opened->Transfer(packet, length));
    ASSERT_EQ(Unit().Packets().size(), 1u);

    CUsbBulkEndpoint neverOpened;
    // Address and transfer type match the real command endpoint, which leaves the missing device
    // as the only reason for refusal.
    neverOpened.Address = EndpointCommandOut;
    neverOpened.Attributes = UsbBulkTransfer;
    device.CloseDevice();
    Unit().ClearRecords();
    // The cast gives both list elements the same pointer type, without which the list's type can't
    // be deduced.
    for (CUsbEndpoint* endpoint : {static_cast<CUsbEndpoint*>(&neverOpened), opened}) {
        // Set anew on each pass, because a failed transfer leaves the length at 0.
        length = sizeof packet;
        EXPECT_FALSE(endpoint->Transfer(packet, length));
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(endpoint->LastError, platform::usbhost::ErrorInvalidHandle);
    }
    EXPECT_TRUE(Unit().Packets().empty());
    EXPECT_TRUE(Unit().BulkData().empty());
}

TEST_F(UsbDeviceTest, UnpluggedDeviceFailsItsTransfersAndClosesQuietly) {
    AddUnit();
    auto device = std::make_unique<CUsbDevice>(nullptr, usbhost::ProgrammerDriverGuid, true);
    StartFirmware(*device);
    Unit().Unplug();
    std::uint8_t packet[64] = {};
    std::uint32_t length = 64;
    EXPECT_FALSE(device->FindEndpoint(0x02)->Transfer(packet, length));
    // 0xFF stands for a setting that could not be read, which keeps it distinct from the real
    // settings 0 and 1.
    EXPECT_EQ(device->GetAltSetting(), 0xFF);
    // Destroying the device closes it, and that must not throw even though the unit is gone.
    // Holding it by pointer lets the test watch the destructor.
    EXPECT_NO_THROW(device.reset());
}

struct TimeoutCase {
    std::uint32_t timeoutMs;
    std::uint8_t seconds;
};

TEST(UsbControlRequest, HeaderCarriesRequestFieldsAndTimeoutInSeconds) {
    // Milliseconds are rounded down to seconds, except that a nonzero timeout under one second
    // becomes 1: 1 and 999 both give 1, 1999 gives 1 and 10000 gives 10. Zero stays 0, so a short
    // timeout is never turned into that value.
    const TimeoutCase cases[] = {{0, 0}, {1, 1}, {500, 1}, {999, 1}, {1000, 1}, {1999, 1}, {10000, 10}};
    for (const auto& c : cases) {
        CUsbControlEndpoint control;  // no device: the record is built, nothing is sent
        control.TimeOut = c.timeoutMs;
        control.Direction = 1;
        control.RequestType = 2;
        control.Target = 0x21;  // only the recipient bits count
        control.Request = 0xA0;
        control.Value = 0xE600;
        control.Index = 3;
        std::uint8_t data[2] = {0x11, 0x22};
        auto record = control.BeginTransfer(data, 2, nullptr);
        ASSERT_TRUE(record);
        const auto& h = record->bytes;
        ASSERT_EQ(h.size(), 40u);
        EXPECT_EQ(h[8], c.seconds) << c.timeoutMs;
        // Direction gives 0x80, type 2 shifted left by five gives 0x40, and the target 0x21 adds
        // just 0x01. Its 0x20 bit must be dropped, or it would spill into the type field.
        EXPECT_EQ(h[0], 0x80 | 0x40 | 0x01);
        EXPECT_EQ(h[1], 0xA0);
        // The value is stored low byte first, so 0xE600 appears as 00 E6.
        EXPECT_EQ(h[2], 0x00);
        EXPECT_EQ(h[3], 0xE6);
        EXPECT_EQ(h[4], 3);
        EXPECT_EQ(h[6], 2);
        // Offset of the data, directly behind the 38-byte header. With the two data bytes the
        // record comes to the 40 checked above.
        EXPECT_EQ(h[30], 38);
        EXPECT_EQ(h[34], 2);
        EXPECT_EQ(h[38], 0x11);
        EXPECT_EQ(control.InFlag, 1u);
    }
}

// An isochronous request: the header, 8 bytes of packet records per packet of
// the endpoint's size, and in the buffered form the data behind them. No
// packet, no request. The handle names no open device, so the driver refuses
// the call and the record shows what would have gone out.
TEST(UsbIsoRequest, HeaderRecordsAndDataLaidOutByPacketCount) {
    struct Row {
        std::uint32_t length;
        bool buffered;
        std::size_t size;  // 0: no request
        // Bytes of packet records, eight for each packet of up to 64 bytes: 64 is one packet, 100
        // needs two and so 16 bytes, 129 needs three and so 24.
        std::uint32_t records;
    };
    const Row rows[] = {
        {0, true, 0, 0},
        {0, false, 0, 0},
        {64, true, 38 + 8 + 64, 8},
        {100, true, 38 + 16 + 100, 16},
        {100, false, 38 + 16, 16},
        {129, false, 38 + 24, 24},
    };
    // An endpoint descriptor for address 0x01, isochronous, with a packet size of 64; the row
    // sizes above depend on that 64.
    const std::uint8_t descriptor[7] = {7, 5, 0x01, 1, 64, 0, 1};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.length << (row.buffered ? " buffered" : " direct"));
        CUsbIsoEndpoint endpoint(0x7777, descriptor);
        std::vector<std::uint8_t> data(row.length);
        // Counting from 1 makes neighbouring bytes differ, so data copied to a shifted offset is
        // noticed.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
        auto record = row.buffered ? endpoint.TransferBuffered(data.data(), row.length, nullptr)
                                   : endpoint.TransferDirect(data.data(), row.length, nullptr);
        // A record comes back even when no request was built; its empty byte vector is what marks
        // that case.
        ASSERT_TRUE(record);
        const auto& h = record->bytes;
        ASSERT_EQ(h.size(), row.size);
        if (row.size == 0) {
            EXPECT_EQ(endpoint.LastError, platform::usbhost::ErrorInvalidParameter);
            continue;
        }
        EXPECT_EQ(h[13], 0x01);
        // Offsets 22 and 26 hold the position and size of the packet records, 30 and 34 those of
        // the data. For 100 buffered bytes they are 38, 16, 54 and 100. The direct form puts no
        // data in the record and leaves the last two at 0.
        EXPECT_EQ(usbport::GetU32(h.data() + 22), 38u);
        EXPECT_EQ(usbport::GetU32(h.data() + 26), row.records);
        EXPECT_EQ(usbport::GetU32(h.data() + 30), row.buffered ? 38 + row.records : 0u);
        EXPECT_EQ(usbport::GetU32(h.data() + 34), row.buffered ? row.length : 0u);
        if (row.buffered) {
            EXPECT_TRUE(std::equal(data.begin(), data.end(), h.begin() + 38 + row.records));
        }
        EXPECT_NE(endpoint.LastError, platform::usbhost::ErrorSuccess);
    }
}

// Configuration blocks written out by hand.
struct WalkCase {
    const char* name;
    std::vector<std::uint8_t> block;
    int interfaceObjects;
    std::vector<std::uint8_t> slotAddresses;  // of interface 0, slots 1..; 0xFF = empty slot
    // Bytes the walk has credited to interface 0: its own 9-byte descriptor plus the descriptors
    // accepted or skipped after it.
    std::uint16_t interfaceTotal;
};

// Puts a 9-byte configuration descriptor before the body and writes the total length into bytes 2
// and 3, low byte first. A negative total means the true size; another value lets a block misstate
// it, as with 400, stored as 0x90 0x01.
std::vector<std::uint8_t> Config(std::vector<std::uint8_t> body, int total = -1) {
    // The interface count in byte 4 stays 1 whatever the body holds. Ten interfaces still produce
    // eight objects, so the walk doesn't take its limit from this byte.
    std::vector<std::uint8_t> b{9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    b.insert(b.end(), body.begin(), body.end());
    const int t = total < 0 ? static_cast<int>(b.size()) : total;
    b[2] = static_cast<std::uint8_t>(t);
    b[3] = static_cast<std::uint8_t>(t >> 8);
    return b;
}

class DescriptorWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(DescriptorWalk, StaysWithinTheBlockAndTheTables) {
    const WalkCase& c = GetParam();
    CUsbConfig config(usbhost::InvalidHandle, c.block);
    // Compared first because Interfaces[0] is dereferenced below and exists only if at least one
    // object was built.
    ASSERT_EQ(config.InterfaceObjectCount, c.interfaceObjects);
    if (c.interfaceObjects == 0) {
        return;
    }
    const CUsbInterface& iface = *config.Interfaces[0];
    for (std::size_t i = 0; i < c.slotAddresses.size(); ++i) {
        // Slot 0 is left out, so expected address i belongs to slot i + 1.
        const CUsbEndpoint* e = iface.Endpoints[i + 1];
        if (c.slotAddresses[i] == 0xFF) {
            EXPECT_EQ(e, nullptr) << "slot " << i + 1;
        } else {
            ASSERT_NE(e, nullptr) << "slot " << i + 1;
            EXPECT_EQ(e->Address, c.slotAddresses[i]) << "slot " << i + 1;
        }
    }
    EXPECT_EQ(iface.TotalLength, c.interfaceTotal);
}

std::vector<std::uint8_t> ManyInterfaces(int n) {
    std::vector<std::uint8_t> body;
    for (int i = 0; i < n; ++i) {
        // A complete interface descriptor without endpoints. The number differs each time, so
        // these are separate interfaces, not alternate settings.
        body.insert(body.end(), {9, 4, static_cast<std::uint8_t>(i), 0, 0, 0xFF, 0, 0, 0});
    }
    return body;
}

// An interface announcing three endpoints, then twelve foreign descriptors of 3 bytes and one real
// endpoint. Eleven foreign ones are skipped and counted, 9 + 33 = 42; the twelfth uses up a slot
// uncounted, and endpoint 0x81 behind it reaches none of the three slots.
std::vector<std::uint8_t> ManyForeign() {
    std::vector<std::uint8_t> body{9, 4, 0, 0, 3, 0xFF, 0, 0, 0};
    for (int i = 0; i < 12; ++i) {
        body.insert(body.end(), {3, 0x24, 0});
    }
    body.insert(body.end(), {7, 5, 0x81, 2, 64, 0, 0});
    return body;
}

// Skipped class descriptors count towards the total: 9 + 5 + 7 + 7 = 28. A zero length ends the
// whole walk, so a later interface isn't built either. An overstated total of 400 is cut to the
// block. Attribute 0x12 leaves its slot empty although its low bits say bulk, yet its 7 bytes
// count and the next endpoint still takes slot 2, giving 23. A descriptor cut off by the end of
// the block is neither stored nor counted, which leaves 9.
INSTANTIATE_TEST_SUITE_P(
    Blocks, DescriptorWalk,
    ::testing::Values(
        WalkCase{
            "ClassDescriptorBeforeEndpoints",
            Config({9, 4, 0, 0, 2, 0xFF, 0, 0, 0, 5, 0x24, 1, 2, 3, 7, 5, 0x02, 2, 64, 0, 0, 7, 5, 0x88, 2, 64, 0, 0}),
            1,
            {0x02, 0x88},
            9 + 5 + 7 + 7},
        WalkCase{"ZeroLengthDescriptorEndsTheWalk",
                 Config({9, 4, 0, 0, 2, 0xFF, 0, 0, 0, 0, 5, 0x02, 2, 64, 0, 0, 9, 4, 1, 0, 0, 0, 0, 0, 0}),
                 1,
                 {0xFF, 0xFF},
                 9},
        WalkCase{"ZeroLengthBetweenInterfaces", Config({3, 0x24, 0, 0, 4, 9, 4, 0, 0, 0, 0, 0, 0, 0}), 0, {}, 0},
        WalkCase{"TotalLengthBeyondTheBlock",
                 Config({9, 4, 0, 0, 2, 0xFF, 0, 0, 0, 7, 5, 0x02, 2, 64, 0, 0}, 400),
                 1,
                 {0x02, 0xFF},
                 16},
        WalkCase{"EndpointCountBeyondTheSlots",
                 Config({9, 4, 0, 0, 40, 0xFF, 0, 0, 0, 7, 5, 0x02, 2, 64, 0, 0}),
                 1,
                 {0x02},
                 16},
        WalkCase{"AttributeWithMoreThanTheTransferType",
                 Config({9, 4, 0, 0, 2, 0xFF, 0, 0, 0, 7, 5, 0x02, 0x12, 64, 0, 0, 7, 5, 0x88, 2, 64, 0, 0}),
                 1,
                 {0xFF, 0x88},
                 23},
        WalkCase{"TwelfthForeignDescriptorTakesASlot", Config(ManyForeign()), 1, {0xFF, 0xFF, 0xFF}, 9 + 11 * 3},
        WalkCase{"AtMostEightInterfaceObjects", Config(ManyInterfaces(10)), 8, {}, 9},
        WalkCase{"TruncatedEndpointDescriptor", Config({9, 4, 0, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x02}), 1, {0xFF}, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsbdStatus, TextNamesStateAndStatus) {
    // The leading hex digit picks the state: 0, 4, 8 and C are known and 2 is not, so 0x20000005
    // gets no state part. A zero status reads as success even under 0xC0000000, and that text
    // alone has no leading space. Bits above the low 16 take part in the lookup, so 0xC0010000 is
    // unknown and not success.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x00000000, "[state=SUCCESS status=USBD_STATUS_SUCCESS]"},
        {0xC0000000, "[state=SUCCESS status=USBD_STATUS_SUCCESS]"},
        {0xC0000004, " [state=STALLED status=USBD_STATUS_STALL_PID]"},
        {0x80000030, " [state=ERROR   status=USBD_STATUS_ENDPOINT_HALTED]"},
        {0x40000A00, " [state=PENDING status=USBD_STATUS_BAD_START_FRAME]"},
        {0x00000010, " [state=SUCCESS status=USBD_STATUS_FIFO]"},
        {0xC0000D00, " [state=STALLED status=USBD_STATUS_FRAME_CONTROL_NOT_OWNED]"},
        {0xC000000E, " [state=STALLED status=UNKNOWN]"},
        {0x20000005, "status=UNKNOWN]"},  // no state part; with its top bits set it names no code
        {0xC0010000, " [state=STALLED status=UNKNOWN]"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(UsbdStatusText(status), text) << std::hex << status;
    }
}

TEST_F(UsbDeviceTest, FindEndpointStopsAtAnEmptySlot) {
    AddUnit();
    CUsbDevice device(nullptr, usbhost::ProgrammerDriverGuid, true);
    ASSERT_TRUE(device.SelectAltSetting(1));
    EXPECT_EQ(device.FindEndpoint(0), device.ControlEndpoint);
    // With every slot filled, an address that isn't there gives a null pointer, not an exception.
    EXPECT_EQ(device.FindEndpoint(0x77), nullptr);
    auto& iface = *device.Configs[0]->Interfaces[device.CurrentInterfaceObject];
    CUsbEndpoint* kept = iface.Endpoints[2];
    // Empties slot 2, which comes before 0x88 in slot 6. The search meets the gap first and
    // throws, even though the endpoint it wants is still in the table.
    iface.Endpoints[2] = nullptr;
    EXPECT_THROW(device.FindEndpoint(0x88), UsbAccessError);
    // Puts the pointer back so the table is whole again when the device is destroyed.
    iface.Endpoints[2] = kept;
}

}  // namespace
