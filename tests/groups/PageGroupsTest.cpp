// The page-program groups on eight simulated modules: pages streamed with
// their status bytes, the program routine and _BUF_Address before every page,
// transfer groups of the small-page families, failing modules reported once
// by page, the operator's break, ranges that do not lie on pages, and the
// page-aligned options dialog.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "groups/PageGroups.h"
#include "link/ProgrammerCommands.h"
#include "runtime/GroupDialogs.h"
#include "runtime/GroupFactory.h"
#include "sim/ProgrammerCore.h"
#include "tables/OperationOptions.h"
#include "tests/groups/GroupsFixture.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace pagetest {
namespace {

// Runs page-program groups against a simulated programmer and judges each run by the result of
// Program(), the lines and boxes caught by the fake shell, the commands in the link transcript and
// the bytes left in the chips. A typical test sets the device, builds a group, loads the buffer,
// picks the program option, arms a fault if it needs one and then calls Program(). Groups bind
// routine numbers and cell pointers into global tables, so tests that loop reset one group before
// building the next. The class republishes Build because the binding test calls it through a
// fixture reference from lambdas, where protected access would not compile.
class PageGroupsTest : public PageFixture {
public:
    using PageFixture::Build;
};

// --- binding ----------------------------------------------------------------------------------------

TEST_F(PageGroupsTest, EachClassBindsOnlyForTheFamilyCodesOfItsRange) {
    // One binding case. The builder is a plain function pointer, which works because the lambdas
    // below capture nothing and take the fixture as an argument.
    struct Row {
        const char* name;
        TProgramableDevGroup* (*build)(PageGroupsTest&, std::uint16_t);
        std::uint16_t family;
        Edition edition;
        bool binds;
    };
    // Each builder releases its group as a raw base pointer so that four different classes fit one
    // signature. The caller then owns the group and has to wrap it at once.
    auto page = [](PageGroupsTest& t, std::uint16_t f) -> TProgramableDevGroup* {
        return t.Build<TPageMemGroup>(f).release();
    };
    auto small = [](PageGroupsTest& t, std::uint16_t f) -> TProgramableDevGroup* {
        return t.Build<TSmallPageGroup>(f).release();
    };
    auto pageSN = [](PageGroupsTest& t, std::uint16_t f) -> TProgramableDevGroup* {
        return t.Build<TPageMemSNGroup>(f).release();
    };
    auto smallSN = [](PageGroupsTest& t, std::uint16_t f) -> TProgramableDevGroup* {
        return t.Build<TSmallPageSNGroup>(f).release();
    };
    // The rows sit on both sides of the range limits. For TPageMemGroup, 612 binds and 613 does
    // not, while 612 stops binding as soon as the edition is ParallelPort, so the same code is
    // judged differently per edition.
    const Row rows[] = {
        {"page 602", page, 602, Edition::Usb, true},
        {"page 612", page, 612, Edition::Usb, true},
        {"page 613", page, 613, Edition::Usb, false},
        {"page 601 lpt", page, 601, Edition::ParallelPort, true},
        {"page 612 lpt", page, 612, Edition::ParallelPort, false},
        {"small 1102", small, 1102, Edition::Usb, true},
        {"small 602 binds at its base's level", small, 602, Edition::Usb, true},
        {"small 1113", small, 1113, Edition::Usb, false},
        {"page 1102", page, 1102, Edition::Usb, false},
        {"pageSN 2112", pageSN, 2112, Edition::Usb, true},
        {"pageSN 2101 lpt", pageSN, 2101, Edition::ParallelPort, true},
        {"smallSN 2202", smallSN, 2202, Edition::Usb, true},
        {"smallSN 2211 lpt", smallSN, 2211, Edition::ParallelPort, true},
        {"smallSN 2102", smallSN, 2102, Edition::Usb, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The edition has to be set before the group is built, since the bindings checked below
        // are already in place once construction is over.
        CurrentEdition = row.edition;
        GroupPtr group(row.build(*this, row.family));
        ASSERT_TRUE(group->Loaded());
        EXPECT_EQ(FunctionIndexTable[FunProg] == RProg, row.binds);
        // The null test comes first because a group that does not bind may leave PageSize unset.
        // Comparing the whole condition with row.binds checks both directions: 64 where binding is
        // expected, no such value where it is not.
        EXPECT_EQ(PageCells.PageSize != nullptr && *PageCells.PageSize == 64, row.binds);
        // The page groups never bind the program-and-verify download.
        EXPECT_EQ(FunctionIndexTable[FunDnldProgVer], -1);
        // Destroy the group before the edition changes back, so that it lives its whole life under
        // the edition it was built for.
        group.reset();
        CurrentEdition = Edition::Usb;
    }
}

TEST_F(PageGroupsTest, CompleteFamilyFileBindsWithoutComplaint) {
    auto group = Build<TPageMemGroup>(602);
    EXPECT_TRUE(shell.boxes.empty());
    EXPECT_EQ(MemCells.Address, Variable(VAddress));
    EXPECT_EQ(FunctionIndexTable[FunDnldProg], RDnldProg);
    // The page size is the parameter's computed value.
    EXPECT_EQ(PageCells.PageSize, &Parameter(PPage)->computedValue);
}

TEST_F(PageGroupsTest, MissingPageSizeNameIsReportedAndRefusesToProgram) {
    // The names given here are the ones left out. This must happen before the group is
    // constructed, because the lookup runs in the constructor and its one message box is expected
    // straight afterwards.
    DefineAllNames({"_VAR_Page"});
    selection.FamilyCode = 602;
    const auto path = WriteFamilyFile("GA_____");
    RecordPtr<TResourceFile> file(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
    std::unique_ptr<Sim<TPageMemGroup>, GroupDeleter> group(new Sim<TPageMemGroup>(selection, std::move(file)));
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "The internal defined name '_VAR_Page' doesn't exist !");
    // Program() checks its routines before it looks at the page size. Without these two calls it
    // would stop with the missing-routine message and never reach the refusal this test is about.
    SetRoutines({RPowerOn, RPowerOff, RDevInit, RDevReset, RDnldProg}, 7, Code({0}));
    SetRoutine(RProg, RoutineInterpreted, PageRoutine());
    Options().CheckValues[OptionWordGeneral] = 0;
    SelectAllModules();
    SetProgramOption(memoption::ProgramProgram);

    // A missing name leaves the page size at 0. The step then has to fail with a message and send
    // no page, rather than divide by zero or report success for nothing.
    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(shell.HasLine(MsgError, "Programming error : page size 0 not supported !"));
    EXPECT_FALSE(shell.HasLine(MsgResult, "Program completed !"));
    EXPECT_EQ(Count("BW[64]"), 0);
}

TEST_F(PageGroupsTest, RegistersTheFourClassNames) {
    RegisterPageGroupClasses();
    for (const char* name : {"TPageMemGroup", "TSmallPageGroup", "TPageMemSNGroup", "TSmallPageSNGroup"})
        EXPECT_NE(FindGroupClass(name), nullptr) << name;
}

// --- page program: a routine before every page --------------------------------------------------

TEST_F(PageGroupsTest, PageProgramRunsTheRoutineBeforeEveryPageAndProgramsAllModules) {
    for (std::uint16_t family : {602, 2102}) {
        SCOPED_TRACE(family);
        SetDevice(0x100, 64);
        // Both classes are held through TPageMemGroup so that one test body serves them. The two
        // arms of the conditional need the same type, hence the release and rewrap in each.
        std::unique_ptr<TPageMemGroup, GroupDeleter> group =
            family == 602 ? std::unique_ptr<TPageMemGroup, GroupDeleter>(Build<Sim<TPageMemGroup>>(family).release())
                          : std::unique_ptr<TPageMemGroup, GroupDeleter>(Build<Sim<TPageMemSNGroup>>(family).release());
        const auto data = Pattern(0x100);
        LoadBuffer(data);
        SetProgramOption(memoption::ProgramProgram);

        EXPECT_EQ(group->Program(), 1);
        EXPECT_TRUE(shell.HasLine(MsgResult, "Program completed !"));
        for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(ChipContent(m, 0x100), data) << m;
        // Per page: the routine places _BUF_Address, then the page, the end
        // of transfer and the status byte.
        std::vector<std::string> pages;
        const auto& t = pageLink.transcript;
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Offsets from the set-address command at i: i+1 to i+4 are the four address bytes,
            // i+5 the page, i+6 the end of transfer and i+7 the status byte. The bound on i+8
            // keeps these reads inside the transcript, and the test for BW[64] skips address
            // settings that do not lead to a page.
            if (t[i] != WireCommand(sim::DialectSetAddress) || i + 8 >= t.size() || t[i + 5] != "BW[64]") continue;
            pages.push_back(t[i + 1] + " " + t[i + 2] + " " + t[i + 5] + " " + t[i + 6] + " " + t[i + 7]);
        }
        // 0x100 bytes in pages of 64 make four pages, at 0x00, 0x40, 0x80 and 0xC0. The low
        // address byte is sent first, so page 1 shows as D 40 D 00. Comparing the full list also
        // proves the order and that no page is sent twice.
        EXPECT_EQ(pages, (Lines{"D 00 D 00 BW[64] C 00 R FF", "D 40 D 00 BW[64] C 00 R FF",
                                "D 80 D 00 BW[64] C 00 R FF", "D C0 D 00 BW[64] C 00 R FF"}));
        EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
        group.reset();
    }
}

TEST_F(PageGroupsTest, ModuleFailingAPageIsReportedOnceByPageAndTheOthersGoOn) {
    SetDevice(0x400, 16);
    auto group = Build<Sim<TPageMemGroup>>(602);
    SelectLowHalf();
    // Both faults sit in module 3. With pages of 16, 0x1A0 is 416 / 16 = page 26, or 1ah, and
    // 0x1C0 is page 28. The second would give another line if the module were still being
    // programmed after its first failure.
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({3, 0x1A0});  // page 26
    plan.ModuleFailures.push_back({3, 0x1C0});  // a later page
    core.Inject(plan);
    const auto data = Pattern(0x400);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 0);
    const Lines errors = ErrorLines();
    // Counting lines that contain "Page" catches a repeated report even if it names a different
    // page, which a search for the exact text would miss.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& l) { return l.find("Page") != std::string::npos; }),
              1);
    EXPECT_TRUE(shell.HasLine(MsgError, "Programming error on Module 3 Page 1ah"));
    EXPECT_TRUE(shell.HasLine(MsgError, "Program error found !"));
    EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleFailed);
    // A failing module must not cost the others their data: modules 0 to 2 hold the full pattern
    // although the step as a whole returns 0.
    for (int m : {0, 1, 2}) EXPECT_EQ(ChipContent(m, 0x400), data) << m;
    // Module 3 was dropped after page 26 and got none of the later pages.
    EXPECT_EQ(core.ChipAt(3)->Read(0x1B0), 0xFF);
}

TEST_F(PageGroupsTest, BreakDuringAPageEndsTheLoopAfterItAndNamesTheNextPage) {
    SetDevice(0x400, 64);
    auto group = Build<Sim<TPageMemGroup>>(602);
    LoadBuffer(Pattern(0x400));
    SetProgramOption(memoption::ProgramProgram);
    shell.breakOnPump = 6;  // while page 5 is programmed

    group->Program();
    EXPECT_TRUE(shell.HasLine(MsgInfo, "User Break Page 6h"));
    EXPECT_TRUE(shell.HasLine(MsgWarning, "Program Aborted !"));
    // Pages 0 to 5 make six writes. The page under way when the break arrives is finished, so its
    // first cell at 5 * 64 = 0x140 is programmed, while 0x180, the first cell of page 6, is still
    // erased.
    EXPECT_EQ(Count("BW[64]"), 6);
    EXPECT_NE(core.ChipAt(0)->Read(5 * 64), 0xFF);
    EXPECT_EQ(core.ChipAt(0)->Read(6 * 64), 0xFF);
}

TEST_F(PageGroupsTest, FailingTransferEndsTheLoopNamingThePageAndNeverPasses) {
    struct Row {
        const char* kind;
        int at;
        const char* line;
    };
    // The count is one-based and the page in the message zero-based: the third page write belongs
    // to page 2, and the first status read to page 0. Losing the data and losing the answer must
    // lead to the same kind of report.
    const Row rows[] = {
        {"BW[64]", 3, "Programming error on Page 2h"},
        {"R", 1, "Programming error on Page 0h"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        SetDevice(0x400, 64);
        auto group = Build<Sim<TPageMemGroup>>(602);
        LoadBuffer(Pattern(0x400));
        SetProgramOption(memoption::ProgramProgram);
        pageLink.FailAt(row.kind, row.at, "BW[64]");

        EXPECT_EQ(group->Program(), 0);
        EXPECT_TRUE(shell.HasLine(MsgError, row.line));
        EXPECT_TRUE(shell.HasLine(MsgError, "Program error found !"));
        EXPECT_FALSE(shell.HasLine(MsgResult, "Program completed !"));
        // The link outlives the group, so the armed failure is cleared before the next row builds
        // a new one.
        pageLink.failAt = 0;
        group.reset();
    }
}

// The operator breaking off the wait for page 2: the break line names where
// the loop stopped, and no page is called failed.
TEST_F(PageGroupsTest, APageTheOperatorBreaksOffIsNamedByTheBreakLineAlone) {
    SetDevice(0x400, 64);
    auto group = Build<Sim<TPageMemGroup>>(602);
    LoadBuffer(Pattern(0x400));
    SetProgramOption(memoption::ProgramProgram);
    // The third page write is the one for page 2. With breakOff set, the failed transfer counts as
    // the operator's break, and the line below names page 3, the next one, just as it does when
    // the break arrives between pages.
    pageLink.FailAt("BW[64]", 3, "BW[64]");
    pageLink.breakOff = true;

    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(shell.HasLine(MsgInfo, "User Break Page 3h"));
    EXPECT_TRUE(shell.HasLine(MsgWarning, "Program Aborted !"));
    // Other error lines are allowed here. Only the wording that blames a page is ruled out, since
    // a transfer the operator ended says nothing about the chip.
    for (const std::string& line : shell.LinesAt(MsgError))
        EXPECT_EQ(line.find(" error on Page "), std::string::npos) << line;
}

TEST_F(PageGroupsTest, MissingRoutinesStopProgramBeforeTheProgrammerIsTouched) {
    struct Row {
        bool small;
        Routine removed;
        const char* line;
    };
    // The plain page group needs both routines and gives one message for either. The small-page
    // group names only DnLdProgram, as it runs no program routine before its pages.
    const Row rows[] = {
        {false, RProg, "Funtion Program or DnLdProgram not initialed yet !"},
        {false, RDnldProg, "Funtion Program or DnLdProgram not initialed yet !"},
        {true, RDnldProg, "Funtion DnLdProgram not initialed yet !"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        GroupPtr group(row.small ? static_cast<TProgramableDevGroup*>(Build<Sim<TSmallPageGroup>>(1102).release())
                                 : Build<Sim<TPageMemGroup>>(602).release());
        // Taken away after the build, so the group itself loads normally and the check inside
        // Program() is what stops the run.
        RemoveRoutine(row.removed);
        SetProgramOption(memoption::ProgramProgram);
        EXPECT_EQ(group->Program(), 0);
        EXPECT_EQ(shell.LinesAt(MsgResult), Lines{row.line});
        // An empty transcript shows that the check comes before any traffic, so no module has been
        // powered or addressed when the step gives up.
        EXPECT_TRUE(link.Transcript().empty());
        group.reset();
    }
}

// --- ranges -----------------------------------------------------------------------------------------

TEST(PageRangeCut, PagesOfARangeAndRangesRefused) {
    // One call of CutIntoPages. Page size and range count in addresses, and unit is the number of
    // bytes per address; line is the expected refusal, or null where the range is accepted.
    struct Row {
        std::int64_t pageSize;
        int unit;
        std::int64_t start, end;
        bool accepted;
        std::int64_t count, first;
        const char* line;
    };
    // Worked rows: 0x40 to 0xFF is 192 addresses, so 3 pages of 64 starting at page 1. With unit
    // 2, pages of 128 addresses are 256 bytes, and 0x100 / 128 gives first page 2. The size limit
    // applies to bytes: 32766 passes and 32767 does not, and 16384 at unit 2 is refused because it
    // makes 32768. The range 10h to 4fh is exactly 64 addresses long and still refused, as it
    // straddles two pages.
    const Row rows[] = {
        {64, 1, 0x0000, 0x1FFF, true, 128, 0, nullptr},
        {64, 1, 0x0040, 0x00FF, true, 3, 1, nullptr},
        {128, 2, 0x0100, 0x01FF, true, 2, 2, nullptr},
        {32766, 1, 0, 32765, true, 1, 0, nullptr},
        // Less than a page is no page at all, wherever it starts.
        {64, 1, 0x0000, 0x001F, true, 0, 0, nullptr},
        {64, 1, 0x0050, 0x0060, true, 0, 1, nullptr},
        // Off the page boundaries would leave addresses unprogrammed while
        // the step reports success.
        {64, 1, 0x0010, 0x004F, false, 0, 0, "T error : address range 10h - 4fh not on page boundaries !"},
        {64, 1, 0x0000, 0x0050, false, 0, 0, "T error : address range 0h - 50h not on page boundaries !"},
        {0, 1, 0, 0xFF, false, 0, 0, "T error : page size 0 not supported !"},
        {-4, 1, 0, 0xFF, false, 0, 0, "T error : page size -4 not supported !"},
        {32767, 1, 0, 32766, false, 0, 0, "T error : page size 32767 not supported !"},
        {16384, 2, 0, 16383, false, 0, 0, "T error : page size 16384 not supported !"},
    };
    // This test has no fixture, so it installs its own shell to catch the messages and must
    // uninstall it before the local object goes away.
    testsupport::FakeShell shell;
    shell.Install();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        shell.lines.clear();
        PageRange pages;
        EXPECT_EQ(CutIntoPages("T", row.pageSize, row.unit, row.start, row.end, pages), row.accepted);
        // The page fields are compared for accepted ranges only; a refused range is judged by its
        // message alone. An accepted one must stay silent, even when it yields no page.
        if (row.accepted) {
            EXPECT_EQ(pages.count, row.count);
            EXPECT_EQ(pages.firstPage, row.first);
            EXPECT_EQ(pages.pageBytes, row.pageSize * row.unit);
            EXPECT_TRUE(shell.lines.empty());
        } else {
            EXPECT_EQ(shell.LinesAt(MsgError), Lines{row.line});
        }
    }
    shell.Uninstall();
}

TEST_F(PageGroupsTest, RangeOffPageBoundariesIsRefusedWithoutAPageSent) {
    for (bool small : {false, true}) {
        SCOPED_TRACE(small);
        GroupPtr group(small ? static_cast<TProgramableDevGroup*>(Build<Sim<TSmallPageGroup>>(1102).release())
                             : Build<Sim<TPageMemGroup>>(602).release());
        // Both classes are reached through the base pointer, so a cast down to TMemGroup is needed
        // to get at the range cells, which are set after the build to replace the device's own
        // range.
        auto& mem = static_cast<TMemGroup&>(*group);
        *mem.ProgramStart = 0;
        *mem.ProgramEnd = 0x4F;  // a page of 64 and a part of the next
        SetProgramOption(memoption::ProgramProgram);
        // 0x00 to 0x4F is 80 addresses: one page of 64 and 16 more. The whole range is refused
        // instead of programming the one page that fits, because the last 16 addresses would be
        // left out unnoticed.
        EXPECT_EQ(group->Program(), 0);
        EXPECT_TRUE(shell.HasLine(MsgError, "Programming error : address range 0h - 4fh not on page boundaries !"));
        EXPECT_FALSE(shell.HasLine(MsgResult, "Program completed !"));
        EXPECT_EQ(Count("BW[64]"), 0);
        group.reset();
    }
}

TEST_F(PageGroupsTest, RangeShorterThanAPageProgramsNothingAndPasses) {
    for (bool small : {false, true}) {
        SCOPED_TRACE(small);
        GroupPtr group(small ? static_cast<TProgramableDevGroup*>(Build<Sim<TSmallPageGroup>>(1102).release())
                             : Build<Sim<TPageMemGroup>>(602).release());
        auto& mem = static_cast<TMemGroup&>(*group);
        *mem.ProgramStart = 0;
        *mem.ProgramEnd = 0x1F;  // less than one page of 64
        for (int m = 0; m < ModuleCount; ++m) core.ChipAt(m)->Preload(0, {0xFF});
        SetProgramOption(memoption::ProgramProgram);
        // 32 addresses are less than one page of 64, which counts as zero pages and not as an
        // error, so the step passes without writing.
        EXPECT_EQ(group->Program(), 1);
        EXPECT_TRUE(shell.HasLine(MsgResult, "Program completed !"));
        EXPECT_EQ(Count("BW[64]"), 0);
        // The page step on its own: no routine, no page; the small pages'
        // empty stream is only its closing command.
        pageLink.transcript.clear();
        // Called directly so that the transcript holds the page step and nothing from the steps
        // around it. The cast relies on TPageMemGroup being a base of the small-page class too.
        EXPECT_EQ(static_cast<TPageMemGroup&>(mem).ProgramPages("Programming"), 1);
        EXPECT_EQ(pageLink.transcript, small ? Lines{WireCommand(CmdEndTransfer)} : Lines{});
        group.reset();
    }
}

// --- small pages: streamed in transfer groups ---------------------------------------------------

TEST_F(PageGroupsTest, SmallPagesGoInTransferGroupsOfAboutOnePercent) {
    struct Row {
        std::uint32_t pages, pageSize;
        int groups;  // one message poll per transfer group
    };
    // A group holds a hundredth of the pages, at least one and at most 8192 bytes. 50 / 100 rounds
    // down to 0 and becomes 1, giving 50 groups; 250 / 100 gives 2, so 125 groups; 2000 / 100
    // gives 20, but 8192 / 512 allows 16, so again 125.
    const Row rows[] = {
        {50, 16, 50},      // fewer than 100 pages: one by one
        {250, 64, 125},    // two pages per group
        {2000, 512, 125},  // 20 pages of 512 would exceed 8192 bytes: 16 per group
    };
    pageLink.mode = PageLink::Mode::StreamedPages;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pages);
        const std::uint32_t size = row.pages * row.pageSize;
        SetDevice(size, row.pageSize);
        for (std::uint16_t family : {1102, 2202}) {
            SCOPED_TRACE(family);
            GroupPtr group(family == 1102
                               ? static_cast<TProgramableDevGroup*>(Build<Sim<TSmallPageGroup>>(family).release())
                               : Build<Sim<TSmallPageSNGroup>>(family).release());
            // Fresh chips for every run, so data from the previous family cannot satisfy the
            // comparison. The first two rows need 800 and 16000 bytes and get the minimum of
            // 0x4000; the last gets its full 1024000.
            for (int m = 0; m < sim::SimModuleCount; ++m)
                core.InsertChip(m, sim::Chip({"SIMPAGE", 0x1F, 0x20, size < 0x4000 ? 0x4000 : size, 0x4000}));
            const auto data = Pattern(size);
            LoadBuffer(data);
            SetProgramOption(memoption::ProgramProgram);
            shell.progress.clear();

            EXPECT_EQ(group->Program(), 1);
            EXPECT_TRUE(shell.HasLine(MsgResult, "Program completed !"));
            EXPECT_EQ(ChipContent(0, size), data);
            EXPECT_EQ(ChipContent(7, size), data);
            // Other steps may show progress of their own, so the entry is found by title. Its pump
            // count is what reveals the size of the transfer groups.
            const auto programming = std::find_if(shell.progress.begin(), shell.progress.end(),
                                                  [](const auto& p) { return p.title == "Programming"; });
            ASSERT_NE(programming, shell.progress.end());
            EXPECT_EQ(programming->pumps, row.groups);
            // No routine per page; every page answered, one closing command.
            EXPECT_EQ(Count(WireCommand(sim::DialectSetAddress)), 1);
            const std::string page = "BW[" + std::to_string(row.pageSize) + "]";
            EXPECT_EQ(Count(page), static_cast<int>(row.pages));
            // Every page still needs its own status byte. Sending pages in groups changes how
            // often messages are polled, not how many answers are read.
            EXPECT_EQ(AnsweredPages(page), static_cast<int>(row.pages));
            EXPECT_EQ(AfterLastPage(page), WireCommand(CmdEndTransfer));
            group.reset();
        }
    }
}

TEST_F(PageGroupsTest, SmallPageFailingModuleIsDroppedAndTheStreamGoesOn) {
    pageLink.mode = PageLink::Mode::StreamedPages;
    SetDevice(0x400, 16);
    auto group = Build<Sim<TSmallPageGroup>>(1102);
    SelectLowHalf();
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({3, 0x1A0});
    core.Inject(plan);
    const auto data = Pattern(0x400);
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 0);
    // The exact list is compared, so a second line for module 3 or a line for another module would
    // fail the test. 0x1A0 / 16 is page 26, shown as 1ah.
    EXPECT_EQ(ErrorLines(), (Lines{"Programming error on Module 3 Page 1ah", "Program error found !"}));
    for (int m : {0, 1, 2}) EXPECT_EQ(ChipContent(m, 0x400), data) << m;
    EXPECT_EQ(AfterLastPage("BW[16]"), WireCommand(CmdEndTransfer));
}

TEST_F(PageGroupsTest, SmallPageFailedTransferStopsWithoutTheClosingCommand) {
    pageLink.mode = PageLink::Mode::StreamedPages;
    auto group = Build<Sim<TSmallPageGroup>>(1102);
    LoadBuffer(Pattern(0x400));
    SetProgramOption(memoption::ProgramProgram);
    // The fourth status byte answers page 3. That page has already gone out when the read fails,
    // which is why four page writes are counted below and not three.
    pageLink.FailAt("R", 4, "BW[64]");

    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(shell.HasLine(MsgError, "Programming error on Page 3h"));
    EXPECT_TRUE(shell.HasLine(MsgError, "Program error found !"));
    EXPECT_EQ(Count("BW[64]"), 4);
    EXPECT_EQ(Count(WireCommand(CmdEndTransfer)), 0);
}

// --- the options dialog -------------------------------------------------------------------------------

// The dialog as an operator fills it: one program range per showing.
class ScriptedRangeDialog : public shell::GroupDialogs {
public:
    // Writes the next scripted range into the option block as if it had been typed in. Once the
    // script is used up the block keeps its values, so the last range in a script should be one
    // the group accepts.
    void RunOptionsDialog(const TOptionDescriptors&, TOptionBlock& block, const char* caption) override {
        captions.push_back(caption);
        if (shown < ranges.size()) {
            block.Numbers[MemoryStartAddress] = ranges[shown].first;
            block.Numbers[MemoryEndAddress] = ranges[shown].second;
        }
        ++shown;
    }
    void RunConfigurationSheet(const TOptionPageTable&, const TOptionDescriptors&, TOptionBlock&) override {}
    int RunParameterSheet(int, const TVarName*) override { return 0; }

    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    // Counts showings, including those beyond the script, and doubles as the index of the next
    // range.
    std::size_t shown = 0;
    Lines captions;
};

TEST_F(PageGroupsTest, OptionsDialogAsksAgainUntilTheRangeLiesOnPages) {
    struct Row {
        std::uint32_t pageSize;
        std::pair<std::int32_t, std::int32_t> refused, accepted;
    };
    // The refused ranges fail in different ways: 0x10 to 0x4F starts and ends off a page, 0x00 to
    // 0x50 only ends off one, and 0x20 to 0x20 lies on pages of 1 but has equal start and end.
    // Adding one address, 0x20 to 0x21, makes the last acceptable.
    const Row rows[] = {
        {64, {0x10, 0x4F}, {0x40, 0xBF}},
        {64, {0x00, 0x50}, {0x00, 0x3FF}},
        {1, {0x20, 0x20}, {0x20, 0x21}},  // a one-address range is refused even with pages of 1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refused.first);
        SetDevice(0x400, row.pageSize);
        auto group = Build<Sim<TPageMemGroup>>(602);
        ScriptedRangeDialog dialog;
        dialog.ranges = {row.refused, row.accepted};
        shell::SetGroupDialogs(&dialog);

        group->OperationOptions();
        // Two showings and one box between them: the refused range brings the dialog back, and the
        // accepted one ends the loop without another message.
        EXPECT_EQ(dialog.captions, (Lines{"Device Operation Option", "Device Operation Option"}));
        ASSERT_EQ(shell.boxes.size(), 1u);
        EXPECT_EQ(shell.boxes[0].text, "Illegal range of address setting ! Retry again !");
        EXPECT_EQ(*group->ProgramStart, row.accepted.first);
        EXPECT_EQ(*group->ProgramEnd, row.accepted.second);
        // The editor goes to the start of the 16-byte row that holds the new start address. The
        // starts used here, 0x40, 0x00 and 0x20, are row starts already and come out unchanged.
        EXPECT_EQ(group->EditorPosition, row.accepted.first & ~0xF);
        // The dialog is a local of this pass, so the registered pointer is taken back while the
        // object still exists.
        shell::SetGroupDialogs(nullptr);
        group.reset();
    }
}

}  // namespace
}  // namespace pagetest
