#pragma once
// The operator's hand at the simulated unit's sockets. An operator who
// chooses another device takes the old chips out and puts fresh chips of the
// new device's part in; the simulated unit does the same, so the plain `sim`
// set-up always holds chips that match the chosen device. A simulation
// file's `socket` lines keep their sockets as the file says; the sockets it
// names in no such line follow the device like the others. Chips keep their
// contents while the device stays the same.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Chip.h"
#include "sim/ProgrammerCore.h"
#include "sim/SimulationFile.h"

namespace sim {

// The part a device of the sample world is made of: the chip model of the
// device's name, or of the name before its package mark ("OV29F020@PLCC32"
// is an "OV29F020"); nothing for a device without a simulated part.
std::optional<ChipModel> ChipModelForDevice(std::string_view deviceName);

class DeviceSockets {
public:
    // A unit whose sockets follow the device where its set-up places no chip
    // of its own.
    void Add(ProgrammerCore& core, const SimulationSetup& setup);
    // The device the operator now works with. A device other than the last
    // one, whose part is known, puts a fresh chip of that part into every
    // socket that follows the device (standing faults of a socket hold for
    // its new chip, and a socket the set-up protects gets a protected chip).
    void DeviceChosen(std::string_view deviceName);

private:
    struct Unit {
        ProgrammerCore* core;
        std::array<bool, SimModuleCount> given;
        std::array<bool, SimModuleCount> chipProtected;
    };
    std::vector<Unit> units_;
    std::string device_;
};

}  // namespace sim
