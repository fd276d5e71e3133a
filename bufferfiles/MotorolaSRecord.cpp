/*
 * Converts between S-record text and fields, without the leading 'S'. Parse decodes the whole body
 * into a local array, splits it into address, data and checksum by the record type, and then tests
 * the sum. Format builds the same layout but has its own table of address widths, as it also
 * writes an address for types 7, 8 and 9.
 */
#include "bufferfiles/MotorolaSRecord.h"

namespace {

unsigned DataAddressBytes(char type) {
    switch (type) {
        case '1':
            return 2;
        case '2':
            return 3;
        case '3':
            return 4;
        default:
            return 0;
    }
}

unsigned FormatAddressBytes(char type) {
    switch (type) {
        case '1':
        case '9':
            return 2;
        case '2':
        case '8':
            return 3;
        case '3':
        case '7':
            return 4;
        default:
            return 0;
    }
}

}  // namespace

bool MotorolaSRecord::Parse(std::string_view raw) {
    ResetFields();
    // Digits of either case decode as they stand.
    std::string store;
    const std::string_view text = hextext::StrippedView(raw, store);
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    Type = text[0];

    const std::string_view digits = text.substr(1);
    std::uint8_t count = 0;
    if (!ReadCount(digits, count)) return false;
    const std::string_view body = digits.substr(2);
    const unsigned addressBytes = DataAddressBytes(Type);
    // The count has to hold the address bytes and the checksum.
    if (body.size() != 2u * count || count < addressBytes + 1) {
        LengthError = true;
        return false;
    }
    std::uint8_t bytes[255];
    if (!hextext::DecodeAnyCaseBytes(body, bytes, count)) return false;
    unsigned sum = count;
    // The last byte is the checksum itself and stays out of the sum.
    for (unsigned i = 0; i + 1 < count; ++i) sum += bytes[i];
    Address = 0;
    // High byte first: 12 34 becomes 0x1234.
    for (unsigned i = 0; i < addressBytes; ++i) Address = (Address << 8) | bytes[i];
    Count = static_cast<std::uint8_t>(count - addressBytes - 1);
    for (unsigned i = 0; i < Count; ++i) Data[i] = bytes[addressBytes + i];
    Checksum = bytes[count - 1];
    // The checksum is the inverted low byte of the sum: count 03 with 00 00 gives FC.
    if (static_cast<std::uint8_t>(~sum) != Checksum) {
        ChecksumError = true;
        return false;
    }
    Valid = true;
    return true;
}

std::string MotorolaSRecord::Format(char type, std::uint32_t address, const std::uint8_t* data, std::uint8_t count) {
    const unsigned addressBytes = FormatAddressBytes(type);
    // The total must fit the one-byte count field, so type 3 can take at most 250 data bytes.
    const unsigned total = count + addressBytes + 1;
    std::string text;
    text.reserve(3 + 2 * total);
    text.push_back(type);
    hextext::AppendByte(text, static_cast<std::uint8_t>(total));
    unsigned sum = total;
    // Runs from the highest address byte down to byte 0; address bits above the type's width are
    // not written.
    for (unsigned i = addressBytes; i-- > 0;) {
        const auto b = static_cast<std::uint8_t>(address >> (8 * i));
        hextext::AppendByte(text, b);
        sum += b;
    }
    for (unsigned i = 0; i < count; ++i) {
        hextext::AppendByte(text, data[i]);
        sum += data[i];
    }
    // Type 1, address 0x1234 and data AA: 04+12+34+AA is F4, so 0B is appended.
    hextext::AppendByte(text, static_cast<std::uint8_t>(~sum));
    return text;
}
