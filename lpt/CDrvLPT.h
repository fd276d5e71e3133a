#pragma once
// The parallel-port edition's link: every programmer exchange is one call of
// one of the two printer-port plug-ins of the port in use, made through the
// port driver kit. A call whose ready wait ran out is resent (or continued
// from the byte it reached) while LinkTimeout runs. Port-mode detection and
// model identification drive the port registers directly through the kit.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/CDrvBase.h"
#include "platform/PcPorts.h"
#include "platform/PortKit.h"
#include "plugins/KsPlugInProtocol.h"

// The three printer-port bases the start-up tries, in this order (LPT1..LPT3).
inline constexpr std::array<int, 3> LptPortBases{platform::pcport::PrinterPortBases[0],
                                                 platform::pcport::PrinterPortBases[1],
                                                 platform::pcport::PrinterPortBases[2]};

// Port modes found by DetectPortMode.
inline constexpr int PortModeStandard = 0;
inline constexpr int PortModeEpp = 1;
inline constexpr int PortModeBidirectional = 2;

// Model codes of IdentifyModel. Only ModelKestrioZ9Q is driven by this system.
inline constexpr int ModelUnknown = 0;
inline constexpr int ModelKestrioY4 = 1;
inline constexpr int ModelKestrioZ9 = 2;
inline constexpr int ModelKestrioW1C = 3;
inline constexpr int ModelKestrioY4Q = 4;
inline constexpr int ModelKestrioY4QU = 5;
inline constexpr int ModelKestrioZ9Q = 6;

// OpenWinDriver results.
inline constexpr int KitNotOpened = 0;
inline constexpr int KitTooOld = 1;
inline constexpr int KitReady = 2;

// The oldest kit the plug-ins work with, and the oldest plug-ins the link talks to.
inline constexpr std::uint32_t MinimumKitVersion = 505;
inline constexpr std::uint32_t MinimumPlugInVersion = 163;

// The ready-wait count the plug-ins are opened with at start-up.
inline constexpr int StartReadyWaitCount = 20000;

class CDrvLPT : public CDrvBase {
public:
    CDrvLPT() = default;
    ~CDrvLPT() override;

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
    int SetPlugInTimeout(int limit) override;
    int BlockWrite(const std::uint8_t* buffer, std::int16_t length) override;
    int BlockVerify(const std::uint8_t* buffer, std::uint16_t groupLength, std::uint16_t* count, std::int32_t* mismatch,
                    std::uint8_t* readback, int expected) override;
    int BlockRead(std::uint8_t* buffer, std::int16_t length) override;
    int ChangePort(int basePort) override;
    int OpenWinDriver() override;
    int OpenKernelPlugIns(int basePort, int readyWaitLimit) override;
    void FillPortRegistration(int first, int second) override;
    int RegisterPort() override;
    int ReservedA() override;
    void OpenLink() override;
    void CloseLink() override;
    void ReservedB() override;
    void HardwareReset() override;
    void HardwareResetBidir() override;
    void HardwareResetStandard() override;
    int DetectPortMode(int* mode) override;
    int IdentifyModel(int mode) override;
    int ReservedC(int value) override;
    int ConnectProgrammer(int basePort) override;
    int WaitStatusBit5(int ms) override;
    int WaitStatusBit7(int ms) override;
    int EppWriteAddress(int value) override;
    int EppWriteData(int value) override;
    // The direct read cycles keep the byte they read for LastPortRead(); the
    // slot's single argument cannot carry it back.
    int EppReadData(int value) override;
    int BidirWriteAddress(int value) override;
    int BidirWriteData(int value) override;
    int BidirReadData(int value) override;
    int NibbleWriteAddress(int value) override;
    int NibbleWriteData(int value) override;
    int NibbleReadData(int value) override;

    // The version both plug-ins report, or 0 when they differ or cannot be
    // asked. Also fills DriverInfoLines 0 and 1 with their version texts.
    virtual int QueryPlugInVersion();

    // State the start-up, the port search and the About box read.
    bool PlugInsUsable() const { return plug_ins_usable_; }
    int PortMode() const { return port_mode_; }
    int ModelCode() const { return model_code_; }
    int BasePort() const { return static_cast<int>(port_.BasePort); }
    bool Registered() const { return card_ != 0; }
    std::uint8_t LastPortRead() const { return last_port_read_; }

private:
    struct Continuation {
        std::uint32_t Code;     // the plug-in result that leads here
        std::uint32_t Message;  // the message that sends what is left
        int Data1 = -1;         // new value of data byte 1, or -1 to keep it
        int Data2 = -1;         // new value of data byte 2, or -1 to keep it
    };

    bool KitOpen() const { return kit_ != nullptr; }
    bool Call(std::uint32_t handle, std::uint32_t message, std::span<std::uint8_t> buffer, std::uint32_t& result);
    int Exchange(std::uint32_t message, std::span<const Continuation> chain, std::span<std::uint8_t> buffer = {});
    int ReadStep(std::uint32_t message, std::span<const Continuation> chain, std::span<std::uint8_t> buffer = {});
    int ReadExchange(std::uint32_t message, std::span<const Continuation> chain, std::uint8_t* out);
    bool UnitReady();
    bool EppReadTimedOut();
    void SetBytes(int cmd, int d1, int d2, int d3);
    void ClosePlugIns();
    void SyncAfterReset();
    void Unregister();

    bool WritePort(int offset, int value);
    bool ReadPort(int offset, std::uint8_t& value);
    bool Batch(std::span<KsPortTransfer> transfers);
    int WaitStatus(int ms, std::uint8_t bit);
    bool Echo(int mode, std::uint8_t pattern);
    bool WriteAddress(int mode, std::uint8_t value);
    bool WriteData(int mode, std::uint8_t value);
    bool ReadData(int mode, std::uint8_t& value);

    std::unique_ptr<platform::portkit::Kit> kit_;
    std::uint32_t card_ = 0;
    platform::portkit::IoItem registration_{};
    struct SavedPortRegisters {
        bool Saved = false;
        int Base = 0;
        std::uint8_t Control = 0;
        std::uint8_t Ecr = 0;
    } saved_;
    ksproto::KSPPORT_STRUCT port_{platform::pcport::PrinterPortBases[0], StartReadyWaitCount};
    std::uint32_t plugin_e_ = 0;
    std::uint32_t plugin_b_ = 0;
    std::uint32_t call_handle_ = 0;  // the plug-in that carries the link operations
    ksproto::KS_CMD_3TTL_STR_TRANSFER block_;
    std::vector<std::uint8_t> scratch_;  // the bytes of a block write or verify
    bool plug_ins_usable_ = false;
    int port_mode_ = PortModeStandard;
    int model_code_ = ModelUnknown;
    std::uint8_t last_port_read_ = 0xFF;
};
