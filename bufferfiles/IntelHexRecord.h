#pragma once
// One Intel HEX record: ':' count(2) address(4) type(2) data checksum(2).
// A line that does not begin with ':' is a comment line.

#include <cstdint>
#include <string>
#include <string_view>

#include "bufferfiles/HexText.h"

class IntelHexRecord : public HexRecordFields {
public:
    static constexpr char CommentType = ';';

    // The record text including its ':'. For a comment line Type is ';',
    // Comment is set and Text holds the cleaned line. Returns Valid.
    bool Parse(std::string_view text);

    // The record text without its ':' (no line end).
    static std::string Format(std::uint8_t count, std::uint16_t address, std::uint8_t type, const std::uint8_t* data);

    std::uint8_t TypeByte = 0;  // the type byte of a ':' record
    bool Comment = false;
    std::string Text;
};
