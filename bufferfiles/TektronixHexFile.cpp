// Tektronix HEX files: records at their own 16-bit addresses, each line
// followed by a NUL byte; at most 64 KB.

#include <string>

#include "bufferfiles/ConversionImage.h"
#include "bufferfiles/FileIO.h"
#include "bufferfiles/RecordWriter.h"
#include "bufferfiles/SeparatedRecords.h"
#include "bufferfiles/TektronixHexRecord.h"
#include "foundation/CoreServices.h"
#include "foundation/TBuffer.h"

namespace {

const std::string LineEnd("\r\n\0", 3);

}  // namespace

bool FileIO::ReadTektronixHex(std::istream& in) {
    ConversionImage image;
    const auto result =
        transfer::ReadSeparatedRecords<TektronixHexRecord>(in, '/', "Convert Tekronic Hex file ...", image);
    if (result == transfer::SeparatedResult::Broken) return false;
    if (result == transfer::SeparatedResult::ConvertedWithoutEnd) ReportMissingEndRecord(image);
    return FinishConversion(image, Placement::Absolute, result != transfer::SeparatedResult::Failed, false);
}

bool FileIO::WriteTektronixHex(std::ostream& out) {
    const SplitBytes bytes = GatherSplitBytes();
    if (bytes.count == 0) return true;
    const bool ok = transfer::ForEachRecord(
        buffer_, bytes, out, "Write buffer to a Tektronic hex file...", 32, 32, false,
        [&](std::uint64_t address, const std::uint8_t* data, std::size_t n) {
            // The address field has 16 bits: a record past 64 KB cannot be
            // written, and a file without it would silently lose data.
            if (address + n > 0x10000) {
                ShowInfoBox("Tektronic hex file can be 64 KB maximum !");
                return false;
            }
            transfer::WriteText(out, "/" +
                                         TektronixHexRecord::Format(static_cast<std::uint8_t>(n),
                                                                    static_cast<std::uint16_t>(address), data) +
                                         LineEnd);
            return true;
        });
    if (!ok) return false;
    transfer::WriteText(out, "/" + TektronixHexRecord::Format(0, 0, nullptr) + LineEnd);
    return static_cast<bool>(out);
}
