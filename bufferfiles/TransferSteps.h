#pragma once
// Small steps every reader and writer of this folder shares: the progress
// dialog of one transfer step and stream positions that do not depend on the
// stream's state flags.

#include <cstdint>
#include <istream>

#include "foundation/CoreServices.h"
#include "platform/Clock.h"

namespace transfer {

// The single-bar progress dialog of one step, closed on every way out.
class ProgressScope {
public:
    ProgressScope(const char* title, std::uint64_t total, long step) {
        OpenProgressDialog(title, 0);
        SetProgressRange(static_cast<long>(total), step);
    }
    ~ProgressScope() { CloseProgressDialog(); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    // False when the operator broke off.
    bool Step() {
        StepProgress();
        return !PumpMessages();
    }
    bool At(std::uint64_t position) {
        SetProgressPosition(static_cast<long>(position));
        return !PumpMessages();
    }
    // For loops that go round once per record: the position is asked for and
    // shown, and the dialog pumped, only at display rate (the first call, then
    // every DisplayIntervalUs). False when the operator broke off.
    template <class Position>
    bool AtDisplayRate(Position&& position) {
        const std::uint64_t now = platform::CurrentClock().Microseconds();
        if (shown_ && now - lastShownUs_ < DisplayIntervalUs) return true;
        shown_ = true;
        lastShownUs_ = now;
        return At(position());
    }

    static constexpr std::uint64_t DisplayIntervalUs = 16000;

private:
    bool shown_ = false;
    std::uint64_t lastShownUs_ = 0;
};

// The read position of the stream's buffer (0 when it cannot tell).
inline std::uint64_t InputPosition(std::istream& in) {
    const auto position = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
    return position < 0 ? 0 : static_cast<std::uint64_t>(position);
}

// Bytes from the read position to the end; the position is kept.
inline std::uint64_t BytesLeft(std::istream& in) {
    std::streambuf* sb = in.rdbuf();
    const auto here = sb->pubseekoff(0, std::ios::cur, std::ios::in);
    const auto end = sb->pubseekoff(0, std::ios::end, std::ios::in);
    if (here < 0 || end < 0) return 0;
    sb->pubseekpos(here, std::ios::in);
    return end > here ? static_cast<std::uint64_t>(end - here) : 0;
}

// Reads up to n bytes; returns how many arrived.
inline std::size_t ReadSome(std::istream& in, std::uint8_t* destination, std::size_t n) {
    const auto got = in.rdbuf()->sgetn(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(n));
    return got < 0 ? 0 : static_cast<std::size_t>(got);
}

}  // namespace transfer
