// The host driver stand-ins over a scripted bus: enumeration by GUID, opening
// by path, the two drivers' codes and records, overlapped completion with
// time-outs and abort. The libusb bus is covered where no hardware is needed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/LibusbBus.h"
#include "platform/UsbHost.h"
#include "platform/UsbPortBus.h"

namespace {

using namespace platform::usbhost;
using usbport::Result;

// Runs the host's driver calls against an in-memory bus and checks the results, records and last
// errors they give back. A test adds units to FakeBus, which owns their FakeUnitState; opening one
// builds a FakeUnit that refers to that state, so the test scripts answers and reads recorded
// calls through the reference Add returned. Requests enter through CreateFile and DeviceIoControl,
// and overlapped ones move on when their event is waited for. An answer must therefore be queued
// before the wait that takes it. The last tests use no fake bus and check the vendor id setting
// and the libusb bus.
struct ControlCall {
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::vector<std::uint8_t> data;
    std::uint32_t timeoutMs;
};

// A unit that records what the drivers asked of it and answers from a script.
struct FakeUnitState {
    // Control requests in the order they arrived, including the ones answered with a stall. Calls
    // made after the unit is gone are not added.
    std::vector<ControlCall> controls;
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> bulkOut;
    std::deque<std::vector<std::uint8_t>> bulkIn;  // answers to IN transfers
    std::deque<std::vector<std::uint8_t>> partialIn;  // first pieces of IN answers, each ending in a time-out
    std::vector<std::uint8_t> configDescriptor;
    std::vector<std::uint8_t> deviceDescriptor;
    // The alternate setting last selected. Tests may also set it directly, to start from a setting
    // that no driver call chose.
    int alt = 0;
    // Counts FakeUnit constructions rather than handles, so two handles that share one claim leave
    // it at 1.
    int opens = 0;
    bool gone = false;
    Result inResult = Result::Ok;  // forced result of IN transfers when no answer is queued
    std::vector<std::uint8_t> aborted;
    std::vector<std::uint8_t> cleared;
};

// Keeps nothing of its own: answers and records live in the FakeUnitState it refers to, so they
// can still be examined after the driver has dropped the unit. The state must outlive it.
class FakeUnit final : public usbport::Unit {
public:
    explicit FakeUnit(FakeUnitState& s) : s_(s) { ++s_.opens; }
    Result Control(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::span<std::uint8_t> data, std::size_t& transferred, std::uint32_t timeoutMs) override {
        // Cleared first so that the early returns for a missing unit and for a stall report no
        // bytes moved.
        transferred = 0;
        if (s_.gone) {
            return Result::NoDevice;
        }
        // The data is copied before any answer is written over it. For an OUT request this is what
        // was sent; for an IN request only its size tells something, namely how much the driver
        // asked for.
        s_.controls.push_back({type, request, value, index, {data.begin(), data.end()}, timeoutMs});
        // The standard request to read a descriptor. The high byte of value is the descriptor
        // type: 0x0100 gives type 1 and the device descriptor, and any other type gets the
        // configuration descriptor.
        if (type == 0x80 && request == 6) {
            const auto& d = (value >> 8) == 1 ? s_.deviceDescriptor : s_.configDescriptor;
            // Cut to the shorter of the two, as a device does: asking for 9 bytes of the 41-byte
            // configuration gives its first 9, and asking for 255 gives 41.
            transferred = std::min(d.size(), data.size());
            std::memcpy(data.data(), d.data(), transferred);
            return Result::Ok;
        }
        // Request 0x77 is this fake's way to provoke a stall. It is already recorded by now, so a
        // test can see that it reached the unit.
        if (request == 0x77) {
            return Result::Stall;
        }
        transferred = data.size();
        return Result::Ok;
    }
    // Returns at once whatever time-out it is given; running out of time is scripted by the queues
    // and not measured.
    Result Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, std::size_t& transferred, std::uint32_t) override {
        transferred = 0;
        if (s_.gone) {
            return Result::NoDevice;
        }
        // Bit 7 of an endpoint address marks the IN direction, so 0x88 is answered from the queues
        // and 0x02 falls through to the recording of OUT data.
        if (endpoint & 0x80) {
            // First pieces go out ahead of complete answers. A piece returns Timeout together with
            // a byte count above zero, which is the case where a driver must keep what it received
            // and ask for the rest.
            if (!s_.partialIn.empty()) {
                const auto piece = s_.partialIn.front();
                s_.partialIn.pop_front();
                transferred = std::min(piece.size(), data.size());
                std::memcpy(data.data(), piece.data(), transferred);
                return Result::Timeout;
            }
            // With nothing queued an IN transfer times out, unless the test has set inResult to
            // some other result.
            if (s_.bulkIn.empty()) {
                return s_.inResult == Result::Ok ? Result::Timeout : s_.inResult;
            }
            auto answer = s_.bulkIn.front();
            s_.bulkIn.pop_front();
            transferred = std::min(answer.size(), data.size());
            std::memcpy(data.data(), answer.data(), transferred);
            return Result::Ok;
        }
        s_.bulkOut.emplace_back(endpoint, std::vector<std::uint8_t>(data.begin(), data.end()));
        transferred = data.size();
        return Result::Ok;
    }
    Result SetAltSetting(std::uint8_t, std::uint8_t alt) override {
        s_.alt = alt;
        return Result::Ok;
    }
    // A missing unit answers -1, which no real setting uses. This is how a driver call that only
    // asks for the setting can notice that the unit has gone.
    int GetAltSetting(std::uint8_t) override { return s_.gone ? -1 : s_.alt; }
    Result ClearHalt(std::uint8_t endpoint) override {
        s_.cleared.push_back(endpoint);
        return Result::Ok;
    }
    // Only notes the endpoint. Bulk does not block here, so there is no running transfer to stop;
    // ending the pending request is left to the driver.
    void Abort(std::uint8_t endpoint) override { s_.aborted.push_back(endpoint); }

private:
    FakeUnitState& s_;
};

class FakeBus final : public usbport::Bus {
public:
    struct Entry {
        usbport::UnitInfo info;
        FakeUnitState state;
        bool busy = false;
    };
    // A deque, because adding at the end leaves references to earlier entries valid. Tests hold
    // the reference from Add, and open units hold one to the state, while more units may follow.
    std::deque<Entry> units;

    // Builds a unit with both descriptors filled in. The device descriptor has 18 bytes with
    // vendor and product stored low byte first at offsets 8 and 10, so product 0x2005 becomes
    // 0x05, 0x20. The configuration states a total length of 41: 9 for itself, two interface
    // settings of 9 and two endpoints of 7.
    Entry& Add(std::uint16_t vendor, std::uint16_t product, std::string location) {
        units.push_back({{vendor, product, std::move(location)}, {}, false});
        Entry& e = units.back();
        e.state.deviceDescriptor.assign(18, 0);
        e.state.deviceDescriptor[0] = 18;
        e.state.deviceDescriptor[1] = 1;
        e.state.deviceDescriptor[8] = static_cast<std::uint8_t>(vendor);
        e.state.deviceDescriptor[9] = static_cast<std::uint8_t>(vendor >> 8);
        e.state.deviceDescriptor[10] = static_cast<std::uint8_t>(product);
        e.state.deviceDescriptor[11] = static_cast<std::uint8_t>(product >> 8);
        // Interface 0: alternate setting 0 without endpoints, 1 with bulk 0x02 OUT and 0x88 IN.
        e.state.configDescriptor = {9, 2, 41,   0, 1,  1,    0, 0x80, 50,  //
                                    9, 4, 0,    0, 0,  0xFF, 0, 0,    0,   //
                                    9, 4, 0,    1, 2,  0xFF, 0, 0,    0,   //
                                    7, 5, 0x02, 2, 64, 0,    0,            //
                                    7, 5, 0x88, 2, 64, 0,    0};
        return e;
    }
    // Lists units of any vendor, and busy ones too. Choosing the right vendor is thus left to the
    // driver under test, and a held unit can still be found and then refused.
    std::vector<usbport::UnitInfo> ListUnits() override {
        std::vector<usbport::UnitInfo> list;
        for (auto& e : units) {
            list.push_back(e.info);
        }
        return list;
    }
    // The index is the position in ListUnits. On failure the caller's pointer is left as it was;
    // on success the caller owns the new unit, which still refers to the entry in this bus.
    Result Open(std::size_t index, std::unique_ptr<usbport::Unit>& unit) override {
        if (index >= units.size()) {
            return Result::NotFound;
        }
        if (units[index].busy) {
            return Result::Busy;
        }
        unit = std::make_unique<FakeUnit>(units[index].state);
        return Result::Ok;
    }
};

// Builds a transfer record: the eight setup bytes, the time-out in seconds at 8, the endpoint at
// 13, the data offset at 30 and the data length at 34. Bytes 4 and 5 stay zero. Only length adds
// room behind the header, so a bulk test that gives dataLength alone must resize the record
// itself.
std::vector<std::uint8_t> Header(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t length,
                                 std::uint32_t seconds, std::uint8_t endpoint, std::uint32_t dataLength) {
    std::vector<std::uint8_t> h(TransferRequestSize + length, 0);
    h[0] = type;
    h[1] = request;
    h[2] = static_cast<std::uint8_t>(value);
    h[3] = static_cast<std::uint8_t>(value >> 8);
    h[6] = static_cast<std::uint8_t>(length);
    h[7] = static_cast<std::uint8_t>(length >> 8);
    h[8] = static_cast<std::uint8_t>(seconds);
    h[13] = endpoint;
    // The data starts right behind the 38-byte header. Without data in the record the offset is 0,
    // as for direct transfers, whose bytes travel in a separate buffer.
    h[30] = dataLength != 0 ? 38 : 0;
    h[34] = static_cast<std::uint8_t>(dataLength);
    h[35] = static_cast<std::uint8_t>(dataLength >> 8);
    return h;
}

// Reads four bytes, low byte first; at + 3 must lie inside the vector. The top byte is widened to
// unsigned before the shift, because status values may have their highest bit set and would
// otherwise be shifted into the sign of an int.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

class UsbHostTest : public ::testing::Test {
protected:
    // Runs after the members below are built, so the id takes effect for the listing and opening
    // done in the test body. It matches the 0x1234 that the tests give their units.
    void SetUp() override { setenv("ORBELIN_USB_VENDOR_ID", "0x1234", 1); }
    // The environment belongs to the whole process, and the vendor id tests at the end expect to
    // control it themselves.
    void TearDown() override { unsetenv("ORBELIN_USB_VENDOR_ID"); }

    // Walks the interface list as a client would, raising the index until the call fails, and
    // returns the paths in list order. Each call works on a list of its own.
    std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        const Handle list = GetClassDevs(ProgrammerDriverGuid);
        for (std::uint32_t i = 0; EnumDeviceInterfaces(list, i); ++i) {
            char path[256];
            std::size_t required = 0;
            EXPECT_TRUE(GetDeviceInterfacePath(list, i, path, sizeof path, &required));
            paths.emplace_back(path);
        }
        // The end of the list must be told apart from a real failure. The code is read before the
        // list is destroyed, so that no later call can replace it.
        EXPECT_EQ(GetLastError(), ErrorNoMoreItems);
        DestroyDeviceInfoList(list);
        return paths;
    }

    // Declared before the drivers, hence destroyed after them: the drivers hold pointers to this
    // bus. Both get the same one, so a unit can be reached by interface path and by numbered name.
    FakeBus bus;
    ScopedDrivers drivers{&bus, &bus};
};

// Three units are on the bus and two are listed, so the position in the list is not the position
// on the bus: path 1 belongs to the third unit. The path carries vendor, product, location and
// interface GUID, with lower-case hex digits.
TEST_F(UsbHostTest, EnumerationListsOnlyTheProgrammerVendorsUnits) {
    bus.Add(0x1234, 0x2005, "1-1");
    bus.Add(0x0BDA, 0x2005, "1-2");  // another maker's device: never bound
    bus.Add(0x1234, 0x2004, "1-3");
    const auto paths = Paths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "\\\\?\\usb#vid_1234&pid_2005#1-1#{ae18aa60-7f6a-11d4-97dd-00010229b959}");
    EXPECT_NE(paths[1].find("pid_2004#1-3#"), std::string::npos);

    // An unknown interface class gives no list at all, not an empty one.
    const Guid other{0x12345678, 1, 2, {0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(GetClassDevs(other), InvalidHandle);
}

TEST_F(UsbHostTest, InterfacePathReportsTheSizeItNeeds) {
    bus.Add(0x1234, 0x2005, "1-1");
    const Handle list = GetClassDevs(ProgrammerDriverGuid);
    std::size_t required = 0;
    char small[8];
    EXPECT_FALSE(GetDeviceInterfacePath(list, 0, small, sizeof small, &required));
    EXPECT_EQ(GetLastError(), ErrorInsufficientBuffer);
    // The size needed counts the terminating zero, hence one more than the length of the path.
    EXPECT_EQ(required, Paths()[0].size() + 1);
    DestroyDeviceInfoList(list);
}

TEST_F(UsbHostTest, OpenFailsForUnknownPathsAndHeldUnits) {
    auto& held = bus.Add(0x1234, 0x2005, "1-1");
    held.busy = true;
    const auto paths = Paths();
    // The path comes from the listing, so this failure can only be about the claim: the bus
    // answers Busy, and the caller sees a sharing violation.
    EXPECT_EQ(CreateFile(paths[0].c_str(), true), InvalidHandle);
    EXPECT_EQ(GetLastError(), ErrorSharingViolation);
    // Well formed, but no unit sits at location 9-9. This must give a different code from a unit
    // that exists and is held.
    EXPECT_EQ(CreateFile("\\\\?\\usb#vid_1234&pid_2005#9-9#{ae18aa60-7f6a-11d4-97dd-00010229b959}", true),
              InvalidHandle);
    EXPECT_EQ(GetLastError(), ErrorFileNotFound);
    // Number 0 names the held unit and fails for that reason; the next two names carry no usable
    // number.
    EXPECT_EQ(CreateFile("\\\\.\\Ezusb-0", false), InvalidHandle);
    EXPECT_EQ(CreateFile("\\\\.\\Ezusb-x", false), InvalidHandle);
    EXPECT_EQ(CreateFile("\\\\.\\Ezusb-", false), InvalidHandle);
    EXPECT_EQ(CreateFile(nullptr, false), InvalidHandle);
}

// The second open must reuse the claim of the first, as a second claim on a real interface would
// be refused. Closing one handle leaves the other valid, and a handle that is already closed is
// reported as invalid.
TEST_F(UsbHostTest, TwoOpensOfOneUnitShareItsClaim) {
    auto& unit = bus.Add(0x1234, 0x2005, "1-1");
    const Handle a = CreateFile("\\\\.\\Ezusb-0", false);
    const Handle b = CreateFile("\\\\.\\Ezusb-0", false);
    ASSERT_NE(a, InvalidHandle);
    ASSERT_NE(b, InvalidHandle);
    EXPECT_EQ(unit.state.opens, 1);
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_FALSE(CloseHandle(a));
    EXPECT_EQ(GetLastError(), ErrorInvalidHandle);
}

TEST_F(UsbHostTest, ProgrammerDriverAnswersVersionAndAlternateSettings) {
    auto& unit = bus.Add(0x1234, 0x2005, "1-1");
    const Handle h = CreateFile(Paths()[0].c_str(), true);
    ASSERT_NE(h, InvalidHandle);
    // Set after the unit was opened, so the driver has to look the number up when it is asked.
    SetProgrammerDriverVersion(0x01050500);
    std::uint8_t buffer[4] = {};
    std::uint32_t returned = 0;
    ASSERT_TRUE(DeviceIoControl(h, ProgrammerDriverCode(0), buffer, 4, buffer, 4, &returned, nullptr));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(U32({buffer, buffer + 4}, 0), 0x01050500u);

    std::uint8_t alt = 1;
    ASSERT_TRUE(DeviceIoControl(h, ProgrammerDriverCode(3), &alt, 1, &alt, 1, &returned, nullptr));
    EXPECT_EQ(unit.state.alt, 1);
    // Code 3 sets the alternate setting and code 2 reads it. The 9 makes sure that the 1 found
    // afterwards was written by the driver and is not left over from the call before.
    alt = 9;
    ASSERT_TRUE(DeviceIoControl(h, ProgrammerDriverCode(2), &alt, 1, &alt, 1, &returned, nullptr));
    EXPECT_EQ(alt, 1);

    // Records too small for their code are refused, never overrun.
    EXPECT_FALSE(DeviceIoControl(h, ProgrammerDriverCode(0), buffer, 2, buffer, 2, &returned, nullptr));
    // Four bytes cannot hold the 38-byte header, so the call fails before a field is read from it.
    EXPECT_FALSE(DeviceIoControl(h, ProgrammerDriverCode(8), buffer, 4, buffer, 4, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ErrorInvalidParameter);
    EXPECT_FALSE(DeviceIoControl(h, 0x22FFFC, buffer, 4, buffer, 4, &returned, nullptr));
}

TEST_F(UsbHostTest, ControlRequestCarriesHeaderFieldsAndReportsDataAfterTheHeader) {
    auto& unit = bus.Add(0x1234, 0x2005, "1-1");
    const Handle h = CreateFile(Paths()[0].c_str(), true);
    auto record = Header(0x80, 6, 0x0100, 18, 5, 0, 18);
    std::uint32_t returned = 0;
    // One buffer serves as input and output. It holds 38 header bytes and 18 data bytes, and the
    // count returned covers both: 56.
    ASSERT_TRUE(DeviceIoControl(h, ProgrammerDriverCode(8), record.data(), static_cast<std::uint32_t>(record.size()),
                                record.data(), static_cast<std::uint32_t>(record.size()), &returned, nullptr));
    EXPECT_EQ(returned, 38u + 18u);
    EXPECT_EQ(record[38 + 8], 0x34);  // vendor id low byte from the device descriptor
    EXPECT_EQ(U32(record, 14), NtStatusSuccess);
    ASSERT_EQ(unit.state.controls.size(), 1u);
    // The header gives the time-out as 5 seconds, and the bus takes milliseconds.
    EXPECT_EQ(unit.state.controls[0].timeoutMs, 5000u);

    // A refused request completes with the stall in the header.
    auto refused = Header(0x40, 0x77, 0, 1, 1, 0, 1);
    ASSERT_TRUE(DeviceIoControl(h, ProgrammerDriverCode(8), refused.data(), static_cast<std::uint32_t>(refused.size()),
                                refused.data(), static_cast<std::uint32_t>(refused.size()), &returned, nullptr));
    // The call itself succeeded, so the outcome has to be read from the header: the USB status at
    // 18 says why, and the general status at 14 says that it failed.
    EXPECT_EQ(U32(refused, 18), UsbdStatusStallPid);
    EXPECT_EQ(U32(refused, 14), NtStatusUnsuccessful);
}

TEST_F(UsbHostTest, ControlLengthNeverReachesPastTheRecord) {
    auto& unit = bus.Add(0x1234, 0x2005, "1-1");
    const Handle h = CreateFile(Paths()[0].c_str(), true);
    auto record = Header(0x40, 0xA0, 0xE600, 1, 1, 0, 1);
    record[6] = 0xFF;  // wLength far beyond the record
    record[7] = 0xFF;
    std::uint32_t returned = 0;
    ASSERT_TRUE(DeviceIoControl(h, ProgrammerDriverCode(8), record.data(), static_cast<std::uint32_t>(record.size()),
                                record.data(), static_cast<std::uint32_t>(record.size()), &returned, nullptr));
    // The record is 39 bytes long, which leaves one data byte behind the header. The claimed
    // length of 65535 is cut to that single byte, and the request is still sent.
    ASSERT_EQ(unit.state.controls.size(), 1u);
    EXPECT_EQ(unit.state.controls[0].data.size(), 1u);
}

struct OverlappedCase {
    const char* name;
    std::uint32_t code;
    std::uint32_t expectedReturned;  // for an IN transfer answered with 10 bytes
};

// One test body covers both transfer codes. The buffered code keeps header and data in one record,
// while the direct code takes the data in a buffer of its own and leaves only the header in the
// record.
class OverlappedTransfer : public UsbHostTest, public ::testing::WithParamInterface<OverlappedCase> {};

TEST_P(OverlappedTransfer, InTransferCompletesWhenItsEventIsWaitedFor) {
    auto& unit = bus.Add(0x1234, 0x2005, "1-1");
    unit.state.bulkIn.push_back({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const Handle h = CreateFile(Paths()[0].c_str(), true);
    const bool direct = GetParam().code == ProgrammerDirectTransferCode;
    // For the buffered code the header announces 64 data bytes at offset 38, and the resize below
    // makes the record 102 bytes long. For the direct code it stays at 38.
    auto record = Header(0, 0, 0, 0, 0, 0x88, direct ? 0 : 64);
    record.resize(38 + (direct ? 0 : 64));
    std::uint8_t data[64] = {};
    const Handle event = CreateEvent();
    Overlapped ov;
    ov.event = event;
    // Starting an overlapped request returns false even when all is well; the pending code is what
    // tells it from a failure. The byte count is null because it is known only at completion.
    EXPECT_FALSE(DeviceIoControl(h, GetParam().code, record.data(), static_cast<std::uint32_t>(record.size()),
                                 direct ? data : record.data(),
                                 direct ? 64u : static_cast<std::uint32_t>(record.size()), nullptr, &ov));
    EXPECT_EQ(GetLastError(), ErrorIoPending);
    std::uint32_t returned = 0;
    // The answer has been queued since the start, yet the request is still incomplete. Asking for
    // the result without waiting does not move the transfer on; the wait on the event below does.
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &returned, false));
    EXPECT_EQ(GetLastError(), ErrorIoIncomplete);
    EXPECT_EQ(WaitForSingleObject(event, 1000), WaitObject0);
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &returned, false));
    EXPECT_EQ(returned, GetParam().expectedReturned);
    EXPECT_EQ(direct ? data[9] : record[38 + 9], 10);
    CloseHandle(event);
}

// The buffered code counts the header as returned data, 38 + 10 = 48, while the direct code counts
// just the 10 bytes received.
INSTANTIATE_TEST_SUITE_P(Codes, OverlappedTransfer,
                         ::testing::Values(OverlappedCase{"buffered", ProgrammerDriverCode(9), 48},
                                           OverlappedCase{"direct", ProgrammerDirectTransferCode, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wait that runs out while the unit is still sending leaves the request
// under way; the next wait carries on behind the bytes already received.
TEST_P(OverlappedTransfer, WaitThatRunsOutMidTransferKeepsTheBytesReceived) {
    auto& unit = bus.Add(0x1234, 0x2005, "1-1");
    // The first wait meets this piece, gets three bytes and a time-out. The second wait gets the
    // four bytes queued next, which must land at offset 3. Exactly seven are requested, so 3 + 4
    // completes the transfer.
    unit.state.partialIn.push_back({1, 2, 3});
    unit.state.bulkIn.push_back({4, 5, 6, 7});
    const Handle h = CreateFile(Paths()[0].c_str(), true);
    const bool direct = GetParam().code == ProgrammerDirectTransferCode;
    auto record = Header(0, 0, 0, 0, 0, 0x88, direct ? 0 : 7);
    record.resize(38 + (direct ? 0 : 7));
    std::uint8_t data[7] = {};
    const Handle event = CreateEvent();
    Overlapped ov;
    ov.event = event;
    DeviceIoControl(h, GetParam().code, record.data(), static_cast<std::uint32_t>(record.size()),
                    direct ? data : record.data(), direct ? 7u : static_cast<std::uint32_t>(record.size()), nullptr,
                    &ov);
    // Running out leaves the event unsignalled and the request alive, so the record, the data
    // buffer and ov must all stay valid until the second wait.
    EXPECT_EQ(WaitForSingleObject(event, 100), WaitTimeout);
    EXPECT_EQ(WaitForSingleObject(event, 100), WaitObject0);
    std::uint32_t returned = 0;
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &returned, false));
    EXPECT_EQ(returned, (direct ? 0u : 38u) + 7u);
    const std::uint8_t* got = direct ? data : record.data() + 38;
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 7), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
    CloseHandle(event);
}

TEST_F(UsbHostTest, TimedOutRequestIsEndedByAbortAndThenWaitsNoMore) {
    auto& unit = bus.Add(0x1234, 0x2005, "1-1");
    const Handle h = CreateFile(Paths()[0].c_str(), true);
    auto record = Header(0, 0, 0, 0, 0, 0x88, 0);
    std::uint8_t data[64] = {};
    const Handle event = CreateEvent();
    Overlapped ov;
    ov.event = event;
    // No answer is queued, so the unit keeps timing out and the request would stay pending without
    // the abort.
    DeviceIoControl(h, ProgrammerDirectTransferCode, record.data(), 38, data, 64, nullptr, &ov);
    EXPECT_EQ(WaitForSingleObject(event, 100), WaitTimeout);
    std::uint8_t endpoint = 0x88;
    std::uint32_t returned = 0;
    // Code 17 takes the endpoint as its one input byte and returns no data, hence the null output
    // buffer.
    ASSERT_TRUE(DeviceIoControl(h, ProgrammerDriverCode(17), &endpoint, 1, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(unit.state.aborted, std::vector<std::uint8_t>{0x88});
    // An endless wait is possible here because the abort has already completed the request; it
    // would hang if the event were not signalled.
    EXPECT_EQ(WaitForSingleObject(event, Infinite), WaitObject0);
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &returned, false));
    EXPECT_EQ(GetLastError(), ErrorOperationAborted);
    // The cancelled state is also written into the caller's header, so the record has to outlive
    // the abort.
    EXPECT_EQ(U32(record, 14), NtStatusCancelled);
    CloseHandle(event);
}

TEST_F(UsbHostTest, UnpluggedUnitFailsEveryLaterCall) {
    auto& unit = bus.Add(0x1234, 0x2005, "1-1");
    const Handle h = CreateFile(Paths()[0].c_str(), true);
    // Set after a successful open, so the handle stays valid and the failure has to come from the
    // unit.
    unit.state.gone = true;
    auto record = Header(0, 0, 0, 0, 0, 0x02, 0);
    std::uint8_t data[64] = {};
    std::uint32_t returned = 0;
    EXPECT_FALSE(DeviceIoControl(h, ProgrammerDirectTransferCode, record.data(), 38, data, 64, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ErrorDeviceNotConnected);
    std::uint8_t alt = 0;
    // This call moves no data; it fails because the unit answers -1 when asked for its setting.
    EXPECT_FALSE(DeviceIoControl(h, ProgrammerDriverCode(2), &alt, 1, &alt, 1, &returned, nullptr));
}

TEST_F(UsbHostTest, GeneralDriverReportsPipesOfTheCurrentSetting) {
    auto& unit = bus.Add(0x1234, 0x2005, "1-1");
    const Handle h = CreateFile("\\\\.\\Ezusb-0", false);
    ASSERT_NE(h, InvalidHandle);
    // Filled with 0xEE so that the zeros expected for setting 0 must have been written by the
    // driver.
    std::vector<std::uint8_t> info(EzPipeInfoSize, 0xEE);
    std::uint32_t returned = 0;
    ASSERT_TRUE(DeviceIoControl(h, EzGetPipeInfo, nullptr, 0, info.data(), EzPipeInfoSize, &returned, nullptr));
    EXPECT_EQ(info[3], 0);
    // The pipe count is at 12 and the setting at 3. Setting 0 has no endpoints, so it reports no
    // pipes.
    EXPECT_EQ(U32(info, 12), 0u);

    // Interface number first, then the alternate setting.
    std::uint8_t setting[2] = {0, 1};
    ASSERT_TRUE(DeviceIoControl(h, EzSetInterface, setting, 2, nullptr, 0, &returned, nullptr));
    ASSERT_TRUE(DeviceIoControl(h, EzGetPipeInfo, nullptr, 0, info.data(), EzPipeInfoSize, &returned, nullptr));
    EXPECT_EQ(info[3], 1);
    ASSERT_EQ(U32(info, 12), 2u);
    // Pipe records start at 16 and take 8 bytes each, with the endpoint address at offset 2: 18
    // for the first pipe and 26 for the second.
    EXPECT_EQ(info[16 + 2], 0x02);
    EXPECT_EQ(info[16 + 8 + 2], 0x88);

    // Pipe 0 is bulk OUT 0x02, pipe 1 bulk IN 0x88.
    std::uint8_t pipe[4] = {0, 0, 0, 0};
    std::uint8_t packet[64] = {0x11};
    ASSERT_TRUE(DeviceIoControl(h, EzBulkWrite, pipe, 4, packet, 64, &returned, nullptr));
    EXPECT_EQ(returned, 64u);
    ASSERT_EQ(unit.state.bulkOut.size(), 1u);
    EXPECT_EQ(unit.state.bulkOut[0].first, 0x02);
    EXPECT_FALSE(DeviceIoControl(h, EzBulkRead, pipe, 4, packet, 64, &returned, nullptr));  // wrong direction
    pipe[0] = 7;
    EXPECT_FALSE(DeviceIoControl(h, EzBulkWrite, pipe, 4, packet, 64, &returned, nullptr));  // no such pipe
}

TEST_F(UsbHostTest, GeneralDriverVendorRequestAndDownloadUseTheirRecords) {
    auto& unit = bus.Add(0x1234, 0x2005, "1-1");
    const Handle h = CreateFile("\\\\.\\Ezusb-0", false);
    // The value is in bytes 2 and 3, low byte first, so 0x00, 0xE6 gives 0xE600. The data byte
    // follows the nine leading bytes. The record holds no request type; the driver supplies the
    // 0x40 checked below.
    std::uint8_t request[10] = {0xA0, 0, 0x00, 0xE6, 0, 0, 1, 0, 0, 1};
    std::uint32_t returned = 0;
    ASSERT_TRUE(DeviceIoControl(h, EzVendorRequestCode, request, 10, nullptr, 0, &returned, nullptr));
    // The download address is two bytes, low byte first: 0x10, 0x02 is address 0x0210, which goes
    // out as the value of the control request.
    std::uint8_t address[2] = {0x10, 0x02};
    std::uint8_t data[3] = {7, 8, 9};
    ASSERT_TRUE(DeviceIoControl(h, EzAnchorDownload, address, 2, data, 3, &returned, nullptr));
    ASSERT_EQ(unit.state.controls.size(), 2u);
    EXPECT_EQ(unit.state.controls[0].requestType, 0x40);
    EXPECT_EQ(unit.state.controls[0].request, 0xA0);
    EXPECT_EQ(unit.state.controls[0].value, 0xE600);
    EXPECT_EQ(unit.state.controls[0].data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(unit.state.controls[1].value, 0x0210);
    EXPECT_EQ(unit.state.controls[1].data, (std::vector<std::uint8_t>{7, 8, 9}));
    // One byte shorter, the record ends before its data byte and is refused.
    EXPECT_FALSE(DeviceIoControl(h, EzVendorRequestCode, request, 9, nullptr, 0, &returned, nullptr));

    std::uint8_t version[6] = {};
    ASSERT_TRUE(DeviceIoControl(h, EzGetDriverVersion, nullptr, 0, version, 6, &returned, nullptr));
    EXPECT_EQ(returned, 6u);
    std::uint8_t descriptor[18] = {};
    ASSERT_TRUE(DeviceIoControl(h, EzGetDeviceDescriptor, nullptr, 0, descriptor, 18, &returned, nullptr));
    // The product id 0x2005, low byte first.
    EXPECT_EQ(descriptor[10], 0x05);
    EXPECT_EQ(descriptor[11], 0x20);
}

TEST_F(UsbHostTest, PipeInfoWalkEndsAtAZeroLengthDescriptor) {
    auto& unit = bus.Add(0x1234, 0x2005, "1-1");
    // Selects the setting used by the interface below, so the walk is inside the current setting
    // when it meets the zero length. The interface announces one endpoint, but the bytes behind
    // the zero do not count as one, and no pipe is reported.
    unit.state.alt = 1;
    // An interface followed by a descriptor of length 0: the walk must end.
    unit.state.configDescriptor = {9,    2, 27, 0, 1, 1, 0,    0x80, 50, 9, 4, 0, 1, 1,
                                   0xFF, 0, 0,  0, 0, 5, 0x02, 2,    64, 0, 0, 0, 0};
    const Handle h = CreateFile("\\\\.\\Ezusb-0", false);
    std::vector<std::uint8_t> info(EzPipeInfoSize, 0);
    std::uint32_t returned = 0;
    ASSERT_TRUE(DeviceIoControl(h, EzGetPipeInfo, nullptr, 0, info.data(), EzPipeInfoSize, &returned, nullptr));
    EXPECT_EQ(U32(info, 12), 0u);
}

struct VendorIdCase {
    const char* env;  // nullptr: unset
    std::uint16_t expected;
};

// Hexadecimal and decimal forms are both accepted, and 4660 is 0x1234. A number above 16 bits or
// with trailing letters is dropped as a whole, which leaves 0xFFFE; 12ab must not be read as 12.
TEST(UsbVendorId, EnvironmentOverridesTheBuildValueOnlyWhenValid) {
    const VendorIdCase cases[] = {
        {"0x1234", 0x1234}, {"4660", 0x1234}, {"0x10000", 0xFFFE}, {"12ab", 0xFFFE}, {"", 0xFFFE}, {nullptr, 0xFFFE},
    };
    for (const auto& c : cases) {
        if (c.env != nullptr) {
            setenv("ORBELIN_USB_VENDOR_ID", c.env, 1);
        } else {
            unsetenv("ORBELIN_USB_VENDOR_ID");
        }
        EXPECT_EQ(usbport::ProgrammerVendorId(), c.expected) << (c.env ? c.env : "(unset)");
    }
    // This test has no fixture to clean up after it, so it removes the variable itself.
    unsetenv("ORBELIN_USB_VENDOR_ID");
}

TEST(LibusbBus, ListsAndOpensWithoutHardware) {
    // An id no device carries: the bus lists nothing and refuses every index.
    setenv("ORBELIN_USB_VENDOR_ID", "0xFFFE", 1);
    platform::LibusbBus bus;
    // The listing is checked only where the bus is usable, but the open below must answer NotFound
    // in both cases and leave the pointer empty.
    if (bus.Usable()) {
        EXPECT_TRUE(bus.ListUnits().empty());
    }
    std::unique_ptr<usbport::Unit> unit;
    EXPECT_EQ(bus.Open(0, unit), Result::NotFound);
    EXPECT_EQ(unit, nullptr);
    unsetenv("ORBELIN_USB_VENDOR_ID");
}

// The numbers are libusb's own error codes, for instance -7 for a time-out and -9 for a pipe
// error, which is how it reports a stall.
TEST(LibusbBus, ErrorsMapToBusResults) {
    const std::pair<int, Result> cases[] = {
        {0, Result::Ok},    {-7, Result::Timeout},  {-9, Result::Stall}, {-4, Result::NoDevice},
        {-6, Result::Busy}, {-5, Result::NotFound}, {-1, Result::Error},
    };
    for (const auto& [code, result] : cases) {
        EXPECT_EQ(platform::LibusbResult(code), result) << code;
    }
}

}  // namespace
