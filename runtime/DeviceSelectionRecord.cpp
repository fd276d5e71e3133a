/*
 * Copies a catalogue device's codes into the selection record and leaves both name fields
 * untouched.
 */
#include "runtime/DeviceSelectionRecord.h"

#include "foundation/Catalogue.h"

void TakeDeviceCodes(DeviceSelectionRecord& record, const TDevice& device) {
    record.FamilyCode = device.familyCode;
    record.DeviceCode = device.deviceCode;
    record.Type = device.type;
    record.ManufacturerCode = device.manufacturerIdCode;
    record.DeviceIdCode = device.deviceIdCode;
    record.IdNameIndex = device.idNameIndex;
    record.AdapterIndex = device.adapterIndex;
    // The record keeps 16 bits of the note index, so a value above 65535 would lose its upper
    // part.
    record.NoteIndex = static_cast<std::uint16_t>(device.noteIndex);
    record.SpareValue = device.spare;
    record.SecondSpareValue = static_cast<std::int32_t>(device.reserved1);
    record.CheckValue = static_cast<std::int32_t>(device.reserved2);
}
