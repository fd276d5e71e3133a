// The full-page group on eight simulated modules: every page framed by 0x0E
// and 0x0F with its size, the step's routine and _BUF_PageNum before every
// page, read, blank check, program and verify by page, failing modules
// reported once with the step's title and page, breaks and failed transfers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "groups/FullPageGroup.h"
#include "link/ProgrammerCommands.h"
#include "runtime/GroupFactory.h"
#include "sim/ProgrammerCore.h"
#include "tests/groups/GroupsFixture.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace pagetest {
namespace {

// With 0x400 bytes and 256-byte pages the device has four pages, 0 to 3. The loops over k < 4 and
// the expected counts of 4 and 8 page blocks below depend on that ratio.
constexpr std::uint32_t DeviceSize = 0x400;
constexpr std::uint32_t Page = 256;

class FullPageGroupTest : public PageFixture {
protected:
    // The base SetUp already describes a device with 64-byte pages, so SetDevice has to run after
    // it. It replaces the page size in the family record and in pageLink together and inserts
    // fresh chips; the order matters because Build later writes the family file from these
    // records.
    void SetUp() override {
        PageFixture::SetUp();
        pageLink.mode = PageLink::Mode::FramedPages;
        SetDevice(DeviceSize, Page);
    }

    // Family code 2402 binds the group's names only in the Usb edition. Build clears both
    // transcripts and the shell's lines after construction, so what a test counts comes from its
    // own operation.
    std::unique_ptr<Sim<TFullPageGroup>, GroupDeleter> Make() { return Build<Sim<TFullPageGroup>>(2402); }

    // The lines of page k as the programmer sees them: the routine (page
    // number, then _BUF_Address), the framed size, the data, the status.
    static Lines PageLines(int k, bool withData) {
        char page[8];
        std::snprintf(page, sizeof page, "D %02X", k);
        // The routine sends the page number and then the four bytes of the address, low byte
        // first. Page 2 starts at 0x200, sent as 00 02 00 00, so with 256-byte pages the second
        // address byte equals the page number and the same text serves twice. "BW 00 01" is the
        // size 256, also low byte first.
        Lines lines = {
            WireCommand(CmdShortDelay),   page,      WireCommand(sim::DialectSetAddress), "D 00", page, "D 00", "D 00",
            WireCommand(CmdResumeStream), "BW 00 01"};
        if (withData) lines.push_back("BW[256]");
        lines.push_back(WireCommand(CmdHoldStream));
        // The status has one bit for each module, and a failing module clears its bit; FF
        // therefore stands for a page that passed on all eight.
        lines.push_back("R FF");
        return lines;
    }
    // The transcript from the first page routine on, n lines.
    Lines FromFirstPage(std::size_t n) const {
        const auto& t = pageLink.transcript;
        const auto first = std::find(t.begin(), t.end(), WireCommand(CmdShortDelay));
        // A transcript shorter than n is returned as far as it goes, and an empty one if no page
        // routine was sent. The comparison then fails with a readable difference instead of
        // running past the end.
        if (static_cast<std::size_t>(t.end() - first) < n) return Lines(first, t.end());
        return Lines(first, first + static_cast<std::ptrdiff_t>(n));
    }
    // Writes straight into the chips of all modules, past the link, so the transcript stays empty
    // and the device content doesn't depend on the group's own Program.
    void FillChips(const std::vector<std::uint8_t>& data) {
        for (int m = 0; m < ModuleCount; ++m)
            for (std::uint32_t a = 0; a < data.size(); ++a) core.ChipAt(m)->Program(a, data[a]);
    }
};

TEST_F(FullPageGroupTest, BindsItsNamesForItsOwnFamilyCodeOnly) {
    struct Row {
        std::uint16_t family;
        Edition edition;
        bool binds;
    };
    // Edition and family code must match as a pair: 2402 belongs to Usb and 2401 to ParallelPort.
    // The last row shows that 2402 alone isn't enough.
    const Row rows[] = {{2402, Edition::Usb, true},
                        {2401, Edition::ParallelPort, true},
                        {2403, Edition::Usb, false},
                        {2402, Edition::ParallelPort, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family);
        CurrentEdition = row.edition;
        auto group = Build<TFullPageGroup>(row.family);
        EXPECT_EQ(PageCells.PageNumber == Variable(VPageNum), row.binds);
        EXPECT_EQ(FunctionIndexTable[FunRead] == RRead, row.binds);
        // The family file defines _FUN_DNLDPROGVER in every row, yet the group leaves this index
        // at -1 even where its other names bind.
        EXPECT_EQ(FunctionIndexTable[FunDnldProgVer], -1);
        if (row.binds) {
            EXPECT_TRUE(shell.boxes.empty());
        }
        group.reset();
        // The edition is a global. Left at ParallelPort, it would keep a group built with code
        // 2402 from binding its names.
        CurrentEdition = Edition::Usb;
    }
    RegisterFullPageGroupClass();
    EXPECT_NE(FindGroupClass("TFullPageGroup"), nullptr);
}

TEST_F(FullPageGroupTest, ProgramSendsEachPageFramedAfterItsRoutine) {
    auto group = Make();
    const auto data = Pattern(DeviceSize);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 1);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Program completed !"));
    Lines expected;
    for (int k = 0; k < 4; ++k) {
        const Lines page = PageLines(k, true);
        expected.insert(expected.end(), page.begin(), page.end());
    }
    // The transfer is closed once, behind the last page, not after each page. The exact comparison
    // would show an extra command between two pages.
    expected.push_back(WireCommand(CmdEndTransfer));
    EXPECT_EQ(FromFirstPage(expected.size()), expected);
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(ChipContent(m, DeviceSize), data) << m;
}

TEST_F(FullPageGroupTest, ProgramRunsBlankCheckProgramAndVerifyInTheirOrder) {
    auto group = Make();
    const auto data = Pattern(DeviceSize);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramBlankCheck | memoption::ProgramProgram | memoption::ProgramVerify);

    EXPECT_EQ(group->Program(), 1);
    Lines steps;
    // Keeps just the lines that announce a step; closing lines such as "Program completed !" have
    // neither mark and drop out.
    for (const auto& line : shell.LinesAt(MsgResult))
        if (line.find(" .....") != std::string::npos || line.rfind("Verifying at", 0) == 0) steps.push_back(line);
    EXPECT_EQ(steps, (Lines{"Blank Checking .....", "Programming .....", "Verifying at 5V"}));
    EXPECT_EQ(Count("BW[256]"), 8);  // programmed, then verified
    EXPECT_TRUE(shell.HasLine(MsgResult, "Program completed !"));
    EXPECT_EQ(ChipContent(5, DeviceSize), data);
}

TEST_F(FullPageGroupTest, FillOnlyPagesCarryTheFillByteNotTheBuffer) {
    // The pre-erase pass writes every cell with the complement of the erased value.
    auto group = Make();
    LoadBuffer(Pattern(DeviceSize));
    // The steps are called directly, in the order the operation needs: begin, set up the device,
    // loop, end. The asserts stop the test before the loop if the operation or the stream didn't
    // start.
    ASSERT_EQ(group->BeginOperation(OpProgram, FirstModuleImage), 1);
    ASSERT_EQ(group->DevInit("PreErasing", OpProgram, 0), 1);
    EXPECT_EQ(
        group->ProgramLoop("PreErasing", ProgramReport::ModuleErrors, ProgramSource::FillByte, 0x00, 0, DeviceSize - 1),
        1);
    group->EndOperation("Erase", 1);
    // The buffer holds Pattern, which starts with 3, so chips that are zero throughout can only
    // have received the fill byte.
    for (int m = 0; m < ModuleCount; ++m)
        EXPECT_EQ(ChipContent(m, DeviceSize), std::vector<std::uint8_t>(DeviceSize, 0));
}

TEST_F(FullPageGroupTest, BlankCheckSendsNoPageDataAndReportsTheFailingModuleByPage) {
    auto group = Make();
    EXPECT_EQ(group->BlankCheck(), 1);
    Lines expected;
    for (int k = 0; k < 4; ++k) {
        // A blank-check frame has the size but no data block between 0x0E and 0x0F; the status
        // byte still follows each page.
        const Lines page = PageLines(k, false);
        expected.insert(expected.end(), page.begin(), page.end());
    }
    expected.push_back(WireCommand(CmdEndTransfer));
    EXPECT_EQ(FromFirstPage(expected.size()), expected);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Blank Check completed !"));

    sim::FaultPlan plan;
    // Address 0x110 is 272, and 272 / 256 gives page 1, the page the report must name for module
    // 2.
    plan.NotBlank.push_back({2, 0x110, 0x00});
    core.Inject(plan);
    // The second run starts with all eight modules selected again and without the first run's
    // messages.
    SelectAllModules();
    shell.lines.clear();
    EXPECT_EQ(group->BlankCheck(), 0);
    EXPECT_EQ(ErrorLines(), (Lines{"Blank Checking error on Module 2 Page 1h", "Blank Check error found !"}));
    EXPECT_EQ(SystemSettings.ModuleStatus[2], ModuleFailed);
}

TEST_F(FullPageGroupTest, VerifyRunsTheVerifyRoutineAndNamesThePassInTheReport) {
    auto group = Make();
    const auto data = Pattern(DeviceSize);
    LoadBuffer(data);
    FillChips(data);
    sim::FaultPlan plan;
    // Address 3 * 256 + 5 = 773 lies in page 3. The buffer holds 0x26 there, (773 * 7 + 3) & 0x7F,
    // which differs from the 0x00 given for the defect.
    plan.Defects.push_back({2, 3 * Page + 5, 0x00});
    core.Inject(plan);
    Options().RadioChoices[0] = 0;  // twice, VCC +/- 5 %
    RemoveRoutine(RProg);           // a verify pass must not need the program routine

    EXPECT_EQ(group->Verify(), 0);
    // Two passes run, but module 2 is reported just once, with the title of the pass that found
    // it. The 5.25V pass still follows for the other modules.
    EXPECT_EQ(ErrorLines(), (Lines{"Verifying at 4.75V error on Module 2 Page 3h", "Verify error found !"}));
    EXPECT_TRUE(shell.HasLine(MsgResult, "Verifying at 4.75V"));
    EXPECT_TRUE(shell.HasLine(MsgResult, "Verifying at 5.25V"));
    // The passes change the supply voltage, kept in hundredths of a volt; afterwards the cell must
    // hold the family's 500 again, even when the verify failed.
    EXPECT_EQ(*OperationState.VccValue, 500);
}

TEST_F(FullPageGroupTest, VerifyLevelsAreWrittenWithAtMostThreeDigits) {
    struct Row {
        int radio;
        std::int32_t vcc;
        Lines texts;
    };
    // Radio 2 is one pass at the supply voltage, 0 is two passes at 5 % below and above, 1 at 10
    // %. For 330 the latter gives 297 and 363, written as 2.97V and 3.63V. Trailing zeros are
    // dropped: 500 becomes 5V and 1250 becomes 12.5V.
    const Row rows[] = {
        {2, 500, {"Verifying at 5V"}},
        {0, 500, {"Verifying at 4.75V", "Verifying at 5.25V"}},
        {1, 330, {"Verifying at 2.97V", "Verifying at 3.63V"}},
        {2, 1250, {"Verifying at 12.5V"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.vcc);
        auto group = Make();
        const auto data = Pattern(DeviceSize);
        LoadBuffer(data);
        FillChips(data);
        // Has to follow Make, because Build sets this choice back to 2.
        Options().RadioChoices[0] = static_cast<std::uint16_t>(row.radio);
        *OperationState.VccValue = row.vcc;

        EXPECT_EQ(group->Verify(), 1);
        Lines texts;
        for (const auto& line : shell.LinesAt(MsgResult))
            if (line.rfind("Verifying at ", 0) == 0) texts.push_back(line);
        EXPECT_EQ(texts, row.texts);
        group.reset();
    }
}

TEST_F(FullPageGroupTest, ReadFillsTheBufferPageByPage) {
    auto group = Make();
    const auto data = Pattern(DeviceSize);
    FillChips(data);

    EXPECT_EQ(group->Read(), 1);
    std::vector<std::uint8_t> read(DeviceSize);
    OperationState.MainBuffer->Read(read.data(), 0, read.size());
    EXPECT_EQ(read, data);
    EXPECT_EQ(Count("BR[256]"), 4);
    // A read page isn't framed: the routine is followed directly by the data block, and the
    // transfer is ended after the page. The ninth line, right behind page 0, proves that the end
    // doesn't wait for the last page.
    EXPECT_EQ(FromFirstPage(9), (Lines{WireCommand(CmdShortDelay), "D 00", WireCommand(sim::DialectSetAddress), "D 00",
                                       "D 00", "D 00", "D 00", "BR[256]", WireCommand(CmdEndTransfer)}));
    EXPECT_TRUE(shell.HasLine(MsgResult, "Read completed !"));
    EXPECT_EQ(shell.LinesAt(MsgResult).back().rfind("Read Checksum = ", 0), 0u);
}

TEST_F(FullPageGroupTest, BreakInTheReadLoopNamesTheNextPage) {
    auto group = Make();
    FillChips(Pattern(DeviceSize));
    // The break is noticed between pages, so page 0 is complete, one block was read, and the
    // message names page 1, where reading would have gone on.
    shell.breakOnPump = 2;  // the second poll after page 0

    group->Read();
    EXPECT_EQ(Count("BR[256]"), 1);
    EXPECT_TRUE(shell.HasLine(MsgInfo, "User Break Page 1h"));
    EXPECT_TRUE(shell.HasLine(MsgWarning, "Read Aborted !"));
}

// Only whole pages are sent. The range 0 to 0x7F has 128 bytes, and 128 / 256 gives no page, so
// Program passes without a frame and the chip keeps its erased 0xFF, although the buffer starts
// with 3. The transfer is still closed.
TEST_F(FullPageGroupTest, RangeInsideOnePageHasNoPageAndPasses) {
    auto group = Make();
    LoadBuffer(Pattern(DeviceSize));
    *group->ProgramEnd = 0x7F;
    SetProgramOption(memoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 1);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Program completed !"));
    EXPECT_EQ(Count(WireCommand(CmdResumeStream)), 0);
    EXPECT_GE(Count(WireCommand(CmdEndTransfer)), 1);
    EXPECT_EQ(core.ChipAt(0)->Read(0), 0xFF);
}

TEST_F(FullPageGroupTest, FailedFrameEndsTheLoopWithoutTheClosingCommand) {
    auto group = Make();
    LoadBuffer(Pattern(DeviceSize));
    SetProgramOption(memoption::ProgramProgram);
    // The second 0x0F belongs to page 1, and its data block went out before it. That is why two
    // blocks are counted and the error names page 1.
    pageLink.FailAt(WireCommand(CmdHoldStream), 2);

    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(shell.HasLine(MsgError, "Programming error on Page 1h"));
    EXPECT_TRUE(shell.HasLine(MsgError, "System timer time out !"));
    EXPECT_TRUE(shell.HasLine(MsgError, "Program error found !"));
    EXPECT_EQ(Count("BW[256]"), 2);
    // After a failed exchange the loop leaves at once and doesn't send the closing command.
    EXPECT_EQ(Count(WireCommand(CmdEndTransfer)), 0);
}

TEST_F(FullPageGroupTest, MissingRoutinesAreNamedAndTheOperationNeverPasses) {
    struct Row {
        const char* operation;
        Routine removed;
        const char* line;
        bool started;
    };
    // Read and Program refuse before anything reaches the unit; Blank Check and Verify find the
    // gap after the operation has begun, hence started. Read needs both its routines and gives the
    // same line for either.
    const Row rows[] = {
        {"Read", RRead, "Funtion DnLdRead not initialed yet !", false},
        {"Read", RDnldRead, "Funtion DnLdRead not initialed yet !", false},
        {"Program", RProg, "Funtion DnLdProgram not initialed yet !", false},
        {"Blank Check", RBlkChk, "Funtion DnLdBlankCheck not initialed yet !", true},
        {"Verify", RVerify, "Funtion DnLdVerify not initialed yet !", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        auto group = Make();
        // Build gives the routines their bodies, so a routine can be taken away only after Make.
        RemoveRoutine(row.removed);
        SetProgramOption(memoption::ProgramProgram);
        const std::string op = row.operation;
        const int result = op == "Read"      ? group->Read()
                           : op == "Program" ? group->Program()
                           : op == "Verify"  ? group->Verify()
                                             : group->BlankCheck();
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(shell.HasLine(MsgError, row.line));
        EXPECT_FALSE(shell.HasLine(MsgResult, op + " completed !"));
        // Looks at the simulated unit's own transcript, which must be empty exactly for the
        // operations that refuse before they start.
        EXPECT_EQ(link.Transcript().empty(), !row.started);
        group.reset();
    }
}

}  // namespace
}  // namespace pagetest
