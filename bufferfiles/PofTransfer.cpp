#include "bufferfiles/PofTransfer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/TBuffer.h"
#include "platform/ByteOrder.h"
#include "runtime/Kernel.h"
#include "runtime/PofReader.h"

namespace {

// POF data moves through a piece of this size.
constexpr std::size_t PieceBytes = 512;

bool Put(std::ostream& out, const std::uint8_t* bytes, std::size_t n) {
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    return out.good();
}

bool PutHead(std::ostream& out, std::uint16_t tag, std::uint32_t length) {
    std::uint8_t head[PofPacketHeadSize];
    platform::PutLe16(head, tag);
    platform::PutLe32(head + 2, length);
    return Put(out, head, sizeof head);
}

// After every packet the stream must have moved on; a stream that cannot
// tell its position, or stands at 0, has lost what was written.
bool Advanced(std::ostream& out) {
    const std::streampos at = out.tellp();
    return out.good() && at != std::streampos(std::streamoff(-1)) && at != std::streampos(0);
}

// How many leading bytes of a kept data packet are its stored head; the
// rest of the packet comes from the buffer. 0 for the other packets.
std::uint32_t StoredHeadOf(std::uint16_t tag) {
    switch (tag) {
        case PofTagLogicalData:
            return 8;
        case PofTagElectricalData:
        case PofTagLogicalData17:
            return 12;
        default:
            return 0;
    }
}

}  // namespace

PofTransfer::PofTransfer(RecordArray* records, const TPOFCoreCode& reference, DeviceOptionPart& options)
    : records_(records), reference_(reference), options_(options) {}

bool PofTransfer::ReadPof(std::istream& in, TBuffer& buffer, const char* fileName) {
    const char* name = fileName != nullptr ? fileName : "";
    ipstream is(in.rdbuf());
    const std::streampos start = is.tellg();
    RecordPtr<TPOFCoreCode> loaded(new TPOFCoreCode(is, records_));

    if (loaded->ReadOk == 0 && !loaded->ReadError.empty()) {
        PrintMessage(MsgWarning, "The file \" %s \" is not a valid POF file (%s) !", name, loaded->ReadError.c_str());
        return false;
    }
    if (loaded->ReadOk == 0 || loaded->DataKind != reference_.DataKind || loaded->DataSize != reference_.DataSize) {
        PrintMessage(MsgWarning, "The file \" %s \" is not matched with current device !", name);
        return false;
    }

    // The runs fill the buffer one after another from address 0; the group
    // sizes it to the device's data, but a smaller buffer must not lose any.
    if (buffer.Size() < loaded->DataSize) buffer.Resize(loaded->DataSize);
    std::array<std::uint8_t, PieceBytes> piece{};
    BufferAddress address = 0;
    for (std::int32_t i = 0; i < loaded->DataRuns->GetCount(); ++i) {
        const TPOFDataRun& run = *loaded->DataRuns->At(i);
        is.seekg(start + static_cast<std::streamoff>(run.FileOffset));
        std::uint32_t left = run.Size;
        while (left > 0) {
            const std::size_t n = std::min<std::size_t>(left, piece.size());
            is.ReadBytes(piece.data(), n);
            if (!is.good()) {
                // The reader found the run inside the file; the file went away
                // or broke while it was being copied.
                PrintMessage(MsgWarning, "The file \" %s \" is not a valid POF file (its data cannot be read) !", name);
                return false;
            }
            for (std::size_t k = 0; k < n; ++k) piece[k] &= run.Mask;
            buffer.Write(piece.data(), address, n);
            address += static_cast<BufferAddress>(n);
            left -= static_cast<std::uint32_t>(n);
        }
    }

    for (std::int32_t i = 0; i < loaded->Messages->GetCount(); ++i) {
        PrintMessage(MsgInfo, "%s", loaded->Messages->At(i));
    }
    std::uint32_t& securityWord = options_.OperationOptionBlock.CheckValues[PofSecurityCheckValue];
    if (loaded->Security != 0) {
        securityWord |= PofSecurityBit;
        PrintMessage(MsgInfo, "Security ON");
    } else {
        securityWord &= ~PofSecurityBit;
        PrintMessage(MsgInfo, "Security OFF");
    }
    return true;
}

bool PofTransfer::WriteUnit(std::ostream& out, const TPOFUnit& unit, const TBuffer& buffer,
                            std::uint64_t& address) const {
    if (!PutHead(out, unit.Tag, unit.Length)) return false;
    // Every packet gets exactly the data its length announces, so the file
    // reads back packet for packet: the stored bytes (a terminator's are
    // zeros), padded with zeros where fewer are kept, and for a data packet
    // the buffer's bytes after its stored head.
    const std::uint32_t storedHead = StoredHeadOf(unit.Tag);
    const std::uint32_t fromStore = storedHead != 0 ? std::min(storedHead, unit.Length) : unit.Length;
    std::array<std::uint8_t, PieceBytes> piece{};
    std::uint32_t done = 0;
    while (done < fromStore) {
        const std::size_t n = std::min<std::size_t>(fromStore - done, piece.size());
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t at = done + k;
            piece[k] = unit.Tag != PofTagTerminator && at < unit.Data.size() ? unit.Data[at] : 0;
        }
        if (!Put(out, piece.data(), n)) return false;
        done += static_cast<std::uint32_t>(n);
    }
    std::uint32_t left = unit.Length - fromStore;
    while (left > 0) {
        const std::size_t n = std::min<std::size_t>(left, piece.size());
        // Beyond the buffer the device is erased.
        std::fill(piece.begin(), piece.end(), ErasedByte);
        buffer.Read(piece.data(), static_cast<BufferAddress>(address), n);
        if (!Put(out, piece.data(), n)) return false;
        address += n;
        left -= static_cast<std::uint32_t>(n);
    }
    return true;
}

bool PofTransfer::WriteRecords(std::ostream& out) const {
    const std::uint64_t count = records_->Count();
    const std::size_t recordSize = records_->RecordSize();
    const std::uint64_t length = count * (recordSize + 1) + 4;
    if (length > std::numeric_limits<std::uint32_t>::max()) return false;
    if (!PutHead(out, PofTagFixedRecords, static_cast<std::uint32_t>(length))) return false;
    std::uint8_t countBytes[4];
    platform::PutLe32(countBytes, static_cast<std::uint32_t>(count));
    if (!Put(out, countBytes, sizeof countBytes)) return false;
    // Each record goes out with the zero that ends it.
    std::vector<std::uint8_t> record(recordSize + 1);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!records_->GetRecord(static_cast<BufferAddress>(i), record.data())) return false;
        if (!Put(out, record.data(), record.size()) || !Advanced(out)) return false;
    }
    return true;
}

bool PofTransfer::WritePof(std::ostream& out, const TBuffer& buffer) {
    const TPOFCollection* units = reference_.Units.get();
    const std::int32_t unitCount = units != nullptr ? units->GetCount() : 0;
    const bool secure = (options_.OperationOptionBlock.CheckValues[PofSecurityCheckValue] & PofSecurityBit) != 0;
    const bool withRecords = records_ != nullptr && records_->Count() > 0;

    // The count names the packets that follow: a security packet goes in
    // front of each terminator, the record packet in front of the last one.
    std::uint32_t terminators = 0;
    for (std::int32_t i = 0; i < unitCount; ++i) {
        if (units->At(i)->Tag == PofTagTerminator) ++terminators;
    }
    const std::uint32_t packetCount =
        static_cast<std::uint32_t>(unitCount) + (secure ? terminators : 0) + (withRecords ? 1 : 0);

    std::uint8_t head[PofFileHeadSize] = {'P', 'O', 'F', 0};
    platform::PutLe32(head + 4, 0x00010000);
    platform::PutLe32(head + 8, packetCount);
    if (!Put(out, head, sizeof head)) return false;

    std::uint64_t address = 0;
    for (std::int32_t i = 0; i < unitCount; ++i) {
        const TPOFUnit& unit = *units->At(i);
        if (i == unitCount - 1 && withRecords && !WriteRecords(out)) return false;
        if (secure && unit.Tag == PofTagTerminator) {
            std::uint8_t value[2];
            platform::PutLe16(value, 1);
            if (!PutHead(out, PofTagSecurity, 2) || !Put(out, value, sizeof value)) return false;
        }
        if (!WriteUnit(out, unit, buffer, address) || !Advanced(out)) return false;
    }
    // Without reference packets the records still go out, as counted.
    if (unitCount == 0 && withRecords && !WriteRecords(out)) return false;
    return Advanced(out);
}
