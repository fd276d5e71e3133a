/*
 * Moves command and reply packets between the program and a USB programmer unit, either through
 * the device access layer (CUsbZ9QCY) or through raw requests to a general-purpose driver
 * (CUsbZ9QEz). The free routines put a command into the shared UsbCommandPacket and send it
 * through CurrentTransport; the answer lands in UsbReplyPacket. SelectUsbTransport has to choose
 * the stack first. After that a unit is opened, switched to the session's alternate setting,
 * loaded with firmware and given its packet size, session tag and start mark, in that order.
 * LinkOk, UnitClaimed, UsbPacketSize and CurrentAltSetting are globals that both stacks read and
 * write, so one step's outcome steers the next.
 */
#include "link/CUsbZ9Q.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "link/LinkBreak.h"
#include "link/UsbPackets.h"
#include "platform/Clock.h"
#include "platform/UsbBytes.h"
#include "platform/UsbPortBus.h"

using usbport::GetU16;
using usbport::PutU16;

// Borrowed from TheUsbObjects, which owns both stacks; null until SelectUsbTransport has found a
// unit, and the command routines fail while it is null.
CUsbZ9Q* CurrentTransport = nullptr;
// Holds 0 or 1, the outcome of the latest link step. At 0 the CY stack refuses bulk transfers and
// CPU control writes, so code that opens a unit directly has to set it before loading firmware.
std::uint8_t LinkOk = 0;
// While this is non-zero, ReopenDevice and ReinitProgrammer skip the search and the open and start
// a new session on the unit that is already open.
std::uint8_t UnitClaimed = 0;
std::uint8_t CurrentAltSetting = IdleSetting;
std::uint8_t HighSpeedBus = 0;
// Length of both command and reply packets: a command goes out as this many bytes however few of
// them it uses, so program and unit have to agree on it.
std::uint16_t UsbPacketSize = FullSpeedPacketSize;
std::uint16_t SessionTag = 0;
std::uint8_t ReadParameter = 0;
std::uint8_t ControlLineState = 0xF0;
char UnitPath[100] = {};
UsbStatusBlockRecord UsbStatusBlock;
std::uint8_t UsbCommandPacket[UsbPacketBufferSize] = {};
std::uint8_t UsbReplyPacket[UsbPacketBufferSize] = {};
UsbObjects* TheUsbObjects = nullptr;

namespace {

constexpr std::uint16_t ProductIdA = 0x03C2;
constexpr std::uint16_t ProductIdC = 0x2004;
constexpr std::uint32_t BulkTimeoutMs = 100000;
constexpr std::uint16_t OpenSessionTag = 0x1234;
constexpr std::uint16_t ClosedSessionTag = 0xFFFF;
// Pipe numbers of the general-purpose driver for the session's endpoints.
constexpr std::uint32_t EzPipeCommand = 2;
constexpr std::uint32_t EzPipeData = 3;
constexpr std::uint32_t EzPipeIn = 5;

std::vector<std::uint8_t>& FirmwareStore() {
    // A function-local static is built on first use, so the table can be set even while other
    // static objects are still being constructed.
    static std::vector<std::uint8_t> table;
    return table;
}

void Sleep(std::uint32_t ms) {
    platform::CurrentClock().SleepMs(ms);
}

// Command and reply packets are only ever 64 or 512 bytes.
std::uint16_t ValidPacketSize(std::uint32_t size) {
    // Rounds down to a size the protocol knows: 511 gives 64, and 1024 gives 512.
    return size >= HighSpeedPacketSize ? HighSpeedPacketSize : FullSpeedPacketSize;
}

// One firmware record of the table at byte offset at; false at the end of
// the table (a length of 0, or no whole record left).
struct FirmwareRecordView {
    std::uint16_t length;
    std::uint16_t address;
    // Points into the table that was passed to RecordAt, so it is good only as long as that table
    // is.
    const std::uint8_t* data;
};
bool RecordAt(std::span<const std::uint8_t> table, std::size_t index, FirmwareRecordView& record) {
    const std::size_t at = index * FirmwareRecordSize;
    if (at + FirmwareRecordSize > table.size()) {
        return false;
    }
    const std::uint8_t* r = table.data() + at;
    // A record never carries more than its 16 data bytes.
    record.length = std::min<std::uint16_t>(GetU16(r), FirmwareRecordDataSize);
    record.address = GetU16(r + 2);
    // The length is in bytes 0 and 1 and the address in 2 and 3; byte 4 is passed over.
    record.data = r + 5;
    return GetU16(r) != 0;
}

bool SendTransportCommand(std::initializer_list<std::uint8_t> bytes, bool readReply) {
    // Only the leading bytes are replaced, 6 for SetPacketSize and 3 for SendSessionTag. The rest
    // of the packet keeps what earlier commands left there and is sent along.
    std::copy(bytes.begin(), bytes.end(), UsbCommandPacket);
    if (CurrentTransport == nullptr || !CurrentTransport->SendCommandPacket()) {
        return false;
    }
    if (!readReply) {
        return true;
    }
    // A zero status word counts as a refusal. Both stacks also zero that word when a reply cannot
    // be read, so an old answer is not taken for a new one.
    return CurrentTransport->ReadReplyPacket() && GetU16(UsbReplyPacket + ReplyStatusAt) != 0;
}

// Starts the working session on a claimed unit: the session's alternate
// setting, the firmware, the packet size for the bus speed, the session tag and
// the start mark. A step that must succeed and fails ends it at once, without
// the closing wait. Only the reopen asks the unit for its packet size too.
bool StartWorkingSession(CUsbZ9Q& transport, bool askPacketSize) {
    CurrentAltSetting = SessionSetting;
    if (!transport.SelectAlternateSetting(SessionSetting)) {
        return false;
    }
    // On CY this finds the endpoints that the commands below are sent through. The setting has to
    // be selected first, because GetPipes gives up at any other one.
    transport.GetPipes();
    if (!transport.DownloadFirmware(BridgeFirmware())) {
        return false;
    }
    // GetPipes may have set 512 from the command endpoint, but the conversation with newly loaded
    // firmware begins in 64-byte packets.
    UsbPacketSize = FullSpeedPacketSize;
    if (!SetPacketSize()) {
        return false;
    }
    if (askPacketSize) {
        // A size taken over here serves only the speed query that follows; after that the bus
        // speed decides.
        QueryPacketSize();
    }
    if (!QueryBusSpeed()) {
        return false;
    }
    // The size changes before the command that announces it, so on a high-speed bus the second
    // SetPacketSize already travels as a 512-byte packet and its reply is read as one.
    UsbPacketSize = HighSpeedBus ? HighSpeedPacketSize : FullSpeedPacketSize;
    SetPacketSize();
    SessionTag = OpenSessionTag;
    SendSessionTag();
    BeginSession();
    Sleep(500);
    return true;
}

}  // namespace

void SetBridgeFirmware(std::span<const std::uint8_t> table) {
    // Copies the table, so the caller's buffer need not outlive the call.
    FirmwareStore().assign(table.begin(), table.end());
}
// The span looks into the store and is good only until the next SetBridgeFirmware. Before the
// first one it is empty, and a download then writes no record and just holds and releases the CPU.
std::span<const std::uint8_t> BridgeFirmware() {
    return FirmwareStore();
}

// --- the abstract transport -----------------------------------------------------------

CUsbZ9Q::CUsbZ9Q() {
    // These are the program's globals, not members: constructing either stack resets them for
    // both, so it must not happen during a session.
    HighSpeedBus = 0;
    CurrentAltSetting = IdleSetting;
    LinkOk = 0;
    UsbPacketSize = FullSpeedPacketSize;
    UnitPath[0] = '\0';
}

bool CUsbZ9Q::CheckIds(std::uint16_t vendor, std::uint16_t product, std::uint16_t wanted) {
    const bool match = vendor == usbport::ProgrammerVendorId() && product == wanted;
    LastStatus = match ? 1 : 0;
    if (match) {
        // Vendor in the low half, product in the high half: vendor 0x1234 with product 0x2004
        // gives 0x20041234. After a mismatch the earlier value stays.
        DeviceIds = vendor | (static_cast<std::uint32_t>(product) << 16);
    }
    return match;
}

// --- what both stacks share ------------------------------------------------------------------

bool CUsbZ9QStack::ProbeDevice(std::uint8_t index, ProgrammerIdentityBytes& identity) {
    // Runs a whole trial session on one unit to read its identity, then lets the unit go. The
    // commands go out through CurrentTransport, so this object has to be the selected stack. The
    // identity may already be filled in when a later step fails, so the caller has to go by the
    // result.
    LinkOk = OpenDeviceByIndex(index) ? 1 : 0;
    if (!LinkOk) {
        UnitPath[0] = '\0';
        return false;
    }
    if (!CheckProductIdB() || GetAlternateSetting() == SessionSetting) {
        // Not ours, or another program's session holds it: left untouched.
        UnitPath[0] = '\0';
        CloseTransport();
        LinkOk = 0;
        return false;
    }
    CurrentAltSetting = SessionSetting;
    bool setUp = SelectAlternateSetting(SessionSetting) && GetPipes() && DownloadFirmware(BridgeFirmware());
    UsbPacketSize = FullSpeedPacketSize;
    if (setUp) {
        setUp = SetPacketSize();
    }
    LinkOk = setUp ? 1 : 0;
    Sleep(100);
    if (LinkOk) {
        const bool speed = QueryBusSpeed();
        UsbPacketSize = HighSpeedBus == 1 ? HighSpeedPacketSize : FullSpeedPacketSize;
        bool set = speed;
        if (speed) {
            set = SetPacketSize();
            SessionTag = OpenSessionTag;
            set = set && SendSessionTag() && BeginSession();
        }
        LinkOk = set ? 1 : 0;
    }
    if (LinkOk) {
        ProgrammerIdentityBytes got{};
        if (QueryIdentity(got)) {
            identity = got;
        } else {
            LinkOk = 0;
        }
    }
    CurrentAltSetting = IdleSetting;
    if (LinkOk) {
        LinkOk = SelectAlternateSetting(IdleSetting) ? 1 : 0;
    }
    // Releases the unit even after a failed step, so it is not left at the
    // session's alternate setting looking held by another program.
    const bool ok = LinkOk != 0;
    const bool released = ReleaseDevice();
    // ReleaseDevice has overwritten LinkOk with its own outcome, so the result of the earlier
    // steps, saved in ok, is combined with it here.
    LinkOk = ok && released ? 1 : 0;
    return LinkOk != 0;
}

void CUsbZ9QStack::EndUnitSession() {
    // The results of these steps are not looked at, so a unit that no longer answers is still
    // released. The size goes back to 64 first, which means the closing commands themselves travel
    // as 64-byte packets.
    UsbPacketSize = FullSpeedPacketSize;
    SetPacketSize();
    SessionTag = ClosedSessionTag;
    SendSessionTag();
    EndSession();
    CurrentAltSetting = IdleSetting;
    SelectAlternateSetting(IdleSetting);
    ReleaseDevice();
    UnitClaimed = 0;
}

bool CUsbZ9QStack::FindDeviceByIdentity(const ProgrammerIdentityBytes& identity) {
    // Stays at NoUnitIndex unless a unit matches, so a failed search also forgets the earlier
    // choice. As in ProbeDevice, the commands need this object to be CurrentTransport.
    SelectedIndex = NoUnitIndex;
    for (int index = 0; index < UnitProbeCount; ++index) {
        const auto i = static_cast<std::uint8_t>(index);
        if (!OpenDeviceByIndex(i) || !CheckProductIdB()) {
            LinkOk = 0;
            CloseTransport();
            continue;
        }
        LinkOk = 1;
        // On CY, GetPipes succeeds only at the session's alternate setting. Asked before this
        // program has selected that setting itself, it tells an occupied unit from an idle one.
        if (GetPipes()) {
            // Another program's session holds this unit: pass it over.
            CloseTransport();
            LinkOk = 0;
            continue;
        }
        CurrentAltSetting = SessionSetting;
        SelectAlternateSetting(SessionSetting);
        UnitClaimed = 1;
        // CY must find its endpoints now, so the result decides LinkOk. Ez addresses fixed pipe
        // numbers and can go on without it.
        if (ez_) {
            GetPipes();
            SelectAlternateSetting(SessionSetting);
        } else {
            LinkOk = GetPipes() ? 1 : 0;
        }
        if (!DownloadFirmware(BridgeFirmware())) {
            // The unit is released before the search gives up.
            CurrentAltSetting = IdleSetting;
            SelectAlternateSetting(IdleSetting);
            ReleaseDevice();
            CloseTransport();
            UnitClaimed = 0;
            LinkOk = 0;
            return false;
        }
        SetPacketSize();
        QueryBusSpeed();
        SessionTag = OpenSessionTag;
        SendSessionTag();
        BeginSession();
        ProgrammerIdentityBytes got{};
        // A failed query never matches, not even when the wanted identity equals the zeroed
        // buffer.
        const bool match = QueryIdentity(got) && got == identity;
        // Every unit opened here ends its session, the matching one included:
        // the caller reopens it.
        EndUnitSession();
        if (match) {
            SelectedIndex = i;
            return true;
        }
    }
    return false;
}

bool CUsbZ9QStack::ReopenDevice(std::uint8_t index) {
    // With a unit already claimed the index is ignored, and the open unit just gets a new session.
    if (UnitClaimed == 0) {
        if (ez_ && index == NoUnitIndex) {
            Sleep(500);
            return false;
        }
        if (!OpenUnit(index)) {
            return false;
        }
        // OpenUnit sets the claim only when it had to select the session's setting itself; a unit
        // found already at that setting is claimed here.
        UnitClaimed = 1;
    }
    if (!StartWorkingSession(*this, true)) {
        return false;
    }
    return ez_ ? UnitClaimed != 0 : true;
}

bool CUsbZ9QStack::OpenForTransfer(std::uint8_t index) {
    // Only opens the unit and selects the session's setting: no firmware is loaded and no tag or
    // start mark is sent.
    LinkOk = OpenDeviceByIndex(index) ? 1 : 0;
    CurrentAltSetting = SessionSetting;
    // The conditional operator binds weaker than &&, so LinkOk becomes 1 only if the open, the
    // select and GetPipes all succeeded.
    LinkOk = LinkOk && SelectAlternateSetting(SessionSetting) && GetPipes() ? 1 : 0;
    return LinkOk != 0;
}

// The run request and the idle setting go out even after a failed step, and
// the device is closed in every case.
bool CUsbZ9QStack::ReleaseDevice() {
    const bool run = RequestRun();
    CurrentAltSetting = IdleSetting;
    const bool idle = run && SelectAlternateSetting(IdleSetting);
    CloseTransport();
    // LinkOk can end as 1 although the device is closed by now: it reports a complete release, not
    // a usable link. A caller that needs the link marked down clears it afterwards, as
    // BulkTransfer does.
    LinkOk = run && idle ? 1 : 0;
    return LinkOk != 0;
}

// --- CY: through the device access layer ----------------------------------------------------

CUsbZ9QCY::CUsbZ9QCY(CUsbDevice& device) : CUsbZ9QStack(false), device_(device) {}

bool CUsbZ9QCY::OpenDeviceByIndex(std::uint8_t index) {
    // These refer to endpoint objects that belong to the device and may be replaced by the open.
    // Until GetPipes fills them again, bulk transfers fail on the null pointer.
    CommandOut = DataOut = SpareOut = DataIn = nullptr;
    return device_.OpenDevice(index);
}

bool CUsbZ9QCY::CpuControl(std::uint8_t value) {
    CUsbControlEndpoint* control = device_.ControlEndpoint;
    if (!device_.IsOpen() || control == nullptr) {
        return false;
    }
    control->Target = 0;
    control->RequestType = UsbVendorRequest;
    control->Request = FirmwareLoadRequest;
    control->Value = CpuControlRegister;
    control->Index = 0;
    // TransferOut takes a writable buffer and reports the bytes moved through length, so both are
    // locals, and a length other than 1 afterwards is a failure.
    std::uint8_t data = value;
    std::uint32_t length = 1;
    return control->TransferOut(&data, length) && length == 1;
}

// Works only on a link that is up, and its outcome becomes the new LinkOk: one failed write blocks
// the later ones until something sets the link up again.
bool CUsbZ9QCY::WriteCpuControl(std::uint8_t value) {
    if (!LinkOk || !device_.IsOpen()) {
        return false;
    }
    LinkOk = CpuControl(value) ? 1 : 0;
    return LinkOk != 0;
}

bool CUsbZ9QCY::RequestRun() {
    // Leaves LinkOk out of the decision, unlike WriteCpuControl, so ReleaseDevice can still start
    // the CPU of a unit whose link has just been marked down.
    return device_.IsOpen() && CpuControl(CpuRun);
}

bool CUsbZ9QCY::HoldCpuInReset() {
    return LinkOk && WriteCpuControl(CpuHold);
}
bool CUsbZ9QCY::ReleaseCpuReset() {
    return LinkOk && WriteCpuControl(CpuRun);
}

// True means only that the session's alternate setting is in force, not that all four endpoints
// were found. A missing one shows up later, when BulkTransfer is handed a null pointer.
bool CUsbZ9QCY::GetPipes() {
    if (GetAlternateSetting() != SessionSetting) {
        return false;
    }
    const std::uint8_t count = device_.EndpointCount();
    // Slot 0 holds the control endpoint, so the search starts at 1.
    for (std::uint8_t i = 1; i < count && device_.CurrentEndpoints != nullptr; ++i) {
        CUsbEndpoint* e = device_.CurrentEndpoints[i];
        if (e == nullptr || e->Attributes != UsbBulkTransfer) {
            continue;
        }
        switch (EndpointNumber(e->Address)) {
            case EndpointNumber(EndpointCommandOut):
                CommandOut = e;
                // The command endpoint's descriptor decides the packet size here, which is why
                // callers about to talk to new firmware set 64 again afterwards.
                UsbPacketSize = ValidPacketSize(e->MaxPacketSize);
                break;
            case EndpointNumber(EndpointDataOut):
                DataOut = e;
                break;
            case EndpointNumber(EndpointSpareOut):
                SpareOut = e;
                break;
            case EndpointNumber(EndpointDataIn):
                DataIn = e;
                break;
            default:
                break;
        }
    }
    return true;
}

bool CUsbZ9QCY::GetDriverVersion(std::uint32_t& version) {
    version = device_.DriverVersion;
    DriverVersion = version;
    return true;
}

// Splits the version already stored in the device object and asks the driver nothing, so it cannot
// fail. The top byte is left out: 0x01050500 gives 5, 5 and 0.
bool CUsbZ9QCY::QueryDriverVersion() {
    const std::uint32_t v = device_.DriverVersion;
    DriverVersionRecord[0] = static_cast<std::uint16_t>((v >> 16) & 0xFF);
    DriverVersionRecord[1] = static_cast<std::uint16_t>((v >> 8) & 0xFF);
    DriverVersionRecord[2] = static_cast<std::uint16_t>(v & 0xFF);
    DriverVersion = v;
    return true;
}

bool CUsbZ9QCY::DownloadFirmware(std::span<const std::uint8_t> table) {
    // LinkOk has to be 1 on entry, otherwise nothing is sent. The CPU is held while its memory is
    // written and released only after the last record; if a record fails it stays held until a
    // later run request, such as the one in ReleaseDevice.
    bool ok = LinkOk && WriteCpuControl(CpuHold);
    CUsbControlEndpoint* control = device_.ControlEndpoint;
    if (ok && control != nullptr) {
        control->Target = 0;
        control->RequestType = UsbVendorRequest;
        control->Request = FirmwareLoadRequest;
        control->Index = 0;
        FirmwareRecordView record{};
        for (std::size_t i = 0; ok && RecordAt(table, i, record); ++i) {
            control->Value = record.address;
            std::uint8_t data[FirmwareRecordDataSize];
            std::memcpy(data, record.data, record.length);
            // Passed in as the bytes to send and handed back as the bytes moved, so it is set anew
            // for each record and compared afterwards.
            std::uint32_t length = record.length;
            ok = control->TransferOut(data, length) && length == record.length;
            LinkOk = ok ? 1 : 0;
        }
        if (ok) {
            LinkOk = WriteCpuControl(CpuRun) ? 1 : 0;
        }
    } else {
        LinkOk = 0;
    }
    // The wait is taken after a failure as well, whereas the Ez download returns at once when a
    // step fails.
    Sleep(1000);
    return LinkOk != 0;
}

// The CY bulk traffic all passes through here. A transfer counts only if exactly the requested
// number of bytes moved; anything less ends the session and closes the device, so the caller has
// to open the unit again rather than retry.
bool CUsbZ9QCY::BulkTransfer(CUsbEndpoint* endpoint, std::uint8_t* buffer, std::uint32_t length, bool read) {
    if (!LinkOk) {
        if (read && buffer == UsbReplyPacket) {
            // Wipes the status word so that the previous reply cannot be read as the answer to
            // this command.
            PutU16(UsbReplyPacket, 0);
        }
        return false;
    }
    TransferLength = length;
    // A session without that endpoint cannot carry the transfer.
    bool ok = endpoint != nullptr;
    if (ok) {
        // Replaces the endpoint's default of 10 seconds with 100 seconds, set again before each
        // transfer because a reopened device may have new endpoint objects.
        endpoint->TimeOut = BulkTimeoutMs;
        std::uint32_t moved = length;
        ok = endpoint->Transfer(buffer, moved) && moved == length;
    }
    if (!ok) {
        LinkOk = 0;
        if (endpoint != nullptr) {
            // Has to come before ReleaseDevice, which clears the device's objects and with them
            // this endpoint.
            endpoint->ResetPipe();
        }
        // The exchange that failed (a time-out, a cut reply, the operator's
        // break) may still be under way in the unit. Its session ends here
        // and the unit is let go, so the next operation finds it again with a
        // fresh session instead of passing it over as held by another
        // program, or taking a late reply for its own.
        ReleaseDevice();
        // A successful release has just set LinkOk to 1, but the transfer failed and the device is
        // closed.
        LinkOk = 0;
        if (read && buffer == UsbReplyPacket) {
            PutU16(UsbReplyPacket, 0);
        }
    }
    return ok;
}

bool CUsbZ9QCY::SendCommandPacket() {
    return BulkTransfer(CommandOut, UsbCommandPacket, UsbPacketSize, false);
}

bool CUsbZ9QCY::WriteBulkData(const std::uint8_t* buffer, std::uint32_t length) {
    // The transfer takes a writable buffer, so the caller's const data is copied first.
    std::vector<std::uint8_t> copy(buffer, buffer + length);
    return BulkTransfer(DataOut, copy.data(), length, false);
}

bool CUsbZ9QCY::WriteReplyBuffer() {
    // The reply buffer serves as an outgoing packet here: whatever the caller has put into it is
    // sent whole to the data endpoint.
    return BulkTransfer(DataOut, UsbReplyPacket, UsbPacketSize, false);
}

bool CUsbZ9QCY::ReadBulkData(std::uint8_t* buffer, std::uint32_t length) {
    return BulkTransfer(DataIn, buffer, length, true);
}

bool CUsbZ9QCY::ReadReplyPacket() {
    return BulkTransfer(DataIn, UsbReplyPacket, UsbPacketSize, true);
}

bool CUsbZ9QCY::IsDeviceConnected() {
    // Without a selected unit or with the link down the answer is no, and nothing is sent.
    // Otherwise the unit is tested by writing the run value to its CPU control register, which
    // leaves a running CPU running.
    if (SelectedIndex == NoUnitIndex || LinkOk != 1) {
        return false;
    }
    LinkOk = WriteCpuControl(CpuRun) ? 1 : 0;
    return LinkOk != 0;
}

bool CUsbZ9QCY::CheckProduct(std::uint16_t product) {
    return CheckIds(device_.Summary.VendorId, device_.Summary.ProductId, product);
}
bool CUsbZ9QCY::CheckProductIdA() {
    return CheckProduct(ProductIdA);
}
bool CUsbZ9QCY::CheckProductIdB() {
    // The summary is stored data and does not show whether the device is still open, hence the
    // separate check.
    return device_.IsOpen() && CheckProduct(usbport::ProgrammerProductId);
}
bool CUsbZ9QCY::CheckProductIdC() {
    return CheckProduct(ProductIdC);
}

bool CUsbZ9QCY::SelectAlternateSetting(std::uint8_t alt) {
    // Records the setting asked for, whether or not the device accepts it; GetAlternateSetting is
    // the one that asks the device.
    CurrentAltSetting = alt;
    return device_.SelectAltSetting(alt);
}

std::uint8_t CUsbZ9QCY::GetAlternateSetting() {
    return device_.GetAltSetting();
}

void CUsbZ9QCY::CloseTransport() {
    CommandOut = DataOut = SpareOut = DataIn = nullptr;
    // Release paths run through here after failures, so an error while closing must not stop them.
    // LinkOk is left alone and is the caller's to clear.
    try {
        device_.ClearDeviceObjects();
    } catch (const UsbAccessError&) {
        // The objects are gone either way; the handle is the system's now.
    }
    UnitClaimed = 0;
}

// --- Ez: through the general-purpose driver ---------------------------------------------------

CUsbZ9QEz::CUsbZ9QEz() : CUsbZ9QStack(true) {}

CUsbZ9QEz::~CUsbZ9QEz() {
    if (DeviceHandle != usbhost::InvalidHandle) {
        usbhost::CloseHandle(DeviceHandle);
    }
}

bool CUsbZ9QEz::OpenDeviceByName(usbhost::Handle& handle, const char* path) {
    handle = usbhost::CreateFile(path, false);
    return handle != usbhost::InvalidHandle;
}

bool CUsbZ9QEz::OpenDeviceByIndex(std::uint8_t index) {
    // A handle from an earlier open is given back first.
    if (DeviceHandle != usbhost::InvalidHandle) {
        usbhost::CloseHandle(DeviceHandle);
        DeviceHandle = usbhost::InvalidHandle;
    }
    // Index 2 gives \\.\Ezusb-2. The path is kept because IsDeviceConnected opens the same device
    // a second time by name.
    std::snprintf(UnitPath, sizeof UnitPath, "\\\\.\\Ezusb-%d", index);
    if (!OpenDeviceByName(DeviceHandle, UnitPath)) {
        DeviceHandle = usbhost::InvalidHandle;
        return false;
    }
    IoRequest.Device = DeviceHandle;
    UnitClaimed = 1;
    return true;
}

bool CUsbZ9QEz::IssueIoControl(UsbIoRequest& request) {
    // Cleared first so that a failing request cannot leave an earlier count behind. With no
    // overlapped structure passed, the call returns when the request is finished.
    request.BytesReturned = 0;
    request.Result = usbhost::DeviceIoControl(request.Device, request.Code, request.In, request.InSize, request.Out,
                                              request.OutSize, &request.BytesReturned, nullptr);
    return request.Result;
}

bool CUsbZ9QEz::Call(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
    // The one request record is reused for each call. Callers read BytesReturned from it right
    // after a success; In and Out often point at a caller's locals and mean nothing once that
    // caller returns.
    IoRequest.Device = DeviceHandle;
    IoRequest.Code = code;
    IoRequest.In = in;
    IoRequest.InSize = inSize;
    IoRequest.Out = out;
    IoRequest.OutSize = outSize;
    const bool ok = DeviceHandle != usbhost::InvalidHandle && IssueIoControl(IoRequest);
    LastStatus = ok ? 1 : 0;
    return ok;
}

bool CUsbZ9QEz::VendorRequest(std::uint8_t value) {
    // Carries the same one-byte write as CpuControl on the CY stack: the request at offset 0, the
    // register at 2, index 0 at 4, length 1 at 6 and the data byte at 9.
    std::uint8_t request[10] = {};
    request[0] = FirmwareLoadRequest;
    PutU16(request + 2, CpuControlRegister);
    PutU16(request + 4, 0);
    PutU16(request + 6, 1);
    request[8] = 0;
    request[9] = value;
    return Call(usbhost::EzVendorRequestCode, request, sizeof request, nullptr, 0);
}

bool CUsbZ9QEz::WriteCpuControl(std::uint8_t value) {
    return VendorRequest(value);
}

bool CUsbZ9QEz::RequestRun() {
    return WriteCpuControl(CpuRun);
}

bool CUsbZ9QEz::HoldCpuInReset() {
    return VendorRequest(CpuHold);
}
bool CUsbZ9QEz::ReleaseCpuReset() {
    return VendorRequest(CpuRun);
}

bool CUsbZ9QEz::GetPipes() {
    // Cleared first so that a failed request leaves no old setting behind in PipeInfo. An answered
    // request still counts as a failure if the word at offset 12 is zero.
    std::memset(PipeInfo, 0, sizeof PipeInfo);
    return Call(usbhost::EzGetPipeInfo, nullptr, 0, PipeInfo, sizeof PipeInfo) && usbport::GetU32(PipeInfo + 12) != 0;
}

bool CUsbZ9QEz::QueryDriverVersion() {
    std::uint8_t record[6] = {};
    // Asks the driver itself, unlike the CY stack, so a failure here marks the link as down and
    // makes EnsureTransportOpen start over.
    if (!LinkOk || !Call(usbhost::EzGetDriverVersion, nullptr, 0, record, sizeof record)) {
        LinkOk = 0;
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        DriverVersionRecord[i] = GetU16(record + 2 * i);
    }
    return true;
}

bool CUsbZ9QEz::GetDriverVersion(std::uint32_t& version) {
    if (!QueryDriverVersion()) {
        return false;
    }
    // Packs the three words as 8, 8 and 16 bits: 1, 5 and 0x30 give 0x01050030.
    version = (static_cast<std::uint32_t>(DriverVersionRecord[0]) << 24) |
              (static_cast<std::uint32_t>(DriverVersionRecord[1]) << 16) | DriverVersionRecord[2];
    DriverVersion = version;
    return true;
}

bool CUsbZ9QEz::GetDeviceDescriptor() {
    std::memset(DeviceDescriptor, 0, sizeof DeviceDescriptor);
    // A shorter answer is a failure too, so the ID checks never work on a partly filled
    // descriptor.
    return Call(usbhost::EzGetDeviceDescriptor, nullptr, 0, DeviceDescriptor, sizeof DeviceDescriptor) &&
           IoRequest.BytesReturned >= sizeof DeviceDescriptor;
}

bool CUsbZ9QEz::DownloadFirmware(std::span<const std::uint8_t> table) {
    // A CPU that could not be held or released has not taken the firmware.
    if (!HoldCpuInReset()) {
        return false;
    }
    FirmwareRecordView record{};
    for (std::size_t i = 0; RecordAt(table, i, record); ++i) {
        std::uint8_t address[2];
        PutU16(address, record.address);
        std::uint8_t data[FirmwareRecordDataSize];
        std::memcpy(data, record.data, record.length);
        // The address travels as the request's input buffer and the data as its output buffer,
        // although the bytes go to the unit. LinkOk is neither needed nor changed by this
        // download.
        if (!Call(usbhost::EzAnchorDownload, address, sizeof address, data, record.length)) {
            return false;
        }
    }
    const bool run = ReleaseCpuReset();
    Sleep(1000);
    return run;
}

bool CUsbZ9QEz::Pipe(std::uint32_t code, std::uint32_t pipe, std::uint8_t* buffer, std::uint32_t length) {
    std::uint8_t record[4];
    usbport::PutU32(record, pipe);
    TransferLength = length;
    // The data buffer is passed as the output buffer for reads and writes alike, while the pipe
    // number is the input. A short transfer is a failure.
    return Call(code, record, sizeof record, buffer, length) && IoRequest.BytesReturned == length;
}

// A write entered while the link is down does nothing and fails; its
// outcome decides LinkOk.
bool CUsbZ9QEz::WritePipe(std::uint32_t pipe, std::uint8_t* buffer, std::uint32_t length) {
    if (!LinkOk) {
        return false;
    }
    const bool ok = Pipe(usbhost::EzBulkWrite, pipe, buffer, length);
    LinkOk = ok ? 1 : 0;
    return ok;
}

bool CUsbZ9QEz::SendCommandPacket() {
    return WritePipe(EzPipeCommand, UsbCommandPacket, UsbPacketSize);
}

bool CUsbZ9QEz::WriteBulkData(const std::uint8_t* buffer, std::uint32_t length) {
    // WritePipe would refuse as well; checking here saves copying the data for nothing.
    if (!LinkOk) {
        return false;
    }
    std::vector<std::uint8_t> copy(buffer, buffer + length);
    return WritePipe(EzPipeData, copy.data(), length);
}

bool CUsbZ9QEz::WriteReplyBuffer() {
    return WritePipe(EzPipeData, UsbReplyPacket, UsbPacketSize);
}

bool CUsbZ9QEz::ReadBulkData(std::uint8_t* buffer, std::uint32_t length) {
    const bool ok = Pipe(usbhost::EzBulkRead, EzPipeIn, buffer, length);
    // The read is tried even with the link down and reports its own result, but a success does not
    // bring the link back up.
    LinkOk = LinkOk && ok ? 1 : 0;
    return ok;
}

bool CUsbZ9QEz::ReadReplyPacket() {
    const bool ok = LinkOk && Pipe(usbhost::EzBulkRead, EzPipeIn, UsbReplyPacket, UsbPacketSize);
    if (!ok) {
        LinkOk = 0;
        PutU16(UsbReplyPacket, 0);
    }
    return ok;
}

bool CUsbZ9QEz::IsDeviceConnected() {
    if (DeviceHandle == usbhost::InvalidHandle) {
        return false;
    }
    bool ok = CheckProductIdB();
    if (ok) {
        // Opening the unit again by its path shows that the system still knows the device. The
        // identity is checked before and after, because the open alone does not say which product
        // answers.
        ok = OpenDeviceByName(PresenceHandle, UnitPath);
        if (ok) {
            usbhost::CloseHandle(PresenceHandle);
            PresenceHandle = usbhost::InvalidHandle;
        }
    }
    ok = ok && CheckProductIdB();
    if (!ok) {
        // A unit that is gone loses its handle here, so later requests fail in Call without
        // reaching the driver. UnitClaimed is left for the caller to clear.
        usbhost::CloseHandle(DeviceHandle);
        DeviceHandle = usbhost::InvalidHandle;
        LinkOk = 0;
    }
    return ok;
}

bool CUsbZ9QEz::CheckProduct(std::uint16_t product) {
    // Offsets 8 and 10 of a USB device descriptor hold the vendor and product IDs. The descriptor
    // is read anew for each check, so a match also shows that the unit still answers.
    return GetDeviceDescriptor() && CheckIds(GetU16(DeviceDescriptor + 8), GetU16(DeviceDescriptor + 10), product);
}
bool CUsbZ9QEz::CheckProductIdA() {
    return CheckProduct(ProductIdA);
}
bool CUsbZ9QEz::CheckProductIdB() {
    return CheckProduct(usbport::ProgrammerProductId);
}
bool CUsbZ9QEz::CheckProductIdC() {
    return CheckProduct(ProductIdC);
}

bool CUsbZ9QEz::SelectAlternateSetting(std::uint8_t alt) {
    CurrentAltSetting = alt;
    std::uint8_t record[2] = {0, alt};
    return Call(usbhost::EzSetInterface, record, sizeof record, nullptr, 0);
}

std::uint8_t CUsbZ9QEz::GetAlternateSetting() {
    // 0xFF covers both a failed request and an answer that GetPipes rejects.
    return GetPipes() ? PipeInfo[3] : 0xFF;
}

void CUsbZ9QEz::CloseTransport() {
    if (DeviceHandle != usbhost::InvalidHandle) {
        usbhost::CloseHandle(DeviceHandle);
        DeviceHandle = usbhost::InvalidHandle;
    }
    UnitClaimed = 0;
}

// --- the program's USB objects ----------------------------------------------------------------

UsbObjects::UsbObjects()
    : device_(std::make_unique<CUsbDevice>(nullptr, usbhost::ProgrammerDriverGuid, true)),
      cy_(std::make_unique<CUsbZ9QCY>(*device_)),
      ez_(std::make_unique<CUsbZ9QEz>()) {
    UnitClaimed = 0;
    // Neither stack has been matched to a unit yet, so commands fail until SelectUsbTransport has
    // run.
    CurrentTransport = nullptr;
    TheUsbObjects = this;
}

UsbObjects::~UsbObjects() {
    // Another instance may have registered itself since; only this object's own registration is
    // withdrawn.
    if (TheUsbObjects == this) {
        TheUsbObjects = nullptr;
    }
    // It may point at a stack that is destroyed together with this object.
    CurrentTransport = nullptr;
    UnitClaimed = 0;
    LinkOk = 0;
}

// --- free routines ------------------------------------------------------------------------------

bool SelectUsbTransport() {
    CurrentTransport = nullptr;
    if (TheUsbObjects == nullptr) {
        return false;
    }
    // CY is tried at each index before Ez is tried at all, so a unit reachable both ways is driven
    // through the device access layer.
    CUsbZ9Q* stacks[] = {&TheUsbObjects->CY(), &TheUsbObjects->Ez()};
    for (CUsbZ9Q* stack : stacks) {
        for (int index = 0; index < UnitScanCount; ++index) {
            const auto i = static_cast<std::uint8_t>(index);
            if (stack->OpenDeviceByIndex(i) && stack->CheckProductIdB()) {
                // Only the stack is chosen here. The unit is closed again and its index is not
                // kept, so it still has to be opened or claimed.
                stack->CloseTransport();
                CurrentTransport = stack;
                return true;
            }
            stack->CloseTransport();
        }
    }
    return false;
}

bool OpenUnit(std::uint8_t index) {
    if (CurrentTransport == nullptr || !CurrentTransport->OpenDeviceByIndex(index) ||
        !CurrentTransport->CheckProductIdB()) {
        LinkOk = 0;
        return false;
    }
    LinkOk = 1;
    // A failing GetPipes means the session's setting is not in force yet, so it is selected here.
    // Whether that worked is not reported; StartWorkingSession selects it again and checks.
    if (!CurrentTransport->GetPipes()) {
        CurrentAltSetting = SessionSetting;
        CurrentTransport->SelectAlternateSetting(SessionSetting);
        UnitClaimed = 1;
    }
    return LinkOk != 0;
}

int ClaimIdleUnit() {
    if (CurrentTransport == nullptr) {
        return 0;
    }
    // Takes the first unit that no session holds and leaves it open at the session's setting,
    // without firmware. Setting UnitClaimed is up to the caller.
    for (int index = 0; index < UnitScanCount; ++index) {
        const auto i = static_cast<std::uint8_t>(index);
        if (!CurrentTransport->OpenDeviceByIndex(i) || !CurrentTransport->CheckProductIdB()) {
            continue;
        }
        if (CurrentTransport->GetPipes()) {
            CurrentTransport->CloseTransport();
            continue;  // a session of some program already holds it
        }
        LinkOk = 1;
        CurrentAltSetting = SessionSetting;
        CurrentTransport->SelectAlternateSetting(SessionSetting);
        // The earlier GetPipes failed before it could look for endpoints, so on CY they are found
        // only now, after the select.
        CurrentTransport->GetPipes();
        return 1;
    }
    return 0;
}

bool SetPacketSize() {
    // Sends the current UsbPacketSize, low byte first: 512 goes out as 0x00, 0x02 and 64 as 0x40,
    // 0x00. The packet itself already has that size, so callers change the variable first.
    return SendTransportCommand(
        {TransportPacketSize, GuardByte1, GuardByte2, PacketSizeSet, static_cast<std::uint8_t>(UsbPacketSize),
         static_cast<std::uint8_t>(UsbPacketSize >> 8)},
        true);
}

bool QueryBusSpeed() {
    if (!SendTransportCommand({TransportPacketSize, GuardByte1, GuardByte2, PacketSizeSpeed}, true)) {
        return false;
    }
    // Reached only after a good reply; when the exchange fails, HighSpeedBus keeps its earlier
    // value.
    HighSpeedBus = (UsbReplyPacket[ReplyDataAt] & SpeedHighBit) != 0 ? 1 : 0;
    return true;
}

bool QueryPacketSize() {
    if (!SendTransportCommand({TransportPacketSize, GuardByte1, GuardByte2, PacketSizeQuery}, true)) {
        return false;
    }
    const std::uint16_t size = GetU16(UsbReplyPacket + ReplyDataAt);
    // Packets are 64 or 512 bytes; any other answer is not taken.
    if (size != FullSpeedPacketSize && size != HighSpeedPacketSize) {
        return false;
    }
    UsbPacketSize = size;
    return true;
}

bool SendSessionTag() {
    // No reply is read, so true means only that the packet was sent. The low byte goes first: tag
    // 0x1234 is sent as 0x34, 0x12.
    return SendTransportCommand(
        {TransportSessionTag, static_cast<std::uint8_t>(SessionTag), static_cast<std::uint8_t>(SessionTag >> 8)},
        false);
}

bool SetReadParameter() {
    // Sends the global ReadParameter, which has to be set before the call.
    return SendTransportCommand({TransportQuery, GuardByte1, GuardByte2, QuerySetReadParameter, ReadParameter}, true);
}

bool ReadStatusBlock() {
    if (!SendTransportCommand({TransportQuery, GuardByte1, GuardByte2, QueryStatusBlock}, true)) {
        return false;
    }
    // The block is 23 bytes without padding, so words and longs can start at odd offsets such as 5
    // and 7. Each field is therefore picked out by offset instead of copying the whole record;
    // after a failed query the old values stay.
    const std::uint8_t* r = UsbReplyPacket + ReplyDataAt;
    UsbStatusBlock.Word0 = GetU16(r);
    UsbStatusBlock.Word1 = GetU16(r + 2);
    UsbStatusBlock.Byte0 = r[4];
    UsbStatusBlock.Word2 = GetU16(r + 5);
    UsbStatusBlock.Long0 = usbport::GetU32(r + 7);
    std::memcpy(UsbStatusBlock.Bytes, r + 11, 6);
    UsbStatusBlock.Long1 = usbport::GetU32(r + 17);
    UsbStatusBlock.Word3 = GetU16(r + 21);
    return true;
}

bool SetControlLines() {
    return SendTransportCommand({TransportLines, GuardByte1, GuardByte2, LinesSet, ControlLineState}, true);
}
bool BeginSession() {
    return SendTransportCommand({TransportLines, GuardByte1, GuardByte2, LinesSessionStart}, true);
}
bool EndSession() {
    return SendTransportCommand({TransportLines, GuardByte1, GuardByte2, LinesSessionEnd}, true);
}

bool QueryIdentity(ProgrammerIdentityBytes& identity) {
    if (!SendTransportCommand({TransportQuery, GuardByte1, GuardByte2, QueryUnitIdentity}, true)) {
        return false;
    }
    std::copy_n(UsbReplyPacket + ReplyDataAt, identity.size(), identity.begin());
    return true;
}

bool ReinitProgrammer() {
    if (CurrentTransport == nullptr) {
        return false;
    }
    if (UnitClaimed == 0) {
        // Takes any idle unit, the first in index order, and does not look for a particular
        // identity.
        if (ClaimIdleUnit() != 1) {
            return false;
        }
        UnitClaimed = 1;
    }
    return StartWorkingSession(*CurrentTransport, false);
}

bool DisconnectProgrammer() {
    // A unit that is gone is only closed; one whose driver stopped answering
    // gets a new session, which is then ended like any other.
    if (!EnsureTransportOpen()) {
        return false;
    }
    // EnsureTransportOpen also succeeds when the unit is gone, but then it has cleared
    // UnitClaimed, and no closing commands are sent.
    if (UnitClaimed == 1) {
        UsbPacketSize = FullSpeedPacketSize;
        if (!SetPacketSize()) {
            return false;
        }
        SessionTag = ClosedSessionTag;
        if (!SendSessionTag()) {
            return false;
        }
        EndSession();
        CurrentAltSetting = IdleSetting;
        CurrentTransport->SelectAlternateSetting(IdleSetting);
        CurrentTransport->ReleaseDevice();
    }
    UnitClaimed = 0;
    return true;
}

// True does not promise an open unit: if the unit is gone the transport is closed, UnitClaimed
// becomes 0 and the result is still true. Callers have to look at UnitClaimed before sending
// commands.
bool EnsureTransportOpen() {
    if (CurrentTransport == nullptr) {
        return false;
    }
    if (!CurrentTransport->IsDeviceConnected()) {
        UnitClaimed = 0;
        CurrentTransport->CloseTransport();
        return true;
    }
    if (!CurrentTransport->QueryDriverVersion()) {
        // Clearing the claim makes ReinitProgrammer search for a unit again instead of reusing the
        // open one. Only the Ez stack gets here, since the CY version query cannot fail.
        UnitClaimed = 0;
        return ReinitProgrammer();
    }
    return true;
}
