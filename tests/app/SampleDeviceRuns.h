#pragma once
// Every sample device as a new operator meets it, in either program: started
// on the plain simulated unit, the device chosen in the selection dialog, the
// data it needs loaded from the file shipped in the program folder with
// File > Load File, and its main operation run from the Device menu on all
// eight sockets. Then the same with a chip of other codes in socket 3.
// A program's table derives from SampleDeviceRun over its fixture and says
// how that program starts and where its simulated unit is.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/DeviceView.h"
#include "link/ModuleState.h"
#include "sim/ProgrammerCore.h"
#include "tests/app/ModalScript.h"
#include "tools/ConfigurationFamilies.h"
#include "tools/MemoryGroupFamilies.h"
#include "tools/TestFamilies.h"

namespace apptest {

struct SampleDevice {
    std::string name;
    int command = ID_PROGRAM;  // its main operation
    const char* completed = "Program completed !";
    const char* dataFile = nullptr;      // shipped in the program folder, loaded first
    const char* secondBuffer = nullptr;  // the chooser's caption when the file goes into the second buffer
    const char* part = nullptr;          // the part in the sockets when it is not the device's name
    bool checksIdentification = true;    // a chip of other codes is refused
    bool programsCells = true;           // the operation leaves the chips' cells programmed
    bool binaryFile = true;              // loaded through dialog 107, which reports the bytes read
    bool note = false;                   // the device's note comes in a box when it is chosen
};

inline void PrintTo(const SampleDevice& device, std::ostream* os) {
    *os << device.name;
}

// The sample devices of the README, one row each, with the data it names.
inline std::vector<SampleDevice> SampleDevices() {
    std::vector<SampleDevice> devices = {
        {.name = tools::SampleFlashName},
        {.name = tools::SampleAdaptedFlashName, .part = tools::SampleFlashName, .note = true},
        {.name = tools::SampleOtpName},
        {.name = tools::SectorProtectedFlashName},
        {.name = tools::OptionRegisterPartName},
    };
    for (const tools::MemoryGroupDevice& row : tools::MemoryGroupDevices()) devices.push_back({.name = row.name});
    const auto test = [](const char* name, const char* buffer) {
        return SampleDevice{.name = name,
                            .command = ID_FUNCTION_TEST,
                            .completed = "Test completed !",
                            .dataFile = tools::SampleTestPatternFile,
                            .secondBuffer = buffer,
                            .checksIdentification = false,
                            .programsCells = false};
    };
    devices.push_back(test(tools::SampleSramName, nullptr));
    devices.push_back(test(tools::SampleDramName, "Test Buffer"));
    devices.push_back(test(tools::SamplePagedName, "Test Buffer"));
    devices.push_back({.name = tools::SampleLogicName,
                       .dataFile = tools::SampleVectorFile,
                       .checksIdentification = false,
                       .programsCells = false});
    devices.push_back({.name = tools::SamplePldName, .dataFile = tools::SamplePofFile, .binaryFile = false});
    devices.push_back(
        {.name = tools::SampleExtraName, .dataFile = tools::SampleExtraRowsFile, .secondBuffer = "Extra Buffer"});
    return devices;
}

inline std::vector<SampleDevice> IdentifiedSampleDevices() {
    std::vector<SampleDevice> devices = SampleDevices();
    std::erase_if(devices, [](const SampleDevice& d) { return !d.checksIdentification; });
    return devices;
}

// The name a test takes from the device's name.
inline std::string RowName(const ::testing::TestParamInfo<SampleDevice>& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '@', '_');
    return name;
}

template <typename ProgramFixture>
class SampleDeviceRun : public ProgramFixture, public ::testing::WithParamInterface<SampleDevice> {
protected:
    // The program with its real windows on the plain simulated unit, and on
    // the bench a simulation file with this text describes.
    virtual void StartOnPlainUnit() = 0;
    virtual void StartOnBench(const std::string& simulation) = 0;
    // The simulated unit the program talks to.
    virtual sim::ProgrammerCore& Unit() = 0;

    // The device's main operation completes on all eight sockets, which show
    // passed, and leaves chips of the device's part, programmed where the
    // operation programs.
    void ExpectMainOperationCompletes() {
        const SampleDevice& device = this->GetParam();
        StartOnPlainUnit();
        ChooseAndRun(device);

        EXPECT_TRUE(RunLogged(device.completed)) << testing::PrintToString(RunLines());
        for (int m = 0; m < ModuleCount; ++m) {
            ExpectModule(m, true);
            ASSERT_NE(Unit().ChipAt(m), nullptr);
            EXPECT_EQ(Unit().ChipAt(m)->Model().Name, device.part != nullptr ? device.part : device.name);
            if (device.programsCells) {
                EXPECT_FALSE(Unit().ChipAt(m)->IsBlank()) << m;
            }
        }
        EXPECT_NE(View().VccValueShown(), "None");
    }

    // A chip of other codes in socket 3 is refused before anything is
    // written to it; the other seven pass.
    void ExpectOtherCodesRefusedInSocket3() {
        const SampleDevice& device = this->GetParam();
        StartOnBench("fault wrong-id 3 0x5A 0x00\n");
        ChooseAndRun(device);

        EXPECT_TRUE(RunLogged("Device ID Code unmatched !")) << testing::PrintToString(RunLines());
        for (int m = 0; m < ModuleCount; ++m) ExpectModule(m, m != 3);
        EXPECT_TRUE(Unit().ChipAt(3)->IsBlank()) << "nothing was written to the refused chip";
    }

private:
    // Alt+L: the buffer chooser when the device has a second buffer, the
    // file dialog with the shipped file's full name typed in, then the
    // load dialog, each answered as a person answers it.
    void LoadShippedFile(const SampleDevice& device) {
        const std::string path = (this->folder.Path() / device.dataFile).string();
        ModalScript script;
        if (device.secondBuffer != nullptr) {
            script.Expect("Select Active Buffer", [caption = QString::fromLatin1(device.secondBuffer)](QWidget* w) {
                QRadioButton* second = nullptr;
                for (QRadioButton* radio : w->findChildren<QRadioButton*>())
                    if (radio->text() == caption) second = radio;
                ASSERT_NE(second, nullptr);
                // On the round mark, where a person clicks (the rest of a
                // wide button takes no click).
                QStyleOptionButton option;
                option.initFrom(second);
                const QRect mark = second->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, second);
                QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, mark.center());
                ASSERT_TRUE(second->isChecked());
                PressOk(w);
            });
        }
        script.Expect("Load a file to buffer", [path](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            QTest::keyClicks(edit, QString::fromStdString(path));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        if (device.binaryFile) {
            script.Expect("Load A File To Buffer", PressOk);
            script.ExpectBox([](QWidget* box) {
                EXPECT_NE(qobject_cast<QMessageBox*>(box)->text().indexOf(QStringLiteral("Read completed")), -1);
                PressOk(box);
            });
        }
        this->PressKey(Qt::Key_L, Qt::AltModifier);
        EXPECT_TRUE(script.Done()) << script.SeenText();
    }

    // The device's main operation from its menu command; no window may ask
    // for anything on the way.
    void RunMainOperation(const SampleDevice& device) {
        ModalScript script;
        QAction* action = this->Frame().Action(device.command);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        EXPECT_TRUE(script.Seen().isEmpty()) << script.SeenText();
    }

    // Alt+C, the name typed into the search box, Enter; the device's note
    // read and closed when it has one.
    void Choose(const SampleDevice& device) {
        ModalScript script;
        script.Expect("Change Device", [name = QString::fromStdString(device.name)](QWidget* modal) {
            auto* dialog = dynamic_cast<CSelDevDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            QTest::keyClicks(dialog->SearchBox(), name);
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        if (device.note) script.ExpectBox(PressOk);
        this->PressKey(Qt::Key_C, Qt::AltModifier);
        ASSERT_TRUE(script.Done()) << script.SeenText();
        ASSERT_TRUE(this->app->CurrentGroup);
        ASSERT_EQ(SelectionDeviceName(this->app->Selection), device.name);
    }

    void ChooseAndRun(const SampleDevice& device) {
        ASSERT_NO_FATAL_FAILURE(Choose(device));
        // Data in the buffer as a loaded file leaves it; a shipped file
        // loaded into the same buffer takes its place.
        std::vector<std::uint8_t> bytes(0x100);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 5 + 3);
        OperationState.MainBuffer->Write(bytes.data(), 0, bytes.size());
        if (device.dataFile != nullptr) LoadShippedFile(device);
        shellLogStart = this->LogTexts().size();
        RunMainOperation(device);
    }

    // The log lines of the main operation.
    std::vector<std::string> RunLines() {
        std::vector<std::string> lines = this->LogTexts();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(shellLogStart, lines.size())));
        return lines;
    }
    bool RunLogged(const std::string& text) {
        const std::vector<std::string> lines = RunLines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    CDevView& View() { return *this->Frame().template findChild<CDevView*>(); }

    // The module's cell in the device view.
    void ExpectModule(int module, bool passed) {
        SCOPED_TRACE(module);
        const std::uint8_t state = module == 0 ? (passed ? SocketMasterPassed : SocketMasterFailed)
                                               : (passed ? SocketOtherPassed : SocketOtherFailed);
        EXPECT_EQ(View().Cells()[static_cast<std::size_t>(module)].code, CDevView::CellCodeForSocketState(state));
    }

    std::size_t shellLogStart = 0;
};

}  // namespace apptest
