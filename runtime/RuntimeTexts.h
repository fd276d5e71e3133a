#pragma once
// The two message tables that runtime code reports through. The family data
// address them by index, so the indexes never change.

#include <cstddef>

inline constexpr std::size_t RuntimeMessageCount = 12;
inline constexpr std::size_t SystemMessageCount = 8;

// The texts runtime opcode 41 logs.
extern const char* const RuntimeMessageTexts[RuntimeMessageCount];
// The texts EndOperation logs for PendingMessage.
extern const char* const SystemMessageTexts[SystemMessageCount];
