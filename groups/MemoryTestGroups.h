#pragma once
// The memory-test groups: SRAM, DRAM and similar chips are tested module by
// module, not programmed. The device code writes the patterns of a 16-row
// test data buffer into the chip and checks them back; the group splits the
// address range into 1, 2, 4, 8 or 16 parts, remembers per part which
// modules passed, repeats the test with other patterns, runs further loops
// to catch chips whose failures wander (unstable chips), and closes with a
// per-module result table and a code that says which aligned block of each
// chip is usable.
//
// The groups derive from the operation-group base, not from the memory
// group: they keep the memory group's fields and run its shared loops,
// file transfers and options dialog on the test groups' own variable cells
// and the part bookkeeping.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TBuffer.h"
#include "runtime/BufferFileHooks.h"
#include "runtime/Kernel.h"
#include "runtime/MemGroup.h"
#include "runtime/ProgramableDevGroup.h"
#include "runtime/SectorLoops.h"

// Failures of one loop: (address, failing modules) pairs; a full list drops
// further pairs.
struct TValuePairList {
    static constexpr std::int16_t Capacity = 128;

    std::array<std::int32_t, Capacity> Addresses{};
    std::array<std::uint8_t, Capacity> ModuleBits{};
    std::int16_t Count = 0;
    std::int16_t Limit = Capacity;

    int Add(std::int32_t address, std::uint8_t bits);
    void Empty() { Count = 0; }
    // OR of the module bits of every pair at the address.
    std::uint8_t BitsAt(std::int32_t address) const;
};

// The closing report of a test, one row per module; the mass-production
// monitor's test-device form shows it too.
struct ModuleResultTable {
    static constexpr int Columns = 16;

    std::array<std::uint16_t, 8> FailedPartBits{};
    std::array<std::uint8_t, 8> ResultCodes{};
    char ManCodeText[8][5] = {};
    char DevCodeText[8][5] = {};
    std::array<std::array<std::uint8_t, Columns>, 8> PartColumns{};

    ModuleResultTable() { Reset(); }
    void Reset();
};

// The flag the part bookkeeping takes (SelectPart, SelectParts,
// RecordFailures, ApplyFailures) and ignores; every caller passes it clear.
enum PartFlag : int { PartFlagClear = 0 };

class TNewMemTestGroup : public TProgramableDevGroup {
public:
    TNewMemTestGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);
    ~TNewMemTestGroup() override;

    void Release() override;
    int EndOperation(const char* operationName, int success) override;
    int Read() override;
    int BlankCheck() override;
    int Erase() override;
    int ProgramProtection() override;
    int FunctionTest() override;
    int DevReset(const char* stepName, std::optional<std::uint8_t> passMask) override;
    void SetOperation(OperationCode operationCode, int clearVariables, std::int32_t startAddress) override;
    // Load and Save ask the buffer chooser whether they work on the main
    // buffer or on the test data; each load or save runs in the memory file
    // formats, and a finished one shows the file's name, takes the buffer's
    // checksum as the file's and shows the device again.
    int LoadFile(int fromRecentList, int recentIndex) override;
    int LoadFileDialog(TBuffer* buffer, TransferRecordBytes* record) override;
    int LoadRecentFile(TBuffer* buffer, TransferRecordBytes* record, int recentIndex, int show) override;
    void SaveFile() override;
    void SaveFileDialog(TBuffer* buffer, TransferRecordBytes* record) override;
    void EditBuffer() override;
    void EditExtraBuffer() override;
    void OperationOptions() override;
    int MassProductionLoop(int loopMode) override;
    int ResetModules() override;
    bool LoadBufferFromStream(std::istream& stream) override;
    void SaveBufferToStream(std::ostream& stream) override;
    bool OptionValuesUsable(const TOptionBlock& options) const override;

    // --- the operations the test groups add, in their fixed order; Unlock,
    // BlankCheckRange, EraseDevice and WriteProtection are the memory
    // group's steps (missing routines said at level 2, no pre-erase pass),
    // the blank check run as a test loop ---
    virtual int CheckDeviceID(OperationCode operationCode);
    virtual int Unlock();
    virtual int BlankCheckRange(std::int32_t start, std::int32_t end);
    virtual int EraseDevice();
    virtual int WriteProtection(Protection step);
    virtual int ReadLoop();
    virtual int ReadConfig();
    // The test groups do no retries: a sector loop whose retry flag is set
    // selects the sectors' parts without running the routine, and the retry
    // count and the other flags go unused.
    virtual int SectorLoop(const char* title, int retries, std::int16_t routine, grouploop::SectorFlags flags,
                           std::int32_t end);
    virtual int ConfigSectorLoop(const char* title, int retries, std::int16_t routine, grouploop::SectorFlags flags);
    virtual int CheckTestData();
    // first and last are byte addresses; last is the first byte of the last unit.
    virtual void SetTestRange(std::int64_t first, std::int64_t last);
    virtual int ResultCode(std::uint16_t passBits) const;
    virtual int TestLoop(const char* title, std::int32_t first, std::int32_t last);
    virtual int CompareFailureLists(const TValuePairList& x, const TValuePairList& y);
    virtual int SelectPart(std::int64_t address, std::int64_t& count, int flag);
    virtual int SelectParts(std::int64_t address, std::int64_t end, int flag);
    virtual int RecordFailures(std::uint8_t status, std::int64_t address, int flag);
    virtual int ApplyFailures(std::uint8_t status, int flag);
    virtual int DropFailedModules();
    virtual int CheckModuleOverCurrent();
    virtual void ReportResults();

    // --- fields ---
    // The memory group's ranges, sectors and identification cells, kept by
    // the test groups as their own.
    std::int32_t NormalSectorSize = 0;
    std::int32_t ConfigSectorSize = 0;
    std::vector<std::int32_t> NormalLayout;
    std::vector<std::int32_t> ConfigLayout;
    std::int32_t* ProgramStart = nullptr;
    std::int32_t* ProgramEnd = nullptr;
    std::int32_t* EraseStart = nullptr;
    std::int32_t* EraseEnd = nullptr;
    std::int32_t* BufferSizeOption = nullptr;
    RuntimeVariable* ManCodeCell = nullptr;
    RuntimeVariable* DevCodeCell = nullptr;
    RuntimeVariable* ExtCodeCell = nullptr;
    RuntimeVariable* ManDevCell = nullptr;
    RuntimeVariable* DevDevCell = nullptr;
    RuntimeVariable* ExtDevCell = nullptr;
    RuntimeVariable* SystemCell = nullptr;
    // The test's own.
    std::int32_t* FrameNumber = nullptr;
    std::int32_t* TestLoopCount = nullptr;
    std::int32_t* UnstableLoopCount = nullptr;
    std::int32_t UnstableRun = 0;
    std::uint8_t UsableMask = 0;
    std::uint8_t AppliedMask = 0;
    std::int32_t IdRead = 0;
    std::uint8_t IdMatchMask = 0;
    std::int16_t CurrentPart = 0;
    std::array<std::uint8_t, 16> PartMasks{};
    std::array<std::int32_t, 16> PartEnds{};
    std::int32_t CurrentEnd = 0;
    std::uint8_t UnstableMask = 0;
    std::unique_ptr<TValuePairList> LoopFailures;
    std::unique_ptr<TValuePairList> PreviousLoopFailures;
    std::unique_ptr<TValuePairList> UnstableFailures;
    std::array<std::unique_ptr<TValuePairList>, 16> RowFailures;
    std::unique_ptr<TransferRecordBytes> TestDataTransfer;
    std::unique_ptr<TBuffer> TestDataBuffer;
    BufferSelection TestDataSelection;
    std::int32_t TestDataChecked = 0;
    std::int32_t TestDataRows = 16;

    // The test groups' own variable cells; unbound ones point at spare cells.
    struct Cells {
        RuntimeVariable* Address;
        RuntimeVariable* DataIn;
        RuntimeVariable* DataOut;
        RuntimeVariable* ChipSize;
        RuntimeVariable* BlankState;
        RuntimeVariable* TestLoop;
        RuntimeVariable* TestData;
        std::int32_t* VppValue;   // null when the device has none
        std::int32_t* PageValue;  // null when the device has none
    };
    Cells TestCells;

    ModuleResultTable* Results() { return results_.get(); }

protected:
    enum class Kind { General, Sram, Page };
    TNewMemTestGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile, Kind kind);

    // The number of parts the bookkeeping uses (the frame number kept to 1 .. 16).
    int PartCount() const;
    // Block bytes of a test loop over first .. last (device addresses).
    std::int64_t TestBlockSize(std::int64_t first, std::int64_t last) const;
    // The current pattern row into _BUF_TestData.
    void LoadTestPattern();
    int TestDataRowCount() const;
    bool HasPage() const { return TestCells.PageValue != nullptr; }
    bool CellsBound() const;
    int DataWidthBits() const;
    // One load or save in the memory file formats.
    int MemoryFileStep(FileStep step, TBuffer* buffer, TransferRecordBytes* record, int recentIndex, bool show);
    // The test data buffer, checked again after every load.
    SecondBuffer SecondBufferFiles();

    Kind kind_ = Kind::General;

private:
    void Construct();
    void BindDefinedNames();
    // One operation frame of the memory operations.
    template <typename Steps>
    int RunOperation(OperationCode operationCode, const char* name, bool setRange, std::int32_t first,
                     std::int32_t last, Steps steps);
    // The sectors of the device range and of the configuration.
    grouploop::SectorShape NormalShape() const;
    grouploop::SectorShape ConfigShape() const;
    // One sector of a sector loop: the parts of address .. next chosen, the
    // routine run unless skipped, failing modules recorded at the address
    // (or, for a configuration sector, applied to the parts).
    int RunPartsSector(std::int16_t routine, bool skip, std::int64_t address, std::int64_t next, bool recordByAddress);
    memsteps::MemoryStepStyle StepStyle();
    // Whether the erase range lies on sector boundaries.
    bool EraseRangeOnSectors(std::int64_t eraseStart, std::int64_t eraseEnd) const;

    std::unique_ptr<ModuleResultTable> results_;
    std::array<std::int32_t, 16> spareNumbers_{};
};

class TSramTestGroup : public TNewMemTestGroup {
public:
    TSramTestGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

    int CheckTestData() override;
    int LoadFile(int fromRecentList, int recentIndex) override;
    void SaveFile() override;
    bool LoadBufferFromStream(std::istream& stream) override;
    void SaveBufferToStream(std::ostream& stream) override;
};

class TPageMemTestGroup : public TNewMemTestGroup {
public:
    TPageMemTestGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

    int TestLoop(const char* title, std::int32_t first, std::int32_t last) override;
    void SetTestRange(std::int64_t first, std::int64_t last) override;
};

// Register the constructors under the class names the factory table uses.
void RegisterMemoryTestGroupClasses();
