/*
 * Checks simulated time on the virtual clock and elapsed time on the real one. A test either reads
 * its clock directly or installs it through ScopedClock, which makes CurrentClock() return it
 * until the scope ends.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(VirtualClock, TickCountWrapsAtTwoToThe32Milliseconds) {
    // The clock starts 5000 us, or 5 ms, before 2^32 ms, so the first count is 0xFFFFFFFB. Ten
    // milliseconds more carry it past zero to 5, and the unsigned difference is still 10.
    platform::VirtualClock clock((std::uint64_t{1} << 32) * 1000 - 5000);
    clock.SetReadStepUs(0);
    const std::uint32_t before = clock.TickMs();
    EXPECT_EQ(before, 0xFFFFFFFFu - 4);
    clock.AdvanceMs(10);
    const std::uint32_t after = clock.TickMs();
    EXPECT_EQ(after, 5u);
    EXPECT_EQ(static_cast<std::uint32_t>(after - before), 10u);
}

TEST(VirtualClock, SleepsAdvanceTimeWithoutWaiting) {
    platform::VirtualClock clock;
    clock.SetReadStepUs(0);
    platform::ScopedClock scope(clock);
    platform::CurrentClock().SleepMs(60000);
    platform::CurrentClock().SleepUs(250);
    EXPECT_EQ(platform::CurrentClock().Microseconds(), 60000250u);
}

TEST(VirtualClock, BusyWaitOnTheTickCountEnds) {
    platform::VirtualClock clock;
    const std::uint32_t start = clock.TickMs();
    // The read step is left at its default here: the readings themselves move the clock, and with
    // a step of 0 this loop would never end.
    while (clock.TickMs() - start <= 300) {
    }
    EXPECT_GT(clock.Now(), 300000u);
}

TEST(Clock, RealClockIsInstalledByDefault) {
    EXPECT_NE(dynamic_cast<platform::RealClock*>(&platform::CurrentClock()), nullptr);
    platform::VirtualClock clock;
    {
        platform::ScopedClock scope(clock);
        EXPECT_EQ(&platform::CurrentClock(), &clock);
    }
    EXPECT_NE(&platform::CurrentClock(), &clock);
}

// Short pauses are waited out rather than slept; either way a pause never
// ends before its time.
TEST(Clock, RealClockPausesAtLeastTheTimeAsked) {
    platform::RealClock clock;
    for (const std::uint64_t us : {1u, 20u, 99u, 100u, 250u}) {
        SCOPED_TRACE(us);
        const std::uint64_t before = clock.Microseconds();
        clock.SleepUs(us);
        EXPECT_GE(clock.Microseconds() - before, us);
    }
}

}  // namespace
