// The extra-loop group on eight simulated modules: Program followed by the
// extra passes, one row of the Extra Buffer per pass under the second module
// image; the checks of the Extra Buffer; the buffer chooser and the project
// image that carry the Extra Buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "groups/ExtraLoopGroup.h"
#include "groups/FunctionTestGroup.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "tables/OperationOptions.h"
#include "tests/runtime/GroupFixture.h"
#include "tests/support/RawFileTransfer.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace grouptest {
namespace {

using Lines = std::vector<std::string>;
using runtimetest::Code;

using namespace fakefamily;

// The test's own variables start after the cells the kernel keeps for itself. The last entry is
// the size of the whole table that SetUp hands to UseKernel, so a new variable must stay below 16.
enum Var : std::uint16_t { VExtraLoop = FirstOwnCell, VExtraLoopOrder, VarCount = 16 };
// Numbered like the variables: own routines follow the kernel's, and 16 is the size of the table.
enum Routine : std::uint16_t {
    RDnldProg = FirstOwnRoutine,
    RDnldExtraLoop,
    RSecImage,
    RUnlock,
    RDnldProgVer,
    RoutineCount = 16
};

constexpr std::uint16_t ExtraLoopFamily = 30002;
constexpr std::uint32_t DeviceSize = 0x100;
// Two bytes per row and four rows make an Extra Buffer of 8 bytes, addresses 0 to 7. The addresses
// in the tests below follow from these two numbers.
constexpr int RowBytesOfDevice = 2;  // a 16-bit row
constexpr std::uint32_t RowsOfDevice = 4;
constexpr std::uint32_t RangeOfDevice = 0x20;
// The passes of the test device work on a blank part of the chip.
constexpr std::uint32_t PassUnitBase = 0x1000;

// An extra-loop family as the simulated programmer's dialect drives it: the
// program step streams into the program stream, each pass checks its range
// in the blank-check stream with a row as the unit.
class SimExtraLoopGroup : public TExtraLoopGroup {
public:
    using TExtraLoopGroup::TExtraLoopGroup;

    // The group's own preparation comes first, and a failure there starts no stream. Operation 2
    // then streams single bytes from the start address into the programming stream, and operation
    // 15, an extra pass, checks units of one row from PassUnitBase. Any other code leaves the
    // stream idle.
    int DevInit(const char* message, OperationCode operationCode, std::int32_t startAddress) override {
        if (!TExtraLoopGroup::DevInit(message, operationCode, startAddress)) return 0;
        int unit = 1;
        std::uint32_t position = static_cast<std::uint32_t>(startAddress);
        sim::StreamMode stream = sim::StreamMode::Idle;
        if (operationCode == 2) stream = sim::StreamMode::Program;
        if (operationCode == 15) {
            unit = RowBytes;
            position = PassUnitBase;
            stream = sim::StreamMode::BlankCheck;
            // The row is copied out of the variable at the moment the pass starts. The same
            // variable carries the row of the next pass, so a reference kept here would show the
            // last row for all of them.
            passes.push_back(
                {std::vector<std::uint8_t>(ExtraLoopCell->Bytes.begin(), ExtraLoopCell->Bytes.begin() + RowBytes),
                 ExtraLoopOrderCell->Value(), SystemSettings.CurrentOperation});
        }
        return StartStep(*ProgrammerLink, unit, position, stream);
    }

    // What the group had set up when a pass began: the row bytes, the pass number and the current
    // operation code.
    struct Pass {
        std::vector<std::uint8_t> row;
        std::uint32_t order;
        int operation;
    };
    std::vector<Pass> passes;
};

// Gives the answer a test has chosen and records the caption of every question, including those
// that are answered with a cancel.
class ScriptedChooser final : public shell::BufferChoiceDialog {
public:
    int ChooseBuffer(const char* caption) override {
        captions.emplace_back(caption);
        return answer;
    }
    int answer = SecondBuffer;
    std::vector<std::string> captions;
};

// Builds a complete family around one device record, then the group. Tests that change the record,
// the family code or the edition must call MakeGroup again, since the group reads them during
// construction.
class ExtraLoopGroupTest : public GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        UseKernel(2, VarCount, RoutineCount);

        auto* dev = new TExtraLoopDev;
        dev->familyCodeKey = 0x21;
        dev->pinCodeKey = 0x31;
        dev->size = DeviceSize;
        dev->dataWidth = 8;
        dev->bufferSize = DeviceSize;
        dev->blankValue = 0xFF;
        dev->normalSectorLayout = 0x40;
        // The record gives the row width in bits, so two bytes are written as 16.
        dev->rowWidth = 8 * RowBytesOfDevice;
        dev->rows = RowsOfDevice;
        dev->rangeLength = RangeOfDevice;
        device = dev;
        // The record table takes ownership here. The pointer kept in the member lets a test alter
        // the record in place and is valid as long as the table entry is not replaced.
        records["D11"].reset(dev);

        DefineNames({
            {"_BUF_ExtraLoop", VExtraLoop},
            {"_BUF_ExtraLoopOrder", VExtraLoopOrder},
            {"_FUN_DNLDPROG", RDnldProg},
            {"_FUN_DNLDEXTRALOOP", RDnldExtraLoop},
            {"_FUN_SECXC5204Data", RSecImage},
            // Present in the family file, never bound by this group.
            {"_FUN_UNLOCK", RUnlock},
            {"_FUN_DNLDPROGVER", RDnldProgVer},
        });
        selection.FamilyCode = ExtraLoopFamily;

        // The second image differs from the normal one, so a test can tell which of them the
        // modules hold. It must be ready before MakeGroup, which copies it into the body of its
        // routine.
        secondImage.assign(ModuleConfigImageSize, 0x33);
        sim::SealImage(secondImage);
        MakeGroup();
    }

    void MakeGroup() {
        // The old group goes first. A test can call this a second time, and the new group must not
        // be set up while the old one still exists.
        group.reset();
        const auto path = WriteFamilyFile("GTA____");
        RecordPtr<TResourceFile> file(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
        group.reset(new SimExtraLoopGroup(selection, std::move(file)));
        ASSERT_TRUE(group->Loaded());
        BindRoutines();
        // The routine that carries the second image gets its body separately on the next line,
        // because its content is sent to the modules and must be a sealed image.
        for (int n : {RDnldProg, RDnldExtraLoop, RUnlock, RDnldProgVer}) SetRoutine(n, 7, Code({0}));
        SetRoutine(RSecImage, 7, RoutineBody(secondImage.begin(), secondImage.end()));
        Options().RadioChoices[0] = 2;
        SelectAllModules();
        constructionBoxes.clear();
        // Messages from the construction are set aside before the log is emptied. A test can then
        // look at them, while its checks for "no box" and "nothing sent" cover just what it does
        // itself.
        for (const auto& box : shell.boxes) constructionBoxes.push_back(box.text);
        shell::SetMemoryFileTransfer(&files);
        shell::SetBufferChoiceDialog(&chooser);
        shell.lines.clear();
        shell.boxes.clear();
        link.ClearTranscript();
    }

    // The group is destroyed while the tables it uses still exist. The option tables are reset
    // because construction writes the row count into a global maximum, which would otherwise reach
    // the next test.
    void TearDown() override {
        group.reset();
        shell::SetMemoryFileTransfer(nullptr);
        shell::SetBufferChoiceDialog(nullptr);
        ResetOperationOptionTables();
        GroupFixture::TearDown();
    }

    void WriteRows(const std::vector<std::uint8_t>& bytes) { group->ExtraBuffer->Write(bytes.data(), 0, bytes.size()); }
    // Rows 0..3: 0000, 0102, 0304, 0506.
    static std::vector<std::uint8_t> LegalRows() { return {0, 0, 1, 2, 3, 4, 5, 6}; }

    static std::vector<std::uint8_t> Pattern() {
        std::vector<std::uint8_t> data(DeviceSize);
        // The mask keeps the top bit clear, so no byte equals the blank value FFh and a cell that
        // was skipped cannot pass as programmed. The values run 01h, 06h, 0Bh and wrap at index
        // 26, where 131 becomes 3.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 5 + 1) & 0x7F);
        return data;
    }

    // The module configuration downloads in the transcript, in order.
    int ImageDownloads() const {
        const auto& t = link.Transcript();
        int n = 0;
        // The bound is written as i + 3 < size because the size is unsigned: size - 3 would wrap
        // to a huge number for a transcript of fewer than three entries.
        for (std::size_t i = 0; i + 3 < t.size(); ++i)
            if (t[i] == WireCommand(CmdSetModuleMode) && t[i + 1] == "D AA" && t[i + 2] == "D 55" && t[i + 3] == "D 10")
                ++n;
        return n;
    }

    // The mode bytes sent with CmdSetModuleMode, in order.
    Lines ModeBytes() const {
        // This takes the same command and the same two key bytes as ImageDownloads but accepts any
        // mode byte, so image downloads and stream starts appear together in the order they were
        // sent.
        const auto& t = link.Transcript();
        Lines modes;
        for (std::size_t i = 0; i + 3 < t.size(); ++i)
            if (t[i] == WireCommand(CmdSetModuleMode) && t[i + 1] == "D AA" && t[i + 2] == "D 55")
                modes.push_back(t[i + 3]);
        return modes;
    }

    // The whole text must match, and the level of the message is ignored.
    long CountLines(const std::string& text) const {
        return std::count_if(shell.lines.begin(), shell.lines.end(),
                             [&](const testsupport::LogLine& l) { return l.text == text; });
    }

    // Not owned: it points at the record in the table.
    TExtraLoopDev* device = nullptr;
    Lines constructionBoxes;
    std::vector<std::uint8_t> secondImage;
    testsupport::RawFileTransfer files;
    ScriptedChooser chooser;
    std::unique_ptr<SimExtraLoopGroup, GroupDeleter> group;
};

// --- construction ----------------------------------------------------------------------------------

TEST_F(ExtraLoopGroupTest, ConstructionSizesTheExtraBufferFromTheDeviceRecord) {
    EXPECT_EQ(group->RowBytes, RowBytesOfDevice);
    EXPECT_EQ(group->Rows, static_cast<std::int32_t>(RowsOfDevice));
    EXPECT_EQ(group->ExtraRangeLength, static_cast<std::int32_t>(RangeOfDevice));
    ASSERT_TRUE(group->ExtraBuffer);
    EXPECT_EQ(group->ExtraBuffer->Size(), RowsOfDevice * RowBytesOfDevice);
    for (std::size_t a = 0; a < group->ExtraBuffer->Size(); ++a) EXPECT_EQ(group->ExtraBuffer->GetByte(a), 0xFF);
    // The selection's end is inclusive: 4 rows of 2 bytes end at address 7.
    EXPECT_EQ(group->ExtraSelection.end, static_cast<std::int32_t>(RowsOfDevice * RowBytesOfDevice) - 1);
    EXPECT_EQ(group->ExtraTransfer->TransferSize(), RowsOfDevice * RowBytesOfDevice);
    EXPECT_EQ(group->ExtraTransfer->ClearMode(), 1);
    // The default of 3 passes uses rows 0 to 2 of the four, while the upper limit lets the
    // operator go up to all of them.
    EXPECT_EQ(*group->LoopCount, 3);
    EXPECT_EQ(MemoryOperationNumbers[MemoryExtraLoop].Maximum, static_cast<std::int32_t>(RowsOfDevice));
    EXPECT_EQ(group->ExtraChecked, 0);
    EXPECT_EQ(group->ExtraLoopCell, &RuntimeTables->Variables[VExtraLoop]);
    EXPECT_EQ(group->ExtraLoopOrderCell, &RuntimeTables->Variables[VExtraLoopOrder]);
    EXPECT_EQ(FunctionIndexTable[FunDnldExtraLoop], RDnldExtraLoop);
    EXPECT_EQ(FunctionIndexTable[FunSecXC5204Data], RSecImage);
    // Names the family defines but this group leaves unset.
    EXPECT_EQ(FunctionIndexTable[FunUnlock], -1);
    EXPECT_EQ(FunctionIndexTable[FunDnldProgVer], -1);
}

TEST_F(ExtraLoopGroupTest, FactoryBuildsTheGroupForItsFamilyCode) {
    // The fixture's own group is removed first, so what is checked below is the one the factory
    // makes.
    group.reset();
    RegisterExtraLoopGroupClass();
    CreateDeviceGroup(selection, current);
    ASSERT_TRUE(current);
    // The cast proves that the factory made an extra-loop group and not some other class that
    // merely loads. The row count then shows that it also read the device record.
    const auto* extra = dynamic_cast<const TExtraLoopGroup*>(current.get());
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->Rows, static_cast<std::int32_t>(RowsOfDevice));
}

TEST_F(ExtraLoopGroupTest, EachEditionBindsTheNamesForItsOwnFamilyCode) {
    struct Row {
        Edition edition;
        std::uint16_t family;
        bool bound;
    };
    // Each edition has its own code, 30002 for Usb and 30001 for the parallel port, and each code
    // is also tried under the other edition, where the names must stay unbound.
    const Row rows[] = {
        {Edition::Usb, 30002, true},
        {Edition::Usb, 30001, false},
        {Edition::ParallelPort, 30001, true},
        {Edition::ParallelPort, 30002, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family);
        CurrentEdition = row.edition;
        selection.FamilyCode = row.family;
        // Binding happens during construction, so changing the edition or the code has no effect
        // until the group is built again.
        MakeGroup();
        EXPECT_EQ(group->ExtraLoopCell == &RuntimeTables->Variables[VExtraLoop], row.bound);
        EXPECT_EQ(FunctionIndexTable[FunDnldExtraLoop] == RDnldExtraLoop, row.bound);
        // The Extra Buffer comes from the device record either way.
        EXPECT_EQ(group->Rows, static_cast<std::int32_t>(RowsOfDevice));
    }
}

TEST_F(ExtraLoopGroupTest, RowsTooWideForTheRowVariableLeaveNoExtraBuffer) {
    // 33 bytes are the 264 bits that the message names. The change is made in the record itself,
    // and the rebuild on the next line makes the group read it.
    device->rowWidth = 8 * 33;
    MakeGroup();
    ASSERT_FALSE(constructionBoxes.empty());
    EXPECT_EQ(constructionBoxes.back(), "Extra buffer row of 264 bits not supported !");
    EXPECT_EQ(group->RowBytes, 0);
    EXPECT_EQ(group->ExtraBuffer->Size(), 0u);
    // The program step is selected as well, to show that an unusable Extra Buffer stops the whole
    // operation before any command is sent, not just the passes.
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramExtraLoop);
    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(HasLine(MsgError, "Extra Loop error : the device has no usable extra buffer !"));
    EXPECT_TRUE(link.Transcript().empty());
}

// --- Program with the passes ----------------------------------------------------------------------

TEST_F(ExtraLoopGroupTest, ProgramThenOnePassPerRowUnderTheSecondImage) {
    // Runs the whole sequence once: the main image is programmed into every module, the second
    // module image is loaded, one pass runs for each of the first three rows, and the normal image
    // comes back.
    const auto data = Pattern();
    OperationState.MainBuffer->Write(data.data(), 0, data.size());
    WriteRows(LegalRows());
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramExtraLoop);

    EXPECT_EQ(group->Program(), 1);
    EXPECT_TRUE(HasLine(MsgResult, "Program completed !"));
    EXPECT_TRUE(shell.LinesAt(MsgError).empty()) << shell.LinesAt(MsgError).front();
    EXPECT_EQ(group->ExtraChecked, 1);
    // "Extra Loop" = 3: rows 0, 1, 2 with their pass numbers.
    ASSERT_EQ(group->passes.size(), 3u);
    // Row 3, with 5 and 6, is missing because the default pass count is 3.
    const std::vector<std::vector<std::uint8_t>> rows = {{0, 0}, {1, 2}, {3, 4}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(group->passes[i].row, rows[i]) << i;
        EXPECT_EQ(group->passes[i].order, i);
        EXPECT_EQ(group->passes[i].operation, 15);
    }
    // The line is logged once for each pass, not once for the whole series.
    EXPECT_EQ(CountLines("Extra Loop ....."), 3);
    for (int m = 0; m < ModuleCount; ++m) {
        for (std::uint32_t a = 0; a < DeviceSize; ++a) ASSERT_EQ(core.ChipAt(m)->Read(a), data[a]) << m;
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive) << m;
    }
    // The operation's image and start; the program stream; the passes' image
    // and a new start; one blank-check stream per pass; the normal image
    // again; the end of the operation.
    EXPECT_EQ(ModeBytes(), (Lines{"D 10", "D 2F", "D 43", "D 10", "D 2F", "D 42", "D 42", "D 42", "D 10", "D 3F"}));
    EXPECT_EQ(core.ConfigRefusals(), 0);
    // The modules must end with their normal image. If the second one stayed, the next operation
    // would run under the wrong configuration.
    EXPECT_EQ(core.ModuleConfigImage(), image);
    EXPECT_EQ(ModuleImageDownloadFailed, 0);
    ASSERT_FALSE(shell.progress.empty());
    EXPECT_EQ(shell.progress.back().title, "Extra Loop");
    EXPECT_EQ(shell.progress.back().percents.back(), 100);
}

TEST_F(ExtraLoopGroupTest, WithoutTheExtraLoopBitProgramIsTheMemoryGroupsProgram) {
    const auto data = Pattern();
    OperationState.MainBuffer->Write(data.data(), 0, data.size());
    // An illegal Extra Buffer does not matter while the passes are off.
    SetProgramOption(memoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 1);
    EXPECT_TRUE(HasLine(MsgResult, "Program completed !"));
    EXPECT_TRUE(group->passes.empty());
    // The one download is the normal image at the start. Without passes there is nothing to switch
    // to and nothing to restore.
    EXPECT_EQ(ImageDownloads(), 1);
    EXPECT_TRUE(shell.boxes.empty());
    EXPECT_EQ(shell.editorRuns, 0);
    // No program-and-verify pass although the family defines its download.
    EXPECT_EQ(CountLines("Programming and Verifying ..."), 0);
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(core.ChipAt(m)->Read(0x10), data[0x10]) << m;
}

TEST_F(ExtraLoopGroupTest, APassCountAboveTheRowsStopsAtTheLastRow) {
    WriteRows(LegalRows());
    *group->LoopCount = 10;  // as a project could bring it
    SetProgramOption(memoption::ProgramExtraLoop);
    EXPECT_EQ(group->Program(), 1);
    // The count of 10 is cut to the four rows that exist. Otherwise the fifth pass would read past
    // the 8 bytes of the buffer.
    ASSERT_EQ(group->passes.size(), RowsOfDevice);
    EXPECT_EQ(group->passes.back().row, (std::vector<std::uint8_t>{5, 6}));
    EXPECT_EQ(group->passes.back().order, RowsOfDevice - 1);
}

TEST_F(ExtraLoopGroupTest, AModuleFailingAPassIsReportedOnceAndTheOthersGoOn) {
    sim::FaultPlan plan;
    // Unit 5 of the pass range on module 3 is not blank.
    plan.NotBlank.push_back({3, PassUnitBase * RowBytesOfDevice + 5 * RowBytesOfDevice, 0x00});
    // The fault is given as a byte address, while the pass counts in rows of two bytes: unit 1005h
    // of the stream is byte 200Ah. The message then names the unit within the pass, 5h.
    core.Inject(plan);
    WriteRows(LegalRows());
    SetProgramOption(memoption::ProgramExtraLoop);

    EXPECT_EQ(group->Program(), 0);
    // All three passes check the same range, yet the fault is reported once, because the module is
    // dropped in the first pass and takes no part in the other two.
    EXPECT_EQ(CountLines("Extra Loop error on Module 3 Device Address 5h"), 1);
    EXPECT_TRUE(HasLine(MsgError, "Program error found !"));
    // One lost module does not shorten the series. The remaining seven get all their passes,
    // although Program returns 0.
    EXPECT_EQ(group->passes.size(), 3u);
    EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleFailed);
    EXPECT_EQ(SystemSettings.SocketState[3], SocketOtherFailed);
    for (int m : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive) << m;
    EXPECT_EQ(core.ModuleConfigImage(), image);
}

TEST_F(ExtraLoopGroupTest, ASecondImageThatCannotBeSentFailsTheProgram) {
    // Ten bytes are far below the size of a module image, so the download has to be refused before
    // any of it is sent.
    SetRoutine(RSecImage, 7, RoutineBody(10, 0x33));
    WriteRows(LegalRows());
    SetProgramOption(memoption::ProgramExtraLoop);
    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(HasLine(MsgError, "Module configuration data of 10 bytes is too short !"));
    EXPECT_FALSE(HasLine(MsgResult, "Program completed !"));
    EXPECT_TRUE(group->passes.empty());
    // The modules get their normal image back all the same.
    EXPECT_EQ(ImageDownloads(), 2);
    // Both downloads counted above are the normal image, one at the start and one at the end. The
    // short second image leaves no trace in the transcript.
    EXPECT_EQ(core.ModuleConfigImage(), image);
}

TEST_F(ExtraLoopGroupTest, TheOperatorsBreakInAPassEndsTheProgramAborted) {
    WriteRows(LegalRows());
    SetProgramOption(memoption::ProgramExtraLoop);
    // The break arrives at the third pump of the message loop, which falls within the first pass,
    // so no second pass is started.
    shell.breakOnPump = 3;
    EXPECT_EQ(group->Program(), 0);
    EXPECT_EQ(group->passes.size(), 1u);
    EXPECT_TRUE(HasLine(MsgInfo, "User Break On Buffer Address 6h"));
    // A break is reported as an aborted program at warning level, apart from the "error found"
    // that a failing module causes.
    EXPECT_TRUE(HasLine(MsgWarning, "Program Aborted !"));
    // The normal image is back even after the break.
    EXPECT_EQ(core.ModuleConfigImage(), image);
}

TEST_F(ExtraLoopGroupTest, ProgramWithoutThePassDownloadStartsNothing) {
    RuntimeTables->FunctionBodies[RDnldExtraLoop].reset();
    // Only the program step is selected, and still the missing pass routine stops it. Both
    // downloads are required before anything starts, whatever options are set.
    SetProgramOption(memoption::ProgramProgram);
    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(HasLine(MsgResult, "Funtion DnLdProgram or DnLdExtraLoop not initialed yet !"));
    EXPECT_TRUE(link.Transcript().empty());
}

TEST_F(ExtraLoopGroupTest, PassesWithoutTheirRoutineFailTheProgram) {
    WriteRows(LegalRows());
    SetProgramOption(memoption::ProgramExtraLoop);
    // The first call succeeds with the same rows and image, so the 0 from the second can only come
    // from the body removed in between.
    EXPECT_EQ(group->RunExtraLoops(), 1);
    RuntimeTables->FunctionBodies[RDnldExtraLoop].reset();
    EXPECT_EQ(group->RunExtraLoops(), 0);
    EXPECT_TRUE(HasLine(MsgResult, "Funtion DnLdExtraLoop not initialed yet !"));
}

// --- the Extra Buffer checks ----------------------------------------------------------------------------

TEST_F(ExtraLoopGroupTest, CheckExtraBufferRefusesWithTheAddressToLookAt) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> rows;
        int result;
        const char* box;
    };
    // Row 0 must be zero and no row may equal the one before it. The address shown is the
    // offending byte for row 0, such as 1 for the 7, and otherwise the last byte of the later
    // equal row: rows 1 and 2 give 5, rows 2 and 3 give 7. Address 0 is printed without the 0X.
    const Row rows[] = {
        {"legal", LegalRows(), 1, nullptr},
        {"row 0 not zero", {0, 7, 1, 2, 3, 4, 5, 6}, 0, "The extra buffer value on address 0X1h must be zero !"},
        {"rows 1 and 2 equal",
         {0, 0, 1, 2, 1, 2, 5, 6},
         0,
         "Cannt set same data on two continous extra buffer address (Please check 0X5h) !"},
        {"last two rows equal",
         {0, 0, 1, 2, 3, 4, 3, 4},
         0,
         "Cannt set same data on two continous extra buffer address (Please check 0X7h) !"},
        {"erased buffer",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         0,
         "The extra buffer value on address 0h must be zero !"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shell.boxes.clear();
        // The flag is set back for every row, so the comparison after the check shows that a legal
        // buffer sets it and a refused one does not.
        group->ExtraChecked = 0;
        WriteRows(row.rows);
        EXPECT_EQ(group->CheckExtraBuffer(), row.result);
        EXPECT_EQ(group->ExtraChecked, row.result);
        if (row.box == nullptr) {
            EXPECT_TRUE(shell.boxes.empty());
        } else {
            // The check stops at its first finding. The erased buffer breaks both rules, yet a
            // single message appears, the one about address 0.
            ASSERT_EQ(shell.boxes.size(), 1u);
            EXPECT_EQ(shell.boxes[0].text, row.box);
        }
    }
}

TEST_F(ExtraLoopGroupTest, AnIllegalBufferOpensTheEditorUntilItIsCorrected) {
    // The erased buffer is illegal; the operator fixes row 0 first, then the rest.
    int run = 0;
    // The first edit clears row 0 but leaves rows 1 and 2 both at 9, 9, so the second rule still
    // refuses it. The second edit writes the legal rows, and the editor is not opened a third
    // time.
    shell.editorAction = [&](TBuffer& buffer) {
        ++run;
        const std::vector<std::uint8_t> rows =
            run == 1 ? std::vector<std::uint8_t>{0, 0, 9, 9, 9, 9, 1, 1} : LegalRows();
        buffer.Write(rows.data(), 0, rows.size());
    };
    SetProgramOption(memoption::ProgramExtraLoop);
    EXPECT_EQ(group->Program(), 1);
    EXPECT_EQ(shell.editorRuns, 2);
    EXPECT_EQ(group->passes.size(), 3u);
    // The passes use the corrected row, not the 9, 9 of the first attempt.
    EXPECT_EQ(group->passes[1].row, (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(ExtraLoopGroupTest, AnOperatorWhoLeavesTheBufferIllegalGetsNoProgram) {
    shell.editorAction = [](TBuffer&) {};  // closes the editor without a change
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramExtraLoop);
    EXPECT_EQ(group->Program(), 0);
    // Closing the editor without a change ends the dialogue. Asking again for as long as the
    // buffer is illegal would hold the operator in an endless loop.
    EXPECT_EQ(shell.editorRuns, 1);
    EXPECT_TRUE(HasLine(MsgError, "Extra Loop error : the extra buffer is not legal, Program not started !"));
    EXPECT_TRUE(link.Transcript().empty());
}

// --- files and projects ------------------------------------------------------------------------------------

TEST_F(ExtraLoopGroupTest, TheChooserDecidesWhichBufferAFileGoesTo) {
    files.fileBytes = LegalRows();
    // The flag is set as if a check had already passed, to see below that a load into the Extra
    // Buffer takes it back.
    group->ExtraChecked = 1;

    chooser.answer = shell::BufferChoiceDialog::Cancelled;
    EXPECT_EQ(group->LoadFile(0, 0), 1);
    EXPECT_TRUE(files.loadedRecords.empty());

    chooser.answer = shell::BufferChoiceDialog::SecondBuffer;
    EXPECT_EQ(group->LoadFile(1, 2), 1);
    ASSERT_EQ(files.loadedRecords.size(), 1u);
    // Comparing the transfer record tells which buffer the file went to, independently of its
    // content.
    EXPECT_EQ(files.loadedRecords[0], group->ExtraTransfer.get());
    EXPECT_EQ(group->ExtraBuffer->GetByte(3), 2);
    // Rows loaded after a check are checked again before the next passes.
    EXPECT_EQ(group->ExtraChecked, 0);

    chooser.answer = shell::BufferChoiceDialog::MainBuffer;
    EXPECT_EQ(group->LoadFile(0, 0), 1);
    EXPECT_EQ(files.loadedRecords.back(), group->Transfer.get());

    group->SaveFile();
    chooser.answer = shell::BufferChoiceDialog::SecondBuffer;
    group->SaveFile();
    ASSERT_EQ(files.savedRecords.size(), 2u);
    EXPECT_EQ(files.savedRecords[0], group->Transfer.get());
    EXPECT_EQ(files.savedRecords[1], group->ExtraTransfer.get());
    EXPECT_EQ(files.savedSizes[1], RowsOfDevice * RowBytesOfDevice);
    // Three loads and two saves make five questions. The cancelled load counts too, because the
    // chooser is asked before anything else happens.
    EXPECT_EQ(chooser.captions, Lines(5, "Extra Buffer"));
}

TEST_F(ExtraLoopGroupTest, AProjectHoldsTheExtraBufferAfterTheMainImage) {
    const auto data = Pattern();
    OperationState.MainBuffer->Write(data.data(), 0, data.size());
    WriteRows(LegalRows());
    std::ostringstream out;
    group->SaveBufferToStream(out);
    const std::string saved = out.str();
    ASSERT_EQ(saved.size(), DeviceSize + RowsOfDevice * RowBytesOfDevice);
    // The length is passed explicitly because the text starts with zero bytes. Without it the
    // string would end at the first of them and be empty.
    EXPECT_EQ(saved.substr(DeviceSize), std::string("\0\0\1\2\3\4\5\6", 8));

    WriteRows(std::vector<std::uint8_t>(8, 0xFF));
    // The buffer is erased and the flag set before loading, so both the rows and the cleared flag
    // found afterwards must be the work of the load. Rows from a project have to pass the check
    // again before they are used.
    group->ExtraChecked = 1;
    std::istringstream in(saved);
    group->LoadBufferFromStream(in);
    EXPECT_EQ(group->ExtraChecked, 0);
    for (std::size_t a = 0; a < 8; ++a) EXPECT_EQ(group->ExtraBuffer->GetByte(a), LegalRows()[a]) << a;
}

}  // namespace
}  // namespace grouptest
