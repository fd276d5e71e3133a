#pragma once
// The chosen device as the operation groups and the factory see it: the
// catalogue's names and codes of one device. The application holds one and
// fills it from the selection dialog or a project file; the current group
// keeps a pointer to it.

#include <cstddef>
#include <cstdint>
#include <string>

class TDevice;

inline constexpr std::size_t SelectionVendorNameSize = 23;
inline constexpr std::size_t SelectionDeviceNameSize = 29;

struct DeviceSelectionRecord {
    char VendorName[SelectionVendorNameSize] = {};
    char DeviceName[SelectionDeviceNameSize] = {};
    std::uint16_t FamilyCode = 0;
    std::uint16_t DeviceCode = 0;
    std::uint16_t ManufacturerCode = 0;
    std::uint16_t DeviceIdCode = 0;
    std::uint16_t IdNameIndex = 0;
    std::int32_t Type = 0;  // 0 Generic, 1 EPROM, 2 Flash, 3 MCU
    std::int32_t AdapterIndex = 0;
    std::uint16_t NoteIndex = 0;
    std::int32_t SpareValue = 0;
    std::int32_t SecondSpareValue = 0;
    std::int32_t CheckValue = 0;
};

// The names as texts. A record read from a project file need not hold a
// terminator, so the names are taken at most to the end of their fields.
inline std::string SelectionVendorName(const DeviceSelectionRecord& record) {
    std::size_t n = 0;
    while (n < SelectionVendorNameSize && record.VendorName[n] != '\0') ++n;
    return std::string(record.VendorName, n);
}
inline std::string SelectionDeviceName(const DeviceSelectionRecord& record) {
    std::size_t n = 0;
    while (n < SelectionDeviceNameSize && record.DeviceName[n] != '\0') ++n;
    return std::string(record.DeviceName, n);
}

// Every code the catalogue holds for the device (the names are set apart:
// each place that chooses a device bounds them in its own way).
void TakeDeviceCodes(DeviceSelectionRecord& record, const TDevice& device);
