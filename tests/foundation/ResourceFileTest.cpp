/*
 * Checks the reader of resource files, which hold stored objects and an index that finds them by
 * key. The reader first searches for the block header, stepping over an executable stub or a
 * foreign block, then loads the index and reads a record on request. The tests put prefixes before
 * one hand-written block, or patch its bytes, and look at the base, the index and the values read.
 * Damage to the header or index must leave an empty index, and damage to one record must leave the
 * others readable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ResourceFile.h"
#include "tests/support/ResourceFileWriter.h"
#include "tests/support/ScratchEnvironment.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The characters of a text, without a length byte.
Bytes Chars(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

Bytes Zeros(std::size_t n) {
    return Bytes(n, 0);
}

// A stored record holding one u16.
class TRezValue : public TObject, public TStreamable {
public:
    explicit TRezValue(std::uint16_t v = 0) : value(v) {}
    const char* ClassName() const override { return "TRezValue"; }
    TStreamable* Read(ipstream& is) override {
        value = is.ReadWord();
        return this;
    }
    void Write(opstream& os) const override { os.WriteWord(value); }
    static TStreamable* Build() { return new TRezValue; }
    static const StreamClassRecord Record;
    std::uint16_t value;
};
const StreamClassRecord TRezValue::Record = {"TRezValue", &TRezValue::Build};

// A resource block written by hand: "W1a" -> 0x1234 at 12, "Version" -> 1200
// at 27, the index at 42, 109 bytes in all.
const Bytes Block = Chars("FBPR") + Bytes{0x65, 0, 0, 0, 0x2A, 0, 0, 0} +
                    // 12: W1a
                    Bytes{0x02, '[', 9} + Chars("TRezValue") + Bytes{0x34, 0x12, ']'} +
                    // 27: Version
                    Bytes{0x02, '[', 9} + Chars("TRezValue") + Bytes{0xB0, 0x04, ']'} +
                    // 42: the index: count 2, limit 8, delta 8, entries sorted by key, duplicates 0
                    Bytes{0x02, '[', 19} + Chars("TResourceCollection") + Bytes{2, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0} +
                    Bytes{27, 0, 0, 0, 15, 0, 0, 0, 7} + Chars("Version") +  // entry at 76
                    Bytes{12, 0, 0, 0, 15, 0, 0, 0, 3} + Chars("W1a") + Bytes{0, 0, 0, 0, ']'};

// The header field with the position of the index, the last 4 of the header's 12 bytes.
constexpr std::size_t IndexPositionAt = 8;
// An entry begins with the position of its record, so patching these 4 bytes redirects "Version"
// and leaves its size and key alone.
constexpr std::size_t VersionEntryAt = 76;

// Works on a copy and writes the value with its low byte first: 0x1000 at 8 becomes 00 10 00 00 in
// bytes 8 to 11. A position past the end throws.
Bytes Patched(Bytes bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

// An executable stub: "MZ", bytes in the last page, pages, then zeros up to
// the given length.
Bytes Stub(std::uint16_t lastPage, std::uint16_t pages, std::size_t length) {
    // A page has 512 bytes, and a last page of 0 bytes means that it is full. Three pages give 3 *
    // 512 = 1536, and with 0x90 bytes in the last one 2 * 512 + 144 = 1168. The length is passed
    // separately so that a test can make the file shorter than the stub claims.
    Bytes b = {'M',
               'Z',
               static_cast<std::uint8_t>(lastPage),
               static_cast<std::uint8_t>(lastPage >> 8),
               static_cast<std::uint8_t>(pages),
               static_cast<std::uint8_t>(pages >> 8),
               0,
               0};
    b.resize(length, 0);
    return b;
}

class ResourceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The index is itself a stored object, a TResourceCollection, so its class must be
        // registered before a file is opened.
        RegisterResourceFileStreamClasses();
        RegisterStreamClass(TRezValue::Record);
        folder = scratch.Path();
        ASSERT_FALSE(folder.empty());
    }

    // Uses the same file name for each call, so a second call within a test would overwrite the
    // file of the first.
    std::unique_ptr<TResourceFile> Open(const Bytes& bytes) {
        const std::filesystem::path path = folder / "test.rez";
        EXPECT_TRUE(testsupport::WriteBytesToFile(path, bytes));
        return std::make_unique<TResourceFile>(std::make_unique<fpstream>(path, std::ios::in));
    }

    // The value stored under the key, or -1 when Get gives nothing.
    static int Value(TResourceFile& file, const char* key) {
        TRezValue* v = file.Get<TRezValue>(key);
        // A stored value is a u16 and never negative, so -1 cannot be mistaken for one.
        if (v == nullptr) return -1;
        const int value = v->value;
        // Get hands over a new object that the caller has to free.
        DestroyObject(v);
        return value;
    }

    testsupport::ScratchFolder scratch;
    std::filesystem::path folder;
};

struct KeyCase {
    ResourceKind kind;
    int code;
    const char* key;
};

TEST(ResourceKeyTest, LetterAndLowerCaseHexOfTheSignExtendedCode) {
    // The code is cut to 16 bits, sign-extended to 32 and printed without leading zeros. So 0xFFFE
    // becomes -2 and prints as fffffffe, while 0x7FFF stays positive and prints as 7fff.
    const KeyCase cases[] = {
        {KindFamCode, 0x1A, "M1a"},
        {KindDevice, 0xFFFE, "Dfffffffe"},
        {KindDevice, 0, "D0"},
        {KindWaveCode, 0x7FFF, "W7fff"},
        {KindPinCode, 0x8000, "Pffff8000"},
        {KindPofCore, -1, "Affffffff"},
        {KindF, 0xABC, "Fabc"},
        {KindN, 1, "N1"},
        {KindX, 0x100, "X100"},
        {KindDevice, 0x12345, "D2345"},  // only the low 16 bits are a code
    };
    for (const KeyCase& c : cases) EXPECT_EQ(ResourceKey(c.kind, c.code), c.key);
}

struct HeaderCase {
    const char* name;
    Bytes prefix;
    std::streamoff base;
};

class HeaderSearch : public ResourceFileTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderSearch, FindsTheBlockAfterWhatPrecedesIt) {
    const HeaderCase& c = GetParam();
    auto file = Open(c.prefix + Block);
    EXPECT_TRUE(file->HasHeader());
    EXPECT_EQ(file->Base(), c.base);
    // Positions count from the start of the block and not of the file, so this stays 0x2A whatever
    // the prefix, and Base has to be added to reach the bytes.
    EXPECT_EQ(file->IndexPosition(), 0x2Au);
    EXPECT_EQ(file->Index().GetCount(), 2);
    EXPECT_EQ(Value(*file, "W1a"), 0x1234);
    EXPECT_EQ(Value(*file, "Version"), 1200);
    EXPECT_EQ(Value(*file, "W1a"), 0x1234);  // read again with fresh tables
    // A key must match in full and in case; a shorter key, another case or an empty key finds
    // nothing.
    EXPECT_EQ(file->Get("W1"), nullptr);
    EXPECT_EQ(file->Get("version"), nullptr);
    EXPECT_EQ(file->Get(""), nullptr);
}

const Bytes Foreign = Bytes{'F', 'B', 'X', 'Y', 0x28, 0, 0, 0} + Zeros(40);  // 0x20 + 16 = 48 bytes

// The base is the sum of what is skipped. A foreign size of 0x2F is rounded down to 0x20 before 16
// is added, which gives 48 just as 0x28 does. A stub of 1168 bytes and a foreign block of 48 put
// the header at 1216.
INSTANTIATE_TEST_SUITE_P(ResourceFile, HeaderSearch,
                         ::testing::Values(HeaderCase{"AtStart", {}, 0},
                                           HeaderCase{"FullPagesStub", Stub(0, 3, 1536), 1536},
                                           HeaderCase{"ShortLastPageStub", Stub(0x90, 3, 1168), 1168},
                                           HeaderCase{"ForeignBlock", Foreign, 48},
                                           HeaderCase{"ForeignBlockSizeRoundsDown",
                                                      Bytes{'F', 'B', 'X', 'Y', 0x2F, 0, 0, 0} + Zeros(40), 48},
                                           HeaderCase{"StubThenForeignBlock", Stub(0x90, 3, 1168) + Foreign, 1216}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoHeaderCase {
    const char* name;
    Bytes bytes;
};

class NoHeader : public ResourceFileTest, public ::testing::WithParamInterface<NoHeaderCase> {};

TEST_P(NoHeader, GivesAnEmptyIndex) {
    auto file = Open(GetParam().bytes);
    EXPECT_FALSE(file->HasHeader());
    // Without a header the index position falls back to 12, right behind the place of a 12-byte
    // header.
    EXPECT_EQ(file->IndexPosition(), 12u);
    EXPECT_EQ(file->Index().GetCount(), 0);
    EXPECT_EQ(file->Get("W1a"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    ResourceFile, NoHeader,
    ::testing::Values(NoHeaderCase{"EmptyFile", {}}, NoHeaderCase{"EndsWithinTheHeader", Chars("FBPR") + Bytes{0x65}},
                      NoHeaderCase{"UnknownSignature", Chars("XXPR") + Bytes(Block.begin() + 4, Block.end())},
                      // A stub of no pages would send the search back to where it is, or before.
                      NoHeaderCase{"StubWithoutPages", Stub(0, 0, 8) + Block},
                      NoHeaderCase{"StubWithoutPagesButALastPage", Stub(0x90, 0, 8) + Block},
                      NoHeaderCase{"StubLongerThanTheFile", Stub(0, 3, 100)},
                      NoHeaderCase{"HalfAHeaderAfterTheStub", Stub(0, 3, 1536) + Chars("FBPR")}),
    [](const auto& info) { return std::string(info.param.name); });

struct BrokenIndexCase {
    const char* name;
    Bytes bytes;
};

class BrokenIndex : public ResourceFileTest, public ::testing::WithParamInterface<BrokenIndexCase> {};

TEST_P(BrokenIndex, ReadsAsAnEmptyIndex) {
    auto file = Open(GetParam().bytes);
    // The header is intact here, so HasHeader alone does not tell whether the index could be read.
    EXPECT_TRUE(file->HasHeader());
    EXPECT_EQ(file->Index().GetCount(), 0);
    EXPECT_EQ(file->Get("W1a"), nullptr);
}

// Position 12 holds a well-formed TRezValue, which is not an index. 0x1000 lies far behind the 109
// bytes of the block. The cut removes the end of the last entry, and position 0 holds the "F" of
// the signature, which is no object tag.
INSTANTIATE_TEST_SUITE_P(
    ResourceFile, BrokenIndex,
    ::testing::Values(BrokenIndexCase{"IndexIsAnotherRecord", Patched(Block, IndexPositionAt, 12)},
                      BrokenIndexCase{"IndexBeyondTheEnd", Patched(Block, IndexPositionAt, 0x1000)},
                      BrokenIndexCase{"IndexCutShort", Bytes(Block.begin(), Block.end() - 10)},
                      BrokenIndexCase{"IndexPointsIntoTheHeader", Patched(Block, IndexPositionAt, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourceFileTest, ACorruptRecordIsMissingAndTheOthersStillRead) {
    // "Version" now points at the block header, which is no object reference.
    auto file = Open(Patched(Block, VersionEntryAt, 0));
    EXPECT_EQ(file->Get("Version"), nullptr);
    // The failed read before this one must not leave the stream bad, or this good record would be
    // lost as well. The order of bad, good, bad checks that.
    EXPECT_EQ(Value(*file, "W1a"), 0x1234);
    EXPECT_EQ(file->Get("Version"), nullptr);
}

TEST_F(ResourceFileTest, ARecordOfAnotherClassCountsAsMissing) {
    auto file = Open(Block);
    // The typed Get gives null for a record of another class, while the untyped one below returns
    // the same record.
    EXPECT_EQ(file->Get<TResourceCollection>("W1a"), nullptr);
    TStreamable* any = file->Get("W1a");
    EXPECT_NE(dynamic_cast<TRezValue*>(any), nullptr);
    DestroyStreamable(any);
}

TEST_F(ResourceFileTest, AFileThatCannotBeOpenedHasAnEmptyIndex) {
    TResourceFile file(std::make_unique<fpstream>(folder / "missing.rez", std::ios::in));
    EXPECT_FALSE(file.HasHeader());
    EXPECT_EQ(file.Get("W1a"), nullptr);
}

TEST_F(ResourceFileTest, TheTestWriterProducesTheHandWrittenBlock) {
    testsupport::ResourceFileWriter writer;
    EXPECT_TRUE(writer.Add("W1a", TRezValue(0x1234)));
    EXPECT_TRUE(writer.Add("Version", TRezValue(1200)));
    // A key already in use is refused, and the comparison below shows that the refused record left
    // nothing in the block.
    EXPECT_FALSE(writer.Add("W1a", TRezValue(1)));
    // Records lie in the order they were added and the index is sorted by key, so "W1a" comes
    // first at 12 but its entry follows that of "Version".
    EXPECT_EQ(writer.Block(), Block);

    ASSERT_TRUE(writer.WriteFile(folder / "w.rez", Stub(0x90, 3, 1168)));
    TResourceFile file(std::make_unique<fpstream>(folder / "w.rez", std::ios::in));
    EXPECT_EQ(file.Base(), 1168);
    EXPECT_EQ(Value(file, "Version"), 1200);
}

}  // namespace
