#include "sim/SimLink.h"

#include <cstdio>
#include <span>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/LinkStep.h"
#include "platform/Clock.h"

namespace sim {

using linkstep::Result;

namespace {

constexpr std::size_t FullBlockShown = 16;
constexpr std::size_t BlockHeadShown = 8;

std::string Hex(std::uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string BlockText(const char* kind, std::span<const std::uint8_t> bytes) {
    std::string line = kind;
    std::size_t shown = bytes.size();
    if (bytes.size() > FullBlockShown) {
        line += "[" + std::to_string(bytes.size()) + "]";
        shown = BlockHeadShown;
    }
    for (std::size_t i = 0; i < shown; ++i) line += " " + Hex(bytes[i]);
    if (shown < bytes.size()) line += " ...";
    return line;
}

std::uint8_t Low(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

void SimLink::Log(std::string line, bool replied) {
    if (!replied) line += " no reply";
    transcript_.push_back(std::move(line));
}

// A real link that gets no reply waits until the step's time limit has run
// out; the simulated one lets the same time pass on the clock.
bool SimLink::Step(bool replied) {
    // A unit that is gone fails at once, as a transport reports a lost device;
    // only a unit that is there and silent lets the step's time run out.
    if (!replied && !core_.Unplugged()) {
        const std::uint32_t elapsed = platform::CurrentClock().TickMs() - LinkTimeout.start;
        if (elapsed <= LinkTimeout.duration) platform::CurrentClock().SleepMs(LinkTimeout.duration - elapsed + 1);
    }
    SystemSettings.LinkErrorFlag = replied ? 0 : 1;
    return replied;
}

bool SimLink::Cmd(int cmd) {
    const bool replied = core_.Command(Low(cmd));
    Log("C " + Hex(Low(cmd)), replied);
    return Step(replied);
}

bool SimLink::Dat(int b) {
    const bool replied = core_.Data(Low(b));
    Log("D " + Hex(Low(b)), replied);
    return Step(replied);
}

bool SimLink::Read(std::uint8_t& out) {
    std::uint8_t byte = 0;
    const bool replied = core_.ReadByte(byte);
    Log(replied ? "R " + Hex(byte) : std::string("R"), replied);
    if (replied) out = byte;
    return Step(replied);
}

int SimLink::SendCommand(int cmd) {
    return Result(Cmd(cmd));
}

// Every byte is sent even after one failed, as a transport that reports each
// transfer on its own does; the operation fails when any of them did.
int SimLink::SendCommand1(int cmd, int d1) {
    bool ok = Cmd(cmd);
    ok = Dat(d1) && ok;
    return Result(ok);
}

int SimLink::SendCommand2(int cmd, int d1, int d2) {
    bool ok = Cmd(cmd);
    ok = Dat(d1) && ok;
    ok = Dat(d2) && ok;
    return Result(ok);
}

int SimLink::SendCommand3(int cmd, int d1, int d2, int d3) {
    bool ok = Cmd(cmd);
    ok = Dat(d1) && ok;
    ok = Dat(d2) && ok;
    ok = Dat(d3) && ok;
    return Result(ok);
}

// The reads stop at the first failed step: what follows would only read a
// reply that never came.
int SimLink::CommandRead(int cmd, std::uint8_t* out) {
    std::uint8_t byte = 0;
    const bool ok = out && Cmd(cmd) && Read(byte);
    if (ok) *out = byte;
    return Result(ok);
}

int SimLink::CommandRead1(int cmd, int d1, std::uint8_t* out) {
    std::uint8_t byte = 0;
    const bool ok = out && Cmd(cmd) && Dat(d1) && Read(byte);
    if (ok) *out = byte;
    return Result(ok);
}

int SimLink::CommandRead2(int cmd, int d1, int d2, std::uint8_t* out) {
    std::uint8_t byte = 0;
    const bool ok = out && Cmd(cmd) && Dat(d1) && Dat(d2) && Read(byte);
    if (ok) *out = byte;
    return Result(ok);
}

int SimLink::CommandRead3(int cmd, int d1, int d2, int d3, std::uint8_t* out) {
    std::uint8_t byte = 0;
    const bool ok = out && Cmd(cmd) && Dat(d1) && Dat(d2) && Dat(d3) && Read(byte);
    if (ok) *out = byte;
    return Result(ok);
}

int SimLink::SendData(int b) {
    return Result(Dat(b));
}

int SimLink::DataRead(int b, std::uint8_t* out) {
    std::uint8_t byte = 0;
    const bool ok = out && Dat(b) && Read(byte);
    if (ok) *out = byte;
    return Result(ok);
}

int SimLink::Sync() {
    const bool replied = core_.Sync();
    Log("SYNC", replied);
    return Result(Step(replied));
}

int SimLink::ReadByte(std::uint8_t* out) {
    std::uint8_t byte = 0;
    const bool ok = out && Read(byte);
    if (ok) *out = byte;
    return Result(ok);
}

// A negative length or a missing buffer is refused before anything is sent.
int SimLink::BlockWrite(const std::uint8_t* buffer, std::int16_t length) {
    if (length == 0) return Result(true);
    if (length < 0 || !buffer) return Result(false);
    const std::span<const std::uint8_t> block(buffer, static_cast<std::size_t>(length));
    const bool replied = core_.BlockWrite(block);
    Log(BlockText("BW", block), replied);
    return Result(Step(replied));
}

int SimLink::BlockRead(std::uint8_t* buffer, std::int16_t length) {
    if (length == 0) return Result(true);
    if (length < 0 || !buffer) return Result(false);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(length));
    const bool replied = core_.BlockRead(block);
    Log(replied ? BlockText("BR", block) : std::string("BR[") + std::to_string(length) + "]", replied);
    if (replied) std::copy(block.begin(), block.end(), buffer);
    return Result(Step(replied));
}

int SimLink::BlockVerify(const std::uint8_t* buffer, std::uint16_t groupLength, std::uint16_t* count,
                         std::int32_t* mismatch, std::uint8_t* readback, int expected) {
    if (!count || !mismatch || !readback || (!buffer && *count != 0 && groupLength != 0)) return Result(false);
    const std::size_t bytes = std::size_t{*count} * groupLength;
    const std::span<const std::uint8_t> data(buffer, buffer ? bytes : 0);
    VerifyOutcome outcome;
    const bool replied = core_.BlockVerify(data, groupLength, *count, Low(expected), outcome);
    std::string line = "BV " + std::to_string(*count) + "x" + std::to_string(groupLength) + " " + Hex(Low(expected));
    if (replied) {
        line += outcome.Mismatch ? " fail " + Hex(outcome.Status) + " +" + std::to_string(outcome.GroupsAfterFailing)
                                 : std::string(" ok");
    }
    Log(line, replied);
    if (!Step(replied)) return Result(false);
    *mismatch = outcome.Mismatch ? 1 : 0;
    if (outcome.Mismatch) {
        *readback = outcome.Status;
        *count = outcome.GroupsAfterFailing;
    }
    return Result(true);
}

void SimLink::HardwareReset() {
    core_.ResetUnit();
    Log("RESET", true);
    Sync();
}

// The simulated unit is always attached; it is this system's programmer when
// it passes the echo test and the identification.
int SimLink::ConnectProgrammer(int) {
    return EchoTest() && Identify() ? 6 : 0;
}

}  // namespace sim
