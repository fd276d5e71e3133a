#pragma once
// One MOS Technology record: ';' count(2) address(4) data checksum(4), the
// checksum being the 16-bit sum of the count, the address bytes and the data.
// A count of 0 is the end record.

#include <cstdint>
#include <string>
#include <string_view>

#include "bufferfiles/HexText.h"

class MosTechnologyRecord : public HexRecordFields {
public:
    // The record text without its ';'. Returns Valid.
    bool Parse(std::string_view text);

    // The record text without its ';' (no line end). The end record is
    // count 0 with the number of data records as its address.
    static std::string Format(std::uint8_t count, std::uint16_t address, const std::uint8_t* data);
};
