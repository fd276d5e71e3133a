// The PC-speaker tone on the simulated machine's timer ports.

#include <gtest/gtest.h>

#include <vector>

#include "link/SpeakerTone.h"
#include "platform/Clock.h"
#include "platform/PortSpace.h"
#include "platform/Speaker.h"
#include "sim/PrinterPort.h"
#include "sim/ProgrammerCore.h"
#include "tests/support/CaseNames.h"

namespace {

using Access = sim::PrinterPort::PortAccess;

class SpeakerToneTest : public ::testing::Test {
protected:
    // With a read step of 0, looking at the clock doesn't advance it. Only waiting does, which
    // lets the tests compare durations exactly.
    SpeakerToneTest() { clock.SetReadStepUs(0); }

    // Runs a full open, play and close, and returns the port's whole log, not just this call's
    // share: a second call on the same fixture returns the first six accesses followed by its own
    // six.
    std::vector<Access> Tone(std::uint32_t hz, std::uint32_t ms) {
        std::unique_ptr<SpeakerContext> context;
        EXPECT_TRUE(OpenSpeakerPort(context));
        // A failed EXPECT doesn't stop the function, so the pointer is tested before it is
        // dereferenced.
        if (context) PlayTone(*context, hz, ms);
        CloseSpeakerPort(context);
        EXPECT_EQ(context, nullptr);
        return port.SpeakerAccesses();
    }

    // Order matters: the members below refer to the ones above them. Destruction runs in reverse,
    // so the port space is withdrawn before the port goes, and the port before its core.
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    sim::ProgrammerCore core;
    sim::PrinterPort port{core};
    platform::portkit::ScopedPortSpace scoped{port};
};

// A frequency with the two bytes of the timer divisor expected for it.
struct ToneCase {
    std::uint32_t Hz;
    std::uint8_t Low;
    std::uint8_t High;
};

// gtest finds this by argument lookup and uses it to print the parameter.
void PrintTo(const ToneCase& c, std::ostream* os) {
    *os << c.Hz << " Hz";
}

class SpeakerDivisorTest : public SpeakerToneTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(SpeakerDivisorTest, ProgramsTimerChannelTwoThenSwitchesTheSpeaker) {
    port.SetSystemControl(0xA4);
    // Each entry is port, value and whether it was a write. The control word and both divisor
    // bytes, low first, come before the speaker is switched on. Port 0x61 is read once; 0xA4 with
    // its two low bits set gives 0xA7, and clearing them gives 0xA4 again.
    const std::vector<Access> expected{{0x43, 0xB6, true},  {0x42, GetParam().Low, true}, {0x42, GetParam().High, true},
                                       {0x61, 0xA4, false}, {0x61, 0xA7, true},           {0x61, 0xA4, true}};
    EXPECT_EQ(Tone(GetParam().Hz, 100), expected);
}

// The divisors agree with 1,190,000 / Hz rounded down: 4500 gives 264, or 0x0108, sent as 0x08
// then 0x01. At 18 Hz the result would be 66111, more than 16 bits hold.
INSTANTIATE_TEST_SUITE_P(Frequencies, SpeakerDivisorTest,
                         ::testing::Values(ToneCase{4500, 0x08, 0x01},  // 264
                                           ToneCase{600, 0xBF, 0x07},   // 1983
                                           ToneCase{19, 0xA7, 0xF4}),
                         testsupport::PrintedName{});  // 62631, the lowest that fits

TEST_F(SpeakerToneTest, KeepsTheOtherSystemControlBits) {
    port.SetSystemControl(0xFF);
    const auto log = Tone(600, 80);
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[4].Value, 0xFF);
    // The two speaker bits are cleared at the end, not restored: they were set in 0xFF beforehand,
    // yet 0xFC is written.
    EXPECT_EQ(log[5].Value, 0xFC);
    port.SetSystemControl(0x00);
    const auto second = Tone(600, 80);
    // The log goes on from the first tone, so the second one's on and off writes are entries 10
    // and 11.
    EXPECT_EQ(second[10].Value, 0x03);
    EXPECT_EQ(second[11].Value, 0x00);
}

TEST_F(SpeakerToneTest, SoundsForItsDuration) {
    std::unique_ptr<SpeakerContext> context;
    ASSERT_TRUE(OpenSpeakerPort(context));
    const auto start = clock.Now();
    PlayTone(*context, 4500, 100);
    // The clock counts microseconds, so 100 ms is exactly 100,000.
    EXPECT_EQ(clock.Now() - start, 100'000u);
    CloseSpeakerPort(context);
}

TEST_F(SpeakerToneTest, FrequenciesTheTimerCannotMakeStaySilent) {
    std::unique_ptr<SpeakerContext> context;
    ASSERT_TRUE(OpenSpeakerPort(context));
    // Zero has no divisor and 18 Hz needs one too large for the timer. Both return without
    // touching a port and without waiting out the 100 ms, so the clock still stands at 0.
    PlayTone(*context, 0, 100);
    PlayTone(*context, 18, 100);
    EXPECT_TRUE(port.SpeakerAccesses().empty());
    EXPECT_EQ(clock.Now(), 0u);
    CloseSpeakerPort(context);
}

TEST(SpeakerToneOpenTest, NoPortSpaceNoSpeaker) {
    // Starts with a live context to show that a failed open clears the caller's pointer and
    // doesn't merely leave it alone.
    std::unique_ptr<SpeakerContext> context = std::make_unique<SpeakerContext>();
    EXPECT_FALSE(OpenSpeakerPort(context));
    EXPECT_EQ(context, nullptr);
    PortSpeaker speaker;
    EXPECT_FALSE(speaker.Open());
}

// A port space without the timer ports (a printer port reached through the
// parallel-port driver) cannot register them.
class PrinterOnlySpace final : public platform::portkit::PortSpace {
public:
    // Accepts ranges lying wholly within 0x378 to 0x37C: five ports from 0x378 end at 0x37D and
    // fit, while 0x42 or 0x61 is refused. The sum is computed as int, so it can't wrap at 16 bits.
    bool Serves(std::uint16_t first, std::uint16_t count) const override {
        return first >= 0x378 && first + count <= 0x37D;
    }
    // The comma stores 0xFF in value first and then returns false, so the read fails with a
    // defined value.
    bool Read(std::uint16_t, std::uint8_t& value) override { return value = 0xFF, false; }
    bool Write(std::uint16_t, std::uint8_t) override {
        ++writes;
        return false;
    }
    int writes = 0;
};

TEST(SpeakerToneOpenTest, SpaceWithoutTimerPortsGivesNoSpeaker) {
    PrinterOnlySpace space;
    platform::portkit::ScopedPortSpace scoped{space};
    std::unique_ptr<SpeakerContext> context;
    EXPECT_FALSE(OpenSpeakerPort(context));
    EXPECT_EQ(context, nullptr);
    // The refusal has to come before any port is written.
    EXPECT_EQ(space.writes, 0);
}

TEST_F(SpeakerToneTest, PortSpeakerPlaysTheFailSoundAsTheCoreAsksForIt) {
    PortSpeaker speaker;
    platform::InstallSpeaker(&speaker);
    platform::Speaker& current = platform::CurrentSpeaker();
    ASSERT_TRUE(current.Open());
    // Two tones of six accesses each give the 12 below, and 80 + 60 + 100 ms give the 240,000
    // microseconds.
    current.Tone(600, 80);
    clock.SleepMs(60);
    current.Tone(600, 100);
    current.Close();
    // The speaker is a local object, so it is uninstalled before the test ends. The last tone
    // therefore goes to it directly.
    platform::InstallSpeaker(nullptr);
    EXPECT_EQ(port.SpeakerAccesses().size(), 12u);
    EXPECT_EQ(clock.Now(), 240'000u);
    // Closed: further tones do nothing.
    speaker.Tone(600, 10);
    EXPECT_EQ(port.SpeakerAccesses().size(), 12u);
}

}  // namespace
