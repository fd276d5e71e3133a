// The load and save flows around the formats: dialogs, questions, clearing,
// messages, temporary files and what a failed save leaves behind.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bufferfiles/FileIO.h"
#include "bufferfiles/PofHooks.h"
#include "bufferfiles/TempFile.h"
#include "foundation/SystemSettings.h"
#include "tests/bufferfiles/TransferFixture.h"
#include "tests/support/FileSizeLimit.h"

namespace bufferfilestest {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class TransferFlow : public TransferFixture {};

TEST_F(TransferFlow, LoadOffersTheDetectedFormatAndLoads) {
    // The first record holds 4 bytes at address 0x10. Its checksum makes the byte sum zero modulo
    // 256: 04 + 10 + 01 + 02 + 03 + 04 = 1E, and 1E + E2 = 100.
    const auto path = WriteFile("rom.hex", ToBytes(":0400100001020304E2\r\n:00000001FF\r\n"));
    dialogs.chosen = path.string();
    // The edit moves the file address to the record's own address, so the data lands at buffer
    // address 0. Left at 0, the load would be refused, as the next test shows.
    dialogs.edit = [](FileTransferRecord& r) { r.FileAddress = 0x10; };
    FileIO io(record, *buffer, true, 8);
    ASSERT_TRUE(io.Load());
    EXPECT_EQ(dialogs.lastTitle, "Load a file to buffer");
    EXPECT_EQ(dialogs.offeredFormats, std::vector<std::uint16_t>{FormatIntelHex});
    EXPECT_EQ(BufferBytes(0, 4), (Bytes{1, 2, 3, 4}));
    EXPECT_STREQ(record.FileName, path.c_str());
    EXPECT_EQ(record.FileAddress, 0x10u);
    EXPECT_EQ(shell.LinesAt(MsgFileRead),
              (std::vector<std::string>{"Reading file : " + path.string() + " ...", "Read file complete !"}));
    EXPECT_EQ(std::string(SystemSettings.LastDataFolder), folder.string() + "/");
    // Only the source file may be left in the folder, which shows that the load cleaned up
    // whatever it created there.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rom.hex"});
}

// Intel HEX is laid out from its first data record, whose address becomes
// the first file address that can be loaded. A file whose only record is at
// 0x40 under the dialog's file address 0 is refused with the box that names
// the lowest address, and nothing is placed; from file address 0x40 its data
// lands at the buffer address.
TEST_F(TransferFlow, HexFileLoadsFromItsFirstRecordsAddressOn) {
    dialogs.chosen = WriteFile("rom.hex", ToBytes(":02004000AABB59\r\n:00000001FF\r\n")).string();
    // The fill reaches 0x42, the end of the two data bytes at 0x40, so data wrongly placed at its
    // own file address would be noticed as well as data placed at 0.
    SetBufferBytes(0, Bytes(0x42, 0x55));
    {
        FileIO io(record, *buffer, true, 8);
        EXPECT_FALSE(io.Load());
    }
    ASSERT_EQ(shell.boxes.size(), 2u);
    EXPECT_EQ(shell.boxes[0].text,
              "The from file address must be larger than (40), or the data can not be loaded into buffer !");
    EXPECT_EQ(shell.boxes[1].text, "File read incomplete !");
    EXPECT_EQ(BufferBytes(0, 0x42), Bytes(0x42, 0x55));

    shell.boxes.clear();
    dialogs.edit = [](FileTransferRecord& r) { r.FileAddress = 0x40; };
    FileIO io(record, *buffer, true, 8);
    ASSERT_TRUE(io.Load());
    EXPECT_TRUE(shell.boxes.empty());
    // The third byte still has the fill value, so exactly the record's two bytes were written.
    EXPECT_EQ(BufferBytes(0, 3), (Bytes{0xAA, 0xBB, 0x55}));
}

TEST_F(TransferFlow, BinaryLoadReportsTheBytesPlaced) {
    dialogs.chosen = WriteFile("rom.bin", {1, 2, 3}).string();
    FileIO io(record, *buffer, true, 8);
    ASSERT_TRUE(io.Load());
    ASSERT_EQ(shell.boxes.size(), 1u);
    // The count is that of the file's 3 bytes, although the record allows 0x40000.
    EXPECT_EQ(shell.boxes[0].text, "Read completed,3 (3) bytes read !");
    EXPECT_EQ(shell.boxes[0].style, BoxOkInformation);
}

// Cancels once in the file chooser and once in the load settings dialog. Both make Load return
// false without a log line or a box, and the byte at address 0 stays erased although the file
// starts with 1.
TEST_F(TransferFlow, CancelAnywhereIsQuiet) {
    const auto path = WriteFile("rom.bin", {1, 2, 3});
    {
        dialogs.chosen.reset();
        FileIO io(record, *buffer, true, 8);
        EXPECT_FALSE(io.Load());
    }
    {
        dialogs.chosen = path.string();
        dialogs.loadOk = false;
        FileIO io(record, *buffer, true, 8);
        EXPECT_FALSE(io.Load());
    }
    EXPECT_TRUE(shell.lines.empty());
    EXPECT_TRUE(shell.boxes.empty());
    EXPECT_EQ(BufferBytes(0, 1), Bytes{0xFF});
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rom.bin"});
}

TEST_F(TransferFlow, MissingOrUnusableSourceFile) {
    const std::string missing = (folder / "missing.bin").string();
    // A path that does not exist and a path that is a folder must give the same message, so a
    // folder may not pass as an empty file.
    for (const std::string& name : {missing, folder.string()}) {
        shell.lines.clear();
        RecentFileIn io(name.c_str(), record, *buffer, true, 8);
        EXPECT_FALSE(io.Load(true));
        EXPECT_EQ(shell.LinesAt(MsgError), std::vector<std::string>{"Cannot not open file : " + name + " !"});
    }
    EXPECT_TRUE(shell.boxes.empty());
}

TEST_F(TransferFlow, ClearModesWriteTheirUnitFromAddressZero) {
    struct Case {
        std::uint16_t mode;
        bool blankIsFF;
        unsigned width;
        // The repeating pattern expected in the buffer, low byte first: 14 bits of ones are
        // 0x3FFF, so FF at even and 3F at odd addresses.
        Bytes unit;
    } cases[] = {
        {ClearBlankState, true, 14, {0xFF, 0x3F}},
        {ClearBlankState, false, 8, {0x00}},
        {ClearZeros, true, 16, {0x00, 0x00}},
        {ClearOnes, true, 8, {0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SetBufferBytes(0, Bytes(0x40, 0x55));
        // An odd size cuts the last two-byte unit in half: address 0x20 gets only the unit's first
        // byte, and 0x21 must keep the 0x55 fill.
        record.Size = 0x21;
        // A buffer address other than zero shows that clearing ignores it and starts at 0.
        record.BufferAddress = 0x30;
        FileIO io(record, *buffer, c.blankIsFF, c.width);
        io.ClearBuffer(c.mode);
        for (std::size_t a = 0; a < 0x21; ++a) ASSERT_EQ(BufferBytes(a, 1)[0], c.unit[a % c.unit.size()]) << a;
        EXPECT_EQ(BufferBytes(0x21, 1), Bytes{0x55});
    }
}

TEST_F(TransferFlow, ClearingHappensBeforeTheData) {
    SetBufferBytes(0, Bytes(8, 0x55));
    record.ClearMode = ClearZeros;
    ASSERT_TRUE(LoadAs(FormatBinary, {1, 2}));
    // Addresses 2 and 3 held 0x55 and are now zero, so the clear took place; 1 and 2 survive at
    // the front, so it came before the data was written.
    EXPECT_EQ(BufferBytes(0, 4), (Bytes{1, 2, 0, 0}));
}

// The buffer content laid under a conversion lines up with the file
// address, so bytes no record covers keep their own content.
TEST_F(TransferFlow, UncoveredBytesKeepTheirContent) {
    SetBufferBytes(0, CountingBytesFrom(0x80));
    record.FileAddress = 0x1000;
    // The record holds 2 bytes at 0x1004. With the file address at 0x1000 they belong at buffer
    // address 4, and the bytes on both sides must still count up.
    ASSERT_TRUE(LoadAs(FormatMosTechnology, ToBytes(";0210040A0B002B\r\n;0000010001\r\n")));
    Bytes expected = CountingBytesFrom(0x10);
    expected[4] = 0x0A;
    expected[5] = 0x0B;
    EXPECT_EQ(BufferBytes(0, 0x10), expected);
}

TEST_F(TransferFlow, SplitModesOnTextFormats) {
    SetBufferBytes(0, CountingBytesFrom(0x10));
    record.FileAddress = 0x10;
    record.BufferSplitMode = SplitOdd;
    ASSERT_TRUE(LoadAs(FormatIntelHex, ToBytes(":0400100001020304E2\r\n")));
    // The file bytes 1, 2, 3, 4 go to the odd addresses 1, 3, 5 and 7, while the even addresses
    // keep their counting values. Address 1 held 1 already, so 3, 5 and 7 carry the proof. The
    // file has no end record and still loads.
    EXPECT_EQ(BufferBytes(0, 9), (Bytes{0, 1, 2, 2, 4, 3, 6, 4, 8}));
}

// Records beyond the buffer's end: the gap before them gets the device's
// blank byte and the buffer grows up to the transfer size.
TEST_F(TransferFlow, GapBeyondTheBufferGetsTheBlankByte) {
    buffer = std::make_unique<TBuffer>(0x10, 1);
    blankIsFF = false;
    record.Size = 0x40;
    ASSERT_TRUE(LoadAs(FormatIntelHex, ToBytes(":02000000AABB99\r\n:02003000CCDD25\r\n")));
    // The buffer grows from 0x10 only to the end of the last record, 0x30 + 2 = 0x32, and not to
    // the full transfer size of 0x40.
    ASSERT_EQ(buffer->Size(), 0x32u);
    // Address 2 lies inside the original buffer, so it keeps its FF; the blank byte 00 fills only
    // the newly added range from 0x10 up to 0x30.
    EXPECT_EQ(BufferBytes(0, 3), (Bytes{0xAA, 0xBB, 0xFF}));
    EXPECT_EQ(BufferBytes(0x10, 0x20), Bytes(0x20, 0x00));
    EXPECT_EQ(BufferBytes(0x30, 2), (Bytes{0xCC, 0xDD}));
}

// A file of thousands of records: the progress dialog is fed and pumped at
// display rate, not once per record, and the data arrives whole.
TEST_F(TransferFlow, LongFilesFeedTheProgressAtDisplayRate) {
    constexpr std::size_t Bytes64K = 0x10000;  // 2048 records of 32 bytes
    record.Size = Bytes64K;
    SetBufferBytes(0, CountingBytesFrom(Bytes64K));
    for (const std::uint16_t format : {FormatIntelHex, FormatMotorolaS, FormatMosTechnology}) {
        SCOPED_TRACE(format);
        record.Size = Bytes64K;
        const Bytes file = SaveAs(format);
        ASSERT_FALSE(file.empty());
        // Overwrites the saved content, so that the comparison after the load can succeed only
        // with data from the file. The load then restores the pattern that the next format saves.
        SetBufferBytes(0, Bytes(Bytes64K, 0xFF));
        ASSERT_TRUE(LoadAs(format, file));
        EXPECT_EQ(BufferBytes(0, Bytes64K), CountingBytesFrom(Bytes64K));
        int pumps = 0;
        for (const auto& p : shell.progress) pumps += p.pumps;
        EXPECT_GT(pumps, 0);
        // The save and the load handle 2048 data records each, 4096 together, and the limit is a
        // tenth of that, 409 pumps. The list is cleared after each format, so the limit applies to
        // one format at a time.
        EXPECT_LT(pumps, 2 * 2048 / 10) << "records of the save and the load";
        shell.progress.clear();
    }
}

TEST_F(TransferFlow, BreakStopsTheLoad) {
    shell.breakOnPump = 1;
    record.FileAddress = 0x10;
    EXPECT_FALSE(LoadAs(FormatIntelHex, ToBytes(":0400100001020304E2\r\n:02001400AABB7D\r\n")));
    EXPECT_TRUE(shell.HasLine(MsgError, "File read incomplete !"));
    // LoadAs itself wrote input.dat, so any other name here would be a leftover of the stopped
    // load.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"input.dat"});
    for (const auto& p : shell.progress) EXPECT_TRUE(p.destroyed);
}

TEST_F(TransferFlow, SaveAsksBeforeOverwriting) {
    const auto path = WriteFile("old.bin", ToBytes("old contents"));
    dialogs.chosen = path.string();
    shell.boxAnswers = {IDCANCEL};
    FileIO io(record, *buffer, true, 8);
    EXPECT_FALSE(io.Save());
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "File already exists, overwrite OK ?");
    EXPECT_EQ(shell.boxes[0].style, BoxOkCancelQuestion);
    // The question comes before the settings dialog, so declining it must leave that dialog
    // unopened and the file untouched.
    EXPECT_EQ(dialogs.saveDialogs, 0);
    EXPECT_EQ(ReadFile(path), ToBytes("old contents"));
}

TEST_F(TransferFlow, CancelInTheSaveDialogKeepsTheOldFile) {
    const auto path = WriteFile("old.bin", ToBytes("old contents"));
    dialogs.chosen = path.string();
    // Here the operator backs out one step later, in the settings dialog, so the old file has to
    // remain intact up to that point as well.
    dialogs.saveOk = false;
    FileIO io(record, *buffer, true, 8);
    EXPECT_FALSE(io.Save());
    EXPECT_EQ(ReadFile(path), ToBytes("old contents"));
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"old.bin"});
}

TEST_F(TransferFlow, SaveReplacesTheOldFileWhole) {
    const auto path = WriteFile("old.bin", ToBytes("old contents that are longer"));
    dialogs.chosen = path.string();
    // The size set in the dialog replaces the record's 0x40000, so two bytes are written. The old
    // file was longer, and any of its tail left behind would break the comparison with AB.
    dialogs.edit = [](FileTransferRecord& r) { r.Size = 2; };
    SetBufferBytes(0, {0x41, 0x42});
    FileIO io(record, *buffer, true, 8);
    ASSERT_TRUE(io.Save());
    EXPECT_EQ(dialogs.lastTitle, "Save buffer to a file");
    EXPECT_EQ(ReadFile(path), ToBytes("AB"));
    EXPECT_EQ(shell.LinesAt(MsgResult),
              (std::vector<std::string>{"Writing file : " + path.string() + " ...", "Write file complete !"}));
    ASSERT_EQ(shell.boxes.size(), 2u);
    // Box 0 is the overwrite question, since the file exists; the completion message follows it.
    EXPECT_EQ(shell.boxes[1].text, "Write completed,2 (2) bytes written !");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"old.bin"});
}

// A save the system refuses says in the box and in the log which file and
// why, and leaves the old file as it was.
TEST_F(TransferFlow, FailedSaveNamesTheFileAndTheSystemsReason) {
    const std::string missingFolder = (folder / "no such folder" / "out.bin").string();
    const std::string full = WriteFile("full.bin", ToBytes("old contents")).string();
    // One save fails when the file is opened, because its folder does not exist, and the other
    // while writing, because the size limit is reached. Each has its own message with the reason
    // in it.
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {missingFolder, "Cannot not open file : " + missingFolder + " (" + std::strerror(ENOENT) + ") !"},
        {full, "File " + full + " write error : " + testsupport::FileSizeLimit::Reason() + " !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        shell.boxes.clear();
        shell.lines.clear();
        RecentFileIn io(c.name.c_str(), record, *buffer, true, 8);
        {
            // The limit holds only inside this block, so it is gone before the checks run. The old
            // file was written before the loop and is not affected by it.
            testsupport::FileSizeLimit limit(4096);  // the buffer is 256 KB
            EXPECT_FALSE(io.Save(false));
        }
        ASSERT_EQ(shell.boxes.size(), 1u);
        EXPECT_EQ(shell.boxes[0].text, c.message);
        EXPECT_EQ(shell.boxes[0].style, BoxOkError);
        EXPECT_EQ(shell.LinesAt(MsgError), std::vector<std::string>{c.message});
    }
    EXPECT_EQ(ReadFile(full), ToBytes("old contents"));
    // A single name shows both that no partial file stayed behind and that the missing folder was
    // not created.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"full.bin"});
}

TEST_F(TransferFlow, SaveKeepsThePermissionsOfTheOldFile) {
    const auto path = WriteFile("old.bin", ToBytes("old"));
    // Read and write for the owner and read for the group, without access for others. A newly
    // created file commonly gets different permissions, so equality after the save shows that the
    // old ones were kept.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    const std::string name = path.string();
    RecentFileIn io(name.c_str(), record, *buffer, true, 8);
    ASSERT_TRUE(io.Save(false));
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);
}

TEST_F(TransferFlow, RecentFileWithoutDialogUsesTheRecord) {
    const auto path = WriteFile("rom.hex", ToBytes("0102"));
    record.Format = FormatStraightHex;
    const std::string name = path.string();
    RecentFileIn io(name.c_str(), record, *buffer, true, 8);
    ASSERT_TRUE(io.Load(false));
    EXPECT_EQ(dialogs.chooserCalls, 0);
    EXPECT_TRUE(dialogs.offeredFormats.empty());
    EXPECT_EQ(BufferBytes(0, 2), (Bytes{1, 2}));
    // Unlike a load through the file chooser, which stores the folder, this one leaves the
    // remembered folder empty.
    EXPECT_EQ(SystemSettings.LastDataFolder[0], '\0');
}

TEST_F(TransferFlow, UnknownSettingsFromAProjectAreRefused) {
    record.FileSplitMode = 9;
    EXPECT_FALSE(LoadAs(FormatBinary, {1, 2}));
    EXPECT_EQ(BufferBytes(0, 1), Bytes{0xFF});
    // Back to a valid split mode, so that the second refusal can only be due to the format number.
    record.FileSplitMode = SplitNormal;
    EXPECT_FALSE(LoadAs(42, {1, 2}));
}

TEST_F(TransferFlow, ProjectStreamImage) {
    SetBufferBytes(0, {9, 8, 7});
    record.Size = 3;
    FileIO io(record, *buffer, true, 8);
    std::stringstream stream;
    stream << "head";
    ASSERT_TRUE(io.WriteBinary(stream, false));
    // The image starts at the stream's current position and has no header of its own: the three
    // bytes follow directly after head.
    EXPECT_EQ(stream.str(), std::string("head\x09\x08\x07"));
    EXPECT_TRUE(shell.boxes.empty());

    TBuffer other(0x100, 1);
    FileTransferRecord zeroed;
    zeroed.Size = 3;
    FileIO reader(zeroed, other, true, 8);
    // Skips the four characters of head, because the image is read from wherever the stream
    // stands.
    stream.seekg(4);
    ASSERT_TRUE(reader.ReadBinary(stream, false));
    Bytes back(3);
    other.Read(back.data(), 0, 3);
    EXPECT_EQ(back, (Bytes{9, 8, 7}));
    EXPECT_TRUE(shell.boxes.empty());
}

TEST_F(TransferFlow, LoadGrowsTheBufferUpToTheSize) {
    TBuffer small(0x10, 1);
    record.Size = 0x20;
    FileIO io(record, small, true, 8);
    // The stream has more bytes (0x30) than the transfer size (0x20), and the buffer has fewer
    // (0x10). Growth must stop at the size and not follow the stream's length.
    std::stringstream stream(std::string(0x30, '\x11'));
    ASSERT_TRUE(io.ReadBinary(stream, false));
    EXPECT_EQ(small.Size(), 0x20u);
}

TEST(TempFile, NamesAreUniqueAndRemoved) {
    const auto dir = std::filesystem::temp_directory_path();
    std::filesystem::path first;
    {
        // Both objects are alive at the same time, so the second call meets the first file already
        // in the folder and has to find another name.
        auto a = TempFile::Create(dir, "KsLoad", ".tmp");
        auto b = TempFile::Create(dir, "KsLoad", ".tmp");
        ASSERT_TRUE(a && b);
        EXPECT_NE(a->Path(), b->Path());
        EXPECT_TRUE(std::filesystem::exists(a->Path()));
        // The path is copied out because the object, and its file with it, goes away at the end of
        // the block.
        first = a->Path();
    }
    EXPECT_FALSE(std::filesystem::exists(first));
}

// Stands in for the POF reader and writer by moving a single byte between the stream and buffer
// address 0, and keeps the file name it was given. One byte is enough to tell whether a transfer
// went through the hooks.
class FakePof final : public PofHooks {
public:
    std::string readName;
    bool ReadPof(std::istream& in, TBuffer& buffer, const char* fileName) override {
        readName = fileName;
        const std::uint8_t b = static_cast<std::uint8_t>(in.get());
        buffer.Write(&b, 0, 1);
        return true;
    }
    bool WritePof(std::ostream& out, const TBuffer& buffer) override {
        out.put(static_cast<char>(buffer.GetByte(0)));
        return true;
    }
};

TEST_F(TransferFlow, PofModeGoesThroughTheHooks) {
    FakePof pof;
    const auto path = WriteFile("logic.pof", {0x5A});
    dialogs.chosen = path.string();
    {
        FileIO io(record, *buffer, pof);
        ASSERT_TRUE(io.Load());
    }
    EXPECT_EQ(pof.readName, path.string());
    // No format is offered in this mode: the load goes from the chooser directly to the hooks.
    EXPECT_TRUE(dialogs.offeredFormats.empty());
    EXPECT_EQ(BufferBytes(0, 1), Bytes{0x5A});
    const auto out = folder / "copy.pof";
    dialogs.chosen = out.string();
    {
        FileIO io(record, *buffer, pof);
        ASSERT_TRUE(io.Save());
    }
    EXPECT_EQ(dialogs.saveDialogs, 0);
    // Exactly one byte proves that WritePof produced the file, since a binary save would have
    // written the record's 0x40000 bytes.
    EXPECT_EQ(ReadFile(out), Bytes{0x5A});
}

// A file's content and the format that detection must report for it. The name becomes part of the
// test's name.
struct DetectCase {
    const char* name;
    std::string file;
    BufferFileFormat format;
};

class Detect : public TransferFixture, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(Detect, FirstRecordDecides) {
    const auto path = WriteFile("file", ToBytes(GetParam().file));
    EXPECT_EQ(FileIO::DetectFormat(path), GetParam().format);
}

// Builds a 30-byte file head for the HP format. Bytes 28 and 29 hold a length, high byte first: 0
// gives 0x0010, which is accepted, and 1 gives 0x0110, which is too large and makes the file count
// as binary.
std::string HpHead(std::uint8_t lengthHigh) {
    std::string head(30, '\0');
    head[0] = 'P';
    head[19] = 7;
    head[28] = static_cast<char>(lengthHigh);
    head[29] = 0x10;
    return head;
}

// The bad cases stay close to the good ones, so that one check decides: IntelBad differs from a
// valid record only in its checksum, E3 for E2, and MotorolaBadFirstLine has a valid record, but
// on its second line. Whatever is not recognised is reported as binary. The Tektronix sums add up
// hex digits: 0+0+1+0+0+4 = 05 for the head and 0+1+0+2+0+3+0+4 = 0A for the data.
const DetectCase DetectCases[] = {
    {"Intel", ":0400100001020304E2\r\n:00000001FF\r\n", FormatIntelHex},
    {"IntelBad", ":0400100001020304E3\r\n", FormatBinary},
    {"Motorola", "S107001001020304DE\r\nS9030000FC\r\n", FormatMotorolaS},
    {"MotorolaBadFirstLine", "Some text\r\nS107001001020304DE\r\n", FormatBinary},
    {"Mos", ";04001001020304001E\r\n;0000010001\r\n", FormatMosTechnology},
    {"Tektronix", "/00100405010203040A\r\n", FormatTektronixHex},
    {"Hp", HpHead(0), FormatHp64000Abs},
    {"HpLengthTooLarge", HpHead(1), FormatBinary},
    {"HpTooShort", HpHead(0).substr(0, 28), FormatBinary},
    {"StraightHexIsNeverDetected", "0102030405\r\n", FormatBinary},
    {"Empty", "", FormatBinary},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, which a new row in the table has to respect.
INSTANTIATE_TEST_SUITE_P(Formats, Detect, ::testing::ValuesIn(DetectCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bufferfilestest
