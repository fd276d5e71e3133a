// Intel HEX files: data records placed relative to the lowest address of the
// file, with segment (02) and extended linear (04) address records.

#include <string>
#include <string_view>

#include "bufferfiles/ConversionImage.h"
#include "bufferfiles/FileIO.h"
#include "bufferfiles/HexText.h"
#include "bufferfiles/IntelHexRecord.h"
#include "bufferfiles/RecordWriter.h"
#include "bufferfiles/TransferSteps.h"
#include "foundation/CoreServices.h"
#include "foundation/TBuffer.h"

namespace {

// Junk in front of the first record is passed over, within reason.
constexpr std::size_t LeadInLimit = 1025;

// Leaves the colon itself unread. When none is found within the limit, the input goes back to its
// very start, so the leading text is then parsed as lines. Working on the stream buffer, it sets
// no eofbit at the end.
void SkipToFirstColon(std::istream& in) {
    std::streambuf* sb = in.rdbuf();
    for (std::size_t i = 0; i < LeadInLimit; ++i) {
        const int c = sb->sgetc();
        if (c == std::char_traits<char>::eof()) break;
        if (c == ':') return;
        sb->sbumpc();
    }
    sb->pubseekpos(0, std::ios::in);
}

}  // namespace

bool FileIO::ReadIntelHex(std::istream& in) {
    // An empty file holds no record: nothing is converted.
    if (transfer::BytesLeft(in) == 0) return false;
    ConversionImage image;
    bool converted = true;
    {
        transfer::ProgressScope progress("Convert Intel HEX file ...", transfer::BytesLeft(in), 1);
        // Must run before the LineReader is made, which takes its start position from the stream
        // and then reads ahead in blocks.
        SkipToFirstColon(in);
        bool ended = false;
        std::uint64_t linearBase = 0;
        std::uint64_t segmentBase = 0;
        IntelHexRecord record;
        hextext::LineReader lines(in);
        std::string_view line;
        while (lines.Next(line)) {
            if (!record.Parse(line)) {
                PrintMessage(MsgWarning, "%s",
                             record.LengthError ? "Record length error !" : "Record checksum error !");
                // A refused record ends the reading but not the function: the data already in
                // image still goes to FinishConversion, with converted false.
                converted = false;
                break;
            }
            // A break inside the switch leaves only the switch, so done carries the stop out to
            // the loop.
            bool done = false;
            if (record.Comment) {
                if (!record.Text.empty()) PrintMessage(MsgInfo, "%s", record.Text.c_str());
            } else {
                switch (record.TypeByte) {
                    case IntelHexRecord::DataType:
                        // The bases stay in force until another address record changes them, and
                        // the sum is formed in 64 bits.
                        image.Add(linearBase + segmentBase + record.Address, record.Data.data(), record.Count);
                        break;
                    case IntelHexRecord::EndType:
                        ended = done = true;
                        break;
                    case IntelHexRecord::SegmentBaseType:
                    case IntelHexRecord::LinearBaseType: {
                        // Both carry one 16-bit word; another count does not fit.
                        if (record.Count != 2) {
                            PrintMessage(MsgWarning, "Record length error !");
                            converted = false;
                            done = true;
                            break;
                        }
                        // High byte first: data 12 34 is 0x1234, which makes a segment base of
                        // 0x12340 or a linear base of 0x12340000.
                        const std::uint64_t word = (record.Data[0] << 8) | record.Data[1];
                        if (record.TypeByte == IntelHexRecord::SegmentBaseType) {
                            segmentBase = word * 16;
                        } else {
                            linearBase = word << 16;
                        }
                        break;
                    }
                    default:
                        // An unknown type is reported and passed over; converted stays true and
                        // reading goes on.
                        PrintMessage(MsgWarning, " record = %d", record.TypeByte);
                        break;
                }
            }
            if (done) break;
            if (!progress.AtDisplayRate([&] { return lines.Position(); })) return false;
        }
        // A failed read has already given its message, so a missing end record is reported only
        // when no record was refused.
        if (converted && !ended) ReportMissingEndRecord(image);
    }
    return FinishConversion(image, Placement::Relative, converted, false);
}

bool FileIO::WriteIntelHex(std::ostream& out) {
    const SplitBytes bytes = GatherSplitBytes();
    // An empty selection succeeds with nothing written, not even the end record.
    if (bytes.count == 0) return true;
    bool first = true;
    const bool ok = transfer::ForEachRecord(
        buffer_, bytes, out, "Write buffer to a Intel HEX file...", 32, 32, true,
        [&](std::uint64_t address, const std::uint8_t* data, std::size_t n) {
            // A data record carries only the low 16 address bits, so the upper half goes out
            // first, at the start and at every address on a 64 KiB boundary. For 0x00020000 upper
            // is 00 02 and the data record carries 0000.
            if (first || (address & 0xFFFF) == 0) {
                const std::uint8_t upper[2] = {static_cast<std::uint8_t>(address >> 24),
                                               static_cast<std::uint8_t>(address >> 16)};
                transfer::WriteText(out,
                                    ":" + IntelHexRecord::Format(2, 0, IntelHexRecord::LinearBaseType, upper) + "\r\n");
                first = false;
            }
            transfer::WriteText(
                out, ":" +
                         IntelHexRecord::Format(static_cast<std::uint8_t>(n), static_cast<std::uint16_t>(address),
                                                IntelHexRecord::DataType, data) +
                         "\r\n");
            return true;
        });
    // Leaves before the end record, so a file whose writing failed is not closed like a complete
    // one.
    if (!ok) return false;
    // Count 0, address 0 and type 01 add up to 01, and the checksum FF brings the low byte of the
    // sum to zero. No line end follows.
    transfer::WriteText(out, ":00000001FF");
    return static_cast<bool>(out);
}
