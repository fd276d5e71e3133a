#include "app/Application.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "app/MainFrame.h"
#include "app/DeviceView.h"
#include "app/MessageLogView.h"
#include "app/ShellDialogs.h"
#include "bufferfiles/GroupFileTransfer.h"
#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "groups/FamilyGroups.h"
#include "link/CDrvUSB.h"
#include "link/CUsbZ9Q.h"
#include "link/ModuleState.h"
#include "link/ProgrammerDetection.h"
#include "platform/UsbHost.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/StartUp.h"

namespace {

CWKSZ9QUApp* theApp = nullptr;
CWKSZ9QUApp::DeviceChooser deviceChooser = nullptr;

constexpr const char* TaglineText = "Eight-module gang programming over USB";
constexpr const char* DatedText = "Copyright (C) 2002";
constexpr const char* FurtherText = "All rights reserved.";
constexpr const char* MakerText = "Quarrick Instruments Corp.";
constexpr const char* AddressText = "";

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

CWKSZ9QUApp* TheApp() {
    return theApp;
}

std::string AboutVersionLine() {
    char line[160];
    std::snprintf(line, sizeof line, "%s for Windows 7/8.1/10/11 Ver. %1.2f.%02d", ProductNameText, 12.0, 0);
    return line;
}

std::string DatedLineForYear(int year) {
    std::string text = DatedText;
    const std::string yearText = std::to_string(year);
    for (std::size_t at = text.find("2002"); at != std::string::npos; at = text.find("2002", at + yearText.size()))
        text.replace(at, 4, yearText);
    return text;
}

CWKSZ9QUApp::CWKSZ9QUApp() {
    theApp = this;
}

CWKSZ9QUApp::~CWKSZ9QUApp() {
    ExitInstance();
    if (theApp == this) theApp = nullptr;
}

void CWKSZ9QUApp::InstallDeviceChooser(DeviceChooser chooser) {
    deviceChooser = chooser;
}

bool CWKSZ9QUApp::LoadProgramImages() {
    // Both images belong to the program: without them no unit can be started,
    // but the program still runs and detection reports the missing programmer.
    bridgeFirmware_ = ReadWholeFile(MakeProgramPath(BridgeFirmwareName));
    moduleImage_ = ReadWholeFile(MakeProgramPath(ModuleImageName));
    SetBridgeFirmware(bridgeFirmware_);
    InstallModuleConfigImage(moduleImage_);
    return !bridgeFirmware_.empty() && !moduleImage_.empty();
}

void CWKSZ9QUApp::ShowSplash() {
    // Nobody looks at an offscreen window; the splash would only cost time.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    QDialog splash(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    splash.setFixedSize(350, 178);
    auto* layout = new QVBoxLayout(&splash);
    auto* label = new QLabel(QString::fromUtf8(ProductNameText), &splash);
    QFont font = label->font();
    font.setPointSize(24);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    QTimer::singleShot(SplashMilliseconds, &splash, &QDialog::reject);
    splash.exec();
}

bool CWKSZ9QUApp::InitInstance(usbport::Bus& bus, const StartOptions& options) {
    RunCoreStartUp();
    RegisterFamilyGroupClasses();
    InstallGroupFileTransfers();
    started_ = true;

    if (options.programFolder.empty()) {
        InitProgramFolder();
    } else {
        ProgramFolder = options.programFolder;
    }
    LoadProgramImages();

    platform::usbhost::InstallBus(&bus);
    usbObjects_ = std::make_unique<UsbObjects>();
    ProgrammerLink = new CDrvUSB;

    if (options.showSplash) ShowSplash();

    frame_ = std::make_unique<CMainFrame>(*this);
    if (options.shellWindows) {
        frame_->SetClientViews(new CMsgLog(frame_.get()), CreateDeviceView(frame_.get()));
        InstallShellWindows(frame_.get());
    }
    BuildDeviceMenus();
    frame_->ActivateFrame();
    frame_->setWindowTitle(QString::fromUtf8(ProductNameText));

    OnGetConnection();
    return true;
}

int CWKSZ9QUApp::ExitInstance() {
    if (!started_) return 0;
    started_ = false;
    CurrentGroup.reset();
    frame_.reset();
    if (CurrentTransport != nullptr) CurrentTransport->CloseTransport();
    delete ProgrammerLink;
    ProgrammerLink = nullptr;
    usbObjects_.reset();
    platform::usbhost::InstallDrivers(nullptr, nullptr);
    SetBridgeFirmware({});
    InstallModuleConfigImage({});
    UninstallGroupFileTransfers();
    ClearGroupClasses();
    return 0;
}

void CWKSZ9QUApp::OnGetConnection() {
    DetectProgrammer();
    if (!frame_) return;
    frame_->UpdateTitle();
}

void CWKSZ9QUApp::OnChangeDevice() {
    DeviceSelectionRecord record = Selection;
    if (deviceChooser == nullptr || !deviceChooser(frame_.get(), record)) return;
    ChangeDevice(record);
}

void CWKSZ9QUApp::ChangeDevice(const DeviceSelectionRecord& record) {
    Selection = record;
    SystemSettings.ResetRunSettings();
    CreateDeviceGroup(Selection, CurrentGroup);
    BuildDeviceMenus();
}

void CWKSZ9QUApp::OnFrameClose() {
    CurrentGroup.reset();
}

void CWKSZ9QUApp::BuildDeviceMenus() {
    if (!CurrentGroup) {
        CapabilityWord = 0;
        ConfigFlag = false;
    } else {
        CapabilityWord = OperationState.DeviceOptions != nullptr ? OperationState.DeviceOptions->DeviceCapabilities : 0;
        ConfigFlag = OperationState.ConfigBlock != nullptr;
    }
    if (frame_) frame_->BuildMenus(CurrentGroup != nullptr, CapabilityWord, ConfigFlag);
}

void CWKSZ9QUApp::OnAbout() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    const int year = localtime_r(&now, &local) != nullptr ? local.tm_year + 1900 : 0;
    const std::string lines[] = {AboutVersionLine(), TaglineText,        DatedLineForYear(year),
                                 FurtherText,        MakerText,          AddressText,
                                 DriverInfoLines[0], DriverInfoLines[1], DriverInfoLines[2]};
    QString text;
    for (const std::string& line : lines) {
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += QString::fromStdString(line);
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About ") + QString::fromUtf8(ProductNameText), text,
                    QMessageBox::Ok, frame_.get());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
