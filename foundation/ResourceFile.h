#pragma once
// Resource files: a keyed store of persistent objects in one file. The device
// catalogue and every family data file are resource files.
//
// The resource block may follow other data (an executable stub, blocks of
// other types), so the constructor searches for its header:
//   u32 "FBPR" signature, u32 size after these 8 bytes, u32 index position,
//   the objects (each an object reference with a new object), and at the
//   index position the index, a TResourceCollection object reference.
// All positions in the block are relative to the block's start.
//
// The system only reads resource files. A file that holds no resource block,
// or whose index cannot be read or is not an index, reads as an empty index:
// every Get gives null and the callers report the missing record.

#include <cstdint>
#include <ios>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Collections.h"
#include "foundation/ObjectStream.h"

// Signature of the resource block and the codes of the headers searched.
inline constexpr std::uint32_t ResourceSignature = 0x52504246;  // "FBPR"
inline constexpr std::uint16_t StubSignature = 0x5A4D;          // "MZ"
inline constexpr std::uint16_t BlockSignature = 0x4246;         // "FB"
inline constexpr std::uint16_t ResourceBlockType = 0x5250;      // "PR"
inline constexpr std::uint32_t ResourceHeaderSize = 12;

// One index entry: where an object lies, relative to the block's start.
struct ResourceIndexEntry {
    std::uint32_t position;
    std::uint32_t size;
    char* key;  // new[]; owned by the index
};

// The index, sorted by key in byte order, no duplicates; limit 0, delta 8.
// Registered as "TResourceCollection".
class TResourceCollection : public TStringCollection {
public:
    TResourceCollection();
    explicit TResourceCollection(StreamableInit);

    const char* ClassName() const override { return "TResourceCollection"; }
    const void* ItemKey(const void* item) const override;
    // u32 position, u32 size, key string.
    void* ReadElement(ipstream& is) override;
    void WriteElement(opstream& os, void* item) const override;
    void DeleteItem(void* item) override;

    static TStreamable* Build();
    static const StreamClassRecord Record;
};

// Registers the stream classes of this file (TResourceCollection). Called at
// start-up after the record and runtime classes, and by test fixtures.
void RegisterResourceFileStreamClasses();

// Kinds of the numbered records of a family data file, in the order of their
// key letters "DMPFWNAX".
enum ResourceKind : int {
    KindDevice = 0,    // D: device definition record of a device code
    KindFamCode = 1,   // M: family code record
    KindPinCode = 2,   // P: pin code
    KindF = 3,         // F: not used
    KindWaveCode = 4,  // W: wave code
    KindN = 5,         // N: not used
    KindPofCore = 6,   // A: POF core code of a logic device
    KindX = 7,         // X: not used
};

// The key of a numbered record: the kind letter and the code in lower-case
// hexadecimal without leading zeros. The code is a signed 16-bit value
// widened to 32 bits, so 0x8000..0xFFFF give eight digits ("ffff...").
std::string ResourceKey(ResourceKind kind, int code);

class TResourceFile : public TObject {
public:
    // Takes the open stream; the block search starts at its position.
    explicit TResourceFile(std::unique_ptr<fpstream> stream);
    // Flush, then frees the index and closes the file.
    ~TResourceFile() override;
    TResourceFile(const TResourceFile&) = delete;
    TResourceFile& operator=(const TResourceFile&) = delete;

    // The object stored under the key, read with fresh object tables; null
    // when the key is missing or the object cannot be read. The caller owns
    // the object.
    TStreamable* Get(std::string_view key);
    // A typed Get: an object of another class counts as missing.
    template <class T>
    T* Get(std::string_view key) {
        return dynamic_cast<T*>(CheckClass(Get(key), [](TStreamable* s) { return dynamic_cast<T*>(s) != nullptr; }));
    }

    // Writes the index and the header back, only when the modified flag is
    // set; nothing in the system sets it.
    void Flush();

    bool HasHeader() const { return headerFound; }
    std::streamoff Base() const { return base; }
    std::uint32_t IndexPosition() const { return indexPosition; }
    const TResourceCollection& Index() const { return *index; }

private:
    static TStreamable* CheckClass(TStreamable* object, bool (*isWanted)(TStreamable*));
    bool FindHeader(std::streamoff length);

    std::unique_ptr<fpstream> stream;
    std::int32_t modified = 0;
    std::streamoff base = 0;
    std::uint32_t indexPosition = ResourceHeaderSize;
    TResourceCollection* index = nullptr;  // owned; freed with DestroyObject
    bool headerFound = false;
};
