// The printer-port program's last state: always "laststat.dat", whatever
// programmer answered, and no production counters in the log at exit.

#include <QComboBox>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "app/DeviceSelectDialog.h"
#include "app/MainFrame.h"
#include "tests/app/PrinterPortAppFixture.h"

namespace apptest {
namespace {

using PrinterPortLastState = PrinterPortAppFixture;

// Two runs share one scratch folder: the first picks a device and exits, the second picks none, so
// its selection has to come from what the first left behind.
TEST_F(PrinterPortLastState, DeviceComesBackFromTheCommonLastStateFile) {
    Start();
    ASSERT_EQ(NoProgrammerIdentified, 0);
    PickSampleFlash();
    ASSERT_TRUE(app->CurrentGroup);
    const std::string device = SelectionDeviceName(app->Selection);
    SystemSettings.ProductionStatistics.CurrentCount = 3;
    PressKey(Qt::Key_X, Qt::AltModifier);
    // LogTexts reads through the main frame that app owns, so the lines are copied before app is
    // reset.
    const auto atExit = LogTexts();
    EXPECT_EQ(std::find(atExit.begin(), atExit.end(), "Current Count: 3"), atExit.end());
    app->ExitInstance();
    app.reset();
    EXPECT_TRUE(std::filesystem::exists(DataFile("laststat.dat")));
    EXPECT_TRUE(std::filesystem::exists(DataFile("FileDir.dat")));

    // Start replaces the simulated port choice, which the first program was using; that program is
    // already destroyed by then.
    Start();
    ASSERT_TRUE(app->CurrentGroup);
    EXPECT_EQ(SelectionDeviceName(app->Selection), device);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 3u);
}

}  // namespace
}  // namespace apptest
