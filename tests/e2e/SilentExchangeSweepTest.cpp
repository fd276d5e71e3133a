// The silent-exchange sweep through the whole USB stack.

#include "tests/e2e/SilentSweep.h"
#include "tests/e2e/UsbStackFixture.h"

namespace e2e {
namespace {

// Runs the shared sweep over the USB stack with its defaults: no pause between runs, and exchanges
// 2, 25, 48 and so on silenced, plus the last.
class SilentExchangeSweep : public SilentSweep<UsbStackFixture> {
protected:
    sim::ProgrammerCore& Core() override { return *core; }
    bool PresenceCheck() override { return CheckProgrammer(); }
};

TEST_P(SilentExchangeSweep, EndsAsAReportedFailureOrAsRealWork) {
    Sweep();
}

TEST_P(SilentExchangeSweep, EscRightAfterTheUnitFellSilentEndsAsABreak) {
    EscSweep();
}

TEST_P(SilentExchangeSweep, EscAtEvenLooksOfAnAnsweringUnitEndsAsABreak) {
    // Even means positions 0, 2, 4 in the list of distinct presses, not even exchange numbers.
    AnsweringEscSweep(0);
}

TEST_P(SilentExchangeSweep, EscAtOddLooksOfAnAnsweringUnitEndsAsABreak) {
    AnsweringEscSweep(1);
}

// GoogleTest refuses spaces in parameter names, so SweepRowName turns "Blank Check" into
// BlankCheck.
INSTANTIATE_TEST_SUITE_P(Operations, SilentExchangeSweep, ::testing::ValuesIn(SweepRows), SweepRowName);

}  // namespace
}  // namespace e2e
