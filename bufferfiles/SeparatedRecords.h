#pragma once
// The reading loop of the formats whose records run from one start character
// to the next (MOS Technology ';', Tektronix HEX '/'), line ends or not.

#include <string>

#include "bufferfiles/ConversionImage.h"
#include "bufferfiles/HexText.h"
#include "bufferfiles/TransferSteps.h"
#include "foundation/CoreServices.h"

namespace transfer {

// Junk in front of the first record is passed over, within reason.
inline constexpr std::size_t SeparatedLeadInLimit = 517;

enum class SeparatedResult { Converted, ConvertedWithoutEnd, Failed, Broken };

// Reads the records into the image (absolute addresses). Converted when the
// input ended after the end record, ConvertedWithoutEnd when it ended after
// a data record; Failed after a reported error, for an empty input or a
// record behind the end record; Broken when the operator broke off.
template <class Record>
SeparatedResult ReadSeparatedRecords(std::istream& in, char start, const char* title, ConversionImage& image) {
    // An empty file holds no record: nothing is converted.
    if (BytesLeft(in) == 0) return SeparatedResult::Failed;
    ProgressScope progress(title, BytesLeft(in), 1);
    std::streambuf* sb = in.rdbuf();
    for (std::size_t i = 0;; ++i) {
        const int c = sb->sbumpc();
        if (c == std::char_traits<char>::eof() || i >= SeparatedLeadInLimit) {
            PrintMessage(MsgWarning, "Unexpected code reached !");
            return SeparatedResult::Failed;
        }
        if (static_cast<char>(c) == start) break;
    }
    Record record;
    std::string text;
    for (;;) {
        hextext::ReadUntil(in, start, text);
        const bool atEnd = sb->sgetc() == std::char_traits<char>::eof();
        if (hextext::StripRecordText(text).empty()) {
            if (atEnd) return SeparatedResult::ConvertedWithoutEnd;
            // Two start characters in a row: the rest of the line says why.
            sb->sbumpc();
            std::string rest;
            hextext::ReadLine(in, rest);
            PrintMessage(MsgWarning, "%s", rest.c_str());
            return SeparatedResult::Failed;
        }
        if (!record.Parse(text)) {
            PrintMessage(MsgWarning, "%s", record.LengthError ? "Record length error !" : "Record checksum error !");
            return SeparatedResult::Failed;
        }
        image.Add(record.Address, record.Data.data(), record.Count);
        if (atEnd) return record.Count == 0 ? SeparatedResult::Converted : SeparatedResult::ConvertedWithoutEnd;
        // Nothing may follow the end record.
        if (record.Count == 0) return SeparatedResult::Failed;
        sb->sbumpc();
        if (!progress.AtDisplayRate([&] { return InputPosition(in); })) return SeparatedResult::Broken;
    }
}

}  // namespace transfer
