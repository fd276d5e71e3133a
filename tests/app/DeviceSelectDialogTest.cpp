/*
 * Drives the device-selection dialog and the history file it keeps, mainly by calling the dialog's
 * handlers directly. The fixture points the program's folders at the test folder, opens the sample
 * catalogue there and builds the dialog on the vendors read from it. Tests then set the search
 * text or the type radio and compare the rows, or press OK and look at the record and the saved
 * history. Dialog, history and catalogue share global variables, so the fixture sets or empties
 * them around each test. The dialog takes up the saved history while it opens, so a test that
 * wants one restored writes the file first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/DeviceSelectDialog.h"
#include "foundation/Catalogue.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "link/ProgrammerDetection.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"
#include "tools/ConfigurationFamilies.h"
#include "tools/MemoryGroupFamilies.h"
#include "tools/SampleWorld.h"
#include "tools/TestFamilies.h"

namespace {

using apptest::AppFixture;

// Each test begins with an empty history and opens the dialog itself: until OpenSample runs,
// catalogue, allDevice and dialog are null.
class DeviceSelectTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        savedProgramFolder = ProgramFolder;
        ProgramFolder = folder.Path();
        const std::string data = folder.Path().string() + "/";
        std::snprintf(SystemSettings.DataFolder, sizeof SystemSettings.DataFolder, "%s", data.c_str());
        savedNoProgrammer = NoProgrammerIdentified;
        // Selects the common history file SelDev.dat, which History() names; with 0 the file is
        // named after the programmer's serial number instead.
        NoProgrammerIdentified = 1;
        DeviceSelectionHistory.clear();
    }
    // Takes things down in the reverse order of OpenSample: the dialog was built on *allDevice, so
    // it goes before the collection. CatalogueFile is cleared because it would otherwise point at
    // the deleted catalogue when the next test starts.
    void TearDown() override {
        dialog.reset();
        allDevice.reset();
        catalogue.reset();
        CatalogueFile = nullptr;
        DeleteAllVendors();
        DeviceSearchText.clear();
        DeviceTypeFilter = 0;
        DeviceSelectionHistory.clear();
        NoProgrammerIdentified = savedNoProgrammer;
        ProgramFolder = savedProgramFolder;
        AppFixture::TearDown();
    }

    // The dialog on the sample catalogue, opened as the selection opens it.
    void OpenSample() {
        catalogue = std::make_unique<TResourceFile>(
            std::make_unique<fpstream>(folder.Path() / tools::CatalogueFileUsb, std::ios::in));
        // The global only borrows the pointer; the fixture's unique_ptr stays the owner.
        CatalogueFile = catalogue.get();
        allDevice.reset(catalogue->Get<TVendorCollection>("AllDevice"));
        ASSERT_NE(allDevice, nullptr);
        dialog = std::make_unique<CSelDevDialog>(*allDevice);
        // Called by hand because the dialog is never executed here; this fills the lists and
        // restores the saved search, type and history.
        dialog->OnInitDialog();
    }

    // The texts from top to bottom, so a comparison checks the order of the rows as well as their
    // content.
    QStringList Rows(QListWidget* list) const {
        QStringList rows;
        for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
        return rows;
    }

    std::filesystem::path History() const { return folder.Path() / "SelDev.dat"; }

    std::filesystem::path savedProgramFolder;
    int savedNoProgrammer = 1;
    // Members are destroyed in reverse order, so keep catalogue, allDevice and dialog in this
    // sequence: the dialog then goes first, as in TearDown.
    std::unique_ptr<TResourceFile> catalogue;
    std::unique_ptr<TVendorCollection> allDevice;
    std::unique_ptr<CSelDevDialog> dialog;
};

TEST_F(DeviceSelectTest, ListsTheSampleCatalogue) {
    OpenSample();
    EXPECT_EQ(Rows(dialog->VendorListBox()), QStringList{tools::SampleVendorName});
    // The expected count follows the sizes of the tables, so a device added to one of them needs
    // no change here; only the 3 is fixed.
    EXPECT_EQ(Rows(dialog->DeviceListBox()).size(),
              3 + static_cast<qsizetype>(tools::MemoryGroupDevices().size() +
                                         tools::ConfigurationCatalogue(Edition::Usb).size() +
                                         tools::TestFamilyCatalogueDevices(Edition::Usb).size()));
    EXPECT_EQ(dialog->DeviceListBox()->currentRow(), 0);
}

// One search with the index of the type radio and the rows it must leave, in list order. Radio 0
// lets every type through.
struct FilterCase {
    const char* search;
    int radio;
    QStringList devices;
};

TEST_F(DeviceSelectTest, SearchAndTypeFilterNarrowTheDevices) {
    OpenSample();
    // The text "ov29" appears with radio 3 and radio 4, so its empty result under 4 comes from the
    // type filter alone, while "XYZ" under radio 0 fails on the text alone.
    const FilterCase cases[] = {
        {"ov29f", 0, {tools::SampleFlashName, tools::SampleAdaptedFlashName}},
        {"2 7 c", 0, {tools::SampleOtpName}},     // blanks and case do not count
        {"Orvane27", 0, {tools::SampleOtpName}},  // the vendor name takes its part
        {"ov2", 2, {tools::SampleOtpName, "OV28C64", "OV28LV64", "OV28C64S", "OV28LV64S"}},  // EPROM
        {"ov29", 3, {tools::SampleFlashName, tools::SampleAdaptedFlashName, "OV29C256"}},    // Flash
        {"ov87", 4, {"OV87C11", "OV87C11E"}},                                                // MCU
        {"ov29", 4, {}},
        {"XYZ", 0, {}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.search);
        // One dialog serves all the cases, so each sets both the radio and the text; otherwise the
        // filter of the case before would still apply.
        dialog->OnTypeChosen(c.radio);
        dialog->SearchBox()->setEditText(QString::fromLatin1(c.search));
        EXPECT_EQ(Rows(dialog->DeviceListBox()), c.devices);
        if (c.devices.isEmpty()) {
            EXPECT_EQ(dialog->VendorListBox()->count(), 0);
            EXPECT_EQ(dialog->NoteText()->text(), QStringLiteral("No device matched !"));
            EXPECT_TRUE(dialog->TypeText()->text().isEmpty());
        }
    }
}

TEST_F(DeviceSelectTest, PickingADeviceFillsTheRecordAndTheHistory) {
    OpenSample();
    // The search must leave a single device, so that it is certain which one OK takes.
    dialog->SearchBox()->setEditText(QStringLiteral("ov 27"));
    ASSERT_EQ(Rows(dialog->DeviceListBox()), QStringList{tools::SampleOtpName});
    EXPECT_EQ(dialog->TypeText()->text(), QStringLiteral("EPROM"));
    EXPECT_EQ(dialog->ManufacturerText()->text(), QStringLiteral("005Ah"));
    dialog->OnOK();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    const DeviceSelectionRecord expected = DeviceRecord(tools::SampleOtpName);
    const DeviceSelectionRecord& got = dialog->Record();
    EXPECT_STREQ(got.VendorName, expected.VendorName);
    EXPECT_STREQ(got.DeviceName, expected.DeviceName);
    EXPECT_EQ(got.FamilyCode, expected.FamilyCode);
    EXPECT_EQ(got.DeviceCode, expected.DeviceCode);
    EXPECT_EQ(got.DeviceIdCode, expected.DeviceIdCode);
    EXPECT_EQ(got.Type, expected.Type);

    DeviceHistoryState state;
    ASSERT_TRUE(ReadDeviceHistory(History(), state));
    // The search text is saved as typed, but its history entry is in capitals without blanks: "ov
    // 27" becomes "OV27". One OK thus adds two entries, the search and then vendor and device,
    // with the newest at the end.
    EXPECT_EQ(state.searchText, "ov 27");
    EXPECT_EQ(state.history,
              (std::vector<std::string>{"OV27", std::string(tools::SampleVendorName) + " " + tools::SampleOtpName}));
}

// With no row to take, OK must neither accept the dialog nor leave a trace in the file or in the
// history in memory.
TEST_F(DeviceSelectTest, OkWithoutDevicesDoesNothing) {
    OpenSample();
    dialog->SearchBox()->setEditText(QStringLiteral("QQQ"));
    dialog->OnOK();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(std::filesystem::exists(History()));
    EXPECT_TRUE(DeviceSelectionHistory.empty());
}

// Writing and reading keep all 25 entries; the cut to DeviceHistoryLimit happens when the dialog
// opens. The oldest go: H0 to H4 are dropped, H5 to H24 stay, which makes the limit 20.
TEST_F(DeviceSelectTest, HistoryRoundTripAndCut) {
    DeviceHistoryState state;
    state.typeIndex = 3;
    state.vendorRow = 0;
    state.deviceRow = 0;
    state.searchText = std::string(300, 'A');  // the long string form
    for (int i = 0; i < 25; ++i) state.history.push_back("H" + std::to_string(i));
    ASSERT_TRUE(WriteDeviceHistory(History(), state));
    DeviceHistoryState back;
    ASSERT_TRUE(ReadDeviceHistory(History(), back));
    EXPECT_EQ(back.typeIndex, 3u);
    EXPECT_EQ(back.searchText, state.searchText);
    EXPECT_EQ(back.history, state.history);

    // A search that finds devices replaces the 300 letters, because the OK further down needs a
    // row to choose.
    state.searchText = "ov29f";
    ASSERT_TRUE(WriteDeviceHistory(History(), state));
    OpenSample();
    ASSERT_EQ(DeviceSelectionHistory.size(), DeviceHistoryLimit);
    EXPECT_EQ(DeviceSelectionHistory.front(), "H5");
    EXPECT_EQ(dialog->SearchBox()->itemText(0), QStringLiteral("H24"));  // newest first
    EXPECT_TRUE(dialog->TypeRadio(3)->isChecked());
    EXPECT_EQ(Rows(dialog->DeviceListBox()), (QStringList{tools::SampleFlashName, tools::SampleAdaptedFlashName}));
    dialog->OnOK();
    // The cut is not repeated on OK: the search and the chosen device are added on top of the full
    // list, giving 22 entries until the next opening.
    EXPECT_EQ(DeviceSelectionHistory.size(), DeviceHistoryLimit + 2);
}

TEST_F(DeviceSelectTest, HistoryFileNamePerProgrammer) {
    EXPECT_EQ(DeviceHistoryPath(), History());
    NoProgrammerIdentified = 0;
    std::snprintf(SystemSettings.ProgrammerSerial, sizeof SystemSettings.ProgrammerSerial, "%s", "Q1234");
    EXPECT_EQ(DeviceHistoryPath(), folder.Path() / "Q1234.sdev");
    // Fills the whole array, so the path must be built from at most ProgrammerSerialSize
    // characters and not by looking for a terminating zero.
    std::memset(SystemSettings.ProgrammerSerial, 'Z', sizeof SystemSettings.ProgrammerSerial);  // no terminator
    EXPECT_EQ(DeviceHistoryPath(), folder.Path() / (std::string(ProgrammerSerialSize, 'Z') + ".sdev"));
}

TEST_F(DeviceSelectTest, DamagedHistoryFilesAreIgnored) {
    DeviceHistoryState good;
    good.typeIndex = 2;
    good.searchText = "ov";
    good.history = {"A", "B"};
    ASSERT_TRUE(WriteDeviceHistory(History(), good));
    std::ifstream in(History(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();

    auto withByte = [&](std::size_t at, char value) {
        std::string b = bytes;
        b[at] = value;
        return b;
    };
    // The offsets fit the file written from this very state, so changing good shifts them. For
    // instance, the count at size - 5 has four bytes after it, two for each of the entries "A" and
    // "B"; longer entries would move it forward.
    const std::string damaged[] = {
        bytes.substr(0, bytes.size() - 1),  // ends inside the last entry
        bytes.substr(0, 20),                // inside the identification
        withByte(0, 's'),                   // another identification
        withByte(30, 0x01),                 // another version
        withByte(44, static_cast<char>(0xFF)) + std::string("\xFF\xFF\xFF\xFF\xFF\x7F", 6),  // huge search length
        withByte(bytes.size() - 5, static_cast<char>(0xFF)),  // a count far beyond the file
    };
    for (const std::string& b : damaged) {
        {
            // The inner block closes the stream, so the bytes are on disk before the file is read
            // back.
            std::ofstream out(History(), std::ios::binary | std::ios::trunc);
            out.write(b.data(), static_cast<std::streamsize>(b.size()));
        }
        DeviceHistoryState state;
        // A marker: a refused file must leave the caller's search text alone, even when the damage
        // comes only after that text, as with the cut last entry.
        state.searchText = "untouched";
        EXPECT_FALSE(ReadDeviceHistory(History(), state));
        EXPECT_EQ(state.searchText, "untouched");
    }
    // The dialog then starts with the defaults.
    OpenSample();
    // The last variant, the one with the huge count, is still on disk when the dialog opens here.
    EXPECT_TRUE(dialog->TypeRadio(0)->isChecked());
    EXPECT_EQ(Rows(dialog->DeviceListBox()).size(),
              3 + static_cast<qsizetype>(tools::MemoryGroupDevices().size() +
                                         tools::ConfigurationCatalogue(Edition::Usb).size() +
                                         tools::TestFamilyCatalogueDevices(Edition::Usb).size()));
}

// The file itself is well formed and only its values are out of range: 70000 does not fit 16 bits,
// and 0xFFFFFFFF read as a signed 32-bit row would be -1, which means no current row in a Qt list.
TEST_F(DeviceSelectTest, OutOfRangeRowsAndRadioInTheFileAreIgnored) {
    DeviceHistoryState state;
    state.typeIndex = 9;
    state.vendorRow = 70000;
    state.deviceRow = 0xFFFFFFFFu;
    ASSERT_TRUE(WriteDeviceHistory(History(), state));
    OpenSample();
    EXPECT_TRUE(dialog->TypeRadio(0)->isChecked());
    EXPECT_EQ(dialog->VendorListBox()->currentRow(), 0);
    EXPECT_EQ(dialog->DeviceListBox()->currentRow(), 0);
}

TEST_F(DeviceSelectTest, MissingCatalogueChoosesNothing) {
    std::filesystem::remove(folder.Path() / tools::CatalogueFileUsb);
    DeviceSelectionRecord record{};
    // Marks the record, to show that a failed selection leaves the caller's device name as it was.
    std::snprintf(record.DeviceName, sizeof record.DeviceName, "%s", "KEEP");
    EXPECT_FALSE(SelectDevice(nullptr, record));
    EXPECT_STREQ(record.DeviceName, "KEEP");
}

TEST_F(DeviceSelectTest, SelectDeviceRunsTheDialogAndClosesTheCatalogue) {
    DeviceSelectionRecord record{};
    apptest::ModalScript script;
    // The answer is set up beforehand because SelectDevice returns only after its dialog has
    // closed. "29f" finds the flash without the vendor's letters, and OK takes the first row.
    script.Expect("Change Device", [](QWidget* window) {
        auto* d = dynamic_cast<CSelDevDialog*>(window);
        ASSERT_NE(d, nullptr);
        d->SearchBox()->setEditText(QStringLiteral("29f"));
        d->OnOK();
    });
    ASSERT_TRUE(SelectDevice(nullptr, record));
    EXPECT_STREQ(record.DeviceName, tools::SampleFlashName);
    // SelectDevice opened the catalogue itself, so it must leave neither the global pointer nor a
    // registered vendor behind.
    EXPECT_EQ(CatalogueFile, nullptr);
    EXPECT_TRUE(VendorRegistry.empty() || VendorRegistry.front() == nullptr);
    EXPECT_TRUE(std::filesystem::exists(History()));
}

// Vendors made in memory, for the choice of the vendor row.
TEST_F(DeviceSelectTest, SearchChoosesTheVendorRow) {
    RecordPtr<TVendorCollection> vendors(new TVendorCollection(4, 4));
    // Builds a vendor whose device pool is a set of parallel arrays: every device adds one element
    // to each, and index i means the same device in all of them. The names lie end to end with
    // their terminating zeros, and each offset is taken before its name is added. For AMD the
    // offsets are 0, 9 and 18, as "AM29F010" and "AM28F256" take 8 characters and a zero each.
    auto addVendor = [&](const char* name, std::vector<const char*> devices) {
        auto* vendor = new TVendor(name);
        auto pool = std::make_unique<TDevPool>();
        for (const char* device : devices) {
            pool->nameOffsets.push_back(static_cast<std::uint16_t>(pool->nameArea.size()));
            pool->nameArea.insert(pool->nameArea.end(), device, device + std::strlen(device) + 1);
            pool->familyCodes.push_back(1);
            pool->deviceCodes.push_back(1);
            pool->types.push_back(1);
            pool->manufacturerIdCodes.push_back(0);
            pool->deviceIdCodes.push_back(0);
            pool->idNameIndexes.push_back(0);
            pool->adapterIndexes.push_back(0);
            pool->noteIndexes.push_back(0);
            pool->spares.push_back(0);
            pool->reserved1.push_back(0);
            pool->reserved2.push_back(0);
        }
        vendor->pool = std::move(pool);
        // Marks the pool as already present, since this test opens no catalogue to load it from.
        vendor->poolLoaded = 1;
        vendors->Append(vendor);
    };
    // Two names are there to mislead, holding the typed characters in order but with others
    // between: "AT28" in AM29T28 and "2864" in AT28C64. The order of the vendors matters too, as
    // "28" must stop at AMD although all three have a device numbered from 28.
    addVendor("AMD", {"AM29F010", "AM28F256", "AM29T28"});
    addVendor("ATMEL", {"AT28C64", "AT29C256"});
    addVendor("XICOR", {"X28C256", "X2864"});
    // Declared after vendors, so it is destroyed before the collection it was built on.
    CSelDevDialog d(*vendors);
    d.OnInitDialog();
    struct Case {
        const char* search;
        const char* vendor;
    } const cases[] = {
        {"2864", "XICOR"},  // from the first digit: X2864, though AT28C64 matches too
        {"AT28", "ATMEL"},  // by device name, though AMD's AM29T28 matches too
        {"28", "AMD"},      // the first vendor with a device from 28 on
        {"", "AMD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        d.SearchBox()->setEditText(QString::fromLatin1(c.search));
        ASSERT_NE(d.VendorListBox()->currentItem(), nullptr);
        EXPECT_EQ(d.VendorListBox()->currentItem()->text(), QString::fromLatin1(c.vendor));
        // Whichever vendor the search lands on, the first of the devices listed is the current
        // one.
        EXPECT_EQ(d.DeviceListBox()->currentRow(), 0);
    }
}

}  // namespace
