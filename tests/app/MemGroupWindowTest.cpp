// The memory-programming classes' sample devices in the running USB program
// with its real windows: the operator puts the parts into the sockets (a
// simulation file), picks the device in the selection dialog with Alt+C,
// types its name and presses Enter, then programs with Alt+P; the log
// shows the run and the part holds the buffer.

#include <QApplication>
#include <QComboBox>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <string>
#include <vector>

#include "app/DeviceSelectDialog.h"
#include "app/MessageLogView.h"
#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"
#include "tools/MemoryGroupFamilies.h"

namespace apptest {
namespace {

using MemGroupWindow = AppFixture;

TEST_F(MemGroupWindow, EachClassDeviceIsChosenAndProgrammedFromTheWindow) {
    for (const tools::MemoryGroupDevice& device : tools::MemoryGroupDevices()) {
        SCOPED_TRACE(device.name);
        // One module fitted keeps the run short; the end-to-end tables run eight.
        std::string sockets = std::string("socket 0 ") + device.name + "\n";
        for (int m = 1; m < 8; ++m) sockets += "module " + std::to_string(m) + " absent\n";
        StartWithWindowsOn(sockets);
        ChooseDevice(device.name);
        EXPECT_STREQ(app->Selection.DeviceName, device.name);

        TBuffer& buffer = *OperationState.MainBuffer;
        std::vector<std::uint8_t> data(0x400);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 5);
        buffer.Write(data.data(), 0, data.size());
        PressKey(Qt::Key_P, Qt::AltModifier);

        const auto log = LogTexts();
        EXPECT_NE(std::find(log.begin(), log.end(), "Program completed !"), log.end());
        sim::ProgrammerCore& core = *bus->Bench()->Stations().front().core;
        std::vector<std::uint8_t> cells(data.size());
        for (std::uint32_t a = 0; a < cells.size(); ++a) cells[a] = core.ChipAt(0)->Read(a);
        EXPECT_EQ(cells, data);
        app->ExitInstance();
        app.reset();
        bus.reset();
    }
}

}  // namespace
}  // namespace apptest
