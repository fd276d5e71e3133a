// The block-program groups on eight simulated modules: pages streamed
// several per transfer, the first failing page reported and the stream
// resumed after it, page-aligned options, the per-segment walk, and the
// page-by-page stream with a status byte per page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "groups/BlockGroups.h"
#include "link/ProgrammerCommands.h"
#include "sim/ProgrammerCore.h"
#include "tests/groups/SegmentGroupFixture.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace segtest {
namespace {

// Makes the static function public, so the rule can be tested without building a group.
struct TransferSize : TNewMemGroup {
    using TNewMemGroup::PagesPerTransfer;
};

TEST(BlockTransfers, AboutOnePercentOfThePagesAndAtMost8192Bytes) {
    struct Row {
        std::int64_t pages, pageBytes, perTransfer;
    };
    // The rows follow the smaller of pages / 100 and 8192 / page bytes, both rounded down, but at
    // least 1. For 100000 pages of 16 bytes that is the smaller of 1000 and 512; for 50 pages the
    // quotient 0 is raised to 1.
    const Row rows[] = {
        {50, 16, 1},         // fewer than 100 pages: one per transfer
        {4096, 16, 40},      // 1 %
        {100000, 16, 512},   // the 8192-byte limit
        {1000, 8192, 1},     // a page of 8192 bytes: one per transfer
        {100000, 16384, 1},  // a larger page too
        {250, 32, 2},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TransferSize::PagesPerTransfer(row.pages, row.pageBytes), row.perTransfer)
            << row.pages << " x " << row.pageBytes;
}

// BV lines of the transcript: one per transfer, "BV <pages>x<page bytes> ...".
std::vector<std::string> Transfers(const std::vector<std::string>& transcript) {
    // Keeps the word after "BV ": a line that starts "BV 20x16 " gives "20x16". The number of
    // entries is then the number of transfers, and an entry shows how full its transfer was.
    std::vector<std::string> lines;
    for (const auto& line : transcript)
        if (line.rfind("BV ", 0) == 0) lines.push_back(line.substr(3, line.find(' ', 3) - 3));
    return lines;
}

// --- TNewMemGroup ---------------------------------------------------------------------------------

class NewMemGroupTest : public SegmentGroupFixture {
protected:
    void SetUp() override {
        SegmentGroupFixture::SetUp();
        // 0x8000 addresses in pages of 0x10 make 2048 pages, or 20 per transfer by the one-percent
        // rule. The page numbers and transfer counts in the tests below rest on these values.
        setup.family = 1202;
        setup.size = 0x8000;
        setup.bufferSize = 0x8000;
        setup.page = 0x10;
        Make();
    }
    void TearDown() override {
        group.reset();
        SegmentGroupFixture::TearDown();
    }
    // Releases the old group before the device is rewritten, then builds a new one from the
    // current setup. A change to setup takes effect only through this call.
    void Make() {
        group.reset();
        WriteDevice(setup);
        group = Build<TNewMemGroup>();
        ASSERT_TRUE(group->Loaded());
    }

    DeviceSetup setup;
    std::unique_ptr<SimGroup<TNewMemGroup>, GroupDeleter> group;
};

// The page size comes from the device and is reached through a pointer into the runtime data, so
// the pointer is checked before it is read. This group, unlike the segment groups, does have a
// program-and-verify routine.
TEST_F(NewMemGroupTest, ConstructionBindsThePageSize) {
    ASSERT_NE(group->PageCell, nullptr);
    EXPECT_EQ(*group->PageCell, 0x10);
    EXPECT_EQ(FunctionIndexTable[FunDnldProgVer], RDnldProgVer);
    EXPECT_EQ(MemCells.Address, &RuntimeTables->Variables[VAddress]);
}

TEST_F(NewMemGroupTest, ProgramStreamsPagesAndVerifiesOnEightModules) {
    LoadPattern(0x8000);
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramVerify);

    EXPECT_EQ(group->Program(), 1);
    EXPECT_TRUE(ErrorLines().empty()) << ErrorLines().front();
    const Lines steps = shell.LinesAt(MsgResult);
    const Lines expectedOrder = {"Programming .....", "Programming and Verifying ...", "Verifing at 5.00V",
                                 "Program completed !"};
    // Each search starts where the last one ended, so the lines must appear in this order, with
    // others allowed between them. Once a line is missing, the position is at the end and the
    // later ones fail too.
    auto at = steps.begin();
    for (const auto& line : expectedOrder) {
        at = std::find(at, steps.end(), line);
        EXPECT_NE(at, steps.end()) << line;
    }
    // Program, program-and-verify in the program mode, verify.
    EXPECT_EQ(group->stepCodes, (std::vector<int>{2, 2, 4}));
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(ChipBytes(m, 0, 0x8000), Expected(0, 0x8000)) << m;
    // 2048 pages, 20 per transfer, in each of the three passes.
    const auto transfers = Transfers(statusLink.Transcript());
    // 2048 pages at 20 per transfer need 103 transfers: 102 full ones and a last one with 8 pages.
    EXPECT_EQ(transfers.size(), 3u * 103u);
    EXPECT_EQ(transfers.front(), "20x16");
    // The progress counts pages.
    ASSERT_FALSE(shell.progress.empty());
    EXPECT_EQ(shell.progress.front().title, "Programming");
    EXPECT_EQ(shell.progress.front().percents.back(), 100);
}

TEST_F(NewMemGroupTest, AFailingPageIsReportedAndTheStreamResumesAfterIt) {
    struct Row {
        const char* name;
        std::uint32_t page;
        std::size_t transfers;
        const char* line;
    };
    // Page 40 is address 40 * 16 = 0x280 and page 59 is 0x3B0. After page 40 fails, the stream
    // restarts at 41: the 2007 pages left need 101 transfers, and with the 3 already sent that
    // makes 104. After page 59 it restarts at 60, where a transfer began anyway, so the count
    // stays 103.
    const Row rows[] = {
        // Pages 40 to 59 go in one transfer.
        {"first page of a transfer", 40, 104, "Programming error on Module 3 Address 280 to 28f"},
        {"last page of a transfer", 59, 103, "Programming error on Module 3 Address 3b0 to 3bf"},
    };
    LoadPattern(0x8000);
    SetProgramOption(memoption::ProgramProgram);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row programmed the chips, so every module gets a fresh one; old data would
        // make the comparison at the end pass without any programming.
        for (int m = 0; m < ModuleCount; ++m) {
            core.RemoveChip(m);
            core.InsertChip(m, sim::Chip(sim::ChipModel{"SIM29F040", 0x1F, 0xA4, 0x80000, 0x10000}));
        }
        sim::FaultPlan plan;
        // For this group the second number is a page number, not a cell address.
        plan.ModuleFailures.push_back({3, row.page});
        core.Inject(plan);
        // Switches off the program-and-verify pass, so the transfers counted below belong to a
        // single pass.
        FunctionIndexTable[FunDnldProgVer] = -1;  // one pass
        // Module 3 was marked as failed by the previous row and would otherwise be left out of
        // this one.
        SelectAllModules();
        shell.lines.clear();
        statusLink.ClearTranscript();

        EXPECT_EQ(group->Program(), 0);
        EXPECT_EQ(ErrorLines(), (Lines{row.line, "Program error found !"}));
        EXPECT_EQ(Transfers(statusLink.Transcript()).size(), row.transfers);
        // One failing page means exactly one hold and one resume; a second pair would show that
        // the page was reported twice or sent again.
        EXPECT_EQ(CountCommand(WireCommand(CmdHoldStream)), 1);
        EXPECT_EQ(CountCommand(WireCommand(CmdResumeStream)), 1);
        EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleFailed);
        // Pages that share the transfer with the failing one must still reach the other modules,
        // so their whole range is compared.
        for (int m : {0, 2, 4, 7}) EXPECT_EQ(ChipBytes(m, 0, 0x8000), Expected(0, 0x8000)) << m;
    }
}

TEST_F(NewMemGroupTest, BlankCheckHoldsTheStreamAroundAReport) {
    core.ChipAt(2)->Preload(0x30, {0x00});
    EXPECT_EQ(group->BlankCheck(), 0);
    EXPECT_EQ(ErrorLines(),
              (Lines{"Blank checking error on Module 2 Device Address 30h", "Blank Check error found !"}));
    const auto& t = statusLink.Transcript();
    const auto hold = std::find(t.begin(), t.end(), WireCommand(CmdHoldStream));
    ASSERT_NE(hold, t.end());
    // The search starts at the hold, so a resume that came before it would not count. A stream
    // left on hold would stall the rest of the check.
    EXPECT_NE(std::find(hold, t.end(), WireCommand(CmdResumeStream)), t.end());
    EXPECT_EQ(SystemSettings.ModuleStatus[1], ModuleActive);
}

TEST_F(NewMemGroupTest, OptionsTakeOnlyWholePages) {
    struct Row {
        std::int32_t start, end;
        bool legal;
    };
    // The start must be a multiple of 0x10, end + 1 as well, and the end must lie above the start.
    // 0x10 to 0x2F is two whole pages, while 0x2E leaves the second page one address short.
    const Row rows[] = {
        {0, 0x7FFF, true},   {0x10, 0x2F, true}, {0x08, 0x2F, false},  // start inside a page
        {0x10, 0x2E, false},                                           // end not the last address of a page
        {0x10, 0x10, false},                                           // start equal to end
    };
    for (const Row& row : rows) {
        TOptionBlock options = Options();
        options.Numbers[MemoryStartAddress] = row.start;
        options.Numbers[MemoryEndAddress] = row.end;
        EXPECT_EQ(group->OptionValuesUsable(options), row.legal) << std::hex << row.start << ".." << row.end;
    }
}

TEST_F(NewMemGroupTest, ARangeOfPartPagesFailsInsteadOfLeavingItsTailUnsent) {
    LoadPattern(0x8000);
    SetProgramOption(memoption::ProgramProgram);
    *group->ProgramEnd = 0x7FF7;
    // 0x7FF7 + 1 leaves 8 addresses over when divided by 0x10. Counting whole pages would drop
    // them silently, so the step refuses the range before the first transfer.
    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(
        HasLine(MsgError, "Programming error : Address 0h to 7ff7h is not a range of whole pages of 10h addresses !"));
    EXPECT_FALSE(HasLine(MsgResult, "Program completed !"));
    EXPECT_TRUE(Transfers(statusLink.Transcript()).empty());
}

TEST_F(NewMemGroupTest, AFailingPageNamedOutsideTheTransferEndsTheStep) {
    sim::FaultPlan plan;
    // Page 45 goes out in the third transfer, pages 40 to 59. As the overridden count names no
    // page inside it, the report falls back to page 40, address 0x280.
    plan.ModuleFailures.push_back({5, 45});
    core.Inject(plan);
    statusLink.groupsLeftOverride = 1;  // more pages left than were sent
    LoadPattern(0x8000);
    SetProgramOption(memoption::ProgramProgram);
    FunctionIndexTable[FunDnldProgVer] = -1;

    EXPECT_EQ(group->Program(), 0);
    // Reported at the transfer's first page, and no page after it goes out.
    EXPECT_EQ(ErrorLines(), (Lines{"Programming error on Module 5 Address 280 to 28f", "Program error found !"}));
    // Pages 0 to 19, 20 to 39 and 40 to 59 were sent. Resuming from a position that is not known
    // could skip pages or send them twice, so the step stops.
    EXPECT_EQ(Transfers(statusLink.Transcript()).size(), 3u);
    EXPECT_FALSE(HasLine(MsgResult, "Program completed !"));
}

TEST_F(NewMemGroupTest, MissingDownloadRoutinesRefuseAtLevelTwo) {
    struct Row {
        FunctionIndexEntry entry;
        int (TMemGroup::*operation)();
        const char* line;
    };
    const Row rows[] = {
        {FunDnldProg, &TMemGroup::Program, "Funtion DnLdProgram not initialed yet !"},
        {FunDnldVerify, &TMemGroup::Verify, "Funtion DnLdVerify not initialed yet !"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // The entry is put back at the end of the row, so the next row lacks only its own routine.
        const std::int16_t kept = FunctionIndexTable[row.entry];
        FunctionIndexTable[row.entry] = -1;
        SelectAllModules();
        shell.lines.clear();
        // The explicit dereference is needed because unique_ptr has no ->* operator.
        EXPECT_EQ(((*group).*row.operation)(), 0);
        EXPECT_TRUE(HasLine(MsgResult, row.line));
        EXPECT_FALSE(HasLine(MsgResult, "Verify completed !"));
        FunctionIndexTable[row.entry] = kept;
    }
}

TEST_F(NewMemGroupTest, UserBreakLogsTheBufferAddressReached) {
    LoadPattern(0x8000);
    SetProgramOption(memoption::ProgramProgram);
    // Two transfers carry 2 * 20 * 16 = 640 = 0x280 bytes, so the logged address is the first one
    // not yet sent.
    shell.breakOnPump = 2;
    group->Program();
    // Two transfers of 20 pages of 16 bytes.
    EXPECT_EQ(shell.LinesAt(MsgInfo).front(), "User Break On Buffer Address 280h");
    EXPECT_TRUE(HasLine(MsgWarning, "Program Aborted !"));
}

TEST_F(NewMemGroupTest, FactoryBuildsTheBlockGroupsForTheirFamilies) {
    group.reset();
    // The classes have to be registered before the factory can find one for the family set in
    // SetUp.
    RegisterBlockGroupClasses();
    CreateDeviceGroup(selection, current);
    ASSERT_TRUE(current);
    EXPECT_NE(dynamic_cast<TNewMemGroup*>(current.get()), nullptr);
}

// --- TNewAddTabGroup and TTMMSMemGroup ---------------------------------------------------------

class SegmentPageGroupTest : public SegmentGroupFixture {
protected:
    // A test fills just one of the two pointers; resetting the empty one does nothing. There is no
    // SetUp here because family, page size and segment lists differ, so each test writes its
    // device and builds the group itself.
    void TearDown() override {
        newAddTab.reset();
        tmms.reset();
        SegmentGroupFixture::TearDown();
    }
    DeviceSetup setup;
    std::unique_ptr<SimGroup<TNewAddTabGroup>, GroupDeleter> newAddTab;
    std::unique_ptr<SimGroup<TTMMSMemGroup>, GroupDeleter> tmms;
};

TEST_F(SegmentPageGroupTest, NewAddTabProgramsEachSegmentInPagesAndReadsItBack) {
    setup.family = 1502;
    setup.page = 0x100;
    WriteDevice(setup);
    newAddTab = Build<TNewAddTabGroup>();
    ASSERT_TRUE(newAddTab->Loaded());
    EXPECT_EQ(*newAddTab->PageCell, 0x100);
    EXPECT_EQ(newAddTab->BufAddressCell, &RuntimeTables->Variables[VBufAddress]);
    // This group has no program-and-verify routine. That is why the message of that pass must be
    // absent below, while the separate verify still runs.
    EXPECT_EQ(FunctionIndexTable[FunDnldProgVer], -1);
    LoadPattern(0x4800);
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramVerify);

    EXPECT_EQ(newAddTab->Program(), 1);
    EXPECT_TRUE(ErrorLines().empty()) << ErrorLines().front();
    EXPECT_FALSE(HasLine(MsgResult, "Programming and Verifying ..."));
    EXPECT_TRUE(HasLine(MsgResult, "Verifing at 5.00V"));
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_EQ(ChipBytes(m, 0x3000, 0x1000), Expected(0x3000, 0x1000)) << m;
        EXPECT_EQ(ChipBytes(m, 0x10000, 0x800), Expected(0x4000, 0x800)) << m;
    }

    // Erasing the buffer first makes sure that the data compared after the read came from the
    // modules.
    std::vector<std::uint8_t> erased(0x4800, 0xFF);
    OperationState.MainBuffer->Write(erased.data(), 0, erased.size());
    EXPECT_EQ(newAddTab->Read(), 1);
    EXPECT_EQ(BufferBytes(0x4000, 0x800), Expected(0x4000, 0x800));
}

TEST_F(SegmentPageGroupTest, NewAddTabReportsAFailingPageByItsLinearAddresses) {
    setup.family = 1502;
    setup.page = 0x100;
    WriteDevice(setup);
    newAddTab = Build<TNewAddTabGroup>();
    sim::FaultPlan plan;
    // Pages are numbered by device address here: 0x10000 / 0x100 = page 0x100. The message gives
    // linear addresses instead, and segment 3 begins at linear 0x2000, hence 2000 to 20ff.
    plan.ModuleFailures.push_back({6, 0x10000 / 0x100});  // the first page of segment 3
    core.Inject(plan);
    LoadPattern(0x4800);
    SetProgramOption(memoption::ProgramProgram);

    EXPECT_EQ(newAddTab->Program(), 0);
    EXPECT_EQ(ErrorLines(), (Lines{"Programming error on Module 6 Address 2000 to 20ff", "Program error found !"}));
    // Module 0 gets the whole of segment 3, so the stream went on after module 6 failed on the
    // segment's first page.
    EXPECT_EQ(ChipBytes(0, 0x10000, 0x800), Expected(0x4000, 0x800));
}

TEST_F(SegmentPageGroupTest, SegmentsThatAreNotWholePagesAreRefusedBeforeTheStream) {
    setup.family = 1502;
    // The range as a whole passes, 0x480 / 0x90 = 8, but 0x400 is seven pages and a part. A check
    // of the total alone would let a page run across the segment end into addresses that belong to
    // another place.
    setup.segmentIndex = 42;  // 0x400 and 0x80 bytes
    setup.size = 0x480;
    setup.bufferSize = 0x10000;
    setup.page = 0x90;  // the range is 8 pages, its segments are not
    WriteDevice(setup);
    newAddTab = Build<TNewAddTabGroup>();
    LoadPattern(0x10000);
    SetProgramOption(memoption::ProgramProgram);

    EXPECT_EQ(newAddTab->Program(), 0);
    EXPECT_TRUE(HasLine(MsgError, "Programming error : segment 1 at DevAddress 0h is not whole pages !"));
    // The refusal comes before any data goes out, so no module is left partly programmed.
    EXPECT_TRUE(Transfers(statusLink.Transcript()).empty());
}

TEST_F(SegmentPageGroupTest, TmmsWritesPageByPageAndStartsEachSegmentAtItsOwnBufferPlace) {
    setup.family = 2502;
    setup.page = 0x10;
    WriteDevice(setup);
    tmms = Build<TTMMSMemGroup>();
    ASSERT_TRUE(tmms->Loaded());
    EXPECT_EQ(*tmms->PageCell, 0x10);
    // This group waits for a status byte after a page, and the simulated link gives one only when
    // told to.
    statusLink.answerPageStatus = true;
    LoadPattern(0x4800);
    SetProgramOption(memoption::ProgramProgram);
    // 259 pages, two per transfer; the first segment's piece is three pages.
    *tmms->ProgramStart = 0xFD0;
    *tmms->ProgramEnd = 0x1FFF;

    // 0xFD0 to 0x1FFF is 0x1030 addresses, or 259 pages. The first piece ends at 0xFFF after three
    // of them, so its second transfer carries one page instead of two and must not reach into the
    // next segment.
    EXPECT_EQ(tmms->Program(), 1);
    EXPECT_TRUE(ErrorLines().empty()) << ErrorLines().front();
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_EQ(ChipBytes(m, 0xFD0, 0x30), Expected(0xFD0, 0x30)) << m;
        EXPECT_EQ(ChipBytes(m, 0x3000, 0x1000), Expected(0x3000, 0x1000)) << m;
        // 0xFC0 starts the page just before the range and must stay erased.
        EXPECT_EQ(ChipBytes(m, 0xFC0, 1), std::vector<std::uint8_t>{0xFF}) << m;
    }
    // The first piece ended at the segment end: its transfer end came after
    // three pages, then the second segment's routine set the position.
    const auto& t = statusLink.Transcript();
    // Reduces the transcript to pages, transfer ends and address settings, in their order. A
    // written page is a BW line with sixteen spaces, one before each byte; shorter writes are left
    // out.
    std::vector<std::string> pagesAndEnds;
    for (const auto& line : t) {
        if (line.rfind("BW", 0) == 0 && std::count(line.begin(), line.end(), ' ') == 16)  // a 16-byte page
            pagesAndEnds.push_back("page");
        else if (line == WireCommand(CmdEndTransfer) || line == WireCommand(sim::DialectSetAddress))
            pagesAndEnds.push_back(line);
    }
    const auto firstEnd = std::find(pagesAndEnds.begin(), pagesAndEnds.end(), WireCommand(CmdEndTransfer));
    // The iterator is used below, so the test stops here when no transfer end was found.
    ASSERT_NE(firstEnd, pagesAndEnds.end());
    EXPECT_EQ(std::count(pagesAndEnds.begin(), firstEnd, "page"), 3);
    // Next in the reduced list, that is, before another page or transfer end; other commands in
    // between would not show.
    EXPECT_EQ(*(firstEnd + 1), WireCommand(sim::DialectSetAddress));
}

TEST_F(SegmentPageGroupTest, TmmsDropsAModuleOnItsFailingPageAndGoesOn) {
    setup.family = 2502;
    setup.page = 0x10;
    WriteDevice(setup);
    tmms = Build<TTMMSMemGroup>();
    statusLink.answerPageStatus = true;
    sim::FaultPlan plan;
    // Here the fault is a device cell, unlike the page numbers above. Cell 0x3025 lies in the page
    // 0x3020 to 0x302F, and segment 2 maps device 0x3000 to linear 0x1000, so the message says
    // 1020 to 102f.
    plan.ModuleFailures.push_back({4, 0x3025});
    core.Inject(plan);
    LoadPattern(0x4800);
    SetProgramOption(memoption::ProgramProgram);

    EXPECT_EQ(tmms->Program(), 0);
    EXPECT_EQ(ErrorLines(), (Lines{"Programming error on Module 4 Address 1020 to 102f", "Program error found !"}));
    EXPECT_EQ(SystemSettings.ModuleStatus[4], ModuleFailed);
    // Module 0 is complete to the end of segment 3, and module 4 is still erased from the page
    // after its failure: the module is dropped, the stream is not stopped.
    EXPECT_EQ(ChipBytes(0, 0x10000, 0x800), Expected(0x4000, 0x800));
    EXPECT_EQ(ChipBytes(4, 0x3030, 1), std::vector<std::uint8_t>{0xFF});
}

}  // namespace
}  // namespace segtest
