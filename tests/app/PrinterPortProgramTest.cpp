// The printer-port program from start to exit on the simulated printer-port
// unit: the port search at start-up, the edition's menus, About box and files.

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "tests/app/PrinterPortAppFixture.h"

namespace apptest {
namespace {

using PrinterPortProgram = PrinterPortAppFixture;

TEST_F(PrinterPortProgram, FirstStartFindsTheUnitByThePortSearch) {
    ASSERT_FALSE(std::filesystem::exists(DataFile(lpt::PortSettingsFileName)));
    Start();
    EXPECT_EQ(CurrentEdition, Edition::ParallelPort);
    EXPECT_EQ(NoProgrammerIdentified, 0);
    EXPECT_TRUE(LogHas("Test Orbelin-Vantu On LPT 1 ....."));
    EXPECT_TRUE(LogHas("Orbelin-Vantu at LPT 1"));
    EXPECT_EQ(Frame().windowTitle().toStdString(), "Orbelin-Vantu");
    EXPECT_TRUE(Frame().isVisible());
    // The plug-ins of LPT1 answered with their version texts.
    EXPECT_EQ(DriverInfoLines[0], "KSKPE1 Driver V1.63");
    EXPECT_EQ(DriverInfoLines[1], "KSKPB1 Driver V1.63");
}

TEST_F(PrinterPortProgram, OptionsMenuCarriesTheParallelPortCommand) {
    Start();
    QAction* command = Frame().Action(ID_GET_CONNECTION);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->property("menuText").toString().toStdString(), "Parallel Port\tF6");
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::Key_F6));
    EXPECT_EQ(command->statusTip().toStdString(), "Assign parallel port connected to the programmer");
    EXPECT_TRUE(command->isEnabled());
}

}  // namespace
}  // namespace apptest
