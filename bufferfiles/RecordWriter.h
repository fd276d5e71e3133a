#pragma once
// The loop every record writer runs: the bytes to write (after the buffer
// split) in records of at most a given size, numbered from the buffer
// address, with the progress dialog (at display rate) and the operator's break.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "bufferfiles/FileIO.h"
#include "bufferfiles/TransferSteps.h"
#include "foundation/TBuffer.h"

namespace transfer {

// Calls emit(address, data, n) once per record; with `stopAt64K` no record
// crosses a 64 KB boundary. Stops with false when emit returns false, the
// stream failed or the operator broke off.
template <class Emit>
bool ForEachRecord(const TBuffer& buffer, const FileIO::SplitBytes& bytes, std::ostream& out, const char* title,
                   long step, unsigned perRecord, bool stopAt64K, Emit&& emit) {
    ProgressScope progress(title, bytes.count, step);
    std::vector<std::uint8_t> data(perRecord);
    for (std::uint64_t done = 0; done < bytes.count;) {
        const std::uint64_t address = bytes.recordAddress + done;
        std::uint64_t n = std::min<std::uint64_t>(perRecord, bytes.count - done);
        if (stopAt64K) n = std::min<std::uint64_t>(n, 0x10000 - (address & 0xFFFF));
        const auto length = static_cast<std::size_t>(n);
        if (bytes.fromBuffer) {
            buffer.Read(data.data(), static_cast<BufferAddress>(address), length);
        } else {
            std::memcpy(data.data(), bytes.gathered.data() + done, length);
        }
        if (!emit(address, data.data(), length) || !out) return false;
        done += n;
        if (!progress.AtDisplayRate([&] { return done; })) return false;
    }
    return true;
}

inline void WriteText(std::ostream& out, const std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace transfer
