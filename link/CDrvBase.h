#pragma once
// The programmer link interface. Everything the system says to the programmer
// goes through the one link object (USB or printer port). The 47 operations
// keep their fixed slot order; the operations that talk to the programmer
// return 1 or 0 and set SystemSettings.LinkErrorFlag (0 ok, 1 failed or timed
// out). Byte arguments are ints of which only the low 8 bits are sent.

#include <cstdint>
#include <string>

class CDrvBase {
public:
    CDrvBase() = default;
    CDrvBase(const CDrvBase&) = delete;
    CDrvBase& operator=(const CDrvBase&) = delete;

    virtual int SendCommand(int cmd);
    virtual int SendCommand1(int cmd, int d1);
    virtual int SendCommand2(int cmd, int d1, int d2);
    virtual int SendCommand3(int cmd, int d1, int d2, int d3);
    virtual int CommandRead(int cmd, std::uint8_t* out);
    virtual int CommandRead1(int cmd, int d1, std::uint8_t* out);
    virtual int CommandRead2(int cmd, int d1, int d2, std::uint8_t* out);
    virtual int CommandRead3(int cmd, int d1, int d2, int d3, std::uint8_t* out);
    virtual int SendData(int b);
    virtual int DataRead(int b, std::uint8_t* out);
    virtual int Sync();
    virtual int ReadByte(std::uint8_t* out);
    virtual int SetPlugInTimeout(int limit);
    virtual int BlockWrite(const std::uint8_t* buffer, std::int16_t length);
    // Sends *count groups of groupLength bytes, which the unit checks group by
    // group on every active module and stops behind the first group that a
    // module outside `expected` fails: *mismatch 1, *count the groups after it
    // and *readback its status. In the program stream the unit programs each
    // group before checking it, which is why a Program pass sends its data
    // with this call and not BlockWrite: one exchange programs the block and
    // tells which group did not take.
    virtual int BlockVerify(const std::uint8_t* buffer, std::uint16_t groupLength, std::uint16_t* count,
                            std::int32_t* mismatch, std::uint8_t* readback, int expected);
    virtual int BlockRead(std::uint8_t* buffer, std::int16_t length);
    virtual int ChangePort(int basePort);
    virtual int OpenWinDriver();
    virtual int OpenKernelPlugIns(int basePort, int readyWaitLimit);
    virtual void FillPortRegistration(int first, int second);
    virtual int RegisterPort();
    virtual int ReservedA();
    virtual void OpenLink();
    virtual void CloseLink();
    virtual void ReservedB();
    virtual void HardwareReset();
    virtual void HardwareResetBidir();
    virtual void HardwareResetStandard();
    virtual int EchoTest();
    virtual int DetectPortMode(int* mode);
    virtual int Identify();
    virtual int IdentifyModel(int mode);
    virtual int ReservedC(int value);
    virtual int ConnectProgrammer(int value);
    virtual int WaitStatusBit5(int ms);
    virtual int WaitStatusBit7(int ms);
    virtual int EppWriteAddress(int value);
    virtual int EppWriteData(int value);
    virtual int EppReadData(int value);
    virtual int BidirWriteAddress(int value);
    virtual int BidirWriteData(int value);
    virtual int BidirReadData(int value);
    virtual int NibbleWriteAddress(int value);
    virtual int NibbleWriteData(int value);
    virtual int NibbleReadData(int value);
    virtual int ShowIdentification();
    virtual int FlushQueue();

    // Declared after the 47 operations so that they keep their slots. The
    // program deletes the link through this base pointer at exit.
    virtual ~CDrvBase();
};

// The one link object: set by the program at start-up (or by a test), never
// owned through this pointer.
extern CDrvBase* ProgrammerLink;

// The installed link; while none is installed, a stand-in on which every
// operation that talks to the programmer fails, so nothing is taken for done.
CDrvBase& InstalledLink();

// The model string an identification text of this system's programmer begins with.
inline constexpr const char* ProgrammerModelString = "Kestrio-Z9Q";

// The identification line the last successful ShowIdentification logged
// (product name and the text behind the model string); the programmer
// detection keeps it as the third driver information line.
extern std::string LastIdentificationLine;
