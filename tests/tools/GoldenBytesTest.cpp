// Hand-written bytes of the resource-file layout, the record keys and the
// records the builder writes; the program's readers read the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ResourceFile.h"
#include "tests/support/ScratchEnvironment.h"
#include "tools/RecordBuilders.h"
#include "tools/ResourceWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The braces take byte constants only: one above 255 does not compile, so wider numbers are
// spelled out low byte first.
void Append(Bytes& b, std::initializer_list<std::uint8_t> bytes) { b.insert(b.end(), bytes); }
// Adds no length and no terminator; the callers put the length byte in front themselves.
void AppendText(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

// Streams one object into memory and returns what came out: tag, opening bracket, name with its
// length, body and closing bracket. The buffer is declared before the stream because the stream
// keeps a pointer to it.
Bytes Written(const TStreamable& object) {
    std::stringbuf buffer(std::ios::out | std::ios::binary);
    opstream os(&buffer);
    os.WriteObject(&object);
    const std::string s = buffer.str();
    return Bytes(s.begin(), s.end());
}

class GoldenBytesTest : public ::testing::Test {
protected:
    void SetUp() override { tools::RegisterBuilderStreamClasses(); }
};

// Three objects added out of key order: the index must come out sorted in
// byte order ("D..." < "Version" < "W1") with each object's position and size.
TEST_F(GoldenBytesTest, ResourceBlockLayout) {
    tools::ResourceWriter writer;
    RecordPtr<TWaveCode> wave = tools::MakeWaveCode(0, {0x68, 0x05});
    writer.Add("W1", *wave);
    writer.Add("Version", TVersion(1200));
    // The key text shows the 16-bit number sign-extended to eight hex digits, so 0xFFFE becomes
    // "Dfffffffe", nine characters long.
    writer.Add(ResourceKey(KindDevice, 0xFFFE), TVersion(1199));

    Bytes golden;
    // 59 is where the index starts: 12 header bytes + 19 + 14 + 14. 0x87 is 135, the bytes that
    // follow the first eight: 143 - 8.
    Append(golden, {'F', 'B', 'P', 'R', 0x87, 0, 0, 0, 59, 0, 0, 0});
    // 12: W1, 19 bytes
    Append(golden, {0x02, 0x5B, 9});
    AppendText(golden, "TWaveCode");
    // Two 16-bit numbers, the 0 given to MakeWaveCode and the byte count 2, come before the two
    // code bytes and the closing bracket.
    Append(golden, {0x00, 0x00, 0x02, 0x00, 0x68, 0x05, 0x5D});
    // 31: Version, 14 bytes
    Append(golden, {0x02, 0x5B, 8});
    AppendText(golden, "TVersion");
    // 1200 is 0x04B0, stored low byte first; 1199 below differs only in its low byte, 0xAF.
    Append(golden, {0xB0, 0x04, 0x5D});
    // 45: Dfffffffe, 14 bytes
    Append(golden, {0x02, 0x5B, 8});
    AppendText(golden, "TVersion");
    Append(golden, {0xAF, 0x04, 0x5D});
    // 59: the index, a sorted collection of {position, size, key}
    Append(golden, {0x02, 0x5B, 19});
    AppendText(golden, "TResourceCollection");
    // The first 32-bit number, 3, is the count of index entries.
    Append(golden, {3, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0});
    // Objects keep the order they were added in and only the index is sorted, so the first entry
    // points at 45, the last object in the block, and the last entry at 12, the first one.
    Append(golden, {45, 0, 0, 0, 14, 0, 0, 0, 9});
    AppendText(golden, "Dfffffffe");
    Append(golden, {31, 0, 0, 0, 14, 0, 0, 0, 7});
    AppendText(golden, "Version");
    Append(golden, {12, 0, 0, 0, 19, 0, 0, 0, 2});
    AppendText(golden, "W1");
    Append(golden, {0, 0, 0, 0, 0x5D});
    // Checks the hand-made bytes first, so that a slip in typing them is not taken for a writer
    // error: 59 + 84 index bytes = 143.
    ASSERT_EQ(golden.size(), 143u);

    EXPECT_EQ(writer.Block(), golden);
}

TEST_F(GoldenBytesTest, BlockReadsBackThroughTheResourceFile) {
    tools::ResourceWriter writer;
    writer.Add(ResourceKey(KindDevice, 0xFFFE), TVersion(1199));
    writer.Add("Version", TVersion(1200));
    const testsupport::ScratchFolder scratch;
    const auto path = scratch.Path() / "golden.rez";
    writer.WriteFile(path);

    {
        // The inner scope ends the life of the file and its stream before that of the scratch
        // folder they were opened from.
        TResourceFile file(std::make_unique<fpstream>(path, std::ios::in));
        ASSERT_TRUE(file.HasHeader());
        // Get hands over a new object, which the caller has to own.
        std::unique_ptr<TVersion> device(file.Get<TVersion>("Dfffffffe"));
        std::unique_ptr<TVersion> version(file.Get<TVersion>("Version"));
        ASSERT_TRUE(device && version);
        EXPECT_EQ(device->version, 1199);
        EXPECT_EQ(version->version, 1200);
        // W1 was not added here, and an absent key gives null instead of an error.
        EXPECT_EQ(file.Get("W1"), nullptr);
    }
}

TEST_F(GoldenBytesTest, FamilyCodeFieldOrder) {
    TFamCode fam;
    FamilyWaveItem wave;
    // The row and the key get different numbers so that swapping the two fields on the way out
    // would show.
    wave.routineRow = 4;
    wave.waveCodeKey = 7;
    fam.waves.push_back(std::move(wave));
    fam.parameters = {tools::VoltageParameter(0, 500, 0, -3), tools::TimeParameter(2, 1, 0x0140),
                      tools::CountParameter(3, 25, true)};
    fam.configurationCode = 0x1234;

    Bytes golden;
    Append(golden, {0x02, 0x5B, 8});
    AppendText(golden, "TFamCode");
    Append(golden, {1, 0, 3, 0});  // wave count before parameter count
    Append(golden, {4, 0, 7, 0});  // routine row, wave-code key
    // Each parameter takes 12 bytes, starting with a 16-bit kind (0, 1, 2 in these three lines)
    // and the 16-bit first argument (0, 2, 3). 500 is 0x01F4, and -3 is the signed byte 0xFD.
    Append(golden, {0, 0, 0, 0, 0, 0, 0, 0, 0xF4, 0x01, 0x00, 0xFD});  // voltage 5.00 V, channel 0, offset -3
    Append(golden, {1, 0, 2, 0, 0, 0, 0, 0, 0x01, 0x00, 0x40, 0x01});  // time, unit 1, value 0x140
    Append(golden, {2, 0, 3, 0, 1, 0, 0, 0, 25, 0, 0, 0});             // count 25, zero means one
    Append(golden, {0, 0});                                            // no option block
    Append(golden, {0x34, 0x12, 0x5D});
    EXPECT_EQ(Written(fam), golden);
}

TEST_F(GoldenBytesTest, VersionRecord) {
    Bytes golden = {0x02, 0x5B, 8};
    AppendText(golden, "TVersion");
    Append(golden, {0xB0, 0x04, 0x5D});
    // Ties the constant to the bytes: 0x04B0 is 1200, so changing FamilyFileVersion fails here
    // until the expected bytes follow.
    EXPECT_EQ(Written(TVersion(tools::FamilyFileVersion)), golden);
}

TEST_F(GoldenBytesTest, KernelHeaderOffsets) {
    // 0x3FFFF does not fit 16 bits, so the number's third byte is tested too.
    const TOptionBlock options = tools::OptionBlockBuilder()
                                     .Number(1, 0x3FFFF)
                                     .Check(1, 0x1BF, 0x0D)
                                     .Radio(3, 1)
                                     .Block();
    const KernelHeader header = tools::MakeKernelHeader({4, 16, 4, 5, 37}, 0x7E01, options);
    const Bytes bytes = Written(tools::KernelImage(header));
    // Tag, "[", name, the 486 header bytes, "]".
    ASSERT_EQ(bytes.size(), 3u + 7u + 486u + 1u);
    // Skips the tag, the bracket, the length byte and the seven-letter name, so the offsets below
    // count from the start of the header.
    const std::uint8_t* h = bytes.data() + 10;
    const Bytes counts(h, h + 10);
    EXPECT_EQ(counts, (Bytes{4, 0, 16, 0, 4, 0, 5, 0, 37, 0}));
    EXPECT_EQ(Bytes(h + 10, h + 26), Bytes(16, 0));
    EXPECT_EQ(Bytes(h + 26, h + 30), (Bytes{0x01, 0x7E, 0, 0}));    // capabilities
    EXPECT_EQ(Bytes(h + 30, h + 34), (Bytes{0x08, 0, 0, 0}));       // radio mask: group 3
    EXPECT_EQ(Bytes(h + 34, h + 38), (Bytes{0x02, 0, 0, 0}));       // number mask: number 1
    // From offset 38 on lie three arrays of 32 words of 4 bytes: check masks at 38, check values
    // at 166 and numbers at 294. Entry 1 is 4 bytes into each, hence 42, 170 and 298.
    EXPECT_EQ(Bytes(h + 42, h + 46), (Bytes{0xBF, 0x01, 0, 0}));    // check mask of word 1
    EXPECT_EQ(Bytes(h + 170, h + 174), (Bytes{0x0D, 0, 0, 0}));     // check values of word 1
    EXPECT_EQ(Bytes(h + 298, h + 302), (Bytes{0xFF, 0xFF, 3, 0}));  // number 1
    // Radio choices are 16-bit and start at 294 + 128 = 422, so choice 3 is at 422 + 6 = 428, and
    // 32 of them end at 486, the header's size.
    EXPECT_EQ(Bytes(h + 428, h + 430), (Bytes{1, 0}));              // radio choice 3
}

TEST_F(GoldenBytesTest, PinCodeLayout) {
    // Group 3 is given before group 0, and the expected bytes keep that order: groups are not
    // sorted.
    RecordPtr<TPinCode> pins = tools::MakePinCode(28, {{3, {13}}, {0, {0, 1}}}, {{0, 27}});
    Bytes golden = {0x02, 0x5B, 8};
    AppendText(golden, "TPinCode");
    // After a zero byte come the pin count 28, two groups and one role, one byte each.
    Append(golden, {0, 28, 2, 1});
    // A group is its 16-bit number, a 16-bit pin count and then one byte for each pin.
    Append(golden, {3, 0, 1, 0, 13});
    Append(golden, {0, 0, 2, 0, 0, 1});
    // The role and its pin are 16-bit numbers; 27 is the last pin of a 28-pin package, counted
    // from zero.
    Append(golden, {0, 0, 27, 0, 0x5D});
    EXPECT_EQ(Written(*pins), golden);
}

TEST_F(GoldenBytesTest, ResidentItemIsIdLengthBody) {
    const std::uint8_t body[] = {0xAA, 0xBB};
    // Id and length are 16-bit, low byte first, and no tag or class name surrounds the item.
    EXPECT_EQ(tools::ResidentItem(0x10, body), (Bytes{0x10, 0x00, 0x02, 0x00, 0xAA, 0xBB}));
}

}  // namespace
