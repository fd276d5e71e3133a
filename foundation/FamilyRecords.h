#pragma once
// Records of a family data file: the device definitions (TDev and its
// subclasses, key "D"), the family code (key "M") with its parameter and wave
// items, the wave codes ("W"), the package pin codes ("P"), the variable name
// lists ("VarName", "BVarName") and the defined names ("DefineName").
//
// Every reader takes the bytes of a data file we did not write: counts are
// checked against what the stream still holds before anything is allocated,
// and a record whose values cannot be used safely (a pin outside the socket,
// a count that does not fit its field) reads as a missing record. The
// parameter index and time unit of a parameter item are checked when the
// item is bound, since only then is the kernel's table known.
//
// Loading a definition's dependent records (pin code, family code, wave codes)
// into the runtime is the kernel's job; here are the records it loads.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Collections.h"
#include "foundation/ObjectStream.h"

// Frees a persistent object the way the system always does: its
// ReleaseDependents, then its destructor.
struct RecordDestroyer {
    void operator()(TObject* object) const { DestroyObject(object); }
};
template <class T>
using RecordPtr = std::unique_ptr<T, RecordDestroyer>;

class TFamCode;
class TPinCode;
class TWaveCode;

// ---------------------------------------------------------------------------
// Device definition records

class TDev : public TObject, public TStreamable {
public:
    TDev() = default;
    explicit TDev(StreamableInit) {}

    // Frees the loaded family code and pin code.
    void ReleaseDependents() override;

    const char* ClassName() const override { return "TDev"; }
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::uint16_t familyCodeKey = 0;  // the "M" code
    std::uint16_t pinCodeKey = 0;     // the "P" code
    std::uint8_t blankValue = 0;      // the value of an erased cell

    // Loaded with the device, never streamed.
    RecordPtr<TFamCode> famCode;
    RecordPtr<TPinCode> pinCode;

protected:
    // The fields every definition record starts with.
    void ReadDev(ipstream& is);
    void WriteDev(opstream& os) const;
};

// A sector layout word below this is a sector size in addresses; from it on
// it names a built-in sector layout.
inline constexpr std::uint32_t SectorLayoutKeyBase = 0x60000000;

class TMemDev : public TDev {
public:
    TMemDev() = default;
    explicit TMemDev(StreamableInit) {}

    const char* ClassName() const override { return "TMemDev"; }
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::uint32_t size = 0;       // in addresses
    std::uint16_t dataWidth = 0;  // in bits
    std::uint32_t normalSectorLayout = 0;
    std::uint32_t configSectorLayout = 0;
    std::uint32_t bufferSize = 0;  // in bytes

protected:
    void ReadMemDev(ipstream& is);
    void WriteMemDev(opstream& os) const;
};

// A memory device with a second buffer (the encryption array).
class TDblBufMemDev : public TMemDev {
public:
    TDblBufMemDev() = default;
    explicit TDblBufMemDev(StreamableInit) {}

    const char* ClassName() const override { return "TDblBufMemDev"; }
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::uint32_t secondLength = 0;  // in addresses
    // 0 copy, 1 add, 2 subtract, 3 and, 4 or, 5 not, 6 xor, 7 xnor.
    std::uint16_t combineOperation = 0;
};

// A memory device programmed along one of the built-in segment lists.
class TAddTabMemDev : public TMemDev {
public:
    TAddTabMemDev() = default;
    explicit TAddTabMemDev(StreamableInit) {}

    const char* ClassName() const override { return "TAddTabMemDev"; }
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::uint16_t segmentListIndex = 0;
};

// A memory device with an extra buffer programmed in a loop of its own.
class TExtraLoopDev : public TMemDev {
public:
    TExtraLoopDev() = default;
    explicit TExtraLoopDev(StreamableInit) {}

    const char* ClassName() const override { return "TExtraLoopDev"; }
    // The stream holds rows, range length, then the row width.
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::uint16_t rowWidth = 0;  // in bits
    std::uint32_t rows = 0;
    std::uint32_t rangeLength = 0;
};

// A memory-test definition. It is not a TMemDev: its test option byte comes
// before the memory fields on the stream.
class TMemDevTest : public TDev {
public:
    TMemDevTest() = default;
    explicit TMemDevTest(StreamableInit) {}

    const char* ClassName() const override { return "TMemDevTest"; }
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::uint8_t testOption = 0;
    std::uint32_t size = 0;
    std::uint16_t dataWidth = 0;
    std::uint32_t normalSectorLayout = 0;
    std::uint32_t configSectorLayout = 0;
    std::uint32_t bufferSize = 0;
};

// A logic device programmed from a POF file.
class TPofDev : public TDev {
public:
    TPofDev() = default;
    explicit TPofDev(StreamableInit) {}

    // Also frees the loaded POF core code.
    void ReleaseDependents() override;

    const char* ClassName() const override { return "TPofDev"; }
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::uint16_t pofCoreKey = 0;  // the "A" code
    // The loaded POF core code; its class belongs to the runtime.
    RecordPtr<TObject> pofCoreCode;
};

// ---------------------------------------------------------------------------
// Family code record and its items

// Size of one parameter item on the stream.
inline constexpr std::size_t FamilyParameterItemSize = 12;
// Capability word and operation option block carried by a family code.
inline constexpr std::size_t FamilyOptionBlockSize = 460;

enum ParameterKind : std::int32_t {
    ParameterVoltage = 0,
    ParameterTime = 1,
    ParameterCount = 2,
};

// A kernel parameter. The family code record owns it; the kernel's parameter
// table points at it once it is bound.
struct ParameterObject {
    std::int32_t timeUnit = 0;  // time only: 0 us, 1 0.1 ms, 2 0.1 s
    std::int32_t kind = 0;
    std::uint32_t flagWord = 0;  // for a count, 0 becomes 1 when set
    std::int32_t value = 0;      // as entered: 1/100 V, time units, count
    std::int32_t computedValue = 0;
    std::int16_t channel = 0;  // voltage only: DAC channel
    std::int16_t offset = 0;   // voltage only: added to the DAC code
    std::int16_t tableIndex = 0;
    // The item as stored; decoded by BindParameterItem and kept so that the
    // record can be written as it was read.
    std::array<std::uint8_t, FamilyParameterItemSize> streamBytes{};
};

struct FamilyWaveItem {
    std::uint16_t routineRow = 0;
    std::uint16_t waveCodeKey = 0;  // the "W" code
    RecordPtr<TWaveCode> waveCode;  // loaded with the device
};

class TFamCode : public TStreamable, public TObject {
public:
    TFamCode() = default;
    explicit TFamCode(StreamableInit) {}

    const char* ClassName() const override { return "TFamCode"; }
    // The wave count comes before the parameter count on the stream.
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    // Bound parameters are pointed at by the kernel: the vector is sized once
    // by Read and never grows afterwards.
    std::vector<ParameterObject> parameters;
    std::vector<FamilyWaveItem> waves;
    // The capability word and operation option block, when the record has one.
    std::optional<std::array<std::uint8_t, FamilyOptionBlockSize>> block;
    std::uint16_t configurationCode = 0;
};

// ---------------------------------------------------------------------------
// Wave code and pin code

class TWaveCode : public TStreamable, public TObject {
public:
    TWaveCode() = default;
    explicit TWaveCode(StreamableInit) {}

    const char* ClassName() const override { return "TWaveCode"; }
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::uint16_t rawFlag = 0;
    std::vector<std::uint8_t> bytes;  // its size is the stored length
};

// The programmer's socket has 48 pins; a package sits centred in it.
inline constexpr int SocketPinCount = 48;
// A pin group holds at most this many pins.
inline constexpr int MaxPinGroupPins = 47;
inline constexpr int MaxPinGroups = 127;
inline constexpr int MaxPinPairs = 127;

struct PinCodeGroup {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> pins;  // package pin numbers
};

struct PinCodePair {
    std::uint16_t role = 0;
    std::uint16_t pin = 0;  // package pin number
};

class TPinCode : public TStreamable, public TObject {
public:
    TPinCode() = default;
    explicit TPinCode(StreamableInit) {}

    const char* ClassName() const override { return "TPinCode"; }
    // Refuses a package of more than 48 pins, more than 127 groups or pairs,
    // a group of more than 47 pins, and a pin that would lie outside the
    // socket once the package is centred in it.
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    // The socket pin of package pin 0: the package sits centred.
    int SocketOffset() const { return (SocketPinCount - packagePinCount) / 2; }

    std::uint8_t firstByte = 0;  // not used by the system
    std::uint8_t packagePinCount = 0;
    std::vector<PinCodeGroup> groups;
    std::vector<PinCodePair> pairs;
};

// ---------------------------------------------------------------------------
// Name lists and defined names

inline constexpr std::size_t MaxVariableNameLength = 14;
inline constexpr std::size_t MaxDefinedNameLength = 49;

// The names of the kernel's parameters ("VarName").
class TVarName : public TStreamable, public TObject {
public:
    TVarName() = default;
    explicit TVarName(StreamableInit) {}

    const char* ClassName() const override { return "TVarName"; }
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    // A null name on the stream reads as an empty one.
    std::vector<std::string> names;
};

// The names of the runtime variables ("BVarName").
class TBVarName : public TStreamable, public TObject {
public:
    TBVarName() = default;
    explicit TBVarName(StreamableInit) {}

    const char* ClassName() const override { return "TBVarName"; }
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::vector<std::string> names;
};

// A defined name of a device's code and the number it stands for.
class TDN : public TStreamable, public TObject {
public:
    TDN() = default;
    TDN(std::string name, std::uint16_t number) : name(std::move(name)), number(number) {}
    explicit TDN(StreamableInit) {}

    const char* ClassName() const override { return "TDN"; }
    // An over-long name makes the record unusable; a null one reads empty.
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::string name;
    std::uint16_t number = 0;
};

// The defined names, sorted by name in byte order, no duplicates; owns them.
class TDNCol : public TSortedCollection {
public:
    TDNCol(std::int32_t limit, std::int32_t delta);
    explicit TDNCol(StreamableInit);

    const char* ClassName() const override { return "TDNCol"; }
    const void* ItemKey(const void* item) const override;
    // Keys are C strings.
    int CompareKeys(const void* itemKey, const void* key) const override;
    // Each element is a new TDN; a null or shared one breaks the collection.
    void* ReadElement(ipstream& is) override;
    void WriteElement(opstream& os, void* item) const override;
    void DeleteItem(void* item) override;

    TDN* At(std::int32_t index) const { return static_cast<TDN*>(ItemAt(index)); }

    static TStreamable* Build();
    static const StreamClassRecord Record;
};

// ---------------------------------------------------------------------------
// Parameters and the DAC

// Segment starts (T) and steps in mV per code (S) of the programmer's DAC, one
// 36-entry pair per calibration: pair 0 for channel 0, pair 1 for the others.
struct VoltageDacTablePair {
    std::array<std::uint8_t, 36> start;
    std::array<std::uint8_t, 36> step;
};
extern const std::array<VoltageDacTablePair, 2> VoltageDacTables;

// Microseconds per time unit.
extern const std::array<std::int64_t, 3> TimeUnitFactors;

// DAC code (0 to 255) of a voltage in 1/100 V on a channel. A voltage below
// 0 counts as 0.
int VoltsToDacCode(std::int32_t voltage, int channel);
// The same for volts as a float, as the interpreter has them: negative,
// not-a-number and voltages beyond the 16-bit range are held at the ends.
int FloatVoltsToDacCode(int channel, float volts);
// Recomputes and returns the value the programmer is given. A voltage code is
// held to the DAC range 0 to 255 after its offset; a time is computed in 64
// bits and held to the field's range; a time unit other than 0 to 2 gives 0.
std::int32_t ComputeParameterValue(ParameterObject& parameter);
// Decodes the stored item, computes its value and enters it in the kernel's
// parameter table at its index. An index outside the table or a time unit
// other than 0 to 2 refuses the item: false, and the table is left alone.
bool BindParameterItem(ParameterObject& parameter, std::span<ParameterObject*> parameterTable);

// The key of a numbered family record by the position of its kind letter in
// "DMPFWNAX"; empty for a position outside 0 to 7.
std::string MakeResourceKey(int kindIndex, int code);

// Registers the family record classes with the stream registry, in start-up
// order. Called by RegisterRecordStreamClasses.
void RegisterFamilyRecordStreamClasses();
