#pragma once
// Text pieces shared by the hexadecimal record formats: cleaning a record
// text, decoding and writing digit pairs, and reading lines and records whole
// from a data file. Data files come from operators and other tools, so
// nothing here trusts a length or a digit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace hextext {

// Longest line or record text kept; the rest of a longer one is read and
// dropped (a valid record is far shorter, so it then fails its length check).
inline constexpr std::size_t KeepLimit = 64 * 1024;

// Removes every character below 33 and above 127, anywhere in the text.
std::string StripRecordText(std::string_view text);
void ToUpper(std::string& text);

// Value of '0'-'9' or upper-case 'A'-'F'; -1 for anything else.
int DigitValue(char c);
// Decodes n bytes from 2n digits, high nibble first; false on a bad digit.
bool DecodeBytes(std::string_view digits, std::uint8_t* out, std::size_t n);

void AppendByte(std::string& text, std::uint8_t value);   // two upper-case digits
void AppendWord(std::string& text, std::uint16_t value);  // four upper-case digits

// One line: up to a line feed or a carriage return (CR LF counts as one line
// end); the line end is not stored. A last line without a line end is read.
// False only at the end of the input with nothing read.
bool ReadLine(std::istream& in, std::string& line);

// One line up to a line feed; a carriage return is part of the line.
// Otherwise as ReadLine.
bool ReadToLineFeed(std::istream& in, std::string& line);

// The text up to the next `stop` character or the end of the input; `stop`
// stays in the input.
void ReadUntil(std::istream& in, char stop, std::string& text);

}  // namespace hextext

// Fields every record class holds after Parse.
struct HexRecordFields {
    static constexpr std::size_t MaxData = 255;

    bool Valid = false;
    bool LengthError = false;
    bool ChecksumError = false;
    std::uint8_t Count = 0;  // data bytes
    char Type = 0;
    std::uint16_t Checksum = 0;
    std::uint32_t Address = 0;
    std::array<std::uint8_t, MaxData> Data{};

    void ResetFields() { *this = HexRecordFields{}; }

    // The count byte the record's digits open with; a text too short to hold
    // it is a length error, a bad digit an invalid record.
    bool ReadCount(std::string_view digits, std::uint8_t& count);
};
