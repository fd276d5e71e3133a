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
    // Type bytes of the ':' records the buffer files read and write.
    static constexpr std::uint8_t DataType = 0x00;
    static constexpr std::uint8_t EndType = 0x01;
    static constexpr std::uint8_t SegmentBaseType = 0x02;  // the word x 16 is added to the addresses
    static constexpr std::uint8_t LinearBaseType = 0x04;   // the word is the upper 16 address bits

    // The record text including its ':'. For a comment line Type is ';',
    // Comment is set and Text holds the cleaned line. Returns Valid.
    bool Parse(std::string_view text);

    // The record text without its ':' (no line end).
    static std::string Format(std::uint8_t count, std::uint16_t address, std::uint8_t type, const std::uint8_t* data);

    std::uint8_t TypeByte = 0;  // the type byte of a ':' record
    bool Comment = false;
    std::string Text;
};
