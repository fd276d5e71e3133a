#pragma once
// The tick count and sleeps the system times its steps with.
//
// Everything above this layer reads time through CurrentClock(): the programs
// run on the real monotonic clock, tests install a VirtualClock so that
// time-outs and sleeps cost no wall time and are exactly repeatable.

#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps around after 2^32 ms like
    // the system tick count, so users compare unsigned differences.
    virtual std::uint32_t TickMs() = 0;
    // Microseconds since the same start, for short timed waits.
    virtual std::uint64_t Microseconds() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
    virtual void SleepUs(std::uint64_t us) = 0;
    // Calendar time, seconds since 1970-01-01 UTC, for the names and stamps
    // that carry the date and time.
    virtual std::int64_t UnixSeconds() = 0;
};

// Steady clock of the machine.
class RealClock final : public Clock {
public:
    std::uint32_t TickMs() override;
    std::uint64_t Microseconds() override;
    void SleepMs(std::uint32_t ms) override;
    void SleepUs(std::uint64_t us) override;
    std::int64_t UnixSeconds() override;
};

// Time that only moves when told to. Sleeps advance it at once. Every read
// also advances it by a small step (default 100 us) so that the busy waits of
// the operation code, which poll the tick count until a limit has passed,
// come to an end; a test that checks exact times sets the step to 0.
// Its calendar moves with it, from a fixed start unless a test sets one.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::uint64_t startUs = 0) : now_us_(startUs) {}

    std::uint32_t TickMs() override;
    std::uint64_t Microseconds() override;
    void SleepMs(std::uint32_t ms) override { now_us_ += std::uint64_t{ms} * 1000; }
    void SleepUs(std::uint64_t us) override { now_us_ += us; }
    std::int64_t UnixSeconds() override;

    void AdvanceMs(std::uint64_t ms) { now_us_ += ms * 1000; }
    void AdvanceUs(std::uint64_t us) { now_us_ += us; }
    void SetMicroseconds(std::uint64_t us) { now_us_ = us; }
    void SetReadStepUs(std::uint64_t us) { read_step_us_ = us; }
    std::uint64_t Now() const { return now_us_; }
    // The calendar reads seconds from now on.
    void SetUnixSeconds(std::int64_t seconds);

private:
    std::uint64_t now_us_;
    std::uint64_t read_step_us_ = 100;
    // 2026-01-01 00:00:00 UTC when the tick count is 0.
    std::int64_t unix_at_zero_ = 1767225600;
};

// The clock in use. Defaults to a RealClock.
Clock& CurrentClock();
// Installs a clock (not owned); nullptr restores the real clock.
void InstallClock(Clock* clock);

// RAII installation for tests and tools.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { InstallClock(&clock); }
    ~ScopedClock() { InstallClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
