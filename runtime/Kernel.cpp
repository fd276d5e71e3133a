/*
 * Turns a kernel's fixed-size stored header into zeroed runtime tables of matching size and
 * publishes them through process-wide pointers and spans. TKernel::Read parses the header, checks
 * its counts, allocates and then publishes; the destructor withdraws whatever of its own is still
 * published. The last kernel read successfully is the current one, and publishing transfers no
 * ownership: header and tables stay with their TKernel. The table accessors therefore find entries
 * only between a successful Read and the destruction of that kernel.
 */
#include "runtime/Kernel.h"

#include <algorithm>

#include "foundation/SystemSettings.h"
#include "platform/ByteOrder.h"

TOperationState OperationState;
TRuntimeData RuntimeData;
KernelTables* RuntimeTables = nullptr;

// --- header -------------------------------------------------------------------------

DeviceOptionPart DeviceOptionPart::Parse(std::span<const std::uint8_t, Size> bytes) {
    DeviceOptionPart part;
    part.DeviceCapabilities = platform::GetLe32(bytes.data());
    part.OperationOptionBlock = ReadOptionBlock(bytes.subspan<4, OptionBlockSize>());
    return part;
}

void DeviceOptionPart::Store(std::span<std::uint8_t, Size> bytes) const {
    platform::PutLe32(bytes.data(), DeviceCapabilities);
    WriteOptionBlock(OperationOptionBlock, bytes.subspan<4, OptionBlockSize>());
}

KernelHeader KernelHeader::Parse(std::span<const std::uint8_t, Size> bytes) {
    KernelHeader header;
    // The cast restores the sign: stored bytes FF FF become -1, which CountsUsable later refuses,
    // so 32767 is the largest usable count.
    auto s16 = [&](std::size_t at) { return static_cast<std::int16_t>(platform::GetLe16(bytes.data() + at)); };
    header.ParameterCount = s16(0);
    header.VariableCount = s16(2);
    header.PinGroupCount = s16(4);
    header.PinRoleCount = s16(6);
    header.RoutineCount = s16(8);
    // The five counts take bytes 0 to 9 and these 16 take 10 to 25, so the option part starts at
    // 26 and ends at 486.
    std::copy_n(bytes.begin() + 10, UnusedSize, header.Unused.begin());
    header.Options = DeviceOptionPart::Parse(bytes.subspan<OptionPartOffset, DeviceOptionPart::Size>());
    return header;
}

void KernelHeader::Store(std::span<std::uint8_t, Size> bytes) const {
    auto put16 = [&](std::size_t at, std::int16_t v) {
        platform::PutLe16(bytes.data() + at, static_cast<std::uint16_t>(v));
    };
    put16(0, ParameterCount);
    put16(2, VariableCount);
    put16(4, PinGroupCount);
    put16(6, PinRoleCount);
    put16(8, RoutineCount);
    std::copy(Unused.begin(), Unused.end(), bytes.begin() + 10);
    Options.Store(bytes.subspan<OptionPartOffset, DeviceOptionPart::Size>());
}

bool KernelHeader::CountsUsable() const {
    return ParameterCount >= 0 && VariableCount >= 0 && PinGroupCount >= 0 && PinRoleCount >= 0 && RoutineCount >= 0;
}

// --- variables ------------------------------------------------------------------------

std::uint32_t RuntimeVariable::Value() const {
    return platform::GetLe32(Bytes.data());
}

void RuntimeVariable::SetValue(std::uint32_t value) {
    // Bytes 4 to 31 keep their contents.
    platform::PutLe32(Bytes.data(), value);
}

bool RuntimeVariable::Bit(int bit) const {
    // The modulo keeps the byte index within 0 to 31 by wrapping: bit 300 becomes 44, which is bit
    // 4 of byte 5, and -1 becomes 255.
    const auto b = static_cast<unsigned>(bit) % RuntimeVariableBits;
    return (Bytes[b / 8] >> (b % 8)) & 1u;
}

void RuntimeVariable::SetBit(int bit, bool on) {
    const auto b = static_cast<unsigned>(bit) % RuntimeVariableBits;
    const auto mask = static_cast<std::uint8_t>(1u << (b % 8));
    if (on)
        Bytes[b / 8] = static_cast<std::uint8_t>(Bytes[b / 8] | mask);
    else
        Bytes[b / 8] = static_cast<std::uint8_t>(Bytes[b / 8] & ~mask);
}

std::uint8_t* TRuntimeData::ReplyByte(std::size_t i) {
    if (i < 8) return &ReplyBytes[i];
    // Index 10, for example, is ModuleAddressList[2].
    if (i < ReplyAreaSize) return &ModuleAddressList[i - 8];
    return nullptr;
}

// --- the kernel -------------------------------------------------------------------------

const StreamClassRecord TKernel::Record = {"TKernel", &TKernel::Build};

TStreamable* TKernel::Build() {
    return new TKernel(streamableInit);
}

void RegisterKernelStreamClass() {
    RegisterStreamClass(TKernel::Record);
}

bool TKernel::IsCurrent() const {
    // Without the null test, a kernel that has read no header would count as current whenever no
    // kernel is, because both pointers would be null.
    return header_ != nullptr && RuntimeData.Header == header_.get();
}

TStreamable* TKernel::Read(ipstream& is) {
    std::array<std::uint8_t, KernelHeader::Size> bytes{};
    is.ReadBytes(bytes.data(), bytes.size());
    if (!is.good()) return nullptr;
    // Parsed into a local object, so that a refusal below leaves this kernel's header, tables and
    // definition untouched.
    auto header = std::make_unique<KernelHeader>(KernelHeader::Parse(bytes));
    // A negative count would size a table below nothing; such a kernel
    // cannot be used, and the current one stays as it is.
    if (!header->CountsUsable()) return nullptr;

    definition.reset();
    tables_ = KernelTables{};
    // Resized rather than assigned, since unique_ptr cannot be copied; the table was just emptied,
    // so every slot starts null.
    tables_.FunctionBodies.resize(static_cast<std::size_t>(header->RoutineCount));
    tables_.FunctionKinds.assign(static_cast<std::size_t>(header->RoutineCount), 0);
    tables_.ParameterTable.assign(static_cast<std::size_t>(header->ParameterCount), nullptr);
    tables_.Variables.assign(static_cast<std::size_t>(header->VariableCount), RuntimeVariable{});
    tables_.PinGroups.assign(static_cast<std::size_t>(header->PinGroupCount), PinGroup{});
    tables_.PinRoleTable.assign(static_cast<std::size_t>(header->PinRoleCount), 0);
    header_ = std::move(header);

    RuntimeData.Header = header_.get();
    // This and FunctionKinds are spans over vector storage, so they are taken after sizing.
    // Resizing either vector later would leave its span pointing at freed memory.
    RuntimeData.ParameterTable = tables_.ParameterTable;
    OperationState.FunctionKinds = tables_.FunctionKinds;
    RuntimeTables = &tables_;
    return this;
}

// Stores the header alone, not the table contents. A kernel without a header writes a default one
// with zero counts, so the length is the same either way.
void TKernel::Write(opstream& os) const {
    std::array<std::uint8_t, KernelHeader::Size> bytes{};
    (header_ ? *header_ : KernelHeader{}).Store(bytes);
    os.WriteBytes(bytes.data(), bytes.size());
}

TKernel::~TKernel() {
    definition.reset();
    // Only the current kernel's pointers were handed out; a kernel that was
    // refused or replaced must not take the current one's names and
    // configuration with it.
    if (IsCurrent()) {
        // The names and the configuration block are owned by RuntimeData, not by this object, so
        // they need an explicit release; the header and tables go with the members after this
        // body.
        RuntimeData.BVarNames.reset();
        RuntimeData.ConfigBlock.reset();
        RuntimeData.ParameterTable = {};
        RuntimeData.Header = nullptr;
        OperationState.FunctionKinds = {};
        // Both point into what is freed here.
        OperationState.ConfigBlock = nullptr;
        OperationState.DeviceOptions = nullptr;
    }
    if (RuntimeTables == &tables_) RuntimeTables = nullptr;
}

// --- accessors ---------------------------------------------------------------------------

namespace {

template <class T>
T* At(std::vector<T>& table, int index) {
    // For a table of 5 entries, 0 to 4 pass while -1 and 5 give null; an empty table refuses every
    // index. The returned pointer goes into the vector and lasts only until the table is resized
    // or replaced.
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return nullptr;
    return &table[static_cast<std::size_t>(index)];
}

}  // namespace

int RoutineCount() {
    return RuntimeTables ? static_cast<int>(RuntimeTables->FunctionBodies.size()) : 0;
}

RoutineBody* FunctionBody(int routine) {
    if (!RuntimeTables) return nullptr;
    auto* slot = At(RuntimeTables->FunctionBodies, routine);
    // Null can mean no kernel, a bad index or a slot without a body; callers cannot tell these
    // apart here.
    return slot ? slot->get() : nullptr;
}

const std::int32_t* FunctionKind(int routine) {
    // Returns a pointer because 0 is itself a valid kind and could not signal a bad index.
    return RuntimeTables ? At(RuntimeTables->FunctionKinds, routine) : nullptr;
}

RuntimeVariable* Variable(int index) {
    return RuntimeTables ? At(RuntimeTables->Variables, index) : nullptr;
}

ParameterObject* Parameter(int index) {
    if (!RuntimeTables) return nullptr;
    auto* slot = At(RuntimeTables->ParameterTable, index);
    return slot ? *slot : nullptr;
}

PinGroup* PinGroupAt(int index) {
    return RuntimeTables ? At(RuntimeTables->PinGroups, index) : nullptr;
}

std::uint8_t* PinRole(int role) {
    return RuntimeTables ? At(RuntimeTables->PinRoleTable, role) : nullptr;
}

const char* VariableName(int index) {
    const TBVarName* names = RuntimeData.BVarNames.get();
    // The limit is the length of the name list, not of the variable table, so a valid variable may
    // have no name.
    if (!names || index < 0 || static_cast<std::size_t>(index) >= names->names.size()) return "";
    return names->names[static_cast<std::size_t>(index)].c_str();
}

void ClearVariables() {
    if (!RuntimeTables) return;
    // The table keeps its size, so pointers obtained from Variable() stay valid.
    for (RuntimeVariable& v : RuntimeTables->Variables) v.Bytes.fill(0);
}

void SetRuntimeBuffer(std::int16_t bytesPerAddress) {
    // Copies a plain pointer, so it must be called again after MainBuffer is replaced; without a
    // main buffer the result is null.
    RuntimeData.RuntimeBuffer = OperationState.MainBuffer.get();
    RuntimeData.BytesPerAddress = bytesPerAddress;
}

void UpdateModuleFlags() {
    // Both flags are recomputed from scratch, so an earlier error disappears once no module
    // reports one. One failed and one active module give ErrorFlag 1 and NoModuleLeftFlag 0; if
    // all have failed, both are 1.
    bool error = false;
    bool noneLeft = true;
    for (int i = 0; i < ModuleCount; ++i) {
        const std::uint8_t status = SystemSettings.ModuleStatus[i];
        if (status == ModuleFailed || status == ModuleOverCurrent) error = true;
        if (status == ModuleActive) noneLeft = false;
    }
    OperationState.ErrorFlag = error ? 1 : 0;
    OperationState.NoModuleLeftFlag = noneLeft ? 1 : 0;
}
