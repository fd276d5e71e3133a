#pragma once
// The "Change Device" dialog: search text with its history, vendor list,
// device list, type filter and an information panel. It fills a
// DeviceSelectionRecord from the device catalogue. A small file per
// programmer keeps the dialog's last settings and the history of searches
// and choices.

#include <QDialog>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/StagedFiles.h"
#include "runtime/DeviceSelectionRecord.h"

class QComboBox;
class QLabel;
class QListWidget;
class QRadioButton;
class TDevice;
class TVendor;
class TVendorCollection;
class TDeviceCollection;
class CMainFrame;
class CWKSZ9QUApp;

// The history keeps at most this many entries once the dialog has opened.
inline constexpr std::size_t DeviceHistoryLimit = 20;
inline constexpr const char* DeviceHistoryIdText = "Select Device Dialog ID String";
inline constexpr std::uint16_t DeviceHistoryVersion = 1200;

// The searches and choices of earlier selections, oldest first.
extern std::vector<std::string> DeviceSelectionHistory;

// What the history file holds.
struct DeviceHistoryState {
    std::uint32_t typeIndex = 0;  // radio index 0-4
    std::uint32_t vendorRow = 0;
    std::uint32_t deviceRow = 0;
    std::string searchText;  // as typed
    std::vector<std::string> history;
};

// "<serial>.sdev" in the data folder with a programmer identified, else "SelDev.dat".
std::filesystem::path DeviceHistoryPath();
// False, leaving the state alone, when the file is missing, has another
// identification or version, or ends early.
bool ReadDeviceHistory(const std::filesystem::path& path, DeviceHistoryState& state);
// Writes a new file beside the old one and renames it over it.
bool WriteDeviceHistory(const std::filesystem::path& path, const DeviceHistoryState& state,
                        FileWriteError* error = nullptr);

// Upper case, every blank removed.
std::string NormaliseSearchText(const std::string& text);

class CSelDevDialog : public QDialog {
public:
    // The vendor list "AllDevice" of the open catalogue; not owned.
    CSelDevDialog(TVendorCollection& allDevice, QWidget* parent = nullptr);
    ~CSelDevDialog() override;

    // Reads the history file and sets the lists up.
    void OnInitDialog();
    void UpdateLists(const std::string& text);
    void ShowDeviceInfo();
    void OnOK();

    void OnSearchEdited(const QString& text);
    void OnSearchChosen(int index);
    void OnTypeChosen(int radioIndex);
    void OnVendorChanged();

    const DeviceSelectionRecord& Record() const { return record_; }

    QComboBox* SearchBox() const { return search_; }
    QListWidget* VendorListBox() const { return vendorList_; }
    QListWidget* DeviceListBox() const { return deviceList_; }
    QRadioButton* TypeRadio(int index) const { return radios_[index]; }
    QLabel* TypeText() const { return typeText_; }
    QLabel* AdapterText() const { return adapterText_; }
    QLabel* ManufacturerCaption() const { return manCaption_; }
    QLabel* ManufacturerText() const { return manText_; }
    QLabel* DeviceCaption() const { return devCaption_; }
    QLabel* DeviceCodeText() const { return devText_; }
    QLabel* NoteText() const { return noteText_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each of the device list's two columns takes half its width.
    void SetDeviceColumnWidth();
    void FillVendors();
    void FillDevices(TVendor* vendor);
    TVendor* SelectedVendor() const;
    TDevice* SelectedDevice() const;

    TVendorCollection& allDevice_;
    std::unique_ptr<TVendorCollection> filtered_;
    std::vector<std::unique_ptr<TVendorCollection>> vendorCopies_;
    std::vector<std::unique_ptr<TDeviceCollection>> deviceCopies_;
    TVendorCollection* shownVendors_ = nullptr;
    TDeviceCollection* shownDevices_ = nullptr;
    int radioIndex_ = 0;
    bool filling_ = false;
    DeviceSelectionRecord record_{};

    QComboBox* search_ = nullptr;
    QListWidget* vendorList_ = nullptr;
    QListWidget* deviceList_ = nullptr;
    QRadioButton* radios_[5] = {};
    QLabel* typeText_ = nullptr;
    QLabel* adapterText_ = nullptr;
    QLabel* manText_ = nullptr;
    QLabel* devText_ = nullptr;
    QLabel* manCaption_ = nullptr;
    QLabel* devCaption_ = nullptr;
    QLabel* noteText_ = nullptr;
};

// Runs the dialog on the catalogue of the program folder; true when the
// operator chose a device. Without a catalogue false and nothing changes.
bool SelectDevice(QWidget* parent, DeviceSelectionRecord& record);

// Makes the application's "Change Device" command run SelectDevice.
void InstallDeviceSelection(CWKSZ9QUApp& app);
