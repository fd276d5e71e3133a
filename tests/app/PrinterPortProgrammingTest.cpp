// The sample flash programmed and verified through the printer-port
// program's window, and the same run through the USB program's window: both
// programs tell the operator the same and leave the same chips.

#include <QAction>
#include <QComboBox>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/DeviceSelectDialog.h"
#include "runtime/Kernel.h"
#include "tests/app/PrinterPortAppFixture.h"

namespace apptest {
namespace {

constexpr std::uint32_t FlashBytes = 256 * 1024;
constexpr const char* Mark = "-- operator programs --";

std::vector<std::uint8_t> Pattern() {
    std::vector<std::uint8_t> data(FlashBytes);
    for (std::uint32_t i = 0; i < FlashBytes; ++i) data[i] = static_cast<std::uint8_t>((i * 13 + (i >> 9)) & 0xFF);
    return data;
}

// "00:00:02.07"
bool IsElapsedTime(const std::string& line) {
    return line.size() == 11 && line[2] == ':' && line[5] == ':' && line[8] == '.' &&
           std::all_of(line.begin(), line.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
}

struct RunResult {
    std::vector<std::string> lines;  // what the log shows from the program command on
    std::array<std::uint8_t, ModuleCount> status{};
    std::array<int, ModuleCount> firstWrongAddress{};  // -1: the chip holds the data
};

using ProgrammingWindow = PrinterPortAppFixture;

TEST_F(ProgrammingWindow, SampleFlashProgramsAndVerifiesAsThroughTheUsbProgram) {
    const std::vector<std::uint8_t> data = Pattern();
    auto run = [&](bool printerPort) {
        RunResult result;
        if (printerPort) {
            Start();
        } else {
            StartUsbProgram();
        }
        EXPECT_EQ(NoProgrammerIdentified, 0);
        PickSampleFlash();
        if (!app->CurrentGroup || OperationState.MainBuffer == nullptr) {
            ADD_FAILURE() << "no group for the sample flash";
            return result;
        }
        // The data a loaded file would bring; the file dialogs are not part of this run.
        OperationState.MainBuffer->Write(data.data(), 0, data.size());
        PrintMessage(MsgInfo, "%s", Mark);
        // Program from its menu item: Alt+P also names the Project menu.
        QAction* program = Frame().Action(ID_PROGRAM);
        if (program == nullptr) {
            ADD_FAILURE() << "no Program command";
            return result;
        }
        program->trigger();
        PressKey(Qt::Key_V, Qt::AltModifier);
        const auto texts = LogTexts();
        auto from = std::find(texts.rbegin(), texts.rend(), std::string(Mark)).base();
        // The elapsed-time lines depend on the bus, not on the outcome.
        std::copy_if(from, texts.end(), std::back_inserter(result.lines),
                     [](const std::string& line) { return !IsElapsedTime(line); });
        sim::ProgrammerCore& core = printerPort ? *choice->Core() : *usbBus->Bench()->Stations().front().core;
        EXPECT_TRUE(core.ProtocolErrors().empty()) << core.ProtocolErrors().front();
        for (int m = 0; m < ModuleCount; ++m) {
            result.status[m] = SystemSettings.ModuleStatus[m];
            result.firstWrongAddress[m] = -1;
            sim::Chip* chip = core.ChipAt(m);
            for (std::uint32_t a = 0; chip != nullptr && a < FlashBytes; ++a) {
                if (chip->Read(a) != data[a]) {
                    result.firstWrongAddress[m] = static_cast<int>(a);
                    break;
                }
            }
        }
        PressKey(Qt::Key_X, Qt::AltModifier);
        app->ExitInstance();
        app.reset();
        return result;
    };

    const RunResult printerPort = run(true);
    const RunResult usb = run(false);
    EXPECT_TRUE(modals->BoxTexts().empty());
    const std::vector<std::string> told = {"Erasing .....",      "Blank Checking .....", "Programming .....",
                                           "Verifying at 4.75V", "Verifying at 5.25V",   "Program completed !",
                                           "Verifying at 4.75V", "Verifying at 5.25V",   "Verify completed !"};
    EXPECT_EQ(printerPort.lines, told);
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(printerPort.firstWrongAddress[m], -1) << "module " << m;
    EXPECT_EQ(printerPort.lines, usb.lines);
    EXPECT_EQ(printerPort.status, usb.status);
    EXPECT_EQ(printerPort.firstWrongAddress, usb.firstWrongAddress);
}

// No module fitted: the printer-port program runs the same group classes over
// its own link, and each command ends before its operation there too, with
// the one line, no closing line, nothing counted and every chip untouched.
TEST_F(ProgrammingWindow, NoModuleFittedEndsEveryCommandBeforeItsOperation) {
    std::string simulation;
    for (int module = 0; module < ModuleCount; ++module) simulation += "module " + std::to_string(module) + " absent\n";
    const std::filesystem::path file = folder.Path() / "nomodules.sim";
    std::ofstream(file) << simulation;
    const std::string setting = "sim:" + file.string();
    Start(setting.c_str());
    PickSampleFlash();
    ASSERT_TRUE(app->CurrentGroup);
    const std::vector<std::uint8_t> data = Pattern();
    OperationState.MainBuffer->Write(data.data(), 0, data.size());
    SystemSettings.ProductionStatistics.CurrentCount = 0;
    PrintMessage(MsgInfo, "%s", Mark);

    for (const Qt::Key key : {Qt::Key_R, Qt::Key_B, Qt::Key_V}) PressKey(key, Qt::AltModifier);
    Frame().Action(ID_PROGRAM)->trigger();

    const auto texts = LogTexts();
    const std::vector<std::string> told(std::find(texts.rbegin(), texts.rend(), std::string(Mark)).base(), texts.end());
    EXPECT_EQ(told, std::vector<std::string>(4, "No selected module is fitted !"));
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 0u);
    for (int m = 0; m < ModuleCount; ++m) {
        const sim::Chip* chip = choice->Core()->ChipAt(m);
        ASSERT_NE(chip, nullptr) << m;
        EXPECT_EQ(chip->Read(0), 0xFF) << m;
    }
    EXPECT_EQ(OperationState.MainBuffer->GetByte(0), data[0]) << "a refused Read changed the buffer";
    PressKey(Qt::Key_X, Qt::AltModifier);
}

}  // namespace
}  // namespace apptest
