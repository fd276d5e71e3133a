#include "lpt/CDrvLPT.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/LinkBreak.h"
#include "link/LinkStep.h"
#include "link/ProgrammerCommands.h"
#include "link/ProgrammerDetection.h"
#include "platform/Clock.h"
#include "platform/PcPorts.h"

using namespace ksproto;
using platform::portkit::Kit;

namespace {

using namespace platform::pcport;

// ECR values of the three port modes, interrupts off.
constexpr std::uint8_t EcrSetting = EcrErrorInterruptOff | EcrServiceInterrupt;
constexpr std::uint8_t EcrEpp = EcrMode(EcrModeEpp) | EcrSetting;                           // 0x94
constexpr std::uint8_t EcrBidirectional = EcrMode(EcrModePs2) | EcrSetting | EcrFifoEmpty;  // 0x35
constexpr std::uint8_t EcrStandard = EcrMode(EcrModeStandard) | EcrSetting;                 // 0x14

// Standard-mode cycles: init low marks an address byte, high a data byte,
// each taken on the strobe; select-in raised asks for a byte read back, its
// high nibble shown first and the low nibble once select-in drops.
constexpr std::uint8_t NibbleAddressIdle = 0x00;
constexpr std::uint8_t NibbleAddressStrobe = NibbleAddressIdle | ControlStrobe;
constexpr std::uint8_t NibbleDataIdle = ControlInit;
constexpr std::uint8_t NibbleDataStrobe = NibbleDataIdle | ControlStrobe;
constexpr std::uint8_t NibbleReadHigh = NibbleDataIdle | ControlSelectIn;

// The reset trains: in the EPP and bidirectional modes init pulled low while
// select-in is asserted; in standard mode an auto-feed pulse.
constexpr std::uint8_t ResetArmed = ControlReverseIdle | ControlSelectIn | ControlAutoFeed;  // 0xEE
constexpr std::uint8_t ResetPulse = static_cast<std::uint8_t>(ResetArmed & ~ControlInit);    // 0xEA
constexpr std::uint8_t StandardResetIdle = 0x00;
constexpr std::uint8_t StandardResetPulse = ControlAutoFeed;

constexpr int DirectWaitMs = 10;

constexpr std::size_t IdentificationBufferSize = 256;

using linkstep::Fail;
using linkstep::Succeed;

std::uint8_t Low(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// The text of a version record up to the blank before " for"; empty when the
// text has no " for".
std::string VersionLine(std::span<const std::uint8_t> record) {
    const char* text = reinterpret_cast<const char*>(record.data() + 4);
    const std::string_view whole(text, strnlen(text, VersionTextSize));
    const auto at = whole.find(" for");
    return at == std::string_view::npos ? std::string() : std::string(whole.substr(0, at));
}

struct PlugInNames {
    const char* E;
    const char* B;
};

// Each of the three ports has its own pair of plug-in instances, so two
// copies of the program on two ports never share a plug-in's state: LPT1
// and LPT3 have theirs, any other base LPT2's.
PlugInNames NamesForBase(std::uint32_t base) {
    using platform::pcport::PrinterPortBases;
    if (base == PrinterPortBases[2]) return {"KSKPE3", "KSKPB3"};
    if (base == PrinterPortBases[0]) return {"KSKPE1", "KSKPB1"};
    return {"KSKPE2", "KSKPB2"};
}

bool Matches(const char* text, const char* model) {
    return std::strncmp(text, model, std::strlen(model)) == 0;
}

}  // namespace

CDrvLPT::~CDrvLPT() {
    CloseLink();
}

// --- plug-in calls -----------------------------------------------------------

bool CDrvLPT::Call(std::uint32_t handle, std::uint32_t message, std::span<std::uint8_t> buffer, std::uint32_t& result) {
    if (!KitOpen() || handle == 0) return false;
    return kit_->CallPlugIn(handle, message, block_.Bytes(), buffer, result);
}

// One link operation: the message, resent while the programmer was not ready
// for its first byte and LinkTimeout runs; a wait that ran out later in the
// message continues with the message that sends only what is left. A result
// the operation has no use for (an unknown message, a block the plug-in
// refused, a wait code it cannot continue from) is a failed step: reporting
// it as done would let a routine go on with bytes that never left the PC.
// A silent unit keeps the resends going for the whole of LinkTimeout (20 s
// for a routine); every LinkBreakPollMs of that wait the operator's break is
// asked for, as the USB link asks between the slices of its waits, and a
// break fails the step as a break rather than as a time-out.
// The break stands for the steps the operation still sends as it winds
// down: while the unit keeps its ready line low they fail at once, without a
// plug-in call whose own ready wait would run out first, so the operation
// ends within a second of the break instead of a ready wait per step later.
// A unit that is ready again takes them as usual.
int CDrvLPT::Exchange(std::uint32_t message, std::span<const Continuation> chain, std::span<std::uint8_t> buffer) {
    if (LinkBrokenOff != 0 && !UnitReady()) return Fail();
    LinkBrokenOff = 0;
    platform::Clock& clock = platform::CurrentClock();
    std::uint32_t polledAt = clock.TickMs();
    // True when the operator broke off; asked only once a poll is due, so a
    // unit that answers after a short wait costs no look at the input.
    auto brokenOff = [&] {
        if (clock.TickMs() - polledAt < LinkBreakPollMs) return false;
        if (LinkBreakRequested()) {
            LinkBrokenOff = 1;
            return true;
        }
        polledAt = clock.TickMs();
        return false;
    };
    for (;;) {
        std::uint32_t result = 0;
        if (!Call(call_handle_, message, buffer, result)) return Fail();
        if (result == KpDone) return Succeed();
        if (result == KpNotReady) {
            if (LinkTimeout.IsExpired() || brokenOff()) return Fail();
            continue;
        }
        const auto next =
            std::find_if(chain.begin(), chain.end(), [&](const Continuation& c) { return c.Code == result; });
        if (next == chain.end()) return Fail();
        if (next->Data1 >= 0) block_.SetU8(offset::DataByte1, Low(next->Data1));
        if (next->Data2 >= 0) block_.SetU8(offset::DataByte2, Low(next->Data2));
        message = next->Message;
    }
}

// The programmer's ready state as the plug-ins test it before a byte.
bool CDrvLPT::UnitReady() {
    constexpr std::uint8_t ready = StatusNotBusy | StatusPaperEnd;
    std::uint8_t status = 0;
    if (!ReadPort(StatusRegister, status)) return false;
    const std::uint8_t mask = port_mode_ == PortModeEpp ? ready | StatusEppTimeout : ready;
    return (status & mask) == ready;
}

// An EPP read cycle the unit does not answer ends in the port's time-out,
// and the byte it gives is only the floating data lines (0xFF: to a status
// read, every module passed). The plug-ins wait for the unit before each
// byte, never after the last, so a message that ends in a read comes back
// done over it; the time-out bit is all that is left of the missed cycle.
// It is cleared here, so the port runs cycles again, and reported.
bool CDrvLPT::EppReadTimedOut() {
    std::uint8_t status = 0;
    // A status that cannot be read cannot vouch for the byte either.
    if (!ReadPort(StatusRegister, status)) return true;
    if ((status & StatusEppTimeout) == 0) return false;
    WritePort(StatusRegister, StatusEppTimeout);
    return true;
}

// A step that ends in a read. One whose read the port timed out fails as
// a link error, without a resend: whether the unit sent the byte, and so
// moved on in its stream, is not known.
int CDrvLPT::ReadStep(std::uint32_t message, std::span<const Continuation> chain, std::span<std::uint8_t> buffer) {
    if (!Exchange(message, chain, buffer)) return 0;
    if (port_mode_ == PortModeEpp && EppReadTimedOut()) return Fail();
    return 1;
}

int CDrvLPT::ReadExchange(std::uint32_t message, std::span<const Continuation> chain, std::uint8_t* out) {
    if (!ReadStep(message, chain)) return 0;
    if (out != nullptr) *out = block_.U8(offset::ReadByte);
    return 1;
}

void CDrvLPT::SetBytes(int cmd, int d1, int d2, int d3) {
    block_.SetU8(offset::CommandByte, Low(cmd));
    block_.SetU8(offset::DataByte1, Low(d1));
    block_.SetU8(offset::DataByte2, Low(d2));
    block_.SetU8(offset::DataByte3, Low(d3));
}

int CDrvLPT::SendCommand(int cmd) {
    SetBytes(cmd, 0, 0, 0);
    return Exchange(KpWriteCommand, {});
}

int CDrvLPT::SendCommand1(int cmd, int d1) {
    SetBytes(cmd, d1, 0, 0);
    const Continuation chain[] = {{3, KpWriteData}};
    return Exchange(KpWriteCommand1, chain);
}

int CDrvLPT::SendCommand2(int cmd, int d1, int d2) {
    SetBytes(cmd, d1, d2, 0);
    const Continuation chain[] = {{4, KpResumeData2}, {3, KpWriteData, d2}};
    return Exchange(KpWriteCommand2, chain);
}

int CDrvLPT::SendCommand3(int cmd, int d1, int d2, int d3) {
    SetBytes(cmd, d1, d2, d3);
    const Continuation chain[] = {{5, KpResumeData3}, {4, KpResumeData2, d2, d3}, {3, KpWriteData, d3}};
    return Exchange(KpWriteCommand3, chain);
}

int CDrvLPT::CommandRead(int cmd, std::uint8_t* out) {
    SetBytes(cmd, 0, 0, 0);
    const Continuation chain[] = {{6, KpReadByte}};
    return ReadExchange(KpCommandRead, chain, out);
}

int CDrvLPT::CommandRead1(int cmd, int d1, std::uint8_t* out) {
    SetBytes(cmd, d1, 0, 0);
    const Continuation chain[] = {{7, KpDataRead}, {6, KpReadByte}};
    return ReadExchange(KpCommandRead1, chain, out);
}

int CDrvLPT::CommandRead2(int cmd, int d1, int d2, std::uint8_t* out) {
    SetBytes(cmd, d1, d2, 0);
    const Continuation chain[] = {{8, KpResumeDataRead2}, {7, KpDataRead, d2}, {6, KpReadByte}};
    return ReadExchange(KpCommandRead2, chain, out);
}

int CDrvLPT::CommandRead3(int cmd, int d1, int d2, int d3, std::uint8_t* out) {
    SetBytes(cmd, d1, d2, d3);
    const Continuation chain[] = {
        {9, KpResumeDataRead3}, {8, KpResumeDataRead2, d2, d3}, {7, KpDataRead, d3}, {6, KpReadByte}};
    return ReadExchange(KpCommandRead3, chain, out);
}

int CDrvLPT::SendData(int b) {
    block_.SetU8(offset::DataByte1, Low(b));
    return Exchange(KpWriteData, {});
}

int CDrvLPT::DataRead(int b, std::uint8_t* out) {
    block_.SetU8(offset::DataByte1, Low(b));
    const Continuation chain[] = {{6, KpReadByte}};
    return ReadExchange(KpDataRead, chain, out);
}

int CDrvLPT::Sync() {
    return Exchange(KpSync, {});
}

int CDrvLPT::ReadByte(std::uint8_t* out) {
    return ReadExchange(KpReadByte, {}, out);
}

// Also changes the count the plug-ins are reopened with when the link moves
// to another port.
int CDrvLPT::SetPlugInTimeout(int limit) {
    const auto count = static_cast<std::uint32_t>(limit);
    block_.SetU32(offset::ReadyWaitCount, count);
    port_.ReadyWaitCount = count;
    std::uint32_t result = 0;
    if (!Call(call_handle_, KpSetTimeout, {}, result)) return 0;
    return static_cast<int>(result);
}

// A negative length would become a 64 KB transfer past the caller's buffer:
// it is refused.
int CDrvLPT::BlockWrite(const std::uint8_t* buffer, std::int16_t length) {
    if (length < 0 || (length > 0 && buffer == nullptr)) return Fail();
    scratch_.assign(buffer, buffer + length);
    block_.SetU32(offset::Buffer, 0);
    block_.SetU16(offset::Count, static_cast<std::uint16_t>(length));
    const Continuation chain[] = {{10, KpResumeBlockWrite}};
    return Exchange(KpBlockWrite, chain, scratch_);
}

int CDrvLPT::BlockVerify(const std::uint8_t* buffer, std::uint16_t groupLength, std::uint16_t* count,
                         std::int32_t* mismatch, std::uint8_t* readback, int expected) {
    if (count == nullptr || mismatch == nullptr || readback == nullptr) return Fail();
    const std::size_t bytes = std::size_t{groupLength} * *count;
    if (bytes > 0 && buffer == nullptr) return Fail();
    scratch_.assign(buffer, buffer + bytes);
    block_.SetU32(offset::Buffer, 0);
    block_.SetU16(offset::GroupLength, groupLength);
    block_.SetU16(offset::Count, *count);
    block_.SetU32(offset::Mismatch, 0);
    block_.SetU8(offset::Expected, Low(expected));
    const Continuation chain[] = {{11, KpResumeBlockVerify}};
    // Each group ends in the read of its status.
    if (!ReadStep(KpBlockVerify, chain, scratch_)) return 0;
    *count = block_.U16(offset::Count);
    *mismatch = static_cast<std::int32_t>(block_.U32(offset::Mismatch));
    *readback = block_.U8(offset::ReadBack);
    return 1;
}

// The plug-in reads into a block of the link's own; the caller's buffer
// gets the bytes only once the whole block came through, so a failed read
// hands back nothing, as a failed byte read does.
int CDrvLPT::BlockRead(std::uint8_t* buffer, std::int16_t length) {
    if (length < 0 || (length > 0 && buffer == nullptr)) return Fail();
    scratch_.assign(static_cast<std::size_t>(length), 0);
    block_.SetU32(offset::Buffer, 0);
    block_.SetU16(offset::Count, static_cast<std::uint16_t>(length));
    const Continuation chain[] = {{12, KpResumeBlockRead}};
    if (!ReadStep(KpBlockRead, chain, scratch_)) return 0;
    std::copy(scratch_.begin(), scratch_.end(), buffer);
    return 1;
}

int CDrvLPT::QueryPlugInVersion() {
    std::array<std::uint8_t, VersionRecordSize> records[2]{};
    const std::uint32_t handles[2] = {plugin_e_, plugin_b_};
    std::uint32_t versions[2] = {0, 0};
    block_.SetU32(offset::VersionRecord, 0);
    for (int i = 0; i < 2; ++i) {
        std::uint32_t result = 0;
        // A plug-in that cannot answer has no version and no line.
        if (Call(handles[i], KpGetVersion, records[i], result) && result == KpDone) {
            versions[i] = platform::GetLe32(records[i].data());
            DriverInfoLines[i] = VersionLine(records[i]);
        } else {
            DriverInfoLines[i].clear();
        }
    }
    return versions[0] == versions[1] ? static_cast<int>(versions[0]) : 0;
}

// --- kit, registration and plug-ins ----------------------------------------

int CDrvLPT::OpenWinDriver() {
    kit_ = Kit::Open();
    if (!kit_) return KitNotOpened;
    return kit_->Version() < MinimumKitVersion ? KitTooOld : KitReady;
}

void CDrvLPT::FillPortRegistration(int, int base) {
    card_ = 0;
    registration_ = {static_cast<std::uint16_t>(base), 3, false};
}

// A base whose registers (up to the ECR at +0x402) do not lie inside the
// 16-bit port space is refused: cut to 16 bits it would name another port.
int CDrvLPT::RegisterPort() {
    const auto base = port_.BasePort;
    saved_.Saved = false;
    if (!KitOpen() || base == 0 || base + EcrRegister > 0xFFFF) return 0;
    FillPortRegistration(0, static_cast<int>(base));
    card_ = kit_->RegisterCard(std::span(&registration_, 1));
    if (card_ == 0) return 0;
    saved_.Saved = true;
    saved_.Base = static_cast<int>(base);
    ReadPort(ControlRegister, saved_.Control);
    ReadPort(EcrRegister, saved_.Ecr);
    return static_cast<int>(card_);
}

int CDrvLPT::OpenKernelPlugIns(int basePort, int readyWaitLimit) {
    port_ = {static_cast<std::uint32_t>(basePort), static_cast<std::uint32_t>(readyWaitLimit)};
    ClosePlugIns();
    if (card_ == 0) return 0;
    const PlugInNames names = NamesForBase(port_.BasePort);
    const auto openData = port_.Bytes();
    plugin_e_ = kit_->OpenPlugIn(names.E, openData);
    if (plugin_e_ == 0) {
        PrintMessage(MsgError, "Printer-port plug-in %s cannot be opened for I/O Port %Xh", names.E, port_.BasePort);
        return 0;
    }
    plugin_b_ = kit_->OpenPlugIn(names.B, openData);
    if (plugin_b_ == 0) {
        PrintMessage(MsgError, "Printer-port plug-in %s cannot be opened for I/O Port %Xh", names.B, port_.BasePort);
        return 0;
    }
    QueryPlugInVersion();
    return static_cast<int>(plugin_e_);
}

void CDrvLPT::ClosePlugIns() {
    if (KitOpen()) {
        if (plugin_e_ != 0) kit_->ClosePlugIn(plugin_e_);
        if (plugin_b_ != 0) kit_->ClosePlugIn(plugin_b_);
    }
    plugin_e_ = 0;
    plugin_b_ = 0;
    // A closed plug-in's handle must not carry the next operation.
    call_handle_ = 0;
}

// The port is left as the PC had it before the link took it over.
void CDrvLPT::Unregister() {
    if (!KitOpen() || card_ == 0) return;
    if (saved_.Saved) {
        KsPortTransfer control{KsTransferWriteByte, static_cast<std::uint32_t>(saved_.Base + ControlRegister),
                               saved_.Control};
        KsPortTransfer ecr{KsTransferWriteByte, port_.BasePort + EcrRegister, saved_.Ecr};
        kit_->Transfer(control);
        kit_->Transfer(ecr);
        saved_.Saved = false;
    }
    kit_->UnregisterCard(card_);
    card_ = 0;
}

int CDrvLPT::ChangePort(int basePort) {
    ClosePlugIns();
    Unregister();
    port_.BasePort = static_cast<std::uint32_t>(basePort);
    if (RegisterPort() == 0) return 0;
    return OpenKernelPlugIns(basePort, static_cast<int>(port_.ReadyWaitCount)) != 0 ? 1 : 0;
}

int CDrvLPT::ReservedA() {
    return 1;
}

void CDrvLPT::OpenLink() {
    // A second open starts from a closed link rather than leaking the first
    // registration and plug-ins.
    CloseLink();
    const int kit = OpenWinDriver();
    if (kit == KitNotOpened) {
        ShowErrorBox("%s", "The WinDriver can't be opened");
        return;
    }
    if (kit == KitTooOld) {
        ShowErrorBox("%s", "WinDriver Version Error!!");
        kit_.reset();
        return;
    }
    bool registered = false;
    for (int base : LptPortBases) {
        port_.BasePort = static_cast<std::uint32_t>(base);
        if (RegisterPort() != 0) {
            registered = true;
            break;
        }
    }
    if (!registered) {
        PrintMessage(MsgError, "No printer port at I/O Port %Xh, %Xh or %Xh", LptPortBases[0], LptPortBases[1],
                     LptPortBases[2]);
        return;
    }
    if (OpenKernelPlugIns(static_cast<int>(port_.BasePort), StartReadyWaitCount) == 0) return;
    const int version = QueryPlugInVersion();
    if (version < static_cast<int>(MinimumPlugInVersion)) {
        PrintMessage(MsgError, "Printer-port plug-ins report version %d, %u or later is needed", version,
                     MinimumPlugInVersion);
        return;
    }
    plug_ins_usable_ = true;
}

void CDrvLPT::CloseLink() {
    ClosePlugIns();
    Unregister();
    kit_.reset();
    plug_ins_usable_ = false;
}

void CDrvLPT::ReservedB() {}

int CDrvLPT::ReservedC(int) {
    return 0;
}

// --- direct port cycles ------------------------------------------------------

bool CDrvLPT::WritePort(int offset, int value) {
    if (!KitOpen()) return false;
    KsPortTransfer record{KsTransferWriteByte, port_.BasePort + static_cast<std::uint32_t>(offset), Low(value)};
    return kit_->Transfer(record);
}

bool CDrvLPT::ReadPort(int offset, std::uint8_t& value) {
    value = 0xFF;
    if (!KitOpen()) return false;
    KsPortTransfer record{KsTransferReadByte, port_.BasePort + static_cast<std::uint32_t>(offset), 0};
    const bool ok = kit_->Transfer(record);
    value = Low(static_cast<int>(record.Data));
    return ok;
}

bool CDrvLPT::Batch(std::span<KsPortTransfer> transfers) {
    return KitOpen() && kit_->Transfer(transfers);
}

int CDrvLPT::WaitStatus(int ms, std::uint8_t bit) {
    LinkTimeout.duration = static_cast<std::uint16_t>(ms);
    LinkTimeout.Restart();
    for (;;) {
        if (LinkTimeout.IsExpired()) return 0;
        std::uint8_t status = 0;
        if (!ReadPort(StatusRegister, status)) return 0;
        if ((status & bit) != 0) return 1;
        // Lets the time run on a clock that only moves when slept on.
        kit_->Sleep(1);
    }
}

int CDrvLPT::WaitStatusBit5(int ms) {
    return WaitStatus(ms, StatusPaperEnd);
}

int CDrvLPT::WaitStatusBit7(int ms) {
    return WaitStatus(ms, StatusNotBusy);
}

int CDrvLPT::EppWriteAddress(int value) {
    if (!WaitStatusBit5(DirectWaitMs)) return 0;
    return WritePort(ControlRegister, ControlForwardIdle) && WritePort(EppAddressRegister, value) ? 1 : 0;
}

int CDrvLPT::EppWriteData(int value) {
    if (!WaitStatusBit5(DirectWaitMs)) return 0;
    return WritePort(ControlRegister, ControlForwardIdle) && WritePort(EppDataRegister, value) ? 1 : 0;
}

int CDrvLPT::EppReadData(int) {
    if (!WritePort(ControlRegister, ControlReverseIdle)) return 0;
    if (!WaitStatusBit5(DirectWaitMs)) return 0;
    std::uint8_t value = 0;
    if (!ReadPort(EppDataRegister, value) || EppReadTimedOut()) return 0;
    last_port_read_ = value;
    return 1;
}

namespace {

KsPortTransfer Write(std::uint32_t port, std::uint8_t value) {
    return {KsTransferWriteByte, port, value};
}

KsPortTransfer Read(std::uint32_t port) {
    return {KsTransferReadByte, port, 0};
}

}  // namespace

int CDrvLPT::BidirWriteAddress(int value) {
    if (!WaitStatusBit5(DirectWaitMs)) return 0;
    const std::uint32_t b = port_.BasePort;
    KsPortTransfer batch[] = {Write(b + ControlRegister, ControlForwardIdle), Write(b + DataRegister, Low(value)),
                              Write(b + ControlRegister, ControlAddressWrite),
                              Write(b + ControlRegister, ControlForwardIdle)};
    return Batch(batch) ? 1 : 0;
}

int CDrvLPT::BidirWriteData(int value) {
    if (!WaitStatusBit5(DirectWaitMs)) return 0;
    const std::uint32_t b = port_.BasePort;
    KsPortTransfer batch[] = {Write(b + ControlRegister, ControlForwardIdle), Write(b + DataRegister, Low(value)),
                              Write(b + ControlRegister, ControlDataWrite),
                              Write(b + ControlRegister, ControlForwardIdle)};
    return Batch(batch) ? 1 : 0;
}

int CDrvLPT::BidirReadData(int) {
    if (!WaitStatusBit5(DirectWaitMs)) return 0;
    const std::uint32_t b = port_.BasePort;
    KsPortTransfer batch[] = {Write(b + ControlRegister, ControlReverseIdle),
                              Write(b + ControlRegister, ControlDataRead), Read(b + DataRegister),
                              Write(b + ControlRegister, ControlReverseIdle)};
    if (!Batch(batch)) return 0;
    last_port_read_ = Low(static_cast<int>(batch[2].Data));
    return 1;
}

int CDrvLPT::NibbleWriteAddress(int value) {
    if (!WaitStatusBit7(DirectWaitMs)) return 0;
    const std::uint32_t b = port_.BasePort;
    KsPortTransfer batch[] = {Write(b + ControlRegister, NibbleAddressIdle), Write(b + DataRegister, Low(value)),
                              Write(b + ControlRegister, NibbleAddressStrobe),
                              Write(b + ControlRegister, NibbleAddressIdle)};
    return Batch(batch) ? 1 : 0;
}

int CDrvLPT::NibbleWriteData(int value) {
    if (!WaitStatusBit7(DirectWaitMs)) return 0;
    const std::uint32_t b = port_.BasePort;
    KsPortTransfer batch[] = {Write(b + ControlRegister, NibbleDataIdle), Write(b + DataRegister, Low(value)),
                              Write(b + ControlRegister, NibbleDataStrobe), Write(b + ControlRegister, NibbleDataIdle)};
    return Batch(batch) ? 1 : 0;
}

int CDrvLPT::NibbleReadData(int) {
    if (!WaitStatusBit7(DirectWaitMs)) return 0;
    const std::uint32_t b = port_.BasePort;
    KsPortTransfer batch[] = {Write(b + ControlRegister, NibbleReadHigh), Read(b + StatusRegister),
                              Write(b + ControlRegister, NibbleDataIdle), Read(b + StatusRegister)};
    if (!Batch(batch)) return 0;
    const auto high = static_cast<std::uint8_t>((batch[1].Data >> StatusNibbleShift) & StatusNibbleMask);
    const auto low = static_cast<std::uint8_t>((batch[3].Data >> StatusNibbleShift) & StatusNibbleMask);
    last_port_read_ = static_cast<std::uint8_t>((high << 4) | low);
    return 1;
}

bool CDrvLPT::WriteAddress(int mode, std::uint8_t value) {
    switch (mode) {
        case PortModeEpp:
            return EppWriteAddress(value) != 0;
        case PortModeBidirectional:
            return BidirWriteAddress(value) != 0;
        default:
            return NibbleWriteAddress(value) != 0;
    }
}

bool CDrvLPT::WriteData(int mode, std::uint8_t value) {
    switch (mode) {
        case PortModeEpp:
            return EppWriteData(value) != 0;
        case PortModeBidirectional:
            return BidirWriteData(value) != 0;
        default:
            return NibbleWriteData(value) != 0;
    }
}

bool CDrvLPT::ReadData(int mode, std::uint8_t& value) {
    int ok = 0;
    switch (mode) {
        case PortModeEpp:
            ok = EppReadData(0);
            break;
        case PortModeBidirectional:
            ok = BidirReadData(0);
            break;
        default:
            ok = NibbleReadData(0);
            break;
    }
    if (ok == 0) return false;
    value = last_port_read_;
    return true;
}

// --- resets, port mode and model -------------------------------------------

// While the port search tries a port no plug-in carries the link yet: the
// echo that follows the reset is what tells whether the unit came back.
void CDrvLPT::SyncAfterReset() {
    if (call_handle_ != 0) Sync();
}

void CDrvLPT::HardwareReset() {
    if (!KitOpen()) return;
    static constexpr std::pair<std::uint8_t, std::uint32_t> Train[] = {
        {ControlReverseIdle, 100}, {ResetArmed, 100}, {ResetPulse, 300}, {ResetArmed, 100}, {ControlReverseIdle, 100}};
    for (const auto& [control, ms] : Train) {
        WritePort(ControlRegister, control);
        kit_->Sleep(ms * 1000);
    }
    // Clears a pending EPP time-out, which would block every EPP cycle.
    WritePort(StatusRegister, StatusEppTimeout);
    kit_->Sleep(1000 * 1000);
    SyncAfterReset();
}

void CDrvLPT::HardwareResetBidir() {
    if (!KitOpen()) return;
    static constexpr std::pair<std::uint8_t, std::uint32_t> Train[] = {
        {ControlReverseIdle, 100}, {ResetArmed, 100}, {ResetPulse, 300}, {ResetArmed, 100}, {ControlReverseIdle, 1000}};
    for (const auto& [control, ms] : Train) {
        WritePort(ControlRegister, control);
        kit_->Sleep(ms * 1000);
    }
    SyncAfterReset();
}

void CDrvLPT::HardwareResetStandard() {
    if (!KitOpen()) return;
    static constexpr std::pair<std::uint8_t, std::uint32_t> Train[] = {
        {StandardResetIdle, 200}, {StandardResetPulse, 200}, {StandardResetIdle, 900}};
    for (const auto& [control, ms] : Train) {
        WritePort(ControlRegister, control);
        kit_->Sleep(ms * 1000);
    }
    SyncAfterReset();
}

bool CDrvLPT::Echo(int mode, std::uint8_t pattern) {
    std::uint8_t reply = static_cast<std::uint8_t>(~pattern);
    return WriteAddress(mode, CmdEcho) && WriteData(mode, pattern) && WriteData(mode, 0) && ReadData(mode, reply) &&
           reply == pattern;
}

int CDrvLPT::DetectPortMode(int* mode) {
    if (!KitOpen()) return 0;
    static constexpr std::uint8_t Patterns[] = {0x55, 0xAA, 0x00, 0xFF};
    struct Stage {
        int Mode;
        std::uint8_t Ecr;
    };
    static constexpr Stage Stages[] = {
        {PortModeEpp, EcrEpp}, {PortModeBidirectional, EcrBidirectional}, {PortModeStandard, EcrStandard}};
    for (const Stage& stage : Stages) {
        WritePort(EcrRegister, stage.Ecr);
        if (stage.Mode == PortModeEpp) {
            HardwareReset();
            WritePort(ControlRegister, ControlForwardIdle);
        } else if (stage.Mode == PortModeBidirectional) {
            HardwareResetBidir();
            WritePort(ControlRegister, ControlForwardIdle);
        } else {
            HardwareResetStandard();
        }
        const bool passed = std::all_of(std::begin(Patterns), std::end(Patterns),
                                        [&](std::uint8_t pattern) { return Echo(stage.Mode, pattern); });
        if (passed) {
            if (mode != nullptr) *mode = stage.Mode;
            port_mode_ = stage.Mode;
            return 1;
        }
    }
    return 0;
}

int CDrvLPT::IdentifyModel(int mode) {
    if (!KitOpen()) return ModelUnknown;
    if (mode == PortModeEpp) {
        WritePort(EcrRegister, EcrEpp);
        WritePort(ControlRegister, ControlForwardIdle);
    } else if (mode == PortModeBidirectional) {
        WritePort(EcrRegister, EcrBidirectional);
        WritePort(ControlRegister, ControlForwardIdle);
    } else {
        WritePort(EcrRegister, EcrStandard);
    }
    // One byte more than a length byte can announce, so the text always ends.
    std::array<char, IdentificationBufferSize + 1> text{};
    std::uint8_t length = 0;
    const bool commandSent = WriteAddress(mode, CmdIdentify) && WriteData(mode, GuardByte1) &&
                             WriteData(mode, GuardByte2) && WriteData(mode, 0x00) && ReadData(mode, length);
    if (!commandSent) return ModelUnknown;
    for (int i = 0; i < length; ++i) {
        std::uint8_t byte = 0;
        if (!WriteData(mode, 0) || !ReadData(mode, byte)) break;
        text[static_cast<std::size_t>(i)] = static_cast<char>(byte);
    }
    struct Model {
        const char* Text;
        int Code;
    };
    // Checked in this order: a longer name never wins over a shorter one that
    // it begins with, as the programmers have always been told apart.
    static constexpr Model FastModels[] = {
        {"Kestrio-Y4Q", ModelKestrioY4Q}, {"Kestrio-Y4QU", ModelKestrioY4QU}, {"Kestrio-Z9Q", ModelKestrioZ9Q}};
    static constexpr Model StandardModels[] = {
        {"Kestrio-Y4", ModelKestrioY4}, {"Kestrio-Z9", ModelKestrioZ9}, {"Kestrio-W1C", ModelKestrioW1C}};
    const std::span<const Model> models =
        mode == PortModeStandard ? std::span<const Model>(StandardModels) : std::span<const Model>(FastModels);
    for (const Model& model : models) {
        if (Matches(text.data(), model.Text)) return model.Code;
    }
    return ModelUnknown;
}

int CDrvLPT::ConnectProgrammer(int basePort) {
    LinkTimeout.duration = 2000;
    LinkTimeout.Restart();
    model_code_ = ModelUnknown;
    if (ChangePort(basePort) != 1) return 0;
    int mode = port_mode_;
    if (!DetectPortMode(&mode)) return 0;
    model_code_ = IdentifyModel(mode);
    if (model_code_ >= ModelKestrioY4Q && model_code_ <= ModelKestrioZ9Q) {
        call_handle_ = mode == PortModeEpp ? plugin_e_ : plugin_b_;
    }
    return model_code_;
}
