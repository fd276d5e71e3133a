#pragma once
// A link in front of another: every exchange goes on to the inner link
// unchanged. A test's link derives from it and takes over only the
// exchanges it answers itself (a programmer's firmware for one kind of
// transfer, a failing exchange), so the rest reach the simulated unit as
// the group sent them.

#include <cstdint>

#include "link/CDrvBase.h"

namespace testsupport {

class ForwardingLink : public CDrvBase {
public:
    explicit ForwardingLink(CDrvBase& inner) : inner_(inner) {}

    int SendCommand(int cmd) override { return inner_.SendCommand(cmd); }
    int SendCommand1(int cmd, int d1) override { return inner_.SendCommand1(cmd, d1); }
    int SendCommand2(int cmd, int d1, int d2) override { return inner_.SendCommand2(cmd, d1, d2); }
    int SendCommand3(int cmd, int d1, int d2, int d3) override { return inner_.SendCommand3(cmd, d1, d2, d3); }
    int CommandRead(int cmd, std::uint8_t* out) override { return inner_.CommandRead(cmd, out); }
    int CommandRead1(int cmd, int d1, std::uint8_t* out) override { return inner_.CommandRead1(cmd, d1, out); }
    int CommandRead2(int cmd, int d1, int d2, std::uint8_t* out) override {
        return inner_.CommandRead2(cmd, d1, d2, out);
    }
    int CommandRead3(int cmd, int d1, int d2, int d3, std::uint8_t* out) override {
        return inner_.CommandRead3(cmd, d1, d2, d3, out);
    }
    int SendData(int b) override { return inner_.SendData(b); }
    int DataRead(int b, std::uint8_t* out) override { return inner_.DataRead(b, out); }
    int Sync() override { return inner_.Sync(); }
    int ReadByte(std::uint8_t* out) override { return inner_.ReadByte(out); }
    int BlockWrite(const std::uint8_t* buffer, std::int16_t length) override {
        return inner_.BlockWrite(buffer, length);
    }
    int BlockVerify(const std::uint8_t* buffer, std::uint16_t groupLength, std::uint16_t* count, std::int32_t* mismatch,
                    std::uint8_t* readback, int expected) override {
        return inner_.BlockVerify(buffer, groupLength, count, mismatch, readback, expected);
    }
    int BlockRead(std::uint8_t* buffer, std::int16_t length) override { return inner_.BlockRead(buffer, length); }
    void HardwareReset() override { inner_.HardwareReset(); }
    int ConnectProgrammer(int value) override { return inner_.ConnectProgrammer(value); }

protected:
    CDrvBase& inner_;
};

}  // namespace testsupport
