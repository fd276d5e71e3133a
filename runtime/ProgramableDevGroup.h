#pragma once
// The base of every device-operation group. Exactly one group exists while a
// device is selected; the factory creates the class the device's family code
// names, and the menu commands, the project files and the mass-production
// loop drive it through its virtual operations.
//
// The base binds the group to the device's family data file and kernel, owns
// the group's records, and does what every operation has in common: the
// start of an operation (module masks, insertion test, downloads, module
// power and I/O level), its end (power-down, module control codes by
// result, the closing line, sounds, production counters), power on and off,
// the init and reset around each step, the configuration and parameter
// entry points, and the copy of the group's settings into and out of
// project files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "foundation/FamilyRecords.h"
#include "foundation/TBuffer.h"
#include "runtime/DeviceSelectionRecord.h"
#include "runtime/Kernel.h"
#include "runtime/OperationCodes.h"
#include "tables/OptionBlock.h"

class FileIO;
class TResourceFile;

// The group's buffer-file settings in their stored form: the 1044 bytes a
// project file carries. The buffer-file subsystem reads and writes the
// fields; the runtime sets only the size and the clear mode of a new record,
// at their fixed places in that layout.
struct TransferRecordBytes {
    static constexpr std::size_t Size = 1044;
    static constexpr std::size_t SizeOffset = 1032;       // u32 number of buffer bytes
    static constexpr std::size_t ClearModeOffset = 1042;  // u16

    std::array<std::uint8_t, Size> Bytes{};

    std::uint32_t TransferSize() const;
    void SetTransferSize(std::uint32_t size);
    std::uint16_t ClearMode() const;
    void SetClearMode(std::uint16_t mode);
};

// One device parameter as a project file stores it (20 bytes).
struct ProjectParameterRecord {
    static constexpr std::size_t Size = 20;

    std::int16_t Kind = 0;
    std::int16_t ParameterIndex = 0;
    std::int16_t FlagWord = 0;
    std::int16_t TimeUnit = 0;  // time parameters only
    std::int16_t Channel = 0;   // voltage parameters only
    std::int16_t Offset = 0;    // voltage parameters only
    std::int32_t Value = 0;
    std::int32_t ComputedValue = 0;

    std::array<std::uint8_t, Size> ToBytes() const;
};

// The group's 12-byte project value: the buffer selection.
inline constexpr std::size_t ProjectValueSize = 12;

// Start value of the insertion count-down where a group sets none of its own.
inline constexpr std::int32_t DefaultInsertionSeconds = 10;

class TProgramableDevGroup {
public:
    // Takes the family data file; the group owns it from here on. A load
    // that fails leaves Loaded() false, and the factory deletes the group.
    TProgramableDevGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);
    // Frees the main buffer (a device change starts with a fresh one).
    virtual ~TProgramableDevGroup();
    TProgramableDevGroup(const TProgramableDevGroup&) = delete;
    TProgramableDevGroup& operator=(const TProgramableDevGroup&) = delete;

    // Frees the owned records; called before every delete of the group.
    virtual void Release();
    virtual int BeginOperation(OperationCode operationCode, int imageChoice);
    virtual int EndOperation(const char* operationName, int success);
    virtual int Read() { return 1; }
    virtual int BlankCheck() { return 1; }
    virtual int Program() { return 1; }
    virtual int SpareOperation7() { return 1; }
    virtual int Verify() { return 1; }
    virtual int SpareOperation9() { return 1; }
    virtual int Erase() { return 1; }
    virtual int ProgramProtection() { return 1; }
    virtual int FunctionTest() { return 1; }
    virtual int ProgramAndCompare() { return 1; }
    virtual int PowerOn();
    virtual int PowerOff();
    virtual int DevInit(const char* message, OperationCode operationCode, std::int32_t startAddress);
    // passMask: the modules that passed the step, or none.
    virtual int DevReset(const char* stepName, std::optional<std::uint8_t> passMask);
    virtual void SetOperation(OperationCode /*operationCode*/, int /*clearVariables*/, std::int32_t /*startAddress*/) {}
    virtual int LoadFile(int /*fromRecentList*/, int /*recentIndex*/) { return 1; }
    virtual int LoadFileDialog(TBuffer* /*buffer*/, TransferRecordBytes* /*record*/) { return 1; }
    virtual int LoadRecentFile(TBuffer* /*buffer*/, TransferRecordBytes* /*record*/, int /*recentIndex*/,
                               int /*show*/) {
        return 0;
    }
    // Loads the main buffer, from the recent-file list or with the dialog,
    // between the device's pre- and post-edit routines: the pre-edit routine
    // may refuse the load; after a load the post-edit routine's result
    // counts and the buffer is shown again.
    int LoadMainBuffer(int fromRecentList, int recentIndex);
    // The checksum over the selection (or the whole buffer) to the device
    // view; saved marks it as the file's.
    void RefreshChecksum(bool saved);
    virtual void SaveFile() {}
    virtual void SaveFileDialog(TBuffer* /*buffer*/, TransferRecordBytes* /*record*/) {}
    virtual void EditBuffer() {}
    virtual void EditExtraBuffer() {}
    virtual void Configure();
    virtual void OperationOptions() {}
    virtual int EditParameters();
    virtual int PrepareFunctionTest() { return 1; }
    virtual int FunctionLoop() { return 1; }
    virtual int PoorPinTest(int /*socketSettingFlag*/) { return 1; }
    virtual int MassProductionLoop(int loopMode);
    virtual int ResetModules();
    // The common end of every step's failure report: runs the over-current
    // check, then every active module whose bit is clear in the status byte is
    // reported through `report` (the step's own line), marked failed and
    // dropped, and the dropped modules are switched off. Returns 1 when that
    // switch-off succeeded, 0 when it failed or the over-current check could
    // not read the modules.
    //
    // A step whose report needs more from the unit first (a verify shows what
    // each module holds) gives `readBack`: it runs after a successful
    // over-current check, and when either fails nothing is reported or dropped.
    int DropFailingModules(std::uint8_t status, const std::function<void(int module)>& report,
                           const std::function<int()>& readBack = nullptr);
    virtual int RestoreSettings(const TOptionBlock& options, const TOptionBlock& configuration,
                                const TransferRecordBytes& transfer);
    virtual void SaveSettings(TOptionBlock& options, TOptionBlock& configuration, TransferRecordBytes& transfer,
                              std::vector<ProjectParameterRecord>& parameters);
    // False when the stream does not hold the whole of the group's data (a
    // project cut short or damaged).
    virtual bool LoadBufferFromStream(std::istream& /*stream*/) { return true; }
    virtual void SaveBufferToStream(std::ostream& /*stream*/) {}
    virtual std::array<std::uint8_t, ProjectValueSize> GetProjectValue() const;
    virtual void SetProjectValue(std::uint64_t startAndEnd, std::uint32_t flags);

    // --- after the operations of every group ---

    // Whether option values read from a project keep to the rules the
    // options dialog enforces; RestoreSettings refuses those that do not.
    virtual bool OptionValuesUsable(const TOptionBlock& options) const;

    // The insertion steps of an operation start (mass production and the
    // insertion test).
    virtual int ConcurrentInsertion();
    virtual int InsertionTest(const char* title, std::uint8_t first, std::uint8_t second, std::uint8_t third,
                              int setUp);
    virtual void PickWorkingHalf();
    void SetMonitorCodes();

    // Checks for over-current, then logs every module that was active and
    // is not in the pass mask as "<step> error on Module <n>" at level 5,
    // marks it failed and inactive, switches it off and parks the modules.
    int ReportFailingModules(const char* stepName, std::uint8_t passMask);

    // An operation start that found no module taking part refuses the
    // operation: nothing is sent to the unit. Its EndOperation then ends it
    // at once (EndsRefusedStart, first in every EndOperation), with nothing
    // to close, log or count, and a read has no data to report.
    bool StartRefused() const { return startRefused_; }
    bool EndsRefusedStart();

    bool Loaded() const { return loaded_; }
    // Refuses the device when its units x unit bytes do not fit the buffer
    // its record asks for: a Read would drop every byte past the buffer.
    // Returns whether the device fits; a refused group is not loaded.
    bool DeviceFitsBuffer(std::uint32_t units, int unitBytes, std::uint32_t bufferBytes);

    // --- fields ---
    std::int32_t TestDevice = 0;
    void* TestResults = nullptr;  // the memory-test groups' result record
    RecordPtr<TResourceFile> FamilyFile;
    RecordPtr<TKernel> GroupKernel;
    RecordPtr<TVarName> VarNames;
    DeviceSelectionRecord* DeviceRecord = nullptr;
    TDev* Definition = nullptr;  // held by the kernel
    FileIO* FileJob = nullptr;
    std::unique_ptr<TransferRecordBytes> Transfer;
    std::uint8_t BlankValue = 0;
    std::int16_t UnitBytes = 0;
    std::int16_t PinCount = 0;
    std::int32_t EditorPosition = 0;
    std::int32_t AddressCount = 0;
    std::int32_t* InsertionSeconds = nullptr;
    std::array<std::int32_t, 4> VerifyLevels{};
    const TOptionDescriptors* OptionSet = nullptr;
    std::unique_ptr<TOptionDescriptors> OwnedConfigDescriptors;
    BufferSelection BufferRange;
    RecordPtr<TDNCol> DefinedNames;

    // Masks a concurrent mass production keeps from one cycle to the next.
    std::uint8_t ArmMaskFirst = 0;
    std::uint8_t ArmMaskSecond = 0;
    std::uint8_t IdleHalfMask = 0;

private:
    bool Load();

    bool loaded_ = false;
    // Between a start that went ahead and its end: a start inside a running
    // operation (a compare pass) that is refused leaves the end to close the
    // operation that runs.
    bool operationOpen_ = false;
    bool startRefused_ = false;
};

// Deletes a group the way the system always does: Release, then delete.
struct GroupDeleter {
    void operator()(TProgramableDevGroup* group) const {
        if (group == nullptr) return;
        group->Release();
        delete group;
    }
};
using GroupPtr = std::unique_ptr<TProgramableDevGroup, GroupDeleter>;
