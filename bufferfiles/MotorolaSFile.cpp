// Motorola S files: S1/S2/S3 data records placed relative to the lowest
// address of the file, S7/S8/S9 ending it.

#include <string>
#include <string_view>

#include "bufferfiles/ConversionImage.h"
#include "bufferfiles/FileIO.h"
#include "bufferfiles/HexText.h"
#include "bufferfiles/MotorolaSRecord.h"
#include "bufferfiles/RecordWriter.h"
#include "bufferfiles/TransferSteps.h"
#include "foundation/CoreServices.h"
#include "foundation/TBuffer.h"

namespace {

// A line that begins with 'S' and a digit; the rest is passed over.
bool IsRecordLine(std::string_view text) {
    // The size test comes first so that text[1] exists. A lower-case 's' does not match.
    return text.size() >= 2 && text[0] == 'S' && text[1] >= '0' && text[1] <= '9';
}

// Looks at LengthError alone, so a body digit that does not decode is reported with the checksum
// text.
void ReportBadRecord(const MotorolaSRecord& record) {
    PrintMessage(MsgWarning, "%s", record.LengthError ? "Record length error !" : "Record checksum error !");
}

}  // namespace

// Collects the data records in an image and hands it to FinishConversion, which gets converted as
// false when a later record was bad. An early return drops the image without finishing it.
bool FileIO::ReadMotorolaS(std::istream& in) {
    ConversionImage image;
    bool converted = true;
    {
        // The inner block destroys the progress scope and the line reader before FinishConversion
        // runs.
        transfer::ProgressScope progress("Convert Motorola S file ...", transfer::BytesLeft(in), 1);
        MotorolaSRecord record;
        hextext::LineReader lines(in);
        std::string_view line;
        std::string store;
        bool first = true;
        bool ended = false;
        while (lines.Next(line)) {
            const std::string_view text = hextext::StrippedView(line, store);
            if (!IsRecordLine(text)) continue;
            if (!record.Parse(text.substr(1))) {
                ReportBadRecord(record);
                // A file whose first record is bad is not loaded at all.
                if (first) return false;
                // Records read before the bad one stay in the image; the loop ends but the
                // conversion is still finished below.
                converted = false;
                break;
            }
            first = false;
            // Other types, such as S0, must still parse and count as the first record, but their
            // data is not added.
            if (record.Type == '1' || record.Type == '2' || record.Type == '3') {
                image.Add(record.Address, record.Data.data(), record.Count);
            } else if (record.Type == '7' || record.Type == '8' || record.Type == '9') {
                ended = true;
                break;
            }
            if (!progress.AtDisplayRate([&] { return lines.Position(); })) return false;
        }
        // A file without any S-record converts nothing.
        if (first) return false;
        // After a bad record the missing end is not reported as well, since the loop stopped
        // before it could be found.
        if (converted && !ended) ReportMissingEndRecord(image);
    }
    return FinishConversion(image, Placement::Relative, converted, false);
}

bool FileIO::WriteMotorolaS(std::ostream& out) {
    const SplitBytes bytes = GatherSplitBytes();
    if (bytes.count == 0) return true;
    const std::uint64_t end = bytes.recordAddress + bytes.count;
    // One type serves the whole file, chosen by the address after the last byte: bytes up to FFFE
    // give S1, while a last byte at FFFF makes end 0x10000 and gives S2.
    const char type = end < 0x10000 ? '1' : end < 0x1000000 ? '2' : '3';
    const bool ok = transfer::ForEachRecord(
        buffer_, bytes, out, "Write buffer to a Motorola_S file...", 32, 32, false,
        [&](std::uint64_t address, const std::uint8_t* data, std::size_t n) {
            transfer::WriteText(out, "S" +
                                         MotorolaSRecord::Format(type, static_cast<std::uint32_t>(address), data,
                                                                 static_cast<std::uint8_t>(n)) +
                                         "\r\n");
            return true;
        });
    if (!ok) return false;
    // The end record has the same address width as the data records, with address 0. Its checksum
    // is the inverted count: 03 gives FC, 04 gives FB, 05 gives FA.
    transfer::WriteText(out, type == '1' ? "S9030000FC\r\n" : type == '2' ? "S804000000FB\r\n" : "S70500000000FA\r\n");
    // ForEachRecord tests the stream after its own records; this covers the end record.
    return static_cast<bool>(out);
}
