/*
 * Turns a line of Intel HEX text into record fields and builds such text from binary values. Parse
 * first settles whether the line is a record or a comment, then checks the length, decodes the
 * digits and tests the checksum. Format sums the same bytes as Parse, so its output reads back
 * once ':' is put in front.
 */
#include "bufferfiles/IntelHexRecord.h"

bool IntelHexRecord::Parse(std::string_view raw) {
    ResetFields();
    TypeByte = 0;
    Comment = false;
    Text.clear();
    // Digits of either case decode as they stand; only a comment keeps its
    // text, in upper case.
    std::string store;
    const std::string_view text = hextext::StrippedView(raw, store);

    // A blank line takes this branch too and counts as a valid comment; testing empty() first
    // keeps text[0] in range.
    if (text.empty() || text[0] != ':') {
        Comment = true;
        Type = CommentType;
        Text = text;
        hextext::ToUpper(Text);
        Valid = true;
        for (char c : text) {
            if (c != ':' && hextext::AnyCaseDigitValue(c) < 0) Valid = false;
        }
        return Valid;
    }

    const std::string_view digits = text.substr(1);
    std::uint8_t count = 0;
    if (!ReadCount(digits, count)) return false;
    Count = count;
    // Ten digits are fixed: count 2, address 4, type 2, checksum 2. This check keeps the substr
    // offsets below in range.
    if (digits.size() != 2u * count + 10u) {
        LengthError = true;
        return false;
    }
    std::uint8_t head[4];
    std::uint8_t checksum = 0;
    if (!hextext::DecodeAnyCaseBytes(digits, head, 4) ||
        !hextext::DecodeAnyCaseBytes(digits.substr(8), Data.data(), count) ||
        !hextext::DecodeAnyCaseBytes(digits.substr(8 + 2u * count), &checksum, 1)) {
        return false;
    }
    Address = static_cast<std::uint32_t>((head[1] << 8) | head[2]);
    TypeByte = head[3];
    Type = static_cast<char>(head[3]);
    Checksum = checksum;
    unsigned sum = head[0] + head[1] + head[2] + head[3];
    for (unsigned i = 0; i < count; ++i) sum += Data[i];
    // Bytes and checksum add up to 0 modulo 256: 00 00 00 01 with FF gives 0x100. The decoded
    // fields stay filled on a mismatch.
    if (static_cast<std::uint8_t>(sum + checksum) != 0) {
        ChecksumError = true;
        return false;
    }
    Valid = true;
    return true;
}

std::string IntelHexRecord::Format(std::uint8_t count, std::uint16_t address, std::uint8_t type,
                                   const std::uint8_t* data) {
    std::string text;
    text.reserve(2u * count + 10u);
    unsigned sum = count + (address >> 8) + (address & 0xFF) + type;
    hextext::AppendByte(text, count);
    hextext::AppendWord(text, address);
    hextext::AppendByte(text, type);
    for (unsigned i = 0; i < count; ++i) {
        hextext::AppendByte(text, data[i]);
        sum += data[i];
    }
    // A sum with low byte 0 gives 0x100 here, which the cast turns into 00.
    hextext::AppendByte(text, static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    return text;
}
