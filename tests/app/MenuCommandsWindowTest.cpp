// The menus, toolbar and keys of the USB program's window for every shape of
// device: which Device items each capability shows and in which order, which
// commands a group without capabilities leaves disabled, and that every key a
// menu item shows reaches that item and no other.

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Kernel.h"
#include "tests/app/AppFixture.h"

namespace apptest {
namespace {

using Texts = std::vector<std::string>;

constexpr std::uint32_t EveryCapability = CapEditMainBuffer | CapEditEncryptionArray | CapEditExtraBuffer |
                                          CapTestDataBuffer | CapRead | CapBlankCheck | CapProgram | CapVerify |
                                          CapProtectConfigure | CapErase | CapFunctionTest;

class MenuCommandsWindow : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        StartWithWindows();
        ChooseDevice(tools::SampleFlashName);
    }

    // The items of the popups, left to right, as the menus show them: the text
    // with its key after a tab, "-" for a separator.
    std::vector<QAction*> MenuItems() {
        std::vector<QAction*> items;
        for (QAction* top : Frame().menuBar()->actions())
            for (QAction* item : top->menu()->actions()) items.push_back(item);
        return items;
    }

    Texts Popup(const char* title) {
        for (QAction* top : Frame().menuBar()->actions()) {
            if (top->text() != QString::fromLatin1(title)) continue;
            Texts items;
            for (QAction* item : top->menu()->actions()) items.push_back(Text(item));
            return items;
        }
        return {"<no such menu>"};
    }

    static std::string Text(const QAction* item) {
        return item->isSeparator() ? std::string("-") : item->property("menuText").toString().toStdString();
    }
};

TEST_F(MenuCommandsWindow, DeviceMenuShowsWhatTheCapabilitiesAllowInItsOrder) {
    const Texts head = {"&Change\tAlt+C", "&Mass Production Mode\tAlt+M", "-"};
    struct Case {
        std::uint32_t capabilities;
        bool config;
        Texts rest;  // after the head
    };
    const Case cases[] = {
        {CapEditMainBuffer, false, {"Edit\tAlt+E", "-"}},
        {CapEditEncryptionArray, false, {"Edit Encryption Array", "-"}},
        {CapEditExtraBuffer, false, {"Edit Extra Buffer", "-"}},
        {CapTestDataBuffer, false, {"Test Data Buffer", "-"}},
        {CapRead, false, {"-", "&Read\tAlt+R"}},
        {CapBlankCheck, false, {"-", "&Blank Check\tAlt+B"}},
        {CapProgram, false, {"-", "&Program\tAlt+P"}},
        {CapVerify, false, {"-", "&Verify\tAlt+V"}},
        {CapProtectConfigure, false, {"-", "Memor&y Prot/Prog Config\tAlt+Y"}},
        {CapErase, false, {"-", "Erase\tAlt+K"}},
        {CapFunctionTest, false, {"-", "&Test\tAlt+T"}},
        {CapRead, true, {"-", "&Read\tAlt+R", "-", "Config&uration\tAlt+U"}},
        {EveryCapability,
         true,
         {"Edit\tAlt+E", "Edit Encryption Array", "Edit Extra Buffer", "Test Data Buffer", "-", "&Read\tAlt+R",
          "&Blank Check\tAlt+B", "&Program\tAlt+P", "&Verify\tAlt+V", "Memor&y Prot/Prog Config\tAlt+Y", "Erase\tAlt+K",
          "&Test\tAlt+T", "-", "Config&uration\tAlt+U"}},
    };
    for (const Case& c : cases) {
        Frame().BuildMenus(true, c.capabilities, c.config);
        Texts expected = head;
        expected.insert(expected.end(), c.rest.begin(), c.rest.end());
        EXPECT_EQ(Popup("&Device"), expected) << std::hex << c.capabilities;
        for (QAction* item : MenuItems()) EXPECT_TRUE(item->isEnabled()) << Text(item);
    }
    // The toolbar holds the file commands, then the operations the device has.
    Texts bar;
    for (QAction* button : Frame().findChild<QToolBar*>()->actions()) bar.push_back(Text(button));
    EXPECT_EQ(bar, (Texts{"&Load File\tAlt+L", "&Save File\tAlt+S", "-", "&Read\tAlt+R", "&Blank Check\tAlt+B",
                          "&Program\tAlt+P", "&Verify\tAlt+V", "Erase\tAlt+K"}));
}

// A group whose capability word is empty still shows its file and option
// commands, disabled, next to the ones that do not need a capability.
TEST_F(MenuCommandsWindow, AGroupWithoutCapabilitiesDisablesTheCommandsThatNeedOne) {
    Frame().BuildMenus(true, 0, false);
    Texts disabled;
    for (QAction* item : MenuItems())
        if (!item->isSeparator() && !item->isEnabled()) disabled.push_back(Text(item));
    EXPECT_EQ(disabled, (Texts{"&Save File\tAlt+S", "&Load File\tAlt+L", "&Mass Production Mode\tAlt+M",
                               "Parameters\tF3", "Operation\tF4"}));
    EXPECT_EQ(Popup("&Options"), (Texts{"Parameters\tF3", "Operation\tF4", "Module Options\tF5", "-",
                                        "Get connection\tF6", "Statistic\tF7"}));
}

// Pressed in the window, each key a menu item shows triggers that item alone.
// The items' commands are unplugged first: what counts here is where the key
// goes, not what the command then does.
TEST_F(MenuCommandsWindow, EveryKeyAMenuItemShowsTriggersThatItem) {
    Frame().BuildMenus(true, EveryCapability, true);
    Texts triggered;
    Texts keyed;
    Texts keys;
    for (QAction* item : MenuItems()) {
        if (item->isSeparator()) continue;
        item->disconnect(&Frame());
        QObject::connect(item, &QAction::triggered, &Frame(), [&triggered, item] { triggered.push_back(Text(item)); });
        const std::string text = Text(item);
        if (const std::size_t tab = text.find('\t'); tab != std::string::npos) {
            keyed.push_back(text);
            keys.push_back(text.substr(tab + 1));
        }
    }
    EXPECT_EQ(keys, (Texts{"Alt+S", "Alt+L", "Alt+X", "Alt+F1", "Alt+F2", "Alt+C", "Alt+M", "Alt+E",
                           "Alt+R", "Alt+B", "Alt+P", "Alt+V",  "Alt+Y",  "Alt+K", "Alt+T", "Alt+U",
                           "F3",    "F4",    "F5",    "F6",     "F7",     "F8"}));
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        triggered.clear();
        const QKeyCombination key = QKeySequence(QString::fromStdString(keys[i]))[0];
        PressKey(key.key(), key.keyboardModifiers());
        EXPECT_EQ(triggered, Texts{keyed[i]}) << keys[i];
    }
}

}  // namespace
}  // namespace apptest
