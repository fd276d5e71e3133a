#pragma once
// The USB edition's link: every link operation becomes command and reply
// packets of the current USB transport; while the interpreter runs a routine,
// single command and data bytes are queued and sent as one batch packet.

#include <cstdint>

#include "link/CDrvBase.h"
#include "link/UsbPackets.h"

// 1 while the runtime interpreter runs a routine, 2 otherwise.
extern std::uint8_t InterpreterRunState;
inline constexpr std::uint8_t InterpreterRunning = 1;
inline constexpr std::uint8_t InterpreterIdle = 2;

// The queue of {kind, value} byte pairs held back while a routine runs
// (QueueCommand, QueueData, QueueRead: the entries of a batch packet).
struct TCommandQueue {
    std::uint8_t Bytes[512] = {};
    std::uint16_t Length = 0;
    bool Empty = true;
};
extern TCommandQueue CommandQueue;
extern std::uint8_t QueueReadValue;

class CDrvUSB : public CDrvBase {
public:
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
    int FlushQueue() override;

    virtual void MarkSessionStart(int unused, int flag);
};
