/*
 * Keeps one borrowed pointer to the registered view, null until a view registers itself.
 */
#include "runtime/DeviceDisplay.h"

namespace shell {
namespace {

DeviceDisplay* deviceDisplay = nullptr;

}  // namespace

void SetDeviceDisplay(DeviceDisplay* display) {
    deviceDisplay = display;
}

DeviceDisplay* CurrentDeviceDisplay() {
    return deviceDisplay;
}

}  // namespace shell
