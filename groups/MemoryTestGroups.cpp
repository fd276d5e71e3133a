/*
 * Tests memory devices by running pattern loops over an address range and rating the modules part
 * by part. Construct sets up options, cells, pattern rows and layouts from the device record, and
 * BindDefinedNames connects the cells and routines when the family code fits the kind of test.
 * FunctionTest checks the patterns, powers on, checks the identification, runs the normal and then
 * the unstable loops, and leaves the closing to EndOperation, which settles module states, sends
 * result codes and prints the table. MassProductionLoop repeats FunctionTest until a break or a
 * refused start. The classes share OperationState and SystemSettings, so flags and module states
 * carry over from one step to the next.
 */
#include "groups/MemoryTestGroups.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "foundation/CoreServices.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "groups/MemoryTestSupport.h"
#include "link/LinkBreak.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "runtime/DefinedNames.h"
#include "runtime/DeviceDisplay.h"
#include "runtime/FamilyFiles.h"
#include "runtime/GroupFactory.h"
#include "runtime/Interpreter.h"
#include "runtime/MemorySteps.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "runtime/RuntimeTexts.h"
#include "tables/OperationOptions.h"
#include "tables/engsect.h"

using namespace memtest;

namespace {

constexpr int MaxParts = 16;
// The limit equals the sixteen pattern rows set up in Construct, so with the full set of rows no
// normal loop has to reuse a pattern.
constexpr int MaxLoops = 16;
constexpr int MaxUnitBytes = 4;  // the widest cell the block transfers carry
// 0x4000000 is 64 MiB. Sizes capped to it fit a signed 32-bit number, so the casts in Construct
// cannot turn negative.
constexpr std::int32_t MaxBufferSizeOption = 0x4000000;

// The USB edition's family codes whose family files carry each kind's
// defined names: the general memory tests, the static RAMs (every code up to
// theirs) and the paged RAMs.
struct FamilyCodeRange {
    std::uint32_t first;
    std::uint32_t last;
    // Both ends belong to the range: for the first general range 30512 is held and 30513 is not.
    constexpr bool Holds(std::uint32_t code) const { return code >= first && code <= last; }
};
constexpr FamilyCodeRange GeneralTestFamilies[] = {{30402, 30512}, {30802, 30812}};
constexpr FamilyCodeRange SramTestFamilies = {0, 30602};
constexpr FamilyCodeRange PagedTestFamilies = {30702, 30712};

const TMemDevTest* TestRecord(const TDev* definition) {
    // The result is null for a null definition and for a record of another type. Construct then
    // goes on with size 0 and a width of 8 bits.
    return dynamic_cast<const TMemDevTest*>(definition);
}

}  // namespace

// --- failure lists and the result table ------------------------------------------------------

int TValuePairList::Add(std::int32_t address, std::uint8_t bits) {
    // The smaller of Limit and Capacity bounds the list: with a Limit of 10 the eleventh entry is
    // refused with 0 and nothing is stored. The same address may be added more than once; BitsAt
    // merges such entries.
    if (Count < 0 || Count >= std::min<std::int16_t>(Limit, Capacity)) return 0;
    Addresses[static_cast<std::size_t>(Count)] = address;
    ModuleBits[static_cast<std::size_t>(Count)] = bits;
    ++Count;
    return 1;
}

std::uint8_t TValuePairList::BitsAt(std::int32_t address) const {
    // The bits of all entries for the address are combined: entries with 0x01 and 0x04 give 0x05.
    // An address that is not listed gives 0.
    std::uint8_t bits = 0;
    for (int i = 0; i < Count && i < Capacity; ++i)
        if (Addresses[static_cast<std::size_t>(i)] == address) bits |= ModuleBits[static_cast<std::size_t>(i)];
    return bits;
}

void ModuleResultTable::Reset() {
    FailedPartBits.fill(0);
    // A blank has the character value 32, which is also the code ReportResults gives a module that
    // neither ran nor failed.
    ResultCodes.fill(' ');
    for (int m = 0; m < 8; ++m) {
        // Five bytes are three blanks, the letter and the closing null, so the text can be printed
        // as it stands.
        std::memcpy(ManCodeText[m], "   I", 5);
        std::memcpy(DevCodeText[m], "   I", 5);
        PartColumns[static_cast<std::size_t>(m)].fill('I');
    }
}

// --- construction ------------------------------------------------------------------------------

TNewMemTestGroup::TNewMemTestGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TNewMemTestGroup(record, std::move(familyFile), Kind::General) {}

TNewMemTestGroup::TNewMemTestGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile, Kind kind)
    : TProgramableDevGroup(record, std::move(familyFile)), kind_(kind) {
    // Runs inside the constructor, where virtual calls do not yet reach a derived class. That is
    // why the differences between the kinds hang on kind_, which must be set before this call.
    Construct();
}

void TNewMemTestGroup::Construct() {
    // SetOperation writes through these cells without testing for null, so they point at the spare
    // variable until BindDefinedNames replaces them. The last two entries start as null, and their
    // users have to check.
    TestCells = {SpareVariable(), SpareVariable(), SpareVariable(), SpareVariable(), SpareVariable(),
                 SpareVariable(), SpareVariable(), nullptr,         nullptr};
    TOptionBlock* options = Loaded() ? Options() : nullptr;
    // Without an option block the numbers live in the group itself, so the pointers below are
    // valid either way. With one they point into the block, and a changed option takes effect
    // without being copied.
    std::int32_t* numbers = options != nullptr ? options->Numbers : spareNumbers_.data();
    ProgramStart = &numbers[TestStartAddress];
    ProgramEnd = &numbers[TestEndAddress];
    EraseStart = &numbers[TestStartErase];
    EraseEnd = &numbers[TestEndErase];
    BufferSizeOption = &numbers[TestBufferSize];
    FrameNumber = &numbers[TestFrameNumber];
    TestLoopCount = &numbers[TestTestLoop];
    UnstableLoopCount = &numbers[TestUnstableLoop];

    TestDevice = 1;
    results_ = std::make_unique<ModuleResultTable>();
    TestResults = results_.get();
    LoopFailures = std::make_unique<TValuePairList>();
    PreviousLoopFailures = std::make_unique<TValuePairList>();
    UnstableFailures = std::make_unique<TValuePairList>();
    for (auto& list : RowFailures) list = std::make_unique<TValuePairList>();
    UnitBytes = 1;
    if (const TMemDevTest* test = Loaded() ? TestRecord(Definition) : nullptr)
        DeviceFitsBuffer(test->size, std::clamp((test->dataWidth + 7) / 8, 1, MaxUnitBytes),
                         std::min<std::uint32_t>(test->bufferSize, MaxBufferSizeOption));
    // A group that failed to load still gets a pattern buffer and a transfer record. It must
    // return here, because the code below reads Definition and DeviceRecord without a check.
    if (!Loaded()) {
        TestDataBuffer = std::make_unique<TBuffer>(static_cast<std::size_t>(TestDataRows), 1);
        TestDataTransfer = std::make_unique<TransferRecordBytes>();
        return;
    }
    // BindDefinedNames may return early for a foreign family code. Clearing the pointer first
    // keeps one set by an earlier group from staying in use.
    OperationState.VccValue = nullptr;

    const TMemDevTest* test = TestRecord(Definition);
    const std::uint32_t size = test != nullptr ? test->size : 0;
    const std::uint16_t width = test != nullptr ? test->dataWidth : 8;
    // Addresses are signed 32-bit numbers, so a size of 0x80000000 cells is cut to 0x7FFFFFFF.
    AddressCount = static_cast<std::int32_t>(std::min<std::uint32_t>(size, 0x7FFFFFFF));
    OptionSet = &TestOperationOptions;
    BindDefinedNames();

    PinCount = Definition->pinCode ? Definition->pinCode->packagePinCount : 0;
    BlankValue = Definition->blankValue;
    // Bits are rounded up to whole bytes: 12 bits give 2 bytes. A width of 0 gives 0 and is raised
    // to 1, and 40 bits give 5 and are cut to 4, both after the message.
    int unit = (width + 7) / 8;
    if (unit < 1 || unit > MaxUnitBytes) {
        // A cell the block transfers cannot carry: the loops would divide by
        // it or overrun the pattern cell.
        ShowErrorBox("Data width of %d bits not supported !", static_cast<int>(width));
        unit = std::clamp(unit, 1, MaxUnitBytes);
    }
    UnitBytes = static_cast<std::int16_t>(unit);
    EditorPosition = 0;
    numbers[TestInsertionTimer] = 5;
    InsertionSeconds = &numbers[TestInsertionTimer];

    TestDataRows = 16;
    const std::size_t testSize = static_cast<std::size_t>(TestDataRows) * static_cast<std::size_t>(UnitBytes);
    TestDataBuffer = std::make_unique<TBuffer>(testSize, 1);
    // The end of a fill is inclusive: 16 rows of 2 bytes make 32 bytes, filled from 0 to 31.
    BufferFill fill{0, static_cast<std::int32_t>(testSize) - 1, 0xFF};
    TestDataBuffer->Fill(fill);
    TestDataSelection = {0, static_cast<std::int32_t>(testSize) - 1, 0};
    TestDataTransfer = std::make_unique<TransferRecordBytes>();
    TestDataTransfer->SetTransferSize(static_cast<std::uint32_t>(testSize));
    TestDataTransfer->SetClearMode(1);
    // Zero makes FunctionTest run CheckTestData before its first loop; a passed check sets it to
    // 1.
    TestDataChecked = 0;

    const std::int32_t bufferSize =
        static_cast<std::int32_t>(std::min<std::uint32_t>(test != nullptr ? test->bufferSize : 0, MaxBufferSizeOption));
    numbers[TestStartAddress] = 0;
    // The last address is inclusive: a size of 0x1000 gives 0 to 0xFFF. Without a test record
    // AddressCount is 0 and the end becomes -1, an empty range.
    numbers[TestEndAddress] = AddressCount - 1;
    numbers[TestStartErase] = numbers[TestStartAddress];
    numbers[TestEndErase] = numbers[TestEndAddress];
    numbers[TestBufferSize] = bufferSize;
    numbers[TestFrameNumber] = test != nullptr ? test->testOption : 1;
    // Both defaults add up to three rounds: the static RAM test runs three normal loops and no
    // unstable one, the other kinds two normal loops and one unstable.
    numbers[TestTestLoop] = kind_ == Kind::Sram ? 3 : 2;
    numbers[TestUnstableLoop] = kind_ == Kind::Sram ? 0 : 1;

    const std::uint32_t normal = test != nullptr ? test->normalSectorLayout : 0;
    const std::uint32_t config = test != nullptr ? test->configSectorLayout : 0;
    NormalSectorSize = static_cast<std::int32_t>(normal);
    ConfigSectorSize = static_cast<std::int32_t>(config);
    NormalLayout = LoadSectorLayout(normal);
    ConfigLayout = LoadSectorLayout(config);

    if (options != nullptr) {
        SystemSettings.ConcurrentMode = options->RadioChoices[MassProductionRadio];
        SystemSettings.InsertionTimerEnabled = options->RadioChoices[InsertionTimerRadio];
    }
    // The limits follow the device just set up: with 0x1000 cells no address option may go above
    // 0xFFF. The buffer size may not go below the value it starts with.
    for (int n : {TestStartAddress, TestEndAddress, TestStartErase, TestEndErase})
        TestOperationNumbers[n].Maximum = AddressCount - 1;
    TestOperationNumbers[TestBufferSize].Minimum = bufferSize;

    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer != nullptr) buffer->Resize(static_cast<std::size_t>(std::max(bufferSize, 0)));
    SetRuntimeBuffer(UnitBytes);
    if (Transfer) {
        Transfer->SetTransferSize(static_cast<std::uint32_t>(bufferSize));
        Transfer->SetClearMode(1);
    }
    SelectMainBuffer(*this, bufferSize);

    // The options count cells, but the range is given in bytes. The product is formed in 64 bits
    // because a large address times 4 would overflow 32. With 2-byte cells, address 0xFFF becomes
    // 0x1FFE, the first byte of the last cell.
    SetTestRange(static_cast<std::int64_t>(*ProgramStart) * UnitBytes,
                 static_cast<std::int64_t>(*ProgramEnd) * UnitBytes);
    if (shell::DeviceDisplay* view = shell::CurrentDeviceDisplay()) view->ShowTestDevice(*DeviceRecord, PinCount, size);
}

TNewMemTestGroup::~TNewMemTestGroup() {
    // In a destructor a virtual call would stop at this class anyway; the qualified name says so
    // openly.
    TNewMemTestGroup::Release();
}

void TNewMemTestGroup::Release() {
    DropMainSelection(*this);
    // TestResults is shared, and a newer group may already have pointed it at its own table. It is
    // cleared just when it still shows this group's table, and the comparison has to come before
    // results_ is reset.
    if (TestResults == results_.get()) TestResults = nullptr;
    results_.reset();
    LoopFailures.reset();
    PreviousLoopFailures.reset();
    UnstableFailures.reset();
    for (auto& list : RowFailures) list.reset();
    NormalLayout.clear();
    ConfigLayout.clear();
    TestDataBuffer.reset();
    TestDataTransfer.reset();
    ManCodeCell = DevCodeCell = ExtCodeCell = ManDevCell = DevDevCell = ExtDevCell = SystemCell = nullptr;
    // The cells go back to the spare variables, not to null, so a late write through TestCells
    // still has a target.
    TestCells = {SpareVariable(), SpareVariable(), SpareVariable(), SpareVariable(), SpareVariable(),
                 SpareVariable(), SpareVariable(), nullptr,         nullptr};
    TProgramableDevGroup::Release();
}

void TNewMemTestGroup::BindDefinedNames() {
    // The ranges hold codes of the USB edition, so the device's code is converted before it is
    // compared.
    const std::uint32_t family = UsbFamilyCode(DeviceRecord->FamilyCode);
    bool bind = false;
    switch (kind_) {
        case Kind::General:
            bind = std::any_of(std::begin(GeneralTestFamilies), std::end(GeneralTestFamilies),
                               [&](const FamilyCodeRange& range) { return range.Holds(family); });
            break;
        case Kind::Sram:
            bind = SramTestFamilies.Holds(family);
            break;
        case Kind::Page:
            bind = PagedTestFamilies.Holds(family);
            break;
    }
    // Outside its ranges the group keeps the spare cells. A general test with code 30602, for
    // example, falls between the two ranges and binds nothing.
    if (!bind) return;

    DefinedNames.reset(FamilyFile ? FamilyFile->Get<TDNCol>("DefineName") : nullptr);
    const TDNCol* names = DefinedNames.get();
    TestCells.Address = BindBufferName(names, "_BUF_Address");
    TestCells.DataIn = BindBufferName(names, "_BUF_DataIn");
    TestCells.DataOut = BindBufferName(names, "_BUF_DataOut");
    ModeVariable = BindBufferName(names, "_BUF_Mode");
    TestCells.ChipSize = BindBufferName(names, "_BUF_ChipSize");
    TestCells.BlankState = BindBufferName(names, "_BUF_BlankState");
    TestCells.TestLoop = BindBufferName(names, "_BUF_TestLoop");
    TestCells.TestData = BindBufferName(names, "_BUF_TestData");
    OperationState.VccValue = BindParameterName(names, "_VAR_VCC");
    // A missing name, a missing collection and a number without a parameter object all give null
    // here, and none of them is reported by this helper.
    auto optionalParameter = [&](const char* name) -> std::int32_t* {
        if (names == nullptr) return nullptr;
        const auto number = LookupDefinedName(*names, name);
        if (!number || Parameter(*number) == nullptr) return nullptr;
        return &Parameter(*number)->value;
    };
    TestCells.VppValue = optionalParameter("_VAR_VPP");
    if (kind_ == Kind::Page) {
        TestCells.PageValue = BindParameterName(names, "_VAR_Page");
        // For a paged RAM the name is required, so the reporting lookup is used. Its spare value
        // is turned back into null, so that a missing page value looks the same for every kind.
        if (TestCells.PageValue == SpareParameterValue()) TestCells.PageValue = nullptr;
    } else {
        TestCells.PageValue = optionalParameter("_VAR_Page");
    }
    BindIdentificationCells(
        names, {&ManCodeCell, &DevCodeCell, &ExtCodeCell, &ManDevCell, &DevDevCell, &ExtDevCell, &SystemCell});

    for (FunctionIndexEntry entry :
         {FunPowerOn, FunPowerOff, FunDevInit, FunDevReset, FunGetId, FunRead, FunReadCfg, FunBlkChk, FunTest,
          FunVerify, FunErase, FunProtect, FunPreUnprotect, FunUnprotect, FunUnlock}) {
        BindFunctionEntry(names, entry);
    }
    BindConfigAndEditorRoutines(names);
    // FunctionTest refuses to run without this entry, so it is what decides whether a bound family
    // can be tested.
    BindFunctionEntry(names, FunDnldTest);
    BindFunctionEntry(names, FunDnldVerify);
    BindFunctionEntry(names, FunDnldPreErase);
    RequireDownloadNames(names);
    BindFunctionEntry(names, FunXC5204Data);
    DefinedNames.reset();
}

TSramTestGroup::TSramTestGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TNewMemTestGroup(record, std::move(familyFile), Kind::Sram) {}

// While the base constructor runs, virtual calls do not reach this class, so the range is set once
// more here with the same two ends.
TPageMemTestGroup::TPageMemTestGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TNewMemTestGroup(record, std::move(familyFile), Kind::Page) {
    // The part ends of the construction's range go onto page boundaries.
    if (Loaded())
        SetTestRange(static_cast<std::int64_t>(*ProgramStart) * UnitBytes,
                     static_cast<std::int64_t>(*ProgramEnd) * UnitBytes);
}

// --- small helpers -------------------------------------------------------------------------------

int TNewMemTestGroup::PartCount() const {
    // A missing number counts as one part, 0 is raised to 1 and 40 is cut to 16. ResultCode reads
    // the number without this clamp.
    const std::int32_t n = FrameNumber != nullptr ? *FrameNumber : 1;
    // The frame number comes from the device record or a project: the part
    // tables hold sixteen parts.
    return std::clamp<std::int32_t>(n, 1, MaxParts);
}

int TNewMemTestGroup::TestDataRowCount() const {
    // The rows are limited by what the buffer really holds: with 2-byte cells a buffer of 20 bytes
    // gives 10 rows even if TestDataRows says 16.
    if (!TestDataBuffer || UnitBytes < 1) return 0;
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(TestDataRows, 0)),
                                                  TestDataBuffer->Size() / static_cast<std::size_t>(UnitBytes)));
}

void TNewMemTestGroup::LoadTestPattern() {
    std::uint32_t row = TestCells.TestLoop->Value();
    // The whole cell is cleared first, so bytes beyond UnitBytes are zero, and the pattern is zero
    // when there are no rows.
    TestCells.TestData->Bytes.fill(0);
    const int rows = TestDataRowCount();
    if (rows <= 0) return;
    // The loop number wraps around the rows: number 18 with 16 rows takes row 2. The return above
    // keeps this from dividing by zero.
    row %= static_cast<std::uint32_t>(rows);
    TestDataBuffer->Read(TestCells.TestData->Bytes.data(), static_cast<std::int64_t>(row) * UnitBytes,
                         static_cast<std::size_t>(UnitBytes));
}

// --- the Test command ------------------------------------------------------------------------------

int TNewMemTestGroup::FunctionTest() {
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    // The check is skipped once it has passed. If it fails, the operator gets one chance to edit
    // the patterns, and the test goes on when TestDataChecked has been set by then.
    if (TestDataChecked == 0 && !CheckTestData()) {
        EditExtraBuffer();
        // Patterns the device cannot tell from blank cells test nothing.
        if (TestDataChecked == 0) return 0;
    }
    if (!HasEntry(FunDnldTest)) {
        PrintMessage(MsgResult, "Funtion DnLdTest not initialed yet !");
        return 0;
    }
    if (!CellsBound()) return 0;

    // When the start fails, control still goes to EndOperation below, which recognises a refused
    // start by itself.
    int ok = BeginOperation(OpFunctionTest, FirstModuleImage);
    if (ok) {
        // The options may have changed since construction, so the range is worked out again from
        // the current addresses.
        SetTestRange(static_cast<std::int64_t>(*ProgramStart) * UnitBytes,
                     static_cast<std::int64_t>(*ProgramEnd) * UnitBytes);
        StartOperationClock();
        if (FlagsClear()) ok = PowerOn() && CheckDeviceID(OpFunctionTest);
        const std::uint32_t test = CheckValue(OptionWordProgram);
        const std::uint32_t erase = CheckValue(OptionWordErase);
        const int n = PartCount();
        // Loop counts from a project or the dialog; the rows are sixteen.
        const int loops = std::clamp<int>(*TestLoopCount, 1, MaxLoops);
        const int unstable = std::clamp<int>(*UnstableLoopCount, 0, MaxLoops);
        // Collects the result of the rounds so far. PartMasks is refilled for each later round, so
        // without this copy a failure in an earlier round would be lost.
        std::array<std::uint8_t, 16> saved = PartMasks;
        TestCells.TestLoop->SetValue(0);
        UnstableRun = 0;
        // With 2 normal and 1 unstable loop, rounds 0 and 1 are normal and round 2 is unstable. A
        // failed step does not end the loop: ok stays 0, the device steps are skipped and the
        // bookkeeping goes on.
        for (int i = 0; i < loops + unstable && FlagsClear(); ++i) {
            if (i > 0) {
                // Swapping the pointers makes the last round's failures the previous list without
                // copying them. The list that comes back holds older entries and has to be
                // emptied.
                std::swap(LoopFailures, PreviousLoopFailures);
                LoopFailures->Empty();
                // The first unstable round starts again at pattern row 0, so its failures can be
                // set against those kept for the same row.
                if (i == loops) {
                    UnstableRun = 1;
                    TestCells.TestLoop->SetValue(0);
                    UnstableFailures->Empty();
                } else if (UnstableRun != 0 && TestCells.TestLoop->Value() != 0) {
                    UnstableFailures->Empty();
                }
                // A part mask of 0x0F after one round and 0x0D after the next leaves 0x0D, so
                // module 1 stays failed for that part. The masks are then refilled with the active
                // modules for the coming round.
                for (int j = 0; j < n; ++j)
                    saved[static_cast<std::size_t>(j)] &= PartMasks[static_cast<std::size_t>(j)];
                PartMasks.fill(SystemSettings.ActiveModuleMask);
            }
            LoadTestPattern();
            if (ok && (test & TestAutoErase) != 0 && OperationState.NoModuleLeftFlag == 0) ok = EraseDevice();
            // The blank check runs when the test options ask for it, or when the erase options do
            // and this test erases by itself.
            if (ok &&
                ((test & TestBlankCheck) != 0 || ((erase & EraseBlankCheck) != 0 && (test & TestAutoErase) != 0)) &&
                FlagsClear())
                ok = BlankCheckRange(*ProgramStart, *ProgramEnd);
            if (ok && (test & TestTest) != 0 && FlagsClear()) {
                char text[ShortTextSize];
                FormatShortText(text, "Test on loop %d .....", i + 1);
                ok = Unlock() && DevInit(text, OpFunctionTest, *ProgramStart) &&
                     TestLoop(text, *ProgramStart, *ProgramEnd) && DevReset(text, std::nullopt);
            }
            // The first round has no predecessor to compare with. The lists are compared both ways
            // round, so each is once the first argument.
            if (i > 0) {
                ok = ok && CompareFailureLists(*LoopFailures, *PreviousLoopFailures) &&
                     CompareFailureLists(*PreviousLoopFailures, *LoopFailures);
                if (UnstableRun != 0) {
                    // The row number is checked against the number of lists before it is used as
                    // an index; a higher row is not compared.
                    const std::uint32_t row = TestCells.TestLoop->Value();
                    if (row < RowFailures.size())
                        ok = ok && CompareFailureLists(*UnstableFailures, *RowFailures[row]) &&
                             CompareFailureLists(*RowFailures[row], *UnstableFailures);
                }
                UpdateModuleFlags();
            }
            TestCells.TestLoop->SetValue(TestCells.TestLoop->Value() + 1);
        }
        // A module is good in a part only when it passed that part in every loop.
        for (int j = 0; j < n; ++j) PartMasks[static_cast<std::size_t>(j)] &= saved[static_cast<std::size_t>(j)];
        if (ok && (test & TestProtect) != 0 && FlagsClear()) ok = WriteProtection(Protection::Write);
        if (ok && (test & TestEraseAfter) != 0 && FlagsClear()) ok = EraseDevice();
        // After a failure the closing of the operation powers the group
        // down; the device's own power-off would only talk to a unit that
        // already failed to answer.
        ok = ok && PowerOff();
        LogElapsedTime();
    }
    return EndOperation("Test", ok);
}

// --- identification -----------------------------------------------------------------------------------

int TNewMemTestGroup::CheckDeviceID(OperationCode operationCode) {
    IdRead = 0;
    const bool erasing = operationCode == OpErase ||
                         (operationCode == OpFunctionTest && (CheckValue(OptionWordProgram) & TestAutoErase) != 0);
    // A check that is switched off or has no routine counts as success, so the test goes on
    // without identification.
    if (!memsteps::StartIdCheck(*this, *DeviceRecord, erasing)) return 1;
    if (!HasEntry(FunGetId)) return 1;

    if (!RunEntry(FunGetId)) {
        PrintMessage(MsgResult, "Funtion GetID not initialed yet !");
        return 0;
    }
    IdRead = 1;
    // The extended code takes part when byte 4 of its cell is 1; otherwise 0xFF leaves the device
    // code's result unchanged.
    const std::uint8_t pass = ExtCodeCell->Bytes[4] == 1 ? ExtCodeCell->Bytes[0] : 0xFF;
    // Inactive modules are set to passed so they cannot fail here. A device code byte of 0xF7 with
    // no inactive module gives 0xF7: module 3 is marked failed and taken out of the usable
    // modules.
    const auto g = static_cast<std::uint8_t>((DevCodeCell->Bytes[0] & pass) | SystemSettings.InactiveModuleMask);
    int ok = 1;
    if (g != 0xFF) {
        for (int m = 0; m < ModuleCount; ++m)
            if ((g & Bit(m)) == 0) SystemSettings.ModuleStatus[m] = ModuleFailed;
        UsableMask &= g;
        SetActive(static_cast<std::uint8_t>(SystemSettings.ActiveModuleMask & g));
        const std::uint8_t off = RestrictToActiveHalf(SystemSettings.InactiveModuleMask);
        StartStep(CommandSeconds);
        ok = ModuleSwitch(off, false, SelectEachActiveInHalf) && ModuleControlDF(off, false, SelectActiveInHalf) &&
             ResetModules();
        UpdateModuleFlags();
    }
    // The manufacturer code enters this mask but not the decision above, so a module with a wrong
    // manufacturer code is listed and yet stays active.
    IdMatchMask = static_cast<std::uint8_t>(ManCodeCell->Bytes[0] & g);

    // A mismatch is listed in detail for a read operation. It does not change the return value.
    if (SystemSettings.CurrentOperation == OpRead && IdMatchMask != 0xFF) {
        PrintMessage(MsgResult, "Device ID Code unmatched !");
        const std::size_t width = static_cast<std::size_t>(std::clamp<int>(UnitBytes, 1, 4));
        for (int m = 0; m < ModuleCount; ++m) {
            if ((IdMatchMask & Bit(m)) != 0) continue;
            // Each module has a slot of four bytes: module 3 starts at byte 12. The width is kept
            // between 1 and 4, so the text never runs into the next module's slot.
            const std::size_t slot = static_cast<std::size_t>(4 * m);
            char module[ShortTextSize];
            FormatShortText(module, "%x", static_cast<unsigned>(m));
            const std::string man = BytesToHexText(ManDevCell->Bytes.data() + slot, width);
            const std::string dev = BytesToHexText(DevDevCell->Bytes.data() + slot, width);
            if (ExtCodeCell->Bytes[4] == 1)
                PrintMessage(MsgInfo, "Module %s ManCode %s DevCode %s ExtCode %s", module, man.c_str(), dev.c_str(),
                             BytesToHexText(ExtDevCell->Bytes.data() + slot, width).c_str());
            else
                PrintMessage(MsgInfo, "Module %s ManCode %s DevCode %s", module, man.c_str(), dev.c_str());
        }
    }
    return ok;
}

// --- test data ------------------------------------------------------------------------------------------

int TNewMemTestGroup::CheckTestData() {
    const int rows = TestDataRowCount();
    const std::size_t unit = static_cast<std::size_t>(UnitBytes);
    std::array<std::uint8_t, MaxUnitBytes> row{};
    for (int r = 0; r < rows; ++r) {
        const std::int64_t at = static_cast<std::int64_t>(r) * UnitBytes;
        TestDataBuffer->Read(row.data(), at, unit);
        // A cell is refused when all its bytes equal the blank value; one differing byte is
        // enough. With a blank value of 0xFF, FF FE is accepted.
        if (std::all_of(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(unit),
                        [&](std::uint8_t b) { return b == BlankValue; })) {
            // The address shown is that of the cell's last byte: row 3 with 2-byte cells reports
            // 7.
            ShowInfoBox("Cannt set Blank State on test data buffer address (Please check %#Xh) !",
                        static_cast<unsigned>(at + UnitBytes - 1));
            return 0;
        }
    }
    TestDataChecked = 1;
    return 1;
}

// Static RAM patterns follow another rule: the first row must be zero and each later row must
// differ from the one before it. Rows 00, 55, 00 pass, while 00, 55, 55 stops at the third row.
int TSramTestGroup::CheckTestData() {
    const int rows = TestDataRowCount();
    const std::size_t unit = static_cast<std::size_t>(UnitBytes);
    std::array<std::uint8_t, MaxUnitBytes> previous{};
    std::array<std::uint8_t, MaxUnitBytes> row{};
    for (int r = 0; r < rows; ++r) {
        const std::int64_t at = static_cast<std::int64_t>(r) * UnitBytes;
        TestDataBuffer->Read(row.data(), at, unit);
        if (r == 0) {
            for (std::size_t i = 0; i < unit; ++i) {
                if (row[i] != 0) {
                    ShowInfoBox("The test data buffer value on address %#Xh must be zero !",
                                static_cast<unsigned>(at + static_cast<std::int64_t>(i)));
                    return 0;
                }
            }
        } else if (std::equal(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(unit), previous.begin())) {
            ShowInfoBox("Cannt set same data on two continous test data buffer address (Please check %#Xh) !",
                        static_cast<unsigned>(at + UnitBytes - 1));
            return 0;
        }
        previous = row;
    }
    TestDataChecked = 1;
    return 1;
}

// --- results ---------------------------------------------------------------------------------------------

int TNewMemTestGroup::ResultCode(std::uint16_t passBits) const {
    // Uses the unclamped number, so a missing one or a count that is not 1, 2, 4, 8 or 16 gives
    // code 32.
    const std::int32_t n = FrameNumber != nullptr ? *FrameNumber : 0;
    if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16) return 32;
    if (n == 1) return (passBits & 1) != 0 ? 0 : 31;
    const int width = 16 / n;
    std::uint16_t c = 0;
    // Spreads each part over its share of 16 bits, so one set of tests serves every part count.
    // With 4 parts and pass bits 0101, the value becomes 0x0F0F; the halves fail, bits 0 to 3
    // pass, and the code is 3.
    for (int j = 0; j < n; ++j)
        if ((passBits >> j) & 1u) c |= static_cast<std::uint16_t>(((1u << width) - 1) << (j * width));
    auto passes = [&](int from, int to) {
        const auto mask = static_cast<std::uint16_t>(((1u << (to - from + 1)) - 1) << from);
        return (c & mask) == mask;
    };
    // The tests go from the largest good block to the smallest and the first match wins, so their
    // order is part of the result. Within the smaller blocks the two ends come before the middle.
    if (c == 0xFFFF) return 0;
    if (passes(0, 7)) return 1;
    if (passes(8, 15)) return 2;
    if (passes(0, 3)) return 3;
    if (passes(12, 15)) return 6;
    if (passes(4, 7)) return 4;
    if (passes(8, 11)) return 5;
    if (passes(0, 1)) return 7;
    if (passes(14, 15)) return 14;
    // Bits 2 and 3 give code 8, bits 12 and 13 give code 13; the pairs at the ends were handled
    // above.
    for (int k = 0; k < 6; ++k)
        if (passes(2 + 2 * k, 3 + 2 * k)) return 8 + k;
    if (passes(0, 0)) return 15;
    if (passes(15, 15)) return 30;
    // Single bits 1 to 14 give codes 16 to 29, between the 15 and 30 of the two ends.
    for (int k = 1; k <= 14; ++k)
        if (passes(k, k)) return 15 + k;
    return 31;
}

void TNewMemTestGroup::ReportResults() {
    ModuleResultTable* table = results_.get();
    if (table == nullptr) return;
    const int n = PartCount();
    for (int m = 0; m < ModuleCount; ++m) {
        const std::uint8_t status = SystemSettings.ModuleStatus[m];
        char* man = table->ManCodeText[m];
        char* dev = table->DevCodeText[m];
        // The comparison relies on the numeric order of the states: those above ModuleOverCurrent
        // stand for modules without a result.
        if (IdRead == 0 || status > ModuleOverCurrent) {
            std::snprintf(man, 5, "%s", "   I");
            std::snprintf(dev, 5, "%s", "   I");
        } else if ((IdMatchMask & Bit(m)) != 0) {
            std::snprintf(man, 5, "%s", "   O");
            std::snprintf(dev, 5, "%s", "   O");
        } else {
            const std::size_t slot = static_cast<std::size_t>(4 * m);
            // The higher byte is printed first: bytes 34 and 12 in the slot read 1234. Four digits
            // and the closing null fill the five characters.
            std::snprintf(man, 5, "%02X%02X", ManDevCell->Bytes[slot + 1], ManDevCell->Bytes[slot]);
            std::snprintf(dev, 5, "%02X%02X", DevDevCell->Bytes[slot + 1], DevDevCell->Bytes[slot]);
        }
        auto& columns = table->PartColumns[static_cast<std::size_t>(m)];
        std::uint16_t& failed = table->FailedPartBits[static_cast<std::size_t>(m)];
        failed = 0;
        // Columns beyond the part count keep the letter I, as does the whole row of a module
        // without a result.
        columns.fill('I');
        for (int j = 0; j < n; ++j) {
            if (status > ModuleOverCurrent) break;
            const bool passed = status == ModuleActive && (PartMasks[static_cast<std::size_t>(j)] & Bit(m)) != 0;
            columns[static_cast<std::size_t>(j)] = passed ? 'O' : 'X';
            if (!passed) failed |= static_cast<std::uint16_t>(1u << j);
        }
        std::uint8_t code;
        // The inverted mask also has bits set above the last part, but ResultCode ignores those.
        // With 4 parts and part 1 failed, the upper half is good and the code is 2. A failed
        // module gets 33 when it was unstable and 31 otherwise.
        if (status == ModuleActive)
            code = static_cast<std::uint8_t>(ResultCode(static_cast<std::uint16_t>(~failed)));
        else if (status == ModuleFailed || status == ModuleOverCurrent)
            code = (UnstableMask & Bit(m)) != 0 ? 33 : 31;
        else
            code = 32;
        table->ResultCodes[static_cast<std::size_t>(m)] = code;
    }
    PrintMessage(MsgResult, "%s", "RS M -- 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 ManC DevC");
    for (int m = 0; m < ModuleCount; ++m) {
        const auto& c = table->PartColumns[static_cast<std::size_t>(m)];
        char line[128];
        std::snprintf(line, sizeof line, "%02u %x -- %c %c %c %c %c %c %c %c %c %c %c %c %c %c %c %c %s %s",
                      static_cast<unsigned>(table->ResultCodes[static_cast<std::size_t>(m)]), static_cast<unsigned>(m),
                      c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14],
                      c[15], table->ManCodeText[m], table->DevCodeText[m]);
        PrintMessage(MsgInfo, "%s", line);
    }
}

// --- steps and the operation's end -------------------------------------------------------------------

void TNewMemTestGroup::SetOperation(OperationCode operationCode, int clearVariables, std::int32_t startAddress) {
    // Clearing comes first, so that the values below are written on top of whatever it leaves.
    if (clearVariables != 0) ClearVariables();
    TestCells.BlankState->SetValue(BlankValue);
    TestCells.ChipSize->SetValue(static_cast<std::uint32_t>(AddressCount));
    TestCells.Address->SetValue(static_cast<std::uint32_t>(startAddress));
    ModeVariable->SetValue(static_cast<std::uint32_t>(operationCode));
    // The same operation is kept on this side, where CheckDeviceID and EndOperation ask whether it
    // is a read.
    SystemSettings.CurrentOperation = static_cast<std::int16_t>(operationCode);
}

int TNewMemTestGroup::DevReset(const char* stepName, std::optional<std::uint8_t> passMask) {
    SetActive(UsableMask);
    // The modules are reset first when the usable ones differ from those last applied; otherwise
    // that step is saved. A failed reset keeps the routine from running.
    int ok = (UsableMask == AppliedMask || ResetModules()) && RunEntry(FunDevReset);
    // No mask, or a mask of 0xFF, means there is no failing module to report.
    if (ok && passMask && *passMask != 0xFF) ok = ReportFailingModules(stepName, *passMask);
    ok = ok && CheckModuleOverCurrent();
    UpdateModuleFlags();
    return ok;
}

int TNewMemTestGroup::EndOperation(const char* operationName, int success) {
    // A start that was refused leaves nothing to close, so no command is sent and no state is
    // changed from here on.
    if (EndsRefusedStart()) return 0;
    const char* name = operationName != nullptr ? operationName : "";
    const std::uint8_t half = WorkingHalfMask();
    // The closing steps restart the link's time-out; a time-out of the
    // operation itself must not be forgotten by them.
    const bool linkFailed = SystemSettings.LinkErrorFlag != 0;
    // The modules are closed down whatever the link's state.
    bool closed = ModuleControlDF(half, false, SelectActiveInHalf) &&
                  ModuleControlC7(half, false, SelectActiveInHalf) && GroupPowerOff();
    StartStep(CommandSeconds);
    closed = closed && SendOperationMark(MarkOperationEnd, HalfBeingProgrammed);

    // A module still marked active when the operation did not run to its
    // end has not passed: after a break or a time-out it was skipped, after
    // a failure it failed.
    if (linkFailed) SystemSettings.LinkErrorFlag = 1;
    const bool broken = OperationState.UserAbortFlag != 0 || SystemSettings.LinkErrorFlag != 0;
    if (broken || !success || !closed) {
        // With a break, a module still active becomes skipped; with a failed step and no break it
        // becomes failed. Modules that already have another state keep it.
        const std::uint8_t settled = broken ? ModuleSkipped : ModuleFailed;
        for (int m = 0; m < ModuleCount; ++m)
            if (SystemSettings.ModuleStatus[m] == ModuleActive) SystemSettings.ModuleStatus[m] = settled;
    }
    UpdateSocketStates();
    bool closing = false;
    // Result codes go out just when the closing steps succeeded. They depend on the states settled
    // above, which is why this comes after the loop.
    if (closed)
        closing = ModuleControlC7(half, true, SelectActiveInHalf) && SendResultCodes() &&
                  ModuleControlC7(RestrictToActiveHalf(0xFF), false, SelectActiveInHalf);
    if (linkFailed) SystemSettings.LinkErrorFlag = 1;

    // A step the operator broke off failed the link, but the unit did not time out.
    if (SystemSettings.LinkErrorFlag != 0 && LinkBrokenOff == 0) PrintMessage(MsgError, "System timer time out !");
    // The test's closing lines all stand at the result level, the device
    // code's message among them.
    if (SystemSettings.PendingMessage != 0) LogPendingMessage(MsgResult);

    const bool aborted = OperationState.UserAbortFlag != 0;
    // Completion needs four things together: closed, successful, no error flag and no break. A
    // break whose closing also failed prints both the aborted and the error line.
    if (closing && success && OperationState.ErrorFlag == 0 && !aborted)
        PrintMessage(MsgResult, "%s completed !", name);
    if (aborted) PrintMessage(MsgResult, "%s Aborted !", name);
    if (!closing || OperationState.ErrorFlag != 0) PrintMessage(MsgResult, "%s error found !", name);

    if (closing && success && OperationState.ErrorFlag == 0 && !aborted)
        PlayPassSound();
    else
        PlayFailSound();

    // The modules the test got to the end with count, also when the link
    // failed on the way: those it did not finish were set aside above and
    // count neither way.
    CountOperationResults(!aborted);
    // A read has no part results, and after a break the masks cover just some of the rounds, so
    // neither prints the table.
    if (SystemSettings.CurrentOperation != OpRead && !aborted) ReportResults();
    FinishOperation();
    return closing && success && OperationState.ErrorFlag == 0 && !aborted ? 1 : 0;
}

// --- mass production ------------------------------------------------------------------------------------

int TNewMemTestGroup::MassProductionLoop(int loopMode) {
    // With no module taking part the run would never wait or end.
    if (RefuseWithoutModules(OpFunctionTest)) return 0;
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    {
        // Lives until the end of the inner block, so the mass production state has ended before
        // the closing commands are sent.
        MassProductionRunningScope running;
        SystemSettings.MassProductionLoopMode = loopMode;
        SystemSettings.FirstCycle = 1;
        SystemSettings.ProgrammingHalf = 1;
        if (loopMode != 0) SystemSettings.ConcurrentMode = 0;
        if (SystemSettings.ConcurrentMode != 0) {
            const std::uint8_t unused = SocketStateMask(SocketNotInUse);
            // Concurrent mode needs a module in each half. A mask of 0x1F has the lower half empty
            // and falls back to standard mode; 0x33 leaves two modules in each half and is
            // accepted.
            if ((unused & 0x0F) == 0x0F || (unused & 0xF0) == 0xF0) {
                if (TOptionBlock* options = Options()) options->RadioChoices[MassProductionRadio] = 0;
                SystemSettings.ConcurrentMode = 0;
                ShowWarningBox("%s",
                               "Only standard mode available now ,Since Group0 <Module 0-3> or Group1 <module 4-7> "
                               "contain no actived module !");
            }
        }
        while (OperationState.UserAbortFlag == 0) {
            OperationState.NoModuleLeftFlag = 0;
            OperationState.ErrorFlag = 0;
            std::array<std::uint8_t, ModuleCount> statuses{};
            std::copy_n(SystemSettings.ModuleStatus, ModuleCount, statuses.begin());
            // 0xFF marks the states as untouched. If all of them still hold it after FunctionTest,
            // the test never started, and the saved states are put back.
            std::fill_n(SystemSettings.ModuleStatus, ModuleCount, std::uint8_t{0xFF});
            // The result is not used: a cycle with bad devices must not end the run, since the
            // next cycle brings new ones.
            FunctionTest();
            SystemSettings.FirstCycle = 0;
            if (std::all_of(std::begin(SystemSettings.ModuleStatus), std::end(SystemSettings.ModuleStatus),
                            [](std::uint8_t s) { return s == 0xFF; })) {
                // The test refused to start (no test routine, illegal test
                // data, no module taking part): it would refuse in every
                // cycle, with no dialog open that could break the run.
                std::copy(statuses.begin(), statuses.end(), SystemSettings.ModuleStatus);
                break;
            }
        }
    }
    // The time-out is started afresh, because the last cycle may have used up its own before these
    // closing commands.
    StartStep(CommandSeconds);
    // Out of the loop every module shows its result (no half is cut off any more).
    return Link().SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, ModeOperationEnd | ModulesAll) &&
           ModuleControlC7(0xFF, true, SelectActiveInHalf) && SendResultCodes() &&
           ModuleControlC7(0xFF, false, SelectActiveInHalf);
}

// --- registration -----------------------------------------------------------------------------------------

void RegisterMemoryTestGroupClasses() {
    // The name strings are the keys for finding the classes and must match those the factory table
    // uses.
    RegisterGroupClass("TNewMemTestGroup", &ConstructGroup<TNewMemTestGroup>);
    RegisterGroupClass("TSramTestGroup", &ConstructGroup<TSramTestGroup>);
    RegisterGroupClass("TPageMemTestGroup", &ConstructGroup<TPageMemTestGroup>);
}
