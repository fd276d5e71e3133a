// The parallel-port edition's settings file, port search and port command,
// with the programmer on one of the printer ports.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include "foundation/SystemSettings.h"
#include "platform/LockFile.h"
#include "tests/lpt/LptFixture.h"
#include "tests/support/CaseNames.h"

namespace lpttest {
namespace {

std::vector<std::string> InfoLines(const testsupport::FakeShell& shell) {
    return shell.LinesAt(MsgInfo);
}

// Binary mode keeps the stream from translating newline bytes, and the file is closed by the
// stream's destructor, so the caller can load it as soon as this returns. An empty vector still
// creates a file, which makes the zero-length case different from a missing one.
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// --- "LptNum.dat" ------------------------------------------------------------

struct FileCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* Name;
    // The whole file, low byte first: a two-byte marker, a 16-bit port choice, a 16-bit fixed flag
    // and a 32-bit address. B0 04, 03 00, 01 00, BC 03 00 00 therefore loads as {3, 1, 0x3BC}.
    std::vector<std::uint8_t> Bytes;
    std::optional<lpt::TPortSettings> Expected;  // nothing: the settings stay
};

class PortSettingsFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(PortSettingsFileTest, OnlyACompleteUsableFileReplacesTheSettings) {
    testsupport::ScratchFolder folder;
    WriteFile(folder.Path() / "LptNum.dat", GetParam().Bytes);
    // No file in the list holds the address 0x2A0, so a rejected file that still overwrote the
    // address would be noticed.
    const lpt::TPortSettings before{1, 1, 0x2A0};
    lpt::PortSettings = before;
    EXPECT_EQ(lpt::LoadPortSettings(folder.Path()), GetParam().Expected.has_value());
    EXPECT_EQ(lpt::PortSettings, GetParam().Expected.value_or(before));
    // The settings are global and this suite has no fixture to reset them, so they are put back by
    // hand for the next test in the process.
    lpt::PortSettings = {};
}

// The rejected files sit just past each limit. Nine bytes is one short, while an eleventh byte is
// ignored. Choice 4 is one above the highest, 3, and FF FF reads as -1. The address bytes 00 00 00
// 01 make 0x1000000, one more than the largest accepted address, 0xFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Files, PortSettingsFileTest,
    ::testing::Values(
        FileCase{
            "Lpt3Auto", {0xB0, 0x04, 0x02, 0x00, 0x00, 0x00, 0x78, 0x03, 0x00, 0x00}, lpt::TPortSettings{2, 0, 0x378}},
        FileCase{
            "Custom3BC", {0xB0, 0x04, 0x03, 0x00, 0x01, 0x00, 0xBC, 0x03, 0x00, 0x00}, lpt::TPortSettings{3, 1, 0x3BC}},
        // The marker is never required.
        FileCase{"OtherMarker",
                 {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x78, 0x03, 0x00, 0x00},
                 lpt::TPortSettings{1, 1, 0x378}},
        FileCase{"LongerFile",
                 {0xB0, 0x04, 0x00, 0x00, 0x00, 0x00, 0x78, 0x02, 0x00, 0x00, 0xFF},
                 lpt::TPortSettings{0, 0, 0x278}},
        FileCase{"Empty", {}, std::nullopt},
        FileCase{"Short", {0xB0, 0x04, 0x02, 0x00, 0x00, 0x00, 0x78, 0x03, 0x00}, std::nullopt},
        FileCase{"ChoiceFour", {0xB0, 0x04, 0x04, 0x00, 0x01, 0x00, 0x78, 0x03, 0x00, 0x00}, std::nullopt},
        FileCase{"ChoiceNegative", {0xB0, 0x04, 0xFF, 0xFF, 0x01, 0x00, 0x78, 0x03, 0x00, 0x00}, std::nullopt},
        FileCase{"AddressTooBig", {0xB0, 0x04, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PortSettingsSaveTest, WritesTheTenByteLayout) {
    testsupport::ScratchFolder folder;
    lpt::PortSettings = {3, 1, 0x3BC};
    ASSERT_TRUE(lpt::SavePortSettings(folder.Path()));
    std::ifstream in(folder.Path() / "LptNum.dat", std::ios::binary);
    // The stream buffer iterator reads raw bytes; a formatted read would skip those that count as
    // white space.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xB0, 0x04, 0x03, 0x00, 0x01, 0x00, 0xBC, 0x03, 0x00, 0x00}));
    // No temporary file may remain beside the settings after a successful save.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "LptNum.dat.tmp"));
    lpt::PortSettings = {};
    EXPECT_FALSE(lpt::SavePortSettings(folder.Path() / "missing-folder"));
}

TEST(PortSettingsSaveTest, MissingFileLeavesTheStartValues) {
    testsupport::ScratchFolder folder;
    lpt::PortSettings = {};
    EXPECT_FALSE(lpt::LoadPortSettings(folder.Path()));
    EXPECT_EQ(lpt::PortSettings, lpt::TPortSettings{});
}

// --- the search ------------------------------------------------------------------

class SearchAtLpt3Test : public LptFixture {
protected:
    // Choices count from zero, so the port at 0x278 is choice 2 and appears as LPT 3 in the
    // messages.
    SearchAtLpt3Test() : LptFixture(0x278) {}
};

TEST_F(SearchAtLpt3Test, FirstStartScansThePortsAndFindsTheProgrammerAtLpt3) {
    lpt::OpenPortLink(*link);
    ASSERT_TRUE(link->PlugInsUsable());
    EXPECT_EQ(link->BasePort(), 0x278);  // the only port that registers
    lpt::SearchAtStartUp(*link);
    EXPECT_EQ(lpt::PortSettings.PortChoice, 2);
    EXPECT_EQ(NoProgrammerIdentified, 0);
    EXPECT_TRUE(lpt::HoldsProgrammerLock());
    EXPECT_TRUE(shell.boxes.empty());
    // The stored choice, LPT 1, is tried first. As the port is not fixed, the scan then starts
    // again from LPT 1, which is why that port appears twice before LPT 3 answers.
    const std::vector<std::string> expected{"Test Orbelin-Vantu On LPT 1 .....",
                                            "Now test Orbelin-Vantu On LPT 1 ...!",
                                            "Now test Orbelin-Vantu On LPT 2 ...!",
                                            "Now test Orbelin-Vantu On LPT 3 ...!",
                                            "Orbelin-Vantu at LPT 3",
                                            "Orbelin-Vantu V3.10 SIM"};
    EXPECT_EQ(InfoLines(shell), expected);
    // Another copy cannot take the programmer now.
    platform::LockFile other(SystemSettings.LockFilePath);
    EXPECT_EQ(other.GetState(), platform::LockFile::State::HeldElsewhere);
}

class SearchAtLpt1Test : public LptFixture {};

TEST_F(SearchAtLpt1Test, FixedPortWithoutProgrammerTriesOnlyThatPortAndAsksAgain) {
    // Choice 1 is LPT 2, while the unit sits at 0x378. The address given here is the unit's own,
    // yet it is not found, because the address does not count unless the choice is the custom one.
    lpt::PortSettings = {1, 1, 0x378};
    link->OpenLink();
    // One answer for each question: OK runs the same single-port test again, Cancel ends the
    // search. That gives two lines and two boxes.
    shell.boxAnswers = {IDOK, IDCANCEL};
    EXPECT_EQ(lpt::SearchProgrammer(*link), 0);
    const std::vector<std::string> expected{"Test Orbelin-Vantu On LPT 2 .....", "Test Orbelin-Vantu On LPT 2 ....."};
    EXPECT_EQ(InfoLines(shell), expected);
    ASSERT_EQ(shell.boxes.size(), 2u);
    EXPECT_EQ(shell.boxes[0].text, "Orbelin-Vantu not found, do you want to retry ?");
    EXPECT_EQ(NoProgrammerIdentified, 1);
    EXPECT_FALSE(lpt::HoldsProgrammerLock());
    EXPECT_EQ(lpt::PortSettings.PortChoice, 1);
}

TEST_F(SearchAtLpt1Test, AnotherModelIsNamedWithoutARetryQuestion) {
    sim::FaultPlan plan;
    plan.IdentificationText = "Kestrio-Y4Q V2.00";
    core.Inject(plan);
    link->OpenLink();
    EXPECT_EQ(lpt::SearchProgrammer(*link), 0);
    EXPECT_EQ(link->ModelCode(), ModelKestrioY4Q);
    EXPECT_TRUE(shell.HasLine(MsgError, "Found an unmatch Device!"));
    EXPECT_TRUE(shell.boxes.empty());
    EXPECT_EQ(NoProgrammerIdentified, 1);
    EXPECT_FALSE(lpt::HoldsProgrammerLock());
}

TEST_F(SearchAtLpt1Test, LockHeldFromAnEarlierSearchStaysHeld) {
    link->OpenLink();
    ASSERT_EQ(lpt::SearchProgrammer(*link), 1);
    ASSERT_TRUE(lpt::HoldsProgrammerLock());
    // From here the unit no longer answers, though the first search has already taken the lock.
    // The failed search sets NoProgrammerIdentified back to 1 but does not release the lock, so
    // the two must not be read as one state.
    port.SetBusy(true);
    shell.boxAnswers = {IDCANCEL};
    // Fixing the port limits the second search to one port and one question, which the single
    // Cancel answers.
    lpt::PortSettings.FixedPort = 1;
    EXPECT_EQ(lpt::SearchProgrammer(*link), 0);
    EXPECT_EQ(NoProgrammerIdentified, 1);
    EXPECT_TRUE(lpt::HoldsProgrammerLock());
}

TEST_F(SearchAtLpt1Test, NoSearchWhenThePlugInsAreUnusable) {
    // The scratch folder holds no plug-ins. It has to be set before the link is opened, since
    // opening is when they are looked for.
    platform::portkit::SetPlugInFolder(scratch.Path());
    lpt::OpenPortLink(*link);
    lpt::SearchAtStartUp(*link);
    EXPECT_TRUE(shell.LinesAt(MsgInfo).empty());
    EXPECT_EQ(NoProgrammerIdentified, 1);
}

TEST_F(SearchAtLpt1Test, StartUpReadsTheSettingsFromTheDataFolder) {
    // SetUp points the data folder at the scratch folder, so the file must exist before
    // OpenPortLink reads it. Its bytes give choice 0, fixed, and the search then begins at LPT 1.
    WriteFile(scratch.Path() / "LptNum.dat", {0xB0, 0x04, 0x00, 0x00, 0x01, 0x00, 0x78, 0x03, 0x00, 0x00});
    lpt::OpenPortLink(*link);
    EXPECT_EQ(lpt::PortSettings, (lpt::TPortSettings{0, 1, 0x378}));
    lpt::SearchAtStartUp(*link);
    EXPECT_EQ(InfoLines(shell).front(), "Test Orbelin-Vantu On LPT 1 .....");
    EXPECT_TRUE(shell.HasLine(MsgInfo, "Orbelin-Vantu at LPT 1"));
    EXPECT_EQ(NoProgrammerIdentified, 0);
}

// --- "Set Parallel Port" -------------------------------------------------------------

class ScriptedDialog final : public lpt::PortDialog {
public:
    ScriptedDialog(bool ok, int radio, std::int64_t address) : ok_(ok), radio_(radio), address_(address) {}
    bool Run(lpt::PortDialogValues& values) override {
        // Copied before any change, so this keeps the values the dialog was opened with.
        shown = values;
        // Cancel leaves the caller's values untouched.
        if (!ok_) return false;
        values.CustomAddress = address_;
        lpt::ApplyRadioChoice(radio_, values);
        return true;
    }
    // Stays empty until Run is called, which lets a test prove that the dialog never opened.
    std::optional<lpt::PortDialogValues> shown;

private:
    bool ok_;
    int radio_;
    std::int64_t address_;
};

class PortCommandAt3BCTest : public LptFixture {
protected:
    PortCommandAt3BCTest() : LptFixture(0x3BC) {}
};

TEST_F(PortCommandAt3BCTest, CustomAddressIsSearchedAndReported) {
    link->OpenLink();
    ScriptedDialog dialog(true, 4, 0x3BC);
    // Only a pointer is handed over, so the dialog must outlive the command. TearDown removes it.
    lpt::InstallPortDialog(&dialog);
    lpt::OnParallelPort(*link);
    ASSERT_TRUE(dialog.shown);
    EXPECT_EQ(lpt::PortSettings, (lpt::TPortSettings{3, 1, 0x3BC}));
    EXPECT_TRUE(shell.HasLine(MsgInfo, "Test Orbelin-Vantu On I/O Port 3BCh ....."));
    EXPECT_TRUE(shell.HasLine(MsgInfo, "Orbelin-Vantu at I/O Port 3BCh"));
    EXPECT_EQ(NoProgrammerIdentified, 0);
}

TEST_F(PortCommandAt3BCTest, CancelChangesNothing) {
    link->OpenLink();
    ScriptedDialog dialog(false, 4, 0x3BC);
    lpt::InstallPortDialog(&dialog);
    lpt::OnParallelPort(*link);
    EXPECT_EQ(lpt::PortSettings, lpt::TPortSettings{});
    EXPECT_TRUE(shell.LinesAt(MsgInfo).empty());
}

TEST_F(PortCommandAt3BCTest, AddressOutsideTheRangeIsRefused) {
    link->OpenLink();
    // One above the upper limit. Although the dialog ends with OK, the old settings stay and no
    // search starts.
    ScriptedDialog dialog(true, 4, 0x1000000);
    lpt::InstallPortDialog(&dialog);
    lpt::OnParallelPort(*link);
    EXPECT_EQ(lpt::PortSettings, lpt::TPortSettings{});
    EXPECT_TRUE(shell.LinesAt(MsgInfo).empty());
    EXPECT_FALSE(shell.LinesAt(MsgError).empty());
}

TEST_F(PortCommandAt3BCTest, WithoutPlugInsTheCommandOnlyReportsTheDriverError) {
    // The link is deliberately not opened here, so its plug-ins are not usable and the command
    // stops before showing the dialog.
    ScriptedDialog dialog(true, 4, 0x3BC);
    lpt::InstallPortDialog(&dialog);
    lpt::OnParallelPort(*link);
    EXPECT_FALSE(dialog.shown);
    EXPECT_TRUE(shell.HasLine(MsgWarning, "KSKP Driver Error!!Please call the programmer vendor!!"));
}

// Radio 0 means automatic and gives choice 0, not fixed. Radios 1 to 4 fix the port with a choice
// one lower, so radio 4 gives choice 3, the custom address.
struct RadioCase {
    int Radio;
    int FixedPort;
    int PortChoice;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside RadioCase.
void PrintTo(const RadioCase& c, std::ostream* os) {
    *os << "radio " << c.Radio;
}

class RadioChoiceTest : public ::testing::TestWithParam<RadioCase> {};

TEST_P(RadioChoiceTest, OkStoresChoiceAndFixedFlag) {
    lpt::PortDialogValues values{2, 1, 0x378};
    lpt::ApplyRadioChoice(GetParam().Radio, values);
    EXPECT_EQ(values.FixedPort, GetParam().FixedPort);
    EXPECT_EQ(values.PortChoice, GetParam().PortChoice);
}

INSTANTIATE_TEST_SUITE_P(Radios, RadioChoiceTest,
                         ::testing::Values(RadioCase{0, 0, 0}, RadioCase{1, 1, 0}, RadioCase{2, 1, 1},
                                           RadioCase{3, 1, 2}, RadioCase{4, 1, 3}),
                         testsupport::PrintedName{});

TEST(PortDialogTest, EntryRadioIndexAndAddressRange) {
    // The reverse of ApplyRadioChoice: without the fixed flag the stored choice is ignored and
    // radio 0 is selected; with it the index is the choice plus one, so 2 gives 3.
    EXPECT_EQ(lpt::InitialRadioIndex(2, 0), 0);
    EXPECT_EQ(lpt::InitialRadioIndex(2, 1), 3);
    EXPECT_EQ(lpt::InitialRadioIndex(3, 1), 4);
    // An empty result means the address is accepted, and both ends of the range, 0 and 0xFFFFFF,
    // are.
    EXPECT_FALSE(lpt::CustomAddressError(0));
    EXPECT_FALSE(lpt::CustomAddressError(0xFFFFFF));
    EXPECT_EQ(lpt::CustomAddressError(0x1000000), "Value must be in the range 0h(0) to FFFFFFh(16777215).");
    EXPECT_TRUE(lpt::CustomAddressError(-1));
}

}  // namespace
}  // namespace lpttest
