// A unit on the printer port that leaves one exchange of a Blank Check
// unanswered, seen through the printer-port program's window: the operator
// reads the time-out and the failed check, never "completed", and after a
// pause the next check runs as on a unit that never missed anything. And
// the operator's Esc, which ends any operation on such a unit within a
// second instead of after the routine's limit.

#include <QAction>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "link/LinkBreak.h"
#include "runtime/MemGroup.h"
#include "sim/FaultPlan.h"
#include "tests/app/OperatorEye.h"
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

// The unit goes silent in the middle of Blank Check, Program, Read or Verify
// and stays silent while the link keeps asking it (it wants the port left
// alone for a while). The operator presses Esc once it has gone quiet: the
// operation ends within a second of the press as a break, not as a time-out
// of the routine's 20 s and never as completed; after a pause the same
// command completes. All of it on the virtual clock.
TEST_F(SilentPrinterPortWindow, EscEndsEveryOperationOnASilentUnitAndTheNextRunCompletes) {
    // A status read of the port costs about a microsecond, as on the real
    // bus, so a plug-in call's ready wait costs on this clock what it does
    // on the port.
    clock.SetReadStepUs(1);
    StartWithUnitAt(0x378);
    ASSERT_EQ(NoProgrammerIdentified, 0);
    PickSampleFlash();
    ASSERT_TRUE(app->CurrentGroup);
    // The first 16 KB: the break is the same at any address, and every
    // byte is an exchange of its own on this link.
    auto* memory = dynamic_cast<TMemGroup*>(app->CurrentGroup.get());
    ASSERT_NE(memory, nullptr);
    *memory->ProgramEnd = 0x3FFF;
    struct Operation {
        const char* name;
        Qt::Key key;
    };
    const Operation operations[] = {
        {"Program", Qt::Key_P}, {"Blank Check", Qt::Key_B}, {"Read", Qt::Key_R}, {"Verify", Qt::Key_V}};

    // What the log shows from the command on.
    auto run = [&](Qt::Key key, const char* mark) {
        PrintMessage(MsgInfo, "%s", mark);
        PressKey(key, Qt::AltModifier);
        const auto texts = LogTexts();
        auto from = std::find(texts.rbegin(), texts.rend(), std::string(mark)).base();
        return std::vector<std::string>(from, texts.end());
    };
    auto has = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    auto shown = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += "\n  " + line;
        return text;
    };

    for (const Operation& op : operations) {
        const std::string completed = std::string(op.name) + " completed !";
        clock.AdvanceMs(sim::LptSilenceQuietMs);
        unitCore->Inject(sim::FaultPlan{});
        const auto clean = run(op.key, "-- clean --");
        ASSERT_TRUE(has(clean, completed)) << op.name << shown(clean);
        const std::uint64_t total = unitCore->ExchangeCount();

        for (const std::uint64_t silent : {total / 4, total * 3 / 4}) {
            SCOPED_TRACE(std::string(op.name) + " silent at exchange " + std::to_string(silent) + " of " +
                         std::to_string(total));
            clock.AdvanceMs(sim::LptSilenceQuietMs);
            sim::FaultPlan plan;
            plan.SilentExchanges = {silent};
            unitCore->Inject(plan);
            std::uint64_t pressedAt = 0;
            std::vector<std::string> lines;
            {
                OperatorEye eye([&] {
                    if (pressedAt != 0 || unitCore->ExchangeCount() < silent) return;
                    pressedAt = clock.Now();
                    QWidget* window = QApplication::activeWindow();
                    QTest::keyClick(window != nullptr ? window : &Frame(), Qt::Key_Escape);
                });
                lines = run(op.key, "-- silent --");
            }
            const std::uint64_t end = clock.Now();
            ASSERT_NE(pressedAt, 0u) << "the program took no input while the unit was silent" << shown(lines);
            EXPECT_LT(end - pressedAt, 1'000'000u) << shown(lines);
            EXPECT_TRUE(has(lines, std::string(op.name) + " Aborted !")) << shown(lines);
            EXPECT_FALSE(has(lines, "System timer time out !")) << shown(lines);
            EXPECT_FALSE(has(lines, completed)) << shown(lines);
            EXPECT_EQ(LinkBrokenOff, 1);

            clock.AdvanceMs(sim::LptSilenceQuietMs);
            unitCore->Inject(sim::FaultPlan{});
            const auto after = run(op.key, "-- after --");
            EXPECT_TRUE(has(after, completed)) << "the unit was not found again" << shown(after);
        }
    }
}

}  // namespace
}  // namespace apptest
