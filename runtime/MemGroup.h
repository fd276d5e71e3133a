#pragma once
// The operation group of plain memory devices and the base of every
// memory-device family group. It takes the device's address ranges, sector
// layouts and buffer size from the definition record, binds the defined
// names the memory routines use, and runs the operations of the Device menu
// for a memory device: each operation is a fixed sequence of steps, each
// step announced by DevInit, carried out by one of the block loops below and
// closed by DevReset.
//
// The block loops move the device range between the PC and the programmer
// in blocks of about 1 % of the range, watch the module status byte after
// every block (bit i set: module i passed), report and drop a failing module
// while the others go on, retry failing modules where the device asks for
// it, keep the progress dialog moving and stop on the operator's break.

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "runtime/BufferFileHooks.h"
#include "runtime/DefinedNames.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Kernel.h"
#include "runtime/OperationCodes.h"
#include "runtime/ProgramableDevGroup.h"
#include "runtime/SectorLoops.h"

// --- cells the memory routines share --------------------------------------------------

// The runtime variables (and parameter cells) the binding points at; the
// family groups use them too. Unbound, they point at spare cells, never at
// nothing.
struct TMemCells {
    RuntimeVariable* Address;   // _BUF_Address: the device address a step starts from
    RuntimeVariable* DataIn;    // _BUF_DataIn: byte 0 is the module status byte a routine leaves
    RuntimeVariable* DataOut;   // _BUF_DataOut: data handed to a routine
    RuntimeVariable* ChipSize;  // _BUF_ChipSize
    RuntimeVariable* IdCount;   // _BUF_IDCnt
    RuntimeVariable* IdNumber;  // _BUF_IDNum
    std::int32_t* VppValue;     // _VAR_VPP, null when the device has none
};
extern TMemCells MemCells;

// Points every cell back at the spare cells (the old ones belong to a kernel
// that is going away).
void ResetMemCells();

// The block size of a loop over start to end (device addresses) of unit-byte
// cells: about 1 % of the range, at most 8192 bytes, at least one unit, a
// whole number of units.
struct BlockSize {
    std::int64_t total = 0;  // bytes of the range; 0 or less: nothing to do
    std::int32_t block = 0;  // bytes per block
};
BlockSize GetBlockSize(std::int64_t start, std::int64_t end, int unitBytes);

// The ID list of a device whose catalogue entry names one (an ID-name index
// other than 0): the codes to try in turn, the address each is read at and
// the caption each is logged with. The device text table (tables/) holds
// them; a test may install another lookup, nullptr restores the table's.
struct DeviceIdList {
    std::vector<std::uint32_t> Codes;
    std::vector<std::uint32_t> Addresses;
    std::vector<std::string> Captions;
};
using DeviceIdListLookup = bool (*)(std::uint16_t idNameIndex, DeviceIdList& list);
void InstallDeviceIdListLookup(DeviceIdListLookup lookup);

namespace shell {

// The buffer-file dialogs and transfers the memory group opens (file load
// and save in the buffer-file formats, the recent-file list, the project's binary
// image). The buffer-file subsystem implements them; while none is
// registered the entry points do nothing and report failure.
class MemoryFileTransfer {
public:
    virtual ~MemoryFileTransfer() = default;
    // Each works on the buffer with the transfer settings; erasedIsFF and
    // dataWidth describe the device's cells. On success the file's name is
    // returned in fileName.
    virtual bool LoadWithDialog(TBuffer& buffer, TransferRecordBytes& transfer, bool erasedIsFF, int dataWidth,
                                std::string& fileName) = 0;
    virtual bool LoadRecent(TBuffer& buffer, TransferRecordBytes& transfer, int recentIndex, bool show, bool erasedIsFF,
                            int dataWidth, std::string& fileName) = 0;
    virtual bool SaveWithDialog(TBuffer& buffer, TransferRecordBytes& transfer, bool erasedIsFF, int dataWidth,
                                std::string& fileName) = 0;
    virtual bool ReadBinary(std::istream& stream, TBuffer& buffer, TransferRecordBytes& transfer) = 0;
    virtual bool WriteBinary(std::ostream& stream, TBuffer& buffer, TransferRecordBytes& transfer) = 0;
};

void SetMemoryFileTransfer(MemoryFileTransfer* transfer);
MemoryFileTransfer* CurrentMemoryFileTransfer();

}  // namespace shell

class TMemGroup;
namespace memsteps {
struct ProgramStepPlan;
struct MemoryStepStyle;
}  // namespace memsteps

// What a memory-family group binds beyond (or instead of) the memory group's
// list of defined names.
struct MemoryNameBinding {
    bool bufAddress = false;    // _BUF_BufAddress, looked up first
    bool modeRoutine = false;   // _FUN_READ also as the mode routine, before _FUN_POWERON
    bool progVerify = false;    // _FUN_PROGVERIFY
    bool dnldProgVer = true;    // _FUN_DNLDPROGVER
    bool endAddresses = false;  // _VAR_EndAddr and _VAR_EndErase set the option values
    bool page = false;          // _VAR_Page
    bool reportMissingVpp = false;
    // The family's own names after _BUF_ChipSize, after _BUF_IDNum, and
    // before the identification cells.
    std::function<void(const TDNCol* names)> afterChipSize;
    std::function<void(const TDNCol* names)> afterIdNumber;
    std::function<void(const TDNCol* names)> beforeIdCells;
    // The family's routine names in place of the memory group's.
    std::function<void(const TDNCol* names)> routines;
};
struct MemoryNameCells {
    RuntimeVariable* bufAddress = nullptr;
    std::int32_t* page = nullptr;
};
// Binds the memory group's names with the differences asked for; every name
// looked up is required and a missing one is reported.
MemoryNameCells BindMemoryGroupNames(TMemGroup& group, const MemoryNameBinding& binding);

// The radio groups and check-word bits of the memory operation options.
namespace memoption {
inline constexpr int VerifyOptionRadio = 0;
inline constexpr int MassProductionRadio = 2;
inline constexpr int InsertionTimerRadio = 3;
// "General Option"
inline constexpr std::uint32_t GeneralDeviceIdCheck = 0x2;
// "Program Option"
inline constexpr std::uint32_t ProgramAutoErase = 0x1;
inline constexpr std::uint32_t ProgramBlankCheck = 0x2;
inline constexpr std::uint32_t ProgramProgram = 0x4;
inline constexpr std::uint32_t ProgramVerify = 0x8;
inline constexpr std::uint32_t ProgramProtect = 0x10;
inline constexpr std::uint32_t ProgramEraseAfter = 0x20;
inline constexpr std::uint32_t ProgramBlankCheckConfig = 0x80;
inline constexpr std::uint32_t ProgramVerifyConfig = 0x100;
// "Erase Option"
inline constexpr std::uint32_t EraseDeviceIdCheck = 0x1;
inline constexpr std::uint32_t EraseUnprotect = 0x2;
inline constexpr std::uint32_t EraseBlankCheck = 0x4;
}  // namespace memoption

// How a program loop reports a failing module: by the module and device
// address (programming), or with the data the modules read back against
// the data expected (verifying).
enum class ProgramReport { DataMismatch, ModuleErrors };
// What a program loop sends: the main buffer's data, or the fill byte alone.
enum class ProgramSource { Buffer, FillByte };
// Whether a retried run counts each module's attempts afresh or goes on
// with the counts it left.
enum class Attempts { Kept, Afresh };
// What a protection step does: write the configured protection, or
// remove it.
enum class Protection { Remove, Write };

// --- the group ------------------------------------------------------------------------------

class TMemGroup : public TProgramableDevGroup {
public:
    TMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);
    ~TMemGroup() override;

    void Release() override;
    int Read() override;
    int BlankCheck() override;
    int Program() override;
    int Verify() override;
    int Erase() override;
    int ProgramProtection() override;
    int ProgramAndCompare() override;
    void SetOperation(OperationCode operationCode, int clearVariables, std::int32_t startAddress) override;
    // Load runs between the device's edit routines (LoadMainBuffer); a
    // finished load or save shows the file's name, takes the buffer's
    // checksum as the file's and shows the device again, and a load also
    // logs the checksum.
    int LoadFile(int fromRecentList, int recentIndex) override;
    int LoadFileDialog(TBuffer* buffer, TransferRecordBytes* record) override;
    int LoadRecentFile(TBuffer* buffer, TransferRecordBytes* record, int recentIndex, int show) override;
    void SaveFile() override;
    void SaveFileDialog(TBuffer* buffer, TransferRecordBytes* record) override;
    void EditBuffer() override;
    void EditExtraBuffer() override {}
    void OperationOptions() override;
    bool LoadBufferFromStream(std::istream& stream) override;
    void SaveBufferToStream(std::ostream& stream) override;
    bool OptionValuesUsable(const TOptionBlock& options) const override;

    // --- the operations the memory group adds, in their fixed order ---
    virtual int CheckDeviceID(OperationCode operationCode);
    // The unlock routine over the sectors of the whole device, when there is one.
    virtual int Unlock();
    virtual int SetVerifyLevels();
    // The blank check of start .. end (BlankCheckLoop) between DevInit and
    // DevReset; it needs _FUN_DNLDBLKCHK.
    virtual int BlankCheckRange(std::int32_t start, std::int32_t end);
    // Unprotect ("Erase Option" bit 0x2) and unlock first, then the erase
    // routine over the sectors of the erase range.
    virtual int EraseDevice();
    // Write: the configured protection written over the configuration
    // sectors; Remove: the protection removed (pre-unprotect, then
    // unprotect), nothing to do without an unprotect routine.
    virtual int WriteProtection(Protection step);
    virtual int VerifyDevice();
    virtual int ReadLoop();
    virtual int ReadConfig();
    virtual int BlankCheckLoop(std::int32_t start, std::int32_t end);
    virtual int CompareLoop(const char* title);
    // report: how failing modules are reported (module errors when
    // programming, data mismatches when verifying). source: the main
    // buffer's data, or the fill byte alone.
    virtual int ProgramLoop(const char* title, ProgramReport report, ProgramSource source, std::uint8_t fillByte,
                            std::int32_t start, std::int32_t end);
    virtual int SectorLoop(const char* title, int retries, std::int16_t routine, grouploop::SectorFlags flags,
                           std::int32_t end);
    virtual int ConfigSectorLoop(const char* title, int retries, std::int16_t routine, grouploop::SectorFlags flags);
    virtual int RetryFailedModules(const char* title, std::array<std::uint16_t, 8>& counters, std::uint8_t status,
                                   std::int16_t routine);
    virtual int RunWithRetry(const char* title, int retries, std::int16_t routine, Attempts attempts);
    // restart: a module that fails sends the polls back to the first address.
    virtual int RunRangeWithRetry(const char* title, int retries, std::int16_t routine, Attempts attempts, bool restart,
                                  std::int32_t count);
    virtual int ReportDataMismatch(std::uint8_t status, std::int64_t bufferAddress, std::int64_t deviceAddress,
                                   const std::uint8_t* expected);
    // spare: a ReportedAddress, which no report reads.
    virtual int ReportModuleErrors(const char* title, std::uint8_t status, std::int64_t deviceAddress, int spare);

    // Whether the cells every memory operation writes are bound; reports the
    // first that is not.
    bool CellsBound() const;

    // --- fields ---
    // The definition record's sector layouts: a sector size in device
    // addresses, or from 0x60000000 on the key of a built-in layout.
    std::int32_t NormalSectorSize = 0;
    std::int32_t ConfigSectorSize = 0;
    // Expanded layouts: {N, 0, e1, ..., eN, 0}; empty when the device has
    // fixed sectors of the size above.
    std::vector<std::int32_t> NormalLayout;
    std::vector<std::int32_t> ConfigLayout;
    // Numbers 0 to 4 of the operation options: "Start Address", "End
    // Address", "Start Erase", "End Erase", "Buffer Size".
    std::int32_t* ProgramStart = nullptr;
    std::int32_t* ProgramEnd = nullptr;
    std::int32_t* EraseStart = nullptr;
    std::int32_t* EraseEnd = nullptr;
    std::int32_t* BufferSizeOption = nullptr;
    // _BUF_ManCode, _BUF_DevCode, _BUF_ExtCode, _BUF_ManDev, _BUF_DevDev,
    // _BUF_ExtDev and _BUF_System.
    RuntimeVariable* ManCodeCell = nullptr;
    RuntimeVariable* DevCodeCell = nullptr;
    RuntimeVariable* ExtCodeCell = nullptr;
    RuntimeVariable* ManDevCell = nullptr;
    RuntimeVariable* DevDevCell = nullptr;
    RuntimeVariable* ExtDevCell = nullptr;
    RuntimeVariable* SystemCell = nullptr;

protected:
    // One load or save in the memory file formats.
    int MemoryFileStep(FileStep step, TBuffer* buffer, TransferRecordBytes* record, int recentIndex, bool show);
    // Binds the cells and routine numbers the memory routines use.
    void BindDefinedNames();
    // Whether routine entry e has a body to run.
    static bool HasRoutine(FunctionIndexEntry entry);
    static int RunRoutine(FunctionIndexEntry entry);
    std::uint32_t DeviceAddress() const;
    void SetDeviceAddress(std::int64_t address);
    // The device's data width in bits.
    int DataWidthBits() const;
    // The program step over the program range: unlock, then the program
    // loop between DevInit and DevReset.
    int ProgramRange();
    // Whether Program can start: the download program routine and the cells
    // are there (a missing one is reported).
    bool ProgramReady() const;
    // The program step and its program-and-verify pass, for Program.
    memsteps::ProgramStepPlan ProgramPlan();
    // The memory group's side of the shared steps: missing routines at
    // level 5, the pre-erase pass writing the complement of the blank value.
    memsteps::MemoryStepStyle StepStyle();
    // The blank check of start .. end in blocks; holdStream brackets each
    // report with the programmer's hold and resume commands.
    int BlankCheckBlocks(std::int32_t start, std::int32_t end, bool holdStream);

    // Retry counters of RunWithRetry and RunRangeWithRetry.
    std::array<std::uint16_t, 8> retryCounters_{};
    std::array<std::uint16_t, 8> rangeRetryCounters_{};

private:
    // The sectors of the device range and of the configuration.
    grouploop::SectorShape NormalShape() const;
    grouploop::SectorShape ConfigShape() const;
    // The first run of a retried routine: the modules' attempts counted
    // afresh when asked, and a failing module reported.
    int FirstRetryRun(const char* title, int retries, std::int16_t routine, Attempts attempts,
                      std::array<std::uint16_t, 8>& counters);
    // One routine run of a sector loop, with or without retries.
    int RunSector(const char* title, int retries, std::int16_t routine, grouploop::SectorFlags flags, Attempts attempts,
                  std::int64_t next);

    std::array<std::int32_t, 8> spareNumbers_{};
};

// A memory-file step on the buffer with its transfer record, for cells of
// the blank value and data width given; on success the file's name is
// returned in fileName. False without a registered transfer.
bool TransferMemoryFile(FileStep step, TBuffer& buffer, TransferRecordBytes& record, std::uint8_t blankValue,
                        int dataWidth, int recentIndex, bool show, std::string& fileName);

// The text of a refused address range in the options dialog.
inline constexpr const char* IllegalRangeText = "Illegal range of address setting ! Retry again !";

// The memory groups' operation-options dialog, run on a copy of the
// device's options: shown again, after the warning refusal names, while the
// edited values are refused (refusal answers null for legal values), until
// the operator leaves legal values or closes it without a change, which
// keeps the values in force. Then the mass-production and insertion-timer
// choices are taken over. False when there was no dialog to run.
bool EditMemoryOptions(const TOptionDescriptors* set,
                       const std::function<const char*(const TOptionBlock& edited)>& refusal);

// The frame every memory operation runs in: begin, the steps (each given the
// sequence to run in), power off, what comes after the steps (given their
// result, answering the operation's), the elapsed time and the closing step,
// which also reports a failure.
template <typename Steps, typename After>
int RunMemoryOperation(TMemGroup& group, OperationCode operationCode, const char* name, Steps steps, After after) {
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    int result = group.BeginOperation(operationCode, FirstModuleImage);
    if (result) {
        StartOperationClock();
        grouploop::StepSequence sequence;
        steps(sequence);
        sequence([&] { return group.PowerOff(); });
        result = after(sequence.Result());
        LogElapsedTime();
    }
    return group.EndOperation(name, result);
}
template <typename Steps>
int RunMemoryOperation(TMemGroup& group, OperationCode operationCode, const char* name, Steps steps) {
    return RunMemoryOperation(group, operationCode, name, steps, [](int result) { return result; });
}

// Registers the constructor under the class name the factory table uses.
void RegisterMemGroupClass();
