#pragma once
// Small helpers the two source files of the memory-test groups share.

#include <cstdint>
#include <string>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Kernel.h"
#include "runtime/MemGroup.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "tables/OptionBlock.h"

namespace memtest {

// Option bits of "Test Option" (check word 1 of the test set).
inline constexpr std::uint32_t TestAutoErase = 0x01;
inline constexpr std::uint32_t TestBlankCheck = 0x02;
inline constexpr std::uint32_t TestTest = 0x04;
inline constexpr std::uint32_t TestProtect = 0x10;
inline constexpr std::uint32_t TestEraseAfter = 0x20;

// Time limits of the programmer steps, in seconds.
inline constexpr std::int16_t CommandSeconds = 2;
inline constexpr std::int16_t BlockSeconds = 10;
inline constexpr std::int16_t RoutineSeconds = 20;
inline constexpr std::int16_t SectorSeconds = 30;

// The shared group helpers, and the general and erase options and the radio
// groups the test set shares with the memory options, come with this
// namespace.
using namespace grouploop;
using namespace memoption;

}  // namespace memtest
