#include "runtime/PofReader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "foundation/TBuffer.h"
#include "platform/ByteOrder.h"

namespace {

// New collections start with room for 20 entries and grow by 10.
constexpr std::int32_t PofCollectionLimit = 20;
constexpr std::int32_t PofCollectionDelta = 10;

// Bytes of the data head a data packet starts with, and what it is.
struct DataPacketKind {
    std::uint32_t headSize;
    std::uint16_t kind;
    bool hasRun;      // the bytes after the head are fuse data
    bool maskInHead;  // the run's mask is byte 8 of the head, else 0xFF
};

bool DataPacketOf(std::uint16_t tag, DataPacketKind& out) {
    switch (tag) {
        case PofTagLogicalData:
            out = {8, PofKindLogical, true, false};
            return true;
        case PofTagElectricalData:
            out = {12, PofKindElectrical, true, true};
            return true;
        case PofTagElectricalHead:
            out = {14, PofKindElectrical, false, false};
            return true;
        case PofTagLogicalData17:
            out = {12, PofKindLogical, true, false};
            return true;
        default:
            return false;
    }
}

// n bytes from the stream; the caller has made sure they lie inside the file.
std::vector<std::uint8_t> ReadData(ipstream& is, std::size_t n) {
    std::vector<std::uint8_t> data(n);
    is.ReadBytes(data.data(), n);
    return data;
}

// The text a text packet carries: up to its first zero, at most the size of
// the text area.
std::string TextOf(const std::vector<std::uint8_t>& data) {
    const std::size_t n = std::min(data.size(), PofTextLimit);
    const auto end = std::find(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n), std::uint8_t{0});
    return std::string(data.begin(), end);
}

}  // namespace

// --- TPOFUnit -----------------------------------------------------------------

TPOFUnit::TPOFUnit(std::uint16_t tag, std::uint32_t length, std::vector<std::uint8_t> data)
    : Tag(tag), Length(length), Data(std::move(data)) {}

const StreamClassRecord TPOFUnit::Record = {"TPOFUnit", &TPOFUnit::Build};

TStreamable* TPOFUnit::Build() {
    return new TPOFUnit(streamableInit);
}

TStreamable* TPOFUnit::Read(ipstream& is) {
    Tag = is.ReadWord();
    Length = is.ReadLong();
    const std::uint16_t n = is.ReadWord();
    if (!is.good() || n > is.BytesLeft()) {
        is.setstate(pstream::badbit);
        return nullptr;
    }
    Data = ReadData(is, n);
    return is.good() ? this : nullptr;
}

void TPOFUnit::Write(opstream& os) const {
    os.WriteWord(Tag);
    os.WriteLong(Length);
    // The count is a u16; a unit is never built with more (ReadPof refuses
    // such packets), and a stream must not say fewer bytes than follow.
    const std::size_t n = std::min<std::size_t>(Data.size(), std::numeric_limits<std::uint16_t>::max());
    os.WriteWord(static_cast<std::uint16_t>(n));
    os.WriteBytes(Data.data(), n);
}

// --- TPOFCollection ---------------------------------------------------------------

TPOFCollection::TPOFCollection(std::int32_t limit, std::int32_t delta)
    : TNSCollection(limit, delta), TCollection(limit, delta) {}

TPOFCollection::TPOFCollection(StreamableInit) : TNSCollection(streamableInit), TCollection(streamableInit) {}

const StreamClassRecord TPOFCollection::Record = {"TPOFCollection", &TPOFCollection::Build};

TStreamable* TPOFCollection::Build() {
    return new TPOFCollection(streamableInit);
}

void* TPOFCollection::ReadElement(ipstream& is) {
    TPOFUnit* unit = is.ReadOwnedObject<TPOFUnit>();
    if (unit == nullptr) is.setstate(pstream::badbit);
    return unit;
}

void TPOFCollection::WriteElement(opstream& os, void* item) const {
    os.WriteObject(static_cast<TPOFUnit*>(item));
}

void TPOFCollection::DeleteItem(void* item) {
    DestroyObject(static_cast<TPOFUnit*>(item));
}

// --- data runs and messages ---------------------------------------------------------

TPOFDataColl::TPOFDataColl() : TNSCollection(PofCollectionLimit, PofCollectionDelta) {}

void TPOFDataColl::DeleteItem(void* item) {
    delete static_cast<TPOFDataRun*>(item);
}

TMsgColl::TMsgColl() : TNSCollection(PofCollectionLimit, PofCollectionDelta) {}

void TMsgColl::DeleteItem(void* item) {
    delete[] static_cast<char*>(item);
}

void TMsgColl::Add(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    Insert(copy);
}

// --- TPOFCoreCode -------------------------------------------------------------------

TPOFCoreCode::TPOFCoreCode()
    : Units(new TPOFCollection(PofCollectionLimit, PofCollectionDelta)),
      DataRuns(new TPOFDataColl),
      Messages(new TMsgColl) {}

TPOFCoreCode::TPOFCoreCode(ipstream& is, RecordArray* records) : Records(records) {
    ReadPof(is);
}

TPOFCoreCode::TPOFCoreCode(StreamableInit) {}

const StreamClassRecord TPOFCoreCode::Record = {"TPOFCoreCode", &TPOFCoreCode::Build};

TStreamable* TPOFCoreCode::Build() {
    return new TPOFCoreCode(streamableInit);
}

void TPOFCoreCode::ReleaseDependents() {
    Units.reset();
    DataRuns.reset();
    Messages.reset();
}

TStreamable* TPOFCoreCode::Read(ipstream& is) {
    // The POF group walks the units: a core code without them cannot be used.
    Units.reset(is.ReadOwnedObject<TPOFCollection>());
    DataSize = is.ReadLong();
    DataKind = is.ReadWord();
    if (Units == nullptr) is.setstate(pstream::badbit);
    ReadOk = 1;
    Security = 0;
    DataRuns.reset(new TPOFDataColl);
    Messages.reset(new TMsgColl);
    Records = nullptr;
    ReadError.clear();
    return is.good() ? this : nullptr;
}

void TPOFCoreCode::Write(opstream& os) const {
    os.WriteObject(Units.get());
    os.WriteLong(DataSize);
    os.WriteWord(DataKind);
}

bool TPOFCoreCode::Refuse(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ReadError = text;
    ReadOk = 0;
    return false;
}

bool TPOFCoreCode::ReadPof(ipstream& is) {
    if (Records != nullptr) Records->Reset(Records->RecordSize());
    ReadOk = 1;
    Security = 0;
    DataKind = PofKindNone;
    DataSize = 0;
    ReadError.clear();
    Units.reset(new TPOFCollection(PofCollectionLimit, PofCollectionDelta));
    DataRuns.reset(new TPOFDataColl);
    Messages.reset(new TMsgColl);

    // Offsets in the file count from where the read starts; the file may sit
    // inside a larger stream (a project).
    const std::streampos start = is.tellg();
    if (!is.good() || start == std::streampos(std::streamoff(-1))) return Refuse("the file cannot be read");
    const std::streamoff base = start;
    const std::uint64_t fileSize = is.BytesLeft();

    if (fileSize < PofFileHeadSize) {
        return Refuse("the file is too short for a POF header (%llu bytes)", static_cast<unsigned long long>(fileSize));
    }
    std::uint8_t head[PofFileHeadSize];
    is.ReadBytes(head, sizeof head);
    if (!is.good()) return Refuse("the POF header cannot be read");
    const auto packetCount = static_cast<std::int32_t>(platform::GetLe32(head + 8));
    if (packetCount < 0) return Refuse("the packet count %d is negative", packetCount);

    std::uint64_t totalData = 0;
    bool recordSizeTaken = false;
    std::uint64_t pos = PofFileHeadSize;  // never beyond fileSize
    for (std::int32_t i = 0; i < packetCount && ReadOk != 0; ++i) {
        const int number = i + 1;
        if (fileSize - pos < PofPacketHeadSize) {
            return Refuse("the file ends before packet %d of %d", number, packetCount);
        }
        is.seekg(base + static_cast<std::streamoff>(pos));
        std::uint8_t packetHead[PofPacketHeadSize];
        is.ReadBytes(packetHead, sizeof packetHead);
        if (!is.good()) return Refuse("packet %d cannot be read", number);
        const std::uint16_t tag = platform::GetLe16(packetHead);
        const std::uint32_t length = platform::GetLe32(packetHead + 2);
        const std::uint64_t dataStart = pos + PofPacketHeadSize;
        if (length > fileSize - dataStart) {
            return Refuse("packet %d (tag %u) at offset %llXh is %lu bytes long, more than the rest of the file",
                          number, tag, static_cast<unsigned long long>(pos), static_cast<unsigned long>(length));
        }

        DataPacketKind data{};
        if (DataPacketOf(tag, data)) {
            if (length < data.headSize) {
                return Refuse("packet %d (tag %u) is %lu bytes long, too short for its %lu-byte head", number, tag,
                              static_cast<unsigned long>(length), static_cast<unsigned long>(data.headSize));
            }
            if (DataKind != PofKindNone && DataKind != data.kind) {
                // Electrical and logical data in one file: not a file of any
                // device of ours.
                ReadOk = 0;
                break;
            }
            std::vector<std::uint8_t> dataHead = ReadData(is, data.headSize);
            if (!is.good()) return Refuse("packet %d cannot be read", number);
            DataKind = data.kind;
            if (data.hasRun) {
                const std::uint64_t offset = dataStart + data.headSize;
                const std::uint32_t size = length - data.headSize;
                if (offset > std::numeric_limits<std::uint32_t>::max()) {
                    return Refuse("packet %d lies beyond 4 GB into the file", number);
                }
                totalData += size;
                if (totalData > std::numeric_limits<std::uint32_t>::max()) {
                    return Refuse("the data of the file add up to more than 4 GB");
                }
                auto* run = new TPOFDataRun{static_cast<std::uint32_t>(offset), size,
                                            data.maskInHead ? dataHead[8] : std::uint8_t{0xFF}};
                DataRuns->Insert(run);
            }
            Units->Insert(new TPOFUnit(tag, length, std::move(dataHead)));
        } else {
            switch (tag) {
                case PofTagText1:
                case PofTagText3: {
                    const auto text = ReadData(is, std::min<std::size_t>(length, PofTextLimit));
                    if (!is.good()) return Refuse("packet %d cannot be read", number);
                    Messages->Add(TextOf(text));
                    break;
                }
                case PofTagDeviceText:
                case PofTagTerminator: {
                    // The unit keeps every data byte, and its count is a u16:
                    // a longer packet could not be written back whole.
                    if (length > std::numeric_limits<std::uint16_t>::max()) {
                        return Refuse("packet %d (tag %u) is %lu bytes long, too long to keep", number, tag,
                                      static_cast<unsigned long>(length));
                    }
                    if (tag == PofTagTerminator) {
                        // Its data are never looked at.
                        Units->Insert(new TPOFUnit(tag, length, std::vector<std::uint8_t>(length, 0)));
                        break;
                    }
                    auto text = ReadData(is, length);
                    if (!is.good()) return Refuse("packet %d cannot be read", number);
                    Messages->Add(TextOf(text));
                    Units->Insert(new TPOFUnit(tag, length, std::move(text)));
                    break;
                }
                case PofTagSkipped4:
                case PofTagSkipped9:
                case PofTagSkipped14:
                case PofTagSkipped16:
                    break;
                case PofTagSecurity: {
                    if (length < 2) {
                        return Refuse("packet %d (security) is %lu bytes long, too short for its value", number,
                                      static_cast<unsigned long>(length));
                    }
                    const std::uint16_t value = is.ReadWord();
                    if (!is.good()) return Refuse("packet %d cannot be read", number);
                    Security = value;
                    break;
                }
                case PofTagFixedRecords:
                    if (!ReadRecordPacket(is, length, number, recordSizeTaken)) return false;
                    break;
                default:
                    // A packet no device of ours carries.
                    ReadOk = 0;
                    break;
            }
        }
        pos = dataStart + length;
    }

    DataSize = static_cast<std::uint32_t>(totalData);
    return ReadOk != 0;
}

bool TPOFCoreCode::ReadRecordPacket(ipstream& is, std::uint32_t length, int number, bool& recordSizeTaken) {
    if (Records == nullptr || length < 4) return true;
    const std::uint32_t count = is.ReadLong();
    if (!is.good()) return Refuse("packet %d cannot be read", number);
    // Records of (length - 4) / count bytes, each ending in the zero the
    // writer adds; a packet they do not fill exactly is not a record packet
    // of ours and is passed over.
    if (count == 0 || (length - 4) % count != 0) return true;
    const std::uint32_t recordLength = (length - 4) / count;
    if (recordLength == 0 || recordLength - 1 > std::numeric_limits<std::uint16_t>::max()) return true;
    if (!recordSizeTaken) {
        if (recordLength != static_cast<std::uint32_t>(Records->RecordSize()) + 1) {
            Records->Reset(static_cast<std::uint16_t>(recordLength - 1));
        }
        recordSizeTaken = true;
    }
    const std::size_t recordSize = Records->RecordSize();
    const std::uint64_t oldCount = Records->Count();
    if ((oldCount + count) * recordSize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return Refuse("the fixed records of packet %d do not fit the record store", number);
    }

    // The packet's records go in front of those already there, in their own
    // order. The old ones move up once for the whole packet: moving them once
    // per record would make a file of many records take hours.
    for (std::uint32_t k = 0; k < count; ++k) Records->AppendSlot();
    TBuffer& store = Records->Buffer();
    if (oldCount > 0 && recordSize > 0) {
        BufferRange move{0, static_cast<std::int32_t>(oldCount * recordSize - 1),
                         static_cast<std::int32_t>(std::uint64_t{count} * recordSize)};
        store.CopyBlock(move);
    }
    std::vector<std::uint8_t> raw(recordLength);
    std::vector<std::uint8_t> kept(recordSize);
    for (std::uint32_t k = 0; k < count; ++k) {
        is.ReadBytes(raw.data(), raw.size());
        if (!is.good()) return Refuse("packet %d cannot be read", number);
        // The record's last byte is the writer's zero; a record shorter than
        // the array's is padded with zeros, a longer one cut.
        std::fill(kept.begin(), kept.end(), std::uint8_t{0});
        std::copy_n(raw.begin(), std::min<std::size_t>(recordLength - 1, recordSize), kept.begin());
        store.Write(kept.data(), static_cast<BufferAddress>(k) * static_cast<BufferAddress>(recordSize), recordSize);
    }
    return true;
}

void RegisterPofStreamClasses() {
    for (const StreamClassRecord* record : {&TPOFUnit::Record, &TPOFCollection::Record, &TPOFCoreCode::Record}) {
        RegisterStreamClass(*record);
    }
}
