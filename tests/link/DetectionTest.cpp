// Programmer detection and connection against simulated units: one unit,
// several with the machine choice, none, a busy lock file, the presence
// check that re-finds a replugged unit, and the serial text that names files.

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/SystemSettings.h"
#include "platform/LockFile.h"
#include "tests/link/UsbTestRig.h"
#include "tests/support/CaseNames.h"

namespace {

using testsupport::SecondIdentity;

// Stands in for the operator: it returns a prepared answer and records the lines of each question.
// An empty record proves that detection did not ask, and its size tells how often it did.
class ScriptedChooser final : public MachineChooser {
public:
    int answer = 0;
    std::vector<std::vector<std::string>> shown;
    int Choose(const std::vector<std::string>& lines) override {
        shown.push_back(lines);
        return answer;
    }
};

class DetectionTest : public testsupport::UsbRig {
protected:
    void SetUp() override {
        UsbRig::SetUp();
        // The chooser is installed by address, so it has to be a member that lives as long as the
        // test. The rig is set up first.
        InstallMachineChooser(&chooser);
    }
    ScriptedChooser chooser;
};

TEST_F(DetectionTest, SingleUnitIsConnectedWithoutAChoice) {
    AddUnit();
    StartUsb();
    DetectProgrammer();
    // In these tests 6 is the result of a completed connection and 0 the result of none.
    // NoProgrammerIdentified runs the other way round, 0 when a programmer was found.
    EXPECT_EQ(SystemSettings.ConnectionResult, 6);
    EXPECT_EQ(NoProgrammerIdentified, 0);
    EXPECT_TRUE(chooser.shown.empty());
    EXPECT_STREQ(SystemSettings.ProgrammerSerial, "KZ0123456789");
    // The seven identity bytes are 4B 5A 01 23 45 67 89, where the first two are the letters K and
    // Z. Read with the low byte first, four of them give 0x23015A4B, the next two 0x6745, and the
    // last stands alone.
    EXPECT_EQ(SystemSettings.ProgrammerIdentity.Word, 0x2301'5A4Bu);
    EXPECT_EQ(SystemSettings.ProgrammerIdentity.Half, 0x6745);
    EXPECT_EQ(SystemSettings.ProgrammerIdentity.Byte, 0x89);
    EXPECT_EQ(shell.logFiles, std::vector<std::string>{"KZ0123456789"});
    EXPECT_EQ(DriverInfoLines[0], "USB driver version : 1.06.00.00");
    EXPECT_EQ(DriverInfoLines[1], "USB communication Spec : USB 1.10");
    EXPECT_EQ(DriverInfoLines[2], "Orbelin-Vantu V3.10 SIM");
    EXPECT_TRUE(shell.HasLine(MsgInfo, "USB communication Spec : USB 1.10"));
    EXPECT_TRUE(shell.HasLine(MsgInfo, "Found Orbelin-Vantu - KZ0123456789"));
    EXPECT_TRUE(Unit().SessionOpen());
    EXPECT_EQ(Unit().AltSetting(), 1);
    // The lock is needed just for the search. If the file stayed behind, it would stand in the way
    // of the next one.
    EXPECT_FALSE(std::filesystem::exists(SystemSettings.LockFilePath));
}

TEST_F(DetectionTest, HighSpeedUnitReportsTheNewerBus) {
    AddUnit(sim::DefaultUnitIdentity, true);
    StartUsb();
    DetectProgrammer();
    EXPECT_EQ(DriverInfoLines[1], "USB communication Spec : USB 2.00");
    EXPECT_EQ(UsbPacketSize, 512);
}

struct ChoiceCase {
    int answer;
    const char* serial;
    int sessionUnit;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << "answer " << (c.answer < 0 ? "none" : std::to_string(c.answer));
}

class MachineChoice : public DetectionTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(MachineChoice, SeveralUnitsAreOfferedInProbeOrder) {
    AddUnit();
    AddUnit(SecondIdentity);
    StartUsb();
    chooser.answer = GetParam().answer;
    DetectProgrammer();
    ASSERT_EQ(chooser.shown.size(), 1u);
    EXPECT_EQ(chooser.shown[0], (std::vector<std::string>{"KZ0123456789", "QB1020304050"}));
    EXPECT_EQ(SystemSettings.ConnectionResult, 6);
    EXPECT_STREQ(SystemSettings.ProgrammerSerial, GetParam().serial);
    EXPECT_TRUE(Unit(GetParam().sessionUnit).SessionOpen());
    // With two units, 1 minus the chosen index is the other one. It was probed to learn its
    // serial, so it must be put back to setting 0 and closed for another program to use.
    EXPECT_EQ(Unit(1 - GetParam().sessionUnit).AltSetting(), 0);
    EXPECT_FALSE(Unit(1 - GetParam().sessionUnit).OpenedByHost());
}

// A line outside the list falls back to the first unit rather than a free entry.
INSTANTIATE_TEST_SUITE_P(Answers, MachineChoice,
                         ::testing::Values(ChoiceCase{0, "KZ0123456789", 0}, ChoiceCase{1, "QB1020304050", 1},
                                           ChoiceCase{7, "KZ0123456789", 0}, ChoiceCase{-1, "KZ0123456789", 0}),
                         testsupport::PrintedName{});

TEST_F(DetectionTest, HeldUnitIsSkippedByTheSearch) {
    AddUnit();
    AddUnit(SecondIdentity);
    // A unit held elsewhere does not count as a candidate. One unit is left, so it is connected
    // without a question.
    Unit(0).faults.heldByOtherProgram = true;
    StartUsb();
    DetectProgrammer();
    EXPECT_TRUE(chooser.shown.empty());
    EXPECT_STREQ(SystemSettings.ProgrammerSerial, "QB1020304050");
}

TEST_F(DetectionTest, NoUnitTakesTheNotFoundSteps) {
    StartUsb();
    // Old text is planted to show that a failed detection clears the driver lines. Without a
    // serial, the log gets the fixed name Message.
    DriverInfoLines[0] = "stale";
    DetectProgrammer();
    EXPECT_EQ(SystemSettings.ConnectionResult, 0);
    EXPECT_EQ(NoProgrammerIdentified, 1);
    EXPECT_EQ(shell.logFiles, std::vector<std::string>{"Message"});
    EXPECT_EQ(DriverInfoLines[0], "");
    EXPECT_EQ(CurrentTransport, nullptr);
}

TEST_F(DetectionTest, UnitGoneBeforeTheProbeGivesNoConnection) {
    AddUnit();
    StartUsb();
    ASSERT_TRUE(SelectUsbTransport());
    // The unit vanishes after the transport was selected and before the probe, so
    // ConnectProgrammer has to cope with a bus that has changed since. The selected index must not
    // keep pointing at a unit that is gone.
    Unit().Unplug();
    EXPECT_EQ(link.ConnectProgrammer(0), 0);
    EXPECT_EQ(CurrentTransport->SelectedIndex, NoUnitIndex);
}

TEST_F(DetectionTest, BusyLockFileLeavesEveryUnitAlone) {
    AddUnit();
    StartUsb();
    ASSERT_TRUE(SelectUsbTransport());
    platform::LockFile other(SystemSettings.LockFilePath);
    // If the test did not really hold the lock, the checks below would prove nothing. With the
    // lock taken, ConnectProgrammer gives up before it sends a packet or loads firmware, since the
    // unit may be in use by the holder.
    ASSERT_TRUE(other.IsHeld());
    EXPECT_EQ(link.ConnectProgrammer(0), 0);
    EXPECT_TRUE(Unit().Packets().empty());
    EXPECT_EQ(Unit().FirmwareBytesLoaded(), 0u);
}

TEST_F(DetectionTest, ProgrammerThatFailsItsIdentificationIsNotConnected) {
    AddUnit();
    sim::FaultPlan plan;
    plan.IdentificationText = "Kestrio-Z9P";
    Core().Inject(plan);
    StartUsb();
    DetectProgrammer();
    EXPECT_EQ(SystemSettings.ConnectionResult, 0);
    EXPECT_EQ(NoProgrammerIdentified, 1);
}

TEST_F(DetectionTest, PresenceCheckRefindsAUnitReplugedElsewhere) {
    AddUnit(sim::DefaultUnitIdentity, false, "1-5");
    AddUnit(SecondIdentity, false, "1-7");
    StartUsb();
    chooser.answer = 1;
    DetectProgrammer();
    ASSERT_EQ(SystemSettings.ConnectionResult, 6);
    EXPECT_TRUE(CheckProgrammer());

    auto moved = bench.Stations()[1].unit;
    moved->Unplug();
    // Port 1-1 comes before 1-5, so the connected unit moves to index 0, where the other one was.
    // The presence check must therefore go by the stored identity and not by the old index.
    bench.Bus().Replug(moved, "1-1");  // now the first unit on the bus
    EXPECT_TRUE(CheckProgrammer());
    EXPECT_EQ(CurrentTransport->SelectedIndex, 0);
    EXPECT_TRUE(moved->SessionOpen());
    EXPECT_EQ(Unit(0).AltSetting(), 0);  // the other unit was searched and left idle
    EXPECT_FALSE(Unit(0).SessionOpen());
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
}

// A unit that let one exchange go unanswered is still ours and still in our
// session: once it answers again, the presence check and a new connection
// must find it, not pass it over as held by another program.
TEST_F(DetectionTest, UnitThatTimedOutOnceIsFoundAgain) {
    AddUnit();
    StartUsb();
    DetectProgrammer();
    ASSERT_EQ(SystemSettings.ConnectionResult, 6);
    Unit().faults.noReplyToPacket = Unit().LinkPacketCount() + 1;
    EXPECT_EQ(link.Sync(), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);

    EXPECT_TRUE(CheckProgrammer());
    EXPECT_EQ(link.Sync(), 1);
    EXPECT_TRUE(Unit().SessionOpen());

    // The same missed reply again, this time recovered by a complete detection instead of the
    // presence check. Both routes have to accept a unit whose session is still open on our side.
    Unit().faults.noReplyToPacket = Unit().LinkPacketCount() + 1;
    EXPECT_EQ(link.Sync(), 0);
    DetectProgrammer();
    EXPECT_EQ(SystemSettings.ConnectionResult, 6);
    EXPECT_EQ(link.Sync(), 1);
}

TEST_F(DetectionTest, PresenceCheckFailsWhileTheUnitIsAway) {
    AddUnit();
    StartUsb();
    DetectProgrammer();
    Unit().Unplug();
    EXPECT_FALSE(CheckProgrammer());
}

TEST_F(DetectionTest, PresenceCheckWithABusyLockCountsTheUnitAbsent) {
    AddUnit();
    StartUsb();
    DetectProgrammer();
    auto unit = bench.Stations()[0].unit;
    unit->Unplug();
    bench.Bus().Replug(unit, "1-2");
    // Taken after the first detection, which needs the lock itself. The unit is back on another
    // port, so finding it takes a new search, and that search cannot start while the lock is held.
    platform::LockFile other(SystemSettings.LockFilePath);
    EXPECT_FALSE(CheckProgrammer());
    EXPECT_FALSE(unit->OpenedByHost());
}

TEST_F(DetectionTest, PresenceCheckWithoutAKnownIdentityOpensNoUnit) {
    AddUnit();
    AddUnit(SecondIdentity);
    StartUsb();
    // The transport is selected but no programmer was ever detected, so there is no identity to
    // compare with. The check must answer false without opening units or loading firmware into
    // them.
    ASSERT_TRUE(SelectUsbTransport());
    EXPECT_FALSE(CheckProgrammer());
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(Unit(i).Packets().empty());
        EXPECT_EQ(Unit(i).FirmwareBytesLoaded(), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(SystemSettings.LockFilePath));
}

TEST_F(DetectionTest, PresenceCheckWithoutATransportIsFalse) {
    // The flag is set beforehand to show that the presence check clears an old link error even
    // when it has no transport to ask.
    SystemSettings.LinkErrorFlag = 1;
    EXPECT_FALSE(CheckProgrammer());
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
}

TEST(ProgrammerSerial, TextIsSafeAsAFileName) {
    struct Case {
        ProgrammerIdentityBytes identity;
        const char* text;
    };
    // The first two bytes appear as characters if they are fit for a file name, otherwise as an
    // underscore; slash, dot, space, percent, zero and 0xC3 are replaced. The other five become
    // two lower-case hex digits each, so the text has 2 + 10 = 12 characters.
    const Case cases[] = {
        {{'K', 'Z', 0x01, 0x23, 0x45, 0x67, 0x89}, "KZ0123456789"},
        {{'-', '_', 0xAB, 0xCD, 0xEF, 0x00, 0xFF}, "-_abcdef00ff"},
        {{'/', '.', 0, 0, 0, 0, 1}, "__0000000001"},
        {{0, ' ', 0, 0, 0, 0, 0}, "__0000000000"},
        {{'%', 0xC3, 0, 0, 0, 0, 0}, "__0000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgrammerSerialText(c.identity), c.text);
    }
}

}  // namespace
