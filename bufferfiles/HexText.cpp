#include "bufferfiles/HexText.h"

namespace hextext {
namespace {

constexpr char UpperDigits[] = "0123456789ABCDEF";

}  // namespace

std::string StripRecordText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 33 && u <= 127) out.push_back(c);
    }
    return out;
}

void ToUpper(std::string& text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool DecodeBytes(std::string_view digits, std::uint8_t* out, std::size_t n) {
    if (digits.size() < 2 * n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const int high = DigitValue(digits[2 * i]);
        const int low = DigitValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return true;
}

void AppendByte(std::string& text, std::uint8_t value) {
    text.push_back(UpperDigits[value >> 4]);
    text.push_back(UpperDigits[value & 0x0F]);
}

void AppendWord(std::string& text, std::uint16_t value) {
    AppendByte(text, static_cast<std::uint8_t>(value >> 8));
    AppendByte(text, static_cast<std::uint8_t>(value));
}

namespace {

bool ReadLineEndingAt(std::istream& in, std::string& line, bool crEnds) {
    line.clear();
    std::streambuf* sb = in.rdbuf();
    bool any = false;
    for (;;) {
        const int c = sb->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            return any;
        }
        any = true;
        if (c == '\n') return true;
        if (c == '\r' && crEnds) {
            if (sb->sgetc() == '\n') sb->sbumpc();
            return true;
        }
        if (line.size() < KeepLimit) line.push_back(static_cast<char>(c));
    }
}

}  // namespace

bool ReadLine(std::istream& in, std::string& line) {
    return ReadLineEndingAt(in, line, true);
}

bool ReadToLineFeed(std::istream& in, std::string& line) {
    return ReadLineEndingAt(in, line, false);
}

void ReadUntil(std::istream& in, char stop, std::string& text) {
    text.clear();
    std::streambuf* sb = in.rdbuf();
    for (;;) {
        const int c = sb->sgetc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            return;
        }
        if (static_cast<char>(c) == stop) return;
        sb->sbumpc();
        if (text.size() < KeepLimit) text.push_back(static_cast<char>(c));
    }
}

}  // namespace hextext

bool HexRecordFields::ReadCount(std::string_view digits, std::uint8_t& count) {
    if (digits.size() < 2) {
        LengthError = true;
        return false;
    }
    return hextext::DecodeBytes(digits, &count, 1);
}
