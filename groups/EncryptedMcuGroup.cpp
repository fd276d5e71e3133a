/*
 * Programs, reads, blank-checks and verifies microcontrollers whose data is combined with an
 * encryption array held in a second buffer. The constructor takes the array's size and combine
 * operation from the device record and fills the buffer with 0xFF. Program, BlankCheckRange and
 * VerifyDevice hand AddressLoop to shared flow helpers, and AddressLoop decides from the current
 * mode and the encrypt option whether data meets the array. ReadLoop combines what it reads in the
 * same way, through an ArrayWalk over a snapshot of the array. With the Enable option, Program
 * adds a second pass that writes the array itself after the code.
 */
#include "groups/EncryptedMcuGroup.h"

#include <algorithm>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "groups/ExtraLoopGroup.h"
#include "groups/FullPageGroup.h"
#include "groups/McuGroups.h"
#include "groups/PageGroups.h"
#include "groups/UnitLoops.h"
#include "link/CDrvBase.h"
#include "link/ProgrammerCommands.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"

using namespace grouploop;

namespace {

// Index of the Encrypt Option among the option block's RadioChoices.
constexpr int EncryptOptionRadio = 1;

constexpr const char* EncNames[] = {
    "_BUF_Address",      "_BUF_DataIn",        "_BUF_DataOut",    "_BUF_Mode",          "_BUF_ChipSize",
    "_BUF_ProgVer",      "_BUF_IDCnt",         "_BUF_IDNum",      "_VAR_VCC",           "_VAR_VPP",
    "_BUF_ManCode",      "_BUF_DevCode",       "_BUF_ExtCode",    "_BUF_ManDev",        "_BUF_DevDev",
    "_BUF_ExtDev",       "_BUF_System",        "_FUN_POWERON",    "_FUN_POWEROFF",      "_FUN_DEVINIT",
    "_FUN_DEVRESET",     "_FUN_GETID",         "_FUN_READ",       "_FUN_READCFG",       "_FUN_BLKCHK",
    "_FUN_BLKCHKCFG",    "_FUN_PROG",          "_FUN_PROGENCRYP", "_FUN_VERIFY",        "_FUN_VERIFYCFG",
    "_FUN_DNLDPREERASE", "_FUN_ERASE",         "_FUN_PROTECT",    "_FUN_UNPROTECT",     "_FUN_ENGINEER",
    "_FUN_PRECONFIG",    "_FUN_POSTCONFIG",    "_FUN_PREEDITBUF", "_FUN_POSTEDITBUF",   "_FUN_DNLDGETID",
    "_FUN_DNLDREAD",     "_FUN_DNLDREADCFG",   "_FUN_DNLDBLKCHK", "_FUN_DNLDBLKCHKCFG", "_FUN_DNLDPROG",
    "_FUN_DNLDVERIFY",   "_FUN_DNLDVERIFYCFG", "_FUN_DNLDERASE",  "_FUN_DNLDPROTECT",   "_FUN_DNLDUNPROTECT",
    "_FUN_DNLDENGINEER", "_FUN_XC5204Data",
};

// The names are bound by position, so a lost or added entry would shift those behind it. The count
// catches that, but it does not catch two entries that changed places.
static_assert(std::size(EncNames) == 52);

// Walks the array one byte per unit from the loop's first unit on, wrapping
// after E entries. An empty array combines nothing.
class ArrayWalk {
public:
    // Takes the array by value and keeps its own copy, so edits to the buffer during a pass do not
    // reach the walk. The array must hold entries x unit bytes.
    ArrayWalk(std::vector<std::uint8_t> array, std::uint32_t entries, std::uint16_t operation, std::size_t unit)
        : array_(std::move(array)), entries_(entries), operation_(operation), unit_(unit) {}

    // Does not move on by itself: the caller calls Advance once per unit, also when it combines
    // more than one variable with the same array bytes.
    void Combine(std::uint8_t* bytes) const {
        if (entries_ == 0) return;
        // With E = 3 and two-byte units the units meet array bytes 0-1, 1-2 and 2-3, then 0-1
        // again. Neighbouring units therefore share a byte, and the wrap comes after E units, not
        // at the end of the array.
        const std::size_t offset = static_cast<std::size_t>(j_ % entries_);
        // offset + unit <= E x unit, the array's size, for every E >= 1.
        if (offset + unit_ > array_.size()) return;
        CombineBuffer(static_cast<std::int16_t>(unit_), bytes, operation_, array_.data() + offset);
    }
    void Advance() { ++j_; }

private:
    std::vector<std::uint8_t> array_;
    std::uint64_t entries_;
    std::uint16_t operation_;
    std::size_t unit_;
    // Counts the units passed and is reduced modulo E only where it is used.
    std::uint64_t j_ = 0;
};

}  // namespace

// The span only views EncNames, whose static storage lasts as long as the program, so holders need
// no copy.
const std::span<const char* const> EncryptedMcuGroupNames(EncNames);

// Works in place and byte by byte, with no carry between bytes: 0xF0 + 0x20 gives 0x10 and leaves
// the next byte alone, and 0x10 - 0x20 gives 0xF0. A multi-byte unit is thus not added as one
// number.
void CombineBuffer(std::int16_t count, std::uint8_t* destination, std::uint16_t operation, const std::uint8_t* source) {
    if (count <= 0 || destination == nullptr) return;
    // "not" reads no source; every other code needs one.
    if (operation != CombineNot && source == nullptr) return;
    for (std::int16_t i = 0; i < count; ++i) {
        std::uint8_t& d = destination[i];
        // The source may be null for "not", so it must not be touched in that case.
        const std::uint8_t s = operation == CombineNot ? 0 : source[i];
        switch (operation) {
            case CombineCopy:
                d = s;
                break;
            case CombineAdd:
                d = static_cast<std::uint8_t>(d + s);
                break;
            case CombineSubtract:
                d = static_cast<std::uint8_t>(d - s);
                break;
            case CombineAnd:
                d = static_cast<std::uint8_t>(d & s);
                break;
            case CombineOr:
                d = static_cast<std::uint8_t>(d | s);
                break;
            case CombineNot:
                d = static_cast<std::uint8_t>(~d);
                break;
            case CombineXor:
                d = static_cast<std::uint8_t>(d ^ s);
                break;
            case CombineXnor:
                // The cast drops the high bits that ~ sets on the promoted int: 0x0F and 0x55 give
                // 0x5A, inverted 0xA5.
                d = static_cast<std::uint8_t>(~(d ^ s));
                break;
            default:
                break;
        }
    }
}

// --- construction --------------------------------------------------------------------------------

TEncMCUMemGroup::TEncMCUMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TMemGroup(record, std::move(familyFile)) {
    // A group whose record failed to load gets no option block and falls back on its own spare
    // option, which starts as Disable. EncryptOption is so usable in both cases.
    TOptionBlock* options = Loaded() && OperationState.DeviceOptions != nullptr
                                ? &OperationState.DeviceOptions->OperationOptionBlock
                                : nullptr;
    EncryptOption = options != nullptr ? &options->RadioChoices[EncryptOptionRadio] : &spareOption_;
    // For other family codes ProgVerData stays null, and AddressLoop then writes to the spare
    // variable instead.
    if (Loaded() && FamilyInRange(DeviceRecord->FamilyCode, 902, 902))
        BindNamesInOrder(*this, EncryptedMcuGroupNames, &ProgVerData);

    // A UnitBytes below 1 counts as 1. The loops below use the same clamp, and they must agree
    // with this one, because ArrayWalk expects an array of exactly entries x unit bytes.
    const std::size_t unit = static_cast<std::size_t>(std::max<int>(UnitBytes, 1));
    if (const auto* device = dynamic_cast<const TDblBufMemDev*>(Definition)) {
        // The product is formed in 64 bits, since 0x80000000 entries of two bytes would wrap to 0
        // in 32 bits and pass. Two-byte units allow 0x80000 entries. A refused array leaves
        // EncryptEntries at 0, and the group then works without one.
        if (static_cast<std::int64_t>(device->secondLength) * static_cast<std::int64_t>(unit) > MaxEncryptBytes)
            ShowErrorBox("Encryption array of %lu entries not supported !",
                         static_cast<unsigned long>(device->secondLength));
        else
            EncryptEntries = device->secondLength;
        CombineOperation = device->combineOperation;
    } else if (Loaded()) {
        ShowErrorBox("%s", "The device record is not an encrypted-MCU device !");
    }

    const std::size_t size = static_cast<std::size_t>(EncryptEntries) * unit;
    EncryptBuffer = std::make_unique<TBuffer>(size, 1);
    // An empty array gives the range 0 to -1, which is also why the fill below is skipped for size
    // 0. The buffer is given a pointer to this member, so Release detaches it before the buffer
    // goes.
    EncryptRange = {0, static_cast<std::int32_t>(size) - 1, 0};
    EncryptBuffer->SetSelection(&EncryptRange);
    if (size > 0) {
        BufferFill fill{0, static_cast<std::int32_t>(size) - 1, 0xFF};
        EncryptBuffer->Fill(fill);
    }
    EncryptTransfer = std::make_unique<TransferRecordBytes>();
    EncryptTransfer->SetTransferSize(static_cast<std::uint32_t>(size));
    EncryptTransfer->SetClearMode(1);
}

// The buffer and the transfer record belong to this group, while ProgVerData is only borrowed and
// is just cleared. The base class is released last.
void TEncMCUMemGroup::Release() {
    if (EncryptBuffer) EncryptBuffer->SetSelection(nullptr);
    EncryptBuffer.reset();
    EncryptTransfer.reset();
    ProgVerData = nullptr;
    TMemGroup::Release();
}

// Reads through the pointer on each call, so a changed option counts from the next loop on.
std::uint16_t TEncMCUMemGroup::EncryptChoice() const {
    return EncryptOption != nullptr ? *EncryptOption : EncryptDisable;
}

std::vector<std::uint8_t> TEncMCUMemGroup::ArrayCopy() const {
    std::vector<std::uint8_t> array;
    if (!EncryptBuffer) return array;
    // Bytes that Read does not deliver keep the erased value 0xFF. After Release the result is an
    // empty vector.
    array.assign(EncryptBuffer->Size(), 0xFF);
    EncryptBuffer->Read(array.data(), 0, array.size());
    return array;
}

// --- operations ------------------------------------------------------------------------------------

int TEncMCUMemGroup::Read() {
    // Cleared before anything else, so that a stop left over from an earlier operation does not
    // end this one.
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    if (!RequireRoutines({FunRead}, MsgResult, "Funtion DnLdRead not initialed yet !")) return 0;
    if (!MemoryCellsBound()) return 0;
    // Reading the configuration is optional: a missing FunReadCfg routine is passed on as a flag,
    // while a missing FunRead ends the operation above.
    return RunReadFlow(*this, RoutinePresent(FunReadCfg));
}

int TEncMCUMemGroup::Program() {
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    // Both routines are demanded whatever the encrypt option says, even though the second one is
    // run only for Enable.
    if (!RequireRoutines({FunProg, FunProgEncryp}, MsgResult, "Funtion Program or ProgEncryp not initialed yet !"))
        return 0;
    if (!MemoryCellsBound()) return 0;
    const std::uint16_t choice = EncryptChoice();
    return RunProgramFlow(*this, [this, choice] {
        // The range is read when the flow runs this body, not when Program is entered.
        const std::int32_t start = *ProgramStart;
        if (!DevInit("Programming .....", OpProgram, start) || !AddressLoop("Programming", start, *ProgramEnd) ||
            !DevReset("Programming", std::nullopt))
            return 0;
        // Only Enable writes the array: with Programmed the device holds it already. A set stop
        // flag also skips the array but returns 1, because the code pass itself did not fail.
        if (choice != EncryptEnable || !FlagsClear()) return 1;
        // The array pass has its own DevInit and DevReset, since the device code must be started
        // in another mode. The code pass has to be complete by then, as it sends plain data.
        return DevInit("Programming Encryption Array ....", OpProgramEncryption, start) &&
                       ProgramEncryptionArray("Programming Encryption Array ....") &&
                       DevReset("Programming Encryption Array ....", std::nullopt)
                   ? 1
                   : 0;
    });
}

int TEncMCUMemGroup::BlankCheckRange(std::int32_t start, std::int32_t end) {
    // The callback carries no word about encryption: AddressLoop reads the mode variable, which
    // must therefore be set before the callback runs.
    return UnitBlankCheck(
        *this, MsgResult, start, end,
        [this](const char* title, std::int32_t first, std::int32_t last) { return AddressLoop(title, first, last); });
}

int TEncMCUMemGroup::VerifyDevice() {
    return UnitVerify(*this, MsgResult, [this](const char* title, std::int32_t first, std::int32_t last) {
        return AddressLoop(title, first, last);
    });
}

// --- loops -------------------------------------------------------------------------------------------

int TEncMCUMemGroup::ReadLoop() {
    const bool combine = EncryptChoice() != EncryptDisable;
    const std::size_t unit = static_cast<std::size_t>(std::max<int>(UnitBytes, 1));
    ArrayWalk walk(ArrayCopy(), EncryptEntries, CombineOperation, unit);
    // Any choice but Disable combines, the same rule as for verify. With xor, a device byte 0x99
    // and an array byte 0xA5 give 0x3C. Disable passes a null function, so the data stays as read.
    return ReadUnits(*this, combine ? std::function<void(std::uint8_t*)>([&](std::uint8_t* data) {
        walk.Combine(data);
        walk.Advance();
    })
                                    : nullptr);
}

int TEncMCUMemGroup::AddressLoop(const char* title, std::int32_t start, std::int32_t end) {
    const std::uint32_t mode = ModeVariable->Value();
    const std::uint16_t choice = EncryptChoice();
    // Under Enable the blank check stays plain because the array is not in the device yet, but the
    // verify runs after it was written and has to expect combined data.
    const bool combineDataOut =
        (mode == OpBlankCheck && choice == EncryptProgrammed) || (mode == OpVerify && choice != EncryptDisable);
    // Cannot be true together with combineDataOut, since the two need different modes. One walk
    // therefore serves both.
    const bool combineProgVer = mode == OpProgram && choice == EncryptProgrammed;
    const std::size_t unit = static_cast<std::size_t>(std::max<int>(UnitBytes, 1));
    ArrayWalk walk(combineDataOut || combineProgVer ? ArrayCopy() : std::vector<std::uint8_t>{}, EncryptEntries,
                   CombineOperation, unit);
    RuntimeVariable* progVer = ProgVerData != nullptr ? ProgVerData : SpareVariable();
    AddressPass pass;
    pass.title = title;
    pass.start = start;
    pass.end = end;
    // Mode 3 has no routine here: this family has no program-and-verify pass.
    pass.routine = McuModeRoutine(mode, false);
    // Four bytes are copied whatever the unit size, so data must have four readable bytes. The
    // copy comes before the combination, which changes only the first unit bytes. DataOut is
    // combined in place and must already hold the unit's data.
    pass.prepare = [&](const std::uint8_t* data) {
        std::copy_n(data, 4, progVer->Bytes.data());
        if (combineProgVer) walk.Combine(progVer->Bytes.data());
        if (combineDataOut) walk.Combine(MemCells.DataOut->Bytes.data());
        // One step per address, after the combination, so the first address of the pass meets
        // array byte 0 whatever its number is.
        if (combineDataOut || combineProgVer) walk.Advance();
    };
    pass.reportTitle = [&](std::uint32_t now) {
        if (now == OpBlankCheck) return "Blank checking";
        if (now == OpProgram) return "Programming";
        return title != nullptr ? title : "";
    };
    return RunAddressPass(*this, pass);
}

int TEncMCUMemGroup::ProgramEncryptionArray(const char* title) {
    const char* name = title != nullptr ? title : "";
    // Checked here as well as in Program, because this method can be called on its own. A negative
    // index means that no routine is bound.
    const std::int16_t routine = FunctionIndexTable[FunProgEncryp];
    if (routine < 0 || FunctionBody(routine) == nullptr) {
        PrintMessage(MsgError, "%s error : no routine for mode %u !", name, 13u);
        return 0;
    }
    const std::size_t unit = static_cast<std::size_t>(std::max<int>(UnitBytes, 1));
    // Signed on purpose: with no entries the last index is -1, an empty range, where unsigned
    // arithmetic would give a huge one.
    const std::int64_t last = static_cast<std::int64_t>(EncryptEntries) - 1;
    const BlockSize size = GetBlockSize(0, last, static_cast<int>(unit));
    // The spare bytes behind the last entry carry the erased value.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size.block) + 4, 0xFF);
    UnitLoop loop;
    loop.title = name;
    loop.start = 0;
    loop.end = last;
    loop.load = [&](std::int64_t offset, std::size_t n) {
        const std::size_t got = EncryptBuffer ? EncryptBuffer->Read(block.data(), offset, n) : 0;
        // Overwrites everything behind the bytes just read, so a short last block carries no
        // leftovers of the block before.
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), 0xFF);
    };
    loop.cell = [&](std::size_t offset) {
        // Four bytes are taken from any offset: in a block of 256 the cell at 255 reads up to 258,
        // which the four spare bytes cover.
        std::copy_n(block.data() + offset, 4, MemCells.DataOut->Bytes.data());
        if (!RunFunction(routine)) {
            LogStepFailure(name, "Device Address", DeviceAddress());
            return 0;
        }
        int ok = 1;
        const std::uint8_t status = MemCells.DataIn->Bytes[0];
        // A set bit means a good module, and the mask sets the bits of inactive ones. With mask
        // 0xF0 a status of 0x0F gives 0xFF and passes, while 0x0D gives 0xFD and is reported.
        if (static_cast<std::uint8_t>(status | SystemSettings.InactiveModuleMask) != 0xFF)
            ok = ReportModuleErrors("Program Encryption", status, DeviceAddress(), RoutineAddress);
        // Moved on only after the report, which has to name the address that failed.
        SetDeviceAddress(static_cast<std::int64_t>(DeviceAddress()) + 1);
        return ok;
    };
    return RunUnitLoop(*this, loop);
}

// --- files, editor and projects -----------------------------------------------------------------------

SecondBuffer TEncMCUMemGroup::SecondBufferFiles() {
    // The pointers are borrowed and the entry is built anew for each command. No entries means no
    // second buffer to offer, and the last field is null because this group keeps no checked flag.
    return {"Encrypt Buffer", EncryptBuffer.get(), EncryptTransfer.get(), EncryptEntries != 0, nullptr};
}

int TEncMCUMemGroup::LoadFile(int fromRecentList, int recentIndex) {
    return LoadChosenBuffer(*this, SecondBufferFiles(), fromRecentList, recentIndex);
}

void TEncMCUMemGroup::SaveFile() {
    SaveChosenBuffer(*this, SecondBufferFiles());
}

bool TEncMCUMemGroup::LoadBufferFromStream(std::istream& stream) {
    // The order must match SaveBufferToStream: the main image first, then the array. If the main
    // image fails, the array is not read, as the stream position would be wrong.
    return TMemGroup::LoadBufferFromStream(stream) && ReadSecondImage(stream, SecondBufferFiles());
}

void TEncMCUMemGroup::SaveBufferToStream(std::ostream& stream) {
    TMemGroup::SaveBufferToStream(stream);
    WriteSecondImage(stream, SecondBufferFiles());
}

void TEncMCUMemGroup::EditExtraBuffer() {
    if (!EncryptBuffer) return;
    // Bit 0 of the blank value alone decides: an odd value gives 0xFF, while an even one or a
    // missing definition gives 0x00.
    const std::uint8_t blank = Definition != nullptr && (Definition->blankValue & 1) != 0 ? 0xFF : 0x00;
    std::int32_t position = 0;
    RunBufferEditor(&position, *EncryptBuffer, blank, false, &EncryptRange);
    RefreshDeviceView();
}

void RegisterEncryptedMcuGroupClass() {
    // Nothing registers the class at program start by itself, so this must be called before a
    // group is made by its class name.
    RegisterGroupClass("TEncMCUMemGroup", &ConstructGroup<TEncMCUMemGroup>);
}
