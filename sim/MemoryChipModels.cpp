/*
 * Builds the list of memory parts and looks one up by exact name. Part sets identity, size and
 * uniform sector size; PagePart and Microcontroller start from it with a sector size of 0 and add
 * their own features. The list is built anew on each call, so a caller may change the model it
 * gets without affecting later lookups.
 */
#include "sim/MemoryChipModels.h"

namespace sim {

namespace {

ChipModel Part(const char* name, std::uint8_t device, std::uint32_t size, std::uint32_t sector) {
    ChipModel model;
    model.Name = name;
    // The parts here all share this byte, so DeviceId must differ between them.
    model.ManufacturerId = 0x5A;
    model.DeviceId = device;
    model.SizeBytes = size;
    model.SectorBytes = sector;
    return model;
}

ChipModel PagePart(const char* name, std::uint8_t device, std::uint32_t size, std::uint32_t page, bool serial) {
    ChipModel model = Part(name, device, size, 0);
    model.PageBytes = page;
    model.SerialRegister = serial;
    return model;
}

ChipModel Microcontroller(const char* name, std::uint8_t device, std::uint32_t size, std::uint32_t entries) {
    ChipModel model = Part(name, device, size, 0);
    model.ReadLock = true;
    model.EncryptionEntries = entries;
    return model;
}

}  // namespace

std::vector<ChipModel> MemoryGroupChipModels() {
    ChipModel efp = Part("OV28F036", 0x36, 0x9000, 0);
    // SectorIndex searches these starts before it looks at SectorBytes, so the 0 passed above is
    // not used: 0x7FFF falls in sector 0, 0x8000 in sector 1.
    efp.SectorStarts = {0, 0x8000};  // a 32 KB main sector and a 4 KB parameter sector
    // The parts with a configuration: 69 sectors of 4 KB protected one by
    // one, and a part with four 16-bit option registers and their lock.
    ChipModel sectors = Part("OV39F069", 0x69, 69 * 0x1000, 0x1000);
    sectors.SectorProtection = true;
    ChipModel registers = Part("OV89R85", 0x85, 0x2000, 0);
    // Eight bytes hold the four registers and the ninth is the lock, which ConfigurationLocked
    // finds as the last cell.
    registers.ConfigurationCells = 9;
    return {
        PagePart("OV28C64", 0x64, 0x2000, 64, false),
        PagePart("OV28LV64", 0x65, 0x2000, 32, false),
        PagePart("OV28C64S", 0x66, 0x2000, 64, true),
        PagePart("OV28LV64S", 0x67, 0x2000, 32, true),
        PagePart("OV45DB64", 0x45, 0x2000, 256, false),
        Microcontroller("OV87C11", 0x51, 0x400, 0),
        Microcontroller("OV16C54", 0x54, 0x400, 0),
        Microcontroller("OV87C11E", 0x52, 0x400, 64),
        efp,
        Part("OV89C1K", 0x89, 0x10000, 0),
        PagePart("OV29C256", 0x29, 0x8000, 128, false),
        Part("OV89C18", 0x8A, 0x10800, 0),
        PagePart("OV89T1K", 0x8B, 0x10000, 128, false),
        sectors,
        registers,
    };
}

std::optional<ChipModel> FindMemoryGroupChipModel(std::string_view name) {
    for (ChipModel& model : MemoryGroupChipModels())
        if (model.Name == name) return model;
    return std::nullopt;
}

}  // namespace sim
