#pragma once
// The printer-port program started as its main starts it, with its real
// windows (message log, device view, boxes, the port dialog), on the simulated
// unit behind the simulated printer port: the sample world in a scratch
// program folder, documents and window settings in scratch folders, the
// plug-ins from the build's program folder, and the virtual clock so that the
// port resets cost no wall time.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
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
#include "tests/app/QtMain.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/ScratchEnvironment.h"
#include "tools/SampleWorld.h"

namespace apptest {

class PrinterPortAppFixture : public testsupport::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        TestApplication();
        const char* bin = std::getenv("ORBELIN_BIN");
        ASSERT_NE(bin, nullptr);
        platform::portkit::SetPlugInFolder(bin);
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
        DriverInfoLines[0] = "LPT Driver KSKP1 Not Initialed";
        DriverInfoLines[1] = "LPT Driver KSKP2 Not Initialed";
    }

    void TearDown() override {
        operator_.reset();
        app.reset();
        choice.reset();
        usbBus.reset();
        unitPort.reset();
        unitCore.reset();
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
        StartOptions options;
        options.showSplash = false;
        options.programFolder = folder.Path().string();
        StartOperator();
        ASSERT_TRUE(app->InitInstance(access, options));
    }

    CMainFrame& Frame() { return *app->MainFrame(); }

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

    // The operator at the keyboard: while the program runs a modal window,
    // a message box is answered with boxAnswer (its text kept in boxTexts),
    // and any other modal window is handed to the next script of
    // windowScripts, once.
    void StartOperator() {
        operator_ = std::make_unique<QTimer>();
        operator_->setInterval(1);
        QObject::connect(operator_.get(), &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) return;
            std::erase_if(answered_, [](const QPointer<QWidget>& window) { return window.isNull(); });
            if (std::find(answered_.begin(), answered_.end(), modal) != answered_.end()) return;
            answered_.emplace_back(modal);
            // Each answer runs from a timer of its own, so that this one
            // keeps watching the windows the answer opens in turn.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxTexts.push_back(box->text().toStdString());
                QAbstractButton* button = box->button(boxAnswer);
                if (button == nullptr) button = box->defaultButton();
                if (button == nullptr) button = box->buttons().value(0);
                if (button != nullptr)
                    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
                return;
            }
            if (windowScripts.empty()) {
                unscriptedWindows++;
                modal->close();
                return;
            }
            auto script = std::move(windowScripts.front());
            windowScripts.erase(windowScripts.begin());
            QTimer::singleShot(0, modal, [modal, script = std::move(script)] { script(modal); });
        });
        operator_->start();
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
    QMessageBox::StandardButton boxAnswer = QMessageBox::Ok;
    std::vector<std::string> boxTexts;
    std::vector<std::function<void(QWidget*)>> windowScripts;
    int unscriptedWindows = 0;

private:
    std::unique_ptr<QTimer> operator_;
    std::vector<QPointer<QWidget>> answered_;  // windows answered that may still be open
};

}  // namespace apptest
