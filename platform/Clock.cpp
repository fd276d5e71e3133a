#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {

std::chrono::steady_clock::time_point ProcessStart() {
    static const auto start = std::chrono::steady_clock::now();
    return start;
}

Clock* installed = nullptr;

}  // namespace

std::uint32_t RealClock::TickMs() {
    return static_cast<std::uint32_t>(Microseconds() / 1000);
}

std::uint64_t RealClock::Microseconds() {
    const auto elapsed = std::chrono::steady_clock::now() - ProcessStart();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

void RealClock::SleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The kernel lets a sleep run late by its timer slack (50 us by default), so
// a sleep of a microsecond or two costs some 70 us. The printer-port plug-ins
// count their ready wait in sleeps of 1 us: slept, a wait of the default count
// would take about 1.5 s instead of some 20 ms, and the operator's break would
// be looked at only that often. Pauses that short are waited out on the clock.
constexpr std::uint64_t ShortestSleepUs = 100;

void RealClock::SleepUs(std::uint64_t us) {
    if (us >= ShortestSleepUs) {
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < until) {
    }
}

std::int64_t RealClock::UnixSeconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

std::uint32_t VirtualClock::TickMs() {
    const std::uint64_t now = now_us_;
    now_us_ += read_step_us_;
    return static_cast<std::uint32_t>(now / 1000);
}

std::uint64_t VirtualClock::Microseconds() {
    const std::uint64_t now = now_us_;
    now_us_ += read_step_us_;
    return now;
}

std::int64_t VirtualClock::UnixSeconds() {
    return unix_at_zero_ + static_cast<std::int64_t>(now_us_ / 1000000);
}

void VirtualClock::SetUnixSeconds(std::int64_t seconds) {
    unix_at_zero_ = seconds - static_cast<std::int64_t>(now_us_ / 1000000);
}

Clock& CurrentClock() {
    static RealClock real;
    return installed != nullptr ? *installed : real;
}

void InstallClock(Clock* clock) {
    installed = clock;
}

}  // namespace platform
