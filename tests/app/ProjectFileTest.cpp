// Project files: the record layout read from hand-made bytes, the older
// versions, damaged files, and save and load of a group on the sample world.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ProjectFile.h"
#include "bufferfiles/GroupFileTransfer.h"
#include "foundation/FamilyRecords.h"
#include "foundation/SystemSettings.h"
#include "runtime/Kernel.h"
#include "tests/e2e/E2eFixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian fields at the offsets the file layout fixes.
void Le16(Bytes& b, std::size_t at, std::uint16_t v) {
    // The cast keeps the low byte and the next line stores the high one, so 1200 (0x04B0) lands as
    // B0 04. Bytes are overwritten in place and the vector never grows, so the caller must size it
    // to cover at + 1 first.
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Le32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Text(Bytes& b, std::size_t at, const char* text) {
    // The terminating zero is not copied. Text ends properly only because the buffers start
    // zero-filled, and writing a shorter text over a longer one leaves the old tail standing.
    std::memcpy(b.data() + at, text, std::strlen(text));
}

// A version-1200 project of "Orvane" "OV29F020": description "Lot 7",
// author "Ann", check mask word 1 = 0x5 and value 0x4, file "a.hex" at file
// address 0x10, one parameter, master 2, mask 0x0C, counters 100/3/1/40/2,
// project value 1,2,3 and group data "XY".
Bytes Version1200() {
    // The sizes are the fixed part up to the parameter count (2132), one 20-byte parameter record,
    // the 22-byte counter block and the 12-byte project value: 2186 in all. The two letters pushed
    // at the end make the file 2188 bytes, with group data starting at 2186.
    Bytes b(2132 + 20 + 22 + 12, 0);
    Text(b, 0, "Project File");
    Text(b, 20, "Lot 7");
    Text(b, 90, "Ann");
    Le16(b, 120, 1200);
    Text(b, 122, "Orvane");
    Text(b, 145, "OV29F020");
    // The option block starts at 174, right behind the 23-byte vendor and 29-byte device names at
    // 122 and 145. Mask words begin 8 bytes into it and value words 136 bytes into it; word 1 is 4
    // bytes further in both.
    Le32(b, 174 + 8 + 4, 0x5);    // option check mask word 1
    Le32(b, 174 + 136 + 4, 0x4);  // option check value word 1
    Text(b, 1086, "a.hex");
    Le32(b, 1086 + 1024, 0x10);
    Le16(b, 1086 + 1036, 2);  // Intel HEX
    // This count decides where everything behind it lies: the counters start at 2132 + 20 * count,
    // which is 2152 for one record. A test that changes it must move the later fields as well.
    Le16(b, 2130, 1);
    Le16(b, 2132, 3);             // kind
    Le32(b, 2132 + 12, 0x12345);  // value
    // The block is packed without padding. Its 16-bit alarm flag at 12 puts the current count at
    // 14 and the failures at 18, so 2 + 2 + 4 + 4 + 2 + 4 + 4 gives the 22 bytes added below.
    std::size_t at = 2152;
    Le16(b, at, 2);
    Le16(b, at + 2, 0x0C);
    Le32(b, at + 4, 100);
    Le32(b, at + 8, 3);
    Le16(b, at + 12, 1);
    Le32(b, at + 14, 40);
    Le32(b, at + 18, 2);
    at += 22;
    Le32(b, at, 1);
    Le32(b, at + 4, 2);
    Le32(b, at + 8, 3);
    b.push_back('X');
    b.push_back('Y');
    return b;
}

TEST(ProjectFileLayout, ReadsEveryFieldOfVersion1200) {
    ProjectContents c;
    ASSERT_TRUE(ParseProjectFile(Version1200(), c));
    EXPECT_EQ(c.Version, 1200);
    EXPECT_EQ(c.Description.Description(), "Lot 7");
    EXPECT_EQ(c.Description.Author(), "Ann");
    EXPECT_EQ(SelectionVendorName(c.Device), "Orvane");
    EXPECT_EQ(SelectionDeviceName(c.Device), "OV29F020");
    EXPECT_EQ(c.Options.CheckMasks[1], 0x5u);
    EXPECT_EQ(c.Options.CheckValues[1], 0x4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.Transfer.Bytes.data())), "a.hex");
    ASSERT_EQ(c.Parameters.size(), 1u);
    EXPECT_EQ(c.Parameters[0].Kind, 3);
    EXPECT_EQ(c.Parameters[0].Value, 0x12345);
    EXPECT_EQ(c.MasterModule, 2);
    EXPECT_EQ(c.ActiveMask, 0x0C);
    EXPECT_EQ(c.TargetCount, 100u);
    EXPECT_EQ(c.MaximumFailures, 3u);
    EXPECT_EQ(c.AlarmEnable, 1);
    EXPECT_EQ(c.CurrentCount, 40u);
    EXPECT_EQ(c.CurrentFailures, 2u);
    EXPECT_TRUE(c.HasProjectValue);
    // The project value is compared as bytes. Its three little-endian words 1, 2, 3 are stored as
    // 1 0 0 0 2 0 0 0 3 0 0 0, so index 4 is the low byte of the second word.
    EXPECT_EQ(c.ProjectValue[4], 2);
    EXPECT_EQ(c.GroupDataOffset, Version1200().size() - 2);
}

TEST(ProjectFileLayout, WritesTheBytesItReads) {
    ProjectContents c;
    const Bytes file = Version1200();
    ASSERT_TRUE(ParseProjectFile(file, c));
    // The builder returns the part before the group data only, so the trailing "XY" is left out of
    // the comparison. Comparing whole vectors checks the length and the bytes between the fields
    // too.
    EXPECT_EQ(BuildProjectFile(c), Bytes(file.begin(), file.end() - 2));
}

TEST(ProjectFileLayout, EveryCutBeforeTheGroupDataIsRejected) {
    const Bytes file = Version1200();
    // Each size stops in or at the edge of a different field: 19 is one short of the signature
    // field, 121 halves the version, 630 and 1086 end after the first and second option block,
    // 2131 halves the parameter count, and 2151, 2173 and 2185 lack the last byte of the
    // parameter, the counters and the project value.
    for (std::size_t size : {0u, 19u, 121u, 173u, 630u, 1086u, 2129u, 2131u, 2151u, 2160u, 2173u, 2185u}) {
        ProjectContents c;
        EXPECT_FALSE(ParseProjectFile(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)), c))
            << size;
    }
}

TEST(ProjectFileLayout, DamagedFieldsAreRejected) {
    struct Row {
        const char* what;
        std::size_t at;
        std::uint16_t value;
    };
    // Each row overwrites 16 bits of an otherwise valid file, so the first one turns "Pr" into "p"
    // and a zero. A count of 0xFFFF would need 65535 * 20 = 1310700 bytes of records, far more
    // than the file holds.
    const Row rows[] = {
        {"signature", 0, 'p'},
        {"parameter count beyond the file", 2130, 0xFFFF},
        {"master module outside the gang", 2152, 8},
    };
    for (const Row& row : rows) {
        Bytes file = Version1200();
        Le16(file, row.at, row.value);
        ProjectContents c;
        EXPECT_FALSE(ParseProjectFile(file, c)) << row.what;
    }
}

TEST(ProjectFileLayout, NamesFillingTheirFieldsStayInside) {
    Bytes file = Version1200();
    // This fills both name fields from 122 up to 174 and leaves no zero between or behind them.
    // The parser has to end each name inside its own field, giving up the last byte: 22 of 23
    // characters and 28 of 29 remain.
    std::memset(file.data() + 122, 'V', 23 + 29);
    std::memset(file.data() + 1086, 'F', 1024);
    ProjectContents c;
    ASSERT_TRUE(ParseProjectFile(file, c));
    EXPECT_EQ(SelectionVendorName(c.Device), std::string(22, 'V'));
    EXPECT_EQ(SelectionDeviceName(c.Device), std::string(28, 'V'));
    EXPECT_EQ(c.Transfer.Bytes[1023], 0);
}

// Version 300: names, five codes, five more, one unused word; the old
// 1044-byte record; no project value.
TEST(ProjectFileLayout, Version300CarriesTheIdNameIndexAndNoProjectValue) {
    // The 74 bytes are two names (52), ten codes (20) and the unused word (2). The parameter count
    // stays zero, so the 22 counter bytes follow it directly and the group data offset equals the
    // file size.
    Bytes b(122 + 74 + 912 + 1044 + 2 + 22, 0);
    Text(b, 0, "Project File");
    Le16(b, 120, 300);
    Text(b, 122, "Motorola Inc");
    Text(b, 145, "MC68HC705");
    // The codes get the values 11 to 20 in file order, so an expected value tells its position: 15
    // is the fifth code and 18 the eighth. A parser that slipped by one field would return a
    // neighbour's number.
    for (int i = 0; i < 10; ++i) Le16(b, 174 + 2 * i, static_cast<std::uint16_t>(11 + i));
    Le16(b, 196 + 912 + 1044 + 2, 5);  // master module
    ProjectContents c;
    ASSERT_TRUE(ParseProjectFile(b, c));
    // The stored name is "Motorola Inc"; parsing already applies the vendor renaming, so callers
    // see the new name.
    EXPECT_EQ(SelectionVendorName(c.Device), "Freescale");
    EXPECT_EQ(c.Device.FamilyCode, 11);
    EXPECT_EQ(c.Device.IdNameIndex, 15);
    EXPECT_EQ(c.Device.NoteIndex, 18);
    EXPECT_EQ(c.MasterModule, 5);
    EXPECT_FALSE(c.HasProjectValue);
    EXPECT_EQ(c.GroupDataOffset, b.size());
}

// Version 221: nine codes without the ID-name index and the 100-byte file
// record: name[80], u32 file address, buffer address, size, u16 format,
// file split, buffer split, clear mode.
TEST(ProjectFileLayout, Version221FileRecordBecomesTheFullRecord) {
    Bytes b(122 + 72 + 912 + 100 + 2 + 22, 0);
    Text(b, 0, "Project File");
    Le16(b, 120, 221);
    Text(b, 122, "Orvane");
    Text(b, 145, "OV29F020");
    // In version 300 the fifth position holds the ID-name index. Here that index is absent and the
    // type moves up into its place, so the parser must choose the code order by version and leave
    // the index at 0.
    Le16(b, 174 + 8, 9);  // the fifth code: type
    const std::size_t record = 194 + 912;
    Text(b, record, "C:\\DATA\\ROM.BIN");
    Le32(b, record + 80, 0x100);
    Le32(b, record + 84, 0x200);
    Le32(b, record + 88, 0x40000);
    Le16(b, record + 92, 4);
    Le16(b, record + 94, 1);
    Le16(b, record + 96, 2);
    Le16(b, record + 98, 3);
    ProjectContents c;
    ASSERT_TRUE(ParseProjectFile(b, c));
    EXPECT_EQ(c.Device.IdNameIndex, 0);
    EXPECT_EQ(c.Device.Type, 9);
    // Only the name field grows, from 80 to 1024 bytes. The numbers keep their order and widths
    // and move by 944, for example the format from 92 to 1036, and the widened name is padded with
    // zeros.
    Bytes expected(1044, 0);
    Text(expected, 0, "C:\\DATA\\ROM.BIN");
    Le32(expected, 1024, 0x100);
    Le32(expected, 1028, 0x200);
    Le32(expected, 1032, 0x40000);
    Le16(expected, 1036, 4);
    Le16(expected, 1038, 1);
    Le16(expected, 1040, 2);
    Le16(expected, 1042, 3);
    EXPECT_EQ(Bytes(c.Transfer.Bytes.begin(), c.Transfer.Bytes.end()), expected);
}

TEST(ProjectFileConversion, OldVersionsShiftTheSecondCheckGroup) {
    struct Row {
        std::uint16_t version;
        std::uint32_t mask;
        std::uint32_t expected;
    };
    // Versions 99 and 134 stand just outside the converted range and keep their bits. Inside it
    // the rows fit bit 0 spreading to bits 1 and 2 while bit 2 moves to bit 3: 0x1 becomes 0x6,
    // and 0x5 becomes 0x6 | 0x8 = 0xE.
    const Row rows[] = {{99, 0x5, 0x5}, {100, 0x5, 0xE}, {120, 0x5, 0xE}, {133, 0x1, 0x6}, {134, 0x5, 0x5}};
    for (const Row& row : rows) {
        TOptionBlock block;
        block.CheckMasks[1] = row.mask;
        block.CheckValues[1] = row.mask;
        // Word 0 gets the same bits as the first rows of word 1, to show that the conversion
        // leaves the other word alone.
        block.CheckMasks[0] = 0x5;
        ConvertProjectOptions(row.version, block);
        EXPECT_EQ(block.CheckMasks[1], row.expected) << row.version;
        EXPECT_EQ(block.CheckValues[1], row.expected) << row.version;
        EXPECT_EQ(block.CheckMasks[0], 0x5u);
    }
}

TEST(ProjectFileConversion, RenamedVendors) {
    // The last two rows must pass unchanged; "XPMC" shows that an old name found in the middle of
    // a vendor's name does not count.
    const std::pair<const char*, const char*> rows[] = {{"PMC", "PMC (Chingis)"},  {"PMC Sierra", "PMC (Chingis)"},
                                                        {"Motorola", "Freescale"}, {"Seiko Instruments", "Seiko"},
                                                        {"Orvane", "Orvane"},      {"XPMC", "XPMC"}};
    for (const auto& [in, out] : rows) {
        DeviceSelectionRecord record;
        std::strncpy(record.VendorName, in, sizeof record.VendorName - 1);
        RenameProjectVendor(record);
        EXPECT_EQ(SelectionVendorName(record), out) << in;
    }
}

TEST(ProjectCommandLine, ForceProjectExtension) {
    // A dot counts as the start of an extension only in the last path component and not as its
    // first character: "a.b/longname" and ".hex" get the extension appended, while "dir.v/ab.x"
    // has its own replaced. An upper-case extension is rewritten in lower case.
    const std::pair<const char*, const char*> rows[] = {
        {"abc", "abc.prj"},     {"abc.hex", "abc.prj"},
        {"abc.PRJ", "abc.prj"}, {"a.b/longname", "a.b/longname.prj"},
        {".hex", ".hex.prj"},   {"dir.v/ab.x", "dir.v/ab.prj"},
    };
    for (const auto& [in, out] : rows) {
        std::string path = in;
        ForceProjectExtension(path);
        EXPECT_EQ(path, out) << in;
    }
}

// --- on the sample world ------------------------------------------------------------------------

class ProjectFileWorld : public e2e::SampleWorldFixture {
protected:
    void SetUp() override {
        SampleWorldFixture::SetUp();
        // The transfers are installed once the sample world stands and are removed before it is
        // taken down, in reverse order. Derived fixtures that add their own set-up should keep
        // this nesting.
        InstallGroupFileTransfers();
    }
    void TearDown() override {
        UninstallGroupFileTransfers();
        SampleWorldFixture::TearDown();
    }
    std::filesystem::path Path(const char* name) const { return folder.Path() / name; }
    void WriteFile(const char* name, const Bytes& bytes) const {
        // The stream closes as the function returns, which flushes it, so a load straight
        // afterwards reads the whole file.
        std::ofstream out(Path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    bool HasBox(const std::string& text) const {
        for (const auto& box : shell.boxes)
            if (box.text == text) return true;
        return false;
    }
};

TEST_F(ProjectFileWorld, SaveAndLoadRestoreTheDeviceCountersAndBuffer) {
    BuildGroup(tools::SampleFlashName);
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 0x55, 0xAA};
    LoadBuffer(data);
    SystemSettings.ModuleSelection = {3, 0x3C};
    SystemSettings.ProductionStatistics.TargetCount = 500;
    SystemSettings.ProductionStatistics.CurrentCount = 12;
    SystemSettings.ProductionStatistics.MaximumFailures = 4;
    SystemSettings.ProductionStatistics.CurrentFailures = 1;
    SystemSettings.ProductionStatistics.AlarmEnable = 1;
    ProjectDescription description;
    description.SetDescription("Night shift");
    description.SetAuthor("Bo");
    ASSERT_TRUE(SaveProjectFile(Path("run.prj"), description, selection, *current));
    EXPECT_FALSE(std::filesystem::exists(Path("run.prj.tmp")));

    const Bytes saved = e2e::ReadWholeFile(Path("run.prj"));
    ASSERT_GT(saved.size(), 2200u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.data())), "Project File");
    EXPECT_EQ(saved[120] | (saved[121] << 8), 1200);

    // Another device, another module selection and zeroed counters replace the saved state, so the
    // values checked below can only have come from the file.
    BuildGroup(tools::SampleOtpName);
    SystemSettings.ModuleSelection = {0, 0xFF};
    SystemSettings.ProductionStatistics = {};
    ProjectDescription read;
    shell.boxes.clear();
    ASSERT_TRUE(LoadProjectFile(Path("run.prj"), read, selection, current));
    EXPECT_TRUE(shell.boxes.empty());
    EXPECT_EQ(read.Description(), "Night shift");
    EXPECT_EQ(read.Author(), "Bo");
    EXPECT_EQ(SelectionDeviceName(selection), tools::SampleFlashName);
    EXPECT_EQ(selection.DeviceCode, tools::SampleFlashDeviceCode);
    EXPECT_EQ(SystemSettings.ModuleSelection.MasterModule, 3);
    EXPECT_EQ(SystemSettings.ModuleSelection.ActiveMask, 0x3C);
    EXPECT_EQ(SystemSettings.ProductionStatistics.TargetCount, 500u);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 12u);
    EXPECT_EQ(SystemSettings.ProductionStatistics.MaximumFailures, 4u);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, 1u);
    EXPECT_EQ(SystemSettings.ProductionStatistics.AlarmEnable, 1);
    const std::vector<std::uint8_t> content = BufferContent();
    // This compares the six loaded bytes only and reads that many from the content, which must
    // therefore be at least as long.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), content.begin()));
}

TEST_F(ProjectFileWorld, ForeignOptionLayoutLoadsWithTheWarning) {
    BuildGroup(tools::SampleOtpName);
    // The flash's whole buffer image follows the fixed part.
    Bytes foreign = Version1200();
    // The group data starts at 2186 with "XY", and the 0x40000 bytes of 0xFF are added behind it.
    // With less than a full buffer image the load would be refused as damaged and the option
    // warning would never be reached.
    foreign.resize(foreign.size() + 0x40000, 0xFF);
    WriteFile("foreign.prj", foreign);
    ProjectDescription read;
    ASSERT_TRUE(LoadProjectFile(Path("foreign.prj"), read, selection, current));
    EXPECT_EQ(SelectionDeviceName(selection), tools::SampleFlashName);
    // The box joins both sentences in one text, while the log gets them as two lines. Version 1200
    // is shown as 12.00. The warning does not stop the load, as the master module from the file
    // shows below.
    EXPECT_TRUE(
        HasBox("The project file, originally created by Ver.12.00 is incompatible with the current version "
               "Please reset all the Options, then save as a new project file."));
    EXPECT_TRUE(HasLine(MsgWarning, "The project file (Ver.12.00) is incompatible with the current version."));
    EXPECT_TRUE(HasLine(MsgWarning, "Please reset all the Options, then save as a new project file."));
    EXPECT_EQ(SystemSettings.ModuleSelection.MasterModule, 2);
}

TEST_F(ProjectFileWorld, DeviceWithoutConfigurationBlockSavesZeros) {
    BuildGroup(tools::SampleFlashName);
    ASSERT_EQ(OperationState.ConfigBlock, nullptr);
    ASSERT_TRUE(SaveProjectFile(Path("run.prj"), ProjectDescription{}, selection, *current));
    const Bytes saved = e2e::ReadWholeFile(Path("run.prj"));
    ASSERT_GT(saved.size(), 1086u);
    // Bytes 630 to 1085 are the second 456-byte block, between the option block and the file
    // record. It keeps its place when the device has no configuration, so the later offsets do not
    // move.
    EXPECT_EQ(Bytes(saved.begin() + 630, saved.begin() + 1086), Bytes(456, 0));
}

TEST_F(ProjectFileWorld, BadFilesKeepTheCurrentDevice) {
    BuildGroup(tools::SampleFlashName);
    TProgramableDevGroup* before = current.get();
    Bytes unknown = Version1200();
    // The whole 29-byte field is cleared first, because "NOSUCH" is shorter than the name it
    // replaces; without this the device would read "NOSUCH20".
    std::memset(unknown.data() + 145, 0, 29);
    Text(unknown, 145, "NOSUCH");
    Bytes cut = Version1200();
    // The cut falls inside the file record at 1086 to 2129, with signature and version intact.
    // That separates the "damaged" message from the "wrong format" one, which the file without a
    // signature gets.
    cut.resize(2000);
    WriteFile("text.prj", Bytes{'h', 'e', 'l', 'l', 'o'});
    WriteFile("cut.prj", cut);
    WriteFile("unknown.prj", unknown);
    struct Row {
        const char* file;
        std::string box;
    };
    const Row rows[] = {
        {"text.prj", "Wrong file format or file is corrupt !"},
        {"cut.prj", "The project file " + Path("cut.prj").string() + " is damaged, nothing was loaded !"},
        {"unknown.prj", "The device : Orvane NOSUCH is not found !"},
        {"missing.prj", "Cannot not open file : " + Path("missing.prj").string() + " !"},
    };
    // Non-zero values are set so that a load which resets the run settings before it fails would
    // be noticed. The rows share one group, so each also relies on the previous failure having
    // changed nothing.
    SystemSettings.ProductionStatistics.CurrentCount = 12;
    SystemSettings.ConcurrentMode = 1;
    for (const Row& row : rows) {
        shell.boxes.clear();
        ProjectDescription read;
        EXPECT_FALSE(LoadProjectFile(Path(row.file), read, selection, current)) << row.file;
        EXPECT_TRUE(HasBox(row.box)) << row.file;
        EXPECT_EQ(current.get(), before);
        EXPECT_EQ(SelectionDeviceName(selection), tools::SampleFlashName);
        // The device's run settings stay with it.
        EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 12u) << row.file;
        EXPECT_EQ(SystemSettings.ConcurrentMode, 1) << row.file;
    }
}

TEST_F(ProjectFileWorld, ExistingDescriptionIsOfferedForEditing) {
    BuildGroup(tools::SampleFlashName);
    ProjectDescription description;
    description.SetDescription("First");
    description.SetAuthor("Cy");
    ASSERT_TRUE(SaveProjectFile(Path("a.prj"), description, selection, *current));
    EXPECT_EQ(ExistingProjectDescription(Path("a.prj")).Description(), "First");
    EXPECT_EQ(ExistingProjectDescription(Path("a.prj")).Author(), "Cy");
    // A file that does not exist yields an empty description, which is what a first save starts
    // from.
    EXPECT_EQ(ExistingProjectDescription(Path("new.prj")).Description(), "");
}

TEST_F(ProjectFileWorld, SaveThatCannotWriteKeepsTheOldFile) {
    BuildGroup(tools::SampleFlashName);
    // The folder is never created, so opening the file fails with ENOENT, and the box carries the
    // system's text for that error.
    const std::filesystem::path target = Path("nofolder") / "x.prj";
    EXPECT_FALSE(SaveProjectFile(target, ProjectDescription{}, selection, *current));
    EXPECT_TRUE(HasBox("Cannot not open file : " + target.string() + " (" + std::strerror(ENOENT) + ") !"));
}

}  // namespace

// --- parameter records --------------------------------------------------------------------------

namespace {

// The sample devices' parameters: VCC (voltage, channel 0), VPP (voltage,
// channel 1), TPROG (time in microseconds) and RETRY (count).
enum : std::size_t { Vcc, Vpp, ProgramTime, Retries };

class ProjectParameters : public ProjectFileWorld {
protected:
    // SaveSettings fills all four outputs; only the parameter records are kept. They come in the
    // device's parameter order, so the enumerators above index them directly.
    std::vector<ProjectParameterRecord> Saved() {
        TOptionBlock options;
        TOptionBlock configuration;
        TransferRecordBytes transfer;
        std::vector<ProjectParameterRecord> records;
        current->SaveSettings(options, configuration, transfer, records);
        return records;
    }
};

TEST_F(ProjectParameters, RecordsOfTheSameParametersAreTakenWithinTheSheetsRanges) {
    struct Row {
        const char* what;
        std::size_t index;
        std::int16_t kind;  // -1: the device's own
        std::int32_t value;
        bool taken;
    };
    // Voltages are in hundredths of a volt: 1300 is 13.00 V, too high for VCC but accepted for
    // VPP, so the limit belongs to the channel. In the last row 30 would be a valid time, but the
    // record says it is a count and is refused for its kind.
    const Row rows[] = {
        {"count", Retries, -1, 30, true},
        {"highest count", Retries, -1, 9999, true},
        {"count too high", Retries, -1, 10000, false},
        {"negative count", Retries, -1, -1, false},
        {"voltage", Vcc, -1, 330, true},
        {"voltage above 12.50 V", Vcc, -1, 1300, false},
        {"voltage of its own channel", Vpp, -1, 1300, true},
        {"time above 999 us", ProgramTime, -1, 1000, false},
        {"another kind", ProgramTime, ParameterCount, 30, false},
    };
    for (const Row& row : rows) {
        // The group is built anew for each row, so that a value taken by one row does not become
        // the starting value of the next.
        BuildGroup(tools::SampleFlashName);
        std::vector<ProjectParameterRecord> records = Saved();
        ASSERT_EQ(records.size(), 4u);
        const std::int32_t before = Parameter(static_cast<int>(row.index))->value;
        records[row.index].Value = row.value;
        if (row.kind >= 0) records[row.index].Kind = row.kind;
        // The result says whether the records equal the device's own settings, not whether they
        // were accepted. It is false for a value that was taken as well as for one that was
        // refused.
        EXPECT_FALSE(RestoreProjectParameters(records)) << row.what;
        EXPECT_EQ(Parameter(static_cast<int>(row.index))->value, row.taken ? row.value : before) << row.what;
    }
}

TEST_F(ProjectParameters, TheDevicesOwnValuesRaiseNoWarning) {
    BuildGroup(tools::SampleFlashName);
    EXPECT_TRUE(RestoreProjectParameters(Saved()));
}

TEST_F(ProjectParameters, AShorterListIsTakenAsFarAsItGoes) {
    BuildGroup(tools::SampleFlashName);
    std::vector<ProjectParameterRecord> records = Saved();
    records[Vcc].Value = 450;
    // The two records left are VCC and VPP. The changed VCC is still applied, and the empty list
    // below shows that a missing record alone is enough for a false result.
    records.resize(2);
    EXPECT_FALSE(RestoreProjectParameters(records));
    EXPECT_EQ(Parameter(Vcc)->value, 450);
    EXPECT_FALSE(RestoreProjectParameters({}));
}

// The computed value is what the programmer gets: it follows the value.
TEST_F(ProjectParameters, ChangedParametersComeBackWithTheProjectAndTheWarning) {
    BuildGroup(tools::SampleFlashName);
    Parameter(Retries)->value = 7;
    // Setting the value does not update the computed one, so this call must follow each direct
    // change.
    ComputeParameterValue(*Parameter(Retries));
    ASSERT_TRUE(SaveProjectFile(Path("p.prj"), ProjectDescription{}, selection, *current));

    BuildGroup(tools::SampleFlashName);
    // The rebuilt group is back at its default of 25, so the 7 found after the load comes from the
    // file.
    ASSERT_EQ(Parameter(Retries)->value, 25);
    shell.boxes.clear();
    ProjectDescription read;
    ASSERT_TRUE(LoadProjectFile(Path("p.prj"), read, selection, current));
    EXPECT_EQ(Parameter(Retries)->value, 7);
    EXPECT_EQ(Parameter(Retries)->computedValue, 7);
    EXPECT_TRUE(
        HasBox("The Algorithm Parameters load from project file are different with default setting Please make sure "
               "they are correct !"));
    EXPECT_TRUE(HasLine(MsgWarning, "The Algorithm Parameters load from project file are different with default "
                                    "setting."));
    EXPECT_TRUE(HasLine(MsgWarning, "Please make sure they are correct !"));
}

TEST_F(ProjectParameters, DamagedFileSaysWhichFile) {
    BuildGroup(tools::SampleFlashName);
    WriteFile("bad.prj", Bytes{'P', 'r', 'o'});
    ProjectDescription read;
    EXPECT_FALSE(LoadProjectFile(Path("bad.prj"), read, selection, current));
    // The log line puts the path in front of the message, while the box for the same error shows
    // the message alone.
    EXPECT_TRUE(HasLine(MsgError, Path("bad.prj").string() + " : Wrong file format or file is corrupt !"));
}

}  // namespace
