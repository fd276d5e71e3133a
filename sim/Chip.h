#pragma once
// A simulated memory chip in a module socket. It obeys the physics of a
// flash part: erased cells read 0xFF, programming can only clear bits, only an
// erase sets them again, a protected chip ignores both, and a defective cell
// keeps its stuck value whatever is done to it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// What sits behind the pins: a memory (flash, one-time-programmable, static
// RAM or the fuse array of a programmable logic device: the cells) or a
// fixed-function logic part whose outputs the vector stream checks.
enum class ChipKind : std::uint8_t { Memory, Logic };

// A part; the default is the sample world's flash device, the chip the
// simulated unit's sockets hold unless told otherwise.
struct ChipModel {
    std::string Name = "OV29F020";
    std::uint8_t ManufacturerId = 0x5A;
    std::uint8_t DeviceId = 0xB4;
    std::uint32_t SizeBytes = 0x40000;
    std::uint32_t SectorBytes = 0x10000;  // 0 = no sector erase, chip erase only
    // Parts of the memory families beyond plain flash (sim/MemoryChipModels.h).
    std::vector<std::uint32_t> SectorStarts{};  // unequal sectors: the first byte of each, rising from 0
    std::uint32_t PageBytes = 0;              // page-mode part: a page programs only when it is erased
    std::uint32_t EncryptionEntries = 0;      // reads come back combined with an encryption array
    bool ReadLock = false;                    // protection is a lock bit: reads show 0x00, erase clears it
    bool SerialRegister = false;              // a serial-number register written once
    bool SectorProtection = false;            // each sector protects on its own (ChipConfiguration.cpp)
    std::uint8_t ConfigurationCells = 0;      // option registers beside the array (ChipConfiguration.cpp)
    ChipKind Kind = ChipKind::Memory;
};

class Chip {
public:
    explicit Chip(ChipModel model = {});

    const ChipModel& Model() const { return model_; }
    std::uint32_t Size() const { return model_.SizeBytes; }

    // Out-of-range reads see the floating bus (0xFF).
    std::uint8_t Read(std::uint32_t address) const;
    // Clears the bits that are 0 in value. Returns whether the cell now holds
    // value; a protected chip or an address beyond the chip changes nothing.
    bool Program(std::uint32_t address, std::uint8_t value);
    // Returns false (and changes nothing) on a protected chip.
    bool EraseAll();
    // Erases the sector holding address; false on a protected chip, beyond
    // the chip or on a part without sectors.
    bool EraseSector(std::uint32_t address);
    bool IsBlank(std::uint32_t address) const { return Read(address) == 0xFF; }
    bool IsBlank() const;

    void SetProtected(bool on) { protected_ = on; }
    bool Protected() const { return protected_; }

    // Identification codes the chip answers with; a wrong code models a
    // counterfeit or mis-seated part.
    std::uint8_t ManufacturerId() const { return manufacturer_id_; }
    std::uint8_t DeviceId() const { return device_id_; }
    void SetIdentification(std::uint8_t manufacturer, std::uint8_t device);

    // The cell at address reads stuck forever; program and erase leave it.
    void SetDefect(std::uint32_t address, std::uint8_t stuckValue);
    // Writes raw content as if the chip came pre-programmed (no physics).
    void Preload(std::uint32_t address, const std::vector<std::uint8_t>& bytes);

    // Whole runs of cells at once, with the same physics as the calls above
    // cell by cell; a chip without defects answers them without a lookup per
    // cell. Each "first" call returns the offset of the first cell that
    // answers differently, or the length of the run when none does.
    //
    // Where Program(address + k, values[k]) would not hold (changes nothing).
    std::size_t FirstNotHeld(std::uint32_t address, std::span<const std::uint8_t> values) const;
    // Programs every cell of the run, as Program does one by one.
    void ProgramRun(std::uint32_t address, std::span<const std::uint8_t> values);
    // Where Read(address + k) differs from values[k].
    std::size_t FirstMismatch(std::uint32_t address, std::span<const std::uint8_t> values) const;
    // Where the cell at address + k is not blank, over length cells.
    std::size_t FirstNotBlank(std::uint32_t address, std::size_t length) const;
    // Read(address + k) into out[k].
    void ReadRun(std::uint32_t address, std::span<std::uint8_t> out) const;

    void SetOverCurrent(bool on) { over_current_ = on; }
    bool OverCurrent() const { return over_current_; }

    // --- the memory families' parts (ChipMemoryFeatures.cpp) -----------------
    // What a read through the pins shows: 0x00 from a locked part, the cell
    // XNOR the encryption entry at address mod entries once an array is in.
    std::uint8_t ReadOut(std::uint32_t address) const;
    // An encryption entry: erased 0xFF, programming clears bits, refused on a
    // locked part or beyond the array.
    bool ProgramEncryption(std::uint32_t entry, std::uint8_t value);
    std::uint8_t EncryptionEntry(std::uint32_t entry) const;
    // True when every cell of the range reads erased.
    bool RangeErased(std::uint32_t address, std::uint32_t bytes) const;
    // The serial number written into the register, once; false on a part
    // without one. A register already written keeps its number.
    bool WriteSerial(std::uint32_t number);
    std::optional<std::uint32_t> Serial() const { return serial_; }
    // --- protection by sector and the option registers (ChipConfiguration.cpp) ---
    // A protected sector keeps its cells through program and erase; a chip
    // erase fails while any sector is protected. Unprotect clears them all.
    bool ProtectSector(std::uint32_t address);
    bool SectorProtected(std::uint32_t address) const;
    void UnprotectSectors();
    // The option registers: erased 0xFF, rewritten whole, beyond the part's
    // count a write fails and a read shows 0xFF. The last register is the
    // lock: 0x00 there refuses every further write until a chip erase.
    bool WriteConfigurationCell(std::uint32_t cell, std::uint8_t value);
    std::uint8_t ConfigurationCell(std::uint32_t cell) const;
    bool ConfigurationLocked() const;

    // --- the part as a static RAM (the unit's test stream) ---------------------
    // Writes and reads go through the part's own decoder and cells: an
    // address line stuck at a level folds two addresses onto one cell, and a
    // stuck bit keeps its level whatever is written.
    void WriteRam(std::uint32_t address, std::uint8_t value);
    std::uint8_t ReadRam(std::uint32_t address) const;
    void SetStuckBits(std::uint32_t address, std::uint8_t mask, std::uint8_t level);
    void SetAddressLineStuck(int line, bool high);
    // The unit's RAM walk over a run of cells, cell after cell: the pattern
    // is written to the cell, its complement to every address that differs
    // from it in one line, and the cell read back. A stuck bit shows when the
    // pattern asks for the other level, an address line that does not switch
    // at once, whatever the pattern. Returns whether every cell held its
    // pattern; every cell is walked either way, and the cells are left as
    // WriteRam and ReadRam called one by one would leave them.
    bool WalkRamRun(std::uint32_t address, std::span<const std::uint8_t> patterns);
    // Whether every walk over [address, address + bytes) holds whatever the
    // patterns: a part without defective cells or stuck bits, whose address
    // lines all switch, of a power-of-two size that holds the whole range.
    bool RamWalkHolds(std::uint32_t address, std::uint32_t bytes) const;
    // The same pattern walked over `units` consecutive runs of its length
    // from the address, run after run, where RamWalkHolds says the walks
    // hold: the cells are left as that many WalkRamRun calls leave them.
    void WalkRamUnits(std::uint32_t address, std::span<const std::uint8_t> pattern, std::uint32_t units);

    // --- a logic part: four two-input NAND gates ---------------------------------
    // Input bits 2g and 2g + 1 drive gate g, whose output is bit g of the
    // answer; a stuck output keeps its level.
    std::uint8_t ApplyVector(std::uint8_t inputs) const;
    void SetStuckOutput(int bit, bool high);

    // --- the extra rows, one per address, that extra-loop passes store ----------
    void StoreExtraRow(std::uint32_t address, std::span<const std::uint8_t> row);
    // Empty when no pass reached the address.
    std::vector<std::uint8_t> ExtraRow(std::uint32_t address) const;
    int ExtraPasses(std::uint32_t address) const;

private:
    // Cells of the run [address, address + length) that lie on the chip.
    std::size_t OnChip(std::uint32_t address, std::size_t length) const;
    std::uint32_t RamCell(std::uint32_t address) const;

    ChipModel model_;
    std::vector<std::uint8_t> cells_;
    std::map<std::uint32_t, std::uint8_t> defects_;
    std::uint8_t manufacturer_id_;
    std::uint8_t device_id_;
    bool protected_ = false;
    bool over_current_ = false;
    std::vector<std::uint8_t> encryption_;
    std::optional<std::uint32_t> serial_;
    // Whether a sector (by its index) is protected; empty until one is.
    std::vector<bool> protected_sectors_;
    std::vector<std::uint8_t> configuration_;
    // Whether the cell sits in a protected sector.
    bool CellProtected(std::uint32_t address) const;
    // The index of the sector holding address; -1 beyond the chip or on a
    // part without sectors.
    int SectorIndex(std::uint32_t address) const;
    std::map<std::uint32_t, std::pair<std::uint8_t, std::uint8_t>> stuck_bits_;  // mask, level
    std::uint32_t lines_low_ = 0;   // address lines stuck low
    std::uint32_t lines_high_ = 0;  // address lines stuck high
    std::uint8_t outputs_low_ = 0;
    std::uint8_t outputs_high_ = 0;
    struct ExtraCell {
        std::vector<std::uint8_t> row;
        int passes = 0;
    };
    std::map<std::uint32_t, ExtraCell> extra_rows_;
};

}  // namespace sim
