#pragma once
// A link that drives the simulated programmer directly, without a transport
// in between, so runtime and group tests exercise the real protocol bytes.
// Every exchange is written into a transcript a test can match against the
// command sequence it expects.

#include <cstdint>
#include <string>
#include <vector>

#include "link/CDrvBase.h"
#include "sim/ProgrammerCore.h"

namespace sim {

class SimLink : public CDrvBase {
public:
    explicit SimLink(ProgrammerCore& core) : core_(core) {}

    int SendCommand(int cmd) override;
    int SendCommand1(int cmd, int d1) override;
    int SendCommand2(int cmd, int d1, int d2) override;
    int SendCommand3(int cmd, int d1, int d2, int d3) override;
    int CommandRead(int cmd, std::uint8_t* out) override;
    int CommandRead1(int cmd, int d1, std::uint8_t* out) override;
    int CommandRead2(int cmd, int d1, int d2, std::uint8_t* out) override;
    int CommandRead3(int cmd, int d1, int d2, int d3, std::uint8_t* out) override;
    int SendData(int b) override;
    int DataRead(int b, std::uint8_t* out) override;
    int Sync() override;
    int ReadByte(std::uint8_t* out) override;
    int BlockWrite(const std::uint8_t* buffer, std::int16_t length) override;
    int BlockVerify(const std::uint8_t* buffer, std::uint16_t groupLength, std::uint16_t* count, std::int32_t* mismatch,
                    std::uint8_t* readback, int expected) override;
    int BlockRead(std::uint8_t* buffer, std::int16_t length) override;
    void HardwareReset() override;
    int ConnectProgrammer(int value) override;

    // One line per exchange, oldest first:
    //   "C 38"                command byte       "D AA"        data byte
    //   "R 5A"                byte read          "SYNC"        sync
    //   "BW AA 55 7C 48 01 00" block write (longer blocks: "BW[8838] first 8 bytes ...")
    //   "BR 03 00"            block read
    //   "BV 5x1 F0 ok"        block verify of 5 groups of 1 byte, expected byte F0
    //   "BV 5x1 00 fail 0F +2"  ... failing with status 0F and 2 groups after the failing one
    //   "RESET"               hardware reset
    // An exchange the programmer did not answer ends in " no reply".
    const std::vector<std::string>& Transcript() const { return transcript_; }
    void ClearTranscript() { transcript_.clear(); }

private:
    // The results of the underlying exchanges; each sets LinkErrorFlag.
    bool Step(bool replied);
    bool Cmd(int cmd);
    bool Dat(int b);
    bool Read(std::uint8_t& out);
    void Log(std::string line, bool replied);

    ProgrammerCore& core_;
    std::vector<std::string> transcript_;
};

}  // namespace sim
