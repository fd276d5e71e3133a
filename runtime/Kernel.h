#pragma once
// The device kernel and the runtime tables it carries.
//
// Every device of a family data file has one kernel, stored under "Kernel":
// a 486-byte header that sizes the runtime tables and holds the device's
// capability word and operation options. Reading the kernel allocates the
// tables (routine bodies and kinds, runtime variables, parameter pointers,
// pin groups, pin roles); the translator, the device loading, the interpreter
// and the operation groups fill and use them.
//
// There is one current kernel, the one of the current operation group; its
// tables are reached process-wide through RuntimeTables and the copies in
// OperationState and RuntimeData. The family data address the tables by
// index, so every access goes through an accessor that checks the index and
// answers null for one outside its table: a bad index fails the step that
// used it, it never touches memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/FamilyRecords.h"
#include "foundation/ObjectStream.h"
#include "foundation/TBuffer.h"
#include "tables/OptionBlock.h"

class TResourceFile;

// --- kernel header -------------------------------------------------------------

// DeviceCapabilities bits: a set bit makes the command available.
inline constexpr std::uint32_t CapEditMainBuffer = 0x0001;
inline constexpr std::uint32_t CapEditEncryptionArray = 0x0002;
inline constexpr std::uint32_t CapEditExtraBuffer = 0x0004;
inline constexpr std::uint32_t CapTestDataBuffer = 0x0008;
inline constexpr std::uint32_t CapRead = 0x0200;
inline constexpr std::uint32_t CapBlankCheck = 0x0400;
inline constexpr std::uint32_t CapProgram = 0x0800;
inline constexpr std::uint32_t CapVerify = 0x1000;
inline constexpr std::uint32_t CapProtectConfigure = 0x2000;
inline constexpr std::uint32_t CapErase = 0x4000;
inline constexpr std::uint32_t CapFunctionTest = 0x8000;

// The capability word and the operation options: the 460 bytes that a family
// code record may carry in place of the kernel's own.
struct DeviceOptionPart {
    static constexpr std::size_t Size = 4 + OptionBlockSize;  // 460

    std::uint32_t DeviceCapabilities = 0;
    TOptionBlock OperationOptionBlock;

    static DeviceOptionPart Parse(std::span<const std::uint8_t, Size> bytes);
    void Store(std::span<std::uint8_t, Size> bytes) const;
};

struct KernelHeader {
    static constexpr std::size_t Size = 486;
    static constexpr std::size_t UnusedSize = 16;
    static constexpr std::size_t OptionPartOffset = 26;

    std::int16_t ParameterCount = 0;
    std::int16_t VariableCount = 0;
    std::int16_t PinGroupCount = 0;
    std::int16_t PinRoleCount = 0;
    std::int16_t RoutineCount = 0;
    std::array<std::uint8_t, UnusedSize> Unused{};  // carried unchanged
    DeviceOptionPart Options;

    static KernelHeader Parse(std::span<const std::uint8_t, Size> bytes);
    void Store(std::span<std::uint8_t, Size> bytes) const;
    // Every count can size a table (none is negative).
    bool CountsUsable() const;
};

// --- runtime tables --------------------------------------------------------------

inline constexpr std::size_t RuntimeVariableSize = 32;
inline constexpr int RuntimeVariableBits = 256;

// The data of the runtime code. Its value is the little-endian word in bytes
// 0 to 3; bit b is bit (b mod 8) of byte (b div 8).
struct RuntimeVariable {
    std::array<std::uint8_t, RuntimeVariableSize> Bytes{};

    std::uint32_t Value() const;
    void SetValue(std::uint32_t value);
    bool Bit(int bit) const;  // bit 0 to 255
    void SetBit(int bit, bool on);
};

inline constexpr std::size_t PinGroupCapacity = 47;

struct PinGroup {
    std::uint8_t Count = 0;
    std::array<std::uint8_t, PinGroupCapacity> Pins{};  // socket pins 0 to 47
};

// A routine body: runtime code (16-bit little-endian words, word 0 the count
// of the words that follow) for kind 0, the raw resident item for kind 4.
using RoutineBody = std::vector<std::uint8_t>;

inline constexpr std::int32_t RoutineInterpreted = 0;
inline constexpr std::int32_t RoutineResident = 4;

struct KernelTables {
    std::vector<std::unique_ptr<RoutineBody>> FunctionBodies;  // null: no wave row
    std::vector<std::int32_t> FunctionKinds;
    std::vector<RuntimeVariable> Variables;
    std::vector<ParameterObject*> ParameterTable;  // the objects belong to the family code record
    std::vector<PinGroup> PinGroups;
    std::vector<std::uint8_t> PinRoleTable;
};

// --- the kernel ----------------------------------------------------------------------

class TDev;

class TKernel : public TStreamable, public TObject {
public:
    TKernel() = default;
    explicit TKernel(StreamableInit) {}
    // Frees the definition record, the tables and the header; when this is
    // the current kernel, also the variable names and the configuration
    // block, and every global copy of its pointers becomes null.
    ~TKernel() override;
    TKernel(const TKernel&) = delete;
    TKernel& operator=(const TKernel&) = delete;

    const char* ClassName() const override { return "TKernel"; }
    // The 486 header bytes; allocates the zeroed tables and makes this the
    // current kernel. A short header or a negative count refuses the kernel
    // (null) and leaves the current one alone.
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    KernelHeader* Header() const { return header_.get(); }
    KernelTables& Tables() { return tables_; }
    bool IsCurrent() const;

    // The device definition record, set by the group constructor after the
    // kernel has been read.
    RecordPtr<TDev> definition;

private:
    std::unique_ptr<KernelHeader> header_;
    KernelTables tables_;
};

// Registers TKernel with the stream registry (start-up and test fixtures).
void RegisterKernelStreamClass();

// --- global records ----------------------------------------------------------------

struct TOperationState {
    std::int32_t* VccValue = nullptr;  // the _VAR_VCC parameter's value cell
    std::int32_t ErrorFlag = 0;
    std::int32_t NoModuleLeftFlag = 0;
    std::int32_t UserAbortFlag = 0;
    std::unique_ptr<TBuffer> MainBuffer;        // owned; created and freed by the group
    TOptionBlock* ConfigBlock = nullptr;        // copy of RuntimeData.ConfigBlock
    DeviceOptionPart* DeviceOptions = nullptr;  // in the current kernel header
    std::span<std::int32_t> FunctionKinds;      // the current kernel's kinds
};

inline constexpr std::size_t ReplyAreaSize = 16;

struct TRuntimeData {
    // Opcode 131 fills ReplyBytes and ModuleAddressList as one 16-byte reply
    // area; ReplyByte() addresses it as such.
    std::uint8_t ReplyBytes[8] = {};
    std::uint8_t ModuleAddressList[8] = {};
    std::int16_t BytesPerAddress = 0;
    TBuffer* RuntimeBuffer = nullptr;                       // not owned; null: the buffer opcodes do nothing
    RecordPtr<TBVarName> BVarNames;                         // freed with the kernel
    TResourceFile* CurrentFamilyFile = nullptr;             // not owned
    std::span<ParameterObject*> ParameterTable;             // the current kernel's table
    std::unique_ptr<TOptionDescriptors> ConfigDescriptors;  // released by the group
    std::unique_ptr<TOptionBlock> ConfigBlock;              // freed with the kernel
    KernelHeader* Header = nullptr;                         // the current kernel's header

    // Byte i (0 to 15) of the reply area; null beyond it.
    std::uint8_t* ReplyByte(std::size_t i);
};

extern TOperationState OperationState;
extern TRuntimeData RuntimeData;
// The current kernel's tables; null while no kernel is loaded.
extern KernelTables* RuntimeTables;

// --- index accessors (null or 0 for an index outside its table) ---------------------

int RoutineCount();
RoutineBody* FunctionBody(int routine);
const std::int32_t* FunctionKind(int routine);
RuntimeVariable* Variable(int index);
// The bound parameter of that index; null also for an index nothing was bound to.
ParameterObject* Parameter(int index);
PinGroup* PinGroupAt(int index);
std::uint8_t* PinRole(int role);
// The name of variable n in BVarNames; "" when there is none.
const char* VariableName(int index);

// Sets all 32 bytes of every runtime variable to 0.
void ClearVariables();
// RuntimeBuffer := the main buffer, BytesPerAddress := the given value.
void SetRuntimeBuffer(std::int16_t bytesPerAddress);
// ErrorFlag := some module has status 1 or 2; NoModuleLeftFlag := every
// module has a non-zero status.
void UpdateModuleFlags();
