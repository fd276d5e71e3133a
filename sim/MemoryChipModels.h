#pragma once
// The parts of the sample world's memory families beyond the plain flash:
// page-mode memories (some with a serial-number register), a page-addressed
// flash, microcontrollers with a lock bit (one with an encryption array), a
// flash of unequal sectors and parts whose address space is split into
// segments. Each is also a chip name a simulation file may place.

#include <optional>
#include <string_view>
#include <vector>

#include "sim/Chip.h"

namespace sim {

std::vector<ChipModel> MemoryGroupChipModels();
std::optional<ChipModel> FindMemoryGroupChipModel(std::string_view name);

}  // namespace sim
