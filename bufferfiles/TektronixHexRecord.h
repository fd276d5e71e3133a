#pragma once
// One Tektronix HEX record: '/' address(4) count(2) header checksum(2) data
// data checksum(2). The checksums add digit values, not bytes: the header
// checksum the six digits of address and count, the data checksum every data
// digit. A count of 0 is the end record.

#include <cstdint>
#include <string>
#include <string_view>

#include "bufferfiles/HexText.h"

class TektronixHexRecord : public HexRecordFields {
public:
    // The record text without its '/'. Digits are taken as written: a
    // lower-case digit does not count as one. Returns Valid.
    bool Parse(std::string_view text);

    // The record text without its '/' (no line end).
    static std::string Format(std::uint8_t count, std::uint16_t address, const std::uint8_t* data);
};
