// HP64000ABS files: a 28-byte header and addressed data records, all words
// big-endian; records are placed relative to the lowest load address.

#include <cstring>
#include <string>

#include "bufferfiles/ByteOrder.h"
#include "bufferfiles/ConversionImage.h"
#include "bufferfiles/FileIO.h"
#include "bufferfiles/RecordWriter.h"
#include "bufferfiles/TransferSteps.h"
#include "foundation/CoreServices.h"
#include "foundation/TBuffer.h"

namespace {

constexpr std::size_t HeaderSize = 28;
constexpr std::size_t NameSize = 18;
// Exactly 18 characters, so the name fills its field and the copy leaves the terminator out.
constexpr char NameText[] = "Programmer 99~2000";
constexpr std::uint16_t HeaderWord = 7;
constexpr unsigned RecordData = 250;
// n counts the bytes after the length word, less one: the data count, the
// two address words and the data.
constexpr unsigned MinimumLength = 5;
// At this limit 257 bytes follow the length word, which is just what the record buffer of
// ReadHp64000Abs holds.
constexpr unsigned MaximumLength = 256;

// The low word comes first, although each word is big-endian: 00 10 00 02 gives 0x00020010.
std::uint32_t Address(const std::uint8_t* low) {
    return byteorder::GetBe16(low) | (static_cast<std::uint32_t>(byteorder::GetBe16(low + 2)) << 16);
}

void PutAddress(std::uint8_t* p, std::uint32_t address) {
    byteorder::PutBe16(p, static_cast<std::uint16_t>(address));
    byteorder::PutBe16(p + 2, static_cast<std::uint16_t>(address >> 16));
}

}  // namespace

bool FileIO::ReadHp64000Abs(std::istream& in) {
    ConversionImage image;
    bool converted = true;
    {
        // The inner block ends the progress scope before FinishConversion runs.
        transfer::ProgressScope progress("Convert HP6400ABS file ...", transfer::BytesLeft(in), 1);
        std::uint8_t header[HeaderSize];
        if (transfer::ReadSome(in, header, HeaderSize) < HeaderSize) {
            PrintMessage(MsgWarning, "Unexpected end of file reached !");
            return false;
        }
        if (byteorder::GetBe16(&header[18]) != HeaderWord) {
            PrintMessage(MsgWarning, "Unexpected code reached !");
            return false;
        }
        // The name is whatever the writing tool put there, up to 18 bytes.
        const std::string name(reinterpret_cast<const char*>(header),
                               strnlen(reinterpret_cast<const char*>(header), NameSize));
        // The name is passed as an argument, not as the format, so a percent sign in the file's
        // text is printed as it stands.
        PrintMessage(MsgInfo, "%s", name.c_str());
        PrintMessage(MsgInfo, "Data bus width   : %d", byteorder::GetBe16(&header[20]));
        PrintMessage(MsgInfo, "Data width base  : %d", byteorder::GetBe16(&header[22]));
        PrintMessage(MsgInfo, "Transfer address : %lxh", static_cast<unsigned long>(Address(&header[24])));

        std::uint8_t record[MaximumLength + 1];
        for (;;) {
            std::uint8_t lengthWord[2];
            const std::size_t got = transfer::ReadSome(in, lengthWord, 2);
            // Only an end exactly between two records is a normal one; a single byte left over
            // counts as a cut file.
            if (got == 0) break;
            if (got < 2) {
                PrintMessage(MsgWarning, "Unexpected end of file reached !");
                converted = false;
                break;
            }
            const unsigned n = byteorder::GetBe16(lengthWord);
            if (n > MaximumLength || n < MinimumLength) {
                PrintMessage(MsgWarning, "Record length error !");
                // Reading stops, but the records gathered so far stay in image and go to
                // FinishConversion with converted false.
                converted = false;
                break;
            }
            if (transfer::ReadSome(in, record, n + 1) < n + 1) {
                PrintMessage(MsgWarning, "Unexpected end of file reached !");
                converted = false;
                break;
            }
            // Never more data than the record holds.
            const std::size_t count = std::min<std::size_t>(byteorder::GetBe16(record), n - MinimumLength);
            // The record holds two count bytes, four address bytes and then the data. With n = 15
            // and a count word of 200 only 10 bytes are taken; with n = 5 there are none.
            image.Add(Address(&record[2]), &record[6], count);
            // A false here leaves at once: FinishConversion is not reached and the image is
            // dropped.
            if (!progress.AtDisplayRate([&] { return transfer::InputPosition(in); })) return false;
        }
    }
    return FinishConversion(image, Placement::Relative, converted, true);
}

bool FileIO::WriteHp64000Abs(std::ostream& out) {
    const SplitBytes bytes = GatherSplitBytes();
    // With no bytes to write not even the header goes out, and the result is still success.
    if (bytes.count == 0) return true;
    std::uint8_t header[HeaderSize] = {};
    std::memcpy(header, NameText, NameSize);
    byteorder::PutBe16(&header[18], HeaderWord);
    byteorder::PutBe16(&header[20], 8);
    byteorder::PutBe16(&header[22], 8);
    PutAddress(&header[24], record_.BufferAddress);
    out.write(reinterpret_cast<const char*>(header), HeaderSize);
    bool ok = static_cast<bool>(out);
    // The call stands to the left of &&, so it runs even after a failed header write; ok then
    // still makes the result false.
    ok = transfer::ForEachRecord(buffer_, bytes, out, "Write buffer to a HP6400ABS file...", 250, RecordData, false,
                                 [&](std::uint64_t address, const std::uint8_t* data, std::size_t n) {
                                     std::uint8_t head[8];
                                     // For 250 data bytes this is 255: two count bytes, four
                                     // address bytes and the data, less one. The reader gets 255 -
                                     // 5 = 250 back.
                                     byteorder::PutBe16(&head[0], static_cast<std::uint16_t>(n + MinimumLength));
                                     byteorder::PutBe16(&head[2], static_cast<std::uint16_t>(n));
                                     PutAddress(&head[4], static_cast<std::uint32_t>(address));
                                     out.write(reinterpret_cast<const char*>(head), sizeof head);
                                     out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
                                     return true;
                                 }) &&
         ok;
    // The stream is asked again because the lambda returns true whatever became of its writes.
    return ok && static_cast<bool>(out);
}
