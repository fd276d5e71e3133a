// The USB edition. ORBELIN_PROGRAMMER chooses the bus once: real units
// through libusb when unset, the simulated bench for "sim" or "sim:FILE".

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <string>

#include "app/Application.h"
#include "app/DeviceSelectDialog.h"
#include "app/MainFrame.h"
#include "sim/UsbUnit.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(CompanyKeyText));
    QCoreApplication::setApplicationName(QString::fromLatin1(UsbEdition().AppTitleText));

    // Declared before the application object, which therefore is destroyed first: the device
    // watcher below holds a reference to this choice.
    sim::UsbBusChoice busChoice(std::getenv("ORBELIN_PROGRAMMER"));
    CWKSZ9QUApp app;
    InstallDeviceSelection(app);
    app.WatchDevice([&busChoice](const std::string& device) { busChoice.DeviceChosen(device); });
    StartOptions options;
    options.commandLine = ProgramCommandLine();
    if (!app.InitInstance(busChoice.Bus(), options)) return 1;
    // Asked only after a successful start, because the box takes the main window as its parent. A
    // start that fails returns 1 above, and a message from the choice is then not shown.
    if (!busChoice.Error().empty())
        QMessageBox::warning(app.MainFrame(), QString::fromUtf8(ProductNameText),
                             QString::fromStdString(busChoice.Error()));
    const int result = QApplication::exec();
    app.ExitInstance();
    return result;
}
