// Every sample device in the printer-port program's window on the plain
// simulated printer-port unit, and with a chip of other codes in socket 3
// (tests/app/SampleDeviceRuns.h): the same table as the USB program's.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/app/PrinterPortAppFixture.h"
#include "tests/app/SampleDeviceRuns.h"

namespace apptest {
namespace {

class PrinterPortSampleDeviceWindow : public SampleDeviceRun<PrinterPortAppFixture> {
protected:
    void StartOnPlainUnit() override { StartWithWindows("sim"); }
    void StartOnBench(const std::string& simulation) override {
        const std::filesystem::path file = folder.Path() / "bench.sim";
        std::ofstream(file) << simulation;
        StartWithWindows(("sim:" + file.string()).c_str());
    }
    sim::ProgrammerCore& Unit() override { return *choice->Core(); }

private:
    // Each step of the run answers its own windows, as the operator does.
    void StartWithWindows(const char* setting) {
        modals.reset();
        ASSERT_NO_FATAL_FAILURE(Start(setting));
        ASSERT_NE(choice->Core(), nullptr) << choice->Error();
        ASSERT_EQ(NoProgrammerIdentified, 0);
        QApplication::setActiveWindow(&Frame());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    }
};

TEST_P(PrinterPortSampleDeviceWindow, MainOperationCompletesOnEverySocket) {
    ExpectMainOperationCompletes();
}

INSTANTIATE_TEST_SUITE_P(Samples, PrinterPortSampleDeviceWindow, ::testing::ValuesIn(SampleDevices()), RowName);

class PrinterPortOtherCodesInSocket3 : public PrinterPortSampleDeviceWindow {};

TEST_P(PrinterPortOtherCodesInSocket3, RefusesThatSocketAndPassesTheOthers) {
    ExpectOtherCodesRefusedInSocket3();
}

INSTANTIATE_TEST_SUITE_P(Samples, PrinterPortOtherCodesInSocket3, ::testing::ValuesIn(IdentifiedSampleDevices()),
                         RowName);

}  // namespace
}  // namespace apptest
