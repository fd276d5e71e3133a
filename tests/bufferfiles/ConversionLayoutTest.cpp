// A text file's records are laid into the buffer as one image: later records
// overwrite earlier ones whatever their order, bytes no record covers keep
// the buffer's content within the buffer and take the blank byte past it.
// The files here are large enough that records run across the slices and
// chunks the image is made and given back in, so that a block laid out only
// in part, or a chunk given back too early, shows as wrong bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/bufferfiles/TransferFixture.h"

namespace bufferfilestest {
namespace {

struct RecordRun {
    std::uint32_t address;
    std::uint32_t length;
};

struct LayoutCase {
    const char* name;
    std::vector<RecordRun> runs;  // in the order of the file
    std::uint32_t fileAddress;
    std::uint32_t bufferAddress;
    std::uint32_t size;
};

// The byte run r holds at an address: each run its own, so the one that
// lands last is seen.
std::uint8_t RunByte(std::size_t r, std::uint32_t address) {
    return static_cast<std::uint8_t>(address * 7 + (address >> 11) + r * 0x55);
}

std::string HexByte(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// An Intel HEX record of the type with its checksum.
std::string IntelRecord(unsigned type, unsigned address, const std::vector<std::uint8_t>& data) {
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + address + type;
    std::string line =
        ":" + HexByte(static_cast<unsigned>(data.size())) + HexByte(address >> 8) + HexByte(address) + HexByte(type);
    for (const std::uint8_t b : data) {
        line += HexByte(b);
        sum += b;
    }
    return line + HexByte(0x100 - (sum & 0xFF)) + "\r\n";
}

// The runs as records of up to 240 bytes, none across a 64 KB boundary.
std::string IntelFile(const std::vector<RecordRun>& runs) {
    std::string text;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        std::uint32_t address = runs[r].address;
        const std::uint32_t end = runs[r].address + runs[r].length;
        while (address < end) {
            const std::uint32_t n = std::min({end - address, 240u, 0x10000 - (address & 0xFFFF)});
            std::vector<std::uint8_t> data(n);
            for (std::uint32_t k = 0; k < n; ++k) data[k] = RunByte(r, address + k);
            text +=
                IntelRecord(4, 0, {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16)});
            text += IntelRecord(0, address & 0xFFFF, data);
            address += n;
        }
    }
    return text + IntelRecord(1, 0, {});
}

class ConversionLayout : public TransferFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ConversionLayout, LaysRecordsIntoTheBufferAsOneImage) {
    const LayoutCase& c = GetParam();
    const std::size_t oldSize = buffer->Size();
    Bytes old(oldSize);
    for (std::size_t i = 0; i < oldSize; ++i) old[i] = static_cast<std::uint8_t>(i ^ (i >> 8) ^ 0x3C);
    SetBufferBytes(0, old);
    record.FileAddress = c.fileAddress;
    record.BufferAddress = c.bufferAddress;
    record.Size = c.size;
    ASSERT_TRUE(LoadAs(FormatIntelHex, ToBytes(IntelFile(c.runs))));

    // The image from the lowest address of the file, each run over those
    // before it; -1 where no record lies.
    std::uint32_t base = UINT32_MAX;
    std::uint32_t end = 0;
    for (const RecordRun& run : c.runs) {
        base = std::min(base, run.address);
        end = std::max(end, run.address + run.length);
    }
    std::vector<int> image(end - base, -1);
    for (std::size_t r = 0; r < c.runs.size(); ++r)
        for (std::uint32_t a = c.runs[r].address; a < c.runs[r].address + c.runs[r].length; ++a)
            image[a - base] = RunByte(r, a);

    const std::size_t loaded = std::min<std::size_t>(image.size() - c.fileAddress, c.size);
    ASSERT_EQ(buffer->Size(), std::max(oldSize, c.bufferAddress + loaded));
    Bytes expected(buffer->Size(), 0xFF);
    std::copy(old.begin(), old.end(), expected.begin());
    for (std::size_t k = 0; k < loaded; ++k) {
        const int byte = image[c.fileAddress + k];
        if (byte >= 0) expected[c.bufferAddress + k] = static_cast<std::uint8_t>(byte);
    }
    const Bytes got = BufferBytes(0, buffer->Size());
    const auto wrong = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_TRUE(wrong.first == got.end())
        << "first wrong byte at buffer address " << std::hex << (wrong.first - got.begin());
}

// The fixture's buffer holds 0x40000 bytes; the image is made in slices of
// 64 KB and the records are gathered in chunks of 1 MB.
const LayoutCase LayoutCases[] = {
    {"InOrderAcrossChunks", {{0, 0x150000}}, 0, 0, 0x200000},
    {"OutOfOrderOverlappingWithGaps",
     {{0x10000, 0x120000}, {0x0, 0x2000}, {0x12345, 0x40000}, {0x140000, 0x1000}, {0x0FFF0, 0x20}},
     0,
     0,
     0x200000},
    {"FromAFileAddressIntoABufferAddress",
     {{0x10000, 0x120000}, {0x0, 0x2000}, {0x12345, 0x40000}, {0x140000, 0x1000}},
     0x1001,
     0x103,
     0x200000},
    {"CutAtTheSize", {{0x20000, 0x120000}, {0x0, 0x100}, {0x30000, 0x8000}}, 0, 0, 0x90000},
};

INSTANTIATE_TEST_SUITE_P(Files, ConversionLayout, ::testing::ValuesIn(LayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bufferfilestest
