/*
 * Converts between MOS Technology record text and its fields, without the leading ';'. Parse takes
 * the count first, because a zero count ends the work there, before length and checksum are looked
 * at. Other records must pass both tests, against the same 16-bit sum that Format appends.
 */
#include "bufferfiles/MosTechnologyRecord.h"

bool MosTechnologyRecord::Parse(std::string_view raw) {
    ResetFields();
    std::string text = hextext::StripRecordText(raw);
    hextext::ToUpper(text);
    std::uint8_t count = 0;
    if (!ReadCount(text, count)) return false;
    Count = count;
    if (count == 0) {
        // The end record: what follows the count is not examined.
        Valid = true;
        return true;
    }
    // Ten digits are fixed: count 2, address 4, checksum 4. The data starts at digit 6.
    if (text.size() != 2u * count + 10u) {
        LengthError = true;
        return false;
    }
    const std::string_view digits(text);
    std::uint8_t address[2];
    std::uint8_t checksum[2];
    if (!hextext::DecodeBytes(digits.substr(2), address, 2) ||
        !hextext::DecodeBytes(digits.substr(6), Data.data(), count) ||
        !hextext::DecodeBytes(digits.substr(6 + 2u * count), checksum, 2)) {
        return false;
    }
    Address = static_cast<std::uint32_t>((address[0] << 8) | address[1]);
    Checksum = static_cast<std::uint16_t>((checksum[0] << 8) | checksum[1]);
    unsigned sum = count + address[0] + address[1];
    for (unsigned i = 0; i < count; ++i) sum += Data[i];
    // The cast matters: 255 data bytes of FF at address FFFF sum to 65790, past 16 bits.
    if (static_cast<std::uint16_t>(sum) != Checksum) {
        ChecksumError = true;
        return false;
    }
    Valid = true;
    return true;
}

// With count 0 data is not read and may be null; after 5 data records the end record has address
// 0005 and sum 0005.
std::string MosTechnologyRecord::Format(std::uint8_t count, std::uint16_t address, const std::uint8_t* data) {
    std::string text;
    text.reserve(2u * count + 10u);
    unsigned sum = count + (address >> 8) + (address & 0xFF);
    hextext::AppendByte(text, count);
    hextext::AppendWord(text, address);
    for (unsigned i = 0; i < count; ++i) {
        hextext::AppendByte(text, data[i]);
        sum += data[i];
    }
    hextext::AppendWord(text, static_cast<std::uint16_t>(sum));
    return text;
}
