#pragma once
// The operation groups of programmable-logic devices.
//
// TLogicGroup is the common base: it takes the logic operation options and
// adds the steps a logic device's operations are made of, each with a neutral
// body here. TPofGroup is the group of devices programmed from POF files: the
// device's definition carries a reference core code whose packets give the
// structure of the fuse data, the fuse data itself lives in the main buffer,
// and every operation walks the reference packets and runs the device routine
// of the operation once for every data unit, through the interpreter.
//
// The reference core code comes from the family data file: its counts and
// heads are checked before the walk uses them, so a damaged one fails the
// operation, never reads or writes outside the main buffer and never loops
// for longer than the buffer has units.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "foundation/FamilyRecords.h"
#include "foundation/TBuffer.h"
#include "runtime/BufferFileHooks.h"
#include "runtime/Kernel.h"
#include "runtime/PofReader.h"
#include "runtime/ProgramableDevGroup.h"

// The radio groups and check-word bits of the logic operation options.
namespace logicoption {
inline constexpr int MassProductionRadio = 3;
inline constexpr int InsertionTimerRadio = 4;
// "General Option"
inline constexpr std::uint32_t GeneralDeviceIdCheck = 0x2;
// "Program Option"
inline constexpr std::uint32_t ProgramAutoErase = 0x1;
inline constexpr std::uint32_t ProgramBlankCheck = 0x2;
inline constexpr std::uint32_t ProgramProgram = 0x4;
inline constexpr std::uint32_t ProgramVerify = 0x8;
inline constexpr std::uint32_t ProgramSecure = 0x20;
inline constexpr std::uint32_t ProgramEraseAfter = 0x80;
// "Erase Option"
inline constexpr std::uint32_t EraseBlankCheck = 0x1;
}  // namespace logicoption

namespace shell {

// What a POF load or save needs of the device: the group's fixed-record
// array, the device's reference core code and its kernel option area (the
// security option lives there).
struct PofDevice {
    RecordArray* Records = nullptr;
    const TPOFCoreCode* Reference = nullptr;
    DeviceOptionPart* Options = nullptr;
};

// The POF file dialogs and transfers of the logic-device group. The
// buffer-file subsystem implements them; while none is registered the entry
// points do nothing and report failure.
class PofFileTransfer {
public:
    virtual ~PofFileTransfer() = default;
    // Each works on the buffer with the transfer settings. On success the
    // file's name is returned in fileName.
    virtual bool LoadWithDialog(TBuffer& buffer, TransferRecordBytes& transfer, const PofDevice& device,
                                std::string& fileName) = 0;
    virtual bool LoadRecent(TBuffer& buffer, TransferRecordBytes& transfer, const PofDevice& device, int recentIndex,
                            bool show, std::string& fileName) = 0;
    virtual bool SaveWithDialog(TBuffer& buffer, TransferRecordBytes& transfer, const PofDevice& device,
                                std::string& fileName) = 0;
    // The POF form of the buffer inside a project stream.
    virtual bool ReadPof(std::istream& stream, TBuffer& buffer, const PofDevice& device) = 0;
    virtual bool WritePof(std::ostream& stream, TBuffer& buffer, const PofDevice& device) = 0;
};

void SetPofFileTransfer(PofFileTransfer* transfer);
PofFileTransfer* CurrentPofFileTransfer();

}  // namespace shell

// --- the common base ------------------------------------------------------------------------

class TLogicGroup : public TProgramableDevGroup {
public:
    TLogicGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

    int Read() override { return 1; }
    int BlankCheck() override { return 1; }
    int Program() override { return 1; }
    int Verify() override { return 1; }
    int Erase() override { return 1; }
    int ProgramProtection() override { return 1; }
    void SetOperation(OperationCode, int, std::int32_t) override {}
    void SaveFile() override {}
    void SaveFileDialog(TBuffer*, TransferRecordBytes*) override {}
    bool LoadBufferFromStream(std::istream&) override { return true; }
    void SaveBufferToStream(std::ostream&) override {}
    // The logic options keep their mass-production and insertion-timer
    // choices in radio groups 3 and 4.
    int RestoreSettings(const TOptionBlock& options, const TOptionBlock& configuration,
                        const TransferRecordBytes& transfer) override;

    // --- the steps the logic groups add, in their fixed order ---
    virtual void ExtraStepA() {}
    virtual void ExtraStepB() {}
    virtual int CheckDeviceID(OperationCode /*operationCode*/) { return 1; }
    virtual int BlankCheckStep() { return 1; }
    virtual int EraseStep() { return 1; }
    virtual int ProtectStep() { return 1; }
    virtual int VerifyStep() { return 1; }
    // mode: the operation code of the walk (blank check, read, program or
    // verify).
    virtual int WalkPofRecords(const char* /*title*/, int /*mode*/) { return 1; }
    // position: the buffer byte the failing unit starts at; spare: a
    // ReportedAddress, which no report reads.
    virtual int ReportModuleErrors(const char* /*title*/, std::uint8_t /*status*/, std::int64_t /*position*/,
                                   int /*spare*/) {
        return 1;
    }
    virtual void ExtraStepC() {}

private:
    std::int32_t spareInsertionSeconds_ = 5;
};

// --- the POF group ----------------------------------------------------------------------------

// The runtime cells the POF routines share. Unbound, they point at the
// spare cells, never at nothing.
struct TPofCells {
    RuntimeVariable* Address;  // _BUF_Address: logical data, the device address of the unit
    RuntimeVariable* Col;      // _BUF_Col: electrical data, the column of the unit
    RuntimeVariable* DataIn;   // _BUF_DataIn: read data, or byte 0 the module status byte
    RuntimeVariable* DataOut;  // _BUF_DataOut: the data handed to a routine
    RuntimeVariable* Mask;     // _BUF_Mask: electrical data, the bits of a unit in use
    RuntimeVariable* Row;      // _BUF_Row: electrical data, the row of the unit
    std::int32_t* VerVcc0;     // _VAR_VerVCC0: first verify supply, 1/100 V
    std::int32_t* VerVcc1;     // _VAR_VerVCC1: second verify supply
};

class TPofGroup : public TLogicGroup {
public:
    TPofGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);
    ~TPofGroup() override;

    void Release() override;
    int Read() override;
    int BlankCheck() override;
    int Program() override;
    int Verify() override;
    int Erase() override;
    int ProgramProtection() override;
    void SetOperation(OperationCode operationCode, int clearVariables, std::int32_t startAddress) override;
    // The main buffer holds the image of a POF file: Load runs between the
    // device's edit routines (LoadMainBuffer); a finished load shows the
    // file's name, takes the buffer's checksum as the file's and shows the
    // device again, a finished save shows the file's name.
    int LoadFile(int fromRecentList, int recentIndex) override;
    int LoadFileDialog(TBuffer* buffer, TransferRecordBytes* record) override;
    int LoadRecentFile(TBuffer* buffer, TransferRecordBytes* record, int recentIndex, int show) override;
    void SaveFile() override;
    void SaveFileDialog(TBuffer* buffer, TransferRecordBytes* record) override;
    void EditBuffer() override;
    void OperationOptions() override;
    bool LoadBufferFromStream(std::istream& stream) override;
    void SaveBufferToStream(std::ostream& stream) override;

    int CheckDeviceID(OperationCode operationCode) override;
    int BlankCheckStep() override;
    int EraseStep() override;
    int ProtectStep() override;
    int VerifyStep() override;
    int WalkPofRecords(const char* title, int mode) override;
    int ReportModuleErrors(const char* title, std::uint8_t status, std::int64_t position, int spare) override;

    // --- fields ---
    std::unique_ptr<TBuffer> RecordStore;  // the storage of Records
    std::unique_ptr<RecordArray> Records;  // the fixed records of the last POF file
    std::int32_t PofDataSize = 0;
    const TPOFCoreCode* ReferenceCode = nullptr;  // the definition's; not owned
    RecordPtr<TPOFCoreCode> LoadedCode;           // walked instead of the reference when set
    TPofCells Cells;

private:
    // One load or save in the POF format.
    int PofFileStep(FileStep step, TBuffer* buffer, TransferRecordBytes* record, int recentIndex, bool show);
    void BindDefinedNames();
    // Whether the device's reference code and the cells every operation
    // writes are there; reports what is missing.
    bool ReadyToOperate() const;
    // The operation frame: begin, the steps, power off, end.
    template <typename Steps>
    int RunOperation(OperationCode operationCode, const char* name, Steps steps);
    // The packets of one data kind; each returns 0 when the walk must stop.
    int WalkElectrical(const TPOFUnit& unit, const char* title, int mode, std::int64_t& position);
    int WalkLogical(const TPOFUnit& unit, const char* title, int mode, std::int64_t& position);
    int UnitAction(const char* title, int mode, std::int64_t position, int width, const std::uint32_t* mask);
    int CheckStatus(const char* title, std::int64_t position);
    shell::PofDevice DeviceFiles() const;

    std::string referenceKey_;
};

// Registers the constructors under the class names the factory table uses
// (the factory builds no plain TLogicGroup).
void RegisterLogicGroupClasses();
