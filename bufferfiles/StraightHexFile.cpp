// Straight HEX files: nothing but data digits, two per byte, from image
// address 0 on; no addresses, no checksums, no end record.

#include <string>

#include "bufferfiles/ConversionImage.h"
#include "bufferfiles/FileIO.h"
#include "bufferfiles/HexText.h"
#include "bufferfiles/RecordWriter.h"
#include "bufferfiles/TransferSteps.h"
#include "foundation/CoreServices.h"
#include "foundation/TBuffer.h"

// Each line is decoded on its own and its bytes go right behind those of the line before, so the
// image has no gaps. A bad line ends the loop but still reaches FinishConversion with converted
// false, while a break by the operator returns at once and skips it.
bool FileIO::ReadStraightHex(std::istream& in) {
    // An empty file holds no data: nothing is converted.
    if (transfer::BytesLeft(in) == 0) return false;
    ConversionImage image;
    bool converted = true;
    {
        // The inner block ends the progress dialog's life before FinishConversion runs.
        transfer::ProgressScope progress("Convert ASCII HEX file ...", transfer::BytesLeft(in), 1);
        std::uint64_t position = 0;
        std::string line;
        std::vector<std::uint8_t> bytes;
        while (hextext::ReadToLineFeed(in, line)) {
            std::string text = hextext::StripRecordText(line);
            hextext::ToUpper(text);
            // A byte never spans two lines: "0A1" is refused, not continued with the first digit
            // of the next line. An empty line passes with 0 bytes and leaves position as it is.
            if (text.size() % 2 != 0) {
                PrintMessage(MsgWarning, "Record length error !");
                converted = false;
                break;
            }
            bytes.resize(text.size() / 2);
            if (!hextext::DecodeBytes(text, bytes.data(), bytes.size())) {
                PrintMessage(MsgWarning, "Unexpected code reached !");
                converted = false;
                break;
            }
            image.Add(position, bytes.data(), bytes.size());
            position += bytes.size();
            if (!progress.AtDisplayRate([&] { return transfer::InputPosition(in); })) return false;
        }
    }
    return FinishConversion(image, Placement::Absolute, converted, false);
}

// Each record becomes one line of lower-case pairs with a space between them, so the bytes 0x0A
// 0xFF give "0a ff". The record's address is ignored because the format has no place for it.
bool FileIO::WriteStraightHex(std::ostream& out) {
    static constexpr char LowerDigits[] = "0123456789abcdef";
    const SplitBytes bytes = GatherSplitBytes();
    // Nothing to write counts as success.
    if (bytes.count == 0) return true;
    return transfer::ForEachRecord(buffer_, bytes, out, "Write buffer to a ASCII HEX file...", 16, 16, false,
                                   [&](std::uint64_t, const std::uint8_t* data, std::size_t n) {
                                       std::string line;
                                       for (std::size_t i = 0; i < n; ++i) {
                                           if (i > 0) line.push_back(' ');
                                           line.push_back(LowerDigits[data[i] >> 4]);
                                           line.push_back(LowerDigits[data[i] & 0x0F]);
                                       }
                                       transfer::WriteText(out, line + "\r\n");
                                       return true;
                                   });
}
