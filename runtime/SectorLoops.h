#pragma once
// The sector loops of the memory groups: a routine run once a sector over
// an address range, or once a configuration bit over the configuration
// sectors. The walks move the device address cell from sector to sector;
// what a sector's run does (retries, part selection, failure records) is the
// group's step.

#include <cstdint>
#include <functional>
#include <vector>

struct RuntimeVariable;
struct TCheckList;
struct TOptionBlock;

namespace grouploop {

// How a sector loop runs its routine over each sector: with retries of the
// failing modules (retry), over the sector's whole range of addresses
// (range), with the attempts counted afresh only at the first sector
// (firstOnly), and with a range retry starting over at the sector's first
// address (restart). All clear: one plain run a sector.
struct SectorFlags {
    bool retry = false;
    bool range = false;
    bool firstOnly = false;
    bool restart = false;
};

// The sectors of a device: fixed sectors of size units, or an expanded
// layout {N, 0, e1, ..., eN, 0} of byte offsets.
struct SectorShape {
    std::int32_t size = 0;
    const std::vector<std::int32_t>* layout = nullptr;  // null or empty: fixed sectors
    std::int64_t unit = 1;                              // bytes a cell
    std::int64_t addressCount = 0;                      // cells of the device

    bool Laid() const { return layout != nullptr && !layout->empty(); }
};

// Number of the layout's sector whose offset is the byte address, -1 when none.
int LayoutSectorAt(const std::vector<std::int32_t>& layout, std::int64_t byteAddress);

// Whether the device range first .. last starts and ends on sector
// boundaries (any range of a device without sectors does).
bool RangeOnSectors(const SectorShape& shape, std::int64_t first, std::int64_t last);

// The device address after configuration sector n of the shape, from the
// current one; false, reported under title, when the layout has no such
// sector.
bool NextConfigAddress(const SectorShape& config, const char* title, int sector, std::int64_t current,
                       std::int64_t& next);

// One sector's run: the device address of its first cell and of the cell
// after it. Returns 0 to end the walk.
using SectorStep = std::function<int(std::int64_t address, std::int64_t next)>;

// Walks the sectors from the device address in the address cell to end:
// the range must lie on sector boundaries (a sector routine works on whole
// sectors; reported under title otherwise). A range of more than one fixed
// sector gets a progress frame. Each sector runs as a step of `seconds`;
// the walk stops at a failed step, a break or when no module is left.
int WalkSectors(const SectorShape& shape, RuntimeVariable& address, const char* title, int pinCount, std::int32_t end,
                std::int16_t seconds, const SectorStep& step);

// Walks the configuration sectors the check masks name, one a bit, from
// the device address in the address cell: the bit's value in values goes to the first byte of
// dataOut before the sector's step of `seconds`. Stops at a failed step or
// when no module is left.
int WalkConfigSectors(const SectorShape& config, RuntimeVariable& address, RuntimeVariable& dataOut,
                      const TCheckList& masks, const TOptionBlock& values, const char* title, std::int16_t seconds,
                      const SectorStep& step);

// Reads the configuration bits the check masks name into values, one run
// of the read routine a bit from the device address in the address cell: a bit is set where the
// routine leaves a non-zero first byte in dataIn.
int ReadConfigBits(const SectorShape& config, RuntimeVariable& address, const RuntimeVariable& dataIn,
                   const TCheckList& masks, TOptionBlock& values, std::int16_t routine, std::int16_t seconds);

}  // namespace grouploop
