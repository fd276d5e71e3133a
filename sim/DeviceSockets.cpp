/*
 * Turns a device name into a chip model and refits the sockets of the registered units when that
 * name changes. A unit added after a choice gets no chip from here until a different name is
 * chosen.
 */
#include "sim/DeviceSockets.h"

#include "sim/MemoryChipModels.h"

namespace sim {

std::optional<ChipModel> ChipModelForDevice(std::string_view deviceName) {
    const auto find = [](std::string_view name) -> std::optional<ChipModel> {
        for (ChipModel& model : KnownChipModels())
            if (model.Name == name) return std::move(model);
        return FindMemoryGroupChipModel(name);
    };
    // The full name goes first, so a model whose own name contains '@' is found before the cut.
    if (std::optional<ChipModel> model = find(deviceName)) return model;
    const std::size_t mark = deviceName.find('@');
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    return find(deviceName.substr(0, mark));
}

void DeviceSockets::Add(ProgrammerCore& core, const SimulationSetup& setup) {
    units_.push_back({&core, setup.socketGiven, setup.chipProtected});
}

void DeviceSockets::DeviceChosen(std::string_view deviceName) {
    if (deviceName == device_) return;
    // Stored even when no model is found, so leaving a known part for an unknown one and returning
    // fits fresh chips.
    device_ = std::string(deviceName);
    const std::optional<ChipModel> model = ChipModelForDevice(deviceName);
    if (!model) return;
    for (const Unit& unit : units_) {
        for (int m = 0; m < SimModuleCount; ++m) {
            const auto i = static_cast<std::size_t>(m);
            if (unit.given[i]) continue;
            Chip fresh(*model);
            fresh.SetProtected(unit.chipProtected[i]);
            unit.core->FitChip(m, std::move(fresh));
        }
    }
}

}  // namespace sim
