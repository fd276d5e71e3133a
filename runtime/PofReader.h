#pragma once
// The in-memory form of a POF programmer object file: the packets a logic
// device is programmed from.
//
// A TPOFCoreCode comes from two places. ReadPof builds it from a POF file the
// operator loads; the family data file holds one per logic device as its
// reference object (stream form below), whose packets the POF group walks.
// The fuse data itself never lives here: the loaded file only tells where its
// data runs lie, and the transfer copies them into the main buffer.
//
// POF file (little-endian), from the stream position the read starts at:
//   0   8 bytes   not examined ("POF", 0, u32 0x00010000 when we write it)
//   8   s32       packet count
//   12  packets   u16 tag, u32 length, length data bytes, one after another
//
// A POF file comes from outside: every count, length and offset in it is
// checked against the file before it is used. A file that does not hold
// together is refused (ReadOk 0) with ReadError saying why; a file that is
// well formed but not for this system (an unknown packet, electrical and
// logical data mixed) is refused with ReadError empty, as a file of another
// device.
//
// Stream forms:
//   TPOFUnit        u16 tag, u32 length, u16 n, n bytes
//   TPOFCollection  collection body with TPOFUnit objects
//   TPOFCoreCode    the units collection as an object, u32 DataSize,
//                   u16 DataKind

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Collections.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ObjectStream.h"

class RecordArray;

// Packet tags the reader knows.
inline constexpr std::uint16_t PofTagText1 = 1;
inline constexpr std::uint16_t PofTagDeviceText = 2;  // kept as a unit and shown
inline constexpr std::uint16_t PofTagText3 = 3;
inline constexpr std::uint16_t PofTagSecurity = 5;
inline constexpr std::uint16_t PofTagLogicalData = 6;     // 8-byte head, then data
inline constexpr std::uint16_t PofTagElectricalData = 7;  // 12-byte head, then data
inline constexpr std::uint16_t PofTagTerminator = 8;
inline constexpr std::uint16_t PofTagFixedRecords = 10;
inline constexpr std::uint16_t PofTagElectricalHead = 12;  // 14-byte head, no data
inline constexpr std::uint16_t PofTagLogicalData17 = 17;   // 12-byte head, then data
// Packets the reader passes over: nothing in them concerns the programmer.
inline constexpr std::uint16_t PofTagSkipped4 = 4;
inline constexpr std::uint16_t PofTagSkipped9 = 9;
inline constexpr std::uint16_t PofTagSkipped14 = 14;
inline constexpr std::uint16_t PofTagSkipped16 = 16;

// DataKind values.
inline constexpr std::uint16_t PofKindNone = 0;
inline constexpr std::uint16_t PofKindElectrical = 1;
inline constexpr std::uint16_t PofKindLogical = 2;

inline constexpr std::size_t PofFileHeadSize = 12;
inline constexpr std::size_t PofPacketHeadSize = 6;
// A text packet is shown up to this many bytes.
inline constexpr std::size_t PofTextLimit = 512;

// One kept packet: its head as read and the bytes kept of it (the data head of
// a data packet, all the data of a text packet, zeros for the terminator).
class TPOFUnit : public TObject, public TStreamable {
public:
    TPOFUnit(std::uint16_t tag, std::uint32_t length, std::vector<std::uint8_t> data);
    explicit TPOFUnit(StreamableInit) {}

    const char* ClassName() const override { return "TPOFUnit"; }
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    std::uint16_t Tag = 0;
    std::uint32_t Length = 0;        // the packet's data length in the file
    std::vector<std::uint8_t> Data;  // at most 0xFFFF bytes (the stored count is a u16)

    static TStreamable* Build();
    static const StreamClassRecord Record;
};

// The kept packets in file order; owns them.
class TPOFCollection : public TCollection {
public:
    TPOFCollection(std::int32_t limit, std::int32_t delta);
    explicit TPOFCollection(StreamableInit);

    const char* ClassName() const override { return "TPOFCollection"; }
    // Each element is a unit of its own; a null or shared one breaks the
    // collection (the walk of the packets would meet a hole).
    void* ReadElement(ipstream& is) override;
    void WriteElement(opstream& os, void* item) const override;
    void DeleteItem(void* item) override;

    TPOFUnit* At(std::int32_t index) const { return static_cast<TPOFUnit*>(ItemAt(index)); }

    static TStreamable* Build();
    static const StreamClassRecord Record;
};

// Where the fuse data of one data packet lies in the file.
struct TPOFDataRun {
    std::uint32_t FileOffset = 0;  // from the start of the POF file
    std::uint32_t Size = 0;
    std::uint8_t Mask = 0xFF;  // ANDed into every byte on loading
};

// Data runs in file order (limit 20, delta 10).
class TPOFDataColl : public TNSCollection {
public:
    TPOFDataColl();
    void DeleteItem(void* item) override;
    const TPOFDataRun* At(std::int32_t index) const { return static_cast<const TPOFDataRun*>(ItemAt(index)); }
};

// Text messages of the file in file order (limit 20, delta 10).
class TMsgColl : public TNSCollection {
public:
    TMsgColl();
    void DeleteItem(void* item) override;
    // Stores a copy of the text.
    void Add(const std::string& text);
    const char* At(std::int32_t index) const { return static_cast<const char*>(ItemAt(index)); }
};

class TPOFCoreCode : public TObject, public TStreamable {
public:
    // An empty core code (no units yet); ReadOk 1.
    TPOFCoreCode();
    // Reads a POF file from the stream's position. Fixed records go into
    // records when given (null: they are skipped).
    TPOFCoreCode(ipstream& is, RecordArray* records);
    explicit TPOFCoreCode(StreamableInit);

    // Frees the units, the data runs and the messages.
    void ReleaseDependents() override;

    const char* ClassName() const override { return "TPOFCoreCode"; }
    // The stream form: ReadOk 1, Security 0, no data runs, messages or records.
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    // Reads a POF file from the stream's current position into this object;
    // returns ReadOk.
    bool ReadPof(ipstream& is);

    std::uint32_t DataSize = 0;
    std::uint16_t DataKind = PofKindNone;
    std::int32_t Security = 0;
    std::int32_t ReadOk = 1;
    RecordPtr<TPOFCollection> Units;
    RecordPtr<TPOFDataColl> DataRuns;
    RecordPtr<TMsgColl> Messages;
    RecordArray* Records = nullptr;  // not owned
    // Why the last ReadPof refused the file when it is malformed; empty when
    // it was read, or refused as a file of another device.
    std::string ReadError;

    static TStreamable* Build();
    static const StreamClassRecord Record;

private:
    // The file is damaged: ReadOk 0 and the reason kept.
    bool Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A fixed-record packet (the packet's count is next in the stream); false
    // when the file was refused.
    bool ReadRecordPacket(ipstream& is, std::uint32_t length, int number, bool& recordSizeTaken);
};

// Registers TPOFUnit, TPOFCollection and TPOFCoreCode with the stream class
// registry (start-up, and the fixtures of tests that stream them).
void RegisterPofStreamClasses();
