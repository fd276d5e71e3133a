// MOS Technology files: records at their own 16-bit addresses, an end record
// that counts the data records; at most 64 KB.

#include "bufferfiles/ConversionImage.h"
#include "bufferfiles/FileIO.h"
#include "bufferfiles/MosTechnologyRecord.h"
#include "bufferfiles/RecordWriter.h"
#include "bufferfiles/SeparatedRecords.h"
#include "foundation/CoreServices.h"
#include "foundation/TBuffer.h"

bool FileIO::ReadMosTechnology(std::istream& in) {
    ConversionImage image;
    const auto result =
        transfer::ReadSeparatedRecords<MosTechnologyRecord>(in, ';', "Convert MOS Technology Hex file ...", image);
    if (result == transfer::SeparatedResult::Broken) return false;
    if (result == transfer::SeparatedResult::ConvertedWithoutEnd) ReportMissingEndRecord(image);
    return FinishConversion(image, Placement::Absolute, result != transfer::SeparatedResult::Failed, false);
}

bool FileIO::WriteMosTechnology(std::ostream& out) {
    const SplitBytes bytes = GatherSplitBytes();
    if (bytes.count == 0) return true;
    std::uint16_t records = 0;
    const bool ok = transfer::ForEachRecord(
        buffer_, bytes, out, "Write buffer to a MOS Technology hex file...", 32, 32, false,
        [&](std::uint64_t address, const std::uint8_t* data, std::size_t n) {
            // The address field has 16 bits: a record past 64 KB cannot be
            // written, and a file without it would silently lose data.
            if (address + n > 0x10000) {
                ShowInfoBox("MOS Technology hex file can be 64 KB maximum !");
                return false;
            }
            transfer::WriteText(out, ";" +
                                         MosTechnologyRecord::Format(static_cast<std::uint8_t>(n),
                                                                     static_cast<std::uint16_t>(address), data) +
                                         "\r\n");
            ++records;
            return true;
        });
    if (!ok) return false;
    transfer::WriteText(out, ";" + MosTechnologyRecord::Format(0, records, nullptr) + "\r\n");
    return static_cast<bool>(out);
}
