// The commands of the parts whose configuration the operator sets: sectors
// protected one by one at the position, and option registers written, read
// and compared by number. Writes and compares answer with the latched
// status; reads answer from the lowest active module, as the read stream does.

#include "sim/ProgrammerCore.h"

namespace sim {

int ConfigurationDialectOperands(std::uint8_t cmd) {
    switch (cmd) {
        case DialectProtectSector:
        case DialectReadSectorProtection:
            return 0;
        case DialectReadConfiguration:
        case DialectCompareSectorProtection:
            return 1;
        case DialectWriteConfiguration:
        case DialectCompareConfiguration:
            return 2;
        default:
            return -1;
    }
}

bool ProgrammerCore::ConfigurationCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& ops) {
    if (ConfigurationDialectOperands(cmd) < 0) return false;
    if (cmd == DialectReadSectorProtection || cmd == DialectReadConfiguration) {
        const int module = ReadModule();
        const Chip* chip = module >= 0 && ModuleWorks(module) ? modules_[module].chip.get() : nullptr;
        if (cmd == DialectReadSectorProtection)
            Reply({static_cast<std::uint8_t>(chip != nullptr && chip->SectorProtected(position_) ? 1 : 0)});
        else
            Reply({chip != nullptr ? chip->ConfigurationCell(ops[0]) : std::uint8_t{0xFF}});
        return true;
    }
    LatchActiveModules([&](int m) {
        if (!ModuleWorks(m)) return false;
        Chip& chip = *modules_[m].chip;
        switch (cmd) {
            case DialectProtectSector:
                return chip.ProtectSector(position_);
            case DialectCompareSectorProtection:
                return chip.SectorProtected(position_) == (ops[0] != 0);
            case DialectWriteConfiguration:
                return chip.WriteConfigurationCell(ops[0], ops[1]);
            default:  // DialectCompareConfiguration
                return chip.ConfigurationCell(ops[0]) == ops[1];
        }
    });
    Reply({status_latch_});
    return true;
}

}  // namespace sim
