#pragma once
// The printer-port program started as its main starts it, with its real
// windows (message log, device view, boxes, the port dialog), on the simulated
// unit behind the simulated printer port: the sample world in a scratch
// program folder, documents and window settings in scratch folders, the
// plug-ins from the build's program folder, and the virtual clock so that the
// port resets cost no wall time.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DeviceSelectDialog.h"
#include "app/MainFrame.h"
#include "app/MessageLogView.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/ProgrammerDetection.h"
#include "lpt/PortSearch.h"
#include "platform/PortKit.h"
#include "sim/PrinterPortChoice.h"
#include "sim/SimulationFile.h"
#include "sim/UsbUnit.h"
#include "tests/app/ModalScript.h"
#include "tests/app/QtMain.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScratchEnvironment.h"
#include "tools/SampleWorld.h"

namespace apptest {

class PrinterPortAppFixture : public testsupport::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        TestApplication();
        // The operator: message boxes are answered with OK unless a test
        // says otherwise; its other windows are the tests' to expect.
        modals = std::make_unique<ModalScript>();
        modals->AnswerOtherBoxes(QMessageBox::Ok);
        platform::portkit::SetPlugInFolder(testsupport::ProgramFolder());
        tools::WriteSampleWorld(folder.Path());
        std::filesystem::create_directories(documents());
        setenv("HOME", documents().c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", documents().c_str(), 1);
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString((folder.Path() / "settings").string()));
        QCoreApplication::setOrganizationName(QString::fromLatin1(CompanyKeyText));
        QCoreApplication::setApplicationName(QString::fromLatin1(ParallelPortEdition().AppTitleText));
        lpt::PortSettings = {};
        NoProgrammerIdentified = 1;
        // A test before this one may have left another program's lines.
        DriverInfoLines[0] = DriverInfoLines[1] = "stale";
    }

    void TearDown() override {
        app.reset();
        choice.reset();
        usbBus.reset();
        unitPort.reset();
        unitCore.reset();
        modals.reset();
        lpt::PortSettings = {};
        platform::portkit::SetPlugInFolder({});
        CoreFixture::TearDown();
    }

    // Starts the program on what ORBELIN_PROGRAMMER's setting chooses.
    void Start(const char* programmerSetting = "sim") {
        choice = std::make_unique<sim::PrinterPortChoice>(programmerSetting);
        StartOn(choice->Space());
    }
    // Starts the program with the simulated unit (default set-up) on the
    // printer port at base.
    void StartWithUnitAt(std::uint16_t base) {
        unitCore = std::make_unique<sim::ProgrammerCore>();
        sim::ApplySimulation(sim::DefaultSimulation(), *unitCore);
        unitPort = std::make_unique<sim::PrinterPort>(*unitCore, base);
        StartOn(unitPort.get());
    }
    void StartOn(platform::portkit::PortSpace* ports) {
        StartProgram(std::make_unique<CWKSZ9QApp>(), ProgrammerAccess{.Ports = ports});
    }

    // The USB program on its simulated unit, with the same real windows, for
    // comparisons between the two programs.
    void StartUsbProgram() {
        usbBus = std::make_unique<sim::UsbBusChoice>("sim");
        StartProgram(std::make_unique<CWKSZ9QUApp>(), ProgrammerAccess{.Bus = &usbBus->Bus()});
    }

    void StartProgram(std::unique_ptr<CWKSZ9QUApp> program, const ProgrammerAccess& access) {
        app = std::move(program);
        InstallDeviceSelection(*app);
        // As the programs' mains: the simulated unit's sockets follow the device.
        app->WatchDevice([this](const std::string& device) {
            if (choice) choice->DeviceChosen(device);
            if (usbBus) usbBus->DeviceChosen(device);
        });
        StartOptions options;
        options.showSplash = false;
        options.programFolder = folder.Path().string();
        options.playSounds = false;
        ASSERT_TRUE(app->InitInstance(access, options));
    }

    CMainFrame& Frame() { return *app->MainFrame(); }

    // The operator picks the sample flash in the device dialog (Alt+C), by
    // typing the start of its name and Enter.
    void PickSampleFlash() {
        modals->ExpectDialog([](QWidget* modal) {
            auto* dialog = dynamic_cast<CSelDevDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            QTest::keyClicks(dialog->SearchBox(), QStringLiteral("29f"));
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        PressKey(Qt::Key_C, Qt::AltModifier);
    }

    // The texts the message log shows, oldest first.
    std::vector<std::string> LogTexts() {
        std::vector<std::string> texts;
        const auto* log = dynamic_cast<CMsgLog*>(Frame().Splitter()->widget(0));
        if (log == nullptr) return texts;
        for (const CMsgLine& line : log->Lines()) texts.push_back(line.text);
        return texts;
    }
    bool LogHas(const std::string& text) {
        const auto texts = LogTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // A key pressed in the main window (menu shortcuts).
    void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Frame().activateWindow();
        QApplication::setActiveWindow(&Frame());
        QTest::keyClick(&Frame(), key, modifiers);
    }

    std::filesystem::path documents() const { return folder.Path() / "Documents"; }
    std::filesystem::path DataFile(const char* name) const {
        return std::filesystem::path(SystemSettings.DataFolder) / name;
    }

    testsupport::SavedVariable savedHome{"HOME"};
    testsupport::SavedVariable savedDocuments{"XDG_DOCUMENTS_DIR"};
    testsupport::ScratchFolder folder;
    std::unique_ptr<sim::PrinterPortChoice> choice;
    std::unique_ptr<sim::ProgrammerCore> unitCore;
    std::unique_ptr<sim::PrinterPort> unitPort;
    std::unique_ptr<sim::UsbBusChoice> usbBus;
    std::unique_ptr<CWKSZ9QUApp> app;
    std::unique_ptr<ModalScript> modals;
};

}  // namespace apptest
