#pragma once
// The printer-port program started as its main starts it, with its real
// windows (message log, device view, boxes, the port dialog), on the simulated
// unit behind the simulated printer port: the sample world in a scratch
// program folder, documents and window settings in scratch folders, the
// plug-ins from the build's program folder, and the virtual clock so that the
// port resets cost no wall time.

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/MainFrame.h"
#include "app/MessageLogView.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/ProgrammerDetection.h"
#include "lpt/PortSearch.h"
#include "platform/PortKit.h"
#include "sim/PrinterPortChoice.h"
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
        DriverInfoLines[0] = "LPT Driver KSKP1 Not Initialed";
        DriverInfoLines[1] = "LPT Driver KSKP2 Not Initialed";
    }

    void TearDown() override {
        app.reset();
        choice.reset();
        lpt::PortSettings = {};
        platform::portkit::SetPlugInFolder({});
        CoreFixture::TearDown();
    }

    // Starts the program on what ORBELIN_PROGRAMMER's setting chooses.
    void Start(const char* programmerSetting = "sim") {
        choice = std::make_unique<sim::PrinterPortChoice>(programmerSetting);
        StartOn(choice->Space());
    }
    void StartOn(platform::portkit::PortSpace* ports) {
        app = std::make_unique<CWKSZ9QApp>();
        StartOptions options;
        options.showSplash = false;
        options.programFolder = folder.Path().string();
        ASSERT_TRUE(app->InitInstance(ProgrammerAccess{.Ports = ports}, options));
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

    // Runs `answer` on the modal window that opens next, as a person at the
    // keyboard would; the record keeps what each answered window said.
    void WhenModalOpens(std::function<void(QWidget*)> answer) {
        QTimer::singleShot(0, [this, answer = std::move(answer)] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) {
                missedModals++;
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) boxTexts.push_back(box->text().toStdString());
            answer(modal);
        });
    }

    std::filesystem::path documents() const { return folder.Path() / "Documents"; }
    std::filesystem::path DataFile(const char* name) const { return std::filesystem::path(SystemSettings.DataFolder) / name; }

    testsupport::SavedVariable savedHome{"HOME"};
    testsupport::SavedVariable savedDocuments{"XDG_DOCUMENTS_DIR"};
    testsupport::ScratchFolder folder;
    std::unique_ptr<sim::PrinterPortChoice> choice;
    std::unique_ptr<CWKSZ9QApp> app;
    std::vector<std::string> boxTexts;
    int missedModals = 0;
};

}  // namespace apptest
