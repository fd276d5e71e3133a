// The silent-exchange sweep through the printer-port stack: the parallel-port
// link, the real plug-ins from the build's program folder and the port
// driver kit on the simulated printer port, in front of the unit.

#include <algorithm>
#include <memory>

#include "lpt/PortSearch.h"
#include "sim/PrinterPort.h"
#include "tests/e2e/PrinterPortStack.h"
#include "tests/e2e/SilentSweep.h"

namespace e2e {
namespace {

// The plug-ins' ready wait in sleeps: short, so that a unit that stays
// silent costs few status reads before the link's step limit runs out.
constexpr int ReadyWaitSleeps = 10;
constexpr std::uint64_t PointsPerRun = 40;
// Each clock read moves the virtual clock this far, so that a silent unit
// runs out a step limit of seconds in a few thousand status reads.
constexpr std::uint64_t ClockReadStepUs = 2000;

class PrinterPortStackFixture : public PrinterPortStack {
protected:
    void BeforeSearch() override { clock.SetReadStepUs(ClockReadStepUs); }
    void AfterSearch() override { ASSERT_EQ(link->SetPlugInTimeout(ReadyWaitSleeps), 1); }
};

class PrinterPortSilentSweep : public SilentSweep<PrinterPortStackFixture> {
protected:
    sim::ProgrammerCore& Core() override { return unit; }
    bool PresenceCheck() override { return lpt::CheckProgrammer(*link); }
    // The operator's pause between two commands: a unit that missed an
    // exchange is back once its port has rested.
    void BetweenRuns() override { clock.AdvanceMs(sim::LptSilenceQuietMs); }
    // Every command and operand byte is an exchange of its own here: about
    // as many points per run as over USB, the stride still odd.
    std::uint64_t Stride(std::uint64_t total) override { return std::max(SweepStride, (total / PointsPerRun) | 1); }
};

TEST_P(PrinterPortSilentSweep, EndsAsAReportedFailureOrAsRealWork) {
    Sweep();
}

TEST_P(PrinterPortSilentSweep, EscRightAfterTheUnitFellSilentEndsAsABreak) {
    EscSweep();
}

TEST_P(PrinterPortSilentSweep, EscAtEvenLooksOfAnAnsweringUnitEndsAsABreak) {
    AnsweringEscSweep(0);
}

TEST_P(PrinterPortSilentSweep, EscAtOddLooksOfAnAnsweringUnitEndsAsABreak) {
    AnsweringEscSweep(1);
}

INSTANTIATE_TEST_SUITE_P(Operations, PrinterPortSilentSweep, ::testing::ValuesIn(SweepRows), SweepRowName);

}  // namespace
}  // namespace e2e
