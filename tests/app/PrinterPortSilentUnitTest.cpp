// A unit on the printer port that leaves one exchange of a Blank Check
// unanswered, seen through the printer-port program's window: the operator
// reads the time-out and the failed check, never "completed", and after a
// pause the next check runs as on a unit that never missed anything. A unit
// that never sends the last byte of a read, whose floating data lines never
// pass for its answer. And the operator's Esc, which ends any operation on
// such a unit within a second instead of after the routine's limit.

#include <QAction>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "link/LinkBreak.h"
#include "platform/PcPorts.h"
#include "platform/PortSpace.h"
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

// The unit's printer port with a note of every EPP data read the program
// makes: the unit's stream at the read and the unit's exchanges that the
// read cycle ran (the bytes a read clocks out, and the read itself last).
class ReadCycleNotes final : public platform::portkit::PortSpace {
public:
    struct Note {
        sim::StreamMode stream;
        std::uint64_t first;  // the read's first exchange
        std::uint64_t last;   // the read itself
    };
    ReadCycleNotes(sim::PrinterPort& port, sim::ProgrammerCore& core) : port_(port), core_(core) {}
    bool Serves(std::uint16_t first, std::uint16_t count) const override { return port_.Serves(first, count); }
    bool Read(std::uint16_t at, std::uint8_t& value) override {
        const std::uint64_t before = core_.ExchangeCount();
        const bool served = port_.Read(at, value);
        if (at == port_.Base() + platform::pcport::EppDataRegister)
            notes.push_back({core_.Stream(), before + 1, core_.ExchangeCount()});
        return served;
    }
    bool Write(std::uint16_t at, std::uint8_t value) override { return port_.Write(at, value); }

    // The exchanges of the noted reads themselves in that stream, oldest first.
    std::vector<std::uint64_t> ReadsIn(sim::StreamMode stream) const {
        std::vector<std::uint64_t> exchanges;
        for (const Note& note : notes)
            if (note.stream == stream) exchanges.push_back(note.last);
        return exchanges;
    }
    // The exchange or the first after it that no read cycle runs.
    std::uint64_t OutsideReads(std::uint64_t exchange) const {
        for (bool moved = true; moved;) {
            moved = false;
            for (const Note& note : notes) {
                if (exchange >= note.first && exchange <= note.last) {
                    exchange = note.last + 1;
                    moved = true;
                }
            }
        }
        return exchange;
    }
    std::vector<Note> notes;

private:
    sim::PrinterPort& port_;
    sim::ProgrammerCore& core_;
};

class NotedPrinterPortWindow : public PrinterPortAppFixture {
protected:
    void StartWithNotedPort() {
        unitCore = std::make_unique<sim::ProgrammerCore>();
        sim::ApplySimulation(sim::DefaultSimulation(), *unitCore);
        unitPort = std::make_unique<sim::PrinterPort>(*unitCore, 0x378);
        noted = std::make_unique<ReadCycleNotes>(*unitPort, *unitCore);
        StartOn(noted.get());
    }
    // What the log shows from the command on.
    std::vector<std::string> Run(Qt::Key key, const char* mark) {
        PrintMessage(MsgInfo, "%s", mark);
        PressKey(key, Qt::AltModifier);
        const auto texts = LogTexts();
        auto from = std::find(texts.rbegin(), texts.rend(), std::string(mark)).base();
        return std::vector<std::string>(from, texts.end());
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    static std::string Shown(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += "\n  " + line;
        return text;
    }
    std::vector<std::uint8_t> BufferStart(std::size_t bytes) {
        std::vector<std::uint8_t> data(bytes);
        OperationState.MainBuffer->Read(data.data(), 0, bytes);
        return data;
    }
    void ClearBufferStart(std::size_t bytes) {
        const std::vector<std::uint8_t> zeros(bytes, 0x00);
        OperationState.MainBuffer->Write(zeros.data(), 0, bytes);
    }

    std::unique_ptr<ReadCycleNotes> noted;
};

// The unit never sends the last byte of a read: the last byte of Read's
// last block, and the status of Blank Check's first block, the block where
// module 3 holds a programmed cell. The floating data lines (0xFF, to a
// status "every module passed") never reach the operator: the command fails
// on the link, the block is not stored, nothing is counted and no module is
// blamed for what the unit did not say. Clean runs before and after pass.
TEST_F(NotedPrinterPortWindow, ReadAndBlankCheckFailWhenTheUnitNeverSendsTheLastByte) {
    StartWithNotedPort();
    ASSERT_EQ(NoProgrammerIdentified, 0);
    PickSampleFlash();
    auto* memory = dynamic_cast<TMemGroup*>(app->CurrentGroup.get());
    ASSERT_NE(memory, nullptr);
    constexpr std::size_t Bytes = 0x1000;
    *memory->ProgramEnd = Bytes - 1;
    std::vector<std::uint8_t> pattern(Bytes);
    for (std::size_t i = 0; i < Bytes; ++i) pattern[i] = static_cast<std::uint8_t>(0x30 + i % 0x80);
    for (int m = 0; m < sim::SimModuleCount; ++m) unitCore->ChipAt(m)->Preload(0, pattern);

    struct Command {
        const char* name;
        Qt::Key key;
    };
    for (const Command& command : {Command{"Read", Qt::Key_R}, Command{"Blank Check", Qt::Key_B}}) {
        SCOPED_TRACE(command.name);
        const std::string completed = std::string(command.name) + " completed !";
        const bool read = command.key == Qt::Key_R;
        if (!read) {
            for (int m = 0; m < sim::SimModuleCount; ++m)
                unitCore->ChipAt(m)->Preload(0, std::vector<std::uint8_t>(Bytes, 0xFF));
            unitCore->ChipAt(3)->Preload(0x123, {0x00});
        }

        clock.AdvanceMs(sim::LptSilenceQuietMs);
        unitCore->Inject(sim::FaultPlan{});
        ClearBufferStart(Bytes);
        noted->notes.clear();
        const auto clean = Run(command.key, "-- clean --");
        if (read) {
            ASSERT_TRUE(Has(clean, completed)) << Shown(clean);
            EXPECT_EQ(BufferStart(Bytes), pattern);
        } else {
            ASSERT_TRUE(Has(clean, "Blank checking error on Module 3 Device Address 123h")) << Shown(clean);
        }
        const auto reads = noted->ReadsIn(read ? sim::StreamMode::Read : sim::StreamMode::BlankCheck);
        ASSERT_FALSE(reads.empty());
        const std::uint64_t silent = read ? reads.back() : reads.front();

        clock.AdvanceMs(sim::LptSilenceQuietMs);
        sim::FaultPlan plan;
        plan.SilentExchanges = {silent};
        unitCore->Inject(plan);
        ClearBufferStart(Bytes);
        const std::uint32_t counted = SystemSettings.ProductionStatistics.CurrentCount;
        const auto lines = Run(command.key, "-- silent --");
        EXPECT_TRUE(Has(lines, "System timer time out !")) << Shown(lines);
        EXPECT_TRUE(Has(lines, std::string(command.name) + " error found !")) << Shown(lines);
        EXPECT_FALSE(Has(lines, completed)) << Shown(lines);
        for (const std::string& line : lines) EXPECT_EQ(line.find("Module "), std::string::npos) << line;
        EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, counted);
        const auto buffer = BufferStart(Bytes);
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xFF), 0) << "the floating data lines were stored";
        if (read) {
            EXPECT_EQ(buffer.back(), 0x00);
        }

        clock.AdvanceMs(sim::LptSilenceQuietMs);
        unitCore->Inject(sim::FaultPlan{});
        const auto after = Run(command.key, "-- after --");
        if (read) {
            EXPECT_TRUE(Has(after, completed)) << Shown(after);
            EXPECT_EQ(BufferStart(Bytes), pattern);
        } else {
            EXPECT_TRUE(Has(after, "Blank checking error on Module 3 Device Address 123h")) << Shown(after);
        }
    }
}

// The unit goes silent in the middle of Blank Check, Program, Read or Verify
// and stays silent while the link keeps asking it (it wants the port left
// alone for a while). The operator presses Esc once it has gone quiet: the
// operation ends within a second of the press as a break, not as a time-out
// of the routine's 20 s and never as completed; after a pause the same
// command completes. All of it on the virtual clock. The unit falls silent
// at an exchange the link waits on: a read it leaves unanswered ends the
// operation at once, before a key could be pressed (the test above).
TEST_F(NotedPrinterPortWindow, EscEndsEveryOperationOnASilentUnitAndTheNextRunCompletes) {
    // A status read of the port costs about a microsecond, as on the real
    // bus, so a plug-in call's ready wait costs on this clock what it does
    // on the port.
    clock.SetReadStepUs(1);
    StartWithNotedPort();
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
        noted->notes.clear();
        const auto clean = run(op.key, "-- clean --");
        ASSERT_TRUE(has(clean, completed)) << op.name << shown(clean);
        const std::uint64_t total = unitCore->ExchangeCount();

        for (const std::uint64_t silent : {noted->OutsideReads(total / 4), noted->OutsideReads(total * 3 / 4)}) {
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
