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
#include <vector>

namespace hextext {

// Longest line or record text kept; the rest of a longer one is read and
// dropped (a valid record is far shorter, so it then fails its length check).
inline constexpr std::size_t KeepLimit = 64 * 1024;

// Removes every character below 33 and above 127, anywhere in the text.
std::string StripRecordText(std::string_view text);
// The text as StripRecordText leaves it: the text itself when there is
// nothing to remove (the usual case), else the cleaned copy made in store.
std::string_view StrippedView(std::string_view text, std::string& store);
void ToUpper(std::string& text);

// Value of '0'-'9' or upper-case 'A'-'F'; -1 for anything else.
int DigitValue(char c);
// Decodes n bytes from 2n digits, high nibble first; false on a bad digit.
bool DecodeBytes(std::string_view digits, std::uint8_t* out, std::size_t n);

// The same for the formats that take digits of either case: the value of
// '0'-'9', 'A'-'F' or 'a'-'f', -1 for anything else, and the bytes decoded
// straight from the text as read, without an upper-case copy.
int AnyCaseDigitValue(char c);
bool DecodeAnyCaseBytes(std::string_view digits, std::uint8_t* out, std::size_t n);

void AppendByte(std::string& text, std::uint8_t value);   // two upper-case digits
void AppendWord(std::string& text, std::uint16_t value);  // four upper-case digits

// One line: up to a line feed or a carriage return (CR LF counts as one line
// end); the line end is not stored. A last line without a line end is read.
// False only at the end of the input with nothing read.
bool ReadLine(std::istream& in, std::string& line);

// One line up to a line feed; a carriage return is part of the line.
// Otherwise as ReadLine.
bool ReadToLineFeed(std::istream& in, std::string& line);

// The lines of a data file, ending as ReadLine's do, handed out straight from
// a large read buffer: a line is copied only when it runs past KeepLimit.
class LineReader {
public:
    // crEnds: a carriage return ends a line too, CR LF counting as one end.
    explicit LineReader(std::istream& in, bool crEnds = true);

    // The next line without its end, valid until the next call; longer lines
    // are cut at KeepLimit. False only at the end of the input with nothing
    // read.
    bool Next(std::string_view& line);
    // The input position just behind the lines handed out.
    std::uint64_t Position() const { return base_ + begin_; }

private:
    static constexpr std::size_t BufferBytes = 256 * 1024;
    static_assert(BufferBytes > KeepLimit);

    // Reads more behind what is buffered, moving the unread bytes to the
    // front first; false at the end of the input.
    bool Fill();
    const char* FindLineEnd(const char* from, const char* to) const;

    std::istream& in_;
    bool crEnds_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;      // the first byte not handed out
    std::size_t end_ = 0;        // behind the last byte read
    std::uint64_t base_ = 0;     // input position of buffer_[0]
    bool skipLineFeed_ = false;  // a CR ended the last line at the end of the buffer
    // The kept part of a line longer than the buffer holds, while the rest
    // of it is read and dropped.
    bool overlong_ = false;
    std::string kept_;
};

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

    // The count byte the record's digits open with, in digits of either
    // case; a text too short to hold it is a length error, a bad digit an
    // invalid record.
    bool ReadCount(std::string_view digits, std::uint8_t& count);
};
