/*
 * Gives the programmer's view of a chip, with the read lock and encryption laid over the raw
 * cells, and programs its encryption entries and serial number.
 */
#include "sim/Chip.h"

namespace sim {

// With cell 0x41 and entry 0x0F, the XOR gives 0x4E and the inversion 0xB1.
std::uint8_t Chip::ReadOut(std::uint32_t address) const {
    if (protected_ && model_.ReadLock) return 0x00;
    const std::uint8_t cell = Read(address);
    if (encryption_.empty()) return cell;
    // An erased entry (0xFF) leaves the cell as it is.
    return static_cast<std::uint8_t>(~(cell ^ encryption_[address % encryption_.size()]));
}

bool Chip::ProgramEncryption(std::uint32_t entry, std::uint8_t value) {
    if (entry >= encryption_.size()) return false;
    // Programming can only clear bits: 0xF0 followed by 0x0F leaves 0x00, and the second call
    // returns false.
    if (!protected_) encryption_[entry] &= value;
    return encryption_[entry] == value;
}

std::uint8_t Chip::EncryptionEntry(std::uint32_t entry) const {
    return entry < encryption_.size() ? encryption_[entry] : 0xFF;
}

bool Chip::RangeErased(std::uint32_t address, std::uint32_t bytes) const {
    return FirstNotBlank(address, bytes) == bytes;
}

bool Chip::WriteSerial(std::uint32_t number) {
    if (!model_.SerialRegister || protected_) return false;
    if (!serial_) serial_ = number;
    return true;
}

}  // namespace sim
