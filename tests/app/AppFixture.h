#pragma once
// The USB edition started as the program starts it, on a simulated bench:
// the sample world in a scratch program folder, documents and window
// settings in scratch folders too, the fake shell recording what the core
// logs, and the virtual clock so that detection costs no wall time.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DeviceSelectDialog.h"
#include "app/MainFrame.h"
#include "app/MessageLogView.h"
#include "foundation/Catalogue.h"
#include "foundation/ResourceFile.h"
#include "link/CDrvBase.h"
#include "link/CUsbZ9Q.h"
#include "link/ProgrammerDetection.h"
#include "sim/UsbUnit.h"
#include "tests/app/ModalScript.h"
#include "tests/app/QtMain.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/ScratchEnvironment.h"
#include "tools/SampleWorld.h"

namespace apptest {

class AppFixture : public testsupport::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        TestApplication();
        ASSERT_FALSE(folder.Path().empty());
        tools::WriteSampleWorld(folder.Path());
        std::filesystem::create_directories(documents());
        setenv("HOME", documents().c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", documents().c_str(), 1);
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString((folder.Path() / "settings").string()));
        QCoreApplication::setOrganizationName(QString::fromLatin1(CompanyKeyText));
        QCoreApplication::setApplicationName(QString::fromLatin1(UsbEdition().AppTitleText));
    }

    void TearDown() override {
        app.reset();
        bus.reset();
        CoreFixture::TearDown();
    }

    // Starts the program on the bench that the setting of ORBELIN_PROGRAMMER
    // makes; with its real windows (message log, device view, boxes and
    // dialogs) when asked, else with the fake shell recording the core's lines.
    void Start(const char* programmerSetting = "sim", bool realWindows = false) {
        bus = std::make_unique<sim::UsbBusChoice>(programmerSetting);
        app = std::make_unique<CWKSZ9QUApp>();
        FollowDevice();
        StartOptions options;
        options.showSplash = false;
        options.shellWindows = realWindows;
        options.programFolder = folder.Path().string();
        options.playSounds = playSounds;
        ASSERT_TRUE(app->InitInstance(bus->Bus(), options));
        shell.lines.clear();
    }

    // Starts the program as its main does, with its real windows and the
    // device-selection dialog.
    void StartWithWindows(const char* programmerSetting = "sim") {
        bus = std::make_unique<sim::UsbBusChoice>(programmerSetting);
        ASSERT_TRUE(bus->Error().empty()) << bus->Error();
        app = std::make_unique<CWKSZ9QUApp>();
        InstallDeviceSelection(*app);
        FollowDevice();
        StartOptions options;
        options.showSplash = false;
        options.programFolder = folder.Path().string();
        options.playSounds = playSounds;
        ASSERT_TRUE(app->InitInstance(bus->Bus(), options));
        QApplication::setActiveWindow(&Frame());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    }

    // The same on the bench the simulation file's text describes.
    void StartWithWindowsOn(const std::string& simulation) {
        const std::filesystem::path file = folder.Path() / "bench.sim";
        std::ofstream(file) << simulation;
        StartWithWindows(("sim:" + file.string()).c_str());
    }

    // As the program's main: the simulated unit's sockets follow the device.
    void FollowDevice() {
        app->WatchDevice([this](const std::string& device) { bus->DeviceChosen(device); });
    }

    // The device as the selection dialog takes it from the USB catalogue.
    DeviceSelectionRecord DeviceRecord(const char* deviceName) {
        return tools::SampleSelection(folder.Path(), deviceName).value_or(DeviceSelectionRecord{});
    }

    CMainFrame& Frame() { return *app->MainFrame(); }

    // A key pressed in the main window (menu shortcuts).
    void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Frame().activateWindow();
        QApplication::setActiveWindow(&Frame());
        QTest::keyClick(&Frame(), key, modifiers);
    }

    // The operator changes the device as the selection dialog offers it:
    // Alt+C, the device's name typed into the search box, Enter.
    void ChooseDevice(const char* deviceName) {
        ModalScript script;
        script.Expect("Change Device", [deviceName](QWidget* modal) {
            auto* dialog = dynamic_cast<CSelDevDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            QTest::keyClicks(dialog->SearchBox(), QString::fromLatin1(deviceName));
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        PressKey(Qt::Key_C, Qt::AltModifier);
        ASSERT_TRUE(script.Done()) << script.SeenText();
        ASSERT_TRUE(app->CurrentGroup);
    }

    // The texts the message log shows, oldest first.
    std::vector<std::string> LogTexts() {
        std::vector<std::string> texts;
        if (const auto* log = dynamic_cast<CMsgLog*>(Frame().Splitter()->widget(0)))
            for (const CMsgLine& line : log->Lines()) texts.push_back(line.text);
        return texts;
    }

    std::filesystem::path documents() const { return folder.Path() / "Documents"; }

    // The program's own sounds; left off, the fake shell's output records them.
    bool playSounds = false;
    testsupport::SavedVariable savedHome{"HOME"};
    testsupport::SavedVariable savedDocuments{"XDG_DOCUMENTS_DIR"};
    testsupport::ScratchFolder folder;
    std::unique_ptr<sim::UsbBusChoice> bus;
    std::unique_ptr<CWKSZ9QUApp> app;
};

}  // namespace apptest
