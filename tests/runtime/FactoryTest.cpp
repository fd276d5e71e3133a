// The family-code tables, opening a family data file, its version record and
// the replacement of the current group by the factory.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/runtime/GroupFixture.h"

namespace grouptest {
namespace {

using Lines = std::vector<std::string>;

// --- tables ----------------------------------------------------------------------------

TEST(FamilyFileTableTest, SeventyRowsOfSevenCharacterStems) {
    // Collects the codes to detect duplicates: insert reports false in its second member when a
    // code is already there, which would make one of the two rows unreachable.
    std::set<std::uint32_t> codes;
    for (const FamilyFileRow& row : FamilyFileTable) {
        ASSERT_NE(row.stem, nullptr);
        EXPECT_EQ(std::strlen(row.stem), 7u) << row.familyCode;
        // Table codes all end in 2. The parallel port edition asks with codes one lower, so its
        // codes end in 1 and the two ranges never overlap.
        EXPECT_EQ(row.familyCode % 10, 2u) << row.familyCode;
        EXPECT_TRUE(codes.insert(row.familyCode).second) << row.familyCode;
    }
    EXPECT_EQ(codes.size(), 70u);
}

struct NameCase {
    Edition edition;
    std::uint32_t code;
    // The code the lookup hands back: the one asked for when a row matches, or 32000 with the
    // dummy stem when none does.
    std::uint32_t reportedCode;
    const char* stem;
};

// In the parallel port edition, 1 finds the row of code 2 but is reported as 1. The code 2 finds
// nothing there. 0xFFFFFFFF is the edge case, since one more than it wraps to 0, and it must still
// end at the dummy.
TEST(FamilyFileTableTest, LookupGroupNameByEdition) {
    const NameCase cases[] = {
        {Edition::Usb, 2, 2, "GA_____"},
        {Edition::Usb, 1602, 1602, "GAP____"},
        {Edition::Usb, 2622, 2622, "GAZB___"},
        {Edition::Usb, 31002, 31002, "GTEST__"},
        {Edition::Usb, 4, 32000, "Dummy__"},
        {Edition::Usb, 1, 32000, "Dummy__"},
        {Edition::ParallelPort, 1, 1, "GA_____"},
        {Edition::ParallelPort, 30811, 30811, "GTIA___"},
        {Edition::ParallelPort, 31001, 31001, "GTEST__"},
        {Edition::ParallelPort, 2, 32000, "Dummy__"},
        {Edition::ParallelPort, 0xFFFFFFFF, 32000, "Dummy__"},
    };
    for (const NameCase& c : cases) {
        CurrentEdition = c.edition;
        const auto [code, stem] = LookupGroupName(c.code);
        EXPECT_EQ(code, c.reportedCode) << c.code;
        EXPECT_STREQ(stem, c.stem) << c.code;
    }
    // The edition is a global, so it is put back for the tests that follow. The loop uses EXPECT
    // and not ASSERT, which would return early and skip this.
    CurrentEdition = Edition::Usb;
}

struct ClassCase {
    Edition edition;
    std::uint32_t code;
    const char* className;  // null: no group
};

// Codes match exactly, not by range: 802 has a class but 801 has none in the USB edition, while
// the parallel port edition has it the other way round. 1602 and 30302 have no class although
// other codes near them do.
TEST(GroupClassTableTest, FamilyCodesSelectTheirClass) {
    const ClassCase cases[] = {
        {Edition::Usb, 2, "TMemGroup"},
        {Edition::Usb, 802, "TMemGroup"},
        {Edition::Usb, 612, "TPageMemGroup"},
        {Edition::Usb, 722, "TMCUMemGroup"},
        {Edition::Usb, 902, "TEncMCUMemGroup"},
        {Edition::Usb, 1002, "TAddTabMemGroup"},
        {Edition::Usb, 1112, "TSmallPageGroup"},
        {Edition::Usb, 1412, "TNewMemGroup"},
        {Edition::Usb, 1512, "TNewAddTabGroup"},
        {Edition::Usb, 2112, "TPageMemSNGroup"},
        {Edition::Usb, 2212, "TSmallPageSNGroup"},
        {Edition::Usb, 2402, "TFullPageGroup"},
        {Edition::Usb, 2502, "TTMMSMemGroup"},
        {Edition::Usb, 2622, "TMCUMemSNGroup"},
        {Edition::Usb, 3002, "TEFPMemGroup"},
        {Edition::Usb, 5002, "TPofGroup"},
        {Edition::Usb, 30002, "TExtraLoopGroup"},
        {Edition::Usb, 30812, "TNewMemTestGroup"},
        {Edition::Usb, 30602, "TSramTestGroup"},
        {Edition::Usb, 30712, "TPageMemTestGroup"},
        {Edition::Usb, 31002, "TTestGroup"},
        // A family file without a group class.
        {Edition::Usb, 1602, nullptr},
        {Edition::Usb, 30302, nullptr},
        {Edition::Usb, 4, nullptr},
        {Edition::Usb, 801, nullptr},
        {Edition::ParallelPort, 1, "TMemGroup"},
        {Edition::ParallelPort, 801, "TMemGroup"},
        {Edition::ParallelPort, 601, "TPageMemGroup"},
        {Edition::ParallelPort, 31001, "TTestGroup"},
        {Edition::ParallelPort, 602, nullptr},
        {Edition::ParallelPort, 1601, nullptr},
    };
    for (const ClassCase& c : cases) {
        CurrentEdition = c.edition;
        const char* name = GroupClassName(c.code);
        // Null means that no class name may come back, so it is checked as a pointer; a real name
        // is compared by its text.
        if (c.className == nullptr)
            EXPECT_EQ(name, nullptr) << c.code;
        else
            EXPECT_STREQ(name, c.className) << c.code;
    }
    CurrentEdition = Edition::Usb;
}

// Keeps the two tables in step: a group class whose code falls back to the dummy stem could never
// be opened. The rows hold USB codes, so this relies on the edition being USB.
TEST(GroupClassTableTest, EveryClassCodeHasAFamilyFile) {
    for (const GroupClassRow& row : GroupClassTable) {
        ASSERT_NE(row.className, nullptr);
        EXPECT_STRNE(LookupGroupName(row.familyCode).second, DummyFamilyStem) << row.familyCode;
    }
}

// --- family files and the factory ---------------------------------------------------------

class FactoryTest : public GroupFixture {
protected:
    // Only TMemGroup gets a constructor. Any other class in the table therefore counts as known by
    // name but not available, which one case below depends on.
    void SetUp() override {
        GroupFixture::SetUp();
        RegisterGroupClass("TMemGroup", &ConstructTestGroup);
    }

    // A current group of family 2 with a marked buffer.
    void MakeCurrentGroup() {
        // The file must be on disk first, because creating the group opens it.
        WriteFamilyFile("GA_____");
        CreateDeviceGroup(selection, current);
        ASSERT_TRUE(current);
        // One byte at address 0x10 marks this buffer. Later cases read it back to learn whether
        // the old group and its data survived.
        const std::uint8_t mark = 0x42;
        OperationState.MainBuffer->Write(&mark, 0x10, 1);
        // Clears what the setup showed, so a case sees only messages from its own call.
        shell.boxes.clear();
        shell.lines.clear();
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : shell.boxes) texts.push_back(box.text);
        return texts;
    }
};

// Code 4 has no row, so the dummy file is looked for, and none was written. The handle starts out
// holding an object to show that a failed open empties it.
TEST_F(FactoryTest, AMissingFamilyFileIsNamedWithItsPath) {
    RecordPtr<TResourceFile> file(new TResourceFile(nullptr));
    EXPECT_FALSE(OpenFamilyFile(4, file));
    EXPECT_FALSE(file);
    const std::string path = (folder.Path() / "Dummy__.rez").string();
    EXPECT_EQ(BoxTexts(), Lines{"Cannot not open file : " + path + " !"});
}

TEST_F(FactoryTest, OpenFamilyFileReadsTheFileOfTheStem) {
    WriteFamilyFile("GAP____");
    RecordPtr<TResourceFile> file;
    // Code 1602 leads to the stem GAP____, the only file written here, so success proves that the
    // right name was built.
    ASSERT_TRUE(OpenFamilyFile(1602, file));
    ASSERT_TRUE(file);
    RecordPtr<TVersion> version(file->Get<TVersion>("Version"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->version, 1200);
}

TEST_F(FactoryTest, CreatesTheGroupOfTheFamilyAndGivesItTheFile) {
    WriteFamilyFile("GA_____");
    CreateDeviceGroup(selection, current);
    ASSERT_TRUE(current);
    EXPECT_NE(dynamic_cast<TestGroup*>(current.get()), nullptr);
    EXPECT_TRUE(current->Loaded());
    // The group takes over the opened file, but for the device record it keeps the address of the
    // caller's object, so selection has to outlive it.
    EXPECT_TRUE(current->FamilyFile);
    EXPECT_EQ(current->DeviceRecord, &selection);
    EXPECT_TRUE(shell.boxes.empty());
}

// Having no class is not an error: the old group is dropped, nothing replaces it and no box
// appears.
TEST_F(FactoryTest, AFamilyWithoutGroupClassLeavesNoGroup) {
    MakeCurrentGroup();
    WriteFamilyFile("GAP____");
    selection.FamilyCode = 1602;
    CreateDeviceGroup(selection, current);
    EXPECT_FALSE(current);
    EXPECT_FALSE(OperationState.MainBuffer);  // it went with the old group
    EXPECT_TRUE(shell.boxes.empty());
}

// The version is checked before the current group is touched. A wrong number and an absent record
// are treated alike, and the file is written anew in each pass so it carries the change.
TEST_F(FactoryTest, AWrongOrMissingVersionKeepsTheCurrentGroup) {
    MakeCurrentGroup();
    TProgramableDevGroup* before = current.get();
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing);
        if (missing)
            records.erase("Version");
        else
            records["Version"].reset(new TVersion(1199));
        WriteFamilyFile("GAA____");
        selection.FamilyCode = 102;
        shell.boxes.clear();
        CreateDeviceGroup(selection, current);
        EXPECT_EQ(current.get(), before);
        EXPECT_EQ(BoxTexts(), Lines{"Data file version unmatched !"});
        ASSERT_TRUE(OperationState.MainBuffer);
        EXPECT_EQ(OperationState.MainBuffer->GetByte(0x10), 0x42);
        // Opening the new file must not leave this pointer on a file that was then rejected and
        // closed.
        EXPECT_EQ(RuntimeData.CurrentFamilyFile, current->FamilyFile.get());
    }
}

// The failure happens at the first step, opening the file, so both the group and its buffer stay
// as they were.
TEST_F(FactoryTest, AMissingFileKeepsTheCurrentGroup) {
    MakeCurrentGroup();
    TProgramableDevGroup* before = current.get();
    selection.FamilyCode = 4;
    CreateDeviceGroup(selection, current);
    EXPECT_EQ(current.get(), before);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(OperationState.MainBuffer->GetByte(0x10), 0x42);
}

TEST_F(FactoryTest, AClassThisProgramLacksIsReportedAndTheCurrentGroupStays) {
    MakeCurrentGroup();
    TProgramableDevGroup* before = current.get();
    WriteFamilyFile("GAF____");
    // Code 602 belongs to TPageMemGroup, for which no constructor was registered. The message
    // names the class, and the old group is kept.
    selection.FamilyCode = 602;
    CreateDeviceGroup(selection, current);
    EXPECT_EQ(current.get(), before);
    EXPECT_EQ(BoxTexts(), Lines{"The operation group TPageMemGroup is not available !"});
}

// Here the failure comes late, when the new group loads its device and the old one is already
// gone. There is nothing to fall back to, so every global that pointed into a group must be
// cleared.
TEST_F(FactoryTest, AGroupWhoseDeviceCannotBeLoadedLeavesACleanState) {
    MakeCurrentGroup();
    records.erase("D11");
    WriteFamilyFile("GAA____");
    selection.FamilyCode = 102;
    CreateDeviceGroup(selection, current);
    EXPECT_FALSE(current);
    EXPECT_EQ(BoxTexts(), Lines{"The family record 'D11' is missing or damaged !"});
    EXPECT_FALSE(OperationState.MainBuffer);
    EXPECT_EQ(RuntimeData.CurrentFamilyFile, nullptr);
    EXPECT_EQ(RuntimeTables, nullptr);
    EXPECT_EQ(OperationState.DeviceOptions, nullptr);
}

const char* Notice(std::uint32_t noteIndex) {
    // Static, so the returned pointer stays valid after the function ends; the next call
    // overwrites the text.
    static std::string text;
    text = "Notice " + std::to_string(noteIndex) + " %s%n";  // a notice is no format
    return text.c_str();
}

TEST_F(FactoryTest, ANoteIndexShowsTheDevicesNotice) {
    InstallDeviceNoticeLookup(&Notice);
    WriteFamilyFile("GA_____");
    CreateDeviceGroup(selection, current);
    EXPECT_TRUE(shell.boxes.empty());  // note index 0

    // The first creation used index 0 and showed nothing. The second replaces the group and must
    // show the notice once, with %s and %n left as plain characters.
    selection.NoteIndex = 3;
    CreateDeviceGroup(selection, current);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "Notice 3 %s%n");
    EXPECT_EQ(shell.boxes[0].style, BoxOkInformation);
    EXPECT_TRUE(current);
}

// Code 1 has to open the same GA_____ file and find the same class that code 2 does in the USB
// edition.
TEST_F(FactoryTest, TheParallelPortEditionUsesCodesOneLower) {
    CurrentEdition = Edition::ParallelPort;
    WriteFamilyFile("GA_____");
    selection.FamilyCode = 1;
    CreateDeviceGroup(selection, current);
    EXPECT_TRUE(current);
    EXPECT_TRUE(shell.boxes.empty());
}

}  // namespace
}  // namespace grouptest
