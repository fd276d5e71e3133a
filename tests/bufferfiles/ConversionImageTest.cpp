// The conversion image gathers records into blocks: records that follow each
// other in the file make one block, and no byte is lost or moved where the
// gathered bytes run on into a new chunk.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bufferfiles/ConversionImage.h"

namespace {

struct Piece {
    std::uint64_t address;
    std::size_t length;
};

struct GatherCase {
    const char* name;
    std::vector<Piece> records;
    std::vector<Piece> blocks;
};

// The byte a record holds at an address, so that every byte can be checked.
std::uint8_t ByteAt(std::uint64_t address) {
    return static_cast<std::uint8_t>(address * 7 + (address >> 9));
}

TEST(ConversionImage, GathersRecordsThatFollowEachOther) {
    constexpr std::size_t Chunk = ConversionImage::ChunkBytes;
    // Records of 240 bytes from 0 on until the first chunk cannot take the next.
    const std::size_t perChunk = Chunk / 240;
    std::vector<Piece> acrossChunks;
    for (std::size_t i = 0; i <= perChunk; ++i) acrossChunks.push_back({i * 240, 240});
    const GatherCase cases[] = {
        {"one record", {{0x10, 4}}, {{0x10, 4}}},
        {"records that follow each other", {{0x10, 4}, {0x14, 4}, {0x18, 2}}, {{0x10, 10}}},
        {"a gap", {{0x10, 4}, {0x15, 4}}, {{0x10, 4}, {0x15, 4}}},
        {"a record going back", {{0x20, 4}, {0x10, 16}, {0x20, 4}}, {{0x20, 4}, {0x10, 20}}},
        {"an empty record changes nothing", {{0x10, 4}, {0x40, 0}, {0x14, 4}}, {{0x10, 8}}},
        {"into a new chunk", acrossChunks, {{0, perChunk * 240}, {perChunk * 240, 240}}},
        {"a record larger than a chunk",
         {{0, 8}, {8, Chunk + 3}, {Chunk + 20, 5}},
         {{0, 8}, {8, Chunk + 3}, {Chunk + 20, 5}}},
    };
    for (const GatherCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionImage image;
        for (const Piece& record : c.records) {
            std::vector<std::uint8_t> bytes(record.length);
            for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = ByteAt(record.address + k);
            image.Add(record.address, bytes.data(), bytes.size());
        }
        ASSERT_EQ(image.Blocks().size(), c.blocks.size());
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            const ConversionImage::Block& block = image.Blocks()[i];
            EXPECT_EQ(block.address, c.blocks[i].address) << "block " << i;
            ASSERT_EQ(block.length, c.blocks[i].length) << "block " << i;
            const std::uint8_t* bytes = image.Bytes(block);
            for (std::size_t k = 0; k < block.length; ++k)
                ASSERT_EQ(bytes[k], ByteAt(block.address + k)) << "block " << i << " byte " << k;
        }
    }
}

}  // namespace
