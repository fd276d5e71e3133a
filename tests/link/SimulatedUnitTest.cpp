// The simulated unit as the programs meet it through the USB link: firmware
// that fails its check never comes up, and the ORBELIN_PROGRAMMER setting
// decides what sits in the sockets.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/SystemSettings.h"
#include "sim/ImageSeal.h"
#include "sim/SimulationFile.h"
#include "tests/link/UsbTestRig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Offsets in the test firmware table: the first record's data, and the
// third record's data, whose last four bytes are the highest addresses loaded.
constexpr std::size_t FirstData = 5;
// Every record opens with five bytes ahead of its data, so two whole records plus 5 lands on the
// first data byte of the third.
constexpr std::size_t ThirdData = 2 * sim::FirmwareRecordBytes + 5;

struct FirmwareCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table below can't capture anything. Each one
    // edits the table in place, and may shorten it.
    void (*spoil)(Bytes& table);  // applied to the sealed test firmware
    bool found;
};

// TEST_P needs a gtest fixture and the parameter interface; UsbRig supplies the first,
// WithParamInterface adds the second.
class FirmwareCheckDetection : public testsupport::UsbRig, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwareCheckDetection, AUnitWhoseFirmwareFailsItsCheckIsNoProgrammer) {
    Bytes table = testsupport::TestFirmware();
    // The table is spoiled and handed over before the unit is added and the link started, so
    // detection loads the changed bytes.
    GetParam().spoil(table);
    SetBridgeFirmware(table);
    AddUnit();
    StartUsb();
    DetectProgrammer();
    // Bytes must have been loaded in every case, the failing ones too. This shows that a missing
    // programmer comes from the firmware check and not from an upload that never took place.
    EXPECT_GT(Unit().FirmwareBytesLoaded(), 0u);
    EXPECT_EQ(Unit().FirmwareRunning(), GetParam().found);
    if (GetParam().found) {
        EXPECT_EQ(SystemSettings.ConnectionResult, 6);
        EXPECT_EQ(NoProgrammerIdentified, 0);
    } else {
        EXPECT_EQ(SystemSettings.ConnectionResult, 0);
        EXPECT_EQ(NoProgrammerIdentified, 1);
        EXPECT_FALSE(Unit().SessionOpen());
    }
}

// The two byte changes flip a single bit each and leave the table's length alone; only the
// left-out record shortens it. "Sealed" changes nothing and is the reference case.
INSTANTIATE_TEST_SUITE_P(
    Tables, FirmwareCheckDetection,
    ::testing::Values(FirmwareCase{"Sealed", [](Bytes&) {}, true},
                      FirmwareCase{"DataByteChanged", [](Bytes& t) { t[FirstData + 4] ^= 0x01; }, false},
                      FirmwareCase{"CheckByteChanged", [](Bytes& t) { t[ThirdData + 6] ^= 0x40; }, false},
                      FirmwareCase{"SecondRecordLeftOut",
                                   [](Bytes& t) {
                                       // Removes exactly one whole record, the half-open range
                                       // from one record length to two, so the records around it
                                       // stay intact and the third follows the first directly.
                                       t.erase(t.begin() + sim::FirmwareRecordBytes,
                                               t.begin() + 2 * sim::FirmwareRecordBytes);
                                   },
                                   false},
                      FirmwareCase{"ResealedAfterAChange",
                                   [](Bytes& t) {
                                       // The same flip as in DataByteChanged, which is not found.
                                       // Sealing the table again makes it pass, so the check tests
                                       // that data and seal agree, not that the data is one
                                       // particular image.
                                       t[FirstData + 4] ^= 0x01;
                                       sim::SealFirmwareTable(t);
                                   },
                                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// A unit chosen by the ORBELIN_PROGRAMMER setting, reached through the link.
class ProgrammerSetting : public testsupport::UsbRig {
protected:
    // Call this before Connect or StartUsb, which then meet the chosen bus. The drivers are given
    // pointers into the choice, so it has to outlive their use; a second call would destroy the
    // earlier choice and its bus.
    void Choose(const std::string& setting) {
        choice.emplace(setting.c_str());
        platform::usbhost::InstallDrivers(&choice->Bus(), &choice->Bus());
    }
    std::string WriteFile(const std::string& text) {
        const std::string path = (scratch.Path() / "bench.sim").string();
        // The stream is a temporary, closed at the end of this statement, so the text is fully
        // written before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    // The identification codes each module reads from its socket (FF FF: no chip).
    std::array<std::pair<int, int>, sim::SimModuleCount> Codes() {
        std::array<std::pair<int, int>, sim::SimModuleCount> codes{};
        for (int m = 0; m < sim::SimModuleCount; ++m) {
            std::uint8_t man = 0, dev = 0;
            // One command gives two bytes: CommandRead1 fetches the first, the maker's code, and
            // ReadByte the second. Both must be read in this order before the next module is
            // asked. EXPECT is used because ASSERT can't appear in a function that returns a
            // value.
            EXPECT_EQ(link.CommandRead1(sim::DialectReadId, m, &man), 1);
            EXPECT_EQ(link.ReadByte(&dev), 1);
            codes[static_cast<std::size_t>(m)] = {man, dev};
        }
        return codes;
    }

    // Optional because the setting is known only once the test calls Choose.
    std::optional<sim::UsbBusChoice> choice;
};

TEST_F(ProgrammerSetting, SimHoldsTheSampleFlashInEverySocket) {
    Choose("sim");
    Connect();
    for (const auto& [man, dev] : Codes()) {
        EXPECT_EQ(man, 0x5A);
        EXPECT_EQ(dev, 0xB4);
    }
}

TEST_F(ProgrammerSetting, SimulationFilePlacesChipsAndLeavesSocketsEmpty) {
    // TINY is defined first with codes 0x21 0x43, then put in socket 6. Sockets the file doesn't
    // mention keep the sample flash, so 0, 2, 3, 5 and 7 still read 5A B4.
    Choose("sim:" + WriteFile("# two other parts, an empty socket\n"
                              "chip TINY 0x100 0 0x21 0x43\n"
                              "socket 1 OV27C512\n"
                              "socket 4 empty\n"
                              "socket 6 TINY\n"));
    // Stops here on a parse error, since the code comparison below would then say nothing useful.
    ASSERT_EQ(choice->Error(), "");
    Connect();
    const std::array<std::pair<int, int>, sim::SimModuleCount> expected{
        {{0x5A, 0xB4}, {0x5A, 0x3D}, {0x5A, 0xB4}, {0x5A, 0xB4}, {0xFF, 0xFF}, {0x5A, 0xB4}, {0x21, 0x43}, {0x5A, 0xB4}}};
    EXPECT_EQ(Codes(), expected);
}

TEST_F(ProgrammerSetting, MalformedSimulationFileGivesItsErrorAndNoProgrammer) {
    // The first line is valid, so the reported number shows that lines are counted from 1 and that
    // the faulty one is named.
    Choose("sim:" + WriteFile("socket 1 empty\nsocket 2 NOSUCH\n"));
    EXPECT_NE(choice->Error().find("line 2: unknown chip 'NOSUCH'"), std::string::npos) << choice->Error();
    StartUsb();
    DetectProgrammer();
    EXPECT_EQ(SystemSettings.ConnectionResult, 0);
    EXPECT_EQ(NoProgrammerIdentified, 1);
}

}  // namespace
