/*
 * Cleans record text, converts between hex digits and bytes, and cuts an input into lines. The
 * free readers take one character at a time from the stream buffer, while LineReader searches
 * large blocks and hands out views into them or into a kept copy. All of them bypass the stream's
 * own extraction, so reaching the end sets eofbit but not failbit. Text past KeepLimit is consumed
 * but not kept. The decoders check the text length before they look at a digit.
 */
#include "bufferfiles/HexText.h"

#include <algorithm>
#include <cstring>

#include "bufferfiles/TransferSteps.h"

namespace hextext {
namespace {

constexpr char UpperDigits[] = "0123456789ABCDEF";

bool Kept(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 33 && u <= 127;
}

// Digit values of either case by character, -1 for every other character.
constexpr auto AnyCaseDigits = [] {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table) value = -1;
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    return table;
}();

}  // namespace

std::string StripRecordText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (Kept(c)) out.push_back(c);
    return out;
}

// The result points either into the caller's text or into store, so both must stay alive and
// unchanged while it is used.
std::string_view StrippedView(std::string_view text, std::string& store) {
    // Looked at whole, without a branch per character.
    bool clean = true;
    for (char c : text) clean &= Kept(c);
    if (clean) return text;
    store = StripRecordText(text);
    return store;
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

// Digits past the first 2n are ignored. Bytes before a bad digit are already written: "12G4" with
// n = 2 puts 0x12 in out[0] and returns false.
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

int AnyCaseDigitValue(char c) {
    return AnyCaseDigits[static_cast<unsigned char>(c)];
}

bool DecodeAnyCaseBytes(std::string_view digits, std::uint8_t* out, std::size_t n) {
    if (digits.size() < 2 * n) return false;
    // Gathers all digit values instead of branching on each: -1 has the sign bit set and OR never
    // clears it, so one bad digit keeps bad negative to the end. All n bytes are written even
    // then, so out is meaningless after false.
    int bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int high = AnyCaseDigits[static_cast<unsigned char>(digits[2 * i])];
        const int low = AnyCaseDigits[static_cast<unsigned char>(digits[2 * i + 1])];
        bad |= high | low;
        out[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return bad >= 0;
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

// any separates an empty line from the end of the input: a lone line feed returns true with line
// empty, an exhausted input returns false.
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

// base_ takes the stream's position at construction, so any skipping must be done before;
// afterwards the stream runs ahead of the lines handed out.
LineReader::LineReader(std::istream& in, bool crEnds)
    : in_(in), crEnds_(crEnds), buffer_(BufferBytes), base_(transfer::InputPosition(in)) {}

const char* LineReader::FindLineEnd(const char* from, const char* to) const {
    const auto* lineFeed = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
    if (!crEnds_) return lineFeed;
    // A CR behind the line feed belongs to a later line, so only the bytes before it are searched.
    // In "A\r\nB" the CR at 1 is returned, and Next drops the LF at 2.
    const char* before = lineFeed != nullptr ? lineFeed : to;
    const auto* carriageReturn =
        static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(before - from)));
    return carriageReturn != nullptr ? carriageReturn : lineFeed;
}

// Makes room first: an overlong line gives up the whole buffer, one that has reached KeepLimit
// saves its opening bytes in kept_ and then does the same, and a shorter rest moves to the front.
// Each path adds the dropped bytes to base_, which so stays the position of buffer_[0].
bool LineReader::Fill() {
    if (overlong_) {
        // Only the kept part of the line matters; the rest is dropped.
        base_ += end_;
        begin_ = end_ = 0;
    } else if (end_ - begin_ >= KeepLimit) {
        kept_.assign(buffer_.data() + begin_, KeepLimit);
        overlong_ = true;
        base_ += end_;
        begin_ = end_ = 0;
    } else if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        base_ += begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    // Fewer than KeepLimit bytes are left in the buffer here, so there is always room and a result
    // of 0 means the end of the input.
    const auto got = in_.rdbuf()->sgetn(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
    if (got <= 0) {
        in_.setstate(std::ios::eofbit);
        return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
}

bool LineReader::Next(std::string_view& line) {
    if (skipLineFeed_) {
        // Drops the LF of a CR LF pair split between two fills; otherwise it would come out as an
        // extra empty line.
        skipLineFeed_ = false;
        if (begin_ < end_ || Fill()) {
            if (buffer_[begin_] == '\n') ++begin_;
        }
    }
    overlong_ = false;
    std::size_t scanned = 0;  // bytes of the line already searched for its end
    for (;;) {
        const char* from = buffer_.data() + begin_ + scanned;
        const char* to = buffer_.data() + end_;
        if (const char* found = FindLineEnd(from, to)) {
            const auto at = static_cast<std::size_t>(found - buffer_.data());
            line = overlong_ ? std::string_view(kept_)
                             : std::string_view(buffer_.data() + begin_, std::min(at - begin_, KeepLimit));
            begin_ = at + 1;
            if (*found == '\r') {
                if (begin_ < end_) {
                    if (buffer_[begin_] == '\n') ++begin_;
                } else {
                    skipLineFeed_ = true;
                }
            }
            return true;
        }
        scanned = end_ - begin_;
        const bool started = overlong_ || scanned > 0;
        if (!Fill()) {
            if (!started && !overlong_) return false;
            line = overlong_ ? std::string_view(kept_)
                             : std::string_view(buffer_.data() + begin_, std::min(end_ - begin_, KeepLimit));
            begin_ = end_;
            return true;
        }
        // scanned counts from begin_, so it stays right when Fill moves the line to the front. For
        // an overlong line the buffer holds only new bytes, so the search restarts at the first.
        if (overlong_) scanned = 0;
    }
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
        // sgetc gives 0 to 255 but char may be signed; without the cast a stop above 127 would
        // then never match.
        if (static_cast<char>(c) == stop) return;
        sb->sbumpc();
        if (text.size() < KeepLimit) text.push_back(static_cast<char>(c));
    }
}

}  // namespace hextext

// Only the first two digits are read: "1a" gives 26. A bad digit returns false without setting
// LengthError, and count is overwritten even then.
bool HexRecordFields::ReadCount(std::string_view digits, std::uint8_t& count) {
    if (digits.size() < 2) {
        LengthError = true;
        return false;
    }
    return hextext::DecodeAnyCaseBytes(digits, &count, 1);
}
