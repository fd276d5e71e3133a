/*
 * Picks the simulated port when the setting starts with "sim" and the machine's own port
 * otherwise. A null setting counts as unset, and space_ is only a view of the port that an owner
 * here holds.
 */
#include "sim/PrinterPortChoice.h"

#include "platform/PpdevPortSpace.h"
#include "sim/SimulationFile.h"

namespace sim {

PrinterPortChoice::PrinterPortChoice(const char* setting) {
    const std::string text = setting != nullptr ? setting : "";
    if (text.rfind("sim", 0) != 0) {
        machine_ = platform::portkit::OpenMachinePorts(error_);
        space_ = machine_.get();
        return;
    }
    SimulationSetup setup;
    if (!SimulationForSetting(text, setup, error_)) return;
    core_ = std::make_unique<ProgrammerCore>();
    ApplySimulation(setup, *core_);
    sockets_.Add(*core_, setup);
    port_ = std::make_unique<PrinterPort>(*core_, SimulatedPortBase);
    space_ = port_.get();
}

PrinterPortChoice::~PrinterPortChoice() = default;

}  // namespace sim
