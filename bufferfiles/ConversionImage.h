#pragma once
// The data records of a text or HP64000ABS file, gathered while the file is
// converted. They are laid out only after the whole file is read, so that
// the image can start at the lowest address of the file whatever order the
// records come in.
//
// A record that continues the one before it in the file extends that one's
// block, so a file of records that follow each other becomes a few blocks.
// The bytes are kept in chunks of their own, so that gathering never copies
// what is already gathered.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class ConversionImage {
public:
    struct Block {
        std::uint64_t address;  // file address of the first byte
        std::size_t chunk;      // which chunk holds the bytes
        std::size_t offset;     // into that chunk
        std::size_t length;
    };

    static constexpr std::size_t ChunkBytes = 1 << 20;

    void Add(std::uint64_t address, const std::uint8_t* data, std::size_t length) {
        if (length == 0) return;
        dataBytes_ += length;
        lowest_ = std::min(lowest_, address);
        highestEnd_ = std::max(highestEnd_, address + length);
        if (!blocks_.empty()) {
            Block& last = blocks_.back();
            std::vector<std::uint8_t>& chunk = chunks_.back();
            if (last.address + last.length == address && chunk.size() + length <= chunk.capacity()) {
                chunk.insert(chunk.end(), data, data + length);
                last.length += length;
                return;
            }
        }
        if (chunks_.empty() || chunks_.back().size() + length > chunks_.back().capacity()) {
            chunks_.emplace_back();
            chunks_.back().reserve(std::max(ChunkBytes, length));
        }
        std::vector<std::uint8_t>& chunk = chunks_.back();
        blocks_.push_back(Block{address, chunks_.size() - 1, chunk.size(), length});
        chunk.insert(chunk.end(), data, data + length);
    }

    bool Empty() const { return blocks_.empty(); }
    std::uint64_t Lowest() const { return Empty() ? 0 : lowest_; }
    std::uint64_t HighestEnd() const { return highestEnd_; }
    // Data bytes the records carried, counted once per record.
    std::uint64_t DataBytes() const { return dataBytes_; }
    const std::vector<Block>& Blocks() const { return blocks_; }
    const std::uint8_t* Bytes(const Block& block) const { return chunks_[block.chunk].data() + block.offset; }

    std::size_t ChunkCount() const { return chunks_.size(); }

    // Gives back the memory of one chunk, for a caller that has laid out
    // every block it holds: their bytes are not to be used after it.
    void ReleaseChunk(std::size_t chunk) {
        if (chunk >= chunks_.size()) return;
        chunks_[chunk].clear();
        chunks_[chunk].shrink_to_fit();
    }

    // Gives back the memory of the bytes once they are laid out; Blocks()
    // and Bytes() are not to be used after it.
    void ReleaseBytes() {
        chunks_.clear();
        chunks_.shrink_to_fit();
    }

private:
    std::vector<Block> blocks_;
    std::vector<std::vector<std::uint8_t>> chunks_;
    std::uint64_t lowest_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t highestEnd_ = 0;
    std::uint64_t dataBytes_ = 0;
};
