// The pass and fail sounds of the running program, started with its own
// sounds as its main starts it. ALSA's default device is a file here; on a
// machine without a sound card (as where the tests run) the speaker's tones
// are what reaches it.

#include <QAction>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "app/ProgramSounds.h"
#include "app/WorkDialog.h"
#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"
#include "platform/SoundPlayer.h"
#include "tests/app/AppFixture.h"
#include "tests/app/OperatorEye.h"
#include "tests/support/AlsaFileDevice.h"
#include "tools/MemoryGroupFamilies.h"

namespace apptest {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int DeadlineMs = 20000;

Bytes Tones(std::vector<platform::ToneStep> steps) {
    return platform::ToneClip(steps).frames;
}

class SoundWindow : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (platform::AlsaOutputDeviceCount() > 0) GTEST_SKIP() << "this machine has a sound card: the wave files play";
        playSounds = true;
    }

    // One module fitted, so a run is short.
    void StartWithOnePart() {
        std::string sockets = std::string("socket 0 ") + Device() + "\n";
        for (int m = 1; m < 8; ++m) sockets += "module " + std::to_string(m) + " absent\n";
        StartWithWindowsOn(sockets);
    }

    static const char* Device() { return tools::MemoryGroupDevices().front().name; }

    bool Logged(const std::string& text) {
        const auto log = LogTexts();
        return std::find(log.begin(), log.end(), text) != log.end();
    }
};

class SoundOnFile : public SoundWindow {
protected:
    testsupport::AlsaFileDevice device;
};

// The device is opened at start and kept: the file it writes is made anew at
// every open, so it holds both sounds only when it was never reopened.
TEST_F(SoundOnFile, APassingProgramSoundsThePassToneAndAFailingBlankCheckTheFailTones) {
    StartWithOnePart();
    ChooseDevice(Device());
    std::vector<std::uint8_t> data(0x400);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 5);
    OperationState.MainBuffer->Write(data.data(), 0, data.size());

    PressKey(Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(Logged("Program completed !"));
    const Bytes pass = Tones({{4500, 100}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.Played().size() >= pass.size(); }, DeadlineMs));
    EXPECT_EQ(device.Played(), pass);

    // The part now holds data: its blank check fails.
    QAction* blankCheck = Frame().Action(ID_BLANK_CHECK);
    ASSERT_NE(blankCheck, nullptr);
    ASSERT_TRUE(blankCheck->isEnabled());
    blankCheck->trigger();
    EXPECT_TRUE(Logged("Blank Check error found !"));
    Bytes both = pass;
    const Bytes fail = Tones({{600, 80}, {0, 60}, {600, 100}});
    both.insert(both.end(), fail.begin(), fail.end());
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.Played().size() >= both.size(); }, DeadlineMs));
    EXPECT_EQ(device.Played(), both);

    // The fake output the fixture installed comes back with the program's end.
    app->ExitInstance();
    EXPECT_EQ(&platform::CurrentSound(), &sound);
}

// The operator breaks Program off with Cancel in its progress dialog: the
// chips are not what the buffer holds, so the operation sounds as a failure.
TEST_F(SoundOnFile, ProgramBrokenOffWithCancelSoundsTheFailTones) {
    StartWithOnePart();
    ChooseDevice(Device());
    std::vector<std::uint8_t> data(0x400, 0x5A);
    OperationState.MainBuffer->Write(data.data(), 0, data.size());

    bool pressed = false;
    OperatorEye eye([&] {
        auto* progress = Frame().findChild<CWorkDialog*>();
        if (pressed || progress == nullptr || progress->CancelButton() == nullptr ||
            progress->windowTitle() != QStringLiteral("Programming"))
            return;
        pressed = true;
        QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
    });
    PressKey(Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(Logged("Program Aborted !"));
    const Bytes fail = Tones({{600, 80}, {0, 60}, {600, 100}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.Played().size() >= fail.size(); }, DeadlineMs));
    EXPECT_EQ(device.Played(), fail);
    app->ExitInstance();
}

class SoundWithoutDevice : public SoundWindow {
protected:
    testsupport::AlsaFileDevice device{testsupport::AlsaFileDevice::NoDevice{}};
};

TEST_F(SoundWithoutDevice, TheLogSaysSoOnceAndTheOperationsGoOn) {
    StartWithOnePart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Logged(NoSoundDeviceText); }, DeadlineMs));
    const auto log = LogTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(), NoSoundDeviceText), 1);

    ChooseDevice(Device());
    PressKey(Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(Logged("Program completed !"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    app->ExitInstance();
}

}  // namespace
}  // namespace apptest
