#pragma once
// The data records of a text or HP64000ABS file, gathered while the file is
// converted. They are laid out only after the whole file is read, so that
// the image can start at the lowest address of the file whatever order the
// records come in.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class ConversionImage {
public:
    struct Block {
        std::uint64_t address;  // file address of the first byte
        std::size_t offset;     // into the gathered bytes
        std::size_t length;
    };

    void Add(std::uint64_t address, const std::uint8_t* data, std::size_t length) {
        if (length == 0) return;
        blocks_.push_back(Block{address, bytes_.size(), length});
        bytes_.insert(bytes_.end(), data, data + length);
        lowest_ = std::min(lowest_, address);
        highestEnd_ = std::max(highestEnd_, address + length);
    }

    bool Empty() const { return blocks_.empty(); }
    std::uint64_t Lowest() const { return Empty() ? 0 : lowest_; }
    std::uint64_t HighestEnd() const { return highestEnd_; }
    const std::vector<Block>& Blocks() const { return blocks_; }
    const std::uint8_t* Bytes(const Block& block) const { return bytes_.data() + block.offset; }

private:
    std::vector<Block> blocks_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t lowest_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t highestEnd_ = 0;
};
