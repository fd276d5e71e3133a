/*
 * Loads and saves the streamed records that describe a device family, and turns the parameter
 * items inside them into numbers. The Read methods take fields in the order the matching Write
 * puts them out, and return the object itself, or null once the stream has failed or the content
 * is refused. Counts taken from the stream are checked before memory is sized by them.
 * TFamCode::Read keeps parameter items as raw bytes; BindParameterItem later decodes one, has
 * ComputeParameterValue derive its result and enters it in the caller's table.
 * RegisterFamilyRecordStreamClasses hands the name and builder of each class to the stream layer.
 */
#include "foundation/FamilyRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/ResourceFile.h"
#include "platform/ByteOrder.h"

namespace {

// A record that cannot be used as stored: the stream turns bad, so the
// object read for it is discarded and its caller sees a missing record.
TStreamable* Refuse(ipstream& is) {
    is.setstate(pstream::badbit);
    return nullptr;
}

// Counts of the family records are s16 fields stored as u16 words: one with
// the top bit set does not fit, and none may promise more bytes than the
// stream still holds (each entry takes at least bytesEach bytes).
bool CountFits(ipstream& is, std::uint32_t count, std::uint64_t bytesEach) {
    // A count of 3 at 4 bytes each needs 12 bytes left; 0x8000 is refused whatever is left. The
    // product is formed in 64 bits so that it cannot wrap.
    return count <= 0x7FFFu && static_cast<std::uint64_t>(count) * bytesEach <= is.BytesLeft();
}

// The bytes FE FF give -2 here and 65534 through U16At, so the choice between the two decides how
// a stored word's top bit counts.
std::int16_t S16At(const std::uint8_t* p) {
    return static_cast<std::int16_t>(platform::GetLe16(p));
}
std::uint16_t U16At(const std::uint8_t* p) {
    return platform::GetLe16(p);
}
std::uint32_t U32At(const std::uint8_t* p) {
    return platform::GetLe32(p);
}

// A list of names of at most 14 characters: u16 count, then the strings.
bool ReadNameList(ipstream& is, std::vector<std::string>& names) {
    // Even an empty name takes a byte in the stream, so a count above the bytes left is turned
    // away before reserve asks for memory. On a false return, names may hold part of the list;
    // both callers then refuse the whole record.
    const std::uint16_t count = is.ReadWord();
    if (!is.good() || !CountFits(is, count, 1)) return false;
    names.clear();
    names.reserve(count);
    char buffer[MaxVariableNameLength + 1];
    for (std::uint16_t i = 0; i < count; ++i) {
        const char* name = is.ReadString(buffer, sizeof buffer);
        if (!is.good()) return false;
        // A null string still takes its place as an empty name, so the names after it keep their
        // positions.
        names.emplace_back(name != nullptr ? name : "");
    }
    return true;
}

// The list must not exceed 32767 names to be readable again: ReadNameList turns larger counts
// away.
void WriteNameList(opstream& os, const std::vector<std::string>& names) {
    os.WriteWord(static_cast<std::uint16_t>(names.size()));
    for (const std::string& name : names) os.WriteString(name.c_str());
}

// The streamableInit constructor makes an object for Read to fill in. It comes from new and is
// returned as a bare pointer, so nothing here frees it.
template <class T>
TStreamable* BuildRecord() {
    return new T(streamableInit);
}

}  // namespace

// ---------------------------------------------------------------------------
// TDev and its subclasses

void TDev::ReleaseDependents() {
    // Only the held objects are dropped; familyCodeKey and pinCodeKey keep their values.
    famCode.reset();
    pinCode.reset();
}

// These fields lead every device record. The stream is not tested here: each Read that calls this
// tests it once, after its own last field.
void TDev::ReadDev(ipstream& is) {
    familyCodeKey = is.ReadWord();
    pinCodeKey = is.ReadWord();
    blankValue = is.ReadByte();
}

void TDev::WriteDev(opstream& os) const {
    os.WriteWord(familyCodeKey);
    os.WriteWord(pinCodeKey);
    os.WriteByte(blankValue);
}

// After a null return the fields may be partly overwritten, so the object must not be used.
TStreamable* TDev::Read(ipstream& is) {
    ReadDev(is);
    return is.good() ? this : nullptr;
}

void TDev::Write(opstream& os) const {
    WriteDev(os);
}

// Kept apart from Read so that the subclasses can append their own fields behind the shared ones
// and test the stream once at the end.
void TMemDev::ReadMemDev(ipstream& is) {
    ReadDev(is);
    size = is.ReadLong();
    dataWidth = is.ReadWord();
    normalSectorLayout = is.ReadLong();
    configSectorLayout = is.ReadLong();
    bufferSize = is.ReadLong();
}

void TMemDev::WriteMemDev(opstream& os) const {
    WriteDev(os);
    os.WriteLong(size);
    os.WriteWord(dataWidth);
    os.WriteLong(normalSectorLayout);
    os.WriteLong(configSectorLayout);
    os.WriteLong(bufferSize);
}

TStreamable* TMemDev::Read(ipstream& is) {
    ReadMemDev(is);
    return is.good() ? this : nullptr;
}

void TMemDev::Write(opstream& os) const {
    WriteMemDev(os);
}

TStreamable* TDblBufMemDev::Read(ipstream& is) {
    ReadMemDev(is);
    secondLength = is.ReadLong();
    combineOperation = is.ReadWord();
    return is.good() ? this : nullptr;
}

void TDblBufMemDev::Write(opstream& os) const {
    WriteMemDev(os);
    os.WriteLong(secondLength);
    os.WriteWord(combineOperation);
}

TStreamable* TAddTabMemDev::Read(ipstream& is) {
    ReadMemDev(is);
    segmentListIndex = is.ReadWord();
    return is.good() ? this : nullptr;
}

void TAddTabMemDev::Write(opstream& os) const {
    WriteMemDev(os);
    os.WriteWord(segmentListIndex);
}

TStreamable* TExtraLoopDev::Read(ipstream& is) {
    ReadMemDev(is);
    rows = is.ReadLong();
    rangeLength = is.ReadLong();
    rowWidth = is.ReadWord();
    return is.good() ? this : nullptr;
}

void TExtraLoopDev::Write(opstream& os) const {
    WriteMemDev(os);
    os.WriteLong(rows);
    os.WriteLong(rangeLength);
    os.WriteWord(rowWidth);
}

// testOption lies between the TDev fields and the memory fields, so ReadMemDev cannot be used
// here: it would take the option byte as part of size.
TStreamable* TMemDevTest::Read(ipstream& is) {
    ReadDev(is);
    testOption = is.ReadByte();
    size = is.ReadLong();
    dataWidth = is.ReadWord();
    normalSectorLayout = is.ReadLong();
    configSectorLayout = is.ReadLong();
    bufferSize = is.ReadLong();
    return is.good() ? this : nullptr;
}

void TMemDevTest::Write(opstream& os) const {
    WriteDev(os);
    os.WriteByte(testOption);
    os.WriteLong(size);
    os.WriteWord(dataWidth);
    os.WriteLong(normalSectorLayout);
    os.WriteLong(configSectorLayout);
    os.WriteLong(bufferSize);
}

// The base call drops the two objects TDev holds; the last line drops the one this class adds.
void TPofDev::ReleaseDependents() {
    TDev::ReleaseDependents();
    pofCoreCode.reset();
}

TStreamable* TPofDev::Read(ipstream& is) {
    ReadDev(is);
    pofCoreKey = is.ReadWord();
    return is.good() ? this : nullptr;
}

void TPofDev::Write(opstream& os) const {
    WriteDev(os);
    os.WriteWord(pofCoreKey);
}

// ---------------------------------------------------------------------------
// TFamCode

TStreamable* TFamCode::Read(ipstream& is) {
    const std::uint16_t waveCount = is.ReadWord();
    const std::uint16_t parameterCount = is.ReadWord();
    if (!is.good()) return nullptr;
    // Each count may fit alone while both together do not. With 100 bytes left, 20 waves take 80
    // and pass, but the record is refused if the parameter items need more than the other 20.
    if (!CountFits(is, waveCount, 4) || !CountFits(is, parameterCount, FamilyParameterItemSize) ||
        static_cast<std::uint64_t>(waveCount) * 4 + std::uint64_t{parameterCount} * FamilyParameterItemSize >
            is.BytesLeft()) {
        return Refuse(is);
    }

    // Clearing before the resize gives fresh entries when the object is read a second time; resize
    // alone would keep the old ones.
    waves.clear();
    waves.resize(waveCount);
    for (FamilyWaveItem& wave : waves) {
        wave.routineRow = is.ReadWord();
        wave.waveCodeKey = is.ReadWord();
    }
    parameters.clear();
    parameters.resize(parameterCount);
    for (ParameterObject& parameter : parameters) {
        is.ReadBytes(parameter.streamBytes.data(), parameter.streamBytes.size());
    }

    const std::uint16_t blockPresent = is.ReadWord();
    if (!is.good()) return nullptr;
    // Dropped first, so a block from an earlier read does not survive a record that has none. Any
    // nonzero word announces a block; Write puts out 1.
    block.reset();
    if (blockPresent != 0) {
        block.emplace();
        is.ReadBytes(block->data(), block->size());
    }
    configurationCode = is.ReadWord();
    return is.good() ? this : nullptr;
}

// Both counts go out ahead of both lists, which lets Read check their total size before it
// allocates.
void TFamCode::Write(opstream& os) const {
    os.WriteWord(static_cast<std::uint16_t>(waves.size()));
    os.WriteWord(static_cast<std::uint16_t>(parameters.size()));
    for (const FamilyWaveItem& wave : waves) {
        os.WriteWord(wave.routineRow);
        os.WriteWord(wave.waveCodeKey);
    }
    for (const ParameterObject& parameter : parameters) {
        // The stored bytes go out as they were read. A change to the decoded fields, such as value
        // or offset, does not reach the stream unless streamBytes is changed too.
        os.WriteBytes(parameter.streamBytes.data(), parameter.streamBytes.size());
    }
    os.WriteWord(block.has_value() ? 1 : 0);
    if (block.has_value()) os.WriteBytes(block->data(), block->size());
    os.WriteWord(configurationCode);
}

// ---------------------------------------------------------------------------
// TWaveCode

TStreamable* TWaveCode::Read(ipstream& is) {
    rawFlag = is.ReadWord();
    const std::uint16_t length = is.ReadWord();
    if (!is.good()) return nullptr;
    // The length is a full unsigned word, so 40000 is accepted when that many bytes are left;
    // CountFits would refuse it.
    if (length > is.BytesLeft()) return Refuse(is);
    bytes.assign(length, 0);
    is.ReadBytes(bytes.data(), bytes.size());
    return is.good() ? this : nullptr;
}

void TWaveCode::Write(opstream& os) const {
    os.WriteWord(rawFlag);
    os.WriteWord(static_cast<std::uint16_t>(bytes.size()));
    os.WriteBytes(bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------
// TPinCode

TStreamable* TPinCode::Read(ipstream& is) {
    firstByte = is.ReadByte();
    packagePinCount = is.ReadByte();
    const std::uint8_t groupCount = is.ReadByte();
    const std::uint8_t pairCount = is.ReadByte();
    if (!is.good()) return nullptr;
    if (packagePinCount > SocketPinCount || groupCount > MaxPinGroups || pairCount > MaxPinPairs) {
        return Refuse(is);
    }
    // Package pin q sits on socket pin q + offset, which must be a pin of
    // the socket.
    const int highestPin = SocketPinCount - 1 - SocketOffset();

    groups.clear();
    groups.resize(groupCount);
    for (PinCodeGroup& group : groups) {
        group.id = is.ReadWord();
        const std::uint16_t pinCount = is.ReadWord();
        if (!is.good()) return nullptr;
        if (pinCount > MaxPinGroupPins || pinCount > is.BytesLeft()) return Refuse(is);
        group.pins.assign(pinCount, 0);
        is.ReadBytes(group.pins.data(), group.pins.size());
        if (!is.good()) return nullptr;
        for (const std::uint8_t pin : group.pins) {
            // Pins count from 0. With a 40-pin socket and an offset of 4, for example, the highest
            // pin allowed would be 35.
            if (pin > highestPin) return Refuse(is);
        }
    }

    pairs.clear();
    pairs.resize(pairCount);
    for (PinCodePair& pair : pairs) {
        pair.role = is.ReadWord();
        pair.pin = is.ReadWord();
        if (!is.good()) return nullptr;
        // The pin is a whole word here, not a byte as in the groups, but the same limit holds.
        if (pair.pin > highestPin) return Refuse(is);
    }
    // No last stream test is needed: the header and each group and pair were tested as they were
    // read.
    return this;
}

void TPinCode::Write(opstream& os) const {
    os.WriteByte(firstByte);
    os.WriteByte(packagePinCount);
    os.WriteByte(static_cast<std::uint8_t>(groups.size()));
    os.WriteByte(static_cast<std::uint8_t>(pairs.size()));
    for (const PinCodeGroup& group : groups) {
        os.WriteWord(group.id);
        os.WriteWord(static_cast<std::uint16_t>(group.pins.size()));
        os.WriteBytes(group.pins.data(), group.pins.size());
    }
    for (const PinCodePair& pair : pairs) {
        os.WriteWord(pair.role);
        os.WriteWord(pair.pin);
    }
}

// ---------------------------------------------------------------------------
// Name lists and defined names

TStreamable* TVarName::Read(ipstream& is) {
    // ReadNameList can refuse a count while the stream is still good, so Refuse marks it bad for
    // the caller to notice.
    return ReadNameList(is, names) ? this : Refuse(is);
}

void TVarName::Write(opstream& os) const {
    WriteNameList(os, names);
}

TStreamable* TBVarName::Read(ipstream& is) {
    return ReadNameList(is, names) ? this : Refuse(is);
}

void TBVarName::Write(opstream& os) const {
    WriteNameList(os, names);
}

TStreamable* TDN::Read(ipstream& is) {
    char buffer[MaxDefinedNameLength + 1];
    const char* text = is.ReadString(buffer, sizeof buffer);
    // A null text becomes an empty name, because a std::string must not be assigned from a null
    // pointer.
    name = text != nullptr ? text : "";
    number = is.ReadWord();
    return is.good() ? this : nullptr;
}

void TDN::Write(opstream& os) const {
    os.WriteString(name.c_str());
    os.WriteWord(number);
}

TDNCol::TDNCol(std::int32_t limit, std::int32_t delta) : TNSCollection(limit, delta), TSortedCollection(limit, delta) {}

TDNCol::TDNCol(StreamableInit) : TNSCollection(streamableInit), TSortedCollection(streamableInit) {}

// The key points into the item's own string. Changing the name of a TDN already in the collection
// would invalidate the key and could break the sorted order.
const void* TDNCol::ItemKey(const void* item) const {
    return static_cast<const TDN*>(item)->name.c_str();
}

// Compares byte by byte, so case counts: "VCC" sorts before "vcc".
int TDNCol::CompareKeys(const void* itemKey, const void* key) const {
    return std::strcmp(static_cast<const char*>(itemKey), static_cast<const char*>(key));
}

void* TDNCol::ReadElement(ipstream& is) {
    // The collection frees its names, so each must be a name of its own; a
    // hole would be looked up by the binary search.
    TDN* dn = is.ReadOwnedObject<TDN>();
    if (dn == nullptr) is.setstate(pstream::badbit);
    return dn;
}

void TDNCol::WriteElement(opstream& os, void* item) const {
    os.WriteObject(static_cast<TDN*>(item));
}

// The collection hands over an untyped pointer; the cast gives DestroyObject the real type to
// destroy.
void TDNCol::DeleteItem(void* item) {
    DestroyObject(static_cast<TDN*>(item));
}

// ---------------------------------------------------------------------------
// Parameters and the DAC

const std::array<VoltageDacTablePair, 2> VoltageDacTables = {{
    {{51,  65,  68,  79,  90,  95,  105, 119, 133, 146, 157, 171, 184, 198, 212, 227, 241, 255,
      255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
     {37,  167, 46,  45,  50,  50,  36,  38,  38,  45,  36,  38,  36,  36,  33,  36,  56,  255,
      255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    {{64,  64,  64,  64,  64,  64,  70,  78,  85,  94,  102, 109, 118, 125, 134, 141, 148, 156,
      164, 171, 178, 186, 193, 200, 212, 219, 225, 229, 237, 244, 251, 255, 255, 255, 255, 255},
     {255, 255, 255, 255, 255, 83, 63, 72, 56,  63, 72, 56, 72, 56,  72,  72,  63,  63,
      72,  72,  63,  72,  72,  42, 72, 83, 125, 63, 72, 72, 72, 255, 255, 255, 255, 255}},
}};

// Indexed by timeUnit. The 64-bit type keeps the product with a 32-bit value from overflowing
// before ComputeParameterValue limits it.
const std::array<std::int64_t, 3> TimeUnitFactors = {1, 100, 100000};

// Takes hundredths of a volt and interpolates within segments of 50. The segment's start code is
// raised by one for every step tenths of a unit, and half a step is added to round to the nearest
// code. For 120 on channel 0: segment 2, rest 20, start 68, step 46, so 68 + (23 + 200) / 46 = 72.
// Any channel other than 0 uses the second table.
int VoltsToDacCode(std::int32_t voltage, int channel) {
    const VoltageDacTablePair& table = VoltageDacTables[channel == 0 ? 0 : 1];
    if (voltage <= 0) return table.start[0];
    // Tables have 36 entries, so 1750 and above share the last one.
    const std::int32_t segment = std::min<std::int32_t>(voltage / 50, 35);
    const std::int32_t rest = voltage % 50;
    const int step = table.step[static_cast<std::size_t>(segment)];
    const int code = table.start[static_cast<std::size_t>(segment)] + (step / 2 + rest * 10) / step;
    // Where the start code is already 255, as from 850 up on channel 0, this drops whatever the
    // interpolation added.
    return std::min(code, 255);
}

// Digits beyond hundredths are cut, not rounded: 1.239 V becomes 123. The upper limit is tested
// before the cast, since converting a float that does not fit the integer type is undefined.
int FloatVoltsToDacCode(int channel, float volts) {
    const float hundredths = volts * 100.0f;
    std::int16_t voltage = 0;
    // Not-a-number fails both tests and counts as 0 V, like a negative value.
    if (hundredths >= static_cast<float>(std::numeric_limits<std::int16_t>::max())) {
        voltage = std::numeric_limits<std::int16_t>::max();
    } else if (hundredths > 0.0f) {
        voltage = static_cast<std::int16_t>(hundredths);
    }
    return VoltsToDacCode(voltage, channel);
}

// The result is stored in computedValue as well as returned. It does not follow later changes to
// the fields, so call this again after one.
std::int32_t ComputeParameterValue(ParameterObject& parameter) {
    switch (parameter.kind) {
        case ParameterVoltage: {
            // The offset trims the table's code; the channel commands take one
            // byte, so the result must stay a DAC code.
            const int code = VoltsToDacCode(parameter.value, parameter.channel) + parameter.offset;
            // A code of 250 with an offset of 10 ends at 255, and 51 with an offset of -60 at 0.
            parameter.computedValue = std::clamp(code, 0, 255);
            break;
        }
        case ParameterTime: {
            // The unit is an index into the factors, so one outside 0 to 2 yields 0 instead of
            // reading past the array.
            if (parameter.timeUnit < 0 || parameter.timeUnit >= static_cast<std::int32_t>(TimeUnitFactors.size())) {
                parameter.computedValue = 0;
                break;
            }
            // A time of 0 counts as one unit: with unit 1 it gives 100.
            const std::int64_t units = parameter.value == 0 ? 1 : parameter.value;
            const std::int64_t micros = units * TimeUnitFactors[static_cast<std::size_t>(parameter.timeUnit)];
            // 30000 in unit 2 makes 3000000000, which is held at 2147483647.
            parameter.computedValue = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                micros, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
            break;
        }
        default:
            // Serves ParameterCount and every kind without a case of its own. A value of 0 becomes
            // 1 when flagWord is set.
            parameter.computedValue = (parameter.value == 0 && parameter.flagWord != 0) ? 1 : parameter.value;
            break;
    }
    return parameter.computedValue;
}

// Decodes into a copy and commits only after the checks, so a false return leaves both the object
// and the table unchanged. On success the table keeps a pointer to parameter, which must then stay
// at its address: resizing the vector that holds it would leave the entry dangling. A second item
// with the same index replaces the first.
bool BindParameterItem(ParameterObject& parameter, std::span<ParameterObject*> parameterTable) {
    const std::uint8_t* bytes = parameter.streamBytes.data();
    ParameterObject decoded = parameter;
    decoded.kind = S16At(bytes + 0);
    const std::int16_t index = S16At(bytes + 2);
    // The word is sign-extended before it becomes unsigned, so FFFF is kept as FFFFFFFF.
    decoded.flagWord = static_cast<std::uint32_t>(static_cast<std::int32_t>(S16At(bytes + 4)));
    // Cleared because the copy may carry values from an earlier decode, and each kind sets only
    // some of these.
    decoded.timeUnit = 0;
    decoded.value = 0;
    decoded.channel = 0;
    decoded.offset = 0;
    // The bytes from 8 on are laid out differently for each kind, so the kind must be decoded
    // first.
    switch (decoded.kind) {
        case ParameterVoltage:
            decoded.value = S16At(bytes + 8);
            decoded.channel = static_cast<std::int8_t>(bytes[10]);
            // Signed, so that a trim can lower the code: a byte of FF means -1.
            decoded.offset = static_cast<std::int8_t>(bytes[11]);
            break;
        case ParameterTime:
            decoded.timeUnit = U16At(bytes + 8);
            decoded.value = U16At(bytes + 10);
            break;
        case ParameterCount:
            decoded.value = static_cast<std::int32_t>(U32At(bytes + 8));
            break;
        // An unknown kind is still accepted; with value 0 it computes to 1 if flagWord is set,
        // otherwise to 0.
        default:
            break;
    }

    // The index and the unit come from the data file and are used to index
    // the kernel's table and the unit factors.
    if (index < 0 || static_cast<std::size_t>(index) >= parameterTable.size()) return false;
    if (decoded.kind == ParameterTime && decoded.timeUnit > 2) return false;

    decoded.tableIndex = index;
    ComputeParameterValue(decoded);
    parameter = decoded;
    parameterTable[static_cast<std::size_t>(index)] = &parameter;
    return true;
}

std::string MakeResourceKey(int kindIndex, int code) {
    // Tested before the cast to ResourceKind; an index outside 0 to 7 gives an empty string.
    if (kindIndex < 0 || kindIndex > 7) return std::string();
    return ResourceKey(static_cast<ResourceKind>(kindIndex), code);
}

// ---------------------------------------------------------------------------
// Registration

#define ORBELIN_FAMILY_RECORD(T) \
    TStreamable* T::Build() {    \
        return BuildRecord<T>(); \
    }                            \
    const StreamClassRecord T::Record = {#T, &T::Build};

// Each line defines a class's Build and its Record. The record's name is the class name as spelled
// here, so renaming a class also changes the name it is registered under.
ORBELIN_FAMILY_RECORD(TDev)
ORBELIN_FAMILY_RECORD(TMemDev)
ORBELIN_FAMILY_RECORD(TDblBufMemDev)
ORBELIN_FAMILY_RECORD(TAddTabMemDev)
ORBELIN_FAMILY_RECORD(TExtraLoopDev)
ORBELIN_FAMILY_RECORD(TMemDevTest)
ORBELIN_FAMILY_RECORD(TPofDev)
ORBELIN_FAMILY_RECORD(TFamCode)
ORBELIN_FAMILY_RECORD(TWaveCode)
ORBELIN_FAMILY_RECORD(TPinCode)
ORBELIN_FAMILY_RECORD(TVarName)
ORBELIN_FAMILY_RECORD(TBVarName)
ORBELIN_FAMILY_RECORD(TDN)
ORBELIN_FAMILY_RECORD(TDNCol)

#undef ORBELIN_FAMILY_RECORD

void RegisterFamilyRecordStreamClasses() {
    // Defining a Record does not register it: a class added to the macro lines above needs an
    // entry in this list too.
    for (const StreamClassRecord* record :
         {&TMemDev::Record, &TDblBufMemDev::Record, &TAddTabMemDev::Record, &TExtraLoopDev::Record,
          &TMemDevTest::Record, &TPofDev::Record, &TDev::Record, &TFamCode::Record, &TWaveCode::Record,
          &TVarName::Record, &TBVarName::Record, &TPinCode::Record, &TDN::Record, &TDNCol::Record}) {
        RegisterStreamClass(*record);
    }
}
