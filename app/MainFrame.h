#pragma once
// The main window of both editions: the menus, toolbar, keys and enabling,
// all built from one table of the commands; the splitter that holds the
// message log above the device view, the status bar, and the window placement
// kept between runs.

#include <QMainWindow>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/WorkDialogReuse.h"

class CWKSZ9QUApp;
class RecentList;
class QAction;
class QMenu;
class QSplitter;
class QToolBar;

// Command numbers of the menus.
enum CommandId : int {
    ID_SAVE_FILE = 32771,
    ID_LOAD_FILE = 32772,
    ID_SAVE_PROJECT = 32773,
    ID_LOAD_PROJECT = 32774,
    ID_CHANGE_DEVICE = 32776,
    ID_MASS_PRODUCTION = 32777,
    ID_EDIT_BUFFER = 32778,
    ID_EDIT_ENCRYPTION = 32780,
    ID_EDIT_EXTRA = 32784,
    ID_TEST_DATA = 32785,
    ID_READ = 32786,
    ID_BLANK_CHECK = 32787,
    ID_PROGRAM = 32788,
    ID_FUNCTION_TEST = 32789,
    ID_VERIFY = 32790,
    ID_PROTECTION = 32792,
    ID_ERASE = 32793,
    ID_CONFIGURATION = 32795,
    ID_PARAMETERS = 32797,
    ID_OPERATION_OPTIONS = 32798,
    ID_MODULE_OPTIONS = 32799,
    ID_GET_CONNECTION = 32800,
    ID_STATISTIC = 32801,
    ID_SELF_TEST = 32802,
    ID_RECENT_PROJECT_1 = 32815,
    ID_RECENT_PROJECT_4 = 32818,
    ID_RECENT_DATA_FILE_1 = 32811,  // to 32814
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP = 57667,
};

// The presence message of the device commands.
inline constexpr const char* PresenceMessageText = "Power on Orbelin-Vantu and check parallel port interface !";

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(CWKSZ9QUApp& app);
    ~CMainFrame() override;

    // The message log view (row 0) and the device view (row 1) take the
    // places of the placeholders; the frame owns them from then on.
    void SetClientViews(QWidget* messageLog, QWidget* deviceView);
    QSplitter* Splitter() const { return splitter_; }

    // The first activation: placement from the settings, then show.
    void ActivateFrame();
    // Rebuilds the menu bar for the group state.
    void BuildMenus(bool haveGroup, std::uint32_t capabilities, bool configFlag);
    // Programmer serial and product name, or the product name alone.
    void UpdateTitle();

    // The action of a command in the current menus; nullptr when not shown.
    QAction* Action(int id) const;
    // Runs a command as its menu item does, shown or not.
    void OnCommand(int id);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* MakeAction(int id);
    // The remembered entries at the end of a popup, one item per entry.
    void AddRecentItems(QMenu* menu, int firstId, const RecentList& list);
    void SavePlacement();

    CWKSZ9QUApp& app_;
    bool firstActivation_ = true;
    bool placementSaved_ = false;
    QSplitter* splitter_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    std::map<int, QAction*> actions_;
    std::vector<std::string> menusMadeOf_;  // what the menus were last built from
    // The progress windows the operations open are built once and shown
    // again for every later step and command.
    CWorkDialogReuse progressWindows_;
};
