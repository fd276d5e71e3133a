// Every sample device in the USB program's window on the plain simulated
// unit, and with a chip of other codes in socket 3 (tests/app/SampleDeviceRuns.h).

#include <gtest/gtest.h>

#include <string>

#include "tests/app/AppFixture.h"
#include "tests/app/SampleDeviceRuns.h"

namespace apptest {
namespace {

class SampleDeviceWindow : public SampleDeviceRun<AppFixture> {
protected:
    void StartOnPlainUnit() override { StartWithWindows("sim"); }
    void StartOnBench(const std::string& simulation) override { StartWithWindowsOn(simulation); }
    sim::ProgrammerCore& Unit() override { return *bus->Bench()->Stations().front().core; }
};

TEST_P(SampleDeviceWindow, MainOperationCompletesOnEverySocket) {
    ExpectMainOperationCompletes();
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleDeviceWindow, ::testing::ValuesIn(SampleDevices()), RowName);

class OtherCodesInSocket3 : public SampleDeviceWindow {};

TEST_P(OtherCodesInSocket3, RefusesThatSocketAndPassesTheOthers) {
    ExpectOtherCodesRefusedInSocket3();
}

INSTANTIATE_TEST_SUITE_P(Samples, OtherCodesInSocket3, ::testing::ValuesIn(IdentifiedSampleDevices()), RowName);

}  // namespace
}  // namespace apptest
