#pragma once
// Small helpers the two source files of the memory-test groups share.

#include <cstdint>
#include <string>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Kernel.h"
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
// "General Option"
inline constexpr std::uint32_t GeneralDeviceIdCheck = 0x02;
// "Erase Option"
inline constexpr std::uint32_t EraseDeviceIdCheck = 0x01;
inline constexpr std::uint32_t EraseBlankCheck = 0x04;

inline constexpr int MassProductionRadio = 2;
inline constexpr int InsertionTimerRadio = 3;

// Time limits of the programmer steps, in seconds.
inline constexpr std::int16_t CommandSeconds = 2;
inline constexpr std::int16_t BlockSeconds = 10;
inline constexpr std::int16_t RoutineSeconds = 20;
inline constexpr std::int16_t SectorSeconds = 30;

// The shared group helpers come with this namespace.
using namespace grouploop;

}  // namespace memtest
