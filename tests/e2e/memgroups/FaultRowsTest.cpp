// Injected faults on the full-page, sector, block and segment classes: one row per
// fault, with every error line the operator is told. The failing module is
// dropped, the others finish, and nothing reports success.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/FaultPlans.h"
#include "tests/e2e/memgroups/MemGroupFixture.h"

namespace e2e {
namespace {

enum class Step { Program, VerifyAfterProgram, BlankCheck };

struct FaultRow {
    const char* name;
    const char* groupClass;
    sim::FaultPlan plan;
    Step step;
    int module;
    Lines errors;
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

class FaultRows : public MemGroupFixture, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(FaultRows, FailingModuleIsReportedAndDropped) {
    const FaultRow& row = GetParam();
    BuildClass(row.groupClass);
    ASSERT_NE(group, nullptr);
    LoadBuffer(Pattern(BufferBytes()));
    if (row.step == Step::VerifyAfterProgram) {
        SetProgramOption(memoption::ProgramProgram);
        ASSERT_EQ(group->Program(), 1) << Log();
    }
    core->Inject(row.plan);
    const char* completed = "Program completed !";
    switch (row.step) {
        case Step::Program:
            SetProgramOption(memoption::ProgramProgram);
            Run([&] { return group->Program(); }, 0);
            break;
        case Step::VerifyAfterProgram:
            completed = "Verify completed !";
            Run([&] { return group->Verify(); }, 0);
            break;
        case Step::BlankCheck:
            completed = "Blank Check completed !";
            Run([&] { return group->BlankCheck(); }, 0);
            break;
    }
    EXPECT_EQ(LinesAt(MsgError), row.errors) << Log();
    ExpectOnlyFailed(row.module, completed);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FaultRows,
    ::testing::Values(
        // Framed pages of 256 bytes: the page number.
        FaultRow{"page_program", "TFullPageGroup", FailAt(3, 5 * 256 + 17), Step::Program, 3,
                 {"Programming error on Module 3 Page 5h", "Program error found !"}},
        FaultRow{"page_verify", "TFullPageGroup", StuckCell(2, 3 * 256 + 1, 0x00), Step::VerifyAfterProgram, 2,
                 {"Verifying at 4.75V error on Module 2 Page 3h", "Verify error found !"}},
        FaultRow{"page_blank_check", "TFullPageGroup", NotBlank(6, 31 * 256), Step::BlankCheck, 6,
                 {"Blank Checking error on Module 6 Page 1fh", "Blank Check error found !"}},
        // Sector by sector: the module that did not take the second sector is named with the sector's start.
        FaultRow{"sector_program", "TEFPMemGroup", FailAt(2, 0x8010), Step::Program, 2,
                 {"Programming error on Module 2 Device Address 8000h", "Program error found !"}},
        FaultRow{"sector_verify", "TEFPMemGroup", StuckCell(4, 0x8FFF, 0x00), Step::VerifyAfterProgram, 4,
                 {"Buffer Address 8fffh", "Device Address 8fffh", "Expect Data 8Bh", "Module 4 Device Data 00h",
                  "Verify error found !"}},
        // Verified transfers of 128-byte pages: the failing page's addresses (written without the h).
        FaultRow{"block_program", "TNewMemGroup", FailAt(1, 3), Step::Program, 1,
                 {"Programming error on Module 1 Address 180 to 1ff", "Program error found !"}},
        FaultRow{"block_verify", "TNewMemGroup", StuckCell(3, 0x7F80, 0x00), Step::VerifyAfterProgram, 3,
                 {"Verifying error on Module 3 Address 7f80 to 7fff", "Verify error found !"}},
        FaultRow{"block_blank_check", "TNewMemGroup", NotBlank(5, 0x4001), Step::BlankCheck, 5,
                 {"Blank checking error on Module 5 Device Address 4001h", "Blank Check error found !"}},
        // Segments: buffer and device address of the failing unit in the second segment.
        FaultRow{"segment_program", "TAddTabMemGroup", FailAt(5, 0xFC10), Step::Program, 5,
                 {"Programming error on Module 5 BufAddress fc10h DevAddress fc10h", "Program error found !"}},
        FaultRow{"segment_blank_check", "TAddTabMemGroup", NotBlank(0, 0xFC7F), Step::BlankCheck, 0,
                 {"Blank checking error on Module 0 BufAddress fc7fh DevAddress fc7fh", "Blank Check error found !"}},
        // Pages over segments: the linear page's addresses (third segment, second page).
        FaultRow{"segment_block_program", "TNewAddTabGroup", FailAt(7, 0x201), Step::Program, 7,
                 {"Programming error on Module 7 Address 2080 to 20ff", "Program error found !"}},
        FaultRow{"segment_page_program", "TTMMSMemGroup", FailAt(0, 0xFC05), Step::Program, 0,
                 {"Programming error on Module 0 Address 400 to 47f", "Program error found !"}},
        FaultRow{"segment_page_verify", "TTMMSMemGroup", StuckCell(6, 0x3FF, 0x00), Step::VerifyAfterProgram, 6,
                 {"Verifying error on Module 6 Address 380 to 3ff", "Verify error found !"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
