/*
 * Converts one Tektronix HEX record between its text and its fields. Parse checks the header
 * first, because the count found there decides how long the rest must be, and sets Valid only when
 * every check has passed. Format builds the same layout from bytes. Parse adds up characters and
 * Format adds up nibbles, and both sums must agree or written records would not read back.
 */
#include "bufferfiles/TektronixHexRecord.h"

namespace {

unsigned DigitSum(std::string_view digits) {
    unsigned sum = 0;
    for (char c : digits) sum += static_cast<unsigned>(hextext::DigitValue(c));
    return sum;
}

unsigned NibbleSum(std::uint8_t value) {
    return (value >> 4) + (value & 0x0F);
}

}  // namespace

bool TektronixHexRecord::Parse(std::string_view raw) {
    ResetFields();
    const std::string text = hextext::StripRecordText(raw);
    const std::string_view digits(text);
    if (digits.size() < 8) {
        LengthError = true;
        return false;
    }
    std::uint8_t head[4];
    if (!hextext::DecodeBytes(digits, head, 4)) return false;
    Address = static_cast<std::uint32_t>((head[0] << 8) | head[1]);
    Count = head[2];
    // Address 1000 with count 02 gives 1+0+0+0+0+2 = 3, so the header checksum reads 03.
    if (static_cast<std::uint8_t>(DigitSum(digits.substr(0, 6))) != head[3]) {
        ChecksumError = true;
        return false;
    }
    if (Count == 0) {
        // The end record: the rest of the text is not examined.
        Valid = true;
        return true;
    }
    const std::string_view body = digits.substr(8);
    // Two digits for each data byte and for the checksum: a count of 2 needs exactly 6.
    if (body.size() != 2u * (Count + 1u)) {
        LengthError = true;
        return false;
    }
    std::uint8_t checksum = 0;
    if (!hextext::DecodeBytes(body, Data.data(), Count) ||
        !hextext::DecodeBytes(body.substr(2u * Count), &checksum, 1)) {
        return false;
    }
    Checksum = checksum;
    // The sum can exceed 255; only its low eight bits are compared.
    if (static_cast<std::uint8_t>(DigitSum(body.substr(0, 2u * Count))) != checksum) {
        ChecksumError = true;
        return false;
    }
    Valid = true;
    return true;
}

// With count 0 data is never read and may be null; address 0 then gives "0000000000".
std::string TektronixHexRecord::Format(std::uint8_t count, std::uint16_t address, const std::uint8_t* data) {
    std::string text;
    text.reserve(2u * count + 10u);
    hextext::AppendWord(text, address);
    hextext::AppendByte(text, count);
    const unsigned header = NibbleSum(static_cast<std::uint8_t>(address >> 8)) +
                            NibbleSum(static_cast<std::uint8_t>(address)) + NibbleSum(count);
    hextext::AppendByte(text, static_cast<std::uint8_t>(header));
    unsigned sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        hextext::AppendByte(text, data[i]);
        sum += NibbleSum(data[i]);
    }
    hextext::AppendByte(text, static_cast<std::uint8_t>(sum));
    return text;
}
