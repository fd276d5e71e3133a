#include "app/MainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "app/Application.h"
#include "app/DisplayPace.h"
#include "app/ModuleDialogs.h"
#include "app/OptionDialogs.h"
#include "app/WindowCaptions.h"
#include "app/core/SelfTest.h"
#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "foundation/ui/HelpWindow.h"
#include "link/ModuleState.h"
#include "link/ProgrammerDetection.h"
#include "runtime/Kernel.h"

namespace {

// When a command is enabled.
enum class Rule { Always, Capabilities, Bit, Config };

struct CommandRow {
    int id;
    const char* text;
    Rule rule;
    std::uint32_t bit;
};

constexpr CommandRow CommandTable[] = {
    {ID_SAVE_FILE, "&Save File\tAlt+S", Rule::Capabilities, 0},
    {ID_LOAD_FILE, "&Load File\tAlt+L", Rule::Capabilities, 0},
    {ID_SAVE_PROJECT, "Save Project\tAlt+F1", Rule::Always, 0},
    {ID_LOAD_PROJECT, "Load Project\tAlt+F2", Rule::Always, 0},
    {ID_CHANGE_DEVICE, "&Change\tAlt+C", Rule::Always, 0},
    {ID_MASS_PRODUCTION, "&Mass Production Mode\tAlt+M", Rule::Capabilities, 0},
    {ID_EDIT_BUFFER, "Edit\tAlt+E", Rule::Bit, CapEditMainBuffer},
    {ID_EDIT_ENCRYPTION, "Edit Encryption Array", Rule::Bit, CapEditEncryptionArray},
    {ID_EDIT_EXTRA, "Edit Extra Buffer", Rule::Always, 0},
    {ID_TEST_DATA, "Test Data Buffer", Rule::Bit, CapTestDataBuffer},
    {ID_READ, "&Read\tAlt+R", Rule::Bit, CapRead},
    {ID_BLANK_CHECK, "&Blank Check\tAlt+B", Rule::Bit, CapBlankCheck},
    {ID_PROGRAM, "&Program\tAlt+P", Rule::Bit, CapProgram},
    {ID_FUNCTION_TEST, "&Test\tAlt+T", Rule::Bit, CapFunctionTest},
    {ID_VERIFY, "&Verify\tAlt+V", Rule::Bit, CapVerify},
    {ID_PROTECTION, "Memor&y Prot/Prog Config\tAlt+Y", Rule::Bit, CapProtectConfigure},
    {ID_ERASE, "Erase\tAlt+K", Rule::Bit, CapErase},
    {ID_CONFIGURATION, "Config&uration\tAlt+U", Rule::Config, 0},
    {ID_PARAMETERS, "Parameters\tF3", Rule::Capabilities, 0},
    {ID_OPERATION_OPTIONS, "Operation\tF4", Rule::Capabilities, 0},
    {ID_MODULE_OPTIONS, "Module Options\tF5", Rule::Always, 0},
    {ID_GET_CONNECTION, "", Rule::Always, 0},  // named by the edition
    {ID_STATISTIC, "Statistic\tF7", Rule::Always, 0},
    {ID_SELF_TEST, "Self Test\tF8", Rule::Always, 0},
    // The recent items take their texts from the list.
    {ID_RECENT_DATA_FILE_1, "", Rule::Always, 0},
    {ID_RECENT_DATA_FILE_1 + 1, "", Rule::Always, 0},
    {ID_RECENT_DATA_FILE_1 + 2, "", Rule::Always, 0},
    {ID_RECENT_DATA_FILE_1 + 3, "", Rule::Always, 0},
    {ID_RECENT_PROJECT_1, "", Rule::Always, 0},
    {ID_RECENT_PROJECT_1 + 1, "", Rule::Always, 0},
    {ID_RECENT_PROJECT_1 + 2, "", Rule::Always, 0},
    {ID_RECENT_PROJECT_4, "", Rule::Always, 0},
    {ID_APP_ABOUT, "&About", Rule::Always, 0},
    {ID_APP_EXIT, "E&xit\tAlt+X", Rule::Always, 0},
    {ID_HELP, "&Help", Rule::Always, 0},
};

const CommandRow* FindRow(int id) {
    for (const CommandRow& row : CommandTable)
        if (row.id == id) return &row;
    return nullptr;
}

constexpr const char* PlacementGroup = "Window size";
constexpr int NormalWidth = 725;
constexpr int NormalHeight = 540;
constexpr int LogRowHeight = 262;
constexpr int DeviceRowHeight = 148;
constexpr int DefaultLogRowHeight = 249;

}  // namespace

const char* CommandText(int id) {
    // The one command whose text the editions name differently.
    if (id == ID_GET_CONNECTION) return CurrentEditionDescription().ConnectionCommandText;
    const CommandRow* row = FindRow(id);
    return row != nullptr ? row->text : "";
}

CMainFrame::CMainFrame(CWKSZ9QUApp& app) : app_(app) {
    setWindowTitle(QString::fromUtf8(ProductNameText));
    new CCaptionFit(this);
    toolBar_ = addToolBar(QStringLiteral("Standard"));
    toolBar_->setObjectName(QStringLiteral("ToolBar100"));
    // "Ready" stays under any passing message (a menu item's prompt clears
    // a message, not this), so it is back once the menus close.
    statusBar()->addWidget(new QLabel(QStringLiteral("Ready"), this), 1);
    for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
        auto* label = new QLabel(QString::fromLatin1(indicator), this);
        label->setEnabled(false);
        statusBar()->addPermanentWidget(label);
    }
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->addWidget(new QWidget(splitter_));
    splitter_->addWidget(new QWidget(splitter_));
    splitter_->setSizes({LogRowHeight, DeviceRowHeight});
    setCentralWidget(splitter_);
}

CMainFrame::~CMainFrame() {
    SavePlacement();
}

void CMainFrame::SetClientViews(QWidget* messageLog, QWidget* deviceView) {
    const QList<int> sizes = splitter_->sizes();
    QWidget* views[] = {messageLog, deviceView};
    for (int row = 0; row < 2; ++row) {
        if (views[row] == nullptr) continue;
        delete splitter_->replaceWidget(row, views[row]);
    }
    splitter_->setSizes(sizes);
}

void CMainFrame::ActivateFrame() {
    if (!firstActivation_) {
        show();
        return;
    }
    firstActivation_ = false;
    QRect desktop(0, 0, NormalWidth, NormalHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) desktop = screen->availableGeometry();
    if (desktop.width() > NormalWidth - 1) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(NormalWidth, NormalHeight), desktop));
    } else {
        setGeometry(desktop);
    }

    QSettings settings;
    settings.beginGroup(QString::fromLatin1(PlacementGroup));
    const bool icon = settings.value(QStringLiteral("icon"), 0).toInt() != 0;
    const bool max = settings.value(QStringLiteral("max"), 0).toInt() != 0;
    const int cyCur = settings.value(QStringLiteral("cyCur"), DefaultLogRowHeight).toInt();
    const int cyMin = settings.value(QStringLiteral("cyMin"), 0).toInt();
    const QByteArray barState = settings.value(QStringLiteral("barState")).toByteArray();
    settings.endGroup();

    if (!barState.isEmpty()) restoreState(barState);
    splitter_->widget(0)->setMinimumHeight(std::max(cyMin, 0));

    if (icon) {
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        setWindowState(max ? (Qt::WindowMinimized | Qt::WindowMaximized) : Qt::WindowMinimized);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    } else if (max) {
        showMaximized();
    } else {
        show();
    }
    // The row heights only hold once the splitter has its final height.
    if (layout() != nullptr) layout()->activate();
    const int total = splitter_->height() - splitter_->handleWidth();
    splitter_->setSizes({std::max(cyCur, 0), std::max(total - cyCur, 0)});
}

void CMainFrame::SavePlacement() {
    // Nothing to remember of a window that was never placed.
    if (firstActivation_ || placementSaved_) return;
    placementSaved_ = true;
    const Qt::WindowStates state = windowState();
    const bool icon = (state & Qt::WindowMinimized) != 0;
    const bool max = (state & Qt::WindowMaximized) != 0;
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(PlacementGroup));
    settings.setValue(QStringLiteral("icon"), icon ? 1 : 0);
    settings.setValue(QStringLiteral("max"), max ? 1 : 0);
    settings.setValue(QStringLiteral("barState"), saveState());
    settings.setValue(QStringLiteral("cyCur"), splitter_->sizes().value(0));
    settings.setValue(QStringLiteral("cyMin"), splitter_->widget(0)->minimumHeight());
    settings.endGroup();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    app_.OnFrameClose();
    SavePlacement();
    event->accept();
}

void CMainFrame::UpdateTitle() {
    if (NoProgrammerIdentified == 0) {
        setWindowTitle(QString::fromLatin1(SystemSettings.ProgrammerSerial) + QStringLiteral(" - ") +
                       QString::fromUtf8(ProductNameText));
    } else {
        setWindowTitle(QString::fromUtf8(ProductNameText));
    }
}

QAction* CMainFrame::Action(int id) const {
    const auto found = actions_.find(id);
    return found != actions_.end() ? found->second : nullptr;
}

QAction* CMainFrame::MakeAction(int id) {
    const QString full = QString::fromLatin1(CommandText(id));
    const qsizetype tab = full.indexOf(QLatin1Char('\t'));
    auto* action = new QAction(tab < 0 ? full : full.left(tab), this);
    if (tab >= 0) action->setShortcut(QKeySequence(full.mid(tab + 1)));
    action->setProperty("commandId", id);
    action->setProperty("menuText", full);
    if (id == ID_GET_CONNECTION) action->setStatusTip(QString::fromLatin1(app_.Description().ConnectionCommandPrompt));
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    actions_[id] = action;
    return action;
}

void CMainFrame::AddRecentItems(QMenu* menu, int firstId, const RecentList& list) {
    const int shown = std::min(list.Count(), static_cast<int>(RecentEntryCount));
    if (shown > 0) menu->addSeparator();
    for (int i = 0; i < shown; ++i) {
        QAction* action = MakeAction(firstId + i);
        const QString entry = QString::fromStdString(list.Entry(static_cast<std::size_t>(i)));
        // A path is no mnemonic.
        action->setText(QString(entry).replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setProperty("menuText", entry);
        menu->addAction(action);
    }
}

void CMainFrame::BuildMenus(bool haveGroup, std::uint32_t capabilities, bool configFlag) {
    for (auto& [id, action] : actions_) delete action;
    actions_.clear();
    menuBar()->clear();
    toolBar_->clear();

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    if (haveGroup) {
        file->addAction(MakeAction(ID_SAVE_FILE));
        file->addAction(MakeAction(ID_LOAD_FILE));
        file->addSeparator();
    }
    file->addAction(MakeAction(ID_APP_EXIT));
    if (haveGroup) AddRecentItems(file, ID_RECENT_DATA_FILE_1, app_.DataFiles);

    // Alt+P is Program's key: a key of the command table wins over a menu's
    // mnemonic, so the Project menu gives up its mnemonic while Program is there.
    const bool programKey = haveGroup && (capabilities & CapProgram) != 0;
    QMenu* project = menuBar()->addMenu(programKey ? QStringLiteral("Project") : QStringLiteral("&Project"));
    if (haveGroup) project->addAction(MakeAction(ID_SAVE_PROJECT));
    project->addAction(MakeAction(ID_LOAD_PROJECT));
    AddRecentItems(project, ID_RECENT_PROJECT_1, app_.RecentProjects);

    QMenu* device = menuBar()->addMenu(QStringLiteral("&Device"));
    device->addAction(MakeAction(ID_CHANGE_DEVICE));
    if (haveGroup) {
        device->addAction(MakeAction(ID_MASS_PRODUCTION));
        device->addSeparator();
        const std::pair<std::uint32_t, int> editItems[] = {{CapEditMainBuffer, ID_EDIT_BUFFER},
                                                           {CapEditEncryptionArray, ID_EDIT_ENCRYPTION},
                                                           {CapEditExtraBuffer, ID_EDIT_EXTRA},
                                                           {CapTestDataBuffer, ID_TEST_DATA}};
        for (const auto& [bit, id] : editItems)
            if ((capabilities & bit) != 0) device->addAction(MakeAction(id));
        device->addSeparator();
        const std::pair<std::uint32_t, int> operationItems[] = {{CapRead, ID_READ},
                                                                {CapBlankCheck, ID_BLANK_CHECK},
                                                                {CapProgram, ID_PROGRAM},
                                                                {CapVerify, ID_VERIFY},
                                                                {CapProtectConfigure, ID_PROTECTION},
                                                                {CapErase, ID_ERASE},
                                                                {CapFunctionTest, ID_FUNCTION_TEST}};
        for (const auto& [bit, id] : operationItems)
            if ((capabilities & bit) != 0) device->addAction(MakeAction(id));
        if (configFlag) {
            device->addSeparator();
            device->addAction(MakeAction(ID_CONFIGURATION));
        }
    }

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    if (haveGroup) {
        options->addAction(MakeAction(ID_PARAMETERS));
        options->addAction(MakeAction(ID_OPERATION_OPTIONS));
        options->addAction(MakeAction(ID_MODULE_OPTIONS));
        options->addSeparator();
    }
    options->addAction(MakeAction(ID_GET_CONNECTION));
    if (haveGroup) options->addAction(MakeAction(ID_STATISTIC));

    QMenu* diagnostics = menuBar()->addMenu(QStringLiteral("D&iagnostics"));
    diagnostics->addAction(MakeAction(ID_SELF_TEST));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(MakeAction(ID_HELP));
    help->addSeparator();
    help->addAction(MakeAction(ID_APP_ABOUT));

    for (auto& [id, action] : actions_) {
        const CommandRow* row = FindRow(id);
        if (row == nullptr) continue;  // the recent files are always enabled
        bool enabled = true;
        switch (row->rule) {
            case Rule::Always:
                break;
            case Rule::Capabilities:
                enabled = capabilities != 0;
                break;
            case Rule::Bit:
                enabled = (capabilities & row->bit) != 0;
                break;
            case Rule::Config:
                enabled = configFlag;
                break;
        }
        action->setEnabled(enabled);
    }

    for (const int id : std::initializer_list<int>{ID_LOAD_FILE, ID_SAVE_FILE, 0, ID_READ, ID_BLANK_CHECK, ID_PROGRAM,
                                                   ID_VERIFY, ID_ERASE}) {
        if (id == 0) {
            toolBar_->addSeparator();
        } else if (QAction* action = Action(id)) {
            toolBar_->addAction(action);
        }
    }
}

void CMainFrame::RunDeviceOperation(int id) {
    TProgramableDevGroup* group = app_.CurrentGroup.get();
    if (group == nullptr) return;
    const CDisplayPace pace;
    if (!app_.CheckProgrammer()) {
        PrintMessage(MsgWarning, "%s", PresenceMessageText);
        return;
    }
    if (id != ID_FUNCTION_TEST) ApplyModuleSelection();
    switch (id) {
        case ID_READ:
            group->Read();
            break;
        case ID_BLANK_CHECK:
            group->BlankCheck();
            break;
        case ID_PROGRAM:
            group->Program();
            break;
        case ID_VERIFY:
            group->Verify();
            break;
        case ID_PROTECTION:
            group->ProgramProtection();
            break;
        case ID_ERASE:
            group->Erase();
            break;
        case ID_FUNCTION_TEST:
            group->FunctionTest();
            break;
        case ID_MASS_PRODUCTION: {
            // The loop starts only when the operator confirmed every dialog
            // on the way: a Cancel anywhere leaves the gang idle.
            ShellGroupDialogs().TakeCancelled();
            group->OperationOptions();
            if (ShellGroupDialogs().TakeCancelled()) break;
            group->Configure();
            if (ShellGroupDialogs().TakeCancelled()) break;
            if (!RunStatisticDialog()) break;
            RefreshDeviceView();
            group->MassProductionLoop(0);
            break;
        }
        default:
            break;
    }
}

void CMainFrame::OnCommand(int id) {
    TProgramableDevGroup* group = app_.CurrentGroup.get();
    switch (id) {
        case ID_READ:
        case ID_BLANK_CHECK:
        case ID_PROGRAM:
        case ID_VERIFY:
        case ID_PROTECTION:
        case ID_ERASE:
        case ID_FUNCTION_TEST:
        case ID_MASS_PRODUCTION:
            RunDeviceOperation(id);
            break;
        case ID_SAVE_FILE:
            if (group != nullptr) group->SaveFile();
            break;
        case ID_LOAD_FILE:
            app_.OnLoadFile();
            break;
        case ID_EDIT_BUFFER:
            if (group != nullptr) group->EditBuffer();
            break;
        case ID_EDIT_ENCRYPTION:
        case ID_EDIT_EXTRA:
        case ID_TEST_DATA:
            if (group != nullptr) group->EditExtraBuffer();
            break;
        case ID_CONFIGURATION:
            if (group != nullptr) group->Configure();
            break;
        case ID_PARAMETERS:
            if (group != nullptr) group->EditParameters();
            break;
        case ID_OPERATION_OPTIONS:
            if (group != nullptr) group->OperationOptions();
            break;
        case ID_SAVE_PROJECT:
            app_.OnSaveProject();
            break;
        case ID_LOAD_PROJECT:
            app_.OnLoadProject();
            break;
        case ID_RECENT_PROJECT_1:
        case ID_RECENT_PROJECT_1 + 1:
        case ID_RECENT_PROJECT_1 + 2:
        case ID_RECENT_PROJECT_4:
            app_.OnRecentProject(id - ID_RECENT_PROJECT_1);
            break;
        case ID_MODULE_OPTIONS:
            if (RunModuleDialog()) ApplyModuleSelection();
            break;
        case ID_STATISTIC:
            if (RunStatisticDialog()) RefreshDeviceView();
            break;
        case ID_CHANGE_DEVICE:
            app_.OnChangeDevice();
            break;
        case ID_GET_CONNECTION:
            app_.OnConnectionCommand();
            break;
        case ID_SELF_TEST:
            RunSelfTest([this] { return app_.CheckProgrammer(); });
            break;
        case ID_APP_ABOUT:
            app_.OnAbout();
            break;
        case ID_APP_EXIT:
            close();
            break;
        case ID_HELP:
            // The guide opens in the program's own help window.
            ShowHelp(this);
            break;
        case ID_RECENT_DATA_FILE_1:
        case ID_RECENT_DATA_FILE_1 + 1:
        case ID_RECENT_DATA_FILE_1 + 2:
        case ID_RECENT_DATA_FILE_1 + 3:
            app_.OnRecentDataFile(id - ID_RECENT_DATA_FILE_1);
            break;
        default:
            // Project files, module options, statistics and the self test have
            // their own windows, which plug in here as they arrive.
            break;
    }
}
