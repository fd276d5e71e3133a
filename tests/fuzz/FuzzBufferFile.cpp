// Buffer files in every format and the format detection. The first bytes
// choose the format and the record's settings; the rest is the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "bufferfiles/FileIO.h"
#include "bufferfiles/FileTransferRecord.h"
#include "foundation/TBuffer.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    if (size < 4) return 0;
    const std::span<const std::uint8_t> file(data + 4, size - 4);
    const auto path = fuzzsupport::WriteScratch("input.dat", file);
    FileIO::DetectFormat(path);

    static TBuffer buffer(0x40000, 8);
    FileTransferRecord record{};
    record.Format = static_cast<std::uint16_t>(data[0] % BufferFileFormatCount);
    record.FileSplitMode = static_cast<std::uint16_t>(data[1] % 7);
    record.BufferSplitMode = static_cast<std::uint16_t>(data[2] % 7);
    // Small addresses mostly; now and then one far out.
    record.FileAddress = (data[3] & 0x80) != 0 ? (static_cast<std::uint32_t>(data[3]) << 24) : data[3];
    record.BufferAddress = (data[3] & 0x40) != 0 ? 0x3FF00u : 0u;
    record.Size = 0x40000;
    record.ClearMode = data[3] & 3;
    const std::string name = path.string();
    RecentFileIn io(name.c_str(), record, buffer, (data[1] & 0x80) != 0, 8 + (data[2] & 0x0F));
    io.Load(false);
    return 0;
}
