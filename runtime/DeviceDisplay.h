#pragma once
// What the device view shows of the current group's device: the groups tell
// it when they are built, and let go of their supply cells when they go. The
// Qt shell's device view implements it and registers itself; while none is
// registered the groups show nothing.

#include <cstdint>

#include "runtime/DeviceSelectionRecord.h"

namespace shell {

class DeviceDisplay {
public:
    virtual ~DeviceDisplay() = default;
    // A memory device: size in addresses ("%XhX%d" with the data width), and
    // the cells of its supplies in 1/100 V (null: none), read at each paint.
    virtual void ShowMemoryDevice(const DeviceSelectionRecord& record, int pinCount, std::uint32_t size, int widthBits,
                                  const std::int32_t* vcc, const std::int32_t* vpp) = 0;
    // A logic device: its data size ("%d") and its supply.
    virtual void ShowLogicDevice(const DeviceSelectionRecord& record, int pinCount, std::uint32_t dataSize,
                                 const std::int32_t* vcc) = 0;
    // The supply cells of the device shown, bound after it was shown (a
    // family group binds its names once the memory group has shown the
    // device).
    virtual void ShowSupplies(const std::int32_t* vcc, const std::int32_t* vpp) = 0;
    // A memory-test device: its test data size; the vector count starts at 0.
    virtual void ShowTestDevice(const DeviceSelectionRecord& record, int pinCount, std::uint32_t testDataSize) = 0;
    // The group that owns the supply cells goes: the view keeps its texts but
    // must not read the cells again.
    virtual void ReleaseSupplies() = 0;
};

// Registration; nullptr removes it. Not owned.
void SetDeviceDisplay(DeviceDisplay* display);
DeviceDisplay* CurrentDeviceDisplay();

}  // namespace shell
