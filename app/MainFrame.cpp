/*
 * Builds the main window's menus, toolbar and command dispatch from one constant table, and
 * restores and stores the window's placement. BuildMenus filters the rows by the state of the
 * device group and makes an action for each command it shows. A triggered action passes its id to
 * OnCommand, which looks the row up again and runs its handler. The toolbar takes its buttons from
 * the actions the menus just made, so the menus are filled first. Placement is stored at most
 * once, and only after ActivateFrame has placed the window.
 */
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
#include <functional>
#include <iterator>
#include <string>
#include <vector>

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
#include "runtime/ModuleHelpers.h"
#include "runtime/OperationCodes.h"

namespace {

// What the handler of a command gets: the application and its window.
struct CommandContext {
    CWKSZ9QUApp& app;
    CMainFrame& frame;
};
// index: the entry of a recent list (0 the newest), else 0.
using CommandHandler = void (*)(CommandContext& context, int index);

// The device operations: nothing without a group, the presence message
// without a programmer, else the module selection to the programmer (unless
// ApplySelection is false) and the group's step.
template <auto Step, bool ApplySelection = true>
void DeviceOperation(CommandContext& context, int /*index*/) {
    TProgramableDevGroup* group = context.app.CurrentGroup.get();
    if (group == nullptr) return;
    // The scope covers the check, the warning and the step alike, and it also closes on the early
    // return. Scopes are counted, so work handed to AtEnd waits for the outermost one.
    const CDisplayPace pace;
    if (!context.app.CheckProgrammer()) {
        PrintMessage(MsgWarning, "%s", PresenceMessageText);
        return;
    }
    // The selection goes out only after the check has succeeded, and before the step starts.
    if (ApplySelection) ApplyModuleSelection();
    // std::invoke takes both kinds of Step in the table: a member such as
    // &TProgramableDevGroup::Read is called on the group, while the free function MassProduction
    // gets the group as its argument.
    std::invoke(Step, *group);
}

// The loop starts only when the operator confirmed every dialog on the way:
// a Cancel anywhere leaves the gang idle. A run no module can take part in
// is refused before the operator fills in a dialog for it.
void MassProduction(TProgramableDevGroup& group) {
    if (RefuseWithoutModules(OpProgram)) return;
    // The result is dropped: the call takes away a cancel left by an earlier dialog, so that the
    // test after OperationOptions answers for that dialog alone.
    ShellGroupDialogs().TakeCancelled();
    group.OperationOptions();
    if (ShellGroupDialogs().TakeCancelled()) return;
    group.Configure();
    if (ShellGroupDialogs().TakeCancelled()) return;
    // This dialog reports through its return value, unlike the two before it, whose cancel is
    // fetched from ShellGroupDialogs().
    if (!RunStatisticDialog()) return;
    RefreshDeviceView();
    group.MassProductionLoop(OperatorMassProduction);
}

// The group's own dialogs and editors, which need no programmer.
template <auto Step>
void GroupCommand(CommandContext& context, int /*index*/) {
    // Without a group the command does nothing. Unlike DeviceOperation, this opens no display
    // scope and sends no module selection.
    if (TProgramableDevGroup* group = context.app.CurrentGroup.get()) std::invoke(Step, *group);
}

// Fits an application method without arguments to CommandHandler. The index can be dropped,
// because a plain command row covers a single id and FindRow gives 0 for it.
template <auto Step>
void AppCommand(CommandContext& context, int /*index*/) {
    std::invoke(Step, context.app);
}

// Passes the position in the list on: the id ID_RECENT_PROJECT_1 + 2 reaches the method as index
// 2, the third newest entry.
template <auto Step>
void RecentEntry(CommandContext& context, int index) {
    std::invoke(Step, context.app, index);
}

// The popups of the menu bar, left to right.
enum class Popup { File, Project, Device, Options, Diagnostics, Help };
// Indexed by Popup, so the titles must keep the order of the enum; BuildMenus casts between the
// position and the enum value.
constexpr const char* PopupTitles[] = {"&File", "&Project", "&Device", "&Options", "D&iagnostics", "&Help"};

enum class Item {
    Command,
    Separator,
    // One item per entry of a recent list (none while it is empty) behind a
    // separator, with the commands id, id + 1, ...
    Recent,
};

// When an item is in its popup.
enum class Shown {
    Always,
    WithGroup,       // the device has an operation group
    WithCapability,  // ... and the row's capability in its capability word
    WithConfig,      // ... and a configuration page
};

// When a command in its popup is enabled.
enum class Enabled {
    Always,
    WithCapabilities,  // the capability word is not 0
};

// The commands of the window, each written once: the popups show the rows in
// table order. A toolbar button stands at its place (0: none): buttons in
// order of their places, a separator between the tens.
struct CommandRow {
    // The one field without a default initializer; a row that left it out would land in File, the
    // enum's first value.
    Popup popup;
    Item item = Item::Command;
    // In a Recent row this is the first of RecentEntryCount consecutive ids, none of which another
    // row may use. Separators keep 0.
    int id = 0;
    const char* text = "";  // nullptr: the edition names the command
    // A key sequence in the text form QKeySequence reads; empty means no shortcut. It may be null
    // only where text is null too, because MenuText then returns before it reads the key.
    const char* key = "";
    Shown shown = Shown::Always;
    Enabled enabled = Enabled::Always;
    // Read only for Shown::WithCapability; a row of that kind left at 0 would never be shown.
    std::uint32_t capability = 0;
    int toolBar = 0;
    CommandHandler run = nullptr;
    // A pointer to member, since the table is a compile-time constant and the lists belong to an
    // application object made at run time. Every Recent row must set it: BuildMenus applies it
    // without a null test.
    RecentList CWKSZ9QUApp::*recent = nullptr;
};

// Ids must not overlap, because FindRow returns the first row that matches. The encryption, extra
// buffer and test data rows run the same EditExtraBuffer under different captions, each behind its
// own capability bit.
constexpr CommandRow CommandTable[] = {
    {.popup = Popup::File,
     .id = ID_SAVE_FILE,
     .text = "&Save File",
     .key = "Alt+S",
     .shown = Shown::WithGroup,
     .enabled = Enabled::WithCapabilities,
     .toolBar = 12,
     .run = GroupCommand<&TProgramableDevGroup::SaveFile>},
    {.popup = Popup::File,
     .id = ID_LOAD_FILE,
     .text = "&Load File",
     .key = "Alt+L",
     .shown = Shown::WithGroup,
     .enabled = Enabled::WithCapabilities,
     .toolBar = 11,
     .run = AppCommand<&CWKSZ9QUApp::OnLoadFile>},
    {.popup = Popup::File, .item = Item::Separator, .shown = Shown::WithGroup},
    {.popup = Popup::File,
     .id = ID_APP_EXIT,
     .text = "E&xit",
     .key = "Alt+X",
     .run = [](CommandContext& context, int) { context.frame.close(); }},
    {.popup = Popup::File,
     .item = Item::Recent,
     .id = ID_RECENT_DATA_FILE_1,
     .shown = Shown::WithGroup,
     .run = RecentEntry<&CWKSZ9QUApp::OnRecentDataFile>,
     .recent = &CWKSZ9QUApp::DataFiles},

    {.popup = Popup::Project,
     .id = ID_SAVE_PROJECT,
     .text = "Save Project",
     .key = "Alt+F1",
     .shown = Shown::WithGroup,
     .run = AppCommand<&CWKSZ9QUApp::OnSaveProject>},
    {.popup = Popup::Project,
     .id = ID_LOAD_PROJECT,
     .text = "Load Project",
     .key = "Alt+F2",
     .run = AppCommand<&CWKSZ9QUApp::OnLoadProject>},
    {.popup = Popup::Project,
     .item = Item::Recent,
     .id = ID_RECENT_PROJECT_1,
     .run = RecentEntry<&CWKSZ9QUApp::OnRecentProject>,
     .recent = &CWKSZ9QUApp::RecentProjects},

    {.popup = Popup::Device,
     .id = ID_CHANGE_DEVICE,
     .text = "&Change",
     .key = "Alt+C",
     .run = AppCommand<&CWKSZ9QUApp::OnChangeDevice>},
    {.popup = Popup::Device,
     .id = ID_MASS_PRODUCTION,
     .text = "&Mass Production Mode",
     .key = "Alt+M",
     .shown = Shown::WithGroup,
     .enabled = Enabled::WithCapabilities,
     .run = DeviceOperation<MassProduction>},
    {.popup = Popup::Device, .item = Item::Separator, .shown = Shown::WithGroup},
    {.popup = Popup::Device,
     .id = ID_EDIT_BUFFER,
     .text = "Edit",
     .key = "Alt+E",
     .shown = Shown::WithCapability,
     .capability = CapEditMainBuffer,
     .run = GroupCommand<&TProgramableDevGroup::EditBuffer>},
    {.popup = Popup::Device,
     .id = ID_EDIT_ENCRYPTION,
     .text = "Edit Encryption Array",
     .shown = Shown::WithCapability,
     .capability = CapEditEncryptionArray,
     .run = GroupCommand<&TProgramableDevGroup::EditExtraBuffer>},
    {.popup = Popup::Device,
     .id = ID_EDIT_EXTRA,
     .text = "Edit Extra Buffer",
     .shown = Shown::WithCapability,
     .capability = CapEditExtraBuffer,
     .run = GroupCommand<&TProgramableDevGroup::EditExtraBuffer>},
    {.popup = Popup::Device,
     .id = ID_TEST_DATA,
     .text = "Test Data Buffer",
     .shown = Shown::WithCapability,
     .capability = CapTestDataBuffer,
     .run = GroupCommand<&TProgramableDevGroup::EditExtraBuffer>},
    {.popup = Popup::Device, .item = Item::Separator, .shown = Shown::WithGroup},
    {.popup = Popup::Device,
     .id = ID_READ,
     .text = "&Read",
     .key = "Alt+R",
     .shown = Shown::WithCapability,
     .capability = CapRead,
     .toolBar = 21,
     .run = DeviceOperation<&TProgramableDevGroup::Read>},
    {.popup = Popup::Device,
     .id = ID_BLANK_CHECK,
     .text = "&Blank Check",
     .key = "Alt+B",
     .shown = Shown::WithCapability,
     .capability = CapBlankCheck,
     .toolBar = 22,
     .run = DeviceOperation<&TProgramableDevGroup::BlankCheck>},
    {.popup = Popup::Device,
     .id = ID_PROGRAM,
     .text = "&Program",
     .key = "Alt+P",
     .shown = Shown::WithCapability,
     .capability = CapProgram,
     .toolBar = 23,
     .run = DeviceOperation<&TProgramableDevGroup::Program>},
    {.popup = Popup::Device,
     .id = ID_VERIFY,
     .text = "&Verify",
     .key = "Alt+V",
     .shown = Shown::WithCapability,
     .capability = CapVerify,
     .toolBar = 24,
     .run = DeviceOperation<&TProgramableDevGroup::Verify>},
    {.popup = Popup::Device,
     .id = ID_PROTECTION,
     .text = "Memor&y Prot/Prog Config",
     .key = "Alt+Y",
     .shown = Shown::WithCapability,
     .capability = CapProtectConfigure,
     .run = DeviceOperation<&TProgramableDevGroup::ProgramProtection>},
    {.popup = Popup::Device,
     .id = ID_ERASE,
     .text = "Erase",
     .key = "Alt+K",
     .shown = Shown::WithCapability,
     .capability = CapErase,
     .toolBar = 25,
     .run = DeviceOperation<&TProgramableDevGroup::Erase>},
    // The function test runs without sending the module selection first.
    {.popup = Popup::Device,
     .id = ID_FUNCTION_TEST,
     .text = "&Test",
     .key = "Alt+T",
     .shown = Shown::WithCapability,
     .capability = CapFunctionTest,
     .run = DeviceOperation<&TProgramableDevGroup::FunctionTest, false>},
    {.popup = Popup::Device, .item = Item::Separator, .shown = Shown::WithConfig},
    {.popup = Popup::Device,
     .id = ID_CONFIGURATION,
     .text = "Config&uration",
     .key = "Alt+U",
     .shown = Shown::WithConfig,
     .run = GroupCommand<&TProgramableDevGroup::Configure>},

    {.popup = Popup::Options,
     .id = ID_PARAMETERS,
     .text = "Parameters",
     .key = "F3",
     .shown = Shown::WithGroup,
     .enabled = Enabled::WithCapabilities,
     .run = GroupCommand<&TProgramableDevGroup::EditParameters>},
    {.popup = Popup::Options,
     .id = ID_OPERATION_OPTIONS,
     .text = "Operation",
     .key = "F4",
     .shown = Shown::WithGroup,
     .enabled = Enabled::WithCapabilities,
     .run = GroupCommand<&TProgramableDevGroup::OperationOptions>},
    {.popup = Popup::Options,
     .id = ID_MODULE_OPTIONS,
     .text = "Module Options",
     .key = "F5",
     .shown = Shown::WithGroup,
     .run =
         [](CommandContext&, int) {
             // The selection is sent only when the dialog returns true. This path does not go
             // through DeviceOperation, so no presence check is made here.
             if (RunModuleDialog()) ApplyModuleSelection();
         }},
    {.popup = Popup::Options, .item = Item::Separator, .shown = Shown::WithGroup},
    // Text, key and prompt come from the edition.
    {.popup = Popup::Options,
     .id = ID_GET_CONNECTION,
     .text = nullptr,
     .key = nullptr,
     .run = AppCommand<&CWKSZ9QUApp::OnConnectionCommand>},
    {.popup = Popup::Options,
     .id = ID_STATISTIC,
     .text = "Statistic",
     .key = "F7",
     .shown = Shown::WithGroup,
     .run =
         [](CommandContext&, int) {
             if (RunStatisticDialog()) RefreshDeviceView();
         }},

    {.popup = Popup::Diagnostics,
     .id = ID_SELF_TEST,
     .text = "Self Test",
     .key = "F8",
     .run =
         [](CommandContext& context, int) {
             // The reference is bound to the application itself and not to the context, which is a
             // local of OnCommand and ends with the command.
             CWKSZ9QUApp& app = context.app;
             // The presence check is handed over as a callable, so the self test can make it at
             // the point where it needs it. No group is required.
             RunSelfTest([&app] { return app.CheckProgrammer(); });
         }},

    // The guide opens in the program's own help window.
    {.popup = Popup::Help,
     .id = ID_HELP,
     .text = "&Help",
     .run = [](CommandContext& context, int) { ShowHelp(&context.frame); }},
    {.popup = Popup::Help, .item = Item::Separator},
    {.popup = Popup::Help, .id = ID_APP_ABOUT, .text = "&About", .run = AppCommand<&CWKSZ9QUApp::OnAbout>},
};

// The row of a command: a command row, or the recent list that holds it.
const CommandRow* FindRow(int id, int* index = nullptr) {
    for (const CommandRow& row : CommandTable) {
        // A recent row answers for four ids: if its id were 100, ids 100 to 103 would match, 103
        // with index 3, and 104 would go on to the next row.
        const int count = row.item == Item::Recent ? static_cast<int>(RecentEntryCount) : 1;
        // Separators are skipped by kind, since their id 0 would otherwise match a search for 0.
        if (row.item == Item::Separator || id < row.id || id >= row.id + count) continue;
        if (index != nullptr) *index = id - row.id;
        return &row;
    }
    // Nothing matched: the caller's index keeps the value it had.
    return nullptr;
}

// Without a group only the Always rows pass, whatever the capability word and the configuration
// flag hold.
bool IsShown(const CommandRow& row, bool haveGroup, std::uint32_t capabilities, bool configFlag) {
    switch (row.shown) {
        case Shown::Always:
            return true;
        case Shown::WithGroup:
            return haveGroup;
        case Shown::WithCapability:
            // One common bit is enough; a row whose capability combined several bits would be
            // shown when the device has at least one of them.
            return haveGroup && (capabilities & row.capability) != 0;
        case Shown::WithConfig:
            return haveGroup && configFlag;
    }
    // Reached only by a value outside the enum. Without a default case the compiler can warn when
    // a new Shown value is not handled.
    return false;
}

// The item's text with its key after a tab.
QString MenuText(const CommandRow& row, const EditionDescription& edition) {
    // The edition's text already holds its key after a tab, as in "Get connection\tF6", so nothing
    // is appended and the row's null key is not touched.
    if (row.text == nullptr) return QString::fromLatin1(edition.ConnectionCommandText);
    QString text = QString::fromLatin1(row.text);
    // "&Read" with the key "Alt+R" gives "&Read\tAlt+R", which MakeAction takes apart again at the
    // tab.
    if (*row.key != '\0') text += QLatin1Char('\t') + QString::fromLatin1(row.key);
    return text;
}

// Part of the stored settings' key: under another name the saved placement would no longer be
// found and the defaults would apply.
constexpr const char* PlacementGroup = "Window size";
constexpr int NormalWidth = 725;
constexpr int NormalHeight = 540;
// This and the next height are only the splitter's first sizes; ActivateFrame replaces them with
// the stored log height or DefaultLogRowHeight.
constexpr int LogRowHeight = 262;
constexpr int DeviceRowHeight = 148;
constexpr int DefaultLogRowHeight = 249;

}  // namespace

CMainFrame::CMainFrame(CWKSZ9QUApp& app) : app_(app) {
    setWindowTitle(QString::fromUtf8(ProductNameText));
    new CCaptionFit(this);
    // F1 opens the guide over any window of the program, modal dialogs too.
    new CHelpKey(this);
    SetHelpSection(this, "main-window");
    toolBar_ = addToolBar(QStringLiteral("Standard"));
    // saveState and restoreState recognise a toolbar by its object name, so a stored bar state
    // fits only while this name stays the same.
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
    // Two empty widgets hold the rows until SetClientViews swaps the views in, so that rows 0 and
    // 1 exist for it and for ActivateFrame.
    splitter_->addWidget(new QWidget(splitter_));
    splitter_->addWidget(new QWidget(splitter_));
    splitter_->setSizes({LogRowHeight, DeviceRowHeight});
    setCentralWidget(splitter_);
}

CMainFrame::~CMainFrame() {
    // Catches a frame that is destroyed without a close event. The splitter and the toolbar can
    // still be read here, because Qt deletes child widgets only in the base class destructor.
    SavePlacement();
}

void CMainFrame::SetClientViews(QWidget* messageLog, QWidget* deviceView) {
    // The heights are read before the exchange and set again after it, so that new views do not
    // move the divider.
    const QList<int> sizes = splitter_->sizes();
    QWidget* views[] = {messageLog, deviceView};
    for (int row = 0; row < 2; ++row) {
        // A null view leaves its row as it is, so one view can be set without the other.
        if (views[row] == nullptr) continue;
        // replaceWidget hands back the old widget without a parent, so it has to be deleted here.
        // It returns null when nothing was replaced, which delete accepts.
        delete splitter_->replaceWidget(row, views[row]);
    }
    splitter_->setSizes(sizes);
}

void CMainFrame::ActivateFrame() {
    // Placement is applied on the first call only; later calls leave size and position as the
    // operator has them.
    if (!firstActivation_) {
        show();
        return;
    }
    // From here on SavePlacement is allowed to write.
    firstActivation_ = false;
    // The normal size stands in for the desktop when Qt reports no primary screen.
    QRect desktop(0, 0, NormalWidth, NormalHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) desktop = screen->availableGeometry();
    // A desktop 725 wide still gets the centred normal window; at 724 or less the window takes the
    // whole available area.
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
    // A negative stored value is raised to 0, the smallest minimum height Qt accepts.
    splitter_->widget(0)->setMinimumHeight(std::max(cyMin, 0));

    if (icon) {
        // A window that starts minimized should not take the focus. The attribute is withdrawn
        // after show(), so that later showings activate the window as usual.
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        // Both bits are set for a window that was maximized before it was minimized, so that
        // restoring it brings the maximized window back.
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
    // The height left for the rows without the divider. With a splitter of 500 and a handle of 5,
    // a log height of 249 leaves 246 for the device view; a log height above 495 would make the
    // rest negative, which the clamp turns into 0.
    const int total = splitter_->height() - splitter_->handleWidth();
    splitter_->setSizes({std::max(cyCur, 0), std::max(total - cyCur, 0)});
}

void CMainFrame::SavePlacement() {
    // Nothing to remember of a window that was never placed.
    if (firstActivation_ || placementSaved_) return;
    // closeEvent and the destructor both come here; the flag lets the first call write and turns
    // the second into nothing.
    placementSaved_ = true;
    const Qt::WindowStates state = windowState();
    // The two bits are stored separately because a window can be minimized and maximized at once;
    // ActivateFrame puts them together again.
    const bool icon = (state & Qt::WindowMinimized) != 0;
    const bool max = (state & Qt::WindowMaximized) != 0;
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(PlacementGroup));
    settings.setValue(QStringLiteral("icon"), icon ? 1 : 0);
    settings.setValue(QStringLiteral("max"), max ? 1 : 0);
    settings.setValue(QStringLiteral("barState"), saveState());
    // Only the upper row is stored; ActivateFrame works out the lower one from the splitter's
    // height at that time.
    settings.setValue(QStringLiteral("cyCur"), splitter_->sizes().value(0));
    settings.setValue(QStringLiteral("cyMin"), splitter_->widget(0)->minimumHeight());
    settings.endGroup();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The application does its exit work first, while the window and its views still exist.
    app_.OnFrameClose();
    SavePlacement();
    // The close is accepted in every case; OnFrameClose has no result that could stop it.
    event->accept();
}

void CMainFrame::UpdateTitle() {
    // The flag is a negative one: 0 means a programmer was identified. A serial "1234" then gives
    // "1234 - " followed by the product name.
    if (NoProgrammerIdentified == 0) {
        setWindowTitle(QString::fromLatin1(SystemSettings.ProgrammerSerial) + QStringLiteral(" - ") +
                       QString::fromUtf8(ProductNameText));
    } else {
        setWindowTitle(QString::fromUtf8(ProductNameText));
    }
}

QAction* CMainFrame::Action(int id) const {
    const auto found = actions_.find(id);
    // Null stands for an id that has no action at present, such as a row hidden for this device;
    // the toolbar loop relies on it.
    return found != actions_.end() ? found->second : nullptr;
}

QAction* CMainFrame::MakeAction(int id) {
    const CommandRow* row = FindRow(id);
    // For a recent entry the row's text and key are empty, so the action starts without text and
    // AddRecentItems fills it in. An unknown id also gives an empty text.
    const QString full = row != nullptr ? MenuText(*row, app_.Description()) : QString();
    const qsizetype tab = full.indexOf(QLatin1Char('\t'));
    auto* action = new QAction(tab < 0 ? full : full.left(tab), this);
    // The text behind the tab becomes the shortcut: "&Read\tAlt+R" is split into the caption
    // "&Read" and the key Alt+R.
    if (tab >= 0) action->setShortcut(QKeySequence(full.mid(tab + 1)));
    action->setProperty("commandId", id);
    action->setProperty("menuText", full);
    if (row != nullptr && row->text == nullptr)
        action->setStatusTip(QString::fromLatin1(app_.Description().ConnectionCommandPrompt));
    // The id is captured by value and the row is looked up again when the command is triggered, so
    // the action holds no pointer to it.
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    // BuildMenus deletes the old actions through this map. A second action under the same id would
    // push the first out of it, and that one would then live as long as the frame.
    actions_[id] = action;
    return action;
}

void CMainFrame::AddRecentItems(QMenu* menu, int firstId, const RecentList& list) {
    // Count() goes up to 5 while a list holds four entries, so it is limited before it is used as
    // a bound for Entry().
    const int shown = std::min(list.Count(), static_cast<int>(RecentEntryCount));
    if (shown > 0) menu->addSeparator();
    for (int i = 0; i < shown; ++i) {
        QAction* action = MakeAction(firstId + i);
        const QString entry = QString::fromStdString(list.Entry(static_cast<std::size_t>(i)));
        // A path is no mnemonic.
        action->setText(QString(entry).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // Replaces the empty text MakeAction stored; here the path keeps its single ampersands.
        action->setProperty("menuText", entry);
        menu->addAction(action);
    }
}

void CMainFrame::BuildMenus(bool haveGroup, std::uint32_t capabilities, bool configFlag) {
    // What the menus and the toolbar are made of; the same again (as at
    // start, once the last state came back without a project) keeps them.
    std::vector<std::string> made{std::to_string(haveGroup), std::to_string(capabilities), std::to_string(configFlag)};
    for (const CommandRow& row : CommandTable) {
        if (row.item != Item::Recent) continue;
        const RecentList& list = app_.*row.recent;
        // An empty string opens each list, so that an entry cannot pass from one list to the other
        // unnoticed: one data file "a" gives "", "a", "", one project "a" gives "", "", "a".
        made.emplace_back();
        for (int i = 0; i < std::min(list.Count(), static_cast<int>(RecentEntryCount)); ++i)
            made.push_back(list.Entry(static_cast<std::size_t>(i)));
    }
    // The first test lets the initial build through, when no action exists yet. After a build the
    // map is not empty, since the table has commands that are shown without a group.
    if (!actions_.empty() && made == menusMadeOf_) return;
    menusMadeOf_ = std::move(made);

    // Deleting an action also takes it out of the menu and the toolbar that show it; the clear()
    // calls below remove the titles and separators that remain.
    for (auto& [id, action] : actions_) delete action;
    // Without this, ids that are not made again would keep dangling pointers, and Action() would
    // hand them to the toolbar loop.
    actions_.clear();
    menuBar()->clear();
    toolBar_->clear();

    // Alt+P is Program's key: a key of the command table wins over a menu's
    // mnemonic, so the Project menu gives up its mnemonic while Program is there.
    const bool programKey = haveGroup && (capabilities & CapProgram) != 0;
    QMenu* popups[std::size(PopupTitles)] = {};
    for (std::size_t i = 0; i < std::size(PopupTitles); ++i) {
        QString title = QString::fromLatin1(PopupTitles[i]);
        if (static_cast<Popup>(i) == Popup::Project && programKey) title.remove(QLatin1Char('&'));
        popups[i] = menuBar()->addMenu(title);
    }

    for (const CommandRow& row : CommandTable) {
        if (!IsShown(row, haveGroup, capabilities, configFlag)) continue;
        QMenu* menu = popups[static_cast<std::size_t>(row.popup)];
        switch (row.item) {
            case Item::Separator:
                menu->addSeparator();
                break;
            case Item::Recent:
                // AddRecentItems puts its own separator in front, so an empty list leaves no trace
                // in the popup.
                AddRecentItems(menu, row.id, app_.*row.recent);
                break;
            case Item::Command: {
                QAction* action = MakeAction(row.id);
                // A WithCapabilities row such as Save File stays in the menu for a group whose
                // capability word is 0, but greyed.
                action->setEnabled(row.enabled == Enabled::Always || capabilities != 0);
                menu->addAction(action);
                break;
            }
        }
    }

    // The pointers lead into the constant table, which lives as long as the program, so sorting
    // them moves no rows.
    std::vector<const CommandRow*> buttons;
    for (const CommandRow& row : CommandTable)
        if (row.toolBar != 0) buttons.push_back(&row);
    // Button order is independent of table order: Save File comes first in the table with place
    // 12, yet Load File with 11 becomes the first button.
    std::ranges::sort(buttons, {}, [](const CommandRow* row) { return row->toolBar; });
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // Places 11 and 12 both divide to 1 and stand together; 21 divides to 2, so a separator
        // goes in front of it.
        if (i > 0 && buttons[i]->toolBar / 10 != buttons[i - 1]->toolBar / 10) toolBar_->addSeparator();
        // The button shares the menu's action and with it the enabled state and the handler. A
        // command that is not shown has no action and so gets no button.
        if (QAction* action = Action(buttons[i]->id)) toolBar_->addAction(action);
    }
}

void CMainFrame::OnCommand(int id) {
    int index = 0;
    const CommandRow* row = FindRow(id, &index);
    // An id without a row or a row without a handler is ignored.
    if (row == nullptr || row->run == nullptr) return;
    // The context lives only for this call, so a handler must not keep a reference to it.
    CommandContext context{app_, *this};
    row->run(context, index);
}
