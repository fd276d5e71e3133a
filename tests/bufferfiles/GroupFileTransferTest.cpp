// The file transfers as the operation groups reach them: through the
// runtime's registrations, on the group's stored transfer settings, with the
// scripted file chooser and dialogs 107 and 111.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bufferfiles/FileTransferRecord.h"
#include "bufferfiles/GroupFileTransfer.h"
#include "foundation/TBuffer.h"
#include "runtime/Kernel.h"
#include "runtime/LogicGroups.h"
#include "runtime/MemGroup.h"
#include "runtime/PofReader.h"
#include "runtime/ProgramableDevGroup.h"
#include "tests/bufferfiles/TransferFixture.h"

namespace bufferfilestest {
namespace {

// Calls the memory and POF transfers through the shell's accessors once they are installed, as an
// operation group would. The settings travel as raw record bytes in transfer: a successful
// transfer with a dialog writes the chosen file and settings back there, and a refused or
// cancelled one must leave them as they were. A fake recent list and scripted dialogs stand in for
// the operator. The tests then check the buffer, the returned name, the messages and how often a
// dialog was opened.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A POF file of an electrical device: a device text, one tag-7 packet of 4
// data bytes under the mask 0x3F, a tag-12 head and the terminator.
const Bytes PofHead = {'P', 'O', 'F', 0, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00};
// A packet is a two-byte tag, a four-byte length and then its bytes, low byte first: tag 2, length
// 5, and the text with its closing null.
const Bytes DeviceText = {0x02, 0x00, 0x05, 0x00, 0x00, 0x00, 'D', 'E', 'V', '1', 0x00};
const Bytes ElectricalHead = {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x3F, 0x00, 0x00, 0x00};
// The length 10h covers the 12-byte head and the 4 data bytes that follow it.
const Bytes ElectricalPacketHead = {0x07, 0x00, 0x10, 0x00, 0x00, 0x00};
const Bytes ElectricalHead14 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
const Bytes ElectricalHeadPacket = Bytes{0x0C, 0x00, 0x0E, 0x00, 0x00, 0x00} + ElectricalHead14;
const Bytes Terminator = {0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x34, 0x12};
// The pieces are joined during start-up, so they must be defined above this line.
const Bytes PofFile = PofHead + DeviceText + ElectricalPacketHead + ElectricalHead + Bytes{0xAA, 0xBB, 0xCC, 0xDD} +
                      ElectricalHeadPacket + Terminator;

// Names to be remembered and names handed over are kept apart: a load adds to loaded but never to
// names, so the indexes a test uses do not shift under it.
class FakeRecentDataFiles final : public shell::RecentDataFiles {
public:
    std::vector<std::string> names;  // newest first
    std::optional<std::string> RememberedFile(int index) const override {
        // A negative index or one at or past the end gives no name, which is the case of a menu
        // entry that does not exist.
        if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return std::nullopt;
        return names[static_cast<std::size_t>(index)];
    }
    void TakeLoadedFile(const std::string& name) override { loaded.push_back(name); }
    std::vector<std::string> loaded;  // what loads through the file dialog handed over
};

class GroupFileTransferTest : public TransferFixture {
protected:
    // The base comes first because the record it prepares is copied into transfer. The
    // registrations must be in place before Memory() or Pof() is called.
    void SetUp() override {
        TransferFixture::SetUp();
        InstallGroupFileTransfers();
        // The shell gets a pointer to a member of this fixture, so TearDown has to take it back
        // before the fixture goes.
        shell::SetRecentDataFiles(&recent);
        transfer.Bytes = record.ToBytes();
        // The reference has the same sequence of tags as PofFile: 2, 7, 12, 8. The tag-7 unit
        // states length 16 but is given only the 12-byte head; the 4 data bytes come from the file
        // or the buffer.
        reference.Units->Insert(new TPOFUnit(2, 5, Bytes{'D', 'E', 'V', '1', 0}));
        reference.Units->Insert(new TPOFUnit(7, 16, ElectricalHead));
        reference.Units->Insert(new TPOFUnit(12, 14, ElectricalHead14));
        reference.Units->Insert(new TPOFUnit(8, 2, Bytes{0, 0}));
        reference.DataKind = PofKindElectrical;
        reference.DataSize = 4;
    }
    // Undoes the set-up in reverse, with the base last, so that nothing registered still points
    // into the fixture.
    void TearDown() override {
        reference.ReleaseDependents();
        shell::SetRecentDataFiles(nullptr);
        UninstallGroupFileTransfers();
        TransferFixture::TearDown();
    }

    shell::MemoryFileTransfer& Memory() {
        shell::MemoryFileTransfer* files = shell::CurrentMemoryFileTransfer();
        EXPECT_NE(files, nullptr);
        return *files;
    }
    shell::PofFileTransfer& Pof() {
        shell::PofFileTransfer* files = shell::CurrentPofFileTransfer();
        EXPECT_NE(files, nullptr);
        return *files;
    }
    // Decodes the stored bytes afresh at each call, so it shows what the last transfer left and
    // not the fixture's own record.
    FileTransferRecord Stored() const { return FileTransferRecord::FromBytes(transfer.Bytes.data()); }
    void StoreRecord(const FileTransferRecord& r) { transfer.Bytes = r.ToBytes(); }

    // The group's stored settings in raw form. Changing record has no effect on a transfer here
    // until StoreRecord copies it in.
    TransferRecordBytes transfer;
    FakeRecentDataFiles recent;
    std::string name;

    TPOFCoreCode reference;
    // Must stay above records, which takes it in its constructor; members are built in the order
    // they are declared.
    TBuffer store{0x4000, 16};
    RecordArray records{2, store};
    DeviceOptionPart options;
    // Holds pointers to the members above, so changes a test makes to them are seen through it.
    shell::PofDevice device{&records, &reference, &options};
};

TEST_F(GroupFileTransferTest, LoadsAnIntelHexFileAndGivesItsNameBack) {
    const auto path = WriteFile("rom.hex", ToBytes(":0400000001020304F2\r\n:00000001FF\r\n"));
    dialogs.chosen = path.string();
    // Plays the operator in the settings dialog: the change is made to the offered record before
    // the load uses it.
    dialogs.edit = [](FileTransferRecord& r) { r.BufferAddress = 0x100; };
    ASSERT_TRUE(Memory().LoadWithDialog(*buffer, transfer, true, 8, name));
    EXPECT_EQ(name, path.string());
    EXPECT_EQ(recent.loaded, std::vector<std::string>{path.string()}) << "the recent list takes the loaded file";
    // One entry means that the dialog opened once, and that Intel HEX was the format it was
    // offered.
    EXPECT_EQ(dialogs.offeredFormats, std::vector<std::uint16_t>{FormatIntelHex});
    // Reads from one byte before the data to one after, so a load that is shifted or too long
    // shows.
    EXPECT_EQ(BufferBytes(0xFF, 6), (Bytes{0xFF, 1, 2, 3, 4, 0xFF}));
    // The group keeps the file and the operator's settings.
    const FileTransferRecord stored = Stored();
    EXPECT_STREQ(stored.FileName, path.c_str());
    EXPECT_EQ(stored.Format, FormatIntelHex);
    EXPECT_EQ(stored.BufferAddress, 0x100u);
    EXPECT_EQ(stored.Size, 0x40000u);
    EXPECT_EQ(shell.LinesAt(MsgFileRead).back(), "Read file complete !");
}

TEST_F(GroupFileTransferTest, ASavedFileLoadsBackFromTheRecentList) {
    SetBufferBytes(0, CountingBytesFrom(0x20));
    const auto path = folder / "saved.s";
    dialogs.chosen = path.string();
    // Format and size set here are stored with the save, and the load further down depends on
    // them.
    dialogs.edit = [](FileTransferRecord& r) {
        r.Format = FormatMotorolaS;
        r.Size = 0x20;
    };
    ASSERT_TRUE(Memory().SaveWithDialog(*buffer, transfer, true, 8, name));
    EXPECT_EQ(name, path.string());
    EXPECT_EQ(dialogs.saveDialogs, 1);
    ASSERT_FALSE(ReadFile(path).empty());
    EXPECT_EQ(ReadFile(path)[0], 'S');
    EXPECT_EQ(Stored().Format, FormatMotorolaS);
    EXPECT_STREQ(Stored().FileName, path.c_str());

    // The remembered load takes the settings of the save as they are.
    SetBufferBytes(0, Bytes(0x20, 0xFF));
    // The first file is never created, so the load succeeds only if index 1 really picks the
    // second name.
    recent.names = {(folder / "other.bin").string(), path.string()};
    // With no operator changes left, the load can take the Motorola format and the size only from
    // the stored settings.
    dialogs.edit = nullptr;
    name.clear();
    ASSERT_TRUE(Memory().LoadRecent(*buffer, transfer, 1, false, true, 8, name));
    EXPECT_EQ(name, path.string());
    EXPECT_EQ(BufferBytes(0, 0x21), CountingBytesFrom(0x20) + Bytes{0xFF});
    // The one call belongs to the save above.
    EXPECT_EQ(dialogs.chooserCalls, 1) << "no file chooser for a remembered file";
    EXPECT_TRUE(dialogs.offeredFormats.empty()) << "no dialog 107 unless asked for";
    EXPECT_TRUE(recent.loaded.empty()) << "neither a save nor a remembered load is a new recent file";
}

TEST_F(GroupFileTransferTest, ARememberedLoadAsksForTheSettingsWhenToldTo) {
    const auto path = WriteFile("rom.bin", {1, 2, 3});
    recent.names = {path.string()};
    // Takes bytes 0 and 2 of the file, so 1, 3 in the buffer proves that the dialog's change
    // reached the load.
    dialogs.edit = [](FileTransferRecord& r) { r.FileSplitMode = SplitEven; };
    ASSERT_TRUE(Memory().LoadRecent(*buffer, transfer, 0, true, true, 8, name));
    EXPECT_EQ(dialogs.chooserCalls, 0);
    EXPECT_EQ(BufferBytes(0, 3), (Bytes{1, 3, 0xFF}));
    EXPECT_EQ(Stored().FileSplitMode, SplitEven);
}

TEST_F(GroupFileTransferTest, ARememberedLoadWithoutSuchAnEntryDoesNothing) {
    const auto path = WriteFile("rom.bin", {1, 2, 3});
    recent.names = {path.string()};
    const TransferRecordBytes before = transfer;
    // With one name in the list, 1 is the first index past the end; -1 and 4 lie further out.
    for (int index : {-1, 1, 4}) {
        EXPECT_FALSE(Memory().LoadRecent(*buffer, transfer, index, false, true, 8, name)) << index;
        EXPECT_FALSE(Pof().LoadRecent(*buffer, transfer, device, index, false, name)) << index;
    }
    // With no list registered, even index 0 must fail quietly.
    shell::SetRecentDataFiles(nullptr);
    EXPECT_FALSE(Memory().LoadRecent(*buffer, transfer, 0, false, true, 8, name));
    EXPECT_EQ(transfer.Bytes, before.Bytes);
    EXPECT_EQ(BufferBytes(0, 1), Bytes{0xFF});
    EXPECT_TRUE(name.empty());
}

// --- cancelled dialogs ----------------------------------------------------------------------

struct CancelCase {
    const char* name;
    bool save;
    bool chooserCancels;
    bool dialogCancels;     // dialog 107 or 111
    bool overwriteRefused;  // the save's target exists and the operator says Cancel
};

class GroupFileTransferCancel : public GroupFileTransferTest, public ::testing::WithParamInterface<CancelCase> {};

// The operator's change to the buffer address is scripted in each row. If a cancelled transfer
// stored the edited record, the comparison of the raw bytes would show it.
TEST_P(GroupFileTransferCancel, LeavesBufferSettingsAndFilesAsTheyWere) {
    const CancelCase& c = GetParam();
    const auto source = WriteFile("rom.bin", {1, 2, 3});
    const auto target = WriteFile("old.bin", {9, 9});
    // Leaving chosen unset is how the scripted chooser reports a cancel.
    if (!c.chooserCancels) dialogs.chosen = (c.save ? target : source).string();
    // Both answers are set together, as only the one for the row's direction is asked for.
    dialogs.loadOk = dialogs.saveOk = !c.dialogCancels;
    // Answers the question about the existing target, so the old contents 9, 9 have to survive.
    if (c.overwriteRefused) shell.boxAnswers.push_back(IDCANCEL);
    dialogs.edit = [](FileTransferRecord& r) { r.BufferAddress = 0x10; };
    const TransferRecordBytes before = transfer;

    const bool result = c.save ? Memory().SaveWithDialog(*buffer, transfer, true, 8, name)
                               : Memory().LoadWithDialog(*buffer, transfer, true, 8, name);
    EXPECT_FALSE(result);
    EXPECT_EQ(transfer.Bytes, before.Bytes);
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(recent.loaded.empty());
    EXPECT_EQ(BufferBytes(0, 4), Bytes(4, 0xFF));
    EXPECT_EQ(ReadFile(target), (Bytes{9, 9}));
    EXPECT_TRUE(shell.lines.empty());
    // Cancelling is no error, so the overwrite question is the only box allowed; the loop also
    // passes when there was none.
    for (const auto& box : shell.boxes) EXPECT_EQ(box.text, "File already exists, overwrite OK ?");
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupFileTransferCancel,
                         ::testing::Values(CancelCase{"LoadChooser", false, true, false, false},
                                           CancelCase{"LoadSettings", false, false, true, false},
                                           CancelCase{"SaveChooser", true, true, false, false},
                                           CancelCase{"SaveSettings", true, false, true, false},
                                           CancelCase{"Overwrite", true, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- damaged settings -----------------------------------------------------------------------

struct DamageCase {
    const char* name;
    // Works on the raw bytes, because the damage must sit in the stored form that the transfers
    // decode.
    std::function<void(TransferRecordBytes&)> damage;
    const char* defect;
};

class GroupFileTransferDamaged : public GroupFileTransferTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(GroupFileTransferDamaged, RefusesEveryTransferAndSaysWhy) {
    const DamageCase& c = GetParam();
    const auto source = WriteFile("rom.bin", {1, 2, 3});
    recent.names = {source.string()};
    dialogs.chosen = source.string();
    // Applied after SetUp stored a good record, so exactly one field is bad in each case.
    c.damage(transfer);
    const TransferRecordBytes before = transfer;
    // The message is built once because each way in must give the same text, with only the name of
    // the defect changing from case to case.
    const std::string message =
        std::string("The file transfer settings are damaged (") + c.defect + "), no file is transferred !";

    const std::string image = "\x01\x02\x03";
    struct Entry {
        const char* name;
        std::function<bool()> run;
    };
    // Each entry is one way into the transfers. The list covers dialogs, remembered files and
    // project streams, so a way in that skips the check shows up by name.
    const Entry entries[] = {
        {"load", [&] { return Memory().LoadWithDialog(*buffer, transfer, true, 8, name); }},
        {"recent", [&] { return Memory().LoadRecent(*buffer, transfer, 0, true, true, 8, name); }},
        {"save", [&] { return Memory().SaveWithDialog(*buffer, transfer, true, 8, name); }},
        {"image in",
         [&] {
             std::istringstream in(image, std::ios::binary);
             return Memory().ReadBinary(in, *buffer, transfer);
         }},
        {"image out",
         [&] {
             std::ostringstream out(std::ios::binary);
             const bool ok = Memory().WriteBinary(out, *buffer, transfer);
             // Refusing is not enough: a half-written image would spoil the project stream, so
             // nothing may have gone out.
             EXPECT_TRUE(out.str().empty());
             return ok;
         }},
        {"pof load", [&] { return Pof().LoadWithDialog(*buffer, transfer, device, name); }},
        {"pof recent", [&] { return Pof().LoadRecent(*buffer, transfer, device, 0, false, name); }},
        {"pof save", [&] { return Pof().SaveWithDialog(*buffer, transfer, device, name); }},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        // Emptied for each entry, so that the single line and box counted below belong to this
        // entry alone.
        shell.lines.clear();
        shell.boxes.clear();
        EXPECT_FALSE(e.run());
        EXPECT_EQ(transfer.Bytes, before.Bytes);
        EXPECT_EQ(shell.LinesAt(MsgError), std::vector<std::string>{message});
        ASSERT_EQ(shell.boxes.size(), 1u);
        EXPECT_EQ(shell.boxes[0].text, message);
        EXPECT_EQ(shell.boxes[0].style, BoxOkError);
    }
    EXPECT_TRUE(name.empty());
    // The settings are checked before the operator is asked for a file.
    EXPECT_EQ(dialogs.chooserCalls, 0);
    EXPECT_EQ(BufferBytes(0, 4), Bytes(4, 0xFF));
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rom.bin"});
}

// Stores a word low byte first, as the record does: 0x1234 becomes 34 12.
void SetLe16(TransferRecordBytes& r, std::size_t offset, std::uint16_t value) {
    r.Bytes[offset] = static_cast<std::uint8_t>(value);
    r.Bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The four words lie one behind the other from offset 1036. Apart from the buffer split, which
// gets FFFFh, the bad value is the count itself, the first number that is no longer valid. The
// file name is filled to its full size, so no closing null is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupFileTransferDamaged,
    ::testing::Values(
        DamageCase{"UnterminatedName", [](TransferRecordBytes& r) { std::memset(r.Bytes.data(), 'a', FileNameSize); },
                   "file name"},
        DamageCase{"Format", [](TransferRecordBytes& r) { SetLe16(r, 1036, BufferFileFormatCount); }, "file format"},
        DamageCase{"FileSplit", [](TransferRecordBytes& r) { SetLe16(r, 1038, SplitModeCount); }, "file split mode"},
        DamageCase{"BufferSplit", [](TransferRecordBytes& r) { SetLe16(r, 1040, 0xFFFF); }, "buffer split mode"},
        DamageCase{"ClearMode", [](TransferRecordBytes& r) { SetLe16(r, 1042, ClearModeCount); }, "clear mode"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the device description -----------------------------------------------------------------

// A device record with a data width no cell has: clearing still happens,
// byte by byte, instead of being skipped or growing with the damaged width.
TEST_F(GroupFileTransferTest, AnImpossibleDataWidthClearsByteWise) {
    const auto path = WriteFile("rom.bin", {1, 2});
    recent.names = {path.string()};
    for (int width : {-1, 0}) {
        SCOPED_TRACE(width);
        // Refilled for each width, so the second round cannot pass on what the first one cleared.
        SetBufferBytes(0, Bytes(8, 0x55));
        FileTransferRecord r = Stored();
        r.Size = 6;
        r.ClearMode = ClearBlankState;
        StoreRecord(r);
        ASSERT_TRUE(Memory().LoadRecent(*buffer, transfer, 0, false, false, width, name));
        // The file gives 1 and 2, clearing sets the rest of the six-byte range to 0, and the last
        // two bytes keep 55h because they lie outside it.
        EXPECT_EQ(BufferBytes(0, 8), (Bytes{1, 2, 0, 0, 0, 0, 0x55, 0x55}));
    }
}

// --- project streams --------------------------------------------------------------------------

TEST_F(GroupFileTransferTest, TheProjectImageRoundTripsAtTheStreamPosition) {
    SetBufferBytes(0, CountingBytesFrom(0x300));
    TransferRecordBytes image;
    // Only the size is set, so the image starts at the front of the buffer and covers 300h bytes.
    image.SetTransferSize(0x300);
    std::ostringstream out(std::ios::binary);
    // Four bytes in front show that the image goes to the current position of the stream and not
    // to its start.
    out << "PRJ!";
    ASSERT_TRUE(Memory().WriteBinary(out, *buffer, image));
    const std::string written = out.str();
    ASSERT_EQ(written.size(), 4u + 0x300u);
    EXPECT_EQ(Bytes(written.begin() + 4, written.end()), CountingBytesFrom(0x300));

    SetBufferBytes(0, Bytes(0x300, 0xFF));
    std::istringstream in(written, std::ios::binary);
    char head[4];
    // Moves the stream to position 4, where the image begins; ReadBinary must go on from there
    // without rewinding.
    in.read(head, sizeof head);
    ASSERT_TRUE(Memory().ReadBinary(in, *buffer, image));
    EXPECT_EQ(BufferBytes(0, 0x301), CountingBytesFrom(0x300) + Bytes{0xFF});
    EXPECT_TRUE(shell.boxes.empty()) << "a project reports no byte counts";
}

// --- POF files -----------------------------------------------------------------------------

TEST_F(GroupFileTransferTest, LoadsAPofFileThroughThePofTransfer) {
    // The stored name starts as a search pattern, and the load has to replace it with the path of
    // the real file.
    record.SetFileName("*.POF");
    record.Size = 4;
    StoreRecord(record);
    const auto path = WriteFile("logic.pof", PofFile);
    dialogs.chosen = path.string();
    ASSERT_TRUE(Pof().LoadWithDialog(*buffer, transfer, device, name));
    EXPECT_EQ(name, path.string());
    EXPECT_EQ(recent.loaded, std::vector<std::string>{path.string()});
    EXPECT_EQ(dialogs.lastTitle, "Load a file to buffer");
    EXPECT_TRUE(dialogs.offeredFormats.empty()) << "a POF file has no load settings";
    // The loaded bytes are the file's bytes with the mask applied: AA & 3F is 2A, BB gives 3B, CC
    // gives 0C and DD gives 1D.
    EXPECT_EQ(BufferBytes(0, 5), (Bytes{0x2A, 0x3B, 0x0C, 0x1D, 0xFF}));
    EXPECT_STREQ(Stored().FileName, path.c_str());
    EXPECT_TRUE(shell.HasLine(MsgInfo, "Security OFF"));
    EXPECT_EQ(shell.LinesAt(MsgFileRead).back(), "Read file complete !");
}

TEST_F(GroupFileTransferTest, ThePofFormOfAProjectRoundTrips) {
    // These values already fit the mask 3F, so writing and reading back can return them unchanged;
    // a byte such as AA would come back as 2A.
    SetBufferBytes(0, {0x2A, 0x3B, 0x0C, 0x1D});
    std::ostringstream out(std::ios::binary);
    ASSERT_TRUE(Pof().WritePof(out, *buffer, device));
    // Wiped in between, so the final comparison can only pass with bytes that came from the
    // stream.
    SetBufferBytes(0, Bytes(4, 0xFF));
    std::istringstream in(out.str(), std::ios::binary);
    ASSERT_TRUE(Pof().ReadPof(in, *buffer, device));
    EXPECT_EQ(BufferBytes(0, 4), (Bytes{0x2A, 0x3B, 0x0C, 0x1D}));
}

TEST_F(GroupFileTransferTest, APofTransferWithoutItsDeviceDoesNothing) {
    const auto path = WriteFile("logic.pof", PofFile);
    dialogs.chosen = path.string();
    // One device lacks the reference, the other the options; either gap alone must stop the
    // transfer.
    const shell::PofDevice incomplete[] = {{&records, nullptr, &options}, {&records, &reference, nullptr}};
    for (const shell::PofDevice& d : incomplete) {
        EXPECT_FALSE(Pof().LoadWithDialog(*buffer, transfer, d, name));
        // A new stream for each device, holding a complete file, so the failure is due to the
        // device and not to the data.
        std::istringstream in(std::string(PofFile.begin(), PofFile.end()), std::ios::binary);
        EXPECT_FALSE(Pof().ReadPof(in, *buffer, d));
    }
    // The device is checked before the chooser opens, so the operator is not asked for a file that
    // cannot be used.
    EXPECT_EQ(dialogs.chooserCalls, 0);
    EXPECT_EQ(BufferBytes(0, 4), Bytes(4, 0xFF));
}

}  // namespace
}  // namespace bufferfilestest
