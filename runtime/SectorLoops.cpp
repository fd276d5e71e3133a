/*
 * Steps a kernel address variable through memory sector by sector, or through configuration bits
 * with one sector per bit, and runs a sector routine at each stop. A SectorShape gives either one
 * fixed sector size or a layout table: a count, the byte address where each sector starts, then
 * the end. Addresses count in units and layouts in bytes, so the code converts between them by
 * shape.unit. The walkers stop at the first step that returns 0.
 */
#include "runtime/SectorLoops.h"

#include <algorithm>
#include <optional>

#include "foundation/CoreServices.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/Kernel.h"
#include "tables/ConfigSets.h"
#include "tables/OptionBlock.h"

namespace grouploop {

namespace {

// Upper limit, in bytes, of the step size given to the progress dialog, however large the sectors
// are.
constexpr std::int64_t MaxProgressStep = 8192;

void MoveTo(RuntimeVariable& address, std::int64_t next) {
    address.SetValue(static_cast<std::uint32_t>(next));
}

// Calls bit(k, b, sector) for each configuration bit the check masks name,
// in order, while it returns 1 (and, with untilNoModule, while a module is
// left); word(k) comes before the bits of word k.
template <typename Word, typename Bit>
int ForEachConfigBit(const TCheckList& masks, bool untilNoModule, Word word, Bit bit) {
    // Looked up again before each word and after each bit, because a step can leave no module
    // active halfway through a word.
    const auto moduleLeft = [&] { return !untilNoModule || OperationState.NoModuleLeftFlag == 0; };
    int ok = 1;
    int sector = 0;
    for (int k = 0; k < CheckListCount(masks) && ok && moduleLeft(); ++k) {
        word(k);
        const std::uint32_t mask = masks.Words[k];
        // A word's bits are taken from bit 0 up to the first clear mask bit. The sector number
        // runs on across words: masks 0x3 and 0x1 give sectors 0, 1 and 2.
        for (int b = 0; b < 32 && ((mask >> b) & 1u) != 0; ++b, ++sector) {
            ok = bit(k, b, sector);
            if (!ok || !moduleLeft()) break;
        }
    }
    return ok;
}

}  // namespace

// Returns the index of the sector that starts exactly at byteAddress, else -1. With {2, 0, 4096,
// 8192}, 4096 gives 1 but 8192 gives -1: it is the end, not a start, so callers test the end
// separately.
int LayoutSectorAt(const std::vector<std::int32_t>& layout, std::int64_t byteAddress) {
    if (layout.empty()) return -1;
    const int count = layout[0];
    for (int i = 0; i < count && static_cast<std::size_t>(i + 1) < layout.size(); ++i)
        if (layout[static_cast<std::size_t>(i + 1)] == byteAddress) return i;
    return -1;
}

// Both bounds are inclusive addresses, hence the last + 1. With a fixed size of 256, 256 to 511
// passes and 256 to 500 does not. A shape with neither layout nor size accepts every range.
bool RangeOnSectors(const SectorShape& shape, std::int64_t first, std::int64_t last) {
    const std::int64_t unit = shape.unit;
    if (shape.Laid()) {
        const std::vector<std::int32_t>& layout = *shape.layout;
        const int count = layout[0];
        const bool endsLayout = count >= 1 && static_cast<std::size_t>(count) + 1 < layout.size() &&
                                (last + 1) * unit == layout[static_cast<std::size_t>(count) + 1];
        return LayoutSectorAt(layout, first * unit) >= 0 &&
               (LayoutSectorAt(layout, (last + 1) * unit) >= 0 || endsLayout);
    }
    if (shape.size > 0) return first % shape.size == 0 && (last + 1) % shape.size == 0;
    return true;
}

bool NextConfigAddress(const SectorShape& config, const char* title, int sector, std::int64_t current,
                       std::int64_t& next) {
    if (!config.Laid()) {
        next = current + config.size;
        return true;
    }
    // The end of configuration sector n is entry n + 2 of the layout; the
    // device's masks may name more sectors than its layout has.
    const std::vector<std::int32_t>& layout = *config.layout;
    const auto index = static_cast<std::size_t>(sector) + 2;
    if (sector < 0 || sector >= layout[0] || index >= layout.size()) {
        PrintMessage(MsgError, "%s error : sector %d beyond the configuration layout !", title, sector);
        return false;
    }
    // Layout {2, 0, 16, 32} with unit 2: sector 0 ends at byte 16, so the next address is 8.
    next = layout[index] / config.unit;
    return true;
}

// The range runs from the address variable's current value to end, inclusive. An empty range
// returns 1 without a step, and so does a stop by FlagsClear before the first step. Without a
// layout, shape.size must not be zero, as it is a divisor here.
int WalkSectors(const SectorShape& shape, RuntimeVariable& address, const char* title, int pinCount,
                std::int32_t end, std::int16_t seconds, const SectorStep& step) {
    const char* name = title != nullptr ? title : "";
    const std::int64_t unit = shape.unit;
    const std::int64_t start = address.Value();
    const std::int64_t endByte = (static_cast<std::int64_t>(end) + 1) * unit;
    const std::int64_t total = endByte - start * unit;
    const std::int64_t sectorBytes = static_cast<std::int64_t>(shape.size) * unit;

    // The range must lie on sector boundaries: a sector routine works on
    // whole sectors, and a widened range would touch cells outside it.
    int sector = -1;
    bool aligned = true;
    if (shape.Laid()) {
        const std::vector<std::int32_t>& layout = *shape.layout;
        sector = LayoutSectorAt(layout, start * unit);
        const int last = layout[0] - 1;
        // The end may also lie anywhere inside the last sector, whose length is then cut to the
        // range in the loop below.
        aligned = sector >= 0 && (LayoutSectorAt(layout, endByte) >= 0 ||
                                  (last >= 0 && endByte > layout[static_cast<std::size_t>(last + 1)]));
    } else {
        // The end of the device counts as a boundary even when its address count is not a multiple
        // of the sector size.
        aligned = start % shape.size == 0 &&
                  ((end + 1) % shape.size == 0 || static_cast<std::int64_t>(end) + 1 == shape.addressCount);
    }
    if (total > 0 && !aligned) {
        PrintMessage(MsgError, "%s error : address range %sh - %sh not on sector boundaries !", name,
                     Hex(start).c_str(), Hex(end).c_str());
        return 0;
    }

    // A single fixed sector runs without a progress dialog.
    const bool oneSector = !shape.Laid() && sectorBytes >= total;
    std::optional<ProgressFrame> frame;
    if (!oneSector) frame.emplace(name, pinCount, total, std::min(sectorBytes, MaxProgressStep));

    int ok = 1;
    std::int64_t left = total;
    while (left > 0 && ok && FlagsClear()) {
        std::int64_t bytes = sectorBytes;
        if (shape.Laid()) {
            const std::vector<std::int32_t>& layout = *shape.layout;
            const int last = layout[0] - 1;
            if (sector < 0 || sector > last || static_cast<std::size_t>(sector + 2) >= layout.size()) break;
            const std::int64_t offset = layout[static_cast<std::size_t>(sector + 1)];
            // With {2, 0, 4096, 8192} and endByte 6000, sector 0 takes 4096 bytes and sector 1 the
            // remaining 1904.
            bytes = sector == last ? endByte - offset : layout[static_cast<std::size_t>(sector + 2)] - offset;
            ++sector;
        }
        bytes = std::min(bytes, left);
        if (bytes <= 0) break;
        const std::int64_t here = address.Value();
        const std::int64_t next = here + bytes / unit;
        StartStep(seconds);
        ok = step(here, next);
        left -= bytes;
        if (frame) {
            frame->Advance(bytes);
            frame->Poll();
        }
        // Set from the computed address after the step, also when the step failed, so the routine
        // sees the sector's start while it runs.
        MoveTo(address, next);
    }
    return ok;
}

int WalkConfigSectors(const SectorShape& config, RuntimeVariable& address, RuntimeVariable& dataOut,
                      const TCheckList& masks, const TOptionBlock& values, const char* title, std::int16_t seconds,
                      const SectorStep& step) {
    const char* name = title != nullptr ? title : "";
    return ForEachConfigBit(
        masks, true, [](int) {},
        [&](int k, int b, int sector) {
            // The routine finds its data bit in byte 0, so this precedes the step. A value word of
            // 0x5 under mask 0x7 hands over 1, 0, 1.
            dataOut.Bytes[0] = ((values.CheckValues[k] >> b) & 1u) != 0 ? 1 : 0;
            const std::int64_t here = address.Value();
            std::int64_t next = 0;
            // Worked out before the step, so a sector outside the layout ends the walk before its
            // routine runs.
            if (!NextConfigAddress(config, name, sector, here, next)) return 0;
            StartStep(seconds);
            const int ok = step(here, next);
            MoveTo(address, next);
            return ok;
        });
}

// Runs the routine once per masked bit and gathers the results into values. Each word is cleared
// just before its first bit, so after a failure the later words keep their old contents. Unlike
// the writing walk, it does not stop when no module is left.
int ReadConfigBits(const SectorShape& config, RuntimeVariable& address, const RuntimeVariable& dataIn,
                   const TCheckList& masks, TOptionBlock& values, std::int16_t routine, std::int16_t seconds) {
    return ForEachConfigBit(
        masks, false, [&](int k) { values.CheckValues[k] = 0; },
        [&](int k, int b, int sector) {
            StartStep(seconds);
            if (!RunFunction(routine)) return 0;
            // Any nonzero reply byte counts as a 1, not just its lowest bit.
            if (dataIn.Bytes[0] != 0) values.CheckValues[k] |= 1u << b;
            std::int64_t next = 0;
            if (!NextConfigAddress(config, "Reading Configuration", sector, address.Value(), next)) return 0;
            MoveTo(address, next);
            return 1;
        });
}

}  // namespace grouploop
