// The line reader of the record formats hands out exactly the lines the
// stream-by-character reader reads, wherever a line end falls against its
// read buffer.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bufferfiles/HexText.h"

namespace {

// One read buffer of the line reader; the cases put line ends around it.
constexpr std::size_t ReadBuffer = 256 * 1024;

std::vector<std::string> ByCharacter(const std::string& text, bool crEnds) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line;
    while (crEnds ? hextext::ReadLine(in, line) : hextext::ReadToLineFeed(in, line)) lines.push_back(line);
    return lines;
}

// Lines of 100 bytes (CR LF ended) up to `length` bytes, so that what the
// case appends starts at that offset.
std::string FillerTo(std::size_t length) {
    std::string text;
    while (text.size() + 100 <= length) text += std::string(98, 'A') + "\r\n";
    text += std::string(length - text.size(), 'B');
    return text;
}

struct LineCase {
    const char* name;
    std::string text;
};

std::vector<LineCase> LineCases() {
    return {
        {"empty input", ""},
        {"line ends of every kind", ":01\r\n:02\n:03\r:04\n\r:05\r\r\n"},
        {"empty lines", "\r\n\r\n\n\n"},
        {"last line without a line end", ":01\r\n:02"},
        {"a lone carriage return", "\r"},
        {"CR as the last byte read, LF the first of the next read", FillerTo(ReadBuffer - 1) + "\r\n:01\r\n"},
        {"CR LF split one byte later", FillerTo(ReadBuffer) + "\r\n:01\r\n"},
        {"CR at the end of the read and no LF", FillerTo(ReadBuffer - 1) + "\r:01\r\n"},
        {"a line across the end of the read", FillerTo(ReadBuffer - 40) + std::string(80, 'C') + "\r\n:01"},
        {"a line longer than is kept", std::string(hextext::KeepLimit + 10, 'D') + "\r\n:01\r\n"},
        {"a line of exactly the kept length", std::string(hextext::KeepLimit, 'D') + "\n:01"},
        {"a line longer than the read buffer", ":01\r\n" + std::string(ReadBuffer * 2 + 17, 'E') + "\r\n:02\r\n"},
        {"an over-long last line without a line end", std::string(ReadBuffer + 5, 'F')},
        {"many reads of short lines", FillerTo(3 * ReadBuffer + 7) + "\n"},
    };
}

TEST(LineReader, HandsOutTheLinesReadByCharacter) {
    for (const LineCase& c : LineCases()) {
        for (bool crEnds : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (crEnds ? "" : ", only LF ends a line"));
            std::istringstream in(c.text);
            hextext::LineReader reader(in, crEnds);
            std::vector<std::string> lines;
            std::string_view line;
            while (reader.Next(line)) lines.push_back(std::string(line));
            const std::vector<std::string> expected = ByCharacter(c.text, crEnds);
            ASSERT_EQ(lines.size(), expected.size());
            for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
            EXPECT_EQ(reader.Position(), c.text.size());
            EXPECT_FALSE(reader.Next(line)) << "the end stays the end";
        }
    }
}

// A reader started behind text already read counts positions from there.
TEST(LineReader, PositionCountsFromWhereTheReaderStarts) {
    std::istringstream in("junk:01\r\n:02\n");
    in.rdbuf()->pubseekpos(4, std::ios::in);
    hextext::LineReader reader(in);
    std::string_view line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, ":01");
    EXPECT_EQ(reader.Position(), 9u);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(reader.Position(), 13u);
}

}  // namespace
