#include "link/CDrvBase.h"

#include <array>
#include <cstring>

#include "foundation/CoreServices.h"
#include "link/LinkStep.h"
#include "link/ProgrammerCommands.h"

CDrvBase* ProgrammerLink = nullptr;
std::string LastIdentificationLine;

namespace {

constexpr const char* ProductName = "Orbelin-Vantu";
constexpr std::size_t IdentificationBufferSize = 256;

using linkstep::Fail;

// Overrides the exchange operations, because the base versions would answer 1 and make an absent
// programmer look present. EchoTest, Identify and ShowIdentification need no override: they are
// inherited and give up or report 0 through the failing reads. A new exchange operation in the
// base class needs an override here too, or it succeeds with no link.
class NoLink final : public CDrvBase {
public:
    int SendCommand(int) override { return Fail(); }
    int SendCommand1(int, int) override { return Fail(); }
    int SendCommand2(int, int, int) override { return Fail(); }
    int SendCommand3(int, int, int, int) override { return Fail(); }
    int CommandRead(int, std::uint8_t*) override { return Fail(); }
    int CommandRead1(int, int, std::uint8_t*) override { return Fail(); }
    int CommandRead2(int, int, int, std::uint8_t*) override { return Fail(); }
    int CommandRead3(int, int, int, int, std::uint8_t*) override { return Fail(); }
    int SendData(int) override { return Fail(); }
    int DataRead(int, std::uint8_t*) override { return Fail(); }
    int Sync() override { return Fail(); }
    int ReadByte(std::uint8_t*) override { return Fail(); }
    int BlockWrite(const std::uint8_t*, std::int16_t) override { return Fail(); }
    int BlockVerify(const std::uint8_t*, std::uint16_t, std::uint16_t*, std::int32_t*, std::uint8_t*, int) override {
        return Fail();
    }
    int BlockRead(std::uint8_t*, std::int16_t) override { return Fail(); }
    int FlushQueue() override { return Fail(); }
};

}  // namespace

CDrvBase& InstalledLink() {
    static NoLink none;
    return ProgrammerLink != nullptr ? *ProgrammerLink : none;
}

CDrvBase::~CDrvBase() = default;

// The base class only fixes the defaults; an implementation replaces what its
// transport can do.
int CDrvBase::SendCommand(int) {
    return 1;
}
int CDrvBase::SendCommand1(int, int) {
    return 1;
}
int CDrvBase::SendCommand2(int, int, int) {
    return 1;
}
int CDrvBase::SendCommand3(int, int, int, int) {
    return 1;
}
// Answers 1 without writing through the pointer, as do the other reading stubs, so the caller's
// variable keeps the value it had before.
int CDrvBase::CommandRead(int, std::uint8_t*) {
    return 1;
}
int CDrvBase::CommandRead1(int, int, std::uint8_t*) {
    return 1;
}
int CDrvBase::CommandRead2(int, int, int, std::uint8_t*) {
    return 1;
}
int CDrvBase::CommandRead3(int, int, int, int, std::uint8_t*) {
    return 1;
}
int CDrvBase::SendData(int) {
    return 1;
}
int CDrvBase::DataRead(int, std::uint8_t*) {
    return 1;
}
int CDrvBase::Sync() {
    return 1;
}
int CDrvBase::ReadByte(std::uint8_t*) {
    return 1;
}
int CDrvBase::SetPlugInTimeout(int) {
    return 1;
}
int CDrvBase::BlockWrite(const std::uint8_t*, std::int16_t) {
    return 1;
}
// The count, mismatch and readback variables are left untouched; a caller sees its own presets
// next to a result of 1.
int CDrvBase::BlockVerify(const std::uint8_t*, std::uint16_t, std::uint16_t*, std::int32_t*, std::uint8_t*, int) {
    return 1;
}
int CDrvBase::BlockRead(std::uint8_t*, std::int16_t) {
    return 1;
}
int CDrvBase::ChangePort(int) {
    return 1;
}
int CDrvBase::OpenWinDriver() {
    return 1;
}
int CDrvBase::OpenKernelPlugIns(int, int) {
    return 1;
}
void CDrvBase::FillPortRegistration(int, int) {}
int CDrvBase::RegisterPort() {
    return 1;
}
int CDrvBase::ReservedA() {
    return 1;
}
void CDrvBase::OpenLink() {}
void CDrvBase::CloseLink() {}
void CDrvBase::ReservedB() {}
void CDrvBase::HardwareReset() {}
void CDrvBase::HardwareResetBidir() {}
void CDrvBase::HardwareResetStandard() {}
int CDrvBase::DetectPortMode(int*) {
    return 1;
}
int CDrvBase::IdentifyModel(int) {
    return 1;
}
// The one stub with a result that answers 0 instead of 1.
int CDrvBase::ReservedC(int) {
    return 0;
}
int CDrvBase::ConnectProgrammer(int) {
    return 1;
}
int CDrvBase::WaitStatusBit5(int) {
    return 1;
}
int CDrvBase::WaitStatusBit7(int) {
    return 1;
}
int CDrvBase::EppWriteAddress(int) {
    return 1;
}
int CDrvBase::EppWriteData(int) {
    return 1;
}
int CDrvBase::EppReadData(int) {
    return 1;
}
int CDrvBase::BidirWriteAddress(int) {
    return 1;
}
int CDrvBase::BidirWriteData(int) {
    return 1;
}
int CDrvBase::BidirReadData(int) {
    return 1;
}
int CDrvBase::NibbleWriteAddress(int) {
    return 1;
}
int CDrvBase::NibbleWriteData(int) {
    return 1;
}
int CDrvBase::NibbleReadData(int) {
    return 1;
}
int CDrvBase::FlushQueue() {
    return 1;
}

// Every pattern is sent even after a mismatch, so a flaky line shows on any
// of the four.
int CDrvBase::EchoTest() {
    static constexpr std::uint8_t Patterns[] = {0x55, 0xAA, 0x00, 0xFF};
    int result = 1;
    for (std::uint8_t pattern : Patterns) {
        // The complement is computed as an int, so the cast cuts it back to a byte: pattern 0x55
        // starts with reply 0xAA.
        std::uint8_t reply = static_cast<std::uint8_t>(~pattern);  // a failed read can never match
        if (!CommandRead2(CmdEcho, pattern, 0, &reply) || reply != pattern) result = 0;
    }
    return result;
}

// The text is read byte by byte into a zeroed buffer one larger than the
// longest text a length byte can announce, so it always ends in a zero and a
// short text can never match the model string.
int CDrvBase::Identify() {
    std::array<char, IdentificationBufferSize> text{};
    std::uint8_t length = 0;
    if (!CommandRead3(CmdIdentify, GuardByte1, GuardByte2, 0x00, &length)) return 0;
    for (int i = 0; i < length; ++i) {
        std::uint8_t byte = 0;
        if (!DataRead(0x00, &byte)) return 0;
        text[static_cast<std::size_t>(i)] = static_cast<char>(byte);
    }
    // Only the model prefix is compared, so whatever follows it, such as a revision text, does not
    // affect the result.
    return std::strncmp(text.data(), ProgrammerModelString, std::strlen(ProgrammerModelString)) == 0 ? 1 : 0;
}

// When the text cannot be read there is nothing true to show: no line is
// logged and the caller learns of it from the result.
int CDrvBase::ShowIdentification() {
    std::array<std::uint8_t, IdentificationBufferSize> text{};
    std::uint8_t length = 0;
    if (!CommandRead3(CmdIdentify, GuardByte1, GuardByte2, 0x00, &length)) return 0;
    // A length of 0 skips the block read and still counts as success; the line then consists of
    // the product name alone.
    if (length > 0 && !BlockRead(text.data(), static_cast<std::int16_t>(length))) return 0;
    // The prefix is skipped by its length, not compared. With the 11-character model string, a
    // 15-byte text shows bytes 11 to 14; a text shorter than 11 bytes lands on the zeroed rest and
    // adds nothing.
    const char* behindModel = reinterpret_cast<const char*>(text.data()) + std::strlen(ProgrammerModelString);
    // Reached only after both exchanges succeeded, so a failed call keeps the earlier line.
    LastIdentificationLine = std::string(ProductName) + behindModel;
    PrintMessage(MsgInfo, "%s%s", ProductName, behindModel);
    return 1;
}
