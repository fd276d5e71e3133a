// The test and logic devices chosen and run from the USB program's window:
// the device picked in the device-selection dialog as a person picks it, the
// group of its family behind the menus, and its operations run from their
// menu commands with the real dialogs on the simulated programmer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/DeviceSelectDialog.h"
#include "app/MessageLogView.h"
#include "bufferfiles/ui/BufferEditor.h"
#include "bufferfiles/ui/CellEditControl.h"
#include "groups/ExtraLoopGroup.h"
#include "groups/FunctionTestGroup.h"
#include "groups/MemoryTestGroups.h"
#include "runtime/LogicGroups.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"
#include "tools/TestFamilies.h"

namespace apptest {
namespace {

class TestDevicesWindow : public AppFixture {
protected:
    // The program on a bench the simulation file describes, with its windows.
    void StartOn(const std::string& simulation) {
        const auto path = folder.Path() / "bench.sim";
        std::ofstream(path) << simulation;
        Start(("sim:" + path.string()).c_str(), true);
        InstallDeviceSelection(*app);
    }

    // Device > Change, the name typed into the search box, then OK.
    void ChooseFromWindow(const char* name) {
        script.Expect("Change Device", [name](QWidget* window) {
            auto* dialog = dynamic_cast<CSelDevDialog*>(window);
            ASSERT_NE(dialog, nullptr);
            QTest::keyClicks(dialog->SearchBox(), QString::fromLatin1(name));
            PressOk(dialog);
        });
        Command(ID_CHANGE_DEVICE);
        EXPECT_TRUE(script.Done()) << script.SeenText();
    }

    void Command(int id) {
        QAction* action = Frame().Action(id);
        ASSERT_NE(action, nullptr) << id;
        ASSERT_TRUE(action->isEnabled()) << id;
        action->trigger();
    }

    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        if (const auto* log = Frame().findChild<CMsgLog*>())
            for (const CMsgLine& line : log->Lines()) lines.push_back(line.text);
        return lines;
    }
    bool Logged(const std::string& text) {
        const auto lines = Log();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    ModalScript script;
};

struct ChosenDevice {
    const char* name;
    std::function<bool(TProgramableDevGroup*)> isItsGroup;
    std::vector<int> commands;  // enabled once it is chosen
};

template <class Group>
std::function<bool(TProgramableDevGroup*)> GroupOf() {
    return [](TProgramableDevGroup* group) { return dynamic_cast<Group*>(group) != nullptr; };
}

TEST_F(TestDevicesWindow, EveryTestAndLogicDeviceCanBeChosen) {
    const ChosenDevice devices[] = {
        {tools::SampleSramName, GroupOf<TSramTestGroup>(), {ID_FUNCTION_TEST, ID_TEST_DATA}},
        {tools::SampleDramName, GroupOf<TNewMemTestGroup>(), {ID_FUNCTION_TEST, ID_TEST_DATA}},
        {tools::SamplePagedName, GroupOf<TPageMemTestGroup>(), {ID_FUNCTION_TEST, ID_TEST_DATA}},
        {tools::SampleLogicName, GroupOf<TTestGroup>(), {ID_PROGRAM}},
        {tools::SamplePldName, GroupOf<TPofGroup>(), {ID_READ, ID_BLANK_CHECK, ID_PROGRAM, ID_VERIFY, ID_ERASE}},
        {tools::SampleExtraName, GroupOf<TExtraLoopGroup>(), {ID_PROGRAM, ID_EDIT_EXTRA, ID_ERASE}},
    };
    StartOn("");
    for (const ChosenDevice& device : devices) {
        SCOPED_TRACE(device.name);
        ChooseFromWindow(device.name);
        EXPECT_STREQ(app->Selection.DeviceName, device.name);
        ASSERT_TRUE(app->CurrentGroup);
        EXPECT_TRUE(device.isItsGroup(app->CurrentGroup.get()));
        for (int id : device.commands) {
            QAction* action = Frame().Action(id);
            ASSERT_NE(action, nullptr) << id;
            EXPECT_TRUE(action->isEnabled()) << id;
        }
    }
}

// The operator types the test rows into the test data buffer's editor, then
// runs the Test command; the table at the end names the module whose RAM has
// a stuck bit and the quarter it sits in.
TEST_F(TestDevicesWindow, SramTestFromTheMenus) {
    StartOn("socket all OV62C64\nfault stuck-bits 2 0x1A00 0x01 0x00\n");
    ChooseFromWindow(tools::SampleSramName);
    ASSERT_TRUE(app->CurrentGroup);

    script.Next([](QWidget* window) {
        auto* editor = dynamic_cast<CMemEditDialog*>(window);
        ASSERT_NE(editor, nullptr);
        const auto panes = editor->findChildren<CEditRect*>();
        ASSERT_GE(panes.size(), 2);
        QTest::keyClicks(panes[1], QStringLiteral("0055AA0FF033CC0102040810204080FE"));
        for (QPushButton* button : editor->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("&OK")) QTest::mouseClick(button, Qt::LeftButton);
    });
    Command(ID_TEST_DATA);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    Command(ID_FUNCTION_TEST);
    EXPECT_TRUE(Logged("Test on loop 3 ....."));
    EXPECT_TRUE(Logged("Test completed !"));
    EXPECT_TRUE(Logged("01 2 -- O O O X I I I I I I I I I I I I    I    I"));
    EXPECT_TRUE(Logged("00 3 -- O O O O I I I I I I I I I I I I    I    I"));
}

// Blank check and erase of the programmable logic device from the menus.
TEST_F(TestDevicesWindow, PldBlankCheckAndEraseFromTheMenus) {
    StartOn("socket all OV22V10P\nfault not-blank 4 0x20 0x00\n");
    ChooseFromWindow(tools::SamplePldName);
    ASSERT_TRUE(app->CurrentGroup);

    Command(ID_BLANK_CHECK);
    EXPECT_TRUE(Logged("Blank Checking error on Module 4"));
    EXPECT_TRUE(Logged("Blank Check error found !"));
    Command(ID_ERASE);
    EXPECT_TRUE(Logged("Erase completed !"));
    Command(ID_BLANK_CHECK);
    EXPECT_TRUE(Logged("Blank Check completed !"));
}

}  // namespace
}  // namespace apptest
