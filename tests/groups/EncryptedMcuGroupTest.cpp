// The encrypted-MCU group on eight simulated modules: the combine operation,
// the array walked one byte per unit from the loop's first unit, the data
// combined by mode and "Encrypt Option", the array pass after programming,
// the array as a second buffer in files, the editor and projects.

#include <gtest/gtest.h>

#include <sstream>

#include "groups/EncryptedMcuGroup.h"
#include "groups/ExtraLoopGroup.h"
#include "link/ProgrammerCommands.h"
#include "runtime/GroupFactory.h"
#include "tests/groups/McuGroupsFixture.h"
#include "tests/support/RawFileTransfer.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace mcutest {
namespace {

// Answers the buffer question without a window and keeps the captions it was asked with, so a test
// can steer a file command and later see how the question was put. A test that sets nothing gets
// the second buffer.
class ScriptedChooser final : public shell::BufferChoiceDialog {
public:
    int ChooseBuffer(const char* caption) override {
        captions.emplace_back(caption);
        return answer;
    }
    int answer = SecondBuffer;
    std::vector<std::string> captions;
};

// Each test starts from a device with a 64-byte array and operation 7. A test that needs other
// values calls SetArray before it builds a group, because the group takes length and operation
// from the device record while it is constructed.
class EncryptedMcuGroupTest : public McuFixture {
protected:
    // The base set-up has to run first: SetArray reads the "D11" record and would find nothing to
    // copy before it. The file transfer and the chooser are installed as plain pointers to members
    // of this fixture.
    void SetUp() override {
        McuFixture::SetUp();
        SetArray(64, 7);
        shell::SetMemoryFileTransfer(&files);
        shell::SetBufferChoiceDialog(&chooser);
    }
    // The global pointers are taken back before the fixture dies, since both objects they refer to
    // are its members. A later test would otherwise reach destroyed objects.
    void TearDown() override {
        shell::SetMemoryFileTransfer(nullptr);
        shell::SetBufferChoiceDialog(nullptr);
        McuFixture::TearDown();
    }

    // The device record as the family has it: the memory device with the
    // array's length and combine operation.
    void SetArray(std::uint32_t entries, std::uint16_t operation) {
        // This points into the record that the last line of the method replaces, so every field
        // has to be copied before the reset destroys it. SetUp has already put a record here once,
        // so a test's own call copies from that one.
        const auto* mem = static_cast<const TMemDev*>(records["D11"].get());
        auto* dev = new TDblBufMemDev;
        dev->familyCodeKey = mem->familyCodeKey;
        dev->pinCodeKey = mem->pinCodeKey;
        dev->size = mem->size;
        dev->dataWidth = mem->dataWidth;
        dev->bufferSize = mem->bufferSize;
        dev->blankValue = mem->blankValue;
        dev->normalSectorLayout = mem->normalSectorLayout;
        dev->secondLength = entries;
        dev->combineOperation = operation;
        records["D11"].reset(dev);
    }

    // The family code 902 binds the group's names under the Usb edition. The choice goes into
    // radio group 1, where the group finds "Encrypt Option", so one builder serves the enabled,
    // disabled and programmed cases.
    std::unique_ptr<TEncMCUMemGroup, GroupDeleter> Make(std::uint16_t choice) {
        auto group = Build<TEncMCUMemGroup>(902);
        UseUnitRoutines(true);
        Options().RadioChoices[1] = choice;
        return group;
    }

    // An array whose bytes differ from their neighbours and from the data.
    std::vector<std::uint8_t> LoadArray(TEncMCUMemGroup& group) {
        std::vector<std::uint8_t> array(group.EncryptBuffer->Size());
        // The values step by 3 and wrap at 256: A0h, A3h, A6h and so on, with index 32 giving 00h.
        // As 3 is odd, no value repeats within 256 entries, so a wrong array index shows up as a
        // wrong byte.
        for (std::size_t i = 0; i < array.size(); ++i) array[i] = static_cast<std::uint8_t>(0xA0 + i * 3);
        group.EncryptBuffer->Write(array.data(), 0, array.size());
        return array;
    }
    void ProgramChips(const std::vector<std::uint8_t>& cells) {
        // All modules get the same cells. A group operation succeeds here when every module
        // agrees, so one module left out would fail the test for the wrong reason.
        for (int m = 0; m < ModuleCount; ++m)
            for (std::uint32_t a = 0; a < cells.size(); ++a) core.ChipAt(m)->Program(a, cells[a]);
    }
    // The test's own version of operation 7. The cast is needed because ~ works on int: for 12h
    // and A0h the exclusive-or is B2h, its complement is FFFFFF4Dh, and the cast leaves 4Dh.
    static std::uint8_t Xnor(std::uint8_t d, std::uint8_t s) { return static_cast<std::uint8_t>(~(d ^ s)); }

    testsupport::RawFileTransfer files;
    ScriptedChooser chooser;
};

TEST(CombineBufferTest, EachCodeCombinesDestinationWithSource) {
    struct Row {
        std::uint16_t code;
        std::array<std::uint8_t, 2> result;
    };
    // Traced for the destination byte 12h and the source byte FFh: 0 copies (FFh), 1 adds with the
    // carry lost (11h), 2 subtracts with wrap (13h), 3 is and (12h), 4 is or (FFh), 5 is not
    // (EDh), 6 is xor (EDh), 7 is xnor (12h), and 8 leaves the destination alone.
    const Row rows[] = {{0, {0xFF, 0x00}}, {1, {0x11, 0x34}}, {2, {0x13, 0x34}}, {3, {0x12, 0x00}}, {4, {0xFF, 0x34}},
                        {5, {0xED, 0xCB}}, {6, {0xED, 0x34}}, {7, {0x12, 0xCB}}, {8, {0x12, 0x34}}};
    // One byte of all ones and one of all zeros are enough to tell the nine codes apart. Xor and
    // not agree on FFh, for example, but differ on 00h, where xor keeps 34h and not gives CBh.
    const std::uint8_t source[] = {0xFF, 0x00};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // The destination is combined in place, so it must be set afresh for every code. Otherwise
        // each row would start from the result of the row before.
        std::array<std::uint8_t, 2> d = {0x12, 0x34};
        CombineBuffer(2, d.data(), row.code, source);
        EXPECT_EQ(d, row.result);
    }
    // "not" never reads its source; a count of 0 or less changes nothing.
    std::array<std::uint8_t, 2> d = {0x12, 0x34};
    CombineBuffer(2, d.data(), 5, nullptr);
    EXPECT_EQ(d, (std::array<std::uint8_t, 2>{0xED, 0xCB}));
    CombineBuffer(0, d.data(), 0, source);
    CombineBuffer(-3, d.data(), 0, source);
    EXPECT_EQ(d, (std::array<std::uint8_t, 2>{0xED, 0xCB}));
}

TEST_F(EncryptedMcuGroupTest, BindsItsNamesAndBuildsAnErasedArrayOfTheDevicesLength) {
    struct Row {
        std::uint16_t family;
        Edition edition;
        bool binds;
    };
    // The same family code 901 appears under both editions: it binds in the parallel port edition
    // and not in the Usb one. The edition and the code together decide, not the code alone.
    const Row rows[] = {{902, Edition::Usb, true}, {901, Edition::ParallelPort, true}, {901, Edition::Usb, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family);
        CurrentEdition = row.edition;
        shell.boxes.clear();
        auto group = Build<TEncMCUMemGroup>(row.family);
        // Comparing the equality itself with the flag tests both directions: an unbound group must
        // not point at the kernel's variable either.
        EXPECT_EQ(group->ProgVerData == Variable(VProgVer), row.binds);
        EXPECT_EQ(FunctionIndexTable[FunProgEncryp] == RProgEncryp, row.binds);
        EXPECT_EQ(FunctionIndexTable[FunProgVerify], -1);
        EXPECT_EQ(FunctionIndexTable[FunUnlock], -1);
        EXPECT_EQ(FunctionIndexTable[FunDnldProgVer], -1);
        // A family code that does not belong to the edition is no error. The names stay unbound
        // and the operator sees no message.
        EXPECT_TRUE(shell.boxes.empty());
        // From here on the checks do not depend on the binding: length, operation, buffer and
        // transfer come from the device record in all three rows.
        EXPECT_EQ(group->EncryptEntries, 64u);
        EXPECT_EQ(group->CombineOperation, 7);
        ASSERT_EQ(group->EncryptBuffer->Size(), 64u);
        std::vector<std::uint8_t> bytes(64);
        group->EncryptBuffer->Read(bytes.data(), 0, bytes.size());
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(group->EncryptTransfer->TransferSize(), 64u);
        EXPECT_EQ(group->EncryptTransfer->ClearMode(), 1);
        // The end of the range is inclusive, so 64 entries end at 63.
        EXPECT_EQ(group->EncryptRange.end, 63);
        CurrentEdition = Edition::Usb;
    }
    RegisterEncryptedMcuGroupClass();
    EXPECT_NE(FindGroupClass("TEncMCUMemGroup"), nullptr);
}

TEST_F(EncryptedMcuGroupTest, MissingNamesAreReportedInLookupOrder) {
    // The names are given in the reverse of the order in which they must be reported. The order of
    // the messages therefore has to come from the group's own lookups and not from this list.
    DefineMcuNames({"_FUN_ERASE", "_FUN_DNLDPREERASE", "_BUF_IDCnt", "_BUF_ProgVer"});
    shell.boxes.clear();
    auto group = Build<TEncMCUMemGroup>(902);
    Lines missing;
    for (const auto& box : shell.boxes) missing.push_back(box.text);
    EXPECT_EQ(missing, (Lines{"The internal defined name '_BUF_ProgVer' doesn't exist !",
                              "The internal defined name '_BUF_IDCnt' doesn't exist !",
                              "The internal defined name '_FUN_DNLDPREERASE' doesn't exist !",
                              "The internal defined name '_FUN_ERASE' doesn't exist !"}));
    // The loops write _BUF_ProgVer through a spare cell, never through nothing.
    ASSERT_NE(group->ProgVerData, nullptr);
}

TEST_F(EncryptedMcuGroupTest, AnArrayTooLargeForTheBufferIsRefusedNotAllocated) {
    // 40000000h is the 1073741824 that the message names. The group is still constructed, with
    // zero entries and an empty buffer, so code that uses it must cope with an array of length 0.
    SetArray(0x40000000, 7);
    auto group = Build<TEncMCUMemGroup>(902);
    EXPECT_EQ(group->EncryptEntries, 0u);
    EXPECT_EQ(group->EncryptBuffer->Size(), 0u);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "Encryption array of 1073741824 entries not supported !");
}

TEST_F(EncryptedMcuGroupTest, EnableProgramsPlainDataThenTheArrayAndVerifiesCombinedData) {
    auto group = Make(TEncMCUMemGroup::EncryptEnable);
    const auto data = Pattern(DeviceSize);
    LoadBuffer(data);
    const auto array = LoadArray(*group);
    // With only the program step selected, the recorded events hold nothing but the code pass and
    // the array pass that follows it.
    SetProgramOption(memoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 1);
    // A run of units of one mode is folded into one line, so this checks the order of the passes
    // and that each is closed by its own end of transfer before the next begins.
    EXPECT_EQ(CollapsedEvents(),
              (Lines{"units 2", WireCommand(CmdEndTransfer), "units 13", WireCommand(CmdEndTransfer)}));
    const auto code = UnitsOfMode(2);
    ASSERT_EQ(code.size(), DeviceSize);
    for (std::uint32_t j = 0; j < DeviceSize; ++j) {
        ASSERT_EQ(code[j].data[0], data[j]) << j;
        // While the code is being programmed the array is not yet in the device, so a cell reads
        // back as written. The value to compare with is therefore the plain byte here, unlike in
        // the "programmed" case.
        ASSERT_EQ(code[j].progVer[0], data[j]) << j;
    }
    const auto entries = UnitsOfMode(13);
    ASSERT_EQ(entries.size(), 64u);
    for (std::uint32_t j = 0; j < 64; ++j) {
        // The array pass counts from address 0 and sends the array bytes as they are, without
        // combining them with anything.
        EXPECT_EQ(entries[j].address, j);
        EXPECT_EQ(entries[j].data[0], array[j]);
    }
    EXPECT_TRUE(shell.HasLine(MsgResult, "Programming Encryption Array ...."));

    // The device now reads out its code combined with the array.
    group.reset();
    ResetChips();
    group = Make(TEncMCUMemGroup::EncryptEnable);
    LoadBuffer(data);
    // The new group starts with an erased array, so the bytes have to be loaded again before
    // Verify can combine with them.
    LoadArray(*group);
    std::vector<std::uint8_t> readOut(DeviceSize);
    // The array repeats every 64 units, so unit 64 is combined with array byte 0 again. A data
    // byte of 12h against A0h reads out as 4Dh.
    for (std::uint32_t j = 0; j < DeviceSize; ++j) readOut[j] = Xnor(data[j], array[j % 64]);
    ProgramChips(readOut);
    EXPECT_EQ(group->Verify(), 1);
    const auto verified = UnitsOfMode(4);
    ASSERT_EQ(verified.size(), DeviceSize);
    for (std::uint32_t j = 0; j < DeviceSize; ++j) ASSERT_EQ(verified[j].data[0], readOut[j]) << j;
}

TEST_F(EncryptedMcuGroupTest, ProgrammedExpectsCombinedDataInBlankCheckProgramAndVerify) {
    // A length of 48 is no power of two. An index taken with a bit mask instead of a remainder
    // would pass with 64 entries and go wrong here from some unit on.
    SetArray(48, 7);
    auto group = Make(TEncMCUMemGroup::EncryptProgrammed);
    const auto data = Pattern(DeviceSize);
    LoadBuffer(data);
    const auto array = LoadArray(*group);

    // Blank cells read out as the array itself (FF xnor a = a).
    std::vector<std::uint8_t> blankReadOut(DeviceSize);
    for (std::uint32_t j = 0; j < DeviceSize; ++j) blankReadOut[j] = array[j % 48];
    ProgramChips(blankReadOut);
    EXPECT_EQ(group->BlankCheck(), 1);
    const auto blank = UnitsOfMode(0);
    ASSERT_EQ(blank.size(), DeviceSize);
    for (std::uint32_t j = 0; j < DeviceSize; ++j) ASSERT_EQ(blank[j].data[0], array[j % 48]) << j;

    // The program routine gets the plain data and the combined data; no array pass.
    ResetChips();
    // The units of the blank check are dropped from the record, so the counts below belong to
    // Program alone.
    mcuLink.Clear();
    SetProgramOption(memoption::ProgramProgram);
    EXPECT_EQ(group->Program(), 1);
    const auto code = UnitsOfMode(2);
    ASSERT_EQ(code.size(), DeviceSize);
    for (std::uint32_t j = 0; j < DeviceSize; ++j) {
        ASSERT_EQ(code[j].data[0], data[j]) << j;
        // The routine needs both bytes: it writes the plain one, but a device that already holds
        // its array reads back the combined one. For data 12h and array byte A0h it writes 12h and
        // expects 4Dh.
        ASSERT_EQ(code[j].progVer[0], Xnor(data[j], array[j % 48])) << j;
    }
    EXPECT_TRUE(UnitsOfMode(13).empty());
}

TEST_F(EncryptedMcuGroupTest, ARangeCombinesItsFirstUnitWithTheFirstArrayByte) {
    // The length has to be 48 for this test to mean anything. With 64 entries, address 40h would
    // fall on array byte 0 whether the index counts from the range or from address 0; with 48,
    // counting from address 0 would give byte 16, which is D0h instead of A0h.
    SetArray(48, 6);
    auto group = Make(TEncMCUMemGroup::EncryptEnable);
    const auto data = Pattern(DeviceSize);
    LoadBuffer(data);
    const auto array = LoadArray(*group);
    *group->ProgramStart = 0x40;
    // The cells below the range stay FFh. Verify does not visit them, so they need not match the
    // data.
    std::vector<std::uint8_t> readOut(DeviceSize, 0xFF);
    for (std::uint32_t a = 0x40; a < DeviceSize; ++a) readOut[a] = data[a] ^ array[(a - 0x40) % 48];
    ProgramChips(readOut);

    EXPECT_EQ(group->Verify(), 1);
    const auto units = UnitsOfMode(4);
    ASSERT_EQ(units.size(), DeviceSize - 0x40);
    EXPECT_EQ(units[0].address, 0x40u);
    EXPECT_EQ(units[0].data[0], data[0x40] ^ array[0]);
    // Unit 48 of the range lies at address 70h and is the first to start the array over.
    EXPECT_EQ(units[48].data[0], data[0x40 + 48] ^ array[0]);
}

TEST_F(EncryptedMcuGroupTest, DisableReadsPlainDataAndNeverProgramsTheArray) {
    auto group = Make(TEncMCUMemGroup::EncryptDisable);
    // The array holds real values although the option is off, so a group that combined anyway
    // would change the bytes read below.
    LoadArray(*group);
    const auto data = Pattern(DeviceSize);
    ProgramChips(data);

    EXPECT_EQ(group->Read(), 1);
    std::vector<std::uint8_t> read(DeviceSize);
    OperationState.MainBuffer->Read(read.data(), 0, read.size());
    EXPECT_EQ(read, data);

    ResetChips();
    SetProgramOption(memoption::ProgramProgram);
    mcuLink.Clear();
    EXPECT_EQ(group->Program(), 1);
    EXPECT_EQ(CollapsedEvents(), (Lines{"units 2", WireCommand(CmdEndTransfer)}));
}

TEST_F(EncryptedMcuGroupTest, ReadWithTheArrayCombinesEachUnitBeforeItReachesTheBuffer) {
    auto group = Make(TEncMCUMemGroup::EncryptEnable);
    const auto array = LoadArray(*group);
    const auto data = Pattern(DeviceSize);
    // The chips hold the plain pattern, so the buffer ends up with the combined bytes. Xnor undoes
    // itself: on a device that reads out combined data, the same step gives the plain code back.
    ProgramChips(data);

    EXPECT_EQ(group->Read(), 1);
    std::vector<std::uint8_t> read(DeviceSize);
    OperationState.MainBuffer->Read(read.data(), 0, read.size());
    for (std::uint32_t j = 0; j < DeviceSize; ++j) ASSERT_EQ(read[j], Xnor(data[j], array[j % 64])) << j;
}

TEST_F(EncryptedMcuGroupTest, FailingModulesAreReportedOnceByTheStepAndAddress) {
    struct Row {
        const char* name;
        std::uint16_t choice;
        int operation;  // 0 blank check, 1 program, 2 program failing in the array pass
        std::uint32_t address;
        const char* line;
    };
    const Row rows[] = {
        {"blank check", TEncMCUMemGroup::EncryptDisable, 0, 0x21,
         "Blank checking error on Module 2 Device Address 21h"},
        {"program", TEncMCUMemGroup::EncryptDisable, 1, 0x123, "Programming error on Module 2 Device Address 123h"},
        {"array", TEncMCUMemGroup::EncryptEnable, 2, 0x05, "Program Encryption error on Module 2 Device Address 5h"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto group = Make(row.choice);
        LoadBuffer(Pattern(DeviceSize));
        LoadArray(*group);
        SetProgramOption(memoption::ProgramProgram);
        mcuLink.failing = {{2, row.address}};
        // This confines the fault to the array pass. Without it, address 5h would already fail in
        // the code pass and the message would name the wrong step.
        if (row.operation == 2) mcuLink.failMode = 13;
        EXPECT_EQ(row.operation == 0 ? group->BlankCheck() : group->Program(), 0);
        if (row.operation == 2) {
            // The module drops out at entry 5, but the remaining modules still get the array to
            // its last entry.
            EXPECT_EQ(UnitsOfMode(13).size(), 64u);
        }
        // Once: the dropped module takes no part in the units that follow.
        const Lines errors = ErrorLines();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), row.line), 1);
        EXPECT_EQ(SystemSettings.ModuleStatus[2], ModuleFailed);
        // Each pass that ran is closed: the module's loss stops nothing else.
        EXPECT_EQ(mcuLink.Ends(), row.operation == 2 ? 2 : 1);
        group.reset();
        ResetChips();
        mcuLink.failing.clear();
        mcuLink.failMode = -1;
        shell.lines.clear();
    }
}

TEST_F(EncryptedMcuGroupTest, AnEmptyArrayIsNeverReadAndItsPassOnlyClosesTheTransfer) {
    // With length 0 an index taken as a remainder would divide by zero, so the group has to skip
    // the combining altogether. The empty pass still sends its end of transfer, which is why two
    // follow each other below.
    SetArray(0, 7);
    auto group = Make(TEncMCUMemGroup::EncryptEnable);
    const auto data = Pattern(DeviceSize);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 1);
    EXPECT_EQ(CollapsedEvents(), (Lines{"units 2", WireCommand(CmdEndTransfer), WireCommand(CmdEndTransfer)}));

    // Verify with nothing to combine expects the plain data.
    ProgramChips(data);
    mcuLink.Clear();
    EXPECT_EQ(group->Verify(), 1);

    // Projects hold the main image only.
    std::stringstream project;
    group->SaveBufferToStream(project);
    // A single write shows that the empty array adds no second part to the project.
    EXPECT_EQ(files.writes, 1);
}

TEST_F(EncryptedMcuGroupTest, MissingRoutinesAreReportedAtResultLevel) {
    // Each row takes one routine away, runs the operation that needs it and expects its message at
    // result level. No unit may have been streamed by then, so the check has to come before the
    // loop starts.
    RunWithoutRoutines(
        {
            {RRead, &TProgramableDevGroup::Read, "Funtion DnLdRead not initialed yet !"},
            {RProgEncryp, &TProgramableDevGroup::Program, "Funtion Program or ProgEncryp not initialed yet !"},
            {RBlkChk, &TProgramableDevGroup::BlankCheck, "Funtion BlankCheck not initialed yet !"},
            {RVerify, &TProgramableDevGroup::Verify, "Funtion Verify not initialed yet !"},
        },
        MsgResult, [this] { return Make(TEncMCUMemGroup::EncryptEnable); },
        [this](const MissingRoutine&) { EXPECT_TRUE(mcuLink.units.empty()); });
}

TEST_F(EncryptedMcuGroupTest, TheChooserDecidesWhichBufferAFileCommandWorksOn) {
    auto group = Make(TEncMCUMemGroup::EncryptEnable);
    files.fileBytes.assign(16, 0x11);
    // The main buffer's checksum is kept as the witness that a file loaded into the array leaves
    // the main image unchanged.
    const std::uint32_t mainBefore = OperationState.MainBuffer->UpdateChecksum();

    chooser.answer = shell::BufferChoiceDialog::Cancelled;
    // Cancelling counts as success: the command returns 1 and no transfer record is touched.
    EXPECT_EQ(group->LoadFile(0, 0), 1);
    EXPECT_TRUE(files.loadedRecords.empty());

    chooser.answer = shell::BufferChoiceDialog::SecondBuffer;
    EXPECT_EQ(group->LoadFile(0, 0), 1);
    std::uint8_t first = 0;
    group->EncryptBuffer->Read(&first, 0, 1);
    EXPECT_EQ(first, 0x11);
    EXPECT_EQ(OperationState.MainBuffer->UpdateChecksum(), mainBefore);
    EXPECT_EQ(chooser.captions.back(), "Encrypt Buffer");

    chooser.answer = shell::BufferChoiceDialog::SecondBuffer;
    group->SaveFile();
    chooser.answer = shell::BufferChoiceDialog::MainBuffer;
    group->SaveFile();
    // The sizes show which buffer was saved: 64 bytes for the array first, then the full main
    // buffer.
    EXPECT_EQ(files.savedSizes, (std::vector<std::size_t>{64, OperationState.MainBuffer->Size()}));
}

TEST_F(EncryptedMcuGroupTest, AProjectCarriesTheArrayAfterTheMainImage) {
    auto group = Make(TEncMCUMemGroup::EncryptEnable);
    const auto array = LoadArray(*group);
    std::stringstream project;
    group->SaveBufferToStream(project);
    EXPECT_EQ(project.str().size(), OperationState.MainBuffer->Size() + 64);
    EXPECT_EQ(project.str().substr(OperationState.MainBuffer->Size()), std::string(array.begin(), array.end()));

    // The array is overwritten with zeros over its inclusive range 0 to 63, so the bytes found
    // after loading can only come from the project.
    BufferFill fill{0, 63, 0x00};
    group->EncryptBuffer->Fill(fill);
    // Looking at the text with str() did not move the read position, so loading starts at the main
    // image and reaches the array after it.
    group->LoadBufferFromStream(project);
    std::vector<std::uint8_t> restored(64);
    group->EncryptBuffer->Read(restored.data(), 0, restored.size());
    EXPECT_EQ(restored, array);
}

TEST_F(EncryptedMcuGroupTest, TheEditorWorksOnTheArrayWithTheDevicesBlankValue) {
    auto group = Make(TEncMCUMemGroup::EncryptEnable);
    TBuffer* edited = nullptr;
    shell.editorAction = [&](TBuffer& buffer) { edited = &buffer; };
    group->EditExtraBuffer();
    EXPECT_EQ(shell.editorRuns, 1);
    // The addresses are compared, not the contents: the editor must work on the group's own
    // buffer, because changes made to a copy would be lost.
    EXPECT_EQ(edited, group->EncryptBuffer.get());
}

}  // namespace
}  // namespace mcutest
