/*
 * Runs the program from start-up to exit around one application object, which owns the programmer
 * link, the main window, the sounds and the module image. InitInstance builds these in a fixed
 * order; ExitInstance takes them down and is also called by the destructor. A device choice goes
 * from the chooser into Selection, then into CurrentGroup, and ends in BuildDeviceMenus, which
 * derives the capability word and config flag handed to the frame. The object pointer and the
 * chooser are file-wide, so a chooser can be installed before an object exists.
 */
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

#include "app/DataFileCommands.h"
#include "app/DeviceView.h"
#include "app/MainFrame.h"
#include "app/MessageLogView.h"
#include "app/ProgramSounds.h"
#include "app/SelfTestDialog.h"
#include "app/ShellDialogs.h"
#include "bufferfiles/GroupFileTransfer.h"
#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "foundation/ui/HelpWindow.h"
#include "groups/FamilyGroups.h"
#include "link/CDrvBase.h"
#include "link/ProgrammerDetection.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/StartUp.h"

namespace {

CWKSZ9QUApp* theApp = nullptr;
CWKSZ9QUApp::DeviceChooser deviceChooser = nullptr;

constexpr const char* DatedText = "Copyright (C) 2002";
constexpr const char* FurtherText = "All rights reserved.";
constexpr const char* MakerText = "Quarrick Instruments Corp.";
constexpr const char* AddressText = "";

}  // namespace

// A file that will not open and a file of no bytes both give an empty vector, so a caller cannot
// tell them apart.
std::vector<std::uint8_t> ReadProgramFile(const char* name) {
    std::ifstream in(MakeProgramPath(name), std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CWKSZ9QUApp* TheApp() {
    return theApp;
}

std::string AboutVersionLine() {
    char line[160];
    // Gives "Orbelin-Vantu for Linux Ver. 12.00.00": %1.2f prints 12.0 as 12.00 and %02d pads the
    // 0 to two digits.
    std::snprintf(line, sizeof line, "%s for Linux Ver. %1.2f.%02d", ProductNameText, 12.0, 0);
    return line;
}

std::string DatedLineForYear(int year) {
    std::string text = DatedText;
    const std::string yearText = std::to_string(year);
    for (std::size_t at = text.find("2002"); at != std::string::npos; at = text.find("2002", at + yearText.size()))
        text.replace(at, 4, yearText);
    return text;
}

// edition_ is a reference, so the description must outlive this object.
CWKSZ9QUApp::CWKSZ9QUApp(const EditionDescription& edition) : edition_(edition) {
    theApp = this;
    SetCurrentEditionDescription(edition_);
}

CWKSZ9QUApp::~CWKSZ9QUApp() {
    ExitInstance();
    if (theApp == this) theApp = nullptr;
}

void CWKSZ9QUApp::InstallDeviceChooser(DeviceChooser chooser) {
    deviceChooser = chooser;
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
    // The dialog is the timer's context object: if the operator closes it first, its destruction
    // cancels the pending call. exec() holds up the start-up until either happens.
    QTimer::singleShot(SplashMilliseconds, &splash, &QDialog::reject);
    splash.exec();
}

bool CWKSZ9QUApp::InitInstance(const ProgrammerAccess& access, const StartOptions& options) {
    RunCoreStartUp();
    RegisterFamilyGroupClasses();
    InstallGroupFileTransfers();
    // Set once there are registrations to undo; from here on ExitInstance does its work instead of
    // returning at once.
    started_ = true;

    if (options.programFolder.empty()) {
        InitProgramFolder();
    } else {
        ProgramFolder = options.programFolder;
    }
    // Without the image every operation ends at its start with the message
    // that says so; the program itself still runs.
    // The operator's guide ships in the program folder under the program's name.
    SetHelpFile(MakeProgramPath(std::string(edition_.ProgramName) + ".html"));
    moduleImage_ = ReadProgramFile(ModuleImageName);
    InstallModuleConfigImage(moduleImage_);
    link_ = edition_.MakeLink();
    link_->CreateLink(access);

    if (options.showSplash) ShowSplash();

    frame_ = std::make_unique<CMainFrame>(*this);
    if (options.shellWindows) {
        frame_->SetClientViews(new CMsgLog(frame_.get(), edition_.LogFileAtStart), CreateDeviceView(frame_.get()));
        InstallShellWindows(frame_.get()).SetSelfTestDialogMaker(MakeSelfTestDialog);
        InstallMainJobWindows(*frame_, DataFiles);
    }
    BuildDeviceMenus();
    frame_->ActivateFrame();
    frame_->setWindowTitle(QString::fromUtf8(ProductNameText));
    // After the link: the printer-port program's ports may reach the speaker.
    if (options.playSounds) sounds_ = std::make_unique<ProgramSounds>();

    link_->ConnectBeforeLastState(*this);
    // The last state comes between the two: the USB program has found its
    // programmer by then, the printer-port program only opened its port.
    LoadLastState(options.commandLine);
    link_->ConnectAfterLastState(*this);
    return true;
}

int CWKSZ9QUApp::ExitInstance() {
    if (!started_) return 0;
    // Cleared first, so a second call, such as the one from the destructor, finds nothing left to
    // do.
    started_ = false;
    sounds_.reset();
    CurrentGroup.reset();
    // The group and the window go while the link still exists; only then is the link closed and
    // ProgrammerLink deleted.
    frame_.reset();
    if (link_) link_->CloseLink();
    delete ProgrammerLink;
    ProgrammerLink = nullptr;
    link_.reset();
    InstallModuleConfigImage({});
    moduleImage_.clear();
    UninstallGroupFileTransfers();
    ClearGroupClasses();
    SetHelpFile({});
    return 0;
}

void CWKSZ9QUApp::OnConnectionCommand() {
    if (link_) link_->ConnectionCommand(*this);
}

bool CWKSZ9QUApp::CheckProgrammer() {
    return link_ && link_->CheckProgrammer();
}

void CWKSZ9QUApp::OnChangeDevice() {
    // The chooser works on a copy, so Cancel leaves Selection as it was.
    DeviceSelectionRecord record = Selection;
    if (deviceChooser == nullptr || !deviceChooser(frame_.get(), record)) return;
    ChangeDevice(record);
}

void CWKSZ9QUApp::ChangeDevice(const DeviceSelectionRecord& record) {
    Selection = record;
    SystemSettings.ResetRunSettings();
    // The group is made from the new Selection after the run settings were reset, and the menus
    // come last because they read the finished group's state.
    CreateDeviceGroup(Selection, CurrentGroup);
    BuildDeviceMenus();
}

void CWKSZ9QUApp::OnFrameClose() {
    SaveLastState();
    CurrentGroup.reset();
}

void CWKSZ9QUApp::BuildDeviceMenus() {
    // OperationState is consulted only while a group exists; without one both values fall back to
    // "nothing available".
    if (!CurrentGroup) {
        CapabilityWord = 0;
        ConfigFlag = false;
    } else {
        CapabilityWord = OperationState.DeviceOptions != nullptr ? OperationState.DeviceOptions->DeviceCapabilities : 0;
        ConfigFlag = OperationState.ConfigBlock != nullptr;
    }
    if (frame_) frame_->BuildMenus(CurrentGroup != nullptr, CapabilityWord, ConfigFlag);
    // Every change of the current group ends here.
    if (deviceWatch_ && CurrentGroup) deviceWatch_(SelectionDeviceName(Selection));
}

void CWKSZ9QUApp::OnAbout() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_year counts from 1900, so 125 means 2025. If the local time cannot be had, the year shown
    // is 0.
    const int year = localtime_r(&now, &local) != nullptr ? local.tm_year + 1900 : 0;
    std::vector<std::string> lines = {AboutVersionLine(), edition_.TaglineText, DatedLineForYear(year), FurtherText,
                                      MakerText,          AddressText};
    for (int i = 0; i < edition_.DriverLineCount; ++i) lines.push_back(DriverInfoLines[i]);
    QString text;
    for (const std::string& line : lines) {
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += QString::fromStdString(line);
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About ") + QString::fromUtf8(ProductNameText), text,
                    QMessageBox::Ok, frame_.get());
    // Plain text keeps Qt from taking characters such as "<" in the lines for markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
