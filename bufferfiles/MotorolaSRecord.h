#pragma once
// One Motorola S-record: 'S' type count(2) address data checksum(2); the
// count covers the address bytes, the data and the checksum.

#include <cstdint>
#include <string>
#include <string_view>

#include "bufferfiles/HexText.h"

class MotorolaSRecord : public HexRecordFields {
public:
    // The record text without its 'S'. Types 1, 2 and 3 take 2, 3 and 4
    // address bytes; every other type reads all between the count and the
    // checksum as data, at address 0. Returns Valid.
    bool Parse(std::string_view text);

    // The record text without its 'S' (no line end). Address bytes by type:
    // 1 and 9 two, 2 and 8 three, 3 and 7 four, others none.
    static std::string Format(char type, std::uint32_t address, const std::uint8_t* data, std::uint8_t count);
};
