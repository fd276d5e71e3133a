/*
 * Checks how family records are stored on a stream and how stored voltages, times and counts
 * become working values. Small helpers build records byte by byte; a memory stream hands them to
 * ReadObject, which picks the class by the name in the bytes, so the classes must be registered
 * first. Good records are checked field by field and written back, and bad ones must give a null
 * pointer and a bad stream. The later tests use no stream: they check DAC codes, the binding of
 * parameter items into a table, and resource keys against worked numbers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Catalogue.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The left operand is taken by value, so a chain of additions builds up a copy and the shared
// constants stay as they are.
Bytes operator+(Bytes a, const Bytes& b) {
    testsupport::Append(a, b);
    return a;
}

// Tag 2, "[" and the class name: the start of a new object on the stream.
Bytes Head(const std::string& className) {
    // One byte holds the length, so a name can have at most 255 characters. Head("TDev") gives
    // 0x02, '[', 4 and then the four letters.
    Bytes b = {0x02, '[', static_cast<std::uint8_t>(className.size())};
    testsupport::Append(b, className);
    return b;
}

// A length byte and then the characters, with no terminator. An empty text is a single zero byte.
Bytes Str(const std::string& text) {
    Bytes b = {static_cast<std::uint8_t>(text.size())};
    testsupport::Append(b, text);
    return b;
}

// Ends the body that Head began. In a collection, each contained object has its own closing byte
// before the collection's.
const Bytes Close = {']'};

struct MemoryStream {
    explicit MemoryStream(const Bytes& bytes = {})
        : buffer(std::string(bytes.begin(), bytes.end()), std::ios::in | std::ios::out | std::ios::binary),
          stream(&buffer) {}
    // Gives the whole buffer, including the bytes it was built with. To see only what was written,
    // start from an empty stream.
    Bytes Written() const {
        const std::string s = buffer.str();
        return Bytes(s.begin(), s.end());
    }
    // Must stay declared before `stream`: members are built in this order, and the stream is given
    // the buffer's address.
    std::stringbuf buffer;
    iopstream stream;
};

class FamilyRecordsTest : public ::testing::Test {
protected:
    // Reading finds a class by its name, so registration comes before each test. It is therefore
    // repeated when several tests run in one process.
    void SetUp() override { RegisterRecordStreamClasses(); }
};

// TDev body: family-code key 0x1234, pin-code key 0x0056, blank 0xFF.
const Bytes DevBody = {0x34, 0x12, 0x56, 0x00, 0xFF};
// TMemDev part: size 0x20000, width 8, normal layout 0x1000, configuration
// layout 0x60000001, buffer size 0x40000.
const Bytes MemBody = {0x00, 0x00, 0x02, 0x00, 0x08, 0x00, 0x00, 0x10, 0x00,
                       0x00, 0x01, 0x00, 0x00, 0x60, 0x00, 0x00, 0x04, 0x00};

void ExpectDev(const TDev& dev) {
    // Numbers are stored with the low byte first: 0x34, 0x12 at the start of DevBody is 0x1234.
    EXPECT_EQ(dev.familyCodeKey, 0x1234);
    EXPECT_EQ(dev.pinCodeKey, 0x0056);
    EXPECT_EQ(dev.blankValue, 0xFF);
}

// A template and not a function on TMemDev, because TMemDevTest has the same fields without being
// derived from TMemDev.
template <class T>
void ExpectMem(const T& dev) {
    // The 18 bytes split into 4, 2, 4, 4 and 4. The first four, 00 00 02 00, give 0x20000.
    EXPECT_EQ(dev.size, 0x20000u);
    EXPECT_EQ(dev.dataWidth, 8);
    EXPECT_EQ(dev.normalSectorLayout, 0x1000u);
    EXPECT_EQ(dev.configSectorLayout, 0x60000001u);
    EXPECT_EQ(dev.bufferSize, 0x40000u);
}

// One parameter item of 12 bytes: a 5.25 V voltage on channel 1, offset -2,
// kernel index 3.
const Bytes VoltageItem = {0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0D, 0x02, 0x01, 0xFE};

Bytes OptionBlock() {
    Bytes b(FamilyOptionBlockSize);
    // Neighbouring bytes differ by 7 and the pattern repeats only after 256 bytes, so a block read
    // one byte too early or too late would not match.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return b;
}

// A record read from hand-written bytes holds the expected fields, and
// writing it back gives the same bytes.
struct RecordCase {
    const char* name;
    // Serves as the input and as the expected output, so a row also fixes the order and width of
    // the fields when writing.
    Bytes bytes;
    // Gets the base pointer and does the cast itself, so each row also checks that the right class
    // was built.
    std::function<void(TStreamable*)> check;
};

class RecordFormat : public FamilyRecordsTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordFormat, ReadsTheFieldsAndWritesTheSameBytes) {
    MemoryStream in(GetParam().bytes);
    TStreamable* object = in.stream.ReadObject();
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(in.stream.good());
    // A failed ASSERT inside the check leaves only the check. The write and the DestroyObject call
    // below still run.
    GetParam().check(object);

    // A second, empty stream, so that its contents are exactly what WriteObject produced.
    MemoryStream out;
    out.stream.WriteObject(object);
    EXPECT_EQ(out.Written(), GetParam().bytes);
    // The object belongs to the test once it has been read. DestroyObject wants a TObject, which
    // is reached from the TStreamable base with a dynamic_cast.
    DestroyObject(dynamic_cast<TObject*>(object));
}

const RecordCase RecordCases[] = {
    RecordCase{"Dev", Head("TDev") + DevBody + Close,
               [](TStreamable* s) {
                   auto* dev = dynamic_cast<TDev*>(s);
                   ASSERT_NE(dev, nullptr);
                   ExpectDev(*dev);
               }},
    RecordCase{"MemDev", Head("TMemDev") + DevBody + MemBody + Close,
               [](TStreamable* s) {
                   auto* dev = dynamic_cast<TMemDev*>(s);
                   ASSERT_NE(dev, nullptr);
                   ExpectDev(*dev);
                   ExpectMem(*dev);
               }},
    RecordCase{"DblBufMemDev",
               Head("TDblBufMemDev") + DevBody + MemBody + Bytes{0x40, 0x00, 0x00, 0x00, 0x06, 0x00} + Close,
               [](TStreamable* s) {
                   auto* dev = dynamic_cast<TDblBufMemDev*>(s);
                   ASSERT_NE(dev, nullptr);
                   ExpectMem(*dev);
                   // The extra fields follow the memory part: four bytes for the length, 0x40,
                   // then two for the operation, 6.
                   EXPECT_EQ(dev->secondLength, 0x40u);
                   EXPECT_EQ(dev->combineOperation, 6);
               }},
    RecordCase{"AddTabMemDev", Head("TAddTabMemDev") + DevBody + MemBody + Bytes{0x03, 0x00} + Close,
               [](TStreamable* s) {
                   auto* dev = dynamic_cast<TAddTabMemDev*>(s);
                   ASSERT_NE(dev, nullptr);
                   ExpectMem(*dev);
                   // Only two bytes follow the memory part here, where TDblBufMemDev has six. The
                   // class name in the head decides how many are read.
                   EXPECT_EQ(dev->segmentListIndex, 3);
               }},
    // Rows, then range length, then the row width.
    RecordCase{"ExtraLoopDev",
               Head("TExtraLoopDev") + DevBody + MemBody +
                   Bytes{0x10, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x0C, 0x00} + Close,
               [](TStreamable* s) {
                   auto* dev = dynamic_cast<TExtraLoopDev*>(s);
                   ASSERT_NE(dev, nullptr);
                   ExpectMem(*dev);
                   EXPECT_EQ(dev->rows, 0x10u);
                   EXPECT_EQ(dev->rangeLength, 0x2000u);
                   EXPECT_EQ(dev->rowWidth, 12);
               }},
    // The test byte comes before the memory fields, and it is no TMemDev.
    RecordCase{"MemDevTest", Head("TMemDevTest") + DevBody + Bytes{0x5A} + MemBody + Close,
               [](TStreamable* s) {
                   auto* dev = dynamic_cast<TMemDevTest*>(s);
                   ASSERT_NE(dev, nullptr);
                   EXPECT_EQ(dynamic_cast<TMemDev*>(s), nullptr);
                   ExpectDev(*dev);
                   EXPECT_EQ(dev->testOption, 0x5A);
                   ExpectMem(*dev);
               }},
    RecordCase{"PofDev", Head("TPofDev") + DevBody + Bytes{0x02, 0x01} + Close,
               [](TStreamable* s) {
                   auto* dev = dynamic_cast<TPofDev*>(s);
                   ASSERT_NE(dev, nullptr);
                   ExpectDev(*dev);
                   EXPECT_EQ(dev->pofCoreKey, 0x0102);
               }},
    // Wave count 2 before parameter count 1; with the 460-byte block.
    RecordCase{
        "FamCodeWithBlock",
        Head("TFamCode") + Bytes{0x02, 0x00, 0x01, 0x00} + Bytes{0x05, 0x00, 0x10, 0x00, 0x09, 0x00, 0x11, 0x00} +
            VoltageItem + Bytes{0x01, 0x00} + OptionBlock() + Bytes{0x11, 0x27} + Close,
        [](TStreamable* s) {
            auto* fam = dynamic_cast<TFamCode*>(s);
            ASSERT_NE(fam, nullptr);
            // Both counts come before any entry: 2 waves, 1 parameter. The waves follow with four
            // bytes each, a row and then a key, so the first is row 5 with key 0x10.
            ASSERT_EQ(fam->waves.size(), 2u);
            EXPECT_EQ(fam->waves[0].routineRow, 5);
            EXPECT_EQ(fam->waves[0].waveCodeKey, 0x10);
            EXPECT_EQ(fam->waves[1].routineRow, 9);
            EXPECT_EQ(fam->waves[1].waveCodeKey, 0x11);
            ASSERT_EQ(fam->parameters.size(), 1u);
            // Reading keeps the item's 12 bytes as they are. Their meaning is worked out later by
            // BindParameterItem.
            EXPECT_EQ(Bytes(fam->parameters[0].streamBytes.begin(), fam->parameters[0].streamBytes.end()), VoltageItem);
            // The word 0x0001 ahead of the block says that one follows. With 0 the configuration
            // code comes next.
            ASSERT_TRUE(fam->block.has_value());
            EXPECT_EQ(Bytes(fam->block->begin(), fam->block->end()), OptionBlock());
            // The bytes 0x11, 0x27 are 0x2711, which is 10001. A block read at the wrong length
            // would spoil this value too.
            EXPECT_EQ(fam->configurationCode, 10001);
        }},
    RecordCase{"FamCodeWithoutBlock", Head("TFamCode") + Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00} + Close,
               [](TStreamable* s) {
                   auto* fam = dynamic_cast<TFamCode*>(s);
                   ASSERT_NE(fam, nullptr);
                   // The eight zero bytes are four words: wave count, parameter count, block flag
                   // and configuration code. A record without any contents is valid.
                   EXPECT_TRUE(fam->waves.empty());
                   EXPECT_TRUE(fam->parameters.empty());
                   EXPECT_FALSE(fam->block.has_value());
                   EXPECT_EQ(fam->configurationCode, 0);
               }},
    RecordCase{"WaveCode", Head("TWaveCode") + Bytes{0x01, 0x00, 0x03, 0x00, 0xA1, 0xB2, 0xC3} + Close,
               [](TStreamable* s) {
                   auto* wave = dynamic_cast<TWaveCode*>(s);
                   ASSERT_NE(wave, nullptr);
                   // The first word is the flag and the second the length, 3, which decides how
                   // many bytes are read after it.
                   EXPECT_EQ(wave->rawFlag, 1);
                   EXPECT_EQ(wave->bytes, (Bytes{0xA1, 0xB2, 0xC3}));
               }},
    // A 28-pin package (offset 10): pin 37 is the last socket pin.
    RecordCase{"PinCode",
               Head("TPinCode") + Bytes{0x07, 28, 2, 1} + Bytes{0x00, 0x00, 0x02, 0x00, 0, 37} +
                   Bytes{0x03, 0x00, 0x01, 0x00, 13} + Bytes{0x00, 0x00, 0x03, 0x00} + Close,
               [](TStreamable* s) {
                   auto* pin = dynamic_cast<TPinCode*>(s);
                   ASSERT_NE(pin, nullptr);
                   EXPECT_EQ(pin->firstByte, 7);
                   EXPECT_EQ(pin->packagePinCount, 28);
                   // The head bytes are 7, 28 pins, 2 groups and 1 pair. An offset of 10 is half
                   // of the 20 pins by which the package falls short of 48.
                   EXPECT_EQ(pin->SocketOffset(), 10);
                   ASSERT_EQ(pin->groups.size(), 2u);
                   EXPECT_EQ(pin->groups[0].id, 0);
                   // A group is an id word, a count word and one byte per pin. Pin 0 is accepted
                   // as an entry.
                   EXPECT_EQ(pin->groups[0].pins, (Bytes{0, 37}));
                   EXPECT_EQ(pin->groups[1].id, 3);
                   EXPECT_EQ(pin->groups[1].pins, (Bytes{13}));
                   ASSERT_EQ(pin->pairs.size(), 1u);
                   // A pair takes two words, first the role and then the pin, whereas the pins of
                   // a group are single bytes.
                   EXPECT_EQ(pin->pairs[0].role, 0);
                   EXPECT_EQ(pin->pairs[0].pin, 3);
               }},
    RecordCase{"VarName", Head("TVarName") + Bytes{0x03, 0x00} + Str("VCC") + Str("") + Str("ABCDEFGHIJKLMN") + Close,
               [](TStreamable* s) {
                   auto* names = dynamic_cast<TVarName*>(s);
                   ASSERT_NE(names, nullptr);
                   // An empty name is kept and still takes a place in the list, so later names
                   // keep their index. Fourteen characters are accepted, while the table of bad
                   // records has 15 refused.
                   EXPECT_EQ(names->names, (std::vector<std::string>{"VCC", "", "ABCDEFGHIJKLMN"}));
               }},
    RecordCase{"BVarName", Head("TBVarName") + Bytes{0x01, 0x00} + Str("Address") + Close,
               [](TStreamable* s) {
                   auto* names = dynamic_cast<TBVarName*>(s);
                   ASSERT_NE(names, nullptr);
                   EXPECT_EQ(names->names, (std::vector<std::string>{"Address"}));
               }},
    RecordCase{"DN", Head("TDN") + Str("_FUN_READ") + Bytes{0x07, 0x01} + Close,
               [](TStreamable* s) {
                   auto* dn = dynamic_cast<TDN*>(s);
                   ASSERT_NE(dn, nullptr);
                   EXPECT_EQ(dn->name, "_FUN_READ");
                   EXPECT_EQ(dn->number, 0x0107);
               }},
    RecordCase{"DNCol",
               Head("TDNCol") + Bytes{3, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0} + Head("TDN") + Str("_BUF_Address") +
                   Bytes{0x02, 0x00} + Close + Head("TDN") + Str("_FUN_READ") + Bytes{0x05, 0x00} + Close +
                   Head("TDN") + Str("_VAR_VCC") + Bytes{0x01, 0x00} + Close + Bytes{0, 0, 0, 0} + Close,
               [](TStreamable* s) {
                   auto* col = dynamic_cast<TDNCol*>(s);
                   ASSERT_NE(col, nullptr);
                   // The three numbers at the start are the count, the limit and the growth step.
                   // The limit may be larger than the count.
                   ASSERT_EQ(col->GetCount(), 3);
                   EXPECT_EQ(col->GetLimit(), 4);
                   EXPECT_EQ(col->GetDelta(), 8);
                   // Starts at a value that is no valid index, so the 1 found below must come from
                   // FindKey.
                   std::int32_t at = -1;
                   ASSERT_TRUE(col->FindKey("_FUN_READ", at));
                   EXPECT_EQ(at, 1);
                   EXPECT_EQ(col->At(at)->number, 5);
                   // The search distinguishes upper and lower case, so the same name in small
                   // letters is not found.
                   EXPECT_FALSE(col->FindKey("_fun_read", at));
               }},
};

INSTANTIATE_TEST_SUITE_P(FamilyRecords, RecordFormat, ::testing::ValuesIn(RecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Records a data file should not hold: each reads as a missing record and
// leaves the stream bad, with nothing leaked.
struct BadRecordCase {
    const char* name;
    Bytes bytes;
};

class BadFamilyRecord : public FamilyRecordsTest, public ::testing::WithParamInterface<BadRecordCase> {};

TEST_P(BadFamilyRecord, IsRefused) {
    // The zero bytes at the end keep a complete record from being refused just because the stream
    // stops. Rows that are meant to end early stay too short even so: MemDevEndsEarly has 2 + 8 of
    // the 18 memory bytes, and BlockEndsEarly has 108 of 460.
    MemoryStream in(GetParam().bytes + Bytes(8, 0));
    EXPECT_EQ(in.stream.ReadObject(), nullptr);
    // The null pointer alone could also stand for a stored null object. The bad stream tells the
    // caller that the data was wrong.
    EXPECT_TRUE(in.stream.bad());
}

// The count is 2, so the reader expects another name after DnRead. The rows that use this head
// differ only in that second entry.
const Bytes DNColHead2 = Head("TDNCol") + Bytes{2, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0};
const Bytes DnRead = Head("TDN") + Str("_FUN_READ") + Bytes{0x05, 0x00} + Close;

// Counts of 128 in a byte, and words with the top bit set, turn negative when read as signed
// numbers, so they must be refused before they size a loop or an allocation. A length beyond the
// end of the stream is refused too: WaveLongerThanTheStream announces 256 bytes and has 9 left,
// counting the zeros added by the test.
INSTANTIATE_TEST_SUITE_P(
    FamilyRecords, BadFamilyRecord,
    ::testing::Values(
        BadRecordCase{"MemDevEndsEarly", Head("TMemDev") + DevBody + Bytes{0x00, 0x00}},
        BadRecordCase{"PackageOf49Pins", Head("TPinCode") + Bytes{0, 49, 0, 0} + Close},
        BadRecordCase{"GroupCountOf128", Head("TPinCode") + Bytes{0, 28, 128, 0} + Close},
        BadRecordCase{"PairCountOf128", Head("TPinCode") + Bytes{0, 28, 0, 128} + Close},
        BadRecordCase{"GroupOf48Pins", Head("TPinCode") + Bytes{0, 48, 1, 0, 0, 0, 48, 0} + Bytes(48, 1) + Close},
        // 28 pins sit at socket offset 10: package pin 38 would be socket pin 48.
        BadRecordCase{"GroupPinOutsideTheSocket", Head("TPinCode") + Bytes{0, 28, 1, 0, 0, 0, 1, 0, 38} + Close},
        BadRecordCase{"PairPinOutsideTheSocket", Head("TPinCode") + Bytes{0, 28, 0, 1, 0, 0, 38, 0} + Close},
        BadRecordCase{"GroupLongerThanTheStream", Head("TPinCode") + Bytes{0, 48, 1, 0, 0, 0, 40, 0, 1, 2}},
        BadRecordCase{"WaveCountWithTopBit", Head("TFamCode") + Bytes{0x00, 0x80, 0x00, 0x00} + Close},
        BadRecordCase{"ParameterCountWithTopBit", Head("TFamCode") + Bytes{0x00, 0x00, 0x01, 0x80} + Close},
        BadRecordCase{"ParametersBeyondTheStream", Head("TFamCode") + Bytes{0x00, 0x00, 0x10, 0x00} + VoltageItem},
        BadRecordCase{"BlockEndsEarly", Head("TFamCode") + Bytes{0, 0, 0, 0, 1, 0} + Bytes(100, 0)},
        BadRecordCase{"WaveLongerThanTheStream", Head("TWaveCode") + Bytes{0x00, 0x00, 0x00, 0x01, 0xA1}},
        BadRecordCase{"VariableNameOf15", Head("TVarName") + Bytes{0x01, 0x00} + Str("ABCDEFGHIJKLMNO") + Close},
        BadRecordCase{"VariableCountWithTopBit", Head("TBVarName") + Bytes{0x00, 0x80} + Close},
        BadRecordCase{"DefinedNameOf50", Head("TDN") + Str(std::string(50, 'N')) + Bytes{0, 0} + Close},
        BadRecordCase{"NullDefinedName", DNColHead2 + DnRead + Bytes{0x00} + Bytes{0, 0, 0, 0} + Close},
        // The collection frees its names: one name held twice would be freed twice.
        BadRecordCase{"DefinedNameHeldTwice",
                      DNColHead2 + DnRead + Bytes{0x01, 0x01, 0x00} + Bytes{0, 0, 0, 0} + Close},
        BadRecordCase{"DefinedNameOfAnotherClass",
                      DNColHead2 + DnRead + Head("TWaveCode") + Bytes{0, 0, 0, 0} + Close + Bytes{0, 0, 0, 0} + Close}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FamilyRecordsTest, FortySevenPinPackageUsesEverySocketPin) {
    // Offset 0: package pin 47 is socket pin 47.
    MemoryStream in(Head("TPinCode") + Bytes{0, 47, 1, 0, 0, 0, 1, 0, 47} + Close);
    // The static casts below rely on the stream holding a TPinCode, which is the class named in
    // its head.
    TStreamable* object = in.stream.ReadObject<TPinCode>();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<TPinCode*>(object)->SocketOffset(), 0);
    DestroyObject(static_cast<TPinCode*>(object));
}

// A class left out of the registration could not be built from a data file, so every name is
// looked up. The name is added to the message because the loop would otherwise hide which one
// failed.
TEST_F(FamilyRecordsTest, RegistersEveryRecordClass) {
    for (const char* name : {"TMemDev", "TDblBufMemDev", "TAddTabMemDev", "TExtraLoopDev", "TMemDevTest", "TPofDev",
                             "TDev", "TFamCode", "TWaveCode", "TVarName", "TBVarName", "TPinCode", "TDN", "TDNCol",
                             "TDevice", "TDevPool", "TVendor", "TDeviceCollection", "TVendorCollection"}) {
        EXPECT_NE(FindStreamClass(name), nullptr) << name;
    }
}

TEST_F(FamilyRecordsTest, ReleaseDependentsFreesTheLoadedRecords) {
    auto* dev = new TPofDev;
    dev->famCode.reset(new TFamCode);
    dev->pinCode.reset(new TPinCode);
    dev->pofCoreCode.reset(new TWaveCode);
    // Frees the three loaded records and leaves the pointers null. The device itself lives on and
    // is destroyed separately below.
    dev->ReleaseDependents();
    EXPECT_EQ(dev->famCode, nullptr);
    EXPECT_EQ(dev->pinCode, nullptr);
    EXPECT_EQ(dev->pofCoreCode, nullptr);
    DestroyObject(dev);
}

// ---------------------------------------------------------------------------
// DAC conversion

struct DacCase {
    std::int32_t voltage;  // 1/100 V
    // Channel 0 has its own table pair; the row with channel 7 shows that other numbers share the
    // pair of channel 1.
    int channel;
    int code;
};

// GoogleTest prints a case with this, so a failure shows the channel and the voltage in place of
// raw bytes.
void PrintTo(const DacCase& c, std::ostream* os) {
    *os << "channel " << c.channel << " " << c.voltage << "cV";
}

class VoltsToDac : public ::testing::TestWithParam<DacCase> {};

TEST_P(VoltsToDac, GivesTheTableCode) {
    EXPECT_EQ(VoltsToDacCode(GetParam().voltage, GetParam().channel), GetParam().code);
}

// In the row notes, s is the voltage divided by 50 and r the remainder. The code is the table
// entry for s plus (half the divisor + 10 r) / divisor, so the integer division rounds to the
// nearest step. For 525, s is 10 and r is 25: 157 + 268 / 36 = 164. At 2000 the table has ended,
// so s stays at 35 with r 0, and results above 255 are held there.
INSTANTIATE_TEST_SUITE_P(FamilyRecords, VoltsToDac,
                         ::testing::Values(DacCase{500, 0, 157},   // s 10, r 0
                                           DacCase{525, 0, 164},   // 157 + (18 + 250) / 36
                                           DacCase{0, 1, 64},      // T1[0]
                                           DacCase{1250, 1, 219},  // s 25, r 0
                                           DacCase{1250, 7, 219},  // any channel but 0 uses pair 1
                                           DacCase{2000, 0, 255},  // s 35: 255 + 127 / 255
                                           DacCase{0, 0, 51},      // T0[0]
                                           DacCase{49, 0, 64},     // 51 + (18 + 490) / 37 = 51 + 13
                                           DacCase{50, 0, 65},     // 65 + (83 + 0) / 167
                                           DacCase{1799, 0, 255},  // 255 + (127 + 490) / 255, held at 255
                                           DacCase{1500, 1, 251},  // s 30: 251 + 36 / 72
                                           DacCase{-250, 0, 51},   // below 0 V counts as 0
                                           DacCase{std::numeric_limits<std::int32_t>::max(), 1, 255}),
                         testsupport::PrintedName{});

struct FloatDacCase {
    int channel;
    // In volts, while the integer function takes hundredths of a volt: 5.25 here is 525 there, and
    // both give 164.
    float volts;
    int code;
};

void PrintTo(const FloatDacCase& c, std::ostream* os) {
    *os << "channel " << c.channel << " " << c.volts << "V";
}

class FloatVoltsToDac : public ::testing::TestWithParam<FloatDacCase> {};

TEST_P(FloatVoltsToDac, TruncatesToHundredths) {
    EXPECT_EQ(FloatVoltsToDacCode(GetParam().channel, GetParam().volts), GetParam().code);
}

// Not a number, and values too large for the integer type, have no defined conversion in C++, so
// they must be caught before the cast. 1.0e9 V would be 10^11 hundredths, far beyond 32 bits. It
// ends at 255, and not a number counts as 0 V.
INSTANTIATE_TEST_SUITE_P(FamilyRecords, FloatVoltsToDac,
                         ::testing::Values(FloatDacCase{0, 5.0f, 157}, FloatDacCase{0, 5.25f, 164},
                                           FloatDacCase{1, 12.5f, 219}, FloatDacCase{0, 0.0f, 51},
                                           // A negative voltage is 0 V, not a wrapped table index.
                                           FloatDacCase{0, -3.0f, 51}, FloatDacCase{1, -0.01f, 64},
                                           FloatDacCase{0, std::numeric_limits<float>::quiet_NaN(), 51},
                                           FloatDacCase{0, 1.0e9f, 255}, FloatDacCase{1, 400.0f, 255}),
                         testsupport::PrintedName{});

// ---------------------------------------------------------------------------
// Parameter items

struct BindCase {
    const char* name;
    Bytes item;  // the 12 stored bytes
    // Expected kind, from the first word of the item: 0 is a voltage, 1 a time and 2 a count.
    // Another number is kept but gets no value.
    std::int32_t kind;
    // Expected slot, from the second word. It is signed, so 0xFFFF means -1 and is refused.
    std::int16_t index;
    // The value as stored, before any scaling. A stored time of 0 stays 0 here, although it is
    // computed as one unit.
    std::int32_t value;
    // The value ready for use: a DAC code for a voltage, microseconds for a time, the plain number
    // for a count.
    std::int32_t computed;
};

class BindParameter : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindParameter, ComputesTheValueAndEntersTheItemAtItsIndex) {
    const BindCase& c = GetParam();
    ParameterObject parameter;
    // Copies the item whole into the fixed array of stored bytes, so a row must not hold more than
    // 12.
    std::copy(c.item.begin(), c.item.end(), parameter.streamBytes.begin());
    // Starts with null in every slot, so the loop below can tell that just one was filled.
    std::array<ParameterObject*, 8> table{};
    ASSERT_TRUE(BindParameterItem(parameter, table));
    EXPECT_EQ(parameter.kind, c.kind);
    EXPECT_EQ(parameter.tableIndex, c.index);
    EXPECT_EQ(parameter.value, c.value);
    EXPECT_EQ(parameter.computedValue, c.computed);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The table holds the address of the item, not a copy, so the item must live as long as
        // the table is used.
        EXPECT_EQ(table[i], i == static_cast<std::size_t>(c.index) ? &parameter : nullptr) << i;
    }
}

// In a voltage item, bytes 8 and 9 are hundredths of a volt, byte 10 the channel and byte 11 a
// signed offset: 0xC4 is -60, and 51 - 60 is held at 0. In a time item they are a unit word and a
// value word, with factors of 1, 100 and 100000 for units 0, 1 and 2, so 10 in unit 1 is 1000. A
// count uses all four bytes: 0x00011170 is 70000.
INSTANTIATE_TEST_SUITE_P(
    FamilyRecords, BindParameter,
    ::testing::Values(
        // kind, index, flag, -, value / channel / offset
        BindCase{"Voltage", VoltageItem, 0, 3, 525, 103},  // pair 1: 102 + (36 + 250) / 72, then -2
        BindCase{"VoltageOffsetBelowTableCode", {0, 0, 1, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0xFD}, 0, 1, 0, 48},
        // The DAC takes 0 to 255: an offset must not wrap the code.
        BindCase{"VoltageOffsetHeldAtZero", {0, 0, 2, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0xC4}, 0, 2, 0, 0},
        BindCase{"VoltageOffsetHeldAt255", {0, 0, 2, 0, 0, 0, 0, 0, 0x08, 0x07, 0x00, 0x05}, 0, 2, 1800, 255},
        BindCase{"TimeZeroIsOneUnit", {1, 0, 4, 0, 0, 0, 0, 0, 0x02, 0x00, 0x00, 0x00}, 1, 4, 0, 100000},
        BindCase{"TimeInTenthsOfMilliseconds", {1, 0, 5, 0, 0, 0, 0, 0, 0x01, 0x00, 0x0A, 0x00}, 1, 5, 10, 1000},
        BindCase{"TimeInMicroseconds", {1, 0, 5, 0, 0, 0, 0, 0, 0x00, 0x00, 0xE8, 0x03}, 1, 5, 1000, 1000},
        // 65535 x 100000 us does not fit 32 bits; it must not wrap to a short time.
        BindCase{"LongTimeHeldAtTheLargestValue",
                 {1, 0, 6, 0, 0, 0, 0, 0, 0x02, 0x00, 0xFF, 0xFF},
                 1,
                 6,
                 65535,
                 std::numeric_limits<std::int32_t>::max()},
        BindCase{"CountZeroWithFlagIsOne", {2, 0, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 2, 7, 0, 1},
        BindCase{"CountZeroWithoutFlagIsZero", {2, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 7, 0, 0},
        BindCase{"CountOf32Bits", {2, 0, 0, 0, 1, 0, 0, 0, 0x70, 0x11, 0x01, 0x00}, 2, 0, 70000, 70000},
        BindCase{"OtherKindKeepsNoValue", {9, 0, 3, 0, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}, 9, 3, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BindParameterRefused, IndexOrUnitOutsideTheTablesLeavesTheTableAlone) {
    // The valid slots are 0 to 7 and the valid time units 0 to 2. The rows take the nearest values
    // outside and the extremes, which would otherwise index past a table.
    const Bytes items[] = {
        {0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},  // index -1
        {2, 0, 0x08, 0x00, 0, 0, 0, 0, 1, 0, 0, 0},  // index 8 of an 8-entry table
        {2, 0, 0x00, 0x80, 0, 0, 0, 0, 1, 0, 0, 0},  // index -32768
        {1, 0, 0x01, 0x00, 0, 0, 0, 0, 3, 0, 1, 0},  // time unit 3
        {1, 0, 0x01, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 1, 0},
    };
    for (const Bytes& item : items) {
        // The item and the table are new in each round, so an entry left by one row cannot affect
        // the next.
        ParameterObject parameter;
        std::copy(item.begin(), item.end(), parameter.streamBytes.begin());
        std::array<ParameterObject*, 8> table{};
        EXPECT_FALSE(BindParameterItem(parameter, table));
        // A refused item must not leave its address behind, since the item goes out of scope at
        // the end of this round.
        for (ParameterObject* entry : table) EXPECT_EQ(entry, nullptr);
    }
    ParameterObject parameter;
    // An empty table has no valid slot, so the item is refused whatever its index is.
    EXPECT_FALSE(BindParameterItem(parameter, std::span<ParameterObject*>()));
}

// The computation works from the item's fields and not from its stored bytes, so it can be
// repeated after an edit without binding the item again.
TEST(ComputeParameter, FollowsAnEditedValue) {
    ParameterObject parameter;
    parameter.kind = ParameterTime;
    parameter.timeUnit = 1;
    parameter.value = 25;
    // Unit 1 has the factor 100, so 25 gives 2500. The value 0 below counts as one unit and gives
    // 100.
    EXPECT_EQ(ComputeParameterValue(parameter), 2500);
    parameter.value = 0;
    EXPECT_EQ(ComputeParameterValue(parameter), 100);
    // The result is returned and also stored in the item, so both stay in step.
    EXPECT_EQ(parameter.computedValue, 100);

    parameter.kind = ParameterVoltage;
    parameter.channel = 0;
    parameter.offset = 0;
    parameter.value = 500;
    // 500 hundredths on channel 0 is exactly table step 10, code 157, and the offset of 0 leaves
    // it there.
    EXPECT_EQ(ComputeParameterValue(parameter), 157);
    parameter.value = -500;  // an edit below 0 V
    EXPECT_EQ(ComputeParameterValue(parameter), 51);

    // A unit set behind the binding's back still never indexes past the factors.
    parameter.kind = ParameterTime;
    parameter.timeUnit = 7;
    // Only units 0 to 2 have a factor, so unit 7 gives 0 and not a value read from beyond the
    // factors.
    EXPECT_EQ(ComputeParameterValue(parameter), 0);
}

TEST(ResourceKeys, NumberedFamilyRecords) {
    // The key is a letter chosen by the first argument and then the number in lower-case hex
    // without padding, so 0x1A becomes "1a".
    EXPECT_EQ(MakeResourceKey(1, 0x1A), "M1a");
    // The number is widened as a signed 16-bit value: 0xFFFE is -2, which has eight digits in 32
    // bits. A lookup has to use this long form.
    EXPECT_EQ(MakeResourceKey(0, 0xFFFE), "Dfffffffe");
    EXPECT_EQ(MakeResourceKey(4, 0), "W0");
    // First arguments with no letter, on either side of the range, give an empty key.
    EXPECT_EQ(MakeResourceKey(8, 1), "");
    EXPECT_EQ(MakeResourceKey(-1, 1), "");
}

}  // namespace
