#pragma once
// The built-in pin maps: ordered lists of socket pin numbers (counted from 1)
// of the 48-pin socket, one of the 30-pin socket. They are registered at
// start-up and kept for the run; nothing looks them up.

#include <cstdint>
#include <span>

#include "tables/TableRegistry.h"

// The stored form {n, pin[n], socket pin count}.
struct TPinMapTable {
    std::span<const std::uint8_t> Bytes;

    int PinCount() const;        // n; 0 for a table too short to hold it
    int Pin(int i) const;        // pin i (0-based) of the list; 0 outside it
    int SocketPinCount() const;  // 48, or 30; 0 for a table too short to hold it
};

struct TPinMapEntry : TTableEntry {
    const TPinMapTable* Table = nullptr;
};

void RegisterPinMap(TPinMapEntry& entry, std::uint32_t key, const TPinMapTable* table);

// Registers the 19 maps in their start-up order.
void RegisterPinMaps();
