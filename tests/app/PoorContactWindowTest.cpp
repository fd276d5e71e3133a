// A chip that sits badly in its socket, as the operator meets it in the USB
// program on the simulated unit: the identification check refuses the
// module and the report gives what that socket read, not the codes of a
// chip that answered.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/AppFixture.h"

namespace apptest {
namespace {

class PoorContactWindow : public AppFixture {};

TEST_F(PoorContactWindow, TheModuleIsRefusedWithTheCodesItsSocketRead) {
    StartWithWindowsOn("fault poor-contact 6\n");
    if (HasFatalFailure()) return;
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;
    const std::size_t before = LogTexts().size();
    PressKey(Qt::Key_P, Qt::AltModifier);

    const std::vector<std::string> all = LogTexts();
    const std::vector<std::string> log(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    std::string shown;
    for (const std::string& line : log) shown += "\n  " + line;
    EXPECT_NE(std::find(log.begin(), log.end(), "Device ID Code unmatched !"), log.end()) << shown;
    std::vector<std::string> modules;
    for (const std::string& line : log)
        if (line.starts_with("Module ")) modules.push_back(line);
    EXPECT_EQ(modules, std::vector<std::string>{"Module 6 ManCode 00FF DevCode 00FF"}) << shown;
    ASSERT_NE(bus->Bench()->Stations().front().core->ChipAt(6), nullptr);
    EXPECT_TRUE(bus->Bench()->Stations().front().core->ChipAt(6)->IsBlank()) << "nothing was written to it";
}

}  // namespace
}  // namespace apptest
