#include "runtime/ProgramableDevGroup.h"

// The mass-production loop and the insertion steps of an operation start.
// Until they are built, an operation starts without waiting for chips and
// the loop runs no cycle.

int TProgramableDevGroup::MassProductionLoop(int /*loopMode*/) {
    return 0;
}

int TProgramableDevGroup::ConcurrentInsertion() {
    return 1;
}

int TProgramableDevGroup::InsertionTest(const char* /*title*/, std::uint8_t /*first*/, std::uint8_t /*second*/,
                                        std::uint8_t /*third*/, int /*setUp*/) {
    return 1;
}

void TProgramableDevGroup::PickWorkingHalf() {}

void TProgramableDevGroup::SetMonitorCodes() {}
