// A unit on the printer port that leaves one exchange of a Blank Check
// unanswered, seen through the printer-port program's window: the operator
// reads the time-out and the failed check, never "completed", and after a
// pause the next check runs as on a unit that never missed anything.

#include <QAction>
#include <algorithm>
#include <string>
#include <vector>

#include "sim/FaultPlan.h"
#include "tests/app/PrinterPortAppFixture.h"

namespace apptest {
namespace {

using SilentPrinterPortWindow = PrinterPortAppFixture;

TEST_F(SilentPrinterPortWindow, MissedExchangeFailsTheCheckAndTheNextCheckRunsClean) {
    StartWithUnitAt(0x378);
    ASSERT_EQ(NoProgrammerIdentified, 0);
    PickSampleFlash();
    ASSERT_TRUE(app->CurrentGroup);
    QAction* blankCheck = Frame().Action(ID_BLANK_CHECK);
    ASSERT_NE(blankCheck, nullptr);

    // What the log shows from a command on.
    auto runCheck = [&](const char* mark) {
        PrintMessage(MsgInfo, "%s", mark);
        blankCheck->trigger();
        const auto texts = LogTexts();
        auto from = std::find(texts.rbegin(), texts.rend(), std::string(mark)).base();
        return std::vector<std::string>(from, texts.end());
    };
    auto has = [](const std::vector<std::string>& lines, const char* text) {
        return std::find(lines.begin(), lines.end(), std::string(text)) != lines.end();
    };

    unitCore->Inject(sim::FaultPlan{});
    const auto clean = runCheck("-- clean --");
    ASSERT_TRUE(has(clean, "Blank Check completed !"));
    const std::uint64_t exchanges = unitCore->ExchangeCount();

    // Silent at points spread over the check, each run after an operator's pause.
    for (const std::uint64_t silent : {exchanges / 4, exchanges / 2, exchanges * 3 / 4}) {
        SCOPED_TRACE("silent at exchange " + std::to_string(silent) + " of " + std::to_string(exchanges));
        clock.AdvanceMs(sim::LptSilenceQuietMs);
        sim::FaultPlan plan;
        plan.SilentExchanges = {silent};
        unitCore->Inject(plan);
        const auto lines = runCheck("-- silent --");
        EXPECT_TRUE(has(lines, "System timer time out !"));
        EXPECT_TRUE(has(lines, "Blank Check error found !"));
        EXPECT_FALSE(has(lines, "Blank Check completed !"));
        for (const std::string& line : lines) EXPECT_EQ(line.find("Module "), std::string::npos) << line;
    }

    clock.AdvanceMs(sim::LptSilenceQuietMs);
    unitCore->Inject(sim::FaultPlan{});
    const auto after = runCheck("-- after --");
    EXPECT_TRUE(has(after, "Blank Check completed !"));
    EXPECT_FALSE(has(after, "System timer time out !"));
    EXPECT_EQ(unitCore->ExchangeCount(), exchanges);
}

}  // namespace
}  // namespace apptest
