#pragma once
// A clock over a test's virtual clock that counts how often the time is read
// and slept on, so that a test can tell a wait that sleeps from one that
// spins on the tick count: both end at the same time on the virtual clock.
// Installed for its lifetime; the virtual clock is put back afterwards.

#include <cstdint>

#include "platform/Clock.h"

namespace testsupport {

class CountingClock final : public platform::Clock {
public:
    explicit CountingClock(platform::VirtualClock& inner) : inner_(inner) { platform::InstallClock(this); }
    ~CountingClock() override { platform::InstallClock(&inner_); }
    CountingClock(const CountingClock&) = delete;
    CountingClock& operator=(const CountingClock&) = delete;

    std::uint32_t TickMs() override {
        ++reads;
        return inner_.TickMs();
    }
    std::uint64_t Microseconds() override {
        ++reads;
        return inner_.Microseconds();
    }
    void SleepMs(std::uint32_t ms) override {
        ++sleeps;
        inner_.SleepMs(ms);
    }
    void SleepUs(std::uint64_t us) override {
        ++sleeps;
        inner_.SleepUs(us);
    }
    std::int64_t UnixSeconds() override { return inner_.UnixSeconds(); }

    int reads = 0;
    int sleeps = 0;

private:
    platform::VirtualClock& inner_;
};

}  // namespace testsupport
