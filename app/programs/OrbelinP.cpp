// The printer-port edition. ORBELIN_PROGRAMMER chooses the port space once:
// the machine's printer ports when unset, the simulated unit on a simulated
// printer port for "sim" or "sim:FILE".

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <string>

#include "app/Application.h"
#include "app/DeviceSelectDialog.h"
#include "app/MainFrame.h"
#include "sim/PrinterPortChoice.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(CompanyKeyText));
    QCoreApplication::setApplicationName(QString::fromLatin1(ParallelPortEdition().AppTitleText));

    sim::PrinterPortChoice portChoice(std::getenv("ORBELIN_PROGRAMMER"));
    CWKSZ9QApp app;
    InstallDeviceSelection(app);
    app.WatchDevice([&portChoice](const std::string& device) { portChoice.DeviceChosen(device); });
    if (!portChoice.Error().empty())
        QMessageBox::warning(nullptr, QString::fromUtf8(ProductNameText), QString::fromStdString(portChoice.Error()));
    StartOptions options;
    options.commandLine = ProgramCommandLine();
    if (!app.InitInstance(ProgrammerAccess{.Ports = portChoice.Space()}, options)) return 1;
    const int result = QApplication::exec();
    app.ExitInstance();
    return result;
}
